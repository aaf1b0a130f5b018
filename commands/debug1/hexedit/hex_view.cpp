// The hex document on the screen: a row as its offset, sixteen values and
// their characters; the selection in reverse colours; the pointer cell; and
// the redraw pass that draws only what was asked for.

#include "commands/debug1/hexedit/hex_editor.h"

#include "commands/debug1/debug1_routines.h"
#include "support/print.h"
#include "utility/library.h"

namespace {

// NOTE: the values show in lower case, which the formatter's %x does not give.
constexpr CHAR16 LowerDigits[] = u"0123456789abcdef";

EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out() { return LibSystemTable->ConOut; }

// The console's statuses while drawing are not the editor's to report: a
// cell that did not change is drawn again by a later pass.
VOID AttributeSet(UINTN Attribute) { (void)Out()->SetAttribute(Out(), Attribute); }
VOID CursorShow(BOOLEAN Visible) { (void)Out()->EnableCursor(Out(), Visible); }
template <typename... Args>
VOID PrintAt(UINTN Column, UINTN Row, const CHAR16 *Format, Args... Arguments) {
  (void)StdOutPrintAt(static_cast<INT32>(Column - 1), static_cast<INT32>(Row - 1), Format, Arguments...);
}

UINTN NormalAttribute() { return HexEditor.Foreground | (HexEditor.Background << 4); }
UINTN ReverseAttribute() { return HexEditor.Background | (HexEditor.Foreground << 4); }

// The part of the selection that lies on document row Row: FALSE when none.
BOOLEAN SelectionOnRow(UINTN Row, UINTN *FirstByte, UINTN *LastByte) {
  UINTN first = HexEditor.MarkFirst, last = HexEditor.MarkLast;
  if (first == 0 || last == 0) return FALSE;
  UINTN firstRow = (first - 1) / HexRowBytes + 1, lastRow = (last - 1) / HexRowBytes + 1;
  if (Row < firstRow || Row > lastRow) return FALSE;
  *FirstByte = Row > firstRow ? 1 : (first - 1) % HexRowBytes + 1;
  *LastByte = Row < lastRow ? HexRowBytes : (last - 1) % HexRowBytes + 1;
  return TRUE;
}

UINTN FirstDigitColumn(UINTN Byte) { return 3 * Byte + 7 + (Byte > 8 ? 1 : 0); }

// The digit (0-15) a cell of the digits area shows, or -1 for a blank.
INTN CellDigit(UINTN ScreenRow, UINTN Column) {
  const HexDocument &d = HexDoc();
  UINTN byte = 0;
  BOOLEAN high = HexColumnDecode(Column, &byte);
  UINTN n = d.TopRow + ScreenRow - 2;
  if (byte == 0 || n > d.RowCount) return -1;
  const HexLine *line = HexLinePeek(static_cast<INTN>(n) - static_cast<INTN>(d.CaretPlace.Row));
  if (line == NULL || line->Size < byte) return -1;
  UINT8 value = line->Data[byte - 1];
  return high ? value >> 4 : value & 0x0F;
}

VOID CellDraw(HexCell Cell, UINTN Attribute) {
  AttributeSet(Attribute);
  INTN digit = CellDigit(Cell.Row, Cell.Column);
  CHAR16 text[2] = {digit < 0 ? u' ' : LowerDigits[digit], 0};
  PrintAt(Cell.Column, Cell.Row, u"%s", text);
}

BOOLEAN TextRow(UINTN ScreenRow) { return ScreenRow >= 2 && ScreenRow + 1 <= HexEditor.Rows; }

}  // namespace

[[nodiscard]] EFI_STATUS HexLineDraw(const HexLine *Line, UINTN ScreenRow, UINTN RowNumber, UINTN Normal,
                                     UINTN Reverse) {
  UINTN firstByte = 0, lastByte = 0;
  BOOLEAN selected = SelectionOnRow(RowNumber, &firstByte, &lastByte);
  if (!HexPointerPass) {
    AttributeSet(Normal);
    PrintAt(1, ScreenRow, u"%8lX ", static_cast<UINT64>(RowNumber - 1) * HexRowBytes);
  }
  for (UINTN i = 0; i < HexRowBytes; ++i) {
    UINTN b = i + 1;
    UINTN column = HexFirstDigitColumn + 3 * i + (i >= 8 ? 1 : 0);
    if (i < Line->Size) {
      AttributeSet(selected && firstByte <= b && b <= lastByte ? Reverse : Normal);
      UINT8 value = Line->Data[i];
      CHAR16 text[5] = {LowerDigits[value >> 4], LowerDigits[value & 0x0F], u' ', b == 8 ? u' ' : u'\0', 0};
      PrintAt(column, ScreenRow, u"%s", text);
    } else {
      AttributeSet(Normal);
      PrintAt(column, ScreenRow, i < 8 ? u"    " : u"   ");
    }
  }
  AttributeSet(Normal);
  if (!HexPointerPass) {
    CHAR16 text[HexRowBytes + 1];
    for (UINTN i = 0; i < HexRowBytes; ++i) {
      CHAR16 c = i < Line->Size ? Line->Data[i] : u' ';
      text[i] = c < 0x20 ? u'.' : c;
    }
    text[HexRowBytes] = 0;
    EditorTextOut(static_cast<INT32>(HexCharColumn - 1), static_cast<INT32>(ScreenRow - 1), text, HexRowBytes);
  }
  if (selected) {
    // The band ends at the last selected digit: its trailing blank is normal.
    if (lastByte <= 7)
      PrintAt(3 * lastByte + 9, ScreenRow, u" ");
    else if (lastByte == 8)
      PrintAt(33, ScreenRow, u"  ");
    else
      PrintAt(3 * lastByte + 10, ScreenRow, u" ");
  }
  return EFI_SUCCESS;
}

BOOLEAN HexColumnDecode(UINTN Column, UINTN *Byte) {
  *Byte = 0;
  if (Column < HexFirstDigitColumn) return FALSE;
  UINTN x = Column - HexFirstDigitColumn;
  if (x == 24) return FALSE;
  if (x > 24) x -= 1;
  if (x / 3 >= HexRowBytes) return FALSE;
  switch (x % 3) {
    case 0: *Byte = x / 3 + 1; return TRUE;
    case 1: *Byte = x / 3 + 1; return FALSE;
    default: return FALSE;
  }
}

BOOLEAN HexCellInSelection(UINTN ScreenRow, UINTN Column) {
  const HexDocument &d = HexDoc();
  UINTN firstByte = 0, lastByte = 0;
  if (d.TopRow + ScreenRow < 2) return FALSE;
  if (!SelectionOnRow(d.TopRow + ScreenRow - 2, &firstByte, &lastByte)) return FALSE;
  UINTN left = FirstDigitColumn(firstByte);
  UINTN right = FirstDigitColumn(lastByte) + 1;
  return left <= Column && Column <= right;
}

[[nodiscard]] EFI_STATUS HexMouseCellDraw() {
  const HexDocument &d = HexDoc();
  if (!HexEditor.PointerPresent || !HexRedrawPointerCell) return EFI_SUCCESS;
  HexRedrawPointerCell = FALSE;
  HexCell old = HexDocSnapshot.PointerCell;
  if (d.PointerCell.Row == old.Row && d.PointerCell.Column == old.Column && HexPointerPass) return EFI_SUCCESS;
  UINTN normal = NormalAttribute(), reverse = ReverseAttribute();
  if (TextRow(old.Row)) CellDraw(old, HexCellInSelection(old.Row, old.Column) ? reverse : normal);
  if (TextRow(d.PointerCell.Row))
    CellDraw(d.PointerCell, HexCellInSelection(d.PointerCell.Row, d.PointerCell.Column) ? normal : reverse);
  AttributeSet(normal);
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS HexCaretShow() {
  const HexDocument &d = HexDoc();
  // NOTE: the loop passes every 50 microseconds; a cursor already in place is
  // not placed again, or a serial console would never fall quiet.
  const EFI_SIMPLE_TEXT_OUTPUT_MODE *mode = Out()->Mode;
  if (static_cast<UINTN>(mode->CursorColumn) == d.CaretCell.Column - 1 &&
      static_cast<UINTN>(mode->CursorRow) == d.CaretCell.Row - 1)
    return EFI_SUCCESS;
  (void)Out()->SetCursorPosition(Out(), d.CaretCell.Column - 1, d.CaretCell.Row - 1);  // as for drawing
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS HexDocumentRedraw() {
  HexDocument &d = HexDoc();
  if (!HexFullRefresh && !HexRedrawAllRows && !HexRedrawCaretRow && d.TopRow == HexDocSnapshot.TopRow) {
    (void)HexMouseCellDraw();  // always succeeds
    return HexCaretShow();
  }
  UINTN normal = NormalAttribute(), reverse = ReverseAttribute();
  CursorShow(FALSE);
  if (HexRedrawCaretRow && d.TopRow == HexDocSnapshot.TopRow) {
    if (d.ActiveRow != NULL) (void)HexLineDraw(d.ActiveRow, d.CaretCell.Row, d.CaretPlace.Row, normal, reverse);
  } else {
    // The rows to draw, as document row numbers.
    UINTN first = d.TopRow, last = d.TopRow + HexEditor.Rows - 3;
    if (HexPointerPass && HexEditor.MarkFirst != 0 && HexEditor.MarkLast != 0) {
      UINTN low = HexEditor.MarkFirst, high = HexEditor.MarkLast;
      if (HexSnapMarkFirst != 0 && HexSnapMarkFirst < low) low = HexSnapMarkFirst;
      if (HexSnapMarkLast > high) high = HexSnapMarkLast;
      if (low > high) {
        UINTN t = low;
        low = high;
        high = t;
      }
      UINTN lowRow = (low - 1) / HexRowBytes + 1, highRow = (high - 1) / HexRowBytes + 1;
      // NOTE: only the rows of the text area are drawn, whatever the
      // selection reaches.
      if (lowRow > first) first = lowRow;
      if (highRow < last) last = highRow;
    }
    if (d.LeadRow == NULL) {
      (void)HexMouseCellDraw();
      (void)HexCaretShow();
      CursorShow(TRUE);
      return EFI_SUCCESS;
    }
    if (first <= last) {
      const HexLine *line = HexLinePeek(static_cast<INTN>(first) - static_cast<INTN>(d.CaretPlace.Row));
      if (line == NULL) {
        CursorShow(TRUE);
        return EFI_LOAD_ERROR;
      }
      UINTN lastScreen = last - d.TopRow + 2;
      for (UINTN r = first - d.TopRow + 2; r <= lastScreen; ++r) {
        if (line != NULL) {
          (void)HexLineDraw(line, r, d.TopRow + r - 2, normal, reverse);  // always succeeds
          line = line->Link.Next == d.RowList ? NULL : reinterpret_cast<const HexLine *>(line->Link.Next);
        } else {
          AttributeSet(normal);
          ClearScreenRow(r, HexEditor.Columns, HexEditor.Rows);
        }
      }
    }
  }
  (void)HexMouseCellDraw();
  (void)HexCaretShow();
  HexRedrawAllRows = FALSE;
  HexRedrawCaretRow = FALSE;
  CursorShow(TRUE);
  return EFI_SUCCESS;
}
