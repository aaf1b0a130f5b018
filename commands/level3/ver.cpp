// ver: shows the shell's and the firmware's versions.

#include "commands/level3/level3.h"
#include "strings/level3_strings.h"
#include "support/support_level.h"
#include "support/binding.h"
#include "support/registry.h"
#include "utility/library.h"

namespace {

// Prints version lines chosen by flags. CommandVer lets CommandStart parse the line, refuses
// operands, then takes the numbers from the bound shell protocol and the system table. With -s the
// short line replaces both the shell line and the UEFI line, while the last two flags add their
// lines in either case.
constexpr ParamTableRow VerParams[] = {
    {u"-s", ParamRowFlag},   {u"-terse", ParamRowFlag}, {u"-t", ParamRowFlag},
    {u"-_pa", ParamRowFlag}, {u"-kova", ParamRowFlag},  {NULL, ParamRowEnd},
};

}  // namespace

[[nodiscard]] UINT32 CommandVer(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  if (!CommandStart(Level3Group, VerParams, FALSE, &params, &result)) return result;
  if (params.Positional(1) != NULL) {
    CommandMessage(Level3Group, STR_L3_TOO_MANY);
    return SHELL_INVALID_PARAMETER;
  }

  const EFI_SHELL_PROTOCOL *shell = ShellBinding.Shell;
  const EFI_SYSTEM_TABLE *table = LibSystemTable;
  // Read before anything is printed, so the version line starts at column 0 of the row the cursor
  // is on.
  const INT32 row = table->ConOut->Mode->CursorRow;
  const INT32 major = (INT32)shell->MajorVersion, minor = (INT32)shell->MinorVersion;
  // The lines are printed best effort, as every group message (CommandMessage).
  if (params.Has(u"-s")) {
    (void)StdOutPrintHiiAt(0, row, NULL, STR_L3_VER_SHORT, Level3StringPackage, major, minor);
  } else {
    (void)StdOutPrintHiiAt(0, row, NULL, STR_L3_VER_SHELL, Level3StringPackage, SupportLevelNames[ShellSupportLevel],
                           major, minor);
    // Revision packs the major number in its high 16 bits and the minor in its low 16: 0x00020046
    // gives 2 and 70.
    if (!params.Has(u"-terse") && !params.Has(u"-t"))
      CommandMessage(Level3Group, STR_L3_VER_UEFI, (INT32)(table->Hdr.Revision >> 16),
                     (INT32)(table->Hdr.Revision & 0xFFFF), table->FirmwareVendor, table->FirmwareRevision);
  }
  // The pointer size in bits, so 64 in a 64-bit build.
  if (params.Has(u"-_pa")) (void)StdOutPrintAt(-1, -1, u"%d\r\n", (INT32)(sizeof(VOID *) * 8));
  if (params.Has(u"-kova"))
    (void)StdOutPrintAt(-1, -1, u"Ulvane(r) Corvelle(tm) %d.%d.%d r%d\r\n", VmProductVersionMajor,
                        VmProductVersionMinor, VmProductVersionBuild, VmProductVersionRevision);
  return SHELL_SUCCESS;
}
