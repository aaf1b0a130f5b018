/*
 * Copies, measures, compares and searches NUL-terminated UCS-2 and 8-bit strings, and reads
 * decimal and hex numbers from 8-bit text. Nothing here allocates or checks pointers or room: the
 * caller supplies valid strings and a large enough Dest. The appending forms find the end of Dest,
 * then use the copying forms.
 */
#include "utility/string.h"

// --- UCS-2 -------------------------------------------------------------------

CHAR16 *WStrCopy(CHAR16 *Dest, const CHAR16 *Src) {
  CHAR16 *d = Dest;
  while ((*d++ = *Src++) != 0) {
  }
  return Dest;
}

CHAR16 *WStrCopyN(CHAR16 *Dest, const CHAR16 *Src, UINTN N) {
  UINTN i = 0;
  for (; i < N && Src[i] != 0; ++i) Dest[i] = Src[i];
  // Zeros fill up to N, but a Src of N or more characters leaves no NUL: "abc" with N = 2 gives
  // just 'a', 'b'.
  for (; i < N; ++i) Dest[i] = 0;
  return Dest;
}

UINTN WStrLength(const CHAR16 *String) {
  UINTN n = 0;
  while (String[n] != 0) ++n;
  return n;
}

UINTN WStrBytes(const CHAR16 *String) { return (WStrLength(String) + 1) * sizeof(CHAR16); }

INTN WStrCompare(const CHAR16 *A, const CHAR16 *B) {
  while (*A != 0 && *A == *B) {
    ++A;
    ++B;
  }
  return (INTN)(UINT16)*A - (INTN)(UINT16)*B;
}

INTN WStrCompareN(const CHAR16 *A, const CHAR16 *B, UINTN N) {
  if (N == 0) return 0;
  // Counting down first stops on the Nth character, so the return compares that one and nothing
  // beyond it.
  while (--N != 0 && *A != 0 && *A == *B) {
    ++A;
    ++B;
  }
  return (INTN)(UINT16)*A - (INTN)(UINT16)*B;
}

CHAR16 *WStrAppend(CHAR16 *Dest, const CHAR16 *Src) {
  WStrCopy(Dest + WStrLength(Dest), Src);
  return Dest;
}

CHAR16 *WStrAppendN(CHAR16 *Dest, const CHAR16 *Src, UINTN N) {
  UINTN length = WStrLength(Dest);
  WStrCopyN(Dest + length, Src, N);
  // Written at length + N even when Src is shorter: "ab" with N = 4 needs room for 7 characters.
  Dest[length + N] = 0;
  return Dest;
}

// One pass: the string's end is found on the way, not measured first.
CHAR16 *WStrFind(const CHAR16 *String, const CHAR16 *Needle) {
  const CHAR16 first = Needle[0];
  if (first == 0) return const_cast<CHAR16 *>(String);
  for (; *String != 0; ++String) {
    if (*String != first) continue;
    UINTN i = 1;
    while (Needle[i] != 0 && String[i] == Needle[i]) ++i;
    // Tested before the string's end, since both may end together, as with "lo" in "hello".
    if (Needle[i] == 0) return const_cast<CHAR16 *>(String);
    // The string ended inside the needle: no later start can hold it.
    if (String[i] == 0) return NULL;
  }
  return NULL;
}

CHAR16 WCharUpper(CHAR16 Char) { return (Char >= u'a' && Char <= u'z') ? (CHAR16)(Char - u'a' + u'A') : Char; }

BOOLEAN WCharIsDigit(CHAR16 Char) { return Char >= u'0' && Char <= u'9'; }

CHAR8 *WStrNarrowInto(const CHAR16 *Src, CHAR8 *Dest) {
  CHAR8 *d = Dest;
  // The test follows the copy, so the NUL is written too; 0x0141 becomes 0x41.
  do {
    *d++ = (CHAR8)(*Src & 0xFF);
  } while (*Src++ != 0);
  return Dest;
}

// --- 8-bit --------------------------------------------------------------------

CHAR8 *Str8Copy(CHAR8 *Dest, const CHAR8 *Src) {
  CHAR8 *d = Dest;
  while ((*d++ = *Src++) != 0) {
  }
  return Dest;
}

UINTN Str8Length(const CHAR8 *String) {
  UINTN n = 0;
  while (String[n] != 0) ++n;
  return n;
}

UINTN Str8Bytes(const CHAR8 *String) { return Str8Length(String) + 1; }

INTN Str8CompareN(const CHAR8 *A, const CHAR8 *B, UINTN N) {
  if (N == 0) return 0;
  while (--N != 0 && *A != 0 && *A == *B) {
    ++A;
    ++B;
  }
  // Bytes compare as signed here: 0xE9 counts as -23 and sorts before 'a'.
  return (INTN)(INT8)*A - (INTN)(INT8)*B;
}

CHAR8 *Str8Find(const CHAR8 *String, const CHAR8 *Needle) {
  UINTN needle = Str8Length(Needle);
  if (needle == 0) return const_cast<CHAR8 *>(String);
  UINTN rest = Str8Length(String);
  // rest is the length left from String; stopping below needle keeps the inner loop inside the
  // string.
  for (; rest >= needle; ++String, --rest) {
    UINTN i = 0;
    while (i < needle && String[i] == Needle[i]) ++i;
    if (i == needle) return const_cast<CHAR8 *>(String);
  }
  return NULL;
}

BOOLEAN Char8IsDigit(CHAR8 Char) { return Char >= '0' && Char <= '9'; }

BOOLEAN Char8IsHexDigit(CHAR8 Char) {
  return Char8IsDigit(Char) || (Char >= 'A' && Char <= 'F') || (Char >= 'a' && Char <= 'f');
}

CHAR8 Char8Upper(CHAR8 Char) { return (Char >= 'a' && Char <= 'z') ? (CHAR8)(Char - 'a' + 'A') : Char; }

// Char must be a hex digit: 'b' gives 'B' - 'A' + 10 = 11.
UINTN Char8HexValue(CHAR8 Char) {
  if (Char8IsDigit(Char)) return (UINTN)(Char - '0');
  return (UINTN)(Char8Upper(Char) - 'A' + 10);
}

namespace {

const CHAR8 *SkipBlanksAndZeros(const CHAR8 *p) {
  while (*p == ' ' || *p == '\t') ++p;
  while (*p == '0') ++p;
  return p;
}

}  // namespace

UINTN Str8ParseDecimal(const CHAR8 *String) {
  const CHAR8 *p = SkipBlanksAndZeros(String);
  UINTN value = 0;
  // Stops at the first non-digit, so "0042x" gives 42 and no digits give 0; a value too large
  // wraps.
  for (; Char8IsDigit(*p); ++p) value = value * 10 + (UINTN)(*p - '0');
  return value;
}

UINTN Str8ParseHex(const CHAR8 *String) {
  const CHAR8 *p = SkipBlanksAndZeros(String);
  // The skip has already passed the '0' of "0x1F", so p stands on the 'x'; the digits then give 1
  // * 16 + 15 = 31.
  if (*p == 'x' || *p == 'X') {
    // Only a prefix when a '0' stands right before it.
    if (p == String || p[-1] != '0') return 0;
    ++p;
  }
  UINTN value = 0;
  for (; Char8IsHexDigit(*p); ++p) value = value * 16 + Char8HexValue(*p);
  return value;
}
