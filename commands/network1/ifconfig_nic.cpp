// ifconfig's interfaces and their IPv4 settings: the list of managed-network
// interfaces with names, hardware addresses and media flags, and the settings
// record of "EfiNicIp4ConfigVariable" read and written through HII config
// routing with a request that names the driver handle's device path.

#include "commands/network1/network1.h"
#include "uefi/hii_config.h"
#include "utility/device_path.h"
#include "utility/library.h"
#include "utility/memory.h"
#include "utility/pool.h"
#include "utility/print.h"
#include "utility/string.h"

namespace {

// Builds the list ifconfig works on and moves each interface's settings record between memory and
// its driver. For each managed-network handle, IfConfigNicListBuild reads address and media state
// through a temporary child, makes a request string that names the driver handle's path, and turns
// the answer into a fixed-size byte window, from which IfConfigSettingsCopy takes a pool copy.
// IfConfigNicConfigWrite goes the opposite way with the same request. It uses the routing protocol
// the build found, so a successful build must come first.
constexpr EFI_GUID NicIp4ConfigGuid = {0xd8944553, 0xc4dd, 0x41f4, {0x9b, 0x30, 0xe1, 0x39, 0x7c, 0xfb, 0x26, 0x7b}};
constexpr const CHAR16 *NicIp4ConfigName = u"EfiNicIp4ConfigVariable";
// Room after the header for "&OFFSET=...&WIDTH=..." and the terminator.
constexpr UINTN RangeRoom = 64;

EFI_HII_CONFIG_ROUTING_PROTOCOL *IfConfigRouting = NULL;

// Child belongs to Controller when it is listed as having the protocol open there with
// BY_CHILD_CONTROLLER. A failed query and a missing entry both give EFI_UNSUPPORTED.
EFI_STATUS IfConfigChildTest(EFI_HANDLE Controller, EFI_HANDLE Child, const EFI_GUID *ProtocolGuid) {
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *entries = NULL;
  UINTN count = 0;
  if (EFI_ERROR(LibBootServices->OpenProtocolInformation(Controller, ProtocolGuid, &entries, &count)))
    return EFI_UNSUPPORTED;
  PoolPtr<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY> owned(entries);
  for (UINTN i = 0; i < count; ++i)
    if (entries[i].ControllerHandle == Child && (entries[i].Attributes & EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) != 0)
      return EFI_SUCCESS;
  return EFI_UNSUPPORTED;
}

// Looks for the config access handle that is a child of NicHandle and also has a vendor node with
// NicIp4ConfigGuid in its device path; the first that passes both tests is taken.
EFI_STATUS IfConfigAccessHandleFind(EFI_HANDLE NicHandle, EFI_HANDLE *AccessHandle) {
  UINTN count = 0;
  EFI_HANDLE *handles = NULL;
  EFI_STATUS status =
      LibBootServices->LocateHandleBuffer(ByProtocol, &EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID, NULL, &count, &handles);
  if (EFI_ERROR(status)) return status;
  PoolPtr<EFI_HANDLE> owned(handles);
  for (UINTN i = 0; i < count; ++i) {
    if (EFI_ERROR(IfConfigChildTest(NicHandle, handles[i], &EFI_MANAGED_NETWORK_SERVICE_BINDING_PROTOCOL_GUID)))
      continue;
    EFI_DEVICE_PATH_PROTOCOL *path = NULL;
    if (EFI_ERROR(LibBootServices->HandleProtocol(handles[i], &EFI_DEVICE_PATH_PROTOCOL_GUID,
                                                  reinterpret_cast<VOID **>(&path))) ||
        !DpIsWellFormed(path))
      continue;
    // Starts at the second node and stops at the first end node of either kind, so only the first
    // instance of a multi-instance path is searched.
    for (const EFI_DEVICE_PATH_PROTOCOL *node = DpNodeAfter(path); !DpNodeIsEndEntire(node); node = DpNodeAfter(node)) {
      if (DpNodeIsAnyEnd(node)) break;
      // The size test comes before the compare: a 4-byte header and a 16-byte GUID need 20 bytes,
      // and a shorter node would be read past its end.
      if (DpNodeType(node) == HARDWARE_DEVICE_PATH && DpNodeSubType(node) == HW_VENDOR_DP &&
          DpNodeSize(node) >= 4 + sizeof(EFI_GUID) &&
          MemCompareBytes(reinterpret_cast<const UINT8 *>(node) + 4, &NicIp4ConfigGuid, sizeof(EFI_GUID)) == 0) {
        *AccessHandle = handles[i];
        return EFI_SUCCESS;
      }
    }
  }
  return EFI_NOT_FOUND;
}

EFI_HANDLE IfConfigDriverHandle(EFI_HANDLE NicHandle) {
  EFI_HANDLE access = NULL;
  // With no such access handle the interface's own handle serves, and the request then names its
  // path.
  return EFI_ERROR(IfConfigAccessHandleFind(NicHandle, &access)) ? NicHandle : access;
}

// Reads the interface's simple-network mode through a temporary managed-network child.
EFI_STATUS IfConfigSnpModeRead(EFI_HANDLE NicHandle, EFI_SIMPLE_NETWORK_MODE *Mode) {
  EFI_HANDLE child = NULL;
  EFI_STATUS status =
      ServiceChildMake(NicHandle, LibImageHandle, &EFI_MANAGED_NETWORK_SERVICE_BINDING_PROTOCOL_GUID, &child);
  if (EFI_ERROR(status)) return status;
  EFI_MANAGED_NETWORK_PROTOCOL *mnp = NULL;
  status = LibBootServices->HandleProtocol(child, &EFI_MANAGED_NETWORK_PROTOCOL_GUID, reinterpret_cast<VOID **>(&mnp));
  if (!EFI_ERROR(status)) {
    status = mnp->GetModeData(mnp, NULL, Mode);
    if (status == EFI_NOT_STARTED) status = EFI_SUCCESS;  // an unconfigured child still reports the mode
  }
  (void)ServiceChildDrop(NicHandle, LibImageHandle, &EFI_MANAGED_NETWORK_SERVICE_BINDING_PROTOCOL_GUID,
                         child);  // the mode read is what counts
  return status;
}

// The request for the whole window of the driver handle's record (NULL when
// the header cannot be made).
CHAR16 *IfConfigRequestMake(EFI_HANDLE DriverHandle) {
  PoolPtr<CHAR16> header(IfConfigHeaderMake(&NicIp4ConfigGuid, NicIp4ConfigName, DriverHandle));
  if (!header) return NULL;
  const UINTN length = WStrLength(header.Get());
  // The 64 characters of RangeRoom are ample: 15 for &OFFSET= and &WIDTH=, at most 8 hex digits
  // for each number and the terminator make 32.
  CHAR16 *request = static_cast<CHAR16 *>(PoolAllocCleared((length + RangeRoom) * sizeof(CHAR16)));
  if (request == NULL) return NULL;
  WStrCopy(request, header.Get());
  (void)IfConfigRangeAppend(request + length, 0, NicIp4Window);  // the count is not needed here
  return request;
}

// A pool copy of the record in a window, its route table pointing at its own routes.
NicIp4Settings *IfConfigSettingsCopy(const UINT8 *Window) {
  const NicIp4Settings *record = reinterpret_cast<const NicIp4Settings *>(Window);
  UINT32 routes = record->Ip4Info.RouteTableSize;
  if (routes > NicIp4RouteCapacity) routes = NicIp4RouteCapacity;  // nothing past the window is read
  NicIp4Settings *copy = static_cast<NicIp4Settings *>(PoolAllocCleared(NicIp4SettingsSize(routes)));
  if (copy == NULL) return NULL;
  MemCopyBytes(copy, Window, NicIp4SettingsSize(routes));
  // The copy brought in the stored count and a pointer valid only for whoever wrote the record, so
  // both are set again: to the limited count and to the routes behind the copy.
  copy->Ip4Info.RouteTableSize = routes;
  copy->Ip4Info.RouteTable = reinterpret_cast<EFI_IP4_ROUTE_TABLE *>(copy + 1);
  return copy;
}

}  // namespace

// Works in place and changes A to F only between = and &, so the keywords keep their capitals:
// &OFFSET=1C becomes &OFFSET=1c.
CHAR16 *IfConfigValuesLowerCase(CHAR16 *String) {
  BOOLEAN inValue = FALSE;
  for (CHAR16 *p = String; *p != 0; ++p) {
    if (*p == u'=') {
      inValue = TRUE;
    } else if (*p == u'&') {
      inValue = FALSE;
    } else if (inValue && *p >= u'A' && *p <= u'F') {
      *p = (CHAR16)(*p - u'A' + u'a');
    }
  }
  return String;
}

CHAR16 *IfConfigHeaderMake(const EFI_GUID *Guid, const CHAR16 *Name, EFI_HANDLE DriverHandle) {
  EFI_DEVICE_PATH_PROTOCOL *path = NULL;
  if (EFI_ERROR(LibBootServices->HandleProtocol(DriverHandle, &EFI_DEVICE_PATH_PROTOCOL_GUID,
                                                reinterpret_cast<VOID **>(&path))))
    return NULL;
  const UINTN pathSize = DpTotalSize(path);
  if (pathSize == 0) return NULL;
  const UINTN nameLength = WStrLength(Name);
  // Exactly the room needed. In characters it is 5 + 32 for the GUID, 6 + 4 per name character, 6
  // + 2 per path byte and 1 for the terminator, at 2 bytes each. A 23-character name and a 40-byte
  // path give 444 bytes, or 222 characters. A change to the pieces below must change this sum too.
  const UINTN bytes = (2 * nameLength + pathSize + 25) * 4;
  CHAR16 *header = static_cast<CHAR16 *>(PoolAllocCleared(bytes));
  if (header == NULL) return NULL;
  CHAR16 *p = header;
  const UINTN chars = bytes / sizeof(CHAR16);
  auto put = [&](const CHAR16 *format, UINT32 value) {
    // Each call gets the room that is left and moves p onto the new terminator, which the next
    // piece overwrites.
    p += WStrFormat(p, (chars - (UINTN)(p - header)) * sizeof(CHAR16), format, value);
  };
  WStrCopy(p, u"GUID=");
  p += 5;
  const UINT8 *guid = reinterpret_cast<const UINT8 *>(Guid);
  // The bytes go out in memory order, so a first GUID field of 0xd8944553 is written as 534594d8.
  for (UINTN i = 0; i < sizeof(EFI_GUID); ++i) put(u"%02x", guid[i]);
  WStrCopy(p, u"&NAME=");
  p += 6;
  for (UINTN i = 0; i < nameLength; ++i) put(u"%04x", Name[i]);
  WStrCopy(p, u"&PATH=");
  p += 6;
  const UINT8 *pathBytes = reinterpret_cast<const UINT8 *>(path);
  for (UINTN i = 0; i < pathSize; ++i) put(u"%02x", pathBytes[i]);
  return IfConfigValuesLowerCase(header);
}

UINTN IfConfigRangeAppend(CHAR16 *End, UINTN Offset, UINTN Width) {
  const UINTN length = WStrFormat(End, RangeRoom * sizeof(CHAR16), u"&OFFSET=%x&WIDTH=%x", (UINT32)Offset, (UINT32)Width);
  IfConfigValuesLowerCase(End);
  return length;
}

VOID IfConfigNicListFree(ListLink *List) {
  while (!ListHasNoEntries(List)) {
    IfConfigNic *nic = reinterpret_cast<IfConfigNic *>(ListFirst(List));
    // Unlinked before the release, as the link lives inside the record. The route table is part of
    // the Settings block and needs no release of its own.
    ListUnlink(&nic->Link);
    PoolRelease(nic->Settings);
    PoolRelease(nic);
  }
}

EFI_STATUS IfConfigNicListBuild(ListLink *List) {
  ListInit(List);
  if (EFI_ERROR(LibBootServices->LocateProtocol(&EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID, NULL,
                                                reinterpret_cast<VOID **>(&IfConfigRouting))) ||
      IfConfigRouting == NULL)
    return EFI_NOT_FOUND;
  UINTN count = 0;
  EFI_HANDLE *handles = NULL;
  if (EFI_ERROR(LibBootServices->LocateHandleBuffer(ByProtocol, &EFI_MANAGED_NETWORK_SERVICE_BINDING_PROTOCOL_GUID,
                                                    NULL, &count, &handles)) ||
      count == 0) {
    PoolRelease(handles);
    return EFI_NOT_FOUND;
  }
  PoolPtr<EFI_HANDLE> owned(handles);
  // The loop index becomes the number in the name and is shared by both prefixes: a type 1 handle
  // followed by one of another type gives eth0 and unk1. The type stays 0, hence unk, when the
  // mode can't be read.
  for (UINTN i = 0; i < count; ++i) {
    PoolPtr<CHAR16> request(IfConfigRequestMake(IfConfigDriverHandle(handles[i])));
    // This owner frees the record on an early return; the interfaces already on the list are left
    // to the caller.
    PoolPtr<IfConfigNic> nic(static_cast<IfConfigNic *>(PoolAllocCleared(sizeof(IfConfigNic))));
    if (!nic) return EFI_OUT_OF_RESOURCES;
    nic->Handle = handles[i];
    EFI_SIMPLE_NETWORK_MODE mode = {};
    if (!EFI_ERROR(IfConfigSnpModeRead(handles[i], &mode))) {
      nic->Address.Type = mode.IfType;
      // Limited to 32 bytes, the size of the EFI_MAC_ADDRESS copied from.
      nic->Address.Length = (UINT8)(mode.HwAddressSize > 32 ? 32 : mode.HwAddressSize);
      MemCopyBytes(nic->Address.Bytes, &mode.CurrentAddress, nic->Address.Length);
      nic->MediaPresentSupported = mode.MediaPresentSupported;
      nic->MediaPresent = mode.MediaPresent;
    }
    (void)WStrFormat(nic->Name, 32 * sizeof(CHAR16), nic->Address.Type == 1 ? u"eth%d" : u"unk%d",
                     (UINT32)i);  // a short name always fits
    // Settings that could not be read for memory are no "not configured".
    if (!request) {
      VOID *path = NULL;
      if (!EFI_ERROR(LibBootServices->HandleProtocol(IfConfigDriverHandle(handles[i]), &EFI_DEVICE_PATH_PROTOCOL_GUID,
                                                     &path)))
        return EFI_OUT_OF_RESOURCES;  // the request needs only the path and memory
    } else {
      EFI_STRING result = NULL;
      const CHAR16 *progress = NULL;
      // A failure other than lack of memory leaves Settings NULL, which IfConfigNicShow reports as
      // not configured.
      const EFI_STATUS extracted = IfConfigRouting->ExtractConfig(IfConfigRouting, request.Get(), &progress, &result);
      if (extracted == EFI_OUT_OF_RESOURCES) return EFI_OUT_OF_RESOURCES;
      if (!EFI_ERROR(extracted) && result != NULL) {
        PoolPtr<CHAR16> owner(result);
        PoolPtr<UINT8> window(static_cast<UINT8 *>(PoolAllocCleared(NicIp4Window)));
        if (!window) return EFI_OUT_OF_RESOURCES;
        UINTN size = NicIp4Window;
        const EFI_STATUS converted = IfConfigRouting->ConfigToBlock(IfConfigRouting, result, window.Get(), &size, &progress);
        if (converted == EFI_OUT_OF_RESOURCES) return EFI_OUT_OF_RESOURCES;
        if (!EFI_ERROR(converted)) {
          nic->Settings = IfConfigSettingsCopy(window.Get());
          if (nic->Settings == NULL) return EFI_OUT_OF_RESOURCES;
        }
      }
    }
    // Ownership passes to the list as the last step, so the list does not hold a half-filled
    // entry.
    ListPushBack(List, &nic.Release()->Link);
  }
  return EFI_SUCCESS;
}

// Returns a plain number, 0 for success, which callers use as the shell result and pass to EFIERR
// for their messages. NULL Settings leave the window all zeros, which clears the stored record.
UINT32 IfConfigNicConfigWrite(const IfConfigNic *Nic, const NicIp4Settings *Settings) {
  PoolPtr<CHAR16> request(IfConfigRequestMake(IfConfigDriverHandle(Nic->Handle)));
  PoolPtr<UINT8> window(static_cast<UINT8 *>(PoolAllocCleared(NicIp4Window)));
  if (!request || !window) return 9;
  if (Settings != NULL) {
    UINTN routes = Settings->Ip4Info.RouteTableSize;
    if (routes > NicIp4RouteCapacity) routes = NicIp4RouteCapacity;
    // Record and routes are copied as one run, so the routes must lie right behind the record. The
    // RouteTable pointer copied along is an address in the caller's block; IfConfigSettingsCopy
    // replaces it on the way back.
    MemCopyBytes(window.Get(), Settings, NicIp4SettingsSize(routes));
  }
  EFI_STRING config = NULL;
  const CHAR16 *progress = NULL;
  if (EFI_ERROR(IfConfigRouting->BlockToConfig(IfConfigRouting, request.Get(), window.Get(), NicIp4Window, &config,
                                               &progress)) ||
      config == NULL)
    return 14;
  PoolPtr<CHAR16> owner(config);
  // The string carries the driver's path from the request, which is how RouteConfig finds the
  // driver to receive it.
  if (EFI_ERROR(IfConfigRouting->RouteConfig(IfConfigRouting, config, &progress))) return 15;
  return 0;
}
