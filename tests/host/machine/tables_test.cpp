// The machine's configuration tables: SMBIOS entry points and structures
// walkable by handle, ACPI tables with valid checksums, the SAL and MPS
// markers, all below 4 GiB in published memory; the fixture machine that
// holds every structure type.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/machine/machine.h"
#include "host/platform.h"
#include "support/memory_window.h"
#include "uefi/config_tables.h"
#include "uefi/smbios.h"
#include "utility/library.h"

namespace {

// The tests load a machine description, start the platform on it and then read the published
// tables as raw bytes at fixed offsets, the way firmware software does. Table finds an entry by
// GUID, At turns an address stored in a table into a pointer, Read fetches a field and Walk splits
// the SMBIOS table into structures by handle. Sum adds bytes modulo 256, and a table with a valid
// checksum adds up to 0. Pointers into the tables are used only while the machine is up, between
// StartFile or StartText and TearDown.
uint8_t Sum(const void *at, size_t size) {
  uint8_t sum = 0;
  for (size_t i = 0; i < size; ++i) sum = static_cast<uint8_t>(sum + static_cast<const uint8_t *>(at)[i]);
  return sum;
}

template <typename T>
T Read(const uint8_t *at) {
  // Copying avoids a misaligned access: SMBIOS structures follow each other without padding, so a
  // 16-bit handle may lie at an odd address. The bytes are taken in host order, which must be
  // little-endian as the tables are.
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// Works because the tables lie in this process at the very addresses they name.
const uint8_t *At(uint64_t address) { return reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(address)); }

// Start points into the live table and is good only while the machine is installed; the strings
// are copies.
struct Structure {
  uint8_t Type;
  const uint8_t *Start;
  std::vector<std::string> Strings;
};

// Walks a structure table the way a viewer does: header, formatted area,
// strings up to the double NUL.
std::map<uint16_t, Structure> Walk(const uint8_t *table, size_t length, size_t *count) {
  // Two structures with the same handle leave one entry here but still count twice, so *count is
  // the number of structures walked, not the size of the map.
  std::map<uint16_t, Structure> byHandle;
  size_t at = 0;
  *count = 0;
  // Four bytes are the header: type, length of the formatted area, and a 16-bit handle. Fewer than
  // that cannot start another structure.
  while (at + 4 <= length) {
    const uint8_t *s = table + at;
    Structure record{s[0], s, {}};
    // The length byte covers the header and formatted area but not the strings, which begin right
    // after it.
    size_t next = at + s[1];
    while (next < length && table[next] != 0) {
      std::string text(reinterpret_cast<const char *>(table + next));
      record.Strings.push_back(text);
      // For a 5-byte structure with "one" and "two", next goes from 5 to 9 to 13, finds the
      // closing NUL there, and the step below makes it 14, the start of the next structure.
      next += text.size() + 1;
    }
    // A structure without strings ends with two NULs, one with strings with one more.
    next += record.Strings.empty() ? 2 : 1;
    byHandle[Read<uint16_t>(s + 2)] = record;
    ++*count;
    // The end marker is itself stored and counted before the walk stops, and anything after it is
    // ignored.
    if (s[0] == SMBIOS_TYPE_END_OF_TABLE) break;
    at = next;
  }
  return byHandle;
}

// There is no SetUp: each test picks its machine by calling StartFile or StartText first, and both
// continue to Begin only if the load succeeded.
class MachineTables : public ::testing::Test {
 protected:
  void StartFile(const std::string &path) {
    std::string error;
    ASSERT_TRUE(host::MachineLoadFile(path, &error)) << error;
    Begin();
  }
  void StartText(const char *text) {
    std::string error;
    ASSERT_TRUE(host::MachineLoadText(text, "t.toml", &error)) << error;
    Begin();
  }
  void Begin() {
    // The machine must already be loaded here. The platform starts before the machine is installed
    // on it, and the library is given the system table last.
    host::PlatformStart();
    host::MachineInstall();
    ASSERT_EQ(BootServicesTableInit(nullptr, host::SystemTable()), EFI_SUCCESS);
  }
  void TearDown() override {
    // The platform stops before the description it runs on is cleared.
    host::PlatformStop();
    host::MachineClear();
  }

  // Returns the first entry with this GUID, or nullptr if there is none. Tests rely on the null
  // both to stop early and to prove that a table was not published.
  const uint8_t *Table(const EFI_GUID &guid) {
    EFI_SYSTEM_TABLE *st = host::SystemTable();
    for (UINTN i = 0; i < st->NumberOfTableEntries; ++i)
      if (std::memcmp(&st->ConfigurationTable[i].VendorGuid, &guid, sizeof guid) == 0)
        return static_cast<const uint8_t *>(st->ConfigurationTable[i].VendorTable);
    return nullptr;
  }

  // Every table lies below 4 GiB in memory the map publishes.
  void ExpectPublishedLow(const uint8_t *at, size_t size, const char *what) {
    // The limit matters because several fields that lead to these tables, such as the one at 0x18
    // of the 2.x entry point, are only 32 bits wide.
    EXPECT_LT(reinterpret_cast<uint64_t>(at) + size, 0x100000000ull) << what;
    EXPECT_EQ(MemoryRangePublished(reinterpret_cast<uintptr_t>(at), size), EFI_SUCCESS) << what;
  }
};

TEST_F(MachineTables, DefaultSmbiosWalksByHandleFromBothEntryPoints) {
  StartFile(host::DefaultMachinePath());
  const uint8_t *ep2 = Table(SMBIOS_TABLE_GUID);
  const uint8_t *ep3 = Table(SMBIOS3_TABLE_GUID);
  ASSERT_NE(ep2, nullptr);
  ASSERT_NE(ep3, nullptr);
  ExpectPublishedLow(ep2, 31, "2.x entry point");
  EXPECT_EQ(std::memcmp(ep2, "_SM_", 4), 0);
  EXPECT_EQ(Sum(ep2, ep2[5]), 0) << "entry point checksum";
  EXPECT_EQ(std::memcmp(ep2 + 0x10, "_DMI_", 5), 0);
  // The 2.x entry point has two checksums: one over its full length, and one over the 15 bytes
  // from 0x10 that begin with "_DMI_".
  EXPECT_EQ(Sum(ep2 + 0x10, 15), 0) << "intermediate checksum";
  EXPECT_EQ(ep2[6], 2);
  EXPECT_EQ(ep2[7], 8);
  EXPECT_EQ(std::memcmp(ep3, "_SM3_", 5), 0);
  EXPECT_EQ(Sum(ep3, ep3[6]), 0);
  // The 3.x entry point holds a 64-bit address and the 2.x one a 32-bit address; both must lead to
  // the same table.
  EXPECT_EQ(Read<uint64_t>(ep3 + 0x10), Read<uint32_t>(ep2 + 0x18)) << "one structure table";

  // In the 2.x entry point the table's length is at 0x16, its address at 0x18 and the number of
  // structures at 0x1C.
  const uint8_t *table = At(Read<uint32_t>(ep2 + 0x18));
  const uint16_t length = Read<uint16_t>(ep2 + 0x16);
  ExpectPublishedLow(table, length, "structure table");
  size_t count = 0;
  std::map<uint16_t, Structure> byHandle = Walk(table, length, &count);
  EXPECT_EQ(count, Read<uint16_t>(ep2 + 0x1C));
  std::set<uint8_t> types;
  for (const auto &[handle, s] : byHandle) types.insert(s.Type);
  // count on a set is 0 or 1, so this asks only that the type occurs, however many structures have
  // it.
  for (uint8_t type : {0, 1, 2, 3, 4, 7, 9, 16, 17, 19, 32, 127}) EXPECT_EQ(types.count(type), 1u) << int(type);
  ASSERT_EQ(byHandle.count(0x0000), 1u);
  EXPECT_EQ(byHandle[0x0000].Strings, (std::vector<std::string>{"Host Firmware Inc.", "1.00", "01/01/2025"}));
  EXPECT_EQ(byHandle[0x0000].Start[1], 0x1A) << "BIOS information length";
  ASSERT_EQ(byHandle.count(0x0004), 1u);
  EXPECT_EQ(byHandle[0x0004].Type, 4);
  EXPECT_EQ(byHandle[0x0004].Start[1], 0x30) << "processor length (3.x)";
  // The processor's cache handles lead to the three caches.
  for (size_t k = 0; k < 3; ++k) {
    // The three 16-bit handles sit side by side at 0x1A, 0x1C and 0x1E. The count is checked
    // before indexing, because operator[] would add an empty structure for an unknown handle.
    const uint16_t cache = Read<uint16_t>(byHandle[0x0004].Start + 0x1A + 2 * k);
    ASSERT_EQ(byHandle.count(cache), 1u) << k;
    EXPECT_EQ(byHandle[cache].Type, 7) << k;
  }
  // If the handle were missing, operator[] would yield a zeroed structure of type 0, and the
  // comparison would fail.
  EXPECT_EQ(byHandle[0xFEFF].Type, SMBIOS_TYPE_END_OF_TABLE);
}

TEST_F(MachineTables, AcpiChecksumsAndLinks) {
  StartFile(host::DefaultMachinePath());
  const uint8_t *rsdp1 = Table(ACPI_10_TABLE_GUID);
  const uint8_t *rsdp2 = Table(EFI_ACPI_20_TABLE_GUID);
  ASSERT_NE(rsdp1, nullptr);
  ASSERT_NE(rsdp2, nullptr);
  EXPECT_EQ(std::memcmp(rsdp1, "RSD PTR ", 8), 0);
  EXPECT_EQ(rsdp1[15], 0) << "ACPI 1.0 revision";
  EXPECT_EQ(Sum(rsdp1, 20), 0);
  EXPECT_EQ(rsdp2[15], 2);
  // The 1.0 checksum covers only the first 20 bytes, and it must hold in the 2.0 structure as
  // well, besides the extended one over all 36.
  EXPECT_EQ(Sum(rsdp2, 20), 0);
  EXPECT_EQ(Read<uint32_t>(rsdp2 + 20), 36u);
  EXPECT_EQ(Sum(rsdp2, 36), 0) << "extended checksum";
  ExpectPublishedLow(rsdp2, 36, "RSDP");

  const uint8_t *rsdt = At(Read<uint32_t>(rsdp1 + 16));
  const uint8_t *xsdt = At(Read<uint64_t>(rsdp2 + 24));
  EXPECT_EQ(std::memcmp(rsdt, "RSDT", 4), 0);
  EXPECT_EQ(std::memcmp(xsdt, "XSDT", 4), 0);
  const uint32_t rsdtLength = Read<uint32_t>(rsdt + 4), xsdtLength = Read<uint32_t>(xsdt + 4);
  EXPECT_EQ(Sum(rsdt, rsdtLength), 0);
  EXPECT_EQ(Sum(xsdt, xsdtLength), 0);
  // Both tables have a 36-byte header, then 4-byte addresses in the RSDT and 8-byte ones in the
  // XSDT. Three tables make lengths of 48 and 60, and both give 3 entries.
  const size_t entries = (rsdtLength - 36) / 4;
  ASSERT_EQ(entries, (xsdtLength - 36) / 8);
  std::set<std::string> signatures;
  for (size_t i = 0; i < entries; ++i) {
    const uint8_t *table = At(Read<uint32_t>(rsdt + 36 + 4 * i));
    // The two lists must name the same tables in the same order.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(table), Read<uint64_t>(xsdt + 36 + 8 * i)) << i;
    const uint32_t length = Read<uint32_t>(table + 4);
    EXPECT_EQ(Sum(table, length), 0) << std::string(reinterpret_cast<const char *>(table), 4);
    ExpectPublishedLow(table, length, "listed table");
    signatures.insert(std::string(reinterpret_cast<const char *>(table), 4));
    // FACS and DSDT are reached only through the FACP, which is why the set of signatures below
    // lacks them. The DSDT address appears twice, with 32 bits at 40 and 64 bits at 140. The FACS
    // has no checksum field, so only its signature is checked.
    if (std::memcmp(table, "FACP", 4) == 0) {
      const uint8_t *facs = At(Read<uint32_t>(table + 36));
      const uint8_t *dsdt = At(Read<uint32_t>(table + 40));
      EXPECT_EQ(std::memcmp(facs, "FACS", 4), 0);
      EXPECT_EQ(std::memcmp(dsdt, "DSDT", 4), 0);
      EXPECT_EQ(Read<uint64_t>(table + 140), reinterpret_cast<uintptr_t>(dsdt));
      EXPECT_EQ(Sum(dsdt, Read<uint32_t>(dsdt + 4)), 0);
    }
  }
  EXPECT_EQ(signatures, (std::set<std::string>{"FACP", "APIC", "HPET"}));
}

TEST_F(MachineTables, SalAndMpsMarkers) {
  StartFile(host::DefaultMachinePath());
  const uint8_t *sal = Table(SAL_SYSTEM_TABLE_GUID);
  const uint8_t *mps = Table(MPS_TABLE_GUID);
  ASSERT_NE(sal, nullptr);
  ASSERT_NE(mps, nullptr);
  EXPECT_EQ(std::memcmp(sal, "SST_", 4), 0);
  EXPECT_EQ(Sum(sal, Read<uint32_t>(sal + 4)), 0);
  EXPECT_EQ(std::memcmp(mps, "_MP_", 4), 0);
  EXPECT_EQ(Sum(mps, 16), 0);
  // The 16-byte floating pointer only leads to the configuration table, which has a 16-bit length
  // and a checksum of its own.
  const uint8_t *config = At(Read<uint32_t>(mps + 4));
  EXPECT_EQ(std::memcmp(config, "PCMP", 4), 0);
  EXPECT_EQ(Sum(config, Read<uint16_t>(config + 4)), 0);
}

TEST_F(MachineTables, FixtureHoldsEveryTypeTheViewerDecodes) {
  StartFile(std::string(TESTS_SOURCE_DIR) + "/host/machine/fixtures/smbios-all.toml");
  const uint8_t *ep3 = Table(SMBIOS3_TABLE_GUID);
  ASSERT_NE(ep3, nullptr);
  size_t count = 0;
  // The 3.x entry point gives a 32-bit table length at 0x0C but no number of structures, so count
  // has nothing to be compared with here.
  std::map<uint16_t, Structure> byHandle =
      Walk(At(Read<uint64_t>(ep3 + 0x10)), Read<uint32_t>(ep3 + 0x0C), &count);
  std::set<uint8_t> types;
  for (const auto &[handle, s] : byHandle) types.insert(s.Type);
  for (int type = 0; type <= 41; ++type) EXPECT_EQ(types.count(static_cast<uint8_t>(type)), 1u) << type;
  // The event log of type 15 lies where the structure says, in published memory.
  const Structure *log = nullptr;
  // The pointer to the map's element stays valid because byHandle is not changed afterwards.
  for (const auto &[handle, s] : byHandle)
    if (s.Type == 15) log = &s;
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->Start[0x0A], 3) << "memory-mapped access";
  // The log lies outside the structure: its address is at 0x10, the size of its area at 0x04, and
  // at 0x08 the offset from that address to the first record.
  const uint32_t address = Read<uint32_t>(log->Start + 0x10);
  const uint16_t area = Read<uint16_t>(log->Start + 0x04);
  EXPECT_EQ(MemoryRangePublished(address, area), EFI_SUCCESS);
  const uint8_t *records = At(address + Read<uint16_t>(log->Start + 0x08));
  EXPECT_EQ(records[0], 0x08);
  // The low seven bits are the record's length; the top bit is a flag. The first record takes 8
  // bytes and the second 0x0B, so the end marker is expected at offset 19.
  EXPECT_EQ(records[1] & 0x7F, 8);
  EXPECT_EQ(records[8 + 0x0B], 0xFF) << "end of the log after two records";
}

TEST_F(MachineTables, StructuresComeFromTheFile) {
  StartText(R"(
[tables]
smbios = "2.4"
[[tables.smbios-structure]]
type = 11
handle = 0x0100
data = "02"
strings = ["one", "two"]
[[tables.smbios-structure]]
type = 32
handle = 0x0101
data = "00 00 00 00 00 00 00"
[[tables.smbios-structure]]
type = 127
handle = 0x0102
)");
  // The file asks for SMBIOS 2.4 and no ACPI, so neither the 3.x entry point nor an ACPI root may
  // appear.
  EXPECT_EQ(Table(SMBIOS3_TABLE_GUID), nullptr);
  EXPECT_EQ(Table(EFI_ACPI_20_TABLE_GUID), nullptr);
  const uint8_t *ep = Table(SMBIOS_TABLE_GUID);
  ASSERT_NE(ep, nullptr);
  const uint8_t *table = At(Read<uint32_t>(ep + 0x18));
  // Strings, NUL each, and a second NUL; a structure without strings has two.
  const uint8_t expected[] = {11, 5, 0x00, 0x01, 2, 'o', 'n', 'e', 0, 't', 'w', 'o', 0, 0,
                              32, 11, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                              127, 4, 0x02, 0x01, 0, 0};
  // The length byte is the data plus the 4-byte header: 5, 11 and 4. With strings and closing NULs
  // the structures take 14, 13 and 6 bytes, 33 in all, and the first is the largest.
  ASSERT_EQ(Read<uint16_t>(ep + 0x16), sizeof expected);
  EXPECT_EQ(std::memcmp(table, expected, sizeof expected), 0);
  EXPECT_EQ(Read<uint16_t>(ep + 0x08), 14) << "largest structure";
  EXPECT_EQ(Read<uint16_t>(ep + 0x1C), 3);
  EXPECT_EQ(ep[0x1E], 0x24) << "BCD revision";
}

TEST(MachineTablesFile, FaultsNameTheLine) {
  struct Case {
    const char *Text, *Error;
  } cases[] = {
      {"[tables]\nsmbios = \"two\"\n", "t.toml:2: 'smbios' must be a version"},
      {"[tables]\nsmbios = \"3.0\"\n[[tables.smbios-structure]]\ntype = 1\nhandle = 1\nstrings = [\"a\", \"\"]\n",
       "t.toml:6: 'strings' must hold non-empty strings"},
      {"[tables]\nsmbios = \"3.0\"\n[[tables.smbios-structure]]\ntype = 1\nhandle = 1\n"
       "[[tables.smbios-structure]]\ntype = 2\nhandle = 1\n",
       "t.toml:6: handle 1 is used twice"},
      {"[tables]\n[[tables.smbios-structure]]\ntype = 1\nhandle = 1\n", "t.toml:1: SMBIOS structures need an entry point"},
      {"[tables]\nacpi2 = true\n[[tables.acpi-table]]\nsignature = \"APICX\"\n", "t.toml:4: 'signature' must be four"},
      {"[tables]\nsmbios = \"3.0\"\n[[tables.smbios-structure]]\ntype = 256\nhandle = 1\n",
       "t.toml:4: 'type' is out of range"},
  };
  for (const Case &c : cases) {
    std::string error;
    EXPECT_FALSE(host::MachineLoadText(c.Text, "t.toml", &error)) << c.Text;
    // Only the start of the message is compared, so its wording may go on after the expected part.
    EXPECT_EQ(error.rfind(c.Error, 0), 0u) << c.Text << " gave: " << error;
  }
  host::MachineClear();
}

}  // namespace
