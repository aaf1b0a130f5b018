// Name tests the file commands share.
#include <gtest/gtest.h>

#include "support/file_names.h"

namespace {

// Checks a case-blind compare that returns null for a match or a pointer into its first argument,
// and two predicates that tell dot entries and colons in a name.
TEST(FileNames, FirstMismatchIgnoresTheCaseOfLetters) {
  const CHAR16 *a = u"FS0:\\Dir";
  // The limit of 8 covers just "FS0:\Dir", so the second text's extra "\x" is not compared.
  EXPECT_EQ(WStrFirstMismatchNoCase(a, u"fs0:\\dir\\x", 8), nullptr);
  const CHAR16 *b = u"fs0:\\abc";
  EXPECT_EQ(WStrFirstMismatchNoCase(b, u"FS0:\\ABD", 8), b + 7);
  EXPECT_EQ(WStrFirstMismatchNoCase(b, u"FS0:\\ABD", 7), nullptr);
}

TEST(FileNames, DotEntriesAndColons) {
  struct Case {
    const CHAR16 *Name;
    bool Dot, Colon;
  };
  const Case cases[] = {
      {u".", true, false},     {u"..", true, false},      {u"...", false, false}, {u".a", false, false},
      {u"", false, false},     {u"fs0:", false, true},    {u"a:\\..", false, true}, {nullptr, false, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(PathIsDotEntry(c.Name) != FALSE, c.Dot);
    EXPECT_EQ(PathHasColon(c.Name) != FALSE, c.Colon);
  }
}

}  // namespace
