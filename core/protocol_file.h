#pragma once
// Shell protocol members that open, create and delete files by name and build
// file lists from wild-card patterns.

#include "uefi/uefi.h"
#include "uefi/shell.h"
#include "uefi/unicode_collation.h"

// --- Protocol members --------------------------------------------------------

BOOLEAN EFIAPI ShellBatchIsActive();
// Special names (exact): ">i", ">o", ">e", "NUL", ">v" + variable name.
[[nodiscard]] EFI_STATUS EFIAPI ShellOpenFileByName(const CHAR16 *FileName, SHELL_FILE_HANDLE *FileHandle,
                                                    UINT64 OpenMode);
// Opens an existing file without truncating it.
[[nodiscard]] EFI_STATUS EFIAPI ShellCreateFile(const CHAR16 *FileName, UINT64 FileAttribs,
                                                SHELL_FILE_HANDLE *FileHandle);
[[nodiscard]] EFI_STATUS EFIAPI ShellDeleteFileByName(const CHAR16 *FileName);
// Frees the nodes, not the head.
[[nodiscard]] EFI_STATUS EFIAPI ShellFreeFileList(EFI_SHELL_FILE_INFO **FileList);
[[nodiscard]] EFI_STATUS EFIAPI ShellRemoveDupInFileList(EFI_SHELL_FILE_INFO **FileList);
[[nodiscard]] EFI_STATUS EFIAPI ShellFindFilesInDir(SHELL_FILE_HANDLE DirHandle, EFI_SHELL_FILE_INFO **FileList);
// The pattern must name its mapping; matches are appended (a head is made when *FileList is NULL).
[[nodiscard]] EFI_STATUS EFIAPI ShellFindFiles(const CHAR16 *FilePattern, EFI_SHELL_FILE_INFO **FileList);
// *FileList must be an existing head. Path is not changed (a copy is normalised).
[[nodiscard]] EFI_STATUS EFIAPI ShellOpenFileList(const CHAR16 *Path, UINT64 OpenMode, EFI_SHELL_FILE_INFO **FileList);

// --- Internal ----------------------------------------------------------------

// ">i", ">o", ">e" or "NUL", compared whole and exactly: never a file on a volume.
BOOLEAN SpecialFileNameIs(const CHAR16 *FileName);

// Opens the file a device path names, directory by directory. *DevicePath is
// read, not changed.
[[nodiscard]] EFI_STATUS FileOpenByDevicePath(EFI_DEVICE_PATH_PROTOCOL **DevicePath, SHELL_FILE_HANDLE *FileHandle,
                                              UINT64 OpenMode, UINT64 Attributes);
// A new node: FullName = BasePath followed by FileName; NULL when no memory.
EFI_SHELL_FILE_INFO *ShellFileInfoMake(const CHAR16 *BasePath, EFI_STATUS Status, const CHAR16 *FileName,
                                       SHELL_FILE_HANDLE Handle, const EFI_FILE_INFO *Info);
// KeepHandle FALSE moves the handle to the clone.
EFI_SHELL_FILE_INFO *ShellFileInfoClone(EFI_SHELL_FILE_INFO *Node, BOOLEAN KeepHandle);
// Node must already be unlinked; its handle is closed.
VOID ShellFileInfoFree(EFI_SHELL_FILE_INFO *Node);
[[nodiscard]] EFI_STATUS FilePatternWalk(const CHAR16 *Pattern, EFI_UNICODE_COLLATION2_PROTOCOL *Collation,
                                         SHELL_FILE_HANDLE DirHandle, EFI_SHELL_FILE_INFO **FileList,
                                         EFI_SHELL_FILE_INFO *Parent, const CHAR16 *MapName);
