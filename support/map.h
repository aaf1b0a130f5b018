#pragma once
// Mappings: short names ending in ":" (FS0:, BLK2:, HD0a1:) for devices, kept
// in the registry's MapList. Default names come from two counters; the rebuild
// names every file system and block device afresh.

#include "uefi/uefi.h"
#include "utility/list.h"

struct MapEntry {
  ListLink Link;
  EFI_DEVICE_PATH_PROTOCOL *DevicePath;  // owned copy
  CHAR16 *MapName;                       // owned copy, ends in ":"
  CHAR16 *CurrentDirectory;              // owned; NULL until SetCurDir sets it
  UINT64 Flags;
  CHAR16 *DevicePathText;                // owned; made at the first compare by text, NULL before
};

// Characters of a default map name's buffer (which is twice as many bytes).
inline constexpr UINTN MapNameSize = 50;

// Kind 0: "FS%d:" from FsNameCounter; any other: "BLK%d:" from BlkNameCounter.
// The counter is raised. A new pool string, or NULL (the number is then kept).
CHAR16 *MapNameNext(UINTN Kind);
// Appends a mapping; with UpdatePath the mapping's \efi\tools\, \efi\boot\ and
// root join "path". EFI_OUT_OF_RESOURCES leaves list and "path" unchanged.
[[nodiscard]] EFI_STATUS MapAdd(const CHAR16 *Name, const EFI_DEVICE_PATH_PROTOCOL *DevicePath, UINT64 Flags,
                                BOOLEAN UpdatePath);
// Drops every mapping and names the file systems (default and consistent
// names) and block devices in the order of their device-path texts. The
// current mapping is found again by name (keeping its directory) or cleared.
// EFI_NOT_FOUND when there is neither a file system nor a block device.
[[nodiscard]] EFI_STATUS MapTableRebuild();
// Ignoring case; Name must carry its ":". NULL when no mapping has it.
MapEntry *MapByName(const CHAR16 *Name);
// Names the file systems that have no mapping yet, through the shell protocol's
// GetMapFromDevicePath and SetMap: the next "FS" number and a consistent name.
// The last SetMap status; EFI_SUCCESS when nothing was added.
[[nodiscard]] EFI_STATUS MapAddMissing();

// Frees one mapping that is no longer in the list, with its strings and path.
VOID MapEntryFree(MapEntry *Entry);
// Frees every mapping; CurrentMap becomes NULL.
VOID MapListClear();
