// The machine's serial ports: SetAttributes and its refusals, control bits,
// captured output, received input and the port's device path.

#include <gtest/gtest.h>

#include <string>

#include "host/device_path/device_path_text.h"
#include "host/machine/machine.h"
#include "host/machine/serial/serial.h"
#include "tests/host/core/core_fixture.h"

namespace {

// Most tests here run on a machine built from this text: port 0 leaves nearly everything to the
// defaults and has "hi" waiting as input, while port 1 sets its own framing and FIFO depth. The
// fixture loads the text, starts the core, installs the machine and then fetches both serial
// protocols by handle, so each test starts from fresh ports. The tests then drive those protocols
// directly and compare the returned status, the published mode and the output captured by the
// host. The last test needs no running core; it only loads faulty texts and reads the error.
constexpr const char *kMachine = R"(
[[serial]]
uid = 0
baud_rate = 115200
input = "hi"

[[serial]]
uid = 1
device = 0x1F
function = 0
baud_rate = 9600
data_bits = 7
parity = "even"
stop_bits = "2"
receive_fifo_depth = 64
)";

class SerialTest : public coretest::CoreTest {
 protected:
  void SetUp() override {
    // The text is loaded before the core starts, and the ports are looked up only after
    // MachineInstall. A failed ASSERT in SetUp keeps the test body from running, so the bodies use
    // port[] without null checks.
    std::string error;
    ASSERT_TRUE(host::MachineLoadText(kMachine, "serial.toml", &error)) << error;
    CoreTest::SetUp();
    host::MachineInstall();
    for (size_t i = 0; i < 2; ++i)
      ASSERT_EQ(bs->HandleProtocol(host::SerialPortHandle(i), &EFI_SERIAL_IO_PROTOCOL_GUID,
                                   reinterpret_cast<void **>(&port[i])),
                EFI_SUCCESS);
  }
  void TearDown() override {
    // The core is shut down first, while the machine it was running on is still loaded.
    CoreTest::TearDown();
    host::MachineClear();
  }
  EFI_SERIAL_IO_PROTOCOL *port[2] = {};
};

// One SetAttributes request, in the order of the call's arguments. Zero, DefaultParity and
// DefaultStopBits ask for the port's default, so a case has to fill in only the fields it is
// about.
struct Attributes {
  UINT64 Baud;
  UINT32 Fifo, Timeout;
  EFI_PARITY_TYPE Parity;
  UINT8 DataBits;
  EFI_STOP_BITS_TYPE StopBits;
};

TEST_F(SerialTest, SetAttributesRefusesWhatTheUartCannotDo) {
  // The single-field rows go just past a limit or far outside it: a rate of 1 would need divisor
  // 115200, more than 16 bits hold, and 17 is one more than port 0's FIFO of 16. The last two rows
  // pair values that are each valid alone but not together.
  struct Case {
    const char *What;
    Attributes Ask;
  } refused[] = {
      {"baud above 115200", {230400, 0, 0, DefaultParity, 0, DefaultStopBits}},
      {"baud no 16-bit divisor reaches", {1, 0, 0, DefaultParity, 0, DefaultStopBits}},
      {"a FIFO deeper than the port's", {0, 17, 0, DefaultParity, 0, DefaultStopBits}},
      {"a timeout above 100 s", {0, 0, 100000001, DefaultParity, 0, DefaultStopBits}},
      {"4 data bits", {0, 0, 0, DefaultParity, 4, DefaultStopBits}},
      {"9 data bits", {0, 0, 0, DefaultParity, 9, DefaultStopBits}},
      {"parity past the enum", {0, 0, 0, static_cast<EFI_PARITY_TYPE>(6), 0, DefaultStopBits}},
      {"stop bits past the enum", {0, 0, 0, DefaultParity, 0, static_cast<EFI_STOP_BITS_TYPE>(4)}},
      {"1.5 stop bits with 8 data bits", {0, 0, 0, DefaultParity, 8, OneFiveStopBits}},
      {"2 stop bits with 5 data bits", {0, 0, 0, DefaultParity, 5, TwoStopBits}},
  };
  EFI_SERIAL_IO_PROTOCOL *p = port[0];
  // All five settings differ from the port's defaults, so a refused call that fell back to
  // defaults before failing would show up as a changed mode.
  ASSERT_EQ(p->SetAttributes(p, 38400, 8, 5000, OddParity, 7, OneStopBit), EFI_SUCCESS);
  const SERIAL_IO_MODE before = *p->Mode;
  for (const Case &c : refused) {
    const Attributes &a = c.Ask;
    EXPECT_EQ(p->SetAttributes(p, a.Baud, a.Fifo, a.Timeout, a.Parity, a.DataBits, a.StopBits),
              EFI_INVALID_PARAMETER)
        << c.What;
    // The comparison covers the whole mode, so a call that stored some fields before refusing
    // another is caught too.
    EXPECT_EQ(std::memcmp(&before, p->Mode, sizeof before), 0) << c.What << " changed the mode";
  }
  EXPECT_EQ(p->Mode->BaudRate, 38400u);
  EXPECT_EQ(p->Mode->Parity, UINT32(OddParity));
}

TEST_F(SerialTest, ZeroMeansThePortsDefault) {
  // Rows share a port, but each request states or defaults every field, so nothing carries over
  // from the row before. For 56000 baud, 115200 / 56000 is about 2.06; the nearest divisor is 2,
  // which gives 57600. The mode must report that real rate, not the one asked for.
  struct Case {
    const char *What;
    size_t Port;
    Attributes Ask;
    SERIAL_IO_MODE Want;  // ControlMask is not compared
  } cases[] = {
      {"all defaults", 0, {0, 0, 0, DefaultParity, 0, DefaultStopBits}, {0, 1000000, 115200, 16, 8, NoParity, OneStopBit}},
      {"the second port's own defaults", 1, {0, 0, 0, DefaultParity, 0, DefaultStopBits},
       {0, 1000000, 9600, 64, 7, EvenParity, TwoStopBits}},
      {"a rate rounded to the nearest divisor", 0, {56000, 0, 0, DefaultParity, 0, DefaultStopBits},
       {0, 1000000, 57600, 16, 8, NoParity, OneStopBit}},
      {"five bits and one and a half stop bits", 0, {1200, 1, 1, MarkParity, 5, OneFiveStopBits},
       {0, 1, 1200, 1, 5, MarkParity, OneFiveStopBits}},
  };
  for (const Case &c : cases) {
    EFI_SERIAL_IO_PROTOCOL *p = port[c.Port];
    const Attributes &a = c.Ask;
    ASSERT_EQ(p->SetAttributes(p, a.Baud, a.Fifo, a.Timeout, a.Parity, a.DataBits, a.StopBits), EFI_SUCCESS)
        << c.What;
    const SERIAL_IO_MODE &m = *p->Mode;
    EXPECT_EQ(m.BaudRate, c.Want.BaudRate) << c.What;
    EXPECT_EQ(m.ReceiveFifoDepth, c.Want.ReceiveFifoDepth) << c.What;
    EXPECT_EQ(m.Timeout, c.Want.Timeout) << c.What;
    EXPECT_EQ(m.DataBits, c.Want.DataBits) << c.What;
    EXPECT_EQ(m.Parity, c.Want.Parity) << c.What;
    EXPECT_EQ(m.StopBits, c.Want.StopBits) << c.What;
  }
}

TEST_F(SerialTest, OutputIsCapturedAndInputRead) {
  EFI_SERIAL_IO_PROTOCOL *p = port[0];
  UINTN size = 5;
  ASSERT_EQ(p->Write(p, &size, "hello"), EFI_SUCCESS);
  EXPECT_EQ(host::SerialOutput(0), "hello");
  EXPECT_EQ(host::SerialOutput(1), "");
  char buffer[8] = {};
  // The size is both input and output: the room offered going in, the bytes moved coming back. It
  // has to be set again before each call.
  size = 4;
  EXPECT_EQ(p->Read(p, &size, buffer), EFI_TIMEOUT);  // only "hi" arrived
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(std::string(buffer, size), "hi");
  UINT32 control = 0;
  ASSERT_EQ(p->GetControl(p, &control), EFI_SUCCESS);
  EXPECT_TRUE(control & EFI_SERIAL_INPUT_BUFFER_EMPTY);
  EXPECT_EQ(p->SetControl(p, EFI_SERIAL_CLEAR_TO_SEND), EFI_UNSUPPORTED);  // read-only line
  // With loopback on, written bytes come back as input. The final check that the captured output
  // is still "hello" shows that "ok" never left the port.
  ASSERT_EQ(p->SetControl(p, EFI_SERIAL_SOFTWARE_LOOPBACK_ENABLE), EFI_SUCCESS);
  size = 2;
  ASSERT_EQ(p->Write(p, &size, "ok"), EFI_SUCCESS);
  size = 2;
  ASSERT_EQ(p->Read(p, &size, buffer), EFI_SUCCESS);
  EXPECT_EQ(std::string(buffer, 2), "ok");
  EXPECT_EQ(host::SerialOutput(0), "hello");
}

TEST_F(SerialTest, DevicePathEndsInAUartNode) {
  // Port 0 names no device or function, yet shares the PCI node port 1 spells out, so those are
  // the defaults. The uid becomes the Serial node, and the Uart node carries rate, data bits,
  // parity and stop bits.
  const char16_t *want[] = {u"PciRoot(0x0)/Pci(0x1F,0x0)/Serial(0x0)/Uart(115200,8,N,1)",
                            u"PciRoot(0x0)/Pci(0x1F,0x0)/Serial(0x1)/Uart(9600,7,E,2)"};
  for (size_t i = 0; i < 2; ++i) {
    EFI_DEVICE_PATH_PROTOCOL *path = nullptr;
    ASSERT_EQ(bs->HandleProtocol(host::SerialPortHandle(i), &EFI_DEVICE_PATH_PROTOCOL_GUID,
                                 reinterpret_cast<void **>(&path)),
              EFI_SUCCESS);
    bool ok = false;
    EXPECT_EQ(host::device_path::PathToText(path, false, false, &ok), want[i]);
  }
}

TEST(SerialMachineFile, FaultsNameTheLine) {
  // A bad value is reported at its own line, a bad combination at the line that opens the table. A
  // rate of 100000 is below the maximum but falls between divisor 1 (115200) and divisor 2
  // (57600).
  struct Bad {
    const char *Text;
    const char *Error;
  } cases[] = {
      {"[serial]\nuid = 0\n", "m.toml:1: 'serial' must be an array of tables"},
      {"[[serial]]\nparity = \"purple\"\n", "m.toml:2: 'parity' is one of \"none\", \"even\""},
      {"[[serial]]\nbaud_rate = 100000\n", "m.toml:1: the port's settings are not ones a 16550 UART takes"},
      {"[[serial]]\ndata_bits = 9\n", "m.toml:1: the port's settings are not ones a 16550 UART takes"},
  };
  for (const Bad &c : cases) {
    std::string error;
    EXPECT_FALSE(host::MachineLoadText(c.Text, "m.toml", &error)) << c.Text;
    // rfind with position 0 matches only at the start, so the expected text may be just the
    // beginning of the message.
    EXPECT_EQ(error.rfind(c.Error, 0), 0u) << c.Text << " gave: " << error;
  }
  host::MachineClear();
}

}  // namespace
