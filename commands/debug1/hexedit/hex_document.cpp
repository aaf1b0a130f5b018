// The hex document: its rows, the caret and the view it moves, typing of
// hexadecimal digits, and the removal and insertion of byte runs.

#include "commands/debug1/hexedit/hex_editor.h"

#include "utility/memory.h"
#include "utility/pool.h"

// Keeps the edited bytes as a linked list of 16-byte rows and turns keys into caret moves and byte
// changes. HexKeyDispatch picks a handler, and the caret handlers work out a target row and byte
// for HexCaretMoveTo, which updates the document place, the screen cell, the top row and ActiveRow
// together. A typed digit changes a row in place, while removal and insertion flatten the rows
// into one buffer, edit it and rebuild the list. ActiveRow has to match CaretPlace.Row before a
// move, because the new row is reached by stepping from it. Editing asks for repainting through
// the HexRedraw flags.
constinit HexEditState HexEditor = {};
constinit HexDocument HexDocSnapshot = {};
constinit UINTN HexSnapMarkFirst = 0;
constinit UINTN HexSnapMarkLast = 0;
constinit BOOLEAN HexRedrawAllRows = FALSE;
constinit BOOLEAN HexRedrawCaretRow = FALSE;
constinit BOOLEAN HexRedrawPointerCell = FALSE;
constinit BOOLEAN HexFullRefresh = FALSE;
constinit BOOLEAN HexPointerPass = FALSE;
constinit BOOLEAN HexQuit = FALSE;

namespace {

// Valid because Link is the first member of HexLine; must not be used on the list head, which has
// no row around it.
HexLine *LineOf(ListLink *Link) { return reinterpret_cast<HexLine *>(Link); }

// 0-based offset of the caret: row 2, byte 5 gives 1 * 16 + 5 - 1 = 20. At the append position it
// equals the document size.
UINTN CaretOffset() {
  const HexDocument &d = HexDoc();
  return (d.CaretPlace.Row - 1) * HexRowBytes + d.CaretPlace.Byte - 1;
}

// Inverse of CaretOffset, landing on the first digit: offset 20 gives row 2, byte 5. That row must
// exist.
VOID CaretToOffset(UINTN Offset) { HexCaretMoveTo(Offset / HexRowBytes + 1, Offset % HexRowBytes + 1, TRUE); }

// The document as one pool buffer of Extra more bytes than it holds.
UINT8 *Flatten(UINTN Size, UINTN Extra) {
  // At least one byte is asked for, so an empty document still yields a buffer and NULL means that
  // memory ran out.
  UINT8 *buffer = static_cast<UINT8 *>(PoolAllocCleared(Size + Extra == 0 ? 1 : Size + Extra));
  if (buffer != NULL) (void)HexLinesToBytes(buffer, Size);  // always succeeds
  return buffer;
}

// Replaces every row by Size bytes of Buffer, the caret's row being the
// Anchor's as before.
[[nodiscard]] EFI_STATUS Rebuild(const UINT8 *Buffer, UINTN Size, UINTN Anchor) {
  (void)HexLinesRelease();  // always succeeds
  // Releasing the rows cleared ActiveRow, so it is looked up again by number. The caller has
  // already put the caret on Anchor, which keeps CaretPlace.Row and ActiveRow in step for the next
  // move.
  RETURN_IF_ERROR(HexLinesFromBytes(Buffer, Size));
  HexDoc().ActiveRow = HexLineNumbered(Anchor / HexRowBytes + 1);
  return HexDoc().ActiveRow == NULL ? EFI_LOAD_ERROR : EFI_SUCCESS;
}

}  // namespace

// --- Rows --------------------------------------------------------------------------

HexLine *HexLineAppend() {
  // Adds an empty row at the end and counts it; the list head must exist already. Returns NULL,
  // with the document unchanged, when memory runs out.
  HexDocument &d = HexDoc();
  HexLine *line = static_cast<HexLine *>(PoolAllocCleared(sizeof(HexLine)));
  if (line == NULL) return NULL;
  line->Signature = HexLineSignature;
  line->Size = 0;
  d.RowCount += 1;
  ListPushBack(d.RowList, &line->Link);
  if (d.LeadRow == NULL) d.LeadRow = LineOf(d.RowList->Next);
  return line;
}

// Frees the rows but keeps the list head, so rows can be appended again at once. ActiveRow is NULL
// afterwards and must be set before the caret moves.
[[nodiscard]] EFI_STATUS HexLinesRelease() {
  HexDocument &d = HexDoc();
  if (d.RowList != NULL) {
    ListLink *link = d.RowList->Next;
    while (link != d.RowList) {
      // Read before the release, since the link lies inside the row being freed.
      ListLink *next = link->Next;
      PoolRelease(link);
      link = next;
    }
    ListInit(d.RowList);
  }
  d.LeadRow = NULL;
  d.ActiveRow = NULL;
  d.RowCount = 0;
  return EFI_SUCCESS;
}

// Appends to the rows already there, so callers release the old ones first. On failure the rows
// built so far remain.
[[nodiscard]] EFI_STATUS HexLinesFromBytes(const UINT8 *Bytes, UINTN Size) {
  HexLine *line = NULL;
  for (UINTN at = 0; at < Size; at += HexRowBytes) {
    line = HexLineAppend();
    if (line == NULL) return EFI_OUT_OF_RESOURCES;
    UINTN n = Size - at < HexRowBytes ? Size - at : HexRowBytes;
    MemCopyBytes(line->Data, Bytes + at, n);
    line->Size = n;
  }
  // Leaves room to append: a last row that is full, or no row at all, gets an empty row after it.
  // 0 bytes give one empty row, 16 bytes give a full and an empty row, 17 give rows of 16 and 1.
  if (line == NULL || line->Size == HexRowBytes) {
    if (HexLineAppend() == NULL) return EFI_OUT_OF_RESOURCES;
  }
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS HexLinesToBytes(UINT8 *Buffer, UINTN Size) {
  HexDocument &d = HexDoc();
  if (d.LeadRow == NULL) return EFI_SUCCESS;
  UINTN at = 0;
  for (ListLink *link = d.RowList->Next; link != d.RowList; link = link->Next) {
    const HexLine *line = LineOf(link);
    // Stops before a row that would not fit whole. Comparing with the space left, instead of
    // adding to at, cannot overflow because at stays within Size.
    if (line->Size > Size - at) break;
    MemCopyBytes(Buffer + at, line->Data, line->Size);
    at += line->Size;
  }
  return EFI_SUCCESS;
}

// Steps from ActiveRow without moving it. Reaching the list head means the end was passed and
// gives NULL; a Count of 0 gives ActiveRow itself.
HexLine *HexLineAfter(UINTN Count) {
  HexDocument &d = HexDoc();
  if (d.ActiveRow == NULL) return NULL;
  ListLink *link = &d.ActiveRow->Link;
  for (UINTN i = 0; i < Count; ++i) {
    link = link->Next;
    if (link == d.RowList) return NULL;
  }
  return LineOf(link);
}

HexLine *HexLineBefore(UINTN Count) {
  HexDocument &d = HexDoc();
  if (d.ActiveRow == NULL) return NULL;
  ListLink *link = &d.ActiveRow->Link;
  for (UINTN i = 0; i < Count; ++i) {
    link = link->Prev;
    if (link == d.RowList) return NULL;
  }
  return LineOf(link);
}

// Positive counts go down and negative ones up; 0 takes the second branch and returns ActiveRow.
HexLine *HexLinePeek(INTN Count) {
  return Count > 0 ? HexLineAfter(static_cast<UINTN>(Count)) : HexLineBefore(static_cast<UINTN>(-Count));
}

// Moves ActiveRow but not CaretPlace, which HexCaretMoveTo sets beside it. A step past either end
// leaves ActiveRow where it was.
HexLine *HexLineStep(INTN Count) {
  HexLine *line = HexLinePeek(Count);
  if (line != NULL) HexDoc().ActiveRow = line;
  return line;
}

HexLine *HexLineNumbered(UINTN Number) {
  HexDocument &d = HexDoc();
  if (d.RowList == NULL || Number == 0) return NULL;
  ListLink *link = d.RowList->Next;
  // The walk ends at the list head when Number is too large, which also covers an empty list.
  for (UINTN i = 1; i < Number && link != d.RowList; ++i) link = link->Next;
  return link == d.RowList ? NULL : LineOf(link);
}

BOOLEAN HexLineIsLast(const HexLine *Line) { return Line != NULL && Line->Link.Next == HexDoc().RowList; }

UINTN HexDocumentSize() {
  HexDocument &d = HexDoc();
  if (d.LeadRow == NULL) return 0;
  // Relies on all rows but the last being full: 2 rows with 1 byte in the last give 32 + 1 - 16 =
  // 17. Adding before subtracting keeps the unsigned sum from going below zero.
  return d.RowCount * HexRowBytes + LineOf(d.RowList->Prev)->Size - HexRowBytes;
}

UINTN HexCaretByteNumber() { return CaretOffset() + 1; }

BOOLEAN HexCaretAtAppend() {
  const HexDocument &d = HexDoc();
  return d.ActiveRow != NULL && d.ActiveRow->Size < d.CaretPlace.Byte;
}

// --- Caret -------------------------------------------------------------------------

BOOLEAN HexRowAboveView(UINTN Row) { return Row < HexDoc().TopRow; }

// Rows - 2 document rows fit on the screen, so the last visible one is TopRow + Rows - 3: with 25
// screen rows and TopRow 1, row 23 is visible and row 24 is below.
BOOLEAN HexRowBelowView(UINTN Row) { return Row > HexDoc().TopRow + HexEditor.Rows - 3; }

// The one place where the caret's place, cell, top row and ActiveRow change together. Column is a
// byte number from 1 to 16, not a screen column.
VOID HexCaretMoveTo(UINTN Row, UINTN Column, BOOLEAN OnHigh) {
  HexDocument &d = HexDoc();
  INTN diff = static_cast<INTN>(Row) - static_cast<INTN>(d.CaretPlace.Row);
  d.OnHighDigit = OnHigh;
  if (HexRowBelowView(Row)) {
    d.CaretPlace.Row = Row;  // the view scrolls under the caret's screen row
  } else if (HexRowAboveView(Row)) {
    // Near the start the caret's screen row must shrink, or TopRow would fall below 1. Moving to
    // row 3 with the caret on screen row 10 puts it on screen row 4, and TopRow becomes 3 - 4 + 2
    // = 1.
    if (Row + 1 < d.CaretCell.Row) d.CaretCell.Row = Row + 1;
    d.CaretPlace.Row = Row;
  } else {
    d.CaretPlace.Row = Row;
    d.CaretCell.Row = static_cast<UINTN>(static_cast<INTN>(d.CaretCell.Row) + diff);
  }
  // Derived last, after both rows are final. When the target was already in view, both moved by
  // diff and the result is unchanged.
  d.TopRow = d.CaretPlace.Row - d.CaretCell.Row + 2;
  d.CaretPlace.Byte = Column;
  // Byte 1 gives column 10, byte 8 gives 31 and byte 9 gives 35, the extra column being the gap
  // between the halves. The second digit is one column further.
  d.CaretCell.Column = 3 * Column + 7 + (Column > 8 ? 1 : 0) + (OnHigh ? 0 : 1);
  (void)HexLineStep(diff);  // the caller names a row that exists
}

[[nodiscard]] EFI_STATUS HexCaretRight() {
  HexDocument &d = HexDoc();
  HexRedrawAllRows = FALSE;
  HexRedrawCaretRow = FALSE;
  UINTN r = d.CaretPlace.Row, c = d.CaretPlace.Byte;
  const HexLine *l = d.ActiveRow;
  if (l->Size < c) {
    // at the append position nothing moves
  } else if (c == HexRowBytes) {
    // A full last row occurs after the first digit of its byte 16 is typed; the row below is added
    // with the second digit, so until then the caret stays.
    if (!HexLineIsLast(l)) {
      r += 1;
      c = 1;
    }
  } else {
    // On a short last row this can reach Size + 1, the append position.
    c += 1;
  }
  HexCaretMoveTo(r, c, TRUE);
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS HexCaretLeft() {
  HexDocument &d = HexDoc();
  HexRedrawAllRows = FALSE;
  HexRedrawCaretRow = FALSE;
  UINTN r = d.CaretPlace.Row, c = d.CaretPlace.Byte;
  if (c <= 1) {
    const HexLine *above = HexLinePeek(-1);
    if (r > 1 && above != NULL) {
      r -= 1;
      // Rows above the last are full, so this is byte 16.
      c = above->Size;
    }
  } else {
    c -= 1;
  }
  HexCaretMoveTo(r, c, TRUE);
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS HexCaretDown() {
  HexDocument &d = HexDoc();
  if (HexLineIsLast(d.ActiveRow)) return EFI_SUCCESS;
  const HexLine *below = HexLinePeek(1);
  if (below == NULL) return EFI_SUCCESS;
  // Only the last row can be shorter: going down from byte 12 onto a row of 3 bytes lands on byte
  // 4, the append position.
  if (below->Size < d.CaretPlace.Byte)
    HexCaretMoveTo(d.CaretPlace.Row + 1, below->Size + 1, TRUE);
  else
    HexCaretMoveTo(d.CaretPlace.Row + 1, d.CaretPlace.Byte, d.OnHighDigit);
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS HexCaretUp() {
  HexDocument &d = HexDoc();
  if (d.CaretPlace.Row <= 1) return EFI_SUCCESS;
  // Rows above the caret are full, so the same byte is sure to exist there.
  HexCaretMoveTo(d.CaretPlace.Row - 1, d.CaretPlace.Byte, d.OnHighDigit);
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS HexCaretPageDown() {
  HexDocument &d = HexDoc();
  UINTN r = d.CaretPlace.Row, c = d.CaretPlace.Byte;
  UINTN page = HexEditor.Rows - 2;
  // Clipped to the last row: with a page of 23, 30 rows and the caret on row 10, the gap is 20.
  UINTN gap = d.RowCount >= r + page ? page : d.RowCount - r;
  const HexLine *target = HexLinePeek(static_cast<INTN>(gap));
  if (target == NULL) return EFI_SUCCESS;
  BOOLEAN high = d.OnHighDigit;
  if (target->Size < c) {
    c = target->Size + 1;
    high = TRUE;
  }
  HexCaretMoveTo(r + gap, c, high);
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS HexCaretPageUp() {
  HexDocument &d = HexDoc();
  UINTN r = d.CaretPlace.Row;
  UINTN page = HexEditor.Rows - 2;
  // Clipped to the first row: from row 10 with a page of 23 the gap is 9.
  UINTN gap = r > page ? page : r - 1;
  HexCaretMoveTo(r - gap, d.CaretPlace.Byte, d.OnHighDigit);
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS HexCaretHome() {
  HexCaretMoveTo(HexDoc().CaretPlace.Row, 1, TRUE);
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS HexCaretEnd() {
  HexDocument &d = HexDoc();
  HexRedrawPointerCell = TRUE;
  // A full row has no append position, so the caret goes to the second digit of byte 16; a short
  // row puts it just after its last byte.
  if (d.ActiveRow->Size == HexRowBytes)
    HexCaretMoveTo(d.CaretPlace.Row, HexRowBytes, FALSE);
  else
    HexCaretMoveTo(d.CaretPlace.Row, d.ActiveRow->Size + 1, TRUE);
  return EFI_SUCCESS;
}

// --- Editing -----------------------------------------------------------------------

INTN HexNibbleValue(CHAR16 Char) {
  if (Char >= u'0' && Char <= u'9') return Char - u'0';
  if (Char >= u'a' && Char <= u'f') return Char - u'a' + 10;
  if (Char >= u'A' && Char <= u'F') return Char - u'A' + 10;
  return -1;
}

// Other characters are dropped without a message. Two digits complete a byte: the first leaves the
// caret on the second digit, and the next moves it on.
[[nodiscard]] EFI_STATUS HexNibbleTyped(CHAR16 Char) {
  HexDocument &d = HexDoc();
  INTN value = HexNibbleValue(Char);
  if (value < 0) return EFI_SUCCESS;
  HexRedrawCaretRow = TRUE;
  HexLine *l = d.ActiveRow;
  UINTN r = d.CaretPlace.Row, c = d.CaretPlace.Byte;
  BOOLEAN high = FALSE;
  // At the append position the digit starts a new byte: typing A stores 0x0A, and a following 5
  // turns it into 0xA5.
  if (l->Size < c) {
    l->Data[l->Size] = static_cast<UINT8>(value);
    l->Size += 1;
  } else {
    // NOTE: the byte's second digit moves up and the typed one comes in
    // second, whichever digit the caret is on.
    l->Data[c - 1] = static_cast<UINT8>(((l->Data[c - 1] & 0x0F) << 4) | static_cast<UINT8>(value));
    if (!d.OnHighDigit && c == HexRowBytes) {
      HexRedrawCaretRow = FALSE;
      HexRedrawAllRows = TRUE;
      // The row must be appended before HexCaretMoveTo runs, which steps ActiveRow onto it.
      if (HexLineIsLast(l) && HexLineAppend() == NULL) return EFI_OUT_OF_RESOURCES;
      r += 1;
      c = 1;
      high = TRUE;
    } else if (!d.OnHighDigit) {
      c += 1;
      high = TRUE;
    }
  }
  HexCaretMoveTo(r, c, high);
  d.Changed = TRUE;
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS HexBackspaceKey() {
  HexDocument &d = HexDoc();
  if (d.CaretPlace.Row == 1 && d.CaretPlace.Byte == 1) return EFI_SUCCESS;
  UINTN offset = CaretOffset();
  // Taken before the removal, which frees the row ActiveRow points to. From byte 1 the removed
  // byte belongs to the row above, so more than the caret's row changes.
  BOOLEAN onlyThisRow = HexLineIsLast(d.ActiveRow) && d.CaretPlace.Byte > 1;
  // A removal that fails leaves the rows it could build; the key has no
  // message of its own to add.
  (void)HexBytesRemove(offset - 1, 1, NULL);
  HexRedrawCaretRow = onlyThisRow;
  HexRedrawAllRows = !onlyThisRow;
  d.Changed = TRUE;
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS HexDeleteKey() {
  HexDocument &d = HexDoc();
  if (HexCaretAtAppend()) return EFI_SUCCESS;
  BOOLEAN onlyThisRow = HexLineIsLast(d.ActiveRow);
  (void)HexBytesRemove(CaretOffset(), 1, NULL);  // as for Backspace
  HexRedrawCaretRow = onlyThisRow;
  HexRedrawAllRows = !onlyThisRow;
  d.Changed = TRUE;
  return EFI_SUCCESS;
}

// Rows are rebuilt from a flat buffer, which keeps all but the last full. Out, when given,
// receives the removed bytes and must hold Count of them.
[[nodiscard]] EFI_STATUS HexBytesRemove(UINTN Offset, UINTN Count, UINT8 *Out) {
  UINTN size = HexDocumentSize();
  // Count is tested first so that size - Count cannot wrap; Offset + Count is avoided because it
  // could overflow.
  if (Count > size || Offset > size - Count) return EFI_LOAD_ERROR;
  if (size == 0) return EFI_SUCCESS;
  UINTN caret = CaretOffset();
  // The byte before the run survives, so its row exists both before and after the rebuild and can
  // carry ActiveRow across it.
  UINTN anchor = Offset == 0 ? 0 : Offset - 1;
  CaretToOffset(anchor);
  PoolPtr<UINT8> buffer(Flatten(size, 0));
  if (!buffer) return EFI_OUT_OF_RESOURCES;
  if (Out != NULL) MemCopyBytes(Out, buffer.Get() + Offset, Count);
  MemCopyBytes(buffer.Get() + Offset, buffer.Get() + Offset + Count, size - Offset - Count);
  size -= Count;
  RETURN_IF_ERROR(Rebuild(buffer.Get(), size, anchor));
  // A caret inside the run falls to its start, and one behind it moves back by Count: removing 4
  // bytes at 10 takes caret 12 to 10 and 20 to 16, while 5 stays.
  UINTN moved = caret;
  if (caret >= Offset && caret - Offset < Count)
    moved = Offset;
  else if (caret >= Offset + Count)
    moved = caret - Count;
  CaretToOffset(moved);
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS HexBytesInsert(UINTN Offset, UINTN Count, const UINT8 *Data) {
  UINTN size = HexDocumentSize();
  if (Offset > size) return EFI_LOAD_ERROR;
  // Keeps size + Count from overflowing. An Offset equal to size is allowed and appends.
  if (Count > static_cast<UINTN>(-1) - size - 1) return EFI_OUT_OF_RESOURCES;
  UINTN caret = CaretOffset();
  UINTN anchor = Offset == 0 ? 0 : Offset - 1;
  CaretToOffset(anchor);
  PoolPtr<UINT8> buffer(Flatten(size, Count));
  if (!buffer) return EFI_OUT_OF_RESOURCES;
  // The tail moves up first to open the gap; writing Data earlier would overwrite it.
  MemCopyBytes(buffer.Get() + Offset + Count, buffer.Get() + Offset, size - Offset);
  MemCopyBytes(buffer.Get() + Offset, Data, Count);
  size += Count;
  RETURN_IF_ERROR(Rebuild(buffer.Get(), size, anchor));
  // The caret stays on the byte it was on: inserting 3 bytes at 5 takes caret 5 to 8 and leaves 4.
  CaretToOffset(caret >= Offset ? caret + Count : caret);
  return EFI_SUCCESS;
}

// --- The key table -----------------------------------------------------------------

[[nodiscard]] EFI_STATUS HexCharDispatch(CHAR16 Char) {
  // NUL, tab, line feed and carriage return are ignored without a message.
  if (Char == 0 || Char == 9 || Char == 10 || Char == 13) return EFI_SUCCESS;
  if (Char == 8) return HexBackspaceKey();
  if (Char >= 32 && Char <= 127) return HexNibbleTyped(Char);
  return EditorStatusSetMessage(u"Unknown Command");
}

[[nodiscard]] EFI_STATUS HexKeyDispatch(EFI_INPUT_KEY Key) {
  switch (Key.ScanCode) {
    // A scan code of SCAN_NULL means the key is carried by UnicodeChar.
    case SCAN_NULL: return HexCharDispatch(Key.UnicodeChar);
    case SCAN_UP: return HexCaretUp();
    case SCAN_DOWN: return HexCaretDown();
    case SCAN_RIGHT: return HexCaretRight();
    case SCAN_LEFT: return HexCaretLeft();
    case SCAN_HOME: return HexCaretHome();
    case SCAN_END: return HexCaretEnd();
    case SCAN_DELETE: return HexDeleteKey();
    case SCAN_PAGE_UP: return HexCaretPageUp();
    case SCAN_PAGE_DOWN: return HexCaretPageDown();
    default: return EditorStatusSetMessage(u"Unknown Command");
  }
}

VOID HexMessage(const CHAR16 *Message) {
  // Without memory for the copy the bar shows no message; nothing else fails.
  (void)EditorStatusSetMessage(Message);
}
