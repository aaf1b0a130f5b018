#pragma once
// The hex editor's insides: the one document of 16-byte rows, its sources
// (file, disk blocks, memory), the cut buffer, the editor record, the redraw
// requests, and the operations that the key loop, the display and the
// commands share. Positions are 1-based: screen row 1 is the title bar,
// rows 2 to Rows-1 show document rows, byte i (0-15) of a row has its first
// digit at column 10+3i (11+3i from byte 8 on) and the characters start at
// column 60.

#include "uefi/uefi.h"
#include "uefi/simple_pointer.h"
#include "commands/debug1/editor_bars.h"
#include "utility/list.h"
#include "utility/status.h"

inline constexpr UINT32 HexLineSignature = 0x6C6C6565;  // "eell"
inline constexpr UINTN HexRowBytes = 16;
inline constexpr UINTN HexFirstDigitColumn = 10;
inline constexpr UINTN HexLastDigitColumn = 57;
inline constexpr UINTN HexCharColumn = 60;

struct HexLine {
  ListLink Link;  // first, so that a link is its row
  UINT32 Signature;
  UINT8 Data[HexRowBytes];
  UINTN Size;  // bytes in use; every row but the last holds 16
};

struct HexCell {
  UINTN Row;
  UINTN Column;
};

struct HexPlace {
  UINTN Row;
  UINTN Byte;  // 1-16; Size+1 on the last row is the append position
};

struct HexFileSource {
  CHAR16 *Path;
  UINTN Length;
  BOOLEAN ReadOnly;
};

struct HexDiskSource {
  CHAR16 *Device;
  UINTN BlockBytes;
  UINT64 BlockCount;
  UINT64 FirstBlock;
};

struct HexMemorySource {
  UINT64 Address;
  UINTN Length;
};

struct HexDocument {
  ListLink *RowList;
  HexLine *LeadRow;
  UINTN RowCount;
  HexLine *ActiveRow;
  HexCell CaretCell;
  HexCell PointerCell;
  HexPlace CaretPlace;
  UINTN TopRow;  // always CaretPlace.Row - CaretCell.Row + 2
  BOOLEAN OnHighDigit;
  BOOLEAN Changed;
  EditorFileKind Kind;
  HexFileSource *FileSource;
  HexDiskSource *DiskSource;
  HexMemorySource *MemorySource;
};

struct HexEditState {
  HexDocument Document;
  UINTN Foreground;
  UINTN Background;
  UINTN Rows;
  UINTN Columns;
  BOOLEAN PointerPresent;
  EFI_SIMPLE_POINTER_PROTOCOL *Pointer;
  INT32 CarryX;
  INT32 CarryY;
  UINTN MarkFirst;  // the selection as 1-based byte numbers; 0 in either: none
  UINTN MarkLast;
};

extern HexEditState HexEditor;
extern HexDocument HexDocSnapshot;  // the previous pass of the key loop
extern UINTN HexSnapMarkFirst;
extern UINTN HexSnapMarkLast;
extern BOOLEAN HexRedrawAllRows;
extern BOOLEAN HexRedrawCaretRow;
extern BOOLEAN HexRedrawPointerCell;
extern BOOLEAN HexFullRefresh;
extern BOOLEAN HexPointerPass;  // this pass handled a pointer event
extern BOOLEAN HexQuit;

inline HexDocument &HexDoc() { return HexEditor.Document; }

// --- Rows, caret and editing (hex_document.cpp) ----------------------------------

HexLine *HexLineAppend();
[[nodiscard]] EFI_STATUS HexLinesRelease();
[[nodiscard]] EFI_STATUS HexLinesFromBytes(const UINT8 *Bytes, UINTN Size);
[[nodiscard]] EFI_STATUS HexLinesToBytes(UINT8 *Buffer, UINTN Size);
HexLine *HexLineAfter(UINTN Count);
HexLine *HexLineBefore(UINTN Count);
HexLine *HexLinePeek(INTN Count);
HexLine *HexLineStep(INTN Count);
// The Number-th row (1-based) counted from the first, NULL past the end.
HexLine *HexLineNumbered(UINTN Number);
BOOLEAN HexLineIsLast(const HexLine *Line);
UINTN HexDocumentSize();
// The caret's 1-based byte number, the form of MarkFirst and MarkLast.
UINTN HexCaretByteNumber();
BOOLEAN HexCaretAtAppend();

BOOLEAN HexRowAboveView(UINTN Row);
BOOLEAN HexRowBelowView(UINTN Row);
VOID HexCaretMoveTo(UINTN Row, UINTN Column, BOOLEAN OnHigh);
[[nodiscard]] EFI_STATUS HexCaretUp();
[[nodiscard]] EFI_STATUS HexCaretDown();
[[nodiscard]] EFI_STATUS HexCaretLeft();
[[nodiscard]] EFI_STATUS HexCaretRight();
[[nodiscard]] EFI_STATUS HexCaretPageUp();
[[nodiscard]] EFI_STATUS HexCaretPageDown();
[[nodiscard]] EFI_STATUS HexCaretHome();
[[nodiscard]] EFI_STATUS HexCaretEnd();

// 0-15 for a hexadecimal digit, -1 for any other character.
INTN HexNibbleValue(CHAR16 Char);
[[nodiscard]] EFI_STATUS HexNibbleTyped(CHAR16 Char);
[[nodiscard]] EFI_STATUS HexBackspaceKey();
[[nodiscard]] EFI_STATUS HexDeleteKey();
// Offsets are 0-based. EFI_LOAD_ERROR (nothing done) for a run beyond the end.
[[nodiscard]] EFI_STATUS HexBytesRemove(UINTN Offset, UINTN Count, UINT8 *Out);
[[nodiscard]] EFI_STATUS HexBytesInsert(UINTN Offset, UINTN Count, const UINT8 *Data);
[[nodiscard]] EFI_STATUS HexKeyDispatch(EFI_INPUT_KEY Key);
[[nodiscard]] EFI_STATUS HexCharDispatch(CHAR16 Char);

// A status-bar message; without memory for it nothing is shown.
VOID HexMessage(const CHAR16 *Message);

// --- Display (hex_view.cpp) ------------------------------------------------------

[[nodiscard]] EFI_STATUS HexLineDraw(const HexLine *Line, UINTN ScreenRow, UINTN RowNumber, UINTN Normal,
                                     UINTN Reverse);
// Which byte a column of the digits area shows: TRUE on a first digit;
// *Byte 0 for a blank column.
BOOLEAN HexColumnDecode(UINTN Column, UINTN *Byte);
BOOLEAN HexCellInSelection(UINTN ScreenRow, UINTN Column);
[[nodiscard]] EFI_STATUS HexMouseCellDraw();
[[nodiscard]] EFI_STATUS HexCaretShow();
[[nodiscard]] EFI_STATUS HexDocumentRedraw();

// --- Sources and cut buffer (hex_sources.cpp) ------------------------------------

[[nodiscard]] EFI_STATUS HexDocumentInit();
[[nodiscard]] EFI_STATUS HexDocumentCleanup();
[[nodiscard]] EFI_STATUS HexDocumentSnapshot();
[[nodiscard]] EFI_STATUS HexDocumentOpen(const CHAR16 *Path, const CHAR16 *Device, UINT64 FirstBlock,
                                         UINT64 BlockCount, UINT64 Address, UINTN Length, EditorFileKind Kind,
                                         BOOLEAN Reopening);
[[nodiscard]] EFI_STATUS HexDocumentSave(const CHAR16 *Path, const CHAR16 *Device, UINT64 FirstBlock,
                                         UINT64 BlockCount, UINT64 Address, UINTN Length);
// Opens the previous source again after a failed command.
[[nodiscard]] EFI_STATUS HexDocumentReopen(EditorFileKind Kind);
// The length the disk or memory source holds (0 for a file): a buffer of
// another length is never written back.
UINTN HexSourceLength();
// Whether the document still has its source's length (always for a file).
BOOLEAN HexLengthKept();

[[nodiscard]] EFI_STATUS HexFileLoad(const CHAR16 *Path, BOOLEAN Reopening);
[[nodiscard]] EFI_STATUS HexDiskLoad(const CHAR16 *Device, UINT64 FirstBlock, UINT64 BlockCount,
                                     BOOLEAN Reopening);
[[nodiscard]] EFI_STATUS HexMemoryLoad(UINT64 Address, UINTN Length, BOOLEAN Reopening);
[[nodiscard]] EFI_STATUS HexFileStore(const CHAR16 *Path);
[[nodiscard]] EFI_STATUS HexDiskStore(const CHAR16 *Device, UINT64 FirstBlock, UINT64 BlockCount);
[[nodiscard]] EFI_STATUS HexMemoryStore(UINT64 Address, UINTN Length);

[[nodiscard]] EFI_STATUS HexCutBufferInit();
[[nodiscard]] EFI_STATUS HexCutBufferRelease();
// The cut buffer takes Bytes over.
[[nodiscard]] EFI_STATUS HexCutBufferSet(UINT8 *Bytes, UINTN Count);
UINTN HexCutBufferGet(UINT8 **Bytes);

// --- Commands (hex_commands.cpp) -------------------------------------------------

extern const EditorCommandHandler HexControlKeys[EditorControlKeyCount];
extern const EditorKeyRow HexFunctionKeys[];

[[nodiscard]] EFI_STATUS HexActionGoTo();
[[nodiscard]] EFI_STATUS HexActionSave();
[[nodiscard]] EFI_STATUS HexActionQuit();
[[nodiscard]] EFI_STATUS HexActionMarkStart();
[[nodiscard]] EFI_STATUS HexActionMarkEnd();
[[nodiscard]] EFI_STATUS HexActionCut();
[[nodiscard]] EFI_STATUS HexActionPaste();
[[nodiscard]] EFI_STATUS HexActionOpenFile();
[[nodiscard]] EFI_STATUS HexActionOpenDisk();
[[nodiscard]] EFI_STATUS HexActionOpenMemory();
[[nodiscard]] EFI_STATUS HexActionHelp();
// Draws the title bar from the current source.
VOID HexTitleDraw();

// --- The editor (hexedit.cpp) ----------------------------------------------------

[[nodiscard]] EFI_STATUS HexEditStart();
[[nodiscard]] EFI_STATUS HexEditEnd();
[[nodiscard]] EFI_STATUS HexEditSnapshot();
[[nodiscard]] EFI_STATUS HexEditLoop();
[[nodiscard]] EFI_STATUS HexEditRedraw();
[[nodiscard]] EFI_STATUS HexEditPointerEvent(EFI_SIMPLE_POINTER_STATE State, BOOLEAN *ButtonDown);
INT32 HexMouseColumnDelta(INT32 RawX);
INT32 HexMouseRowDelta(INT32 RawY);
VOID HexMouseMove(INT32 CellsX, INT32 CellsY);
