// Decimal groups joined by a separator.

#include "support/digit_groups.h"

// Checks and reads decimal text split by a separator: one function accepts or rejects the whole
// string, the other takes one group per call and returns where the next one starts.
BOOLEAN DigitGroupsCheck(const CHAR16 *Text, CHAR16 Separator, UINTN MinSeparators, UINTN MaxSeparators,
                         BOOLEAN AllowMinus) {
  if (AllowMinus && *Text == u'-') ++Text;
  if (*Text < u'0' || *Text > u'9') return FALSE;
  UINTN separators = 0;
  for (++Text; *Text != 0; ++Text) {
    if (*Text == Separator) {
      if (++separators > MaxSeparators) return FALSE;
    } else if (*Text < u'0' || *Text > u'9') {
      return FALSE;
    }
  }
  return separators >= MinSeparators;
}

const CHAR16 *DigitGroupRead(const CHAR16 *Text, CHAR16 Separator, UINT32 *Value, BOOLEAN *Present) {
  UINT64 value = 0;
  *Present = FALSE;
  for (; *Text >= u'0' && *Text <= u'9'; ++Text) {
    *Present = TRUE;
    value = value * 10 + (UINT64)(*Text - u'0');
    // Clamping after each digit keeps value small enough that the next multiplication by ten
    // cannot overflow.
    if (value > 0xFFFFFFFFull) value = 0xFFFFFFFFull;
  }
  *Value = (UINT32)value;
  if (*Text == Separator) ++Text;
  return Text;
}
