#pragma once
// A command group as data: its string package, its commands and aliases and
// when it registers; and the frame its handlers share (the start that binds
// and parses, the group's messages).

#include "uefi/uefi.h"
#include "uefi/hii.h"
#include "support/param.h"
#include "support/print.h"
#include "support/registry.h"
#include "utility/library.h"

// Profile-mask build setting: which profiled groups this build has.
inline constexpr UINT32 ShellProfileMask = 0xFF;

// One built-in command of a group.
struct CommandGroupRow {
  const CHAR16 *Name;
  CommandHandler Handler;
  BOOLEAN CanAffectLastError;
  EFI_STRING_ID HelpId;
  UINT32 MinLevel = 0;  // 0: the group's
  // A profile bit: the row is left out of a build that has that profile (a
  // command that profile's own group registers instead).
  UINT32 UnlessProfile = 0;
};

// A built-in alias the group adds: Alias stands for Command.
struct CommandGroupAlias {
  const CHAR16 *Command;
  const CHAR16 *Alias;
};

struct CommandGroup {
  // A profiled group's name is its profile name ("profiles" lists it).
  const CHAR16 *Name;
  // 0 for a level group, which registers from MinLevel on; a profiled group
  // registers when ShellProfileMask holds its bit, at any level.
  UINT32 ProfileBit = 0;
  UINT32 MinLevel = 0;
  EFI_GUID PackageGuid;
  const UINT8 *PackageData;
  EFI_HII_HANDLE *Package;  // the group's package handle, NULL while unregistered
  CommandManFileGetter HelpFile;
  // A group that has no commands yet registers only its package.
  const CommandGroupRow *Commands = NULL;
  UINTN CommandCount = 0;
  const CommandGroupAlias *Aliases = NULL;
  UINTN AliasCount = 0;
  EFI_STRING_ID IncorrectId = 0;  // "The argument '%s' is incorrect."
};

// The number of rows of a constexpr table, for a record's counts.
template <typename T, UINTN N>
constexpr UINTN RowCount(const T (&)[N]) {
  return N;
}

// --- Registration ----------------------------------------------------------------

// Registers the group's string package, commands and aliases when this build
// has the group (EFI_SUCCESS when it has not). EFI_DEVICE_ERROR when the HII
// database takes no package (nothing else is added); EFI_OUT_OF_RESOURCES
// when a command or an alias could not be added for lack of memory. Below
// support level 3 the help pages come from the group's help file instead.
[[nodiscard]] EFI_STATUS CommandGroupRegister(const CommandGroup &Group, EFI_HANDLE ImageHandle);
// Removes the group's string package, once, and forgets it.
[[nodiscard]] EFI_STATUS CommandGroupUnregister(const CommandGroup &Group);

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

// Binds the support library to the running image's shell protocols and
// locates the registry's firmware protocols; what a handler does first.
VOID CommandProtocolsBind();

// Parses the running command's arguments against Table with automatic page
// break. FALSE ends the handler with *Result: an option that is in no row was
// reported with the group's message (SHELL_INVALID_PARAMETER); memory ran
// out, also for the copy of a refused option (SHELL_OUT_OF_RESOURCES,
// nothing printed); or the parser could not run at all (nothing printed,
// SHELL_SUCCESS).
[[nodiscard]] BOOLEAN CommandParse(const CommandGroup &Group, const ParamTableRow *Table, BOOLEAN AllowNumbers,
                                   CommandParams *Params, UINT32 *Result);
// The start of a handler that parses first: CommandProtocolsBind, then
// CommandParse.
[[nodiscard]] BOOLEAN CommandStart(const CommandGroup &Group, const ParamTableRow *Table, BOOLEAN AllowNumbers,
                                   CommandParams *Params, UINT32 *Result);

// A group message at the cursor, in the default language. A message the
// output refuses changes no command's result; one that fails for want of
// memory fails the line (PrintOutOfResources).
template <typename... Args>
inline VOID CommandMessage(const CommandGroup &Group, EFI_STRING_ID Id, Args... Arguments) {
  (void)StdOutPrintHiiAt(-1, -1, NULL, Id, *Group.Package, Arguments...);
}

// A group message at column 0 of the cursor's row.
template <typename... Args>
inline VOID CommandMessageAtLineStart(const CommandGroup &Group, EFI_STRING_ID Id, Args... Arguments) {
  (void)StdOutPrintHiiAt(0, LibSystemTable->ConOut->Mode->CursorRow, NULL, Id, *Group.Package, Arguments...);
}
