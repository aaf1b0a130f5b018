// ping: ICMP echo requests to one IPv4 or IPv6 host through the firmware's IP
// protocol. One request goes out at once and then one a second from a
// periodic timer; replies come through a receive token whose notify function
// counts them; the command polls the IP protocol until the run ends or CTRL-C.

#include "commands/network1/network1.h"
#include "strings/network1_strings.h"
#include "support/env.h"
#include "support/number.h"
#include "support/shell_status.h"
#include "uefi/cpu.h"
#include "utility/library.h"
#include "utility/list.h"
#include "utility/memory.h"
#include "utility/pool.h"
#include "utility/print.h"
#include "utility/string.h"

namespace {

// CommandPing reads -l as the message size, -n as the number of requests, -_s as the source
// address and -_ip6 as the switch to IPv6. The row with a NULL name ends the table.
constexpr ParamTableRow PingParams[] = {
    {u"-l", ParamRowValue}, {u"-n", ParamRowValue}, {u"-_s", ParamRowValue}, {u"-_ip6", ParamRowFlag}, {NULL, ParamRowEnd}};

constexpr UINT32 PingSignature = 0x676E6950;  // "Ping"
constexpr UINT32 PingIp4 = 1;
constexpr UINT32 PingIp6 = 2;
constexpr UINT64 PingTimeoutMs = 5000;
// Stands in when the CPU timer reports no period. In femtoseconds it gives 1000000000000 / 358049
// = 2792913 ticks per millisecond.
constexpr UINT64 PingDefaultPeriodFs = 358049;
constexpr UINT32 ShellTimeout = 18;  // no reply came back
// The sizes are 1 + 1 + 2 + 2 + 2 + 8 = 16 bytes. It is the lower limit of -l and of a reply's
// first fragment, so reading the time stamp at offset 8 stays inside the message.
constexpr UINTN PingEchoHeader = 16;  // type, code, checksum, identifier, sequence, time stamp

// The receive token; the IPv4 and IPv6 completion tokens share this layout.
struct PingRxToken {
  EFI_EVENT Event;
  EFI_STATUS Status;
  VOID *RxData;
};
static_assert(sizeof(PingRxToken) == sizeof(EFI_IP4_COMPLETION_TOKEN));
static_assert(sizeof(PingRxToken) == sizeof(EFI_IP6_COMPLETION_TOKEN));

// One request still waiting for its reply. Link must stay the first member, because the list walks
// cast a ListLink pointer straight to the entry. The entry owns Token and, through it, the event,
// the transmit data and the message; PingSentFree releases them together.
struct PingSentEntry {
  ListLink Link;
  UINT16 SequenceNumber;
  UINT64 TimeStamp;
  EFI_IP4_COMPLETION_TOKEN *Token;  // an IPv6 token for IPv6 (same layout)
};

// State of one run, shared by PingRun and the two notify functions, which get it as their context
// and check Signature before using it. Status drives the run: EFI_NOT_READY means it goes on, and
// any other value ends the polling loop. TxCount and RxCount have 16 bits, which is enough because
// -n is limited to 10000. The record must start zeroed, since PingCleanUp tells from NULL members
// what was never made.
struct PingPrivate {
  UINT32 Signature;
  EFI_HANDLE NicHandle;
  EFI_HANDLE IpChildHandle;
  EFI_EVENT Timer;
  EFI_STATUS Status;
  BOOLEAN OutOfResources;  // a request or reply went missing for memory: the run fails
  ListLink TxList;
  UINT16 RxCount;
  UINT16 TxCount;
  UINT64 RttSum, RttMin, RttMax;
  UINT32 SendNumber, BufferSize, IpChoice;
  VOID *IpProtocol;
  // An IPv4 address takes the first four bytes and leaves the other twelve zero.
  UINT8 SourceAddress[16], TargetAddress[16];
  // The address the requests leave from, for the ICMPv6 checksum.
  UINT8 StationAddress[16];
  PingRxToken RxToken;
};

// Both texts point into the argument list of the running command, so they are valid only while
// CommandPing is active.
const CHAR16 *PingTargetText = NULL;
const CHAR16 *PingSourceText = NULL;
UINT64 PingTicksPerMs = 1;
// The last tick value handed out, from which PingTickNow goes on when the timer cannot be read.
UINT64 PingLastTick = 0;
EFI_CPU_ARCH_PROTOCOL *PingCpu = NULL;

// --- Timing -----------------------------------------------------------------------------------------

EFI_STATUS PingTimerSetup() {
  EFI_STATUS status = LibBootServices->LocateProtocol(&EFI_CPU_ARCH_PROTOCOL_GUID, NULL,
                                                      reinterpret_cast<VOID **>(&PingCpu));
  if (EFI_ERROR(status)) return status;
  if (PingCpu == NULL) return EFI_NOT_FOUND;
  UINT64 value = 0, period = 0;
  if (EFI_ERROR(PingCpu->GetTimerValue(PingCpu, 0, &value, &period)) || period == 0) period = PingDefaultPeriodFs;
  PingLastTick = value;
  // A millisecond has 10^12 femtoseconds, so a period of 1000000 fs (one nanosecond) gives 1000000
  // ticks.
  PingTicksPerMs = 1000000000000ull / period;
  if (PingTicksPerMs == 0) PingTicksPerMs = 1;  // a period of more than a millisecond
  return EFI_SUCCESS;
}

// Needs PingTimerSetup to have succeeded, because PingCpu is used without a test. A failed read
// moves the last value on by a fixed step, so that time still advances and old requests can still
// run into their timeout.
UINT64 PingTickNow() {
  UINT64 value = 0;
  if (EFI_ERROR(PingCpu->GetTimerValue(PingCpu, 0, &value, NULL)))
    PingLastTick += 1000000;
  else
    PingLastTick = value;
  return PingLastTick;
}

// An End at or before Begin gives 0, where the unsigned subtraction would wrap to a huge time and
// make a fresh request look overdue.
UINT64 PingTicksToMs(UINT64 Begin, UINT64 End) { return End > Begin ? (End - Begin) / PingTicksPerMs : 0; }

// --- Protocol members of either IP version ---------------------------------------------------------

EFI_STATUS PingTransmit(PingPrivate *Private, EFI_IP4_COMPLETION_TOKEN *Token) {
  // IpProtocol is an untyped pointer, so IpChoice alone decides which interface it is cast to.
  // IpChoice must therefore not change once the protocol is open. The same holds for the other
  // wrappers here.
  if (Private->IpChoice == PingIp6) {
    auto *ip = static_cast<EFI_IP6_PROTOCOL *>(Private->IpProtocol);
    return ip->Transmit(ip, reinterpret_cast<EFI_IP6_COMPLETION_TOKEN *>(Token));
  }
  auto *ip = static_cast<EFI_IP4_PROTOCOL *>(Private->IpProtocol);
  return ip->Transmit(ip, Token);
}

EFI_STATUS PingReceive(PingPrivate *Private) {
  if (Private->IpChoice == PingIp6) {
    auto *ip = static_cast<EFI_IP6_PROTOCOL *>(Private->IpProtocol);
    return ip->Receive(ip, reinterpret_cast<EFI_IP6_COMPLETION_TOKEN *>(&Private->RxToken));
  }
  auto *ip = static_cast<EFI_IP4_PROTOCOL *>(Private->IpProtocol);
  return ip->Receive(ip, reinterpret_cast<EFI_IP4_COMPLETION_TOKEN *>(&Private->RxToken));
}

// NULL cancels every token. Not finding the token is no fault here.
VOID PingCancel(PingPrivate *Private, VOID *Token) {
  // Without an open protocol there is nothing to cancel; PingIpInstanceOpen sets the pointer back
  // to NULL when it fails.
  if (Private->IpProtocol == NULL) return;
  if (Private->IpChoice == PingIp6) {
    auto *ip = static_cast<EFI_IP6_PROTOCOL *>(Private->IpProtocol);
    (void)ip->Cancel(ip, static_cast<EFI_IP6_COMPLETION_TOKEN *>(Token));  // a token already done is not found
  } else {
    auto *ip = static_cast<EFI_IP4_PROTOCOL *>(Private->IpProtocol);
    (void)ip->Cancel(ip, static_cast<EFI_IP4_COMPLETION_TOKEN *>(Token));  // the same
  }
}

EFI_STATUS PingPoll(PingPrivate *Private) {
  if (Private->IpChoice == PingIp6) {
    auto *ip = static_cast<EFI_IP6_PROTOCOL *>(Private->IpProtocol);
    return ip->Poll(ip);
  }
  auto *ip = static_cast<EFI_IP4_PROTOCOL *>(Private->IpProtocol);
  return ip->Poll(ip);
}

const EFI_GUID *PingBindingGuid(UINT32 IpChoice) {
  return IpChoice == PingIp6 ? &EFI_IP6_SERVICE_BINDING_PROTOCOL_GUID : &EFI_IP4_SERVICE_BINDING_PROTOCOL_GUID;
}
const EFI_GUID *PingProtocolGuid(UINT32 IpChoice) {
  return IpChoice == PingIp6 ? &EFI_IP6_PROTOCOL_GUID : &EFI_IP4_PROTOCOL_GUID;
}

// --- Requests --------------------------------------------------------------------------------------

VOID EFIAPI PingTransmitNotify(EFI_EVENT Event, VOID *Context) {}

// Frees a sent entry; a token the driver may still hold is cancelled first.
VOID PingSentFree(PingPrivate *Private, PingSentEntry *Entry) {
  if (Entry == NULL) return;
  EFI_IP4_COMPLETION_TOKEN *token = Entry->Token;
  if (token != NULL) {
    // PingTokenMake puts EFI_ABORTED in the status as the mark of a token in flight, and
    // completion overwrites it. Callers that have already cancelled a token, or never queued it,
    // set EFI_SUCCESS first to skip this step.
    if (token->Status == EFI_ABORTED) PingCancel(Private, token);  // still pending
    if (token->Event != NULL) (void)LibBootServices->CloseEvent(token->Event);  // our own event
    // Released from the inside out: the fragment buffers (the ICMP message) are reachable only
    // through the transmit data, and that only through the token.
    VOID *txData = token->Packet.TxData;
    if (txData != NULL) {
      if (Private->IpChoice == PingIp6) {
        auto *tx = static_cast<EFI_IP6_TRANSMIT_DATA *>(txData);
        PoolRelease(tx->OverrideData);
        PoolRelease(tx->ExtHdrs);
        for (UINT32 i = 0; i < tx->FragmentCount; ++i) PoolRelease(tx->FragmentTable[i].FragmentBuffer);
      } else {
        auto *tx = static_cast<EFI_IP4_TRANSMIT_DATA *>(txData);
        PoolRelease(tx->OverrideData);
        for (UINT32 i = 0; i < tx->FragmentCount; ++i) PoolRelease(tx->FragmentTable[i].FragmentBuffer);
      }
      PoolRelease(txData);
    }
    PoolRelease(token);
  }
  PoolRelease(Entry);
}

// The ICMPv6 checksum over the pseudo-header and the message.
UINT16 PingIcmp6Checksum(const PingPrivate *Private, const UINT8 *Message, UINT32 Length) {
  UINT8 pseudo[40] = {};
  MemCopyBytes(pseudo, Private->StationAddress, 16);
  MemCopyBytes(pseudo + 16, Private->TargetAddress, 16);
  // The message length goes in high byte first, as the pseudo-header wants it: for 16 bytes only
  // pseudo[35] is set, to 16. Bytes 36 to 38 stay zero, and byte 39 holds the next header number
  // of ICMPv6.
  pseudo[32] = (UINT8)(Length >> 24);
  pseudo[33] = (UINT8)(Length >> 16);
  pseudo[34] = (UINT8)(Length >> 8);
  pseudo[35] = (UINT8)Length;
  pseudo[39] = 58;
  // The pseudo-header has an even 40 bytes, so the two sums can be joined. The checksum field
  // inside Message must still be zero at this point.
  return (UINT16)~OnesSumJoin(OnesSumBlock(pseudo, sizeof pseudo), OnesSumBlock(Message, Length));
}

// Builds one echo request with its transmit data, event and token. Each piece is held by a PoolPtr
// until the last step that can fail is over; only then are they released into the token, which
// belongs to the caller from there on.
EFI_IP4_COMPLETION_TOKEN *PingTokenMake(PingPrivate *Private, UINT64 TimeStamp, UINT16 SequenceNumber) {
  const BOOLEAN v6 = Private->IpChoice == PingIp6;
  PoolPtr<UINT8> request(static_cast<UINT8 *>(PoolAllocCleared(Private->BufferSize)));
  PoolPtr<UINT8> txData(static_cast<UINT8 *>(PoolAllocCleared(v6 ? sizeof(EFI_IP6_TRANSMIT_DATA) : sizeof(EFI_IP4_TRANSMIT_DATA))));
  PoolPtr<EFI_IP4_COMPLETION_TOKEN> token(
      static_cast<EFI_IP4_COMPLETION_TOKEN *>(PoolAllocCleared(sizeof(EFI_IP4_COMPLETION_TOKEN))));
  // Tested together, as an early return lets the owners free whichever pieces were allocated.
  if (!request || !txData || !token) return NULL;
  UINT8 *m = request.Get();
  // Echo request is type 128 in ICMPv6 and 8 in ICMPv4. Code and identifier keep the zeros of the
  // cleared buffer.
  m[0] = v6 ? 128 : 8;
  // Sequence number and time stamp go in with the processor's byte order. The host sends the bytes
  // back unchanged, so PingSentMatch can copy them out and compare them directly.
  MemCopyBytes(m + 6, &SequenceNumber, 2);
  MemCopyBytes(m + 8, &TimeStamp, 8);
  const UINT16 checksum = v6 ? PingIcmp6Checksum(Private, m, Private->BufferSize)
                             : (UINT16)~OnesSumBlock(m, Private->BufferSize);
  // Stored last, because the sum has to run over a zero checksum field. It was summed in the
  // processor's byte order, so a plain copy puts the bytes in the right places.
  MemCopyBytes(m + 2, &checksum, 2);
  if (v6) {
    // No destination is set here for IPv6; PingIpInstanceOpen gave the target to Configure. An
    // IPv4 request carries its target itself.
    auto *tx = reinterpret_cast<EFI_IP6_TRANSMIT_DATA *>(txData.Get());
    tx->DataLength = Private->BufferSize;
    tx->FragmentCount = 1;
    tx->FragmentTable[0].FragmentLength = Private->BufferSize;
    tx->FragmentTable[0].FragmentBuffer = m;
  } else {
    auto *tx = reinterpret_cast<EFI_IP4_TRANSMIT_DATA *>(txData.Get());
    MemCopyBytes(&tx->DestinationAddress, Private->TargetAddress, 4);
    tx->TotalDataLength = Private->BufferSize;
    tx->FragmentCount = 1;
    tx->FragmentTable[0].FragmentLength = Private->BufferSize;
    tx->FragmentTable[0].FragmentBuffer = m;
  }
  if (EFI_ERROR(LibBootServices->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, PingTransmitNotify, Private,
                                             &token->Event)))
    return NULL;
  // The pending mark that PingSentFree looks for, set before the token reaches the driver.
  token->Status = EFI_ABORTED;
  token->Packet.TxData = reinterpret_cast<EFI_IP4_TRANSMIT_DATA *>(txData.Release());
  request.Release();
  return token.Release();
}

// Sends one request and keeps it on TxList until it is answered or times out. PingRun calls it for
// the first request and PingTimerNotify for the rest. On failure nothing stays allocated and
// TxCount is unchanged, so the next try uses the same sequence number.
EFI_STATUS PingRequestSend(PingPrivate *Private) {
  PingSentEntry *entry = static_cast<PingSentEntry *>(PoolAllocCleared(sizeof(PingSentEntry)));
  if (entry == NULL) return EFI_OUT_OF_RESOURCES;
  entry->TimeStamp = PingTickNow();
  // Numbers start at 1: with TxCount 0 the first request gets 1.
  entry->SequenceNumber = (UINT16)(Private->TxCount + 1);
  entry->Token = PingTokenMake(Private, entry->TimeStamp, entry->SequenceNumber);
  if (entry->Token == NULL) {
    PoolRelease(entry);
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS status = PingTransmit(Private, entry->Token);
  if (EFI_ERROR(status)) {
    entry->Token->Status = EFI_SUCCESS;  // never queued: nothing to cancel
    PingSentFree(Private, entry);
    return status;
  }
  ListPushBack(&Private->TxList, &entry->Link);
  Private->TxCount++;
  return EFI_SUCCESS;
}

// --- Replies and the timer ---------------------------------------------------------------------------

EFI_STATUS PingSentMatch(PingPrivate *Private, const UINT8 *Reply) {
  // Reads up to byte 16 of the reply, so the caller must have checked the length. Both the
  // sequence number and the time stamp have to agree, which keeps out an answer to an earlier
  // run's request with the same number.
  UINT16 sequence;
  UINT64 timeStamp;
  MemCopyBytes(&sequence, Reply + 6, 2);
  MemCopyBytes(&timeStamp, Reply + 8, 8);
  for (ListLink *link = ListFirst(&Private->TxList); !ListIsHead(&Private->TxList, link);
       link = ListNext(&Private->TxList, link)) {
    PingSentEntry *entry = reinterpret_cast<PingSentEntry *>(link);
    if (entry->SequenceNumber == sequence && entry->TimeStamp == timeStamp) {
      Private->RxCount++;
      // Taking the entry off the list makes a second copy of the same reply find nothing, so
      // RxCount goes up once per request.
      ListUnlink(&entry->Link);
      PingSentFree(Private, entry);
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

// Runs when the receive token completes. It takes what it needs from the packet, checks that this
// is an answer to one of our requests, updates the statistics, and then either ends the run or
// arms the token again. The packet is handed back last, because reply and source point into the
// driver's memory until then.
VOID EFIAPI PingReplyNotify(EFI_EVENT Event, VOID *Context) {
  PingPrivate *Private = static_cast<PingPrivate *>(Context);
  if (Private == NULL || Private->Signature != PingSignature || Private->Status == EFI_ABORTED) return;
  if (Private->RxToken.RxData == NULL || EFI_ERROR(Private->RxToken.Status)) return;  // cancelled
  const BOOLEAN v6 = Private->IpChoice == PingIp6;
  EFI_EVENT recycle = NULL;
  UINT32 dataLength = 0, fragmentLength = 0;
  const UINT8 *reply = NULL;
  const UINT8 *source = NULL;
  UINT8 ttl = 0, nextHeader = 58;
  if (v6) {
    auto *rx = static_cast<EFI_IP6_RECEIVE_DATA *>(Private->RxToken.RxData);
    recycle = rx->RecycleSignal;
    dataLength = rx->DataLength;
    if (rx->FragmentCount > 0) {
      fragmentLength = rx->FragmentTable[0].FragmentLength;
      reply = static_cast<const UINT8 *>(rx->FragmentTable[0].FragmentBuffer);
    }
    if (rx->Header != NULL) {
      source = reinterpret_cast<const UINT8 *>(&rx->Header->SourceAddress);
      ttl = rx->Header->HopLimit;
      nextHeader = rx->Header->NextHeader;
    }
  } else {
    auto *rx = static_cast<EFI_IP4_RECEIVE_DATA *>(Private->RxToken.RxData);
    recycle = rx->RecycleSignal;
    dataLength = rx->DataLength;
    if (rx->FragmentCount > 0) {
      fragmentLength = rx->FragmentTable[0].FragmentLength;
      reply = static_cast<const UINT8 *>(rx->FragmentTable[0].FragmentBuffer);
    }
    if (rx->Header != NULL) {
      source = reinterpret_cast<const UINT8 *>(&rx->Header->SourceAddress);
      ttl = rx->Header->TimeToLive;
    }
  }
  Private->RxToken.RxData = NULL;  // the packet goes back below; no later look at it

  // The reply must be as long as the request, and the fields read below must lie in its first
  // fragment, the only one looked at.
  BOOLEAN accepted = reply != NULL && source != NULL && fragmentLength >= PingEchoHeader &&
                     dataLength == Private->BufferSize;
  if (accepted) {
    // A request to a multicast group (first byte 0xFF in IPv6, 224 to 239 in IPv4) is answered
    // from the members' own addresses, so the source is compared only for other targets.
    const BOOLEAN multicast = v6 ? Private->TargetAddress[0] == 0xFF
                                 : (Private->TargetAddress[0] >= 224 && Private->TargetAddress[0] <= 239);
    if (!multicast && MemCompareBytes(source, Private->TargetAddress, v6 ? 16 : 4) != 0) accepted = FALSE;
    // An ICMPv6 echo reply has type 129, an ICMPv4 one type 0; both have code 0. This also drops
    // our own requests and ICMP error messages.
    if (v6 && (nextHeader != 58 || reply[0] != 129 || reply[1] != 0)) accepted = FALSE;
    if (!v6 && (reply[0] != 0 || reply[1] != 0)) accepted = FALSE;
  }
  UINT16 sequence = 0;
  UINT64 timeStamp = 0;
  if (accepted) {
    MemCopyBytes(&sequence, reply + 6, 2);
    MemCopyBytes(&timeStamp, reply + 8, 8);
    accepted = !EFI_ERROR(PingSentMatch(Private, reply));
  }
  if (accepted) {
    // PingSentMatch has freed the entry, so the start time comes from the reply's copy of the
    // stamp, which was just found equal to it.
    const UINT64 rtt = PingTicksToMs(timeStamp, PingTickNow());
    Private->RttSum += rtt;
    if (rtt < Private->RttMin) Private->RttMin = rtt;
    if (rtt > Private->RttMax) Private->RttMax = rtt;
    // A round trip below one millisecond divides down to 0 and is passed with '<' in place of '='.
    CommandMessage(Network1Group, STR_PING_REPLY, dataLength, PingTargetText, (UINT32)sequence, (UINT32)ttl,
                   (UINT32)(rtt != 0 ? u'=' : u'<'), (UINT32)rtt);
  }
  // The run is complete when the last request is out and none is waiting. Otherwise the token is
  // armed again, also after a packet that was refused, or no later reply would be seen. If arming
  // fails, the run ends as aborted.
  if (Private->TxCount == Private->SendNumber && ListHasNoEntries(&Private->TxList)) {
    Private->Status = EFI_SUCCESS;
  } else {
    Private->RxToken.Status = EFI_ABORTED;
    const EFI_STATUS armed = PingReceive(Private);
    if (armed == EFI_OUT_OF_RESOURCES) Private->OutOfResources = TRUE;
    if (EFI_ERROR(armed)) Private->Status = EFI_ABORTED;
  }
  // Signalled after the last use of reply, source and the lengths, since the driver may reuse the
  // packet from here on.
  if (recycle != NULL) (void)LibBootServices->SignalEvent(recycle);  // the driver's event; it takes the packet back
}

// Called once a second. It first sends the next request while some are left, then looks through
// the waiting ones for any older than PingTimeoutMs. The walk goes on after the last request was
// sent, so the run also ends when no reply comes.
VOID EFIAPI PingTimerNotify(EFI_EVENT Event, VOID *Context) {
  PingPrivate *Private = static_cast<PingPrivate *>(Context);
  if (Private == NULL || Private->Signature != PingSignature) {
    if (Private != NULL) Private->Status = EFI_NOT_FOUND;
    return;
  }
  if (Private->TxCount < Private->SendNumber) {
    const EFI_STATUS sent = PingRequestSend(Private);
    if (sent == EFI_OUT_OF_RESOURCES) Private->OutOfResources = TRUE;
    // Failures before the first successful request stay silent, because the interface may not be
    // ready yet; the next tick tries again.
    if (EFI_ERROR(sent) && Private->TxCount != 0)
      CommandMessage(Network1Group, STR_PING_SEND_FAIL, (UINT32)(Private->TxCount + 1));
  }
  const UINT64 now = PingTickNow();
  ListLink *link = ListFirst(&Private->TxList);
  while (!ListIsHead(&Private->TxList, link)) {
    PingSentEntry *entry = reinterpret_cast<PingSentEntry *>(link);
    // The next link is taken first, as the entry may be freed below.
    link = ListNext(&Private->TxList, link);
    // Exactly 5000 ms still counts as in time; 5001 ms is the first value that times out.
    if (PingTicksToMs(entry->TimeStamp, now) <= PingTimeoutMs) continue;
    if (EFI_ERROR(entry->Token->Status)) PingCancel(Private, entry->Token);
    CommandMessage(Network1Group, STR_PING_TIMEOUT, (UINT32)entry->SequenceNumber);
    ListUnlink(&entry->Link);
    entry->Token->Status = EFI_SUCCESS;  // cancelled or done: nothing left to cancel
    PingSentFree(Private, entry);
    // Ends the run when the entry just removed was the last one. EFI_TIMEOUT only stops the loop;
    // PingRun takes the result from RxCount, so earlier replies still make the run a success.
    if (ListHasNoEntries(&Private->TxList) && Private->TxCount == Private->SendNumber) Private->Status = EFI_TIMEOUT;
  }
}

// Prepares the one receive token of the run. Its event is created here and then used for every
// reply; PingReplyNotify only arms the token again, and PingCleanUp closes the event.
EFI_STATUS PingReceiveArm(PingPrivate *Private) {
  MemFillZero(&Private->RxToken, sizeof Private->RxToken);
  EFI_STATUS status = LibBootServices->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, PingReplyNotify, Private,
                                                   &Private->RxToken.Event);
  if (EFI_ERROR(status)) return status;
  Private->RxToken.Status = EFI_NOT_READY;
  return PingReceive(Private);
}

// --- The IP instance -----------------------------------------------------------------------------------

// The address text to name in a message: the one typed, else the one the
// interface sends from.
VOID PingAddressText(const UINT8 *Address, BOOLEAN V6, CHAR16 *Text, UINTN Size) {
  if (!V6) {
    (void)WStrFormat(Text, Size, u"%d.%d.%d.%d", Address[0], Address[1], Address[2], Address[3]);  // fits
    return;
  }
  // Groups in hex with the longest run of zero groups (two or more) as "::".
  UINTN bestStart = 8, bestLength = 0;
  // Finds the longest run of zero groups; of two equally long ones the first stays, as only a
  // longer one replaces it. Without a run bestStart remains 8, which the loop below never reaches.
  for (UINTN i = 0; i < 8;) {
    UINTN j = i;
    while (j < 8 && Address[2 * j] == 0 && Address[2 * j + 1] == 0) ++j;
    if (j - i > bestLength && j - i >= 2) {
      bestStart = i;
      bestLength = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  Text[0] = 0;
  CHAR16 group[8];
  for (UINTN i = 0; i < 8; ++i) {
    // fe80 followed by six zero groups and 1 has bestStart 1 and bestLength 6: "fe80" is written,
    // then "::", i moves on to 7, and "1" follows without another colon, giving "fe80::1".
    if (i == bestStart) {
      WStrAppend(Text, u"::");
      i += bestLength - 1;
      continue;
    }
    (void)WStrFormat(group, sizeof group, u"%x", (UINT32)(Address[2 * i] << 8 | Address[2 * i + 1]));  // fits
    if (Text[0] != 0 && Text[WStrLength(Text) - 1] != u':') WStrAppend(Text, u":");
    WStrAppend(Text, group);
  }
}

EFI_STATUS PingIpInstanceOpen(PingPrivate *Private) {
  const BOOLEAN v6 = Private->IpChoice == PingIp6;
  UINTN count = 0;
  EFI_HANDLE *handles = NULL;
  EFI_STATUS status =
      LibBootServices->LocateHandleBuffer(ByProtocol, PingBindingGuid(Private->IpChoice), NULL, &count, &handles);
  if (EFI_ERROR(status) || count == 0 || handles == NULL) {
    PoolRelease(handles);
    return EFI_ABORTED;
  }
  PoolPtr<EFI_HANDLE> owned(handles);
  const BOOLEAN noSource = v6 ? Ip6AllZero(Private->SourceAddress) : Ip4AllZero(Private->SourceAddress);
  const BOOLEAN linkLocal = v6 ? Ip6LinkLocalTest(Private->TargetAddress) : Ip4LinkLocalTest(Private->TargetAddress);
  // A link-local target exists on each link separately, so with several interfaces and no source
  // there is no way to tell which one is meant.
  if (linkLocal && noSource && count > 1) {
    // The source that is missing cannot be named: the target is what needs one.
    CommandMessage(Network1Group, STR_NET_ARG_INCORRECT, PingTargetText);
    return EFI_INVALID_PARAMETER;
  }
  EFI_SERVICE_BINDING_PROTOCOL *binding = NULL;
  EFI_HANDLE chosen = NULL;
  // The loop stops as soon as an interface is chosen, so binding still belongs to that interface
  // when CreateChild is called below.
  for (UINTN i = 0; i < count && chosen == NULL; ++i) {
    status = LibBootServices->HandleProtocol(handles[i], PingBindingGuid(Private->IpChoice),
                                             reinterpret_cast<VOID **>(&binding));
    if (EFI_ERROR(status)) return status;
    // Without a source address the first handle is used.
    if (noSource) {
      chosen = handles[i];
      break;
    }
    VOID *config = NULL;
    status = LibBootServices->HandleProtocol(handles[i], v6 ? &EFI_IP6_CONFIG_PROTOCOL_GUID : &EFI_IP4_CONFIG_PROTOCOL_GUID,
                                             &config);
    if (EFI_ERROR(status)) return status;
    // The first GetData call passes size 0 just to learn the size needed, so EFI_BUFFER_TOO_SMALL
    // is the good answer. An interface that reports EFI_NOT_STARTED has no settings to compare and
    // is passed over.
    UINTN size = 0;
    if (v6) {
      auto *c = static_cast<EFI_IP6_CONFIG_PROTOCOL *>(config);
      status = c->GetData(c, Ip6ConfigDataTypeInterfaceInfo, &size, NULL);
    } else {
      auto *c = static_cast<EFI_IP4_CONFIG_PROTOCOL *>(config);
      status = c->GetData(c, &size, NULL);
    }
    if (status == EFI_NOT_STARTED) continue;
    if (status != EFI_BUFFER_TOO_SMALL) {
      CommandMessage(Network1Group, STR_PING_GETDATA, status);
      return status;
    }
    PoolPtr<UINT8> data(static_cast<UINT8 *>(PoolAllocCleared(size)));
    if (!data) return EFI_OUT_OF_RESOURCES;
    if (v6) {
      auto *c = static_cast<EFI_IP6_CONFIG_PROTOCOL *>(config);
      status = c->GetData(c, Ip6ConfigDataTypeInterfaceInfo, &size, data.Get());
    } else {
      auto *c = static_cast<EFI_IP4_CONFIG_PROTOCOL *>(config);
      status = c->GetData(c, &size, reinterpret_cast<EFI_IP4_IPCONFIG_DATA *>(data.Get()));
    }
    if (EFI_ERROR(status)) {
      CommandMessage(Network1Group, STR_PING_GETDATA, status);
      return status;
    }
    if (v6) {
      auto *info = reinterpret_cast<EFI_IP6_CONFIG_INTERFACE_INFO *>(data.Get());
      // An IPv6 interface can have several addresses, and a match with any of them selects it; for
      // IPv4 there is one to compare.
      for (UINT32 k = 0; k < info->AddressInfoCount && info->AddressInfo != NULL; ++k)
        if (MemCompareBytes(&info->AddressInfo[k].Address, Private->SourceAddress, 16) == 0) chosen = handles[i];
    } else {
      auto *info = reinterpret_cast<EFI_IP4_IPCONFIG_DATA *>(data.Get());
      if (MemCompareBytes(&info->StationAddress, Private->SourceAddress, 4) == 0) chosen = handles[i];
    }
  }
  // No interface has the address given with -_s. This cannot happen without that option, as the
  // first handle is then taken.
  if (chosen == NULL) {
    CommandMessage(Network1Group, STR_NET_ARG_INCORRECT, PingSourceText);
    return EFI_NOT_FOUND;
  }
  Private->NicHandle = chosen;
  status = binding->CreateChild(binding, &Private->IpChildHandle);
  if (EFI_ERROR(status)) return status;
  status = LibBootServices->OpenProtocol(Private->IpChildHandle, PingProtocolGuid(Private->IpChoice),
                                         &Private->IpProtocol, LibImageHandle, Private->IpChildHandle,
                                         EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (!EFI_ERROR(status)) {
    if (v6) {
      EFI_IP6_CONFIG_DATA config = {};
      config.DefaultProtocol = 58;
      config.AcceptIcmpErrors = TRUE;
      MemCopyBytes(&config.DestinationAddress, Private->TargetAddress, 16);
      MemCopyBytes(&config.StationAddress, Private->SourceAddress, 16);
      config.HopLimit = 128;
      auto *ip = static_cast<EFI_IP6_PROTOCOL *>(Private->IpProtocol);
      status = ip->Configure(ip, &config);
      if (!EFI_ERROR(status)) {
        // The checksum covers the source the packets leave from.
        MemCopyBytes(Private->StationAddress, Private->SourceAddress, 16);
        EFI_IP6_MODE_DATA mode = {};
        // Without -_s the stack picks the source itself, and the checksum must cover the address
        // it picked, so it is asked for after Configure.
        if (Ip6AllZero(Private->StationAddress) && !EFI_ERROR(ip->GetModeData(ip, &mode, NULL, NULL)))
          MemCopyBytes(Private->StationAddress, &mode.ConfigData.StationAddress, 16);
      }
    } else {
      EFI_IP4_CONFIG_DATA config = {};
      config.DefaultProtocol = 1;
      config.AcceptIcmpErrors = TRUE;
      // For IPv4 the source text only selected the interface; the child takes the interface's
      // default address. It is read back for the message about a missing route.
      config.UseDefaultAddress = TRUE;
      config.TimeToLive = 128;
      auto *ip = static_cast<EFI_IP4_PROTOCOL *>(Private->IpProtocol);
      status = ip->Configure(ip, &config);
      if (!EFI_ERROR(status)) {
        EFI_IP4_MODE_DATA mode = {};
        if (!EFI_ERROR(ip->GetModeData(ip, &mode, NULL, NULL)))
          MemCopyBytes(Private->StationAddress, &mode.ConfigData.StationAddress, 4);
      }
    }
    if (EFI_ERROR(status)) CommandMessage(Network1Group, STR_PING_CONFIG, status);
  }
  // Undoes the child here and clears both members, so that PingCleanUp does not destroy it a
  // second time.
  if (EFI_ERROR(status)) {
    (void)binding->DestroyChild(binding, Private->IpChildHandle);  // the status that failed is the one to report
    Private->IpChildHandle = NULL;
    Private->IpProtocol = NULL;
  }
  return status;
}

VOID PingIpInstanceClose(PingPrivate *Private) {
  (void)LibBootServices->CloseProtocol(Private->IpChildHandle, PingProtocolGuid(Private->IpChoice), LibImageHandle,
                                       Private->IpChildHandle);  // a GET_PROTOCOL open needs no close
  EFI_SERVICE_BINDING_PROTOCOL *binding = NULL;
  if (EFI_ERROR(LibBootServices->HandleProtocol(Private->NicHandle, PingBindingGuid(Private->IpChoice),
                                                reinterpret_cast<VOID **>(&binding))))
    return;
  (void)binding->DestroyChild(binding, Private->IpChildHandle);  // nothing is left to do when it fails
}

// --- The run -------------------------------------------------------------------------------------------

VOID PingCleanUp(PingPrivate *Private) {
  // The order matters. Requests and the receive token are cancelled while the IP child still
  // exists, the events that have Private as their context are closed, then the child goes, and
  // Private itself is freed last. Each step copes with a part that was never made, so PingRun can
  // call this from any exit.
  while (!ListHasNoEntries(&Private->TxList)) {
    PingSentEntry *entry = reinterpret_cast<PingSentEntry *>(ListFirst(&Private->TxList));
    PingCancel(Private, entry->Token);
    // Keeps PingSentFree from cancelling the same token again.
    entry->Token->Status = EFI_SUCCESS;  // cancelled above
    ListUnlink(&entry->Link);
    PingSentFree(Private, entry);
  }
  if (Private->Timer != NULL) (void)LibBootServices->CloseEvent(Private->Timer);  // our own timer
  if (Private->RxToken.Event != NULL) PingCancel(Private, &Private->RxToken);
  if (Private->RxToken.Event != NULL) (void)LibBootServices->CloseEvent(Private->RxToken.Event);  // our own
  if (Private->IpChildHandle != NULL) PingIpInstanceClose(Private);
  PoolRelease(Private);
}

UINT32 PingRun(UINT32 SendNumber, UINT32 BufferSize, const UINT8 *SourceAddress, const UINT8 *TargetAddress,
               UINT32 IpChoice) {
  PingPrivate *Private = static_cast<PingPrivate *>(PoolAllocCleared(sizeof(PingPrivate)));
  if (Private == NULL) return SHELL_OUT_OF_RESOURCES;
  Private->IpChoice = IpChoice;
  Private->Signature = PingSignature;
  Private->SendNumber = SendNumber;
  Private->BufferSize = BufferSize;
  // The largest value, so that the first reply sets the minimum.
  Private->RttMin = ~0ull;
  Private->Status = EFI_NOT_READY;
  MemCopyBytes(Private->SourceAddress, SourceAddress, 16);
  MemCopyBytes(Private->TargetAddress, TargetAddress, 16);
  ListInit(&Private->TxList);

  // Failures up to the start of the timer return this; later the result depends on the replies.
  UINT32 result = SHELL_ACCESS_DENIED;
  EFI_STATUS status = PingIpInstanceOpen(Private);
  if (EFI_ERROR(status)) {
    PingCleanUp(Private);
    return result;
  }
  CommandMessage(Network1Group, STR_PING_START, PingTargetText, BufferSize);
  // The receive token is armed before the first request goes out, so that a quick reply finds it
  // waiting.
  if (EFI_ERROR(PingReceiveArm(Private)) ||
      EFI_ERROR(LibBootServices->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, PingTimerNotify, Private,
                                             &Private->Timer))) {
    PingCleanUp(Private);
    return result;
  }
  status = PingRequestSend(Private);
  // EFI_NOT_READY does not end the run: the timer sends the request again a second later. Other
  // errors would be the same on the next try and are reported at once.
  if (status != EFI_SUCCESS && status != EFI_NOT_READY) {
    if (status == EFI_NOT_FOUND) {
      CommandMessage(Network1Group, STR_PING_NO_SOURCES, PingTargetText);
    } else if (status == EFI_NO_MAPPING) {
      CHAR16 source[48];
      if (PingSourceText == NULL) PingAddressText(Private->StationAddress, IpChoice == PingIp6, source, sizeof source);
      CommandMessage(Network1Group, STR_PING_NO_ROUTE, PingTargetText, PingSourceText ? PingSourceText : source);
    } else {
      CommandMessage(Network1Group, STR_PING_NET_FAIL, status);
    }
    PingCleanUp(Private);
    return result;
  }
  // The period counts units of 100 ns: 10000000 of them make one second.
  if (EFI_ERROR(LibBootServices->SetTimer(Private->Timer, TimerPeriodic, 10000000))) {
    PingCleanUp(Private);
    return result;
  }
  // The loop only polls. Status is changed by the notify functions that run in between, or here
  // when the user breaks off.
  while (Private->Status == EFI_NOT_READY) {
    (void)PingPoll(Private);  // a poll that finds nothing is no fault
    if (ShellBreakRequested()) {
      Private->Status = EFI_ABORTED;
      break;
    }
  }
  (void)LibBootServices->SetTimer(Private->Timer, TimerCancel, 0);  // closed in the clean-up anyway
  // Without a sent request there are no figures, and the division would be by zero. The third
  // number is the loss in percent: 10 sent and 7 answered give 3 * 100 / 10 = 30.
  if (Private->TxCount != 0)
    CommandMessage(Network1Group, STR_PING_STATS, (UINT32)Private->TxCount, (UINT32)Private->RxCount,
                   (UINT32)((Private->TxCount - Private->RxCount) * 100 / Private->TxCount), (UINT32)Private->RttSum);
  if (Private->RxCount != 0)
    CommandMessage(Network1Group, STR_PING_RTT, (UINT32)Private->RttMin, (UINT32)Private->RttMax,
                   (UINT32)(Private->RttSum / Private->RxCount));
  // Lack of memory outranks the replies; otherwise a single reply is enough for success.
  result = Private->OutOfResources ? SHELL_OUT_OF_RESOURCES : Private->RxCount != 0 ? SHELL_SUCCESS : ShellTimeout;
  PingCleanUp(Private);
  return result;
}

// A number option: absent keeps *Value; FALSE (after the message) when it is
// not within [Low, High].
BOOLEAN PingNumberOption(const CommandParams &Params, const CHAR16 *Option, UINTN Low, UINTN High, UINT32 *Value) {
  if (!Params.Has(Option)) return TRUE;
  const CHAR16 *text = Params.Value(Option);
  const UINTN value = text ? ShellNumberValue(text) : 0;
  // High is far below the 32-bit limit in both calls, so the cast after this test loses nothing.
  // The message shows the text that was typed, or the option's name when no value came with it.
  if (text == NULL || value < Low || value > High) {
    CommandMessage(Network1Group, STR_NET_ARG_INCORRECT, text ? text : Option);
    return FALSE;
  }
  *Value = (UINT32)value;
  return TRUE;
}

}  // namespace

UINT32 CommandPing(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  CommandProtocolsBind();
  CommandParams params;
  if (EFI_ERROR(ParamParse(PingParams, &params.List, NULL, TRUE, FALSE))) {
    CommandMessage(Network1Group, STR_NET_PARAM_INCORRECT);
    return SHELL_INVALID_PARAMETER;
  }
  const UINT32 ipChoice = params.Has(u"-_ip6") ? PingIp6 : PingIp4;
  UINT32 sendNumber = 10, bufferSize = 16;
  if (!PingNumberOption(params, u"-n", 1, 10000, &sendNumber)) return SHELL_INVALID_PARAMETER;
  // The default of 16 bytes is exactly the echo header with its time stamp and no further data.
  if (!PingNumberOption(params, u"-l", PingEchoHeader, 32768, &bufferSize)) return SHELL_INVALID_PARAMETER;
  UINT8 source[16] = {}, target[16] = {};
  PingSourceText = NULL;
  PingTargetText = NULL;
  if (params.Has(u"-_s")) {
    PingSourceText = params.Value(u"-_s");
    const EFI_STATUS status = ipChoice == PingIp6 ? Ip6FromText(PingSourceText, source) : Ip4FromText(PingSourceText, source);
    if (EFI_ERROR(status)) {
      CommandMessage(Network1Group, STR_NET_ARG_INCORRECT, PingSourceText ? PingSourceText : u"-_s");
      PingSourceText = NULL;
      return SHELL_INVALID_PARAMETER;
    }
  }
  // The count includes the command's own name at position 0, so one target makes 2.
  if (params.Count() < 2) {
    CommandMessage(Network1Group, STR_NET_TOO_FEW);
    return SHELL_INVALID_PARAMETER;
  }
  if (params.Count() > 2) {
    CommandMessage(Network1Group, STR_NET_TOO_MANY);
    return SHELL_INVALID_PARAMETER;
  }
  PingTargetText = params.Positional(1);
  const EFI_STATUS status = ipChoice == PingIp6 ? Ip6FromText(PingTargetText, target) : Ip4FromText(PingTargetText, target);
  if (EFI_ERROR(status)) {
    CommandMessage(Network1Group, STR_NET_ARG_INCORRECT, PingTargetText);
    return SHELL_INVALID_PARAMETER;
  }
  // Has to come before PingRun, whose requests take their time stamps from this timer.
  if (EFI_ERROR(PingTimerSetup())) {
    CommandMessage(Network1Group, STR_NET_PROTOCOL_MISSING, u"gEfiCpuArchProtocolGuid", &EFI_CPU_ARCH_PROTOCOL_GUID);
    return SHELL_NOT_FOUND;
  }
  const UINT32 result = PingRun(sendNumber, bufferSize, source, target, ipChoice);
  PingSourceText = PingTargetText = NULL;  // they pointed into this run's arguments
  return result;
}
