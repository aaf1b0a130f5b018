// alias: lists, creates and deletes the shell's aliases.

#include "commands/level3/level3.h"
#include "strings/level3_strings.h"
#include "support/binding.h"
#include "support/registry.h"
#include "utility/pool.h"
#include "utility/string.h"

namespace {

// Without a name the command lists the aliases through AliasListPrint; with one it deletes or
// creates an alias through the shell protocol, which holds them. The tests run in that order, so
// "-d" without a name lists.
constexpr ParamTableRow AliasParams[] = {
    {u"-v", ParamRowFlag},
    {u"-d", ParamRowFlag},
    {NULL, ParamRowEnd},
};

}  // namespace

[[nodiscard]] UINT32 AliasListPrint() {
  EFI_SHELL_PROTOCOL *shell = ShellBinding.Shell;
  const CHAR16 *names = shell->GetAlias(NULL, NULL);
  // Having no aliases is a success that prints nothing.
  if (names == NULL) return SHELL_SUCCESS;
  // The shell owns the list; walk a copy that can be cut at each ';'.
  auto *copy = static_cast<CHAR16 *>(PoolDuplicate(WStrBytes(names), names));
  if (copy == NULL) return SHELL_OUT_OF_RESOURCES;
  CHAR16 *name = copy;
  while (*name != 0) {
    CHAR16 *end = name;
    while (*end != 0 && *end != u';') ++end;
    // The separator must be noted before the cut overwrites it. For "ls;dir" the first pass cuts
    // out "ls" and goes on at "dir"; the second finds no ';' and stays on the terminator, which
    // ends the loop.
    BOOLEAN more = *end == u';';
    *end = 0;
    BOOLEAN isVolatile = FALSE;
    const CHAR16 *value = shell->GetAlias(name, &isVolatile);
    // An alias that AliasIsKnown accepts is shown with a blank, never with '*', whatever the shell
    // says of it.
    if (AliasIsKnown(name)) isVolatile = FALSE;
    CommandMessage(Level3Group, STR_L3_ALIAS_LINE, (UINT32)(isVolatile ? u'*' : u' '), name,
                   value != NULL ? value : u"");
    name = more ? end + 1 : end;
  }
  PoolRelease(copy);
  return SHELL_SUCCESS;
}

[[nodiscard]] UINT32 CommandAlias(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  if (!CommandStart(Level3Group, AliasParams, FALSE, &params, &result)) return result;

  const CHAR16 *alias = params.Positional(1);
  const CHAR16 *command = params.Positional(2);
  if (alias == NULL) return AliasListPrint();

  EFI_SHELL_PROTOCOL *shell = ShellBinding.Shell;
  // Deletion needs only the name, so it comes before the checks on the command; further words are
  // ignored.
  if (params.Has(u"-d")) {
    // Deleting what is no alias, or a built-in one, passes silently.
    (void)shell->SetAlias(alias, NULL, TRUE, FALSE);
    return SHELL_SUCCESS;
  }
  if (command == NULL) {
    CommandMessage(Level3Group, STR_L3_TOO_FEW);
    return SHELL_INVALID_PARAMETER;
  }
  if (params.Count() > 3) {
    CommandMessage(Level3Group, STR_L3_TOO_MANY);
    return SHELL_INVALID_PARAMETER;
  }
  // The protocol takes the command first, the reverse of the command line. Replace is FALSE, so an
  // alias that already exists is kept and the shell answers EFI_ACCESS_DENIED.
  EFI_STATUS status = shell->SetAlias(command, alias, FALSE, params.Has(u"-v"));
  if (status == EFI_ACCESS_DENIED) {
    CommandMessage(Level3Group, STR_L3_ACCESS_DENIED);
    return SHELL_ACCESS_DENIED;
  }
  if (EFI_ERROR(status)) {
    CommandMessage(Level3Group, STR_L3_ERROR_STATUS, status);
    return SHELL_DEVICE_ERROR;
  }
  return SHELL_SUCCESS;
}
