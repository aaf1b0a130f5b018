// hexedit: the full-screen hex editor over a file, disk blocks or memory:
// its start and end, the key loop with the pointer that moves the caret and
// selects by dragging, the redraw after every pass, and the command.

#include "commands/debug1/hexedit/hex_editor.h"

#include "commands/debug1/debug1.h"
#include "commands/debug1/debug1_routines.h"
#include "strings/debug1_strings.h"
#include "support/binding.h"
#include "support/env.h"
#include "support/number.h"
#include "support/print.h"
#include "support/shell_status.h"
#include "utility/library.h"
#include "utility/pool.h"
#include "utility/print.h"
#include "utility/string.h"

namespace {

// Written by HexEditStart before its first failure return and read back by HexEditEnd, so the
// screen can be restored even after a start that failed halfway.
constinit UINTN SavedAttribute = 0;
constinit INT32 SavedMode = 0;
constinit BOOLEAN SavedCursorVisible = TRUE;

// The key loop's pointer state across its passes.
struct PointerTrack {
  // Handed to HexEditPointerEvent by address; the value from before that call is what tells a
  // press, a drag and a release apart.
  BOOLEAN ButtonDown;
  // Set by a press and cleared by the first movement or the release, so a click without movement
  // leaves the selection as it was.
  BOOLEAN PressPending;
  BOOLEAN Dragging;
  // The press position in the document, not on the screen: a row number and a byte within that
  // row, both from 1.
  UINTN PressRow;
  UINTN PressColumn;
};

// HexEditRedraw waits this long on each pass, as the loop polls its input instead of blocking.
constexpr UINTN RefreshStallMicroseconds = 50;
// The characters column ends at column 75; a narrower screen cannot show a row.
constexpr UINTN MinimumColumns = HexCharColumn + HexRowBytes;

// All three switches are plain flags. Their values arrive as positional arguments, which is why
// CommandHexEdit wants a count of four for -d: position 0 and three values.
constexpr ParamTableRow HexEditOptions[] = {
    {u"-f", ParamRowFlag}, {u"-d", ParamRowFlag}, {u"-m", ParamRowFlag}, {NULL, ParamRowEnd}};

EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out() { return LibSystemTable->ConOut; }

// The console's own answers while the screen is handed over and back are not
// the editor's to report: it can only go on.
VOID ScreenClear() { (void)Out()->ClearScreen(Out()); }
VOID CursorShow(BOOLEAN Visible) { (void)Out()->EnableCursor(Out(), Visible); }

// The row of a 1-based byte number, all ones for 0, as the selection's
// redraw compares them.
UINTN MarkRow(UINTN Mark) { return (Mark - 1) / HexRowBytes; }

// Turns one pointer report into a selection change. HexEditPointerEvent moves the caret first, so
// every position read below is where the caret landed; the selection then runs from the pressed
// byte to the caret.
VOID PointerPassHandle(EFI_SIMPLE_POINTER_STATE State, PointerTrack *Track, EFI_STATUS *Status) {
  BOOLEAN wasDown = Track->ButtonDown;
  *Status = HexEditPointerEvent(State, &Track->ButtonDown);
  // Nothing happened for the editor: the pass is not marked as a pointer pass and the selection
  // stays.
  if (*Status != EFI_SUCCESS) return;
  const HexDocument &d = HexDoc();
  if (!wasDown && Track->ButtonDown) {
    Track->PressRow = d.CaretPlace.Row;
    Track->PressColumn = d.CaretPlace.Byte;
    Track->PressPending = TRUE;
  } else if (wasDown) {
    UINTN oldStart = HexEditor.MarkFirst, oldEnd = HexEditor.MarkLast;
    // The caret as a byte number in the document, on the same 1-based scale as the two marks.
    UINTN p = HexCaretByteNumber();
    if (Track->ButtonDown) {
      if (Track->PressPending && (State.RelativeMovementX != 0 || State.RelativeMovementY != 0)) {
        // The first movement after a press anchors the selection.
        HexEditor.MarkFirst = (Track->PressRow - 1) * HexRowBytes + Track->PressColumn;
        // A zero end means no selection is shown yet; the next report with the button down
        // supplies it. A press on row 3, byte 5 gives a start of 2 * 16 + 5 = 37.
        HexEditor.MarkLast = 0;
        Track->Dragging = TRUE;
        Track->PressPending = FALSE;
      } else if (!Track->PressPending) {
        // Dragging back before the anchor hides the selection but keeps MarkFirst, so moving
        // forward again brings it back. With an anchor of 37, byte 40 selects 37 to 40 and byte 30
        // gives an end of 0.
        HexEditor.MarkLast = p >= HexEditor.MarkFirst ? p : 0;
      }
    } else {
      if (Track->Dragging) {
        if (HexDocumentSize() == 0) {
          HexEditor.MarkFirst = 0;
          HexEditor.MarkLast = 0;
        }
        HexEditor.MarkLast = p >= HexEditor.MarkFirst ? p : 0;
        // When the drag ends before its anchor, the start goes too, so no half selection outlives
        // the button.
        if (HexEditor.MarkLast == 0) HexEditor.MarkFirst = 0;
      }
      Track->PressPending = FALSE;
      Track->Dragging = FALSE;
    }
    if (oldStart != HexEditor.MarkFirst || oldEnd != HexEditor.MarkLast) {
      // An end that stays on its row needs only the caret's row: 37 to 40 are both on row 3. From
      // 30 to 37 the end crosses from row 2 to row 3, so more rows must be drawn.
      if (MarkRow(oldStart) != MarkRow(HexEditor.MarkFirst) || MarkRow(oldEnd) != MarkRow(HexEditor.MarkLast))
        HexRedrawAllRows = TRUE;
      else
        HexRedrawCaretRow = TRUE;
    }
  }
  // This narrows the drawing: HexDocumentRedraw keeps to the rows that the old and new selections
  // span, and HexLineDraw leaves out the offset and the characters. HexEditLoop clears it at the
  // start of each pass.
  HexPointerPass = TRUE;
  HexRedrawPointerCell = TRUE;
}

// Offers the key to the control keys first, then by scan code. Printable characters have scan code
// 0 and so go to HexKeyDispatch together with the arrows and paging keys.
EFI_STATUS KeyPassHandle(EFI_INPUT_KEY Key) {
  HexRedrawPointerCell = TRUE;
  EditorStatusMarkDirty();
  EFI_STATUS status = EFI_SUCCESS;
  if (EditorControlKeyDispatch(Key) == EFI_SUCCESS) {
    status = EFI_SUCCESS;
  } else if (Key.ScanCode <= SCAN_PAGE_DOWN) {
    status = HexKeyDispatch(Key);
  } else if (Key.ScanCode >= SCAN_F1 && Key.ScanCode <= SCAN_F12) {
    // The UEFI scan codes of F1 to F12 are consecutive, so one range test covers them.
    status = EditorFunctionKeyDispatch(Key);
  } else {
    HexMessage(u"Unknown Command");
    HexRedrawPointerCell = FALSE;
  }
  const CHAR16 *message = EditorStatusMessage();
  // The general text is used only if the failing handler left the status message empty; a more
  // exact message stays. Running out of memory is left to the command, which reports it after the
  // editor has closed.
  if (status != EFI_SUCCESS && status != EFI_OUT_OF_RESOURCES && message != NULL && message[0] == 0)
    HexMessage(u"Disk Error. Try Again");
  return status;
}

// A number argument: decimal when it is a decimal number, else hexadecimal;
// the whole 64 bits. FALSE for no number.
BOOLEAN NumberArgument(const CHAR16 *Text, UINT64 *Value) {
  return Text != NULL && ShellScanNumber(Text, Value, FALSE, FALSE) == EFI_SUCCESS;
}

// The shell status that an editing run ended with.
UINT32 RunStatus(EFI_STATUS Status) {
  // EFI_ERROR tests the top bit, so warnings count as success. Clearing that bit turns an EFI
  // error into the shell's number for it: EFI_LOAD_ERROR becomes 1.
  if (!EFI_ERROR(Status)) return SHELL_SUCCESS;
  return static_cast<UINT32>(Status & ~EFI_MAX_BIT);
}

}  // namespace

// --- Start and end ---------------------------------------------------------------

[[nodiscard]] EFI_STATUS HexEditStart() {
  // Any failure below returns at once without undoing earlier steps; the caller must run
  // HexEditEnd in either case.
  HexEditor = {};
  HexEditor.MarkFirst = 1;
  HexEditor.MarkLast = 1;
  EFI_SIMPLE_TEXT_OUTPUT_MODE *mode = Out()->Mode;
  // The low four bits are the text colour and the next ones the background: 0x1F gives foreground
  // 15 and background 1.
  UINTN attribute = static_cast<UINTN>(mode->Attribute) & 0xFF;
  HexEditor.Foreground = attribute & 0x0F;
  HexEditor.Background = (attribute >> 4) & 0x0F;
  SavedAttribute = attribute;
  SavedMode = mode->Mode;
  SavedCursorVisible = mode->CursorVisible;
  UINTN columns = 0, rows = 0;
  // Three rows are the least that leave one for the document, since HexMouseMove and the drawing
  // keep to rows 2 to Rows - 1.
  if (EFI_ERROR(Out()->QueryMode(Out(), static_cast<UINTN>(mode->Mode), &columns, &rows)) || rows < 3 ||
      columns < MinimumColumns)
    return EFI_LOAD_ERROR;
  HexEditor.Columns = columns;
  HexEditor.Rows = rows;
  // A pointer is optional: without one PointerPresent stays FALSE and the loop reads only keys.
  if (EFI_SIMPLE_POINTER_PROTOCOL *pointer = EditorPointerFind()) {
    HexEditor.Pointer = pointer;
    HexEditor.CarryX = 0;
    HexEditor.CarryY = 0;
    HexEditor.PointerPresent = TRUE;
  }

  if (EFI_ERROR(EditorTitleSet(NULL))) {
    CommandMessage(Debug1Group, STR_HEXEDIT_INIT_TITLE);
    return EFI_LOAD_ERROR;
  }
  (void)EditorControlKeysSet(HexControlKeys);  // always succeeds
  if (EFI_ERROR(EditorFunctionKeysSet(HexFunctionKeys))) {
    CommandMessage(Debug1Group, STR_HEXEDIT_INIT_MENU);
    return EFI_LOAD_ERROR;
  }
  if (EFI_ERROR(EditorStatusReset())) {
    CommandMessage(Debug1Group, STR_HEXEDIT_INIT_STATUS);
    return EFI_LOAD_ERROR;
  }
  EditorPromptReset();
  if (EFI_ERROR(HexDocumentInit())) {
    CommandMessage(Debug1Group, STR_HEXEDIT_INIT_BUFFER);
    return EFI_LOAD_ERROR;
  }
  if (EFI_ERROR(HexCutBufferInit())) {
    CommandMessage(Debug1Group, STR_HEXEDIT_INIT_CLIPBOARD);
    return EFI_LOAD_ERROR;
  }
  ScreenClear();
  CursorShow(TRUE);
  // Makes the first HexEditRedraw paint everything, whatever the snapshot holds.
  HexFullRefresh = TRUE;
  // These flags live outside HexEditor, so the reset above does not reach them. A TRUE left from
  // an earlier run would end the new loop after one pass.
  HexQuit = FALSE;
  HexPointerPass = FALSE;
  return EFI_SUCCESS;
}

// Gives back what HexEditStart set up, then the console. It also runs after a failed start, so
// each release must cope with a part that was never set up.
[[nodiscard]] EFI_STATUS HexEditEnd() {
  EditorTitleRelease();
  EditorKeyTablesRelease();
  EditorStatusRelease();
  EditorPromptRelease();
  (void)HexDocumentCleanup();   // always succeeds
  (void)HexCutBufferRelease();  // always succeeds
  // The mode is set only if it changed, because setting it clears the screen by itself. The
  // attribute comes before the clear, which fills the screen with the current background colour.
  if (Out()->Mode->Mode != SavedMode) (void)Out()->SetMode(Out(), static_cast<UINTN>(SavedMode));
  (void)Out()->SetAttribute(Out(), SavedAttribute);
  ScreenClear();
  CursorShow(SavedCursorVisible);
  return EFI_SUCCESS;
}

// Records the state that the redraw compares against. It must run before a pass changes anything,
// or the change would go unseen.
[[nodiscard]] EFI_STATUS HexEditSnapshot() {
  HexSnapMarkFirst = HexEditor.MarkFirst;
  HexSnapMarkLast = HexEditor.MarkLast;
  return HexDocumentSnapshot();
}

// --- Pointer -----------------------------------------------------------------------

INT32 HexMouseColumnDelta(INT32 RawX) {
  // Without a pointer the resolution is passed as 0 rather than read through NULL. Each axis has
  // its own carry, passed by address so that it lasts from one report to the next.
  UINT64 resolution = HexEditor.Pointer == NULL ? 0 : HexEditor.Pointer->Mode->ResolutionX;
  return EditorCellDelta(&HexEditor.CarryX, RawX, HexEditor.Columns, resolution);
}

INT32 HexMouseRowDelta(INT32 RawY) {
  UINT64 resolution = HexEditor.Pointer == NULL ? 0 : HexEditor.Pointer->Mode->ResolutionY;
  return EditorCellDelta(&HexEditor.CarryY, RawY, HexEditor.Rows, resolution);
}

VOID HexMouseMove(INT32 CellsX, INT32 CellsY) {
  HexDocument &d = HexDoc();
  // Signed 64-bit sums let a move past the left or top edge go negative and be clamped, where
  // UINTN would wrap. With 25 rows, row 3 moved by -5 gives -2 and becomes 2; row 24 moved by 3
  // becomes 24 again.
  INT64 column = static_cast<INT64>(d.PointerCell.Column) + CellsX;
  INT64 row = static_cast<INT64>(d.PointerCell.Row) + CellsY;
  if (column < static_cast<INT64>(HexFirstDigitColumn)) column = HexFirstDigitColumn;
  if (column > static_cast<INT64>(HexLastDigitColumn)) column = HexLastDigitColumn;
  if (row < 2) row = 2;
  if (row > static_cast<INT64>(HexEditor.Rows) - 1) row = static_cast<INT64>(HexEditor.Rows) - 1;
  d.PointerCell.Column = static_cast<UINTN>(column);
  d.PointerCell.Row = static_cast<UINTN>(row);
}

// Moves the pointer cell and, while the left button is down, takes the caret to the byte under it.
// EFI_NOT_FOUND means that there was neither movement, press nor release. ButtonDown holds the
// previous state on entry and the new one on return.
[[nodiscard]] EFI_STATUS HexEditPointerEvent(EFI_SIMPLE_POINTER_STATE State, BOOLEAN *ButtonDown) {
  HexDocument &d = HexDoc();
  BOOLEAN acted = FALSE;
  if (State.RelativeMovementX != 0 || State.RelativeMovementY != 0) {
    HexMouseMove(HexMouseColumnDelta(State.RelativeMovementX), HexMouseRowDelta(State.RelativeMovementY));
    acted = TRUE;
  }
  if (State.LeftButton) {
    UINTN byte = 0;
    BOOLEAN high = HexColumnDecode(d.PointerCell.Column, &byte);
    if (byte == 0) {
      // A blank goes to the next byte's first digit, the middle one to byte 9.
      UINTN x = d.PointerCell.Column - HexFirstDigitColumn;
      // Here x counts columns from the first digit. The blank at 5 follows byte 2 and gives 5 / 3
      // + 2 = 3; past the extra middle blank, 27 gives 26 / 3 + 2 = 10.
      byte = x > 24 ? (x - 1) / 3 + 2 : x < 24 ? x / 3 + 2 : 9;
      high = TRUE;
    }
    // The caret ties the screen to the document: with the caret on document row 20 at screen row
    // 5, a pointer on screen row 8 means row 23.
    INTN signedRow = static_cast<INTN>(d.CaretPlace.Row) + static_cast<INTN>(d.PointerCell.Row) -
                     static_cast<INTN>(d.CaretCell.Row);
    UINTN row = signedRow < 1 ? 1 : static_cast<UINTN>(signedRow);
    if (row > d.RowCount) {
      row = d.RowCount;
      high = TRUE;
    }
    const HexLine *line = HexLineNumbered(row);
    if (line == NULL) return acted ? EFI_SUCCESS : EFI_NOT_FOUND;
    if (line->Size < byte) {
      // Past the end of a short row, a drag stops on the last real byte, so that the selection
      // holds only existing bytes, while a fresh press goes just behind it. On a row of 5 bytes
      // that is byte 5 or byte 6.
      if (*ButtonDown) {
        high = FALSE;
        // An empty row has no byte to stop on, so the drag ends on the last byte of the row above.
        if (line->Size == 0 && row > 1) {
          row -= 1;
          byte = HexRowBytes;
        } else if (line->Size == 0) {
          byte = 1;
        } else {
          byte = line->Size;
        }
      } else {
        byte = line->Size + 1;
        high = TRUE;
      }
    }
    HexCaretMoveTo(row, byte, high);
    // The pointer snaps to the caret's cell, so the next movement starts from the digit that was
    // hit.
    d.PointerCell = d.CaretCell;
    *ButtonDown = TRUE;
    acted = TRUE;
  } else {
    // A release counts as an event even without movement, as PointerPassHandle must see it to
    // finish the drag.
    if (*ButtonDown) acted = TRUE;
    *ButtonDown = FALSE;
  }
  return acted ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// --- Key loop and redraw -----------------------------------------------------------

[[nodiscard]] EFI_STATUS HexEditRedraw() {
  // Compares the document with its snapshot to decide whether the title needs drawing, then draws
  // the status and the rows. The row flags are cleared by a completed HexDocumentRedraw, so its
  // repeated calls cost little.
  const HexDocument &d = HexDoc();
  const HexDocument &s = HexDocSnapshot;
  BOOLEAN nameChanged = FALSE;
  if (d.Kind == EditorFileDisk) {
    const CHAR16 *a = d.DiskSource->Device, *b = s.DiskSource->Device;
    nameChanged = (a == NULL) != (b == NULL) || (a != NULL && WStrCompare(a, b) != 0) ||
                  d.DiskSource->FirstBlock != s.DiskSource->FirstBlock ||
                  d.DiskSource->BlockCount != s.DiskSource->BlockCount;
  } else if (d.Kind == EditorFileMemory) {
    nameChanged = d.MemorySource->Address != s.MemorySource->Address ||
                  d.MemorySource->Length != s.MemorySource->Length;
  } else if (d.Kind == EditorFileBytes) {
    const CHAR16 *a = d.FileSource->Path, *b = s.FileSource->Path;
    nameChanged = a == NULL || b == NULL || WStrCompare(a, b) != 0;
  }
  // FileSource is read whatever the kind, so the document and the snapshot must both have one even
  // for disk blocks and memory.
  BOOLEAN readOnlyChanged = d.FileSource->ReadOnly != s.FileSource->ReadOnly;
  (void)LibBootServices->Stall(RefreshStallMicroseconds);  // pacing only
  if (HexFullRefresh || nameChanged || d.Kind != s.Kind || d.Changed != s.Changed || readOnlyChanged) {
    HexTitleDraw();
    (void)HexDocumentRedraw();  // a view it cannot draw is drawn at the next pass
  }
  (void)EditorStatusDraw(HexEditor.Rows, HexEditor.Columns, EditorNoPosition, EditorNoPosition,
                         FALSE);  // always succeeds
  (void)HexDocumentRedraw();      // as above
  if (HexFullRefresh) (void)HexDocumentRedraw();
  // HexDocumentRedraw tests this flag but does not clear it. It has to fall here, after the last
  // call, or every pass would paint the whole screen.
  HexFullRefresh = FALSE;
  return EFI_SUCCESS;
}

// One pass is snapshot, pointer, key, length check and redraw, in that order. ReadKeyStroke does
// not wait: without a key it returns an error that just lets the loop go on, as only HexQuit or a
// lack of memory ends it.
[[nodiscard]] EFI_STATUS HexEditLoop() {
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *in = LibSystemTable->ConIn;
  PointerTrack track = {};
  BOOLEAN lengthWarned = FALSE;
  EFI_STATUS status = EFI_SUCCESS;
  do {
    status = EFI_SUCCESS;
    HexPointerPass = FALSE;
    (void)HexEditSnapshot();  // always succeeds
    EFI_SIMPLE_POINTER_STATE state = {};
    if (HexEditor.PointerPresent && !EFI_ERROR(HexEditor.Pointer->GetState(HexEditor.Pointer, &state)))
      PointerPassHandle(state, &track, &status);
    EFI_INPUT_KEY key = {};
    status = in->ReadKeyStroke(in, &key);
    if (!EFI_ERROR(status)) status = KeyPassHandle(key);

    const HexDocument &d = HexDoc();
    if (d.Kind != HexDocSnapshot.Kind) {
      lengthWarned = FALSE;
    } else if (d.Kind != EditorFileBytes) {
      BOOLEAN differs = !HexLengthKept();
      // The warning comes once, when the length first differs, and not on every pass. It can come
      // again after the length has been restored, or after the kind of document changes.
      if (!lengthWarned && differs) HexMessage(u"Disk/Mem Buffer Length should not be changed");
      lengthWarned = differs;
    }
    (void)HexEditRedraw();  // always succeeds
  } while (status != EFI_OUT_OF_RESOURCES && !HexQuit);
  return status;
}

// --- The command -----------------------------------------------------------------

[[nodiscard]] UINT32 CommandHexEdit(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandProtocolsBind();
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  if (!CommandParse(Debug1Group, HexEditOptions, FALSE, &params, &result)) return result;

  EditorFileKind kind = 0;
  UINTN count = params.Count();
  const CHAR16 *name = NULL;
  const CHAR16 *device = NULL;
  UINT64 first = 0, size = 0;
  PoolPtr<CHAR16> generated;
  if (params.Has(u"-d")) {
    if (count < 4) {
      CommandMessage(Debug1Group, STR_GEN_TOO_FEW);
      result = SHELL_INVALID_PARAMETER;
    } else if (count > 4) {
      CommandMessage(Debug1Group, STR_GEN_TOO_MANY);
      result = SHELL_INVALID_PARAMETER;
    } else {
      // Set before the numbers are checked, so a bad number does not lead on to the branches
      // below, which each require kind to be 0.
      kind = EditorFileDisk;
      device = params.Positional(1);
      if (!NumberArgument(params.Positional(2), &first) || !NumberArgument(params.Positional(3), &size)) {
        CommandMessage(Debug1Group, STR_GEN_PROBLEM_VAL, u"-d");
        result = SHELL_INVALID_PARAMETER;
      }
    }
  }
  if (kind == 0 && params.Has(u"-f")) {
    if (count < 2) {
      CommandMessage(Debug1Group, STR_GEN_TOO_FEW);
      result = SHELL_INVALID_PARAMETER;
    } else if (count > 2) {
      CommandMessage(Debug1Group, STR_GEN_TOO_MANY);
      result = SHELL_INVALID_PARAMETER;
    } else if (!FileNamePassesRules(params.Positional(1))) {
      CommandMessage(Debug1Group, STR_GEN_PARAM_INV, params.Positional(1));
      result = SHELL_INVALID_PARAMETER;
    } else {
      kind = EditorFileBytes;
      name = params.Positional(1);
    }
  }
  if (kind == 0 && params.Has(u"-m")) {
    if (count < 3) {
      CommandMessage(Debug1Group, STR_GEN_TOO_FEW);
      result = SHELL_INVALID_PARAMETER;
    } else if (count > 3) {
      CommandMessage(Debug1Group, STR_GEN_TOO_MANY);
      result = SHELL_INVALID_PARAMETER;
    } else {
      kind = EditorFileMemory;
      // NOTE: the whole 64-bit address; the range is checked against the
      // memory map before a byte of it is read.
      if (!NumberArgument(params.Positional(1), &first) || !NumberArgument(params.Positional(2), &size)) {
        CommandMessage(Debug1Group, STR_GEN_PROBLEM_VAL, u"-m");
        result = SHELL_INVALID_PARAMETER;
      }
    }
  }
  if (kind == 0 && params.Positional(1) != NULL) {
    if (count > 2) {
      CommandMessage(Debug1Group, STR_GEN_TOO_MANY);
      result = SHELL_INVALID_PARAMETER;
    } else if (!FileNamePassesRules(params.Positional(1))) {
      CommandMessage(Debug1Group, STR_GEN_PARAM_INV, params.Positional(1));
      result = SHELL_INVALID_PARAMETER;
    } else {
      kind = EditorFileBytes;
      name = params.Positional(1);
    }
  }
  EFI_SHELL_PROTOCOL *shell = ShellBinding.Shell;
  if (kind == 0 && params.Positional(1) == NULL) {
    if (shell == NULL || shell->GetCurDir(NULL) == NULL) {
      CommandMessage(Debug1Group, STR_GEN_NO_CWD);
      result = SHELL_NOT_FOUND;
    } else {
      // generated owns the name and name only borrows it, so it has to stay in scope until the
      // document has been opened.
      generated.Reset(UnusedNewFileName(u"bin"));
      name = generated.Get();
      kind = EditorFileBytes;
    }
  }
  if (result == SHELL_SUCCESS && kind == 0) {
    CommandMessage(Debug1Group, STR_GEN_TOO_FEW);
    result = SHELL_INVALID_PARAMETER;
  }
  if (result == SHELL_SUCCESS && kind == EditorFileBytes && ShellCwdGet(NULL) == NULL) {
    CommandMessage(Debug1Group, STR_GEN_NO_CWD);
    result = SHELL_INVALID_PARAMETER;
  }
  // Every argument error leaves here, before the screen or the page break setting is touched, so
  // there is nothing to restore.
  if (result != SHELL_SUCCESS) return result;

  // -b asks for page break, which a full-screen editor never has.
  BOOLEAN pageBreak = shell != NULL && shell->GetPageBreak != NULL && shell->GetPageBreak();
  ShellPageBreakSet(FALSE);
  EFI_STATUS status = HexEditStart();
  PoolPtr<CHAR16> message;
  if (EFI_ERROR(status)) {
    ScreenClear();
    CursorShow(TRUE);
    CommandMessage(Debug1Group, STR_HEXEDIT_INIT_FAILED);
  } else {
    // CTRL-S is the editor's save key while it runs, not the shell's pause.
    ShellPauseKeyToCommand = TRUE;
    (void)HexEditSnapshot();  // always succeeds
    if (kind == EditorFileBytes) {
      status = HexDocumentOpen(name == NULL ? u"" : name, NULL, 0, 0, 0, 0, kind, FALSE);
    } else if (kind == EditorFileDisk) {
      status = HexDocumentOpen(NULL, device == NULL ? u"" : device, first, size, 0, 0, kind, FALSE);
    } else {
      // A length this image cannot hold is no range: the open refuses it.
      UINTN length = size > static_cast<UINT64>(static_cast<UINTN>(-1)) ? 0 : static_cast<UINTN>(size);
      status = HexDocumentOpen(NULL, NULL, 0, 0, first, length, kind, FALSE);
    }
    if (!EFI_ERROR(status)) {
      (void)HexEditRedraw();  // always succeeds
      status = HexEditLoop();
    }
    const CHAR16 *text = EditorStatusMessage();
    // Copied before HexEditEnd releases the status line. An empty message becomes just the line
    // end, which the test for a leading carriage return below recognises.
    if (status != EFI_OUT_OF_RESOURCES && text != NULL) message.Reset(WStrConcatFormat(NULL, u"%s\r\n", text));
  }
  (void)HexEditEnd();  // always succeeds
  ShellPauseKeyToCommand = FALSE;
  ShellPageBreakSet(pageBreak);

  // Tested before the other errors, since no copy of the message was made in this case.
  if (status == EFI_OUT_OF_RESOURCES) {
    CommandMessage(Debug1Group, STR_GEN_OUT_MEM);
  } else if (EFI_ERROR(status)) {
    if (message && message[0] != u'\r')
      (void)StdOutPrintAt(-1, -1, u"%s", message.Get());  // as for every message
    else
      CommandMessage(Debug1Group, STR_HEXEDIT_UNKNOWN_ERROR);
  }
  return RunStatus(status);
}
