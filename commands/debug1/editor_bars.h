#pragma once
// The editors' shared screen bars (title row, status row, the input bar that
// borrows the bottom row for a question) and the tables that bind control
// and function keys to editor commands. One editor runs at a time, so each
// bar is one module-wide state that the running editor sets up and releases.
//
// Rows: ClearScreenRow counts from 1, cursor positions from 0. The bars draw
// in the inverse of the console's current attribute and put it back.

#include "uefi/uefi.h"

// What the title bar describes.
using EditorFileKind = INT32;
inline constexpr EditorFileKind EditorFileAscii = 1;
inline constexpr EditorFileKind EditorFileUcs2 = 2;
inline constexpr EditorFileKind EditorFileDisk = 3;
inline constexpr EditorFileKind EditorFileMemory = 4;
inline constexpr EditorFileKind EditorFileBytes = 5;

// An editor command: no arguments, its own questions and messages.
using EditorCommandHandler = EFI_STATUS (*)();

// Row i of a function-key table serves F(i+1); a NULL Handler ends the table.
// The ids name the command and the key in the group's package; they travel
// with the row (no menu is drawn).
struct EditorKeyRow {
  UINT16 NameId;
  UINT16 KeyLabelId;
  EditorCommandHandler Handler;
};

// Indexed by the control character 0-26; NULL is unbound.
inline constexpr UINTN EditorControlKeyCount = 27;
using EditorControlKeyTable = EditorCommandHandler[EditorControlKeyCount];

// Text of the file being edited, drawn as it is: never read for colour
// markers, one cell per character (control characters show as '.'). Col or
// Row -1: at the cursor. Count 0: up to the terminator.
VOID EditorTextOut(INT32 Col, INT32 Row, const CHAR16 *Text, UINTN Count = 0);
// Cell attribute with foreground and background swapped.
UINTN EditorInverseAttribute(UINTN Attribute);

// --- Title bar -------------------------------------------------------------------

[[nodiscard]] EFI_STATUS EditorTitleSet(const CHAR16 *Text);
VOID EditorTitleRelease();
[[nodiscard]] EFI_STATUS EditorTitleDraw(const CHAR16 *FileName, EditorFileKind FileKind, BOOLEAN ReadOnly,
                                         BOOLEAN Modified, UINTN LastCol, UINTN LastRow, UINTN Offset, UINTN Size);

// --- Status bar ------------------------------------------------------------------

// Row or Col all ones: no position is shown.
inline constexpr UINTN EditorNoPosition = static_cast<UINTN>(-1);

[[nodiscard]] EFI_STATUS EditorStatusReset();
VOID EditorStatusRelease();
[[nodiscard]] EFI_STATUS EditorStatusSetMessage(const CHAR16 *Message);
// Owned by the status bar; NULL after a failed copy.
const CHAR16 *EditorStatusMessage();
VOID EditorStatusMarkDirty();
BOOLEAN EditorStatusIsDirty();
[[nodiscard]] EFI_STATUS EditorStatusDraw(UINTN LastRow, UINTN LastCol, UINTN Row, UINTN Col, BOOLEAN InsertMode);

// --- Input bar -------------------------------------------------------------------

// Forgets the prompt and the answer without freeing them (editor start).
VOID EditorPromptReset();
VOID EditorPromptRelease();
[[nodiscard]] EFI_STATUS EditorPromptSetText(const CHAR16 *Prompt);
[[nodiscard]] EFI_STATUS EditorPromptSetCapacity(UINTN MaxChars);
// Owned by the input bar until the next EditorPromptSetCapacity.
CHAR16 *EditorPromptAnswer();
// EFI_SUCCESS after Enter, EFI_NOT_READY after ESC (the answer empty). A
// prompt holding "Yes/No" takes one character and shows nothing of it.
[[nodiscard]] EFI_STATUS EditorPromptRead(UINTN LastRow, UINTN LastCol);
VOID EditorPromptEchoLine(UINTN LastCol, UINTN LastRow);

// --- Key dispatch ----------------------------------------------------------------

[[nodiscard]] EFI_STATUS EditorControlKeysSet(const EditorCommandHandler *Table);
[[nodiscard]] EFI_STATUS EditorFunctionKeysSet(const EditorKeyRow *Table);
VOID EditorKeyTablesRelease();
// EFI_SUCCESS when a bound control character ran its command (whatever the
// command returned), EFI_NOT_FOUND when nothing ran.
[[nodiscard]] EFI_STATUS EditorControlKeyDispatch(EFI_INPUT_KEY Key);
// The command's own status; a key beyond the table shows "Unknown Command".
[[nodiscard]] EFI_STATUS EditorFunctionKeyDispatch(EFI_INPUT_KEY Key);

// The pointer of the console's input device, else the first pointer there is;
// NULL without one.
EFI_SIMPLE_POINTER_PROTOCOL *EditorPointerFind();
// Whole cells for the movement gathered in *Accumulated (the rest stays there)
// on an axis of Cells cells with the pointer's Resolution.
INT32 EditorCellDelta(INT32 *Accumulated, INT32 Raw, UINTN Cells, UINT64 Resolution);
