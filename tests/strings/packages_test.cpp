// The nine generated string packages, read back the way the firmware's HII
// database reads them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "commands/groups.h"
#include "strings/core_strings.h"
#include "strings/debug1_strings.h"
#include "strings/driver1_strings.h"
#include "strings/handle_strings.h"
#include "strings/install_strings.h"
#include "strings/level1_strings.h"
#include "strings/level2_strings.h"
#include "strings/level3_strings.h"
#include "strings/network1_strings.h"

namespace {

UINT32 ReadU32(const UINT8* p) {
  UINT32 v;
  std::memcpy(&v, p, sizeof v);  // the prefix may be unaligned
  return v;
}

UINT16 ReadU16(const UINT8* p) {
  UINT16 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The strings of a prefixed package in id order; fails the test on any
// block other than SIBT_STRING_UCS2 before SIBT_END, or on a bad header.
std::vector<std::u16string> Strings(const UINT8* data) {
  std::vector<std::u16string> out;
  const UINT8* package = data + 4;
  const UINT32 header = ReadU32(package);
  const UINT32 length = header & 0xFFFFFF;
  EXPECT_EQ(ReadU32(data), length + 4);
  EXPECT_EQ(header >> 24, 0x04u);
  const UINT32 hdrSize = ReadU32(package + 4);
  EXPECT_EQ(hdrSize, 4u + 4 + 4 + 32 + 2 + 6);
  EXPECT_EQ(ReadU32(package + 8), hdrSize);
  EXPECT_EQ(ReadU16(package + 44), 1u);
  EXPECT_STREQ(reinterpret_cast<const char*>(package + 46), "en-US");

  UINT32 at = hdrSize;
  while (at < length && package[at] == 0x14) {
    ++at;
    std::u16string s;
    for (UINT16 c; at + 1 < length && (c = ReadU16(package + at)) != 0; at += 2) s.push_back(c);
    at += 2;
    out.push_back(s);
  }
  EXPECT_EQ(at, length - 1) << "SIBT_END must be the package's last byte";
  EXPECT_EQ(at < length ? package[at] : 0xFF, 0x00);
  return out;
}

void ExpectPackage(const UINT8* data, UINT16 count, const std::u16string& languageName) {
  const auto strings = Strings(data);
  ASSERT_EQ(strings.size(), count);
  EXPECT_EQ(strings[0], languageName);
}

TEST(StringPackages, EachIsWellFormedAndStartsWithItsLanguageName) {
  // The packages of no command group.
  struct Case {
    const char* name;
    const UINT8* data;
    UINT16 count;
    std::u16string languageName;
  };
  const Case cases[] = {
      {"core", CoreStringPackageData, CoreStringCount, u"english"},
      {"handle", HandleParsingStringPackageData, HandleParsingStringCount, u"english"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectPackage(c.data, c.count, c.languageName);
  }

  // Every group's package, as its record in the group list names it. A group
  // without a row here is held to the form alone; every row must name a group.
  struct GroupCase {
    std::u16string group;
    UINT16 count;
    std::u16string languageName;
  };
  const GroupCase groupCases[] = {
      {u"level2", Level2StringCount, u"english"},
      {u"level1", Level1StringCount, u"en-USlish"},  // the package's own tag, kept as it ships
      {u"level3", Level3StringCount, u"en-US"},
      {u"Driver1", Driver1StringCount, u"english"},
      {u"Debug1", Debug1StringCount, u"english"},
      {u"Install", InstallStringCount, u"en-english"},  // the package's own tag, kept as it ships
      {u"network1", Network1StringCount, u"english"},
  };
  UINTN matched = 0;
  for (UINTN index = 0; index < CommandGroupCount; ++index) {
    const CommandGroup& group = *CommandGroups[index];
    const std::u16string name = group.Name;
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    const GroupCase* expected = nullptr;
    for (const GroupCase& c : groupCases)
      if (c.group == name) expected = &c;
    if (expected == nullptr) {
      const auto strings = Strings(group.PackageData);
      ASSERT_FALSE(strings.empty());
      EXPECT_FALSE(strings[0].empty());
      continue;
    }
    ++matched;
    ExpectPackage(group.PackageData, expected->count, expected->languageName);
  }
  EXPECT_EQ(matched, sizeof(groupCases) / sizeof(groupCases[0])) << "a row names no group of the list";
}

// Generated ids name the strings they stand for.
TEST(StringPackages, IdsSelectTheirTexts) {
  const auto core = Strings(CoreStringPackageData);
  ASSERT_GE(core.size(), STR_SHELL_NOT_FOUND);
  EXPECT_EQ(core[STR_SHELL_NOT_FOUND - 1],
            u"%N'%E%s%N' is not recognized as an internal or external command, operable "
            u"program, or script file.\r\n");
  const auto handle = Strings(HandleParsingStringPackageData);
  ASSERT_EQ(handle.size(), 104u);
  EXPECT_EQ(handle[STR_PROTOCOL_LOADED_IMAGE - 1], u"LoadedImage");
  EXPECT_EQ(handle[STR_PROTOCOL_UNKNOWN_DEVICE - 1], u"UnknownDevice");
  EXPECT_EQ(handle[STR_TEXT_OUT_ADDRESS - 1], u"  Address: %%H%lX%%N Attrib %02x\r\n");
}

}  // namespace
