// Unicode collation: compare, wild cards, case mapping, FAT names.
#include "host/services/collation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/storage/storage_internal.h"
#include "host/text/text.h"
#include "tests/common/text.h"

namespace {

using host::services::CollationLower;
using host::services::CollationUpper;

using test_text::Utf8;

// The tests call the collation protocol through its function pointers, as a UEFI program would,
// mostly from tables of cases that name the failing input. They pin down one notion of case for
// comparing, pattern matching and case mapping, and require it to agree with the folding the
// storage code applies to file names. The FAT conversions are checked for what they write and also
// for what they leave alone. The protocol is a shared object that the fixture only looks up, so
// there is nothing to set up or release.
class CollationProtocolTest : public ::testing::Test {
 protected:
  EFI_UNICODE_COLLATION2_PROTOCOL *C = host::services::CollationProtocol();

  // StriColl promises only the sign of its result, so the value is reduced to -1, 0 or 1 before it
  // is compared.
  int Sign(const char16_t *a, const char16_t *b) {
    INTN r = C->StriColl(C, a, b);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
  }
};

TEST_F(CollationProtocolTest, StriCollIgnoresCase) {
  struct Case {
    const char16_t *A;
    const char16_t *B;
    int Sign;
  } cases[] = {
      {u"abc", u"ABC", 0},
      {u"Fs0:", u"fS0:", 0},
      {u"", u"", 0},
      {u"abc", u"abd", -1},
      {u"b", u"A", 1},
      {u"ab", u"abc", -1},
      {u"abc", u"ab", 1},
      {u"\u00c4\u00d6\u00dc", u"\u00e4\u00f6\u00fc", 0},
      {u"\u0178", u"\u00ff", 0},
      {u"\u0141\u0179", u"\u0142\u017a", 0},
      {u"\u03a9\u0416", u"\u03c9\u0436", 0},
      // '_' sits between the cases in code order; folding to upper puts it after letters.
      {u"a", u"_", -1},
      {u"A", u"_", -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Utf8(c.A) + " / " + Utf8(c.B));
    EXPECT_EQ(Sign(c.A, c.B), c.Sign);
    // Swapping the arguments must flip the sign, so each row also checks that the order is
    // consistent.
    EXPECT_EQ(Sign(c.B, c.A), -c.Sign);
  }
  // A null string is accepted and sorts as one without characters.
  EXPECT_EQ(Sign(nullptr, u""), 0);
  EXPECT_EQ(Sign(nullptr, u"a"), -1);
}

TEST_F(CollationProtocolTest, MetaiMatchWildCardsAndSets) {
  struct Case {
    const char16_t *String;
    const char16_t *Pattern;
    bool Match;
  } cases[] = {
      {u"file.txt", u"*.TXT", true},
      {u"file.txt", u"*.nsh", false},
      {u"", u"*", true},
      {u"", u"", true},
      {u"a", u"", false},
      {u"", u"?", false},
      {u"abc", u"a?c", true},
      {u"ac", u"a?c", false},
      {u"abc", u"a*", true},
      {u"mississippi", u"m*iss*ppi", true},
      {u"mississippi", u"m*iss*ppx", false},
      {u"abcabc", u"*bc", true},
      {u"abcabd", u"*bc", false},
      {u"a", u"**?**", true},
      // Sets and ranges, without regard to case.
      {u"b", u"[abc]", true},
      {u"B", u"[abc]", true},
      {u"d", u"[abc]", false},
      {u"fs0", u"fs[0-9]", true},
      {u"FS7", u"fs[0-9]", true},
      {u"fsA", u"fs[0-9]", false},
      {u"Q", u"[a-z]", true},
      {u"q", u"[A-Z]", true},
      {u"m", u"[a-ce-gx-z]", false},
      {u"F", u"[a-ce-gx-z]", true},
      {u"\u00c9", u"[\u00e0-\u00fe]", true},
      {u"boot.efi", u"*.[eE][fF][iI]", true},
      {u"x1y", u"x[0-9]y", true},
      {u"x10y", u"x[0-9]y", false},
      {u"x10y", u"x[0-9]*y", true},
      // '-' first or last in a set is itself; ']' outside a set is a literal.
      {u"-", u"[-a]", true},
      {u"-", u"[a-]", true},
      {u"b", u"[a-]", false},
      {u"x]", u"x]", true},
      // An empty or unclosed set never matches.
      {u"a", u"[]", false},
      {u"a", u"[abc", false},
      {u"abc", u"*[a", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Utf8(c.String) + " ~ " + Utf8(c.Pattern));
    // Sets may join several ranges: [a-ce-gx-z] is a-c, e-g and x-z, so "m" falls between them
    // while "F" matches through f in e-g.
    EXPECT_EQ(C->MetaiMatch(C, c.String, c.Pattern), c.Match ? TRUE : FALSE);
  }
  EXPECT_EQ(C->MetaiMatch(C, nullptr, u"*"), TRUE);
  EXPECT_EQ(C->MetaiMatch(C, u"a", nullptr), FALSE);
}

// Many stars over a long near-miss: a backtracking matcher that tries every
// split would never finish.
TEST_F(CollationProtocolTest, MetaiMatchStaysFastOnManyStars) {
  // The pattern needs at least 40 letters a and then a b. The text has 4000 a's and no b, so the
  // only mismatch comes at the very end; adding one b turns it into a match.
  std::u16string text(4000, u'a');
  std::u16string pattern;
  for (int i = 0; i < 40; ++i) pattern += u"*a";
  EXPECT_EQ(C->MetaiMatch(C, text.c_str(), (pattern + u"*b").c_str()), FALSE);
  EXPECT_EQ(C->MetaiMatch(C, (text + u"b").c_str(), (pattern + u"*b").c_str()), TRUE);
}

TEST_F(CollationProtocolTest, CaseMappingIsConsistent) {
  // The last letter, dotless i (U+0131), must stay as it is both ways. Its Unicode upper case is
  // I, which lowers to plain i, so mapping it would not lead back.
  char16_t text[] = u"Hello \u00c4\u00e9 \u0178\u0132 \u03a9\u03c3 \u0416\u0451 \u0131";
  C->StrUpr(C, text);
  EXPECT_EQ(std::u16string(text),
            u"HELLO \u00c4\u00c9 \u0178\u0132 \u03a9\u03a3 \u0416\u0401 \u0131");
  C->StrLwr(C, text);
  EXPECT_EQ(std::u16string(text),
            u"hello \u00e4\u00e9 \u00ff\u0133 \u03c9\u03c3 \u0436\u0451 \u0131");
  // There is nothing to compare here; the calls only have to return when given null.
  C->StrUpr(C, nullptr);
  C->StrLwr(C, nullptr);
  // Every pair maps both ways, and upper case agrees with the folding the
  // volumes use for file names.
  for (unsigned u = 1; u <= 0xFFFF; ++u) {
    char16_t c = static_cast<char16_t>(u);
    char16_t up = CollationUpper(c);
    char16_t down = CollationLower(c);
    // If the two disagreed, names that compare equal here could be different files on a volume, or
    // the other way round.
    ASSERT_EQ(up, host::storage::FoldCase(c)) << std::hex << u;
    // A character that changes must come back when mapped the other way, so one without such a
    // partner has to map to itself.
    if (up != c) {
      ASSERT_EQ(CollationLower(up), c) << std::hex << u;
    }
    if (down != c) {
      ASSERT_EQ(CollationUpper(down), c) << std::hex << u;
    }
  }
}

TEST_F(CollationProtocolTest, FatToStrWidensUpToSizeOrNul) {
  CHAR16 out[16];
  C->FatToStr(C, 11, "README  TXT", out);
  EXPECT_EQ(std::u16string(out), u"README  TXT");
  // The size counts input characters; the terminating NUL is written in addition, so the output
  // needs room for size + 1.
  C->FatToStr(C, 4, "ABCDEFGH", out);
  EXPECT_EQ(std::u16string(out), u"ABCD");
  C->FatToStr(C, 8, "AB\0CD", out);
  EXPECT_EQ(std::u16string(out), u"AB");
  // Each byte becomes the character with the same code, so 0xC9 turns into U+00C9.
  const char latin[] = {'C', 'A', 'F', static_cast<char>(0xC9), 0};
  C->FatToStr(C, 8, latin, out);
  EXPECT_EQ(std::u16string(out), u"CAF\u00c9");
  C->FatToStr(C, 0, "X", out);
  EXPECT_EQ(out[0], 0);
}

TEST_F(CollationProtocolTest, StrToFatUpperCasesAndReplaces) {
  // Spaces and dots are dropped without counting as a replacement. A character that has no place
  // in a FAT name becomes '_' and makes the call return TRUE, but only if it is reached before the
  // field is full.
  struct Case {
    const char16_t *Name;
    size_t Size;
    const char *Fat;
    bool Replaced;
  } cases[] = {
      {u"readme.txt", 11, "READMETXT", false},
      {u"my file~1", 11, "MYFILE~1", false},
      {u"a+b,c", 11, "A_B_C", true},
      {u"caf\u00e9", 11, "CAF_", true},
      {u"abcdefgh", 3, "ABC", false},
      {u"ab+", 2, "AB", false},  // the bad character lies past the field
      {u"", 11, "", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Utf8(c.Name));
    char fat[16];
    // The filler shows where writing stopped: the byte after the name must still be '#', so
    // neither a terminator nor padding is written.
    std::memset(fat, '#', sizeof(fat));
    EXPECT_EQ(C->StrToFat(C, c.Name, c.Size, fat), c.Replaced ? TRUE : FALSE);
    size_t n = std::strlen(c.Fat);
    EXPECT_EQ(std::string(fat, n), c.Fat);
    EXPECT_EQ(fat[n], '#') << "wrote past the converted name";
  }
  char fat[4];
  EXPECT_EQ(C->StrToFat(C, nullptr, 4, fat), FALSE);
}

TEST_F(CollationProtocolTest, SupportsEnglish) { EXPECT_STREQ(C->SupportedLanguages, "en"); }

}  // namespace
