#include "support/map.h"

#include "support/binding.h"
#include "support/consistent_name.h"
#include "support/env.h"
#include "support/registry.h"
#include "utility/device_path.h"
#include "utility/library.h"
#include "utility/pool.h"
#include "utility/print.h"
#include "utility/sort.h"
#include "utility/string.h"

namespace {

constexpr UINTN MapKindFileSystem = 0;
constexpr UINTN MapKindBlock = 1;

// The device paths of every handle with the protocol (NULL for a handle
// without one), sorted by their text, in *Paths. EFI_NOT_FOUND when no handle
// has it; *Paths is NULL and *Count 0 whenever this fails.
[[nodiscard]] EFI_STATUS SortedPathsOf(const EFI_GUID *Protocol, EFI_DEVICE_PATH_PROTOCOL ***Paths, UINTN *Count) {
  *Paths = NULL;
  *Count = 0;
  UINTN count = 0;
  EFI_HANDLE *handles = NULL;
  EFI_GUID guid = *Protocol;
  EFI_STATUS status = LibBootServices->LocateHandleBuffer(ByProtocol, &guid, NULL, &count, &handles);
  if (EFI_ERROR(status)) return status;
  if (handles == NULL) return EFI_NOT_FOUND;
  PoolPtr<EFI_HANDLE> owned(handles);
  auto *paths = static_cast<EFI_DEVICE_PATH_PROTOCOL **>(PoolAllocCleared((count + 1) * sizeof(VOID *)));
  if (paths == NULL) return EFI_OUT_OF_RESOURCES;
  for (UINTN index = 0; index < count; index++) paths[index] = DpInstalledOn(handles[index]);
  // The numbering follows the device paths, not the firmware's handle order.
  status = DpSortByText(paths, count);
  if (EFI_ERROR(status)) {
    PoolRelease(paths);
    return status;
  }
  *Paths = paths;
  *Count = count;
  return EFI_SUCCESS;
}

// "path" with Name's \efi\tools\, \efi\boot\ and root appended (".\" when
// it has no value), or NULL when no memory.
CHAR16 *SearchPathExtended(const CHAR16 *Name) {
  const CHAR16 *current = ShellEnvGet(u"path");
  if (current == NULL) current = u".\\";
  return WStrConcatFormat(NULL, u"%s;%s\\efi\\tools\\;%s\\efi\\boot\\;%s\\", current, Name, Name, Name);
}

// Numbers and names the file systems, then the block devices. A mapping that
// cannot be added does not stop the others; the first failure is returned.
[[nodiscard]] EFI_STATUS MapTableFill() {
  EFI_STATUS status = EFI_SUCCESS;
  auto keepFirst = [&status](EFI_STATUS added) {
    if (!EFI_ERROR(status)) status = added;
  };
  // Devices of one kind being absent is no failure.
  auto keepFound = [&keepFirst](EFI_STATUS found) {
    if (found != EFI_NOT_FOUND) keepFirst(found);
  };
  UINTN fsCount = 0;
  EFI_DEVICE_PATH_PROTOCOL **fsPaths = NULL;
  keepFound(SortedPathsOf(&EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &fsPaths, &fsCount));
  if (fsPaths != NULL) {
    ConsistentNameTable table = NULL;
    EFI_STATUS tableMade = ConsistentNameTableCreate(&table);
    keepFirst(tableMade);
    if (EFI_ERROR(tableMade)) table = NULL;
    for (UINTN index = 0; index < fsCount; index++) {
      PoolPtr<CHAR16> name(MapNameNext(MapKindFileSystem));
      if (fsPaths[index] == NULL) continue;  // a handle without a device path keeps its number, unmapped
      keepFirst(MapAdd(name.Get(), fsPaths[index], 0, TRUE));
      CHAR16 *made = NULL;
      // Memory that ran out is not a device without a consistent name.
      keepFound(ConsistentNameRead(fsPaths[index], table, &made));
      PoolPtr<CHAR16> consistent(made);
      if (consistent) keepFirst(MapAdd(consistent.Get(), fsPaths[index], 0, FALSE));
    }
    (void)ConsistentNameTableFree(table);  // only frees
    PoolRelease(fsPaths);
  }

  UINTN blkCount = 0;
  EFI_DEVICE_PATH_PROTOCOL **blkPaths = NULL;
  keepFound(SortedPathsOf(&EFI_BLOCK_IO_PROTOCOL_GUID, &blkPaths, &blkCount));
  if (blkPaths == NULL) return fsCount == 0 && !EFI_ERROR(status) ? EFI_NOT_FOUND : status;
  for (UINTN index = 0; index < blkCount; index++) {
    PoolPtr<CHAR16> name(MapNameNext(MapKindBlock));
    if (blkPaths[index] != NULL) keepFirst(MapAdd(name.Get(), blkPaths[index], 0, FALSE));
  }
  PoolRelease(blkPaths);
  return status;
}

}  // namespace

CHAR16 *MapNameNext(UINTN Kind) {
  auto *name = static_cast<CHAR16 *>(PoolAllocCleared(MapNameSize * sizeof(CHAR16)));
  if (name == NULL) return NULL;
  if (Kind == MapKindFileSystem)
    WStrFormat(name, MapNameSize * sizeof(CHAR16), u"FS%ld:", FsNameCounter++);
  else
    WStrFormat(name, MapNameSize * sizeof(CHAR16), u"BLK%ld:", BlkNameCounter++);
  return name;
}

[[nodiscard]] EFI_STATUS MapAdd(const CHAR16 *Name, const EFI_DEVICE_PATH_PROTOCOL *DevicePath, UINT64 Flags,
                                BOOLEAN UpdatePath) {
  auto *entry = static_cast<MapEntry *>(PoolAllocCleared(sizeof(MapEntry)));
  if (entry == NULL) return EFI_OUT_OF_RESOURCES;
  entry->Flags = Flags;
  entry->MapName = Name == NULL ? NULL : static_cast<CHAR16 *>(PoolDuplicate(WStrBytes(Name), Name));
  entry->DevicePath = DevicePath == NULL ? NULL : DpClone(DevicePath);
  if (entry->MapName == NULL || entry->DevicePath == NULL) {
    MapEntryFree(entry);
    return EFI_OUT_OF_RESOURCES;
  }
  // Made before the entry goes in, so that no memory leaves both unchanged.
  CHAR16 *searchPath = NULL;
  if (UpdatePath) {
    searchPath = SearchPathExtended(Name);
    if (searchPath == NULL) {
      MapEntryFree(entry);
      return EFI_OUT_OF_RESOURCES;
    }
  }
  ListPushBack(&MapList, &entry->Link);
  if (!UpdatePath) return EFI_SUCCESS;
  EFI_STATUS status = ShellEnvSet(u"path", searchPath, TRUE);
  PoolRelease(searchPath);
  return status;
}

[[nodiscard]] EFI_STATUS MapTableRebuild() {
  // NOTE: the current mapping's record is dropped below; keep its name and
  // directory so that it can be found again, and never left dangling.
  CHAR16 *currentName = NULL;
  CHAR16 *currentDirectory = NULL;
  if (CurrentMap != NULL) {
    currentName = static_cast<CHAR16 *>(PoolDuplicate(WStrBytes(CurrentMap->MapName), CurrentMap->MapName));
    currentDirectory = CurrentMap->CurrentDirectory;
    CurrentMap->CurrentDirectory = NULL;
  }

  FsNameCounter = 0;
  BlkNameCounter = 0;
  // "path" is built again from the mappings' names.
  EFI_STATUS pathCleared = ShellEnvSet(u"path", u"", TRUE);
  MapListClear();
  EFI_STATUS status = MapTableFill();
  // No "path" to clear is as good.
  if (!EFI_ERROR(status) && pathCleared != EFI_NOT_FOUND) status = pathCleared;

  if (currentName != NULL) {
    CurrentMap = MapByName(currentName);
    PoolRelease(currentName);
  }
  if (CurrentMap != NULL && CurrentMap->CurrentDirectory == NULL) {
    CurrentMap->CurrentDirectory = currentDirectory;
    currentDirectory = NULL;
  }
  if (currentDirectory != NULL) PoolRelease(currentDirectory);
  return status;
}

MapEntry *MapByName(const CHAR16 *Name) {
  if (Name == NULL) return NULL;
  for (ListLink *node = ListFirst(&MapList); !ListIsHead(&MapList, node); node = ListNext(&MapList, node)) {
    auto *entry = reinterpret_cast<MapEntry *>(node);
    if (RegistryNameCompare(entry->MapName, Name) == 0) return entry;
  }
  return NULL;
}

[[nodiscard]] EFI_STATUS MapAddMissing() {
  EFI_SHELL_PROTOCOL *shell = ShellBinding.Shell;
  if (shell == NULL) return EFI_UNSUPPORTED;
  UINTN count = 0;
  EFI_DEVICE_PATH_PROTOCOL **paths = NULL;
  EFI_STATUS status = SortedPathsOf(&EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &paths, &count);
  if (status == EFI_NOT_FOUND) return EFI_SUCCESS;
  if (EFI_ERROR(status)) return status;
  // Without the table the file systems get their default names alone; the
  // table's failure is told once they have.
  ConsistentNameTable table = NULL;
  EFI_STATUS tableMade = ConsistentNameTableCreate(&table);
  if (EFI_ERROR(tableMade)) table = NULL;

  BOOLEAN named = FALSE;
  for (UINTN index = 0; index < count && !EFI_ERROR(status); index++) {
    if (paths[index] == NULL) continue;
    // GetMapFromDevicePath moves the pointer past what it matched.
    EFI_DEVICE_PATH_PROTOCOL *probe = paths[index];
    if (shell->GetMapFromDevicePath(&probe) != NULL) continue;
    CHAR16 *name = MapNameNext(MapKindFileSystem);
    if (name == NULL) {
      status = EFI_OUT_OF_RESOURCES;
      break;
    }
    status = shell->SetMap(paths[index], name);
    PoolRelease(name);
    if (EFI_ERROR(status)) break;
    named = TRUE;
    CHAR16 *consistent = NULL;
    EFI_STATUS found = ConsistentNameRead(paths[index], table, &consistent);
    // Memory that ran out is not a device without a consistent name.
    if (found == EFI_OUT_OF_RESOURCES) status = found;
    if (consistent != NULL) {
      status = shell->SetMap(paths[index], consistent);
      PoolRelease(consistent);
    }
  }
  (void)ConsistentNameTableFree(table);  // only frees
  PoolRelease(paths);
  if (!EFI_ERROR(status) && named && EFI_ERROR(tableMade)) status = tableMade;
  return status;
}

VOID MapEntryFree(MapEntry *Entry) {
  if (Entry == NULL) return;
  if (Entry == CurrentMap) CurrentMap = NULL;
  if (Entry->DevicePath != NULL) PoolRelease(Entry->DevicePath);
  if (Entry->MapName != NULL) PoolRelease(Entry->MapName);
  if (Entry->CurrentDirectory != NULL) PoolRelease(Entry->CurrentDirectory);
  if (Entry->DevicePathText != NULL) PoolRelease(Entry->DevicePathText);
  PoolRelease(Entry);
}

VOID MapListClear() {
  while (!ListHasNoEntries(&MapList)) {
    auto *entry = reinterpret_cast<MapEntry *>(ListFirst(&MapList));
    ListUnlink(&entry->Link);
    MapEntryFree(entry);
  }
  CurrentMap = NULL;
}
