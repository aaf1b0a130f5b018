#pragma once
// The console line editor: the Read of the console-input file object. Echoes
// and edits one line, with history, insert/overwrite, TAB completion of file
// names and the console logger's scroll-back.

#include "uefi/uefi.h"

// Shape of EFI_FILE_PROTOCOL.Read; This is not used. *BufferSize comes in as
// the buffer's bytes and goes out as the line's bytes without its terminator.
[[nodiscard]] EFI_STATUS EFIAPI ConsoleInReadLine(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer);

// One cell back; from column 0 to the end of the row above (not above row 0).
VOID CursorStepBack(UINTN ScreenColumns, UINTN *Column, UINTN *Row);
// One cell forward; past the last column to the next row (not below the last).
VOID CursorStepForward(UINTN ScreenColumns, UINTN ScreenRows, UINTN *Column, UINTN *Row);
// The F7 list: every history entry numbered from 1, pausing once per screen.
VOID HistoryListShow(UINTN ScreenColumns, UINTN ScreenRows, UINTN Indent);
