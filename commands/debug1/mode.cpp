// mode: lists the text modes of the console output or sets the first one of
// the given size. It works on the system table's console, not on the
// command's standard output.

#include "commands/debug1/debug1.h"
#include "strings/debug1_strings.h"
#include "support/number.h"
#include "utility/library.h"

namespace {

UINT32 ModeList(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out) {
  Debug1Message(STR_MODE_LIST_HEAD);
  for (UINTN mode = 0; mode < (UINTN)Out->Mode->MaxMode; ++mode) {
    UINTN columns = 0, rows = 0;
    if (EFI_ERROR(Out->QueryMode(Out, mode, &columns, &rows))) continue;
    Debug1Message(STR_MODE_LIST_ITEM, (UINT32)columns, (UINT32)rows, mode == (UINTN)Out->Mode->Mode ? u'*' : u' ');
  }
  return SHELL_SUCCESS;
}

// A number for a size, or FALSE after the message that refuses it.
BOOLEAN ModeNumberRead(const CHAR16 *Text, UINTN *Value) {
  if (!ShellScanNumberCheck(Text, FALSE, FALSE)) {
    Debug1Message(STR_GEN_PARAM_INV, Text);
    return FALSE;
  }
  *Value = ShellNumberValue(Text);
  return TRUE;
}

UINT32 ModeSet(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out, UINTN Columns, UINTN Rows) {
  for (UINTN mode = 0; mode < (UINTN)Out->Mode->MaxMode; ++mode) {
    UINTN columns = 0, rows = 0;
    if (EFI_ERROR(Out->QueryMode(Out, mode, &columns, &rows)) || columns != Columns || rows != Rows) continue;
    EFI_STATUS status = Out->SetMode(Out, mode);
    if (EFI_ERROR(status)) {
      Debug1Message(STR_MODE_SET_FAIL, status);
      return SHELL_DEVICE_ERROR;
    }
    return SHELL_SUCCESS;
  }
  Debug1Message(STR_MODE_NO_MATCH);
  return SHELL_INVALID_PARAMETER;
}

}  // namespace

[[nodiscard]] UINT32 CommandMode(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  if (!Debug1Start(EmptyParamTable, &params, &result)) return result;
  if (params.Count() > 3) {
    Debug1Message(STR_GEN_TOO_MANY);
    return SHELL_INVALID_PARAMETER;
  }
  if (params.Count() == 2) {
    Debug1Message(STR_GEN_TOO_FEW);
    return SHELL_INVALID_PARAMETER;
  }
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = LibSystemTable->ConOut;
  if (params.Count() == 1) return ModeList(out);
  UINTN columns = 0, rows = 0;
  // Both are looked at, so both can be reported.
  const BOOLEAN columnsRead = ModeNumberRead(params.Positional(1), &columns);
  const BOOLEAN rowsRead = ModeNumberRead(params.Positional(2), &rows);
  if (!columnsRead || !rowsRead) return SHELL_INVALID_PARAMETER;
  return ModeSet(out, columns, rows);
}
