// The in-process network: NIC handles with managed-network, IPv4 and IPv6
// service bindings and configuration protocols, the peers that answer echo
// requests, and the CPU architecture protocol's timer.
//
// Time: everything happens on the virtual clock. A transmitted packet's token
// completes, a peer's reply arrives and DHCP finishes when the clock reaches
// their moment (one firmware timer carries them all), and Poll moves the clock
// on by a millisecond, so a command that polls while it waits never blocks.

#include "host/machine/network/network.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <map>

#include "host/device_path/device_path.h"
#include "host/platform.h"
#include "uefi/cpu.h"
#include "uefi/hii_config.h"
#include "uefi/network.h"

namespace host::network {

bool NetworkLoad(const toml::node &section, MachineReader &reader);
void NetworkClear();

uint32_t OnesSum(const uint8_t *data, size_t size, uint32_t sum) {
  for (size_t i = 0; i + 1 < size; i += 2) sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
  if (size & 1) sum += static_cast<uint32_t>(data[size - 1] << 8);
  return sum;
}

uint16_t OnesFold(uint32_t sum) {
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(sum);
}

const SettingsLayout &NativeSettingsLayout() { return sizeof(void *) == 8 ? kSettingsX64 : kSettingsIa32; }

Ip4Settings SettingsDecode(const std::vector<uint8_t> &window, const SettingsLayout &layout) {
  Ip4Settings s;
  std::vector<uint8_t> w = window;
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

namespace {

constexpr UINT64 kPollStep = 10000;           // 1 ms of virtual time per Poll
constexpr UINT64 kTimerPeriodFs = 100000000;  // the clock's 100 ns in femtoseconds
constexpr size_t kQueuedPackets = 32;         // received and not yet taken
constexpr UINT32 kMtu = 1500;

EFI_BOOT_SERVICES *Bs() { return BootServices(); }

bool IsZero4(const Addr4 &a) { return a == Addr4{}; }
bool IsZero6(const Addr6 &a) { return a == Addr6{}; }
uint32_t Be(const Addr4 &a) { return uint32_t(a[0]) << 24 | a[1] << 16 | a[2] << 8 | a[3]; }
bool Multicast4(const Addr4 &a) { return a[0] >= 224 && a[0] <= 239; }
bool LinkLocal6(const Addr6 &a) { return a[0] == 0xFE && (a[1] & 0xC0) == 0x80; }
Addr4 To4(const EFI_IPv4_ADDRESS &a) {
  Addr4 r;
  std::memcpy(r.data(), &a, 4);
  return r;
}
Addr6 To6(const EFI_IPv6_ADDRESS &a) {
  Addr6 r;
  std::memcpy(r.data(), &a, 16);
  return r;
}
Addr4 Low4(const Addr6 &a) { return {a[0], a[1], a[2], a[3]}; }

// --- The clock's work list ---------------------------------------------------------------

struct Action {
  UINT64 Due;
  UINT64 Order;
  std::function<void()> Run;
};

std::vector<Action> gActions;
UINT64 gActionOrder = 0;
EFI_EVENT gActionTimer = nullptr;

void ArmActions() {
  if (gActions.empty() || !gActionTimer) return;
  UINT64 due = UINT64_MAX;
  for (const Action &a : gActions) due = std::min(due, a.Due);
  const UINT64 now = ClockNow();
  (void)Bs()->SetTimer(gActionTimer, TimerRelative, due > now ? due - now : 0);  // our own live timer
}

void EFIAPI ActionsDue(EFI_EVENT, VOID *) {
  for (;;) {
    const UINT64 now = ClockNow();
    auto next = gActions.end();
    for (auto it = gActions.begin(); it != gActions.end(); ++it)
      if (it->Due <= now && (next == gActions.end() || it->Due < next->Due ||
                             (it->Due == next->Due && it->Order < next->Order)))
        next = it;
    if (next == gActions.end()) break;
    std::function<void()> run = std::move(next->Run);
    gActions.erase(next);
    run();
  }
  ArmActions();
}

void Schedule(UINT64 delay, std::function<void()> run) {
  gActions.push_back({ClockNow() + delay, gActionOrder++, std::move(run)});
  ArmActions();
}

// Notify functions queued meanwhile run now (a mode-data call is such a moment).
void Dispatch() {
  const EFI_TPL old = Bs()->RaiseTPL(TPL_HIGH_LEVEL);
  Bs()->RestoreTPL(old);
}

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

std::vector<Nic *> gNics;
std::set<void *> gLive;   // children still around
std::set<Rx4 *> gRx4Lent;  // received packets the image has not recycled yet
std::set<Rx6 *> gRx6Lent;
EFI_HANDLE gCpuHandle = nullptr;
EFI_CPU_ARCH_PROTOCOL gCpu{};

bool Alive(void *p) { return gLive.count(p) != 0; }

// --- Addresses and routes --------------------------------------------------------------------------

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
    for (const Route4 &r : s.Routes)
      if (IsZero4(r.Subnet) && IsZero4(r.Mask)) nic.Gateway = r.Gateway;
    nic.HasAddress = !IsZero4(nic.Ip);
  } else if (s.Source == 0) {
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
  const bool local = LinkLocal6(to) || (to[0] == 0xFF && (to[1] & 0x0F) <= 2);
  for (const Addr6 &a : nic.D.Ip6)
    if (LinkLocal6(a) == local) {
      *source = a;
      return true;
    }
  return false;
}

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

// --- Receiving -------------------------------------------------------------------------------------

void EFIAPI Recycle4(EFI_EVENT event, VOID *context) {
  auto *rx = static_cast<Rx4 *>(context);
  if (gRx4Lent.erase(rx)) delete rx;
  (void)Bs()->CloseEvent(event);  // its own, done with
}

void EFIAPI Recycle6(EFI_EVENT event, VOID *context) {
  auto *rx = static_cast<Rx6 *>(context);
  if (gRx6Lent.erase(rx)) delete rx;
  (void)Bs()->CloseEvent(event);
}

// Hands waiting packets to waiting receive tokens.
void Deliver4(Ip4Child *child) {
  while (Alive(child) && !child->Waiting.empty() && !child->Receives.empty()) {
    Packet p = std::move(child->Waiting.front());
    child->Waiting.pop_front();
    EFI_IP4_COMPLETION_TOKEN *token = child->Receives.front();
    child->Receives.pop_front();
    auto *rx = new Rx4{};
    rx->Bytes = std::move(p.Data);
    EFI_IP4_HEADER &h = rx->Header;
    h.Version = 4;
    h.HeaderLength = 5;
    const UINT16 total = static_cast<UINT16>(20 + rx->Bytes.size());
    h.TotalLength = static_cast<UINT16>(total >> 8 | total << 8);
    h.TimeToLive = p.Ttl;
    h.Protocol = p.Protocol;
    std::memcpy(&h.SourceAddress, p.Source.data(), 4);
    std::memcpy(&h.DestinationAddress, p.Destination.data(), 4);
    const UINT16 sum = static_cast<UINT16>(~OnesFold(OnesSum(reinterpret_cast<const UINT8 *>(&h), 20)));
    h.Checksum = static_cast<UINT16>(sum >> 8 | sum << 8);
    if (EFI_ERROR(Bs()->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, Recycle4, rx, &rx->Data.RecycleSignal))) {
      delete rx;
      token->Status = EFI_OUT_OF_RESOURCES;
      (void)Bs()->SignalEvent(token->Event);  // the image's event; it may be gone
      continue;
    }
    gRx4Lent.insert(rx);
    rx->Data.HeaderLength = 20;
    rx->Data.Header = &rx->Header;
    rx->Data.DataLength = static_cast<UINT32>(rx->Bytes.size());
    rx->Data.FragmentCount = 1;
    rx->Data.FragmentTable[0].FragmentLength = rx->Data.DataLength;
    rx->Data.FragmentTable[0].FragmentBuffer = rx->Bytes.data();
    token->Status = EFI_SUCCESS;
    token->Packet.RxData = &rx->Data;
    (void)Bs()->SignalEvent(token->Event);
  }
}

void Deliver6(Ip6Child *child) {
  while (Alive(child) && !child->Waiting.empty() && !child->Receives.empty()) {
    Packet p = std::move(child->Waiting.front());
    child->Waiting.pop_front();
    EFI_IP6_COMPLETION_TOKEN *token = child->Receives.front();
    child->Receives.pop_front();
    auto *rx = new Rx6{};
    rx->Bytes = std::move(p.Data);
    EFI_IP6_HEADER &h = rx->Header;
    h.Version = 6;
    const UINT16 length = static_cast<UINT16>(rx->Bytes.size());
    h.PayloadLength = static_cast<UINT16>(length >> 8 | length << 8);
    h.NextHeader = p.Protocol;
    h.HopLimit = p.Ttl;
    std::memcpy(&h.SourceAddress, p.Source.data(), 16);
    std::memcpy(&h.DestinationAddress, p.Destination.data(), 16);
    if (EFI_ERROR(Bs()->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, Recycle6, rx, &rx->Data.RecycleSignal))) {
      delete rx;
      token->Status = EFI_OUT_OF_RESOURCES;
      (void)Bs()->SignalEvent(token->Event);
      continue;
    }
    gRx6Lent.insert(rx);
    rx->Data.HeaderLength = 40;
    rx->Data.Header = &rx->Header;
    rx->Data.DataLength = static_cast<UINT32>(rx->Bytes.size());
    rx->Data.FragmentCount = 1;
    rx->Data.FragmentTable[0].FragmentLength = rx->Data.DataLength;
    rx->Data.FragmentTable[0].FragmentBuffer = rx->Bytes.data();
    token->Status = EFI_SUCCESS;
    token->Packet.RxData = &rx->Data;
    (void)Bs()->SignalEvent(token->Event);
  }
}

// A packet reaches the NIC: every configured child that takes it gets a copy.
void Arrive4(Nic *nic, const Packet &p) {
  const Addr4 to = Low4(p.Destination);
  for (Ip4Child *child : std::vector<Ip4Child *>(nic->Ip4s)) {
    if (!child->Configured) continue;
    if (!child->Config.AcceptAnyProtocol && child->Config.DefaultProtocol != p.Protocol) continue;
    const bool mine = to == child->Station || child->Config.AcceptPromiscuous ||
                      (to == Addr4{255, 255, 255, 255} && child->Config.AcceptBroadcast);
    if (!mine) continue;
    if (child->Waiting.size() >= kQueuedPackets) continue;  // dropped, as a full queue drops
    child->Waiting.push_back(p);
    Deliver4(child);
  }
}

void Arrive6(Nic *nic, const Packet &p) {
  for (Ip6Child *child : std::vector<Ip6Child *>(nic->Ip6s)) {
    if (!child->Configured) continue;
    if (!child->Config.AcceptAnyProtocol && child->Config.DefaultProtocol != p.Protocol) continue;
    bool mine = child->Config.AcceptPromiscuous;
    for (const Addr6 &a : nic->D.Ip6) mine = mine || a == p.Destination;
    if (!mine) continue;
    if (child->Waiting.size() >= kQueuedPackets) continue;
    child->Waiting.push_back(p);
    Deliver6(child);
  }
}

// --- Peers ------------------------------------------------------------------------------------------

// An echo request reached the wire: the peers that own its target answer.
void EchoRequest(Nic *nic, bool v6, const Addr6 &source, const Addr6 &destination, const std::vector<UINT8> &m) {
  if (m.size() < 8) return;
  // A real stack drops a request whose checksum is wrong.
  if (v6 ? Icmp6Checksum(source, destination, m) != 0 : Icmp4Checksum(m) != 0) return;
  const uint16_t sequence = static_cast<uint16_t>(m[6] | m[7] << 8);
  for (const PeerDesc &peer : Desc().Peers) {
    if (peer.Nic != nic->Index || peer.V6 != v6) continue;
    const bool own = v6 ? peer.Address == destination : Low4(peer.Address) == Low4(destination);
    bool group = false;
    for (const Addr6 &g : peer.Groups) group = group || (v6 ? g == destination : Low4(g) == Low4(destination));
    if (!own && !group) continue;
    if (!peer.Answers || peer.Drop.count(sequence)) continue;
    Packet reply;
    reply.Source = peer.Address;
    reply.Destination = source;
    reply.Protocol = v6 ? 58 : 1;
    reply.Ttl = peer.Ttl;
    reply.Data = m;
    reply.Data[0] = v6 ? 129 : 0;
    reply.Data[1] = 0;
    const bool spoil = peer.FaultKind != Fault::None && (peer.FaultOn.empty() || peer.FaultOn.count(sequence));
    if (spoil) {
      switch (peer.FaultKind) {
        case Fault::Source:
          reply.Source[v6 ? 15 : 3] ^= 0x01;
          break;
        case Fault::Length:
          reply.Data.pop_back();
          break;
        case Fault::Sequence:
          reply.Data[6] = static_cast<UINT8>(reply.Data[6] + 1);
          break;
        case Fault::TimeStamp:
          if (reply.Data.size() > 8) reply.Data[8] ^= 0x01;
          break;
        case Fault::None:
          break;
      }
    }
    reply.Data[2] = reply.Data[3] = 0;
    const uint16_t sum = v6 ? Icmp6Checksum(reply.Source, reply.Destination, reply.Data) : Icmp4Checksum(reply.Data);
    reply.Data[2] = static_cast<UINT8>(sum >> 8);
    reply.Data[3] = static_cast<UINT8>(sum);
    Schedule(peer.DelayUs * 10, [nic, v6, reply] {
      if (v6)
        Arrive6(nic, reply);
      else
        Arrive4(nic, reply);
    });
  }
}

// --- Tokens ------------------------------------------------------------------------------------------

template <typename Child, typename Token>
void TransmitLater(Child *child, Token *token) {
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
bool Queued(const std::deque<Token *> &receives, const std::vector<Token *> &transmits, Token *token) {
  return std::find(receives.begin(), receives.end(), token) != receives.end() ||
         std::find(transmits.begin(), transmits.end(), token) != transmits.end();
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
  std::memcpy(&mode->CurrentAddress, nic.D.Mac.data(), 6);
  std::memcpy(&mode->PermanentAddress, nic.D.Mac.data(), 6);
  std::memset(&mode->BroadcastAddress, 0xFF, 6);
  mode->IfType = nic.D.IfType;
  mode->MacAddressChangeable = TRUE;
  mode->MultipleTxSupported = TRUE;
  mode->MediaPresentSupported = TRUE;
  mode->MediaPresent = nic.D.Media;
}

// --- Managed network child -------------------------------------------------------------------

EFI_STATUS EFIAPI MnpGetModeData(EFI_MANAGED_NETWORK_PROTOCOL *This, EFI_MANAGED_NETWORK_CONFIG_DATA *Config,
                                 EFI_SIMPLE_NETWORK_MODE *Snp) {
  auto *child = reinterpret_cast<MnpChild *>(This);
  if (!This || !Alive(child)) return EFI_INVALID_PARAMETER;
  if (Config) *Config = child->Config;
  if (Snp) SnpMode(*child->Owner, Snp);
  Dispatch();
  return child->Configured ? EFI_SUCCESS : EFI_NOT_STARTED;
}

EFI_STATUS EFIAPI MnpConfigure(EFI_MANAGED_NETWORK_PROTOCOL *This, EFI_MANAGED_NETWORK_CONFIG_DATA *Config) {
  auto *child = reinterpret_cast<MnpChild *>(This);
  if (!This || !Alive(child)) return EFI_INVALID_PARAMETER;
  child->Configured = Config != nullptr;
  child->Config = Config ? *Config : EFI_MANAGED_NETWORK_CONFIG_DATA{};
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MnpMcastIpToMac(EFI_MANAGED_NETWORK_PROTOCOL *, BOOLEAN, EFI_IP_ADDRESS *, EFI_MAC_ADDRESS *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI MnpGroups(EFI_MANAGED_NETWORK_PROTOCOL *, BOOLEAN, EFI_MAC_ADDRESS *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI MnpToken(EFI_MANAGED_NETWORK_PROTOCOL *, EFI_MANAGED_NETWORK_COMPLETION_TOKEN *) {
  return EFI_UNSUPPORTED;  // frames are not offered to the image
}
EFI_STATUS EFIAPI MnpPoll(EFI_MANAGED_NETWORK_PROTOCOL *This) {
  if (!This || !Alive(This)) return EFI_INVALID_PARAMETER;
  ClockAdvance(kPollStep);
  return EFI_SUCCESS;
}

// --- IPv4 child ---------------------------------------------------------------------------------

void Ip4Reset(Ip4Child *child) {
  (void)CancelTokens(child, static_cast<EFI_IP4_COMPLETION_TOKEN *>(nullptr));  // every token: nothing to miss
  child->Waiting.clear();
  child->Configured = child->WaitsForAddress = false;
  child->Config = {};
  child->Station = child->Mask = {};
}

// The child takes the NIC's address (default address configurations).
void Ip4TakeAddress(Ip4Child *child) {
  Nic &nic = *child->Owner;
  child->Station = nic.Ip;
  child->Mask = nic.Mask;
  child->Configured = true;
  child->WaitsForAddress = false;
}

void DhcpStart(Nic *nic) {
  if (nic->DhcpStarted || !nic->D.DhcpServer) return;
  nic->DhcpStarted = true;
  const UINT64 generation = nic->DhcpGeneration;
  Schedule(nic->D.DhcpMs * 10000, [nic, generation] {
    if (nic->DhcpGeneration != generation || !nic->Dhcp) return;
    nic->Ip = nic->D.DhcpIp;
    nic->Mask = nic->D.DhcpMask;
    nic->HasAddress = true;
    for (Ip4Child *child : nic->Ip4s)
      if (child->WaitsForAddress) Ip4TakeAddress(child);
  });
}

EFI_STATUS EFIAPI Ip4GetModeData(EFI_IP4_PROTOCOL *This, EFI_IP4_MODE_DATA *Mode, EFI_MANAGED_NETWORK_CONFIG_DATA *Mnp,
                                 EFI_SIMPLE_NETWORK_MODE *Snp) {
  auto *child = reinterpret_cast<Ip4Child *>(This);
  if (!This || !Alive(child)) return EFI_INVALID_PARAMETER;
  Dispatch();
  if (!Alive(child)) return EFI_INVALID_PARAMETER;
  if (Mode) {
    *Mode = {};
    Mode->IsStarted = child->Configured || child->WaitsForAddress;
    Mode->MaxPacketSize = kMtu - 20;
    Mode->ConfigData = child->Config;
    std::memcpy(&Mode->ConfigData.StationAddress, child->Station.data(), 4);
    std::memcpy(&Mode->ConfigData.SubnetMask, child->Mask.data(), 4);
    Mode->IsConfigured = child->Configured;
  }
  if (Mnp) *Mnp = {};
  if (Snp) SnpMode(*child->Owner, Snp);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Ip4Configure(EFI_IP4_PROTOCOL *This, EFI_IP4_CONFIG_DATA *Config) {
  auto *child = reinterpret_cast<Ip4Child *>(This);
  if (!This || !Alive(child)) return EFI_INVALID_PARAMETER;
  if (!Config) {
    Ip4Reset(child);
    return EFI_SUCCESS;
  }
  if (child->Configured || child->WaitsForAddress) return EFI_ALREADY_STARTED;
  Nic &nic = *child->Owner;
  child->Config = *Config;
  if (!Config->UseDefaultAddress) {
    child->Station = To4(Config->StationAddress);
    child->Mask = To4(Config->SubnetMask);
    child->Configured = true;
    return EFI_SUCCESS;
  }
  if (nic.HasAddress) {
    Ip4TakeAddress(child);
    return EFI_SUCCESS;
  }
  // No address yet: the child configures itself once DHCP has one.
  child->WaitsForAddress = true;
  if (nic.Dhcp) DhcpStart(&nic);
  return EFI_NO_MAPPING;
}

EFI_STATUS EFIAPI Ip4Groups(EFI_IP4_PROTOCOL *, BOOLEAN, EFI_IPv4_ADDRESS *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI Ip4Routes(EFI_IP4_PROTOCOL *, BOOLEAN, EFI_IPv4_ADDRESS *, EFI_IPv4_ADDRESS *, EFI_IPv4_ADDRESS *) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI Ip4Transmit(EFI_IP4_PROTOCOL *This, EFI_IP4_COMPLETION_TOKEN *Token) {
  auto *child = reinterpret_cast<Ip4Child *>(This);
  if (!This || !Alive(child) || !Token || !Token->Event || !Token->Packet.TxData) return EFI_INVALID_PARAMETER;
  if (child->WaitsForAddress) return EFI_NO_MAPPING;
  if (!child->Configured) return EFI_NOT_STARTED;
  const EFI_IP4_TRANSMIT_DATA *tx = Token->Packet.TxData;
  if (tx->FragmentCount == 0) return EFI_INVALID_PARAMETER;
  std::vector<UINT8> data;
  for (UINT32 i = 0; i < tx->FragmentCount; ++i) {
    const EFI_IP4_FRAGMENT_DATA &f = tx->FragmentTable[i];
    if (f.FragmentLength && !f.FragmentBuffer) return EFI_INVALID_PARAMETER;
    const UINT8 *from = static_cast<const UINT8 *>(f.FragmentBuffer);
    data.insert(data.end(), from, from + f.FragmentLength);
  }
  if (data.size() != tx->TotalDataLength || data.size() > 65515) return EFI_INVALID_PARAMETER;
  if (Queued(child->Receives, child->Transmits, Token)) return EFI_ACCESS_DENIED;
  Nic &nic = *child->Owner;
  const Addr4 to = To4(tx->DestinationAddress);
  if (!Routable4(nic, child->Station, child->Mask, to)) return EFI_NO_MAPPING;
  if (!nic.D.Media) return EFI_NO_MEDIA;
  const UINT8 protocol = tx->OverrideData ? tx->OverrideData->Protocol : child->Config.DefaultProtocol;
  TransmitLater(child, Token);
  if (protocol == 1 && !data.empty() && data[0] == 8) {
    Addr6 source{}, destination{};
    std::memcpy(source.data(), child->Station.data(), 4);
    std::memcpy(destination.data(), to.data(), 4);
    EchoRequest(&nic, false, source, destination, data);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Ip4Receive(EFI_IP4_PROTOCOL *This, EFI_IP4_COMPLETION_TOKEN *Token) {
  auto *child = reinterpret_cast<Ip4Child *>(This);
  if (!This || !Alive(child) || !Token || !Token->Event) return EFI_INVALID_PARAMETER;
  if (child->WaitsForAddress) return EFI_NO_MAPPING;
  if (!child->Configured) return EFI_NOT_STARTED;
  if (Queued(child->Receives, child->Transmits, Token)) return EFI_ACCESS_DENIED;
  child->Receives.push_back(Token);
  if (!child->Waiting.empty()) Schedule(0, [child] { Deliver4(child); });
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Ip4Cancel(EFI_IP4_PROTOCOL *This, EFI_IP4_COMPLETION_TOKEN *Token) {
  auto *child = reinterpret_cast<Ip4Child *>(This);
  if (!This || !Alive(child)) return EFI_INVALID_PARAMETER;
  if (!child->Configured && !child->WaitsForAddress) return EFI_NOT_STARTED;
  return CancelTokens(child, Token);
}

EFI_STATUS EFIAPI Ip4Poll(EFI_IP4_PROTOCOL *This) {
  auto *child = reinterpret_cast<Ip4Child *>(This);
  if (!This || !Alive(child)) return EFI_INVALID_PARAMETER;
  const bool started = child->Configured || child->WaitsForAddress;
  ClockAdvance(kPollStep);
  return started ? EFI_SUCCESS : EFI_NOT_STARTED;
}

// --- IPv6 child --------------------------------------------------------------------------------

void Ip6Reset(Ip6Child *child) {
  (void)CancelTokens(child, static_cast<EFI_IP6_COMPLETION_TOKEN *>(nullptr));  // every token
  child->Waiting.clear();
  child->Configured = false;
  child->Config = {};
}

EFI_STATUS EFIAPI Ip6GetModeData(EFI_IP6_PROTOCOL *This, EFI_IP6_MODE_DATA *Mode, EFI_MANAGED_NETWORK_CONFIG_DATA *Mnp,
                                 EFI_SIMPLE_NETWORK_MODE *Snp) {
  auto *child = reinterpret_cast<Ip6Child *>(This);
  if (!This || !Alive(child)) return EFI_INVALID_PARAMETER;
  Dispatch();
  if (!Alive(child)) return EFI_INVALID_PARAMETER;
  if (Mode) {
    *Mode = {};
    Mode->IsStarted = child->Configured;
    Mode->MaxPacketSize = 1280;
    Mode->ConfigData = child->Config;
    // The source the configured destination is reached from.
    Addr6 source{};
    if (child->Configured && IsZero6(To6(child->Config.StationAddress)) &&
        Source6(*child->Owner, To6(child->Config.DestinationAddress), &source))
      std::memcpy(&Mode->ConfigData.StationAddress, source.data(), 16);
    Mode->IsConfigured = child->Configured;
  }
  if (Mnp) *Mnp = {};
  if (Snp) SnpMode(*child->Owner, Snp);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Ip6Configure(EFI_IP6_PROTOCOL *This, EFI_IP6_CONFIG_DATA *Config) {
  auto *child = reinterpret_cast<Ip6Child *>(This);
  if (!This || !Alive(child)) return EFI_INVALID_PARAMETER;
  if (!Config) {
    Ip6Reset(child);
    return EFI_SUCCESS;
  }
  if (child->Configured) return EFI_ALREADY_STARTED;
  const Nic &nic = *child->Owner;
  if (nic.D.Ip6.empty()) return EFI_NO_MAPPING;
  const Addr6 station = To6(Config->StationAddress);
  if (!IsZero6(station) && std::find(nic.D.Ip6.begin(), nic.D.Ip6.end(), station) == nic.D.Ip6.end())
    return EFI_INVALID_PARAMETER;  // not an address of this interface
  child->Config = *Config;
  child->Configured = true;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Ip6Groups(EFI_IP6_PROTOCOL *, BOOLEAN, EFI_IPv6_ADDRESS *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI Ip6Routes(EFI_IP6_PROTOCOL *, BOOLEAN, EFI_IPv6_ADDRESS *, UINT8, EFI_IPv6_ADDRESS *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI Ip6Neighbors(EFI_IP6_PROTOCOL *, BOOLEAN, EFI_IPv6_ADDRESS *, EFI_MAC_ADDRESS *, UINT32, BOOLEAN) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI Ip6Transmit(EFI_IP6_PROTOCOL *This, EFI_IP6_COMPLETION_TOKEN *Token) {
  auto *child = reinterpret_cast<Ip6Child *>(This);
  if (!This || !Alive(child) || !Token || !Token->Event || !Token->Packet.TxData) return EFI_INVALID_PARAMETER;
  if (!child->Configured) return EFI_NOT_STARTED;
  const EFI_IP6_TRANSMIT_DATA *tx = Token->Packet.TxData;
  if (tx->FragmentCount == 0) return EFI_INVALID_PARAMETER;
  std::vector<UINT8> data;
  for (UINT32 i = 0; i < tx->FragmentCount; ++i) {
    const EFI_IP6_FRAGMENT_DATA &f = tx->FragmentTable[i];
    if (f.FragmentLength && !f.FragmentBuffer) return EFI_INVALID_PARAMETER;
    const UINT8 *from = static_cast<const UINT8 *>(f.FragmentBuffer);
    data.insert(data.end(), from, from + f.FragmentLength);
  }
  if (data.size() != tx->DataLength || data.size() > 65535) return EFI_INVALID_PARAMETER;
  if (Queued(child->Receives, child->Transmits, Token)) return EFI_ACCESS_DENIED;
  Addr6 to = To6(tx->DestinationAddress);
  if (IsZero6(to)) to = To6(child->Config.DestinationAddress);
  if (IsZero6(to)) return EFI_INVALID_PARAMETER;
  Nic &nic = *child->Owner;
  Addr6 source = To6(child->Config.StationAddress);
  if (IsZero6(source) && !Source6(nic, to, &source)) return EFI_NO_MAPPING;
  if (!nic.D.Media) return EFI_NO_MEDIA;
  const UINT8 protocol = tx->OverrideData ? tx->OverrideData->Protocol : child->Config.DefaultProtocol;
  TransmitLater(child, Token);
  if (protocol == 58 && !data.empty() && data[0] == 128) EchoRequest(&nic, true, source, to, data);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Ip6Receive(EFI_IP6_PROTOCOL *This, EFI_IP6_COMPLETION_TOKEN *Token) {
  auto *child = reinterpret_cast<Ip6Child *>(This);
  if (!This || !Alive(child) || !Token || !Token->Event) return EFI_INVALID_PARAMETER;
  if (!child->Configured) return EFI_NOT_STARTED;
  if (Queued(child->Receives, child->Transmits, Token)) return EFI_ACCESS_DENIED;
  child->Receives.push_back(Token);
  if (!child->Waiting.empty()) Schedule(0, [child] { Deliver6(child); });
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Ip6Cancel(EFI_IP6_PROTOCOL *This, EFI_IP6_COMPLETION_TOKEN *Token) {
  auto *child = reinterpret_cast<Ip6Child *>(This);
  if (!This || !Alive(child)) return EFI_INVALID_PARAMETER;
  if (!child->Configured) return EFI_NOT_STARTED;
  return CancelTokens(child, Token);
}

EFI_STATUS EFIAPI Ip6Poll(EFI_IP6_PROTOCOL *This) {
  auto *child = reinterpret_cast<Ip6Child *>(This);
  if (!This || !Alive(child)) return EFI_INVALID_PARAMETER;
  const bool started = child->Configured;
  ClockAdvance(kPollStep);
  return started ? EFI_SUCCESS : EFI_NOT_STARTED;
}

// --- Service bindings ---------------------------------------------------------------------------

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

EFI_STATUS EFIAPI MnpCreateChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *ChildHandle) {
  if (!This || !ChildHandle) return EFI_INVALID_PARAMETER;
  Nic *nic = reinterpret_cast<ServiceBinding *>(This)->Owner;
  auto *child = new MnpChild;
  child->Protocol = {MnpGetModeData, MnpConfigure, MnpMcastIpToMac, MnpGroups, MnpToken, MnpToken,
                     MnpToken, MnpPoll};
  child->Owner = nic;
  return ChildInstall(ChildHandle, EFI_MANAGED_NETWORK_PROTOCOL_GUID, child, nic->Mnps);
}

EFI_STATUS EFIAPI MnpDestroyChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE ChildHandle) {
  if (!This) return EFI_INVALID_PARAMETER;
  Nic *nic = reinterpret_cast<ServiceBinding *>(This)->Owner;
  return ChildRemove<MnpChild>(ChildHandle, EFI_MANAGED_NETWORK_PROTOCOL_GUID, nic->Mnps, nullptr);
}

EFI_STATUS EFIAPI Ip4CreateChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *ChildHandle) {
  if (!This || !ChildHandle) return EFI_INVALID_PARAMETER;
  Nic *nic = reinterpret_cast<ServiceBinding *>(This)->Owner;
  auto *child = new Ip4Child;
  child->Protocol = {Ip4GetModeData, Ip4Configure, Ip4Groups, Ip4Routes, Ip4Transmit, Ip4Receive,
                     Ip4Cancel, Ip4Poll};
  child->Owner = nic;
  return ChildInstall(ChildHandle, EFI_IP4_PROTOCOL_GUID, child, nic->Ip4s);
}

EFI_STATUS EFIAPI Ip4DestroyChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE ChildHandle) {
  if (!This) return EFI_INVALID_PARAMETER;
  Nic *nic = reinterpret_cast<ServiceBinding *>(This)->Owner;
  return ChildRemove<Ip4Child>(ChildHandle, EFI_IP4_PROTOCOL_GUID, nic->Ip4s, Ip4Reset);
}

EFI_STATUS EFIAPI Ip6CreateChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *ChildHandle) {
  if (!This || !ChildHandle) return EFI_INVALID_PARAMETER;
  Nic *nic = reinterpret_cast<ServiceBinding *>(This)->Owner;
  auto *child = new Ip6Child;
  child->Protocol = {Ip6GetModeData, Ip6Configure, Ip6Groups, Ip6Routes, Ip6Neighbors, Ip6Transmit,
                     Ip6Receive, Ip6Cancel, Ip6Poll};
  child->Owner = nic;
  return ChildInstall(ChildHandle, EFI_IP6_PROTOCOL_GUID, child, nic->Ip6s);
}

EFI_STATUS EFIAPI Ip6DestroyChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE ChildHandle) {
  if (!This) return EFI_INVALID_PARAMETER;
  Nic *nic = reinterpret_cast<ServiceBinding *>(This)->Owner;
  return ChildRemove<Ip6Child>(ChildHandle, EFI_IP6_PROTOCOL_GUID, nic->Ip6s, Ip6Reset);
}

// --- Configuration protocols ---------------------------------------------------------------------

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
  if (Type != Ip6ConfigDataTypeInterfaceInfo) return EFI_NOT_FOUND;
  if (nic.D.Ip6.empty()) return EFI_NOT_STARTED;
  const UINTN need = sizeof(EFI_IP6_CONFIG_INTERFACE_INFO) + nic.D.Ip6.size() * sizeof(EFI_IP6_ADDRESS_INFO);
  if (*Size < need || !Data) {
    *Size = need;
    return EFI_BUFFER_TOO_SMALL;
  }
  *Size = need;
  auto *info = static_cast<EFI_IP6_CONFIG_INTERFACE_INFO *>(Data);
  std::memset(info, 0, need);
  const std::u16string name = u"eth" + std::u16string(1, static_cast<char16_t>(u'0' + nic.Index % 10));
  std::memcpy(info->Name, name.c_str(), (name.size() + 1) * 2);
  info->IfType = nic.D.IfType;
  info->HwAddressSize = 6;
  std::memcpy(&info->HwAddress, nic.D.Mac.data(), 6);
  info->AddressInfoCount = static_cast<UINT32>(nic.D.Ip6.size());
  info->AddressInfo = reinterpret_cast<EFI_IP6_ADDRESS_INFO *>(info + 1);
  for (size_t i = 0; i < nic.D.Ip6.size(); ++i) {
    std::memcpy(&info->AddressInfo[i].Address, nic.D.Ip6[i].data(), 16);
    info->AddressInfo[i].PrefixLength = 64;
  }
  return EFI_SUCCESS;
}

// --- CPU architecture protocol: its timer is the virtual clock -------------------------------------

EFI_STATUS EFIAPI CpuFlush(EFI_CPU_ARCH_PROTOCOL *, EFI_PHYSICAL_ADDRESS, UINT64, EFI_CPU_FLUSH_TYPE) {
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI CpuInterrupts(EFI_CPU_ARCH_PROTOCOL *) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI CpuInterruptState(EFI_CPU_ARCH_PROTOCOL *, BOOLEAN *State) {
  if (!State) return EFI_INVALID_PARAMETER;
  *State = TRUE;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI CpuInit(EFI_CPU_ARCH_PROTOCOL *, EFI_CPU_INIT_TYPE) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI CpuHandler(EFI_CPU_ARCH_PROTOCOL *, EFI_EXCEPTION_TYPE, EFI_CPU_INTERRUPT_HANDLER) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI CpuTimerValue(EFI_CPU_ARCH_PROTOCOL *, UINT32 Index, UINT64 *Value, UINT64 *Period) {
  if (Index != 0 || !Value) return EFI_INVALID_PARAMETER;
  *Value = ClockNow();
  if (Period) *Period = kTimerPeriodFs;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI CpuAttributes(EFI_CPU_ARCH_PROTOCOL *, EFI_PHYSICAL_ADDRESS, UINT64, UINT64) {
  return EFI_UNSUPPORTED;
}

// --- Install -----------------------------------------------------------------------------------------

#pragma pack(push, 1)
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
    for (MnpChild *c : nic->Mnps) delete c;
    for (Ip4Child *c : nic->Ip4s) delete c;
    for (Ip6Child *c : nic->Ip6s) delete c;
    delete nic;
  }
  for (Rx4 *rx : gRx4Lent) delete rx;
  for (Rx6 *rx : gRx6Lent) delete rx;
  gRx4Lent.clear();
  gRx6Lent.clear();
  gNics.clear();
  gLive.clear();
  gActions.clear();
  gActionTimer = nullptr;
  gCpuHandle = nullptr;
  DropConfigRouting();
}

void Install() {
  const Description &d = Desc();
  if (!d.Loaded) return;
  AddStopHook(Drop);  // packets never recycled go with the machine
  if (EFI_ERROR(Bs()->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_NOTIFY, ActionsDue, nullptr, &gActionTimer)))
    Fatal("network: no timer event for the network's clock");
  if (d.CpuTimer) {
    gCpu = {CpuFlush, CpuInterrupts, CpuInterrupts, CpuInterruptState, CpuInit, CpuHandler, CpuTimerValue,
            CpuAttributes, 1, 4};
    gCpuHandle = InstallProtocols(nullptr, {{&EFI_CPU_ARCH_PROTOCOL_GUID, &gCpu}});
  }
  for (size_t i = 0; i < d.Nics.size(); ++i) {
    auto *nic = new Nic;
    gNics.push_back(nic);
    nic->Index = i;
    nic->D = d.Nics[i];
    AcpiNode acpi{{}, 0x0A0341D0, 0};
    device_path::AppendRecord(nic->Path, 2, 1, acpi);
    PciNode pci{{}, 0, static_cast<UINT8>(3 + i)};
    device_path::AppendRecord(nic->Path, 1, 1, pci);
    MacNode mac{};
    std::memcpy(&mac.Address, nic->D.Mac.data(), 6);
    mac.IfType = nic->D.IfType;
    device_path::AppendRecord(nic->Path, 3, 11, mac);
    nic->AccessPath = nic->Path;
    VendorNode vendor{{}, kNicIp4ConfigGuid};
    device_path::AppendRecord(nic->AccessPath, 1, 4, vendor);
    device_path::AppendEnd(nic->Path);
    device_path::AppendEnd(nic->AccessPath);
    nic->MnpBinding = {{MnpCreateChild, MnpDestroyChild}, nic};
    nic->Ip4Binding = {{Ip4CreateChild, Ip4DestroyChild}, nic};
    nic->Ip6Binding = {{Ip6CreateChild, Ip6DestroyChild}, nic};
    nic->Ip4Config = {{Ip4ConfigStart, Ip4ConfigStop, Ip4ConfigGetData}, nic};
    nic->Ip6Config = {{Ip6ConfigSetData, Ip6ConfigGetData, Ip6ConfigNotify, Ip6ConfigNotify}, nic};
    nic->Handle = InstallProtocols(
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
    if (nic->D.Static) {
      s.Source = 1;
      s.Ip = nic->D.Ip;
      s.Mask = nic->D.Mask;
      Route4 subnet;
      for (int b = 0; b < 4; ++b) subnet.Subnet[b] = s.Ip[b] & s.Mask[b];
      subnet.Mask = s.Mask;
      s.Routes.push_back(subnet);
      if (!IsZero4(nic->D.Gateway)) s.Routes.push_back({{}, {}, nic->D.Gateway});
      nic->Window = SettingsEncode(s, NativeSettingsLayout());
    } else if (nic->D.DhcpServer) {
      s.Source = 0;
      nic->Window = SettingsEncode(s, NativeSettingsLayout());
    }
    ApplySettings(*nic);
  }
  InstallConfigRouting();
}

}  // namespace

std::vector<EFI_HANDLE> NicHandles() {
  std::vector<EFI_HANDLE> handles;
  for (Nic *nic : gNics) handles.push_back(nic->Handle);
  return handles;
}

EFI_HANDLE NicAccessHandle(size_t nic) { return nic < gNics.size() ? gNics[nic]->AccessHandle : nullptr; }

std::vector<uint8_t> NicSettingsWindow(size_t nic) {
  return nic < gNics.size() ? gNics[nic]->Window : std::vector<uint8_t>{};
}

void NicSettingsStore(size_t nic, const std::vector<uint8_t> &window) {
  if (nic >= gNics.size()) return;
  gNics[nic]->Window = window;
  gNics[nic]->Window.resize(NativeSettingsLayout().Window, 0);
  ApplySettings(*gNics[nic]);
}

bool NicIp4Address(size_t nic, Addr4 *address) {
  if (nic >= gNics.size() || !gNics[nic]->HasAddress) return false;
  *address = gNics[nic]->Ip;
  return true;
}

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
  Nic *nic = gNics[index];
  if (!nic->D.ConfigAccess) return;
  nic->AccessHandle = InstallProtocols(nullptr, {{&EFI_DEVICE_PATH_PROTOCOL_GUID, nic->AccessPath.data()},
                                                 {&EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID, access}});
  // The access handle is a child of the NIC, as a network driver makes it.
  VOID *binding = nullptr;
  if (EFI_ERROR(Bs()->OpenProtocol(nic->Handle, &EFI_MANAGED_NETWORK_SERVICE_BINDING_PROTOCOL_GUID, &binding,
                                   nic->Handle, nic->AccessHandle, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER)))
    Fatal("network: the config-access handle could not be made a child of its NIC");
}

size_t NicCount() { return gNics.size(); }

}  // namespace host::network

namespace host {

const MachinePiece kNetworkPiece = {"network", network::NetworkLoad, network::Install, network::NetworkClear};

}  // namespace host
