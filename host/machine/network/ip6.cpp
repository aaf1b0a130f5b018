// The IPv6 child: the source address chosen for the target, ICMPv6 to the
// peers, and the same token handling as IPv4.

#include "host/machine/network/network_internal.h"

namespace host::network::detail {

// Gives a NIC's IPv6 children the same life as the IPv4 ones, without a waiting state: the
// addresses come from the NIC's description, so Ip6Configure succeeds or fails at once. A station
// address left at zero means the source is chosen per target by Source6, both when sending and
// when reporting the mode. Ip6Transmit and Ip6Receive queue tokens whose completion is left to the
// scheduled work, and Ip6Reset cancels them and returns the child to its unconfigured state.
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
  // Pending notifications run here and may destroy the child, so Alive is tested again before it
  // is read.
  Dispatch();
  if (!Alive(child)) return EFI_INVALID_PARAMETER;
  if (Mode) {
    *Mode = {};
    Mode->IsStarted = child->Configured;
    // 1280 bytes is the smallest MTU that IPv6 requires of a link.
    Mode->MaxPacketSize = 1280;
    Mode->ConfigData = child->Config;
    // The source the configured destination is reached from.
    Addr6 source{};
    // Fills in the address only when the caller left it open. If Source6 finds no source, the
    // reported station stays zero.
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
  // Changing the configuration takes a reset with a null Config first.
  if (child->Configured) return EFI_ALREADY_STARTED;
  const Nic &nic = *child->Owner;
  // Without an address on the interface there is nothing to wait for, unlike IPv4 with DHCP, and
  // the child stays unconfigured.
  if (nic.D.Ip6.empty()) return EFI_NO_MAPPING;
  const Addr6 station = To6(Config->StationAddress);
  // Zero is let through as the request to choose a source later; any other address must be one the
  // NIC has.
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

// The token is queued only after every check has passed, so an error return leaves the child's
// lists as they were.
EFI_STATUS EFIAPI Ip6Transmit(EFI_IP6_PROTOCOL *This, EFI_IP6_COMPLETION_TOKEN *Token) {
  auto *child = reinterpret_cast<Ip6Child *>(This);
  if (!This || !Alive(child) || !Token || !Token->Event || !Token->Packet.TxData) return EFI_INVALID_PARAMETER;
  if (!child->Configured) return EFI_NOT_STARTED;
  const EFI_IP6_TRANSMIT_DATA *tx = Token->Packet.TxData;
  if (tx->FragmentCount == 0) return EFI_INVALID_PARAMETER;
  std::vector<UINT8> data;
  for (UINT32 i = 0; i < tx->FragmentCount; ++i) {
    const EFI_IP6_FRAGMENT_DATA &f = tx->FragmentTable[i];
    // An empty fragment may come without a buffer.
    if (f.FragmentLength && !f.FragmentBuffer) return EFI_INVALID_PARAMETER;
    const UINT8 *from = static_cast<const UINT8 *>(f.FragmentBuffer);
    data.insert(data.end(), from, from + f.FragmentLength);
  }
  // IPv6 counts the payload without its 40-byte header, so the limit is the full 65535 that the
  // 16-bit length field can hold.
  if (data.size() != tx->DataLength || data.size() > 65535) return EFI_INVALID_PARAMETER;
  // Refuses a token that is still pending as a receive or as a transmit.
  if (Queued(child->Receives, child->Transmits, Token)) return EFI_ACCESS_DENIED;
  Addr6 to = To6(tx->DestinationAddress);
  // A zero destination in the packet means the configured one; when both are zero there is no
  // target and the call is refused.
  if (IsZero6(to)) to = To6(child->Config.DestinationAddress);
  if (IsZero6(to)) return EFI_INVALID_PARAMETER;
  Nic &nic = *child->Owner;
  Addr6 source = To6(child->Config.StationAddress);
  // A configured station is used as it is. Otherwise the source depends on the target, and having
  // none for it is reported as no mapping.
  if (IsZero6(source) && !Source6(nic, to, &source)) return EFI_NO_MAPPING;
  if (!nic.D.Media) return EFI_NO_MEDIA;
  // Override data in the packet takes precedence over the protocol given at configuration.
  const UINT8 protocol = tx->OverrideData ? tx->OverrideData->Protocol : child->Config.DefaultProtocol;
  TransmitLater(child, Token);
  // Next header 58 with type 128 is an ICMPv6 echo request. The flag is true for IPv6, where the
  // IPv4 child passes false.
  if (protocol == 58 && !data.empty() && data[0] == 128) EchoRequest(&nic, true, source, to, data);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Ip6Receive(EFI_IP6_PROTOCOL *This, EFI_IP6_COMPLETION_TOKEN *Token) {
  auto *child = reinterpret_cast<Ip6Child *>(This);
  if (!This || !Alive(child) || !Token || !Token->Event) return EFI_INVALID_PARAMETER;
  if (!child->Configured) return EFI_NOT_STARTED;
  if (Queued(child->Receives, child->Transmits, Token)) return EFI_ACCESS_DENIED;
  child->Receives.push_back(Token);
  // Early packets are delivered to the new token by a scheduled action, after those already queued
  // for the same moment.
  if (!child->Waiting.empty()) Schedule(0, [child] { Deliver6(child); });
  return EFI_SUCCESS;
}

// A null token cancels every pending one, which is how Ip6Reset empties the lists.
EFI_STATUS EFIAPI Ip6Cancel(EFI_IP6_PROTOCOL *This, EFI_IP6_COMPLETION_TOKEN *Token) {
  auto *child = reinterpret_cast<Ip6Child *>(This);
  if (!This || !Alive(child)) return EFI_INVALID_PARAMETER;
  if (!child->Configured) return EFI_NOT_STARTED;
  return CancelTokens(child, Token);
}

EFI_STATUS EFIAPI Ip6Poll(EFI_IP6_PROTOCOL *This) {
  auto *child = reinterpret_cast<Ip6Child *>(This);
  if (!This || !Alive(child)) return EFI_INVALID_PARAMETER;
  // Taken before ClockAdvance, since the work it sets off may destroy the child; the result
  // therefore tells the state at entry.
  const bool started = child->Configured;
  ClockAdvance(kPollStep);
  return started ? EFI_SUCCESS : EFI_NOT_STARTED;
}

EFI_STATUS EFIAPI Ip6CreateChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *ChildHandle) {
  if (!This || !ChildHandle) return EFI_INVALID_PARAMETER;
  Nic *nic = reinterpret_cast<ServiceBinding *>(This)->Owner;
  auto *child = new Ip6Child;
  // The order must follow the protocol's member order, which has a neighbour call that IPv4 lacks.
  child->Protocol = {Ip6GetModeData, Ip6Configure, Ip6Groups, Ip6Routes, Ip6Neighbors, Ip6Transmit,
                     Ip6Receive, Ip6Cancel, Ip6Poll};
  child->Owner = nic;
  return ChildInstall(ChildHandle, EFI_IP6_PROTOCOL_GUID, child, nic->Ip6s);
}

EFI_STATUS EFIAPI Ip6DestroyChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE ChildHandle) {
  if (!This) return EFI_INVALID_PARAMETER;
  Nic *nic = reinterpret_cast<ServiceBinding *>(This)->Owner;
  // Ip6Reset is handed to the shared removal code as the way to clear this kind of child.
  return ChildRemove<Ip6Child>(ChildHandle, EFI_IP6_PROTOCOL_GUID, nic->Ip6s, Ip6Reset);
}

}  // namespace host::network::detail
