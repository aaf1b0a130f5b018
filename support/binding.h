#pragma once
// The one binding of the support library to the shell protocols, and the file
// wrappers that every command uses on shell file handles (real files, the
// console, NUL, memory and variable files alike).
//
// Only the UEFI Shell 2.0 protocols are bound: no platform this shell runs on
// carries the older shell's environment and interface pair.

#include "uefi/uefi.h"
#include "uefi/shell.h"

// File operations, in the order and with the signatures of the shell protocol.
struct FileOpsTable {
  EFI_SHELL_GET_FILE_INFO GetFileInfo;
  EFI_SHELL_SET_FILE_INFO SetFileInfo;
  EFI_SHELL_READ_FILE ReadFile;
  EFI_SHELL_WRITE_FILE WriteFile;
  EFI_SHELL_CLOSE_FILE CloseFile;
  EFI_SHELL_DELETE_FILE DeleteFile;
  EFI_SHELL_GET_FILE_POSITION GetFilePosition;
  EFI_SHELL_SET_FILE_POSITION SetFilePosition;
  EFI_SHELL_FLUSH_FILE FlushFile;
  EFI_SHELL_GET_FILE_SIZE GetFileSize;
};

struct ShellBindingRecord {
  EFI_SHELL_PARAMETERS_PROTOCOL *Parameters;
  EFI_SHELL_PROTOCOL *Shell;
  FileOpsTable FileOps;
};

// Zero at load; written only by the functions below.
extern ShellBindingRecord ShellBinding;

// Library constructor and destructor.
EFI_STATUS ShellSupportInit(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS ShellSupportTeardown(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
// Binds anew to the protocols of the running image: EFI_SUCCESS or EFI_NOT_FOUND.
EFI_STATUS ShellSupportEnsureBound();

// The wrappers return the bound operation's status; without a binding they
// answer EFI_UNSUPPORTED (or NULL).
EFI_FILE_INFO *ShellHandleInfoGet(SHELL_FILE_HANDLE Handle);
EFI_STATUS ShellHandleInfoSet(SHELL_FILE_HANDLE Handle, const EFI_FILE_INFO *Info);
// Creating with the directory attribute makes a directory; creating with other
// attributes writes them to the new file ("NUL" excepted).
EFI_STATUS ShellHandleOpen(const CHAR16 *Name, SHELL_FILE_HANDLE *Handle, UINT64 OpenMode, UINT64 Attributes);
// *DevicePath and *DeviceHandle stay unchanged.
EFI_STATUS ShellHandleOpenByDevicePath(EFI_DEVICE_PATH_PROTOCOL **DevicePath, EFI_HANDLE *DeviceHandle,
                                       SHELL_FILE_HANDLE *Handle, UINT64 OpenMode, UINT64 Attributes);
EFI_STATUS ShellHandleNewDir(const CHAR16 *Name, SHELL_FILE_HANDLE *Handle);
EFI_STATUS ShellHandleRead(SHELL_FILE_HANDLE Handle, UINTN *Size, VOID *Buffer);
EFI_STATUS ShellHandleWrite(SHELL_FILE_HANDLE Handle, UINTN *Size, const VOID *Buffer);
// *Handle is left as it was.
EFI_STATUS ShellHandleClose(SHELL_FILE_HANDLE *Handle);
// The delete closes the handle, also when it fails.
EFI_STATUS ShellHandleDelete(SHELL_FILE_HANDLE *Handle);
EFI_STATUS ShellHandleSeek(SHELL_FILE_HANDLE Handle, UINT64 Position);
EFI_STATUS ShellHandleSizeGet(SHELL_FILE_HANDLE Handle, UINT64 *Size);
