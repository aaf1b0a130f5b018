// drvcfg's HII package-list files: a device's package lists (or the whole
// database's) exported to a file as the database lays them out, and such a
// file imported back over the lists of the devices it records.

#include "commands/driver1/driver1.h"
#include "strings/driver1_strings.h"
#include "support/binding.h"
#include "support/handle_info.h"
#include "support/registry.h"
#include "uefi/device_path_text.h"
#include "uefi/file.h"
#include "uefi/hii.h"
#include "uefi/hii_config.h"
#include "utility/library.h"
#include "utility/pool.h"
#include "utility/sort.h"

namespace {

// Copies HII package lists between the database and a file. DrvCfgExport asks the database for one
// device's list, or for every list when Device is NULL, and writes the bytes as they come.
// DrvCfgImport reads the file whole, has HiiPackageFileCheck validate it, and only then calls
// UpdatePackageList. Both find a device's list through HiiListByDevicePath, which compares the
// device-path packages of exported lists with the path wanted. The import's later walks over the
// buffer rely on that validation, so it has to come first.
constexpr UINT32 ListHeaderSize = 20;     // GUID and PackageLength
constexpr UINT32 PackageHeaderSize = 4;   // Length (24 bits) and Type
constexpr UINT32 DpNodeHeader = 4;
constexpr UINT8 DpEndType = 0x7F;
constexpr UINT8 DpEndEntireSubtype = 0xFF;

// Builds the value byte by byte, lowest first, so Bytes needs no alignment. The caller makes sure
// that four bytes are there.
UINT32 Read32(const UINT8 *Bytes) {
  return (UINT32)Bytes[0] | (UINT32)Bytes[1] << 8 | (UINT32)Bytes[2] << 16 | (UINT32)Bytes[3] << 24;
}

// A device path of Size bytes that ends with an end-entire node, every node
// inside it and at least a header long.
BOOLEAN DevicePathTerminated(const UINT8 *Path, UINTN Size) {
  // A node longer than the rest is refused, so at never passes Size and the unsigned subtraction
  // cannot wrap. The minimum length of 4 also keeps a zero length from holding the loop in place.
  // The shortest path accepted is the end node alone, 7F FF 04 00.
  for (UINTN at = 0; Size - at >= DpNodeHeader;) {
    const UINTN length = (UINTN)(Path[at + 2] | Path[at + 3] << 8);
    if (length < DpNodeHeader || length > Size - at) return FALSE;
    if (Path[at] == DpEndType && Path[at + 1] == DpEndEntireSubtype) return TRUE;
    at += length;
  }
  return FALSE;
}

// Walks the packages of the list at List (Length bytes, header included):
// Visit(Type, Data, DataSize) for each up to the end package. FALSE when a
// package runs past the list, has a length below its header, or the end
// package is missing.
template <typename Visitor>
BOOLEAN PackagesWalk(const UINT8 *List, UINTN Length, Visitor Visit) {
  // Length must be at least 20, which the callers check, or the subtraction would wrap. In a
  // 44-byte list with one 20-byte package, at goes from 20 to 40, where the last four bytes must
  // be the end package.
  for (UINTN at = ListHeaderSize; Length - at >= PackageHeaderSize;) {
    const UINT32 word = Read32(List + at);
    // The word 0xDF000004 splits into size 4 and type 0xDF, the end package. The size counts the
    // package header too.
    const UINTN size = word & 0xFFFFFF;
    const UINT8 type = (UINT8)(word >> 24);
    if (size < PackageHeaderSize || size > Length - at) return FALSE;
    if (type == EFI_HII_PACKAGE_END) return TRUE;
    // A visitor that stops the walk gives the same FALSE as a malformed list. A caller that must
    // tell them apart keeps its own result, as DrvCfgImport does.
    if (!Visit(type, List + at + PackageHeaderSize, size - PackageHeaderSize)) return FALSE;
    at += size;
  }
  return FALSE;
}

// The package-list handle whose device-path package names the same path.
[[nodiscard]] EFI_STATUS HiiListByDevicePath(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, EFI_HII_HANDLE *Found,
                                             EFI_HII_DATABASE_PROTOCOL *Database) {
  if (DevicePath == NULL || Found == NULL || Database == NULL) return EFI_INVALID_PARAMETER;
  *Found = NULL;
  UINTN size = 0;
  // With no buffer, the database answers EFI_BUFFER_TOO_SMALL and the size in bytes. Any other
  // answer leaves no handles to search: an error is passed on, a success becomes EFI_NOT_FOUND.
  EFI_STATUS status = Database->ListPackageLists(Database, EFI_HII_PACKAGE_DEVICE_PATH, NULL, &size, NULL);
  if (status != EFI_BUFFER_TOO_SMALL) return EFI_ERROR(status) ? status : EFI_NOT_FOUND;
  PoolPtr<EFI_HII_HANDLE> handles(static_cast<EFI_HII_HANDLE *>(PoolAllocCleared(size)));
  if (handles.Get() == NULL) return EFI_NOT_FOUND;
  status = Database->ListPackageLists(Database, EFI_HII_PACKAGE_DEVICE_PATH, NULL, &size, handles.Get());
  if (EFI_ERROR(status)) return status;
  for (UINTN index = 0; index < size / sizeof(EFI_HII_HANDLE) && *Found == NULL; ++index) {
    UINTN exportSize = 0;
    // A list that cannot be sized, allocated or exported is passed over, so that it does not hide
    // a match in a later one.
    if (Database->ExportPackageLists(Database, handles[index], &exportSize, NULL) != EFI_BUFFER_TOO_SMALL) continue;
    PoolPtr<UINT8> exported(static_cast<UINT8 *>(PoolAllocCleared(exportSize)));
    if (exported.Get() == NULL ||
        EFI_ERROR(Database->ExportPackageLists(Database, handles[index], &exportSize,
                                               reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(exported.Get()))))
      continue;
    for (UINTN at = 0; exportSize - at >= ListHeaderSize && *Found == NULL;) {
      // PackageLength follows the 16-byte GUID and counts the 20-byte header. These bounds keep
      // the walk inside the buffer and give PackagesWalk the minimum it needs.
      const UINTN length = Read32(exported.Get() + at + 16);
      if (length < ListHeaderSize || length > exportSize - at) break;
      (void)PackagesWalk(exported.Get() + at, length, [&](UINT8 Type, const UINT8 *Data, UINTN DataSize) {
        // The comparison takes no size, so the path must be known to end inside its package first.
        if (Type != EFI_HII_PACKAGE_DEVICE_PATH || !DevicePathTerminated(Data, DataSize)) return TRUE;
        const auto *path = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Data);
        // The walk goes on after a match; the conditions on *Found in the two loops end the
        // search.
        if (DpPtrCompareText(&path, &DevicePath) == 0) *Found = handles[index];
        return TRUE;
      });  // a list the database exported is whole; a short one only matches less
      at += length;
    }
  }
  return *Found != NULL ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// The package list of a device; with no device, NULL (every list).
[[nodiscard]] EFI_STATUS HiiListOfDevice(EFI_HANDLE Device, EFI_HII_HANDLE *Found,
                                         EFI_HII_DATABASE_PROTOCOL *Database) {
  if (Found == NULL || Database == NULL) return EFI_INVALID_PARAMETER;
  *Found = NULL;
  // The export hands this NULL to ExportPackageLists, which takes it as every list. The import
  // tests Device beforehand, so a NULL handle from here does not reach UpdatePackageList.
  if (Device == NULL) return EFI_SUCCESS;
  EFI_DEVICE_PATH_PROTOCOL *path = NULL;
  if (EFI_ERROR(LibBootServices->OpenProtocol(Device, &EFI_DEVICE_PATH_PROTOCOL_GUID,
                                              reinterpret_cast<VOID **>(&path), LibImageHandle, NULL,
                                              EFI_OPEN_PROTOCOL_GET_PROTOCOL)))
    return EFI_NOT_FOUND;
  // The path belongs to the device's protocol, so the search finishes before Driver1ProtocolDone
  // is called.
  EFI_STATUS status = HiiListByDevicePath(path, Found, Database);
  Driver1ProtocolDone(Device, &EFI_DEVICE_PATH_PROTOCOL_GUID);
  return status;
}

[[nodiscard]] EFI_HII_DATABASE_PROTOCOL *HiiDatabaseLocate() {
  EFI_HII_DATABASE_PROTOCOL *database = NULL;
  if (EFI_ERROR(LibBootServices->LocateProtocol(&EFI_HII_DATABASE_PROTOCOL_GUID, NULL,
                                                reinterpret_cast<VOID **>(&database))))
    return NULL;
  return database;
}

VOID HiiDatabaseMissing() {
  CommandMessage(Driver1Group, STR_DRV_PROTOCOL_MISSING, u"EfiHiiDatabaseProtocol", &EFI_HII_DATABASE_PROTOCOL_GUID);
}

VOID DeviceNotValid(EFI_HANDLE Device) {
  CommandMessage(Driver1Group, STR_DRV_HANDLE_NOT_VALID, HandleNumberOf(Device), u"Device");
}

}  // namespace

// Steps from list to list by PackageLength and accepts the buffer only when the last list ends
// exactly at Size. Lists of 44 and 60 bytes pass in a 104-byte file but fail in one of 106, where
// 2 bytes are left over. Device-path packages must hold a terminated path, because DrvCfgImport
// passes them to functions that take no size.
BOOLEAN HiiPackageFileCheck(const UINT8 *Data, UINTN Size) {
  if (Data == NULL || Size < ListHeaderSize) return FALSE;
  for (UINTN at = 0; at < Size;) {
    if (Size - at < ListHeaderSize) return FALSE;
    const UINTN length = Read32(Data + at + 16);
    // The least a list can be is 24 bytes: its header and a 4-byte end package.
    if (length < ListHeaderSize + PackageHeaderSize || length > Size - at) return FALSE;
    if (!PackagesWalk(Data + at, length, [](UINT8 Type, const UINT8 *Package, UINTN PackageSize) {
          return Type != EFI_HII_PACKAGE_DEVICE_PATH || DevicePathTerminated(Package, PackageSize);
        }))
      return FALSE;
    at += length;
  }
  return TRUE;
}

UINT32 DrvCfgExport(EFI_HANDLE Device, const CHAR16 *FileName) {
  ShellHandleGuard file;
  EFI_STATUS status = ShellHandleOpen(FileName, file.Receive(),
                                      EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0);
  if (EFI_ERROR(status)) {
    CommandMessage(Driver1Group, STR_DRVCFG_FILE_OPEN, FileName, status);
    return SHELL_DEVICE_ERROR;
  }
  EFI_HII_DATABASE_PROTOCOL *database = HiiDatabaseLocate();
  if (database == NULL) {
    HiiDatabaseMissing();
    return SHELL_NOT_FOUND;
  }
  EFI_HII_HANDLE list = NULL;
  if (EFI_ERROR(HiiListOfDevice(Device, &list, database))) {
    DeviceNotValid(Device);
    return SHELL_DEVICE_ERROR;
  }
  UINTN size = 0;
  status = database->ExportPackageLists(database, list, &size, NULL);
  PoolPtr<UINT8> buffer;
  if (status == EFI_BUFFER_TOO_SMALL) {
    buffer.Reset(static_cast<UINT8 *>(PoolAllocCleared(size)));
    // A failed allocation becomes a status, so it shares the failure message below with export and
    // write errors.
    status = buffer.Get() == NULL ? EFI_OUT_OF_RESOURCES
                                  : database->ExportPackageLists(
                                        database, list, &size,
                                        reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(buffer.Get()));
  }
  if (!EFI_ERROR(status)) status = ShellHandleWrite(file.Get(), &size, buffer.Get());
  // Closing can report an error that the write did not, so success is announced only after it. An
  // earlier error is kept.
  const EFI_STATUS closed = file.Close();
  if (!EFI_ERROR(status)) status = closed;
  if (EFI_ERROR(status)) {
    CommandMessage(Driver1Group, STR_DRVCFG_FILE_WRITE, FileName, status);
    return SHELL_DEVICE_ERROR;
  }
  CommandMessage(Driver1Group, STR_DRVCFG_COMPLETE);
  return SHELL_SUCCESS;
}

UINT32 DrvCfgImport(EFI_HANDLE Device, const CHAR16 *FileName) {
  ShellHandleGuard file;
  EFI_STATUS status = ShellHandleOpen(FileName, file.Receive(), EFI_FILE_MODE_READ, 0);
  if (EFI_ERROR(status)) {
    CommandMessage(Driver1Group, STR_DRVCFG_FILE_OPEN, FileName, status);
    return SHELL_DEVICE_ERROR;
  }
  EFI_HII_DATABASE_PROTOCOL *database = HiiDatabaseLocate();
  if (database == NULL) {
    HiiDatabaseMissing();
    return SHELL_NOT_FOUND;
  }
  UINT64 fileSize = 0;
  status = ShellHandleSizeGet(file.Get(), &fileSize);
  // Where UINTN is 32 bits wide, a file of 4 GiB or more would be cut short by the cast below.
  // With a 64-bit UINTN this test never holds.
  if (!EFI_ERROR(status) && fileSize > (UINT64)(UINTN)-1) status = EFI_BAD_BUFFER_SIZE;
  if (EFI_ERROR(status)) {
    CommandMessage(Driver1Group, STR_DRVCFG_FILE_READ, FileName, status);
    return SHELL_DEVICE_ERROR;
  }
  UINTN size = (UINTN)fileSize;
  // An empty file still gets one byte, so it goes on to HiiPackageFileCheck and is refused there,
  // not reported as a lack of memory.
  PoolPtr<UINT8> buffer(static_cast<UINT8 *>(PoolAllocCleared(size != 0 ? size : 1)));
  if (buffer.Get() == NULL) {
    CommandMessage(Driver1Group, STR_DRV_NO_MEMORY);
    return SHELL_DEVICE_ERROR;
  }
  UINTN read = size;
  status = ShellHandleRead(file.Get(), &read, buffer.Get());
  // The buffer was cleared, so after a short read the missing tail would otherwise be parsed as
  // zeros.
  if (!EFI_ERROR(status) && read != size) status = EFI_END_OF_FILE;
  // A file that holds no whole, well-formed package list is refused before
  // anything of it reaches the database.
  if (!EFI_ERROR(status) && !HiiPackageFileCheck(buffer.Get(), size)) status = EFI_VOLUME_CORRUPTED;
  if (EFI_ERROR(status)) {
    CommandMessage(Driver1Group, STR_DRVCFG_FILE_READ, FileName, status);
    return SHELL_DEVICE_ERROR;
  }
  file.Reset();

  if (Device != NULL) {
    EFI_HII_HANDLE list = NULL;
    if (EFI_ERROR(HiiListOfDevice(Device, &list, database))) {
      DeviceNotValid(Device);
      return SHELL_DEVICE_ERROR;
    }
    // The call takes one list, the one at the start of the buffer. Further lists in the file have
    // been checked but are not applied, and the path recorded in the file is not compared with
    // Device.
    status = database->UpdatePackageList(database, list,
                                         reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(buffer.Get()));
    if (EFI_ERROR(status)) {
      CommandMessage(Driver1Group, STR_DRV_UEFI_FAILED, u"HiiDatabase->UpdatePackageList", status);
      return SHELL_DEVICE_ERROR;
    }
    CommandMessage(Driver1Group, STR_DRVCFG_COMPLETE);
    return SHELL_SUCCESS;
  }

  // Without a device, the device-path packages in the file choose the lists to update. The first
  // failed update ends both loops, and updates made before it stay in the database.
  UINT32 result = SHELL_SUCCESS;
  for (UINTN at = 0; at < size && result == SHELL_SUCCESS;) {
    const UINT8 *listStart = buffer.Get() + at;
    const UINTN length = Read32(listStart + 16);  // checked above
    (void)PackagesWalk(listStart, length, [&](UINT8 Type, const UINT8 *Data, UINTN) {
      if (Type != EFI_HII_PACKAGE_DEVICE_PATH) return TRUE;
      const auto *path = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Data);
      EFI_HII_HANDLE list = NULL;
      // A path with no list in this database is reported and skipped, and does not make the import
      // fail.
      if (EFI_ERROR(HiiListByDevicePath(path, &list, database))) {
        PoolPtr<CHAR16> text(RegistryDevicePathToText != NULL
                                 ? RegistryDevicePathToText->ConvertDevicePathToText(path, TRUE, TRUE)
                                 : NULL);
        CommandMessage(Driver1Group, STR_DRVCFG_PATH_SKIPPED, text.Get());
        return TRUE;
      }
      // The whole list around the path is sent, not just this package, so a list with two known
      // paths is applied once for each.
      EFI_STATUS updated =
          database->UpdatePackageList(database, list, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(listStart));
      if (EFI_ERROR(updated)) {
        CommandMessage(Driver1Group, STR_DRV_UEFI_FAILED, u"HiiDatabase->UpdatePackageList", updated);
        result = SHELL_DEVICE_ERROR;
        return FALSE;
      }
      // LocateDevicePath moves its cursor; the file's copy stays as it was.
      auto *cursor = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(path);
      EFI_HANDLE owner = NULL;
      // The update has already succeeded by now, so a missing owner affects only the number
      // printed.
      if (EFI_ERROR(LibBootServices->LocateDevicePath(&EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID, &cursor, &owner)))
        owner = NULL;
      CommandMessage(Driver1Group, STR_DRVCFG_UPDATED, HandleNumberOf(owner));
      return TRUE;
    });  // checked above: the walk runs its whole course unless a list is refused
    at += length;
  }
  if (result == SHELL_SUCCESS) CommandMessage(Driver1Group, STR_DRVCFG_COMPLETE);
  return result;
}
