// The number scanners on any text, checked against a plain model of the
// rules: decimal when the text is a decimal number, hexadecimal otherwise or
// after "0x", no sign, overflow an error.

#include <cstdint>
#include <optional>
#include <string>

#include "fuzz/common/machine.h"
#include "support/number.h"

namespace {

bool IsHex(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }
bool IsDec(char16_t c) { return c >= u'0' && c <= u'9'; }
// Expects a character IsHex accepts. Setting bit 0x20 folds upper case onto lower, so 'F' (0x46)
// becomes 'f' (0x66) and gives 5 + 10 = 15.
unsigned Digit(char16_t c) { return IsDec(c) ? c - u'0' : (c | 0x20) - u'a' + 10; }

struct Model {
  EFI_STATUS Status;
  UINT64 Value;
};

// Digits in the radix, or overflow.
Model Fold(const std::u16string &digits, unsigned radix) {
  // The sum is at most UINT64_MAX before a digit is added, so one more step in radix 16 still fits
  // 128 bits and the overflow shows at that digit instead of wrapping.
  unsigned __int128 value = 0;
  for (char16_t c : digits) {
    value = value * radix + Digit(c);
    if (value > UINT64_MAX) return {EFI_DEVICE_ERROR, 0};
  }
  // No digits at all fold to 0 with success, which makes a bare "0x" a valid zero.
  return {EFI_SUCCESS, static_cast<UINT64>(value)};
}

// The whole text must be the number (no blanks anywhere).
Model Expected(const std::u16string &text, bool forceHex) {
  if (text.empty() || text[0] == u'-') return {EFI_INVALID_PARAMETER, 0};
  // The index of the first character that is not '0', so any run of zeros may stand before the x:
  // "00x1F" gives 2 and leaves "1F". "x1F" gives 0 and is no prefix; "000" gives npos and falls
  // through to the plain digits.
  size_t zeros = text.find_first_not_of(u'0');
  if (zeros != std::u16string::npos && zeros > 0 && (text[zeros] == u'x' || text[zeros] == u'X')) {
    std::u16string digits = text.substr(zeros + 1);
    for (char16_t c : digits)
      if (!IsHex(c)) return {EFI_INVALID_PARAMETER, 0};
    return Fold(digits, 16);
  }
  bool decimal = true, hex = true;
  for (char16_t c : text) {
    decimal = decimal && IsDec(c);
    hex = hex && IsHex(c);
  }
  // Forcing matters for texts valid in both radixes: "10" is 10 here but 16 when forced, while
  // "1F" is hexadecimal either way.
  if (decimal && !forceHex) return Fold(text, 10);
  if (hex) return Fold(text, 16);
  return {EFI_INVALID_PARAMETER, 0};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const bool forceHex = data[0] & 1, stopAtSpace = data[0] & 2, wide = data[0] & 4;
  std::u16string text = wide ? fuzz::Wide(data + 1, size - 1) : fuzz::Narrow(data + 1, size - 1);
  const CHAR16 *t = text.c_str();

  // A marker that shows whether a refused scan touched its output.
  UINT64 value = 0x5A5A;
  EFI_STATUS status = ShellScanNumber(t, &value, forceHex, stopAtSpace);
  if (ShellScanNumberCheck(t, forceHex, stopAtSpace) != (status == EFI_SUCCESS))
    fuzz::Fail("ShellScanNumberCheck disagrees with ShellScanNumber");
  if (status == EFI_INVALID_PARAMETER && value != 0x5A5A) fuzz::Fail("a refused number wrote its value");
  // The model has no notion of stopping at a blank, so it judges whole-text scans alone. An
  // overflow is compared by value too: the scanner must have stored 0.
  if (!stopAtSpace) {
    Model want = Expected(text, forceHex);
    if (status != want.Status || (status != EFI_INVALID_PARAMETER && value != want.Value))
      fuzz::Fail("ShellScanNumber gave status " + std::to_string(status) + " value " + std::to_string(value) +
                 ", the model " + std::to_string(want.Status) + " value " + std::to_string(want.Value));
  }
  UINT64 scanned = 0;
  (void)HexTextScan(t, &scanned, stopAtSpace);
  (void)DecimalTextScan(t, &scanned, stopAtSpace);
  (void)IsNumberText(t, forceHex, stopAtSpace);
  UINTN number = ShellNumberValue(t);
  if (number != ~(UINTN)0 && ShellScanNumber(t, nullptr, !IsNumberText(t, FALSE, TRUE), TRUE) != EFI_NOT_FOUND)
    fuzz::Fail("ShellNumberValue gave a value for no number");
  return 0;
}
