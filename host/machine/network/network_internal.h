#pragma once
// What the files of the network piece share: its records, the clock's work
// list and the helpers the protocols have in common. Nothing outside
// host/machine/network includes this.

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <set>
#include <vector>

#include "host/device_path/device_path.h"
#include "host/machine/network/network.h"
#include "host/platform.h"
#include "uefi/cpu.h"
#include "uefi/network.h"

namespace host::network::detail {

inline constexpr UINT64 kPollStep = 10000;           // 1 ms of virtual time per Poll
inline constexpr UINT64 kTimerPeriodFs = 100000000;  // the clock's 100 ns in femtoseconds
inline constexpr size_t kQueuedPackets = 32;         // received and not yet taken
inline constexpr UINT32 kMtu = 1500;

inline EFI_BOOT_SERVICES *Bs() { return BootServices(); }

inline bool IsZero4(const Addr4 &a) { return a == Addr4{}; }
inline bool IsZero6(const Addr6 &a) { return a == Addr6{}; }
inline uint32_t Be(const Addr4 &a) { return uint32_t(a[0]) << 24 | a[1] << 16 | a[2] << 8 | a[3]; }
inline bool Multicast4(const Addr4 &a) { return a[0] >= 224 && a[0] <= 239; }
inline bool LinkLocal6(const Addr6 &a) { return a[0] == 0xFE && (a[1] & 0xC0) == 0x80; }
inline Addr4 To4(const EFI_IPv4_ADDRESS &a) {
  Addr4 r;
  std::memcpy(r.data(), &a, 4);
  return r;
}
inline Addr6 To6(const EFI_IPv6_ADDRESS &a) {
  Addr6 r;
  std::memcpy(r.data(), &a, 16);
  return r;
}
inline Addr4 Low4(const Addr6 &a) { return {a[0], a[1], a[2], a[3]}; }

// --- The clock's work list (clock.cpp) ------------------------------------------------------

// Runs `run` when the virtual clock has moved on by `delay` (100 ns units);
// 0: at the clock's next move. Entries due together run in the order made.
void Schedule(UINT64 delay, std::function<void()> run);
// The firmware timer that carries the list (made at install).
[[nodiscard]] bool ActionsStart();
void ActionsClear();
// Notify functions queued meanwhile run now (a mode-data call is such a moment).
void Dispatch();

// --- Records -------------------------------------------------------------------------------------

struct Nic;

struct ServiceBinding {
  EFI_SERVICE_BINDING_PROTOCOL Protocol;
  Nic *Owner;
};

struct MnpChild {
  EFI_MANAGED_NETWORK_PROTOCOL Protocol{};
  Nic *Owner = nullptr;
  EFI_HANDLE Handle = nullptr;
  bool Configured = false;
  EFI_MANAGED_NETWORK_CONFIG_DATA Config{};
};

struct Packet {
  Addr6 Source{}, Destination{};  // IPv4 in the first four bytes
  UINT8 Protocol = 0;
  UINT8 Ttl = 64;
  std::vector<UINT8> Data;
};

// One received packet handed to the image until it signals RecycleSignal.
struct Rx4 {
  EFI_IP4_RECEIVE_DATA Data;
  EFI_IP4_HEADER Header;
  std::vector<UINT8> Bytes;
};
struct Rx6 {
  EFI_IP6_RECEIVE_DATA Data;
  EFI_IP6_HEADER Header;
  std::vector<UINT8> Bytes;
};

struct Ip4Child {
  EFI_IP4_PROTOCOL Protocol{};
  Nic *Owner = nullptr;
  EFI_HANDLE Handle = nullptr;
  bool Configured = false;
  bool WaitsForAddress = false;  // configured with the default address while DHCP runs
  EFI_IP4_CONFIG_DATA Config{};
  Addr4 Station{}, Mask{};
  std::deque<EFI_IP4_COMPLETION_TOKEN *> Receives;
  std::vector<EFI_IP4_COMPLETION_TOKEN *> Transmits;  // not yet completed
  std::deque<Packet> Waiting;
};

struct Ip6Child {
  EFI_IP6_PROTOCOL Protocol{};
  Nic *Owner = nullptr;
  EFI_HANDLE Handle = nullptr;
  bool Configured = false;
  EFI_IP6_CONFIG_DATA Config{};
  std::deque<EFI_IP6_COMPLETION_TOKEN *> Receives;
  std::vector<EFI_IP6_COMPLETION_TOKEN *> Transmits;
  std::deque<Packet> Waiting;
};

struct Ip4ConfigInstance {
  EFI_IP4_CONFIG_PROTOCOL Protocol;
  Nic *Owner;
};
struct Ip6ConfigInstance {
  EFI_IP6_CONFIG_PROTOCOL Protocol;
  Nic *Owner;
};

struct Nic {
  size_t Index = 0;
  NicDesc D;
  EFI_HANDLE Handle = nullptr;
  device_path::PathBytes Path;
  EFI_HANDLE AccessHandle = nullptr;
  device_path::PathBytes AccessPath;
  ServiceBinding MnpBinding{}, Ip4Binding{}, Ip6Binding{};
  Ip4ConfigInstance Ip4Config{};
  Ip6ConfigInstance Ip6Config{};
  std::vector<UINT8> Window;  // the stored settings record; empty: none
  // IPv4 as the stack runs it.
  bool Dhcp = false;  // the settings ask for DHCP
  bool HasAddress = false;
  bool DhcpStarted = false;
  UINT64 DhcpGeneration = 0;  // a new setting forgets an earlier DHCP run
  Addr4 Ip{}, Mask{}, Gateway{};
  std::vector<MnpChild *> Mnps;
  std::vector<Ip4Child *> Ip4s;
  std::vector<Ip6Child *> Ip6s;
};


extern std::vector<Nic *> gNics;
extern std::set<void *> gLive;  // children still around
inline bool Alive(void *p) { return gLive.count(p) != 0; }

// --- Addresses, routes and checksums (network.cpp) --------------------------------------------

// Takes the stored settings record as the stack's IPv4 state.
void ApplySettings(Nic &nic);
bool Routable4(const Nic &nic, const Addr4 &station, const Addr4 &mask, const Addr4 &to);
// The source an IPv6 packet to `to` leaves from; false when the interface has none.
bool Source6(const Nic &nic, const Addr6 &to, Addr6 *source);
uint16_t Icmp6Checksum(const Addr6 &source, const Addr6 &destination, const std::vector<UINT8> &message);
uint16_t Icmp4Checksum(const std::vector<UINT8> &message);
void SnpMode(const Nic &nic, EFI_SIMPLE_NETWORK_MODE *mode);

// --- The wire (peers.cpp) -------------------------------------------------------------------

// A packet reaches the NIC: every configured child that takes it gets a copy.
void Arrive4(Nic *nic, const Packet &p);
void Arrive6(Nic *nic, const Packet &p);
// Hands waiting packets to waiting receive tokens.
void Deliver4(Ip4Child *child);
void Deliver6(Ip6Child *child);
// An echo request reached the wire: the peers that own its target answer.
void EchoRequest(Nic *nic, bool v6, const Addr6 &source, const Addr6 &destination, const std::vector<UINT8> &m);
// Received packets still lent to the image go with the machine.
void LentPacketsDrop();

// --- Service bindings of the children (mnp.cpp, ip4.cpp, ip6.cpp) -----------------------------

EFI_STATUS EFIAPI MnpCreateChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *ChildHandle);
EFI_STATUS EFIAPI MnpDestroyChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE ChildHandle);
EFI_STATUS EFIAPI Ip4CreateChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *ChildHandle);
EFI_STATUS EFIAPI Ip4DestroyChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE ChildHandle);
EFI_STATUS EFIAPI Ip6CreateChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *ChildHandle);
EFI_STATUS EFIAPI Ip6DestroyChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE ChildHandle);

// --- Configuration protocols and the CPU timer (ip_config.cpp, cpu.cpp) -------------------------

EFI_IP4_CONFIG_PROTOCOL Ip4ConfigMembers();
EFI_IP6_CONFIG_PROTOCOL Ip6ConfigMembers();
EFI_CPU_ARCH_PROTOCOL CpuMembers();

// --- Token lists and child handles, shared by the child protocols ------------------------------

template <typename Child, typename Token>
inline void TransmitLater(Child *child, Token *token) {
  child->Transmits.push_back(token);
  Schedule(0, [child, token] {
    if (!Alive(child)) return;
    auto &list = child->Transmits;
    auto it = std::find(list.begin(), list.end(), token);
    if (it == list.end()) return;  // cancelled meanwhile
    list.erase(it);
    token->Status = EFI_SUCCESS;
    (void)Bs()->SignalEvent(token->Event);
  });
}

template <typename Child, typename Token>
EFI_STATUS CancelTokens(Child *child, Token *token) {
  std::vector<Token *> done;
  auto take = [&](auto &list) {
    for (auto it = list.begin(); it != list.end();)
      if (!token || *it == token) {
        done.push_back(*it);
        it = list.erase(it);
      } else {
        ++it;
      }
  };
  take(child->Receives);
  take(child->Transmits);
  if (done.empty()) return token ? EFI_NOT_FOUND : EFI_SUCCESS;
  for (Token *t : done) {
    t->Status = EFI_ABORTED;
    (void)Bs()->SignalEvent(t->Event);
  }
  return EFI_SUCCESS;
}

template <typename Token>
inline bool Queued(const std::deque<Token *> &receives, const std::vector<Token *> &transmits, Token *token) {
  return std::find(receives.begin(), receives.end(), token) != receives.end() ||
         std::find(transmits.begin(), transmits.end(), token) != transmits.end();
}

template <typename Child>
EFI_STATUS ChildInstall(EFI_HANDLE *ChildHandle, const EFI_GUID &guid, Child *child, std::vector<Child *> &list) {
  EFI_HANDLE handle = *ChildHandle;
  EFI_STATUS status = Bs()->InstallProtocolInterface(&handle, &guid, EFI_NATIVE_INTERFACE, &child->Protocol);
  if (EFI_ERROR(status)) {
    delete child;
    return status;
  }
  child->Handle = handle;
  gLive.insert(child);
  list.push_back(child);
  *ChildHandle = handle;
  return EFI_SUCCESS;
}

template <typename Child>
EFI_STATUS ChildRemove(EFI_HANDLE ChildHandle, const EFI_GUID &guid, std::vector<Child *> &list,
                       void (*reset)(Child *)) {
  if (!ChildHandle) return EFI_INVALID_PARAMETER;
  auto it = std::find_if(list.begin(), list.end(), [&](Child *c) { return c->Handle == ChildHandle; });
  if (it == list.end()) return EFI_UNSUPPORTED;
  Child *child = *it;
  EFI_STATUS status = Bs()->UninstallProtocolInterface(ChildHandle, &guid, &child->Protocol);
  if (EFI_ERROR(status)) return status;
  if (reset) reset(child);  // pending tokens end aborted
  list.erase(std::find(list.begin(), list.end(), child));
  gLive.erase(child);
  delete child;
  return EFI_SUCCESS;
}

}  // namespace host::network::detail
