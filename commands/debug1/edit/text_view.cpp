// The text editor's cursor, editing keys and text area.

#include "commands/debug1/edit/text_editor.h"

#include "commands/debug1/debug1_routines.h"
#include "utility/library.h"
#include "utility/memory.h"
#include "utility/pool.h"
#include "utility/string.h"

namespace {

// Room is added this many characters at a time, so a run of typed characters resizes the pool
// block once in eight insertions.
constexpr UINTN LineGrowChars = 8;
constexpr UINTN LineDrawMaxChars = 200;

TextBuffer &Buf() { return TextEditor.Buffer; }
EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out() { return LibSystemTable->ConOut; }
// The console's drawing statuses are not the editor's: the next refresh draws again.
VOID CursorShow(BOOLEAN Visible) { (void)Out()->EnableCursor(Out(), Visible); }
VOID AttributeSet(UINTN Attribute) { (void)Out()->SetAttribute(Out(), Attribute); }

// One row goes to the title bar and one to the status bar, so 25 screen rows leave pages of 23
// lines. Text occupies screen rows 2 to LastTextRow(), here 24. The fallback of 1 keeps the
// unsigned subtraction from wrapping on a tiny screen.
UINTN PageLines() { return TextEditor.Rows > 2 ? TextEditor.Rows - 2 : 1; }
UINTN LastTextRow() { return TextEditor.Rows > 1 ? TextEditor.Rows - 1 : 1; }

BOOLEAN SamePosition(const TextPosition &A, const TextPosition &B) { return A.Row == B.Row && A.Column == B.Column; }

VOID ReadOnlyRefusal() { TextMessage(u"Read Only File Can Not Be Modified"); }

// Joins the line after Line onto it and removes the joined line.
[[nodiscard]] EFI_STATUS JoinNext(TextBufferLine *Line) {
  // On failure the next line stays linked with its own text, while Line has lost its buffer. The
  // next line is unlinked only after its characters have been copied.
  TextBufferLine *next = TextLineNext(Line);
  if (next == NULL) return EFI_SUCCESS;
  TextLineJoin(Line, next);
  if (Line->Buffer == NULL) return EFI_OUT_OF_RESOURCES;
  ListUnlink(&next->Link);
  TextLineFree(next);
  --Buf().LineCount;
  TextRedrawAll = TRUE;
  // TextAreaRefresh draws just the caret line when this flag is set and the view has not moved,
  // even if a full redraw is also pending. It must be cleared here, or the lines that moved up
  // would keep their old picture.
  TextRedrawLine = FALSE;
  return EFI_SUCCESS;
}

// The cell under the mark: the character there, or a blank where the file has none.
CHAR16 MarkCellChar(const TextPosition &Mark) {
  // Mark holds 1-based screen coordinates, and screen row 2 shows line TopLeft.Row. With
  // TopLeft.Row 10, a mark on row 5 means file row 13; with the cursor on file row 11, the line is
  // looked up at offset 2.
  TextBuffer &b = Buf();
  if (Mark.Row < 2) return u' ';
  UINTN row = b.TopLeft.Row + Mark.Row - 2;
  UINTN column = b.TopLeft.Column + Mark.Column - 1;
  TextBufferLine *line = TextLineAtOffset(static_cast<INTN>(row) - static_cast<INTN>(b.FilePos.Row));
  if (line == NULL || column == 0 || column > line->Size) return u' ';
  return line->Buffer[column - 1];
}

VOID MarkCellDraw(const TextPosition &Mark) {
  CHAR16 c = MarkCellChar(Mark);
  EditorTextOut(static_cast<INT32>(Mark.Column - 1), static_cast<INT32>(Mark.Row - 1), &c, 1);
}

}  // namespace

// --- View tests ------------------------------------------------------------------

BOOLEAN TextRowAboveView(UINTN Row) { return Row < Buf().TopLeft.Row; }
BOOLEAN TextRowBelowView(UINTN Row) { return Row > Buf().TopLeft.Row + TextEditor.Rows - 3; }
BOOLEAN TextColumnLeftOfView(UINTN Column) { return Column < Buf().TopLeft.Column; }
BOOLEAN TextColumnRightOfView(UINTN Column) { return Column > Buf().TopLeft.Column + TextEditor.Columns - 1; }

// --- Cursor ----------------------------------------------------------------------

VOID TextCursorMoveTo(UINTN NewRow, UINTN NewColumn) {
  // Three positions are kept in step: FilePos in the file, ScreenPos on the screen and TopLeft,
  // the file position shown in the first text cell. The view tests read the old TopLeft, so each
  // axis picks its screen coordinate first and derives TopLeft last. Callers pass a row and column
  // that exist in the file; nothing is clamped to it here.
  TextBuffer &b = Buf();
  // Taken before FilePos.Row is overwritten, because the closing TextLineStep needs the distance
  // from the old row.
  INTN rowGap = static_cast<INTN>(NewRow) - static_cast<INTN>(b.FilePos.Row);
  if (TextRowBelowView(NewRow)) {
    // The cursor keeps its screen row; the view scrolls under it.
  } else if (TextRowAboveView(NewRow)) {
    if (b.ScreenPos.Row > NewRow + 1) b.ScreenPos.Row = NewRow + 1;
  } else {
    b.ScreenPos.Row = static_cast<UINTN>(static_cast<INTN>(b.ScreenPos.Row) + rowGap);
  }
  b.FilePos.Row = NewRow;
  // The 2 accounts for the title bar: a cursor on screen row 2 is on the first visible line.
  // Moving from file row 23 on screen row 24 to row 24 leaves the screen row alone and makes
  // TopLeft.Row 2.
  b.TopLeft.Row = b.FilePos.Row - b.ScreenPos.Row + 2;

  if (TextColumnRightOfView(NewColumn)) {
    // The new column becomes the last visible one: with 80 columns, moving to column 81 makes
    // TopLeft.Column 2.
    b.ScreenPos.Column = TextEditor.Columns;
  } else if (TextColumnLeftOfView(NewColumn)) {
    // As for rows, the screen column shrinks only when TopLeft.Column would otherwise fall below
    // 1.
    if (NewColumn < b.ScreenPos.Column) b.ScreenPos.Column = NewColumn;
  } else {
    b.ScreenPos.Column = b.ScreenPos.Column + NewColumn - b.FilePos.Column;
  }
  b.FilePos.Column = NewColumn;
  b.TopLeft.Column = b.FilePos.Column - b.ScreenPos.Column + 1;

  (void)TextLineStep(rowGap);
}

[[nodiscard]] EFI_STATUS TextCursorLeft() {
  TextBuffer &b = Buf();
  // Columns run from 1 to Size + 1, the last being the place behind the final character. From
  // column 1 the cursor wraps to that place on the previous line; on the first line it stays put.
  if (b.FilePos.Column > 1) {
    TextCursorMoveTo(b.FilePos.Row, b.FilePos.Column - 1);
  } else {
    TextBufferLine *previous = TextLineAtOffset(-1);
    if (previous != NULL) TextCursorMoveTo(b.FilePos.Row - 1, previous->Size + 1);
  }
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS TextCursorRight() {
  TextBuffer &b = Buf();
  // Equality is allowed, so the cursor can step past the last character before the next press
  // wraps it to column 1 of the next line.
  if (b.FilePos.Column <= b.CaretLine->Size) {
    TextCursorMoveTo(b.FilePos.Row, b.FilePos.Column + 1);
  } else if (TextLineAtOffset(1) != NULL) {
    TextCursorMoveTo(b.FilePos.Row + 1, 1);
  }
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS TextCursorUp() {
  TextBuffer &b = Buf();
  TextBufferLine *previous = TextLineAtOffset(-1);
  if (previous == NULL) return EFI_SUCCESS;
  // A shorter line pulls the cursor back to just behind its end. The wider column is not
  // remembered, so returning to a long line does not restore it.
  UINTN column = b.FilePos.Column > previous->Size + 1 ? previous->Size + 1 : b.FilePos.Column;
  TextCursorMoveTo(b.FilePos.Row - 1, column);
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS TextCursorDown() {
  TextBuffer &b = Buf();
  TextBufferLine *next = TextLineAtOffset(1);
  if (next == NULL) return EFI_SUCCESS;
  UINTN column = b.FilePos.Column > next->Size + 1 ? next->Size + 1 : b.FilePos.Column;
  TextCursorMoveTo(b.FilePos.Row + 1, column);
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS TextCursorEnd() {
  TextBuffer &b = Buf();
  TextCursorMoveTo(b.FilePos.Row, b.CaretLine->Size + 1);
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS TextPageDown() {
  TextBuffer &b = Buf();
  // The jump stops at the last line: with 100 lines, a page of 23 and the cursor on row 90, the
  // gap is 10. On the last line it is 0.
  UINTN gap = b.LineCount < b.FilePos.Row + PageLines() ? b.LineCount - b.FilePos.Row : PageLines();
  TextBufferLine *target = TextLineAtOffset(static_cast<INTN>(gap));
  if (target == NULL) return EFI_SUCCESS;
  UINTN column = b.FilePos.Column > target->Size + 1 ? target->Size + 1 : b.FilePos.Column;
  TextCursorMoveTo(b.FilePos.Row + gap, column);
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS TextPageUp() {
  TextBuffer &b = Buf();
  // The jump stops at row 1: from row 10 the gap is 9, and from row 24 with a page of 23 it is the
  // full 23.
  UINTN gap = b.FilePos.Row > PageLines() ? PageLines() : b.FilePos.Row - 1;
  TextBufferLine *target = TextLineAtOffset(-static_cast<INTN>(gap));
  if (target == NULL) return EFI_SUCCESS;
  UINTN column = b.FilePos.Column > target->Size + 1 ? target->Size + 1 : b.FilePos.Column;
  TextCursorMoveTo(b.FilePos.Row - gap, column);
  return EFI_SUCCESS;
}

// --- Editing ---------------------------------------------------------------------

UINTN TextLineCharInsert(TextBufferLine *Line, CHAR16 Char, UINTN Index, UINTN StrSize) {
  // Capacity leaves out the terminator, while StrSize counts it and must be Size + 1. Growing by
  // the same amount on both sides therefore keeps a cell for the terminator. A failed resize
  // returns 0 with Size and Capacity unchanged; success returns the new StrSize.
  if (Line->Capacity <= Line->Size) {
    auto *grown = static_cast<CHAR16 *>(
        PoolResize(StrSize * sizeof(CHAR16), StrSize * sizeof(CHAR16) + LineGrowChars * sizeof(CHAR16), Line->Buffer));
    if (grown == NULL) return 0;
    Line->Buffer = grown;
    Line->Capacity += LineGrowChars;
  }
  // An index past the end appends. The move that follows has overlapping source and target, so it
  // depends on MemCopyBytes coping with overlap.
  if (Index > Line->Size) Index = Line->Size;
  // The characters from Index on, terminator included, move one right.
  MemCopyBytes(Line->Buffer + Index + 1, Line->Buffer + Index, (StrSize - Index) * sizeof(CHAR16));
  Line->Buffer[Index] = Char;
  ++Line->Size;
  return StrSize + 1;
}

VOID TextLineCharDelete(TextBufferLine *Line, UINTN Position) {
  // Position is 1-based. Deleting position 2 of "abcd" moves "cd" and the terminator, 4 - 2 + 1 =
  // 3 characters, one place left and leaves "acd".
  if (Position == 0 || Position > Line->Size) return;
  MemCopyBytes(Line->Buffer + Position - 1, Line->Buffer + Position, (Line->Size - Position + 1) * sizeof(CHAR16));
  --Line->Size;
}

VOID TextLineJoin(TextBufferLine *Line, TextBufferLine *Next) {
  UINTN size = Line->Size + Next->Size;
  auto *joined = static_cast<CHAR16 *>(PoolAlloc((size + 1) * sizeof(CHAR16)));
  if (joined != NULL) {
    MemCopyBytes(joined, Line->Buffer, Line->Size * sizeof(CHAR16));
    MemCopyBytes(joined + Line->Size, Next->Buffer, Next->Size * sizeof(CHAR16));
    joined[size] = 0;
  }
  // NOTE: without memory the line is left with no string at all; the caller
  // ends the editor.
  PoolRelease(Line->Buffer);
  Line->Buffer = joined;
  if (joined == NULL) return;
  // Next gives up its text only once the joined copy exists. Clearing the pointer keeps the
  // caller's later TextLineFree from seeing a released buffer.
  PoolRelease(Next->Buffer);
  Next->Buffer = NULL;
  Line->Size = size;
  // The new block has no spare room, so the next insertion into this line resizes it.
  Line->Capacity = size;
}

[[nodiscard]] EFI_STATUS TextCharType(CHAR16 Char) {
  TextBuffer &b = Buf();
  TextBufferLine *line = b.CaretLine;
  TextRedrawLine = TRUE;
  UINTN index = b.FilePos.Column - 1;
  // At the end of the line there is nothing to overwrite, so the character is added there in
  // overwrite mode too.
  if (b.InsertMode || index >= line->Size) {
    // Without memory the key is dropped: the text, the cursor and Modified stay as they were, and
    // the editor carries on.
    if (TextLineCharInsert(line, Char, index, line->Size + 1) == 0) return EFI_SUCCESS;
  } else {
    line->Buffer[index] = Char;
  }
  (void)TextCursorRight();  // always succeeds
  b.Modified = TRUE;
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS TextBackspace() {
  TextBuffer &b = Buf();
  // At column 1 the cursor goes left before the join, which makes the previous line the caret line
  // and leaves the cursor at the seam. With "ab" above "cd" it lands on row 1, column 3 of "abcd".
  if (b.FilePos.Column == 1) {
    if (b.FilePos.Row == 1) return EFI_SUCCESS;
    (void)TextCursorLeft();  // always succeeds
    RETURN_IF_ERROR(JoinNext(b.CaretLine));
  } else {
    // The deletion comes before the cursor move, because the position is computed from the column
    // the cursor still has.
    TextLineCharDelete(b.CaretLine, b.FilePos.Column - 1);
    (void)TextCursorLeft();  // always succeeds
    TextRedrawLine = TRUE;
  }
  b.Modified = TRUE;
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS TextDelete() {
  TextBuffer &b = Buf();
  TextBufferLine *line = b.CaretLine;
  if (b.FilePos.Column <= line->Size) {
    TextLineCharDelete(line, b.FilePos.Column);
    TextRedrawLine = TRUE;
  } else {
    // Behind the end of the last line there is nothing to pull up, so Modified is not touched.
    if (TextLineNext(line) == NULL) return EFI_SUCCESS;
    RETURN_IF_ERROR(JoinNext(line));
  }
  b.Modified = TRUE;
  return EFI_SUCCESS;
}

// Splits the caret line at the cursor. Both allocations are made before the line is changed, so
// running out of memory leaves the text whole.
[[nodiscard]] EFI_STATUS TextLineBreak() {
  TextBuffer &b = Buf();
  TextBufferLine *line = b.CaretLine;
  UINTN cut = b.FilePos.Column - 1;
  // The cursor column must not exceed Size + 1, or this unsigned subtraction wraps. For "hello"
  // with the cursor on column 3, cut is 2 and rest is 3, giving "he" and "llo".
  UINTN rest = line->Size - cut;
  auto *fresh = static_cast<TextBufferLine *>(PoolAllocCleared(sizeof(TextBufferLine)));
  if (fresh == NULL) return EFI_OUT_OF_RESOURCES;
  fresh->Buffer = static_cast<CHAR16 *>(PoolAlloc((rest + 1) * sizeof(CHAR16)));
  if (fresh->Buffer == NULL) {
    PoolRelease(fresh);
    return EFI_OUT_OF_RESOURCES;
  }
  TextRedrawAll = TRUE;
  TextRedrawLine = FALSE;
  MemCopyBytes(fresh->Buffer, line->Buffer + cut, rest * sizeof(CHAR16));
  fresh->Buffer[rest] = 0;
  fresh->Signature = TextLineSignature;
  fresh->Size = rest;
  fresh->Capacity = rest;
  fresh->Ending = TextEndingNone;
  // The shortened line keeps its block and its Capacity, so typing into it again has room without
  // a resize.
  line->Size = cut;
  line->Buffer[cut] = 0;
  // Linked right after the current line.
  ListLink *after = line->Link.Next;
  fresh->Link.Next = after;
  fresh->Link.Prev = &line->Link;
  // This is written without a test, so Link.Next must point to a node even when the current line
  // is the last.
  after->Prev = &fresh->Link;
  line->Link.Next = &fresh->Link;
  ++b.LineCount;
  // The new line has to be linked by now, because the cursor move steps along the list to reach
  // it.
  TextCursorMoveTo(b.FilePos.Row + 1, 1);
  b.Modified = TRUE;
  return EFI_SUCCESS;
}

// --- Dispatch --------------------------------------------------------------------

[[nodiscard]] EFI_STATUS TextCharKey(CHAR16 Char) {
  // NUL and tab are swallowed without a message. Read-only files are not checked here;
  // TextKeyHandle does that before calling.
  if (Char == 0 || Char == 9) return EFI_SUCCESS;
  if (Char == 8) return TextBackspace();
  if (Char == 10 || Char == 13) return TextLineBreak();
  if (Char >= 32 && Char <= 127) return TextCharType(Char);
  TextMessage(u"Unknown Command");
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS TextKeyHandle(EFI_INPUT_KEY Key) {
  TextBuffer &b = Buf();
  // Keys that carry a character arrive with SCAN_NULL. Only that case and SCAN_DELETE change the
  // text, so those two hold the read-only check; moving the cursor and toggling insert mode work
  // in read-only files as well.
  switch (Key.ScanCode) {
    case SCAN_NULL:
      if (b.ReadOnly) {
        ReadOnlyRefusal();
        return EFI_SUCCESS;
      }
      return TextCharKey(Key.UnicodeChar);
    case SCAN_UP: return TextCursorUp();
    case SCAN_DOWN: return TextCursorDown();
    case SCAN_RIGHT: return TextCursorRight();
    case SCAN_LEFT: return TextCursorLeft();
    case SCAN_HOME:
      TextCursorMoveTo(b.FilePos.Row, 1);
      return EFI_SUCCESS;
    case SCAN_END: return TextCursorEnd();
    case SCAN_INSERT:
      b.InsertMode = !b.InsertMode;
      return EFI_SUCCESS;
    case SCAN_DELETE:
      if (b.ReadOnly) {
        ReadOnlyRefusal();
        return EFI_SUCCESS;
      }
      return TextDelete();
    case SCAN_PAGE_UP: return TextPageUp();
    case SCAN_PAGE_DOWN: return TextPageDown();
    default:
      TextMessage(u"Unknown Command");
      return EFI_SUCCESS;
  }
}

// --- Display ---------------------------------------------------------------------

VOID TextLineDraw(const TextBufferLine *Line, UINTN Row) {
  TextBuffer &b = Buf();
  UINTN columns = TextEditor.Columns;
  UINTN count = 0;
  const CHAR16 *from = NULL;
  // A line that ends left of the view has nothing to show and is only blanked. With TopLeft.Column
  // 41 and Size 50, drawing starts at Buffer + 40 and count is 10.
  if (Line->Size >= b.TopLeft.Column) {
    from = Line->Buffer + b.TopLeft.Column - 1;
    count = Line->Size - (b.TopLeft.Column - 1);
    if (count > columns) count = columns;
    if (count > LineDrawMaxChars) count = LineDrawMaxChars;
  }
  INT32 row = static_cast<INT32>(Row - 1);
  EditorTextOut(0, row, NULL);
  // EditorTextOut takes a count of 0 as the whole string, so an empty stretch must not reach it.
  // Negative coordinates continue where the cursor was just put.
  if (count > 0) EditorTextOut(-1, -1, from, count);
  // The bottom-right cell is never written: it would scroll the screen.
  UINTN width = Row == TextEditor.Rows && columns > 0 ? columns - 1 : columns;
  CHAR16 blanks[33];
  // The rest of the row is overwritten with blanks, 32 at a time, so that remnants of a longer
  // line vanish. The comparison keeps the unsigned difference from wrapping.
  for (UINTN left = width > count ? width - count : 0; left > 0;) {
    UINTN n = left < 32 ? left : 32;
    for (UINTN i = 0; i < n; ++i) blanks[i] = u' ';
    blanks[n] = 0;
    EditorTextOut(-1, -1, blanks, n);
    left -= n;
  }
}

VOID TextCursorPlace() {
  TextBuffer &b = Buf();
  // Screen positions are 1-based and the console's are 0-based; a zero would wrap in the
  // subtraction.
  if (b.ScreenPos.Column == 0 || b.ScreenPos.Row == 0) return;
  (void)Out()->SetCursorPosition(Out(), b.ScreenPos.Column - 1, b.ScreenPos.Row - 1);
}

[[nodiscard]] EFI_STATUS TextMouseMarkDraw() {
  TextBuffer &b = Buf();
  if (!TextEditor.MouseSupported || !TextRedrawMouse) return EFI_SUCCESS;
  TextRedrawMouse = FALSE;
  if (SamePosition(b.MousePos, TextBufferBackup.MousePos) && TextMouseHandled) return EFI_SUCCESS;
  // The old cell is repainted in normal colours first. If the mark has not moved, the inverse
  // drawing then comes last and stays visible.
  MarkCellDraw(TextBufferBackup.MousePos);
  AttributeSet(EditorInverseAttribute(TextEditor.Colors));
  MarkCellDraw(b.MousePos);
  AttributeSet(TextEditor.Colors);
  return EFI_SUCCESS;
}

VOID TextMouseMove(INT32 DeltaColumns, INT32 DeltaRows) {
  TextBuffer &b = Buf();
  // Signed 64-bit arithmetic lets a move go below zero before it is clamped: row 3 with a delta of
  // -5 gives -2 and ends on row 2. The limits keep the mark off the title and status bars.
  INT64 column = static_cast<INT64>(b.MousePos.Column) + DeltaColumns;
  if (column < 1) column = 1;
  if (column > static_cast<INT64>(TextEditor.Columns)) column = static_cast<INT64>(TextEditor.Columns);
  INT64 row = static_cast<INT64>(b.MousePos.Row) + DeltaRows;
  if (row < 2) row = 2;
  if (row > static_cast<INT64>(LastTextRow())) row = static_cast<INT64>(LastTextRow());
  b.MousePos.Column = static_cast<UINTN>(column);
  b.MousePos.Row = static_cast<UINTN>(row);
}

[[nodiscard]] EFI_STATUS TextAreaRefresh() {
  TextBuffer &b = Buf();
  EFI_STATUS status = EFI_SUCCESS;
  BOOLEAN sameView = SamePosition(b.TopLeft, TextBufferBackup.TopLeft);
  if (TextFullRefresh || TextRedrawAll || TextRedrawLine || !sameView) {
    CursorShow(FALSE);
    // One line is enough only while the view matches the backup; if typing scrolled the view
    // sideways, the branch below draws all text rows.
    if (TextRedrawLine && sameView) {
      ClearScreenRow(b.ScreenPos.Row, TextEditor.Columns, TextEditor.Rows);
      TextLineDraw(b.CaretLine, b.ScreenPos.Row);
    } else if (b.LineCount > 0) {
      // The top line is found relative to the cursor's line: TopLeft.Row 10 with FilePos.Row 14
      // gives offset -4.
      TextBufferLine *line =
          TextLineAtOffset(static_cast<INTN>(b.TopLeft.Row) - static_cast<INTN>(b.FilePos.Row));
      if (line == NULL) {
        // The error is returned only at the end, so the mark, the cursor and the redraw flags are
        // still dealt with.
        status = EFI_LOAD_ERROR;
      } else {
        UINTN row = 2;
        for (; row <= LastTextRow() && line != NULL; ++row, line = TextLineNext(line)) TextLineDraw(line, row);
        // Rows below the last line of the file are cleared, which removes lines left there after a
        // deletion.
        for (; row <= LastTextRow(); ++row) ClearScreenRow(row, TextEditor.Columns, TextEditor.Rows);
      }
    }
  }
  (void)TextMouseMarkDraw();  // always succeeds
  // Drawing text and the mark moves the console's cursor, so it is put back last, before it is
  // shown again.
  TextCursorPlace();
  TextRedrawAll = FALSE;
  TextRedrawLine = FALSE;
  CursorShow(TRUE);
  return status;
}
