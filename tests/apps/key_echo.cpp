// Test application for the console: echoes what is typed until Esc.
// Printable keys are echoed, Enter starts a new line "> ", Backspace steps
// back, other keys print as "<scan N>" or "<ctrl X>", and a CTRL-C
// notification (when input-ex is there) prints "[break]" as the key arrives.
// Before the loop it prints a line in colour and its shift-state view of keys.

#include "uefi/uefi.h"
#include "tests/apps/app_support.h"

namespace {

EFI_SYSTEM_TABLE *gSystem;
constinit bool gBreak = false;

void Print(const CHAR16 *text) { gSystem->ConOut->OutputString(gSystem->ConOut, text); }

void PrintNumber(UINTN value) {
  CHAR16 text[app::kDecimalChars];
  app::DecimalText(value, text);
  Print(text);
}

EFI_STATUS EFIAPI OnBreak(EFI_KEY_DATA *) {
  gBreak = true;
  return EFI_SUCCESS;
}

}  // namespace

extern "C" EFI_STATUS EFIAPI EfiMain(EFI_HANDLE image, EFI_SYSTEM_TABLE *system) {
  gSystem = system;
  EFI_BOOT_SERVICES *bs = system->BootServices;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = system->ConOut;
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *inEx = nullptr;
  bs->HandleProtocol(system->ConsoleInHandle, &EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID,
                     reinterpret_cast<VOID **>(&inEx));
  VOID *notify = nullptr;
  if (inEx) {
    EFI_KEY_DATA ctrlC = {{0, u'c'}, {EFI_SHIFT_STATE_VALID | EFI_LEFT_CONTROL_PRESSED, 0}};
    inEx->RegisterKeyNotify(inEx, &ctrlC, OnBreak, &notify);
  }
  out->SetAttribute(out, EFI_TEXT_ATTR(EFI_YELLOW, EFI_BLUE));
  Print(u"key echo");
  out->SetAttribute(out, EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK));
  Print(u": type, Esc ends\r\n> ");
  for (;;) {
    UINTN index;
    bs->WaitForEvent(1, &system->ConIn->WaitForKey, &index);
    EFI_INPUT_KEY key;
    if (EFI_ERROR(system->ConIn->ReadKeyStroke(system->ConIn, &key))) continue;
    if (gBreak) {
      gBreak = false;
      Print(u"[break]");
    }
    if (key.ScanCode == SCAN_ESC) break;
    if (key.UnicodeChar == CHAR_CARRIAGE_RETURN) {
      Print(u"\r\n> ");
    } else if (key.UnicodeChar == CHAR_BACKSPACE) {
      Print(u"\b \b");
    } else if (key.UnicodeChar >= 0x20) {
      CHAR16 text[2] = {key.UnicodeChar, 0};
      Print(text);
    } else if (key.UnicodeChar != 0) {
      CHAR16 text[] = u"<ctrl X>";
      text[6] = static_cast<CHAR16>(u'@' + key.UnicodeChar);
      Print(text);
    } else {
      Print(u"<scan ");
      PrintNumber(key.ScanCode);
      Print(u">");
    }
  }
  if (notify) inEx->UnregisterKeyNotify(inEx, notify);
  Print(u"\r\nbye\r\n");
  return EFI_SUCCESS;
}
