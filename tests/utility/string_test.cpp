// UCS-2 and 8-bit strings, characters and number parsers.
#include <gtest/gtest.h>

#include <string>

#include "utility/string.h"

namespace {

// Fixes the exact results of the string, character and number functions: returned pointers, the
// cells written past the text, and the signs and sometimes the values of comparisons. Buffers are
// often filled with '#' first, so a cell that should have been left alone can be told from a NUL.
// Number parsing runs mainly as two tables of ParseCase rows, one for decimal and one for
// hexadecimal.
TEST(WStr, LengthBytesCopyAppend) {
  EXPECT_EQ(WStrLength(u""), 0u);
  EXPECT_EQ(WStrLength(u"abc"), 3u);
  EXPECT_EQ(WStrBytes(u"abc"), 8u);
  EXPECT_EQ(WStrBytes(u""), 2u);

  CHAR16 buffer[16];
  EXPECT_EQ(WStrCopy(buffer, u"ab"), buffer);
  EXPECT_EQ(std::u16string(buffer), u"ab");
  EXPECT_EQ(WStrAppend(buffer, u"cd"), buffer);
  EXPECT_EQ(std::u16string(buffer), u"abcd");
}

TEST(WStr, CopyNFillsOrLeavesUnterminated) {
  CHAR16 buffer[8];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  WStrCopyN(buffer, u"abc", 5);
  // Five cells are written, three characters and two NULs. The explicit length of 6 is needed
  // because a plain conversion would stop at the first NUL.
  EXPECT_EQ(std::u16string(buffer, 6), std::u16string(u"abc\0\0#", 6));

  std::fill(std::begin(buffer), std::end(buffer), u'#');
  // With a count below the source length no NUL is written, so the result may only be read by
  // count.
  WStrCopyN(buffer, u"abc", 2);
  EXPECT_EQ(std::u16string(buffer, 3), u"ab#");

  std::fill(std::begin(buffer), std::end(buffer), u'#');
  WStrCopyN(buffer, u"abc", 0);
  EXPECT_EQ(buffer[0], u'#');
}

TEST(WStr, AppendNTerminatesAtOldLengthPlusN) {
  CHAR16 buffer[16];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  WStrCopy(buffer, u"xy");
  // The NUL lands at index 2 + 3 = 5, so the buffer needs the old length plus N plus one cells.
  WStrAppendN(buffer, u"abcdef", 3);
  EXPECT_EQ(std::u16string(buffer), u"xyabc");
  EXPECT_EQ(buffer[6], u'#');

  // A shorter source: the rest of the N cells and the terminator are NUL.
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  WStrCopy(buffer, u"xy");
  WStrAppendN(buffer, u"a", 3);
  EXPECT_EQ(std::u16string(buffer, 7), std::u16string(u"xya\0\0\0#", 7));
}

TEST(WStr, CompareIsUnsignedAndPrefixSortsFirst) {
  EXPECT_EQ(WStrCompare(u"abc", u"abc"), 0);
  EXPECT_LT(WStrCompare(u"ab", u"abc"), 0);
  EXPECT_GT(WStrCompare(u"abc", u"ab"), 0);
  EXPECT_EQ(WStrCompare(u"a", u"b"), -1);
  EXPECT_GT(WStrCompare(u"\uFFFF", u"a"), 0);  // unsigned 16-bit
  // The result is the difference of the first unequal characters, 0xFFFF - 1 = 0xFFFE, which needs
  // a signed type wider than 16 bits.
  EXPECT_EQ(WStrCompare(u"\uFFFF", u"\u0001"), 0xFFFE);

  EXPECT_EQ(WStrCompareN(u"ab", u"abc", 2), 0);
  EXPECT_LT(WStrCompareN(u"ab", u"abc", 3), 0);
  EXPECT_EQ(WStrCompareN(u"x", u"y", 0), 0);
  EXPECT_GT(WStrCompareN(u"abd", u"abc", 3), 0);
}

TEST(WStr, Find) {
  const CHAR16 *s = u"hello world";
  EXPECT_EQ(WStrFind(s, u"world"), s + 6);
  EXPECT_EQ(WStrFind(s, u"o"), s + 4);
  EXPECT_EQ(WStrFind(s, u""), s);
  EXPECT_EQ(WStrFind(s, u"worlds"), nullptr);
  EXPECT_EQ(WStrFind(u"ab", u"abc"), nullptr);
  const CHAR16 *t = u"aaab";
  // The match at t fails on its third character; the search has to go on at t + 1, since skipping
  // the compared part would miss it.
  EXPECT_EQ(WStrFind(t, u"aab"), t + 1);
}

TEST(WChar, UpperAndDigitAreAsciiOnly) {
  EXPECT_EQ(WCharUpper(u'a'), u'A');
  EXPECT_EQ(WCharUpper(u'z'), u'Z');
  EXPECT_EQ(WCharUpper(u'A'), u'A');
  EXPECT_EQ(WCharUpper(u'\u00e9'), u'\u00e9');
  EXPECT_EQ(WCharUpper(u'5'), u'5');
  // The character right after u'z', so the upper end of the range is tested.
  EXPECT_EQ(WCharUpper(u'{'), u'{');
  EXPECT_TRUE(WCharIsDigit(u'0'));
  EXPECT_TRUE(WCharIsDigit(u'9'));
  EXPECT_FALSE(WCharIsDigit(u'a'));
  EXPECT_FALSE(WCharIsDigit(u'\u0660'));  // Arabic-Indic zero
}

TEST(WStr, NarrowKeepsLowBytes) {
  CHAR8 buffer[8];
  std::fill(std::begin(buffer), std::end(buffer), '#');
  // U+0142 is cut to its low byte 0x42, which is 'B'.
  EXPECT_EQ(WStrNarrowInto(u"a\u0142c", buffer), buffer);
  EXPECT_EQ(std::string(buffer, 4), std::string("aBc\0", 4));
  EXPECT_EQ(buffer[4], '#');
}

TEST(Str8, LengthCopyFind) {
  EXPECT_EQ(Str8Length(""), 0u);
  EXPECT_EQ(Str8Length("abc"), 3u);
  EXPECT_EQ(Str8Bytes("abc"), 4u);
  CHAR8 buffer[8];
  EXPECT_EQ(Str8Copy(buffer, "xyz"), buffer);
  EXPECT_STREQ(buffer, "xyz");
  const CHAR8 *s = "en-US;fr";
  EXPECT_EQ(Str8Find(s, ";fr"), s + 5);
  EXPECT_EQ(Str8Find(s, ""), s);
  EXPECT_EQ(Str8Find(s, "de"), nullptr);
  EXPECT_EQ(Str8Find("fr", "fra"), nullptr);
}

TEST(Str8, CompareNTakesBytesAsSigned) {
  EXPECT_EQ(Str8CompareN("abc", "abd", 2), 0);
  EXPECT_LT(Str8CompareN("abc", "abd", 3), 0);
  EXPECT_LT(Str8CompareN("ab", "abc", 5), 0);
  EXPECT_EQ(Str8CompareN("a", "b", 0), 0);
  EXPECT_LT(Str8CompareN("\x80", "\x7F", 1), 0);
  // Bytes are signed, unlike the wide compare: 0x80 counts as -128, giving -255.
  EXPECT_EQ(Str8CompareN("\x80", "\x7F", 1), -128 - 127);
}

TEST(Char8, Classes) {
  for (char c : std::string("0123456789abcdefABCDEF")) EXPECT_TRUE(Char8IsHexDigit(c)) << c;
  // Mostly the neighbours of the valid ranges, such as '/' before '0', ':' after '9' and '@'
  // before 'A'.
  for (char c : std::string("gG/:@`xX ")) EXPECT_FALSE(Char8IsHexDigit(c)) << c;
  EXPECT_TRUE(Char8IsDigit('7'));
  EXPECT_FALSE(Char8IsDigit('a'));
  EXPECT_EQ(Char8Upper('q'), 'Q');
  EXPECT_EQ(Char8Upper('Q'), 'Q');
  EXPECT_EQ(Char8Upper('1'), '1');
  EXPECT_EQ(Char8HexValue('0'), 0u);
  EXPECT_EQ(Char8HexValue('9'), 9u);
  EXPECT_EQ(Char8HexValue('a'), 10u);
  EXPECT_EQ(Char8HexValue('F'), 15u);
}

struct ParseCase {
  const CHAR8 *Text;
  UINTN Value;
};
// Names the case by its text, not by its bytes (which hold a pointer).
void PrintTo(const ParseCase &c, std::ostream *os) { *os << '"' << c.Text << '"'; }

// Leading blanks and zeros are skipped and reading stops at the first character that is no digit:
// "  0042x" gives 42. A minus sign is such a character, so "-5" gives 0.
class ParseDecimal : public ::testing::TestWithParam<ParseCase> {};
TEST_P(ParseDecimal, Value) { EXPECT_EQ(Str8ParseDecimal(GetParam().Text), GetParam().Value) << GetParam().Text; }
INSTANTIATE_TEST_SUITE_P(Str8, ParseDecimal,
                         ::testing::Values(ParseCase{"  0042x", 42}, ParseCase{"\t7", 7}, ParseCase{"", 0},
                                           ParseCase{"abc", 0}, ParseCase{"000", 0}, ParseCase{"12 34", 12},
                                           ParseCase{"-5", 0}, ParseCase{"4294967295", 4294967295u}));

// An x is taken as a prefix only after a zero: "0x1f" gives 31 and "\t00x10" gives 16, but "x1F"
// stops at once and gives 0.
class ParseHex : public ::testing::TestWithParam<ParseCase> {};
TEST_P(ParseHex, Value) { EXPECT_EQ(Str8ParseHex(GetParam().Text), GetParam().Value) << GetParam().Text; }
INSTANTIATE_TEST_SUITE_P(Str8, ParseHex,
                         ::testing::Values(ParseCase{"0x1f", 31}, ParseCase{"001F", 31}, ParseCase{" x1F", 0},
                                           ParseCase{"x1F", 0}, ParseCase{"0x", 0}, ParseCase{"0X1A", 26},
                                           ParseCase{"\t00x10", 16}, ParseCase{"ffG", 255},
                                           ParseCase{"FFFFFFFF", 0xFFFFFFFFu}, ParseCase{"", 0}));

TEST(Str8Parse, NoOverflowCheckWrapsAtNativeWidth) {
  // One more than the largest native value wraps to 0.
  if (sizeof(UINTN) == 8) {
    EXPECT_EQ(Str8ParseDecimal("18446744073709551616"), 0u);
    // Seventeen hexadecimal digits stand for 2 to the power 64 plus 1, so the top digit is lost
    // and 1 is left.
    EXPECT_EQ(Str8ParseHex("10000000000000001"), 1u);
  } else {
    EXPECT_EQ(Str8ParseDecimal("4294967296"), 0u);
    EXPECT_EQ(Str8ParseHex("100000001"), 1u);
  }
}

}  // namespace
