// The protocol views of a key, and notification matching.

#include "host/console/keys.h"

namespace host::console {

namespace {

// Turns one key into the two forms the input protocols hand out, and decides whether a typed key
// satisfies a registered one. MakeTypedKey starts from a keystroke and a reporting choice, while
// TypedKeyFromData starts from ready input-ex data and derives only the simple form. Both fold a
// letter held with Control by keeping its low five bits, so 'c' and 'C' both give 0x03. KeyMatches
// compares the input-ex form, so the reporting choice also affects which registrations match.
bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
char16_t ControlCode(char16_t letter) { return static_cast<char16_t>(letter & 0x1f); }

}  // namespace

TypedKey MakeTypedKey(const KeyStroke &key, const KeyReporting &reporting) {
  TypedKey typed{};
  typed.Plain = {key.Scan, key.Char};
  typed.Ex.Key = typed.Plain;
  const bool control = (key.Modifiers & kControlBits) != 0;
  if (control && key.Scan == SCAN_NULL && IsLetter(key.Char)) {
    typed.Plain.UnicodeChar = ControlCode(key.Char);
    if (reporting.CtrlReportsShiftState) {
      if (!reporting.ControlAsLetter) typed.Ex.Key.UnicodeChar = ControlCode(key.Char);
      typed.Ex.KeyState.KeyShiftState = EFI_SHIFT_STATE_VALID | key.Modifiers;
    } else {
      typed.Ex.Key.UnicodeChar = ControlCode(key.Char);
      // Control is already expressed by the character here, so its bits go and the others stay:
      // Ctrl+Shift+'c' becomes 0x03 with just the valid and shift bits.
      typed.Ex.KeyState.KeyShiftState = EFI_SHIFT_STATE_VALID | (key.Modifiers & ~kControlBits);
    }
    return typed;
  }
  // A plain printable character reports no shift state at all, as the serial
  // console of the real firmware does; every other key says "nothing pressed".
  if (key.Modifiers == 0 && key.Scan == SCAN_NULL && key.Char >= 0x20)
    typed.Ex.KeyState.KeyShiftState = 0;
  else
    typed.Ex.KeyState.KeyShiftState = EFI_SHIFT_STATE_VALID | key.Modifiers;
  return typed;
}

TypedKey TypedKeyFromData(const EFI_KEY_DATA &data) {
  TypedKey typed{};
  typed.Ex = data;
  typed.Plain = data.Key;
  const UINT32 shift = data.KeyState.KeyShiftState;
  // Control bits count only together with the valid bit; without it the letter reaches the simple
  // view unchanged.
  if ((shift & EFI_SHIFT_STATE_VALID) && (shift & kControlBits) && data.Key.ScanCode == SCAN_NULL &&
      IsLetter(data.Key.UnicodeChar))
    typed.Plain.UnicodeChar = ControlCode(data.Key.UnicodeChar);
  return typed;
}

bool KeyMatches(const EFI_KEY_DATA &registered, const EFI_KEY_DATA &typed) {
  if (registered.Key.ScanCode != typed.Key.ScanCode ||
      registered.Key.UnicodeChar != typed.Key.UnicodeChar)
    return false;
  // The whole word is compared, so a registration for left Control does not match right Control.
  if ((registered.KeyState.KeyShiftState & EFI_SHIFT_STATE_VALID) &&
      registered.KeyState.KeyShiftState != typed.KeyState.KeyShiftState)
    return false;
  if ((registered.KeyState.KeyToggleState & EFI_TOGGLE_STATE_VALID) &&
      registered.KeyState.KeyToggleState != typed.KeyState.KeyToggleState)
    return false;
  return true;
}

}  // namespace host::console
