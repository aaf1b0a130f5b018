/*
 * Describes how a program reads keys from and writes text to the firmware console, through structs
 * of function pointers found by GUID. A reader waits on the event in an input protocol and then
 * asks for the keystroke; the extended variant adds modifier and toggle state and per-key
 * callbacks. Output goes through one protocol whose Mode record reports the current mode,
 * attribute and cursor. The constants supply the values these calls exchange: scan codes, state
 * bits, colours and line-drawing characters.
 */
#pragma once
// Console protocols: simple text input, input-ex and simple text output.

#include "uefi/base.h"

inline constexpr EFI_GUID EFI_SIMPLE_TEXT_INPUT_PROTOCOL_GUID = {
    0x387477c1, 0x69c7, 0x11d2, {0x8e, 0x39, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}};
inline constexpr EFI_GUID EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID = {
    0xdd9e7534, 0x7762, 0x4698, {0x8c, 0x14, 0xf5, 0x85, 0x17, 0xa6, 0x25, 0xaa}};
// Differs from the simple input GUID only in the last digit of Data1 (c2 against c1), so compare
// the whole value.
inline constexpr EFI_GUID EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID = {
    0x387477c2, 0x69c7, 0x11d2, {0x8e, 0x39, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}};

// Marker protocols the console splitter puts on the console devices.
inline constexpr EFI_GUID EFI_CONSOLE_IN_DEVICE_GUID = {
    0xd3b36f2b, 0xd551, 0x11d4, {0x9a, 0x46, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}};
inline constexpr EFI_GUID EFI_CONSOLE_OUT_DEVICE_GUID = {
    0xd3b36f2c, 0xd551, 0x11d4, {0x9a, 0x46, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}};
inline constexpr EFI_GUID EFI_STANDARD_ERROR_DEVICE_GUID = {
    0xd3b36f2d, 0xd551, 0x11d4, {0x9a, 0x46, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}};

// --- Keys ----------------------------------------------------------------------------------

struct EFI_INPUT_KEY {
  // Keys without a character are told apart here, with UnicodeChar 0: the up arrow is {1, 0}. A
  // printable key has ScanCode 0, so 'a' is {0, 0x61}. Check both fields before deciding that a
  // key is unknown.
  UINT16 ScanCode;
  CHAR16 UnicodeChar;
};

inline constexpr CHAR16 CHAR_NULL = 0x0000;
// Backspace, Tab and Enter arrive as characters with ScanCode 0, so they have no SCAN_ constant.
inline constexpr CHAR16 CHAR_BACKSPACE = 0x0008;
inline constexpr CHAR16 CHAR_TAB = 0x0009;
inline constexpr CHAR16 CHAR_LINEFEED = 0x000a;
// The Enter key delivers this value, not a line feed. On output the two are separate movements: a
// line feed goes down one row and a carriage return goes to column 0, so a new line needs both.
inline constexpr CHAR16 CHAR_CARRIAGE_RETURN = 0x000d;

inline constexpr UINT16 SCAN_NULL = 0x0000;
inline constexpr UINT16 SCAN_UP = 0x0001;
inline constexpr UINT16 SCAN_DOWN = 0x0002;
inline constexpr UINT16 SCAN_RIGHT = 0x0003;
inline constexpr UINT16 SCAN_LEFT = 0x0004;
inline constexpr UINT16 SCAN_HOME = 0x0005;
inline constexpr UINT16 SCAN_END = 0x0006;
inline constexpr UINT16 SCAN_INSERT = 0x0007;
inline constexpr UINT16 SCAN_DELETE = 0x0008;
inline constexpr UINT16 SCAN_PAGE_UP = 0x0009;
inline constexpr UINT16 SCAN_PAGE_DOWN = 0x000a;
inline constexpr UINT16 SCAN_F1 = 0x000b;
inline constexpr UINT16 SCAN_F2 = 0x000c;
inline constexpr UINT16 SCAN_F3 = 0x000d;
inline constexpr UINT16 SCAN_F4 = 0x000e;
inline constexpr UINT16 SCAN_F5 = 0x000f;
inline constexpr UINT16 SCAN_F6 = 0x0010;
inline constexpr UINT16 SCAN_F7 = 0x0011;
inline constexpr UINT16 SCAN_F8 = 0x0012;
inline constexpr UINT16 SCAN_F9 = 0x0013;
inline constexpr UINT16 SCAN_F10 = 0x0014;
inline constexpr UINT16 SCAN_F11 = 0x0015;
inline constexpr UINT16 SCAN_F12 = 0x0016;
// Escape follows F12 directly, so SCAN_F1 + n works only for n up to 11 (0x0b + 11 = 0x16); one
// more would give Escape.
inline constexpr UINT16 SCAN_ESC = 0x0017;
// The second block of function keys starts here and runs without gaps to F24 (0x68 + 11 = 0x73),
// so a key number needs a separate base for each block.
inline constexpr UINT16 SCAN_F13 = 0x0068;
inline constexpr UINT16 SCAN_F14 = 0x0069;
inline constexpr UINT16 SCAN_F15 = 0x006a;
inline constexpr UINT16 SCAN_F16 = 0x006b;
inline constexpr UINT16 SCAN_F17 = 0x006c;
inline constexpr UINT16 SCAN_F18 = 0x006d;
inline constexpr UINT16 SCAN_F19 = 0x006e;
inline constexpr UINT16 SCAN_F20 = 0x006f;
inline constexpr UINT16 SCAN_F21 = 0x0070;
inline constexpr UINT16 SCAN_F22 = 0x0071;
inline constexpr UINT16 SCAN_F23 = 0x0072;
inline constexpr UINT16 SCAN_F24 = 0x0073;
inline constexpr UINT16 SCAN_MUTE = 0x007f;
inline constexpr UINT16 SCAN_VOLUME_UP = 0x0080;
inline constexpr UINT16 SCAN_VOLUME_DOWN = 0x0081;
inline constexpr UINT16 SCAN_BRIGHTNESS_UP = 0x0100;
inline constexpr UINT16 SCAN_BRIGHTNESS_DOWN = 0x0101;
inline constexpr UINT16 SCAN_SUSPEND = 0x0102;
inline constexpr UINT16 SCAN_HIBERNATE = 0x0103;
inline constexpr UINT16 SCAN_TOGGLE_DISPLAY = 0x0104;
inline constexpr UINT16 SCAN_RECOVERY = 0x0105;
inline constexpr UINT16 SCAN_EJECT = 0x0106;

typedef UINT8 EFI_KEY_TOGGLE_STATE;

struct EFI_KEY_STATE {
  // The modifier bits mean something only when EFI_SHIFT_STATE_VALID is set; without it, a zero
  // does not prove that no modifier was held.
  UINT32 KeyShiftState;
  // One byte followed by three of padding, which brings the record to 8 bytes. Its validity bit is
  // separate from the one in KeyShiftState.
  EFI_KEY_TOGGLE_STATE KeyToggleState;
};

struct EFI_KEY_DATA {
  EFI_INPUT_KEY Key;
  EFI_KEY_STATE KeyState;
};
static_assert(sizeof(EFI_INPUT_KEY) == 4);
static_assert(sizeof(EFI_KEY_STATE) == 8);
static_assert(sizeof(EFI_KEY_DATA) == 12);
static_assert(EFI_OFFSET(EFI_KEY_DATA, KeyState) == 4);

inline constexpr UINT32 EFI_SHIFT_STATE_VALID = 0x80000000;
// Left and right keys have separate bits. To accept either Shift key test against 0x03, and for
// either Control key against 0x0c, rather than comparing the whole field.
inline constexpr UINT32 EFI_RIGHT_SHIFT_PRESSED = 0x00000001;
inline constexpr UINT32 EFI_LEFT_SHIFT_PRESSED = 0x00000002;
inline constexpr UINT32 EFI_RIGHT_CONTROL_PRESSED = 0x00000004;
inline constexpr UINT32 EFI_LEFT_CONTROL_PRESSED = 0x00000008;
inline constexpr UINT32 EFI_RIGHT_ALT_PRESSED = 0x00000010;
inline constexpr UINT32 EFI_LEFT_ALT_PRESSED = 0x00000020;
inline constexpr UINT32 EFI_RIGHT_LOGO_PRESSED = 0x00000040;
inline constexpr UINT32 EFI_LEFT_LOGO_PRESSED = 0x00000080;
inline constexpr UINT32 EFI_MENU_KEY_PRESSED = 0x00000100;
inline constexpr UINT32 EFI_SYS_REQ_PRESSED = 0x00000200;

// Must also be set in a value given to SetState: switching Caps Lock on alone takes 0x80 | 0x04 =
// 0x84. Lock bits left at 0 ask for those locks to be off.
inline constexpr EFI_KEY_TOGGLE_STATE EFI_TOGGLE_STATE_VALID = 0x80;
// Set through SetState, this asks ReadKeyStrokeEx to report partial keystrokes as well, such as a
// modifier pressed alone. A reader must then cope with results whose Key fields are both zero.
inline constexpr EFI_KEY_TOGGLE_STATE EFI_KEY_STATE_EXPOSED = 0x40;
inline constexpr EFI_KEY_TOGGLE_STATE EFI_SCROLL_LOCK_ACTIVE = 0x01;
inline constexpr EFI_KEY_TOGGLE_STATE EFI_NUM_LOCK_ACTIVE = 0x02;
inline constexpr EFI_KEY_TOGGLE_STATE EFI_CAPS_LOCK_ACTIVE = 0x04;

// --- Simple text input --------------------------------------------------------------------

struct EFI_SIMPLE_TEXT_INPUT_PROTOCOL;
// A second name for the same struct; pointers to either are interchangeable.
typedef EFI_SIMPLE_TEXT_INPUT_PROTOCOL SIMPLE_INPUT_INTERFACE;

// This is an explicit argument, so the protocol pointer appears twice in a call: p->Reset(p,
// FALSE).
typedef EFI_STATUS(EFIAPI *EFI_INPUT_RESET)(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This,
                                            BOOLEAN ExtendedVerification);
// Does not wait: with no key pending it returns EFI_NOT_READY. Wait on WaitForKey first, or poll
// and treat that status as an empty queue.
typedef EFI_STATUS(EFIAPI *EFI_INPUT_READ_KEY)(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This,
                                               EFI_INPUT_KEY *Key);

struct EFI_SIMPLE_TEXT_INPUT_PROTOCOL {
  EFI_INPUT_RESET Reset;
  EFI_INPUT_READ_KEY ReadKeyStroke;
  // Pass its address to WaitForEvent. It belongs to the protocol, so callers must not close it.
  EFI_EVENT WaitForKey;
};

// --- Simple text input-ex -----------------------------------------------------------------

struct EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_INPUT_RESET_EX)(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This,
                                               BOOLEAN ExtendedVerification);
typedef EFI_STATUS(EFIAPI *EFI_INPUT_READ_KEY_EX)(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This,
                                                  EFI_KEY_DATA *KeyData);
// Takes a pointer, although the toggle state is input only.
typedef EFI_STATUS(EFIAPI *EFI_SET_STATE)(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This,
                                          EFI_KEY_TOGGLE_STATE *KeyToggleState);
// Receives only the key data and no context pointer, so a callback has to reach its own state some
// other way, for instance through a global.
typedef EFI_STATUS(EFIAPI *EFI_KEY_NOTIFY_FUNCTION)(EFI_KEY_DATA *KeyData);
// KeyData is the keystroke to match; shift and toggle states of 0 are left out of the comparison.
// Keep the value written to NotifyHandle, because UnregisterKeyNotify needs it to remove the
// callback.
typedef EFI_STATUS(EFIAPI *EFI_REGISTER_KEYSTROKE_NOTIFY)(
    EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, EFI_KEY_DATA *KeyData,
    EFI_KEY_NOTIFY_FUNCTION KeyNotificationFunction, VOID **NotifyHandle);
typedef EFI_STATUS(EFIAPI *EFI_UNREGISTER_KEYSTROKE_NOTIFY)(
    EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, VOID *NotificationHandle);

// Looks like the simple protocol with slots added, but must not be cast to it: ReadKeyStrokeEx
// fills a 12-byte EFI_KEY_DATA, while ReadKeyStroke callers supply only a 4-byte EFI_INPUT_KEY.
struct EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL {
  EFI_INPUT_RESET_EX Reset;
  EFI_INPUT_READ_KEY_EX ReadKeyStrokeEx;
  EFI_EVENT WaitForKeyEx;
  EFI_SET_STATE SetState;
  EFI_REGISTER_KEYSTROKE_NOTIFY RegisterKeyNotify;
  EFI_UNREGISTER_KEYSTROKE_NOTIFY UnregisterKeyNotify;
};
static_assert(sizeof(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL) == EFI_WIDTH(48, 24));

// --- Simple text output ---------------------------------------------------------------------

struct EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL;
typedef EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL SIMPLE_TEXT_OUTPUT_INTERFACE;

struct SIMPLE_TEXT_OUTPUT_MODE {
  // A count, so mode numbers run from 0 to MaxMode - 1. The fields are signed while the calls take
  // UINTN; convert before comparing.
  INT32 MaxMode;
  INT32 Mode;
  INT32 Attribute;
  INT32 CursorColumn;
  INT32 CursorRow;
  // Ends at byte 21 after five 4-byte fields; padding brings the record to 24.
  BOOLEAN CursorVisible;
};
typedef SIMPLE_TEXT_OUTPUT_MODE EFI_SIMPLE_TEXT_OUTPUT_MODE;
static_assert(sizeof(SIMPLE_TEXT_OUTPUT_MODE) == 24);
static_assert(EFI_OFFSET(SIMPLE_TEXT_OUTPUT_MODE, CursorRow) == 16);
static_assert(EFI_OFFSET(SIMPLE_TEXT_OUTPUT_MODE, CursorVisible) == 20);

typedef EFI_STATUS(EFIAPI *EFI_TEXT_RESET)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This,
                                           BOOLEAN ExtendedVerification);
// The string must end with a zero CHAR16. Characters that cannot be drawn may yield
// EFI_WARN_UNKNOWN_GLYPH, which EFI_ERROR does not report.
typedef EFI_STATUS(EFIAPI *EFI_TEXT_STRING)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This,
                                            const CHAR16 *String);
// Checks whether the characters can be displayed without printing them; EFI_UNSUPPORTED means that
// some cannot.
typedef EFI_STATUS(EFIAPI *EFI_TEXT_TEST_STRING)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This,
                                                 const CHAR16 *String);
// A number below MaxMode can still be unsupported, typically mode 1, so check the status for each
// mode and use Columns and Rows only on success.
typedef EFI_STATUS(EFIAPI *EFI_TEXT_QUERY_MODE)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This,
                                                UINTN ModeNumber, UINTN *Columns, UINTN *Rows);
// Also clears the screen and moves the cursor to 0,0, so anything still wanted has to be drawn
// again.
typedef EFI_STATUS(EFIAPI *EFI_TEXT_SET_MODE)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This,
                                              UINTN ModeNumber);
// Applies to later output only; text already on the screen keeps its colours.
typedef EFI_STATUS(EFIAPI *EFI_TEXT_SET_ATTRIBUTE)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This,
                                                   UINTN Attribute);
// Fills with the background of the current attribute, so call SetAttribute first to change the
// colour of the whole screen.
typedef EFI_STATUS(EFIAPI *EFI_TEXT_CLEAR_SCREEN)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This);
// Both positions count from 0, so in an 80 by 25 mode the last cell is 79, 24. Column comes before
// Row.
typedef EFI_STATUS(EFIAPI *EFI_TEXT_SET_CURSOR_POSITION)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This,
                                                         UINTN Column, UINTN Row);
typedef EFI_STATUS(EFIAPI *EFI_TEXT_ENABLE_CURSOR)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This,
                                                   BOOLEAN Visible);

struct EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL {
  EFI_TEXT_RESET Reset;
  EFI_TEXT_STRING OutputString;
  EFI_TEXT_TEST_STRING TestString;
  EFI_TEXT_QUERY_MODE QueryMode;
  EFI_TEXT_SET_MODE SetMode;
  EFI_TEXT_SET_ATTRIBUTE SetAttribute;
  EFI_TEXT_CLEAR_SCREEN ClearScreen;
  EFI_TEXT_SET_CURSOR_POSITION SetCursorPosition;
  EFI_TEXT_ENABLE_CURSOR EnableCursor;
  // Points to live data kept by the firmware. Treat it as read-only and change it through the
  // calls above; a saved copy goes stale after the next output.
  SIMPLE_TEXT_OUTPUT_MODE *Mode;
};
static_assert(sizeof(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL) == EFI_WIDTH(80, 40));

// --- Attributes -------------------------------------------------------------------------------

inline constexpr UINTN EFI_BLACK = 0x00;
inline constexpr UINTN EFI_BLUE = 0x01;
inline constexpr UINTN EFI_GREEN = 0x02;
inline constexpr UINTN EFI_CYAN = 0x03;
inline constexpr UINTN EFI_RED = 0x04;
inline constexpr UINTN EFI_MAGENTA = 0x05;
inline constexpr UINTN EFI_BROWN = 0x06;
inline constexpr UINTN EFI_LIGHTGRAY = 0x07;
// The intensity bit: EFI_BLUE | EFI_BRIGHT is 0x09, the same as EFI_LIGHTBLUE. Applied to black it
// gives dark gray, hence the equal value on the next line.
inline constexpr UINTN EFI_BRIGHT = 0x08;
inline constexpr UINTN EFI_DARKGRAY = 0x08;
inline constexpr UINTN EFI_LIGHTBLUE = 0x09;
inline constexpr UINTN EFI_LIGHTGREEN = 0x0a;
inline constexpr UINTN EFI_LIGHTCYAN = 0x0b;
inline constexpr UINTN EFI_LIGHTRED = 0x0c;
inline constexpr UINTN EFI_LIGHTMAGENTA = 0x0d;
inline constexpr UINTN EFI_YELLOW = 0x0e;
inline constexpr UINTN EFI_WHITE = 0x0f;

// These are already shifted into bits 4-6 and are meant to be ORed with a foreground.
// EFI_TEXT_ATTR expects the unshifted colours: passing EFI_BACKGROUND_BLUE would give 0x10 << 4 =
// 0x100.
inline constexpr UINTN EFI_BACKGROUND_BLACK = 0x00;
inline constexpr UINTN EFI_BACKGROUND_BLUE = 0x10;
inline constexpr UINTN EFI_BACKGROUND_GREEN = 0x20;
inline constexpr UINTN EFI_BACKGROUND_CYAN = 0x30;
inline constexpr UINTN EFI_BACKGROUND_RED = 0x40;
inline constexpr UINTN EFI_BACKGROUND_MAGENTA = 0x50;
inline constexpr UINTN EFI_BACKGROUND_BROWN = 0x60;
inline constexpr UINTN EFI_BACKGROUND_LIGHTGRAY = 0x70;

// Foreground in bits 0-3, background (colours 0-7 only) in bits 4-6.
constexpr UINTN EFI_TEXT_ATTR(UINTN foreground, UINTN background) {
  // White on blue is 0x0f | (0x01 << 4) = 0x1f. Nothing is masked, so a background of 8 or more
  // spills into bit 7 and beyond.
  return foreground | (background << 4);
}

inline constexpr CHAR16 EFI_WIDE_ATTRIBUTE = 0x80;

// --- Drawing characters accepted by OutputString ------------------------------------------------

inline constexpr CHAR16 BOXDRAW_HORIZONTAL = 0x2500;
inline constexpr CHAR16 BOXDRAW_VERTICAL = 0x2502;
// The names tell which way the arms point from the centre, not where the corner sits: down and
// right is the top-left corner of a box.
inline constexpr CHAR16 BOXDRAW_DOWN_RIGHT = 0x250c;
inline constexpr CHAR16 BOXDRAW_DOWN_LEFT = 0x2510;
inline constexpr CHAR16 BOXDRAW_UP_RIGHT = 0x2514;
inline constexpr CHAR16 BOXDRAW_UP_LEFT = 0x2518;
inline constexpr CHAR16 BOXDRAW_VERTICAL_RIGHT = 0x251c;
inline constexpr CHAR16 BOXDRAW_VERTICAL_LEFT = 0x2524;
inline constexpr CHAR16 BOXDRAW_DOWN_HORIZONTAL = 0x252c;
inline constexpr CHAR16 BOXDRAW_UP_HORIZONTAL = 0x2534;
inline constexpr CHAR16 BOXDRAW_VERTICAL_HORIZONTAL = 0x253c;
inline constexpr CHAR16 BOXDRAW_DOUBLE_HORIZONTAL = 0x2550;
inline constexpr CHAR16 BOXDRAW_DOUBLE_VERTICAL = 0x2551;
// The double-line set has corners and straight lines here but no tee or cross pieces, so inner
// dividers need the single-line set.
inline constexpr CHAR16 BOXDRAW_DOUBLE_DOWN_RIGHT = 0x2554;
inline constexpr CHAR16 BOXDRAW_DOUBLE_DOWN_LEFT = 0x2557;
inline constexpr CHAR16 BOXDRAW_DOUBLE_UP_RIGHT = 0x255a;
inline constexpr CHAR16 BOXDRAW_DOUBLE_UP_LEFT = 0x255d;
inline constexpr CHAR16 BLOCKELEMENT_FULL_BLOCK = 0x2588;
inline constexpr CHAR16 BLOCKELEMENT_LIGHT_SHADE = 0x2591;
inline constexpr CHAR16 GEOMETRICSHAPE_UP_TRIANGLE = 0x25b2;
inline constexpr CHAR16 GEOMETRICSHAPE_RIGHT_TRIANGLE = 0x25ba;
inline constexpr CHAR16 GEOMETRICSHAPE_DOWN_TRIANGLE = 0x25bc;
inline constexpr CHAR16 GEOMETRICSHAPE_LEFT_TRIANGLE = 0x25c4;
// The order is left, up, right, down, unlike the scan codes (up, down, right, left), so one cannot
// be turned into the other by adding an offset.
inline constexpr CHAR16 ARROW_LEFT = 0x2190;
inline constexpr CHAR16 ARROW_UP = 0x2191;
inline constexpr CHAR16 ARROW_RIGHT = 0x2192;
inline constexpr CHAR16 ARROW_DOWN = 0x2193;
