// The configuration protocols of a NIC: the older IPv4 one's GetData (the
// address in force and its routes) and IPv6's interface information.

#include "host/machine/network/network_internal.h"

namespace host::network::detail {

// Reports a NIC's addresses through the two configuration protocols and refuses to change them.
// Both GetData calls work alike: they compute the size needed, return it with EFI_BUFFER_TOO_SMALL
// if the buffer is short or null, and otherwise write a record followed by its array. The record's
// pointer leads into the caller's own buffer, so there is nothing separate to free.
EFI_STATUS EFIAPI Ip4ConfigStart(EFI_IP4_CONFIG_PROTOCOL *, EFI_EVENT, EFI_EVENT) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI Ip4ConfigStop(EFI_IP4_CONFIG_PROTOCOL *) { return EFI_UNSUPPORTED; }

// The address in force with its routes; EFI_NOT_STARTED while there is none.
EFI_STATUS EFIAPI Ip4ConfigGetData(EFI_IP4_CONFIG_PROTOCOL *This, UINTN *Size, EFI_IP4_IPCONFIG_DATA *Data) {
  if (!This || !Size) return EFI_INVALID_PARAMETER;
  const Nic &nic = *reinterpret_cast<Ip4ConfigInstance *>(This)->Owner;
  if (!nic.HasAddress) return EFI_NOT_STARTED;
  std::vector<EFI_IP4_ROUTE_TABLE> routes;
  EFI_IP4_ROUTE_TABLE subnet{};
  for (int i = 0; i < 4; ++i) {
    reinterpret_cast<UINT8 *>(&subnet.SubnetAddress)[i] = nic.Ip[i] & nic.Mask[i];
    reinterpret_cast<UINT8 *>(&subnet.SubnetMask)[i] = nic.Mask[i];
  }
  routes.push_back(subnet);
  if (!IsZero4(nic.Gateway)) {
    // The default route keeps a zero subnet and mask, which match any destination.
    EFI_IP4_ROUTE_TABLE def{};
    std::memcpy(&def.GatewayAddress, nic.Gateway.data(), 4);
    routes.push_back(def);
  }
  const UINTN need = sizeof(EFI_IP4_IPCONFIG_DATA) + routes.size() * sizeof(EFI_IP4_ROUTE_TABLE);
  if (*Size < need || !Data) {
    *Size = need;
    return EFI_BUFFER_TOO_SMALL;
  }
  *Size = need;
  std::memcpy(&Data->StationAddress, nic.Ip.data(), 4);
  std::memcpy(&Data->SubnetMask, nic.Mask.data(), 4);
  Data->RouteTableSize = static_cast<UINT32>(routes.size());
  // The routes begin right after the record, so a copy of the buffer would still point into the
  // old one.
  Data->RouteTable = reinterpret_cast<EFI_IP4_ROUTE_TABLE *>(Data + 1);
  std::memcpy(Data->RouteTable, routes.data(), routes.size() * sizeof(EFI_IP4_ROUTE_TABLE));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Ip6ConfigSetData(EFI_IP6_CONFIG_PROTOCOL *, EFI_IP6_CONFIG_DATA_TYPE, UINTN, const VOID *) {
  return EFI_WRITE_PROTECTED;
}
EFI_STATUS EFIAPI Ip6ConfigNotify(EFI_IP6_CONFIG_PROTOCOL *, EFI_IP6_CONFIG_DATA_TYPE, EFI_EVENT) {
  return EFI_UNSUPPORTED;
}

// Interface information: the record, then its address entries in the same buffer.
EFI_STATUS EFIAPI Ip6ConfigGetData(EFI_IP6_CONFIG_PROTOCOL *This, EFI_IP6_CONFIG_DATA_TYPE Type, UINTN *Size,
                                   VOID *Data) {
  if (!This || !Size) return EFI_INVALID_PARAMETER;
  const Nic &nic = *reinterpret_cast<Ip6ConfigInstance *>(This)->Owner;
  // Interface information is the single data type answered here.
  if (Type != Ip6ConfigDataTypeInterfaceInfo) return EFI_NOT_FOUND;
  if (nic.D.Ip6.empty()) return EFI_NOT_STARTED;
  const UINTN need = sizeof(EFI_IP6_CONFIG_INTERFACE_INFO) + nic.D.Ip6.size() * sizeof(EFI_IP6_ADDRESS_INFO);
  if (*Size < need || !Data) {
    *Size = need;
    return EFI_BUFFER_TOO_SMALL;
  }
  *Size = need;
  auto *info = static_cast<EFI_IP6_CONFIG_INTERFACE_INFO *>(Data);
  // Fields not set below, such as the route table's, read as zero or null.
  std::memset(info, 0, need);
  // Uses the last digit of the index, so NIC 12 is named eth2.
  const std::u16string name = u"eth" + std::u16string(1, static_cast<char16_t>(u'0' + nic.Index % 10));
  // Copies the terminator too, at two bytes a character.
  std::memcpy(info->Name, name.c_str(), (name.size() + 1) * 2);
  info->IfType = nic.D.IfType;
  info->HwAddressSize = 6;
  std::memcpy(&info->HwAddress, nic.D.Mac.data(), 6);
  info->AddressInfoCount = static_cast<UINT32>(nic.D.Ip6.size());
  info->AddressInfo = reinterpret_cast<EFI_IP6_ADDRESS_INFO *>(info + 1);
  for (size_t i = 0; i < nic.D.Ip6.size(); ++i) {
    std::memcpy(&info->AddressInfo[i].Address, nic.D.Ip6[i].data(), 16);
    // Each address is reported with a 64-bit prefix, whatever the address.
    info->AddressInfo[i].PrefixLength = 64;
  }
  return EFI_SUCCESS;
}

EFI_IP4_CONFIG_PROTOCOL Ip4ConfigMembers() { return {Ip4ConfigStart, Ip4ConfigStop, Ip4ConfigGetData}; }
// Ip6ConfigNotify fills both the register and the unregister slot.
EFI_IP6_CONFIG_PROTOCOL Ip6ConfigMembers() {
  return {Ip6ConfigSetData, Ip6ConfigGetData, Ip6ConfigNotify, Ip6ConfigNotify};
}

}  // namespace host::network::detail
