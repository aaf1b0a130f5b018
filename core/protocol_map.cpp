// Mappings, device-path translations, volume roots and device names.

#include "core/protocol_map.h"

#include "core/command_line.h"
#include "core/current_dir.h"
#include "core/variables.h"
#include "support/map.h"
#include "support/path.h"
#include "support/registry.h"
#include "support/text.h"
#include "uefi/driver_model.h"
#include "uefi/block_io.h"
#include "uefi/device_path_text.h"
#include "utility/device_path.h"
#include "utility/file.h"
#include "utility/library.h"
#include "utility/memory.h"
#include "utility/pool.h"
#include "utility/sort.h"
#include "utility/string.h"

namespace {

// Finds the device nearest the end of the path that has the protocol, so a path with file nodes
// behind the device is accepted too. Handle and Rest are optional and are written only on TRUE;
// Rest is the first node after the device.
BOOLEAN DpReaches(const EFI_GUID *Protocol, const EFI_DEVICE_PATH_PROTOCOL *DevicePath, EFI_HANDLE *Handle,
                  const EFI_DEVICE_PATH_PROTOCOL **Rest = NULL) {
  if (DevicePath == NULL) return FALSE;
  // The cast only serves the firmware's signature: LocateDevicePath moves this local pointer and
  // leaves the nodes as they are.
  auto *cursor = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(DevicePath);
  EFI_HANDLE handle = NULL;
  if (EFI_ERROR(LibBootServices->LocateDevicePath(Protocol, &cursor, &handle)) || handle == NULL) return FALSE;
  if (Handle != NULL) *Handle = handle;
  if (Rest != NULL) *Rest = cursor;
  return TRUE;
}

BOOLEAN EndsWith(const CHAR16 *Text, CHAR16 Char) {
  UINTN length = WStrLength(Text);
  return length > 0 && Text[length - 1] == Char;
}

// Appends Part to *Text with exactly one "\" between them.
CHAR16 *PathJoin(CHAR16 **Text, UINTN *Size, const CHAR16 *Part) {
  // Judged before anything is appended. An empty or NULL *Text counts as having no separator, so
  // "" with "a" gives "\a". After a failure *Text still belongs to the caller, which releases it.
  const BOOLEAN hasSeparator = (*Text != NULL && EndsWith(*Text, u'\\'));
  while (hasSeparator && *Part == u'\\') ++Part;
  if (!hasSeparator && *Part != u'\\' && WStrGrowAppend(Text, Size, u"\\", 0) == NULL) return NULL;
  return WStrGrowAppend(Text, Size, Part, 0);
}

// The path text of a media file-path node, as a new pool string.
CHAR16 *FilePathNodeText(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  // What follows the header is the text. One more cleared character is allocated so that it ends
  // even when the node carries no NUL of its own: 6 bytes of text go into 8.
  const UINTN bytes = DpNodeSize(Node) - DpNodeHeaderSize;
  auto *text = static_cast<CHAR16 *>(PoolAllocCleared(bytes + sizeof(CHAR16)));
  if (text == NULL) return NULL;
  MemCopyBytes(text, reinterpret_cast<const UINT8 *>(Node) + DpNodeHeaderSize, bytes);
  return text;
}

// Both fields are needed, since a subtype number has a meaning only within its type.
BOOLEAN IsFilePathNode(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return DpNodeType(Node) == MEDIA_DEVICE_PATH && DpNodeSubType(Node) == MEDIA_FILEPATH_DP;
}

// The shell path of the remaining nodes under MapName (*Text, a new pool
// string); EFI_INVALID_PARAMETER when the nodes are malformed.
[[nodiscard]] EFI_STATUS FilePathUnder(const CHAR16 *MapName, const EFI_DEVICE_PATH_PROTOCOL *Path,
                                       const EFI_DEVICE_PATH_PROTOCOL *Rest, CHAR16 **Text) {
  *Text = NULL;
  CHAR16 *text = NULL;
  UINTN size = 0;
  if (WStrGrowAppend(&text, &size, MapName, 0) == NULL) return EFI_OUT_OF_RESOURCES;
  // Nodes are joined in order: "fs0:" followed by "\dir" and "a" gives "fs0:\dir\a". Rest must lie
  // inside Path, which DpWalkNext is given along with each node.
  for (const EFI_DEVICE_PATH_PROTOCOL *node = Rest; !DpNodeIsAnyEnd(node); node = DpWalkNext(Path, node)) {
    if (!IsFilePathNode(node)) {
      // Anything else ends what was built; later file nodes start afresh.
      text[0] = 0;
    } else {
      PoolPtr<CHAR16> part(FilePathNodeText(node));
      if (!part || PathJoin(&text, &size, part.Get()) == NULL) {
        // A failed PathJoin leaves the text built so far, so it is released here before giving up.
        if (text != NULL) PoolRelease(text);
        return EFI_OUT_OF_RESOURCES;
      }
    }
    // Tested before the loop steps on, because a NULL node would otherwise reach DpNodeIsAnyEnd.
    if (DpWalkNext(Path, node) == NULL) {
      PoolRelease(text);
      return EFI_INVALID_PARAMETER;
    }
  }
  *Text = text;
  return EFI_SUCCESS;
}

// A pool copy of the current directory cut back to its mapping's root.
CHAR16 *CurrentRoot(const CHAR16 *CurrentDirectory) {
  CHAR16 *root = NULL;
  if (WStrGrowAppend(&root, NULL, CurrentDirectory, 0) == NULL) return NULL;
  // PathToParent shortens the copy in place until there is no level left, so "fs0:\x\y" goes back
  // to the root of "fs0:". The caller's text is not touched.
  while (PathToParent(root)) {
  }
  return root;
}

// Asks one driver's component-name protocols for the controller's name.
[[nodiscard]] EFI_STATUS NameFromDriver(EFI_HANDLE Driver, EFI_HANDLE Controller, EFI_HANDLE Child,
                                        const CHAR8 *Language, CHAR16 **Name) {
  EFI_COMPONENT_NAME2_PROTOCOL *names = NULL;
  // The newer protocol is asked for first, and the older one only when the driver lacks it. Both
  // end up in names, whose type is that of the newer one.
  if (EFI_ERROR(LibBootServices->OpenProtocol(Driver, &EFI_COMPONENT_NAME2_PROTOCOL_GUID,
                                              reinterpret_cast<VOID **>(&names), LibImageHandle, NULL,
                                              EFI_OPEN_PROTOCOL_GET_PROTOCOL)) &&
      EFI_ERROR(LibBootServices->OpenProtocol(Driver, &EFI_COMPONENT_NAME_PROTOCOL_GUID,
                                              reinterpret_cast<VOID **>(&names), LibImageHandle, NULL,
                                              EFI_OPEN_PROTOCOL_GET_PROTOCOL)))
    return EFI_NOT_FOUND;
  if (names == NULL) return EFI_NOT_FOUND;
  // Both protocol versions share this layout.
  const CHAR8 *source = Language != NULL ? Language : names->SupportedLanguages;
  if (source == NULL) return EFI_NOT_FOUND;
  // A language given by the caller is taken whole. Otherwise the first of the driver's list is
  // used: "en;fr" stops at length 2 and gives "en" in a 3-byte buffer.
  UINTN length = 0;
  while (source[length] != 0 && (Language != NULL || source[length] != ';')) ++length;
  PoolPtr<CHAR8> language(static_cast<CHAR8 *>(PoolAllocCleared(length + 1)));
  if (!language) return EFI_OUT_OF_RESOURCES;
  MemCopyBytes(language.Get(), source, length);
  CHAR16 *found = NULL;
  EFI_STATUS status = names->GetControllerName(names, Controller, Child, language.Get(), &found);
  // Any refusal by the driver becomes EFI_NOT_FOUND, so NameFromDriversOf goes on to the next
  // driver. The text found belongs to the driver: callers copy it and do not free it.
  if (EFI_ERROR(status) || found == NULL) return EFI_NOT_FOUND;
  *Name = found;
  return EFI_SUCCESS;
}

// Handles that hold a protocol of Device open with one of the attribute bits;
// the agent or the controller, as Agents says. A new pool array or NULL.
EFI_HANDLE *OpenersOf(EFI_HANDLE Device, UINT32 Attributes, BOOLEAN Agents, UINTN *Count) {
  *Count = 0;
  EFI_GUID **protocols = NULL;
  UINTN protocolCount = 0;
  if (EFI_ERROR(LibBootServices->ProtocolsPerHandle(Device, &protocols, &protocolCount))) return NULL;
  EFI_HANDLE *result = NULL;
  UINTN capacity = 0;
  // The same handle may hold several protocols of Device open, so results are gathered over all
  // protocols and each handle is kept once.
  for (UINTN p = 0; p < protocolCount; ++p) {
    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *entries = NULL;
    UINTN entryCount = 0;
    if (EFI_ERROR(LibBootServices->OpenProtocolInformation(Device, protocols[p], &entries, &entryCount))) continue;
    for (UINTN e = 0; e < entryCount; ++e) {
      // One matching bit is enough, so a caller can ask for several kinds of opener at once.
      if ((entries[e].Attributes & Attributes) == 0) continue;
      EFI_HANDLE handle = Agents ? entries[e].AgentHandle : entries[e].ControllerHandle;
      // A NULL handle is passed off as known, which keeps it out of the result.
      BOOLEAN known = handle == NULL;
      for (UINTN i = 0; i < *Count && !known; ++i) known = result[i] == handle;
      if (known) continue;
      // Room is added eight at a time: 0, 8, 16. When there is no memory for more, this handle is
      // left out and those already gathered remain.
      if (*Count == capacity) {
        auto *grown = static_cast<EFI_HANDLE *>(
            PoolResize(capacity * sizeof(EFI_HANDLE), (capacity + 8) * sizeof(EFI_HANDLE), result));
        if (grown == NULL) continue;
        result = grown;
        capacity += 8;
      }
      result[(*Count)++] = handle;
    }
    // Buffers made by the firmware go back through its own FreePool; result is the shell's pool
    // memory and is released by the caller.
    if (entries != NULL) LibBootServices->FreePool(entries);
  }
  if (protocols != NULL) LibBootServices->FreePool(protocols);
  return result;
}

// The parents of Device: every handle one of whose protocols Device holds open
// as a child controller.
EFI_HANDLE *ParentsOf(EFI_HANDLE Device, UINTN *Count) {
  *Count = 0;
  EFI_HANDLE *all = NULL;
  UINTN allCount = 0;
  if (EFI_ERROR(LibBootServices->LocateHandleBuffer(AllHandles, NULL, NULL, &allCount, &all))) return NULL;
  // Each handle adds at most one parent, so this size is enough and needs no growth. The extra
  // slot keeps the request above zero bytes.
  EFI_HANDLE *result = static_cast<EFI_HANDLE *>(PoolAllocCleared((allCount + 1) * sizeof(EFI_HANDLE)));
  for (UINTN h = 0; result != NULL && h < allCount; ++h) {
    if (all[h] == Device) continue;
    UINTN childCount = 0;
    // In an entry opened for a child controller, ControllerHandle is the child, hence Agents
    // FALSE. Device is therefore looked for among the controllers and not the agents.
    PoolPtr<EFI_HANDLE> children(OpenersOf(all[h], EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER, FALSE, &childCount));
    for (UINTN c = 0; c < childCount; ++c) {
      if (children[c] == Device) {
        result[(*Count)++] = all[h];
        // Stops at the first hit, so a parent is recorded once.
        break;
      }
    }
  }
  if (all != NULL) LibBootServices->FreePool(all);
  return result;
}

// A driver that manages a device holds it by driver, exclusively, or both: 0x10 | 0x20 = 0x30, of
// which OpenersOf needs one bit.
constexpr UINT32 DriverOpenAttributes = EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE;

// The name that the drivers of Controller give Child (or Controller itself).
[[nodiscard]] EFI_STATUS NameFromDriversOf(EFI_HANDLE Controller, EFI_HANDLE Child, const CHAR8 *Language,
                                           CHAR16 **Name) {
  UINTN count = 0;
  // Agents TRUE gives the drivers themselves. If nothing was found or the query failed, count is 0
  // and the loop is skipped.
  PoolPtr<EFI_HANDLE> drivers(OpenersOf(Controller, DriverOpenAttributes, TRUE, &count));
  for (UINTN i = 0; i < count; ++i) {
    EFI_STATUS status = NameFromDriver(drivers[i], Controller, Child, Language, Name);
    // The first driver with a name wins. A memory failure also ends the search, so that it is not
    // reported as a missing name.
    if (status == EFI_OUT_OF_RESOURCES || !EFI_ERROR(status)) return status;
  }
  return EFI_NOT_FOUND;
}

}  // namespace

// TRUE for a path to a file on such a volume as well, because nodes left over after the device do
// not matter to DpReaches.
BOOLEAN DpReachesFileSystem(const EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  return DpReaches(&EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, DevicePath, NULL);
}

// ShellSetMap takes this as the alternative to a file system, so a disk without a readable volume
// can have a mapping too.
BOOLEAN DpReachesBlockIo(const EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  return DpReaches(&EFI_BLOCK_IO_PROTOCOL_GUID, DevicePath, NULL);
}

// Collects the names of all mappings to Path in list order, joined by ";" as in "fs0:;blk0:". The
// caller releases the text. EFI_NOT_FOUND means no mapping, and EFI_OUT_OF_RESOURCES that the
// names could not be built.
[[nodiscard]] EFI_STATUS MapNamesRead(const EFI_DEVICE_PATH_PROTOCOL *Path, CHAR16 **Names) {
  *Names = NULL;
  if (Path == NULL) return EFI_NOT_FOUND;
  CHAR16 *names = NULL;
  UINTN size = 0;
  // Each text is made once: the path's here, each mapping's kept in its record.
  CHAR16 *pathText = NULL;
  for (ListLink *link = ListFirst(&MapList); !ListIsHead(&MapList, link); link = ListNext(&MapList, link)) {
    // The cast from the link holds only while Link is the first member of MapEntry.
    auto *map = reinterpret_cast<MapEntry *>(link);
    if (map->DevicePath == NULL || DpCompareTextKept(map->DevicePath, &map->DevicePathText, Path, &pathText) != 0)
      continue;
    // The separator goes in front of each name but the first, so none is left at the end. The
    // texts made so far are released before the early return.
    if ((names != NULL && WStrGrowAppend(&names, &size, u";", 0) == NULL) ||
        WStrGrowAppend(&names, &size, map->MapName, 0) == NULL) {
      if (names != NULL) PoolRelease(names);
      if (pathText != NULL) PoolRelease(pathText);
      return EFI_OUT_OF_RESOURCES;
    }
  }
  if (pathText != NULL) PoolRelease(pathText);
  *Names = names;
  return names != NULL ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// NULL here means no mapping or no memory alike; callers that must tell them apart use
// MapNamesRead.
CHAR16 *MapNamesOfDevicePath(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  CHAR16 *names = NULL;
  return EFI_ERROR(MapNamesRead(Path, &names)) ? NULL : names;
}

[[nodiscard]] EFI_STATUS EFIAPI ShellCloseFile(SHELL_FILE_HANDLE FileHandle) {
  if (FileHandle == NULL) return EFI_INVALID_PARAMETER;
  (void)TrackedFileForget(FileHandle);  // untracked handles too
  // The record is dropped while the handle is still valid; once closed, the same address may be
  // given to another file.
  return RawFileClose(FileHandle);
}

// Adds, replaces or, with a NULL DevicePath, removes a mapping. All refusals come before the first
// change, so a refused call leaves the list as it was.
[[nodiscard]] EFI_STATUS EFIAPI ShellSetMap(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, const CHAR16 *Mapping) {
  // The colon is part of the stored name: "fs0:" is accepted, "fs0" is not.
  if (Mapping == NULL || Mapping[0] == 0 || !EndsWith(Mapping, u':')) return EFI_INVALID_PARAMETER;
  if (DevicePath != NULL && !DpReachesFileSystem(DevicePath) && !DpReachesBlockIo(DevicePath))
    return EFI_INVALID_PARAMETER;
  MapEntry *existing = MapByName(Mapping);
  // Removing a name that is not there is an error, while adding a new one is the normal case.
  if (existing == NULL && DevicePath == NULL) return EFI_NOT_FOUND;
  if (existing != NULL) {
    ListUnlink(&existing->Link);
    // "cwd" named a directory on the mapping that is going away.
    if (CurrentMap == existing) {
      // Cleared before the entry is freed, so that CurrentMap does not point at released memory.
      CurrentMap = NULL;
      (void)ShellVariableStore(u"cwd", NULL, TRUE);  // absent already is as good
    }
    MapEntryFree(existing);
  }
  // The old entry is gone by now, so a removal has nothing more to do.
  if (DevicePath == NULL) return EFI_SUCCESS;
  return MapAdd(Mapping, DevicePath, 0, FALSE);
}

// The result is the mapping's own path, not a copy: it must not be freed, and it cannot be counted
// on after the mapping changes.
const EFI_DEVICE_PATH_PROTOCOL *EFIAPI ShellGetDevicePathFromMap(const CHAR16 *Mapping) {
  if (Mapping == NULL) return NULL;
  CHAR16 *name = NULL;
  UINTN size = 0;
  if (WStrGrowAppend(&name, &size, Mapping, 0) == NULL) return NULL;
  // Names are stored with their colon, so "fs0" is looked up as "fs0:". The lookup text is
  // released before the result is tested, as the entry does not refer to it.
  if (!EndsWith(name, u':') && WStrGrowAppend(&name, &size, u":", 0) == NULL) {
    PoolRelease(name);
    return NULL;
  }
  MapEntry *map = MapByName(name);
  PoolRelease(name);
  return map != NULL ? map->DevicePath : NULL;
}

// Hands back all names of the mapping joined by ";", and moves *DevicePath only when there are
// some. A caller that has to free the path must keep its own pointer to the start.
const CHAR16 *EFIAPI ShellGetMapFromDevicePath(EFI_DEVICE_PATH_PROTOCOL **DevicePath) {
  EnvReadStatus = EFI_NOT_FOUND;
  if (DevicePath == NULL || *DevicePath == NULL) return NULL;
  CHAR16 *names = NULL;
  // What a NULL meant stays for the caller, as after GetEnv.
  EnvReadStatus = MapNamesRead(*DevicePath, &names);
  if (names == NULL) return NULL;
  // The pointer moves to the first end node; the path itself is left as it is.
  EFI_DEVICE_PATH_PROTOCOL *node = *DevicePath;
  while (node != NULL && !DpNodeIsAnyEnd(node)) node = DpWalkNext(*DevicePath, node);
  if (node != NULL) *DevicePath = node;
  // The free list takes charge of the names, so the caller does not release the returned text.
  const CHAR16 *kept = FreeListAdd(names);
  if (kept == NULL) EnvReadStatus = EFI_OUT_OF_RESOURCES;
  return kept;
}

CHAR16 *EFIAPI ShellGetFilePathFromDevicePath(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  // Meant to be read only after a NULL result: a path that is found leaves this value standing.
  EnvReadStatus = EFI_NOT_FOUND;
  EFI_HANDLE volume = NULL;
  const EFI_DEVICE_PATH_PROTOCOL *rest = NULL;
  // The whole path is checked first, because FilePathUnder reads the text of a node before it
  // steps past it.
  if (!DpIsWellFormed(Path) || !DpReaches(&EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, Path, &volume, &rest)) return NULL;
  for (ListLink *link = ListFirst(&MapList); !ListIsHead(&MapList, link); link = ListNext(&MapList, link)) {
    auto *map = reinterpret_cast<MapEntry *>(link);
    EFI_HANDLE mapped = NULL;
    // Mappings are matched by volume handle and not by their paths, so a mapping counts when its
    // path leads to the same file system.
    if (!DpReaches(&EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, map->DevicePath, &mapped) || mapped != volume) continue;
    CHAR16 *text = NULL;
    EFI_STATUS status = FilePathUnder(map->MapName, Path, rest, &text);
    if (!EFI_ERROR(status)) return text;
    // Not another mapping's name for want of memory: the first one that fits leads.
    if (status == EFI_OUT_OF_RESOURCES) {
      EnvReadStatus = status;
      return NULL;
    }
  }
  return NULL;
}

// A path with a mapping is translated directly. Any other is completed with the current directory
// and passed to this function once more. *DevicePath is a new path for the caller to release, or
// NULL on failure.
[[nodiscard]] EFI_STATUS DevicePathOfFilePath(const CHAR16 *Path, EFI_DEVICE_PATH_PROTOCOL **DevicePath) {
  if (Path == NULL || DevicePath == NULL) return EFI_INVALID_PARAMETER;
  *DevicePath = NULL;
  const CHAR16 *colon = Path;
  while (*colon != 0 && *colon != u':') ++colon;
  if (*colon == u':') {
    CHAR16 *mapName = NULL;
    UINTN size = 0;
    // The colon belongs to the name: in "fs0:\a" it is at index 3, so 4 characters are taken.
    if (WStrGrowAppend(&mapName, &size, Path, (UINTN)(colon - Path) + 1) == NULL) return EFI_OUT_OF_RESOURCES;
    MapEntry *map = MapByName(mapName);
    PoolRelease(mapName);
    if (map == NULL || map->DevicePath == NULL) return EFI_NOT_FOUND;
    PoolPtr<EFI_DEVICE_PATH_PROTOCOL> copy(DpClone(map->DevicePath));
    if (!copy) return EFI_OUT_OF_RESOURCES;
    EFI_HANDLE volume = NULL;
    // A mapping may also stand for a plain block device; without a file system on it there is no
    // file to name.
    if (!DpReaches(&EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, copy.Get(), &volume)) return EFI_NOT_FOUND;
    // A bare "fs0:" means the root directory, since an empty file name would name nothing.
    const CHAR16 *file = colon[1] != 0 ? colon + 1 : u"\\";
    *DevicePath = DpForFile(volume, file);
    // A node's length field has 16 bits, so after the 4-byte header at most 65531 bytes of text
    // fit. Beyond that more memory would not help, hence the separate status.
    if (*DevicePath != NULL) return EFI_SUCCESS;
    // A name longer than a node holds names no file.
    return WStrBytes(file) + DpNodeHeaderSize > 0xFFFF ? EFI_NOT_FOUND : EFI_OUT_OF_RESOURCES;
  }
  const CHAR16 *current = ShellGetCurDir(NULL);
  // The NULL alone does not say why, so a lack of memory is read from EnvReadStatus and passed on.
  if (current == NULL) return EnvReadStatus == EFI_OUT_OF_RESOURCES ? EnvReadStatus : EFI_NOT_FOUND;
  CHAR16 *full = NULL;
  UINTN size = 0;
  if (Path[0] == u'\\') {
    full = CurrentRoot(current);
    if (full == NULL) return EFI_OUT_OF_RESOURCES;
    // CurrentRoot gives no size back, but the append below needs one for the buffer it grows. The
    // leading "\" is then skipped, as PathJoin puts in its own.
    size = WStrBytes(full);
    ++Path;
  } else if (WStrGrowAppend(&full, &size, current, 0) == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (PathJoin(&full, &size, Path) == NULL) {
    PoolRelease(full);
    return EFI_OUT_OF_RESOURCES;
  }
  // Only a full path with its mapping goes on: no second relative round.
  BOOLEAN mapped = FALSE;
  for (const CHAR16 *c = full; *c != 0 && !mapped; ++c) mapped = *c == u':';
  // full has a colon here, so the inner call takes the first branch and the recursion ends after
  // one step.
  EFI_STATUS status = mapped ? DevicePathOfFilePath(full, DevicePath) : EFI_NOT_FOUND;
  PoolRelease(full);
  return status;
}

EFI_DEVICE_PATH_PROTOCOL *EFIAPI ShellGetDevicePathFromFilePath(const CHAR16 *Path) {
  EFI_DEVICE_PATH_PROTOCOL *result = NULL;
  // What a NULL meant stays for the caller (ShellDevicePathRead).
  EnvReadStatus = DevicePathOfFilePath(Path, &result);
  return result;
}

// Tries the names given by drivers first and the device path's text last, each only if its flag is
// set. With both flags, a missing driver name falls through to the text; a memory failure does
// not. The name returned is the caller's to free.
[[nodiscard]] EFI_STATUS EFIAPI ShellGetDeviceName(EFI_HANDLE DeviceHandle, EFI_SHELL_DEVICE_NAME_FLAGS Flags,
                                                   const CHAR8 *Language, CHAR16 **BestDeviceName) {
  if (BestDeviceName == NULL || DeviceHandle == NULL ||
      (Flags & (DeviceNameByComponentName | DeviceNameByDevicePath)) == 0)
    return EFI_INVALID_PARAMETER;
  *BestDeviceName = NULL;
  if ((Flags & DeviceNameByComponentName) != 0) {
    CHAR16 *name = NULL;
    // With a NULL child the drivers are asked for the name of the controller itself.
    EFI_STATUS status = NameFromDriversOf(DeviceHandle, NULL, Language, &name);
    if (status == EFI_OUT_OF_RESOURCES) return status;
    if (EFI_ERROR(status)) {
      UINTN count = 0;
      // A device made by a bus driver may be named only there, so the drivers of each parent are
      // asked about it as their child. The search ends with the first name.
      PoolPtr<EFI_HANDLE> parents(ParentsOf(DeviceHandle, &count));
      for (UINTN i = 0; i < count && EFI_ERROR(status); ++i) {
        status = NameFromDriversOf(parents[i], DeviceHandle, Language, &name);
        if (status == EFI_OUT_OF_RESOURCES) return status;
      }
    }
    if (!EFI_ERROR(status)) {
      // The driver keeps its own text, so the caller is given a copy it can free.
      if (WStrGrowAppend(BestDeviceName, NULL, name, 0) == NULL) return EFI_OUT_OF_RESOURCES;
      return EFI_SUCCESS;
    }
  }
  if ((Flags & DeviceNameByDevicePath) == 0) return EFI_NOT_FOUND;
  EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *toText = NULL;
  EFI_DEVICE_PATH_PROTOCOL *path = NULL;
  // The text needs both the converter and a device path on the handle; without either there is no
  // name to give.
  if (EFI_ERROR(LibBootServices->LocateProtocol(&EFI_DEVICE_PATH_TO_TEXT_PROTOCOL_GUID, NULL,
                                                reinterpret_cast<VOID **>(&toText))) ||
      EFI_ERROR(LibBootServices->OpenProtocol(DeviceHandle, &EFI_DEVICE_PATH_PROTOCOL_GUID,
                                              reinterpret_cast<VOID **>(&path), LibImageHandle, NULL,
                                              EFI_OPEN_PROTOCOL_GET_PROTOCOL)))
    return EFI_NOT_FOUND;
  *BestDeviceName = toText->ConvertDevicePathToText(path, TRUE, TRUE);
  return *BestDeviceName != NULL ? EFI_SUCCESS : EFI_NOT_FOUND;
}

[[nodiscard]] EFI_STATUS EFIAPI ShellOpenRoot(const EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                              SHELL_FILE_HANDLE *FileHandle) {
  if (FileHandle == NULL) return EFI_INVALID_PARAMETER;
  EFI_HANDLE volume = NULL;
  // A NULL DevicePath is caught here as well, as DpReaches answers FALSE for it.
  if (!DpReaches(&EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, DevicePath, &volume)) return EFI_NOT_FOUND;
  return ShellOpenRootByHandle(volume, FileHandle);
}

[[nodiscard]] EFI_STATUS EFIAPI ShellOpenRootByHandle(EFI_HANDLE DeviceHandle, SHELL_FILE_HANDLE *FileHandle) {
  if (FileHandle == NULL) return EFI_INVALID_PARAMETER;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *volume = NULL;
  EFI_DEVICE_PATH_PROTOCOL *path = NULL;
  // The file system opens the root, and the device path is what its mapping names are looked up
  // by, so a handle that lacks either is refused.
  if (EFI_ERROR(LibBootServices->OpenProtocol(DeviceHandle, &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID,
                                              reinterpret_cast<VOID **>(&volume), LibImageHandle, NULL,
                                              EFI_OPEN_PROTOCOL_GET_PROTOCOL)) ||
      EFI_ERROR(LibBootServices->OpenProtocol(DeviceHandle, &EFI_DEVICE_PATH_PROTOCOL_GUID,
                                              reinterpret_cast<VOID **>(&path), LibImageHandle, NULL,
                                              EFI_OPEN_PROTOCOL_GET_PROTOCOL)))
    return EFI_NOT_FOUND;
  EFI_FILE_PROTOCOL *root = NULL;
  EFI_STATUS status = volume->OpenVolume(volume, &root);
  if (EFI_ERROR(status)) return status;
  // Only a memory failure counts as an error below. A volume with no mapping leaves found NULL,
  // and its root is recorded without names.
  CHAR16 *found = NULL;
  // A root recorded without its names would list its files under none.
  if (MapNamesRead(path, &found) == EFI_OUT_OF_RESOURCES) {
    root->Close(root);
    return EFI_OUT_OF_RESOURCES;
  }
  // The names are released when this function returns, so TrackedFileWrap must not rely on this
  // buffer afterwards.
  PoolPtr<CHAR16> names(found);
  *FileHandle = TrackedFileWrap(root, names.Get());
  // A root that cannot be recorded is not handed out; it is closed directly, since no record of it
  // exists yet.
  if (*FileHandle == NULL) {
    root->Close(root);
    return EFI_OUT_OF_RESOURCES;
  }
  return status;
}
