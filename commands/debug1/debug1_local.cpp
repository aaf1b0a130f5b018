/*
 * Prints memory as hex dump lines and turns GUID text into its binary form. The dump builds each
 * line in two stack buffers and prints it before starting the next. The GUID parser checks the
 * total length first, because the field scanner copies into a fixed buffer on the strength of that
 * check. No state is kept between calls.
 */
#include "commands/debug1/debug1_local.h"

#include "support/number.h"
#include "support/print.h"
#include "utility/string.h"

namespace debug1_local {

namespace {

constexpr UINTN DumpLineBytes = 16;

CHAR16 UpcaseAsciiLetter(CHAR16 Char) { return (Char >= u'a' && Char <= u'z') ? (CHAR16)(Char - 32) : Char; }

constexpr UINTN GuidTextLength = 36;

// One hex field of the GUID text: from Start up to the next '-' or the end.
[[nodiscard]] EFI_STATUS GuidFieldScan(const CHAR16 *Text, UINTN Start, UINT64 *Value) {
  CHAR16 field[GuidTextLength + 1];
  UINTN length = 0;
  // Cannot overrun field: ParseGuidText admits only 36 characters, and field holds those plus the
  // terminator.
  for (const CHAR16 *p = Text + Start; *p != 0 && *p != u'-'; ++p) field[length++] = *p;
  field[length] = 0;
  return ShellScanNumber(field, Value, TRUE, FALSE);
}

}  // namespace

VOID HexAsciiDump(UINTN Indent, UINTN Offset, UINTN DataSize, const UINT8 *Data) {
  constexpr CHAR8 Digits[] = "0123456789ABCDEF";
  while (DataSize != 0) {
    UINTN count = DataSize < DumpLineBytes ? DataSize : DumpLineBytes;
    CHAR8 hex[DumpLineBytes * 3 + 1];
    CHAR8 text[DumpLineBytes + 1];
    for (UINTN k = 0; k < count; ++k) {
      UINT8 byte = Data[k];
      hex[k * 3] = Digits[byte >> 4];
      hex[k * 3 + 1] = Digits[byte & 0xF];
      hex[k * 3 + 2] = k == 7 ? '-' : ' ';
      text[k] = (byte >= 0x20 && byte <= 0x7A) ? (CHAR8)byte : '.';
    }
    // Each byte took three characters, so a full line ends at index 48, the last element of hex.
    hex[count * 3] = 0;
    text[count] = 0;
    // A refused line changes nothing the caller could act on.
    (void)StdOutPrintAt(-1, -1, u"%*a%02X: %-.48a *%a*\r\n", Indent, "", (UINT32)Offset, hex, text);
    Data += count;
    Offset += count;
    DataSize -= count;
  }
}

UINTN HexCharNibble(CHAR16 Char) {
  if (Char >= u'0' && Char <= u'9') return (UINTN)(Char - u'0');
  return (UINTN)UpcaseAsciiLetter(Char) - 55;
}

EFI_STATUS ParseGuidText(const CHAR16 *Text, EFI_GUID *Guid) {
  if (Text == NULL || Guid == NULL || WStrLength(Text) != GuidTextLength) return EFI_INVALID_PARAMETER;
  UINT64 data1 = 0, data2 = 0, data3 = 0;
  EFI_STATUS status = GuidFieldScan(Text, 0, &data1);
  // Fields start just behind the dashes at 8 and 13. Guid is written only after all three scans
  // succeed.
  if (!EFI_ERROR(status)) status = GuidFieldScan(Text, 9, &data2);
  if (!EFI_ERROR(status)) status = GuidFieldScan(Text, 14, &data3);
  if (EFI_ERROR(status)) return status;
  Guid->Data1 = (UINT32)data1;
  Guid->Data2 = (UINT16)data2;
  Guid->Data3 = (UINT16)data3;
  // Indexes of the first digit of each byte pair, stepping over the dash at 23. "A5" at 19 gives
  // (10 << 4) + 5 = 0xA5 in Data4[0].
  constexpr UINTN Pairs[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (UINTN i = 0; i < 8; ++i)
    Guid->Data4[i] = (UINT8)((HexCharNibble(Text[Pairs[i]]) << 4) + HexCharNibble(Text[Pairs[i] + 1]));
  return EFI_SUCCESS;
}

}  // namespace debug1_local
