#pragma once
// UCS-2 and 8-bit strings and characters. Every pointer must be a terminated
// string (or a buffer big enough for the result); nothing here takes NULL.

#include "uefi/base.h"

// --- UCS-2 -------------------------------------------------------------------

CHAR16 *WStrCopy(CHAR16 *Dest, const CHAR16 *Src);
// Copies up to N characters and NUL-fills the rest of the N cells; a source of
// N or more characters leaves Dest unterminated.
CHAR16 *WStrCopyN(CHAR16 *Dest, const CHAR16 *Src, UINTN N);
UINTN WStrLength(const CHAR16 *String);
// Size in bytes including the terminator.
UINTN WStrBytes(const CHAR16 *String);
// Difference of the first differing characters, as unsigned 16-bit values.
INTN WStrCompare(const CHAR16 *A, const CHAR16 *B);
INTN WStrCompareN(const CHAR16 *A, const CHAR16 *B, UINTN N);
CHAR16 *WStrAppend(CHAR16 *Dest, const CHAR16 *Src);
// Dest must hold its length + N + 1 characters.
CHAR16 *WStrAppendN(CHAR16 *Dest, const CHAR16 *Src, UINTN N);
// First occurrence of Needle, or NULL; an empty Needle gives String.
CHAR16 *WStrFind(const CHAR16 *String, const CHAR16 *Needle);
// ASCII letters only.
CHAR16 WCharUpper(CHAR16 Char);
BOOLEAN WCharIsDigit(CHAR16 Char);
// Keeps each character's low byte. Source first.
CHAR8 *WStrNarrowInto(const CHAR16 *Src, CHAR8 *Dest);

// --- 8-bit --------------------------------------------------------------------

CHAR8 *Str8Copy(CHAR8 *Dest, const CHAR8 *Src);
UINTN Str8Length(const CHAR8 *String);
UINTN Str8Bytes(const CHAR8 *String);
// Difference of the first differing bytes, each taken as signed.
INTN Str8CompareN(const CHAR8 *A, const CHAR8 *B, UINTN N);
CHAR8 *Str8Find(const CHAR8 *String, const CHAR8 *Needle);
BOOLEAN Char8IsDigit(CHAR8 Char);
BOOLEAN Char8IsHexDigit(CHAR8 Char);
CHAR8 Char8Upper(CHAR8 Char);
// Char must be a hexadecimal digit.
UINTN Char8HexValue(CHAR8 Char);
// Skip blanks, tabs and leading zeros, then read digits up to the first other
// character. No overflow check (wraps); no digits give 0.
UINTN Str8ParseDecimal(const CHAR8 *String);
// As above in hexadecimal; "0x" or "0X" is skipped, a lone 'x' gives 0.
UINTN Str8ParseHex(const CHAR8 *String);
