// Decimal groups joined by a separator, as the clock commands read them.
#include <gtest/gtest.h>

#include <string>

#include "support/digit_groups.h"

namespace {

// Feeds one table of texts to DigitGroupsCheck, then reads a longer text group by group with
// DigitGroupRead. The check judges a whole text at once, while the reader hands back a pointer
// from which the next call goes on.
TEST(DigitGroups, Check) {
  struct Case {
    const char16_t *Text;
    CHAR16 Separator;
    // Bounds on separators, not on groups: with 2 and 2, "12/31" has too few and "1//2/3" too
    // many. An empty middle group passes, as in "1//3", but a leading separator does not.
    UINTN Min, Max;
    bool Minus, Expected;
  };
  const Case cases[] = {
      {u"12/31/2000", u'/', 2, 2, false, true}, {u"12/31", u'/', 2, 2, false, false},
      {u"1//2/3", u'/', 2, 2, false, false},    {u"1//3", u'/', 2, 2, false, true},
      {u"/1/2", u'/', 2, 2, false, false},      {u"1/2/x", u'/', 2, 2, false, false},
      {u"8-4-97", u'/', 2, 2, false, false},    {u"-5:30", u':', 1, 1, false, false},
      {u"-5:30", u':', 1, 1, true, true},       {u"5", u':', 1, 2, false, false},
      {u"5:30:10", u':', 1, 2, false, true},    {u"5:30:10:1", u':', 1, 2, false, false},
      {u"-", u':', 1, 1, true, false},          {u"", u':', 1, 1, false, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(DigitGroupsCheck(c.Text, c.Separator, c.Min, c.Max, c.Minus), c.Expected)
        << std::string(c.Text, c.Text + std::char_traits<char16_t>::length(c.Text));
}

TEST(DigitGroups, ReadStopsGrowingInsteadOfWrapping) {
  UINT32 value = 0;
  BOOLEAN present = FALSE;
  const CHAR16 *rest = DigitGroupRead(u"0007/99999999999/", u'/', &value, &present);
  EXPECT_TRUE(present);
  EXPECT_EQ(value, 7u);
  // 99999999999 exceeds 32 bits, so the value stops at 0xFFFFFFFF.
  rest = DigitGroupRead(rest, u'/', &value, &present);
  EXPECT_EQ(value, 0xFFFFFFFFu);
  rest = DigitGroupRead(rest, u'/', &value, &present);
  EXPECT_FALSE(present);
  EXPECT_EQ(*rest, 0);
}

}  // namespace
