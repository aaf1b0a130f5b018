// The debug group's shared routines: the hex dump's lines, the GUID parser,
// the file-name rules and the row blanker.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/debug1/debug1_routines.h"
#include "tests/common/text.h"
#include "tests/support/shell_fixture.h"

namespace debug1_test {
namespace {

using RoutinesTest = support_test::ShellFixture;

// Values count up from first, and the cast wraps them past 0xFF to 0. Bytes(20, 'A') gives 0x41 to
// 0x54, the letters A to T, so a dumped line shows at once which bytes it took.
std::vector<UINT8> Bytes(UINTN count, UINT8 first) {
  std::vector<UINT8> bytes(count);
  for (UINTN i = 0; i < count; ++i) bytes[i] = (UINT8)(first + i);
  return bytes;
}

// The first argument of 2 is the indent, seen as the two spaces before each offset. With Offset
// 0x10 and 20 bytes, the first line takes 16 and the second starts at 0x10 + 16 = 0x20 with the
// remaining 4. A count of 0 prints nothing, not even an offset.
TEST_F(RoutinesTest, HexAsciiDumpLines) {
  struct Case {
    UINTN Count;
    UINTN Offset;
    const char *Expected;
  } cases[] = {
      {0, 0, ""},
      {16, 0, "  00: 41 42 43 44 45 46 47 48-49 4A 4B 4C 4D 4E 4F 50  *ABCDEFGHIJKLMNOP*\r\n"},
      // The short last line is not filled up: its character column starts further left.
      {20, 0x10,
       "  10: 41 42 43 44 45 46 47 48-49 4A 4B 4C 4D 4E 4F 50  *ABCDEFGHIJKLMNOP*\r\n"
       "  20: 51 52 53 54  *QRST*\r\n"},
  };
  for (const Case &c : cases) {
    // The captured output accumulates, so without this a case would also be compared with the
    // lines of the one before.
    State->StdOutText.clear();
    std::vector<UINT8> data = Bytes(c.Count, 'A');
    HexAsciiDump(2, c.Offset, c.Count, data.data());
    EXPECT_EQ(test_text::Utf8(State->StdOutText), c.Expected) << c.Count;
  }
}

TEST_F(RoutinesTest, HexAsciiDumpShowsOnlySpaceToLowerZAsCharacters) {
  // The values sit on both sides of each limit: 0x1F and 0x7B become dots, 0x20 and 0x7A show as
  // themselves. 0x7E is a dot too, although it is '~' in ASCII. With exactly eight bytes the
  // middle dash still follows the last one.
  const UINT8 data[] = {0x1F, 0x20, 0x7A, 0x7B, 0x7E, 0x7F, 0xFF, 0x00};
  HexAsciiDump(4, 0, sizeof data, data);
  EXPECT_EQ(test_text::Utf8(State->StdOutText), "    00: 1F 20 7A 7B 7E 7F FF 00- *. z.....*\r\n");
}

TEST_F(RoutinesTest, ParseGuidTextReadsTheRegistryFormOnly) {
  const EFI_GUID acpi20 = {0x8868e871, 0xe4f1, 0x11d3, {0xbc, 0x22, 0x00, 0x80, 0xc7, 0x3c, 0x88, 0x81}};
  struct Case {
    const char16_t *Text;
    EFI_STATUS Status;
  } cases[] = {
      {u"8868e871-e4f1-11d3-bc22-0080c73c8881", EFI_SUCCESS},
      {u"8868E871-E4F1-11D3-BC22-0080C73C8881", EFI_SUCCESS},
      {u"{8868e871-e4f1-11d3-bc22-0080c73c8881}", EFI_INVALID_PARAMETER},
      {u"8868e871-e4f1-11d3-bc22-0080c73c888", EFI_INVALID_PARAMETER},
      {u"", EFI_INVALID_PARAMETER},
      {u"8868x871-e4f1-11d3-bc22-0080c73c8881", EFI_INVALID_PARAMETER},
  };
  for (const Case &c : cases) {
    // Zeroed for each case, so a match cannot come from the GUID parsed before.
    EFI_GUID guid = {};
    EXPECT_EQ(ParseGuidText((const CHAR16 *)c.Text, &guid), c.Status) << test_text::Utf8(c.Text);
    if (c.Status == EFI_SUCCESS) EXPECT_EQ(0, memcmp(&guid, &acpi20, sizeof guid)) << test_text::Utf8(c.Text);
  }
  EXPECT_EQ(ParseGuidText(NULL, NULL), EFI_INVALID_PARAMETER);
  // The last sixteen digits are taken as they come: 'g' is 16 - 1 beyond F.
  EFI_GUID guid = {};
  // The fourth group fills Data4[0] and [1], the last group Data4[2] to [7]. ASSERT stops here on
  // failure, as the fields below would mean nothing.
  ASSERT_EQ(ParseGuidText(u"00000001-0002-0003-0g04-050607080900", &guid), EFI_SUCCESS);
  EXPECT_EQ(guid.Data1, 1u);
  EXPECT_EQ(guid.Data2, 2u);
  EXPECT_EQ(guid.Data3, 3u);
  EXPECT_EQ(guid.Data4[0], (UINT8)((0 << 4) + HexCharNibble(u'g')));
  EXPECT_EQ(guid.Data4[1], 0x04);
  EXPECT_EQ(guid.Data4[7], 0x00);
}

// Only the part after the last backslash or colon counts towards the length: "x:" with 255
// characters passes at 257 in total, and one more fails. An empty last part fails as well.
TEST(FileNamePassesRules, LastPartAndCharacters) {
  const std::u16string name255(255, u'n'), name256(256, u'n');
  struct Case {
    std::u16string Name;
    bool Passes;
  } cases[] = {
      {u"fs0:\\dir\\a.txt", true}, {u"fs0:\\dir\\", false}, {u"a*b", false}, {u"", false},
      {u"x:" + name255, true},      {u"x:" + name256, false}, {u"a\x1f", false}, {u"dir\\a|b", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(FileNamePassesRules((const CHAR16 *)c.Name.c_str()) != FALSE, c.Passes) << test_text::Utf8(c.Name);
}

TEST_F(RoutinesTest, ClearScreenRowKeepsTheBottomRightCellAtAnyWidth) {
  struct Case {
    // Blanks equals LastCol except when Row is LastRow, where it is one less: 80 gives 79. A
    // character written to the bottom right cell can scroll the console.
    UINTN Row, LastCol, LastRow, Blanks;
  } cases[] = {{3, 80, 25, 80}, {25, 80, 25, 79}, {0, 80, 25, 80}, {2, 250, 60, 250}, {60, 250, 60, 249}};
  for (const Case &c : cases) {
    State->StdOutText.clear();
    ClearScreenRow(c.Row, c.LastCol, c.LastRow);
    EXPECT_EQ(State->StdOutText, std::u16string(c.Blanks, u' ')) << c.Row << " of " << c.LastRow;
  }
}

}  // namespace
}  // namespace debug1_test
