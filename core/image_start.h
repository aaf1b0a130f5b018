#pragma once
// Starting UEFI images with their own parameters instance, and Execute: a
// command line run by a nested copy of the shell.

#include "core/shell_state.h"
#include "uefi/uefi.h"
#include "uefi/shell.h"

// Loads and starts the image at DevicePath with CommandLine as its load
// options and Argv. Environment: "name=value" strings ending with NULL, the
// only shell variables for the time of the run. With StatusCode the image's
// status goes there and the result is that of loading and removal.
[[nodiscard]] EFI_STATUS ImageStart(EFI_HANDLE *ParentImageHandle, EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                    const CHAR16 *CommandLine, CHAR16 **Environment, EFI_STATUS *StatusCode);

// For a command line: the result is ImageStart's without StatusCode. *Started
// tells whether the image ran, and then *ImageStatus is what it returned.
[[nodiscard]] EFI_STATUS ImageStartForLine(EFI_HANDLE *ParentImageHandle, EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                           const CHAR16 *CommandLine, BOOLEAN *Started, EFI_STATUS *ImageStatus);

// EFI_SHELL_PROTOCOL.Execute.
[[nodiscard]] EFI_STATUS EFIAPI ShellExecute(EFI_HANDLE *ParentImageHandle, const CHAR16 *CommandLine,
                                             CHAR16 **Environment, EFI_STATUS *StatusCode);

// A shell started by Execute runs its command line once and ends instead of
// waiting at its own prompt. Execute marks its load options with this GUID,
// placed after the text's terminator where no argument parser looks.
inline constexpr EFI_GUID ExecuteRunOnceMarker = {
    0x3c1f6a52, 0x94d7, 0x4b0e, {0x8e, 0x21, 0x5a, 0x6d, 0x0c, 0x77, 0xb3, 0x49}};
// Load options of a nested shell: its name and the options that keep its
// start quiet, then the command line, whole. The shell that finds the marker
// takes these options as they are and runs the rest as its one line.
inline constexpr const CHAR16 *NestedShellPrefix = u"Shell.efi -nomap -noversion -nostartup ";
inline constexpr UINT8 NestedShellOptions = SHELL_OPT_NOMAP | SHELL_OPT_NOVERSION | SHELL_OPT_NOSTARTUP;
// The command line in load options that start with NestedShellPrefix; NULL otherwise.
const CHAR16 *ExecuteLineFind(const CHAR16 *Options);
// TRUE in a shell whose load options carry the marker.
extern BOOLEAN ShellRunOnce;
// Options: the load options (Chars CHAR16 cells); TextChars: the length of
// their text. Sets ShellRunOnce when the marker follows the terminator.
VOID ImageRunOnceDetect(const CHAR16 *Options, UINTN Chars, UINTN TextChars);
