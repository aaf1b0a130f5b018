// Numbers typed by the user: radix choice, blanks, overflow, refusals.
#include <gtest/gtest.h>

#include "support/number.h"

namespace {

// Checks how typed text becomes a number, from the strict scanner with its yes-or-no check down to
// the shape test, the two radix scanners and single digits. The main table runs each text through
// ShellScanNumber and ShellScanNumberCheck, which have to agree. The smaller tests then fix where
// the functions differ, such as on empty text, a sign or a missing output pointer. This constant
// is loaded into the output before each scan of the table, so a row can tell a value that was
// written from one left alone.
constexpr UINT64 Untouched = 0xDEADBEEF;

struct ScanCase {
  const char16_t *Text;
  BOOLEAN ForceHex;
  BOOLEAN StopAtSpace;
  EFI_STATUS Status;
  UINT64 Value;  // expected *Value (Untouched: not written)
};

TEST(ShellScanNumber, Table) {
  // StopAtSpace governs blanks on both sides: with it "  42" is read as 42 and "12 34" as 12,
  // without it both are refused. ForceHex changes only the radix, so "19" gives 19 or 0x19, which
  // is 25. The largest value that fits is 2^64 - 1, or sixteen F digits.
  const ScanCase cases[] = {
      {u"0x1f", FALSE, FALSE, EFI_SUCCESS, 31},
      {u"0X1F", FALSE, FALSE, EFI_SUCCESS, 31},
      {u"1F", FALSE, FALSE, EFI_SUCCESS, 31},  // no decimal number: read as hexadecimal
      {u"19", FALSE, FALSE, EFI_SUCCESS, 19},
      {u"19", TRUE, FALSE, EFI_SUCCESS, 0x19},
      {u"  42", FALSE, TRUE, EFI_SUCCESS, 42},
      {u"  42", FALSE, FALSE, EFI_INVALID_PARAMETER, Untouched},
      {u"12 34", FALSE, TRUE, EFI_SUCCESS, 12},
      {u"0x12 34", FALSE, TRUE, EFI_SUCCESS, 0x12},
      {u"12 34", FALSE, FALSE, EFI_INVALID_PARAMETER, Untouched},
      {u"0x", FALSE, FALSE, EFI_SUCCESS, 0},
      {u"0", FALSE, FALSE, EFI_SUCCESS, 0},
      {u"007", FALSE, FALSE, EFI_SUCCESS, 7},
      {u"00x1F", FALSE, FALSE, EFI_SUCCESS, 31},  // the prefix after leading zeros still means hexadecimal
      {u"12z", FALSE, FALSE, EFI_INVALID_PARAMETER, Untouched},
      {u"xyz", TRUE, FALSE, EFI_INVALID_PARAMETER, Untouched},
      {u"x12", FALSE, FALSE, EFI_INVALID_PARAMETER, Untouched},
      {u"abc", FALSE, FALSE, EFI_SUCCESS, 0xABC},
      {u"g", TRUE, FALSE, EFI_INVALID_PARAMETER, Untouched},
      {u"", FALSE, FALSE, EFI_INVALID_PARAMETER, Untouched},
      {u"   ", FALSE, TRUE, EFI_INVALID_PARAMETER, Untouched},
      // No sign is read: a negative text is refused, never turned into 0.
      {u"-5", FALSE, FALSE, EFI_INVALID_PARAMETER, Untouched},
      {u"-0x10", FALSE, FALSE, EFI_INVALID_PARAMETER, Untouched},
      {u" -5", FALSE, TRUE, EFI_INVALID_PARAMETER, Untouched},
      // 64-bit limits: the largest value fits, one more overflows (value 0).
      {u"18446744073709551615", FALSE, FALSE, EFI_SUCCESS, ~0ull},
      {u"18446744073709551616", FALSE, FALSE, EFI_DEVICE_ERROR, 0},
      {u"99999999999999999999", FALSE, FALSE, EFI_DEVICE_ERROR, 0},
      {u"0xFFFFFFFFFFFFFFFF", FALSE, FALSE, EFI_SUCCESS, ~0ull},
      {u"0x10000000000000000", FALSE, FALSE, EFI_DEVICE_ERROR, 0},
      {u"000000000000000000000000001", FALSE, FALSE, EFI_SUCCESS, 1},  // zeros never count toward overflow
  };
  for (const ScanCase &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::u16string(c.Text)));
    // Set again for each row, so that a value from the row before cannot pass for a fresh result.
    UINT64 value = Untouched;
    EXPECT_EQ(ShellScanNumber(c.Text, &value, c.ForceHex, c.StopAtSpace), c.Status);
    // There are three outcomes: success stores the number, refused text leaves the output alone
    // and overflow stores 0.
    EXPECT_EQ(value, c.Value);
    // The check answers exactly when the scan would succeed.
    EXPECT_EQ(ShellScanNumberCheck(c.Text, c.ForceHex, c.StopAtSpace), c.Status == EFI_SUCCESS);
  }
}

TEST(ShellScanNumber, WithoutValueReportsNotFoundForANumber) {
  // The text is still judged without an output pointer: a good number gives EFI_NOT_FOUND, while
  // bad text and overflow keep their own status.
  EXPECT_EQ(ShellScanNumber(u"10", NULL, FALSE, FALSE), EFI_NOT_FOUND);
  EXPECT_EQ(ShellScanNumber(u"zz", NULL, FALSE, FALSE), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ShellScanNumber(u"18446744073709551616", NULL, FALSE, FALSE), EFI_DEVICE_ERROR);
  EXPECT_EQ(ShellScanNumber(NULL, NULL, FALSE, FALSE), EFI_INVALID_PARAMETER);
}

TEST(ShellScanNumberCheck, HexadecimalWords) {
  EXPECT_TRUE(ShellScanNumberCheck(u"7", TRUE, FALSE));
  EXPECT_TRUE(ShellScanNumberCheck(u"abc", TRUE, FALSE));
  EXPECT_FALSE(ShellScanNumberCheck(u"xyz", TRUE, FALSE));
}

TEST(ShellNumberValue, DecimalFirstThenHexadecimal) {
  struct {
    // All ones is the answer for text that is refused or overflows, so a caller cannot tell it
    // from the largest number. "1F" fails as decimal and is then read as 31, and "12 34" stops at
    // the blank.
    const char16_t *Text;
    UINTN Value;
  } cases[] = {
      {u"10", 10},     {u"0x10", 16},         {u"1F", 31},        {u"1A", 26},
      {u"12 34", 12},  {u"zz", ~(UINTN)0},    {u"", ~(UINTN)0},   {u"-1", ~(UINTN)0},
      {u"18446744073709551616", ~(UINTN)0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::u16string(c.Text)));
    EXPECT_EQ(ShellNumberValue(c.Text), c.Value);
  }
  EXPECT_EQ(ShellNumberValue(NULL), ~(UINTN)0);
}

TEST(IsNumberText, ShapeOnly) {
  // Empty text passes the shape test although ShellScanNumber refuses it, so a caller cannot take
  // a TRUE here as proof of a number.
  EXPECT_TRUE(IsNumberText(u"", FALSE, FALSE));
  EXPECT_TRUE(IsNumberText(u"-12", FALSE, FALSE));  // the shape allows one sign; the scanners do not
  EXPECT_FALSE(IsNumberText(u"--12", FALSE, FALSE));
  EXPECT_FALSE(IsNumberText(u"1F", FALSE, FALSE));
  EXPECT_TRUE(IsNumberText(u"1F", TRUE, FALSE));
  EXPECT_TRUE(IsNumberText(u"0x1F", FALSE, FALSE));
  // With the last argument set, nothing after the blank is looked at.
  EXPECT_TRUE(IsNumberText(u"12 zz", FALSE, TRUE));
  EXPECT_FALSE(IsNumberText(NULL, FALSE, FALSE));
}

TEST(HexTextScan, LoneXWithoutZeroIsZero) {
  // Starts at a value other than 0, so that the 0 below is known to have been written.
  UINT64 value = 7;
  // Without a zero before it the "x" ends the number, so this scanner succeeds with 0, whereas
  // ShellScanNumber refuses "x12".
  EXPECT_EQ(HexTextScan(u"x1F", &value, FALSE), EFI_SUCCESS);
  EXPECT_EQ(value, 0u);
  // Leading tabs and blanks are skipped even with the last argument FALSE.
  EXPECT_EQ(HexTextScan(u"\t 0x1F", &value, FALSE), EFI_SUCCESS);
  EXPECT_EQ(value, 0x1Fu);
  EXPECT_EQ(HexTextScan(NULL, &value, FALSE), EFI_INVALID_PARAMETER);
  // This scanner needs an output pointer and calls a missing one an invalid parameter, not
  // EFI_NOT_FOUND.
  EXPECT_EQ(DecimalTextScan(u"12", NULL, FALSE), EFI_INVALID_PARAMETER);
}

TEST(HexDigitValue, Digits) {
  EXPECT_EQ(HexDigitValue(u'0'), 0u);
  EXPECT_EQ(HexDigitValue(u'9'), 9u);
  EXPECT_EQ(HexDigitValue(u'A'), 10u);
  EXPECT_EQ(HexDigitValue(u'a'), 10u);
  EXPECT_EQ(HexDigitValue(u'f'), 15u);
  EXPECT_TRUE(WCharIsHexDigit(u'F'));
  EXPECT_FALSE(WCharIsHexDigit(u'g'));
  EXPECT_TRUE(WCharZeroToNine(u'5'));
  EXPECT_FALSE(WCharZeroToNine(u'a'));
}

}  // namespace
