#pragma once
// The text editor's insides: the one buffer of lines, the editor record, the
// redraw flags, and the operations that the key loop, the display and the
// commands share.

#include "uefi/uefi.h"
#include "uefi/simple_pointer.h"
#include "commands/debug1/editor_bars.h"
#include "utility/status.h"
#include "utility/list.h"

// --- Lines and the buffer --------------------------------------------------------

using TextLineEnding = INT32;
inline constexpr TextLineEnding TextEndingNone = 0;
inline constexpr TextLineEnding TextEndingLf = 1;
inline constexpr TextLineEnding TextEndingCr = 2;
inline constexpr TextLineEnding TextEndingCrLf = 3;
inline constexpr TextLineEnding TextEndingLfCr = 4;

inline constexpr UINTN TextLineSignature = 0x6C6C6565;  // "eell"

struct TextBufferLine {
  ListLink Link;  // first, so that a link is its line
  UINTN Signature;
  CHAR16 *Buffer;    // Size characters and a terminator, no line break
  UINTN Size;
  UINTN Capacity;    // characters Buffer holds before it must grow (terminator aside)
  TextLineEnding Ending;
};

struct TextPosition {
  UINTN Row;
  UINTN Column;
};

struct TextBuffer {
  CHAR16 *FilePath;
  EditorFileKind FileKind;
  ListLink *LineList;
  TextBufferLine *FirstLine;
  UINTN LineCount;
  TextPosition ScreenPos;  // 1-based; text rows begin at row 2
  TextPosition FilePos;    // 1-based line and column
  TextPosition MousePos;
  TextPosition TopLeft;    // first line and column shown
  BOOLEAN Modified;
  BOOLEAN InsertMode;
  BOOLEAN ReadOnly;
  TextBufferLine *CaretLine;
};

// What the screen last showed, to redraw only what changed.
struct TextBufferBackupRecord {
  TextPosition MousePos;
  CHAR16 *FilePath;
  BOOLEAN InsertMode;
  EditorFileKind FileKind;
  TextPosition FilePos;
  TextPosition TopLeft;
  BOOLEAN Modified;
  BOOLEAN ReadOnly;
};

struct TextEditorRecord {
  TextBuffer Buffer;
  UINTN Colors;  // the attribute the editor started with
  UINTN Rows;
  UINTN Columns;
  TextBufferLine *CutLine;
  BOOLEAN MouseSupported;
  EFI_SIMPLE_POINTER_PROTOCOL *Pointer;
  INT32 MouseAccX;
  INT32 MouseAccY;
};

extern TextEditorRecord TextEditor;
extern TextBufferBackupRecord TextBufferBackup;
extern BOOLEAN TextRedrawAll;
extern BOOLEAN TextRedrawLine;
extern BOOLEAN TextRedrawMouse;
extern BOOLEAN TextEditorQuit;
extern BOOLEAN TextFullRefresh;
extern BOOLEAN TextMouseHandled;

// --- Buffer (text_buffer.cpp) ----------------------------------------------------

[[nodiscard]] EFI_STATUS TextBufferInit();
[[nodiscard]] EFI_STATUS TextBufferCleanup();
[[nodiscard]] EFI_STATUS TextBufferBackupTake();
[[nodiscard]] EFI_STATUS TextBufferLinesFree();
[[nodiscard]] EFI_STATUS TextBufferClear();
TextBufferLine *TextBufferLineAppend();
[[nodiscard]] EFI_STATUS TextBufferNameSet(const CHAR16 *Name);
VOID TextBufferMarkModified();
TextBufferLine *TextLineAfter(UINTN Count, TextBufferLine *From, ListLink *Head);
TextBufferLine *TextLineBefore(UINTN Count, TextBufferLine *From, ListLink *Head);
TextBufferLine *TextLineAtOffset(INTN Count);
TextBufferLine *TextLineStep(INTN Count);
TextBufferLine *TextLineDuplicate(const TextBufferLine *Line);
VOID TextLineFree(TextBufferLine *Line);
[[nodiscard]] EFI_STATUS TextBufferLoad(const CHAR16 *Name, BOOLEAN Quiet);
[[nodiscard]] EFI_STATUS TextBufferSave(const CHAR16 *Name);
VOID TextLineEndingBytes(TextLineEnding Ending, UINT8 Out[4], UINT8 *Length);
UINTN TextCharsNarrow(const CHAR16 *Source, UINTN Count, UINT8 *Dest);
// The line after Line, NULL at the end of the buffer.
TextBufferLine *TextLineNext(TextBufferLine *Line);

// --- Cursor, editing keys and display (text_view.cpp) ----------------------------

BOOLEAN TextRowAboveView(UINTN Row);
BOOLEAN TextRowBelowView(UINTN Row);
BOOLEAN TextColumnLeftOfView(UINTN Column);
BOOLEAN TextColumnRightOfView(UINTN Column);
VOID TextCursorMoveTo(UINTN Row, UINTN Column);
[[nodiscard]] EFI_STATUS TextCursorLeft();
[[nodiscard]] EFI_STATUS TextCursorRight();
[[nodiscard]] EFI_STATUS TextCursorUp();
[[nodiscard]] EFI_STATUS TextCursorDown();
[[nodiscard]] EFI_STATUS TextCursorEnd();
[[nodiscard]] EFI_STATUS TextPageUp();
[[nodiscard]] EFI_STATUS TextPageDown();
UINTN TextLineCharInsert(TextBufferLine *Line, CHAR16 Char, UINTN Index, UINTN StrSize);
VOID TextLineCharDelete(TextBufferLine *Line, UINTN Position);
VOID TextLineJoin(TextBufferLine *Line, TextBufferLine *Next);
[[nodiscard]] EFI_STATUS TextCharType(CHAR16 Char);
[[nodiscard]] EFI_STATUS TextBackspace();
[[nodiscard]] EFI_STATUS TextDelete();
[[nodiscard]] EFI_STATUS TextLineBreak();
[[nodiscard]] EFI_STATUS TextKeyHandle(EFI_INPUT_KEY Key);
[[nodiscard]] EFI_STATUS TextCharKey(CHAR16 Char);
[[nodiscard]] EFI_STATUS TextAreaRefresh();
VOID TextLineDraw(const TextBufferLine *Line, UINTN Row);
VOID TextCursorPlace();
[[nodiscard]] EFI_STATUS TextMouseMarkDraw();
VOID TextMouseMove(INT32 DeltaColumns, INT32 DeltaRows);

// --- Commands (text_commands.cpp, text_clip.cpp) ---------------------------------

extern const EditorCommandHandler TextControlKeys[EditorControlKeyCount];
extern const EditorKeyRow TextFunctionKeys[];

[[nodiscard]] EFI_STATUS TextCommandOpen();
[[nodiscard]] EFI_STATUS TextCommandSave();
[[nodiscard]] EFI_STATUS TextCommandExit();
[[nodiscard]] EFI_STATUS TextCommandGoToLine();
[[nodiscard]] EFI_STATUS TextCommandFileType();
[[nodiscard]] EFI_STATUS TextCommandHelp();

[[nodiscard]] EFI_STATUS TextLineCut(TextBufferLine **Line);
[[nodiscard]] EFI_STATUS TextLinePaste();
[[nodiscard]] EFI_STATUS TextSearch(const CHAR16 *Text, UINTN Offset);
[[nodiscard]] EFI_STATUS TextReplaceAtCursor(const CHAR16 *Replacement, UINTN SearchLength);
[[nodiscard]] EFI_STATUS TextReplaceAll(const CHAR16 *Text, const CHAR16 *Replacement, UINTN Offset);
[[nodiscard]] EFI_STATUS TextCommandCut();
[[nodiscard]] EFI_STATUS TextCommandPaste();
[[nodiscard]] EFI_STATUS TextCommandSearch();
[[nodiscard]] EFI_STATUS TextCommandReplace();

// Asks Prompt on the input bar with room for MaxChars characters.
[[nodiscard]] EFI_STATUS TextAsk(const CHAR16 *Prompt, UINTN MaxChars);
// Asks a one-character question until the answer is one of Letters (either
// case); *Answer is its upper-case form. EFI_NOT_READY after ESC.
[[nodiscard]] EFI_STATUS TextAskLetter(const CHAR16 *Prompt, const CHAR16 *Letters, CHAR16 *Answer);
// A status-bar message; without memory for it nothing is shown.
VOID TextMessage(const CHAR16 *Message);
// Redraws the title bar from the buffer and places the cursor.
VOID TextTitleRedraw();

// --- The editor (edit.cpp) -------------------------------------------------------

[[nodiscard]] EFI_STATUS TextEditorInit();
[[nodiscard]] EFI_STATUS TextEditorCleanup();
[[nodiscard]] EFI_STATUS TextEditorKeyLoop();
VOID TextEditorRefresh();
VOID TextEditorBackup();
[[nodiscard]] EFI_STATUS TextMouseInput(EFI_SIMPLE_POINTER_STATE State);
INT32 TextMouseColumnDelta(INT32 RawX);
INT32 TextMouseRowDelta(INT32 RawY);
