// The script runner.

#include "core/script.h"

#include "core/command_line.h"
#include "core/shell_state.h"
#include "core/variables.h"
#include "strings/core_strings.h"
#include "support/binding.h"
#include "support/env.h"
#include "support/path.h"
#include "support/print.h"
#include "support/registry.h"
#include "support/text.h"
#include "utility/list.h"
#include "utility/memory.h"
#include "utility/pool.h"
#include "utility/print.h"
#include "utility/status.h"
#include "utility/string.h"

using namespace CoreStrings;

namespace {

constexpr UINTN ScriptArgumentSlots = 10;
constexpr UINTN ScriptLineChars = ScriptLineBufferBytes / sizeof(CHAR16);

CHAR16 *PoolStringCopy(const CHAR16 *Text) { return static_cast<CHAR16 *>(PoolDuplicate(WStrBytes(Text), Text)); }

// The line's first non-blank is ':' as written (an escaped one does not count).
BOOLEAN LabelIs(const CHAR16 *Text) {
  while (*Text == u' ') ++Text;
  return *Text == u':';
}

// "echo -off" and "echo -on" after '@' set the state for good.
BOOLEAN EchoSwitchIs(const CHAR16 *Text) {
  while (*Text == u' ') ++Text;
  CHAR16 word[12] = {};
  UINTN length = 0;
  for (; Text[length] != 0 && length < 11; ++length) word[length] = Text[length];
  while (length > 0 && word[length - 1] == u' ') word[--length] = 0;
  if (Text[length] != 0 && Text[length] != u' ') return FALSE;
  for (const CHAR16 *p = Text + length; *p != 0; ++p)
    if (*p != u' ') return FALSE;
  return WStrEqualsNoCase(word, u"echo -off") || WStrEqualsNoCase(word, u"echo -on");
}

// The script's status after a line too long to run, kept for later lines.
// A message the console refuses has nowhere else to go.
[[nodiscard]] EFI_STATUS LineTooLongReport() {
  (void)StdOutPrintHiiAt(-1, -1, NULL, STR_SHELL_LINE_TOO_LONG, ShellCoreState.HiiHandle);
  LasterrorStore(ShellStatusOf(EFI_BUFFER_TOO_SMALL), TRUE);
  return EFI_BUFFER_TOO_SMALL;
}

// Loads the lines of the file into Script; FALSE when no memory.
BOOLEAN ScriptLinesLoad(ActiveScript *Script, SHELL_FILE_HANDLE FileHandle) {
  UINTN number = 0;
  TextLineReader reader(FileHandle, FALSE);
  while (!reader.AtEnd()) {
    EFI_STATUS status = EFI_SUCCESS;
    CHAR16 *text = reader.Next(&status);
    ++number;
    // A read that yields nothing would never reach the end.
    if (text == NULL) return FALSE;
    if (text[0] == 0) {
      PoolRelease(text);
      continue;
    }
    auto *line = static_cast<ScriptStatement *>(PoolAllocCleared(sizeof(ScriptStatement)));
    if (line == NULL) {
      PoolRelease(text);
      return FALSE;
    }
    line->LineNumber = number;
    line->Text = text;
    ListPushBack(&Script->Lines, &line->Link);
  }
  return TRUE;
}

// Runs one prepared line; sets *Stop when the script must end here, and
// returns the line's status.
[[nodiscard]] EFI_STATUS ScriptLineRun(CHAR16 *Work, BOOLEAN *Stop) {
  CHAR16 *p = Work;
  while (*p == u' ') ++p;
  if (*p == 0) return EFI_SUCCESS;
  EFI_STATUS status;
  if (*p == u'@') {
    BOOLEAN echo = ScriptEchoGet();
    ScriptEchoSet(FALSE);
    status = CommandLineRun(p + 1);
    if (!EchoSwitchIs(p + 1)) ScriptEchoSet(echo);
  } else {
    if (ScriptEchoGet()) {
      CHAR16 *shown = PoolStringCopy(Work);
      if (shown != NULL) {
        ProtectedBarsRestore(shown);
        PromptPrint();
        (void)StdOutPrintAt(-1, -1, u"%s\r\n", shown);  // the echo is for the eyes
        PoolRelease(shown);
      }
    }
    status = CommandLineRun(p);
  }
  if (ExitRequested() && ExitScriptOnly()) {
    CHAR16 text[100];
    WStrFormat(text, sizeof(text), u"0x%Lx", ExitRequestCode());
    // For later lines to read, as after a command.
    (void)ShellStatusVariableStore(u"DebugLasterror", text);
    (void)ShellStatusVariableStore(u"Lasterror", text);
    ExitRequestToggle(FALSE, 0);
    *Stop = TRUE;
    return EFI_SUCCESS;
  }
  if (EFI_ERROR(status) || ExitRequested()) *Stop = TRUE;
  return status;
}

}  // namespace

VOID ScriptCommentStrip(CHAR16 *Line) {
  UINTN write = 0;
  for (UINTN read = 0; Line[read] != 0; ++read) {
    if (Line[read] == u'^' && (Line[read + 1] == u'#' || Line[read + 1] == u':')) {
      Line[write++] = Line[++read];
      continue;
    }
    if (Line[read] == u'#') break;
    Line[write++] = Line[read];
  }
  Line[write] = 0;
}

namespace {

// The digits that follow a '%' in Text, a bit each: one pass over the line
// tells which of the items below occur.
UINT32 ArgumentDigitsIn(const CHAR16 *Text) {
  UINT32 digits = 0;
  for (; *Text != 0; ++Text)
    if (Text[0] == u'%' && Text[1] >= u'0' && Text[1] <= u'9') digits |= 1u << (Text[1] - u'0');
  return digits;
}

}  // namespace

[[nodiscard]] EFI_STATUS ScriptArgumentsReplace(CHAR16 *Work, CHAR16 *Other, CHAR16 *const *Argv, UINTN Argc) {
  UINT32 digits = ArgumentDigitsIn(Work);
  if (digits == 0) return EFI_SUCCESS;
  CHAR16 item[3] = {u'%', u'0', 0};
  if (Argv != NULL) {
    UINTN count = Argc < ScriptArgumentSlots ? Argc : ScriptArgumentSlots;
    for (UINTN k = count; k > 0; --k) {
      if (Argv[k - 1] == NULL) continue;
      if ((digits & (1u << (k - 1))) == 0) continue;
      item[1] = static_cast<CHAR16>(u'0' + (k - 1));
      CHAR16 *value = BarsProtectedCopy(Argv[k - 1]);
      if (value == NULL) return EFI_OUT_OF_RESOURCES;
      EFI_STATUS status = WStrReplaceAll(Work, Other, ScriptLineBufferBytes, item, value, FALSE, TRUE);
      PoolRelease(value);
      if (EFI_ERROR(status)) return status;
      MemCopyBytes(Work, Other, WStrBytes(Other));
      // A value may bring items of its own.
      digits = ArgumentDigitsIn(Work);
    }
  }
  for (CHAR16 digit = u'1'; digit <= u'9'; ++digit) {
    if ((digits & (1u << (digit - u'0'))) == 0) continue;
    item[1] = digit;
    EFI_STATUS status = WStrReplaceAll(Work, Other, ScriptLineBufferBytes, item, u"\"\"", FALSE, FALSE);
    if (EFI_ERROR(status)) return status;
    MemCopyBytes(Work, Other, WStrBytes(Other));
    digits = ArgumentDigitsIn(Work);
  }
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS ScriptRunFile(const CHAR16 *Path) {
  if (Path == NULL) return EFI_INVALID_PARAMETER;
  EFI_STATUS probe = ShellFileProbe(Path);
  if (probe == EFI_OUT_OF_RESOURCES) return probe;
  if (EFI_ERROR(probe)) return EFI_INVALID_PARAMETER;
  ShellHandleGuard handle;
  RETURN_IF_ERROR(ShellHandleOpen(Path, handle.Receive(), EFI_FILE_MODE_READ, 0));
  return ScriptRunFromHandle(handle.Get(), Path);
}

[[nodiscard]] EFI_STATUS ScriptRunFromHandle(SHELL_FILE_HANDLE FileHandle, const CHAR16 *Name) {
  if (FileHandle == NULL || Name == NULL) return EFI_INVALID_PARAMETER;
  UINTN depth = 0;
  for (ListLink *link = ListFirst(&ScriptStack); !ListIsHead(&ScriptStack, link); link = ListNext(&ScriptStack, link))
    ++depth;
  if (depth >= ScriptNestingLimit) {
    (void)StdOutPrintHiiAt(-1, -1, NULL, STR_SHELL_SCRIPT_TOO_DEEP, ShellCoreState.HiiHandle);  // as above
    return EFI_OUT_OF_RESOURCES;
  }
  BOOLEAN echoAtStart = ScriptEchoGet();

  auto *script = static_cast<ActiveScript *>(PoolAllocCleared(sizeof(ActiveScript)));
  if (script == NULL) return EFI_OUT_OF_RESOURCES;
  ListInit(&script->Lines);
  ListInit(&script->IndexVariables);
  script->Name = PoolStringCopy(Name);
  BOOLEAN loaded = script->Name != NULL;
  // A command line gives its script the line's words; one the shell starts by
  // itself (startup.nsh) has its name alone, not the shell's own load options.
  EFI_SHELL_PARAMETERS_PROTOCOL *parameters = ShellCoreState.Parameters;
  BOOLEAN fromLine = CommandLineIsRunning() && parameters != NULL && parameters->Argc != 0;
  if (loaded) {
    script->Argc = fromLine ? parameters->Argc : 1;
    script->Argv = static_cast<CHAR16 **>(PoolAllocCleared(script->Argc * sizeof(CHAR16 *)));
    loaded = script->Argv != NULL;
    for (UINTN k = 0; loaded && k < script->Argc && k < ScriptArgumentSlots; ++k) {
      script->Argv[k] = PoolStringCopy(fromLine ? parameters->Argv[k] : Name);
      loaded = script->Argv[k] != NULL;
    }
  }
  if (loaded) loaded = ScriptLinesLoad(script, FileHandle);
  if (!loaded) {
    ActiveScriptFree(script);
    return EFI_OUT_OF_RESOURCES;
  }
  if (ScriptStackPushPop(script) == NULL) {
    ActiveScriptFree(script);
    return EFI_OUT_OF_RESOURCES;
  }
  PoolPtr<CHAR16> work(static_cast<CHAR16 *>(PoolAllocCleared(ScriptLineBufferBytes)));
  PoolPtr<CHAR16> other(static_cast<CHAR16 *>(PoolAllocCleared(ScriptLineBufferBytes)));
  if (!work || !other) {
    ScriptStackPushPop(NULL);
    return EFI_OUT_OF_RESOURCES;
  }
  script->CurrentLine = reinterpret_cast<ScriptStatement *>(ListFirst(&script->Lines));

  // A script that ends for want of memory says so; any other stop is the
  // line's own business (it reported it).
  EFI_STATUS result = EFI_SUCCESS;
  BOOLEAN stop = FALSE;
  while (!stop && !ScriptIsPastEnd(script)) {
    ScriptStatement *saved = script->CurrentLine;
    // A line that does not fit is refused, and the script ends there with an error.
    if (WStrLength(saved->Text) >= ScriptLineChars) {
      result = LineTooLongReport();
      break;
    }
    WStrCopy(work.Get(), saved->Text);
    ScriptCommentStrip(work.Get());
    if (work[0] != 0 && !LabelIs(saved->Text)) {
      EFI_STATUS status = ScriptArgumentsReplace(work.Get(), other.Get(), script->Argv, script->Argc);
      if (status == EFI_BUFFER_TOO_SMALL) {
        result = LineTooLongReport();
        break;
      }
      if (EFI_ERROR(status)) {
        result = status;
        break;
      }
      status = ScriptLineRun(work.Get(), &stop);
      if (status == EFI_OUT_OF_RESOURCES) result = status;
      // CTRL-C during a line ends the script after it.
      if (ShellBreakRequested()) stop = TRUE;
    }
    if (script->CurrentLine == saved) {
      script->CurrentLine = reinterpret_cast<ScriptStatement *>(ListNext(&script->Lines, &saved->Link));
      if (!ScriptIsPastEnd(script)) script->CurrentLine->Reset = TRUE;
    }
  }

  ScriptStackPushPop(NULL);
  if (ScriptStackTop() == NULL) ScriptEchoSet(echoAtStart);
  return result;
}
