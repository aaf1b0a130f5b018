// The console logger in front of the firmware's console output.

#include "core/console_logger.h"

#include "core/entry.h"
#include "core/shell_state.h"
#include "strings/core_strings.h"
#include "support/prompt.h"
#include "utility/library.h"
#include "utility/memory.h"
#include "utility/pool.h"
#include "utility/string.h"

namespace {

// Stands between the shell and the real console: calls arrive through the Output member, and since
// callers hold only that pointer, the enclosing record is found by subtracting the member's
// offset. Accepted text goes to RealOut first and is then mirrored, with its attributes, into a
// history of Screens times Rows rows. LiveTop marks where the live screen starts in that history
// and ViewTop what is being shown; the Shadow cursor counts in history rows, not screen rows.
// Scrolling moves ViewTop and repaints straight through RealOut, so redrawn text is not recorded
// again. Installation must come first, and removal must precede freeing the record.
ScreenLog *LogOf(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) {
  return reinterpret_cast<ScreenLog *>(reinterpret_cast<UINT8 *>(This) - __builtin_offsetof(ScreenLog, Output));
}

// Tested by the calls that write, clear or place the cursor; mode, attribute and cursor visibility
// calls still reach the real console under this option.
BOOLEAN ConsoleOutRefused() { return (ShellCoreState.Options & SHELL_OPT_NOCONSOLEOUT) != 0; }

// The logger's mode record follows the real console's; it is never written back.
VOID ModeRefresh(ScreenLog *Log) { Log->OwnMode = *Log->RealOut->Mode; }

UINTN HistoryRows(const ScreenLog *Log) { return Log->Rows * Log->Screens; }

// ScreenLogResize zeroes Rows and Columns before it tries to allocate, so after a failed resize
// this is FALSE and recording and repainting stop while plain output goes on.
BOOLEAN HistoryReady(const ScreenLog *Log) {
  return Log->Text != NULL && Log->Attrs != NULL && Log->Rows != 0 && Log->Columns != 0;
}

// Text rows are two cells wider than attribute rows, so the two buffers need different strides:
// with 80 columns, row 3 starts at text cell 246 but at attribute 240.
CHAR16 *TextRow(ScreenLog *Log, UINTN Row) { return Log->Text + Row * (Log->Columns + 2); }
INT32 *AttrRow(ScreenLog *Log, UINTN Row) { return Log->Attrs + Row * Log->Columns; }

VOID RowBlank(ScreenLog *Log, UINTN Row, INT32 Attribute) {
  CHAR16 *text = TextRow(Log, Row);
  INT32 *attrs = AttrRow(Log, Row);
  for (UINTN column = 0; column < Log->Columns; ++column) {
    text[column] = u' ';
    attrs[column] = Attribute;
  }
}

// Moves the Shadow cursor down one history row and leaves its column alone, since a line feed does
// not return the carriage. The live window slides only when the cursor stood on its bottom row.
VOID HistoryLineFeed(ScreenLog *Log) {
  UINTN row = static_cast<UINTN>(Log->Shadow.CursorRow);
  UINTN last = HistoryRows(Log) - 1;
  if (row < last) {
    // With 25 rows and 3 screens, a feed on row 24 makes LiveTop 1 and the cursor row 25. ViewTop
    // moves by the same step, so its distance from LiveTop is kept. LiveTop ends at 50, when the
    // cursor reaches row 74, the last one.
    if (row == Log->LiveTop + Log->Rows - 1) {
      ++Log->LiveTop;
      ++Log->ViewTop;
    }
    Log->Shadow.CursorRow = static_cast<INT32>(row + 1);
    return;
  }
  // The oldest row drops out.
  MemCopyBytes(Log->Attrs, AttrRow(Log, 1), last * Log->Columns * sizeof(INT32));
  MemCopyBytes(Log->Text, TextRow(Log, 1), last * (Log->Columns + 2) * sizeof(CHAR16));
  // The cursor row and LiveTop stay as they are here: the rows moved up beneath them, and the
  // freed last row takes the current attribute.
  RowBlank(Log, last, Log->Shadow.Attribute);
}

// Clearing the pointers lets this run twice, as happens when ScreenLogResize fails inside
// ScreenLogInstall and both clean up.
VOID FreeBuffers(ScreenLog *Log) {
  if (Log->Text != NULL) PoolRelease(Log->Text);
  if (Log->Attrs != NULL) PoolRelease(Log->Attrs);
  Log->Text = NULL;
  Log->Attrs = NULL;
  Log->TextBytes = 0;
  Log->AttrBytes = 0;
}

// --- Members ------------------------------------------------------------------

[[nodiscard]] EFI_STATUS EFIAPI ScreenLogReset(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN ExtendedVerification) {
  ScreenLog *log = LogOf(This);
  EFI_STATUS status = log->RealOut->Reset(log->RealOut, ExtendedVerification);
  // A history that cannot follow the new size is dropped; the console itself was reset.
  if (!EFI_ERROR(status)) (void)ScreenLogResize(log);
  // Done on failure too, because callers read the cursor and mode through Output.Mode, which
  // points to this copy.
  ModeRefresh(log);
  return status;
}

// Waits for one key after CTRL-S; the CTRL-S stroke itself, when the console
// queued it too, is not that key.
VOID HaltWait() {
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *input = LibSystemTable->ConIn;
  BOOLEAN skipped = FALSE;
  for (;;) {
    UINTN index = 0;
    // A failed wait ends the hold instead of looping on it.
    if (EFI_ERROR(LibBootServices->WaitForEvent(1, &input->WaitForKey, &index))) break;
    EFI_INPUT_KEY key = {};
    EFI_STATUS status = input->ReadKeyStroke(input, &key);
    // The event can be signalled with no key to read; go back to waiting.
    if (status == EFI_NOT_READY) continue;
    if (EFI_ERROR(status)) break;
    // 0x13 is the control character of CTRL-S. Only the first one is skipped, so a second CTRL-S
    // resumes output like any other key.
    if (!skipped && key.ScanCode == 0 && key.UnicodeChar == 0x13) {
      skipped = TRUE;
      continue;
    }
    break;
  }
  // Cleared last, on every way out of the loop, so a Halt that ControlKeyNotify sets again during
  // the wait does not hold the next string.
  ShellCoreState.Halt = FALSE;
}

[[nodiscard]] EFI_STATUS EFIAPI ScreenLogOutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, const CHAR16 *String) {
  ScreenLog *log = LogOf(This);
  if (ConsoleOutRefused()) return EFI_UNSUPPORTED;
  if (ShellCoreState.Halt) HaltWait();
  // Turned off by a quit at the page prompt. InteractiveLoop turns it on again before each prompt,
  // so the rest of a quit command's output fails here.
  if (!log->OutputOn) return EFI_DEVICE_ERROR;
  if (String == NULL) return EFI_INVALID_PARAMETER;
  EFI_STATUS status = ShellCoreState.PageBreak ? ScreenLogWritePaged(String, log) : ScreenLogWrite(String, log);
  ModeRefresh(log);
  return status;
}

[[nodiscard]] EFI_STATUS EFIAPI ScreenLogTestString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, const CHAR16 *String) {
  ScreenLog *log = LogOf(This);
  return log->RealOut->TestString(log->RealOut, String);
}

[[nodiscard]] EFI_STATUS EFIAPI ScreenLogQueryMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber,
                                                   UINTN *Columns, UINTN *Rows) {
  ScreenLog *log = LogOf(This);
  return log->RealOut->QueryMode(log->RealOut, ModeNumber, Columns, Rows);
}

[[nodiscard]] EFI_STATUS EFIAPI ScreenLogSetMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber) {
  ScreenLog *log = LogOf(This);
  EFI_STATUS status = log->RealOut->SetMode(log->RealOut, ModeNumber);
  // Even a switch to the mode already in use empties the scroll-back, because the resize always
  // starts with new buffers.
  if (!EFI_ERROR(status)) (void)ScreenLogResize(log);  // as after a reset
  ModeRefresh(log);
  return status;
}

[[nodiscard]] EFI_STATUS EFIAPI ScreenLogSetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Attribute) {
  ScreenLog *log = LogOf(This);
  EFI_STATUS status = log->RealOut->SetAttribute(log->RealOut, Attribute);
  // ScreenLogRecord stamps this value on each cell it stores, so it may change only when the
  // console took the new attribute.
  if (!EFI_ERROR(status)) log->Shadow.Attribute = static_cast<INT32>(Attribute);
  ModeRefresh(log);
  return status;
}

[[nodiscard]] EFI_STATUS EFIAPI ScreenLogClearScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) {
  ScreenLog *log = LogOf(This);
  if (ConsoleOutRefused()) return EFI_UNSUPPORTED;
  EFI_STATUS status = log->RealOut->ClearScreen(log->RealOut);
  ModeRefresh(log);
  if (EFI_ERROR(status)) return status;
  if (HistoryReady(log)) {
    // The live rows are blanked; older rows stay for scroll-back.
    for (UINTN row = log->LiveTop; row < HistoryRows(log); ++row) RowBlank(log, row, log->RealOut->Mode->Attribute);
  }
  // The cleared screen is the live one, so a scrolled-back view ends here, and the Shadow cursor
  // goes to the history row that matches screen row 0.
  log->ViewTop = log->LiveTop;
  log->Shadow.CursorColumn = 0;
  log->Shadow.CursorRow = static_cast<INT32>(log->LiveTop);
  return status;
}

[[nodiscard]] EFI_STATUS EFIAPI ScreenLogSetCursorPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Column,
                                                           UINTN Row) {
  ScreenLog *log = LogOf(This);
  if (ConsoleOutRefused()) return EFI_UNSUPPORTED;
  EFI_STATUS status = log->RealOut->SetCursorPosition(log->RealOut, Column, Row);
  ModeRefresh(log);
  if (!EFI_ERROR(status)) {
    log->Shadow.CursorColumn = static_cast<INT32>(Column);
    // Screen rows become history rows by adding LiveTop: row 5 with LiveTop 30 is stored as 35.
    // ScreenLogRepaint subtracts it again. Positions the console refuses never get here, which
    // matters because ScreenLogRecord uses them as indexes.
    log->Shadow.CursorRow = static_cast<INT32>(Row + log->LiveTop);
  }
  return status;
}

[[nodiscard]] EFI_STATUS EFIAPI ScreenLogEnableCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN Visible) {
  ScreenLog *log = LogOf(This);
  EFI_STATUS status = log->RealOut->EnableCursor(log->RealOut, Visible);
  // Remembered because ScreenLogRepaint hides the cursor while drawing and needs this to restore
  // it.
  if (!EFI_ERROR(status)) log->Shadow.CursorVisible = Visible;
  ModeRefresh(log);
  return status;
}

}  // namespace

// Starts an empty history sized for the real console's current mode. Columns and Rows are set only
// once both buffers exist, so a nonzero size implies usable buffers.
[[nodiscard]] EFI_STATUS ScreenLogResize(ScreenLog *Log) {
  FreeBuffers(Log);
  Log->Columns = 0;
  Log->Rows = 0;
  UINTN columns = 0, rows = 0;
  EFI_STATUS status = Log->RealOut->QueryMode(Log->RealOut, static_cast<UINTN>(Log->RealOut->Mode->Mode), &columns,
                                              &rows);
  if (EFI_ERROR(status)) return status;
  if (columns == 0 || rows == 0 || Log->Screens == 0) return EFI_UNSUPPORTED;
  UINTN textBytes = (columns + 2) * rows * Log->Screens * sizeof(CHAR16);
  UINTN attrBytes = columns * rows * Log->Screens * sizeof(INT32);
  Log->Text = static_cast<CHAR16 *>(PoolAllocCleared(textBytes));
  Log->Attrs = static_cast<INT32 *>(PoolAllocCleared(attrBytes));
  // One allocation may have succeeded; FreeBuffers releases whichever did.
  if (Log->Text == NULL || Log->Attrs == NULL) {
    FreeBuffers(Log);
    return EFI_OUT_OF_RESOURCES;
  }
  Log->TextBytes = textBytes;
  Log->AttrBytes = attrBytes;
  Log->Columns = columns;
  Log->Rows = rows;
  Log->Shadow = *Log->RealOut->Mode;
  // The cursor becomes an index into the new buffers, so a value outside the mode's size is
  // brought back to 0. With LiveTop at 0, screen and history rows coincide.
  if (Log->Shadow.CursorRow < 0 || static_cast<UINTN>(Log->Shadow.CursorRow) >= rows) Log->Shadow.CursorRow = 0;
  if (Log->Shadow.CursorColumn < 0 || static_cast<UINTN>(Log->Shadow.CursorColumn) >= columns)
    Log->Shadow.CursorColumn = 0;
  Log->LiveTop = 0;
  Log->ViewTop = 0;
  return EFI_SUCCESS;
}

// Replays the string on the Shadow cursor the way the console moves its own. String must not be
// NULL; without a history nothing is recorded.
VOID ScreenLogRecord(const CHAR16 *String, ScreenLog *Log) {
  if (!HistoryReady(Log)) return;
  for (const CHAR16 *next = String; *next != 0; ++next) {
    switch (*next) {
      case CHAR_LINEFEED:
        HistoryLineFeed(Log);
        break;
      case CHAR_CARRIAGE_RETURN:
        Log->Shadow.CursorColumn = 0;
        break;
      case CHAR_BACKSPACE:
        // Only the cursor moves: the cell keeps its character until something is written over it,
        // and column 0 is the limit.
        if (Log->Shadow.CursorColumn > 0) --Log->Shadow.CursorColumn;
        break;
      default: {
        UINTN row = static_cast<UINTN>(Log->Shadow.CursorRow);
        UINTN column = static_cast<UINTN>(Log->Shadow.CursorColumn);
        TextRow(Log, row)[column] = *next;
        AttrRow(Log, row)[column] = Log->Shadow.Attribute;
        // With 80 columns, a character stored in column 79 makes this 80, so the cursor goes to
        // column 0 of the next row. The stored column thus stays below Columns.
        if (++column == Log->Columns) {
          // The console wraps: as if CR LF came.
          column = 0;
          HistoryLineFeed(Log);
        }
        Log->Shadow.CursorColumn = static_cast<INT32>(column);
        break;
      }
    }
  }
}

// Writes first and records after, so text the console rejected with an error does not show up in
// the scroll-back.
[[nodiscard]] EFI_STATUS ScreenLogWrite(const CHAR16 *String, ScreenLog *Log) {
  EFI_STATUS status = Log->RealOut->OutputString(Log->RealOut, String);
  if (EFI_ERROR(status)) return status;
  ScreenLogRecord(String, Log);
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS ScreenLogPagePrompt(ScreenLog *Log) {
  // Off while the question is asked, so that text the prompt prints through this logger takes the
  // unpaged path and cannot raise another prompt.
  ShellCoreState.PageBreak = FALSE;
  VOID *answer = NULL;
  EFI_STATUS status =
      ShellAskUserHii(AskUserQuitContinue, STR_SHELL_PAGE_BREAK_PROMPT, ShellCoreState.HiiHandle, &answer);
  ShellCoreState.PageBreak = TRUE;
  if (answer == NULL) return EFI_NOT_FOUND;
  AskUserReply reply = *static_cast<AskUserReply *>(answer);
  PoolRelease(answer);
  // Checked only after the answer was released, so an error does not leak it.
  if (EFI_ERROR(status)) return status;
  if (reply == AskUserQuit) {
    Log->OutputOn = FALSE;
    return EFI_DEVICE_ERROR;
  }
  Log->PageRows = 0;
  return EFI_SUCCESS;
}

// Cuts the string into rows, writes each through ScreenLogWrite and asks at the page prompt when
// the screen is full. It works on a copy because each cut puts a terminator into the text for a
// moment.
[[nodiscard]] EFI_STATUS ScreenLogWritePaged(const CHAR16 *String, ScreenLog *Log) {
  UINTN bytes = WStrBytes(String);
  auto *copy = static_cast<CHAR16 *>(PoolDuplicate(bytes, String));
  if (copy == NULL) return EFI_OUT_OF_RESOURCES;
  EFI_STATUS result = EFI_SUCCESS;
  INT32 startColumn = Log->RealOut->Mode->CursorColumn;
  Log->PageColumn = startColumn > 0 ? static_cast<UINTN>(startColumn) : 0;
  CHAR16 *piece = copy;
  for (CHAR16 *next = copy; *next != 0; ++next) {
    BOOLEAN cut = FALSE;
    if (*next == CHAR_LINEFEED) {
      cut = TRUE;
    } else if (*next == CHAR_CARRIAGE_RETURN) {
      Log->PageColumn = 0;
    } else if (*next == CHAR_BACKSPACE) {
      if (Log->PageColumn > 0) --Log->PageColumn;
    } else if (++Log->PageColumn + 1 >= Log->Columns) {
      cut = TRUE;
      Log->PageColumn = 0;
    }
    if (cut) {
      // next[1] always exists, since *next is not the terminator. For "ab", line feed, "cd", the c
      // is saved and zeroed, "ab" and its line feed are written, then the c is put back and
      // becomes the start of the next piece.
      CHAR16 saved = next[1];
      next[1] = 0;
      EFI_STATUS written = ScreenLogWrite(piece, Log);
      next[1] = saved;
      if (EFI_ERROR(written)) {
        PoolRelease(copy);
        return written;
      }
      if (written != EFI_SUCCESS) result = written;  // a warning (an unknown glyph) stays
      piece = next + 1;
      ++Log->PageRows;
    }
    // One row is kept for the prompt: on 25 rows it comes after 24 counted ones. PageRows lives in
    // the record, so rows from many short strings add up. A quit or a failed prompt drops the rest
    // of the string.
    if (Log->Rows != 0 && Log->PageRows + 1 >= Log->Rows && EFI_ERROR(ScreenLogPagePrompt(Log))) {
      PoolRelease(copy);
      return EFI_DEVICE_ERROR;
    }
  }
  // Text after the last cut; it is empty when the string ended exactly at one.
  if (*piece != 0) {
    EFI_STATUS written = ScreenLogWrite(piece, Log);
    if (written != EFI_SUCCESS) result = written;
  }
  PoolRelease(copy);
  return result;
}

// Draws the rows from ViewTop on, through RealOut so that neither the history nor the Shadow
// cursor changes. A failed write does not stop the painting; the last error is returned.
[[nodiscard]] EFI_STATUS ScreenLogRepaint(ScreenLog *Log) {
  if (!HistoryReady(Log)) return EFI_NOT_READY;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = Log->RealOut;
  INT32 attribute = out->Mode->Attribute;
  EFI_STATUS result = EFI_SUCCESS;
  // Room for a whole row in one attribute, plus the terminator.
  auto *run = static_cast<CHAR16 *>(PoolAllocCleared((Log->Columns + 1) * sizeof(CHAR16)));
  if (run == NULL) return EFI_OUT_OF_RESOURCES;
  // Drawing calls: only the text written counts, as below.
  (void)out->EnableCursor(out, FALSE);
  (void)out->SetCursorPosition(out, 0, 0);
  for (UINTN screenRow = 0; screenRow < Log->Rows; ++screenRow) {
    UINTN row = Log->ViewTop + screenRow;
    if (row >= HistoryRows(Log)) break;
    // The last cell of the last row stays empty so the console does not scroll.
    UINTN width = screenRow + 1 == Log->Rows ? Log->Columns - 1 : Log->Columns;
    const CHAR16 *text = TextRow(Log, row);
    const INT32 *attrs = AttrRow(Log, row);
    UINTN column = 0;
    while (column < width) {
      // Buffers start zeroed, so a zero cell was never written and is left as the screen has it.
      if (text[column] == 0) {
        ++column;
        continue;
      }
      // Each stretch of cells with the same attribute is one write: two white cells followed by
      // two green ones give a write at column 0 and another at column 2.
      UINTN start = column, length = 0;
      while (column < width && text[column] != 0 && attrs[column] == attrs[start]) run[length++] = text[column++];
      run[length] = 0;
      // A row written in the wrong colour or place still holds the right text.
      (void)out->SetAttribute(out, static_cast<UINTN>(attrs[start]));
      (void)out->SetCursorPosition(out, start, screenRow);
      EFI_STATUS status = out->OutputString(out, run);
      if (EFI_ERROR(status)) result = status;
    }
  }
  PoolRelease(run);
  // Only the live view gets its cursor back, at the Shadow position turned into a screen row. A
  // scrolled-back view keeps it hidden and just restores the attribute found on entry.
  if (Log->ViewTop == Log->LiveTop) {
    // As above; only the cursor's visibility is told.
    (void)out->SetAttribute(out, static_cast<UINTN>(Log->Shadow.Attribute));
    (void)out->SetCursorPosition(out, static_cast<UINTN>(Log->Shadow.CursorColumn),
                                 static_cast<UINTN>(Log->Shadow.CursorRow) - Log->LiveTop);
    EFI_STATUS status = out->EnableCursor(out, Log->Shadow.CursorVisible);
    if (EFI_ERROR(status)) result = status;
  } else {
    (void)out->SetAttribute(out, static_cast<UINTN>(attribute));  // as above
  }
  ModeRefresh(Log);
  return result;
}

[[nodiscard]] EFI_STATUS ScreenLogScroll(BOOLEAN Forward, ScreenLog *Log) {
  if (Log == NULL) return EFI_INVALID_PARAMETER;
  UINTN count = Log->Rows / 2;
  // ViewTop never passes LiveTop, so the difference cannot wrap. With 25 rows, LiveTop 30 and
  // ViewTop 25, a forward step of 12 is cut to 5 and lands on the live screen.
  UINTN limit = Forward ? Log->LiveTop - Log->ViewTop : Log->ViewTop;
  if (count > limit) count = limit;
  // Already at that end of the history, so the screen is not cleared for nothing.
  if (count == 0) return EFI_SUCCESS;
  (void)Log->RealOut->ClearScreen(Log->RealOut);  // the repaint below writes every row
  Log->ViewTop = Forward ? Log->ViewTop + count : Log->ViewTop - count;
  return ScreenLogRepaint(Log);
}

[[nodiscard]] EFI_STATUS ScreenLogShowLive(ScreenLog *Log) {
  if (Log == NULL) return EFI_INVALID_PARAMETER;
  if (Log->ViewTop == Log->LiveTop) return EFI_SUCCESS;
  (void)Log->RealOut->ClearScreen(Log->RealOut);  // as above
  Log->ViewTop = Log->LiveTop;
  return ScreenLogRepaint(Log);
}

[[nodiscard]] EFI_STATUS ScreenLogInstall(UINTN Screens, ScreenLog **Log) {
  if (Log == NULL) return EFI_INVALID_PARAMETER;
  *Log = NULL;
  auto *log = static_cast<ScreenLog *>(PoolAllocCleared(sizeof(ScreenLog)));
  if (log == NULL) return EFI_OUT_OF_RESOURCES;
  log->Signature = ScreenLogSignature;
  // Must be read before SystemTableConOutSet below puts the logger in ConOut, or the logger would
  // forward to itself.
  log->RealOut = LibSystemTable->ConOut;
  log->RealOutHandle = LibSystemTable->ConsoleOutHandle;
  log->Screens = Screens;
  log->Output.Reset = ScreenLogReset;
  log->Output.OutputString = ScreenLogOutputString;
  log->Output.TestString = ScreenLogTestString;
  log->Output.QueryMode = ScreenLogQueryMode;
  log->Output.SetMode = ScreenLogSetMode;
  log->Output.SetAttribute = ScreenLogSetAttribute;
  log->Output.ClearScreen = ScreenLogClearScreen;
  log->Output.SetCursorPosition = ScreenLogSetCursorPosition;
  log->Output.EnableCursor = ScreenLogEnableCursor;
  ModeRefresh(log);
  // Points into the record itself, so the record must stay at its address while anyone can reach
  // Output.
  log->Output.Mode = &log->OwnMode;
  log->OutputOn = TRUE;
  // Nothing has been published yet, so a failure here only has to free memory.
  EFI_STATUS status = ScreenLogResize(log);
  if (EFI_ERROR(status)) {
    FreeBuffers(log);
    PoolRelease(log);
    return status;
  }
  EFI_HANDLE handle = LibImageHandle;
  status = LibBootServices->InstallProtocolInterface(&handle, &EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID,
                                                     EFI_NATIVE_INTERFACE, &log->Output);
  if (EFI_ERROR(status)) {
    FreeBuffers(log);
    PoolRelease(log);
    return status;
  }
  // Comes after every step that can fail, so the system table never points to a record that was
  // freed on an error path.
  SystemTableConOutSet(LibImageHandle, &log->Output);
  *Log = log;
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS ScreenLogRemove(ScreenLog *Log) {
  if (Log == NULL) return EFI_INVALID_PARAMETER;
  FreeBuffers(Log);
  // The real console returns to the system table before the protocol is uninstalled, so it is back
  // in place even if the uninstall fails.
  SystemTableConOutSet(Log->RealOutHandle, Log->RealOut);
  return LibBootServices->UninstallProtocolInterface(LibImageHandle, &EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID,
                                                     &Log->Output);
}
