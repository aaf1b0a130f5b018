/*
 * Draws the title bar, status bar and input prompt shared by the editors, routes control and
 * function keys to their handlers, and turns pointer movement into screen cells. The state sits in
 * four file-level records whose texts are pool copies owned here; setters replace a copy and the
 * release functions free it. Bar text goes through EditorTextOut, in inverse colours that are put
 * back afterwards. A question needs EditorPromptSetText and EditorPromptSetCapacity before
 * EditorPromptRead, after which EditorPromptAnswer gives the typed text. Status messages last for
 * one drawing, governed by two flags that EditorStatusDraw clears.
 */
#include "commands/debug1/editor_bars.h"

#include "commands/debug1/debug1_routines.h"
#include "support/print.h"
#include "utility/library.h"
#include "utility/memory.h"
#include "utility/pool.h"
#include "utility/string.h"

namespace {

struct TitleBarState {
  CHAR16 *Text;
};

struct StatusBarState {
  CHAR16 *Message;
  BOOLEAN NeedsRedraw;
  // Set with each new message and cleared once it is drawn; a redraw that finds it clear wipes the
  // message.
  BOOLEAN MessageIsNew;
};

struct InputBarState {
  CHAR16 *Prompt;
  CHAR16 *Answer;
  // Leaves out the terminator; Answer has room for one character more.
  UINTN MaxChars;
};

struct KeyDispatchState {
  // A pool copy owned here, unlike ControlKeys, which points to the caller's table.
  EditorKeyRow *FunctionKeys;
  UINTN FunctionKeyCount;
  const EditorCommandHandler *ControlKeys;
};

constinit TitleBarState Title = {};
constinit StatusBarState Status = {};
constinit InputBarState Input = {};
constinit KeyDispatchState Keys = {};

// Names of up to 20 characters are shown in full, longer ones as 17 characters and "...". Either
// way the field with its gap takes 23 cells: 17 + 6, or the name padded by 3 + 20 - length. What
// follows therefore starts in the same column.
constexpr UINTN TitleNameField = 20;
constexpr UINTN TitleNameShown = 17;
constexpr UINTN StatusModeWidth = 21;  // "|INS|   Help: Ctrl-E" and the free last cell
constexpr CHAR16 YesNoMark[] = u"Yes/No";

EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out() { return LibSystemTable->ConOut; }

// The console's statuses while drawing are not the editor's concern: a cell
// that did not change is drawn again by the next refresh.
VOID AttributeSet(UINTN Attribute) { (void)Out()->SetAttribute(Out(), Attribute); }
VOID CursorShow(BOOLEAN Visible) { (void)Out()->EnableCursor(Out(), Visible); }
VOID CursorAt(UINTN Col, UINTN Row) { (void)Out()->SetCursorPosition(Out(), Col, Row); }

UINTN CurrentAttribute() { return static_cast<UINTN>(Out()->Mode->Attribute); }

VOID Blanks(UINTN Count) {
  // Holds 32 blanks and a terminator, so a count of 70 is written as 32, 32 and 6.
  CHAR16 blanks[33];
  while (Count > 0) {
    UINTN n = Count < 32 ? Count : 32;
    for (UINTN i = 0; i < n; ++i) blanks[i] = u' ';
    blanks[n] = 0;
    (void)StdOutWrite(blanks);  // as for every drawing call
    Count -= n;
  }
}

// A pool copy of Text (NULL when the pool is exhausted).
CHAR16 *Copy(const CHAR16 *Text) {
  return static_cast<CHAR16 *>(PoolDuplicate(WStrBytes(Text), Text));
}

VOID Free(CHAR16 **Text) {
  // The pointer is cleared after the release, so releasing the same text twice does nothing the
  // second time.
  if (*Text != NULL) PoolRelease(*Text);
  *Text = NULL;
}

UINTN AnswerLength() { return Input.Answer == NULL ? 0 : WStrLength(Input.Answer); }

}  // namespace

// Coordinates are 0-based, and a negative one means to go on at the current cursor. A NULL Text
// only moves the cursor, and a Count of 0 means up to the terminator. With a nonzero Count no
// terminator is looked for, so Text must hold that many characters.
VOID EditorTextOut(INT32 Col, INT32 Row, const CHAR16 *Text, UINTN Count) {
  if (Col >= 0 && Row >= 0) CursorAt(static_cast<UINTN>(Col), static_cast<UINTN>(Row));
  if (Text == NULL) return;
  if (Count == 0) Count = WStrLength(Text);
  CHAR16 piece[65];
  while (Count > 0) {
    UINTN n = Count < 64 ? Count : 64;
    for (UINTN i = 0; i < n; ++i) {
      CHAR16 c = Text[i];
      // NOTE: control characters would move the cursor or reach a terminal
      // as commands; a NUL would end the text. Each takes one cell as '.'.
      piece[i] = c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) ? u'.' : c;
    }
    piece[n] = 0;
    (void)StdOutWrite(piece);
    Text += n;
    Count -= n;
  }
}

// Swaps the foreground and background halves: 0x07 becomes 0x70. Bits above the low eight are
// dropped.
UINTN EditorInverseAttribute(UINTN Attribute) { return ((Attribute & 0x0F) << 4) | ((Attribute >> 4) & 0x0F); }

// --- Title bar -------------------------------------------------------------------

[[nodiscard]] EFI_STATUS EditorTitleSet(const CHAR16 *Text) {
  // The old text goes before the copy is made, so Text must not point into it. If the copy fails
  // there is no title, and EditorTitleDraw leaves that part out.
  Free(&Title.Text);
  Title.Text = Copy(Text == NULL ? u"" : Text);
  return Title.Text == NULL ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

VOID EditorTitleRelease() { Free(&Title.Text); }

[[nodiscard]] EFI_STATUS EditorTitleDraw(const CHAR16 *FileName, EditorFileKind FileKind, BOOLEAN ReadOnly,
                                         BOOLEAN Modified, UINTN LastCol, UINTN LastRow, UINTN Offset, UINTN Size) {
  UINTN saved = CurrentAttribute();
  AttributeSet(EditorInverseAttribute(saved));
  ClearScreenRow(1, LastCol, LastRow);
  if (Title.Text != NULL) {
    EditorTextOut(0, 0, Title.Text);
    EditorTextOut(-1, -1, u" ");
  }
  if (FileName == NULL) {
    AttributeSet(saved);
    return EFI_SUCCESS;
  }
  // Only the part behind the last backslash is shown, so "dir\a.txt" appears as "a.txt".
  const CHAR16 *name = FileName;
  for (const CHAR16 *p = FileName; *p != 0; ++p)
    if (*p == u'\\') name = p + 1;
  UINTN length = WStrLength(name);
  if (length > TitleNameField) {
    EditorTextOut(-1, -1, name, TitleNameShown);
    EditorTextOut(-1, -1, u"...   ");
  } else {
    if (length > 0) EditorTextOut(-1, -1, name, length);
    Blanks(3 + TitleNameField - length);
  }
  if (FileKind == EditorFileAscii || FileKind == EditorFileUcs2) {
    if (FileKind == EditorFileUcs2) EditorTextOut(-1, -1, u"     UNICODE   ");
    // The blanks are as wide as the word they replace, which keeps "Modified" in one place.
    EditorTextOut(-1, -1, ReadOnly ? u"ReadOnly   " : u"           ");
  } else if (FileKind == EditorFileDisk || FileKind == EditorFileMemory) {
    (void)StdOutPrintAt(-1, -1, u"Offset %lX | Size %lX", static_cast<UINT64>(Offset), static_cast<UINT64>(Size));
  }
  if (Modified) EditorTextOut(-1, -1, u"Modified");
  AttributeSet(saved);
  return EFI_SUCCESS;
}

// --- Status bar ------------------------------------------------------------------

[[nodiscard]] EFI_STATUS EditorStatusReset() {
  // The pointer is dropped without being freed, so a message still held must go through
  // EditorStatusRelease first.
  Status.Message = NULL;
  Status.NeedsRedraw = TRUE;
  Status.MessageIsNew = FALSE;
  return EditorStatusSetMessage(u"");
}

VOID EditorStatusRelease() { Free(&Status.Message); }

[[nodiscard]] EFI_STATUS EditorStatusSetMessage(const CHAR16 *Message) {
  Status.MessageIsNew = TRUE;
  // The old message is freed before the copy, so Message must not be the pointer that
  // EditorStatusMessage returned. After a failed copy the message is NULL, which EditorTextOut
  // draws as nothing.
  Free(&Status.Message);
  Status.Message = Copy(Message);
  return Status.Message == NULL ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

const CHAR16 *EditorStatusMessage() { return Status.Message; }
VOID EditorStatusMarkDirty() { Status.NeedsRedraw = TRUE; }
// A new message alone does not count as dirty here, though EditorStatusDraw draws for either flag.
BOOLEAN EditorStatusIsDirty() { return Status.NeedsRedraw; }

[[nodiscard]] EFI_STATUS EditorStatusDraw(UINTN LastRow, UINTN LastCol, UINTN Row, UINTN Col, BOOLEAN InsertMode) {
  // A message lasts until the next redraw that nothing renewed it for.
  if (!Status.MessageIsNew && Status.NeedsRedraw) {
    // Without memory for "" the message is simply not shown.
    (void)EditorStatusSetMessage(u"");
    // EditorStatusSetMessage has just marked the empty text as new; without this reset it would
    // count as a fresh message.
    Status.MessageIsNew = FALSE;
  }
  if (!Status.NeedsRedraw && !Status.MessageIsNew) return EFI_SUCCESS;
  // Rows are 1-based here, and LastRow - 1 below would wrap for 0.
  if (LastRow == 0) return EFI_SUCCESS;
  UINTN saved = CurrentAttribute();
  CursorShow(FALSE);
  AttributeSet(EditorInverseAttribute(saved));
  ClearScreenRow(LastRow, LastCol, LastRow);
  INT32 bottom = static_cast<INT32>(LastRow - 1);
  if (Row == EditorNoPosition || Col == EditorNoPosition) {
    EditorTextOut(0, bottom, u"  ");
  } else {
    (void)StdOutPrintAt(0, bottom, u" %d,%d       ", static_cast<INT32>(Row), static_cast<INT32>(Col));
  }
  EditorTextOut(-1, -1, Status.Message);
  // A narrower screen goes without the mode field, as the subtraction would wrap. With 80 columns
  // the field starts at column 59 and ends at 78, leaving the last cell unwritten.
  if (LastCol >= StatusModeWidth) {
    EditorTextOut(static_cast<INT32>(LastCol - StatusModeWidth), bottom, InsertMode ? u"|INS|" : u"|OVR|");
    EditorTextOut(-1, -1, u"   Help: Ctrl-E");
  }
  AttributeSet(saved);
  CursorShow(TRUE);
  Status.NeedsRedraw = FALSE;
  Status.MessageIsNew = FALSE;
  return EFI_SUCCESS;
}

// --- Input bar -------------------------------------------------------------------

VOID EditorPromptReset() {
  // Forgets the pointers without freeing them, so it belongs before the first use or after
  // EditorPromptRelease.
  Input.Prompt = NULL;
  Input.Answer = NULL;
  Input.MaxChars = 0;
}

VOID EditorPromptRelease() {
  Free(&Input.Prompt);
  Free(&Input.Answer);
}

[[nodiscard]] EFI_STATUS EditorPromptSetText(const CHAR16 *Prompt) {
  Free(&Input.Prompt);
  UINTN length = WStrLength(Prompt);
  // The two extra characters are the blank between prompt and answer and the terminator, which the
  // cleared allocation supplies.
  Input.Prompt = static_cast<CHAR16 *>(PoolAllocCleared((length + 2) * sizeof(CHAR16)));
  if (Input.Prompt == NULL) return EFI_OUT_OF_RESOURCES;
  MemCopyBytes(Input.Prompt, Prompt, length * sizeof(CHAR16));
  Input.Prompt[length] = u' ';
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS EditorPromptSetCapacity(UINTN MaxChars) {
  // Replaces the buffer, so a pointer obtained earlier from EditorPromptAnswer is no longer valid.
  Free(&Input.Answer);
  Input.MaxChars = MaxChars;
  Input.Answer = static_cast<CHAR16 *>(PoolAllocCleared((MaxChars + 1) * sizeof(CHAR16)));
  return Input.Answer == NULL ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

// The buffer stays owned here: it lasts until the next EditorPromptSetCapacity or
// EditorPromptRelease, and the next EditorPromptRead overwrites it.
CHAR16 *EditorPromptAnswer() { return Input.Answer; }

VOID EditorPromptEchoLine(UINTN LastCol, UINTN LastRow) {
  if (LastRow == 0) return;
  UINTN promptLength = Input.Prompt == NULL ? 0 : WStrLength(Input.Prompt);
  // One cell is kept free for the cursor. With 80 columns and a 5-character prompt the area is 74;
  // an 80-character answer then shows its last 74 characters, from index 6 on.
  UINTN area = LastCol > promptLength + 1 ? LastCol - promptLength - 1 : 0;
  UINTN length = AnswerLength();
  UINTN shown = length > area ? area : length;
  const CHAR16 *text = Input.Answer == NULL ? u"" : Input.Answer + (length - shown);
  CursorShow(FALSE);
  EditorTextOut(static_cast<INT32>(promptLength), static_cast<INT32>(LastRow - 1), NULL);
  if (shown > 0) EditorTextOut(-1, -1, text, shown);
  // Wipes the cells behind the answer, so a character removed by backspace disappears.
  Blanks(area - shown);
  CursorShow(TRUE);
  CursorAt(promptLength + shown, LastRow - 1);
}

// Runs until Enter or Esc, or until the first printable key for a Yes/No prompt. Enter returns
// success even with nothing typed; Esc empties the answer and returns EFI_NOT_READY.
[[nodiscard]] EFI_STATUS EditorPromptRead(UINTN LastRow, UINTN LastCol) {
  if (Input.Answer == NULL || LastRow == 0) return EFI_OUT_OF_RESOURCES;
  EFI_SIMPLE_TEXT_OUTPUT_MODE *mode = Out()->Mode;
  UINTN savedCol = static_cast<UINTN>(mode->CursorColumn);
  UINTN savedRow = static_cast<UINTN>(mode->CursorRow);
  UINTN saved = CurrentAttribute();
  AttributeSet(EditorInverseAttribute(saved));
  ClearScreenRow(LastRow, LastCol, LastRow);
  EditorTextOut(0, static_cast<INT32>(LastRow - 1), Input.Prompt);
  UINTN length = 0;
  Input.Answer[0] = 0;

  BOOLEAN oneChar = Input.Prompt != NULL && WStrFind(Input.Prompt, YesNoMark) != NULL;
  // A one-key question is not echoed, so the cursor and colours can be put back before waiting.
  if (oneChar) {
    CursorAt(savedCol, savedRow);
    AttributeSet(saved);
  }
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *in = LibSystemTable->ConIn;
  EFI_STATUS result = EFI_SUCCESS;
  for (;;) {
    UINTN index = 0;
    // A wait that fails is tried again like a read that finds no key.
    (void)LibBootServices->WaitForEvent(1, &in->WaitForKey, &index);
    EFI_INPUT_KEY key = {};
    if (EFI_ERROR(in->ReadKeyStroke(in, &key))) continue;
    if (key.ScanCode == SCAN_ESC) {
      length = 0;
      result = EFI_NOT_READY;
      break;
    }
    if (key.UnicodeChar == 10 || key.UnicodeChar == 13) break;
    if (key.UnicodeChar == 8) {
      if (length > 0) {
        Input.Answer[--length] = 0;
        if (!oneChar) EditorPromptEchoLine(LastCol, LastRow);
      }
      continue;
    }
    if (key.UnicodeChar >= 32 && key.UnicodeChar <= 127) {
      // A full answer ignores further characters but still takes backspace, Enter and Esc.
      if (length >= Input.MaxChars) continue;
      Input.Answer[length++] = key.UnicodeChar;
      Input.Answer[length] = 0;
      if (oneChar) break;
      EditorPromptEchoLine(LastCol, LastRow);
    }
  }
  Input.Answer[length] = 0;
  CursorAt(savedCol, savedRow);
  AttributeSet(saved);
  return result;
}

// --- Key dispatch ----------------------------------------------------------------

[[nodiscard]] EFI_STATUS EditorControlKeysSet(const EditorCommandHandler *Table) {
  // Only the pointer is kept, so the table must outlive its use and hold EditorControlKeyCount
  // entries; a NULL entry means no command.
  Keys.ControlKeys = Table;
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS EditorFunctionKeysSet(const EditorKeyRow *Table) {
  // The table ends at the first row without a handler. That row is copied too but not counted.
  UINTN count = 0;
  while (Table[count].Handler != NULL) ++count;
  auto *copy = static_cast<EditorKeyRow *>(PoolDuplicate((count + 1) * sizeof(EditorKeyRow), Table));
  if (copy == NULL) return EFI_OUT_OF_RESOURCES;
  // The old table is released only when the new copy exists, so a failure leaves the former keys
  // working.
  if (Keys.FunctionKeys != NULL) PoolRelease(Keys.FunctionKeys);
  Keys.FunctionKeys = copy;
  Keys.FunctionKeyCount = count;
  return EFI_SUCCESS;
}

VOID EditorKeyTablesRelease() {
  if (Keys.FunctionKeys != NULL) PoolRelease(Keys.FunctionKeys);
  Keys.FunctionKeys = NULL;
  Keys.FunctionKeyCount = 0;
}

[[nodiscard]] EFI_STATUS EditorControlKeyDispatch(EFI_INPUT_KEY Key) {
  // The character code itself is the index: Ctrl-E arrives as 5. EFI_NOT_FOUND tells the caller
  // that no command took the key.
  if (Keys.ControlKeys == NULL || Key.UnicodeChar >= EditorControlKeyCount) return EFI_NOT_FOUND;
  EditorCommandHandler handler = Keys.ControlKeys[Key.UnicodeChar];
  if (handler == NULL) return EFI_NOT_FOUND;
  // NOTE: a command run from a control key reports through its own status
  // message only; its status does not reach the key loop.
  (void)handler();
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS EditorFunctionKeyDispatch(EFI_INPUT_KEY Key) {
  UINTN index = static_cast<UINTN>(Key.ScanCode) - SCAN_F1;
  // Rows must follow the order of the scan codes from F1 on, so F3 uses index 2. For a code below
  // SCAN_F1 the subtraction wraps, hence the first test. The handler's status goes back to the
  // caller, unlike that of a control key.
  if (Key.ScanCode >= SCAN_F1 && index < Keys.FunctionKeyCount) return Keys.FunctionKeys[index].Handler();
  // Without memory for the message the key simply does nothing.
  (void)EditorStatusSetMessage(u"Unknown Command");
  return EFI_SUCCESS;
}

// --- Pointer ---------------------------------------------------------------------

namespace {

constexpr INT64 EditorPointerCountsPerCell = 50;

}  // namespace

EFI_SIMPLE_POINTER_PROTOCOL *EditorPointerFind() {
  EFI_SIMPLE_POINTER_PROTOCOL *pointer = NULL;
  EFI_BOOT_SERVICES *bs = LibBootServices;
  // The console's own input handle is preferred; otherwise the first handle that yields the
  // protocol is taken. NULL means that no pointer was found.
  if (EFI_ERROR(bs->HandleProtocol(LibSystemTable->ConsoleInHandle, &EFI_SIMPLE_POINTER_PROTOCOL_GUID,
                                   reinterpret_cast<VOID **>(&pointer)))) {
    pointer = NULL;
    UINTN count = 0;
    EFI_HANDLE *handles = NULL;
    if (!EFI_ERROR(bs->LocateHandleBuffer(ByProtocol, &EFI_SIMPLE_POINTER_PROTOCOL_GUID, NULL, &count, &handles))) {
      for (UINTN i = 0; i < count && pointer == NULL; ++i) {
        if (EFI_ERROR(bs->HandleProtocol(handles[i], &EFI_SIMPLE_POINTER_PROTOCOL_GUID,
                                         reinterpret_cast<VOID **>(&pointer))))
          pointer = NULL;
      }
      // LocateHandleBuffer allocates the list from the pool and leaves freeing it to the caller.
      if (handles != NULL) PoolRelease(handles);
    }
  }
  return pointer;
}

// NOTE: in 64 bits, and a pointer without a resolution counts as one count
// per millimetre, so that no movement divides by zero or overflows.
INT32 EditorCellDelta(INT32 *Accumulated, INT32 Raw, UINTN Cells, UINT64 Resolution) {
  if (Cells == 0) return 0;
  INT64 divisor = static_cast<INT64>(Resolution == 0 || Resolution > 0x7FFFFFFF ? 1 : Resolution) *
                  EditorPointerCountsPerCell;
  INT64 moved = static_cast<INT64>(*Accumulated) + Raw;
  INT64 scaled = moved * static_cast<INT64>(Cells);
  // Division truncates toward zero, and the remainder is carried over as raw counts. With Raw 30,
  // 80 cells, resolution 10 and nothing accumulated, 2400 / 500 gives 4 cells; the remaining 400 /
  // 80 leaves 5 counts for the next call. Negative movement keeps its sign in both parts.
  INT64 delta = scaled / divisor;
  *Accumulated = static_cast<INT32>((scaled % divisor) / static_cast<INT64>(Cells));
  if (delta > 0x7FFFFFFF) delta = 0x7FFFFFFF;
  if (delta < -0x7FFFFFFF) delta = -0x7FFFFFFF;
  return static_cast<INT32>(delta);
}

