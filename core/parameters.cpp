// The shell's parameters instance, Argv splitting and redirection.

#include "core/parameters.h"

#include "core/command_line.h"
#include "core/file_objects.h"
#include "core/image_start.h"
#include "core/protocol_file.h"
#include "core/shell_state.h"
#include "core/text_stream.h"
#include "core/variables.h"
#include "support/binding.h"
#include "support/env.h"
#include "support/path.h"
#include "uefi/loaded_image.h"
#include "utility/library.h"
#include "utility/list.h"
#include "utility/memory.h"
#include "utility/pool.h"
#include "utility/sort.h"
#include "utility/status.h"
#include "utility/string.h"

namespace {

// UEFI accepts the create flag only together with read and write.
constexpr UINT64 RedirectOpenMode = EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
// The Unicode byte order mark: written at the start of a new UCS-2 output file, and looked for
// before appending to an existing one.
constexpr CHAR16 Ucs2Mark = 0xFEFF;

// The values index the arrays of RedirPlan. StreamErr and StreamOut must stay next to each other
// and in this order, because RedirPlanCheck loops from one to the other to visit the output
// streams.
enum RedirStream : UINT8 { StreamErr = 0, StreamOut = 1, StreamIn = 2 };
enum RedirTarget : UINT8 { TargetFile = 0, TargetVariable = 1 };
enum RedirForm : UINT8 { FormNone = 0, FormUcs2 = 1, FormAscii = 2 };

// One row of the operator table. RedirectionApply searches the line for Text and files the rest of
// the row in a RedirPlan.
struct RedirOperator {
  // The blanks on both sides are part of the operator: they keep " > " from matching inside " >> "
  // or " 2> ", and a '>' that touches a word is plain text.
  const CHAR16 *Text;
  RedirStream Stream;
  RedirTarget Target;
  BOOLEAN Append;
  RedirForm Form;
  UINT8 AlternativeOf;  // 0, or the first row (1-based) of its group of alternatives
};

// Searched in this order; rows 2 to 4 are alternatives of one another.
constexpr RedirOperator RedirOperators[] = {
    {u" 2>>v ", StreamErr, TargetVariable, TRUE, FormNone, 0},
    {u" 1>>v ", StreamOut, TargetVariable, TRUE, FormNone, 2},
    {u" >>v ", StreamOut, TargetVariable, TRUE, FormNone, 2},
    {u" >v ", StreamOut, TargetVariable, FALSE, FormNone, 2},
    {u" 1>>a ", StreamOut, TargetFile, TRUE, FormAscii, 0},
    {u" 1>> ", StreamOut, TargetFile, TRUE, FormUcs2, 0},
    {u" >> ", StreamOut, TargetFile, TRUE, FormUcs2, 0},
    {u" >>a ", StreamOut, TargetFile, TRUE, FormAscii, 0},
    {u" 1>a ", StreamOut, TargetFile, FALSE, FormAscii, 0},
    {u" >a ", StreamOut, TargetFile, FALSE, FormAscii, 0},
    {u" 2>> ", StreamErr, TargetFile, TRUE, FormUcs2, 0},
    {u" 2>v ", StreamErr, TargetVariable, FALSE, FormNone, 0},
    {u" 1>v ", StreamOut, TargetVariable, FALSE, FormNone, 0},
    {u" 2>a ", StreamErr, TargetFile, FALSE, FormAscii, 0},
    {u" 2> ", StreamErr, TargetFile, FALSE, FormUcs2, 0},
    {u" 1> ", StreamOut, TargetFile, FALSE, FormUcs2, 0},
    {u" > ", StreamOut, TargetFile, FALSE, FormUcs2, 0},
    {u" < ", StreamIn, TargetFile, FALSE, FormUcs2, 0},
    {u" <a ", StreamIn, TargetFile, FALSE, FormAscii, 0},
    {u" <v ", StreamIn, TargetVariable, FALSE, FormNone, 0},
};

// What a line asks for, gathered before anything is opened. A NULL slot means not redirected. The
// names are valid as long as the work copy is.
struct RedirPlan {
  CHAR16 *Slot[3][2];  // [stream][target], pointers into the work copy
  // Kept by stream alone, which is enough because RedirPlanCheck refuses a stream with both a file
  // and a variable.
  BOOLEAN Append[3];
  BOOLEAN Ascii[3];
};

BOOLEAN IsBlank(CHAR16 Char) { return Char == u' '; }

PipeStage *NewestPipeStage() {
  // A NULL link means that the list head has not been set up yet.
  if (ShellCoreState.Pipes.Next == NULL || ListHasNoEntries(&ShellCoreState.Pipes)) return NULL;
  return reinterpret_cast<PipeStage *>(ListFirst(&ShellCoreState.Pipes));
}

EFI_SHELL_PROTOCOL *Shell() { return ShellCoreState.Protocol; }

CHAR16 *PoolStringCopy(const CHAR16 *Text) { return static_cast<CHAR16 *>(PoolDuplicate(WStrBytes(Text), Text)); }

BOOLEAN NamesEqualNoCase(const CHAR16 *A, const CHAR16 *B) { return WStrPtrCollate(&A, &B) == 0; }

// What one redirection made, to be taken back when a later step fails.
struct RedirUndoLog {
  // Three streams with two targets each make at most six handles, so StreamInstall adds without
  // checking for room.
  SHELL_FILE_HANDLE Opened[6];
  UINTN OpenedCount;
};

// Redirection ends here, after the command ran: nobody is left to tell.
VOID StreamClose(SHELL_FILE_HANDLE Handle) {
  if (Handle == NULL) return;
  // Without the shell protocol the handle is closed directly.
  if (Shell() != NULL) {
    (void)Shell()->CloseFile(Handle);
  } else {
    SHELL_FILE_HANDLE copy = Handle;
    (void)ShellHandleClose(&copy);
  }
}

// The destroys only free what the redirection made.
VOID ConsolesRestore(const SavedConsoles *Saved) {
  EFI_SYSTEM_TABLE *table = LibSystemTable;
  // A pointer that differs from the saved one is a text object made by StreamInstall and is
  // destroyed; an equal one is the console from before and must live on. This also makes the
  // function fit for a redirection that stopped halfway.
  if (table->ConIn != Saved->ConIn) {
    (void)FileKeySourceDestroy(table->ConIn);
    table->ConIn = Saved->ConIn;
  }
  table->ConsoleInHandle = Saved->ConsoleInHandle;
  if (table->ConOut != Saved->ConOut) {
    (void)FileTextSinkDestroy(table->ConOut);
    table->ConOut = Saved->ConOut;
  }
  table->ConsoleOutHandle = Saved->ConsoleOutHandle;
  if (table->StdErr != Saved->StdErr) {
    (void)FileTextSinkDestroy(table->StdErr);
    table->StdErr = Saved->StdErr;
  }
  table->StandardErrorHandle = Saved->StandardErrorHandle;
}

// Opens an output or error file as the plan says; a handle ready for writing.
[[nodiscard]] EFI_STATUS OutputFileOpen(const CHAR16 *Name, BOOLEAN Append, BOOLEAN Ascii, SHELL_FILE_HANDLE *Result) {
  // Special names are no files on a volume: they are not probed, deleted, given a mark or
  // positioned.
  BOOLEAN device = SpecialFileNameIs(Name);
  EFI_STATUS probe = device ? EFI_NOT_FOUND : ShellPatternProbe(Name);
  // Not known to exist is not known to be absent: appending must not write over it.
  if (probe == EFI_OUT_OF_RESOURCES) return probe;
  BOOLEAN existed = !EFI_ERROR(probe);
  // Absent is fine; a file that stays is opened and cut below, or fails there.
  if (!Append && !device && Shell() != NULL) (void)Shell()->DeleteFileByName(Name);
  SHELL_FILE_HANDLE handle = NULL;
  EFI_STATUS status = ShellHandleOpen(Name, &handle, RedirectOpenMode, 0);
  // Lack of memory is reported as such; other failures to open count as a bad target.
  if (status == EFI_OUT_OF_RESOURCES) return status;
  if (EFI_ERROR(status) || handle == NULL) return EFI_INVALID_PARAMETER;
  if (!device) {
    // Appending goes on at the end of an existing file. A file that is new, or was just deleted,
    // starts with the mark unless it is to hold ASCII.
    if (Append && existed) {
      UINT64 size = 0;
      status = ShellHandleSizeGet(handle, &size);
      if (!EFI_ERROR(status)) status = ShellHandleSeek(handle, size);
    } else if (!Ascii) {
      UINTN bytes = sizeof(Ucs2Mark);
      status = ShellHandleWrite(handle, &bytes, &Ucs2Mark);
    }
    if (EFI_ERROR(status)) {
      StreamClose(handle);
      return status;
    }
  }
  if (Ascii) {
    SHELL_FILE_HANDLE wrapped = TextConvFileCreate(handle, FALSE);
    if (wrapped == NULL) {
      // Without a wrapper the plain handle still belongs to this function. Once wrapped, closing
      // the wrapper is what closes it.
      StreamClose(handle);
      return EFI_OUT_OF_RESOURCES;
    }
    handle = wrapped;
  }
  *Result = handle;
  return EFI_SUCCESS;
}

// Whether Name can take output, checked before anything is deleted or cut: an
// existing file, or a new one in an existing folder; never a folder.
[[nodiscard]] EFI_STATUS OutputTargetCheck(const CHAR16 *Name) {
  if (SpecialFileNameIs(Name)) return EFI_SUCCESS;
  // A probe that ran out of memory tells nothing about the target.
  EFI_STATUS probe = ShellDirProbe(Name);
  if (probe == EFI_OUT_OF_RESOURCES) return probe;
  // The probe succeeding means that Name is a folder, which cannot take output.
  if (!EFI_ERROR(probe)) return EFI_INVALID_PARAMETER;
  probe = ShellFileProbe(Name);
  if (probe == EFI_OUT_OF_RESOURCES) return probe;
  if (!EFI_ERROR(probe)) return EFI_SUCCESS;
  // A copy, because it is cut down to the folder below.
  PoolPtr<CHAR16> folder(PoolStringCopy(Name));
  if (!folder) return EFI_OUT_OF_RESOURCES;
  if (!PathToParent(folder.Get())) {
    CHAR16 *colon = WStrFind(folder.Get(), u":");
    // A bare name goes to the current folder.
    if (colon == NULL) return EFI_SUCCESS;
    // "fs0:out.txt" becomes "fs0:", so the volume itself is probed.
    colon[1] = 0;
  }
  probe = ShellDirProbe(folder.Get());
  if (probe == EFI_OUT_OF_RESOURCES) return probe;
  return EFI_ERROR(probe) ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
}

// A variable file for output: emptied first unless appending.
[[nodiscard]] EFI_STATUS OutputVariableOpen(const CHAR16 *Name, BOOLEAN Append, SHELL_FILE_HANDLE *Result) {
  // Absent is fine; one that cannot be deleted fails the writes.
  if (!Append)
    (void)LibRuntimeServices->SetVariable(const_cast<CHAR16 *>(Name), const_cast<EFI_GUID *>(&ShellVariableVendorGuid),
                                          0, 0, NULL);
  *Result = VariableFileCreate(Name);
  return *Result == NULL ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

// Records Handle as the stream and points the system table's matching console
// at a text object over it.
[[nodiscard]] EFI_STATUS StreamInstall(EFI_SHELL_PARAMETERS_PROTOCOL *Parameters, RedirStream Stream,
                                       SHELL_FILE_HANDLE Handle, RedirUndoLog *Log) {
  // Logged before anything can fail, so that the handle is closed by RedirectionApply even when no
  // text object can be made for it.
  Log->Opened[Log->OpenedCount++] = Handle;
  EFI_SYSTEM_TABLE *table = LibSystemTable;
  if (Stream == StreamErr) {
    Parameters->StdErr = Handle;
    // The create call works on a copy of the console handle, and the table is changed only after
    // success. On failure the table still names the old console.
    EFI_HANDLE console = table->StandardErrorHandle;
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *sink = FileTextSinkCreate(Handle, &console);
    if (sink == NULL) return EFI_OUT_OF_RESOURCES;
    table->StdErr = sink;
    table->StandardErrorHandle = console;
  } else if (Stream == StreamOut) {
    Parameters->StdOut = Handle;
    EFI_HANDLE console = table->ConsoleOutHandle;
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *sink = FileTextSinkCreate(Handle, &console);
    if (sink == NULL) return EFI_OUT_OF_RESOURCES;
    table->ConOut = sink;
    table->ConsoleOutHandle = console;
  } else {
    // Input takes a key source in place of a text sink; the order of the steps is the same.
    Parameters->StdIn = Handle;
    EFI_HANDLE console = table->ConsoleInHandle;
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL *source = FileKeySourceCreate(Handle, &console);
    if (source == NULL) return EFI_OUT_OF_RESOURCES;
    table->ConIn = source;
    table->ConsoleInHandle = console;
  }
  return EFI_SUCCESS;
}

}  // namespace

// --- Own instance --------------------------------------------------------------

[[nodiscard]] EFI_STATUS ParametersCreate(EFI_SHELL_PARAMETERS_PROTOCOL **Instance, BOOLEAN *RootShell) {
  if (Instance == NULL || RootShell == NULL) return EFI_INVALID_PARAMETER;
  EFI_BOOT_SERVICES *boot = LibBootServices;
  VOID *parent = NULL;
  // Parameters already present on this image's own handle mean that another shell started it.
  EFI_STATUS status = boot->OpenProtocol(LibImageHandle, &EFI_SHELL_PARAMETERS_PROTOCOL_GUID, &parent, LibImageHandle,
                                         NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  *RootShell = EFI_ERROR(status) || parent == NULL;
  // Kept for ParametersDestroy, which puts it back on the handle.
  ShellCoreState.ParentParameters = *RootShell ? NULL : static_cast<EFI_SHELL_PARAMETERS_PROTOCOL *>(parent);

  auto *instance = static_cast<EFI_SHELL_PARAMETERS_PROTOCOL *>(PoolAllocCleared(sizeof(EFI_SHELL_PARAMETERS_PROTOCOL)));
  if (instance == NULL) return EFI_OUT_OF_RESOURCES;

  VOID *found = NULL;
  EFI_LOADED_IMAGE_PROTOCOL *image = NULL;
  if (!EFI_ERROR(boot->OpenProtocol(LibImageHandle, &EFI_LOADED_IMAGE_PROTOCOL_GUID, &found, LibImageHandle, NULL,
                                    EFI_OPEN_PROTOCOL_GET_PROTOCOL)))
    image = static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(found);
  // 0 stands for no load options, whether the image protocol, the options or their size is
  // missing.
  UINTN optionsSize = image != NULL && image->LoadOptions != NULL ? image->LoadOptionsSize : 0;

  UINTN size = 0;
  CHAR16 *buffer = NULL;
  // A size of 0 makes the call fail with the size the variable needs, if there is one.
  status = LibRuntimeServices->GetVariable(const_cast<CHAR16 *>(u"ShellOpt"),
                                           const_cast<EFI_GUID *>(&ShellVariableVendorGuid), NULL, &size, NULL);
  if (status == EFI_BUFFER_TOO_SMALL) {
    // Large enough for the variable and the load options in turn, with a cell for a terminator
    // that either may lack.
    buffer = static_cast<CHAR16 *>(PoolAllocCleared(size + optionsSize + sizeof(CHAR16)));
    if (buffer == NULL) {
      PoolRelease(instance);
      return EFI_OUT_OF_RESOURCES;
    }
    status = LibRuntimeServices->GetVariable(const_cast<CHAR16 *>(u"ShellOpt"),
                                             const_cast<EFI_GUID *>(&ShellVariableVendorGuid), NULL, &size, buffer);
  }
  // A missing variable is the normal case; other errors end the start of the shell.
  if (EFI_ERROR(status) && status != EFI_NOT_FOUND) {
    if (buffer != NULL) PoolRelease(buffer);
    PoolRelease(instance);
    return status;
  }
  if (buffer == NULL && optionsSize != 0) {
    buffer = static_cast<CHAR16 *>(PoolAllocCleared(optionsSize + sizeof(CHAR16)));
    if (buffer == NULL) {
      PoolRelease(instance);
      return EFI_OUT_OF_RESOURCES;
    }
  }
  status = EFI_SUCCESS;
  if (buffer != NULL) {
    // Load options win over the variable: they are copied over its text from the first cell on and
    // terminated, so what is left of the variable behind that is not read.
    if (optionsSize != 0) {
      const CHAR16 *options = static_cast<const CHAR16 *>(image->LoadOptions);
      UINTN chars = optionsSize / sizeof(CHAR16);
      UINTN index = 0;
      // Stops at the size as well as at a terminator, since load options need not end with one.
      for (; index < chars && options[index] != 0; ++index) buffer[index] = options[index];
      buffer[index] = 0;
      // Looks at the original options, because the marker lies behind the terminator and was not
      // copied.
      ImageRunOnceDetect(options, chars, index);
    }
    status = ArgvBuild(buffer, &instance->Argv, &instance->Argc);
    // ArgvBuild has copied the words, so the buffer is no longer needed.
    PoolRelease(buffer);
    if (EFI_ERROR(status)) {
      PoolRelease(instance);
      return status;
    }
  }

  if (*RootShell) {
    instance->StdIn = &ConsoleInFile;
    instance->StdOut = &ConsoleOutFile;
    instance->StdErr = &ConsoleErrFile;
    // The install call takes the handle by address, so it gets a copy and not the library's own
    // variable.
    EFI_HANDLE handle = LibImageHandle;
    status = boot->InstallProtocolInterface(&handle, &EFI_SHELL_PARAMETERS_PROTOCOL_GUID, EFI_NATIVE_INTERFACE,
                                            instance);
  } else {
    EFI_SHELL_PARAMETERS_PROTOCOL *from = ShellCoreState.ParentParameters;
    // The caller's console streams are this shell's console: its own line editor reads them.
    instance->StdIn = ConsoleFileOwn(from->StdIn);
    instance->StdOut = ConsoleFileOwn(from->StdOut);
    instance->StdErr = ConsoleFileOwn(from->StdErr);
    // Replaces the caller's instance on this image's handle, so that programs asking for the
    // parameters find this shell's.
    status = boot->ReinstallProtocolInterface(LibImageHandle, &EFI_SHELL_PARAMETERS_PROTOCOL_GUID, from, instance);
  }
  *Instance = instance;
  return status;
}

[[nodiscard]] EFI_STATUS ParametersDestroy(EFI_SHELL_PARAMETERS_PROTOCOL *Instance) {
  if (Instance == NULL) return EFI_INVALID_PARAMETER;
  EFI_STATUS status;
  // A nested shell puts its caller's instance back; the root shell just removes its own.
  if (ShellCoreState.ParentParameters != NULL) {
    status = LibBootServices->ReinstallProtocolInterface(LibImageHandle, &EFI_SHELL_PARAMETERS_PROTOCOL_GUID, Instance,
                                                         ShellCoreState.ParentParameters);
    ShellCoreState.ParentParameters = NULL;
  } else {
    status = LibBootServices->UninstallProtocolInterface(LibImageHandle, &EFI_SHELL_PARAMETERS_PROTOCOL_GUID, Instance);
  }
  ArgvFree(Instance->Argv, Instance->Argc);
  PoolRelease(Instance);
  return status;
}

// --- Argument splitting ----------------------------------------------------------

VOID ArgNext(CHAR16 **Walker, CHAR16 *Scratch) {
  CHAR16 *p = *Walker;
  if (p == NULL) return;
  while (IsBlank(*p)) ++p;
  // Nothing but blanks was left, and Scratch is not written: a caller that must tell this from a
  // word clears it first.
  if (*p == 0) {
    *Walker = NULL;
    return;
  }
  if (*p == u'"') {
    CHAR16 *scan = p + 1;
    while (*scan != 0 && *scan != u'"') {
      // A quote behind a caret does not close the argument, so both are skipped together.
      if (scan[0] == u'^' && scan[1] == u'"')
        scan += 2;
      else
        ++scan;
    }
    UINTN out = 0;
    if (*scan == 0) {
      // Never closed: the rest of the line, quote included.
      for (CHAR16 *q = p; *q != 0; ++q) Scratch[out++] = *q;
      *Walker = NULL;
    } else {
      // The walker goes on right behind the closing quote, so text that touches it becomes a word
      // of its own: "a"b gives a and b.
      for (CHAR16 *q = p + 1; q < scan; ++q) Scratch[out++] = *q;
      *Walker = scan + 1;
    }
    Scratch[out] = 0;
    // A caret before a quote only protected the quote.
    UINTN write = 0;
    // Works in place, as write never gets ahead of read. "a^"b" was copied as a^"b and ends as
    // a"b. Reading one ahead reaches the terminator at most.
    for (UINTN read = 0; read < out; ++read) {
      if (Scratch[read] == u'^' && Scratch[read + 1] == u'"') continue;
      Scratch[write++] = Scratch[read];
    }
    Scratch[write] = 0;
    return;
  }
  // An unquoted word runs to the next blank; quotes in the middle of it are ordinary characters.
  CHAR16 *end = p;
  while (*end != 0 && !IsBlank(*end)) ++end;
  UINTN out = 0;
  for (CHAR16 *q = p; q < end; ++q) {
    // Two carets make one, so a^^b becomes a^b, while a single caret stays. The check against end
    // keeps the pair inside the word.
    if (q[0] == u'^' && q + 1 < end && q[1] == u'^') {
      Scratch[out++] = u'^';
      ++q;
      continue;
    }
    Scratch[out++] = *q;
  }
  Scratch[out] = 0;
  *Walker = *end == 0 ? NULL : end + 1;
}

constexpr UINTN ArgvScratchChars = 256;

// Walks the line twice with ArgNext: once to count the words, then to write them into one block
// sized from that count. An empty line succeeds with a NULL array and a count of 0. ArgvFree
// releases the block.
[[nodiscard]] EFI_STATUS ArgvBuild(const CHAR16 *Line, CHAR16 ***Argv, UINTN *Argc) {
  *Argv = NULL;
  *Argc = 0;
  if (Line == NULL || Line[0] == 0) return EFI_SUCCESS;
  // The words of a short line are counted on the stack.
  ShortBuffer<CHAR16, ArgvScratchChars> room;
  // One word is never longer than the line, so the line's own size is enough for each in turn.
  CHAR16 *scratch = room.Room(WStrBytes(Line));
  if (scratch == NULL) return EFI_OUT_OF_RESOURCES;
  UINTN count = 0;
  // The cast is harmless: ArgNext moves the walker but does not write to the line.
  for (CHAR16 *walker = const_cast<CHAR16 *>(Line); walker != NULL && *walker != 0;) {
    ArgNext(&walker, scratch);
    ++count;
  }
  // One block: the array, then the words (a pool call per word costs a page
  // allocation on some firmware). ArgNext never writes more of a word than
  // the line holds of it, so the line's length plus a terminator each bounds
  // the text.
  UINTN arrayBytes = count * sizeof(CHAR16 *);
  // For "cp a b" this is 6 + 3 = 9 cells, of which the words and their terminators use 7.
  UINTN chars = WStrLength(Line) + count;
  auto **argv = static_cast<CHAR16 **>(PoolAlloc(arrayBytes + chars * sizeof(CHAR16)));
  if (argv == NULL) return EFI_OUT_OF_RESOURCES;
  // The pointers come first, which keeps them aligned; the text needs less alignment and can
  // follow directly.
  CHAR16 *text = reinterpret_cast<CHAR16 *>(reinterpret_cast<UINT8 *>(argv) + arrayBytes);
  UINTN built = 0;
  for (CHAR16 *walker = const_cast<CHAR16 *>(Line); built < count && walker != NULL && *walker != 0;) {
    text[0] = 0;  // trailing blanks make an empty word, and ArgNext writes none
    ArgNext(&walker, text);
    argv[built++] = text;
    // The next word starts right behind this one's terminator. An empty word still takes one cell.
    text += WStrLength(text) + 1;
  }
  *Argv = argv;
  *Argc = built;
  return EFI_SUCCESS;
}

VOID ArgvFree(CHAR16 **Argv, UINTN Argc) {
  (void)Argc;  // the words live in the array's block
  if (Argv != NULL) PoolRelease(Argv);
}

[[nodiscard]] EFI_STATUS ArgvUpdate(EFI_SHELL_PARAMETERS_PROTOCOL *Parameters, const CHAR16 *Line, CHAR16 ***OldArgv,
                                    UINTN *OldArgc) {
  if (Parameters == NULL) return EFI_INVALID_PARAMETER;
  // The old words now belong to the caller, who gives them back through ArgvRestore.
  if (OldArgc != NULL && OldArgv != NULL) {
    *OldArgc = Parameters->Argc;
    *OldArgv = Parameters->Argv;
  }
  // ArgvBuild clears both fields before it can fail, so after an error Parameters holds no words,
  // while the saved ones are untouched.
  return ArgvBuild(Line, &Parameters->Argv, &Parameters->Argc);
}

VOID ArgvRestore(EFI_SHELL_PARAMETERS_PROTOCOL *Parameters, CHAR16 ***OldArgv, UINTN *OldArgc) {
  if (Parameters == NULL || OldArgv == NULL || OldArgc == NULL) return;
  // Frees the words of ArgvUpdate; a NULL array, left by an empty line or a failed build, is
  // accepted.
  ArgvFree(Parameters->Argv, Parameters->Argc);
  Parameters->Argv = *OldArgv;
  Parameters->Argc = *OldArgc;
  *OldArgv = NULL;
  *OldArgc = 0;
}

// --- Redirection -----------------------------------------------------------------

CHAR16 *QuotedTextBlank(CHAR16 *Text) {
  // Overwrites quoted text with blanks so that operators inside quotes are not found. The length
  // stays the same, so an offset found here is also right in the original line: echo "a > b" > f
  // keeps its last operator at the same place.
  if (Text == NULL) return NULL;
  BOOLEAN inside = FALSE;
  for (CHAR16 *p = Text; *p != 0; ++p) {
    // A quote behind a caret neither opens nor closes a quoted part.
    if (p[0] == u'^' && p[1] == u'"') {
      ++p;
      continue;
    }
    if (*p == u'"') {
      inside = !inside;
      continue;
    }
    if (inside) *p = u' ';
  }
  return Text;
}

// Cuts the target's name out of Text in place and returns a pointer into it, so the name lives as
// long as Text. A quoted name may hold blanks; an unquoted one ends at the first blank.
CHAR16 *RedirectTargetClean(CHAR16 *Text) {
  if (Text == NULL) return NULL;
  if (*Text == u'"') {
    ++Text;
    CHAR16 *end = Text;
    while (*end != 0 && *end != u'"') ++end;
    *end = 0;
  } else {
    CHAR16 *end = Text;
    while (*end != 0 && !IsBlank(*end)) ++end;
    *end = 0;
  }
  // An empty name, quoted or not, counts as no target.
  return *Text == 0 ? NULL : Text;
}

VOID SystemTableCrcUpdate(EFI_TABLE_HEADER *Header) {
  if (Header == NULL) return;
  UINT32 crc = 0;
  // UEFI defines the checksum with this field counted as 0.
  Header->CRC32 = 0;
  (void)LibBootServices->CalculateCrc32(Header, Header->HeaderSize, &crc);  // fails only on bad arguments
  Header->CRC32 = crc;
}

// EFI_SUCCESS when the file starts with the mark and EFI_BUFFER_TOO_SMALL when it does not or
// cannot be read. An error from opening the file is passed on.
[[nodiscard]] EFI_STATUS FileHasUcs2Mark(const CHAR16 *Name) {
  ShellHandleGuard handle;
  RETURN_IF_ERROR(ShellHandleOpen(Name, handle.Receive(), EFI_FILE_MODE_READ, 0));
  CHAR16 mark = 0;
  UINTN size = sizeof(mark);
  EFI_STATUS status = ShellHandleSeek(handle.Get(), 0);
  if (!EFI_ERROR(status)) status = ShellHandleRead(handle.Get(), &size, &mark);
  // An empty or one-byte file reads without error but returns fewer bytes than the mark has.
  if (EFI_ERROR(status) || size != sizeof(mark) || mark != Ucs2Mark) return EFI_BUFFER_TOO_SMALL;
  return EFI_SUCCESS;
}

namespace {

// The rules a set of redirections must keep; EFI_INVALID_PARAMETER when broken.
[[nodiscard]] EFI_STATUS RedirPlanCheck(const RedirPlan &Plan, const CHAR16 *Command, const PipeStage *Stage) {
  // Two streams must not share a file or a variable, whatever the case of the names: "> log 2>
  // LOG" is refused. Files are compared with files and variables with variables.
  for (UINTN target = 0; target < 2; ++target)
    for (UINTN a = 0; a < 3; ++a)
      for (UINTN b = a + 1; b < 3; ++b)
        if (Plan.Slot[a][target] != NULL && Plan.Slot[b][target] != NULL &&
            NamesEqualNoCase(Plan.Slot[a][target], Plan.Slot[b][target]))
          return EFI_INVALID_PARAMETER;
  BOOLEAN inRedirected = Plan.Slot[StreamIn][TargetFile] != NULL || Plan.Slot[StreamIn][TargetVariable] != NULL;
  BOOLEAN outRedirected = Plan.Slot[StreamOut][TargetFile] != NULL || Plan.Slot[StreamOut][TargetVariable] != NULL;
  BOOLEAN errRedirected = Plan.Slot[StreamErr][TargetFile] != NULL || Plan.Slot[StreamErr][TargetVariable] != NULL;
  // A stream that is already tied to a pipe cannot be redirected as well.
  if (Stage != NULL && ((Stage->StdIn != NULL && inRedirected) || (Stage->StdOut != NULL && outRedirected)))
    return EFI_INVALID_PARAMETER;
  // A stream has one target, so a file and a variable together are refused.
  for (UINTN stream = 0; stream < 3; ++stream)
    if (Plan.Slot[stream][TargetFile] != NULL && Plan.Slot[stream][TargetVariable] != NULL)
      return EFI_INVALID_PARAMETER;
  for (UINTN stream = StreamErr; stream <= StreamOut; ++stream) {
    const CHAR16 *variable = Plan.Slot[stream][TargetVariable];
    if (variable == NULL) continue;
    BOOLEAN isVolatile = FALSE;
    // A variable that could not be read for want of memory is no non-volatile one.
    if (ShellVariableVolatilityRead(variable, &isVolatile) == EFI_OUT_OF_RESOURCES) return EFI_OUT_OF_RESOURCES;
    // Only volatile variables that may be written can take output.
    if (ShellVariableIsReadOnly(variable) || !isVolatile) return EFI_INVALID_PARAMETER;
  }
  // Command is the line already cut at its first operator, so file names are not searched.
  if ((outRedirected || errRedirected) && WStrFind(Command, u"connect -r") != NULL) return EFI_INVALID_PARAMETER;
  for (UINTN stream = StreamErr; stream <= StreamOut; ++stream) {
    const CHAR16 *file = Plan.Slot[stream][TargetFile];
    if (file == NULL || !Plan.Append[stream] || SpecialFileNameIs(file)) continue;
    EFI_STATUS probe = ShellPatternProbe(file);
    if (probe == EFI_OUT_OF_RESOURCES) return probe;
    // A file that does not exist yet has no encoding to keep.
    if (EFI_ERROR(probe)) continue;
    EFI_STATUS mark = FileHasUcs2Mark(file);
    if (mark == EFI_OUT_OF_RESOURCES) return mark;
    BOOLEAN marked = mark == EFI_SUCCESS;
    // Equal values mean a mismatch: ASCII would be added to a marked file, or UCS-2 to one without
    // the mark.
    if (marked == Plan.Ascii[stream]) return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

// Opens the inputs, which change nothing; NULL for a stream not redirected.
[[nodiscard]] EFI_STATUS RedirInputsOpen(const RedirPlan &Plan, SHELL_FILE_HANDLE *Result) {
  *Result = NULL;
  if (const CHAR16 *variable = Plan.Slot[StreamIn][TargetVariable]; variable != NULL) {
    ShellHandleGuard handle(VariableFileCreate(variable));
    if (!handle) return EFI_OUT_OF_RESOURCES;
    auto *file = static_cast<EFI_FILE_PROTOCOL *>(handle.Get());
    UINTN size = 0;
    // Asking with a size of 0 must report that more room is needed; another answer means that
    // there is nothing to read from the variable.
    if (file->Read(file, &size, NULL) != EFI_BUFFER_TOO_SMALL) return EFI_INVALID_PARAMETER;
    *Result = handle.Release();
    return EFI_SUCCESS;
  }
  const CHAR16 *name = Plan.Slot[StreamIn][TargetFile];
  if (name == NULL) return EFI_SUCCESS;
  ShellHandleGuard handle;
  EFI_STATUS status = ShellHandleOpen(name, handle.Receive(), EFI_FILE_MODE_READ, 0);
  // Not found here is a missing file, not a repeated operator.
  if (EFI_ERROR(status) || !handle) return status == EFI_NOT_FOUND || !EFI_ERROR(status) ? EFI_INVALID_PARAMETER : status;
  if (Plan.Ascii[StreamIn]) {
    SHELL_FILE_HANDLE wrapped = TextConvFileCreate(handle.Get(), FALSE);
    // The guard still owns the plain handle and closes it on this return.
    if (wrapped == NULL) return EFI_OUT_OF_RESOURCES;
    (void)handle.Release();  // the wrapper owns it now
    *Result = wrapped;
    return EFI_SUCCESS;
  }
  *Result = handle.Release();
  return EFI_SUCCESS;
}

// Opens every target and installs it. The inputs open and every output file is
// checked before any output is deleted or cut, so that a refusal changes
// nothing on the volume.
[[nodiscard]] EFI_STATUS RedirPlanCarryOut(EFI_SHELL_PARAMETERS_PROTOCOL *Parameters, const RedirPlan &Plan,
                                           RedirUndoLog *Log) {
  SHELL_FILE_HANDLE handle = NULL;
  RETURN_IF_ERROR(RedirInputsOpen(Plan, &handle));
  // From here the handle is in Log, so a failure in a later step is cleaned up by RedirectionApply
  // and not here.
  if (handle != NULL) RETURN_IF_ERROR(StreamInstall(Parameters, StreamIn, handle, Log));
  constexpr RedirStream fileOrder[] = {StreamErr, StreamOut};
  constexpr RedirStream variableOrder[] = {StreamOut, StreamErr};
  // A loop of its own: with two output files, a bad second name must be found before the first
  // file is deleted.
  for (RedirStream stream : fileOrder)
    if (const CHAR16 *file = Plan.Slot[stream][TargetFile]; file != NULL) RETURN_IF_ERROR(OutputTargetCheck(file));
  for (RedirStream stream : fileOrder) {
    const CHAR16 *file = Plan.Slot[stream][TargetFile];
    if (file == NULL) continue;
    RETURN_IF_ERROR(OutputFileOpen(file, Plan.Append[stream], Plan.Ascii[stream], &handle));
    RETURN_IF_ERROR(StreamInstall(Parameters, stream, handle, Log));
  }
  for (RedirStream stream : variableOrder) {
    const CHAR16 *variable = Plan.Slot[stream][TargetVariable];
    if (variable == NULL) continue;
    RETURN_IF_ERROR(OutputVariableOpen(variable, Plan.Append[stream], &handle));
    RETURN_IF_ERROR(StreamInstall(Parameters, stream, handle, Log));
  }
  return EFI_SUCCESS;
}

}  // namespace

// Finds the operators in a work copy, cuts Line down to the command, checks the whole plan and
// then opens and installs the targets. The old streams and consoles go to the caller's variables,
// which RedirectionUndo needs after the command has run. On failure both are put back here.
[[nodiscard]] EFI_STATUS RedirectionApply(EFI_SHELL_PARAMETERS_PROTOCOL *Parameters, CHAR16 *Line,
                                          SHELL_FILE_HANDLE *OldStdIn, SHELL_FILE_HANDLE *OldStdOut,
                                          SHELL_FILE_HANDLE *OldStdErr, SavedConsoles *Saved) {
  if (Parameters == NULL || Saved == NULL || OldStdIn == NULL || OldStdOut == NULL || OldStdErr == NULL)
    return EFI_INVALID_PARAMETER;
  EFI_SYSTEM_TABLE *table = LibSystemTable;
  *Saved = {table->ConIn,  table->ConsoleInHandle, table->ConOut,
            table->ConsoleOutHandle, table->StdErr, table->StandardErrorHandle};
  *OldStdIn = Parameters->StdIn;
  *OldStdOut = Parameters->StdOut;
  *OldStdErr = Parameters->StdErr;
  if (Line == NULL) return EFI_SUCCESS;

  UINTN length = WStrLength(Line);
  // Every operator holds a '<' or a '>': a line with neither (most lines)
  // needs no working copy, and its plan stays empty.
  BOOLEAN anyOperator = FALSE;
  for (const CHAR16 *p = Line; *p != 0 && !anyOperator; ++p) anyOperator = *p == u'<' || *p == u'>';
  CHAR16 *work = NULL;
  if (anyOperator) {
    work = PoolStringCopy(Line);
    if (work == NULL) return EFI_OUT_OF_RESOURCES;
    QuotedTextBlank(work);
  }
  // Offset of the leftmost operator, where the command ends; the line's length stands for none.
  UINTN first = length;

  PipeStage *stage = NewestPipeStage();
  if (stage != NULL) {
    // Pipe handles go into Parameters but not into the undo log: they belong to the stage and are
    // not closed here.
    if (stage->StdIn != NULL) Parameters->StdIn = stage->StdIn;
    if (stage->StdOut != NULL) Parameters->StdOut = stage->StdOut;
  }

  RedirPlan plan = {};
  UINTN offsets[3][2] = {};
  BOOLEAN taken[3][2] = {};
  BOOLEAN alternativeFound = FALSE;
  EFI_STATUS status = EFI_SUCCESS;
  for (const RedirOperator &op : RedirOperators) {
    if (!anyOperator) break;
    // Once one operator of the group is found, the others are not searched for.
    if (op.AlternativeOf != 0 && alternativeFound) continue;
    CHAR16 *at = WStrFind(work, op.Text);
    if (at == NULL) continue;
    if (op.AlternativeOf != 0) alternativeFound = TRUE;
    UINTN position = static_cast<UINTN>(at - work);
    UINTN opLength = WStrLength(op.Text);
    if (position < first) first = position;
    // Blanked so that no later row can match the same characters again.
    for (UINTN index = 0; index < opLength; ++index) at[index] = u' ';
    // Two different operators for the same stream and kind of target, as in "ls > a >> b", where "
    // >> " is found first and " > " then finds the place taken.
    if (taken[op.Stream][op.Target]) {
      status = EFI_INVALID_PARAMETER;
      break;
    }
    taken[op.Stream][op.Target] = TRUE;
    // For "ls > out" the position is 2 and the operator 3 long: the target starts at 5 and the
    // command is cut at 2.
    offsets[op.Stream][op.Target] = position + opLength;
    plan.Append[op.Stream] = op.Append;
    if (op.Form == FormAscii) plan.Ascii[op.Stream] = TRUE;
    // The same operator a second time has a status of its own, apart from the other refusals.
    if (WStrFind(at + opLength, op.Text) != NULL) {
      status = EFI_NOT_FOUND;
      break;
    }
  }

  RedirUndoLog log = {};
  if (!EFI_ERROR(status)) {
    // Brings back the quoted text and the operators that were blanked, since target names may be
    // quoted. It must come before Line is cut, as Line is the source.
    if (work != NULL) MemCopyBytes(work, Line, WStrBytes(Line));
    // The caller's line is changed for good: it stays cut even when a later step fails.
    if (first < length) Line[first] = 0;
    for (UINTN stream = 0; stream < 3 && !EFI_ERROR(status); ++stream)
      for (UINTN target = 0; target < 2 && !EFI_ERROR(status); ++target) {
        if (!taken[stream][target]) continue;
        // Blanks between the operator and its target are no part of it.
        CHAR16 *text = work + offsets[stream][target];
        while (IsBlank(*text)) ++text;
        // The terminator goes into the work copy behind the name; the other targets are found by
        // their offsets, whatever their order in the line.
        plan.Slot[stream][target] = RedirectTargetClean(text);
        if (plan.Slot[stream][target] == NULL) status = EFI_INVALID_PARAMETER;
      }
    if (!EFI_ERROR(status)) status = RedirPlanCheck(plan, Line, stage);
    if (!EFI_ERROR(status)) status = RedirPlanCarryOut(Parameters, plan, &log);
  }
  // The plan's names point into the work copy, so it can go only after the plan is carried out.
  if (work != NULL) PoolRelease(work);

  if (EFI_ERROR(status)) {
    Parameters->StdIn = *OldStdIn;
    Parameters->StdOut = *OldStdOut;
    Parameters->StdErr = *OldStdErr;
    ConsolesRestore(Saved);
    // The log holds just what was opened here, and is closed newest first.
    for (UINTN index = log.OpenedCount; index > 0; --index) StreamClose(log.Opened[index - 1]);
  }
  // The table may have changed and been changed back, so its checksum is renewed on success and on
  // failure alike.
  SystemTableCrcUpdate(&table->Hdr);
  return status;
}

[[nodiscard]] EFI_STATUS RedirectionUndo(EFI_SHELL_PARAMETERS_PROTOCOL *Parameters, SHELL_FILE_HANDLE *OldStdIn,
                                         SHELL_FILE_HANDLE *OldStdOut, SHELL_FILE_HANDLE *OldStdErr,
                                         SavedConsoles *Saved) {
  if (Parameters == NULL || Saved == NULL || OldStdIn == NULL || OldStdOut == NULL || OldStdErr == NULL)
    return EFI_INVALID_PARAMETER;
  PipeStage *stage = NewestPipeStage();
  if (Parameters->StdIn != *OldStdIn) {
    // A handle that came from the pipe stage is left open for its owner; others were opened by the
    // redirection and are closed. This relies on the stage being the same one as in
    // RedirectionApply.
    if (stage == NULL || Parameters->StdIn != stage->StdIn) StreamClose(Parameters->StdIn);
    Parameters->StdIn = *OldStdIn;
  }
  if (Parameters->StdOut != *OldStdOut) {
    if (stage == NULL || Parameters->StdOut != stage->StdOut) StreamClose(Parameters->StdOut);
    Parameters->StdOut = *OldStdOut;
  }
  // Pipes do not carry the error stream, so a handle that differs here came from a redirection.
  if (Parameters->StdErr != *OldStdErr) {
    StreamClose(Parameters->StdErr);
    Parameters->StdErr = *OldStdErr;
  }
  // Destroys the text objects and puts the saved consoles back; after that the table's checksum
  // has to be renewed.
  ConsolesRestore(Saved);
  SystemTableCrcUpdate(&LibSystemTable->Hdr);
  return EFI_SUCCESS;
}
