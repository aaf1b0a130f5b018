// Boot and driver option records: parsing within the record's size, the
// record that an add writes, and the choice of a new option number.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/load_option.h"
#include "tests/utility/library_fixture.h"
#include "uefi/global_variable.h"
#include "uefi/runtime_services.h"
#include "utility/pool.h"

namespace {

using Bytes = std::vector<UINT8>;

// Writes the low byte first whatever the host's byte order, as the record stores its 16-bit fields
// and characters.
void Append16(Bytes &out, UINT16 value) {
  out.push_back(static_cast<UINT8>(value));
  out.push_back(static_cast<UINT8>(value >> 8));
}

// The NUL is part of the result, so "Disk" gives 10 bytes.
Bytes Text(const std::u16string &text) {
  Bytes out;
  for (char16_t c : text) Append16(out, c);
  Append16(out, 0);
  return out;
}

// A file-path node and the end node.
Bytes FilePath(const std::u16string &name) {
  // The node's length counts its 4-byte header and the name with its NUL. For "\a.efi" that is 4 +
  // 14 = 18 bytes, and the end node brings the list to 22.
  Bytes text = Text(name);
  Bytes out = {4, 4};
  Append16(out, static_cast<UINT16>(4 + text.size()));
  out.insert(out.end(), text.begin(), text.end());
  out.insert(out.end(), {0x7F, 0xFF, 4, 0});
  return out;
}

// The path length is a separate argument so that a test can state one that disagrees with the path
// bytes.
Bytes Record(UINT16 pathLength, const Bytes &description, const Bytes &path, const Bytes &optional = {}) {
  Bytes out = {1, 0, 0, 0};
  Append16(out, pathLength);
  out.insert(out.end(), description.begin(), description.end());
  out.insert(out.end(), path.begin(), path.end());
  out.insert(out.end(), optional.begin(), optional.end());
  return out;
}

// Parses a copy in a buffer of exactly the record's size (2-byte aligned).
EFI_STATUS Parse(const Bytes &record, LoadOptionView *view) {
  // Static because the view points into this buffer after the return; the next Parse call replaces
  // it and ends the life of those pointers.
  static std::unique_ptr<UINT16[]> exact;
  // The added unit makes room for the last byte of an odd size: 5 bytes give 5 / 2 + 1 = 3 units.
  // It also gives an empty record an address to pass.
  exact.reset(new UINT16[record.size() / 2 + 1]);
  if (!record.empty()) std::memcpy(exact.get(), record.data(), record.size());
  return LoadOptionParse(reinterpret_cast<const UINT8 *>(exact.get()), record.size(), view);
}

TEST(LoadOptionParseTest, FindsEachPartOfASoundRecord) {
  const Bytes path = FilePath(u"\\a.efi");
  LoadOptionView view{};
  ASSERT_EQ(Parse(Record(static_cast<UINT16>(path.size()), Text(u"Disk"), path, {0xAB, 0xCD}), &view), EFI_SUCCESS);
  EXPECT_EQ(view.Attributes, 1u);
  EXPECT_EQ(std::u16string(view.Description), u"Disk");
  EXPECT_EQ(view.DescriptionSize, 10u);
  EXPECT_EQ(view.FilePathListLength, path.size());
  ASSERT_NE(view.FilePath, nullptr);
  EXPECT_EQ(std::memcmp(view.FilePath, path.data(), path.size()), 0);
  ASSERT_EQ(view.OptionalDataSize, 2u);
  EXPECT_EQ(view.OptionalData[0], 0xAB);

  // No path and no optional data.
  ASSERT_EQ(Parse(Record(0, Text(u""), {}), &view), EFI_SUCCESS);
  // The view is reused from the first record, so null and 0 must have been written by this parse.
  EXPECT_EQ(view.FilePath, nullptr);
  EXPECT_EQ(view.OptionalDataSize, 0u);
}

TEST(LoadOptionParseTest, RefusesRecordsThatRunPastTheirSize) {
  const Bytes path = FilePath(u"\\a.efi");
  const UINT16 length = static_cast<UINT16>(path.size());
  Bytes noEnd = path;
  noEnd.resize(path.size() - 4);  // the file node alone
  Bytes shortNode = path;
  // Replaces the low byte of the length 18; the high byte is already 0, so the node now claims 2
  // bytes.
  shortNode[2] = 2;  // a node shorter than its header
  Bytes description = Text(u"Disk");
  description.resize(description.size() - 2);  // its NUL dropped
  struct Case {
    const char *What;
    Bytes Record;
  };
  // Each record breaks one bound. For instance, a path list stated as 6 bytes begins with a node
  // that claims 18, and one stated as 23 has only 22 bytes left in the record.
  const Case cases[] = {
      {"nothing", {}},
      {"half a header", {1, 0, 0, 0, 0}},
      {"a header without a description", Record(0, {}, {})},
      {"a description without its NUL", Record(0, description, {})},
      {"a path list longer than the rest", Record(static_cast<UINT16>(length + 1), Text(u"Disk"), path)},
      {"a path without its end node", Record(static_cast<UINT16>(noEnd.size()), Text(u"Disk"), noEnd)},
      {"a node longer than the path list", Record(6, Text(u"Disk"), path)},
      {"a node shorter than its header", Record(length, Text(u"Disk"), shortNode)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.What);
    LoadOptionView view{};
    EXPECT_EQ(Parse(c.Record, &view), EFI_VOLUME_CORRUPTED);
  }
}

class LoadOptionTest : public LibraryFixture {
 protected:
  // The search for a free number goes by the variable's name and GUID, so one byte of data is
  // enough and need not parse as a record.
  static void Store(const CHAR16 *name, const EFI_GUID &guid = EFI_GLOBAL_VARIABLE) {
    const UINT8 data = 1;
    ASSERT_EQ(LibRuntimeServices->SetVariable(name, &guid, 7, sizeof data, &data), EFI_SUCCESS);
  }
};

TEST_F(LoadOptionTest, BuildsAnActiveRecordThatParsesBack) {
  const Bytes path = FilePath(u"\\boot.efi");
  UINTN size = 0;
  PoolPtr<UINT8> record(
      LoadOptionBuild(u"Boot me", reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(path.data()), &size));
  ASSERT_TRUE(record);
  Bytes bytes(record.Get(), record.Get() + size);
  // LoadOptionBuild gets no path length, so it has to find the size by following the nodes to the
  // end node. The record has attributes of 1 and no optional data.
  EXPECT_EQ(bytes, Record(static_cast<UINT16>(path.size()), Text(u"Boot me"), path));
  LoadOptionView view{};
  EXPECT_EQ(LoadOptionParse(record.Get(), size, &view), EFI_SUCCESS);
}

TEST_F(LoadOptionTest, NamesOptionsWithUpperCaseDigits) {
  CHAR16 name[LoadOptionNameChars];
  // The number is padded to four hexadecimal digits, so 10 becomes "000A".
  LoadOptionName(u"Boot", 10, name);
  EXPECT_EQ(std::u16string(name), u"Boot000A");
  LoadOptionName(u"Driver", 0xFFFE, name);
  EXPECT_EQ(std::u16string(name), u"DriverFFFE");
}

// The lowest number that is neither in the order list nor owned by a stored option wins. At first
// 0 is in the order and 1 is free. With Driver0001 and Driver0002 stored, 0 and 3 are taken by the
// order and 1 and 2 by variables, which leaves 4.
TEST_F(LoadOptionTest, NewNumberPassesOverOrderEntriesAndExistingOptions) {
  const UINT16 order[] = {0, 3};
  UINT16 number = 0xFFFF;
  ASSERT_TRUE(LoadOptionNumberUnused(u"Driver", order, 2, &number));
  EXPECT_EQ(number, 1);
  // An option that no order names still owns its number.
  Store(u"Driver0001");
  Store(u"Driver0002");
  ASSERT_TRUE(LoadOptionNumberUnused(u"Driver", order, 2, &number));
  EXPECT_EQ(number, 4);
  // Only the kind asked for, under the global GUID, counts.
  Store(u"Boot0000");
  const EFI_GUID other = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  Store(u"Driver0004", other);
  ASSERT_TRUE(LoadOptionNumberUnused(u"Driver", order, 2, &number));
  EXPECT_EQ(number, 4);
  // An empty order may be passed as null; Boot0000 exists, so the answer is 1.
  ASSERT_TRUE(LoadOptionNumberUnused(u"Boot", nullptr, 0, &number));
  EXPECT_EQ(number, 1);
}

}  // namespace
