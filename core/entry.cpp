// The image entry: constructors, the shell's start-up, its interactive loop
// and its shutdown.

#include "core/entry.h"

#include "commands/groups.h"
#include "core/command_line.h"
#include "core/console_logger.h"
#include "core/file_objects.h"
#include "core/image_start.h"
#include "core/parameters.h"
#include "core/protocol.h"
#include "core/protocol_file.h"
#include "core/protocol_map.h"
#include "core/script.h"
#include "core/shell_state.h"
#include "core/text_stream.h"
#include "core/variables.h"
#include "strings/core_strings.h"
#include "support/binding.h"
#include "support/env.h"
#include "support/map.h"
#include "support/number.h"
#include "support/path.h"
#include "support/print.h"
#include "support/protocol_names.h"
#include "support/registry.h"
#include "support/support_level.h"
#include "support/text.h"
#include "uefi/loaded_image.h"
#include "utility/device_path.h"
#include "utility/hii.h"
#include "utility/library.h"
#include "utility/memory.h"
#include "utility/pool.h"
#include "utility/print.h"
#include "utility/status.h"
#include "utility/string.h"

// Zero except the line editor's insert mode.
ShellCoreStateRecord ShellCoreState = {
    NULL, NULL, FALSE, FALSE, 0,    0,    NULL, NULL, {NULL, NULL}, {NULL, NULL}, TRUE,  NULL,
    0,    NULL, NULL,  NULL,  NULL, {NULL, NULL}, {NULL, NULL}, {}, {}, FALSE, FALSE};

namespace {

constexpr UINTN ReadOnlyValueBytes = 100;
constexpr UINT64 DefaultDelay = 5;
constexpr UINT64 StallPerSecond = 1000000;  // microseconds
constexpr UINT64 TicksPerSecond = 10000000;  // timer units of 100 ns
constexpr UINT32 ControlShiftStates[] = {EFI_SHIFT_STATE_VALID | EFI_LEFT_CONTROL_PRESSED,
                                         EFI_SHIFT_STATE_VALID | EFI_RIGHT_CONTROL_PRESSED};

struct ControlKeyRow {
  CHAR16 UnicodeChar;
  UINT32 KeyShiftState;
};
constexpr ControlKeyRow BreakKeys[4] = {{u'c', ControlShiftStates[0]},
                                        {u'c', ControlShiftStates[1]},
                                        {0x03, ControlShiftStates[0]},
                                        {0x03, ControlShiftStates[1]}};
constexpr ControlKeyRow PauseKeys[4] = {{u's', ControlShiftStates[0]},
                                        {u's', ControlShiftStates[1]},
                                        {0x13, ControlShiftStates[0]},
                                        {0x13, ControlShiftStates[1]}};

// The console input in place before -noconsolein replaced it.
struct SavedConsoleIn {
  BOOLEAN Replaced;
  EFI_HANDLE Handle;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *ConIn;
};
SavedConsoleIn SavedIn = {};

BOOLEAN OptionSet(UINT8 Bit) { return (ShellCoreState.Options & Bit) != 0; }

// Prints a core message at column 0 of the cursor's row; one the console
// refuses has nowhere else to go.
VOID PrintAtRowStart(UINTN Id, ...) {
  VA_LIST args;
  VA_START(args, Id);
  CHAR16 *format = HiiStringLookup(ShellCoreState.HiiHandle, static_cast<EFI_STRING_ID>(Id), NULL);
  if (format != NULL) {
    (void)ColourPrintEngine(0, LibSystemTable->ConOut->Mode->CursorRow, format, args);
    PoolRelease(format);
  }
  VA_END(args);
}

// The shell protocol's version, as the support library bound it.
VOID ProtocolVersion(UINT32 *Major, UINT32 *Minor) {
  EFI_SHELL_PROTOCOL *shell = ShellBinding.Shell != NULL ? ShellBinding.Shell : ShellCoreState.Protocol;
  *Major = shell != NULL ? shell->MajorVersion : EFI_SHELL_MAJOR_VERSION;
  *Minor = shell != NULL ? shell->MinorVersion : EFI_SHELL_MINOR_VERSION;
}

// For the eyes, as the messages above.
VOID BannerPrint() {
  UINT32 major = 0, minor = 0;
  ProtocolVersion(&major, &minor);
  UINT32 revision = LibSystemTable->Hdr.Revision;
  (void)StdOutPrintHiiAt(0, LibSystemTable->ConOut->Mode->CursorRow, NULL, STR_SHELL_BANNER,
                         ShellCoreState.HiiHandle, SupportLevelNames[ShellSupportLevel], major, minor,
                         revision >> 16, revision & 0xFFFF, LibSystemTable->FirmwareVendor,
                         LibSystemTable->FirmwareRevision);
}

// "profiles", "uefishellsupport", "uefishellversion" and "uefiversion".
// Scripts test them to learn what they run on: each must be there.
[[nodiscard]] EFI_STATUS ReadOnlyVariablesPublish() {
  const CHAR16 *profiles = CommandProfilesGet();
  if (profiles != NULL) RETURN_IF_ERROR(ShellVariableStore(u"profiles", profiles, TRUE));
  CHAR16 value[ReadOnlyValueBytes / sizeof(CHAR16)];
  UINT32 major = 0, minor = 0;
  ProtocolVersion(&major, &minor);
  UINT32 revision = LibSystemTable->Hdr.Revision;
  WStrFormat(value, sizeof(value), u"%d", ShellSupportLevel);
  RETURN_IF_ERROR(ShellVariableStore(u"uefishellsupport", value, TRUE));
  WStrFormat(value, sizeof(value), u"%d.%d", major, minor);
  RETURN_IF_ERROR(ShellVariableStore(u"uefishellversion", value, TRUE));
  WStrFormat(value, sizeof(value), u"%d.%d", revision >> 16, revision & 0xFFFF);
  return ShellVariableStore(u"uefiversion", value, TRUE);
}

EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *ConsoleInputEx() {
  VOID *found = NULL;
  if (EFI_ERROR(LibBootServices->OpenProtocol(LibSystemTable->ConsoleInHandle, &EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID,
                                              &found, LibImageHandle, NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL)))
    return NULL;
  return static_cast<EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *>(found);
}

[[nodiscard]] EFI_STATUS KeysRegister(const ControlKeyRow (&Keys)[4], VOID *(&Handles)[4]) {
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *inputEx = ConsoleInputEx();
  if (inputEx == NULL) {
    // Told, for the eyes; the shell goes on without the keys.
    (void)StdOutPrintHiiAt(-1, -1, NULL, STR_SHELL_NO_SIMPLE_TEXT_INPUT_EX, ShellCoreState.HiiHandle);
    return EFI_SUCCESS;
  }
  EFI_STATUS status = EFI_SUCCESS;
  for (UINTN slot = 0; slot < 4 && !EFI_ERROR(status); ++slot) {
    EFI_KEY_DATA key = {};
    key.Key.UnicodeChar = Keys[slot].UnicodeChar;
    key.KeyState.KeyShiftState = Keys[slot].KeyShiftState;
    status = inputEx->RegisterKeyNotify(inputEx, &key, ControlKeyNotify, &Handles[slot]);
  }
  return status;
}

BOOLEAN IsControlShift(UINT32 ShiftState) {
  return ShiftState == ControlShiftStates[0] || ShiftState == ControlShiftStates[1];
}

// The first mapping name of the image's device, with the image's directory
// and "startup.nsh": FS0: and \EFI\BOOT\Shell.efi give FS0:\EFI\BOOT\startup.nsh.
CHAR16 *StartupPathFromMapping(EFI_DEVICE_PATH_PROTOCOL *ImageDevicePath, EFI_DEVICE_PATH_PROTOCOL *ImageFilePath) {
  EFI_SHELL_PROTOCOL *shell = ShellCoreState.Protocol;
  if (shell == NULL || ImageDevicePath == NULL || ImageFilePath == NULL) return NULL;
  EFI_DEVICE_PATH_PROTOCOL *cursor = ImageDevicePath;
  const CHAR16 *names = shell->GetMapFromDevicePath(&cursor);
  if (names == NULL) return NULL;
  UINTN nameLength = 0;
  while (names[nameLength] != 0 && names[nameLength] != u';') ++nameLength;
  CHAR16 *path = NULL;
  UINTN size = 0;
  if (WStrGrowAppend(&path, &size, names, nameLength) == NULL) return NULL;
  if (DpNodeType(ImageFilePath) == MEDIA_DEVICE_PATH && DpNodeSubType(ImageFilePath) == MEDIA_FILEPATH_DP &&
      DpNodeSize(ImageFilePath) > SIZE_OF_FILEPATH_DEVICE_PATH) {
    // The node's text, which need not be aligned or terminated.
    UINTN chars = (DpNodeSize(ImageFilePath) - SIZE_OF_FILEPATH_DEVICE_PATH) / sizeof(CHAR16);
    auto *text = static_cast<CHAR16 *>(PoolAllocCleared((chars + 1) * sizeof(CHAR16)));
    if (text == NULL) {
      PoolRelease(path);
      return NULL;
    }
    MemCopyBytes(text, reinterpret_cast<UINT8 *>(ImageFilePath) + SIZE_OF_FILEPATH_DEVICE_PATH,
                 chars * sizeof(CHAR16));
    CHAR16 *grown = WStrGrowAppend(&path, &size, text, 0);
    PoolRelease(text);
    if (grown == NULL) {
      PoolRelease(path);
      return NULL;
    }
  }
  (void)PathToParent(path);  // a path with no parent stays whole
  if (WStrGrowAppend(&path, &size, u"startup.nsh", 0) == NULL) {
    PoolRelease(path);
    return NULL;
  }
  return path;
}

SHELL_FILE_HANDLE StartupScriptOpen(EFI_DEVICE_PATH_PROTOCOL *ImageDevicePath,
                                    EFI_DEVICE_PATH_PROTOCOL *ImageFilePath) {
  SHELL_FILE_HANDLE handle = NULL;
  CHAR16 *path = StartupPathFromMapping(ImageDevicePath, ImageFilePath);
  if (path != NULL) {
    EFI_STATUS status = ShellCoreState.Protocol->OpenFileByName(path, &handle, EFI_FILE_MODE_READ);
    PoolRelease(path);
    if (!EFI_ERROR(status) && handle != NULL) return handle;
    handle = NULL;
  }
  if (ImageDevicePath == NULL) return NULL;
  EFI_DEVICE_PATH_PROTOCOL *file = DpForFile(NULL, u"startup.nsh");
  if (file == NULL) return NULL;
  EFI_DEVICE_PATH_PROTOCOL *full = DpWithNode(ImageDevicePath, file);
  PoolRelease(file);
  if (full == NULL) return NULL;
  EFI_DEVICE_PATH_PROTOCOL *cursor = full;
  EFI_STATUS status = FileOpenByDevicePath(&cursor, &handle, EFI_FILE_MODE_READ, 0);
  PoolRelease(full);
  return EFI_ERROR(status) ? NULL : handle;
}

// Everything between the shell's own set-up and the first prompt: its
// protocols, the options, the mappings, the banner, the built-in aliases and
// variables, the break keys and the start-up script. The result decides
// whether the interactive loop runs.
[[nodiscard]] EFI_STATUS StartupRun() {
  // Without its parameters instance the shell has no Argv and no standard
  // streams: nothing after this could work.
  EFI_STATUS status = ParametersCreate(&ShellCoreState.Parameters, &ShellCoreState.RootShell);
  if (EFI_ERROR(status)) return status;
  // NOTE: from here on a missing piece leaves the shell running without it.
  // Without its protocol installed it still runs its own lines (what needs the
  // protocol checks for it); unbound, the support library answers
  // EFI_UNSUPPORTED by itself; without collation or path-to-text, names fold
  // in ASCII and paths show as nodes.
  (void)ShellProtocolInstall(&ShellCoreState.Protocol);
  (void)ShellSupportEnsureBound();
  (void)CommandRegistryEnsureProtocols();
  // A wrong option was told and the shell starts with none; without the
  // memory to read them it would start as if it had been given none.
  status = StartupOptionsParse();
  if (status == EFI_OUT_OF_RESOURCES) return status;

  // Whatever could be mapped is; "map" shows it. Mappings missing for want of
  // memory keep the run from ending as a success. The rebuild writes "path":
  // a nested shell told -nomap leaves its caller's (or its given) one alone.
  if (ShellSupportLevel != 0) {
    BOOLEAN keepPath = !ShellCoreState.RootShell && OptionSet(SHELL_OPT_NOMAP);
    const CHAR16 *found = keepPath ? ShellGetEnv(u"path") : NULL;
    PoolPtr<CHAR16> path(found != NULL ? static_cast<CHAR16 *>(PoolDuplicate(WStrBytes(found), found)) : NULL);
    BOOLEAN pathVolatile = ShellVariableIsVolatile(u"path");
    if (MapTableRebuild() == EFI_OUT_OF_RESOURCES) ShellCoreState.OutOfResources = TRUE;
    // Absent before, it is deleted again; a store that fails leaves the rebuilt one.
    if (keepPath && (found == NULL || path)) (void)ShellVariableStore(u"path", path.Get(), pathVolatile);
  }
  // Without them only the start-up script beside the image is not found.
  (void)ImagePathsGet(&ShellCoreState.ImageDevicePath, &ShellCoreState.ImageFilePath);

  if (!OptionSet(SHELL_OPT_NOVERSION)) BannerPrint();
  // The command reports its own failures.
  if (ShellSupportLevel > 1 && !OptionSet(SHELL_OPT_NOMAP)) (void)CommandLineRun(u"map");
  (void)BuiltInAliasesStore();  // an alias that could not be stored is only missing

  status = ReadOnlyVariablesPublish();
  if (EFI_ERROR(status)) return status;

  if (!OptionSet(SHELL_OPT_NOINTERRUPT)) {
    status = BreakKeysRegister();
    if (!EFI_ERROR(status) && !OptionSet(SHELL_OPT_NOCONSOLEIN)) status = PauseKeysRegister();
  }
  if (!EFI_ERROR(status) && OptionSet(SHELL_OPT_NOCONSOLEIN)) {
    EFI_HANDLE handle = LibSystemTable->ConsoleInHandle;
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL *empty = FileKeySourceCreate(&NullDeviceFile, &handle);
    if (empty != NULL) {
      SavedIn = {TRUE, LibSystemTable->ConsoleInHandle, LibSystemTable->ConIn};
      SystemTableConInSet(handle, empty);
    }
  }
  if (!EFI_ERROR(status) && ShellSupportLevel != 0)
    status = StartupScriptRun(ShellCoreState.ImageDevicePath, ShellCoreState.ImageFilePath);
  return status;
}

[[nodiscard]] EFI_STATUS InteractiveLoop() {
  EFI_STATUS status = EFI_SUCCESS;
  while (!ExitRequested()) {
    if (!ListHasNoEntries(&ShellCoreState.FreeList)) BufferEntriesRelease(&ShellCoreState.FreeList);
    ShellCoreState.PageBreak = PageBreakDefault;
    if (ShellCoreState.Log != NULL) {
      ShellCoreState.Log->OutputOn = TRUE;
      ShellCoreState.Log->PageRows = 0;
    }
    // Checking clears a break left from the last line; whether one was set does not matter.
    if (ShellCoreState.Protocol != NULL && ShellCoreState.Protocol->ExecutionBreak != NULL)
      (void)LibBootServices->CheckEvent(ShellCoreState.Protocol->ExecutionBreak);
    status = PromptAndRun();
  }
  return status;
}

// Undoes the start-up in reverse. Nothing is left to report to once the shell
// ends, so each step's status goes unread.
VOID Shutdown() {
  if (SavedIn.Replaced) {
    (void)FileKeySourceDestroy(LibSystemTable->ConIn);
    SystemTableConInSet(SavedIn.Handle, SavedIn.ConIn);
    SavedIn = {};
  }
  if (ShellCoreState.ImageDevicePath != NULL) PoolRelease(ShellCoreState.ImageDevicePath);
  if (ShellCoreState.ImageFilePath != NULL) PoolRelease(ShellCoreState.ImageFilePath);
  ShellCoreState.ImageDevicePath = NULL;
  ShellCoreState.ImageFilePath = NULL;
  if (ShellCoreState.Parameters != NULL) {
    (void)ParametersDestroy(ShellCoreState.Parameters);
    ShellCoreState.Parameters = NULL;
  }
  if (ShellCoreState.Protocol != NULL) {
    if (ShellCoreState.Protocol->IsRootShell()) (void)ShellVariableStore(u"cwd", NULL, TRUE);
    (void)ShellProtocolUninstall(ShellCoreState.Protocol);
    ShellCoreState.Protocol = NULL;
  }
  if (!ListHasNoEntries(&ShellCoreState.FreeList)) BufferEntriesRelease(&ShellCoreState.FreeList);
  if (ShellCoreState.FileName != NULL) PoolRelease(ShellCoreState.FileName);
  if (ShellCoreState.FileArgs != NULL) PoolRelease(ShellCoreState.FileArgs);
  ShellCoreState.FileName = NULL;
  ShellCoreState.FileArgs = NULL;
  if (ShellCoreState.HiiHandle != NULL) {
    (void)HiiPackageListUnregister(ShellCoreState.HiiHandle);
    ShellCoreState.HiiHandle = NULL;
  }
  if (!ListHasNoEntries(&ShellCoreState.History)) BufferEntriesRelease(&ShellCoreState.History);
  if (ShellCoreState.Log != NULL) {
    (void)ScreenLogRemove(ShellCoreState.Log);
    PoolRelease(ShellCoreState.Log);
    ShellCoreState.Log = NULL;
  }
}

}  // namespace

VOID SystemTableConInSet(EFI_HANDLE Handle, EFI_SIMPLE_TEXT_INPUT_PROTOCOL *ConIn) {
  LibSystemTable->ConsoleInHandle = Handle;
  LibSystemTable->ConIn = ConIn;
  SystemTableCrcUpdate(&LibSystemTable->Hdr);
}

VOID SystemTableConOutSet(EFI_HANDLE Handle, EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut) {
  LibSystemTable->ConsoleOutHandle = Handle;
  LibSystemTable->ConOut = ConOut;
  SystemTableCrcUpdate(&LibSystemTable->Hdr);
}

[[nodiscard]] EFI_STATUS ImagePathsGet(EFI_DEVICE_PATH_PROTOCOL **DevicePath, EFI_DEVICE_PATH_PROTOCOL **FilePath) {
  VOID *found = NULL;
  EFI_STATUS status = LibBootServices->OpenProtocol(LibImageHandle, &EFI_LOADED_IMAGE_PROTOCOL_GUID, &found,
                                                    LibImageHandle, NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR(status)) return status;
  auto *image = static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(found);
  VOID *devicePath = NULL;
  status = LibBootServices->OpenProtocol(image->DeviceHandle, &EFI_DEVICE_PATH_PROTOCOL_GUID, &devicePath,
                                         LibImageHandle, NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (!EFI_ERROR(status)) {
    *DevicePath = DpClone(static_cast<EFI_DEVICE_PATH_PROTOCOL *>(devicePath));
    *FilePath = image->FilePath != NULL ? DpClone(image->FilePath) : NULL;
    // GET_PROTOCOL opens hold nothing: the closes only tidy.
    (void)LibBootServices->CloseProtocol(image->DeviceHandle, &EFI_DEVICE_PATH_PROTOCOL_GUID, LibImageHandle, NULL);
  }
  (void)LibBootServices->CloseProtocol(LibImageHandle, &EFI_LOADED_IMAGE_PROTOCOL_GUID, LibImageHandle, NULL);
  return status;
}

[[nodiscard]] EFI_STATUS StartupOptionsParse() {
  EFI_SHELL_PARAMETERS_PROTOCOL *parameters = ShellCoreState.Parameters;
  if (parameters == NULL) return EFI_NOT_STARTED;
  if (ShellRunOnce) {
    // Execute's line is the file to run, whole: none of its words is an option of this shell.
    VOID *found = NULL;
    const CHAR16 *line = NULL;
    if (!EFI_ERROR(LibBootServices->OpenProtocol(LibImageHandle, &EFI_LOADED_IMAGE_PROTOCOL_GUID, &found,
                                                 LibImageHandle, NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL)))
      line = ExecuteLineFind(static_cast<const CHAR16 *>(static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(found)->LoadOptions));
    if (line != NULL) {
      ShellCoreState.Options = NestedShellOptions;
      ShellCoreState.Delay = 0;
      if (line[0] != 0 && WStrGrowAppend(&ShellCoreState.FileName, NULL, line, 0) == NULL) {
        ShellCoreState.FileName = NULL;
        return EFI_OUT_OF_RESOURCES;
      }
      return EFI_SUCCESS;
    }
  }
  ParsedArgList *list = NULL;
  EFI_STATUS status = ParamParseArgv(StartupOptionTable, &list, NULL, FALSE, parameters->Argv, parameters->Argc,
                                     FALSE);
  if (status == EFI_OUT_OF_RESOURCES) {
    ParamListFree(list);
    return status;
  }
  if (!EFI_ERROR(status)) {
    const CHAR16 *file = ParamPositionalGet(list, 1);
    if (file != NULL && file[0] != 0) {
      if (WStrGrowAppend(&ShellCoreState.FileName, NULL, file, 0) == NULL) {
        ShellCoreState.FileName = NULL;
        ParamListFree(list);
        return EFI_OUT_OF_RESOURCES;
      }
      UINTN argsSize = 0;
      BOOLEAN after = FALSE;
      for (UINTN index = 1; index < parameters->Argc; ++index) {
        if (after) {
          if (WStrGrowAppend(&ShellCoreState.FileArgs, &argsSize, u" ", 0) == NULL ||
              WStrGrowAppend(&ShellCoreState.FileArgs, &argsSize, parameters->Argv[index], 0) == NULL) {
            PoolRelease(ShellCoreState.FileName);
            ShellCoreState.FileName = NULL;
            if (ShellCoreState.FileArgs != NULL) PoolRelease(ShellCoreState.FileArgs);
            ShellCoreState.FileArgs = NULL;
            ParamListFree(list);
            return EFI_OUT_OF_RESOURCES;
          }
        } else if (WStrCompare(parameters->Argv[index], ShellCoreState.FileName) == 0) {
          after = TRUE;
        }
      }
    }
  }
  if (ShellCoreState.FileName == NULL) {
    ParamListFree(list);
    list = NULL;
    CHAR16 *problem = NULL;
    status = ParamParseArgv(StartupOptionTable, &list, &problem, FALSE, parameters->Argv, parameters->Argc, FALSE);
    if (status == EFI_OUT_OF_RESOURCES) {
      if (problem != NULL) PoolRelease(problem);
      ParamListFree(list);
      return status;  // the options may be right: nothing to tell the user about them
    }
    if (EFI_ERROR(status)) {
      (void)StdOutPrintHiiAt(-1, -1, NULL, STR_SHELL_ARGUMENT_INCORRECT, ShellCoreState.HiiHandle,
                             problem != NULL ? problem : u"");
      if (problem != NULL) PoolRelease(problem);
      ParamListFree(list);
      return EFI_INVALID_PARAMETER;
    }
  }
  constexpr UINT8 optionBits[] = {SHELL_OPT_NOSTARTUP,   SHELL_OPT_STARTUP, SHELL_OPT_NOCONSOLEOUT,
                                  SHELL_OPT_NOCONSOLEIN, SHELL_OPT_NOINTERRUPT, SHELL_OPT_NOMAP,
                                  SHELL_OPT_NOVERSION,   SHELL_OPT_DELAY};
  static_assert(sizeof(optionBits) + 1 == sizeof(StartupOptionTable) / sizeof(StartupOptionTable[0]));
  ShellCoreState.Options = 0;
  for (UINTN row = 0; row < sizeof(optionBits); ++row)
    if (ParamHasFlag(list, StartupOptionTable[row].Name)) ShellCoreState.Options |= optionBits[row];

  ShellCoreState.Delay = DefaultDelay;
  if (OptionSet(SHELL_OPT_NOINTERRUPT)) {
    ShellCoreState.Delay = 0;
  } else if (OptionSet(SHELL_OPT_DELAY)) {
    const CHAR16 *value = ParamValueGet(list, u"-delay");
    if (value != NULL) {
      if (*value == u':') ++value;
      UINT64 number = 0;
      if (!EFI_ERROR(ShellScanNumber(value, &number, FALSE, FALSE))) ShellCoreState.Delay = number;
    }
  }
  ParamListFree(list);
  return status;
}

namespace {

// Shows the seconds left, again each second where the line can be written
// over (a serial log keeps every copy, so a console that refuses to place
// the cursor gets it once).
VOID CountdownShow(UINT64 Seconds, BOOLEAN *Rewritable) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = LibSystemTable->ConOut;
  if (*Rewritable) *Rewritable = !EFI_ERROR(out->SetCursorPosition(out, 0, out->Mode->CursorRow));
  PrintAtRowStart(STR_SHELL_STARTUP_COUNTDOWN, static_cast<INT32>(Seconds));
}

// A periodic one-second timer, or NULL when the firmware gives none.
EFI_EVENT SecondTimerMake() {
  EFI_EVENT timer = NULL;
  if (EFI_ERROR(LibBootServices->CreateEvent(EVT_TIMER, TPL_CALLBACK, NULL, NULL, &timer))) return NULL;
  if (!EFI_ERROR(LibBootServices->SetTimer(timer, TimerPeriodic, TicksPerSecond))) return timer;
  (void)LibBootServices->CloseEvent(timer);  // ours and never armed
  return NULL;
}

// The start-up countdown: TRUE with *Key when a key ended it. It waits on the
// key event, so a key typed before it (or piped in) ends it at once.
[[nodiscard]] BOOLEAN CountdownKeyRead(EFI_INPUT_KEY *Key) {
  if (ShellCoreState.Delay == 0) return FALSE;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *in = OptionSet(SHELL_OPT_NOCONSOLEIN) ? NULL : LibSystemTable->ConIn;
  EFI_EVENT events[2] = {SecondTimerMake(), in != NULL ? in->WaitForKey : NULL};
  BOOLEAN rewritable = TRUE, pressed = FALSE;
  UINT64 left = ShellCoreState.Delay;
  CountdownShow(left, &rewritable);
  while (left != 0 && !pressed) {
    if (events[0] != NULL) {
      UINTN index = 0;
      EFI_STATUS waited = LibBootServices->WaitForEvent(in != NULL ? 2 : 1, events, &index);
      if (EFI_ERROR(waited)) {
        (void)LibBootServices->CloseEvent(events[0]);  // ours; the seconds go on with Stall
        events[0] = NULL;
        continue;
      }
      if (index == 1) {
        pressed = in->ReadKeyStroke(in, Key) == EFI_SUCCESS;  // signalled without a key: the second goes on
        continue;
      }
    } else {
      pressed = in != NULL && in->ReadKeyStroke(in, Key) == EFI_SUCCESS;
      if (pressed) break;
      (void)LibBootServices->Stall(StallPerSecond);  // a shorter wait only counts down faster
    }
    if (--left != 0 && rewritable) CountdownShow(left, &rewritable);
  }
  if (events[0] != NULL) (void)LibBootServices->CloseEvent(events[0]);  // ours; nothing to do on a refusal
  return pressed;
}

}  // namespace

[[nodiscard]] EFI_STATUS StartupScriptRun(EFI_DEVICE_PATH_PROTOCOL *ImageDevicePath,
                                          EFI_DEVICE_PATH_PROTOCOL *ImageFilePath) {
  if (ShellCoreState.FileName != NULL && !OptionSet(SHELL_OPT_STARTUP)) {
    CHAR16 *line = NULL;
    UINTN size = 0;
    if (WStrGrowAppend(&line, &size, ShellCoreState.FileName, 0) == NULL) return EFI_OUT_OF_RESOURCES;
    if (ShellCoreState.FileArgs != NULL && (WStrGrowAppend(&line, &size, u" ", 0) == NULL ||
                                            WStrGrowAppend(&line, &size, ShellCoreState.FileArgs, 0) == NULL)) {
      PoolRelease(line);
      return EFI_OUT_OF_RESOURCES;
    }
    EFI_STATUS status = CommandLineRun(line);
    PoolRelease(line);
    return status;
  }
  if (ShellSupportLevel == 0) return EFI_SUCCESS;
  if (OptionSet(SHELL_OPT_NOSTARTUP) && !OptionSet(SHELL_OPT_STARTUP)) return EFI_SUCCESS;

  EFI_INPUT_KEY key = {};
  BOOLEAN pressed = CountdownKeyRead(&key);
  (void)StdOutPrintHiiAt(-1, -1, NULL, STR_SHELL_CRLF, ShellCoreState.HiiHandle);  // ends the countdown's line
  if (pressed && key.UnicodeChar == 0 && key.ScanCode == SCAN_ESC) return EFI_SUCCESS;

  EFI_STATUS status = EFI_SUCCESS;

  SHELL_FILE_HANDLE handle = StartupScriptOpen(ImageDevicePath, ImageFilePath);
  if (handle != NULL) {
    status = ScriptRunFromHandle(handle, u"startup.nsh");
    (void)ShellCloseFile(handle);  // only read
    return status;
  }
  CHAR16 *found = NULL;
  status = ShellFileLocate(u"startup.nsh", &found);
  if (status == EFI_NOT_FOUND) return EFI_SUCCESS;
  RETURN_IF_ERROR(status);
  status = ScriptRunFile(found);
  PoolRelease(found);
  return status;
}

[[nodiscard]] EFI_STATUS BreakKeysRegister() {
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *inputEx = ConsoleInputEx();
  if (inputEx != NULL && (ShellCoreState.Protocol == NULL || ShellCoreState.Protocol->ExecutionBreak == NULL))
    return EFI_UNSUPPORTED;
  return KeysRegister(BreakKeys, ShellCoreState.BreakNotify);
}

[[nodiscard]] EFI_STATUS PauseKeysRegister() { return KeysRegister(PauseKeys, ShellCoreState.PauseNotify); }

[[nodiscard]] EFI_STATUS EFIAPI ControlKeyNotify(EFI_KEY_DATA *KeyData) {
  if (KeyData == NULL || !IsControlShift(KeyData->KeyState.KeyShiftState)) return EFI_SUCCESS;
  CHAR16 key = KeyData->Key.UnicodeChar;
  if (key == u'c' || key == 0x03) {
    if (ShellCoreState.Protocol == NULL || ShellCoreState.Protocol->ExecutionBreak == NULL) return EFI_UNSUPPORTED;
    return LibBootServices->SignalEvent(ShellCoreState.Protocol->ExecutionBreak);
  }
  if ((key == u's' || key == 0x13) && !ShellPauseKeyToCommand) ShellCoreState.Halt = TRUE;
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS ShellMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  if (ShellSupportLevel > 3) return EFI_UNSUPPORTED;
  EFI_STATUS status = SystemTable->ConOut->ClearScreen(SystemTable->ConOut);
  if (EFI_ERROR(status)) return status;

  ShellCoreState.ImageDevicePath = NULL;
  ShellCoreState.ImageFilePath = NULL;
  ShellCoreState.OutOfResources = FALSE;
  ShellCoreState.PageBreak = PageBreakDefault;
  ShellCoreState.InsertMode = InsertModeDefault;
  ShellCoreState.LogScreens = ConsoleHistoryScreens;
  ListInit(&ShellCoreState.FreeList);
  ListInit(&ShellCoreState.History);
  ListInit(&ShellCoreState.Pipes);
  ListInit(&ShellCoreState.Displaced);

  if (ShellFeatureSwitches[0] != 0 || ShellFeatureSwitches[1] != 1 || ShellFeatureSwitches[2] != 0)
    return EFI_UNSUPPORTED;
  // A firmware without a watchdog has none to stop.
  (void)SystemTable->BootServices->SetWatchdogTimer(0, 0, 0, NULL);

  status = ScreenLogInstall(static_cast<UINTN>(ShellCoreState.LogScreens), &ShellCoreState.Log);
  if (!EFI_ERROR(status)) {
    (void)LibSystemTable->ConOut->EnableCursor(LibSystemTable->ConOut, TRUE);  // a console may have no cursor
    ShellCoreState.HiiHandle = HiiPackageListRegister(&ShellCorePackageGuid, ImageHandle, CoreStringPackageData, NULL);
    if (ShellCoreState.HiiHandle == NULL) {
      status = EFI_NOT_STARTED;
    } else {
      status = StartupRun();
      if (!ExitRequested() && (ShellSupportLevel > 2 || InteractiveBelowLevel3) && !EFI_ERROR(status) &&
          !OptionSet(SHELL_OPT_NOCONSOLEIN))
        status = InteractiveLoop();
    }
  }
  Shutdown();
  if (ExitRequested()) status = static_cast<EFI_STATUS>(ExitRequestCode());
  // A run on which memory ran out never ends as a success, whatever line swallowed it.
  if (status == EFI_SUCCESS && ShellCoreState.OutOfResources) status = EFI_OUT_OF_RESOURCES;
  return status;
}

[[nodiscard]] EFI_STATUS ShellEntryRun(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  return ShellMain(ImageHandle, SystemTable);
}

[[nodiscard]] EFI_STATUS LibraryConstructorsRun(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  // These only record the tables and the protocols found (NULL for missing
  // ones, which their users check): they cannot fail.
  (void)BootServicesTableInit(ImageHandle, SystemTable);
  (void)RuntimeServicesTableInit(ImageHandle, SystemTable);
  (void)HiiProtocolsInit(ImageHandle, SystemTable);
  (void)EmptyLibraryInit(ImageHandle, SystemTable);
  (void)ShellSupportInit(ImageHandle, SystemTable);
  // A shell missing its messages or a command group would run scripts wrongly
  // (a loop whose exit command is missing never ends): the first failure wins.
  EFI_STATUS status = ProtocolNamesInit(ImageHandle, SystemTable);
  // Without collation names fold in ASCII: the registry stands.
  (void)CommandRegistryInit(ImageHandle, SystemTable);
  for (UINTN index = 0; index < CommandGroupCount; ++index) {
    EFI_STATUS group = CommandGroupRegister(*CommandGroups[index], ImageHandle);
    if (!EFI_ERROR(status)) status = group;
  }
  return status;
}

// The image is ending: there is no one left to tell of a failed teardown.
VOID LibraryDestructorsRun(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  // Removing a package cannot fail in a way the shell could act on at its end.
  for (UINTN index = CommandGroupCount; index-- > 0;) (void)CommandGroupUnregister(*CommandGroups[index]);
  (void)CommandRegistryTeardown(ImageHandle, SystemTable);
  (void)ProtocolNamesTeardown(ImageHandle, SystemTable);
  (void)ShellSupportTeardown(ImageHandle, SystemTable);
}

[[nodiscard]] EFI_STATUS ImageEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  if (MinimumFirmwareRevision != 0 && SystemTable->Hdr.Revision < MinimumFirmwareRevision)
    return EFI_INCOMPATIBLE_VERSION;
  EFI_STATUS status = LibraryConstructorsRun(ImageHandle, SystemTable);
  if (!EFI_ERROR(status)) status = ShellEntryRun(ImageHandle, SystemTable);
  LibraryDestructorsRun(ImageHandle, SystemTable);
  return status;
}

extern "C" EFI_STATUS EFIAPI EfiMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  return ImageEntry(ImageHandle, SystemTable);
}
