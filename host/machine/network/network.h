#pragma once
// The simulated network: NICs with managed-network, IPv4 and IPv6 services,
// peers that answer echo requests, the CPU timer and HII config routing over
// each NIC's IPv4 settings record. Nothing leaves the process: a transmitted
// packet reaches the peers of its NIC, and their replies come back on the
// virtual clock.

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "host/machine/machine_file.h"
#include "uefi/uefi.h"

namespace host {

extern const MachinePiece kNetworkPiece;

namespace network {

using Addr4 = std::array<uint8_t, 4>;
using Addr6 = std::array<uint8_t, 16>;

// How a peer spoils its replies (each one a reply the shell must ignore).
enum class Fault { None, Source, Length, Sequence, TimeStamp };

struct PeerDesc {
  bool V6 = false;
  Addr6 Address{};  // IPv4 in the first four bytes
  unsigned Nic = 0;
  uint64_t DelayUs = 1000;
  uint8_t Ttl = 64;  // the hop limit for IPv6
  bool Answers = true;
  std::set<uint16_t> Drop;  // sequence numbers never answered
  Fault FaultKind = Fault::None;
  std::set<uint16_t> FaultOn;  // empty: every reply is spoilt
  std::vector<Addr6> Groups;   // multicast targets it answers (from its own address)
};

struct NicDesc {
  std::array<uint8_t, 6> Mac{};
  uint8_t IfType = 1;
  bool Media = true;
  bool Static = false;  // starts with a static record of Ip/Mask/Gateway
  Addr4 Ip{}, Mask{}, Gateway{};
  bool DhcpServer = false;  // a DHCP server offers DhcpIp/DhcpMask after DhcpMs
  Addr4 DhcpIp{}, DhcpMask{255, 255, 255, 0};
  uint64_t DhcpMs = 1000;
  std::vector<Addr6> Ip6;  // the interface's IPv6 addresses
  bool ConfigAccess = true;
};

struct Description {
  bool Loaded = false;
  bool CpuTimer = true;
  std::vector<NicDesc> Nics;
  std::vector<PeerDesc> Peers;
};

// What the machine file described (empty when it has no [network]).
Description &Desc();

// The IPv4 settings record of EfiNicIp4ConfigVariable in one width's layout.
struct SettingsLayout {
  size_t Window;       // the bytes read and written: the fixed part and 16 routes
  size_t Ip4Info;      // station address, then mask, route count, route pointer
  size_t RouteCount;
  size_t Routes;
};
inline constexpr SettingsLayout kSettingsX64 = {264, 48, 56, 72};
inline constexpr SettingsLayout kSettingsIa32 = {252, 44, 52, 60};
// The layout of the image width this platform runs.
const SettingsLayout &NativeSettingsLayout();

struct Route4 {
  Addr4 Subnet{}, Mask{}, Gateway{};
};
struct Ip4Settings {
  uint16_t IfType = 0;
  uint8_t HwLength = 0;
  std::array<uint8_t, 32> Hw{};
  uint32_t Source = 0;  // 0 DHCP, 1 static
  bool Permanent = false;
  Addr4 Ip{}, Mask{};
  std::vector<Route4> Routes;  // at most 16 are kept
};
Ip4Settings SettingsDecode(const std::vector<uint8_t> &window, const SettingsLayout &layout);
std::vector<uint8_t> SettingsEncode(const Ip4Settings &settings, const SettingsLayout &layout);

// The variable's vendor GUID, which also marks a NIC's config-access path.
inline constexpr EFI_GUID kNicIp4ConfigGuid = {
    0xd8944553, 0xc4dd, 0x41f4, {0x9b, 0x30, 0xe1, 0x39, 0x7c, 0xfb, 0x26, 0x7b}};
inline constexpr char16_t kNicIp4ConfigName[] = u"EfiNicIp4ConfigVariable";

// --- For tests and the config routing -----------------------------------------------------

// The NIC handles installed (index order), and each one's config-access
// handle (nullptr without one).
std::vector<EFI_HANDLE> NicHandles();
EFI_HANDLE NicAccessHandle(size_t nic);
// The stored settings window of a NIC (empty when none is stored).
std::vector<uint8_t> NicSettingsWindow(size_t nic);
// Stores a window for a NIC and applies it as the network stack would.
void NicSettingsStore(size_t nic, const std::vector<uint8_t> &window);
// A NIC's IPv4 address now (false while it has none, e.g. DHCP running).
bool NicIp4Address(size_t nic, Addr4 *address);

size_t NicCount();
// Puts a config-access handle beside a NIC when its description asks for one.
void NicAccessInstall(size_t nic, void *access);

// Installs HII config routing (settings.cpp).
void InstallConfigRouting();
void DropConfigRouting();
// Which NIC answers for a configuration path (its own or its access handle's).
bool NicForPath(const std::vector<uint8_t> &path, size_t *nic);

// The one's-complement sum of bytes as big-endian words (Internet checksum).
uint32_t OnesSum(const uint8_t *data, size_t size, uint32_t sum = 0);
uint16_t OnesFold(uint32_t sum);

}  // namespace network
}  // namespace host
