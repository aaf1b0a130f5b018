// Starting UEFI images, and Execute through a nested shell.

#include "core/image_start.h"

#include "core/parameters.h"
#include "core/shell_state.h"
#include "core/variables.h"
#include "support/registry.h"
#include "support/text.h"
#include "uefi/loaded_image.h"
#include "utility/device_path.h"
#include "utility/library.h"
#include "utility/list.h"
#include "utility/memory.h"
#include "utility/pool.h"
#include "utility/string.h"

// Loads a UEFI image, hands it a command line, the shell's standard streams and, on request, a set
// of variables, then runs it and puts the shell's variables back. ImageStart, ImageStartForLine
// and ShellExecute all go through ImageStartSized and differ in the options they pass and in how
// the image's status comes back. ShellExecute starts the shell's own image with a prefixed command
// line and a marker behind it; ExecuteLineFind and ImageRunOnceDetect read that layout, and the
// marker sets ShellRunOnce. Meanwhile the system table points to a console wrapper on
// ShellExecute's stack, which must be swapped out before it returns.
constinit BOOLEAN ShellRunOnce = FALSE;

namespace {

// A console output that forwards everything but the first ClearScreen, so a
// nested shell's start-up does not wipe its caller's screen.
struct QuietStartOut {
  // Must stay the first member: QuietFrom casts the protocol pointer it is called with straight to
  // the whole struct.
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL Protocol;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Real;
  BOOLEAN ClearSwallowed;
};

QuietStartOut *QuietFrom(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) { return reinterpret_cast<QuietStartOut *>(This); }

[[nodiscard]] EFI_STATUS EFIAPI QuietReset(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN Extended) {
  auto *real = QuietFrom(This)->Real;
  // The real protocol gets its own pointer, not This, as its code would otherwise take the wrapper
  // for its own data. The other forwarding members follow the same rule.
  return real->Reset(real, Extended);
}
[[nodiscard]] EFI_STATUS EFIAPI QuietOutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, const CHAR16 *String) {
  auto *real = QuietFrom(This)->Real;
  return real->OutputString(real, String);
}
[[nodiscard]] EFI_STATUS EFIAPI QuietTestString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, const CHAR16 *String) {
  auto *real = QuietFrom(This)->Real;
  return real->TestString(real, String);
}
[[nodiscard]] EFI_STATUS EFIAPI QuietQueryMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Mode, UINTN *Columns,
                                               UINTN *Rows) {
  auto *real = QuietFrom(This)->Real;
  return real->QueryMode(real, Mode, Columns, Rows);
}
[[nodiscard]] EFI_STATUS EFIAPI QuietSetMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Mode) {
  auto *real = QuietFrom(This)->Real;
  return real->SetMode(real, Mode);
}
[[nodiscard]] EFI_STATUS EFIAPI QuietSetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Attribute) {
  auto *real = QuietFrom(This)->Real;
  return real->SetAttribute(real, Attribute);
}
[[nodiscard]] EFI_STATUS EFIAPI QuietClearScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) {
  QuietStartOut *quiet = QuietFrom(This);
  // The dropped call still reports success, so the caller carries on as if the screen were clear.
  // The flag stays set, and later clears reach the real console.
  if (!quiet->ClearSwallowed) {
    quiet->ClearSwallowed = TRUE;
    return EFI_SUCCESS;
  }
  return quiet->Real->ClearScreen(quiet->Real);
}
[[nodiscard]] EFI_STATUS EFIAPI QuietSetCursorPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Column, UINTN Row) {
  auto *real = QuietFrom(This)->Real;
  return real->SetCursorPosition(real, Column, Row);
}
[[nodiscard]] EFI_STATUS EFIAPI QuietEnableCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN Visible) {
  auto *real = QuietFrom(This)->Real;
  return real->EnableCursor(real, Visible);
}

VOID ConOutSwap(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut) {
  LibSystemTable->ConOut = ConOut;
  // The table header holds a CRC32 that covers ConOut, so it must be computed again after the
  // pointer changes.
  SystemTableCrcUpdate(&LibSystemTable->Hdr);
}

// The interface is gone from the handle (or the handle itself is).
BOOLEAN InterfaceGone(EFI_HANDLE Handle) {
  return EFI_ERROR(LibBootServices->OpenProtocol(Handle, &EFI_SHELL_PARAMETERS_PROTOCOL_GUID, NULL, LibImageHandle,
                                                 NULL, EFI_OPEN_PROTOCOL_TEST_PROTOCOL));
}

// OptionsBytes is separate from CommandLine because ShellExecute's options go on behind the
// terminator, where a string length would stop. With StatusCode given, the image's own status goes
// there and the return value tells of loading, setup and cleanup; with NULL both share the return
// value.
[[nodiscard]] EFI_STATUS ImageStartSized(EFI_HANDLE *ParentImageHandle, EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                         const CHAR16 *CommandLine, UINTN OptionsBytes, CHAR16 **Environment,
                                         EFI_STATUS *StatusCode, BOOLEAN *Started = NULL) {
  if (ParentImageHandle == NULL) return EFI_INVALID_PARAMETER;
  EFI_BOOT_SERVICES *boot = LibBootServices;
  ShellVariableList snapshot;

  EFI_HANDLE image = NULL;
  EFI_STATUS status = boot->LoadImage(FALSE, *ParentImageHandle, DevicePath, NULL, 0, &image);
  if (EFI_ERROR(status)) {
    // LoadImage can fail and still hand back a handle, as with EFI_SECURITY_VIOLATION, and that
    // image stays loaded until it is unloaded.
    if (image != NULL) (void)boot->UnloadImage(image);  // the load's failure is the one to tell
    return status;
  }

  VOID *found = NULL;
  status = boot->OpenProtocol(image, &EFI_LOADED_IMAGE_PROTOCOL_GUID, &found, LibImageHandle, NULL,
                              EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR(status)) {
    // Never started: nothing else will unload it. The failure above is the one to tell.
    (void)boot->UnloadImage(image);
    return status;
  }
  auto *loaded = static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(found);
  if (CommandLine != NULL) {
    loaded->LoadOptionsSize = static_cast<UINT32>(OptionsBytes);
    // The image gets the caller's buffer, not a copy, so CommandLine must stay allocated while the
    // image runs.
    loaded->LoadOptions = const_cast<CHAR16 *>(CommandLine);
  }

  // The image must run in the environment it was given, and the shell's own
  // comes back afterwards: without the snapshot neither could be kept.
  if (Environment != NULL) {
    status = ShellVariableSnapshot(snapshot.Head());
    if (!EFI_ERROR(status)) status = ShellVariablesFromPairs(Environment);
    if (EFI_ERROR(status)) {
      if (!ListHasNoEntries(snapshot.Head())) (void)ShellVariablesReplaceAll(snapshot.Head());  // best effort back
      (void)boot->UnloadImage(image);  // never started, as above
      return status;
    }
  }

  EFI_SHELL_PARAMETERS_PROTOCOL instance = {};
  // The image inherits the streams in force now, so a redirection of the current command reaches
  // it too.
  if (ShellCoreState.Parameters != NULL) {
    instance.StdIn = ShellCoreState.Parameters->StdIn;
    instance.StdOut = ShellCoreState.Parameters->StdOut;
    instance.StdErr = ShellCoreState.Parameters->StdErr;
  }
  EFI_STATUS result = ArgvUpdate(&instance, CommandLine, NULL, NULL);
  if (!EFI_ERROR(result)) {
    // InstallProtocolInterface takes the handle by address, so it gets a copy and image stays as
    // loaded for the start and the removal.
    EFI_HANDLE handle = image;
    result = boot->InstallProtocolInterface(&handle, &EFI_SHELL_PARAMETERS_PROTOCOL_GUID, EFI_NATIVE_INTERFACE,
                                            &instance);
    if (!EFI_ERROR(result)) {
      EFI_STATUS started = boot->StartImage(image, NULL, NULL);
      if (Started != NULL) *Started = TRUE;
      if (StatusCode != NULL)
        *StatusCode = started;
      else
        result = started;
      // instance lives on this stack, so the protocol has to leave the handle before the function
      // returns. A driver's handle outlives StartImage and would otherwise keep a dangling
      // pointer.
      EFI_STATUS removed = boot->UninstallProtocolInterface(image, &EFI_SHELL_PARAMETERS_PROTOCOL_GUID, &instance);
      // An application's handle may already be gone with its image.
      if (EFI_ERROR(removed) && InterfaceGone(image)) removed = EFI_SUCCESS;
      // A warning from the image stays; only a failed removal replaces it.
      if (EFI_ERROR(removed) && !EFI_ERROR(result)) result = removed;
    } else {
      (void)boot->UnloadImage(image);  // never started, as above
    }
  } else {
    (void)boot->UnloadImage(image);  // never started, as above
  }
  // Waits until the protocol has been taken off the handle, since the image reads Argv through it.
  ArgvFree(instance.Argv, instance.Argc);

  if (!ListHasNoEntries(snapshot.Head())) {
    EFI_STATUS restored = ShellVariablesReplaceAll(snapshot.Head());
    if (EFI_ERROR(restored) && !EFI_ERROR(result)) result = restored;
  }
  return result;
}

}  // namespace

const CHAR16 *ExecuteLineFind(const CHAR16 *Options) {
  if (Options == NULL) return NULL;
  UINTN length = WStrLength(NestedShellPrefix);
  // The result points into Options and is no copy, so it is valid only as long as Options is.
  return WStrCompareN(Options, NestedShellPrefix, length) == 0 ? Options + length : NULL;
}

VOID ImageRunOnceDetect(const CHAR16 *Options, UINTN Chars, UINTN TextChars) {
  constexpr UINTN markerChars = sizeof(EFI_GUID) / sizeof(CHAR16);
  // markerChars is 16 / 2 = 8. With 14 characters of text the marker starts at index 15, behind
  // the terminator, and Chars must be at least 14 + 1 + 8 = 23; with fewer the comparison would
  // read past the options.
  if (Options == NULL || TextChars + 1 + markerChars > Chars) return;
  if (MemCompareBytes(Options + TextChars + 1, &ExecuteRunOnceMarker, sizeof(EFI_GUID)) == 0) ShellRunOnce = TRUE;
}

[[nodiscard]] EFI_STATUS ImageStart(EFI_HANDLE *ParentImageHandle, EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                    const CHAR16 *CommandLine, CHAR16 **Environment, EFI_STATUS *StatusCode) {
  UINTN bytes = CommandLine != NULL ? WStrBytes(CommandLine) : 0;
  return ImageStartSized(ParentImageHandle, DevicePath, CommandLine, bytes, Environment, StatusCode);
}

[[nodiscard]] EFI_STATUS ImageStartForLine(EFI_HANDLE *ParentImageHandle, EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                           const CHAR16 *CommandLine, BOOLEAN *Started, EFI_STATUS *ImageStatus) {
  if (Started == NULL || ImageStatus == NULL) return EFI_INVALID_PARAMETER;
  *Started = FALSE;
  UINTN bytes = CommandLine != NULL ? WStrBytes(CommandLine) : 0;
  EFI_STATUS code = EFI_SUCCESS;
  // The NULL Environment means no snapshot, so variables the image changes stay changed. Passing
  // &code keeps the image's status apart from a setup or removal error in result.
  EFI_STATUS result = ImageStartSized(ParentImageHandle, DevicePath, CommandLine, bytes, NULL, &code, Started);
  // Loading or setup failed before the start; *ImageStatus is left untouched.
  if (!*Started) return result;
  *ImageStatus = code;
  // As without StatusCode: the image's failure, else a failed removal, else what it returned.
  if (EFI_ERROR(code) || !EFI_ERROR(result)) return code;
  return result;
}

[[nodiscard]] EFI_STATUS EFIAPI ShellExecute(EFI_HANDLE *ParentImageHandle, const CHAR16 *CommandLine,
                                             CHAR16 **Environment, EFI_STATUS *StatusCode) {
  if (ShellSupportLevel == 0) return EFI_UNSUPPORTED;
  if (ParentImageHandle == NULL || CommandLine == NULL) return EFI_INVALID_PARAMETER;
  EFI_DEVICE_PATH_PROTOCOL *path = DpConcat(ShellCoreState.ImageDevicePath, ShellCoreState.ImageFilePath);
  if (path == NULL) return EFI_OUT_OF_RESOURCES;

  // Text, its terminator, then the marker.
  UINTN textBytes = WStrBytes(NestedShellPrefix) - sizeof(CHAR16) + WStrBytes(CommandLine);
  // Both WStrBytes counts include a terminator, so one is taken off. A prefix of 10 characters and
  // a command of 4 give 22 - 2 + 10 = 30 bytes of text and 46 in all; the marker then starts at
  // byte 30, which is index 15 for ImageRunOnceDetect.
  UINTN totalBytes = textBytes + sizeof(EFI_GUID);
  auto *line = static_cast<CHAR16 *>(PoolAllocCleared(totalBytes));
  if (line == NULL) {
    PoolRelease(path);
    return EFI_OUT_OF_RESOURCES;
  }
  WStrCopy(line, NestedShellPrefix);
  WStrAppend(line, CommandLine);
  MemCopyBytes(reinterpret_cast<UINT8 *>(line) + textBytes, &ExecuteRunOnceMarker, sizeof(EFI_GUID));

  QuietStartOut quiet = {};
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *real = LibSystemTable->ConOut;
  if (real != NULL) {
    // Mode is shared with the real console, so the cursor position and attribute read through the
    // wrapper stay current.
    quiet.Protocol = {QuietReset,       QuietOutputString,      QuietTestString,   QuietQueryMode, QuietSetMode,
                      QuietSetAttribute, QuietClearScreen,      QuietSetCursorPosition, QuietEnableCursor, real->Mode};
    quiet.Real = real;
    ConOutSwap(&quiet.Protocol);
  }
  // totalBytes becomes LoadOptionsSize, which lets the nested shell see the marker behind the
  // text. line can be released only after this call, as the image's load options point into it.
  EFI_STATUS result = ImageStartSized(ParentImageHandle, path, line, totalBytes, Environment, StatusCode);
  // The wrapper lives on this stack: whatever the nested shell left, the
  // console found at the start goes back.
  if (real != NULL) ConOutSwap(real);
  PoolRelease(line);
  PoolRelease(path);
  return result;
}
