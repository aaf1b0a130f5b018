// The "Driver1" command group: its record, and the conventions its handlers
// share.

#include "commands/driver1/driver1.h"

#include "strings/driver1_strings.h"
#include "support/number.h"
#include "support/handle_info.h"
#include "utility/library.h"
#include "utility/pool.h"
#include "utility/print.h"
#include "utility/string.h"

// Holds the group's record and the helpers with which its handlers read handle arguments and the
// language, test a handle for a protocol and turn firmware errors into shell results. The argument
// helpers print their own messages through the record, so a handler only has to return when one of
// them fails.
EFI_HII_HANDLE Driver1StringPackage = NULL;
BOOLEAN ReconnectActive = FALSE;

namespace {

// NOTE: openinfo, unload, drvdiag, dh, drivers and drvcfg take their rows
// here (in this order among the others) as they are built; their help pages
// are in the package already.
constexpr CommandGroupRow Driver1Commands[] = {
    {u"connect", CommandConnect, TRUE, STR_HELP_CONNECT},
    {u"devices", CommandDevices, TRUE, STR_HELP_DEVICES},
    {u"disconnect", CommandDisconnect, TRUE, STR_HELP_DISCONNECT},
    {u"reconnect", CommandReconnect, TRUE, STR_HELP_RECONNECT},
    {u"devtree", CommandDevtree, TRUE, STR_HELP_DEVTREE},
};

}  // namespace

// Package is the address of the variable, so a string package handle stored there later is seen
// through this constant record. CommandCount follows the table, so a new row needs no second
// change.
extern constexpr CommandGroup Driver1Group = {
    .Name = u"Driver1",
    .ProfileBit = 0x01,
    .PackageGuid = {0x0af0b742, 0x63ec, 0x45bd, {0x8d, 0xb6, 0x71, 0xad, 0x7f, 0x2f, 0xe8, 0xe8}},
    .PackageData = Driver1StringPackageData,
    .Package = &Driver1StringPackage,
    .HelpFile = []() -> const CHAR16 * { return u"Driver1Commands"; },
    .Commands = Driver1Commands,
    .CommandCount = RowCount(Driver1Commands),
    .IncorrectId = STR_DRV_ARG_INCORRECT,
};

BOOLEAN Driver1HandleScan(const CHAR16 *Text, UINT64 *Number, EFI_HANDLE *Handle) {
  *Handle = NULL;
  if (Text == NULL || Text[0] == 0 || !ShellScanNumberCheck(Text, TRUE, FALSE) ||
      EFI_ERROR(ShellScanNumber(Text, Number, TRUE, FALSE)))
    return FALSE;
  // Where UINTN has 32 bits, the cast would cut 0x100000001 down to 1 and pick a wrong handle.
  // Such a number keeps *Handle NULL but still counts as a valid scan.
  if (*Number <= (UINT64)(UINTN)-1) *Handle = HandleWithNumber((UINTN)*Number);
  return TRUE;
}

// Text that is no number and a number without a handle end in the same message. "1F" looks up
// handle 31.
EFI_HANDLE Driver1HandleArg(const CHAR16 *Text) {
  UINT64 number = 0;
  EFI_HANDLE handle = NULL;
  if (!Driver1HandleScan(Text, &number, &handle) || handle == NULL) {
    CommandMessage(Driver1Group, STR_DRV_HANDLE_INCORRECT, Text);
    return NULL;
  }
  return handle;
}

BOOLEAN Driver1Language(const CommandParams &Params, CHAR8 **Language, UINT32 *Result) {
  *Language = NULL;
  if (!Params.Has(u"-l")) return TRUE;
  const CHAR16 *value = Params.Value(u"-l");
  if (value == NULL) {
    CommandMessage(Driver1Group, STR_DRV_NEEDS_VALUE, u"-l");
    *Result = SHELL_INVALID_PARAMETER;
    return FALSE;
  }
  // The byte size of the 16-bit text is ample for the 8-bit copy: "en-US" takes at least 10 bytes
  // there and needs 6 here.
  const UINTN size = WStrBytes(value);
  *Language = static_cast<CHAR8 *>(PoolAllocCleared(size));
  if (*Language != NULL) (void)Str8Format(*Language, size, "%S", value);  // the count is not needed
  return TRUE;
}

// Only error codes are mapped, so a firmware warning counts as success.
UINT32 Driver1StatusToShell(EFI_STATUS Status) {
  if (!EFI_ERROR(Status)) return SHELL_SUCCESS;
  if (Status == EFI_SECURITY_VIOLATION) return SHELL_SECURITY_VIOLATION;
  if (Status == EFI_INVALID_PARAMETER) return SHELL_INVALID_PARAMETER;
  return SHELL_NOT_FOUND;
}

// A test open hands out no interface, so the pointer may be NULL and there is nothing to close.
BOOLEAN Driver1HandleHas(EFI_HANDLE Handle, const EFI_GUID *Protocol) {
  return !EFI_ERROR(LibBootServices->OpenProtocol(Handle, Protocol, NULL, LibImageHandle, NULL,
                                                  EFI_OPEN_PROTOCOL_TEST_PROTOCOL));
}
