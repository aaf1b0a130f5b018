// Simple text output over the grid. Standard error is the same instance.

#include "host/console/console_internal.h"

namespace host::console {

namespace {

// Implements the simple text output protocol as thin entry points over the console's grid. Callers
// reach them through the table that FillTextOut fills. Each entry point first maps This back to
// its ConsoleImpl and returns EFI_INVALID_PARAMETER when that gives null. Calls that change the
// screen or cursor then run AfterOutput, with true after string output and false otherwise;
// QueryMode, TestString, SetAttribute and refused mode or cursor changes do not.
[[nodiscard]] EFI_STATUS EFIAPI OutReset(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This,
                                         BOOLEAN ExtendedVerification) {
  ConsoleImpl *c = FromOut(This);
  if (!c) return EFI_INVALID_PARAMETER;
  c->Grid.Reset();
  c->AfterOutput(false);
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS EFIAPI OutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, const CHAR16 *String) {
  ConsoleImpl *c = FromOut(This);
  if (!c || !String) return EFI_INVALID_PARAMETER;
  c->Grid.Write(String);
  // The plain front end gets the text on its descriptor as well as in the grid. An empty string
  // skips this write but still goes through AfterOutput.
  if (c->Options.FrontEnd == ConsoleFrontEnd::Plain && *String)
    WriteAll(c->Options.OutputFd, PlainText(String));
  c->AfterOutput(true);
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS EFIAPI TestString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, const CHAR16 *String) {
  ConsoleImpl *c = FromOut(This);
  if (!c || !String) return EFI_INVALID_PARAMETER;
  // Stops at the first character the grid cannot show. An empty string passes, and nothing is
  // drawn either way.
  for (const CHAR16 *p = String; *p; ++p)
    if (!TextGrid::Displayable(*p)) return EFI_UNSUPPORTED;
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS EFIAPI QueryMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber,
                                          UINTN *Columns, UINTN *Rows) {
  ConsoleImpl *c = FromOut(This);
  if (!c || !Columns || !Rows) return EFI_INVALID_PARAMETER;
  return c->Grid.QueryMode(ModeNumber, Columns, Rows);
}

[[nodiscard]] EFI_STATUS EFIAPI SetMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber) {
  ConsoleImpl *c = FromOut(This);
  if (!c) return EFI_INVALID_PARAMETER;
  const EFI_STATUS status = c->Grid.SetMode(ModeNumber);
  // A refused mode returns the grid's own error and skips AfterOutput.
  if (!EFI_ERROR(status)) c->AfterOutput(false);
  return status;
}

[[nodiscard]] EFI_STATUS EFIAPI SetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Attribute) {
  ConsoleImpl *c = FromOut(This);
  if (!c) return EFI_INVALID_PARAMETER;
  return c->Grid.SetAttribute(Attribute);
}

[[nodiscard]] EFI_STATUS EFIAPI ClearScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) {
  ConsoleImpl *c = FromOut(This);
  if (!c) return EFI_INVALID_PARAMETER;
  c->Grid.Clear();
  c->AfterOutput(false);
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS EFIAPI SetCursorPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Column,
                                                  UINTN Row) {
  ConsoleImpl *c = FromOut(This);
  if (!c) return EFI_INVALID_PARAMETER;
  const EFI_STATUS status = c->Grid.SetCursor(Column, Row);
  if (!EFI_ERROR(status)) c->AfterOutput(false);
  return status;
}

[[nodiscard]] EFI_STATUS EFIAPI EnableCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN Visible) {
  ConsoleImpl *c = FromOut(This);
  if (!c) return EFI_INVALID_PARAMETER;
  // BOOLEAN is an integer type in UEFI, so any nonzero value turns the cursor on.
  c->Grid.EnableCursor(Visible != FALSE);
  c->AfterOutput(false);
  return EFI_SUCCESS;
}

}  // namespace

// Stores the mode pointer as given, so the mode structure has to outlive the table.
void FillTextOut(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out, SIMPLE_TEXT_OUTPUT_MODE *mode) {
  out->Reset = OutReset;
  out->OutputString = OutputString;
  out->TestString = TestString;
  out->QueryMode = QueryMode;
  out->SetMode = SetMode;
  out->SetAttribute = SetAttribute;
  out->ClearScreen = ClearScreen;
  out->SetCursorPosition = SetCursorPosition;
  out->EnableCursor = EnableCursor;
  out->Mode = mode;
}

}  // namespace host::console
