// shift: moves the running script's arguments one place down.

#include "commands/level1/level1.h"
#include "strings/level1_strings.h"
#include "support/registry.h"
#include "utility/pool.h"

// Drops the running script's first argument: its string is released and the remaining pointers,
// with their ownership, move down one slot.
[[nodiscard]] UINT32 CommandShift(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandProtocolsBind();
  if (!Level1ScriptRunning()) return Level1NotInScript(u"Shift");
  ActiveScript *script = Level1Script();
  if (script->Argc <= 1 || script->Argv == NULL) {
    CommandMessage(Level1Group, STR_L1_TOO_FEW);
    return SHELL_UNSUPPORTED;
  }
  if (script->Argv[0] != NULL) PoolRelease(script->Argv[0]);
  for (UINTN index = 0; index + 1 < script->Argc; ++index) script->Argv[index] = script->Argv[index + 1];
  // This pointer was copied down too. With Argc 3, slots 0 and 1 now hold the old 1 and 2.
  script->Argv[script->Argc - 1] = NULL;
  --script->Argc;
  return SHELL_SUCCESS;
}
