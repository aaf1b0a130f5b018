#pragma once
// The level-3 group (general commands): handlers and the helpers they share.

#include "uefi/uefi.h"
#include "uefi/hii.h"
#include "uefi/shell.h"
#include "support/command_group.h"
#include "support/env.h"
#include "support/param.h"
#include "support/print.h"
#include "support/shell_status.h"
#include "utility/list.h"

extern EFI_HII_HANDLE Level3StringPackage;
extern const CommandGroup Level3Group;

// Bytes type reads at a time.
inline constexpr UINTN Level3FileBufferBytes = 1000;

// The version of the virtual-machine product that "ver -kova" names.
inline constexpr INT32 VmProductVersionMajor = 1;
inline constexpr INT32 VmProductVersionMinor = 2;
inline constexpr INT32 VmProductVersionBuild = 0;
inline constexpr INT32 VmProductVersionRevision = 1;

// --- Handlers ------------------------------------------------------------------

[[nodiscard]] UINT32 CommandType(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandTouch(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandVer(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandAlias(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandCls(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandEcho(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandPause(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandGetMtc(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandHelp(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// Prints every alias of the shell, one line each.
[[nodiscard]] UINT32 AliasListPrint();

// Prints one open file to the console output.
[[nodiscard]] EFI_STATUS TypeFilePrint(SHELL_FILE_HANDLE Handle, BOOLEAN Ascii, BOOLEAN Ucs2);

// Sets a file's modification and last-access time to now.
[[nodiscard]] EFI_STATUS TouchOneFile(SHELL_FILE_HANDLE Handle);
// Touches a file and, for a directory with Recursive, everything below it;
// prints its own message for what it cannot touch or open.
[[nodiscard]] EFI_STATUS TouchFileTree(const CHAR16 *Name, SHELL_FILE_HANDLE Handle, BOOLEAN Recursive);

// --- Shared frame --------------------------------------------------------------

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

// Memory ran out on the way: said as the status it is, and the command's result.
[[nodiscard]] UINT32 Level3NoMemory();

// The file loop of type and touch: expands every name from Positional(1) on
// with OpenMode and runs OneList(List, Result, Break) over each list that has
// entries, which returns the new result. A name that does not expand is
// reported with ExpandFailedId and ends the loop (SHELL_NOT_FOUND; for want of
// memory SHELL_OUT_OF_RESOURCES); one that
// matches nothing is reported; after a failure the later names are expanded
// but not handed on. CTRL-C at any point makes it SHELL_ABORTED.
template <typename Each>
[[nodiscard]] UINT32 Level3FileArgsEach(const CommandParams &Params, UINT64 OpenMode, EFI_STRING_ID ExpandFailedId,
                          EFI_STRING_ID NoMatchId, Each OneList) {
  UINT32 result = SHELL_SUCCESS;
  Level3BreakWatch breakWatch;
  for (UINTN index = 1; Params.Positional(index) != NULL; ++index) {
    const CHAR16 *name = Params.Positional(index);
    EFI_SHELL_FILE_INFO *list = NULL;
    EFI_STATUS expanded = ShellExpandFileArg(name, OpenMode, &list);
    if (expanded == EFI_OUT_OF_RESOURCES) {
      result = Level3NoMemory();
      break;
    }
    if (EFI_ERROR(expanded)) {
      CommandMessage(Level3Group, ExpandFailedId, name);
      result = SHELL_NOT_FOUND;
      break;
    }
    if (result == SHELL_SUCCESS) {
      if (list == NULL || ListHasNoEntries(reinterpret_cast<ListLink *>(&list->Link)))
        CommandMessage(Level3Group, NoMatchId, name);
      else
        result = OneList(list, result, &breakWatch);
    }
    if (list != NULL) (void)ShellExpandedListFree(&list);
  }
  return breakWatch.Requested() ? SHELL_ABORTED : result;
}
