#pragma once
// Formatted printing into caller buffers, UCS-2 or 8-bit, with the firmware's
// own types: %r status names, %g GUIDs, %t times. Bare line feeds become CR LF.
// Nothing is written past the buffer given.
//
// Conversions: %d (INT32; %ld INT64), %x %X (UINT32; %lx UINT64; upper-case
// digits, X also zero-fills), %p (pointer), %s %S (UCS-2 string), %a (8-bit
// string), %c (a CHAR16 passed as int), %g (EFI_GUID *), %t (EFI_TIME *),
// %r (EFI_STATUS), %% (a '%'). Flags: '-' '+' ' ' ',' '0', width and precision
// as digits or '*' (a UINTN argument). Pass each argument at the width its
// conversion reads: 'l' always means a 64-bit argument, also on IA32.

#include "uefi/base.h"

struct EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL;

// Native variable argument lists (not the ms_abi form of EFIAPI functions).
typedef __builtin_va_list VA_LIST;
#define VA_START(ap, last) __builtin_va_start(ap, last)
#define VA_ARG(ap, type) __builtin_va_arg(ap, type)
#define VA_END(ap) __builtin_va_end(ap)
#define VA_COPY(dst, src) __builtin_va_copy(dst, src)

// Engine modes, combined with '|'; 0 is 8-bit format and output, printing.
inline constexpr UINTN FormatOutputWide = 0x1;
inline constexpr UINTN FormatInputWide = 0x2;
inline constexpr UINTN FormatCountOnly = 0x4;

// Characters of the ConsoleFormatPrint buffer.
inline constexpr UINTN ConsolePrintBufferChars = 8000;

// Names for %r: success and warnings 1-4 at their value, errors 1-24 at code + 4.
inline constexpr const CHAR8 *StatusNameTable[] = {
    "Success",
    "Warning Unknown Glyph",
    "Warning Delete Failure",
    "Warning Write Failure",
    "Warning Buffer Too Small",
    "Load Error",
    "Invalid Parameter",
    "Unsupported",
    "Bad Buffer Size",
    "Buffer Too Small",
    "Not Ready",
    "Device Error",
    "Write Protected",
    "Out of Resources",
    "Volume Corrupt",
    "Volume Full",
    "No Media",
    "Media changed",
    "Not Found",
    "Access Denied",
    "No Response",
    "No mapping",
    "Time out",
    "Not started",
    "Already started",
    "Aborted",
    "ICMP Error",
    "TFTP Error",
    "Protocol Error",
};
static_assert(sizeof(StatusNameTable) / sizeof(StatusNameTable[0]) == 29);

// The engine. Buffer size in characters of the output width; a buffer of N
// receives at most N-1 characters and a NUL. Print mode: size 0 writes nothing
// and returns 0. Count-only: no buffer is used; returns the length the output
// would have. Result excludes the NUL. Args is copied, never consumed.
UINTN FormatEngine(VOID *Buffer, UINTN BufferSizeInChars, UINTN Modes, const VOID *Format, VA_LIST Args);
UINTN FormatWithFlags(VOID *Buffer, UINTN BufferSizeInChars, UINTN Modes, const VOID *Format, ...);

// UCS-2 format and output; the size is in bytes (half of it, rounded down, in characters).
UINTN WStrFormatV(CHAR16 *Buffer, UINTN BufferSizeInBytes, const CHAR16 *Format, VA_LIST Args);
UINTN WStrFormat(CHAR16 *Buffer, UINTN BufferSizeInBytes, const CHAR16 *Format, ...);

// 8-bit format and output; %s and %S still take UCS-2 strings, %a 8-bit ones.
UINTN Str8FormatV(CHAR8 *Buffer, UINTN BufferSize, const CHAR8 *Format, VA_LIST Args);
UINTN Str8Format(CHAR8 *Buffer, UINTN BufferSize, const CHAR8 *Format, ...);

// Number of CHAR16 the output would have, NUL excluded.
UINTN WStrFormatLength(const CHAR16 *Format, VA_LIST Args);

// Formats (at most 8000 characters) into a pool buffer and writes it to Console
// unchanged (no colour markers). Returns the characters formatted; 0 when the
// console refused the text or no memory was left.
UINTN ConsoleFormatPrintV(const CHAR16 *Format, EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Console, VA_LIST Args);
// The same on the system table's ConOut at the time of the call.
UINTN ConsoleFormatPrint(const CHAR16 *Format, ...);

// A new pool string: String (or nothing when NULL) followed by the formatted
// text. String is neither changed nor freed. NULL when no memory.
CHAR16 *WStrConcatFormatV(const CHAR16 *String, const CHAR16 *Format, VA_LIST Args);
CHAR16 *WStrConcatFormat(const CHAR16 *String, const CHAR16 *Format, ...);
