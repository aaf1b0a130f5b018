// The machine's PCI space through EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL: BAR
// sizing, configuration widths and counts, extended space, memory and I/O
// cycles that reach only simulated registers, the resource list, the write
// log and the functions' handles; and the [pci] section's faults.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/device_path/device_path_text.h"
#include "host/machine/machine.h"
#include "host/machine/pci/pci.h"
#include "tests/host/core/core_fixture.h"

namespace {

// Two root bridges on segment 0, a device with every BAR kind, a bridge
// with a device behind it; bus 0x40 has a function 1 without a function 0.
constexpr const char *kMachine = R"(
[[pci.root_bridge]]
uid = 0
buses = [[0, 0x3F]]
io = [[0x1000, 0xFFFF]]
mem = [[0x80000000, 0xFEFFFFFF]]

[[pci.root_bridge]]
uid = 1
buses = [[0x40, 0x7F]]
configuration = false

[[pci.function]]
bus = 0
device = 3
vendor_id = 0x8086
device_id = 0x10D3
class = 0x020000
command = 0x0007
status = 0x0910
capabilities = 0x40
bar = [
  { index = 0, kind = "mem32", address = 0xF7CC0000, size = 0x20000, data = "11 22 33 44" },
  { index = 1, kind = "mem64", address = 0x200000000, size = 0x100000000, prefetchable = true },
  { index = 3, kind = "io", address = 0xE000, size = 0x20 },
]
bytes = [{ offset = 0x40, data = "10 00 02 00" }, { offset = 0x100, data = "01 00 01 14 AA BB" }]

[[pci.function]]
bus = 0
device = 0x1C
vendor_id = 0x8086
device_id = 0x1E10
class = 0x060400
header_type = 0x01
primary_bus = 0
secondary_bus = 2
subordinate_bus = 3

[[pci.function]]
bus = 3
device = 0
function = 1
vendor_id = 0x10EC
device_id = 0x8168

[[pci.function]]
root = 1
bus = 0x40
device = 5
function = 1
vendor_id = 0x1234
device_id = 0x5678
)";

// Each test gets a machine freshly loaded from kMachine, so BAR values, command bits and register
// contents changed by one test don't carry over to the next.
class PciTest : public coretest::CoreTest {
 protected:
  // The description is loaded before the base SetUp and installed after it, since the protocol
  // lookups below go through `bs`. The handle count is asserted before the loop indexes the first
  // two handles.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(host::MachineLoadText(kMachine, "pci.toml", &error)) << error;
    CoreTest::SetUp();
    host::MachineInstall();
    const auto handles = host::PciRootBridgeHandles();
    ASSERT_EQ(handles.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
      ASSERT_EQ(bs->HandleProtocol(handles[i], &EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_GUID,
                                   reinterpret_cast<void **>(&root[i])),
                EFI_SUCCESS);
  }
  // Undoes SetUp in reverse: the base fixture goes down first and the loaded machine is dropped
  // last.
  void TearDown() override {
    CoreTest::TearDown();
    host::MachineClear();
  }

  // Reads one element through the bridge chosen by `index`. `value` starts at zero, so a narrow
  // read leaves the upper bytes zero and the result compares directly with a constant. It returns
  // a value, so it can only use EXPECT: after a failed read the caller carries on with whatever is
  // in `value`.
  UINT64 Read(UINT64 address, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH width, size_t index = 0) {
    UINT64 value = 0;
    EXPECT_EQ(root[index]->Pci.Read(root[index], width, address, 1, &value), EFI_SUCCESS);
    return value;
  }
  // Goes through root[0] only. The low bytes of `value` are what a narrower width sends, as the
  // buffer is little-endian.
  void Write(UINT64 address, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH width, UINT64 value) {
    EXPECT_EQ(root[0]->Pci.Write(root[0], width, address, 1, &value), EFI_SUCCESS);
  }

  // root[0] decodes buses 0 to 0x3F and root[1] buses 0x40 to 0x7F. SetUp fills both with
  // interface pointers, which nothing here frees.
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *root[2] = {};
};

// Bus 0, device 3, function 0, register 0. The register sits in the low byte of the address, so
// tests reach another one by adding its offset.
constexpr UINT64 kNic = EFI_PCI_ADDRESS(0, 3, 0, 0);

TEST_F(PciTest, BarsAnswerAllOnesWithTheirSizeMask) {
  struct Case {
    const char *What;
    UINT8 Register;
    // Before is the base address combined with the read-only type bits, and Mask is what reads
    // back after all ones are written. For 0x20000 bytes the mask is ~0x1FFFF = 0xFFFE0000. For 32
    // ports it is 0xFFE0 plus the I/O bit, 0xFFE1. The 4 GiB BAR has no size bits in its lower
    // half, so only the type bits 0xC show there.
    UINT32 Before, Mask;
  } cases[] = {
      {"32-bit memory, 128 KiB", 0x10, 0xF7CC0000, 0xFFFE0000},
      {"64-bit prefetchable, lower half", 0x14, 0x0000000C, 0x0000000C},
      {"64-bit prefetchable, upper half (4 GiB)", 0x18, 0x00000002, 0xFFFFFFFF},
      {"I/O, 32 ports (16-bit decode)", 0x1C, 0x0000E001, 0x0000FFE1},
      {"not implemented", 0x20, 0x00000000, 0x00000000},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Read(kNic + c.Register, EfiPciWidthUint32), c.Before) << c.What;
    Write(kNic + c.Register, EfiPciWidthUint32, 0xFFFFFFFF);
    EXPECT_EQ(Read(kNic + c.Register, EfiPciWidthUint32), c.Mask) << c.What;
    // Puts the address back, which also shows that sizing leaves no lasting trace in the register.
    Write(kNic + c.Register, EfiPciWidthUint32, c.Before);
    EXPECT_EQ(Read(kNic + c.Register, EfiPciWidthUint32), c.Before) << c.What << " restored";
  }
  // Both halves of the 64-bit BAR at once.
  UINT32 ones[2] = {0xFFFFFFFF, 0xFFFFFFFF}, mask[2] = {};
  // Two dwords from 0x14 cover 0x14 and 0x18, the register pair of the 64-bit BAR.
  ASSERT_EQ(root[0]->Pci.Write(root[0], EfiPciWidthUint32, kNic + 0x14, 2, ones), EFI_SUCCESS);
  ASSERT_EQ(root[0]->Pci.Read(root[0], EfiPciWidthUint32, kNic + 0x14, 2, mask), EFI_SUCCESS);
  EXPECT_EQ(mask[0], 0x0000000Cu);
  EXPECT_EQ(mask[1], 0xFFFFFFFFu);
  // A bridge has two BAR registers: 0x18 on holds its bus numbers, plain registers.
  const UINT64 bridge = EFI_PCI_ADDRESS(0, 0x1C, 0, 0);
  // From the low byte up: primary bus 0, secondary bus 2, subordinate bus 3.
  EXPECT_EQ(Read(bridge + 0x18, EfiPciWidthUint32), 0x030200u);
  // The bridge describes no BAR, so register 0x10 ignores the write and stays zero.
  Write(bridge + 0x10, EfiPciWidthUint32, 0xFFFFFFFF);
  EXPECT_EQ(Read(bridge + 0x10, EfiPciWidthUint32), 0u);
}

TEST_F(PciTest, ReadOnlyAndWriteOneToClearFields) {
  Write(kNic + 0x00, EfiPciWidthUint32, 0x12345678);  // vendor and device ids
  EXPECT_EQ(Read(kNic + 0x00, EfiPciWidthUint32), 0x10D38086u);
  Write(kNic + 0x09, EfiPciWidthUint8, 0xFF);  // class
  EXPECT_EQ(Read(kNic + 0x0B, EfiPciWidthUint8), 0x02u);
  // A one clears its status bit and a zero leaves it alone: 0x0910 with 0x0800 written becomes
  // 0x0110.
  Write(kNic + 0x06, EfiPciWidthUint16, 0x0800);  // clears signaled target abort only
  EXPECT_EQ(Read(kNic + 0x06, EfiPciWidthUint16), 0x0110u);
  // The command register simply takes the new value, in contrast to status: 0x0007 becomes 0x0002.
  Write(kNic + 0x04, EfiPciWidthUint16, 0x0002);
  EXPECT_EQ(Read(kNic + 0x04, EfiPciWidthUint16), 0x0002u);
}

TEST_F(PciTest, WidthsAndCounts) {
  struct Case {
    const char *What;
    EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width;
    UINT8 Register;
    UINTN Count;
    // The expected buffer in memory order, so multi-byte registers appear low byte first. The fill
    // case reads registers 0 to 3 into the same byte, which leaves the last one, 0x10. The fifo
    // case repeats register 2 into successive elements.
    std::vector<UINT8> Want;
  } cases[] = {
      {"bytes", EfiPciWidthUint8, 0x00, 4, {0x86, 0x80, 0xD3, 0x10}},
      {"words", EfiPciWidthUint16, 0x00, 2, {0x86, 0x80, 0xD3, 0x10}},
      {"dwords", EfiPciWidthUint32, 0x08, 2, {0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00}},
      {"a qword", EfiPciWidthUint64, 0x00, 1, {0x86, 0x80, 0xD3, 0x10, 0x07, 0x00, 0x10, 0x09}},
      {"fifo: one register again and again", EfiPciWidthFifoUint16, 0x02, 3, {0xD3, 0x10, 0xD3, 0x10, 0xD3, 0x10}},
      {"fill: the last element stays", EfiPciWidthFillUint8, 0x00, 4, {0x10}},
  };
  for (const Case &c : cases) {
    UINT8 buffer[16];
    // The 0xEE pattern makes a byte the read failed to store stand out in the comparison. Only the
    // first Want.size() bytes are compared.
    std::memset(buffer, 0xEE, sizeof buffer);
    ASSERT_EQ(root[0]->Pci.Read(root[0], c.Width, kNic + c.Register, c.Count, buffer), EFI_SUCCESS) << c.What;
    EXPECT_EQ(std::vector<UINT8>(buffer, buffer + c.Want.size()), c.Want) << c.What;
  }
  // Fill writes one value to consecutive registers.
  UINT8 value = 0x5A;
  // The count of 2 spans 0x3C and 0x3D, one writable register and one read-only, and the call
  // still succeeds.
  ASSERT_EQ(root[0]->Pci.Write(root[0], EfiPciWidthFillUint8, kNic + 0x3C, 2, &value), EFI_SUCCESS);
  EXPECT_EQ(Read(kNic + 0x3C, EfiPciWidthUint8), 0x5Au);
  EXPECT_EQ(Read(kNic + 0x3D, EfiPciWidthUint8), 0x00u);  // the interrupt pin reads only
}

TEST_F(PciTest, ExtendedSpaceAndRefusedAddresses) {
  // An extended register number goes in the upper 32 bits of the address. The bytes 01 00 01 14 at
  // 0x100 read as 0x14010001.
  EXPECT_EQ(Read(kNic | (UINT64(0x100) << 32), EfiPciWidthUint32), 0x14010001u);
  EXPECT_EQ(Read(kNic | (UINT64(0x104) << 32), EfiPciWidthUint16), 0xBBAAu);
  // The extended register replaces the 8-bit one.
  EXPECT_EQ(Read(kNic | 0x04 | (UINT64(0x100) << 32), EfiPciWidthUint8), 0x01u);
  // 0x3C0 dwords are 0xF00 bytes, exactly the range 0x100 to 0xFFF.
  UINT32 all[0x3C0];
  ASSERT_EQ(root[0]->Pci.Read(root[0], EfiPciWidthUint32, kNic | (UINT64(0x100) << 32), 0x3C0, all), EFI_SUCCESS);
  EXPECT_EQ(all[0], 0x14010001u);
  // One dword more would end at 0x1003. `all` has no room for it either, so the call has to be
  // refused before that element is stored.
  EXPECT_EQ(root[0]->Pci.Read(root[0], EfiPciWidthUint32, kNic | (UINT64(0x100) << 32), 0x3C1, all),
            EFI_INVALID_PARAMETER);  // past 0xFFF
  // An absent device is no error: the read succeeds and returns all ones.
  EXPECT_EQ(Read(EFI_PCI_ADDRESS(0, 4, 0, 0), EfiPciWidthUint16), 0xFFFFu);  // nothing there
  UINT32 value = 0;
  // Each row has a single fault, in the address, the buffer or the width, and all of them give the
  // same status.
  struct Refused {
    const char *What;
    UINT64 Address;
    EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width;
    VOID *Buffer;
  } refused[] = {
      {"a bus of the other root bridge", EFI_PCI_ADDRESS(0x40, 5, 1, 0), EfiPciWidthUint32, &value},
      {"device 32", EFI_PCI_ADDRESS(0, 32, 0, 0), EfiPciWidthUint32, &value},
      {"no buffer", kNic, EfiPciWidthUint32, nullptr},
      {"no such width", kNic, EfiPciWidthMaximum, &value},
  };
  for (const Refused &r : refused)
    EXPECT_EQ(root[0]->Pci.Read(root[0], r.Width, r.Address, 1, r.Buffer), EFI_INVALID_PARAMETER) << r.What;
  // The address refused in the first row above works through its own bridge, even though that
  // device has no function 0.
  EXPECT_EQ(Read(EFI_PCI_ADDRESS(0x40, 5, 1, 0), EfiPciWidthUint16, 1), 0x1234u);
}

TEST_F(PciTest, MemoryAndIoReachOnlySimulatedRegisters) {
  UINT32 value = 0;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *r = root[0];
  ASSERT_EQ(r->Mem.Read(r, EfiPciWidthUint32, 0xF7CC0000, 1, &value), EFI_SUCCESS);
  EXPECT_EQ(value, 0x44332211u);
  value = 0xCAFEF00D;
  ASSERT_EQ(r->Mem.Write(r, EfiPciWidthUint32, 0xF7CC0010, 1, &value), EFI_SUCCESS);
  UINT16 half = 0;
  // Offset 0x12 is the upper half of the dword just written at 0x10, hence 0xCAFE.
  ASSERT_EQ(r->Mem.Read(r, EfiPciWidthUint16, 0xF7CC0012, 1, &half), EFI_SUCCESS);
  EXPECT_EQ(half, 0xCAFE);
  // In a window but decoded by nobody: all ones; outside every window: refused.
  ASSERT_EQ(r->Mem.Read(r, EfiPciWidthUint32, 0x90000000, 1, &value), EFI_SUCCESS);
  EXPECT_EQ(value, 0xFFFFFFFFu);
  // 0x1000 lies below the memory window; it is only valid as an I/O address.
  EXPECT_EQ(r->Mem.Read(r, EfiPciWidthUint32, 0x1000, 1, &value), EFI_INVALID_PARAMETER);
  // This read starts inside the window, but its four bytes run past the last address, 0xFEFFFFFF.
  EXPECT_EQ(r->Mem.Read(r, EfiPciWidthUint32, 0xFEFFFFFE, 1, &value), EFI_INVALID_PARAMETER);
  // Memory decoding off: the BAR no longer answers.
  Write(kNic + 0x04, EfiPciWidthUint16, 0x0001);
  ASSERT_EQ(r->Mem.Read(r, EfiPciWidthUint32, 0xF7CC0000, 1, &value), EFI_SUCCESS);
  EXPECT_EQ(value, 0xFFFFFFFFu);
  // I/O BAR at 0xE000.
  UINT8 byte = 0x7E;
  // 0xE01F is the last of the BAR's 32 ports. It answers because the command value 0x0001 written
  // above turned off memory decoding but kept I/O decoding.
  ASSERT_EQ(r->Io.Write(r, EfiPciWidthUint8, 0xE01F, 1, &byte), EFI_SUCCESS);
  byte = 0;
  ASSERT_EQ(r->Io.Read(r, EfiPciWidthUint8, 0xE01F, 1, &byte), EFI_SUCCESS);
  EXPECT_EQ(byte, 0x7E);
  EXPECT_EQ(r->Io.Read(r, EfiPciWidthUint8, 0x80, 1, &byte), EFI_INVALID_PARAMETER);
  // CopyMem between two places of the same BAR; PollIo that never matches runs out.
  Write(kNic + 0x04, EfiPciWidthUint16, 0x0003);
  // The destination comes before the source. Two dwords are copied, 0x44332211 and the zero after
  // it, which the 64-bit read below sees as one value.
  ASSERT_EQ(r->CopyMem(r, EfiPciWidthUint32, 0xF7CC0100, 0xF7CC0000, 2), EFI_SUCCESS);
  UINT64 both = 0;
  ASSERT_EQ(r->Mem.Read(r, EfiPciWidthUint64, 0xF7CC0100, 1, &both), EFI_SUCCESS);
  EXPECT_EQ(both, 0x0000000044332211ull);
  UINT64 result = 0;
  // The port still holds 0x7E from the write above, so the masked value matches 0x7E at once and
  // can never match 0x01.
  EXPECT_EQ(r->PollIo(r, EfiPciWidthUint8, 0xE01F, 0xFF, 0x7E, 100, &result), EFI_SUCCESS);
  EXPECT_EQ(r->PollIo(r, EfiPciWidthUint8, 0xE01F, 0xFF, 0x01, 100, &result), EFI_TIMEOUT);
  EXPECT_EQ(result, 0x7Eu);
}

TEST_F(PciTest, ResourceListsAndSegments) {
  VOID *resources = nullptr;
  ASSERT_EQ(root[0]->Configuration(root[0], &resources), EFI_SUCCESS);
  const UINT8 *d = static_cast<const UINT8 *>(resources);
  std::vector<std::pair<UINT8, UINT64>> seen;
  // Descriptors lie back to back and have no count; the end tag stops the walk.
  for (; d[0] == ACPI_ADDRESS_SPACE_DESCRIPTOR; d += sizeof(EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR)) {
    const auto *q = reinterpret_cast<const EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR *>(d);
    // The fields are copied to locals because EXPECT_EQ binds references, which a packed
    // descriptor's fields may be misaligned for. The length 0x2B leaves out the 3-byte header.
    const UINT16 length = q->Len;
    const UINT64 max = q->AddrRangeMax;
    EXPECT_EQ(length, 0x2B);
    seen.push_back({q->ResType, max});
  }
  EXPECT_EQ(d[0], ACPI_END_TAG_DESCRIPTOR);
  EXPECT_EQ(seen, (std::vector<std::pair<UINT8, UINT64>>{{ACPI_ADDRESS_SPACE_TYPE_IO, 0xFFFF},
                                                        {ACPI_ADDRESS_SPACE_TYPE_MEM, 0xFEFFFFFF},
                                                        {ACPI_ADDRESS_SPACE_TYPE_BUS, 0x3F}}));
  // The second bridge is described with `configuration = false`.
  EXPECT_EQ(root[1]->Configuration(root[1], &resources), EFI_UNSUPPORTED);
  EXPECT_EQ(root[0]->SegmentNumber, 0u);
}

TEST_F(PciTest, WritesAreLogged) {
  // Starts from an empty log, so the comparison below can demand an exact list.
  host::PciWriteLogClear();
  Write(kNic + 0x04, EfiPciWidthUint16, 0x0004);
  Write(kNic + 0x10, EfiPciWidthUint32, 0xFFFFFFFF);
  UINT16 words[2] = {1, 2};
  ASSERT_EQ(root[0]->Pci.Write(root[0], EfiPciWidthUint16, kNic + 0x3C, 2, words), EFI_SUCCESS);
  std::vector<std::string> lines;
  for (const host::PciWrite &w : host::PciWriteLog()) lines.push_back(host::PciWriteText(w));
  // Each line holds the space, the segment:bus:device.function, the register, the width in bytes
  // and the value. The value is the one written, not the one stored: the BAR shows ffffffff rather
  // than its size mask. A write with a count of 2 gives two entries, at 0x3C and 0x3E.
  EXPECT_EQ(lines, (std::vector<std::string>{"config 0000:00:03.0 004 2 0004", "config 0000:00:03.0 010 4 ffffffff",
                                             "config 0000:00:03.0 03c 2 0001", "config 0000:00:03.0 03e 2 0002"}));
}

TEST_F(PciTest, EachFunctionHasAHandleWithItsPath) {
  struct Case {
    UINT8 Bus, Device, Function;
    // Bus 3 is no bridge's secondary bus, but it falls in the range 2 to 3 behind device 0x1C, so
    // the path passes through that bridge. Bus numbers never appear in these paths; bus 0x40 shows
    // up as root uid 1.
    const char16_t *Path;
  } cases[] = {
      {0, 3, 0, u"PciRoot(0x0)/Pci(0x3,0x0)"},
      {0, 0x1C, 0, u"PciRoot(0x0)/Pci(0x1C,0x0)"},
      {3, 0, 1, u"PciRoot(0x0)/Pci(0x1C,0x0)/Pci(0x0,0x1)"},
      {0x40, 5, 1, u"PciRoot(0x1)/Pci(0x5,0x1)"},
  };
  for (const Case &c : cases) {
    EFI_HANDLE handle = host::PciFunctionHandle(0, c.Bus, c.Device, c.Function);
    ASSERT_NE(handle, nullptr);
    EFI_DEVICE_PATH_PROTOCOL *path = nullptr;
    ASSERT_EQ(bs->HandleProtocol(handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, reinterpret_cast<void **>(&path)),
              EFI_SUCCESS);
    bool ok = false;
    EXPECT_EQ(host::device_path::PathToText(path, false, false, &ok), c.Path);
  }
  // Device 4 is not described, so there is no handle for it.
  EXPECT_EQ(host::PciFunctionHandle(0, 0, 4, 0), nullptr);
}

// A plain TEST without the fixture, as the cases only load text and never install a machine.
TEST(PciMachineFile, FaultsNameTheLine) {
  struct Bad {
    const char *Text;
    // The line number points at the section header when the function's place is at fault, as with
    // bus 4 or device 32, and at the key's own line for a bad value or key. Some limits come from
    // arithmetic: a mem64 BAR at index 5 would need a sixth and a seventh register, and three
    // bytes at 0xFFE end at 0x1001, past 0x1000.
    const char *Error;
  } cases[] = {
      {"[[pci.function]]\nbus = 0\ndevice = 1\nvendor_id = 1\n",
       "m.toml:1: the function's root bridge 0 is not described"},
      {"[[pci.root_bridge]]\nbuses = [[0, 3]]\n[[pci.function]]\nbus = 4\ndevice = 1\nvendor_id = 1\n",
       "m.toml:3: bus 4 is not one of its root bridge's buses"},
      {"[[pci.root_bridge]]\nbuses = [[3, 1]]\n", "m.toml:2: 'buses' holds a range that is not [min, max]"},
      {"[[pci.root_bridge]]\n[[pci.function]]\nbus = 0\ndevice = 1\nvendor_id = 1\n"
       "bar = [{ index = 0, kind = \"mem32\", address = 0x1000, size = 0x3000 }]\n",
       "m.toml:6: a BAR's size must be a power of two"},
      {"[[pci.root_bridge]]\n[[pci.function]]\nbus = 0\ndevice = 1\nvendor_id = 1\n"
       "bar = [{ index = 5, kind = \"mem64\", address = 0, size = 0x1000 }]\n",
       "m.toml:6: BAR 5 does not fit a type 0 header (6 BAR registers)"},
      {"[[pci.root_bridge]]\n[[pci.function]]\nbus = 0\ndevice = 1\nvendor_id = 1\nheader_type = 1\n"
       "bar = [{ index = 2, kind = \"io\", address = 0, size = 4 }]\n",
       "m.toml:7: BAR 2 does not fit a type 1 header (2 BAR registers)"},
      {"[[pci.root_bridge]]\n[[pci.function]]\nbus = 0\ndevice = 32\nvendor_id = 1\n",
       "m.toml:2: a function's device is 0 to 31"},
      {"[[pci.root_bridge]]\n[[pci.function]]\nbus = 0\ndevice = 1\nvendor_id = 1\n"
       "[[pci.function]]\nbus = 0\ndevice = 1\nvendor_id = 2\n",
       "m.toml:6: a second function at the same segment, bus, device and function"},
      {"[[pci.root_bridge]]\n[[pci.function]]\nbus = 0\ndevice = 1\nvendor_id = 1\nsecondary_bus = 1\n",
       "m.toml:6: 'secondary_bus' belongs to a bridge"},
      {"[[pci.root_bridge]]\n[[pci.function]]\nbus = 0\ndevice = 1\nvendor_id = 1\n"
       "bytes = [{ offset = 0xFFE, data = \"01 02 03\" }]\n",
       "m.toml:6: the bytes run past the 4 KiB configuration space"},
      {"[[pci.root_bridge]]\ncolour = 1\n", "m.toml:2: unknown key 'colour'"},
  };
  for (const Bad &c : cases) {
    std::string error;
    EXPECT_FALSE(host::MachineLoadText(c.Text, "m.toml", &error)) << c.Text;
    // rfind with position 0 tests for a prefix, so a message may go on after the expected text.
    EXPECT_EQ(error.rfind(c.Error, 0), 0u) << c.Text << " gave: " << error;
  }
  // Leaves nothing from these loads behind for later tests.
  host::MachineClear();
}

}  // namespace
