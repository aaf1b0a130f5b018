// The machine's memory: the map's records and descriptor size, the ranges as
// host memory at their own addresses, the firmware's table block, faults in
// the section, and the bounds check the commands make before they touch an
// address.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/machine/machine.h"
#include "host/platform.h"
#include "support/memory_window.h"
#include "utility/library.h"

namespace {

// With 4096-byte pages the first range ends at 0x304000, where the second begins, and that one
// ends at 0x306000. The page at 0x306000 is left out, and the third range holds 0x307000 alone.
// The descriptor size of 56 is larger than the structure, so a reader that steps by sizeof goes
// wrong.
constexpr const char *kMachine = R"(
[memory]
descriptor-size = 56

[[memory.range]]
type = "Conventional"
start = 0x00300000
pages = 4
data = "de ad be ef"

[[memory.range]]            # adjacent to the first
type = "ACPIReclaim"
start = 0x00304000
pages = 2

[[memory.range]]            # after a gap of one page
type = 15
start = 0x00307000
pages = 1
attribute = 0x1
runtime = true
)";

struct Record {
  UINT32 Type;
  UINT64 Start, Pages, Attribute;
};

// Each test loads its own text through Start, since the machines differ. TearDown stops the
// platform before it clears the description the platform was built from.
class MachineMemory : public ::testing::Test {
 protected:
  void Start(const char *text) {
    std::string error;
    ASSERT_TRUE(host::MachineLoadText(text, "m.toml", &error)) << error;
    host::PlatformStart();
    host::MachineInstall();
    // Comes last because it takes the running platform's system table and readies the library
    // whose bounds check is under test.
    ASSERT_EQ(BootServicesTableInit(nullptr, host::SystemTable()), EFI_SUCCESS);
  }
  void TearDown() override {
    host::PlatformStop();
    host::MachineClear();
  }

  // The map as GetMemoryMap gives it, stepped by its descriptor size.
  std::vector<Record> Map(UINTN *descriptorSize) {
    UINTN size = 0, key = 0;
    UINT32 version = 0;
    EFI_BOOT_SERVICES *bs = host::BootServices();
    // The first call offers no room, so it must fail and report the size to allocate. The
    // descriptor size is only known from the call as well.
    EXPECT_EQ(bs->GetMemoryMap(&size, nullptr, &key, descriptorSize, &version), EFI_BUFFER_TOO_SMALL);
    std::vector<UINT8> bytes(size);
    EXPECT_EQ(bs->GetMemoryMap(&size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(bytes.data()), &key,
                               descriptorSize, &version),
              EFI_SUCCESS);
    std::vector<Record> records;
    // Steps by the reported descriptor size, and reads only the leading bytes that the structure
    // defines. The copy into a local descriptor avoids relying on the buffer's alignment.
    for (UINTN at = 0; at + sizeof(EFI_MEMORY_DESCRIPTOR) <= size; at += *descriptorSize) {
      EFI_MEMORY_DESCRIPTOR d;
      std::memcpy(&d, bytes.data() + at, sizeof d);
      records.push_back({d.Type, d.PhysicalStart, d.NumberOfPages, d.Attribute});
    }
    return records;
  }
};

TEST_F(MachineMemory, MapListsTheRangesByTheirDescriptorSize) {
  Start(kMachine);
  UINTN descriptorSize = 0;
  std::vector<Record> map = Map(&descriptorSize);
  EXPECT_EQ(descriptorSize, 56u);
  // The block's address differs from run to run, so the expected page is worked out from the
  // system table, rounded down to a page boundary.
  const UINT64 firmware = reinterpret_cast<uintptr_t>(host::SystemTable()) & ~UINT64(EFI_PAGE_SIZE - 1);
  const Record expected[] = {
      {EfiConventionalMemory, 0x300000, 4, host::kMemoryCacheable},
      {EfiACPIReclaimMemory, 0x304000, 2, host::kMemoryCacheable},
      {15, 0x307000, 1, 0x1 | EFI_MEMORY_RUNTIME},
      // The firmware's own block: the system table's page as runtime data.
      {EfiRuntimeServicesData, firmware, 1, host::kMemoryCacheable | EFI_MEMORY_RUNTIME},
  };
  // Three ranges from the file and two records for the firmware's block. The fifth is checked
  // apart, by type and start.
  ASSERT_EQ(map.size(), 5u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(map[i].Type, expected[i].Type) << i;
    EXPECT_EQ(map[i].Start, expected[i].Start) << i;
    EXPECT_EQ(map[i].Pages, expected[i].Pages) << i;
    EXPECT_EQ(map[i].Attribute, expected[i].Attribute) << i;
  }
  EXPECT_EQ(map[4].Type, (UINT32)EfiConventionalMemory);
  // The rest of the firmware's block follows directly after the system table's page.
  EXPECT_EQ(map[4].Start, firmware + EFI_PAGE_SIZE);
}

TEST_F(MachineMemory, RangesAreMemoryAtTheirOwnAddress) {
  Start(kMachine);
  // The address from the file is used as a plain pointer. It is volatile so that each check really
  // reads memory, also after the restart has replaced what lies there.
  auto *window = reinterpret_cast<volatile UINT8 *>(static_cast<uintptr_t>(0x300000));
  EXPECT_EQ(window[0], 0xde);
  EXPECT_EQ(window[3], 0xef);
  // The file gives four bytes of data; the rest of the range reads as zero.
  EXPECT_EQ(window[4], 0x00);
  window[0x3FFF] = 0x5a;  // the last byte of the first range
  EXPECT_EQ(window[0x3FFF], 0x5a);
  // A new start brings fresh memory: the ranges went with the last platform.
  host::PlatformStop();
  host::PlatformStart();
  // Installed again without a new load: the description outlives the platform, and its data bytes
  // are put back.
  host::MachineInstall();
  EXPECT_EQ(window[0x3FFF], 0x00);
  EXPECT_EQ(window[1], 0xad);
}

// A range passes only if the map covers every byte of it. Adjacent records count as one stretch:
// 0x300000 + 0x6000 ends at exactly 0x306000, where the gap begins.
TEST_F(MachineMemory, WindowBoundsFollowTheMap) {
  Start(kMachine);
  const UINT64 table = reinterpret_cast<uintptr_t>(host::SystemTable());
  struct Case {
    UINT64 Address, Size;
    EFI_STATUS Status;
  } cases[] = {
      {0x300000, 0x10, EFI_SUCCESS},
      {0x300000, 0x6000, EFI_SUCCESS},          // two adjacent ranges
      {0x305FF0, 0x10, EFI_SUCCESS},            // the last bytes of the second
      {0x305FF0, 0x11, EFI_NOT_FOUND},          // one byte into the gap
      {0x306000, 1, EFI_NOT_FOUND},
      {0x300000, 0x8000, EFI_NOT_FOUND},        // across the gap
      {0x2FFFFF, 2, EFI_NOT_FOUND},             // one byte before the first
      {0x1000, 0x10, EFI_NOT_FOUND},
      {0x1000, 0, EFI_SUCCESS},                 // nothing to touch
      {~0ull - 4, 0x10, EFI_INVALID_PARAMETER},  // wraps
      {table, 512, EFI_SUCCESS},                // dmem's default block
  };
  for (const Case &c : cases)
    EXPECT_EQ(MemoryRangePublished(c.Address, c.Size), c.Status) << std::hex << c.Address << " " << c.Size;
  // On a 32-bit build an address of 4 GiB cannot be expressed as a pointer, so it is invalid and
  // not merely absent from the map.
  if (sizeof(UINTN) == 4) EXPECT_EQ(MemoryRangePublished(0x100000000ull, 1), EFI_INVALID_PARAMETER);
}

TEST_F(MachineMemory, WithoutAMemorySectionOnlyTheFirmwareBlockIsPublished) {
  Start("[machine]\nname = \"bare\"\n");
  UINTN descriptorSize = 0;
  std::vector<Record> map = Map(&descriptorSize);
  EXPECT_EQ(descriptorSize, host::kDefaultDescriptorSize);
  EXPECT_GT(descriptorSize, sizeof(EFI_MEMORY_DESCRIPTOR));
  // Only the system table's page and the remainder of the firmware's block are left.
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(MemoryRangePublished(reinterpret_cast<uintptr_t>(host::SystemTable()), 512), EFI_SUCCESS);
  EXPECT_EQ(MemoryRangePublished(0x300000, 1), EFI_NOT_FOUND);
}

// The two sizes fail for different reasons: 44 is no multiple of 8, while 32 is one but is smaller
// than the descriptor. In the last row four pages from 0x1000 reach 0x5000 and so cover the second
// range's start at 0x4000.
TEST(MachineMemoryFile, FaultsNameTheLine) {
  struct Case {
    const char *Text, *Error;
  } cases[] = {
      {"[memory]\ndescriptor-size = 44\n", "m.toml:2: 'descriptor-size' must be a multiple of 8"},
      {"[memory]\ndescriptor-size = 32\n", "m.toml:2: 'descriptor-size' must be a multiple of 8"},
      {"[memory]\n[[memory.range]]\ntype = \"Conventional\"\nstart = 0x1800\npages = 1\n",
       "m.toml:2: 'start' must be a multiple of 4096"},
      {"[memory]\n[[memory.range]]\ntype = \"Conventional\"\nstart = 0\npages = 1\n",
       "m.toml:2: a range cannot hold page 0"},
      {"[memory]\n[[memory.range]]\ntype = \"Free\"\nstart = 0x1000\npages = 1\n",
       "m.toml:3: unknown memory type 'Free'"},
      {"[memory]\n[[memory.range]]\ntype = \"Conventional\"\nstart = 0x1000\npages = 0\n",
       "m.toml:2: 'pages' must be at least 1"},
      {"[memory]\n[[memory.range]]\ntype = \"Conventional\"\nstart = 0x1000\npages = 1\ndata = \"00 11\"\nsize = 3\n",
       "m.toml:7: unknown key 'size'"},
      {"[memory]\n[[memory.range]]\ntype = \"Conventional\"\nstart = 0x1000\npages = 4\n"
       "[[memory.range]]\ntype = \"Reserved\"\nstart = 0x4000\npages = 1\n",
       "m.toml:6: the range overlaps the one at line 2"},
  };
  for (const Case &c : cases) {
    std::string error;
    EXPECT_FALSE(host::MachineLoadText(c.Text, "m.toml", &error)) << c.Text;
    EXPECT_EQ(error.rfind(c.Error, 0), 0u) << c.Text << " gave: " << error;
  }
  host::MachineClear();
}

}  // namespace
