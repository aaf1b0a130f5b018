#pragma once
// Starting UEFI images with their own parameters instance, and Execute: a
// command line run by a nested copy of the shell.

#include "uefi/uefi.h"
#include "uefi/shell.h"

// Loads and starts the image at DevicePath with CommandLine as its load
// options and Argv. Environment: "name=value" strings ending with NULL, the
// only shell variables for the time of the run. With StatusCode the image's
// status goes there and the result is that of loading and removal.
EFI_STATUS ImageStart(EFI_HANDLE *ParentImageHandle, EFI_DEVICE_PATH_PROTOCOL *DevicePath, const CHAR16 *CommandLine,
                      CHAR16 **Environment, EFI_STATUS *StatusCode);

// EFI_SHELL_PROTOCOL.Execute.
EFI_STATUS EFIAPI ShellExecute(EFI_HANDLE *ParentImageHandle, const CHAR16 *CommandLine, CHAR16 **Environment,
                               EFI_STATUS *StatusCode);
