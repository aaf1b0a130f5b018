// The shared formatter cases in a 32-bit process without any C library, so
// argument widths are checked where UINTN is 4 bytes and 'l' still reads 8.
#include "tests/utility/format_cases.h"

namespace {

// System call 4 writes to descriptor 1. The kernel returns its result in eax, so eax has to be an
// output even though the value is dropped; the memory clobber makes the compiler store the text
// first.
void Write(const char *text, UINTN length) {
  INTN ignored;
  asm volatile("int $0x80" : "=a"(ignored) : "a"(4), "b"(1), "c"(text), "d"(length) : "memory");
}

[[noreturn]] void Exit(UINTN code) {
  asm volatile("int $0x80" : : "a"(1), "b"(code) : "memory");
  __builtin_unreachable();
}

// Stops at a difference or at a's end; the final comparison holds only when both strings end
// together.
BOOLEAN SameWide(const CHAR16 *a, const CHAR16 *b) {
  for (; *a != 0 && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}

BOOLEAN SameNarrow(const CHAR8 *a, const CHAR16 *b) {
  for (; *a != 0 && (UINT8)*a == (*b & 0xFF); ++a, ++b) {
  }
  return *a == 0 && *b == 0;
}

UINTN Length(const CHAR16 *s) {
  UINTN n = 0;
  while (s[n] != 0) ++n;
  return n;
}

void Report(const CHAR16 *format, const char *what) {
  CHAR8 line[160];
  UINTN n = Str8Format(line, sizeof line, "FAIL %a: format \"%s\"\n", what, format);
  Write(line, n);
}

// Runs each row three ways, so one row can add up to three failures.
UINTN RunCases() {
  UINTN failures = 0;
  for (UINTN i = 0; i < format_cases::CaseCount; ++i) {
    const format_cases::FormatCase &c = format_cases::Cases[i];
    CHAR16 wide[128];
    UINTN n = c.Call(wide, 128, FormatOutputWide | FormatInputWide, c.Format);
    if (!SameWide(wide, c.Expected) || n != Length(c.Expected)) {
      Report(c.Format, "wide");
      CHAR8 got[160];
      Write(got, Str8Format(got, sizeof got, "  got \"%s\" (%d)\n", wide, (INT32)n));
      ++failures;
    }
    CHAR8 format[64], narrow[128];
    UINTN f = 0;
    // Narrows the format by dropping high bytes, which ASCII formats survive unchanged.
    for (; c.Format[f] != 0; ++f) format[f] = (CHAR8)c.Format[f];
    format[f] = 0;
    n = c.Call(narrow, 128, 0, format);
    if (!SameNarrow(narrow, c.Expected) || n != Length(c.Expected)) {
      Report(c.Format, "8-bit");
      ++failures;
    }
    // With no buffer the engine must still report the full length.
    if (c.Call(NULL, 0, FormatOutputWide | FormatInputWide | FormatCountOnly, c.Format) != Length(c.Expected)) {
      Report(c.Format, "count");
      ++failures;
    }
  }
  return failures;
}

}  // namespace

// Nothing called this, so it cannot return and has to leave through Exit.
extern "C" [[noreturn]] void _start() {
  static_assert(sizeof(UINTN) == 4, "this check is for 32-bit builds");
  UINTN failures = RunCases();
  CHAR8 line[64];
  Write(line, Str8Format(line, sizeof line, "%d cases, %d failures\n", (INT32)format_cases::CaseCount, (INT32)failures));
  Exit(failures != 0 ? 1 : 0);
}
