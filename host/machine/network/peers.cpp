// The wire and the peers: packets reach the children that take them, and
// the peers of a NIC answer echo requests (or spoil, drop or ignore them).

#include "host/machine/network/network_internal.h"

namespace host::network::detail {

namespace {

// A lent packet is memory the image reads in place, so its ownership is tracked here. Deliver4
// adds the Rx4 once its recycle event exists, and whichever of Recycle4 and LentPacketsDrop takes
// it out of the set also deletes it. The IPv6 set works the same way.
std::set<Rx4 *> gRx4Lent;  // received packets the image has not recycled yet
std::set<Rx6 *> gRx6Lent;

void EFIAPI Recycle4(EFI_EVENT event, VOID *context) {
  auto *rx = static_cast<Rx4 *>(context);
  // erase only compares the pointer and returns 0 when LentPacketsDrop has already freed the
  // packet, so a late recycle signal neither reads nor deletes it again.
  if (gRx4Lent.erase(rx)) delete rx;
  (void)Bs()->CloseEvent(event);  // its own, done with
}

void EFIAPI Recycle6(EFI_EVENT event, VOID *context) {
  auto *rx = static_cast<Rx6 *>(context);
  if (gRx6Lent.erase(rx)) delete rx;
  (void)Bs()->CloseEvent(event);
}

}  // namespace

// Frees the packets the image never handed back. The sets must be emptied along with them, because
// the recycle handlers use membership to tell whether a packet still exists.
void LentPacketsDrop() {
  for (Rx4 *rx : gRx4Lent) delete rx;
  for (Rx6 *rx : gRx6Lent) delete rx;
  gRx4Lent.clear();
  gRx6Lent.clear();
}

// Pairs queued packets with queued receive tokens, oldest with oldest, until one side runs out.
// Each pair leaves its queues before the token is signalled, because the image's handler may run
// inside SignalEvent and queue another receive or destroy the child. That is also why Alive is
// asked again on each pass.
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
    // IPv4 counts its own header in the total and stores it in network order: 64 bytes of data
    // give 84, 0x0054, swapped so that memory holds 00 54.
    const UINT16 total = static_cast<UINT16>(20 + rx->Bytes.size());
    h.TotalLength = static_cast<UINT16>(total >> 8 | total << 8);
    h.TimeToLive = p.Ttl;
    h.Protocol = p.Protocol;
    std::memcpy(&h.SourceAddress, p.Source.data(), 4);
    std::memcpy(&h.DestinationAddress, p.Destination.data(), 4);
    // The checksum field is still zero from the value-initialised Rx4, as the sum requires, so
    // this has to follow the other header fields.
    const UINT16 sum = static_cast<UINT16>(~OnesFold(OnesSum(reinterpret_cast<const UINT8 *>(&h), 20)));
    h.Checksum = static_cast<UINT16>(sum >> 8 | sum << 8);
    // Without a recycle event the image could not give the packet back, so the token completes
    // with an error instead of staying pending. The packet is lost, not requeued.
    if (EFI_ERROR(Bs()->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, Recycle4, rx, &rx->Data.RecycleSignal))) {
      delete rx;
      token->Status = EFI_OUT_OF_RESOURCES;
      (void)Bs()->SignalEvent(token->Event);  // the image's event; it may be gone
      continue;
    }
    // This must come before the token is signalled: the image may recycle at once, and Recycle4
    // frees only what the set holds.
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

// Works as Deliver4 does, but the IPv6 header has no checksum, and PayloadLength leaves out the 40
// header bytes: 64 bytes of data are stored as 00 40.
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

void Arrive4(Nic *nic, const Packet &p) {
  const Addr4 to = Low4(p.Destination);
  for (Ip4Child *child : std::vector<Ip4Child *>(nic->Ip4s)) {
    if (!child->Configured) continue;
    if (!child->Config.AcceptAnyProtocol && child->Config.DefaultProtocol != p.Protocol) continue;
    const bool mine = to == child->Station || child->Config.AcceptPromiscuous ||
                      (to == Addr4{255, 255, 255, 255} && child->Config.AcceptBroadcast);
    if (!mine) continue;
    // Packets wait here only while the child has no receive token queued, since Deliver4 drains
    // the queue after each push.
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
    // Apart from promiscuous children, a packet is taken only when it is addressed to one of the
    // NIC's own addresses; there is no counterpart to the IPv4 broadcast case.
    for (const Addr6 &a : nic->D.Ip6) mine = mine || a == p.Destination;
    if (!mine) continue;
    if (child->Waiting.size() >= kQueuedPackets) continue;
    child->Waiting.push_back(p);
    Deliver6(child);
  }
}

// --- Peers ------------------------------------------------------------------------------------------

void EchoRequest(Nic *nic, bool v6, const Addr6 &source, const Addr6 &destination, const std::vector<UINT8> &m) {
  // The ICMP header is 8 bytes, so the fixed indexes up to m[7] below depend on this test.
  if (m.size() < 8) return;
  // A real stack drops a request whose checksum is wrong.
  if (v6 ? Icmp6Checksum(source, destination, m) != 0 : Icmp4Checksum(m) != 0) return;
  // Byte 6 is taken as the low one, so bytes 05 00 are sequence 5. The numbers in Drop and FaultOn
  // are matched against this reading.
  const uint16_t sequence = static_cast<uint16_t>(m[6] | m[7] << 8);
  for (const PeerDesc &peer : Desc().Peers) {
    if (peer.Nic != nic->Index || peer.V6 != v6) continue;
    const bool own = v6 ? peer.Address == destination : Low4(peer.Address) == Low4(destination);
    bool group = false;
    // A group address can belong to several peers, and the loop does not stop at the first match,
    // so one request may bring several replies. Each carries the peer's own address as its source,
    // not the group's.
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
    // An empty FaultOn spoils every reply of a peer that has a fault; otherwise only the listed
    // sequences are spoiled.
    const bool spoil = peer.FaultKind != Fault::None && (peer.FaultOn.empty() || peer.FaultOn.count(sequence));
    if (spoil) {
      switch (peer.FaultKind) {
        case Fault::Source:
          reply.Source[v6 ? 15 : 3] ^= 0x01;
          break;
        case Fault::Length:
          // The request had at least 8 bytes, so at least 7 remain and the checksum bytes written
          // below still exist.
          reply.Data.pop_back();
          break;
        case Fault::Sequence:
          // Only byte 6 changes, without a carry: 255 becomes 0 and byte 7 stays as it was.
          reply.Data[6] = static_cast<UINT8>(reply.Data[6] + 1);
          break;
        case Fault::TimeStamp:
          if (reply.Data.size() > 8) reply.Data[8] ^= 0x01;
          break;
        case Fault::None:
          break;
      }
    }
    // The checksum is computed after the spoiling, over the altered bytes and, for IPv6, the
    // altered source. A spoiled reply therefore still carries a matching checksum, and the
    // receiver has to notice the fault itself.
    reply.Data[2] = reply.Data[3] = 0;
    const uint16_t sum = v6 ? Icmp6Checksum(reply.Source, reply.Destination, reply.Data) : Icmp4Checksum(reply.Data);
    reply.Data[2] = static_cast<UINT8>(sum >> 8);
    reply.Data[3] = static_cast<UINT8>(sum);
    // The factor of 10 turns microseconds into 100 ns units, so 1500 becomes 15000. The reply is
    // captured by value because the loop's local is gone when the call runs.
    Schedule(peer.DelayUs * 10, [nic, v6, reply] {
      if (v6)
        Arrive6(nic, reply);
      else
        Arrive4(nic, reply);
    });
  }
}

}  // namespace host::network::detail
