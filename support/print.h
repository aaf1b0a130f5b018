#pragma once
// Messages to the running command's standard output, coloured by the markers
// "%N" (the attribute the print began with), "%E" (yellow), "%H" (white),
// "%B" (blue) and "%V" (green), each on the starting background. The console
// attribute is put back when the print ends. "^%E" prints literally.

#include "uefi/uefi.h"
#include "uefi/hii.h"
#include "utility/print.h"

// Bytes of each of the printer's two work buffers.
inline constexpr UINTN MessageBufferBytes = 16000;

// Set by every print below that fails for want of memory, whoever drops its
// status: the shell core fails the line it happened on.
extern BOOLEAN PrintOutOfResources;

// ConsoleFormatPrint (straight to the console, past any redirection) for the
// commands: a line that could not be printed (its buffer is pool memory)
// fails the command line as the prints below do.
template <typename... Args>
inline VOID ConsolePrintChecked(const CHAR16 *Format, Args... Arguments) {
  if (ConsoleFormatPrint(Format, Arguments...) == 0 && Format[0] != 0) PrintOutOfResources = TRUE;
}

// Col or Row -1: at the cursor.
[[nodiscard]] EFI_STATUS StdOutPrintAt(INT32 Col, INT32 Row, const CHAR16 *Format, ...);
[[nodiscard]] EFI_STATUS StdOutPrintHiiAt(INT32 Col, INT32 Row, const CHAR8 *Language, EFI_STRING_ID StringId,
                                          EFI_HII_HANDLE HiiHandle, ...);
[[nodiscard]] EFI_STATUS ColourPrintEngine(INT32 Col, INT32 Row, const CHAR16 *Format, VA_LIST Args);
// Plain text to the command's standard output.
[[nodiscard]] EFI_STATUS StdOutWrite(const CHAR16 *Text);

// Copies Source to Dest (DestSize bytes) with every Find replaced. With
// SkipAfterCaret an occurrence right after '^' stays; with QuoteIfSpaces a
// Replace holding a blank goes in double quotes. What was inserted is not
// scanned again. EFI_BUFFER_TOO_SMALL leaves the text that fitted.
[[nodiscard]] EFI_STATUS WStrReplaceAll(const CHAR16 *Source, CHAR16 *Dest, UINTN DestSize, const CHAR16 *Find,
                                        const CHAR16 *Replace, BOOLEAN SkipAfterCaret, BOOLEAN QuoteIfSpaces);
