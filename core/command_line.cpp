// One command line from text to work: expansion, pipes, redirection, dispatch.

#include "core/command_line.h"

#include "core/file_objects.h"
#include "core/image_start.h"
#include "core/parameters.h"
#include "core/script.h"
#include "core/shell_state.h"
#include "core/variables.h"
#include "strings/core_strings.h"
#include "support/binding.h"
#include "support/path.h"
#include "support/print.h"
#include "support/registry.h"
#include "support/shell_status.h"
#include "support/text.h"
#include "utility/library.h"
#include "utility/list.h"
#include "utility/memory.h"
#include "utility/pool.h"
#include "utility/print.h"
#include "utility/sort.h"
#include "utility/status.h"
#include "utility/string.h"

using namespace CoreStrings;

namespace {

constexpr const CHAR16 *FlowControlWords[] = {u"for", u"endfor", u"if", u"else", u"endif", u"goto"};

// Nesting depth of CommandLineRun, and the status of the last outermost line
// (what a shell started by Execute ends with).
UINTN LineDepth = 0;
EFI_STATUS LastLineStatus = EFI_SUCCESS;
// The status of the last command the line ran: a built-in's shell status as a
// status, or what an image returned. A command that failed still runs as a line.
EFI_STATUS LastCommandStatus = EFI_SUCCESS;

// The line read last from a file as standard input was 8-bit text.
SHELL_FILE_HANDLE StdInFile = NULL;
BOOLEAN StdInAscii = FALSE;

// Lines up to this long (with the terminator) are copied on the stack.
constexpr UINTN ShortLineChars = 256;

BOOLEAN IsBlank(CHAR16 Char) { return Char == u' '; }

CHAR16 *PoolStringCopy(const CHAR16 *Text) { return static_cast<CHAR16 *>(PoolDuplicate(WStrBytes(Text), Text)); }

ListLink *ListReady(ListLink *Head) {
  if (Head->Next == NULL) ListInit(Head);
  return Head;
}

// Removes trailing, then leading blanks, in place.
VOID BlanksTrim(CHAR16 *Text) {
  UINTN length = WStrLength(Text);
  while (length > 0 && IsBlank(Text[length - 1])) Text[--length] = 0;
  UINTN start = 0;
  while (IsBlank(Text[start])) ++start;
  if (start != 0) MemCopyBytes(Text, Text + start, (length - start + 1) * sizeof(CHAR16));
}

// A message the console refuses has nowhere else to go.
VOID CoreMessage(EFI_STRING_ID Id, const CHAR16 *Argument) {
  (void)StdOutPrintHiiAt(-1, -1, NULL, Id, ShellCoreState.HiiHandle, Argument);
}

// A line the core itself could not run for want of memory fails as a command
// would, and the whole run can no longer end as a success.
[[nodiscard]] EFI_STATUS LineFailureRecord(EFI_STATUS Status) {
  if (Status == EFI_OUT_OF_RESOURCES) {
    LasterrorStore(SHELL_OUT_OF_RESOURCES, TRUE);
    ShellCoreState.OutOfResources = TRUE;
  }
  return Status;
}


// Counts the occurrences of Item in Text.
UINTN OccurrencesCount(const CHAR16 *Text, const CHAR16 *Item) {
  UINTN count = 0;
  UINTN itemLength = WStrLength(Item);
  for (const CHAR16 *at = WStrFind(Text, Item); at != NULL; at = WStrFind(at + itemLength, Item)) ++count;
  return count;
}

// One replacement pass of Item by Value from New into Temp, growing both
// buffers until it fits; then the two swap.
BOOLEAN ReplacePass(PoolPtr<CHAR16> &New, PoolPtr<CHAR16> &Temp, UINTN *Size, const CHAR16 *Item, const CHAR16 *Value) {
  if (WStrFind(New.Get(), Item) == NULL) return TRUE;
  // Only a value with a bar needs a protected copy.
  const CHAR16 *value = Value;
  PoolPtr<CHAR16> protectedValue;
  if (WStrFind(Value, u"|") != NULL) {
    protectedValue.Reset(BarsProtectedCopy(Value));
    if (!protectedValue) return FALSE;
    value = protectedValue.Get();
  }
  for (;;) {
    EFI_STATUS status = WStrReplaceAll(New.Get(), Temp.Get(), *Size, Item, value, TRUE, FALSE);
    if (!EFI_ERROR(status)) break;
    if (status != EFI_BUFFER_TOO_SMALL) return FALSE;
    UINTN grown = *Size * 2 + WStrBytes(value);
    auto *newer = static_cast<CHAR16 *>(PoolResize(*Size, grown, New.Get()));
    if (newer == NULL) return FALSE;
    New.Release();  // the resize freed it
    New.Reset(newer);
    Temp.Reset(static_cast<CHAR16 *>(PoolAllocCleared(grown)));
    *Size = grown;
    if (!Temp) return FALSE;
  }
  CHAR16 *swap = New.Release();
  New.Reset(Temp.Release());
  Temp.Reset(swap);
  return TRUE;
}

// Appends Count characters of Text to the growing string Out; FALSE when no
// memory (Out is then as it was).
BOOLEAN PieceAppend(PoolPtr<CHAR16> &Out, UINTN *Capacity, const CHAR16 *Text, UINTN Count) {
  CHAR16 *text = Out.Release();
  // WStrGrowAppend reads a count of 0 as "all of it".
  BOOLEAN ok = Count != 0 ? WStrGrowAppend(&text, Capacity, Text, Count) != NULL
                          : *Capacity != 0 || WStrGrowAppend(&text, Capacity, u"", 0) != NULL;
  Out.Reset(text);
  return ok;
}

// An active for-variable ("%a") begins at At.
BOOLEAN IndexVariableStartsAt(ListLink *IndexHead, const CHAR16 *At) {
  if (IndexHead == NULL) return FALSE;
  for (ListLink *link = ListFirst(IndexHead); !ListIsHead(IndexHead, link); link = ListNext(IndexHead, link)) {
    const CHAR16 *name = reinterpret_cast<IndexVariable *>(link)->Name;
    if (WStrCompareN(At, name, WStrLength(name)) == 0) return TRUE;
  }
  return FALSE;
}

// The value of the shell variable Name, a new pool string; *Value NULL when
// there is none. A name in another case is taken when no name matches
// exactly ("%lasterror%"); the names are listed once per line, on the first
// such miss. EFI_OUT_OF_RESOURCES fails the line.
[[nodiscard]] EFI_STATUS NamedValueFind(const CHAR16 *Name, BOOLEAN AnyCase, ShellVariableList *Names,
                                        BOOLEAN *Listed, CHAR16 **Value) {
  *Value = NULL;
  // A variable that cannot be read has nothing to expand to.
  EFI_STATUS status = ShellVariableRead(Name, Value);
  if (status == EFI_OUT_OF_RESOURCES) return status;
  if (!EFI_ERROR(status) || !AnyCase) return EFI_SUCCESS;
  if (!*Listed) {
    status = ShellVariableNames(Names->Head());
    if (status == EFI_OUT_OF_RESOURCES) return status;
    *Listed = TRUE;
  }
  ListLink *head = Names->Head();
  for (ListLink *link = ListFirst(head); !ListIsHead(head, link); link = ListNext(head, link)) {
    const CHAR16 *name = reinterpret_cast<ShellVariableEntry *>(link)->Name;
    if (RegistryNameCompare(name, Name) != 0) continue;
    status = ShellVariableRead(name, Value);
    return status == EFI_OUT_OF_RESOURCES ? status : EFI_SUCCESS;
  }
  return EFI_SUCCESS;
}

// Replaces each %name% of a shell variable, scanning left to right: a
// closing '%' that ends an unknown name may open the next one, and a '%'
// right after '^' opens none. Only the names that occur are looked up. A
// case-insensitive match never takes a '%' that begins an active
// for-variable, so that the loop keeps it. NULL when no memory.
CHAR16 *NamedVariablesExpand(const CHAR16 *Line, ListLink *IndexHead) {
  PoolPtr<CHAR16> out;
  UINTN capacity = 0;
  ShellVariableList names;
  BOOLEAN listed = FALSE;
  const CHAR16 *copied = Line;
  for (const CHAR16 *open = WStrFind(Line, u"%"); open != NULL;) {
    const CHAR16 *close = WStrFind(open + 1, u"%");
    if (close == NULL) break;
    if ((open != Line && open[-1] == u'^') || close == open + 1) {
      open = close;
      continue;
    }
    UINTN nameChars = static_cast<UINTN>(close - open - 1);
    // Most names fit on the stack.
    CHAR16 small[64];
    PoolPtr<CHAR16> owned;
    CHAR16 *name = small;
    if (nameChars >= sizeof(small) / sizeof(small[0])) {
      owned.Reset(static_cast<CHAR16 *>(PoolAlloc((nameChars + 1) * sizeof(CHAR16))));
      if (!owned) return NULL;
      name = owned.Get();
    }
    MemCopyBytes(name, open + 1, nameChars * sizeof(CHAR16));
    name[nameChars] = 0;
    BOOLEAN anyCase = !IndexVariableStartsAt(IndexHead, open) && !IndexVariableStartsAt(IndexHead, close);
    CHAR16 *found = NULL;
    if (EFI_ERROR(NamedValueFind(name, anyCase, &names, &listed, &found))) return NULL;
    PoolPtr<CHAR16> value(found);
    if (!value) {
      open = close;
      continue;
    }
    ProtectBars(value.Get());  // the value is our own copy
    if (!PieceAppend(out, &capacity, copied, static_cast<UINTN>(open - copied)) ||
        !PieceAppend(out, &capacity, value.Get(), WStrLength(value.Get())))
      return NULL;
    copied = close + 1;
    open = WStrFind(copied, u"%");
  }
  if (!PieceAppend(out, &capacity, copied, WStrLength(copied))) return NULL;
  return out.Release();
}

// Replaces the for-variables ("%a") in Text, one pass per variable in the
// loops' order, after the shell variables (whose values may hold them).
CHAR16 *IndexVariablesExpand(PoolPtr<CHAR16> &Text, ListLink *IndexHead) {
  if (IndexHead == NULL) return Text.Release();
  UINTN size = WStrBytes(Text.Get());
  BOOLEAN any = FALSE;
  for (ListLink *link = ListFirst(IndexHead); !ListIsHead(IndexHead, link); link = ListNext(IndexHead, link)) {
    auto *index = reinterpret_cast<IndexVariable *>(link);
    UINTN count = OccurrencesCount(Text.Get(), index->Name);
    if (count != 0) any = TRUE;
    size += count * WStrBytes(index->Value);
  }
  if (!any) return Text.Release();
  PoolPtr<CHAR16> result(static_cast<CHAR16 *>(PoolAllocCleared(size)));
  PoolPtr<CHAR16> temp(static_cast<CHAR16 *>(PoolAllocCleared(size)));
  if (!result || !temp) return NULL;
  WStrCopy(result.Get(), Text.Get());
  for (ListLink *link = ListFirst(IndexHead); !ListIsHead(IndexHead, link); link = ListNext(IndexHead, link)) {
    auto *index = reinterpret_cast<IndexVariable *>(link);
    if (!ReplacePass(result, temp, &size, index->Name, index->Value)) return NULL;
  }
  return result.Release();
}

// Reads one line from a file as standard input into Buffer (Size bytes).
[[nodiscard]] EFI_STATUS FileLineRead(SHELL_FILE_HANDLE Input, CHAR16 *Buffer, UINTN *Size) {
  if (Input != StdInFile) {
    StdInFile = Input;
    StdInAscii = FALSE;
  }
  return TextLineRead(Input, Buffer, Size, TRUE, &StdInAscii);
}

// Moves "help" in front after dropping the first help request; FALSE when
// no memory. The words are one block (as ArgvBuild makes them): the new Argv
// is another.
BOOLEAN HelpRewrite(EFI_SHELL_PARAMETERS_PROTOCOL *Parameters) {
  CHAR16 **argv = Parameters->Argv;
  UINTN argc = Parameters->Argc;
  for (UINTN i = 0; i < argc; ++i) {
    if (!(WStrCompareN(argv[i], u"-?", 2) == 0 || WStrCompare(argv[0], u"?") == 0)) continue;
    constexpr CHAR16 help[] = u"help";
    UINTN arrayBytes = argc * sizeof(CHAR16 *);
    UINTN bytes = arrayBytes + sizeof(help);
    for (UINTN j = 0; j < argc; ++j)
      if (j != i) bytes += WStrBytes(argv[j]);
    auto **rewritten = static_cast<CHAR16 **>(PoolAlloc(bytes));
    if (rewritten == NULL) return FALSE;
    auto *text = reinterpret_cast<CHAR16 *>(reinterpret_cast<UINT8 *>(rewritten) + arrayBytes);
    UINTN out = 0;
    for (UINTN j = 0; j <= argc; ++j) {
      const CHAR16 *word = j == 0 ? help : argv[j - 1];
      if (j == i + 1) continue;
      rewritten[out++] = text;
      UINTN wordBytes = WStrBytes(word);
      MemCopyBytes(text, word, wordBytes);
      text += wordBytes / sizeof(CHAR16);
    }
    ArgvFree(argv, argc);
    Parameters->Argv = rewritten;
    return TRUE;
  }
  return TRUE;
}

BOOLEAN EndsWithNsh(const CHAR16 *Path) {
  UINTN length = WStrLength(Path);
  return length > 4 && WStrEqualsNoCase(Path + length - 4, u".NSH");
}

// A word with a ':' that names a file as it stands, otherwise the word found
// along "cwd" and "path", with the program extensions tried.
[[nodiscard]] EFI_STATUS ProgramLocate(const CHAR16 *Word, PoolPtr<CHAR16> &Path) {
  if (WStrFind(Word, u":") != NULL) {
    EFI_STATUS probe = ShellFileProbe(Word);
    if (probe == EFI_OUT_OF_RESOURCES) return probe;
    if (!EFI_ERROR(probe)) {
      Path.Reset(PoolStringCopy(Word));
      return Path ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
    }
  }
  CHAR16 *found = NULL;
  RETURN_IF_ERROR(ShellFileLocateWithExtensions(Word, ProgramExtensions, &found));
  Path.Reset(found);
  return EFI_SUCCESS;
}

// Dispatch of a line whose redirections are in place and whose Argv is set.
[[nodiscard]] EFI_STATUS CommandDispatch(EFI_SHELL_PARAMETERS_PROTOCOL *Parameters, const CHAR16 *Expanded,
                                         EFI_STATUS ArgvStatus) {
  if (Parameters->Argc == 0 || Parameters->Argv == NULL) return ArgvStatus;
  const CHAR16 *word = Parameters->Argv[0];
  if (CommandIsRegistered(word)) {
    if (EFI_ERROR(ArgvStatus)) return ArgvStatus;
    UINT32 shellStatus = 0;
    BOOLEAN canAffect = FALSE;
    EFI_STATUS status = CommandRun(word, &shellStatus, &canAffect);
    LasterrorStore(shellStatus, canAffect);
    LastCommandStatus = shellStatus == 0 ? status : EFIERR(shellStatus);
    if (shellStatus == SHELL_OUT_OF_RESOURCES) ShellCoreState.OutOfResources = TRUE;
    if (ExitRequested()) return static_cast<EFI_STATUS>(shellStatus);
    if (shellStatus != 0 && FlowControlWordIs(Parameters->Argv[0])) return EFI_ABORTED;
    return status;
  }

  PoolPtr<CHAR16> path;
  EFI_STATUS found = ProgramLocate(word, path);
  if (found == EFI_OUT_OF_RESOURCES) return found;  // not the same as "not recognized"
  if (EFI_ERROR(found) || !EFI_ERROR(ShellDirProbe(path.Get()))) {
    CoreMessage(STR_SHELL_NOT_FOUND, word);
    LastCommandStatus = EFI_NOT_FOUND;
    return ArgvStatus;
  }
  if (EndsWithNsh(path.Get())) return ScriptRunFile(path.Get());
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> devicePath(
      ShellCoreState.Protocol != NULL ? ShellCoreState.Protocol->GetDevicePathFromFilePath(path.Get()) : NULL);
  if (!devicePath) return EFI_NOT_FOUND;
  EFI_HANDLE parent = LibImageHandle;
  BOOLEAN started = FALSE;
  EFI_STATUS imageStatus = EFI_SUCCESS;
  EFI_STATUS status = ImageStartForLine(&parent, devicePath.Get(), Expanded, &started, &imageStatus);
  // Only an image that ran has a status of its own for the later lines.
  if (started) LasterrorStore(ShellStatusOf(imageStatus), TRUE);
  LastCommandStatus = status;
  return status;
}

[[nodiscard]] EFI_STATUS CommandLineRunOnce(const CHAR16 *Line);

// Runs a line that holds no pipe and is no mapping change: applies its
// redirections, splits it into Argv, turns a help request into "help",
// dispatches it, and takes everything back. Expanded is cut in place by the
// redirection. Inside a script only a flow-control word's status counts.
[[nodiscard]] EFI_STATUS CommandLineRunExpanded(CHAR16 *Expanded) {
  EFI_SHELL_PARAMETERS_PROTOCOL *parameters = ShellCoreState.Parameters;
  if (parameters == NULL) return EFI_NOT_STARTED;
  SHELL_FILE_HANDLE oldIn = NULL, oldOut = NULL, oldErr = NULL;
  SavedConsoles saved = {};
  EFI_STATUS status = RedirectionApply(parameters, Expanded, &oldIn, &oldOut, &oldErr, &saved);
  if (EFI_ERROR(status)) {
    CoreMessage(status == EFI_NOT_FOUND ? STR_SHELL_REDUNDANT_REDIRECTION : STR_SHELL_REDIRECTION_FAILED, NULL);
    return status;
  }
  BlanksTrim(Expanded);
  CHAR16 **oldArgv = NULL;
  UINTN oldArgc = 0;
  EFI_STATUS argvStatus = ArgvUpdate(parameters, Expanded, &oldArgv, &oldArgc);
  if (!EFI_ERROR(argvStatus) && !HelpRewrite(parameters)) argvStatus = EFI_OUT_OF_RESOURCES;

  // "-b" pages the output of its own command only.
  BOOLEAN pageBreak = ShellCoreState.PageBreak;
  status = CommandDispatch(parameters, Expanded, argvStatus);
  ShellCoreState.PageBreak = pageBreak;

  BOOLEAN flowControl = parameters->Argc != 0 && parameters->Argv != NULL && FlowControlWordIs(parameters->Argv[0]);
  ArgvRestore(parameters, &oldArgv, &oldArgc);
  (void)RedirectionUndo(parameters, &oldIn, &oldOut, &oldErr, &saved);  // fails only on NULL arguments

  if (ScriptStackTop() != NULL && !flowControl) {
    (void)LineFailureRecord(status);  // the script goes on; the failure stays in Lasterror
    status = EFI_SUCCESS;
  }
  return status;
}

}  // namespace

// --- Small helpers ---------------------------------------------------------------

VOID LasterrorStore(UINT32 Code, BOOLEAN Lasterror) {
  CHAR16 text[StatusTextBytes / sizeof(CHAR16)];
  WStrFormat(text, sizeof(text), u"0x%08x", Code);
  // For later lines to read: a store that fails leaves this line's status alone.
  (void)ShellStatusVariableStore(u"DebugLasterror", text);
  if (Lasterror) (void)ShellStatusVariableStore(u"Lasterror", text);
}

UINT32 ShellStatusOf(EFI_STATUS Status) { return static_cast<UINT32>(Status & ~EFI_MAX_BIT); }

VOID ProtectBars(CHAR16 *Text) {
  for (CHAR16 *p = Text; *p != 0; ++p)
    if (*p == u'|') *p = ProtectedBar;
}

CHAR16 *BarsProtectedCopy(const CHAR16 *Value) {
  CHAR16 *copy = PoolStringCopy(Value);
  if (copy == NULL) return NULL;
  ProtectBars(copy);
  return copy;
}

VOID ProtectedBarsRestore(CHAR16 *Text) {
  for (CHAR16 *p = Text; *p != 0; ++p)
    if (*p == ProtectedBar) *p = u'|';
}

// For the eyes: a prompt the console refuses is not retried.
VOID PromptPrint() {
  const CHAR16 *cwd = ShellCoreState.Protocol != NULL ? ShellCoreState.Protocol->GetEnv(u"cwd") : NULL;
  if (cwd != NULL && WStrLength(cwd) > 1)
    (void)StdOutPrintHiiAt(-1, -1, NULL, STR_SHELL_PROMPT, ShellCoreState.HiiHandle, cwd);
  else
    (void)StdOutPrintHiiAt(-1, -1, NULL, STR_SHELL_PROMPT_NO_CWD, ShellCoreState.HiiHandle);
}

BOOLEAN WStrEqualsNoCase(const CHAR16 *A, const CHAR16 *B) { return WStrPtrCollate(&A, &B) == 0; }

BOOLEAN FlowControlWordIs(const CHAR16 *Word) {
  if (Word == NULL) return FALSE;
  for (const CHAR16 *flow : FlowControlWords)
    if (WStrEqualsNoCase(Word, flow)) return TRUE;
  return FALSE;
}

CHAR16 *FreeListAdd(CHAR16 *String) {
  if (String == NULL) return NULL;
  auto *entry = static_cast<BufferEntry *>(PoolAllocCleared(sizeof(BufferEntry)));
  // Without an entry nobody would ever free it: the caller gets no memory.
  if (entry == NULL) {
    PoolRelease(String);
    return NULL;
  }
  entry->Buffer = String;
  ListPushBack(ListReady(&ShellCoreState.FreeList), &entry->Link);
  return String;
}

VOID HistoryAdd(const CHAR16 *Line) {
  if (Line == NULL) return;
  CHAR16 *copy = PoolStringCopy(Line);
  if (copy == NULL) return;
  auto *entry = static_cast<BufferEntry *>(PoolAllocCleared(sizeof(BufferEntry)));
  if (entry == NULL) {
    PoolRelease(copy);
    return;
  }
  entry->Buffer = copy;
  ListPushBack(ListReady(&ShellCoreState.History), &entry->Link);
}

[[nodiscard]] EFI_STATUS BuiltInAliasesStore() {
  EFI_STATUS status = EFI_SUCCESS;
  ListLink *head = AliasListHead();
  for (ListLink *link = ListFirst(head); !ListIsHead(head, link); link = ListNext(head, link)) {
    auto *alias = reinterpret_cast<AliasEntry *>(link);
    EFI_STATUS stored = AliasStore(alias->Command, alias->Alias, TRUE);
    if (!EFI_ERROR(status)) status = stored;
  }
  return status;
}

[[nodiscard]] EFI_STATUS AliasExpandWord(CHAR16 **Word) {
  if (Word == NULL || *Word == NULL) return EFI_INVALID_PARAMETER;
  EnvReadStatus = EFI_NOT_FOUND;
  const CHAR16 *value = ShellCoreState.Protocol != NULL ? ShellCoreState.Protocol->GetAlias(*Word, NULL) : NULL;
  // An alias that could not be read is no missing alias.
  if (value == NULL) return EnvReadStatus == EFI_OUT_OF_RESOURCES ? EnvReadStatus : EFI_SUCCESS;
  PoolRelease(*Word);
  *Word = PoolStringCopy(value);
  return *Word == NULL ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

INTN PipeSplitFind(const CHAR16 *Line) {
  BOOLEAN inside = FALSE;
  for (UINTN index = 0; Line[index] != 0; ++index) {
    CHAR16 c = Line[index];
    if (c == u'^' && (Line[index + 1] == u'|' || Line[index + 1] == u'"')) {
      ++index;
      continue;
    }
    if (c == u'"')
      inside = !inside;
    else if (c == u'|' && !inside)
      return static_cast<INTN>(index);
  }
  return -1;
}

// --- Variables -------------------------------------------------------------------

CHAR16 *LineVariablesExpand(const CHAR16 *Line) {
  if (Line == NULL) return NULL;
  ActiveScript *script = ScriptStackTop();
  ListLink *indexHead = script != NULL ? &script->IndexVariables : NULL;
  PoolPtr<CHAR16> named(NamedVariablesExpand(Line, indexHead));
  if (!named) return NULL;
  return IndexVariablesExpand(named, indexHead);
}

// --- Running lines ---------------------------------------------------------------

[[nodiscard]] EFI_STATUS PromptAndRun() {
  // A shell started by Execute has run its line: it ends instead of prompting.
  if (ShellRunOnce) {
    if (!ExitRequested()) ExitRequestToggle(FALSE, LastLineStatus);
    return EFI_SUCCESS;
  }
  EFI_SHELL_PARAMETERS_PROTOCOL *parameters = ShellCoreState.Parameters;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = LibSystemTable->ConOut;
  if (parameters == NULL || ShellCoreState.Protocol == NULL) return EFI_NOT_STARTED;
  SHELL_FILE_HANDLE input = parameters->StdIn;
  BOOLEAN console = input == &ConsoleInFile;
  // A file as input ends the loop at its end.
  if (!console && ShellHandleFullyRead(input)) {
    if (!ExitRequested()) ExitRequestToggle(FALSE, EFI_SUCCESS);
    return EFI_SUCCESS;
  }

  UINTN columns = 80, rows = 25;
  // 80 by 25 stands in for a mode that cannot be asked.
  if (out != NULL && out->Mode != NULL) (void)out->QueryMode(out, static_cast<UINTN>(out->Mode->Mode), &columns, &rows);
  UINTN size = columns * rows * sizeof(CHAR16);
  PoolPtr<CHAR16> buffer(static_cast<CHAR16 *>(PoolAllocCleared(size + sizeof(CHAR16))));
  if (!buffer) return EFI_OUT_OF_RESOURCES;

  // Otherwise the prompt goes where the cursor is.
  if (out != NULL && out->Mode != NULL) (void)out->SetCursorPosition(out, 0, static_cast<UINTN>(out->Mode->CursorRow));
  PromptPrint();

  EFI_STATUS status;
  if (console) {
    status = ShellCoreState.Protocol->ReadFile(input, &size, buffer.Get());
  } else {
    status = FileLineRead(input, buffer.Get(), &size);
    if (status == EFI_BUFFER_TOO_SMALL) {
      CoreMessage(STR_SHELL_LINE_TOO_LONG, NULL);
      return status;
    }
  }
  RETURN_IF_ERROR(status);
  buffer[size / sizeof(CHAR16)] = 0;
  return CommandLineRun(buffer.Get());
}

BOOLEAN CommandLineIsRunning() { return LineDepth != 0; }

[[nodiscard]] EFI_STATUS CommandLineRun(const CHAR16 *Line) {
  if (LineDepth++ == 0) LastCommandStatus = EFI_SUCCESS;
  // Only this line's own prints count: a nested line records its own.
  const BOOLEAN outerPrintFailed = PrintOutOfResources;
  PrintOutOfResources = FALSE;
  EFI_STATUS status = LineFailureRecord(CommandLineRunOnce(Line));
  // Output that went missing fails the line, though it runs on.
  if (PrintOutOfResources && status != EFI_OUT_OF_RESOURCES) (void)LineFailureRecord(EFI_OUT_OF_RESOURCES);
  PrintOutOfResources = outerPrintFailed;
  if (--LineDepth == 0) LastLineStatus = EFI_ERROR(status) ? status : LastCommandStatus;
  return status;
}

namespace {

[[nodiscard]] EFI_STATUS CommandLineRunOnce(const CHAR16 *Line) {
  if (Line == NULL || Line[0] == 0) return EFI_SUCCESS;
  // The working copy of a short line is on the stack: a script runs many, and
  // a pool call costs a page allocation on some firmware.
  ShortBuffer<CHAR16, ShortLineChars> copy;
  const UINTN lineBytes = WStrBytes(Line);
  CHAR16 *line = copy.Room(lineBytes);
  if (line == NULL) return EFI_OUT_OF_RESOURCES;
  MemCopyBytes(line, Line, lineBytes);
  PoolPtr<CHAR16> owned;  // the line joined with an alias, or expanded
  BlanksTrim(line);
  if (line[0] == 0) return EFI_SUCCESS;

  // An alias stands for the first word only, and never for a built-in.
  UINTN wordLength = 0;
  while (line[wordLength] != 0 && !IsBlank(line[wordLength])) ++wordLength;
  CHAR16 saved = line[wordLength];
  line[wordLength] = 0;
  if (!CommandIsRegistered(line)) {
    PoolPtr<CHAR16> word(PoolStringCopy(line));
    line[wordLength] = saved;
    if (!word) return EFI_OUT_OF_RESOURCES;
    CHAR16 *expandedWord = word.Release();
    EFI_STATUS status = AliasExpandWord(&expandedWord);
    word.Reset(expandedWord);
    RETURN_IF_ERROR(status);
    CHAR16 *joined = NULL;
    UINTN capacity = 0;
    if (WStrGrowAppend(&joined, &capacity, word.Get(), 0) == NULL ||
        WStrGrowAppend(&joined, &capacity, line + wordLength, 0) == NULL) {
      if (joined != NULL) PoolRelease(joined);
      return EFI_OUT_OF_RESOURCES;
    }
    owned.Reset(joined);
    line = joined;
  } else {
    line[wordLength] = saved;
  }

  // Every variable, shell or for-variable, begins with '%': a line without one
  // expands to itself.
  CHAR16 *expanded = line;
  if (WStrFind(line, u"%") != NULL) {
    owned.Reset(LineVariablesExpand(line));
    if (!owned) return EFI_OUT_OF_RESOURCES;
    expanded = owned.Get();
  }
  BlanksTrim(expanded);
  if (expanded[0] == 0) return EFI_SUCCESS;

  if (PipeSplitFind(expanded) >= 0) {
    PipeStage *stage = ListHasNoEntries(ListReady(&ShellCoreState.Pipes))
                           ? NULL
                           : reinterpret_cast<PipeStage *>(ListFirst(&ShellCoreState.Pipes));
    return PipeRun(expanded, stage != NULL ? stage->StdIn : NULL, stage != NULL ? stage->StdOut : NULL);
  }
  ProtectedBarsRestore(expanded);

  UINTN length = WStrLength(expanded);
  if (expanded[length - 1] == u':' && WStrFind(expanded, u" ") == NULL) {
    EFI_STATUS status =
        ShellCoreState.Protocol != NULL ? ShellCoreState.Protocol->SetCurDir(NULL, expanded) : EFI_NOT_STARTED;
    // A change that failed for want of memory is no wrong mapping.
    if (status == EFI_OUT_OF_RESOURCES) (void)LineFailureRecord(status);  // recorded; returned below
    else if (EFI_ERROR(status)) CoreMessage(STR_SHELL_NOT_A_MAPPING, expanded);
    // Only the listed failures stop a script; a wrong mapping is not one.
    return ScriptStackTop() != NULL ? EFI_SUCCESS : status;
  }

  return CommandLineRunExpanded(expanded);
}

}  // namespace

[[nodiscard]] EFI_STATUS PipeRun(const CHAR16 *Line, SHELL_FILE_HANDLE StdIn, SHELL_FILE_HANDLE StdOut) {
  if (Line == NULL) return EFI_INVALID_PARAMETER;
  INTN split = PipeSplitFind(Line);
  if (split < 0) return CommandLineRun(Line);
  UINTN at = static_cast<UINTN>(split);
  PoolPtr<CHAR16> left(static_cast<CHAR16 *>(PoolAllocCleared((at + 1) * sizeof(CHAR16))));
  PoolPtr<CHAR16> right(PoolStringCopy(Line + at + 1));
  if (!left || !right) return EFI_OUT_OF_RESOURCES;
  MemCopyBytes(left.Get(), Line, at * sizeof(CHAR16));
  BOOLEAN unicode = TRUE;
  const CHAR16 *rightText = right.Get();
  if (rightText[0] == u'a' && IsBlank(rightText[1])) {
    unicode = FALSE;
    ++rightText;
  }

  PoolPtr<PipeStage> stage = PoolNewCleared<PipeStage>();
  if (!stage) return EFI_OUT_OF_RESOURCES;
  // The memory file the left side writes and the right side reads.
  ShellHandleGuard pipe(MemoryFileCreate(unicode));
  if (!pipe) return EFI_OUT_OF_RESOURCES;
  stage->StdIn = StdIn;
  stage->StdOut = pipe.Get();
  ListPushFront(ListReady(&ShellCoreState.Pipes), &stage->Link);

  EFI_STATUS status = CommandLineRun(left.Get());
  stage->StdOut = NULL;
  stage->StdIn = pipe.Get();
  if (!EFI_ERROR(status)) status = ShellHandleSeek(pipe.Get(), 0);
  if (!EFI_ERROR(status)) status = CommandLineRun(rightText);
  ListUnlink(&stage->Link);
  return status;
}
