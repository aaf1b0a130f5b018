// Consistent mapping names: the letter and digit encodings, hardware nodes and
// paths, every node rule, and the table built over host-platform devices.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/device_path/device_path.h"
#include "host/services/collation.h"
#include "host/storage/storage.h"
#include "support/consistent_name.h"
#include "tests/common/text.h"
#include "tests/support/map_fixture.h"
#include "tests/utility/library_fixture.h"
#include "utility/device_path.h"
#include "utility/pool.h"

namespace {

using test_text::TextOrNull;

// A device path assembled node by node.
class PathBytes {
 public:
  // The node is taken by value, so its header can be filled in here and the caller's copy stays as
  // it was. The length is sizeof(T), which suits the packed fixed-size node types used below.
  // Returning the object lets calls be chained.
  template <typename T>
  PathBytes &Add(UINT8 type, UINT8 subType, T node) {
    node.Header.Type = type;
    node.Header.SubType = subType;
    DpNodeSetSize(&node.Header, sizeof(T));
    const UINT8 *bytes = reinterpret_cast<const UINT8 *>(&node);
    Bytes.insert(Bytes.end(), bytes, bytes + sizeof(T));
    return *this;
  }
  // EISA_PNP_ID puts the PNP vendor code in the low 16 bits and the id in the high 16, so PNP0A03
  // is 0x0A0341D0. The UID stays 0.
  PathBytes &PciRoot() {
    ACPI_HID_DEVICE_PATH root{};
    root.HID = EISA_PNP_ID(0x0A03);
    return Add(ACPI_DEVICE_PATH, ACPI_DP, root);
  }
  PathBytes &Pci(UINT8 device, UINT8 function) {
    PCI_DEVICE_PATH pci{};
    pci.Device = device;
    pci.Function = function;
    return Add(HARDWARE_DEVICE_PATH, HW_PCI_DP, pci);
  }
  PathBytes &Acpi(UINT32 eisa, UINT32 uid) {
    ACPI_HID_DEVICE_PATH acpi{};
    acpi.HID = EISA_PNP_ID(eisa);
    acpi.UID = uid;
    return Add(ACPI_DEVICE_PATH, ACPI_DP, acpi);
  }
  // The other fields stay zero; the partition number is what the expected names depend on.
  PathBytes &HardDrive(UINT32 partition) {
    HARDDRIVE_DEVICE_PATH hd{};
    hd.PartitionNumber = partition;
    return Add(MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, hd);
  }
  PathBytes &EndInstance() { return Raw({END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE, 4, 0}); }
  // Takes the bytes as they are, which also allows nodes that are too short for their type and
  // whole node lists from another PathBytes.
  PathBytes &Raw(std::vector<UINT8> bytes) {
    Bytes.insert(Bytes.end(), bytes.begin(), bytes.end());
    return *this;
  }
  // The end node goes on a copy, so Bytes stays open for more nodes. The pointer leads into Ended
  // and is good until the next Path call or the end of this object; a temporary lasts to the end
  // of the full expression, long enough for a call that takes its path.
  const EFI_DEVICE_PATH_PROTOCOL *Path() {
    Ended = Bytes;
    Ended.insert(Ended.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
    return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Ended.data());
  }

  std::vector<UINT8> Bytes;
  std::vector<UINT8> Ended;
};

class ConsistentNameTest : public LibraryFixture {
 protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    // Both protocols have to be installed before RunConstructors, or the lookups made there would
    // miss them.
    host::InstallDevicePathProtocols();
    host::InstallCollation();
    RunConstructors();  // the comparers look the protocols up again
  }

  // The name of Path in a table that holds only its own hardware path.
  std::u16string NameAlone(const EFI_DEVICE_PATH_PROTOCOL *path) {
    // Two slots: the one hardware path and the null that ends the table.
    auto *table = static_cast<EFI_DEVICE_PATH_PROTOCOL **>(PoolAllocCleared(2 * sizeof(VOID *)));
    // The table owns this path, and ConsistentNameTableFree releases it together with the array.
    // As it is the sole entry its index is 0, which is the digit after the HD, CD, FP or F in the
    // names expected below.
    table[0] = HardwarePathOf(path);
    CHAR16 *name = ConsistentNameOf(path, table);
    // A missing name becomes the text "<null>", so a test can compare it like any other result.
    std::u16string result = TextOrNull(name);
    if (name != nullptr) PoolRelease(name);
    EXPECT_EQ(ConsistentNameTableFree(table), EFI_SUCCESS);
    return result;
  }

  // Takes the text out and leaves the builder empty for the next step. NextIsDecimal is not
  // touched, so the alternation goes on where it stood.
  std::u16string Suffix(ConsistentNameBuilder &builder) {
    std::u16string text = TextOrNull(builder.Suffix.Str);
    if (builder.Suffix.Str != nullptr) PoolRelease(builder.Suffix.Str);
    builder.Suffix = {nullptr, 0};
    return text;
  }
};

// --- Encodings -----------------------------------------------------------------

TEST_F(ConsistentNameTest, LettersAreBase25WithoutLeadingA) {
  // The digits are a to y for 0 to 24, and z is not used. 25 is therefore "ba", and 650 = 1*625 +
  // 1*25 + 0 is "bba".
  const struct {
    UINT64 Value;
    const char16_t *Letters;
  } cases[] = {
      {0, u"a"},      {1, u"b"},      {24, u"y"},     {25, u"ba"},
      {26, u"bb"},    {624, u"yy"},   {625, u"baa"},  {650, u"bba"},
      {65535, u"eevk"},  // 4*15625 + 4*625 + 21*25 + 10
      {~0ull, u"mjmddgyawvlhop"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Value);
    GrowingText text = {nullptr, 0};
    ASSERT_EQ(SuffixAppendLetters(&text, c.Value), EFI_SUCCESS);
    EXPECT_EQ(TextOrNull(text.Str), c.Letters);
    // Size is in bytes and includes the terminating NUL: "ba" takes 6.
    EXPECT_EQ(text.Size, (std::u16string(c.Letters).size() + 1) * sizeof(CHAR16));
    PoolRelease(text.Str);
  }
  EXPECT_EQ(SuffixAppendLetters(nullptr, 1), EFI_INVALID_PARAMETER);
}

TEST_F(ConsistentNameTest, TextIsCodedPerTurnAndFlipsOnce) {
  // Each hex digit is coded by itself, in either case: as a letter, or as its value in decimal.
  // C0A8 is 12, 0, 10, 8 and gives "maki" or "120108". On a decimal turn the digit 1 is written as
  // 16, so 1f gives "1615".
  const struct {
    const char16_t *Text;
    BOOLEAN Decimal;
    const char16_t *Coded;
  } cases[] = {
      {u"1f", TRUE, u"1615"},    {u"1f", FALSE, u"bp"},
      {u"1F", TRUE, u"1615"},    {u"C0A8", TRUE, u"120108"},
      {u"C0A8", FALSE, u"maki"}, {u"c0a8", FALSE, u"maki"},
      {u"0123456789", FALSE, u"abcdefghij"}, {u"0123456789", TRUE, u"0162345678" u"9"},
      {u"abcdef", TRUE, u"101112131415"},    {u"ABCDEF", FALSE, u"klmnop"},
      {u"D487-xz G", FALSE, u"neih"},         // everything else is dropped
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.Text, c.Text + std::u16string(c.Text).size()));
    ConsistentNameBuilder builder = {0, 0, {nullptr, 0}, c.Decimal};
    ASSERT_EQ(SuffixAppendText(&builder, c.Text), EFI_SUCCESS);
    // The turn changes once for the whole text, however many digits it has.
    EXPECT_EQ(builder.NextIsDecimal, !c.Decimal);
    EXPECT_EQ(Suffix(builder), c.Coded);
  }
  ConsistentNameBuilder builder = {0, 0, {nullptr, 0}, FALSE};
  EXPECT_EQ(SuffixAppendText(nullptr, u"1"), EFI_INVALID_PARAMETER);
  // A refused call must not use the turn: the builder starts at letters, and the one accepted text
  // below still moves it to decimal.
  EXPECT_EQ(SuffixAppendText(&builder, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(SuffixAppendNumber(nullptr, 1), EFI_INVALID_PARAMETER);
  // A text of nothing but dropped characters still uses its turn.
  ASSERT_EQ(SuffixAppendText(&builder, u"-"), EFI_SUCCESS);
  EXPECT_TRUE(builder.NextIsDecimal);
  EXPECT_EQ(builder.Suffix.Str, nullptr);
}

TEST_F(ConsistentNameTest, NumbersAlternateLettersAndDecimal) {
  ConsistentNameBuilder builder = {0, 0, {nullptr, 0}, FALSE};
  // The turns are letters, decimal, letters, so three zeros read "a0a".
  for (int i = 0; i < 3; ++i) EXPECT_EQ(SuffixAppendNumber(&builder, 0), EFI_SUCCESS);
  EXPECT_EQ(Suffix(builder), u"a0a");

  // Set outright, so this part does not depend on how many numbers were appended above.
  builder.NextIsDecimal = TRUE;
  EXPECT_EQ(SuffixAppendNumber(&builder, ~0ull), EFI_SUCCESS);  // unsigned, never a minus sign
  EXPECT_EQ(SuffixAppendNumber(&builder, 25), EFI_SUCCESS);
  // Numbers and texts share one turn: after a decimal number and the letters "ba" for 25, the text
  // is due in decimal.
  EXPECT_EQ(SuffixAppendText(&builder, u"1f"), EFI_SUCCESS);
  EXPECT_EQ(Suffix(builder), u"18446744073709551615ba1615");
}

TEST_F(ConsistentNameTest, GrowingTextAppendsAndTracksTheSize) {
  GrowingText text = {nullptr, 0};
  // The return value is the whole text so far, not just the piece added.
  EXPECT_EQ(TextOrNull(GrowingTextAppend(&text, u"%s%d", u"HD", 0)), u"HD0");
  EXPECT_EQ(TextOrNull(GrowingTextAppend(&text, u"a%ld", 65535ull)), u"HD0a65535");
  // Nine characters and the NUL.
  EXPECT_EQ(text.Size, 10 * sizeof(CHAR16));
  PoolRelease(text.Str);
  EXPECT_EQ(GrowingTextAppend(nullptr, u"x"), nullptr);
}

// --- Hardware nodes and paths ----------------------------------------------------

TEST_F(ConsistentNameTest, HardwareNodesAreHardwareAndMostAcpiNodes) {
  // Hardware nodes count whatever their subtype here, while the ACPI ids for keyboard, parallel
  // port, serial port and floppy do not. The other-vendor floppy has vendor 0x1234 and is still
  // refused, so the id is matched without its vendor half. The short ACPI node ends after its
  // header and has no id to read.
  const struct {
    const char *Name;
    PathBytes Node;
    bool Hardware;
  } cases[] = {
      {"PCI", PathBytes().Pci(0x1F, 2), true},
      {"PciRoot", PathBytes().PciRoot(), true},
      {"keyboard", PathBytes().Acpi(0x0301, 0), false},
      {"parallel", PathBytes().Acpi(0x0401, 0), false},
      {"serial", PathBytes().Acpi(0x0501, 1), false},
      {"floppy", PathBytes().Acpi(0x0604, 0), false},
      {"floppy id, other vendor", PathBytes().Raw({ACPI_DEVICE_PATH, ACPI_DP, 12, 0, 0x34, 0x12, 0x04, 0x06, 0, 0, 0, 0}), false},
      {"vendor hardware", PathBytes().Raw({HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 20, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}), true},
      {"SATA", PathBytes().Add(MESSAGING_DEVICE_PATH, MSG_SATA_DP, SATA_DEVICE_PATH{}), false},
      {"hard drive", PathBytes().HardDrive(1), false},
      {"short ACPI", PathBytes().Raw({ACPI_DEVICE_PATH, ACPI_DP, 4, 0}), false},
  };
  // Copied, because Path() fills Ended and cannot be called on the const table.
  for (auto c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(HardwareNodeIs(c.Node.Path()), c.Hardware ? TRUE : FALSE);
  }
  EXPECT_FALSE(HardwareNodeIs(nullptr));
}

TEST_F(ConsistentNameTest, HardwarePathKeepsHardwareNodesAndMarksSkips) {
  auto sata = SATA_DEVICE_PATH{};
  // A hardware node is preceded by one end-of-instance node for each node skipped so far. Skipped
  // nodes at the end of a path leave no mark, so the usual disk path reduces to its controller.
  const struct {
    const char *Name;
    PathBytes In;
    PathBytes Out;
  } cases[] = {
      {"usual", PathBytes().PciRoot().Pci(0x1F, 2).Add(MESSAGING_DEVICE_PATH, MSG_SATA_DP, sata).HardDrive(1),
       PathBytes().PciRoot().Pci(0x1F, 2)},
      {"nothing hardware", PathBytes().Add(MESSAGING_DEVICE_PATH, MSG_SATA_DP, sata).HardDrive(1), PathBytes()},
      {"floppy dropped", PathBytes().PciRoot().Pci(0x1F, 0).Acpi(0x0604, 0), PathBytes().PciRoot().Pci(0x1F, 0)},
      // The count of skipped nodes is never reset.
      {"after a skip", PathBytes().Pci(1, 0).HardDrive(1).Pci(2, 0).Pci(3, 0),
       PathBytes().Pci(1, 0).EndInstance().Pci(2, 0).EndInstance().Pci(3, 0)},
      {"two skips", PathBytes().HardDrive(1).Acpi(0x0501, 0).Pci(2, 0),
       PathBytes().EndInstance().EndInstance().Pci(2, 0)},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.Name);
    EFI_DEVICE_PATH_PROTOCOL *hardware = HardwarePathOf(c.In.Path());
    ASSERT_NE(hardware, nullptr);
    const EFI_DEVICE_PATH_PROTOCOL *expected = c.Out.Path();
    // The sizes must agree before the comparison, or memcmp could read past the shorter path.
    ASSERT_EQ(DpTotalSize(hardware), DpTotalSize(expected));
    EXPECT_EQ(std::memcmp(hardware, expected, DpTotalSize(expected)), 0);
    PoolRelease(hardware);
  }
  // No path gives an empty one, a lone end node that the caller still has to release, and not
  // null.
  EFI_DEVICE_PATH_PROTOCOL *none = HardwarePathOf(nullptr);
  ASSERT_NE(none, nullptr);
  EXPECT_TRUE(DpNodeIsEndEntire(none));
  PoolRelease(none);
}

// --- Names ------------------------------------------------------------------------

TEST_F(ConsistentNameTest, WorkedExamples) {
  SATA_DEVICE_PATH sata{};
  // 0xFFFF says that no port multiplier is in between; it still goes into the name as 65535.
  sata.PortMultiplierPortNumber = 0xFFFF;
  USB_DEVICE_PATH usb{};
  usb.ParentPortNumber = 1;
  ATAPI_DEVICE_PATH atapi{};
  atapi.PrimarySecondary = 1;  // secondary, master
  CDROM_DEVICE_PATH cdrom{};

  // HD for the hard drive node and 0 for the table index, then the suffix with alternating turns:
  // port 0 is "a", the multiplier "65535", LUN 0 "a" and partition 1 "1".
  EXPECT_EQ(NameAlone(PathBytes().PciRoot().Pci(0x1F, 2).Add(MESSAGING_DEVICE_PATH, MSG_SATA_DP, sata).HardDrive(1).Path()),
            u"HD0a65535a1:");
  // Port 1 is "b", interface 0 is "0", and the partition falls on a letter turn, so 1 reads "b"
  // here.
  EXPECT_EQ(NameAlone(PathBytes().PciRoot().Pci(0x1D, 0).Add(MESSAGING_DEVICE_PATH, MSG_USB_DP, usb).HardDrive(1).Path()),
            u"HD0b0b:");
  // The channel and the drive make one number, 1*2 + 0 = 2, hence "c". The "0" is the boot entry
  // of the CD node.
  EXPECT_EQ(NameAlone(PathBytes().PciRoot().Pci(0x1F, 1).Add(MESSAGING_DEVICE_PATH, MSG_ATAPI_DP, atapi)
                          .Add(MEDIA_DEVICE_PATH, MEDIA_CDROM_DP, cdrom).Path()),
            u"CD0c0:");
  // The floppy's ACPI node is not part of the hardware path, so it adds to the name: FP, and its
  // UID as a letter.
  EXPECT_EQ(NameAlone(PathBytes().PciRoot().Pci(0x1F, 0).Acpi(0x0604, 0).Path()), u"FP0a:");
  EXPECT_EQ(NameAlone(PathBytes().PciRoot().Pci(0x1F, 0).Acpi(0x0604, 3).Path()), u"FP0d:");
}

TEST_F(ConsistentNameTest, EveryNodeRule) {
  // Takes a zeroed node and returns it with a few fields set, so that a table row can hold the
  // whole node.
  auto fill = [](auto node, auto set) {
    set(node);
    return node;
  };
  // 31 zero digits and a 1, which on a letter turn read as 31 times "a" and a "b".
  EFI_GUID plain = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  // 32 address bytes make 64 digits: the twelve from the six bytes set below, then zeros.
  std::u16string mac32(64, u'a');
  mac32.replace(0, 12, u"aabbccddeeff");
  // Local address in letters, ending in "b" for its last digit 1, port 1 in decimal, the remote
  // address of 32 f digits as "p", and port 2 in decimal.
  const std::u16string ipv6 = u"F0" + std::u16string(31, u'a') + u"b1" + std::u16string(32, u'p') + u"2:";
  // The first GID byte 0xAB gives "kl" and the 15 zero bytes 30 times "a"; then come service 7,
  // target port 8 as "i" and device 9.
  const std::u16string infiniBand = u"F0kl" + std::u16string(30, u'a') + u"7i9:";
  const std::u16string plainGuid = u"F0" + std::u16string(31, u'a') + u"b:";

  // The 1394 GUID is coded as hex text: 0x1F gives "bp", where the number 31 would give "bg". The
  // I2O id is a number, so 30 = 1*25 + 5 gives "bf". iSCSI and NVMe nodes add nothing to the
  // suffix.
  const struct {
    const char *Name;
    PathBytes Node;
    const char16_t *Name16;
  } cases[] = {
      {"ATAPI", PathBytes().Add(MESSAGING_DEVICE_PATH, MSG_ATAPI_DP, fill(ATAPI_DEVICE_PATH{}, [](auto &n) { n.PrimarySecondary = 1; n.SlaveMaster = 1; n.Lun = 9; })), u"F0d:"},
      {"SCSI", PathBytes().Add(MESSAGING_DEVICE_PATH, MSG_SCSI_DP, fill(SCSI_DEVICE_PATH{}, [](auto &n) { n.Pun = 2; n.Lun = 3; })), u"F0c3:"},
      {"Fibre Channel", PathBytes().Add(MESSAGING_DEVICE_PATH, MSG_FIBRECHANNEL_DP, fill(FIBRECHANNEL_DEVICE_PATH{}, [](auto &n) { n.WWN = 16; n.Lun = 1; })), u"F0q1:"},
      {"1394", PathBytes().Add(MESSAGING_DEVICE_PATH, MSG_1394_DP, fill(F1394_DEVICE_PATH{}, [](auto &n) { n.Guid = 0x1F; })), u"F0bp:"},
      {"USB", PathBytes().Add(MESSAGING_DEVICE_PATH, MSG_USB_DP, fill(USB_DEVICE_PATH{}, [](auto &n) { n.ParentPortNumber = 3; n.InterfaceNumber = 2; })), u"F0d2:"},
      {"I2O", PathBytes().Add(MESSAGING_DEVICE_PATH, MSG_I2O_DP, fill(I2O_DEVICE_PATH{}, [](auto &n) { n.Tid = 30; })), u"F0bf:"},
      {"MAC, Ethernet", PathBytes().Add(MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, fill(MAC_ADDR_DEVICE_PATH{}, [](auto &n) {
         const UINT8 mac[] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
         std::memcpy(&n.MacAddress, mac, 6);
         // For this type the six bytes of an Ethernet address are coded, not the whole 32-byte
         // field.
         n.IfType = 1;
       })), u"F0aabbccddeeff:"},
      {"MAC, other type", PathBytes().Add(MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, fill(MAC_ADDR_DEVICE_PATH{}, [](auto &n) {
         const UINT8 mac[] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
         std::memcpy(&n.MacAddress, mac, 6);
         n.IfType = 5;
       })), nullptr},  // checked below: 64 digits
      {"IPv4", PathBytes().Add(MESSAGING_DEVICE_PATH, MSG_IPv4_DP, fill(IPv4_DEVICE_PATH{}, [](auto &n) {
         const UINT8 local[] = {192, 168, 0, 1}, remote[] = {10, 0, 0, 2};
         std::memcpy(&n.LocalIpAddress, local, 4);
         std::memcpy(&n.RemoteIpAddress, remote, 4);
         n.LocalPort = 80;
         n.RemotePort = 443;
       })), u"F0makiaaab80akaaaaac443:"},
      {"IPv6", PathBytes().Add(MESSAGING_DEVICE_PATH, MSG_IPv6_DP, fill(IPv6_DEVICE_PATH{}, [](auto &n) {
         std::memset(&n.LocalIpAddress, 0, 16);
         reinterpret_cast<UINT8 *>(&n.LocalIpAddress)[15] = 1;
         std::memset(&n.RemoteIpAddress, 0xFF, 16);
         n.LocalPort = 1;
         n.RemotePort = 2;
       })), ipv6.c_str()},
      {"InfiniBand", PathBytes().Add(MESSAGING_DEVICE_PATH, MSG_INFINIBAND_DP, fill(INFINIBAND_DEVICE_PATH{}, [](auto &n) {
         std::memset(n.PortGid, 0, 16);
         n.PortGid[0] = 0xAB;
         n.ServiceId = 7;
         n.TargetPortId = 8;
         n.DeviceId = 9;
       })), infiniBand.c_str()},
      {"UART", PathBytes().Add(MESSAGING_DEVICE_PATH, MSG_UART_DP, fill(UART_DEVICE_PATH{}, [](auto &n) {
         // 115200 = 7*15625 + 9*625 + 8*25 + 0, so "hjia"; then 8 data bits in decimal, parity 1
         // as "b" and stop bits 1 as "1".
         n.BaudRate = 115200;
         n.DataBits = 8;
         n.Parity = 1;
         n.StopBits = 1;
       })), u"F0hjia8b1:"},
      {"vendor messaging", PathBytes().Add(MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, fill(VENDOR_DEVICE_PATH{}, [&](auto &n) { n.Guid = plain; })),
       plainGuid.c_str()},
      {"SAS", PathBytes().Add(MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, fill(SAS_DEVICE_PATH{}, [](auto &n) {
         // SAS shares its type and subtype with other vendor messaging nodes, and this GUID
         // selects the longer rule: 32 letters for the GUID, then address 1, LUN 2, topology 3 and
         // port 4 as "1c3e".
         n.Guid = DEVICE_PATH_MESSAGING_SAS;
         n.SasAddress = 1;
         n.Lun = 2;
         n.DeviceTopology = 3;
         n.RelativeTargetPort = 4;
       })), u"F0neihnnleaailbbnjkpnmaabaidppmken1c3e:"},
      {"logical unit", PathBytes().Add(MESSAGING_DEVICE_PATH, MSG_DEVICE_LOGICAL_UNIT_DP, fill(DEVICE_LOGICAL_UNIT_DEVICE_PATH{}, [](auto &n) { n.Lun = 5; })), u"F0f:"},
      {"SATA", PathBytes().Add(MESSAGING_DEVICE_PATH, MSG_SATA_DP, fill(SATA_DEVICE_PATH{}, [](auto &n) { n.HBAPortNumber = 2; n.PortMultiplierPortNumber = 0xFFFF; })), u"F0c65535a:"},
      {"iSCSI", PathBytes().Add(MESSAGING_DEVICE_PATH, MSG_ISCSI_DP, fill(ISCSI_DEVICE_PATH{}, [](auto &n) { n.Lun = 4; })), u"F0:"},
      {"no rule (NVMe)", PathBytes().Add(MESSAGING_DEVICE_PATH, MSG_NVME_NAMESPACE_DP, fill(NVME_NAMESPACE_DEVICE_PATH{}, [](auto &n) { n.NamespaceId = 1; })), u"F0:"},
      {"hard drive", PathBytes().HardDrive(3), u"HD0d:"},
      {"CD-ROM", PathBytes().Add(MEDIA_DEVICE_PATH, MEDIA_CDROM_DP, fill(CDROM_DEVICE_PATH{}, [](auto &n) { n.BootEntry = 2; })), u"CD0c:"},
      {"vendor media", PathBytes().Add(MEDIA_DEVICE_PATH, MEDIA_VENDOR_DP, fill(VENDOR_DEVICE_PATH{}, [&](auto &n) { n.Guid = plain; })),
       plainGuid.c_str()},
      {"CD then partition stays CD", PathBytes().Add(MEDIA_DEVICE_PATH, MEDIA_CDROM_DP, CDROM_DEVICE_PATH{}).HardDrive(1), u"CD0a1:"},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.Name);
    // The same controller is put before each node, so the node under test decides the prefix and
    // the suffix. A name without a media or floppy node starts with a plain F.
    PathBytes path = PathBytes().PciRoot().Pci(0x2, 0);
    path.Raw(c.Node.Bytes);
    std::u16string name = NameAlone(path.Path());
    if (c.Name16 != nullptr) {
      EXPECT_EQ(name, c.Name16);
    } else {
      EXPECT_EQ(name, u"F0" + mac32 + u":");
    }
  }
}

TEST_F(ConsistentNameTest, PathOutsideTheTableHasNoName) {
  PathBytes known = PathBytes().PciRoot().Pci(0x1F, 2).HardDrive(1);
  PathBytes other = PathBytes().PciRoot().Pci(0x1D, 0).HardDrive(1);
  auto *table = static_cast<EFI_DEVICE_PATH_PROTOCOL **>(PoolAllocCleared(2 * sizeof(VOID *)));
  // The second slot stays null and ends the table.
  table[0] = HardwarePathOf(known.Path());
  // The controller at 0x1D is not in the table, so there is no index to put in a name.
  EXPECT_EQ(ConsistentNameOf(other.Path(), table), nullptr);
  EXPECT_EQ(ConsistentNameOf(nullptr, table), nullptr);
  EXPECT_EQ(ConsistentNameOf(known.Path(), nullptr), nullptr);
  EXPECT_EQ(ConsistentNameTableFree(table), EFI_SUCCESS);
  // Null is accepted, so a caller without a table can free it all the same.
  EXPECT_EQ(ConsistentNameTableFree(nullptr), EFI_SUCCESS);
}

// --- The table over host devices --------------------------------------------------

class ConsistentTableTest : public map_test::DeviceFixture {
 protected:
  // The null entry ends the table, so no count is passed.
  std::vector<std::u16string> TableTexts(ConsistentNameTable table) {
    std::vector<std::u16string> texts;
    for (UINTN i = 0; table[i] != nullptr; ++i) texts.push_back(TextOf(table[i]));
    return texts;
  }
  std::u16string NameOf(EFI_HANDLE handle, ConsistentNameTable table) {
    CHAR16 *name = ConsistentNameOf(PathOf(handle), table);
    std::u16string result = TextOrNull(name);
    if (name != nullptr) PoolRelease(name);
    return result;
  }
};

TEST_F(ConsistentTableTest, SataGptUsbMbrAndCdGetWellFormedNames) {
  EFI_HANDLE sata = AddFolderVolume(host::BusKind::Sata);
  // The first handle is the whole disk and the second its first partition, as the names below
  // show.
  std::vector<EFI_HANDLE> usb = AddMbrDisk(host::BusKind::Usb);
  std::vector<EFI_HANDLE> usb2 = AddMbrDisk(host::BusKind::Usb);
  EFI_HANDLE cd = AddFolderVolume(host::BusKind::CdRom);

  ConsistentNameTable table = nullptr;
  ASSERT_EQ(ConsistentNameTableCreate(&table), EFI_SUCCESS);
  ASSERT_NE(table, nullptr);
  // One entry per distinct hardware path, in text order.
  EXPECT_EQ(TableTexts(table), (std::vector<std::u16string>{u"PciRoot(0x0)/Pci(0x1D,0x0)", u"PciRoot(0x0)/Pci(0x1F,0x2)"}));

  // The table is sorted, so the USB controller at 0x1D has index 0 and the SATA controller at 0x1F
  // has index 1. That is the digit after the prefix, while the suffix tells devices on the same
  // controller apart.
  EXPECT_EQ(NameOf(sata, table), u"HD1a65535a1:");  // SATA port 0, GPT partition 1
  EXPECT_EQ(NameOf(usb[1], table), u"HD0a0b:");      // USB port 0, MBR partition 1
  EXPECT_EQ(NameOf(usb2[1], table), u"HD0b0b:");     // USB port 1
  EXPECT_EQ(NameOf(usb[0], table), u"F0a0:");        // the whole disk has no media node
  EXPECT_EQ(NameOf(cd, table), u"CD1b65535a0:");     // SATA port 1, boot entry 0
  EXPECT_EQ(ConsistentNameTableFree(table), EFI_SUCCESS);
}

TEST_F(ConsistentTableTest, ShortOfMemoryTheNameIsWholeOrNone) {
  EFI_HANDLE sata = AddFolderVolume(host::BusKind::Sata);
  ConsistentNameTable table = nullptr;
  ASSERT_EQ(ConsistentNameTableCreate(&table), EFI_SUCCESS);
  // The difference is taken because the setup and the table have allocated too.
  unsigned before = host::AllocationCount();
  // This also shows the full name that memory allows; the SATA controller is alone in the table,
  // so its index is 0.
  ASSERT_EQ(NameOf(sata, table), u"HD0a65535a1:");
  const unsigned needed = host::AllocationCount() - before;
  // A name short of part of its suffix would be another device's.
  for (unsigned n = 1; n <= needed; ++n) {
    SCOPED_TRACE(n);
    // Fails a different allocation in each round, from the first to the last one a full name
    // needs, so every point where the name could be cut short is tried.
    host::FailAllocationAfter(n);
    std::u16string name = NameOf(sata, table);
    // Switched off again before the result is compared, so the checks and the next round are not
    // affected.
    host::FailAllocationAfter(0);
    EXPECT_EQ(name, u"<null>");
  }
  EXPECT_EQ(ConsistentNameTableFree(table), EFI_SUCCESS);
}

TEST_F(ConsistentTableTest, PathWithoutHardwareNodesHasItsOwnEntry) {
  EFI_HANDLE volume = AddFolderVolume(host::BusKind::Sata);
  // A 20-byte vendor node with a zero GUID and the 4-byte end node. The installed protocol points
  // to this vector, so it has to live until the table and the names are done.
  std::vector<UINT8> vendorOnly(20 + 4, 0);
  vendorOnly[0] = MESSAGING_DEVICE_PATH;
  vendorOnly[1] = MSG_VENDOR_DP;
  vendorOnly[2] = 20;
  vendorOnly[20] = END_DEVICE_PATH_TYPE;
  vendorOnly[21] = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  vendorOnly[22] = 4;
  EFI_HANDLE odd = host::InstallProtocols(nullptr, {{&EFI_DEVICE_PATH_PROTOCOL_GUID, vendorOnly.data()}});

  ConsistentNameTable table = nullptr;
  ASSERT_EQ(ConsistentNameTableCreate(&table), EFI_SUCCESS);
  std::vector<std::u16string> texts = TableTexts(table);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1], u"PciRoot(0x0)/Pci(0x1F,0x2)");
  EXPECT_TRUE(DpNodeIsEndEntire(table[0]));  // the lone end node sorts first
  // The entry of the odd path takes index 0 and moves the SATA controller to 1: a device's name
  // depends on the other hardware paths present.
  EXPECT_EQ(NameOf(volume, table), u"HD1a65535a1:");
  EXPECT_EQ(NameOf(odd, table), u"F0" + std::u16string(32, u'a') + u":");  // the null GUID: 32 zeros
  EXPECT_EQ(ConsistentNameTableFree(table), EFI_SUCCESS);
}

TEST_F(ConsistentTableTest, NoDevicesGiveAnEmptyTable) {
  ConsistentNameTable table = nullptr;
  ASSERT_EQ(ConsistentNameTableCreate(&table), EFI_SUCCESS);
  ASSERT_NE(table, nullptr);
  // With nothing to list the table is still allocated and holds just its terminator, so loops over
  // it end at once and it is freed as usual.
  EXPECT_EQ(table[0], nullptr);
  EXPECT_EQ(ConsistentNameTableFree(table), EFI_SUCCESS);
  EXPECT_EQ(ConsistentNameTableCreate(nullptr), EFI_INVALID_PARAMETER);
}

}  // namespace
