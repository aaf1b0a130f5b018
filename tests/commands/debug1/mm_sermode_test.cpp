// mm and sermode over small fixture protocols: root bridges of two segments
// whose I/O and configuration spaces are byte arrays (and can be made to
// fail), and a serial port that records what it was set to.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "commands/debug1/debug1.h"
#include "commands/debug1/mm.h"
#include "support/handle_info.h"
#include "support/registry.h"
#include "support/shell_status.h"
#include "tests/commands/core_shell_fixture.h"
#include "tests/common/text.h"
#include "uefi/pci.h"
#include "uefi/serial_io.h"

namespace {

using test_text::Utf8;

// A root bridge whose spaces are arrays; Fail makes every access fail.
struct FixtureBridge {
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL Protocol{};
  // One byte for each port 0 to 0xFFFF, so the array's end is also the end of the I/O space.
  std::vector<UINT8> Io = std::vector<UINT8>(0x10000);
  // Sized for the largest index ConfigIndex makes from a register up to 0xFFF: 0xF0000 + 0xE000 +
  // 0x1000 + 0xFFF = 0xFFFFF.
  std::vector<UINT8> Config = std::vector<UINT8>(0x100000);
  std::vector<UINT64> PciAddresses;  // as the Pci operations received them
  EFI_STATUS Fail = EFI_SUCCESS;
};

// The cast is valid only while Protocol is the first member, which the assertion below enforces.
FixtureBridge *BridgeOf(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This) { return reinterpret_cast<FixtureBridge *>(This); }
static_assert(offsetof(FixtureBridge, Protocol) == 0);

// The low two bits hold the size, as the fifo and fill widths repeat the plain ones in steps of
// four: 0, 1, 2, 3 give 1, 2, 4, 8 bytes.
UINTN WidthBytes(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width) { return (UINTN)1 << (Width & 3); }

// Moves exactly one element between Buffer and Space. The four protocol functions leave their
// count parameter unnamed and unused, so a caller asking for more still gets one.
EFI_STATUS Access(std::vector<UINT8> &Space, EFI_STATUS Fail, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                  UINT64 Address, VOID *Buffer, bool Write) {
  // Comes before any copy, so an injected failure leaves both the space and the caller's buffer as
  // they were.
  if (Fail != EFI_SUCCESS) return Fail;
  UINTN size = WidthBytes(Width);
  // The whole element must fit: two bytes at port 0xFFFF would end at 0x10001, past the 0x10000
  // bytes of Io, and are refused.
  if (Address + size > Space.size()) return EFI_INVALID_PARAMETER;
  if (Write)
    std::memcpy(Space.data() + Address, Buffer, size);
  else
    std::memcpy(Buffer, Space.data() + Address, size);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI IoRead(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                         UINT64 Address, UINTN, VOID *Buffer) {
  return Access(BridgeOf(This)->Io, BridgeOf(This)->Fail, Width, Address, Buffer, false);
}
EFI_STATUS EFIAPI IoWrite(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                          UINT64 Address, UINTN, VOID *Buffer) {
  return Access(BridgeOf(This)->Io, BridgeOf(This)->Fail, Width, Address, Buffer, true);
}
// Configuration space: the bus, device, function and register bytes folded
// into a small array index, so every field takes part.
UINT64 ConfigIndex(UINT64 Address) {
  // An extended register sits in the upper 32 bits and wins when it is not zero; otherwise the low
  // byte is the register.
  UINT64 reg = (Address >> 32) != 0 ? (Address >> 32) : (Address & 0xFF);
  // For 0x000001FC06010200 this is 0x60000 (bus 6) + 0x2000 (device 1) + 0 (function 2, low bit
  // only) + 0x1FC = 0x621FC. The masks let different addresses share an index, functions 0 and 2
  // for one, so tests check the exact address in PciAddresses.
  return ((((Address >> 24) & 0xF) << 16) | (((Address >> 16) & 0x7) << 13) | (((Address >> 8) & 1) << 12) | reg);
}
EFI_STATUS EFIAPI PciRead(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                          UINT64 Address, UINTN, VOID *Buffer) {
  // Records the address unfolded and before the access, so a failing access is listed too.
  BridgeOf(This)->PciAddresses.push_back(Address);
  return Access(BridgeOf(This)->Config, BridgeOf(This)->Fail, Width, ConfigIndex(Address), Buffer, false);
}
EFI_STATUS EFIAPI PciWrite(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                           UINT64 Address, UINTN, VOID *Buffer) {
  BridgeOf(This)->PciAddresses.push_back(Address);
  return Access(BridgeOf(This)->Config, BridgeOf(This)->Fail, Width, ConfigIndex(Address), Buffer, true);
}

// A serial port whose Mode is the storage that Protocol.Mode points at once AddSerial has run, so
// what SerialSet stores is what a reader of the protocol sees next.
struct FixtureSerial {
  EFI_SERIAL_IO_PROTOCOL Protocol{};
  SERIAL_IO_MODE Mode{};
  EFI_STATUS SetResult = EFI_SUCCESS;
  int SetCalls = 0;
};
static_assert(offsetof(FixtureSerial, Protocol) == 0);

EFI_STATUS EFIAPI SerialSet(EFI_SERIAL_IO_PROTOCOL *This, UINT64 BaudRate, UINT32 ReceiveFifoDepth, UINT32 Timeout,
                            EFI_PARITY_TYPE Parity, UINT8 DataBits, EFI_STOP_BITS_TYPE StopBits) {
  auto *serial = reinterpret_cast<FixtureSerial *>(This);
  ++serial->SetCalls;
  // A refused call leaves Mode unchanged.
  if (serial->SetResult != EFI_SUCCESS) return serial->SetResult;
  // Filled by position in the order of SERIAL_IO_MODE, where Timeout comes before BaudRate, unlike
  // in the parameters. ControlMask has no parameter and is carried over.
  serial->Mode = {serial->Mode.ControlMask, Timeout, BaudRate, ReceiveFifoDepth, DataBits, (UINT32)Parity,
                  (UINT32)StopBits};
  return EFI_SUCCESS;
}

class MmSerModeTest : public commands_test::CoreShellFixture {
 protected:
  void SetUp() override {
    CoreShellFixture::SetUp();
    ASSERT_EQ(CommandGroupRegister(Debug1Group, ImageHandle), EFI_SUCCESS);
  }
  void TearDown() override {
    // Teardown runs against the order of SetUp, with the base fixture last because the group was
    // registered on top of it.
    HandleNumbersRelease();
    (void)CommandGroupUnregister(Debug1Group);
    CoreShellFixture::TearDown();
  }

  // Bridge n serves segment n. The installed interfaces point into Bridges, so the array has to
  // stay in place while they are in use.
  void AddBridges() {
    for (UINT32 segment = 0; segment < 2; ++segment) {
      FixtureBridge &bridge = Bridges[segment];
      bridge.Protocol.SegmentNumber = segment;
      bridge.Protocol.Io = {IoRead, IoWrite};
      bridge.Protocol.Pci = {PciRead, PciWrite};
      host::InstallProtocols(nullptr, {{&EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_GUID, &bridge.Protocol}});
    }
  }
  EFI_HANDLE AddSerial() {
    Serial.Protocol.Mode = &Serial.Mode;
    Serial.Protocol.SetAttributes = SerialSet;
    Serial.Mode = {0, 1000000, 115200, 16, 8, NoParity, OneStopBit};
    return host::InstallProtocols(nullptr, {{&EFI_SERIAL_IO_PROTOCOL_GUID, &Serial.Protocol}});
  }

  // Runs one command line, with args[0] as the command name, so args must not be empty. Output is
  // cleared first, so Out() holds the text of the latest run only.
  UINT32 Run(std::vector<std::u16string> args) {
    StdOutText.clear();
    SetArgs(args);
    // A value the tests never expect, so a command that was not found or set no status fails the
    // caller's comparison as well.
    UINT32 status = 0xFFFFFFFF;
    EXPECT_EQ(CommandRun(args[0].c_str(), &status, nullptr), EFI_SUCCESS) << "not registered";
    ReleaseShellStrings();
    return status;
  }
  std::string Out() const { return Utf8(StdOutText); }

  FixtureBridge Bridges[2];
  FixtureSerial Serial;
};

TEST(MmConversions, PcieAddressAndAnswers) {
  // Bus 6, device 1, function 2, register 0x1FC.
  EXPECT_EQ(MmPcieAddressConvert(0x0601021FCull), 0x000001FC06010200ull);
  // Register 0 leaves the upper half clear, and only bus 6 remains.
  EXPECT_EQ(MmPcieAddressConvert(0x60000000ull), 0x06000000ull);
  struct Case {
    const char16_t *Text;
    bool Parsed;
    UINT64 Value;
  } cases[] = {
      {u"1F", true, 0x1F}, {u"aB rest", true, 0xAB}, {u"0x10", false, 0}, {u"", false, 0}, {u"12g", false, 0},
  };
  for (const Case &c : cases) {
    // A marker that must survive a refused answer: the parser may write the value only when it
    // succeeds.
    UINT64 value = 0x5A;
    EXPECT_EQ(MmHexAnswerParse(c.Text, &value) != FALSE, c.Parsed) << Utf8(c.Text);
    EXPECT_EQ(value, c.Parsed ? c.Value : 0x5A) << Utf8(c.Text);
  }
}

TEST_F(MmSerModeTest, IoWriteShowAndRange) {
  AddBridges();
  EXPECT_EQ(Run({u"mm", u"80", u"1234", u"-io", u"-w", u"2"}), SHELL_SUCCESS);
  EXPECT_EQ(Out(), "");
  // The value is stored low byte first, so 0x1234 puts 0x34 at port 0x80 and 0x12 at 0x81.
  EXPECT_EQ(Bridges[0].Io[0x80], 0x34);
  EXPECT_EQ(Bridges[0].Io[0x81], 0x12);
  EXPECT_EQ(Run({u"mm", u"80", u"-io", u"-w", u"2", u"-n"}), SHELL_SUCCESS);
  EXPECT_EQ(Out(), "IO  0x0000000000000080 : 0x1234\r\n");
  // Addresses are read as hex, so this is 0x10000, one past the last port.
  EXPECT_EQ(Run({u"mm", u"10000", u"-io"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out(), "Error. IO address out of range 0 - 0xFFFF\r\n");
}

TEST_F(MmSerModeTest, InteractiveAnswers) {
  AddBridges();
  Bridges[0].Io[0xFFF8] = 0x11;
  // Enter keeps, a value is written, a bad answer asks again, q ends.
  TypeKeys(u"\r" u"AB\r" u"0x5\r" u"  q\r");
  EXPECT_EQ(Run({u"mm", u"FFF8", u"-io"}), SHELL_SUCCESS);
  // Each accepted answer moves on by the width, here one byte, while the refused 0x5 shows FFFA
  // again. Blanks before q are skipped.
  EXPECT_EQ(Out(),
            "IO  0x000000000000FFF8 : 0x11 > \r\r\n\r\n"
            "IO  0x000000000000FFF9 : 0x00 > AB\r\r\n\r\n"
            "IO  0x000000000000FFFA : 0x00 > 0x5\r\r\nError. Input had incorrect format.\r\n"
            "IO  0x000000000000FFFA : 0x00 >   q\r\r\n\r\n");
  EXPECT_EQ(Bridges[0].Io[0xFFF9], 0xAB);
  // A value too large for the width is refused the same way.
  TypeKeys(u"100\rq\r");
  EXPECT_EQ(Run({u"mm", u"10", u"-io"}), SHELL_SUCCESS);
  EXPECT_NE(Out().find("Error. Input had incorrect format."), std::string::npos);
  // 0x100 does not fit one byte, and nothing of it may reach the port.
  EXPECT_EQ(Bridges[0].Io[0x10], 0);
  // Stepping past the last port ends the loop.
  TypeKeys(u"\r");
  // Four bytes from FFFC end the space, so Enter steps to 0x10000. The loop prints the range
  // error, yet the command still succeeds.
  EXPECT_EQ(Run({u"mm", u"FFFC", u"-io", u"-w", u"4"}), SHELL_SUCCESS);
  EXPECT_EQ(Out(), "IO  0x000000000000FFFC : 0x00000000 > \r\r\n\r\nError. IO address out of range\r\n");
}

TEST_F(MmSerModeTest, SegmentsAndPciAddresses) {
  AddBridges();
  // The digits above the low 32 bits select the segment: 0x100000008 is segment 1, address 8.
  EXPECT_EQ(Run({u"mm", u"100000008", u"-pci", u"-n"}), SHELL_SUCCESS);
  EXPECT_EQ(Out(), "PCI  0x0000000000000008 : 0x00\r\n");
  ASSERT_EQ(Bridges[1].PciAddresses.size(), 1u);
  EXPECT_EQ(Bridges[1].PciAddresses[0], 0x8u);
  EXPECT_TRUE(Bridges[0].PciAddresses.empty());
  // 0x2000000000 >> 32 is 0x20, which the message prints in decimal as 32.
  EXPECT_EQ(Run({u"mm", u"2000000000", u"-pci", u"-n"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out(), "Error. Segment 32 not found.\r\n");
  EXPECT_EQ(Run({u"mm", u"601021FC", u"7", u"-pcie"}), SHELL_SUCCESS);
  // One entry only: the earlier runs did not reach this bridge, and a write with a given value
  // does not read the register as well.
  ASSERT_EQ(Bridges[0].PciAddresses.size(), 1u);
  EXPECT_EQ(Bridges[0].PciAddresses[0], 0x000001FC06010200ull);
  EXPECT_EQ(Run({u"mm", u"601021FC", u"-pcie", u"-n"}), SHELL_SUCCESS);
  // The address is shown as typed, not in the converted form the bridge received.
  EXPECT_EQ(Out(), "PCIE  0x00000000601021FC : 0x07\r\n");
}

TEST_F(MmSerModeTest, FailedRootBridgeAccessIsReported) {
  AddBridges();
  Bridges[0].Fail = EFI_DEVICE_ERROR;
  EXPECT_EQ(Run({u"mm", u"80", u"-io", u"-n"}), SHELL_DEVICE_ERROR);
  // The IO label stands directly before the read error; the write error below has no label.
  EXPECT_EQ(Out(), "IOError. Unable to read at 0000000000000080: Device Error.\r\n");
  EXPECT_EQ(Run({u"mm", u"80", u"1", u"-io"}), SHELL_DEVICE_ERROR);
  EXPECT_EQ(Out(), "Error. Unable to write at 0000000000000080: Device Error.\r\n");
}

TEST_F(MmSerModeTest, SerialListAndSet) {
  EFI_HANDLE port = AddSerial();
  UINTN number = HandleNumberOf(port);
  char hex[96];
  // The command takes handle numbers in hex.
  snprintf(hex, sizeof hex, "%X", (unsigned)number);
  std::u16string handle(hex, hex + strlen(hex));
  EXPECT_EQ(Run({u"sermode", handle}), SHELL_SUCCESS);
  snprintf(hex, sizeof hex, "%X(%08X) - (115200, N, 8, 1)\r\n", (unsigned)number, (unsigned)(UINTN)port);
  EXPECT_EQ(Out(), hex);

  // The rows share one port and depend on their order: the three refused rows expect the settings
  // left by the third, which shows that a bad parity or 4 or 9 data bits changes nothing.
  struct Case {
    std::u16string Parity, DataBits, Stop;
    UINT32 Status;
    UINT32 WantParity, WantDataBits, WantStop;
  } cases[] = {
      {u"e", u"5", u"15", SHELL_SUCCESS, EvenParity, 5, OneFiveStopBits},
      {u"O", u"6", u"2", SHELL_SUCCESS, OddParity, 6, TwoStopBits},
      {u"s", u"7", u"0", SHELL_SUCCESS, SpaceParity, 7, DefaultStopBits},
      {u"x", u"8", u"1", SHELL_INVALID_PARAMETER, SpaceParity, 7, DefaultStopBits},
      {u"n", u"4", u"1", SHELL_INVALID_PARAMETER, SpaceParity, 7, DefaultStopBits},
      {u"n", u"9", u"1", SHELL_INVALID_PARAMETER, SpaceParity, 7, DefaultStopBits},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Run({u"sermode", handle, u"9600", c.Parity, c.DataBits, c.Stop}), c.Status) << Out();
    EXPECT_EQ(Serial.Mode.Parity, c.WantParity);
    EXPECT_EQ(Serial.Mode.DataBits, c.WantDataBits);
    EXPECT_EQ(Serial.Mode.StopBits, c.WantStop);
    // SerialSet stores whatever it is given, so these hold only if sermode passes the port's
    // current depth and timeout back.
    EXPECT_EQ(Serial.Mode.ReceiveFifoDepth, 16u);  // kept
    EXPECT_EQ(Serial.Mode.Timeout, 1000000u);
  }
  EXPECT_EQ(Serial.Mode.BaudRate, 9600u);
  Serial.SetResult = EFI_UNSUPPORTED;
  EXPECT_EQ(Run({u"sermode", handle, u"9600", u"n", u"8", u"1"}), SHELL_ACCESS_DENIED);
  EXPECT_NE(Out().find("was not successful.  Returned: Unsupported."), std::string::npos);
  // A handle that is no serial port.
  EXPECT_EQ(Run({u"sermode", u"1", u"9600", u"n", u"8", u"1"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out(), "Error. Handle 01 is not a serial device handle.\r\n");
  // The same handle gives a different status when listing than when setting.
  EXPECT_EQ(Run({u"sermode", u"1"}), SHELL_NOT_FOUND);
  EXPECT_EQ(Out(), "Error. No serial port or specified serial port found.\r\n");
}

}  // namespace
