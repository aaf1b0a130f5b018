// The formatting forms that take pool memory: the console print and the
// concatenating form. Kept apart so the engine alone needs no pool.
#include "uefi/uefi.h"
#include "utility/library.h"
#include "utility/memory.h"
#include "utility/pool.h"
#include "utility/print.h"
#include "utility/string.h"

UINTN ConsoleFormatPrintV(const CHAR16 *Format, EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Console, VA_LIST Args) {
  // One CHAR16 beyond the limit for the NUL: 8001 units are 16002 bytes, which WStrFormatV halves
  // back to 8001, leaving 8000 for text.
  constexpr UINTN size = (ConsolePrintBufferChars + 1) * sizeof(CHAR16);
  auto *buffer = static_cast<CHAR16 *>(PoolAlloc(size));
  if (buffer == NULL) return 0;
  UINTN n = WStrFormatV(buffer, size, Format, Args);
  // Without a console the text goes nowhere, yet its length is still returned; an empty result is
  // not sent at all.
  if (Console != NULL && n > 0 && EFI_ERROR(Console->OutputString(Console, buffer))) n = 0;
  PoolRelease(buffer);
  return n;
}

UINTN ConsoleFormatPrint(const CHAR16 *Format, ...) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *console = LibSystemTable != NULL ? LibSystemTable->ConOut : NULL;
  VA_LIST args;
  VA_START(args, Format);
  UINTN n = ConsoleFormatPrintV(Format, console, args);
  VA_END(args);
  return n;
}

CHAR16 *WStrConcatFormatV(const CHAR16 *String, const CHAR16 *Format, VA_LIST Args) {
  VA_LIST counting;
  VA_COPY(counting, Args);
  // Measures on a copy, because the writing pass below has to read the same arguments again from
  // the first one.
  UINTN length = WStrFormatLength(Format, counting);
  VA_END(counting);

  UINTN prefix = String != NULL ? WStrLength(String) : 0;
  // Room for both parts and one NUL: a prefix of 2 and a text of 3 take 6 units, 12 bytes.
  auto *result = static_cast<CHAR16 *>(PoolAllocCleared((prefix + 1 + length) * sizeof(CHAR16)));
  if (result == NULL) return NULL;
  if (prefix != 0) MemCopyBytes(result, String, prefix * sizeof(CHAR16));
  WStrFormatV(result + prefix, (length + 1) * sizeof(CHAR16), Format, Args);
  return result;
}

CHAR16 *WStrConcatFormat(const CHAR16 *String, const CHAR16 *Format, ...) {
  VA_LIST args;
  VA_START(args, Format);
  CHAR16 *result = WStrConcatFormatV(String, Format, args);
  VA_END(args);
  return result;
}
