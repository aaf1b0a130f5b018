#pragma once
// Shell protocol members that join mapping names, device paths and devices:
// mappings, path translations in both directions, volume roots, device names.

#include "uefi/uefi.h"
#include "uefi/shell.h"

// Flags of GetDeviceName.
inline constexpr UINT32 DeviceNameByComponentName = 0x1;
inline constexpr UINT32 DeviceNameByDevicePath = 0x2;

// --- Protocol members --------------------------------------------------------

// Forgets the handle's recorded path, then closes it.
[[nodiscard]] EFI_STATUS EFIAPI ShellCloseFile(SHELL_FILE_HANDLE FileHandle);
// DevicePath NULL deletes the mapping; otherwise adds or replaces it.
[[nodiscard]] EFI_STATUS EFIAPI ShellSetMap(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, const CHAR16 *Mapping);
// The mapping record's own path (not a copy); NULL when unknown.
const EFI_DEVICE_PATH_PROTOCOL *EFIAPI ShellGetDevicePathFromMap(const CHAR16 *Mapping);
// "FS0:;HD0a1:" of every mapping of exactly that path; shell-owned (free list).
// The caller's path is never written.
const CHAR16 *EFIAPI ShellGetMapFromDevicePath(EFI_DEVICE_PATH_PROTOCOL **DevicePath);
// Pool shell path of a file's device path, or NULL.
CHAR16 *EFIAPI ShellGetFilePathFromDevicePath(const EFI_DEVICE_PATH_PROTOCOL *Path);
// Pool device path of a shell path, or NULL.
EFI_DEVICE_PATH_PROTOCOL *EFIAPI ShellGetDevicePathFromFilePath(const CHAR16 *Path);
[[nodiscard]] EFI_STATUS EFIAPI ShellGetDeviceName(EFI_HANDLE DeviceHandle, EFI_SHELL_DEVICE_NAME_FLAGS Flags,
                                                   const CHAR8 *Language, CHAR16 **BestDeviceName);
[[nodiscard]] EFI_STATUS EFIAPI ShellOpenRoot(const EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                              SHELL_FILE_HANDLE *FileHandle);
// The root is recorded with the volume's mapping names.
[[nodiscard]] EFI_STATUS EFIAPI ShellOpenRootByHandle(EFI_HANDLE DeviceHandle, SHELL_FILE_HANDLE *FileHandle);

// --- Internal ----------------------------------------------------------------

// GetDevicePathFromFilePath telling why there is none: EFI_NOT_FOUND (no such
// mapping, no current directory), EFI_OUT_OF_RESOURCES, ...
[[nodiscard]] EFI_STATUS DevicePathOfFilePath(const CHAR16 *Path, EFI_DEVICE_PATH_PROTOCOL **DevicePath);

BOOLEAN DpReachesFileSystem(const EFI_DEVICE_PATH_PROTOCOL *DevicePath);
BOOLEAN DpReachesBlockIo(const EFI_DEVICE_PATH_PROTOCOL *DevicePath);
// The ";"-joined names of every mapping of Path, a new pool string; NULL when none.
CHAR16 *MapNamesOfDevicePath(const EFI_DEVICE_PATH_PROTOCOL *Path);
// As MapNamesOfDevicePath, telling why there are none: EFI_NOT_FOUND, EFI_OUT_OF_RESOURCES.
[[nodiscard]] EFI_STATUS MapNamesRead(const EFI_DEVICE_PATH_PROTOCOL *Path, CHAR16 **Names);
