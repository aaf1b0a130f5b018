#pragma once
// The console logger: a text output that stands in front of the firmware's
// console, keeps a few screens of history for scroll-back, pages output while
// page break is on, holds output after CTRL-S and refuses output with
// -noconsoleout.

#include "uefi/uefi.h"

inline constexpr UINT64 ScreenLogSignature = 0x44506F63;

struct ScreenLog {
  UINT64 Signature;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL Output;  // Mode points to OwnMode
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *RealOut;
  EFI_HANDLE RealOutHandle;
  UINTN Screens;
  CHAR16 *Text;       // history rows of Columns + 2 cells
  UINTN TextBytes;
  UINTN LiveTop;      // history row at the top of the live screen
  UINTN ViewTop;      // history row at the top of what is shown
  UINTN Rows;
  UINTN Columns;
  INT32 *Attrs;       // history rows of Columns attributes
  UINTN AttrBytes;
  EFI_SIMPLE_TEXT_OUTPUT_MODE Shadow;  // cursor in history rows
  BOOLEAN OutputOn;   // FALSE after 'Q' at the page prompt
  UINTN PageRows;     // rows since the last page prompt
  // The logger's own copy of the real console's mode, refreshed after every
  // call; the firmware's record is only ever read.
  EFI_SIMPLE_TEXT_OUTPUT_MODE OwnMode;
  UINTN PageColumn;   // column count of the page-break walk
};

// *Log receives the record (the caller frees it after ScreenLogRemove).
[[nodiscard]] EFI_STATUS ScreenLogInstall(UINTN Screens, ScreenLog **Log);
[[nodiscard]] EFI_STATUS ScreenLogRemove(ScreenLog *Log);
// Forward FALSE: PgUp (older output); TRUE: PgDn.
[[nodiscard]] EFI_STATUS ScreenLogScroll(BOOLEAN Forward, ScreenLog *Log);
[[nodiscard]] EFI_STATUS ScreenLogShowLive(ScreenLog *Log);

// Internal steps, visible for tests.
[[nodiscard]] EFI_STATUS ScreenLogResize(ScreenLog *Log);
[[nodiscard]] EFI_STATUS ScreenLogRepaint(ScreenLog *Log);
VOID ScreenLogRecord(const CHAR16 *String, ScreenLog *Log);
[[nodiscard]] EFI_STATUS ScreenLogWrite(const CHAR16 *String, ScreenLog *Log);
[[nodiscard]] EFI_STATUS ScreenLogWritePaged(const CHAR16 *String, ScreenLog *Log);
[[nodiscard]] EFI_STATUS ScreenLogPagePrompt(ScreenLog *Log);
