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
[[nodiscard]] EFI_STATUS ShellSupportInit(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] EFI_STATUS ShellSupportTeardown(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
// Binds anew to the protocols of the running image: EFI_SUCCESS or EFI_NOT_FOUND.
[[nodiscard]] EFI_STATUS ShellSupportEnsureBound();

// The wrappers return the bound operation's status; without a binding they
// answer EFI_UNSUPPORTED (or NULL).
EFI_FILE_INFO *ShellHandleInfoGet(SHELL_FILE_HANDLE Handle);
[[nodiscard]] EFI_STATUS ShellHandleInfoSet(SHELL_FILE_HANDLE Handle, const EFI_FILE_INFO *Info);
// Creating with the directory attribute makes a directory; creating with other
// attributes writes them to the new file ("NUL" excepted).
[[nodiscard]] EFI_STATUS ShellHandleOpen(const CHAR16 *Name, SHELL_FILE_HANDLE *Handle, UINT64 OpenMode,
                                         UINT64 Attributes);
// *DevicePath and *DeviceHandle stay unchanged.
[[nodiscard]] EFI_STATUS ShellHandleOpenByDevicePath(EFI_DEVICE_PATH_PROTOCOL **DevicePath, EFI_HANDLE *DeviceHandle,
                                                     SHELL_FILE_HANDLE *Handle, UINT64 OpenMode, UINT64 Attributes);
[[nodiscard]] EFI_STATUS ShellHandleNewDir(const CHAR16 *Name, SHELL_FILE_HANDLE *Handle);
[[nodiscard]] EFI_STATUS ShellHandleRead(SHELL_FILE_HANDLE Handle, UINTN *Size, VOID *Buffer);
[[nodiscard]] EFI_STATUS ShellHandleWrite(SHELL_FILE_HANDLE Handle, UINTN *Size, const VOID *Buffer);
// *Handle is left as it was.
[[nodiscard]] EFI_STATUS ShellHandleClose(SHELL_FILE_HANDLE *Handle);
// The delete closes the handle, also when it fails.
[[nodiscard]] EFI_STATUS ShellHandleDelete(SHELL_FILE_HANDLE *Handle);
[[nodiscard]] EFI_STATUS ShellHandleSeek(SHELL_FILE_HANDLE Handle, UINT64 Position);
[[nodiscard]] EFI_STATUS ShellHandleSizeGet(SHELL_FILE_HANDLE Handle, UINT64 *Size);

// Owner of one open shell file handle: closes it through the shell's close
// when it goes out of scope, so that it works on file objects (the console,
// NUL, memory and variable files) as on real files.
class ShellHandleGuard {
 public:
  constexpr ShellHandleGuard() = default;
  constexpr explicit ShellHandleGuard(SHELL_FILE_HANDLE Handle) : Handle_(Handle) {}
  ShellHandleGuard(const ShellHandleGuard &) = delete;
  ShellHandleGuard &operator=(const ShellHandleGuard &) = delete;
  ~ShellHandleGuard() { Reset(); }

  SHELL_FILE_HANDLE Get() const { return Handle_; }
  explicit operator bool() const { return Handle_ != NULL; }
  // For the open call to fill; a handle held before is closed first.
  SHELL_FILE_HANDLE *Receive() {
    Reset();
    return &Handle_;
  }
  // Gives the handle to the caller, who closes it.
  SHELL_FILE_HANDLE Release() {
    SHELL_FILE_HANDLE handle = Handle_;
    Handle_ = NULL;
    return handle;
  }
  // Closes now, for a caller to whom the close's status matters (a written
  // file whose last data the close flushes).
  [[nodiscard]] EFI_STATUS Close() {
    SHELL_FILE_HANDLE handle = Release();
    return handle == NULL ? EFI_SUCCESS : ShellHandleClose(&handle);
  }
  void Reset(SHELL_FILE_HANDLE Handle = NULL) {
    // NOTE: a close on a path that read, or that is already failing, has
    // nothing left to report; callers that wrote use Close().
    if (Handle_ != NULL && Handle_ != Handle) (void)ShellHandleClose(&Handle_);
    Handle_ = Handle;
  }

 private:
  SHELL_FILE_HANDLE Handle_ = NULL;
};
