// edit: the full-screen text editor, its start and end, the key loop and
// the refresh after every pass.

#include "commands/debug1/edit/text_editor.h"

#include "commands/debug1/debug1.h"
#include "commands/debug1/debug1_routines.h"
#include "strings/debug1_strings.h"
#include "support/binding.h"
#include "support/env.h"
#include "support/print.h"
#include "support/shell_status.h"
#include "utility/library.h"
#include "utility/memory.h"
#include "utility/pool.h"
#include "utility/string.h"

// Runs a full-screen editing session on the text console. CommandEdit sets up the screen and the
// shared TextEditor record, loads the file, leaves control to TextEditorKeyLoop until a quit is
// asked for or memory runs out, and then puts the console and shell settings back. Each pass of
// the loop backs up the buffer's state, applies mouse and key input, and lets TextEditorRefresh
// redraw what differs from the backup, so the backup has to come before the input. TextFullRefresh
// forces a complete redraw and is cleared once that is done.
constinit BOOLEAN TextFullRefresh = FALSE;
constinit BOOLEAN TextMouseHandled = FALSE;

namespace {

// The console state found at the start: TextEditorInit takes these three values and
// TextEditorCleanup puts them back, so nothing in between may change them.
constinit UINTN SavedAttribute = 0;
constinit INT32 SavedMode = 0;
constinit BOOLEAN SavedCursorVisible = TRUE;

constexpr UINTN RefreshStallMicroseconds = 50;

TextBuffer &Buf() { return TextEditor.Buffer; }
EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out() { return LibSystemTable->ConOut; }

// The console's own answers while the screen is handed over and back are not
// the editor's to report: it can only go on.
VOID ScreenClear() { (void)Out()->ClearScreen(Out()); }
VOID CursorShow(BOOLEAN Visible) { (void)Out()->EnableCursor(Out(), Visible); }

// Two NULL texts count as equal and NULL differs from any text, so a backup that could not copy
// the file name makes the refresh redraw the title.
BOOLEAN SameText(const CHAR16 *A, const CHAR16 *B) {
  if (A == NULL || B == NULL) return A == B;
  return WStrCompare(A, B) == 0;
}

BOOLEAN SamePosition(const TextPosition &A, const TextPosition &B) { return A.Row == B.Row && A.Column == B.Column; }

// The directory the editor's files are relative to, when the shell has none:
// the first entry of "path" after the current-directory entry, up to its
// first '\'.
VOID CurrentDirFromPath() {
  EFI_SHELL_PROTOCOL *shell = ShellBinding.Shell;
  if (shell == NULL || shell->GetCurDir(NULL) != NULL) return;
  const CHAR16 *path = ShellEnvGet(u"path");
  if (path == NULL || WStrLength(path) <= 3) return;
  PoolPtr<CHAR16> dir(static_cast<CHAR16 *>(PoolDuplicate(WStrBytes(path + 3), path + 3)));
  if (!dir) return;
  for (CHAR16 *p = dir.Get(); *p != 0; ++p) {
    if (*p == u';') {
      *p = 0;
      break;
    }
  }
  CHAR16 *slash = dir.Get();
  while (*slash != 0 && *slash != u'\\') ++slash;
  if (*slash == u'\\') slash[1] = 0;
  if (dir[0] == 0) return;
  // An entry that names no mapping leaves the files without a directory,
  // which the first load then reports.
  (void)shell->SetCurDir(NULL, dir.Get());
}

}  // namespace

// --- Start and end ---------------------------------------------------------------

[[nodiscard]] EFI_STATUS TextEditorInit() {
  TextEditor = {};
  EFI_SIMPLE_TEXT_OUTPUT_MODE *mode = Out()->Mode;
  TextEditor.Colors = static_cast<UINTN>(mode->Attribute) & 0xFF;
  SavedAttribute = TextEditor.Colors;
  SavedMode = mode->Mode;
  SavedCursorVisible = mode->CursorVisible;
  UINTN columns = 0, rows = 0;
  if (EFI_ERROR(Out()->QueryMode(Out(), static_cast<UINTN>(mode->Mode), &columns, &rows)) || rows < 3 ||
      columns < 1)
    return EFI_LOAD_ERROR;
  TextEditor.Columns = columns;
  TextEditor.Rows = rows;
  if (EFI_SIMPLE_POINTER_PROTOCOL *pointer = EditorPointerFind()) {
    TextEditor.Pointer = pointer;
    TextEditor.MouseAccX = 0;
    TextEditor.MouseAccY = 0;
    TextEditor.MouseSupported = TRUE;
  }

  if (EFI_ERROR(EditorTitleSet(u"UEFI EDIT 2.0"))) {
    CommandMessage(Debug1Group, STR_EDIT_INIT_TITLE);
    return EFI_LOAD_ERROR;
  }
  (void)EditorControlKeysSet(TextControlKeys);  // always succeeds
  if (EFI_ERROR(EditorFunctionKeysSet(TextFunctionKeys))) {
    CommandMessage(Debug1Group, STR_EDIT_INIT_MENU);
    return EFI_LOAD_ERROR;
  }
  if (EFI_ERROR(EditorStatusReset())) {
    CommandMessage(Debug1Group, STR_EDIT_INIT_STATUS);
    return EFI_LOAD_ERROR;
  }
  EditorPromptReset();
  if (EFI_ERROR(TextBufferInit())) {
    CommandMessage(Debug1Group, STR_EDIT_INIT_BUFFER);
    return EFI_LOAD_ERROR;
  }
  ScreenClear();
  CursorShow(TRUE);
  // Nothing has been drawn yet, so the first refresh has to draw it all even where the buffer
  // equals its backup.
  TextFullRefresh = TRUE;
  TextEditorQuit = FALSE;
  TextMouseHandled = FALSE;
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS TextEditorCleanup() {
  EditorTitleRelease();
  EditorStatusRelease();
  EditorPromptRelease();
  EditorKeyTablesRelease();
  if (EFI_ERROR(TextBufferCleanup())) CommandMessage(Debug1Group, STR_EDIT_CLEANUP);
  // The cut line belongs to the editor record and not to the buffer's list, so TextBufferCleanup
  // does not free it.
  TextLineFree(TextEditor.CutLine);
  TextEditor.CutLine = NULL;
  // The mode is set again only if it changed. The saved attribute has to be in place before the
  // clear, which fills the screen with the background colour in force.
  if (Out()->Mode->Mode != SavedMode) (void)Out()->SetMode(Out(), static_cast<UINTN>(SavedMode));
  (void)Out()->SetAttribute(Out(), SavedAttribute);
  ScreenClear();
  CursorShow(SavedCursorVisible);
  return EFI_SUCCESS;
}

// --- Key loop and refresh --------------------------------------------------------

VOID TextEditorBackup() { (void)TextBufferBackupTake(); }  // always succeeds

// Turns raw pointer movement into character cells. MouseAccX is passed by address and lives in the
// editor record, so EditorCellDelta can keep a remainder from call to call. Without a pointer the
// resolution is given as 0.
INT32 TextMouseColumnDelta(INT32 RawX) {
  UINT64 resolution = TextEditor.Pointer == NULL ? 0 : TextEditor.Pointer->Mode->ResolutionX;
  return EditorCellDelta(&TextEditor.MouseAccX, RawX, TextEditor.Columns, resolution);
}

INT32 TextMouseRowDelta(INT32 RawY) {
  UINT64 resolution = TextEditor.Pointer == NULL ? 0 : TextEditor.Pointer->Mode->ResolutionY;
  return EditorCellDelta(&TextEditor.MouseAccY, RawY, TextEditor.Rows, resolution);
}

// EFI_NOT_FOUND means there was neither movement nor a pressed left button, and the loop then does
// not mark the mouse for redrawing. One state can carry both; the move is applied first, so a
// click lands where the pointer has just arrived.
[[nodiscard]] EFI_STATUS TextMouseInput(EFI_SIMPLE_POINTER_STATE State) {
  TextBuffer &b = Buf();
  BOOLEAN handled = FALSE;
  if (State.RelativeMovementX != 0 || State.RelativeMovementY != 0) {
    TextMouseMove(TextMouseColumnDelta(State.RelativeMovementX), TextMouseRowDelta(State.RelativeMovementY));
    handled = TRUE;
  }
  if (State.LeftButton) {
    INTN rowGap = static_cast<INTN>(b.MousePos.Row) - static_cast<INTN>(b.ScreenPos.Row);
    INTN row = static_cast<INTN>(b.FilePos.Row) + rowGap;
    if (row < 1) row = 1;
    if (static_cast<UINTN>(row) > b.LineCount) row = static_cast<INTN>(b.LineCount);
    TextBufferLine *line = TextLineAtOffset(row - static_cast<INTN>(b.FilePos.Row));
    UINTN column = b.TopLeft.Column + b.MousePos.Column - 1;
    // Column Size + 1 is the place just behind the last character, the furthest a click can put
    // the cursor. On a line of 5 characters a click at column 30 becomes column 6.
    if (line != NULL && column > line->Size + 1) column = line->Size + 1;
    if (column < 1) column = 1;
    if (line != NULL) TextCursorMoveTo(static_cast<UINTN>(row), column);
    b.MousePos = b.ScreenPos;
    handled = TRUE;
  }
  return handled ? EFI_SUCCESS : EFI_NOT_FOUND;
}

VOID TextEditorRefresh() {
  TextBuffer &b = Buf();
  const TextBufferBackupRecord &k = TextBufferBackup;
  (void)LibBootServices->Stall(RefreshStallMicroseconds);  // pacing only
  if (TextFullRefresh || !SameText(b.FilePath, k.FilePath) || b.FileKind != k.FileKind || b.Modified != k.Modified ||
      b.ReadOnly != k.ReadOnly) {
    TextTitleRedraw();
    (void)TextAreaRefresh();  // a view it cannot draw is drawn at the next pass
  }
  BOOLEAN moved = !SamePosition(b.FilePos, k.FilePos) || b.InsertMode != k.InsertMode;
  // NOTE: a click moves the cursor without a key; the position shown must follow.
  if (moved) EditorStatusMarkDirty();
  if (TextFullRefresh || moved || EditorStatusIsDirty()) {
    (void)EditorStatusDraw(TextEditor.Rows, TextEditor.Columns, b.FilePos.Row, b.FilePos.Column,
                           b.InsertMode);  // always succeeds
    TextCursorPlace();
    (void)TextAreaRefresh();
  }
  if (TextFullRefresh) TextCursorPlace();
  TextFullRefresh = FALSE;
}

[[nodiscard]] EFI_STATUS TextEditorKeyLoop() {
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *in = LibSystemTable->ConIn;
  EFI_STATUS status = EFI_SUCCESS;
  do {
    status = EFI_SUCCESS;
    TextMouseHandled = FALSE;
    TextEditorBackup();
    if (TextEditor.MouseSupported) {
      EFI_SIMPLE_POINTER_STATE state = {};
      if (!EFI_ERROR(TextEditor.Pointer->GetState(TextEditor.Pointer, &state)) &&
          !EFI_ERROR(TextMouseInput(state))) {
        TextMouseHandled = TRUE;
        TextRedrawMouse = TRUE;
      }
    }
    EFI_INPUT_KEY key = {};
    // ReadKeyStroke does not wait. With no key pending it returns EFI_NOT_READY, which skips the
    // dispatch but keeps the loop turning, so the mouse is still polled and the screen refreshed.
    // The stall in the refresh paces these empty passes.
    status = in->ReadKeyStroke(in, &key);
    if (!EFI_ERROR(status)) {
      TextRedrawMouse = TRUE;
      EditorStatusMarkDirty();
      status = EditorControlKeyDispatch(key);
      // EFI_NOT_FOUND means the key is no control key, and the scan code then picks the handler.
      // Printable characters have scan code 0 and so go to TextKeyHandle along with the arrow and
      // paging keys; F1 to F12 go to the function key table.
      if (status != EFI_NOT_FOUND) {
        status = EFI_SUCCESS;
      } else if (key.ScanCode <= SCAN_PAGE_DOWN) {
        status = TextKeyHandle(key);
      } else if (key.ScanCode >= SCAN_F1 && key.ScanCode <= SCAN_F12) {
        status = EditorFunctionKeyDispatch(key);
      } else {
        TextMessage(u"Unknown Command");
        TextRedrawMouse = FALSE;
        status = EFI_SUCCESS;
      }
      const CHAR16 *message = EditorStatusMessage();
      // The general text is a fallback: a message the handler left is kept, and a lack of memory
      // ends the loop and is reported by CommandEdit.
      if (status != EFI_SUCCESS && status != EFI_OUT_OF_RESOURCES && (message == NULL || message[0] == 0))
        TextMessage(u"Disk Error. Try Again");
    }
    TextEditorRefresh();
  } while (status != EFI_OUT_OF_RESOURCES && !TextEditorQuit);
  return status;
}

// --- The command -----------------------------------------------------------------

[[nodiscard]] UINT32 CommandEdit(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandProtocolsBind();
  // -b asks for page break, which a full-screen editor never has.
  EFI_SHELL_PROTOCOL *shell = ShellBinding.Shell;
  BOOLEAN pageBreak = shell != NULL && shell->GetPageBreak != NULL && shell->GetPageBreak();
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  if (!CommandParse(Debug1Group, EmptyParamTable, FALSE, &params, &result)) return result;
  // Turned off once the parse has succeeded; each return from here on has to restore pageBreak
  // first.
  ShellPageBreakSet(FALSE);
  if (params.Count() > 2) {
    CommandMessage(Debug1Group, STR_GEN_TOO_MANY);
    ShellPageBreakSet(pageBreak);
    return SHELL_INVALID_PARAMETER;
  }
  CurrentDirFromPath();

  if (EFI_ERROR(TextEditorInit())) {
    ScreenClear();
    CursorShow(TRUE);
    CommandMessage(Debug1Group, STR_EDIT_INIT_FAILED);
    ShellPageBreakSet(pageBreak);
    return SHELL_SUCCESS;
  }
  // CTRL-S is the editor's save key while it runs, not the shell's pause.
  ShellPauseKeyToCommand = TRUE;
  TextEditorBackup();
  if (params.Positional(1) != NULL) (void)TextBufferNameSet(params.Positional(1));  // a refused name keeps the default
  // FilePath holds either the name just set or the unused new file name that TextBufferInit chose.
  EFI_STATUS status = TextBufferLoad(Buf().FilePath, FALSE);
  if (!EFI_ERROR(status)) {
    TextEditorRefresh();
    status = TextEditorKeyLoop();
  }
  PoolPtr<CHAR16> message;
  if (status != EFI_OUT_OF_RESOURCES && EditorStatusMessage() != NULL) {
    // Copied before TextEditorCleanup releases the status line, because the message is printed
    // once the normal screen is back.
    const CHAR16 *text = EditorStatusMessage();
    message.Reset(static_cast<CHAR16 *>(PoolDuplicate(WStrBytes(text), text)));
  }
  (void)TextEditorCleanup();  // always succeeds
  ShellPauseKeyToCommand = FALSE;
  ShellPageBreakSet(pageBreak);

  if (status == EFI_OUT_OF_RESOURCES) {
    CommandMessage(Debug1Group, STR_GEN_OUT_MEM);
  } else if (status != EFI_SUCCESS) {
    if (message && message[0] != 0)
      CommandMessage(Debug1Group, STR_EDIT_FAILED, message.Get());
    else
      CommandMessage(Debug1Group, STR_EDIT_UNKNOWN_ERROR);
  }
  // NOTE: a directory cannot be edited; that is the one load failure that is
  // the caller's mistake, and it says so in its status.
  if (status == EFI_INVALID_PARAMETER) return SHELL_INVALID_PARAMETER;
  return SHELL_SUCCESS;
}
