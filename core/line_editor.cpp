// The console line editor behind the console-input file object.

#include "core/line_editor.h"

#include "core/command_line.h"
#include "core/console_logger.h"
#include "core/shell_state.h"
#include "strings/core_strings.h"
#include "support/path.h"
#include "support/print.h"
#include "support/registry.h"
#include "support/prompt.h"
#include "uefi/shell.h"
#include "utility/library.h"
#include "utility/memory.h"
#include "utility/pool.h"
#include "utility/string.h"

namespace {

// Size the console is taken to have when it cannot tell.
constexpr UINTN FallbackColumns = 80;
constexpr UINTN FallbackRows = 25;
// Cells the number takes in front of an entry: "%2d. " prints two digits, a dot and a blank for
// numbers up to 99.
constexpr UINTN HistoryIndent = 4;

// State of one ConsoleInReadLine call. A key handler changes Line and Pos, moves Column and Row to
// the cell where drawing starts and files a request; RedrawRun then prints and recounts Len.
// Between the two steps Len still holds the length before the edit, from which CompletionPut,
// HistoryRecall and ESC work out how many old cells to blank. The character at index i lies
// StartColumn + i cells after column 0 of the line's first row.
struct EditState {
  // The caller's buffer; the line is edited in place.
  CHAR16 *Line;
  UINTN Limit;  // cells for the line and its terminator
  UINTN StartColumn;
  UINTN Column;
  UINTN Row;
  UINTN Columns;
  UINTN Rows;
  UINTN Len;
  UINTN Pos;
  // Redraw request.
  BOOLEAN Redraw;
  // Index in Line of the first character to print. It is printed at Column and Row, so these must
  // already be its cell.
  UINTN RedrawFrom;
  // Blanks printed after the text, to wipe what a longer old line left on the screen.
  UINTN Blank;
  // Cells from the print position to where the cursor goes afterwards.
  UINTN Advance;
  ListLink *HistoryAt;  // the history head: the line being typed
  BOOLEAN HistoryChosen;
  BOOLEAN ScrolledBack;
  // Completion.
  EFI_SHELL_FILE_INFO *Candidates;
  // A node inside Candidates, so it is gone when the list is freed.
  EFI_SHELL_FILE_INFO *Candidate;
  // Both are indexes into Line: the whole word makes the search pattern, but only the part after
  // its last backslash is replaced. For "cp fs0:\dir\fi" they are 3 and 12.
  UINTN WordStart;
  UINTN ReplaceStart;
  CHAR16 *Pattern;
  CHAR16 *Text;
  UINTN WorkChars;  // cells of each work buffer
};

// Subtraction that stops at 0 instead of wrapping.
UINTN Less(UINTN A, UINTN B) { return A > B ? A - B : 0; }

EFI_SHELL_PROTOCOL *EditorShell() { return ShellCoreState.Protocol; }

VOID RedrawRequest(EditState &S, UINTN From, UINTN Blank, UINTN Advance) {
  S.Redraw = TRUE;
  S.RedrawFrom = From;
  S.Blank = Blank;
  S.Advance = Advance;
}

// Row of the line's first cell, seen from the cursor.
UINTN LineStartRow(const EditState &S) { return Less(S.Row, (S.StartColumn + S.Pos) / S.Columns); }

// Reckons with the Pos that Column and Row belong to, so callers change Pos afterwards. With 80
// columns, a start column of 10 and Pos 150, the cursor is (10 + 150) / 80 = 2 rows below the
// line's start.
VOID CursorToLineStart(EditState &S) {
  S.Row = LineStartRow(S);
  S.Column = S.StartColumn;
}

VOID CursorToLineEnd(EditState &S) {
  // Cells from column 0 of the cursor's row to the cell behind the last character. With Len 100,
  // Pos 20, Column 30 and 80 columns this is 110: one row down, column 30.
  UINTN end = S.Len - S.Pos + S.Column;
  S.Row += end / S.Columns;
  if (S.Row >= S.Rows) S.Row = S.Rows - 1;
  S.Column = end % S.Columns;
}

// --- Completion -------------------------------------------------------------

BOOLEAN FileListEmpty(EFI_SHELL_FILE_INFO *List) { return List->Link.ForwardLink == &List->Link; }

VOID CandidatesFree(EditState &S) {
  if (S.Candidates == NULL) return;
  EFI_SHELL_PROTOCOL *shell = EditorShell();
  if (shell != NULL) shell->FreeFileList(&S.Candidates);
  // Still set when there is no shell protocol or when the call left the pointer as it was.
  if (S.Candidates != NULL) PoolRelease(S.Candidates);
  S.Candidates = NULL;
  S.Candidate = NULL;
}

BOOLEAN WordIsCd(const CHAR16 *Line) {
  while (*Line == u' ') ++Line;
  // Line[1] is looked at only when Line[0] matched, so an empty line is not read past its
  // terminator.
  return WCharUpper(Line[0]) == u'C' && WCharUpper(Line[1]) == u'D';
}

BOOLEAN HasChar(const CHAR16 *Text, CHAR16 Char) {
  for (; *Text != 0; ++Text)
    if (*Text == Char) return TRUE;
  return FALSE;
}

BOOLEAN IsDotName(const CHAR16 *Name) {
  return Name != NULL && Name[0] == u'.' && (Name[1] == 0 || (Name[1] == u'.' && Name[2] == 0));
}

// Pattern = (current directory +) word + "*"; FALSE when it does not fit.
BOOLEAN PatternBuild(EditState &S, const CHAR16 *Word) {
  const CHAR16 *dir = NULL;
  // A word with a colon names its own volume, so no current directory goes in front of it.
  if (!HasChar(Word, u':') && EditorShell() != NULL) dir = EditorShell()->GetCurDir(NULL);
  UINTN dirLength = dir != NULL ? WStrLength(dir) : 0;
  // "fs0:\" and "\efi" would put two backslashes in a row; leaving one out gives "fs0:\efi*".
  if (dirLength > 0 && dir[dirLength - 1] == u'\\' && Word[0] == u'\\') --dirLength;
  UINTN wordLength = WStrLength(Word);
  // The 2 cells are for the star and the terminator.
  if (dirLength + wordLength + 2 > S.WorkChars) return FALSE;
  // When there is no directory to copy, the appends below start from this empty string.
  MemFillZero(S.Pattern, S.WorkChars * sizeof(CHAR16));
  if (dirLength > 0) WStrCopyN(S.Pattern, dir, dirLength);
  WStrAppend(S.Pattern, Word);
  WStrAppend(S.Pattern, u"*");
  return TRUE;
}

// Drops ".", ".." and, after "cd", everything that is no directory.
VOID CandidatesFilter(EditState &S) {
  BOOLEAN directoriesOnly = WordIsCd(S.Line);
  // A list head on the stack, linked to itself and so empty, gathers the dropped nodes.
  EFI_SHELL_FILE_INFO dropped{};
  dropped.Link.ForwardLink = dropped.Link.BackLink = &dropped.Link;
  LIST_ENTRY *head = &S.Candidates->Link;
  for (LIST_ENTRY *link = head->ForwardLink; link != head;) {
    auto *node = reinterpret_cast<EFI_SHELL_FILE_INFO *>(link);
    // Step on first: dropping the node overwrites its links.
    link = link->ForwardLink;
    BOOLEAN drop = IsDotName(node->FileName) ||
                   (directoriesOnly && (node->FullName == NULL || EFI_ERROR(ShellDirProbe(node->FullName))));
    if (!drop) continue;
    node->Link.BackLink->ForwardLink = node->Link.ForwardLink;
    node->Link.ForwardLink->BackLink = node->Link.BackLink;
    node->Link.ForwardLink = &dropped.Link;
    node->Link.BackLink = dropped.Link.BackLink;
    dropped.Link.BackLink->ForwardLink = &node->Link;
    dropped.Link.BackLink = &node->Link;
  }
  if (!FileListEmpty(&dropped)) {
    EFI_SHELL_FILE_INFO *list = &dropped;
    EditorShell()->FreeFileList(&list);
  }
}

// First TAB: the candidate list, or none.
VOID CompletionStart(EditState &S) {
  BOOLEAN quoted = FALSE;
  S.WordStart = S.ReplaceStart = 0;
  // The scan runs to Len and not to Pos, so the last word is completed wherever the cursor stands.
  for (UINTN i = 0; i < S.Len; ++i) {
    CHAR16 c = S.Line[i];
    if (c == u'"') {
      quoted = !quoted;
    } else if (c == u' ' && !quoted) {
      // A blank inside quotes belongs to the word; one outside starts a new word, which also
      // forgets the backslashes seen so far.
      S.WordStart = S.ReplaceStart = i + 1;
    } else if (c == u'\\') {
      S.ReplaceStart = i + 1;
    }
  }
  EFI_SHELL_PROTOCOL *shell = EditorShell();
  // Returning with Candidates still NULL tells the read loop that there is nothing to complete.
  if (shell == NULL || !PatternBuild(S, S.Line + S.WordStart)) return;

  EFI_SHELL_FILE_INFO *list = NULL;
  EFI_STATUS status = shell->FindFiles(S.Pattern, &list);
  if (list == NULL) return;
  S.Candidates = list;
  if (!EFI_ERROR(status)) CandidatesFilter(S);
  // CompletionNext and CompletionPut need at least one node, so a list that was filtered empty is
  // given up here.
  if (EFI_ERROR(status) || FileListEmpty(S.Candidates)) {
    CandidatesFree(S);
    return;
  }
  S.Candidate = reinterpret_cast<EFI_SHELL_FILE_INFO *>(S.Candidates->Link.ForwardLink);
}

VOID CompletionNext(EditState &S) {
  LIST_ENTRY *next = S.Candidate->Link.ForwardLink;
  // The head carries no file and is stepped over, so the last candidate is followed by the first.
  // A single candidate follows itself.
  if (next == &S.Candidates->Link) next = next->ForwardLink;
  S.Candidate = reinterpret_cast<EFI_SHELL_FILE_INFO *>(next);
}

// The current candidate replaces the line from ReplaceStart on.
VOID CompletionPut(EditState &S) {
  const CHAR16 *name = S.Candidate->FileName != NULL ? S.Candidate->FileName : u"";
  BOOLEAN quote = HasChar(name, u' ');
  // One cell stays free for the terminator: Limit 80 and ReplaceStart 12 leave room for 67
  // characters.
  UINTN room = Less(S.Limit - 1, S.ReplaceStart);
  if (room > S.WorkChars - 1) room = S.WorkChars - 1;

  // The text, quoted when it holds a blank, cut to the room left.
  UINTN length = 0;
  if (quote && length < room) S.Text[length++] = u'"';
  for (const CHAR16 *c = name; *c != 0 && length < room; ++c) S.Text[length++] = *c;
  if (quote && length < room) S.Text[length++] = u'"';
  S.Text[length] = 0;

  UINTN startCell = S.StartColumn + S.ReplaceStart;
  UINTN cursorCell = S.StartColumn + S.Pos;
  // Moves from the cursor's row to the row of ReplaceStart, while Pos is still the old one. With
  // 80 columns and a start column of 10, ReplaceStart 60 is cell 70 and Pos 75 is cell 85, so the
  // row goes up by one and the column becomes 70. Adding before subtracting keeps the unsigned row
  // from stopping at 0 too early.
  S.Row = Less(S.Row + startCell / S.Columns, cursorCell / S.Columns);
  S.Column = startCell % S.Columns;

  UINTN oldLen = S.Len;
  // The terminator is copied too, which cuts off the rest of the line. ReplaceStart stays, so the
  // next TAB replaces this candidate and does not add to it.
  MemCopyBytes(S.Line + S.ReplaceStart, S.Text, (length + 1) * sizeof(CHAR16));
  S.Pos = S.ReplaceStart + length;
  // Pos is now the new length: going from 20 characters to 15 takes 5 blanks.
  RedrawRequest(S, S.ReplaceStart, Less(oldLen, S.Pos), length);
}

// --- History ----------------------------------------------------------------

// Up (Older) or Down: TRUE when an entry was chosen.
BOOLEAN HistoryStep(EditState &S, BOOLEAN Older) {
  ListLink *head = &ShellCoreState.History;
  if (ListHasNoEntries(head)) return FALSE;
  ListLink *next = Older ? S.HistoryAt->Prev : S.HistoryAt->Next;
  // The head stands for the line being typed and has no entry, so stepping past either end goes
  // round to the other. The list is not empty here, so one extra step is enough.
  if (next == head) next = Older ? next->Prev : next->Next;
  S.HistoryAt = next;
  return TRUE;
}

VOID HistoryRecall(EditState &S) {
  // The cast needs the link to be at the very start of BufferEntry.
  const CHAR16 *entry = static_cast<const CHAR16 *>(reinterpret_cast<BufferEntry *>(S.HistoryAt)->Buffer);
  if (entry == NULL) entry = u"";
  // Must come before Pos changes, since the start is reckoned from it.
  CursorToLineStart(S);
  UINTN length = WStrLength(entry);
  if (length > S.Limit - 1) length = S.Limit - 1;
  UINTN oldLen = S.Len;
  MemCopyBytes(S.Line, entry, length * sizeof(CHAR16));
  S.Line[length] = 0;
  S.Pos = length;
  RedrawRequest(S, 0, Less(oldLen, length), length);
}

// --- Keys -------------------------------------------------------------------

VOID CharacterInsert(EditState &S, CHAR16 Char) {
  // Limit - 1 characters fill the line. Overwriting may still replace a character inside a full
  // line, as that does not lengthen it.
  if (S.Len == S.Limit - 1 && (ShellCoreState.InsertMode || S.Pos == S.Len)) return;
  if (ShellCoreState.InsertMode) {
    // Shifts the tail together with its terminator. Source and target overlap, so this needs a
    // copy that works like a move.
    MemCopyBytes(S.Line + S.Pos + 1, S.Line + S.Pos, (S.Len - S.Pos + 1) * sizeof(CHAR16));
  } else if (S.Pos == S.Len) {
    // Overwriting at the end lengthens the line, so the terminator moves on by one.
    S.Line[S.Pos + 1] = 0;
  }
  S.Line[S.Pos] = Char;
  RedrawRequest(S, S.Pos, 0, 1);
  ++S.Pos;
}

VOID Backspace(EditState &S) {
  if (S.Pos == 0) return;
  // For "abc" with Pos 2 this moves "c" and the terminator one cell down, giving "ac".
  MemCopyBytes(S.Line + S.Pos - 1, S.Line + S.Pos, (S.Len - S.Pos + 1) * sizeof(CHAR16));
  --S.Pos;
  // The cursor goes onto the removed character's cell, where the redraw starts; the single blank
  // then wipes the old last character.
  CursorStepBack(S.Columns, &S.Column, &S.Row);
  RedrawRequest(S, S.Pos, 1, 0);
}

// NOTE: with no character under the cursor there is nothing to delete.
VOID Delete(EditState &S) {
  if (S.Pos >= S.Len) return;
  // Len - Pos cells are the characters behind the cursor and the terminator: 3 for "abcd" with Pos
  // 1.
  MemCopyBytes(S.Line + S.Pos, S.Line + S.Pos + 1, (S.Len - S.Pos) * sizeof(CHAR16));
  RedrawRequest(S, S.Pos, 1, 0);
}

// Handles the scan-code keys; TRUE when the read ends (F7).
BOOLEAN ScanKey(EditState &S, UINT16 ScanCode) {
  switch (ScanCode) {
    case SCAN_UP:
    case SCAN_DOWN:
      // Only noted here; the read loop calls HistoryRecall once the key is handled.
      S.HistoryChosen = HistoryStep(S, ScanCode == SCAN_UP);
      break;
    case SCAN_RIGHT:
      if (S.Pos < S.Len) {
        // Plain cursor moves file no redraw: the loop just sets the new cursor position.
        ++S.Pos;
        CursorStepForward(S.Columns, S.Rows, &S.Column, &S.Row);
      }
      break;
    case SCAN_LEFT:
      if (S.Pos > 0) {
        --S.Pos;
        CursorStepBack(S.Columns, &S.Column, &S.Row);
      }
      break;
    case SCAN_HOME:
      CursorToLineStart(S);
      S.Pos = 0;
      break;
    case SCAN_END:
      CursorToLineEnd(S);
      S.Pos = S.Len;
      break;
    case SCAN_INSERT:
      // Kept in the shell's state and not in EditState, so the mode lasts into the next line read.
      ShellCoreState.InsertMode = !ShellCoreState.InsertMode;
      break;
    case SCAN_DELETE:
      Delete(S);
      break;
    case SCAN_F7:
      HistoryListShow(S.Columns, S.Rows, HistoryIndent);
      return TRUE;
    case SCAN_ESC:
      CursorToLineStart(S);
      // Len is still the old length, so the blanks cover the whole old line; the text is empty by
      // the time RedrawRun prints it.
      RedrawRequest(S, 0, S.Len, 0);
      S.Line[0] = 0;
      S.Pos = 0;
      break;
    default:
      break;
  }
  return FALSE;
}

VOID RedrawRun(EditState &S, BOOLEAN CursorStays) {
  // Drawing only: the line itself is in the buffer whatever the screen shows.
  (void)StdOutPrintAt((INT32)S.Column, (INT32)S.Row, u"%s%.*s", S.Line + S.RedrawFrom, S.Blank, u"");
  // One past the last written cell, counted from column 0 of the cursor's row.
  UINTN end = S.Column + WStrLength(S.Line + S.RedrawFrom) + S.Blank;
  UINTN scrolled = 0;
  if (end > S.Column) {
    // A console that wraps at once has scrolled when the bottom-right cell was written;
    // a VT100 terminal scrolls only at the next character. One blank more makes both scroll.
    if (end % S.Columns == 0 && S.Row + end / S.Columns >= S.Rows) {
      (void)StdOutPrintAt(-1, -1, u" ");  // a blank past the line: nothing to recover
      ++end;
    }
    // Rows the output ran past the last row, each of which scrolled the screen by one. With 80 by
    // 25, Row 24, Column 70 and 20 characters, end is 90 and 24 + 89 / 80 - 24 = 1.
    scrolled = Less(S.Row + (end - 1) / S.Columns, S.Rows - 1);
  }
  S.Len = WStrLength(S.Line);
  for (UINTN i = 0; i < S.Blank && S.Len + i < S.Limit; ++i) S.Line[S.Len + i] = 0;
  if (S.Pos > S.Len) S.Pos = S.Len;
  S.Redraw = FALSE;
  // The text moved up with the screen, so its starting row did too.
  S.Row = Less(S.Row, scrolled);
  if (CursorStays) return;

  UINTN target = S.Column + S.Advance;
  if (target >= S.Columns) {
    // Column 70 and Advance 15 on 80 columns make 85: one row down, column 5.
    S.Row += 1 + (target - S.Columns) / S.Columns;
    if (S.Row > S.Rows - 1) S.Row = S.Rows - 1;
    S.Column = (target - S.Columns) % S.Columns;
  } else {
    S.Column = target;
  }
}

VOID ScreenSize(UINTN *Columns, UINTN *Rows) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = LibSystemTable->ConOut;
  UINTN columns = 0, rows = 0;
  // A size of 0 is replaced as well, because the editor divides by the column count and subtracts
  // 1 from the rows.
  if (EFI_ERROR(out->QueryMode(out, (UINTN)out->Mode->Mode, &columns, &rows)) || columns == 0 || rows == 0) {
    columns = FallbackColumns;
    rows = FallbackRows;
  }
  *Columns = columns;
  *Rows = rows;
}

}  // namespace

VOID CursorStepBack(UINTN ScreenColumns, UINTN *Column, UINTN *Row) {
  if (*Column == 0) {
    *Column = ScreenColumns - 1;
    if (*Row > 0) --*Row;
  } else {
    --*Column;
  }
}

VOID CursorStepForward(UINTN ScreenColumns, UINTN ScreenRows, UINTN *Column, UINTN *Row) {
  ++*Column;
  if (*Column >= ScreenColumns) {
    *Column = 0;
    if (*Row < ScreenRows - 1) ++*Row;
  }
}

// A listing for the eyes: what the console refuses is not retried.
VOID HistoryListShow(UINTN ScreenColumns, UINTN ScreenRows, UINTN Indent) {
  (void)StdOutPrintAt(-1, -1, u"\n");
  UINTN printed = 0;
  INT32 number = 0;
  ListLink *head = &ShellCoreState.History;
  for (ListLink *link = ListFirst(head); !ListIsHead(head, link); link = ListNext(head, link)) {
    const auto *entry = static_cast<const CHAR16 *>(reinterpret_cast<BufferEntry *>(link)->Buffer);
    if (entry == NULL) entry = u"";
    // The 1 added to the text is for the line break. With 80 columns and an indent of 4, 74
    // characters give 79 / 80 + 1 = 1 row and 76 give 2.
    UINTN rows = (Indent + WStrLength(entry) + 1) / ScreenColumns + 1;
    // Pausing before the screen is full leaves a row for the question.
    if (printed + rows >= ScreenRows) {
      // Any key, or none to be had, goes on with the listing.
      (void)ShellAskUserHii(AskUserEnterToContinue, STR_SHELL_ENTER_TO_CONT, ShellCoreState.HiiHandle, NULL);
      printed = 0;
    }
    (void)StdOutPrintAt(-1, -1, u"%2d. %s\n", ++number, entry);
    printed += rows;
  }
}

[[nodiscard]] EFI_STATUS EFIAPI ConsoleInReadLine(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  (VOID)This;
  if (BufferSize == NULL || Buffer == NULL) return EFI_INVALID_PARAMETER;
  // Four bytes hold one character and the terminator.
  if (*BufferSize < 4) {
    *BufferSize = 4;
    return EFI_BUFFER_TOO_SMALL;
  }

  EditState s{};
  s.WorkChars = *BufferSize / sizeof(CHAR16);
  PoolPtr<CHAR16> pattern(static_cast<CHAR16 *>(PoolAllocCleared(*BufferSize)));
  PoolPtr<CHAR16> text(static_cast<CHAR16 *>(PoolAllocCleared(*BufferSize)));
  if (!pattern || !text) return EFI_OUT_OF_RESOURCES;
  s.Pattern = pattern.Get();
  s.Text = text.Get();

  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = LibSystemTable->ConOut;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *in = LibSystemTable->ConIn;
  s.StartColumn = s.Column = (UINTN)out->Mode->CursorColumn;
  s.Row = (UINTN)out->Mode->CursorRow;
  ScreenSize(&s.Columns, &s.Rows);
  if (s.StartColumn >= s.Columns) s.StartColumn = s.Column = 0;
  UINTN screenCells = (s.Rows - 1) * s.Columns;
  // The line may fill one row less than the screen, so its start cannot scroll off: 80 by 25 with
  // a start column of 10 gives 24 * 80 - 10 = 1910 cells. The buffer's size may lower this
  // further.
  s.Limit = screenCells > s.StartColumn ? screenCells - s.StartColumn : 1;
  if (s.Limit > s.WorkChars) s.Limit = s.WorkChars;
  s.Line = static_cast<CHAR16 *>(Buffer);
  MemFillZero(s.Line, s.Limit * sizeof(CHAR16));
  s.HistoryAt = &ShellCoreState.History;

  for (;;) {
    UINTN index = 0;
    EFI_STATUS status = LibBootServices->WaitForEvent(1, &in->WaitForKey, &index);
    if (EFI_ERROR(status)) {
      // NOTE: a console that cannot be waited on would spin here for ever.
      CandidatesFree(s);
      s.Line[0] = 0;
      *BufferSize = 0;
      return status;
    }
    EFI_INPUT_KEY key{};
    if (EFI_ERROR(in->ReadKeyStroke(in, &key))) continue;

    // Scroll-back; a view that cannot be drawn leaves the screen as it was.
    if (key.UnicodeChar == 0 && (key.ScanCode == SCAN_PAGE_UP || key.ScanCode == SCAN_PAGE_DOWN)) {
      if (ShellCoreState.Log != NULL) (void)ScreenLogScroll(key.ScanCode == SCAN_PAGE_DOWN, ShellCoreState.Log);
      s.ScrolledBack = TRUE;
    } else if (s.ScrolledBack) {
      // The live screen must be back before the key acts, since the edit draws on it.
      if (ShellCoreState.Log != NULL) (void)ScreenLogShowLive(ShellCoreState.Log);
      s.ScrolledBack = FALSE;
    }

    // A TAB right after a TAB steps through the list; another key accepts what stands in the line.
    if (s.Candidates != NULL && key.UnicodeChar != CHAR_TAB) CandidatesFree(s);

    BOOLEAN done = FALSE;
    BOOLEAN cursorStays = FALSE;
    s.HistoryChosen = FALSE;
    if (key.UnicodeChar == 0) {
      done = ScanKey(s, key.ScanCode);
      cursorStays = key.ScanCode == SCAN_DELETE;
      // The history list has pushed the prompt away, so F7 ends the read with an empty line.
      if (done) {
        s.Len = s.Pos = 0;
        s.Line[0] = 0;
      }
    } else if (key.UnicodeChar == CHAR_BACKSPACE) {
      Backspace(s);
      cursorStays = TRUE;
    } else if (key.UnicodeChar == CHAR_TAB) {
      if (s.Candidates == NULL) {
        CompletionStart(s);
        if (s.Candidates == NULL) continue;
      } else {
        CompletionNext(s);
      }
    } else if (key.UnicodeChar == CHAR_CARRIAGE_RETURN) {
      // From the end of the line, the line break leaves all its rows on the screen even when the
      // cursor was in the middle.
      CursorToLineEnd(s);
      (void)StdOutPrintAt((INT32)s.Column, (INT32)s.Row, u"%N\n");  // the line is read: only its echo
      done = TRUE;
    } else if (key.UnicodeChar >= 0x20) {
      CharacterInsert(s, key.UnicodeChar);
    }
    if (done) break;

    if (s.Candidates != NULL) CompletionPut(s);
    if (s.HistoryChosen) HistoryRecall(s);
    if (s.Redraw) RedrawRun(s, cursorStays);
    out = LibSystemTable->ConOut;
    (void)out->SetCursorPosition(out, s.Column, s.Row);  // drawing only, as above
  }

  CandidatesFree(s);
  // Len is up to date: an edit is redrawn in the same pass, and that recounts it. Empty lines stay
  // out of the history.
  if (s.Len > 0) HistoryAdd(s.Line);
  *BufferSize = s.Len * sizeof(CHAR16);
  return EFI_SUCCESS;
}
