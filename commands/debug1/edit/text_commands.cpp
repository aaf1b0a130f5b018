// The text editor's file and editor commands and its key tables.

#include "commands/debug1/edit/text_editor.h"

#include "commands/debug1/debug1.h"
#include "commands/debug1/debug1_routines.h"
#include "strings/debug1_strings.h"
#include "support/binding.h"
#include "support/env.h"
#include "support/number.h"
#include "support/print.h"
#include "utility/hii.h"
#include "utility/library.h"
#include "utility/pool.h"
#include "utility/print.h"
#include "utility/sort.h"
#include "utility/string.h"

constinit BOOLEAN TextEditorQuit = FALSE;

namespace {

constexpr UINTN FileNameAnswerChars = 100;
constexpr UINTN LineNumberAnswerChars = 6;
constexpr UINTN SavePromptMaxChars = 49;
constexpr UINTN SavePromptKeptChars = 46;
constexpr CHAR16 HelpExitKey = 23;  // Ctrl-W

// Entry i is printed on screen row i + 1, so the 23 strings take rows 1 to 23, blank entries
// included. The 0 ends the list.
constexpr EFI_STRING_ID TextHelpLines[] = {
    STR_EDIT_HELP_HEADING, STR_EDIT_HELP_BLANK, STR_EDIT_HELP_COLUMNS, STR_EDIT_HELP_RULE,
    STR_EDIT_HELP_GOTO,    STR_EDIT_HELP_SAVE,  STR_EDIT_HELP_EXIT,    STR_EDIT_HELP_SEARCH,
    STR_EDIT_HELP_REPLACE, STR_EDIT_HELP_CUT,   STR_EDIT_HELP_PASTE,   STR_EDIT_HELP_OPEN,
    STR_EDIT_HELP_TYPE,    STR_EDIT_HELP_BLANK, STR_EDIT_HELP_QUIT,    STR_EDIT_HELP_BLANK,
    STR_EDIT_HELP_BLANK,   STR_EDIT_HELP_BLANK, STR_EDIT_HELP_BLANK,   STR_EDIT_HELP_BLANK,
    STR_EDIT_HELP_BLANK,   STR_EDIT_HELP_BLANK, STR_EDIT_HELP_RULE,    0,
};

TextBuffer &Buf() { return TextEditor.Buffer; }

// What "save before leaving" decided.
enum class LeaveChoice { Go, Stop };

// Asks to save a modified buffer. Stop ends the command with *Status.
LeaveChoice SaveBeforeLeaving(EFI_STATUS *Status, BOOLEAN *Saved) {
  *Status = EFI_SUCCESS;
  *Saved = FALSE;
  if (!Buf().Modified) return LeaveChoice::Go;
  CHAR16 answer = 0;
  EFI_STATUS status = TextAskLetter(u"File modified. Save (Yes/No/Cancel) ? ", u"YNC", &answer);
  // Cancel and ESC stop the command with *Status still EFI_SUCCESS, so it ends without an error.
  if (status == EFI_NOT_READY || answer == u'C') return LeaveChoice::Stop;
  if (EFI_ERROR(status)) {
    *Status = status;
    return LeaveChoice::Stop;
  }
  // No falls through to Go with *Saved FALSE, leaving the unsaved text to be dropped by the
  // caller. A failed save stops instead, so that text is not lost.
  if (answer == u'Y') {
    status = TextBufferSave(Buf().FilePath);
    if (EFI_ERROR(status)) {
      *Status = status;
      return LeaveChoice::Stop;
    }
    *Saved = TRUE;
  }
  return LeaveChoice::Go;
}

// The current file again, after a failed open.
VOID CurrentFileReload() {
  // NOTE: what the reload cannot read it reports on the status bar itself.
  (void)TextBufferLoad(Buf().FilePath, TRUE);
}

}  // namespace

// The index is the control character's code, which is the letter's place in the alphabet: G is the
// seventh letter, so Ctrl-G is entry 7. A new binding must replace a NULL; inserting an entry
// would shift the ones after it.
const EditorCommandHandler TextControlKeys[EditorControlKeyCount] = {
    NULL, NULL, NULL, NULL, NULL,
    TextCommandHelp,      // 5 Ctrl-E
    TextCommandSearch,    // 6 Ctrl-F
    TextCommandGoToLine,  // 7 Ctrl-G
    NULL, NULL, NULL,
    TextCommandCut,       // 11 Ctrl-K
    NULL, NULL, NULL,
    TextCommandOpen,      // 15 Ctrl-O
    NULL,
    TextCommandExit,      // 17 Ctrl-Q
    TextCommandReplace,   // 18 Ctrl-R
    TextCommandSave,      // 19 Ctrl-S
    TextCommandFileType,  // 20 Ctrl-T
    TextCommandPaste,     // 21 Ctrl-U
    NULL, NULL, NULL, NULL, NULL,
};

// The header declares this table without a size, so the zero row is what marks its end. The file
// type command has two rows, labelled F9 and F11.
const EditorKeyRow TextFunctionKeys[] = {
    {STR_EDIT_KEY_GOTO, STR_EDIT_LABEL_F1, TextCommandGoToLine},
    {STR_EDIT_KEY_SAVE, STR_EDIT_LABEL_F2, TextCommandSave},
    {STR_EDIT_KEY_EXIT, STR_EDIT_LABEL_F3, TextCommandExit},
    {STR_EDIT_KEY_SEARCH, STR_EDIT_LABEL_F4, TextCommandSearch},
    {STR_EDIT_KEY_REPLACE, STR_EDIT_LABEL_F5, TextCommandReplace},
    {STR_EDIT_KEY_CUT, STR_EDIT_LABEL_F6, TextCommandCut},
    {STR_EDIT_KEY_PASTE, STR_EDIT_LABEL_F7, TextCommandPaste},
    {STR_EDIT_KEY_OPEN, STR_EDIT_LABEL_F8, TextCommandOpen},
    {STR_EDIT_KEY_TYPE, STR_EDIT_LABEL_F9, TextCommandFileType},
    {STR_EDIT_KEY_TYPE, STR_EDIT_LABEL_F11, TextCommandFileType},
    {0, 0, NULL},
};

VOID TextMessage(const CHAR16 *Message) {
  // A message without memory is a message not shown; the command goes on.
  (void)EditorStatusSetMessage(Message);
}

// Text and capacity must be set before the read. The answer stays in the input bar, so callers
// copy it if they need it beyond the next question.
[[nodiscard]] EFI_STATUS TextAsk(const CHAR16 *Prompt, UINTN MaxChars) {
  RETURN_IF_ERROR(EditorPromptSetText(Prompt));
  RETURN_IF_ERROR(EditorPromptSetCapacity(MaxChars));
  return EditorPromptRead(TextEditor.Rows, TextEditor.Columns);
}

// Letters must be upper case, as the typed character is raised before comparing: "y" matches the Y
// in "YNC". An empty answer gives 0, which matches nothing, and the question is asked again. On
// failure *Answer stays 0, so callers may test it before the status.
[[nodiscard]] EFI_STATUS TextAskLetter(const CHAR16 *Prompt, const CHAR16 *Letters, CHAR16 *Answer) {
  *Answer = 0;
  for (;;) {
    RETURN_IF_ERROR(TextAsk(Prompt, 1));
    CHAR16 c = WCharUpper(EditorPromptAnswer()[0]);
    for (const CHAR16 *l = Letters; *l != 0; ++l) {
      if (c == *l) {
        *Answer = c;
        return EFI_SUCCESS;
      }
    }
  }
}

VOID TextTitleRedraw() {
  TextBuffer &b = Buf();
  (void)EditorTitleDraw(b.FilePath, b.FileKind, b.ReadOnly, b.Modified, TextEditor.Columns, TextEditor.Rows, 0,
                        0);  // always succeeds
  TextCursorPlace();
}

// Settles unsaved changes first, then asks until a name is typed, checks and copies it, and loads
// it. ESC at the name leaves the buffer as it is.
[[nodiscard]] EFI_STATUS TextCommandOpen() {
  EFI_STATUS status = EFI_SUCCESS;
  BOOLEAN saved = FALSE;
  if (SaveBeforeLeaving(&status, &saved) == LeaveChoice::Stop) return status;
  // Shows the state after the save while the next question is open.
  if (saved) TextTitleRedraw();
  CHAR16 *answer = NULL;
  for (;;) {
    status = TextAsk(u"File Name to Open: ", FileNameAnswerChars);
    if (status == EFI_NOT_READY) return EFI_SUCCESS;
    if (EFI_ERROR(status)) {
      CurrentFileReload();
      return status;
    }
    answer = EditorPromptAnswer();
    if (answer[0] != 0) break;
  }
  if (!FileNamePassesRules(answer)) {
    // The reload may put its own message on the status bar, so the reason for the refusal is set
    // after it.
    CurrentFileReload();
    TextMessage(u"Invalid File Name");
    return EFI_SUCCESS;
  }
  // The answer belongs to the input bar, which the load may ask no questions of.
  PoolPtr<CHAR16> name(static_cast<CHAR16 *>(PoolDuplicate(WStrBytes(answer), answer)));
  if (!name) return EFI_OUT_OF_RESOURCES;
  status = TextBufferLoad(name.Get(), FALSE);
  if (!EFI_ERROR(status)) return EFI_SUCCESS;
  // Lack of memory is returned at once, without a reload. Other failures bring the current file
  // back and are all reported as EFI_LOAD_ERROR.
  if (status == EFI_OUT_OF_RESOURCES) return status;
  CurrentFileReload();
  return EFI_LOAD_ERROR;
}

// An empty answer means the buffer's own path. Saving there needs only a writable buffer; another
// existing file must open, must not be read-only and must be confirmed for overwriting.
[[nodiscard]] EFI_STATUS TextCommandSave() {
  TextBuffer &b = Buf();
  PoolPtr<CHAR16> prompt(WStrConcatFormat(NULL, u"File to Save: [%s]", b.FilePath));
  if (!prompt) return EFI_OUT_OF_RESOURCES;
  // A 34-character path makes a 50-character prompt (15 before it, 1 after). The first 46
  // characters stay and "...]" follows, 50 again, so the text fits the memory it already has.
  // Lowering the limit or raising the kept length could break that.
  if (WStrLength(prompt.Get()) > SavePromptMaxChars) WStrCopy(prompt.Get() + SavePromptKeptChars, u"...]");
  EFI_STATUS status = TextAsk(prompt.Get(), FileNameAnswerChars);
  if (status == EFI_NOT_READY) return EFI_SUCCESS;
  RETURN_IF_ERROR(status);
  const CHAR16 *answer = EditorPromptAnswer();
  PoolPtr<CHAR16> target(static_cast<CHAR16 *>(
      answer[0] != 0 ? PoolDuplicate(WStrBytes(answer), answer) : PoolDuplicate(WStrBytes(b.FilePath), b.FilePath)));
  if (!target) return EFI_OUT_OF_RESOURCES;
  if (!FileNamePassesRules(target.Get())) {
    TextMessage(u"Invalid File Name");
    return EFI_SUCCESS;
  }
  const CHAR16 *targetName = target.Get();
  const CHAR16 *ownName = b.FilePath;
  // The comparison takes pointers to the strings, in the way of a sort callback, hence the two
  // local variables.
  if (WStrPtrCollate(&targetName, &ownName) == 0) {
    // Blocks only the file's own name; a read-only buffer can still be saved under another one.
    if (b.ReadOnly) {
      TextMessage(u"Access Denied");
      return EFI_SUCCESS;
    }
  } else if (ShellPatternProbe(target.Get()) != EFI_NOT_FOUND) {
    {
      // The inner block ends the guard's life, and with it the read handle, before the question is
      // asked and the file is written.
      ShellHandleGuard file;
      if (EFI_ERROR(ShellHandleOpen(target.Get(), file.Receive(), EFI_FILE_MODE_READ, 0))) {
        TextMessage(u"Open Failed");
        return EFI_SUCCESS;
      }
      PoolPtr<EFI_FILE_INFO> info(ShellHandleInfoGet(file.Get()));
      if (!info) {
        TextMessage(u"Access Denied");
        return EFI_SUCCESS;
      }
      if ((info->Attribute & EFI_FILE_READ_ONLY) != 0) {
        TextMessage(u"Access Denied - Read Only");
        return EFI_SUCCESS;
      }
    }
    CHAR16 choice = 0;
    status = TextAskLetter(u"File exists. Overwrite (Yes/No/Cancel) ? ", u"YNC", &choice);
    if (status == EFI_NOT_READY || choice != u'Y') return EFI_SUCCESS;
    RETURN_IF_ERROR(status);
  }
  // Reached only after every check and question, so a cancelled save does not mark the buffer.
  TextBufferMarkModified();
  return TextBufferSave(target.Get());
}

[[nodiscard]] EFI_STATUS TextCommandExit() {
  if (!Buf().Modified) {
    TextEditorQuit = TRUE;
    return EFI_SUCCESS;
  }
  CHAR16 answer = 0;
  EFI_STATUS status = TextAskLetter(u"File modified. Save (Yes/No/Cancel) ? ", u"YNC", &answer);
  if (status == EFI_NOT_READY || answer == u'C') return EFI_SUCCESS;
  RETURN_IF_ERROR(status);
  if (answer == u'N') {
    TextEditorQuit = TRUE;
    return EFI_SUCCESS;
  }
  status = TextBufferSave(Buf().FilePath);
  // A failed save keeps the editor open with the text still in memory.
  if (!EFI_ERROR(status)) TextEditorQuit = TRUE;
  return status;
}

[[nodiscard]] EFI_STATUS TextCommandGoToLine() {
  EFI_STATUS status = TextAsk(u"Go To Line: ", LineNumberAnswerChars);
  if (status == EFI_NOT_READY) return EFI_SUCCESS;
  RETURN_IF_ERROR(status);
  const CHAR16 *answer = EditorPromptAnswer();
  if (answer[0] == 0) return EFI_SUCCESS;
  UINTN line = ShellNumberValue(answer);
  // Lines count from 1: with 12 lines, 1 to 12 are accepted, while 0 and 13 are refused.
  if (line == 0 || line > Buf().LineCount) {
    TextMessage(u"No Such Line");
    return EFI_SUCCESS;
  }
  TextCursorMoveTo(line, 1);
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS TextCommandFileType() {
  TextBuffer &b = Buf();
  if (b.ReadOnly) {
    TextMessage(u"Read Only File Can Not Be Modified");
    return EFI_SUCCESS;
  }
  // Switches only the kind; the lines in memory stay as they are. Any kind other than UCS-2
  // becomes UCS-2.
  b.FileKind = b.FileKind == EditorFileUcs2 ? EditorFileAscii : EditorFileUcs2;
  b.Modified = TRUE;
  return EFI_SUCCESS;
}

// Paints the help over the text, waits for Ctrl-W, then has the whole text area drawn again.
[[nodiscard]] EFI_STATUS TextCommandHelp() {
  for (UINTN i = 0; TextHelpLines[i] != 0; ++i) {
    PoolPtr<CHAR16> text(HiiStringLookup(Debug1StringPackage, TextHelpLines[i], NULL));
    // A string that cannot be fetched leaves its row unpainted; the rows after it keep their
    // places, as the row comes from i.
    if (!text) continue;
    // A help row the console refuses is painted over by the text anyway.
    (void)StdOutPrintAt(0, static_cast<INT32>(i + 1), u"%E%s%N", text.Get());
  }
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *in = LibSystemTable->ConIn;
  for (;;) {
    EFI_INPUT_KEY key = {};
    // ReadKeyStroke does not wait and returns an error while no key is pending, so this loop
    // polls. Keys other than Ctrl-W are read and dropped.
    if (!EFI_ERROR(in->ReadKeyStroke(in, &key)) && key.UnicodeChar == HelpExitKey) break;
  }
  TextCursorPlace();
  // The buffer has not changed, so a refresh by differences would miss the rows the help covered.
  TextRedrawAll = TRUE;
  TextRedrawLine = FALSE;
  return TextAreaRefresh();
}
