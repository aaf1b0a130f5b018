// The machine's network piece at the protocol level: the file's faults, a
// timed echo exchange on the virtual clock, DHCP and routes, ICMPv6 checksums,
// token handling, the CPU timer, and the IPv4 settings through HII config
// routing in both layouts.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/machine/machine.h"
#include "host/machine/network/network.h"
#include "host/platform.h"
#include "tests/host/core/core_fixture.h"
#include "uefi/cpu.h"
#include "uefi/hii_config.h"
#include "uefi/network.h"

namespace {

using host::network::Addr4;

// NIC 0 carries the whole set: a static address, an offered DHCP address that takes 1500 ms, and
// two IPv6 addresses. NIC 1 has only a MAC and no config-access handle, for the cases where
// something is missing. Neither peer names a NIC, and the tests reach both of them through NIC 0.
constexpr char kMachine[] = R"(
[network]
[[network.nic]]
mac = "52 54 00 12 34 56"
ipv4 = "10.0.0.1"
mask = "255.255.255.0"
dhcp = "10.0.0.15"
dhcp_ms = 1500
ipv6 = ["fe80::1", "2001:db8::1"]

[[network.nic]]
mac = "52 54 00 12 34 57"
config_access = false

[[network.peer]]
address = "10.0.0.2"
delay_us = 2500
ttl = 42

[[network.peer]]
address = "fe80::2"
)";

// Here Error is the whole message, compared for equality.
struct Fault {
  const char *Text;
  const char *Error;
};

TEST(NetworkFile, FaultsNameTheLine) {
  const Fault cases[] = {
      {"[network]\n[[network.nic]]\nmac = \"52 54 00\"\n", "n.toml:3: 'mac' must be 6 bytes"},
      {"[network]\n[[network.nic]]\nmac = \"52 54 00 12 34 56\"\nipv4 = \"10.0.0\"\nmask = \"255.0.0.0\"\n",
       "n.toml:4: 'ipv4' is no IPv4 address: 10.0.0"},
      {"[network]\n[[network.nic]]\nmac = \"52 54 00 12 34 56\"\nipv4 = \"10.0.0.1\"\n", "n.toml:4: 'ipv4' needs a 'mask'"},
      {"[network]\n[[network.nic]]\nmac = \"52 54 00 12 34 56\"\nipv6 = [\"10.0.0.1\"]\n",
       "n.toml:4: 'ipv6' must hold IPv6 addresses"},
      {"[network]\n[[network.peer]]\naddress = \"10.0.0.2\"\n", "n.toml:3: the peer's 'nic' names no NIC"},
      {"[network]\n[[network.nic]]\nmac = \"52 54 00 12 34 56\"\n[[network.peer]]\naddress = \"10.0.0.2\"\nfault = \"late\"\n",
       "n.toml:6: 'fault' must be none, source, length, sequence or timestamp"},
      {"[network]\n[[network.nic]]\nmac = \"52 54 00 12 34 56\"\n[[network.peer]]\naddress = \"10.0.0.2\"\ngroups = [\"ff02::1\"]\n",
       "n.toml:6: a peer's groups are of its own address family"},
      {"[network]\n[[network.nic]]\nmac = \"52 54 00 12 34 56\"\n[[network.peer]]\naddress = \"10.0.0.2\"\ndrop = [70000]\n",
       "n.toml:6: 'drop' must hold sequence numbers (0 to 65535)"},
      {"[network]\ncpu = true\n", "n.toml:2: unknown key 'cpu'"},
  };
  for (const Fault &c : cases) {
    std::string error;
    EXPECT_FALSE(host::MachineLoadText(c.Text, "n.toml", &error)) << c.Text;
    EXPECT_EQ(error, c.Error) << c.Text;
  }
  host::MachineClear();
}

// Records the order in which token events were signalled.
struct Signals {
  // Seen and When grow together, so the same index gives an event and the virtual time at which it
  // was signalled.
  std::vector<EFI_EVENT> Seen;
  std::vector<UINT64> When;
};
// Record is a plain callback and its events are created without a context, so it finds the running
// test's list through this pointer. It is set only between SetUp and TearDown.
Signals *gSignals = nullptr;

VOID EFIAPI Record(EFI_EVENT event, VOID *) {
  gSignals->Seen.push_back(event);
  gSignals->When.push_back(host::ClockNow());
}

// Loads the network machine around the base fixture and offers helpers for events, protocols and
// service-binding children. Children and events are made by a test and must be given back by it,
// through Drop and CloseEvent.
class NetworkTest : public coretest::CoreTest {
 protected:
  void SetUp() override {
    std::string error;
    // The text is loaded before the platform starts and installed after it.
    ASSERT_TRUE(host::MachineLoadText(kMachine, "net.toml", &error)) << error;
    coretest::CoreTest::SetUp();
    host::MachineInstall();
    gSignals = &signals;
  }
  void TearDown() override {
    coretest::CoreTest::TearDown();
    host::MachineClear();
    // Cleared last, so that an event signalled while the platform goes down still has a list to be
    // recorded in.
    gSignals = nullptr;
  }

  EFI_EVENT Event() {
    EFI_EVENT event = nullptr;
    // The notification runs Record, so each signal of this event leaves one entry.
    EXPECT_EQ(bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Record, nullptr, &event), EFI_SUCCESS);
    return event;
  }
  // Expects the protocol to be there, and a miss is reported as a failure; tests for absence call
  // the boot service themselves.
  template <typename T>
  T *Locate(EFI_HANDLE handle, const EFI_GUID &guid) {
    VOID *p = nullptr;
    EXPECT_EQ(bs->HandleProtocol(handle, &guid, &p), EFI_SUCCESS);
    return static_cast<T *>(p);
  }
  EFI_HANDLE Child(size_t nic, const EFI_GUID &binding) {
    auto *sb = Locate<EFI_SERVICE_BINDING_PROTOCOL>(host::network::NicHandles()[nic], binding);
    // Starting from a null handle makes CreateChild create a new one and not add the protocol to
    // an existing handle.
    EFI_HANDLE child = nullptr;
    EXPECT_EQ(sb->CreateChild(sb, &child), EFI_SUCCESS);
    return child;
  }
  void Drop(size_t nic, const EFI_GUID &binding, EFI_HANDLE child) {
    auto *sb = Locate<EFI_SERVICE_BINDING_PROTOCOL>(host::network::NicHandles()[nic], binding);
    EXPECT_EQ(sb->DestroyChild(sb, child), EFI_SUCCESS);
  }

  // Builds an ICMP message: type in byte 0, checksum in bytes 2 and 3 left at zero, identifier in
  // 4 and 5 also zero, sequence in 6 and 7. The sequence is stored low byte first. From byte 8 on,
  // the filler i * 7 gives every byte its own value, so a reply with shifted or lost data cannot
  // match.
  static std::vector<UINT8> Echo(UINT8 type, UINT16 sequence, size_t size = 16) {
    std::vector<UINT8> m(size, 0);
    m[0] = type;
    m[6] = static_cast<UINT8>(sequence);
    m[7] = static_cast<UINT8>(sequence >> 8);
    for (size_t i = 8; i < size; ++i) m[i] = static_cast<UINT8>(i * 7);
    return m;
  }
  // Fills in the Internet checksum. The field must be zero while the sum is taken, and the
  // complement is stored high byte first. Summed again with the field in place, an intact message
  // folds to 0xFFFF, which is how the reply is checked.
  static void Checksum4(std::vector<UINT8> &m) {
    m[2] = m[3] = 0;
    const uint16_t sum = static_cast<uint16_t>(~host::network::OnesFold(host::network::OnesSum(m.data(), m.size())));
    m[2] = static_cast<UINT8>(sum >> 8);
    m[3] = static_cast<UINT8>(sum);
  }

  Signals signals;
};

// Follows one echo from Configure to the recycled reply on the virtual clock, then sends the same
// request damaged to see that no answer comes.
TEST_F(NetworkTest, TimedEchoExchange) {
  EFI_HANDLE child = Child(0, EFI_IP4_SERVICE_BINDING_PROTOCOL_GUID);
  auto *ip = Locate<EFI_IP4_PROTOCOL>(child, EFI_IP4_PROTOCOL_GUID);
  EFI_IP4_CONFIG_DATA config = {};
  // Protocol 1 is ICMP.
  config.DefaultProtocol = 1;
  config.UseDefaultAddress = TRUE;
  config.TimeToLive = 128;
  ASSERT_EQ(ip->Configure(ip, &config), EFI_SUCCESS);  // the static address is there at once

  EFI_IP4_COMPLETION_TOKEN rx = {Event(), EFI_NOT_READY, {nullptr}};
  ASSERT_EQ(ip->Receive(ip, &rx), EFI_SUCCESS);
  // The first Receive keeps the token queued, so offering it again while it waits is refused.
  EXPECT_EQ(ip->Receive(ip, &rx), EFI_ACCESS_DENIED);  // the same token twice

  std::vector<UINT8> request = Echo(8, 1);
  Checksum4(request);
  EFI_IP4_TRANSMIT_DATA tx = {};
  const UINT8 peer[4] = {10, 0, 0, 2};
  std::memcpy(&tx.DestinationAddress, peer, 4);
  tx.TotalDataLength = static_cast<UINT32>(request.size());
  tx.FragmentCount = 1;
  tx.FragmentTable[0] = {static_cast<UINT32>(request.size()), request.data()};
  // The status starts as ABORTED, a value a good transmit never leaves, so the checks can tell an
  // untouched token from a completed one.
  EFI_IP4_COMPLETION_TOKEN txToken = {Event(), EFI_ABORTED, {nullptr}};
  txToken.Packet.TxData = &tx;
  // Taken just before Transmit, so that the arrival time below is measured from the send.
  const UINT64 start = host::ClockNow();
  ASSERT_EQ(ip->Transmit(ip, &txToken), EFI_SUCCESS);
  EXPECT_TRUE(signals.Seen.empty()) << "the transmit token is signalled later, not inside Transmit";
  EXPECT_EQ(txToken.Status, EFI_ABORTED);

  // Poll moves the clock a millisecond at a time; the reply lands after the
  // peer's 2.5 ms, on the dot.
  for (int i = 0; i < 5 && rx.Packet.RxData == nullptr; ++i) EXPECT_EQ(ip->Poll(ip), EFI_SUCCESS);
  // The transmit's completion and the reply, in that order.
  ASSERT_EQ(signals.Seen.size(), 2u);
  EXPECT_EQ(signals.Seen[0], txToken.Event);
  EXPECT_EQ(txToken.Status, EFI_SUCCESS);
  EXPECT_EQ(signals.Seen[1], rx.Event);
  // The clock counts units of 100 ns: the peer's delay_us = 2500 makes 25000. Polling moves on by
  // whole milliseconds, yet the event bears the exact time and not that of the poll's end.
  EXPECT_EQ(signals.When[1] - start, 25000u);
  ASSERT_EQ(rx.Status, EFI_SUCCESS);
  EFI_IP4_RECEIVE_DATA *data = rx.Packet.RxData;
  ASSERT_NE(data, nullptr);
  // The peer's own 'ttl' from the file, not the 128 this side was configured with.
  EXPECT_EQ(data->Header->TimeToLive, 42);
  EXPECT_EQ(std::memcmp(&data->Header->SourceAddress, peer, 4), 0);
  EXPECT_EQ(data->DataLength, request.size());
  ASSERT_EQ(data->FragmentCount, 1u);
  const UINT8 *reply = static_cast<const UINT8 *>(data->FragmentTable[0].FragmentBuffer);
  EXPECT_EQ(reply[0], 0);                                          // echo reply
  // Skips type, code and checksum, which differ between request and reply; the twelve bytes after
  // them must be returned as sent.
  EXPECT_EQ(std::memcmp(reply + 4, request.data() + 4, 12), 0);    // identifier, sequence, time stamp
  EXPECT_EQ(host::network::OnesFold(host::network::OnesSum(reply, data->DataLength)), 0xFFFF);
  // The packet stays the driver's until this event is signalled, so data and reply must not be
  // read after this line.
  EXPECT_EQ(bs->SignalEvent(data->RecycleSignal), EFI_SUCCESS);   // gives the packet back

  // A request with a wrong checksum is dropped by the peer, as a real host drops it.
  EFI_IP4_COMPLETION_TOKEN rx2 = {Event(), EFI_NOT_READY, {nullptr}};
  ASSERT_EQ(ip->Receive(ip, &rx2), EFI_SUCCESS);
  // The transmit data still points into request, so flipping this checksum byte is enough to
  // damage what goes out next.
  request[2] ^= 0xFF;
  txToken.Status = EFI_ABORTED;
  ASSERT_EQ(ip->Transmit(ip, &txToken), EFI_SUCCESS);
  // Ten polls of a millisecond each, well past the 2.5 ms after which a reply would have come.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(ip->Poll(ip), EFI_SUCCESS);
  EXPECT_EQ(rx2.Packet.RxData, nullptr);
  // Cancel ends the waiting receive, aborted, and finds it no more.
  EXPECT_EQ(ip->Cancel(ip, &rx2), EFI_SUCCESS);
  EXPECT_EQ(rx2.Status, EFI_ABORTED);
  EXPECT_EQ(ip->Cancel(ip, &rx2), EFI_NOT_FOUND);

  // The events are closed only when no token that uses them is waiting any more.
  for (EFI_EVENT e : {rx.Event, rx2.Event, txToken.Event}) EXPECT_EQ(bs->CloseEvent(e), EFI_SUCCESS);
  Drop(0, EFI_IP4_SERVICE_BINDING_PROTOCOL_GUID, child);
}

// The settings are changed before any child exists. The test then watches the wait, the arrival of
// the lease and the routing that follows from it.
TEST_F(NetworkTest, DhcpAndRoutes) {
  // Settings that ask for DHCP: Configure says NO_MAPPING while it runs, and
  // the child configures itself when the address comes.
  host::network::Ip4Settings s;
  // Source 0 asks for DHCP, where the static records in the other tests use 1.
  s.Source = 0;
  host::network::NicSettingsStore(0, host::network::SettingsEncode(s, host::network::NativeSettingsLayout()));
  Addr4 address{};
  // The static address from the file no longer counts once the stored settings ask for DHCP.
  EXPECT_FALSE(host::network::NicIp4Address(0, &address));
  EFI_HANDLE child = Child(0, EFI_IP4_SERVICE_BINDING_PROTOCOL_GUID);
  auto *ip = Locate<EFI_IP4_PROTOCOL>(child, EFI_IP4_PROTOCOL_GUID);
  EFI_IP4_CONFIG_DATA config = {};
  config.DefaultProtocol = 1;
  config.UseDefaultAddress = TRUE;
  ASSERT_EQ(ip->Configure(ip, &config), EFI_NO_MAPPING);
  EFI_IP4_MODE_DATA mode = {};
  ASSERT_EQ(ip->GetModeData(ip, &mode, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_FALSE(mode.IsConfigured);
  auto *config4 = Locate<EFI_IP4_CONFIG_PROTOCOL>(host::network::NicHandles()[0], EFI_IP4_CONFIG_PROTOCOL_GUID);
  UINTN size = 0;
  // While the lease is pending there is no configuration to size, so the answer is NOT_STARTED and
  // not BUFFER_TOO_SMALL.
  EXPECT_EQ(config4->GetData(config4, &size, nullptr), EFI_NOT_STARTED);
  std::vector<UINT8> request = Echo(8, 1);
  Checksum4(request);
  EFI_IP4_TRANSMIT_DATA tx = {};
  tx.TotalDataLength = 16;
  tx.FragmentCount = 1;
  tx.FragmentTable[0] = {16, request.data()};
  const UINT8 peer[4] = {10, 0, 0, 2}, far[4] = {10, 9, 0, 2};
  std::memcpy(&tx.DestinationAddress, peer, 4);
  EFI_IP4_COMPLETION_TOKEN token = {Event(), EFI_ABORTED, {nullptr}};
  token.Packet.TxData = &tx;
  EXPECT_EQ(ip->Transmit(ip, &token), EFI_NO_MAPPING);  // no address yet
  // The lease takes 1500 ms, or 15000000 clock units. This stops 10000 units short, which is one
  // millisecond, so the mode must still be unconfigured and the single Poll below reaches the
  // moment exactly.
  host::ClockAdvance(15000000 - 10000);
  ASSERT_EQ(ip->GetModeData(ip, &mode, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_FALSE(mode.IsConfigured);
  EXPECT_EQ(ip->Poll(ip), EFI_SUCCESS);
  ASSERT_EQ(ip->GetModeData(ip, &mode, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_TRUE(mode.IsConfigured);
  const UINT8 offered[4] = {10, 0, 0, 15};
  EXPECT_EQ(std::memcmp(&mode.ConfigData.StationAddress, offered, 4), 0);
  // The same query now reports a size, which shows that the address reached the configuration
  // protocol as well as the child.
  ASSERT_EQ(config4->GetData(config4, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  std::vector<UINT8> data(size);
  ASSERT_EQ(config4->GetData(config4, &size, reinterpret_cast<EFI_IP4_IPCONFIG_DATA *>(data.data())), EFI_SUCCESS);
  EXPECT_EQ(std::memcmp(&reinterpret_cast<EFI_IP4_IPCONFIG_DATA *>(data.data())->StationAddress, offered, 4), 0);

  // Off the subnet without a gateway: no route.
  std::memcpy(&tx.DestinationAddress, far, 4);
  EXPECT_EQ(ip->Transmit(ip, &token), EFI_NO_MAPPING);
  std::memcpy(&tx.DestinationAddress, peer, 4);
  // The refused transmits did not queue the token, so it can be used again here. It is not polled
  // afterwards and is therefore still pending when the child goes.
  EXPECT_EQ(ip->Transmit(ip, &token), EFI_SUCCESS);
  // Destroying the child ends its pending token, aborted.
  Drop(0, EFI_IP4_SERVICE_BINDING_PROTOCOL_GUID, child);
  EXPECT_EQ(token.Status, EFI_ABORTED);
  // Closed only after the child is gone, since until then the pending token still refers to the
  // event.
  EXPECT_EQ(bs->CloseEvent(token.Event), EFI_SUCCESS);
}

// In ICMPv6 the sender's checksum also covers the two addresses, so the test must first know which
// local address was chosen. It reads that back from the mode data and then sends one message
// without a checksum and one with it.
TEST_F(NetworkTest, Icmp6ChecksumAndInterfaceInfo) {
  EFI_HANDLE child = Child(0, EFI_IP6_SERVICE_BINDING_PROTOCOL_GUID);
  auto *ip = Locate<EFI_IP6_PROTOCOL>(child, EFI_IP6_PROTOCOL_GUID);
  EFI_IP6_CONFIG_DATA config = {};
  // Protocol 58 is ICMPv6.
  config.DefaultProtocol = 58;
  const UINT8 peer[16] = {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
  // Only the destination is given. The station address is left zero, so the one found in the mode
  // data was picked by the driver to suit the target.
  std::memcpy(&config.DestinationAddress, peer, 16);
  ASSERT_EQ(ip->Configure(ip, &config), EFI_SUCCESS);
  EFI_IP6_MODE_DATA mode = {};
  ASSERT_EQ(ip->GetModeData(ip, &mode, nullptr, nullptr), EFI_SUCCESS);
  const UINT8 local[16] = {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(std::memcmp(&mode.ConfigData.StationAddress, local, 16), 0) << "a link-local target goes from fe80::1";

  const struct {
    bool ValidChecksum;
    bool Answered;
  } cases[] = {{false, false}, {true, true}};
  for (const auto &c : cases) {
    // Type 128 is the ICMPv6 echo request. The checksum bytes are still zero, which is the invalid
    // case as it stands.
    std::vector<UINT8> m = Echo(128, 5);
    if (c.ValidChecksum) {
      // The sum runs over the source, the destination, the pseudo-header's tail and then the
      // message, each call taking on the total of the one before.
      uint32_t sum = host::network::OnesSum(local, 16);
      sum = host::network::OnesSum(peer, 16, sum);
      // The message length of 16 as a 32-bit number with its high byte first, three zero bytes,
      // and the next-header value 58.
      const UINT8 pseudo[8] = {0, 0, 0, 16, 0, 0, 0, 58};
      sum = host::network::OnesSum(pseudo, 8, sum);
      const uint16_t checksum = static_cast<uint16_t>(~host::network::OnesFold(host::network::OnesSum(m.data(), 16, sum)));
      m[2] = static_cast<UINT8>(checksum >> 8);
      m[3] = static_cast<UINT8>(checksum);
    }
    EFI_IP6_COMPLETION_TOKEN rx = {Event(), EFI_NOT_READY, {nullptr}};
    ASSERT_EQ(ip->Receive(ip, &rx), EFI_SUCCESS);
    EFI_IP6_TRANSMIT_DATA tx = {};
    tx.DataLength = 16;
    tx.FragmentCount = 1;
    tx.FragmentTable[0] = {16, m.data()};
    EFI_IP6_COMPLETION_TOKEN token = {Event(), EFI_ABORTED, {nullptr}};
    token.Packet.TxData = &tx;
    ASSERT_EQ(ip->Transmit(ip, &token), EFI_SUCCESS);
    // Five milliseconds of virtual time in which an answer may come. A message that gets none must
    // leave the receive token untouched.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ip->Poll(ip), EFI_SUCCESS);
    EXPECT_EQ(rx.Packet.RxData != nullptr, c.Answered) << "checksum valid: " << c.ValidChecksum;
    if (rx.Packet.RxData) {
      EXPECT_EQ(rx.Packet.RxData->Header->NextHeader, 58);
      // Type 129 is the echo reply.
      EXPECT_EQ(static_cast<const UINT8 *>(rx.Packet.RxData->FragmentTable[0].FragmentBuffer)[0], 129);
      EXPECT_EQ(bs->SignalEvent(rx.Packet.RxData->RecycleSignal), EFI_SUCCESS);
    } else {
      // An unanswered receive is still queued and holds its event, so it is cancelled before the
      // event is closed.
      EXPECT_EQ(ip->Cancel(ip, &rx), EFI_SUCCESS);
    }
    EXPECT_EQ(bs->CloseEvent(rx.Event), EFI_SUCCESS);
    EXPECT_EQ(bs->CloseEvent(token.Event), EFI_SUCCESS);
  }
  Drop(0, EFI_IP6_SERVICE_BINDING_PROTOCOL_GUID, child);

  auto *config6 = Locate<EFI_IP6_CONFIG_PROTOCOL>(host::network::NicHandles()[0], EFI_IP6_CONFIG_PROTOCOL_GUID);
  UINTN size = 0;
  ASSERT_EQ(config6->GetData(config6, Ip6ConfigDataTypeInterfaceInfo, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  std::vector<UINT8> buffer(size);
  ASSERT_EQ(config6->GetData(config6, Ip6ConfigDataTypeInterfaceInfo, &size, buffer.data()), EFI_SUCCESS);
  auto *info = reinterpret_cast<EFI_IP6_CONFIG_INTERFACE_INFO *>(buffer.data());
  // NIC 0 lists two addresses, and the link-local one, which comes first in the file, is expected
  // first here.
  ASSERT_EQ(info->AddressInfoCount, 2u);
  EXPECT_EQ(std::memcmp(&info->AddressInfo[0].Address, local, 16), 0);
  // The second NIC has no IPv6 address: it is not started.
  auto *other = Locate<EFI_IP6_CONFIG_PROTOCOL>(host::network::NicHandles()[1], EFI_IP6_CONFIG_PROTOCOL_GUID);
  EXPECT_EQ(other->GetData(other, Ip6ConfigDataTypeInterfaceInfo, &size, nullptr), EFI_NOT_STARTED);
}

// Uses NIC 1, which has no addresses at all: link-level facts must be available without any IP
// settings.
TEST_F(NetworkTest, ManagedNetworkModeAndCpuTimer) {
  EFI_HANDLE child = Child(1, EFI_MANAGED_NETWORK_SERVICE_BINDING_PROTOCOL_GUID);
  auto *mnp = Locate<EFI_MANAGED_NETWORK_PROTOCOL>(child, EFI_MANAGED_NETWORK_PROTOCOL_GUID);
  EFI_SIMPLE_NETWORK_MODE mode = {};
  EXPECT_EQ(mnp->GetModeData(mnp, nullptr, &mode), EFI_NOT_STARTED);  // unconfigured, the mode still filled
  // Interface type 1 is Ethernet.
  EXPECT_EQ(mode.IfType, 1);
  EXPECT_EQ(mode.HwAddressSize, 6u);
  // The last byte of NIC 1's MAC; NIC 0's ends in 0x56, so this shows that the child belongs to
  // the right NIC.
  EXPECT_EQ(reinterpret_cast<const UINT8 *>(&mode.CurrentAddress)[5], 0x57);
  EXPECT_TRUE(mode.MediaPresentSupported);
  EXPECT_TRUE(mode.MediaPresent);
  Drop(1, EFI_MANAGED_NETWORK_SERVICE_BINDING_PROTOCOL_GUID, child);

  EFI_CPU_ARCH_PROTOCOL *cpu = nullptr;
  ASSERT_EQ(bs->LocateProtocol(&EFI_CPU_ARCH_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&cpu)), EFI_SUCCESS);
  UINT64 value = 0, period = 0;
  // Moves the clock on first, so that the timer is compared at a value that is not simply its
  // starting point.
  host::ClockAdvance(12345);
  ASSERT_EQ(cpu->GetTimerValue(cpu, 0, &value, &period), EFI_SUCCESS);
  EXPECT_EQ(value, host::ClockNow());
  EXPECT_EQ(period, 100000000u);  // 100 ns in femtoseconds
  // There is only timer 0.
  EXPECT_EQ(cpu->GetTimerValue(cpu, 1, &value, &period), EFI_INVALID_PARAMETER);

  // Notify TPL 7, one below TPL_CALLBACK, as ifconfig's wait timer uses it.
  EFI_EVENT timer = nullptr;
  ASSERT_EQ(bs->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, 7, Record, nullptr, &timer), EFI_SUCCESS);
  ASSERT_EQ(bs->SetTimer(timer, TimerRelative, 20000), EFI_SUCCESS);
  // Exactly the timer's period of 20000 units, or 2 ms: it must be due at that time and not a tick
  // later.
  host::ClockAdvance(20000);
  ASSERT_EQ(signals.Seen.size(), 1u);
  EXPECT_EQ(bs->CloseEvent(timer), EFI_SUCCESS);
}

// A network section with no NICs is valid. The CPU timer can be switched off by itself, and then
// its protocol must not be found at all.
TEST(NetworkMachine, WithoutCpuTimer) {
  std::string error;
  ASSERT_TRUE(host::MachineLoadText("[network]\ncpu_timer = false\n", "n.toml", &error)) << error;
  host::PlatformStart();
  host::MachineInstall();
  VOID *cpu = nullptr;
  EXPECT_EQ(host::BootServices()->LocateProtocol(&EFI_CPU_ARCH_PROTOCOL_GUID, nullptr, &cpu), EFI_NOT_FOUND);
  EXPECT_TRUE(host::network::NicHandles().empty());
  EXPECT_EQ(host::PlatformStop(), 0u);
  host::MachineClear();
}

// --- Settings through config routing ----------------------------------------------------------------

std::u16string Hex(const std::vector<UINT8> &bytes) {
  static const char16_t kDigits[] = u"0123456789abcdef";
  std::u16string out;
  for (UINT8 b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Builds the part of a config string that says whom it is for: GUID, NAME and PATH, the path taken
// from the handle's own device path.
std::u16string Header(EFI_HANDLE handle) {
  VOID *dp = nullptr;
  EXPECT_EQ(host::BootServices()->HandleProtocol(handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, &dp), EFI_SUCCESS);
  const UINT8 *p = static_cast<const UINT8 *>(dp);
  size_t size = 0;
  while (!(p[size] == 0x7F && p[size + 1] == 0xFF)) size += p[size + 2] | p[size + 3] << 8;
  // The walk stops at the end node without counting it, so its four bytes are added to make the
  // path complete.
  size += 4;
  std::vector<UINT8> guid(16);
  std::memcpy(guid.data(), &host::network::kNicIp4ConfigGuid, 16);
  std::u16string name;
  // Each character is written as a 16-bit value in four digits, so 'A' becomes 0041. The high byte
  // is fixed at 00, which suits a name of plain ASCII characters.
  for (const char16_t *c = host::network::kNicIp4ConfigName; *c; ++c) name += u"00" + Hex({static_cast<UINT8>(*c)});
  return u"GUID=" + Hex(guid) + u"&NAME=" + name + u"&PATH=" + Hex(std::vector<UINT8>(p, p + size));
}

// Takes one settings record round the full circle on each NIC: block to string, string to NIC, NIC
// to string, string to block. It ends with strings that must be refused.
TEST_F(NetworkTest, SettingsThroughConfigRouting) {
  EFI_HII_CONFIG_ROUTING_PROTOCOL *routing = nullptr;
  ASSERT_EQ(bs->LocateProtocol(&EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&routing)),
            EFI_SUCCESS);
  const size_t window = host::network::NativeSettingsLayout().Window;
  // NIC 0 answers through its config-access handle: a child of the NIC whose
  // path ends in the vendor node; NIC 1 has none and answers for its own path.
  EFI_HANDLE access = host::network::NicAccessHandle(0);
  ASSERT_NE(access, nullptr);
  EXPECT_EQ(host::network::NicAccessHandle(1), nullptr);
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *entries = nullptr;
  UINTN count = 0;
  ASSERT_EQ(bs->OpenProtocolInformation(host::network::NicHandles()[0], &EFI_MANAGED_NETWORK_SERVICE_BINDING_PROTOCOL_GUID,
                                        &entries, &count),
            EFI_SUCCESS);
  bool child = false;
  for (UINTN i = 0; i < count; ++i)
    child = child || (entries[i].ControllerHandle == access && (entries[i].Attributes & EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER));
  EXPECT_TRUE(child);
  EXPECT_EQ(bs->FreePool(entries), EFI_SUCCESS);

  // The same steps run over both ways of addressing a NIC, by the path of its access handle or by
  // its own.
  const struct {
    EFI_HANDLE PathOf;
    size_t Nic;
  } targets[] = {{access, 0}, {host::network::NicHandles()[1], 1}};
  for (const auto &t : targets) {
    const std::u16string header = Header(t.PathOf);
    // WIDTH is hexadecimal and must span the whole window: 264 is 0x108, and 252 is 0xfc.
    const std::u16string range = u"&OFFSET=0&WIDTH=" + std::u16string(window == 264 ? u"108" : u"fc");
    // Writing: a static record of two routes goes through BlockToConfig and RouteConfig.
    host::network::Ip4Settings s;
    s.IfType = 1;
    s.Source = 1;
    s.Permanent = true;
    s.Ip = {192, 168, 0, 5};
    s.Mask = {255, 255, 255, 0};
    // One route for the local subnet without a gateway, and one of all zeros with a gateway, which
    // is the default route.
    s.Routes = {{{192, 168, 0, 0}, {255, 255, 255, 0}, {}}, {{}, {}, {192, 168, 0, 1}}};
    const std::vector<UINT8> block = host::network::SettingsEncode(s, host::network::NativeSettingsLayout());
    const std::u16string request = header + range;
    EFI_STRING config = nullptr;
    const CHAR16 *progress = nullptr;
    ASSERT_EQ(routing->BlockToConfig(routing, reinterpret_cast<const CHAR16 *>(request.c_str()), block.data(), block.size(),
                                     &config, &progress),
              EFI_SUCCESS);
    // This is the step that changes the NIC; BlockToConfig has only turned the bytes into a
    // string.
    ASSERT_EQ(routing->RouteConfig(routing, config, &progress), EFI_SUCCESS);
    EXPECT_EQ(bs->FreePool(config), EFI_SUCCESS);
    Addr4 address{};
    // Asks the NIC itself, so the record must have taken effect and not just been stored.
    ASSERT_TRUE(host::network::NicIp4Address(t.Nic, &address));
    EXPECT_EQ(address, (Addr4{192, 168, 0, 5}));
    // Reading it back: ExtractConfig and ConfigToBlock give the same bytes.
    EFI_STRING result = nullptr;
    ASSERT_EQ(routing->ExtractConfig(routing, reinterpret_cast<const CHAR16 *>(request.c_str()), &progress, &result),
              EFI_SUCCESS);
    // Filled with 0xEE so that any byte ConfigToBlock failed to write would show in the comparison
    // with the block.
    std::vector<UINT8> back(window, 0xEE);
    // Too small on purpose. The failed call puts the needed size into the variable, and the second
    // call relies on it.
    UINTN size = 8;
    EXPECT_EQ(routing->ConfigToBlock(routing, result, back.data(), &size, &progress), EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, window);
    ASSERT_EQ(routing->ConfigToBlock(routing, result, back.data(), &size, &progress), EFI_SUCCESS);
    EXPECT_EQ(bs->FreePool(result), EFI_SUCCESS);
    // Byte for byte, so unused parts of the window must come back unchanged as well.
    EXPECT_EQ(back, block);
    const host::network::Ip4Settings read = host::network::SettingsDecode(back, host::network::NativeSettingsLayout());
    EXPECT_EQ(read.Routes.size(), 2u);
    EXPECT_TRUE(read.Permanent);
  }
  // Strings that name nothing here.
  const std::u16string other = u"GUID=00000000000000000000000000000000&NAME=0041&PATH=7fff0400&OFFSET=0&WIDTH=4";
  EFI_STRING result = nullptr;
  const CHAR16 *progress = nullptr;
  EXPECT_EQ(routing->ExtractConfig(routing, reinterpret_cast<const CHAR16 *>(other.c_str()), &progress, &result),
            EFI_NOT_FOUND);
  const std::u16string garbled = u"GUID=zz";
  EXPECT_EQ(routing->ExtractConfig(routing, reinterpret_cast<const CHAR16 *>(garbled.c_str()), &progress, &result),
            EFI_INVALID_PARAMETER);
}

// Runs both layouts on any build, so the one that is not native is covered too.
TEST(NetworkSettings, BothLayouts) {
  // The same record in the x64 (264-byte window) and IA32 (252-byte) layouts:
  // the fields land where each width's image reads them.
  host::network::Ip4Settings s;
  s.IfType = 1;
  s.HwLength = 6;
  s.Hw[0] = 0x52;
  s.Source = 1;
  s.Permanent = true;
  s.Ip = {10, 0, 0, 1};
  s.Mask = {255, 255, 255, 0};
  s.Routes = {{{10, 0, 0, 0}, {255, 255, 255, 0}, {}}, {{}, {}, {10, 0, 0, 254}}};
  // Byte offsets inside the window. Source and Permanent are at 36 and 40 in both layouts; the
  // later fields shift, with the route table at 72 or at 60.
  const struct {
    const host::network::SettingsLayout *Layout;
    size_t Window, Station, Count, Routes;
  } layouts[] = {{&host::network::kSettingsX64, 264, 48, 56, 72}, {&host::network::kSettingsIa32, 252, 44, 52, 60}};
  for (const auto &l : layouts) {
    const std::vector<UINT8> w = host::network::SettingsEncode(s, *l.Layout);
    ASSERT_EQ(w.size(), l.Window);
    EXPECT_EQ(w[36], 1);  // Source
    EXPECT_EQ(w[40], 1);  // Permanent
    EXPECT_EQ(w[l.Station], 10);
    // The mask follows the four bytes of the station address.
    EXPECT_EQ(w[l.Station + 4], 255);
    EXPECT_EQ(w[l.Count], 2);
    // A route is 12 bytes: subnet, mask and gateway of four each. Skipping one route, then the 8
    // bytes ahead of the gateway, then 3 more gives the gateway's last byte.
    EXPECT_EQ(w[l.Routes + 12 + 8 + 3], 254);  // the second route's gateway
    const host::network::Ip4Settings back = host::network::SettingsDecode(w, *l.Layout);
    EXPECT_EQ(back.Ip, s.Ip);
    ASSERT_EQ(back.Routes.size(), 2u);
    EXPECT_EQ(back.Routes[1].Gateway, (Addr4{10, 0, 0, 254}));
    // A route count beyond the window is cut to what it holds.
    std::vector<UINT8> big = w;
    // Both windows have room for 16 routes: (264 - 72) / 12 and (252 - 60) / 12 are each 16. The
    // count of 200 in the record must not lead the decoder past the end.
    big[l.Count] = 200;
    EXPECT_EQ(host::network::SettingsDecode(big, *l.Layout).Routes.size(), 16u);
  }
  // Compares addresses, so the native layout must be one of the two shared objects and not a copy
  // of it.
  EXPECT_EQ(&host::network::NativeSettingsLayout(),
            sizeof(void *) == 8 ? &host::network::kSettingsX64 : &host::network::kSettingsIa32);
}

}  // namespace
