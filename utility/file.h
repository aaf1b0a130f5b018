#pragma once
// Thin operations over an open file-protocol handle. The first nine have the
// signatures of the shell protocol's members of the same names, which they
// serve unchanged; a NULL handle is refused with EFI_INVALID_PARAMETER (NULL
// for GetFileInfo) instead of being called.

#include "uefi/base.h"
#include "uefi/file.h"
#include "uefi/shell.h"

// New pool file information, or NULL (NULL handle, no memory, GetInfo failing).
EFI_FILE_INFO *EFIAPI GetFileInfo(SHELL_FILE_HANDLE FileHandle);
// As GetFileInfo, telling why there is none (EFI_OUT_OF_RESOURCES, GetInfo's failure).
[[nodiscard]] EFI_STATUS FileInfoRead(SHELL_FILE_HANDLE FileHandle, EFI_FILE_INFO **Info);
// SetInfo with the size in Info->Size.
[[nodiscard]] EFI_STATUS EFIAPI SetFileInfo(SHELL_FILE_HANDLE FileHandle, const EFI_FILE_INFO *Info);
// *BufferSize becomes the bytes read.
[[nodiscard]] EFI_STATUS EFIAPI ReadFile(SHELL_FILE_HANDLE FileHandle, UINTN *BufferSize, VOID *Buffer);
[[nodiscard]] EFI_STATUS EFIAPI WriteFile(SHELL_FILE_HANDLE FileHandle, UINTN *BufferSize, const VOID *Buffer);
// Delete also closes the handle.
[[nodiscard]] EFI_STATUS EFIAPI DeleteFile(SHELL_FILE_HANDLE FileHandle);
[[nodiscard]] EFI_STATUS EFIAPI GetFilePosition(SHELL_FILE_HANDLE FileHandle, UINT64 *Position);
[[nodiscard]] EFI_STATUS EFIAPI SetFilePosition(SHELL_FILE_HANDLE FileHandle, UINT64 Position);
[[nodiscard]] EFI_STATUS EFIAPI FlushFile(SHELL_FILE_HANDLE FileHandle);
// EFI_DEVICE_ERROR when the information cannot be read, EFI_OUT_OF_RESOURCES
// when there was no memory to read it.
[[nodiscard]] EFI_STATUS EFIAPI GetFileSize(SHELL_FILE_HANDLE FileHandle, UINT64 *Size);

[[nodiscard]] EFI_STATUS EFIAPI RawFileClose(SHELL_FILE_HANDLE FileHandle);
// Writes NewSize into the file information; EFI_DEVICE_ERROR when it cannot be
// read (EFI_OUT_OF_RESOURCES for want of memory).
[[nodiscard]] EFI_STATUS RawFileResize(SHELL_FILE_HANDLE FileHandle, UINT64 NewSize);
// EFI_SUCCESS for a directory, EFI_NOT_FOUND for a file, EFI_INVALID_PARAMETER
// when the information cannot be read, EFI_OUT_OF_RESOURCES for want of memory.
[[nodiscard]] EFI_STATUS RawFileIsDirectory(SHELL_FILE_HANDLE FileHandle);

// Bytes every directory read asks for: the fixed information and 261 characters of name.
inline constexpr UINTN DirEntryBufferSize = SIZE_OF_EFI_FILE_INFO + 261 * sizeof(CHAR16);
// Rewinds DirHandle and reads its first entry into a new pool buffer (*Info).
// A handle that is no directory gives EFI_NOT_FOUND and *Info untouched.
[[nodiscard]] EFI_STATUS DirReadFirst(SHELL_FILE_HANDLE DirHandle, EFI_FILE_INFO **Info);
// Reads the next entry into Info. At the end Info is freed and *NoMore set
// TRUE (never FALSE: the caller starts it so).
[[nodiscard]] EFI_STATUS DirReadNext(SHELL_FILE_HANDLE DirHandle, EFI_FILE_INFO *Info, BOOLEAN *NoMore);

// New pool path of an open file from its volume's root: "\" for the root,
// "\a\b\" for the directory b in a (a directory ends with the separator).
[[nodiscard]] EFI_STATUS RawFileFullPath(SHELL_FILE_HANDLE FileHandle, CHAR16 **FullName);
// Puts Prefix in front of the pool string *String whose buffer is *StringSize
// bytes (0 and NULL for none), growing it. NULL when no memory: the old
// string is then freed and *String is NULL.
CHAR16 *WStrPrependGrow(CHAR16 **String, UINTN *StringSize, const CHAR16 *Prefix);
