/*
 * Connects the program to the UEFI shell and wraps the shell's file functions in status-returning
 * helpers. ShellBinding is the shared state: ShellSupportInit clears its two protocol pointers,
 * ShellSupportEnsureBound finds the protocols and copies the shell's file functions into FileOps,
 * and ShellSupportTeardown closes the protocols again. Opening and creating go through the shell
 * protocol itself, while the other file helpers call through FileOps. Until a binding has
 * succeeded, those helpers find null entries and answer EFI_UNSUPPORTED, or NULL for file
 * information, so ShellSupportEnsureBound has to come first.
 */
#include "support/binding.h"

#include "support/registry.h"

#include "utility/library.h"
#include "utility/pool.h"
#include "utility/string.h"

// Constant-initialized, so every pointer is null before any code runs; the null tests in the
// helpers depend on that.
constinit ShellBindingRecord ShellBinding = {};

namespace {

// Opens with the image as both handle and agent, which is the pair CloseOnImage has to name again.
// An absent protocol gives NULL.
VOID *OpenOnImage(const EFI_GUID *Guid) {
  VOID *interface = NULL;
  EFI_STATUS status = LibBootServices->OpenProtocol(LibImageHandle, Guid, &interface, LibImageHandle, NULL,
                                                    EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  return EFI_ERROR(status) ? NULL : interface;
}

void FileOpsFromShell(const EFI_SHELL_PROTOCOL *Shell) {
  FileOpsTable &ops = ShellBinding.FileOps;
  ops.GetFileInfo = Shell->GetFileInfo;
  ops.SetFileInfo = Shell->SetFileInfo;
  ops.ReadFile = Shell->ReadFile;
  ops.WriteFile = Shell->WriteFile;
  ops.CloseFile = Shell->CloseFile;
  ops.DeleteFile = Shell->DeleteFile;
  ops.GetFilePosition = Shell->GetFilePosition;
  ops.SetFilePosition = Shell->SetFilePosition;
  ops.FlushFile = Shell->FlushFile;
  ops.GetFileSize = Shell->GetFileSize;
}

// Only fails when the protocol was not open on the image: nothing to undo then.
void CloseOnImage(const EFI_GUID *Guid) {
  (void)LibBootServices->CloseProtocol(LibImageHandle, Guid, LibImageHandle, NULL);
}

}  // namespace

// Only resets the pointers; looking up the protocols is left to ShellSupportEnsureBound.
[[nodiscard]] EFI_STATUS ShellSupportInit(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  ShellBinding.Parameters = NULL;
  ShellBinding.Shell = NULL;
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS ShellSupportTeardown(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  // Each pointer is cleared once closed, so a second teardown finds nothing to do.
  if (ShellBinding.Shell != NULL) {
    CloseOnImage(&EFI_SHELL_PROTOCOL_GUID);
    ShellBinding.Shell = NULL;
  }
  if (ShellBinding.Parameters != NULL) {
    CloseOnImage(&EFI_SHELL_PARAMETERS_PROTOCOL_GUID);
    ShellBinding.Parameters = NULL;
  }
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS ShellSupportEnsureBound() {
  auto *shell = static_cast<EFI_SHELL_PROTOCOL *>(OpenOnImage(&EFI_SHELL_PROTOCOL_GUID));
  // The shell protocol may not be on this image's handle, so any instance in the system is
  // accepted as a fallback. The parameters protocol has no such fallback, because it describes
  // this one image.
  if (shell == NULL) {
    VOID *found = NULL;
    if (!EFI_ERROR(LibBootServices->LocateProtocol(&EFI_SHELL_PROTOCOL_GUID, NULL, &found)))
      shell = static_cast<EFI_SHELL_PROTOCOL *>(found);
  }
  ShellBinding.Shell = shell;
  ShellBinding.Parameters =
      static_cast<EFI_SHELL_PARAMETERS_PROTOCOL *>(OpenOnImage(&EFI_SHELL_PARAMETERS_PROTOCOL_GUID));
  // Both pointers are stored before this test, so that after a partial failure teardown can still
  // close the one that was found. FileOps is filled only when both are present.
  if (ShellBinding.Shell == NULL || ShellBinding.Parameters == NULL) return EFI_NOT_FOUND;
  FileOpsFromShell(ShellBinding.Shell);
  return EFI_SUCCESS;
}

EFI_FILE_INFO *ShellHandleInfoGet(SHELL_FILE_HANDLE Handle) {
  if (ShellBinding.FileOps.GetFileInfo == NULL) return NULL;
  return ShellBinding.FileOps.GetFileInfo(Handle);
}

[[nodiscard]] EFI_STATUS ShellHandleInfoSet(SHELL_FILE_HANDLE Handle, const EFI_FILE_INFO *Info) {
  if (ShellBinding.FileOps.SetFileInfo == NULL) return EFI_UNSUPPORTED;
  return ShellBinding.FileOps.SetFileInfo(Handle, Info);
}

[[nodiscard]] EFI_STATUS ShellHandleOpen(const CHAR16 *Name, SHELL_FILE_HANDLE *Handle, UINT64 OpenMode,
                                         UINT64 Attributes) {
  if (Name == NULL || Handle == NULL) return EFI_INVALID_PARAMETER;
  EFI_SHELL_PROTOCOL *shell = ShellBinding.Shell;
  if (shell == NULL) return EFI_UNSUPPORTED;
  BOOLEAN create = (OpenMode & EFI_FILE_MODE_CREATE) != 0;
  // Directories are made by the shell's CreateFile; the attribute step further down serves only
  // files.
  if (create && (Attributes & EFI_FILE_DIRECTORY) != 0) return ShellHandleNewDir(Name, Handle);

  SHELL_FILE_HANDLE opened = NULL;
  EFI_STATUS status = shell->OpenFileByName(Name, &opened, OpenMode);
  // Attributes are written only after a successful open in create mode, and not for the NUL
  // device. Handle is set only on success.
  if (EFI_ERROR(status) || !create || WStrCompare(Name, u"NUL") == 0) {
    if (!EFI_ERROR(status)) *Handle = opened;
    return status;
  }

  // A new file must not stay open when its attributes could not be written.
  // Without file information nothing can be written: that only matters when
  // attributes were asked for.
  EFI_FILE_INFO *info = ShellHandleInfoGet(opened);
  if (info == NULL) {
    status = Attributes == 0 ? EFI_SUCCESS : EFI_DEVICE_ERROR;
  } else {
    info->Attribute = Attributes;
    status = ShellHandleInfoSet(opened, info);
    // The information buffer belongs to the caller and is released whether or not the attributes
    // could be set.
    PoolRelease(info);
  }
  if (EFI_ERROR(status)) {
    (void)ShellHandleClose(&opened);  // the attributes' failure is the one to report
    return status;
  }
  *Handle = opened;
  return status;
}

[[nodiscard]] EFI_STATUS ShellHandleOpenByDevicePath(EFI_DEVICE_PATH_PROTOCOL **DevicePath, EFI_HANDLE *DeviceHandle,
                                                     SHELL_FILE_HANDLE *Handle, UINT64 OpenMode, UINT64 Attributes) {
  if (DevicePath == NULL || DeviceHandle == NULL || Handle == NULL) return EFI_INVALID_PARAMETER;
  EFI_SHELL_PROTOCOL *shell = ShellBinding.Shell;
  if (shell == NULL) return EFI_UNSUPPORTED;
  // The shell call returns only a pointer, so this variable is used to learn why it failed.
  // Presetting it keeps an out-of-resources status left by an earlier operation from being taken
  // for this call's result.
  EnvReadStatus = EFI_NOT_FOUND;
  CHAR16 *text = shell->GetFilePathFromDevicePath(*DevicePath);
  if (text == NULL) return EnvReadStatus == EFI_OUT_OF_RESOURCES ? EnvReadStatus : EFI_INVALID_PARAMETER;
  EFI_STATUS status = ShellHandleOpen(text, Handle, OpenMode, Attributes);
  // The converted path is needed only for the open and is freed whether or not that succeeded.
  PoolRelease(text);
  return status;
}

[[nodiscard]] EFI_STATUS ShellHandleNewDir(const CHAR16 *Name, SHELL_FILE_HANDLE *Handle) {
  if (Name == NULL || Handle == NULL) return EFI_INVALID_PARAMETER;
  if (ShellBinding.Shell == NULL) return EFI_UNSUPPORTED;
  return ShellBinding.Shell->CreateFile(Name, EFI_FILE_DIRECTORY, Handle);
}

[[nodiscard]] EFI_STATUS ShellHandleRead(SHELL_FILE_HANDLE Handle, UINTN *Size, VOID *Buffer) {
  if (ShellBinding.FileOps.ReadFile == NULL) return EFI_UNSUPPORTED;
  return ShellBinding.FileOps.ReadFile(Handle, Size, Buffer);
}

[[nodiscard]] EFI_STATUS ShellHandleWrite(SHELL_FILE_HANDLE Handle, UINTN *Size, const VOID *Buffer) {
  if (ShellBinding.FileOps.WriteFile == NULL) return EFI_UNSUPPORTED;
  return ShellBinding.FileOps.WriteFile(Handle, Size, Buffer);
}

[[nodiscard]] EFI_STATUS ShellHandleClose(SHELL_FILE_HANDLE *Handle) {
  if (Handle == NULL) return EFI_INVALID_PARAMETER;
  if (ShellBinding.FileOps.CloseFile == NULL) return EFI_UNSUPPORTED;
  // The handle is passed by value, so the caller's variable keeps its old value after the close
  // and must not be used again.
  return ShellBinding.FileOps.CloseFile(*Handle);
}

[[nodiscard]] EFI_STATUS ShellHandleDelete(SHELL_FILE_HANDLE *Handle) {
  if (Handle == NULL) return EFI_INVALID_PARAMETER;
  if (ShellBinding.FileOps.DeleteFile == NULL) return EFI_UNSUPPORTED;
  return ShellBinding.FileOps.DeleteFile(*Handle);
}

[[nodiscard]] EFI_STATUS ShellHandleSeek(SHELL_FILE_HANDLE Handle, UINT64 Position) {
  if (ShellBinding.FileOps.SetFilePosition == NULL) return EFI_UNSUPPORTED;
  return ShellBinding.FileOps.SetFilePosition(Handle, Position);
}

[[nodiscard]] EFI_STATUS ShellHandleSizeGet(SHELL_FILE_HANDLE Handle, UINT64 *Size) {
  if (ShellBinding.FileOps.GetFileSize == NULL) return EFI_UNSUPPORTED;
  return ShellBinding.FileOps.GetFileSize(Handle, Size);
}
