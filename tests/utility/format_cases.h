/*
 * Pairs format strings with the text they must produce, in a table that a test runner walks by
 * index up to CaseCount. The runner hands its own buffer, size and mode bits to a row's Call
 * together with Format, and Call adds the row's fixed arguments before entering the engine. The
 * text and the returned length are then compared with Expected. Because the modes come from
 * outside, one row serves wide output, 8-bit output and counting alike. The freestanding runner
 * goes straight from _start to the table without running constructors, so rows must stay data the
 * compiler can lay down at build time.
 */
#pragma once
// Formatter cases shared by the host unit tests and the freestanding IA32
// check, so both builds are held to the same text. No standard headers here.

#include "uefi/uefi.h"
#include "utility/print.h"

namespace format_cases {

// Calls the engine with a fixed argument list in the given modes.
using FormatCall = UINTN (*)(VOID *Buffer, UINTN Size, UINTN Modes, const VOID *Format);

// The lambda captures nothing, which is what lets it convert to a plain FormatCall. Arguments can
// therefore name only literals and namespace-scope objects. The casts matter: a variadic call
// passes each value at its own type, so "%ld" needs an INT64 even where UINTN is 4 bytes.
#define ARGS(...) \
  [](VOID *b, UINTN s, UINTN m, const VOID *f) -> UINTN { return FormatWithFlags(b, s, m, f, __VA_ARGS__); }
// Separate from ARGS because an empty argument list there would leave a comma before the closing
// parenthesis.
#define NO_ARGS [](VOID *b, UINTN s, UINTN m, const VOID *f) -> UINTN { return FormatWithFlags(b, s, m, f); }

struct FormatCase {
  // Plain ASCII of at most 63 characters, since the 8-bit run narrows it into a 64-byte buffer.
  const char16_t *Format;
  // Also ASCII, as 8-bit output is compared with the low byte of each character. Its length
  // without the terminator must equal what Call returns.
  const char16_t *Expected;
  FormatCall Call;
};

// A "%s" argument stays UCS-2 whatever the output mode, so the same array serves both runs.
inline const CHAR16 Abcdef[] = u"abcdef";
inline const CHAR16 Ab[] = u"ab";
inline const CHAR16 Empty[] = u"";
// Day 31 cannot pass for a month, and the one-digit month and minute show the zero padding. The 59
// seconds must not appear in "01/31/2024  13:05".
inline const EFI_TIME January31 = {2024, 1, 31, 13, 5, 59, 0, 0, 0, 0, 0};

// A closing '|' makes padding at the end visible. Precision gives the digits and width pads the
// result: "%5.3d" turns 7 into 007, then adds two spaces. A precision or a comma turns zero
// padding into spaces, so "%,08d" of 1000 is three spaces and 1,000.
inline const FormatCase Cases[] = {
    // Decimal.
    {u"%d", u"-5", ARGS((INT32)-5)},
    {u"%5d", u"   42", ARGS((INT32)42)},
    {u"%-5d|", u"42   |", ARGS((INT32)42)},
    {u"%05d", u"-0042", ARGS((INT32)-42)},
    {u"%+05d", u"+0042", ARGS((INT32)42)},
    {u"%.3d", u"007", ARGS((INT32)7)},
    {u"%+.3d", u"+007", ARGS((INT32)7)},
    {u"%5.3d", u"  007", ARGS((INT32)7)},
    {u"%08.3d", u"     007", ARGS((INT32)7)},
    {u"%-05d|", u"42   |", ARGS((INT32)42)},
    {u"%.0d", u"", ARGS((INT32)0)},
    {u"%d", u"0", ARGS((INT32)0)},
    {u"% d", u" 42", ARGS((INT32)42)},
    {u"%+ d", u"+42", ARGS((INT32)42)},
    {u"% d", u"-42", ARGS((INT32)-42)},
    {u"%d", u"-2147483648", ARGS((INT32)(-2147483647 - 1))},
    {u"%,d", u"1,000", ARGS((INT32)1000)},
    {u"%,d", u"999", ARGS((INT32)999)},
    {u"%,d", u"-1,000", ARGS((INT32)-1000)},
    {u"%,d", u"1,234,567", ARGS((INT32)1234567)},
    {u"%,08d", u"   1,000", ARGS((INT32)1000)},
    {u"%,.6d", u"1,000", ARGS((INT32)1000)},
    {u"%ld", u"-9223372036854775808", ARGS((INT64)(-9223372036854775807LL - 1))},
    {u"%,ld", u"18,446,744,073,709", ARGS((INT64)18446744073709LL)},
    {u"%Ld", u"1099511627776", ARGS((INT64)1 << 40)},
    // Hexadecimal.
    {u"%x", u"FFFFFFFB", ARGS((INT32)-5)},
    {u"%lx", u"FFFFFFFFFFFFFFFB", ARGS((INT64)-5)},
    {u"%x", u"ABCDEF", ARGS((UINT32)0xabcdef)},
    {u"%X", u"5", ARGS((UINT32)5)},
    {u"%2X", u"05", ARGS((UINT32)5)},
    {u"%2x", u" 5", ARGS((UINT32)5)},
    {u"%02x", u"05", ARGS((UINT32)5)},
    {u"%08X", u"0000BEEF", ARGS((UINT32)0xBEEF)},
    {u"%-4X|", u"5   |", ARGS((UINT32)5)},
    {u"%+x", u"+FF", ARGS((UINT32)255)},
    {u"%,x", u"12345", ARGS((UINT32)0x12345)},
    {u"%016lX", u"0000000123456789", ARGS((UINT64)0x123456789ULL)},
    // Pointers: 16 digits only with a width of 16.
    {u"%p", u"1234", ARGS((const VOID *)(UINTN)0x1234)},
    {u"%16p", u"0000000000001234", ARGS((const VOID *)(UINTN)0x1234)},
    {u"%+p", u"1234", ARGS((const VOID *)(UINTN)0x1234)},
    // Strings.
    {u"%s", u"abcdef", ARGS(Abcdef)},
    {u"%S", u"abcdef", ARGS(Abcdef)},
    {u"%s", u"<null string>", ARGS((const CHAR16 *)NULL)},
    {u"%a", u"<null string>", ARGS((const CHAR8 *)NULL)},
    {u"%a", u"xyz", ARGS("xyz")},
    {u"%.3s", u"abc", ARGS(Abcdef)},
    {u"%.5s", u"   ab", ARGS(Ab)},
    {u"%-6.5s|", u"   ab |", ARGS(Ab)},
    {u"%5s", u"   ab", ARGS(Ab)},
    {u"%-5a|", u"ab   |", ARGS("ab")},
    {u"%2s", u"abcdef", ARGS(Abcdef)},
    {u"%.*s|", u"    |", ARGS((UINTN)4, Empty)},
    {u"%s%.*s|", u"ab   |", ARGS(Ab, (UINTN)3, Empty)},
    {u"%*d", u"    42", ARGS((UINTN)6, (INT32)42)},
    {u"%-*d|", u"42    |", ARGS((UINTN)6, (INT32)42)},
    {u"%.*d", u"007", ARGS((UINTN)3, (INT32)7)},
    // Characters.
    {u"%c", u" ", ARGS((INT32)0)},
    {u"%c", u"A", ARGS((INT32)u'A')},
    {u"%3c", u"  A", ARGS((INT32)u'A')},
    {u"%c%c", u"xy", ARGS((INT32)u'x', (INT32)u'y')},
    // GUIDs, times, statuses.
    {u"%g", u"8BE4DF61-93CA-11D2-AA0D-00E098032B8C", ARGS(&EFI_GLOBAL_VARIABLE)},
    {u"%38g|", u"  8BE4DF61-93CA-11D2-AA0D-00E098032B8C|", ARGS(&EFI_GLOBAL_VARIABLE)},
    {u"%.8g", u"8BE4DF61", ARGS(&EFI_GLOBAL_VARIABLE)},
    {u"%g", u"<null guid>", ARGS((const EFI_GUID *)NULL)},
    {u"%t", u"01/31/2024  13:05", ARGS(&January31)},
    {u"%t", u"<null time>", ARGS((const EFI_TIME *)NULL)},
    {u"%r", u"Success", ARGS(EFI_SUCCESS)},
    {u"%r", u"Warning Unknown Glyph", ARGS(EFI_WARN_UNKNOWN_GLYPH)},
    {u"%r", u"Warning Buffer Too Small", ARGS(EFI_WARN_BUFFER_TOO_SMALL)},
    {u"%r", u"00000005", ARGS(EFI_WARN_STALE_DATA)},
    {u"%r", u"Load Error", ARGS(EFI_LOAD_ERROR)},
    {u"%r", u"Not Found", ARGS(EFI_NOT_FOUND)},
    {u"%r", u"Media changed", ARGS(EFI_MEDIA_CHANGED)},
    {u"%r", u"Protocol Error", ARGS(EFI_PROTOCOL_ERROR)},
    {u"%r", u"00000019", ARGS(EFI_INCOMPATIBLE_VERSION)},
    {u"%r", u"0000001A", ARGS(EFI_SECURITY_VIOLATION)},
    {u"%r", u"00000000", ARGS(EFIERR(0))},
    {u"%12r|", u"   Not Found|", ARGS(EFI_NOT_FOUND)},
    // Mixed widths: each argument is read at its own width.
    {u"%d %ld %d", u"1 4294967298 3", ARGS((INT32)1, (INT64)0x100000002LL, (INT32)3)},
    {u"%x %lx %a", u"1 100000002 z", ARGS((UINT32)1, (UINT64)0x100000002ULL, "z")},
    {u"%r %d", u"Not Found 9", ARGS(EFI_NOT_FOUND, (INT32)9)},
    // Plain text, line ends, odd conversions.
    {u"a\nb", u"a\r\nb", NO_ARGS},
    {u"a\r\nb", u"a\r\nb", NO_ARGS},
    {u"a\n\rb", u"a\r\nb", NO_ARGS},
    {u"a\rb", u"a\rb", NO_ARGS},
    {u"\n\n", u"\r\n\r\n", NO_ARGS},
    {u"a%\nb", u"a\r\nb", NO_ARGS},
    {u"%%", u"%", NO_ARGS},
    {u"100%%!", u"100%!", NO_ARGS},
    {u"%k", u"k", NO_ARGS},
    {u"%3%", u"  %", NO_ARGS},
    {u"abc%", u"abc", NO_ARGS},
    {u"ab%3", u"ab   ", NO_ARGS},
    {u"ab%-3", u"ab   ", NO_ARGS},
    {u"ab%.5", u"ab", NO_ARGS},
};

// Taken from the array itself, so a new row is run by every loop bounded by it.
inline constexpr UINTN CaseCount = sizeof(Cases) / sizeof(Cases[0]);

}  // namespace format_cases
