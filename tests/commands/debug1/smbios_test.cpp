// The SMBIOS viewer over the fixture machine (every structure type, an event
// log in memory) and over tables built here: the walk and the copy by handle
// stay inside the table, the string lookups inside the structure, and every
// decoder inside a structure cut at every length (each lies in a heap buffer
// of exactly its size, so a read past it is an AddressSanitizer failure).

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "commands/debug1/smbios/smbios.h"
#include "host/machine/machine.h"
#include "tests/commands/core_shell_fixture.h"
#include "tests/common/text.h"

namespace debug1_test {
namespace {

using Bytes = std::vector<UINT8>;

// A structure: type, handle, formatted bytes after the header, strings.
Bytes Structure(UINT8 type, UINT16 handle, const Bytes &formatted, const std::vector<std::string> &strings = {}) {
  Bytes out = {type, static_cast<UINT8>(4 + formatted.size()), static_cast<UINT8>(handle),
               static_cast<UINT8>(handle >> 8)};
  out.insert(out.end(), formatted.begin(), formatted.end());
  for (const std::string &s : strings) {
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
  }
  if (strings.empty()) out.push_back(0);
  out.push_back(0);
  return out;
}

Bytes Join(std::vector<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Bytes in a heap buffer of exactly their size.
struct Exact {
  explicit Exact(const Bytes &bytes) : Size(bytes.size()), Data(new UINT8[bytes.empty() ? 1 : bytes.size()]) {
    if (!bytes.empty()) std::memcpy(Data.get(), bytes.data(), bytes.size());
  }
  size_t Size;
  std::unique_ptr<UINT8[]> Data;
};

class SmbiosViewTest : public commands_test::CoreShellFixture {
 protected:
  void SetUp() override {
    CoreShellFixture::SetUp();
    ASSERT_EQ(CommandGroupRegister(Debug1Group, ImageHandle), EFI_SUCCESS);
  }
  void TearDown() override {
    SmbiosTableClose();
    (void)CommandGroupUnregister(Debug1Group);
    CoreShellFixture::TearDown();
    host::MachineClear();
  }
  void UseMachine(const std::string &path) {
    std::string error;
    ASSERT_TRUE(host::MachineLoadFile(path, &error)) << error;
    host::MachineInstall();
  }
  std::string Out() const { return test_text::Narrow(StdOutText); }
};

const std::string kFixture = std::string(TESTS_SOURCE_DIR) + "/host/machine/fixtures/smbios-all.toml";

TEST_F(SmbiosViewTest, EveryFixtureTypeDecodesAtEachLevel) {
  UseMachine(kFixture);
  for (const char16_t *option : {u"", u"-a"}) {
    std::vector<std::u16string> args = {u"smbiosview"};
    if (*option) args.push_back(option);
    EXPECT_EQ(RunHandler(CommandSmbiosView, args), SHELL_SUCCESS);
    const std::string out = Out();
    // Lines of the decoders' own (the table texts go to the console, not here).
    for (const char *line : {"Vendor: Host Firmware Inc.", "Socket: CPU0", "AssociatedMemorySlotNum: 1",
                             "LogAreaLength: 0x40", "SBDSSerialNumber: 0x1234", "Memory Device 2:",
                             "MaxPowerCapacity: 0x2EE", "This structure indicates the End-of-table!"})
      EXPECT_NE(out.find(line), std::string::npos) << line;
    EXPECT_NE(out.find("Structure handle = 0x11"), std::string::npos) << "the event log's handle record";
    EXPECT_NE(out.find(*option ? "SHOW_ALL" : "SHOW_DETAIL"), std::string::npos);
  }
}

TEST_F(SmbiosViewTest, AllDoesNotStayOnForTheNextRun) {
  UseMachine(host::DefaultMachinePath());
  EXPECT_EQ(RunHandler(CommandSmbiosView, {u"smbiosview", u"-a"}), SHELL_SUCCESS);
  EXPECT_NE(Out().find("ShowType    = SHOW_ALL"), std::string::npos);
  EXPECT_EQ(RunHandler(CommandSmbiosView, {u"smbiosview", u"-t", u"1"}), SHELL_SUCCESS);
  EXPECT_NE(Out().find("ShowType    = SHOW_DETAIL"), std::string::npos);
}

TEST_F(SmbiosViewTest, NoTableIsNotFound) {
  EXPECT_EQ(RunHandler(CommandSmbiosView, {u"smbiosview"}), SHELL_NOT_FOUND);
  EXPECT_EQ(Out(), "Cannot get SMBIOS Table\r\n");
}

// The walk and the copy by handle over tables in exact buffers.
TEST_F(SmbiosViewTest, CopyByHandleStaysInTheTable) {
  const Bytes a = Structure(1, 0x10, {1, 2, 3, 4}, {"one", "two"});
  const Bytes b = Structure(2, 0x20, {});
  const Bytes dup = Structure(3, 0x10, {9});
  struct Case {
    const char *What;
    Bytes Table;
    UINT16 Ask;
    UINT32 Result;
    UINT32 Length;
    UINT16 Next;
  } cases[] = {
      {"the first", Join({a, b}), 0x10, SmbiosLookupFound, (UINT32)a.size(), 0x20},
      {"the last", Join({a, b}), 0x20, SmbiosLookupFound, (UINT32)b.size(), 0xFFFF},
      {"missing", Join({a, b}), 0x30, SmbiosLookupNoHandle, 0, 0xFFFF},
      {"the first of two with one handle", Join({a, dup}), 0x10, SmbiosLookupFound, (UINT32)a.size(), 0x10},
      // Strings that run to the end of the table: the structure ends there.
      {"unterminated", Join({a, Bytes{4, 5, 0x40, 0, 7, 'x', 'y'}}), 0x40, SmbiosLookupFound, 7, 0xFFFF},
      // A Length under the header's size ends the walk before it.
      {"a Length of 2", Join({a, Bytes{4, 2, 0x40, 0, 0, 0}, b}), 0x20, SmbiosLookupNoHandle, 0, 0xFFFF},
      {"a Length past the table", Join({a, Bytes{4, 0x40, 0x40, 0, 0, 0}}), 0x40, SmbiosLookupNoHandle, 0, 0xFFFF},
      {"a header cut short", Join({a, Bytes{4, 5}}), 0x10, SmbiosLookupFound, (UINT32)a.size(), 0xFFFF},
  };
  for (const Case &c : cases) {
    Exact table(c.Table);
    SmbiosTableUse(table.Data.get(), table.Size, 0x1000);
    UINT8 buffer[SmbiosCopyBufferSize] = {};
    UINT16 handle = c.Ask;
    UINT32 length = 0;
    EXPECT_EQ(SmbiosStructureCopyByHandle(&handle, buffer, sizeof buffer, &length), c.Result) << c.What;
    EXPECT_EQ(length, c.Length) << c.What;
    EXPECT_EQ(handle, c.Next) << c.What;
    SmbiosTableClose();
  }
}

TEST_F(SmbiosViewTest, StringLookupStaysInTheStructure) {
  const Bytes s = Structure(1, 1, {1, 2}, {"first", "second"});
  const Bytes none = Structure(1, 1, {1});
  const Bytes cut = {1, 5, 1, 0, 1, 'a', 'b', 'c'};  // the string's NUL is past the copy
  struct Case {
    const Bytes *Raw;
    UINT16 Number;
    const char *Expected;  // NULL: no string
  } cases[] = {
      {&s, 1, "first"}, {&s, 2, "second"}, {&s, 3, NULL}, {&s, 0, NULL},
      {&none, 1, ""},   {&none, 2, NULL},  {&cut, 1, "abc"}, {&cut, 2, NULL},
  };
  for (const Case &c : cases) {
    Exact raw(*c.Raw);
    const SmbiosRecordCursor cursor = {raw.Data.get(), raw.Size};
    UINTN chars = 0;
    const CHAR8 *found = FindStructureString(cursor, c.Number, &chars);
    if (c.Expected == NULL) {
      EXPECT_EQ(found, nullptr) << c.Number;
    } else {
      ASSERT_NE(found, nullptr) << c.Number;
      EXPECT_EQ(std::string(found, chars), c.Expected);
    }
  }
  // A 70-character string keeps 63 characters and the buffer's NUL.
  Exact longString(Structure(1, 1, {1}, {std::string(70, 'z')}));
  CHAR8 buffer[SmbiosStringBufferSize] = {};
  CopyStructureString({longString.Data.get(), longString.Size}, 1, buffer);
  EXPECT_EQ(std::string(buffer), std::string(63, 'z'));
}

TEST_F(SmbiosViewTest, LengthCheckRows) {
  struct Case {
    Bytes Raw;
    UINT32 Result;
  } cases[] = {
      {Structure(0, 0, Bytes(3)), SmbiosLookupFound},
      {Structure(1, 0, Bytes(0x19 - 4)), SmbiosLookupFound},
      {Structure(1, 0, Bytes(0x08 - 4)), SmbiosLookupFound},
      {Structure(1, 0, Bytes(0x1B - 4)), SmbiosLookupBadLength},
      {Structure(4, 0, Bytes(0x2C)), SmbiosLookupBadLength},
      {Structure(32, 0, Bytes(7)), SmbiosLookupFound},
      {Structure(32, 0, {0, 0, 1, 0, 0, 0, 0}), SmbiosLookupBadLength},
      {Structure(32, 0, {0, 0}), SmbiosLookupBadLength},  // its reserved bytes are not all there
  };
  for (const Case &c : cases) {
    Exact raw(c.Raw);
    EXPECT_EQ(SmbiosStructureLengthCheck({raw.Data.get(), raw.Size}), c.Result) << int(c.Raw[0]);
  }
}

// Every structure of the fixture, its formatted area cut at every length, its
// strings kept: the decoders read only what the structure holds.
TEST_F(SmbiosViewTest, DecodersReadOnlyWhatAStructureHolds) {
  UseMachine(kFixture);
  ASSERT_EQ(SmbiosTableOpen(), EFI_SUCCESS);
  const UINT8 *start = SmbiosTable.Start;
  const UINTN tableLength = SmbiosTable.Length;
  SmbiosVersionMajor = 3;
  SmbiosVersionMinor = 2;
  size_t decoded = 0;
  for (UINTN at = 0; at < tableLength;) {
    const UINTN size = SmbiosStructureSize(start + at, tableLength - at);
    ASSERT_NE(size, 0u);
    const UINT8 length = start[at + 1];
    const Bytes strings(start + at + length, start + at + size);
    for (UINT8 cut = 4; cut <= length; ++cut) {
      Bytes raw(start + at, start + at + cut);
      raw[1] = cut;
      raw.insert(raw.end(), strings.begin(), strings.end());
      Exact exact(raw);
      const SmbiosRecordCursor cursor = {exact.Data.get(), exact.Size};
      for (UINT8 level = SHOW_NONE; level <= SHOW_ALL; ++level) (void)DecodeSmbiosStructure(&cursor, level);
      ++decoded;
    }
    // And with no strings at all, the copy ending with the formatted area.
    Exact bare(Bytes(start + at, start + at + length));
    const SmbiosRecordCursor cursor = {bare.Data.get(), bare.Size};
    (void)DecodeSmbiosStructure(&cursor, SHOW_ALL);
    if (start[at] == SMBIOS_TYPE_END_OF_TABLE) break;
    at += size;
  }
  EXPECT_GT(decoded, 400u);
}

// Type 40 entries that would not move the walk, or leave the structure, end it.
TEST_F(SmbiosViewTest, AdditionalInformationEntriesEndWithinTheStructure) {
  struct Case {
    Bytes Formatted;
    const char *Expected;
  } cases[] = {
      {{2, 0, 0, 0, 0, 0}, "Entry Length: 0x0 is below 5"},
      {{1, 3, 0, 0}, "Entry Length: 0x3 is below 5"},
      {{1, 9, 4, 0, 0x10, 1, 0xAA}, "Entry Length: 0x9 is below 5 or reaches past the structure"},
      {{2, 5, 4, 0, 0x10, 1, 6, 4, 0, 0x11, 1, 0x2A}, "size=1:"},
  };
  for (const Case &c : cases) {
    Exact raw(Structure(40, 0x28, c.Formatted, {"s"}));
    const SmbiosRecordCursor cursor = {raw.Data.get(), raw.Size};
    StdOutText.clear();
    EXPECT_EQ(DecodeSmbiosStructure(&cursor, SHOW_DETAIL), EFI_SUCCESS);
    EXPECT_NE(Out().find(c.Expected), std::string::npos) << Out();
  }
}


// Sizes as powers of two: an exponent at or past the value's width has no size.
TEST_F(SmbiosViewTest, SizeExponentsPastTheWidthAreOutOfRange) {
  struct Case {
    Bytes Raw;
    const char *Expected;
  } cases[] = {
      {Structure(5, 5, {3, 8, 4, 2, 63, 4, 0, 0x80, 0, 4, 1, 6, 0, 8}), "9223372036854775808 MB"},
      {Structure(5, 5, {3, 8, 4, 2, 63, 4, 0, 0x80, 0, 4, 2, 6, 0, 7, 0, 8}), "Size code 63 is out of range"},
      {Structure(5, 5, {3, 8, 4, 2, 64, 4, 0, 0x80, 0, 4, 1, 6, 0, 8}), "Size code 64 is out of range"},
      {Structure(6, 6, {1, 1, 10, 4, 0, 31, 11, 0}, {"DIMM"}), " Memory Size: -2147483648 MB"},
      {Structure(6, 6, {1, 1, 10, 4, 0, 32, 11, 0}, {"DIMM"}), "Size code 32 is out of range"},
  };
  for (const Case &c : cases) {
    Exact raw(c.Raw);
    const SmbiosRecordCursor cursor = {raw.Data.get(), raw.Size};
    StdOutText.clear();
    EXPECT_EQ(DecodeSmbiosStructure(&cursor, SHOW_DETAIL), EFI_SUCCESS);
    EXPECT_NE(Out().find(c.Expected), std::string::npos) << c.Expected << "\n" << Out();
  }
}

// The event log is read only inside its area: records that reach past it, or
// would not move the walk, end it.
TEST_F(SmbiosViewTest, EventLogStaysInItsArea) {
  const Bytes header = {0, 0, 0, 0, 0, 0, 0, 0x70, 1, 0x40, 0x0E, 0x4E, 0, 0, 0, 1};
  const Bytes record = {0x01, 0x0B, 0x25, 0x01, 0x02, 0x08, 0x15, 0x45, 0x01, 0x11, 0x00};
  struct Case {
    const char *What;
    Bytes Records;
    const char *Expected;
    const char *Absent = "\x01";
  } cases[] = {
      {"a record past the area", {0x01, 0x20, 0x25, 1, 1, 0, 0, 0}, "reaches past the log area"},
      {"fixed bytes past the area", {0x01, 0x05, 0x25}, "reaches past the log area"},
      {"one byte left", Join({record, Bytes{0x01}}), "The record at offset 0xB reaches past"},
      {"a length of 0", {0x02, 0x80, 0x25}, "A record of length 0 ends the log here."},
      {"variable data cut short", {0x01, 0x0A, 0x25, 1, 1, 0, 0, 0, 0x03, 0x11}, "Date/Time: Event Log Variable",
       "Structure handle"},
      {"the end marker", Join({record, Bytes{0xFF, 0x00}}), "Structure handle = 0x11"},
  };
  for (const Case &c : cases) {
    Exact log(Join({header, c.Records}));
    StdOutText.clear();
    EventLogShow(log.Data.get(), log.Size, 0, 1, header.size());
    EXPECT_NE(Out().find(c.Expected), std::string::npos) << c.What << "\n" << Out();
    EXPECT_EQ(Out().find(c.Absent), std::string::npos) << c.What << "\n" << Out();
  }
  // A header that does not fit is not read; records past the area are not either.
  Exact small(Bytes(8));
  StdOutText.clear();
  EventLogShow(small.Data.get(), small.Size, 4, 1, 16);
  EXPECT_EQ(Out().find("HeaderRevision"), std::string::npos);
}

// A log the memory map does not list is not read at all.
TEST_F(SmbiosViewTest, EventLogOutsideTheMemoryMapIsNotRead) {
  Exact raw(Structure(15, 0x0F, {0x40, 0, 0, 0, 0x10, 0, 3, 1, 1, 0, 0, 0, 0, 0, 0x0F, 0, 1, 1, 2, 8, 1}));
  const SmbiosRecordCursor cursor = {raw.Data.get(), raw.Size};
  StdOutText.clear();
  EXPECT_EQ(DecodeSmbiosStructure(&cursor, SHOW_DETAIL), EFI_SUCCESS);
  EXPECT_NE(Out().find("The event log at 0xF0000 (0x40 bytes) is not in the memory map"), std::string::npos) << Out();
}

}  // namespace
}  // namespace debug1_test
