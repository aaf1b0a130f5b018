#pragma once
// Shell variables and aliases, kept as firmware variables under the shell's two
// vendor GUIDs.

#include "uefi/uefi.h"
#include "uefi/shell.h"
#include "utility/list.h"

inline constexpr const EFI_GUID &ShellVariableVendorGuid = SHELL_VARIABLE_GUID;
inline constexpr const EFI_GUID &ShellAliasVendorGuid = SHELL_ALIAS_VARIABLE_GUID;

inline constexpr UINT32 ShellVariableVolatileAttributes = EFI_VARIABLE_BOOTSERVICE_ACCESS;
inline constexpr UINT32 ShellVariableNonVolatileAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

// Names SetEnv refuses; the shell writes them itself through ShellVariableStore.
inline constexpr const CHAR16 *ShellReadOnlyVariables[] = {
    u"cwd", u"Lasterror", u"profiles", u"uefishellsupport", u"uefishellversion", u"uefiversion",
};

// One shell variable of a snapshot or a replacement set; the list owns it.
struct ShellVariableEntry {
  ListLink Link;
  CHAR16 *Name;
  CHAR16 *Value;      // the stored bytes followed by one zero CHAR16
  UINTN ValueBytes;   // size of the stored data (what replace-all writes back)
  UINT32 Attributes;
};

// Protocol members. Strings handed out stay owned by the shell (free list).
const CHAR16 *EFIAPI ShellGetEnv(const CHAR16 *Name);
[[nodiscard]] EFI_STATUS EFIAPI ShellSetEnv(const CHAR16 *Name, const CHAR16 *Value, BOOLEAN Volatile);
const CHAR16 *EFIAPI ShellGetAlias(const CHAR16 *Alias, BOOLEAN *Volatile);
[[nodiscard]] EFI_STATUS EFIAPI ShellSetAlias(const CHAR16 *Command, const CHAR16 *Alias, BOOLEAN Replace,
                                              BOOLEAN Volatile);

BOOLEAN ShellVariableIsReadOnly(const CHAR16 *Name);
// No read-only check. Value NULL or empty deletes (EFI_NOT_FOUND when absent).
[[nodiscard]] EFI_STATUS ShellVariableStore(const CHAR16 *Name, const CHAR16 *Value, BOOLEAN Volatile);
// A volatile store of a status ("Lasterror"), with no write when the variable
// holds Value already. Value not empty.
[[nodiscard]] EFI_STATUS ShellStatusVariableStore(const CHAR16 *Name, const CHAR16 *Value);
// Alias NULL deletes the alias named Command.
[[nodiscard]] EFI_STATUS AliasStore(const CHAR16 *Command, const CHAR16 *Alias, BOOLEAN Volatile);
// "a;b;" of every alias, a new pool string the caller frees; NULL when none.
CHAR16 *AliasNameList();
// TRUE when absent or volatile.
BOOLEAN ShellVariableIsVolatile(const CHAR16 *Name);
// As ShellVariableIsVolatile, with the read's failure (EFI_OUT_OF_RESOURCES,
// ...) told apart; an absent variable is volatile.
[[nodiscard]] EFI_STATUS ShellVariableVolatilityRead(const CHAR16 *Name, BOOLEAN *Volatile);
// Appends an entry per shell variable; on failure the list is as it was.
[[nodiscard]] EFI_STATUS ShellVariableSnapshot(ListLink *ListHead);
VOID ShellVariableListFree(ListLink *ListHead);
// The value of one shell variable as a new pool string (EFI_NOT_FOUND when
// there is none); cheaper than a snapshot when the name is known.
[[nodiscard]] EFI_STATUS ShellVariableRead(const CHAR16 *Name, CHAR16 **Value);
// Appends an entry per shell variable holding its name only (an empty
// value, nothing read); on failure the list is as it was.
[[nodiscard]] EFI_STATUS ShellVariableNames(ListLink *ListHead);

// A list of ShellVariableEntry freed with its scope.
class ShellVariableList {
 public:
  ShellVariableList() { ListInit(&Head_); }
  ShellVariableList(const ShellVariableList &) = delete;
  ShellVariableList &operator=(const ShellVariableList &) = delete;
  ~ShellVariableList() { ShellVariableListFree(&Head_); }
  ListLink *Head() { return &Head_; }

 private:
  ListLink Head_;
};
// Replaces every shell variable by the entries, which are freed.
[[nodiscard]] EFI_STATUS ShellVariablesReplaceAll(ListLink *ListHead);
// Pairs: "name=value" strings ending with NULL.
[[nodiscard]] EFI_STATUS ShellVariablesFromPairs(CHAR16 *const *Pairs);
