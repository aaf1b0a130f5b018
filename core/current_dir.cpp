// Per-mapping current directories; "cwd" follows the current mapping.

#include "core/current_dir.h"

#include "core/command_line.h"
#include "core/variables.h"
#include "support/map.h"
#include "support/path.h"
#include "support/registry.h"
#include "support/text.h"
#include "utility/device_path.h"
#include "utility/file.h"
#include "utility/library.h"
#include "utility/pool.h"
#include "utility/string.h"

namespace {

BOOLEAN EndsWithBackslash(const CHAR16 *Text) {
  UINTN length = WStrLength(Text);
  return length > 0 && Text[length - 1] == u'\\';
}

// Opens Directory (from the root, "\..." form) on the mapping's file system
// and confirms it is a directory. The root itself always exists.
[[nodiscard]] EFI_STATUS DirectoryExists(const MapEntry *Map, const CHAR16 *Directory) {
  if (WStrCompare(Directory, u"\\") == 0) return EFI_SUCCESS;
  if (Map->DevicePath == NULL) return EFI_NOT_FOUND;
  EFI_DEVICE_PATH_PROTOCOL *path = Map->DevicePath;
  EFI_HANDLE device = NULL;
  if (EFI_ERROR(LibBootServices->LocateDevicePath(&EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &path, &device)))
    return EFI_NOT_FOUND;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *volume = NULL;
  if (EFI_ERROR(LibBootServices->HandleProtocol(device, &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID,
                                                reinterpret_cast<VOID **>(&volume))))
    return EFI_NOT_FOUND;
  // Memory that ran out says nothing about the directory.
  EFI_FILE_PROTOCOL *root = NULL;
  EFI_STATUS status = volume->OpenVolume(volume, &root);
  if (EFI_ERROR(status)) return status == EFI_OUT_OF_RESOURCES ? status : EFI_NOT_FOUND;
  EFI_FILE_PROTOCOL *file = NULL;
  status = root->Open(root, &file, Directory, EFI_FILE_MODE_READ, 0);
  root->Close(root);
  if (EFI_ERROR(status)) return status == EFI_OUT_OF_RESOURCES ? status : EFI_NOT_FOUND;
  status = RawFileIsDirectory(file);
  file->Close(file);
  if (status == EFI_SUCCESS || status == EFI_OUT_OF_RESOURCES) return status;
  return EFI_NOT_FOUND;
}

// A pool string: Prefix, then Text, then "\" unless it already ends in one.
CHAR16 *DirectoryText(const CHAR16 *Prefix, const CHAR16 *Text) {
  CHAR16 *result = NULL;
  UINTN size = 0;
  if (WStrGrowAppend(&result, &size, Prefix, 0) == NULL || WStrGrowAppend(&result, &size, Text, 0) == NULL ||
      (!EndsWithBackslash(result) && WStrGrowAppend(&result, &size, u"\\", 0) == NULL)) {
    if (result != NULL) PoolRelease(result);
    return NULL;
  }
  return result;
}

[[nodiscard]] EFI_STATUS CwdStore(const MapEntry *Map) {
  CHAR16 *text = NULL;
  UINTN size = 0;
  if (WStrGrowAppend(&text, &size, Map->MapName, 0) == NULL ||
      WStrGrowAppend(&text, &size, Map->CurrentDirectory, 0) == NULL) {
    if (text != NULL) PoolRelease(text);
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS status = ShellVariableStore(u"cwd", text, TRUE);
  PoolRelease(text);
  return status;
}

// Puts NewDirectory (owned, may be NULL to keep the old one) on Map after
// checking that it exists; Map becomes current when MakeCurrent is set.
[[nodiscard]] EFI_STATUS DirectoryCommit(MapEntry *Map, CHAR16 *NewDirectory, BOOLEAN MakeCurrent) {
  if (NewDirectory != NULL) {
    EFI_STATUS status = DirectoryExists(Map, NewDirectory);
    if (EFI_ERROR(status)) {
      PoolRelease(NewDirectory);
      return status;
    }
    if (Map->CurrentDirectory != NULL) PoolRelease(Map->CurrentDirectory);
    Map->CurrentDirectory = NewDirectory;
  } else if (Map->CurrentDirectory == NULL) {
    Map->CurrentDirectory = DirectoryText(u"", u"");
    if (Map->CurrentDirectory == NULL) return EFI_OUT_OF_RESOURCES;
  }
  if (MakeCurrent) CurrentMap = Map;
  if (Map == CurrentMap) return CwdStore(Map);
  return EFI_SUCCESS;
}

}  // namespace

const CHAR16 *EFIAPI ShellGetCurDir(const CHAR16 *FileSystemMapping) {
  // What a NULL meant stays for the caller, as after GetEnv (ShellCwdRead).
  EnvReadStatus = EFI_NOT_FOUND;
  if (ListHasNoEntries(&MapList)) return NULL;
  if (FileSystemMapping == NULL) return ShellGetEnv(u"cwd");
  MapEntry *map = MapByName(FileSystemMapping);
  if (map == NULL) return NULL;
  EnvReadStatus = EFI_OUT_OF_RESOURCES;
  CHAR16 *text = NULL;
  UINTN size = 0;
  if (WStrGrowAppend(&text, &size, map->MapName, 0) == NULL) return NULL;
  if (map->CurrentDirectory != NULL && WStrGrowAppend(&text, &size, map->CurrentDirectory, 0) == NULL) {
    PoolRelease(text);
    return NULL;
  }
  const CHAR16 *kept = FreeListAdd(text);
  if (kept != NULL) EnvReadStatus = EFI_SUCCESS;
  return kept;
}

[[nodiscard]] EFI_STATUS EFIAPI ShellSetCurDir(const CHAR16 *FileSystem, const CHAR16 *Dir) {
  if (Dir == NULL) return EFI_INVALID_PARAMETER;
  if (ListHasNoEntries(&MapList)) return EFI_NOT_FOUND;
  CHAR16 *copy = NULL;
  if (WStrGrowAppend(&copy, NULL, Dir, 0) == NULL) return EFI_OUT_OF_RESOURCES;
  PoolPtr<CHAR16> owned(copy);
  PathNormalize(copy);
  CHAR16 *colon = WStrFind(copy, u":");

  if (FileSystem != NULL) {
    if (colon != NULL) return EFI_INVALID_PARAMETER;
    MapEntry *map = MapByName(FileSystem);
    if (map == NULL) return EFI_INVALID_PARAMETER;
    // One "\" between the root and the directory, however Dir starts.
    CHAR16 *directory = DirectoryText(copy[0] == u'\\' ? u"" : u"\\", copy);
    if (directory == NULL) return EFI_OUT_OF_RESOURCES;
    return DirectoryCommit(map, directory, FALSE);
  }

  MapEntry *map = CurrentMap;
  const CHAR16 *rest = copy;
  if (colon != NULL) {
    CHAR16 saved = colon[1];
    colon[1] = 0;
    map = MapByName(copy);
    colon[1] = saved;
    rest = colon + 1;
  }
  if (map == NULL) return EFI_NOT_FOUND;
  // The mapping name alone keeps that mapping's directory.
  if (colon != NULL && rest[0] == 0) return DirectoryCommit(map, NULL, TRUE);
  CHAR16 *directory = DirectoryText(u"", rest);
  if (directory == NULL) return EFI_OUT_OF_RESOURCES;
  return DirectoryCommit(map, directory, TRUE);
}
