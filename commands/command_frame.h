#pragma once
// The frames every command group shares: its registration (string package
// and commands) and, for its handlers, the parsed arguments of one run and the
// refusal of an option that no row of the handler's table names.

#include "uefi/uefi.h"
#include "uefi/hii.h"
#include "support/param.h"
#include "support/registry.h"

// --- Registration ----------------------------------------------------------------

// One built-in command of a group.
struct CommandGroupRow {
  const CHAR16 *Name;
  CommandHandler Handler;
  BOOLEAN CanAffectLastError;
  EFI_STRING_ID HelpId;
};

// Registers the group's string package (Data) for the image into *Package;
// EFI_DEVICE_ERROR when the database takes none.
EFI_STATUS CommandGroupPackageAdd(const EFI_GUID *Guid, EFI_HANDLE ImageHandle, const VOID *Data,
                                  EFI_HII_HANDLE *Package);
// Removes the group's string package, once, and forgets it.
EFI_STATUS CommandGroupPackageRemove(EFI_HII_HANDLE *Package);
// Adds the Count commands of Rows at MinLevel with their pages in Package;
// below support level 3 the pages come from the group's ".man" file instead.
// EFI_OUT_OF_RESOURCES when one could not be added for lack of memory.
EFI_STATUS CommandGroupCommandsAdd(const CommandGroupRow *Rows, UINTN Count, CommandManFileGetter ManFileGetter,
                             UINT32 MinLevel, EFI_HII_HANDLE Package);

// --- Handlers --------------------------------------------------------------------

// The parsed arguments of one handler run, freed when the handler ends.
class CommandParams {
 public:
  CommandParams() = default;
  CommandParams(const CommandParams &) = delete;
  CommandParams &operator=(const CommandParams &) = delete;
  ~CommandParams() { ParamListFree(List); }

  BOOLEAN Has(const CHAR16 *Option) const { return ParamHasFlag(List, Option); }
  const CHAR16 *Value(const CHAR16 *Option) const { return ParamValueGet(List, Option); }
  // Index 0 is the command name.
  const CHAR16 *Positional(UINTN Index) const { return ParamPositionalGet(List, Index); }
  // The command name included.
  UINTN Count() const { return ParamPositionalCount(List); }

  ParsedArgList *List = NULL;
};

// Parses the running command's arguments against Table with automatic page
// break. FALSE ends the handler with *Result: an option that is in no row was
// reported with the group's message IncorrectId (SHELL_INVALID_PARAMETER);
// memory ran out, also for the copy of a refused option (OutOfMemoryResult,
// nothing printed); or the parser could not run at all (nothing printed,
// SHELL_SUCCESS).
BOOLEAN CommandParamParse(const ParamTableRow *Table, BOOLEAN AllowNumbers, EFI_HII_HANDLE Package,
                          EFI_STRING_ID IncorrectId, UINT32 OutOfMemoryResult, CommandParams *Params,
                          UINT32 *Result);
