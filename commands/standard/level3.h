#pragma once
// The level-3 group (general commands): handlers and the frame they share.

#include "uefi/uefi.h"
#include "uefi/hii.h"
#include "uefi/shell.h"
#include "support/env.h"
#include "support/param.h"
#include "support/print.h"

extern EFI_HII_HANDLE Level3StringPackage;

// Shell statuses the group returns (low bits of the matching EFI_STATUS).
inline constexpr UINT32 SHELL_SUCCESS = 0;
inline constexpr UINT32 SHELL_INVALID_PARAMETER = 2;
inline constexpr UINT32 SHELL_UNSUPPORTED = 3;
inline constexpr UINT32 SHELL_DEVICE_ERROR = 7;
inline constexpr UINT32 SHELL_OUT_OF_RESOURCES = 9;
inline constexpr UINT32 SHELL_NOT_FOUND = 14;
inline constexpr UINT32 SHELL_ACCESS_DENIED = 15;
inline constexpr UINT32 SHELL_ABORTED = 21;
inline constexpr UINT32 SHELL_SECURITY_VIOLATION = 26;

// Bytes type reads at a time.
inline constexpr UINTN Level3FileBufferBytes = 1000;

// The version of the virtual-machine product that "ver -kova" names.
inline constexpr INT32 VmProductVersionMajor = 1;
inline constexpr INT32 VmProductVersionMinor = 2;
inline constexpr INT32 VmProductVersionBuild = 0;
inline constexpr INT32 VmProductVersionRevision = 1;

// --- Handlers ------------------------------------------------------------------

UINT32 CommandType(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
UINT32 CommandTouch(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
UINT32 CommandVer(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
UINT32 CommandAlias(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
UINT32 CommandCls(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
UINT32 CommandEcho(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
UINT32 CommandPause(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
UINT32 CommandGetMtc(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
UINT32 CommandHelp(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// Prints every alias of the shell, one line each.
UINT32 AliasListPrint();

// Prints one open file to the console output.
EFI_STATUS TypeFilePrint(SHELL_FILE_HANDLE Handle, BOOLEAN Ascii, BOOLEAN Ucs2);

// Sets a file's modification and last-access time to now.
EFI_STATUS TouchOneFile(SHELL_FILE_HANDLE Handle);
// Touches a file and, for a directory with Recursive, everything below it;
// prints its own message for what it cannot touch or open.
EFI_STATUS TouchFileTree(const CHAR16 *Name, SHELL_FILE_HANDLE Handle, BOOLEAN Recursive);

// --- Shared frame --------------------------------------------------------------

// A group message at the cursor, in the default language.
template <typename... Args>
inline VOID Level3Message(EFI_STRING_ID Id, Args... Arguments) {
  (void)StdOutPrintHiiAt(-1, -1, NULL, Id, Level3StringPackage, Arguments...);
}

// The parsed arguments of one handler run, freed when the handler ends.
class Level3Params {
 public:
  Level3Params() = default;
  Level3Params(const Level3Params &) = delete;
  Level3Params &operator=(const Level3Params &) = delete;
  ~Level3Params() { ParamListFree(List); }

  BOOLEAN Has(const CHAR16 *Option) const { return ParamHasFlag(List, Option); }
  const CHAR16 *Value(const CHAR16 *Option) const { return ParamValueGet(List, Option); }
  // Index 0 is the command name.
  const CHAR16 *Positional(UINTN Index) const { return ParamPositionalGet(List, Index); }
  UINTN Count() const { return ParamPositionalCount(List); }

  ParsedArgList *List = NULL;
};

// CTRL-C during one command. Checking the break event consumes its signal,
// so once seen it is remembered for the rest of the command.
class Level3BreakWatch {
 public:
  BOOLEAN Requested() {
    if (!Seen_) Seen_ = ShellBreakRequested();
    return Seen_;
  }

 private:
  BOOLEAN Seen_ = FALSE;
};

// Parses the running command's arguments against Table with automatic page
// break. FALSE ends the handler with *Result: an option that is in no row was
// reported (SHELL_INVALID_PARAMETER), memory ran out, or the parser could not
// run at all (nothing printed, SHELL_SUCCESS).
BOOLEAN Level3ParamParse(const ParamTableRow *Table, BOOLEAN AllowNumbers, Level3Params *Params, UINT32 *Result);
