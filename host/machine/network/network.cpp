// The in-process network: NIC handles with managed-network, IPv4 and IPv6
// service bindings and configuration protocols, the peers that answer echo
// requests, and the CPU architecture protocol's timer.
//
// Time: everything happens on the virtual clock. A transmitted packet's token
// completes, a peer's reply arrives and DHCP finishes when the clock reaches
// their moment (one firmware timer carries them all), and Poll moves the clock
// on by a millisecond, so a command that polls while it waits never blocks.

#include "host/machine/network/network.h"

#include "host/machine/network/network_internal.h"
#include "uefi/hii_config.h"

namespace host::network {

// Turns the loaded description into NIC objects and firmware handles, and keeps each NIC's IPv4
// state in step with its stored settings window. Install builds the device paths, installs the
// protocols and writes the first window; ApplySettings derives address, mask, gateway and the DHCP
// flag from it, there and again whenever NicSettingsStore replaces it. gNics owns the NICs and
// gLive tells which children still exist; Drop, registered as a stop hook, frees the objects and
// empties both.
bool NetworkLoad(const toml::node &section, MachineReader &reader);
void NetworkClear();

// Carries pile up in the upper half until OnesFold. An odd last byte counts as the high half of a
// word: 01 02 03 gives 0x0102 + 0x0300 = 0x0402. Sums can therefore be chained through `sum` only
// while every piece but the last has an even size.
uint32_t OnesSum(const uint8_t *data, size_t size, uint32_t sum) {
  for (size_t i = 0; i + 1 < size; i += 2) sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
  if (size & 1) sum += static_cast<uint32_t>(data[size - 1] << 8);
  return sum;
}

// The loop is needed because adding the carry can carry again: 0x1FFFF becomes 0x10000, then 1.
uint16_t OnesFold(uint32_t sum) {
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(sum);
}

// The record holds a route pointer, so its offsets depend on the pointer width.
const SettingsLayout &NativeSettingsLayout() { return sizeof(void *) == 8 ? kSettingsX64 : kSettingsIa32; }

Ip4Settings SettingsDecode(const std::vector<uint8_t> &window, const SettingsLayout &layout) {
  Ip4Settings s;
  std::vector<uint8_t> w = window;
  // A short window is padded with zeros and a long one cut, so the fixed offsets below stay in
  // range.
  w.resize(layout.Window, 0);
  std::memcpy(&s.IfType, &w[0], 2);
  s.HwLength = w[2];
  std::memcpy(s.Hw.data(), &w[3], 32);
  std::memcpy(&s.Source, &w[36], 4);
  s.Permanent = w[40] != 0;
  std::memcpy(s.Ip.data(), &w[layout.Ip4Info], 4);
  std::memcpy(s.Mask.data(), &w[layout.Ip4Info + 4], 4);
  uint32_t count = 0;
  std::memcpy(&count, &w[layout.RouteCount], 4);
  // The count comes from stored bytes, and the clamp keeps the reads inside the window: in the x64
  // layout route 15 starts at 72 + 12 * 15 = 252 and ends at 264, the window's size.
  count = std::min<uint32_t>(count, 16);  // what the window holds
  for (uint32_t i = 0; i < count; ++i) {
    Route4 r;
    const uint8_t *at = &w[layout.Routes + 12 * i];
    std::memcpy(r.Subnet.data(), at, 4);
    std::memcpy(r.Mask.data(), at + 4, 4);
    std::memcpy(r.Gateway.data(), at + 8, 4);
    s.Routes.push_back(r);
  }
  return s;
}

// The inverse of SettingsDecode. Routes after the sixteenth are dropped, and the bytes between the
// route count and the routes, where the pointer lies, stay zero.
std::vector<uint8_t> SettingsEncode(const Ip4Settings &s, const SettingsLayout &layout) {
  std::vector<uint8_t> w(layout.Window, 0);
  std::memcpy(&w[0], &s.IfType, 2);
  w[2] = s.HwLength;
  std::memcpy(&w[3], s.Hw.data(), 32);
  std::memcpy(&w[36], &s.Source, 4);
  w[40] = s.Permanent ? 1 : 0;
  std::memcpy(&w[layout.Ip4Info], s.Ip.data(), 4);
  std::memcpy(&w[layout.Ip4Info + 4], s.Mask.data(), 4);
  const uint32_t count = static_cast<uint32_t>(std::min<size_t>(s.Routes.size(), 16));
  std::memcpy(&w[layout.RouteCount], &count, 4);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t *at = &w[layout.Routes + 12 * i];
    std::memcpy(at, s.Routes[i].Subnet.data(), 4);
    std::memcpy(at + 4, s.Routes[i].Mask.data(), 4);
    std::memcpy(at + 8, s.Routes[i].Gateway.data(), 4);
  }
  return w;
}

namespace detail {

std::vector<Nic *> gNics;
std::set<void *> gLive;

// Everything derived from an earlier record is reset first, so an early return or an unknown
// Source leaves the NIC without an address. Raising the generation lets a DHCP run begun under the
// old settings be told from a new one.
void ApplySettings(Nic &nic) {
  nic.HasAddress = false;
  nic.Dhcp = false;
  nic.DhcpStarted = false;
  ++nic.DhcpGeneration;
  nic.Ip = nic.Mask = nic.Gateway = {};
  if (nic.Window.empty()) return;  // no settings: IPv4 never gets an address
  const Ip4Settings s = SettingsDecode(nic.Window, NativeSettingsLayout());
  if (s.Source == 1) {
    nic.Ip = s.Ip;
    nic.Mask = s.Mask;
    // A route with zero subnet and zero mask is the default route; if there are several, the last
    // one sets the gateway.
    for (const Route4 &r : s.Routes)
      if (IsZero4(r.Subnet) && IsZero4(r.Mask)) nic.Gateway = r.Gateway;
    nic.HasAddress = !IsZero4(nic.Ip);
  } else if (s.Source == 0) {
    // This only records the wish for DHCP; HasAddress stays false until a DHCP run gives the NIC
    // an address.
    nic.Dhcp = true;
  }
}

bool Routable4(const Nic &nic, const Addr4 &station, const Addr4 &mask, const Addr4 &to) {
  if (to == Addr4{255, 255, 255, 255} || Multicast4(to)) return true;
  if (((Be(to) ^ Be(station)) & Be(mask)) == 0) return true;
  return !IsZero4(nic.Gateway);
}

// The source an IPv6 packet to `to` leaves from; false when the interface has none.
bool Source6(const Nic &nic, const Addr6 &to, Addr6 *source) {
  // Multicast counts as local up to scope 2, the low four bits of the second byte: ff02::1 leaves
  // from a link-local address, ff05::2 from one that is not. Among suitable addresses the first in
  // the description wins.
  const bool local = LinkLocal6(to) || (to[0] == 0xFF && (to[1] & 0x0F) <= 2);
  for (const Addr6 &a : nic.D.Ip6)
    if (LinkLocal6(a) == local) {
      *source = a;
      return true;
    }
  return false;
}

// ICMPv6 also covers a pseudo-header: both addresses, the length and next header 58. These pieces
// have even sizes, so the message, which may be odd, has to be summed last. The checksum field
// must be zero when computing; over a message that already holds a correct checksum the result is
// 0.
uint16_t Icmp6Checksum(const Addr6 &source, const Addr6 &destination, const std::vector<UINT8> &message) {
  uint32_t sum = OnesSum(source.data(), 16);
  sum = OnesSum(destination.data(), 16, sum);
  const uint32_t length = static_cast<uint32_t>(message.size());
  const UINT8 pseudo[8] = {UINT8(length >> 24), UINT8(length >> 16), UINT8(length >> 8), UINT8(length), 0, 0, 0, 58};
  sum = OnesSum(pseudo, 8, sum);
  return static_cast<uint16_t>(~OnesFold(OnesSum(message.data(), message.size(), sum)));
}

uint16_t Icmp4Checksum(const std::vector<UINT8> &message) {
  return static_cast<uint16_t>(~OnesFold(OnesSum(message.data(), message.size())));
}

void SnpMode(const Nic &nic, EFI_SIMPLE_NETWORK_MODE *mode) {
  *mode = {};
  mode->State = EfiSimpleNetworkInitialized;
  mode->HwAddressSize = 6;
  mode->MediaHeaderSize = 14;
  mode->MaxPacketSize = kMtu;
  mode->ReceiveFilterMask = 0x1F;
  mode->ReceiveFilterSetting = 0x07;
  mode->MaxMCastFilterCount = MAX_MCAST_FILTER_CNT;
  // The mode was zeroed above, so the address bytes after the sixth stay zero.
  std::memcpy(&mode->CurrentAddress, nic.D.Mac.data(), 6);
  std::memcpy(&mode->PermanentAddress, nic.D.Mac.data(), 6);
  std::memset(&mode->BroadcastAddress, 0xFF, 6);
  mode->IfType = nic.D.IfType;
  mode->MacAddressChangeable = TRUE;
  mode->MultipleTxSupported = TRUE;
  mode->MediaPresentSupported = TRUE;
  mode->MediaPresent = nic.D.Media;
}

}  // namespace detail

namespace {

using namespace detail;

EFI_HANDLE gCpuHandle = nullptr;
// Kept in static storage because the installed interface is a pointer to it.
EFI_CPU_ARCH_PROTOCOL gCpu{};

#pragma pack(push, 1)
// These records go into device paths, whose nodes have no padding, hence the packing: MacNode
// takes 4 + 32 + 1 = 37 bytes. Install leaves Header zero and passes type and subtype to
// AppendRecord.
struct AcpiNode {
  UINT8 Header[4];
  UINT32 Hid, Uid;
};
struct PciNode {
  UINT8 Header[4];
  UINT8 Function, Device;
};
struct MacNode {
  UINT8 Header[4];
  EFI_MAC_ADDRESS Address;
  UINT8 IfType;
};
struct VendorNode {
  UINT8 Header[4];
  EFI_GUID Guid;
};
#pragma pack(pop)

void Drop() {
  for (Nic *nic : gNics) {
    // The children are reachable only through their NIC's lists, so they go before it.
    for (MnpChild *c : nic->Mnps) delete c;
    for (Ip4Child *c : nic->Ip4s) delete c;
    for (Ip6Child *c : nic->Ip6s) delete c;
    delete nic;
  }
  LentPacketsDrop();
  gNics.clear();
  gLive.clear();
  // Queued work holds raw child pointers, which are dangling by now.
  ActionsClear();
  gCpuHandle = nullptr;
  DropConfigRouting();
}

void Install() {
  const Description &d = Desc();
  // Without a [network] section nothing is installed, not even the stop hook.
  if (!d.Loaded) return;
  AddStopHook(Drop);  // packets never recycled go with the machine
  if (!ActionsStart())
    Fatal("network: no timer event for the network's clock");
  if (d.CpuTimer) {
    gCpu = CpuMembers();
    gCpuHandle = InstallProtocols(nullptr, {{&EFI_CPU_ARCH_PROTOCOL_GUID, &gCpu}});
  }
  for (size_t i = 0; i < d.Nics.size(); ++i) {
    // Each NIC has its own allocation, so the protocol and path pointers handed to the firmware
    // stay valid while gNics grows.
    auto *nic = new Nic;
    gNics.push_back(nic);
    nic->Index = i;
    nic->D = d.Nics[i];
    AcpiNode acpi{{}, 0x0A0341D0, 0};
    device_path::AppendRecord(nic->Path, 2, 1, acpi);
    // The index goes into the device number, which keeps the paths apart: NIC 0 is device 3, NIC 1
    // is device 4.
    PciNode pci{{}, 0, static_cast<UINT8>(3 + i)};
    device_path::AppendRecord(nic->Path, 1, 1, pci);
    MacNode mac{};
    std::memcpy(&mac.Address, nic->D.Mac.data(), 6);
    mac.IfType = nic->D.IfType;
    device_path::AppendRecord(nic->Path, 3, 11, mac);
    // Copied before the end node is added, so that the vendor node can still follow the MAC node.
    nic->AccessPath = nic->Path;
    VendorNode vendor{{}, kNicIp4ConfigGuid};
    device_path::AppendRecord(nic->AccessPath, 1, 4, vendor);
    device_path::AppendEnd(nic->Path);
    device_path::AppendEnd(nic->AccessPath);
    // The owner stored behind each protocol is how the service functions get from This back to the
    // NIC.
    nic->MnpBinding = {{MnpCreateChild, MnpDestroyChild}, nic};
    nic->Ip4Binding = {{Ip4CreateChild, Ip4DestroyChild}, nic};
    nic->Ip6Binding = {{Ip6CreateChild, Ip6DestroyChild}, nic};
    nic->Ip4Config = {Ip4ConfigMembers(), nic};
    nic->Ip6Config = {Ip6ConfigMembers(), nic};
    // The network driver's port (a drivers-piece child with this path) is the
    // NIC: its services go on that handle rather than on a second one.
    EFI_HANDLE port = nullptr;
    for (EFI_HANDLE handle : Handles()) {
      void *path = nullptr;
      // Handles without a device path can't be the port.
      if (EFI_ERROR(BootServices()->HandleProtocol(handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, &path))) continue;
      const size_t size = device_path::PathSize(static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(path));
      if (size == nic->Path.size() && std::memcmp(path, nic->Path.data(), size) == 0) port = handle;
    }
    if (port) {
      // The port already carries the device path, so only the services are added to it.
      nic->Handle = InstallProtocols(
          port, {{&EFI_MANAGED_NETWORK_SERVICE_BINDING_PROTOCOL_GUID, &nic->MnpBinding.Protocol},
                 {&EFI_IP4_SERVICE_BINDING_PROTOCOL_GUID, &nic->Ip4Binding.Protocol},
                 {&EFI_IP4_CONFIG_PROTOCOL_GUID, &nic->Ip4Config.Protocol},
                 {&EFI_IP6_SERVICE_BINDING_PROTOCOL_GUID, &nic->Ip6Binding.Protocol},
                 {&EFI_IP6_CONFIG_PROTOCOL_GUID, &nic->Ip6Config.Protocol}});
    } else nic->Handle = InstallProtocols(
        nullptr, {{&EFI_DEVICE_PATH_PROTOCOL_GUID, nic->Path.data()},
                  {&EFI_MANAGED_NETWORK_SERVICE_BINDING_PROTOCOL_GUID, &nic->MnpBinding.Protocol},
                  {&EFI_IP4_SERVICE_BINDING_PROTOCOL_GUID, &nic->Ip4Binding.Protocol},
                  {&EFI_IP4_CONFIG_PROTOCOL_GUID, &nic->Ip4Config.Protocol},
                  {&EFI_IP6_SERVICE_BINDING_PROTOCOL_GUID, &nic->Ip6Binding.Protocol},
                  {&EFI_IP6_CONFIG_PROTOCOL_GUID, &nic->Ip6Config.Protocol}});
    // The settings the machine starts with.
    Ip4Settings s;
    s.IfType = nic->D.IfType;
    s.HwLength = 6;
    std::memcpy(s.Hw.data(), nic->D.Mac.data(), 6);
    // A static address wins over a DHCP server. With neither, Window stays empty and the NIC never
    // gets an IPv4 address at the start.
    if (nic->D.Static) {
      s.Source = 1;
      s.Ip = nic->D.Ip;
      s.Mask = nic->D.Mask;
      Route4 subnet;
      for (int b = 0; b < 4; ++b) subnet.Subnet[b] = s.Ip[b] & s.Mask[b];
      subnet.Mask = s.Mask;
      s.Routes.push_back(subnet);
      // Zero subnet and mask is the form in which ApplySettings recognizes the gateway.
      if (!IsZero4(nic->D.Gateway)) s.Routes.push_back({{}, {}, nic->D.Gateway});
      nic->Window = SettingsEncode(s, NativeSettingsLayout());
    } else if (nic->D.DhcpServer) {
      s.Source = 0;
      nic->Window = SettingsEncode(s, NativeSettingsLayout());
    }
    ApplySettings(*nic);
  }
  // Comes after the loop because NicAccessInstall, which settings.cpp uses, needs the entries in
  // gNics and their handles.
  InstallConfigRouting();
}

}  // namespace

std::vector<EFI_HANDLE> NicHandles() {
  std::vector<EFI_HANDLE> handles;
  for (Nic *nic : gNics) handles.push_back(nic->Handle);
  return handles;
}

EFI_HANDLE NicAccessHandle(size_t nic) { return nic < gNics.size() ? gNics[nic]->AccessHandle : nullptr; }

// An empty result means either no stored record or an index out of range.
std::vector<uint8_t> NicSettingsWindow(size_t nic) {
  return nic < gNics.size() ? gNics[nic]->Window : std::vector<uint8_t>{};
}

void NicSettingsStore(size_t nic, const std::vector<uint8_t> &window) {
  if (nic >= gNics.size()) return;
  gNics[nic]->Window = window;
  // The size is forced to the native layout, so storing an empty window does not remove the
  // settings: it becomes all zeros, which decodes as Source 0, DHCP.
  gNics[nic]->Window.resize(NativeSettingsLayout().Window, 0);
  ApplySettings(*gNics[nic]);
}

bool NicIp4Address(size_t nic, Addr4 *address) {
  if (nic >= gNics.size() || !gNics[nic]->HasAddress) return false;
  *address = gNics[nic]->Ip;
  return true;
}

// Whole paths are compared, end node included. The access path counts only once its handle exists.
bool NicForPath(const std::vector<uint8_t> &path, size_t *index) {
  for (Nic *nic : gNics)
    if (nic->Path == path || (nic->AccessHandle && nic->AccessPath == path)) {
      *index = nic->Index;
      return true;
    }
  return false;
}

// Used by settings.cpp to put a config-access handle beside each NIC.
void NicAccessInstall(size_t index, void *access) {
  // The index is not checked here; it must be below NicCount().
  Nic *nic = gNics[index];
  if (!nic->D.ConfigAccess) return;
  nic->AccessHandle = InstallProtocols(nullptr, {{&EFI_DEVICE_PATH_PROTOCOL_GUID, nic->AccessPath.data()},
                                                 {&EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID, access}});
  // The access handle is a child of the NIC, as a network driver makes it.
  VOID *binding = nullptr;
  // The open is made for the parent-child relation it records; the interface it returns is not
  // used.
  if (EFI_ERROR(Bs()->OpenProtocol(nic->Handle, &EFI_MANAGED_NETWORK_SERVICE_BINDING_PROTOCOL_GUID, &binding,
                                   nic->Handle, nic->AccessHandle, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER)))
    Fatal("network: the config-access handle could not be made a child of its NIC");
}

size_t NicCount() { return gNics.size(); }

}  // namespace host::network

namespace host {

const MachinePiece kNetworkPiece = {"network", network::NetworkLoad, network::Install, network::NetworkClear};

}  // namespace host
