// cls: clears the console, optionally with a new background colour.

#include "commands/level3/level3.h"
#include "strings/level3_strings.h"
#include "support/binding.h"
#include "support/number.h"
#include "utility/library.h"
#include "utility/string.h"

namespace {

constexpr UINTN ClsHighestColour = 7;

// One digit "0" to "7".
BOOLEAN ClsColourValid(const CHAR16 *Text) {
  return WStrLength(Text) <= 1 && WCharIsDigit(Text[0]) && ShellNumberValue(Text) <= ClsHighestColour;
}

}  // namespace

[[nodiscard]] UINT32 CommandCls(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  if (!CommandStart(Level3Group, EmptyParamTable, FALSE, &params, &result)) return result;
  if (params.Has(u"-?")) return SHELL_SUCCESS;

  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = LibSystemTable->ConOut;
  const CHAR16 *colour = params.Positional(1);
  // The console's own failures are not reported: cls has always succeeded.
  if (colour == NULL) {
    (void)out->ClearScreen(out);
    return SHELL_SUCCESS;
  }
  if (params.Count() > 2) {
    CommandMessage(Level3Group, STR_L3_TOO_MANY);
    return SHELL_INVALID_PARAMETER;
  }
  if (!ClsColourValid(colour)) {
    CommandMessage(Level3Group, STR_L3_ARG_INCORRECT, colour);
    return SHELL_INVALID_PARAMETER;
  }
  // Background c, foreground its complement 15 - c.
  UINTN c = ShellNumberValue(colour);
  (void)out->SetAttribute(out, (c * 16) | (~c & 0x0F));
  (void)out->ClearScreen(out);
  return SHELL_SUCCESS;
}
