// The text editor's line clipboard, search and replace.

#include "commands/debug1/edit/text_editor.h"

#include "utility/memory.h"
#include "utility/pool.h"
#include "utility/string.h"

namespace {

// Cuts and pastes whole lines and finds or replaces text from the cursor onward, all on the one
// buffer in TextEditor. A cut line waits in TextEditor.CutLine until the next cut replaces it.
// Searching and replacing share one loop shape: find a match, put the cursor on it, ask, then
// search again from an offset past the cursor. Answers that must last are copied to the pool,
// because the next question reuses the same input bar.
constexpr UINTN SearchAnswerChars = 40;

TextBuffer &Buf() { return TextEditor.Buffer; }

VOID ReadOnlyRefusal() { TextMessage(u"Read Only File Can Not Be Modified"); }

// A pool copy of the input bar's answer.
CHAR16 *AnswerCopy() {
  const CHAR16 *answer = EditorPromptAnswer();
  return static_cast<CHAR16 *>(PoolDuplicate(WStrBytes(answer), answer));
}

// Where Text occurs in Line at From or after it; -1 when it does not.
INTN FindIn(const TextBufferLine *Line, UINTN From, const CHAR16 *Text) {
  // The offset can point past the line: column 6 of a 5-character line with offset 1 gives index
  // 6, which is pulled back to 5, the terminator, where the search ends at once.
  if (From > Line->Size) From = Line->Size;
  CHAR16 *found = WStrFind(Line->Buffer + From, Text);
  return found == NULL ? -1 : static_cast<INTN>(found - Line->Buffer);
}

// Replaces Length characters at Index of Line by Replacement.
[[nodiscard]] EFI_STATUS LineReplace(TextBufferLine *Line, UINTN Index, UINTN Length, const CHAR16 *Replacement) {
  UINTN r = WStrLength(Replacement);
  // Index + Length must not exceed Size, since the sizes are unsigned. Size 10 with 3 characters
  // replaced by 5 gives 12.
  UINTN newSize = Line->Size - Length + r;
  // Capacity leaves out the terminator, hence the + 1 in both byte counts. The fields change only
  // after the resize succeeds.
  if (r > Length && Line->Capacity < newSize) {
    auto *grown = static_cast<CHAR16 *>(
        PoolResize((Line->Size + 1) * sizeof(CHAR16), (newSize + 1) * sizeof(CHAR16), Line->Buffer));
    if (grown == NULL) return EFI_OUT_OF_RESOURCES;
    Line->Buffer = grown;
    Line->Capacity = newSize;
  }
  // The tail moves first, or a longer replacement would overwrite it. With Size 10, Index 2,
  // Length 3 and r 5, six characters, terminator included, go from index 5 to 7; the ranges
  // overlap.
  MemCopyBytes(Line->Buffer + Index + r, Line->Buffer + Index + Length,
               (Line->Size - Index - Length + 1) * sizeof(CHAR16));
  MemCopyBytes(Line->Buffer + Index, Replacement, r * sizeof(CHAR16));
  Line->Size = newSize;
  return EFI_SUCCESS;
}

// Asks for the search text; NULL (with *Status) when the command ends.
CHAR16 *SearchTextAsk(EFI_STATUS *Status) {
  *Status = TextAsk(u"Enter Search String: ", SearchAnswerChars);
  if (*Status == EFI_NOT_READY) *Status = EFI_SUCCESS;
  // ESC and an empty answer both return NULL with EFI_SUCCESS, so callers can return the status as
  // it is. A returned text is therefore never empty.
  if (*Status != EFI_SUCCESS || EditorPromptAnswer()[0] == 0) return NULL;
  CHAR16 *text = AnswerCopy();
  if (text == NULL) *Status = EFI_OUT_OF_RESOURCES;
  return text;
}

// "Find Next (Yes/No) ?": TRUE for yes.
BOOLEAN FindNextAsked(EFI_STATUS *Status) {
  CHAR16 answer = 0;
  *Status = TextAskLetter(u"Find Next (Yes/No) ?", u"YN", &answer);
  // ESC counts as no: FALSE with EFI_SUCCESS ends the command quietly, FALSE with an error passes
  // the error on.
  if (*Status == EFI_NOT_READY) *Status = EFI_SUCCESS;
  return *Status == EFI_SUCCESS && answer == u'Y';
}

}  // namespace

// --- Clipboard -------------------------------------------------------------------

[[nodiscard]] EFI_STATUS TextLineCut(TextBufferLine **Line) {
  // The unlinked line goes to the caller, who then owns it. NULL with EFI_SUCCESS means the
  // read-only refusal was shown.
  TextBuffer &b = Buf();
  *Line = NULL;
  if (b.ReadOnly) {
    ReadOnlyRefusal();
    return EFI_SUCCESS;
  }
  TextBufferLine *cut = b.CaretLine;
  BOOLEAN last = TextLineNext(cut) == NULL;
  if (last && cut->Size == 0) {
    TextMessage(u"Nothing to Cut");
    return EFI_NOT_FOUND;
  }
  // The caret needs a line to move to, so cutting a last line that has text first adds a line
  // after it.
  if (last && TextBufferLineAppend() == NULL) return EFI_OUT_OF_RESOURCES;
  b.CaretLine = TextLineNext(cut);
  ListUnlink(&cut->Link);
  --b.LineCount;
  // The cut line may have been the first one.
  b.FirstLine = reinterpret_cast<TextBufferLine *>(ListFirst(b.LineList));
  // The row stays: the cursor now stands on the line that followed.
  TextCursorMoveTo(b.FilePos.Row, 1);
  b.Modified = TRUE;
  TextRedrawAll = TRUE;
  TextRedrawLine = FALSE;
  *Line = cut;
  return EFI_SUCCESS;
}

// Inserts a duplicate above the caret line, so the clipboard line stays available for more pastes.
// CutLine must not be NULL here; TextCommandPaste checks that.
[[nodiscard]] EFI_STATUS TextLinePaste() {
  TextBuffer &b = Buf();
  if (b.ReadOnly) {
    ReadOnlyRefusal();
    return EFI_SUCCESS;
  }
  TextBufferLine *copy = TextLineDuplicate(TextEditor.CutLine);
  if (copy == NULL) return EFI_OUT_OF_RESOURCES;
  TextBufferLine *at = b.CaretLine;
  copy->Link.Next = &at->Link;
  copy->Link.Prev = at->Link.Prev;
  // This must come before at->Link.Prev is overwritten, as it still needs the old predecessor.
  at->Link.Prev->Next = &copy->Link;
  at->Link.Prev = &copy->Link;
  ++b.LineCount;
  b.CaretLine = copy;
  b.FirstLine = reinterpret_cast<TextBufferLine *>(ListFirst(b.LineList));
  TextCursorMoveTo(b.FilePos.Row, 1);
  b.Modified = TRUE;
  TextRedrawAll = TRUE;
  TextRedrawLine = FALSE;
  return EFI_SUCCESS;
}

// The old clipboard line is freed only once a new one has been cut, so a refused or failed cut
// keeps it. EFI_NOT_FOUND becomes success because TextLineCut has already shown its message.
[[nodiscard]] EFI_STATUS TextCommandCut() {
  TextBufferLine *line = NULL;
  EFI_STATUS status = TextLineCut(&line);
  if (status == EFI_NOT_FOUND) return EFI_SUCCESS;
  RETURN_IF_ERROR(status);
  if (line != NULL) {
    TextLineFree(TextEditor.CutLine);
    TextEditor.CutLine = line;
  }
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS TextCommandPaste() {
  if (TextEditor.CutLine == NULL) {
    TextMessage(u"No Line to Paste");
    return EFI_SUCCESS;
  }
  return TextLinePaste();
}

// --- Search and replace ------------------------------------------------------------

[[nodiscard]] EFI_STATUS TextSearch(const CHAR16 *Text, UINTN Offset) {
  TextBuffer &b = Buf();
  TextBufferLine *line = b.CaretLine;
  UINTN row = b.FilePos.Row;
  // After a hit at column 5 for a 3-character text, offset 3 resumes at index 7, just behind the
  // match.
  INTN at = FindIn(line, b.FilePos.Column - 1 + Offset, Text);
  while (at < 0) {
    line = TextLineNext(line);
    // The search does not wrap to the top, and the cursor has not moved yet. Lines are searched
    // one by one, so a match cannot span two.
    if (line == NULL) return EFI_NOT_FOUND;
    ++row;
    at = FindIn(line, 0, Text);
  }
  TextCursorMoveTo(row, static_cast<UINTN>(at) + 1);
  return TextAreaRefresh();
}

// Expects the cursor on the first character of the match, where TextSearch leaves it. Modified is
// set before the title is redrawn, because the title shows it.
[[nodiscard]] EFI_STATUS TextReplaceAtCursor(const CHAR16 *Replacement, UINTN SearchLength) {
  TextBuffer &b = Buf();
  RETURN_IF_ERROR(LineReplace(b.CaretLine, b.FilePos.Column - 1, SearchLength, Replacement));
  TextRedrawLine = TRUE;
  b.Modified = TRUE;
  TextTitleRedraw();
  return TextAreaRefresh();
}

[[nodiscard]] EFI_STATUS TextReplaceAll(const CHAR16 *Text, const CHAR16 *Replacement, UINTN Offset) {
  TextBuffer &b = Buf();
  UINTN searchLength = WStrLength(Text);
  UINTN replaceLength = WStrLength(Replacement);
  UINTN from = b.FilePos.Column - 1 + Offset;
  // Only the caret line starts at the cursor; later lines start at index 0.
  for (TextBufferLine *line = b.CaretLine; line != NULL; line = TextLineNext(line), from = 0) {
    for (INTN at = FindIn(line, from, Text); at >= 0; at = FindIn(line, from, Text)) {
      RETURN_IF_ERROR(LineReplace(line, static_cast<UINTN>(at), searchLength, Replacement));
      // Resuming behind the inserted text keeps replacing "a" by "aa" from matching its own output
      // forever.
      from = static_cast<UINTN>(at) + replaceLength;
    }
  }
  b.Modified = TRUE;
  TextRedrawAll = TRUE;
  return TextAreaRefresh();
}

[[nodiscard]] EFI_STATUS TextCommandSearch() {
  EFI_STATUS status = EFI_SUCCESS;
  PoolPtr<CHAR16> text(SearchTextAsk(&status));
  if (!text) return status;
  UINTN offset = 0;
  for (;;) {
    (void)TextBufferBackupTake();  // always succeeds
    // The first pass uses offset 0, so a match right at the cursor counts. The backup taken just
    // before lets the refresh tell what this move changed.
    status = TextSearch(text.Get(), offset);
    if (status == EFI_NOT_FOUND) {
      TextMessage(u"Search String Not Found");
      return EFI_SUCCESS;
    }
    RETURN_IF_ERROR(status);
    if (!FindNextAsked(&status)) return status;
    offset = WStrLength(text.Get());
  }
}

[[nodiscard]] EFI_STATUS TextCommandReplace() {
  TextBuffer &b = Buf();
  EFI_STATUS status = EFI_SUCCESS;
  PoolPtr<CHAR16> text(SearchTextAsk(&status));
  if (!text) return status;
  status = TextAsk(u"Replace With: ", SearchAnswerChars);
  if (status == EFI_NOT_READY) return EFI_SUCCESS;
  RETURN_IF_ERROR(status);
  PoolPtr<CHAR16> replacement(AnswerCopy());
  if (!replacement) return EFI_OUT_OF_RESOURCES;
  UINTN searchLength = WStrLength(text.Get());
  UINTN replaceLength = WStrLength(replacement.Get());
  UINTN offset = 0;
  for (;;) {
    (void)TextBufferBackupTake();  // always succeeds
    status = TextSearch(text.Get(), offset);
    if (status == EFI_NOT_FOUND) {
      TextMessage(u"Search String Not Found");
      return EFI_SUCCESS;
    }
    RETURN_IF_ERROR(status);
    CHAR16 answer = 0;
    status = TextAskLetter(u"Replace (Yes/No/All/Cancel) ?", u"YNAC", &answer);
    if (status == EFI_NOT_READY || answer == u'C') return EFI_SUCCESS;
    RETURN_IF_ERROR(status);
    if (answer == u'Y' || answer == u'A') {
      // Checked only on Yes or All, so matches in a read-only file can still be stepped through
      // with No.
      if (b.ReadOnly) {
        ReadOnlyRefusal();
        return EFI_SUCCESS;
      }
      // Offset 0 includes the match the cursor stands on, which has not been replaced yet.
      if (answer == u'A') return TextReplaceAll(text.Get(), replacement.Get(), 0);
      RETURN_IF_ERROR(TextReplaceAtCursor(replacement.Get(), searchLength));
      offset = replaceLength == 0 ? 1 : replaceLength;
    } else {
      offset = searchLength;
    }
    if (!FindNextAsked(&status)) return status;
  }
}
