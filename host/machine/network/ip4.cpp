// The IPv4 child: Configure (NO_MAPPING while DHCP runs), Transmit (the token
// completes at the clock's next move; NO_MAPPING without a route), Receive,
// Cancel, Poll (the clock moves a millisecond) and GetModeData.

#include "host/machine/network/network_internal.h"

namespace host::network::detail {

// Runs the life of an IPv4 child on a NIC, from creation through configuration and traffic to
// removal. A child is idle, waiting for an address or configured: Ip4Configure leaves the idle
// state, the action scheduled by DhcpStart ends a wait, and Ip4Reset leads back to idle. Tokens
// are held by pointer in the child's lists and complete through the clock's scheduled work, while
// packets that arrive early sit in Waiting. Methods taking a child test Alive before using it,
// since a caller may still hold the pointer of a destroyed one.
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

// Does nothing when a run has already started or the NIC has no DHCP server, so several waiting
// children share one run.
void DhcpStart(Nic *nic) {
  if (nic->DhcpStarted || !nic->D.DhcpServer) return;
  nic->DhcpStarted = true;
  // Remembers which run this is: if the NIC's generation has changed or DHCP is off when the
  // action falls due, the result is dropped.
  const UINT64 generation = nic->DhcpGeneration;
  // The clock counts 100 ns ticks, 10000 to a millisecond, so a DhcpMs of 250 becomes 2,500,000
  // ticks.
  Schedule(nic->D.DhcpMs * 10000, [nic, generation] {
    if (nic->DhcpGeneration != generation || !nic->Dhcp) return;
    nic->Ip = nic->D.DhcpIp;
    nic->Mask = nic->D.DhcpMask;
    nic->HasAddress = true;
    // One answer configures all the children waiting on this NIC; those configured later find
    // HasAddress set and take the address directly.
    for (Ip4Child *child : nic->Ip4s)
      if (child->WaitsForAddress) Ip4TakeAddress(child);
  });
}

EFI_STATUS EFIAPI Ip4GetModeData(EFI_IP4_PROTOCOL *This, EFI_IP4_MODE_DATA *Mode, EFI_MANAGED_NETWORK_CONFIG_DATA *Mnp,
                                 EFI_SIMPLE_NETWORK_MODE *Snp) {
  auto *child = reinterpret_cast<Ip4Child *>(This);
  if (!This || !Alive(child)) return EFI_INVALID_PARAMETER;
  // Lets pending event notifications run first. One of them may destroy the child, hence the
  // second Alive test.
  Dispatch();
  if (!Alive(child)) return EFI_INVALID_PARAMETER;
  if (Mode) {
    *Mode = {};
    // A waiting child counts as started but not as configured, so a caller can watch IsConfigured
    // to learn when the address has come.
    Mode->IsStarted = child->Configured || child->WaitsForAddress;
    // Leaves out the 20-byte IPv4 header: an MTU of 1500 would give 1480.
    Mode->MaxPacketSize = kMtu - 20;
    Mode->ConfigData = child->Config;
    // With a default address the caller's Config does not hold the address in force, so the
    // child's own values are laid over it.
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
  // A child must be reset with a null Config before it can take another configuration.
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
  // The configuration has been kept and the child goes on waiting, so calling Configure again
  // would give EFI_ALREADY_STARTED.
  return EFI_NO_MAPPING;
}

EFI_STATUS EFIAPI Ip4Groups(EFI_IP4_PROTOCOL *, BOOLEAN, EFI_IPv4_ADDRESS *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI Ip4Routes(EFI_IP4_PROTOCOL *, BOOLEAN, EFI_IPv4_ADDRESS *, EFI_IPv4_ADDRESS *, EFI_IPv4_ADDRESS *) {
  return EFI_UNSUPPORTED;
}

// All checks come before TransmitLater, so a token refused with an error has not been queued.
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
    // A null buffer is accepted for an empty fragment, which adds nothing to the data.
    if (f.FragmentLength && !f.FragmentBuffer) return EFI_INVALID_PARAMETER;
    const UINT8 *from = static_cast<const UINT8 *>(f.FragmentBuffer);
    data.insert(data.end(), from, from + f.FragmentLength);
  }
  // 65515 is the largest IPv4 packet, 65535 bytes, less the 20-byte header.
  if (data.size() != tx->TotalDataLength || data.size() > 65515) return EFI_INVALID_PARAMETER;
  // One token may not be pending twice, neither in the same list nor once in each.
  if (Queued(child->Receives, child->Transmits, Token)) return EFI_ACCESS_DENIED;
  Nic &nic = *child->Owner;
  const Addr4 to = To4(tx->DestinationAddress);
  if (!Routable4(nic, child->Station, child->Mask, to)) return EFI_NO_MAPPING;
  if (!nic.D.Media) return EFI_NO_MEDIA;
  const UINT8 protocol = tx->OverrideData ? tx->OverrideData->Protocol : child->Config.DefaultProtocol;
  TransmitLater(child, Token);
  // Protocol 1 with type 8 is an ICMP echo request, the one kind of packet passed on from here;
  // others just complete their token.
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
  // Packets that came before this token are handed over by a scheduled action and not inside the
  // call.
  if (!child->Waiting.empty()) Schedule(0, [child] { Deliver4(child); });
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Ip4Cancel(EFI_IP4_PROTOCOL *This, EFI_IP4_COMPLETION_TOKEN *Token) {
  auto *child = reinterpret_cast<Ip4Child *>(This);
  if (!This || !Alive(child)) return EFI_INVALID_PARAMETER;
  // A child still waiting for its address may cancel too. A null token stands for all of them, as
  // in Ip4Reset.
  if (!child->Configured && !child->WaitsForAddress) return EFI_NOT_STARTED;
  return CancelTokens(child, Token);
}

EFI_STATUS EFIAPI Ip4Poll(EFI_IP4_PROTOCOL *This) {
  auto *child = reinterpret_cast<Ip4Child *>(This);
  if (!This || !Alive(child)) return EFI_INVALID_PARAMETER;
  // Read before the clock moves, because work that falls due then may reset or destroy the child.
  const bool started = child->Configured || child->WaitsForAddress;
  ClockAdvance(kPollStep);
  return started ? EFI_SUCCESS : EFI_NOT_STARTED;
}

EFI_STATUS EFIAPI Ip4CreateChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *ChildHandle) {
  if (!This || !ChildHandle) return EFI_INVALID_PARAMETER;
  // The cast relies on the protocol being at the start of ServiceBinding; the child casts rely on
  // the same layout.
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

}  // namespace host::network::detail
