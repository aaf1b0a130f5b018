// Device-path text both ways, the display and shortcut forms and the
// utilities protocol.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "host/device_path/device_path.h"
#include "host/device_path/device_path_text.h"
#include "host/platform.h"
#include "host/text/text.h"
#include "tests/common/text.h"

namespace {

using host::device_path::PathBytes;

using test_text::Utf8;
using test_text::FromUtf8;

// The result is only a view into the vector's storage, so it is valid while that vector lives and
// isn't resized. Nothing here checks node lengths or that an end node follows; callers must have
// built a complete path first.
const EFI_DEVICE_PATH_PROTOCOL *AsPath(const PathBytes &bytes) {
  return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(bytes.data());
}

// Two upper-case digits per byte without separators, which is the form the expected byte strings
// in NodesHaveTheirRecordLayout take once their blanks are dropped.
std::string Hex(const UINT8 *bytes, size_t size) {
  std::string text;
  char buffer[4];
  for (size_t i = 0; i < size; ++i) {
    // "%02X" of a byte writes two digits and a NUL, so three of the four characters are used; 0x0A
    // gives "0A", the leading zero keeping the columns aligned.
    snprintf(buffer, sizeof(buffer), "%02X", bytes[i]);
    text += buffer;
  }
  return text;
}

// Parses the text and prints the resulting path again with the two format flags. The flags affect
// only the printing half; parsing takes no options, so shortcut names and short forms are accepted
// whatever the flags say.
std::string RoundTrip(const std::string &text, bool displayOnly = false, bool shortcuts = false) {
  PathBytes path;
  // Failures come back as marker strings rather than assertions, so the caller's EXPECT_EQ shows
  // which half failed beside the text it wanted.
  if (!host::device_path::TextToPath(FromUtf8(text), &path)) return "<no parse>";
  bool ok = false;
  std::u16string back = host::device_path::PathToText(AsPath(path), displayOnly, shortcuts, &ok);
  return ok ? Utf8(back) : "<bad path>";
}

// Every node type built here, in its canonical text: text -> path -> text.
TEST(DevicePathText, EveryNodeTypeRoundTrips) {
  // Entries must already be in the form the printer gives, with its digit case, number base and
  // full argument list, because input and output are compared as they stand. An accepted but
  // different spelling belongs in the leniency test instead. The last entry holds two instances
  // separated by a comma.
  const char *const texts[] = {
      "PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/HD(1,GPT,7A5E0001-1D2C-4F0B-9A3E-484F5354564C,0x800,0x100000)",
      "PcieRoot(0x1)/Pci(0x0,0x0)/NVMe(0x1,52-53-48-4E-00-00-00-04)",
      "PciRoot(0x0)/Pci(0x1D,0x0)/USB(0x1,0x0)/HD(2,MBR,0x12345678,0x3F,0x1000)",
      "PciRoot(0x0)/Pci(0x3,0x0)/Scsi(0x2,0x1)",
      "PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x1,0xFFFF,0x0)/CDROM(0x0,0x1A,0x200)",
      "Floppy(0x0)",
      "Keyboard(0x0)",
      "Serial(0x1)/Uart(115200,8,N,1)",
      "ParallelPort(0x0)",
      "Acpi(PNP0C0F,0x3)",
      "Acpi(0xFFFF,0x0)",
      "AcpiEx(PNP0A08,PNP0A03,0x0,,,)",
      "AcpiEx(PNP0A08,PNP0A03,0x2,HIDTEXT,CIDTEXT,UIDTEXT)",
      "AcpiExp(PNP0A08,PNP0A03,UID00)",
      "AcpiAdr(0x80010100,0x80010200)",
      "NVDIMM(0x1)",
      "PcCard(0x1)",
      "MemoryMapped(0xB,0xFED00000,0xFED003FF)",
      "VenHw(8C8CE578-8A3D-4F1C-9935-896185C32DD3)",
      "VenHw(8C8CE578-8A3D-4F1C-9935-896185C32DD3,0102AB)/Ctrl(0x1)",
      "BMC(0x1,0xCA2)",
      "VenMsg(E0C14753-F9BE-11D2-9A0C-0090273FC14D)",
      "VenMedia(8C8CE578-8A3D-4F1C-9935-896185C32DD3,FF)",
      "Ata(Secondary,Master,0x0)",
      "Ata(Primary,Slave,0x1)",
      "Fibre(0x1122334455667788,0x1)",
      "FibreEx(0x0102030405060708,0x0000000000000001)",
      "I1394(0xABCDEF)",
      "I2O(0x5)",
      "Infiniband(0x1,8C8CE578-8A3D-4F1C-9935-896185C32DD3,0x2,0x3,0x4)",
      "MAC(525400123456,0x1)",
      "IPv4(192.168.1.2,TCP,Static,192.168.1.10,192.168.1.1,255.255.255.0)",
      "IPv4(10.0.0.1:8080,UDP,DHCP,10.0.0.2:1024,0.0.0.0,0.0.0.0)",
      "IPv6(2001:db8:0:0:0:0:0:1,UDP,StatelessAutoConfigure,fe80:0:0:0:0:0:0:2,64,0:0:0:0:0:0:0:0)",
      "UsbClass(0x46D,0xC52B,0x3,0x1,0x2)",
      "UsbWwid(0x1234,0x5678,0x0,\"SN01\")",
      "Unit(0x3)",
      "Vlan(100)",
      "Uri(http://example.com/boot/x.efi)",
      "UFS(0x0,0x1)",
      "SD(0x0)",
      "eMMC(0x1)",
      "Bluetooth(001122334455)",
      "BluetoothLE(001122334455,0x1)",
      "Wi-Fi(HomeNet)",
      "Dns(192.168.1.1,8.8.8.8)",
      "Dns(2001:db8:0:0:0:0:0:53)",
      "\\EFI\\BOOT\\BOOTX64.EFI",
      "PciRoot(0x0)/Pci(0x1,0x1)/\\startup.nsh",
      "Media(8C8CE578-8A3D-4F1C-9935-896185C32DD3)",
      "Fv(8C8CE578-8A3D-4F1C-9935-896185C32DD3)/FvFile(7C04A583-9E3E-4F1C-AD65-E05268D0B4D1)",
      "Offset(0x100,0x1FF)",
      "RamDisk(0x10000000,0x1000FFFF,0,77AB535A-45FC-624B-5560-F7B281D1F96E)",
      "BBS(HD,\"Disk 1\",0x0)",
      "Path(8,1,0102)",
      "Msg(99,AABB)",
      "HardwarePath(200)",
      "PciRoot(0x0)/Pci(0x1,0x0),PciRoot(0x0)/Pci(0x2,0x0)",
  };
  for (const char *text : texts) {
    // The trace names the entry in a failure message, as the loop shares one assertion among all
    // entries.
    SCOPED_TRACE(text);
    // RoundTrip returns a std::string, so this compares contents and not pointers.
    EXPECT_EQ(RoundTrip(text), text);
  }
}

// Shortcut names stand for nodes that also have a general form. The printer picks the name only
// when shortcuts are allowed, while the parser takes it either way; the checks after the loop
// depend on that.
TEST(DevicePathText, ShortcutFormsRoundTripWhenAllowed) {
  const char *const texts[] = {
      "VenPcAnsi()",
      "VenVt100()",
      "VenVt100Plus()",
      "VenUtf8()",
      "Serial(0x0)/Uart(9600,7,E,2)/UartFlowCtrl(Hardware)",
      "UartFlowCtrl(XonXoff)",
      "UsbMassStorage(0x781,0x5567,0x6,0x50)",
      "UsbHID(0x46D,0xC52B,0x1,0x2)",
      "UsbDeviceFirmwareUpdate(0x1,0x2,0x1)",
  };
  for (const char *text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(RoundTrip(text, false, true), text);
  }
  // Without shortcuts the same nodes come out in their general forms.
  EXPECT_EQ(RoundTrip("VenPcAnsi()"), "VenMsg(E0C14753-F9BE-11D2-9A0C-0090273FC14D)");
  // The flow control value shows up as four data bytes with the low byte first: Hardware is 1,
  // hence 01000000.
  EXPECT_EQ(RoundTrip("UartFlowCtrl(Hardware)"), "VenMsg(37499A9D-542F-4C89-A026-35DA142094E4,01000000)");
  // The shortcut name implies the class, so the general form gains an argument: 0x8 appears
  // between the product 0x5567 and the subclass 0x6.
  EXPECT_EQ(RoundTrip("UsbMassStorage(0x781,0x5567,0x6,0x50)"), "UsbClass(0x781,0x5567,0x8,0x6,0x50)");
}

// Display text is allowed to lose fields, so the expected text is listed separately from the
// input. The PCI path is there to show that nodes without a short form print unchanged.
TEST(DevicePathText, DisplayOnlyShortensTheMediaAndNetworkNodes) {
  struct Case {
    const char *Text;
    const char *Display;
  } cases[] = {
      {"HD(1,GPT,7A5E0001-1D2C-4F0B-9A3E-484F5354564C,0x800,0x100000)",
       "HD(1,GPT,7A5E0001-1D2C-4F0B-9A3E-484F5354564C)"},
      {"HD(2,MBR,0xAABBCCDD,0x3F,0x1000)", "HD(2,MBR,0xAABBCCDD)"},
      {"CDROM(0x1,0x1A,0x200)", "CDROM(0x1)"},
      {"Ata(Secondary,Slave,0x2)", "Ata(0x2)"},
      {"IPv4(192.168.1.2,TCP,Static,192.168.1.10,192.168.1.1,255.255.255.0)", "IPv4(192.168.1.2)"},
      {"IPv6(2001:db8:0:0:0:0:0:1,UDP,Static,0:0:0:0:0:0:0:0,0,0:0:0:0:0:0:0:0)", "IPv6(2001:db8:0:0:0:0:0:1)"},
      {"PciRoot(0x0)/Pci(0x1F,0x2)", "PciRoot(0x0)/Pci(0x1F,0x2)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Text);
    // Display-only is on and shortcuts are off, so any shortening seen here comes from the display
    // flag alone.
    EXPECT_EQ(RoundTrip(c.Text, true, false), c.Display);
  }
  // The short forms parse too (start and size are zero).
  EXPECT_EQ(RoundTrip("HD(2,MBR,0xAABBCCDD)"), "HD(2,MBR,0xAABBCCDD,0x0,0x0)");
  // Shortening can't be undone: Ata(Secondary,Slave,0x2) displays as Ata(0x2), and parsing that
  // fills in Primary and Master, which is a different node.
  EXPECT_EQ(RoundTrip("Ata(0x2)"), "Ata(Primary,Master,0x2)");
}

// A symmetric mistake would still round-trip; these pin the bytes.
TEST(DevicePathText, NodesHaveTheirRecordLayout) {
  // Bytes holds a whole node as hex: type, subtype, a two-byte length with the low byte first,
  // then the fields. Sata has length 0A00, which is 10: four header bytes and three 16-bit fields.
  // Some fields don't follow the order of the text: Pci stores the function 02 before the device
  // 1F, and NVMe stores its eight identifier bytes reversed. In a GUID the first three groups are
  // byte-swapped, so 00112233 becomes 33221100, while the last eight bytes keep their order.
  struct Case {
    const char *Text;
    const char *Bytes;
  } cases[] = {
      {"Pci(0x1F,0x2)", "010106000 21F"},
      {"PciRoot(0x0)", "02010C00D041030A00000000"},
      {"Acpi(PNP0A03,0x0)", "02010C00D041030A00000000"},
      {"Sata(0x1,0xFFFF,0x0)", "03120A000100FFFF0000"},
      {"USB(0x3,0x1)", "030506000301"},
      {"Scsi(0x2,0x1)", "0302080002000100"},
      {"NVMe(0x1,01-02-03-04-05-06-07-08)", "0317100001000000" "0807060504030201"},
      {"HD(1,MBR,0x12345678,0x3F,0x1000)",
       "04012A0001000000" "3F00000000000000" "0010000000000000" "78563412000000000000000000000000" "0101"},
      {"HD(1,GPT,00112233-4455-6677-8899-AABBCCDDEEFF,0x22,0x10)",
       "04012A0001000000" "2200000000000000" "1000000000000000" "33221100554477668899AABBCCDDEEFF" "0202"},
      {"CDROM(0x1,0x1A,0x200)", "0402180001000000" "1A00000000000000" "0002000000000000"},
      {"\\a", "04040A00" "5C0061000000"},
      {"Uart(115200,8,N,1)", "030E130000000000" "00C2010000000000" "080101"},
      {"MAC(525400123456,0x1)",
       "030B2500525400123456" "0000000000000000000000000000000000000000000000000000" "01"},
      {"Vlan(100)", "031406006400"},
      {"VenHw(00112233-4455-6677-8899-AABBCCDDEEFF,AB)", "0104150033221100554477668899AABBCCDDEEFFAB"},
      {"Offset(0x100,0x1FF)", "0408180000000000" "0001000000000000" "FF01000000000000"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Text);
    PathBytes node;
    // TextToNode gives a single node without an end node, so the expected strings stop at the
    // node's own last byte. ASSERT ends the test at the first text that doesn't parse, as there
    // would be no bytes to compare.
    ASSERT_TRUE(host::device_path::TextToNode(FromUtf8(c.Text), &node));
    std::string expected;
    // Blanks in the table only group the fields for the reader and are dropped before the
    // comparison.
    for (const char *p = c.Bytes; *p; ++p)
      if (*p != ' ') expected += *p;
    EXPECT_EQ(Hex(node.data(), node.size()), expected);
  }
}

// Several spellings may lead to one node, but it prints in one form: pci(31,2) comes back as
// Pci(0x1F,0x2). The right-hand column is therefore the printer's choice and not an echo of the
// input.
TEST(DevicePathText, ParsingIsLenientWhereTheGrammarAllows) {
  struct Case {
    const char *Text;
    const char *Canonical;
  } cases[] = {
      {"pciroot(0)/pci(31,2)", "PciRoot(0x0)/Pci(0x1F,0x2)"},     // names without case, decimal numbers
      {"/PciRoot(0x0)//Pci(0x1,0x0)/", "PciRoot(0x0)/Pci(0x1,0x0)"},  // empty pieces ignored
      {"Acpi(PNP0A08,0x0)", "PcieRoot(0x0)"},
      {"Uart(DEFAULT,DEFAULT,D,D)", "Uart(0,0,D,D)"},
      {"IPv6(::1,TCP,Static,fe80::2,64,::)",
       "IPv6(0:0:0:0:0:0:0:1,TCP,Static,fe80:0:0:0:0:0:0:2,64,0:0:0:0:0:0:0:0)"},
      {"NoSuchNode(1)", "NoSuchNode(1)"},  // not a node name: a file-path node
      {"HD(1,GPT,7a5e0001-1d2c-4f0b-9a3e-484f5354564c,0x800,0x1)",
       "HD(1,GPT,7A5E0001-1D2C-4F0B-9A3E-484F5354564C,0x800,0x1)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(RoundTrip(c.Text), c.Canonical);
  }
}

// An unknown name such as NoSuchNode(1) becomes a file path, but a known name with bad arguments
// must fail. If it fell back to a file path as well, a mistyped node would pass unnoticed as a
// file name.
TEST(DevicePathText, BadArgumentsOfAKnownNodeAreRefused) {
  const char *const texts[] = {
      "Pci(0x100,0x0)",     // a byte field overflows
      "Pci(0x1,0x2,0x3)",   // too many arguments
      "Sata(0xZZ,0,0)",     // not a number
      "HD(1,GPT,not-a-guid,0x1,0x1)",
      "HD(1,MBR)",
      "IPv4(300.1.1.1)",
      "IPv6(1:2:3)",
      "NVMe(0x1,01-02)",
      "VenHw(8C8CE578-8A3D-4F1C-9935-896185C32DD3,ABC)",  // odd number of hex digits
      "MAC(zz,0x1)",
  };
  for (const char *text : texts) {
    SCOPED_TRACE(text);
    PathBytes path;
    // One bad node makes the whole conversion return false; the contents of path are not examined
    // afterwards.
    EXPECT_FALSE(host::device_path::TextToPath(FromUtf8(text), &path));
  }
}

TEST(DevicePathText, MalformedPathsGiveNoText) {
  // The length counts the header, so 4 is the smallest that lets a walk along the path move past a
  // node. With 2, the next node would seem to begin inside this one.
  UINT8 shortNode[] = {0x01, 0x01, 0x02, 0x00, 0x7F, 0xFF, 0x04, 0x00};  // length 2 < header
  // Starts as true so that the false expected below can only come from the call.
  bool ok = true;
  host::device_path::PathToText(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(shortNode), false, false, &ok);
  EXPECT_FALSE(ok);
  // A path made of the end node alone is valid and empty: the text is "" and ok is true. The empty
  // text alone would not tell success from failure, hence the check of ok as well.
  UINT8 endOnly[] = {0x7F, 0xFF, 0x04, 0x00};
  EXPECT_EQ(Utf8(host::device_path::PathToText(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(endOnly), false,
                                               false, &ok)),
            "");
  EXPECT_TRUE(ok);
  // A node shorter than its record is shown in the general form, not read past its end.
  UINT8 shortPci[] = {0x01, 0x01, 0x05, 0x00, 0x03, 0x7F, 0xFF, 0x04, 0x00};
  // Length 5 leaves one byte after the header where a Pci record needs two. The general form
  // prints the subtype 1 and that byte, 03.
  EXPECT_EQ(Utf8(host::device_path::PathToText(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(shortPci), false,
                                               false, &ok)),
            "HardwarePath(1,03)");
}

// --- The protocols, on a running machine ----------------------------------------------------

class DevicePathProtocols : public ::testing::Test {
 protected:
  // The order matters: the platform has to run and the protocols have to be installed before they
  // can be located. A failed ASSERT here makes gtest skip the test body, so tests can use the
  // three pointers without checking them.
  void SetUp() override {
    host::PlatformStart();
    host::InstallDevicePathProtocols();
    EFI_BOOT_SERVICES *bs = host::BootServices();
    ASSERT_EQ(bs->LocateProtocol(&EFI_DEVICE_PATH_TO_TEXT_PROTOCOL_GUID, nullptr, reinterpret_cast<void **>(&ToText)),
              EFI_SUCCESS);
    ASSERT_EQ(bs->LocateProtocol(&EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL_GUID, nullptr,
                                 reinterpret_cast<void **>(&FromText)),
              EFI_SUCCESS);
    ASSERT_EQ(bs->LocateProtocol(&EFI_DEVICE_PATH_UTILITIES_PROTOCOL_GUID, nullptr,
                                 reinterpret_cast<void **>(&Utils)),
              EFI_SUCCESS);
  }
  // Runs after each test of this fixture; a nonzero result from PlatformStop fails the test even
  // when its body passed.
  void TearDown() override { EXPECT_EQ(host::PlatformStop(), 0u); }

  // The caller owns the returned path and must release it with FreePool or hand it to TextOf. Text
  // that doesn't parse gives null.
  EFI_DEVICE_PATH_PROTOCOL *Parse(const char16_t *text) { return FromText->ConvertTextToDevicePath(text); }
  // The text of a pool path, which is freed.
  std::string TextOf(EFI_DEVICE_PATH_PROTOCOL *path, bool displayOnly = false) {
    // A null path and a failed conversion both read "<null>", which stays distinct from "", the
    // text of an empty path.
    if (path == nullptr) return "<null>";
    CHAR16 *text = ToText->ConvertDevicePathToText(path, displayOnly, FALSE);
    // The characters are copied into the string before the pool text is freed on the next line.
    std::string result = text == nullptr ? "<null>" : Utf8(text);
    if (text != nullptr) host::BootServices()->FreePool(text);
    // The path is consumed here. This lets a test pass a utility's result straight in, but a path
    // given to TextOf must not be used or freed again.
    host::BootServices()->FreePool(path);
    return result;
  }

  // Filled in by SetUp. gtest builds a new fixture object for each test, so nothing carries over
  // from one to the next.
  EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *ToText = nullptr;
  EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL *FromText = nullptr;
  EFI_DEVICE_PATH_UTILITIES_PROTOCOL *Utils = nullptr;
};

TEST_F(DevicePathProtocols, TextConversionsHandOutPoolMemory) {
  EFI_DEVICE_PATH_PROTOCOL *path = Parse(u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)");
  ASSERT_NE(path, nullptr);
  // The size counts the end node: 12 for PciRoot, 6 for Pci, 10 for Sata and 4 for the end, 32 in
  // total.
  EXPECT_EQ(Utils->GetDevicePathSize(path), 12u + 6u + 10u + 4u);
  // Skips PciRoot and Pci, 12 + 6 = 18 bytes, to reach the Sata node. The pointer lies inside
  // path, so it must not be freed and is valid only until TextOf frees path below.
  const EFI_DEVICE_PATH_PROTOCOL *third = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(
      reinterpret_cast<const UINT8 *>(path) + 18);
  CHAR16 *node = ToText->ConvertDeviceNodeToText(third, FALSE, FALSE);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(Utf8(node), "Sata(0x0,0xFFFF,0x0)");
  host::BootServices()->FreePool(node);
  EXPECT_EQ(TextOf(path), "PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)");

  // A single node comes in its own pool block, so it is freed directly.
  EFI_DEVICE_PATH_PROTOCOL *single = FromText->ConvertTextToDeviceNode(u"USB(0x2,0x0)");
  ASSERT_NE(single, nullptr);
  EXPECT_EQ(single->Type, MESSAGING_DEVICE_PATH);
  EXPECT_EQ(single->SubType, MSG_USB_DP);
  host::BootServices()->FreePool(single);

  // Null input and unparsable text both give null, leaving nothing to free.
  EXPECT_EQ(ToText->ConvertDevicePathToText(nullptr, FALSE, FALSE), nullptr);
  EXPECT_EQ(FromText->ConvertTextToDevicePath(nullptr), nullptr);
  EXPECT_EQ(FromText->ConvertTextToDevicePath(u"Pci(0x1,0x2,0x3)"), nullptr);
}

TEST_F(DevicePathProtocols, UtilitiesAppendDuplicateAndSplitInstances) {
  EFI_DEVICE_PATH_PROTOCOL *a = Parse(u"PciRoot(0x0)/Pci(0x1,0x0)");
  EFI_DEVICE_PATH_PROTOCOL *b = Parse(u"USB(0x1,0x0)");
  EFI_DEVICE_PATH_PROTOCOL *node = FromText->ConvertTextToDeviceNode(u"\\x.efi");
  // Checked together because the calls below accept null as a meaningful argument; a failed parse
  // would otherwise look like one of those cases.
  ASSERT_TRUE(a && b && node);

  // The append calls return new paths and leave their inputs alone, so TextOf can free each result
  // while a, b and node are reused until the end of the test.
  EXPECT_EQ(TextOf(Utils->AppendDevicePath(a, b)), "PciRoot(0x0)/Pci(0x1,0x0)/USB(0x1,0x0)");
  EXPECT_EQ(TextOf(Utils->AppendDevicePath(nullptr, b)), "USB(0x1,0x0)");
  EXPECT_EQ(TextOf(Utils->AppendDevicePath(a, nullptr)), "PciRoot(0x0)/Pci(0x1,0x0)");
  // Two null inputs give a path holding just the end node, not a null pointer, so the text is ""
  // and not "<null>".
  EXPECT_EQ(TextOf(Utils->AppendDevicePath(nullptr, nullptr)), "");
  EXPECT_EQ(TextOf(Utils->AppendDeviceNode(a, node)), "PciRoot(0x0)/Pci(0x1,0x0)/\\x.efi");
  EXPECT_EQ(TextOf(Utils->AppendDeviceNode(nullptr, node)), "\\x.efi");
  EXPECT_EQ(TextOf(Utils->AppendDeviceNode(a, nullptr)), "PciRoot(0x0)/Pci(0x1,0x0)");
  EXPECT_EQ(TextOf(Utils->DuplicateDevicePath(a)), "PciRoot(0x0)/Pci(0x1,0x0)");
  EXPECT_EQ(Utils->DuplicateDevicePath(nullptr), nullptr);
  EXPECT_EQ(Utils->GetDevicePathSize(nullptr), 0u);

  // Appending an instance keeps the two paths as separate alternatives, printed with a comma,
  // where AppendDevicePath joins them into one longer path with a slash.
  EFI_DEVICE_PATH_PROTOCOL *multi = Utils->AppendDevicePathInstance(a, b);
  ASSERT_NE(multi, nullptr);
  EXPECT_TRUE(Utils->IsDevicePathMultiInstance(multi));
  EXPECT_FALSE(Utils->IsDevicePathMultiInstance(a));
  // Unlike the appends above, a null instance is an error and doesn't yield a copy of a.
  EXPECT_EQ(Utils->AppendDevicePathInstance(a, nullptr), nullptr);

  // The iterator is moved by each call, so it gets its own variable; multi keeps the start of the
  // block, which is still needed for the last text and for freeing.
  EFI_DEVICE_PATH_PROTOCOL *walk = multi;
  UINTN size = 0;
  EFI_DEVICE_PATH_PROTOCOL *first = Utils->GetNextDevicePathInstance(&walk, &size);
  // Each instance is handed out as a complete path with its own end node: 12 + 6 + 4 = 22 bytes
  // here, then 6 + 4 = 10 for the second.
  EXPECT_EQ(size, 12u + 6u + 4u);
  EXPECT_EQ(TextOf(first), "PciRoot(0x0)/Pci(0x1,0x0)");
  ASSERT_NE(walk, nullptr);
  EFI_DEVICE_PATH_PROTOCOL *second = Utils->GetNextDevicePathInstance(&walk, &size);
  EXPECT_EQ(size, 6u + 4u);
  EXPECT_EQ(TextOf(second), "USB(0x1,0x0)");
  // The iterator turns null once the last instance is taken, which is how a loop knows to stop. A
  // further call returns null and sets the size, still 10 from before, to 0.
  EXPECT_EQ(walk, nullptr);
  EXPECT_EQ(Utils->GetNextDevicePathInstance(&walk, &size), nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(TextOf(multi), "PciRoot(0x0)/Pci(0x1,0x0),USB(0x1,0x0)");

  // The length argument includes the four-byte header, so 24 asks for 20 bytes of fields. That is
  // also why a length of 3 is refused below.
  EFI_DEVICE_PATH_PROTOCOL *created = Utils->CreateDeviceNode(MEDIA_DEVICE_PATH, MEDIA_CDROM_DP, 24);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(host::device_path::NodeLength(created), 24u);
  host::BootServices()->FreePool(created);
  EXPECT_EQ(Utils->CreateDeviceNode(1, 1, 3), nullptr);

  // The three inputs are freed here; the other paths have already gone through TextOf or FreePool.
  for (EFI_DEVICE_PATH_PROTOCOL *p : {a, b, node}) host::BootServices()->FreePool(p);
}

}  // namespace

namespace {

// Random nodes of every type built here, with random field values: their text
// must parse back into a path with the same text (and nothing may read past a
// node). Strings inside nodes are kept to letters and digits, which every text
// form carries unchanged.
TEST(DevicePathText, RandomNodesSurviveTextAndBack) {
  // Describes how to build one sort of node. Size is where the appended text starts. TextTail
  // counts characters, and Wide doubles their bytes: {3, 16, 10, 4, true} gives 10 + 4 * 2 = 18
  // bytes.
  struct Kind {
    UINT8 Type, SubType;
    UINT16 Size;      // fixed part, header included
    UINT16 TextTail;  // bytes of letters and digits appended (ASCII strings or CHAR16)
    bool Wide;
  } kinds[] = {
      {1, 1, 6, 0, false},   {1, 2, 5, 0, false},    {1, 3, 24, 0, false},  {1, 4, 20, 3, false},
      {1, 5, 8, 0, false},   {1, 6, 13, 0, false},   {2, 1, 12, 0, false},  {2, 3, 12, 0, false},
      {2, 4, 8, 0, false},   {3, 1, 8, 0, false},    {3, 2, 8, 0, false},   {3, 3, 24, 0, false},
      {3, 4, 16, 0, false},  {3, 5, 6, 0, false},    {3, 6, 8, 0, false},   {3, 9, 48, 0, false},
      {3, 10, 20, 2, false}, {3, 11, 37, 0, false},  {3, 12, 27, 0, false}, {3, 13, 60, 0, false},
      {3, 14, 19, 0, false}, {3, 15, 11, 0, false},  {3, 16, 10, 4, true},  {3, 17, 5, 0, false},
      {3, 18, 10, 0, false}, {3, 20, 6, 0, false},   {3, 21, 24, 0, false}, {3, 23, 16, 0, false},
      {3, 24, 4, 12, false}, {3, 25, 6, 0, false},   {3, 26, 5, 0, false},  {3, 27, 10, 0, false},
      {3, 29, 5, 0, false},  {3, 30, 11, 0, false},  {4, 1, 42, 0, false},  {4, 2, 24, 0, false},
      {4, 3, 20, 1, false},  {4, 4, 4, 8, true},     {4, 5, 20, 0, false},  {4, 6, 20, 0, false},
      {4, 7, 20, 0, false},  {4, 8, 24, 0, false},   {4, 9, 38, 0, false},  {9, 9, 4, 5, false},
      {3, 99, 4, 3, false},  {3, 28, 36, 0, false},  {3, 31, 37, 0, false}, {5, 1, 8, 4, false},
      {2, 2, 16, 0, false},
  };
  // A fixed seed gives the same nodes on each run, so a failure can be repeated. Adding a kind or
  // another draw shifts the values of everything generated after it.
  UINT32 seed = 12345;
  auto next = [&]() {
    // Unsigned arithmetic wraps by definition, so the sequence is the same on any host. The byte
    // is taken from bits 16 to 23 because the low bits of such a generator repeat after short
    // periods.
    seed = seed * 1103515245u + 12345u;
    return static_cast<UINT8>(seed >> 16);
  };
  // Ten characters and a NUL; indexing with % 10 never picks the NUL, which would cut a string
  // short.
  const char alnum[] = "abcXYZ0189";
  for (int round = 0; round < 200; ++round) {
    for (const Kind &kind : kinds) {
      PathBytes node(kind.Size, 0);
      // Starts at 4 to leave the header alone; it is written last, when the final length is known.
      for (size_t i = 4; i < node.size(); ++i) node[i] = next();
      for (UINT16 i = 0; i < kind.TextTail; ++i) {
        node.push_back(static_cast<UINT8>(alnum[next() % 10]));
        if (kind.Wide) node.push_back(0);
      }
      if (kind.Type == 4 && kind.SubType == 4) {  // a file path: text, then its NUL
        node.push_back(0);
        node.push_back(0);
      }
      // Overwrites bytes that already exist and doesn't grow the node, so the range must lie
      // within it. The node is captured by reference, so the lambda still works after a resize
      // moves the storage.
      auto letters = [&](size_t from, size_t count) {
        for (size_t i = 0; i < count; ++i) node[from + i] = static_cast<UINT8>(alnum[next() % 10]);
      };
      if (kind.Type == 3 && kind.SubType == 28) {  // Wi-Fi: a short SSID in its 32 bytes
        std::fill(node.begin() + 4, node.end(), 0);
        // The length runs from 0 to 32, covering both an empty SSID and one that fills the field
        // with no NUL after it. The fill before it clears the random bytes that would otherwise
        // follow the name.
        letters(4, next() % 33);
      }
      if (kind.Type == 3 && kind.SubType == 31) node[4] = next() % 2;  // Dns: IPv4 or IPv6
      if (kind.Type == 5) node.push_back(0);  // BBS: the description's NUL
      if (kind.Type == 2 && kind.SubType == 2) {  // AcpiEx: three strings
        for (int k = 0; k < 3; ++k) {
          // The old size is taken before growing, as it marks where the new string begins. Each
          // string has 0 to 3 characters and then a NUL, so empty strings occur too.
          size_t at = node.size();
          node.resize(at + next() % 4);
          letters(at, node.size() - at);
          node.push_back(0);
        }
      }
      // Byte 41 is the last of the 42-byte record. It is limited to 0, 1 or 2; the byte before it
      // stays random.
      if (kind.Type == 4 && kind.SubType == 1) node[41] = (next() % 3);  // signature type 0, MBR or GPT
      node[0] = kind.Type;
      node[1] = kind.SubType;
      // The length includes all text and NULs appended above, low byte first. A file path of eight
      // characters has 4 + 16 + 2 = 22 bytes, stored as 16 00.
      node[2] = static_cast<UINT8>(node.size());
      node[3] = static_cast<UINT8>(node.size() >> 8);
      PathBytes path = node;
      host::device_path::AppendEnd(path);
      for (bool display : {false, true}) {
        for (bool shortcuts : {false, true}) {
          bool ok = false;
          std::u16string text = host::device_path::PathToText(AsPath(path), display, shortcuts, &ok);
          ASSERT_TRUE(ok);
          // The display form has still been produced and its ok flag checked by this point; only
          // the way back is skipped.
          if (display) continue;  // display forms may drop fields
          PathBytes parsed;
          ASSERT_TRUE(host::device_path::TextToPath(text, &parsed)) << Utf8(text);
          // Printed with the same shortcut setting as the first text, since the two settings may
          // name one node differently.
          std::u16string again = host::device_path::PathToText(AsPath(parsed), false, shortcuts, &ok);
          // The casts print type and subtype as numbers; a UINT8 would be streamed as a character.
          ASSERT_EQ(Utf8(again), Utf8(text)) << "node " << int(kind.Type) << "," << int(kind.SubType);
        }
      }
    }
  }
}

// Nodes of any type and subtype with lengths that need not fit their records:
// converting must stay within each node (the sanitizer sees any overrun,
// the buffer being exactly the path's size).
TEST(DevicePathText, ArbitraryBytesStayWithinTheirNodes) {
  UINT32 seed = 777;
  auto next = [&]() {
    seed = seed * 1103515245u + 12345u;
    return static_cast<UINT8>(seed >> 16);
  };
  for (int round = 0; round < 5000; ++round) {
    PathBytes bytes;
    int nodes = 1 + next() % 3;
    for (int n = 0; n < nodes; ++n) {
      // Types run from 1 to 5 and so never form an end node; the one added by AppendEnd is what
      // finishes the path.
      UINT8 type = static_cast<UINT8>(1 + next() % 5);
      UINT8 subType = static_cast<UINT8>(next() % 34);
      // Lengths run from 4 to 67. At least 4 keeps the walk along the path valid, and at most 67
      // fits in the low length byte, so the high byte is pushed as 0.
      UINT16 length = static_cast<UINT16>(4 + next() % 64);
      bytes.push_back(type);
      bytes.push_back(subType);
      bytes.push_back(static_cast<UINT8>(length));
      bytes.push_back(0);
      for (UINT16 i = 4; i < length; ++i) bytes.push_back(next());
    }
    host::device_path::AppendEnd(bytes);
    // Growing by push_back can leave spare capacity behind the last byte, where an overrun could
    // go unseen; the copy is allocated afresh for the finished size.
    std::vector<UINT8> exact(bytes);
    bool ok = false;
    for (bool display : {false, true}) {
      // Shortcuts are the opposite of display, so two of the four flag pairs are tried.
      std::u16string text = host::device_path::PathToText(AsPath(exact), display, !display, &ok);
      // A record that doesn't fit its node is no error, as the general form can show it; only a
      // broken node length makes ok false.
      EXPECT_TRUE(ok);
      PathBytes parsed;
      host::device_path::TextToPath(text, &parsed);  // need not succeed; must not misbehave
    }
  }
}

}  // namespace
