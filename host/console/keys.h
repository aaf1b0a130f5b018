#pragma once
// One key as the console sees it before it reaches the image: a scan code or a
// character, plus the modifier keys held. The two protocol views (simple input
// and input-ex) are made from it when the key is typed.

#include <cstdint>

#include "uefi/uefi.h"

namespace host::console {

struct KeyStroke {
  UINT16 Scan = SCAN_NULL;
  char16_t Char = 0;
  UINT32 Modifiers = 0;  // EFI_*_PRESSED bits, without EFI_SHIFT_STATE_VALID

  bool operator==(const KeyStroke &) const = default;
};

inline constexpr char16_t kEnter = CHAR_CARRIAGE_RETURN;

// Control keys are kept as their letter plus a control modifier, whichever way
// they were typed (the byte 0x03 from a terminal, {Ctrl-C} in a script).
inline KeyStroke CtrlKey(char16_t letter) { return {SCAN_NULL, letter, EFI_LEFT_CONTROL_PRESSED}; }
inline KeyStroke CharKey(char16_t c) { return {SCAN_NULL, c, 0}; }
inline KeyStroke ScanKey(UINT16 scan) { return {scan, 0, 0}; }

inline constexpr UINT32 kControlBits = EFI_LEFT_CONTROL_PRESSED | EFI_RIGHT_CONTROL_PRESSED;

struct KeyReporting {
  // Control keys carry the control shift state in input-ex (else only the
  // control code, with nothing pressed).
  bool CtrlReportsShiftState = true;
  // With the shift state: the letter ('c') rather than the control code (0x03).
  bool ControlAsLetter = true;
};

struct TypedKey {
  EFI_INPUT_KEY Plain;  // what ReadKeyStroke returns
  EFI_KEY_DATA Ex;      // what ReadKeyStrokeEx returns (toggle state filled at read time)
};

TypedKey MakeTypedKey(const KeyStroke &key, const KeyReporting &reporting);
// A key handed in as input-ex data (tests): the input-ex view is kept as given.
TypedKey TypedKeyFromData(const EFI_KEY_DATA &data);

// Notification matching: the key must be equal; the registered shift and toggle
// states count only when they carry their valid bit.
bool KeyMatches(const EFI_KEY_DATA &registered, const EFI_KEY_DATA &typed);

}  // namespace host::console
