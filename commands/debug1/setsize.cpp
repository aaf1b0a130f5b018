// setsize: sets the size of one or more files, creating the missing ones.

#include "commands/debug1/debug1.h"
#include "strings/debug1_strings.h"
#include "support/binding.h"
#include "support/number.h"
#include "uefi/file.h"
#include "utility/file.h"

namespace {

constexpr UINT64 OpenReadWrite = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;

// A size is decimal digits, or hexadecimal digits after "0x": "1a" is no size,
// though the general number scan would take it as hexadecimal.
BOOLEAN SizeTextValid(const CHAR16 *Text) {
  const BOOLEAN hex = Text[0] == u'0' && (Text[1] == u'x' || Text[1] == u'X');
  const CHAR16 *digits = hex ? Text + 2 : Text;
  if (*digits == 0) return FALSE;
  for (const CHAR16 *at = digits; *at != 0; ++at)
    if (hex ? !WCharIsHexDigit(*at) : !WCharZeroToNine(*at)) return FALSE;
  return TRUE;
}

}  // namespace

[[nodiscard]] UINT32 CommandSetSize(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  if (!Debug1Start(EmptyParamTable, &params, &result)) return result;
  if (params.Count() <= 2) {
    Debug1Message(STR_GEN_TOO_FEW);
    return SHELL_INVALID_PARAMETER;
  }
  const CHAR16 *sizeText = params.Positional(1);
  if (!SizeTextValid(sizeText) || !ShellScanNumberCheck(sizeText, FALSE, FALSE)) {
    Debug1Message(STR_GEN_SIZE_REQ);
    return SHELL_INVALID_PARAMETER;
  }
  // Scanned as ShellNumberValue reads it, but into 64 bits on every width.
  UINT64 size = 0;
  if (EFI_ERROR(ShellScanNumber(sizeText, &size, FALSE, FALSE))) {
    Debug1Message(STR_GEN_SIZE_REQ);
    return SHELL_INVALID_PARAMETER;
  }

  for (UINTN index = 2; index < params.Count() && result == SHELL_SUCCESS; ++index) {
    const CHAR16 *name = params.Positional(index);
    ShellHandleGuard file;
    EFI_STATUS status = ShellHandleOpen(name, file.Receive(), OpenReadWrite, 0);
    if (EFI_ERROR(status)) status = ShellHandleOpen(name, file.Receive(), OpenReadWrite | EFI_FILE_MODE_CREATE, 0);
    if (EFI_ERROR(status) || !file) {
      if (index == 2)
        Debug1Message(STR_GEN_FILE_REQ);
      else
        Debug1Message(STR_GEN_FILE_OPEN_FAIL, name, status);
      return SHELL_INVALID_PARAMETER;
    }
    status = RawFileResize(file.Get(), size);
    if (status == EFI_VOLUME_FULL) {
      Debug1Message(STR_GEN_VOLUME_FULL);
      result = SHELL_VOLUME_FULL;
    } else if (EFI_ERROR(status)) {
      Debug1Message(STR_GEN_SIZE_CHANGE_FAIL, name, status);
      result = SHELL_INVALID_PARAMETER;
    } else {
      Debug1Message(STR_SETSIZE_CHANGED, name);
    }
    // The new size was written through SetInfo; the close has nothing to add.
    (void)file.Close();
  }
  return result;
}
