/*
 * Turns typed text into 64-bit numbers in two stages: IsNumberText judges the shape, then
 * HexTextScan or DecimalTextScan computes the value. ShellScanNumber joins them, trying the
 * decimal shape first and the hexadecimal one when that fails. The scanners stop without an error
 * at the first character that is no digit, so the shape test has to come before them.
 */
#include "support/number.h"

#include "utility/math.h"
#include "utility/string.h"

namespace {

constexpr UINT64 MaxUint64 = ~(UINT64)0;

BOOLEAN IsBlank(CHAR16 c) { return c == u' '; }

// The first character after the blanks, tabs and zeros that both scanners skip.
const CHAR16 *SkipLead(const CHAR16 *Text) {
  while (*Text == u' ' || *Text == u'\t') ++Text;
  while (*Text == u'0') ++Text;
  return Text;
}

}  // namespace

BOOLEAN WCharIsHexDigit(CHAR16 Char) {
  return (Char >= u'0' && Char <= u'9') || (Char >= u'A' && Char <= u'F') || (Char >= u'a' && Char <= u'f');
}

BOOLEAN WCharZeroToNine(CHAR16 Char) { return WCharIsDigit(Char); }

UINTN HexDigitValue(CHAR16 Char) {
  if (WCharIsDigit(Char)) return (UINTN)(Char - u'0');
  // 'A' is 65 and gives 10; 'f' becomes 'F', 70, and gives 15.
  return (UINTN)WCharUpper(Char) - 55;
}

BOOLEAN IsNumberText(const CHAR16 *Text, BOOLEAN ForceHex, BOOLEAN StopAtSpace) {
  if (Text == NULL) return FALSE;
  BOOLEAN hex = ForceHex;
  const CHAR16 *p = Text;
  if (*p == u'-') ++p;
  const CHAR16 *digits = p;
  while (*p == u'0') ++p;
  if (*p == u'x' || *p == u'X') {
    // The x needs a zero right before it: "00x1F" passes, "x1F" does not. Testing p against digits
    // first keeps p[-1] inside the digits.
    if (p == digits || p[-1] != u'0') return FALSE;
    hex = TRUE;
    ++p;
  }
  for (; *p != 0; ++p) {
    if (StopAtSpace && IsBlank(*p)) break;
    if (hex ? !WCharIsHexDigit(*p) : !WCharIsDigit(*p)) return FALSE;
  }
  return TRUE;
}

[[nodiscard]] EFI_STATUS HexTextScan(const CHAR16 *Text, UINT64 *Value, BOOLEAN StopAtSpace) {
  if (Text == NULL || Value == NULL) return EFI_INVALID_PARAMETER;
  const CHAR16 *start = Text;
  const CHAR16 *p = SkipLead(Text);
  if (*p == u'x' || *p == u'X') {
    if (p == start || p[-1] != u'0') {
      *Value = 0;
      return EFI_SUCCESS;
    }
    ++p;
  }
  if (StopAtSpace)
    while (IsBlank(*p)) ++p;
  UINT64 value = 0;
  for (; WCharIsHexDigit(*p); ++p) {
    UINTN digit = HexDigitValue(*p);
    // Tested before the shift, so nothing wraps: 0x0FFFFFFFFFFFFFFF still takes a digit F,
    // 0x1000000000000000 takes no further digit.
    if (value > Shr64(MaxUint64 - digit, 4)) return EFI_DEVICE_ERROR;
    value = Shl64(value, 4) + digit;
  }
  *Value = value;
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS DecimalTextScan(const CHAR16 *Text, UINT64 *Value, BOOLEAN StopAtSpace) {
  if (Text == NULL || Value == NULL) return EFI_INVALID_PARAMETER;
  const CHAR16 *p = SkipLead(Text);
  if (StopAtSpace)
    while (IsBlank(*p)) ++p;
  UINT64 value = 0;
  for (; WCharIsDigit(*p); ++p) {
    UINTN digit = (UINTN)(*p - u'0');
    // With 1844674407370955161 read so far, a 5 gives the largest 64-bit value; for a 6 the limit
    // drops to 1844674407370955160 and the scan fails.
    if (value > Div64By32(MaxUint64 - digit, 10)) return EFI_DEVICE_ERROR;
    value = Mul64By32(value, 10) + digit;
  }
  *Value = value;
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS ShellScanNumber(const CHAR16 *Text, UINT64 *Value, BOOLEAN ForceHex, BOOLEAN StopAtSpace) {
  if (!IsNumberText(Text, ForceHex, StopAtSpace)) {
    // "1F" is no decimal, so it is tried as hexadecimal and read as 31; "10" stays decimal.
    if (ForceHex || !IsNumberText(Text, TRUE, StopAtSpace)) return EFI_INVALID_PARAMETER;
    ForceHex = TRUE;
  }
  // With StopAtSpace a leading blank ends the first shape test at once, so the text after the
  // blanks is tested again.
  const CHAR16 *rest = Text;
  while (IsBlank(*rest)) ++rest;
  // The scanners read no sign: a negative text would come out as 0.
  if (*rest == 0 || *rest == u'-' || !IsNumberText(rest, ForceHex, StopAtSpace)) return EFI_INVALID_PARAMETER;

  // "0x" after leading zeros ("00x1F") is hexadecimal too, not a decimal 0.
  const CHAR16 *afterZeros = rest;
  while (*afterZeros == u'0') ++afterZeros;
  BOOLEAN prefixed = afterZeros != rest && (*afterZeros == u'x' || *afterZeros == u'X');

  UINT64 value = 0;
  EFI_STATUS status = (ForceHex || prefixed) ? HexTextScan(rest, &value, StopAtSpace)
                                             : DecimalTextScan(rest, &value, StopAtSpace);
  if (Value == NULL) return EFI_ERROR(status) ? status : EFI_NOT_FOUND;
  *Value = EFI_ERROR(status) ? 0 : value;
  return status;
}

BOOLEAN ShellScanNumberCheck(const CHAR16 *Text, BOOLEAN ForceHex, BOOLEAN StopAtSpace) {
  return ShellScanNumber(Text, NULL, ForceHex, StopAtSpace) == EFI_NOT_FOUND;
}

UINTN ShellNumberValue(const CHAR16 *Text) {
  BOOLEAN forceHex = !IsNumberText(Text, FALSE, TRUE);
  UINT64 value = 0;
  if (EFI_ERROR(ShellScanNumber(Text, &value, forceHex, TRUE))) return ~(UINTN)0;
  // Where UINTN has 32 bits, a larger value is refused here instead of being cut short.
  if (value > (UINT64)(~(UINTN)0)) return ~(UINTN)0;
  return (UINTN)value;
}
