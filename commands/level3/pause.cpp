// pause: waits for a key in a script; 'q' ends the script.

#include "commands/level3/level3.h"
#include "strings/level3_strings.h"
#include "support/binding.h"
#include "support/prompt.h"
#include "support/registry.h"
#include "utility/pool.h"

namespace {

// Asks the user to continue or quit, and turns a quit into an exit request and an aborted result.
// It works only while a script is running.
constexpr ParamTableRow PauseParams[] = {
    {u"-q", ParamRowFlag},
    {NULL, ParamRowEnd},
};

// A shell protocol that is absent or lacks BatchIsActive counts as no script.
BOOLEAN PauseInScript() {
  EFI_SHELL_PROTOCOL *shell = ShellBinding.Shell;
  return shell != NULL && shell->BatchIsActive != NULL && shell->BatchIsActive();
}

}  // namespace

[[nodiscard]] UINT32 CommandPause(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  // Binding comes first because PauseInScript reads ShellBinding.Shell. The script test precedes
  // parsing, so outside a script even "-?" gets the not-in-script message.
  CommandProtocolsBind();
  if (!PauseInScript()) {
    CommandMessage(Level3Group, STR_L3_NOT_IN_SCRIPT);
    return SHELL_UNSUPPORTED;
  }
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  if (!CommandParse(Level3Group, PauseParams, FALSE, &params, &result)) return result;
  if (params.Has(u"-?")) return SHELL_SUCCESS;
  if (params.Positional(1) != NULL) {
    CommandMessage(Level3Group, STR_L3_TOO_MANY);
    return SHELL_INVALID_PARAMETER;
  }

  VOID *reply = NULL;
  // With -q the user is asked without a prompt text.
  EFI_STATUS status = params.Has(u"-q")
                          ? ShellAskUser(AskUserQuitContinue, NULL, &reply)
                          : ShellAskUserHii(AskUserQuitContinue, STR_L3_PAUSE_PROMPT, Level3StringPackage, &reply);
  // A failed read ends the script as a quit does.
  BOOLEAN quit = EFI_ERROR(status) || reply == NULL || *static_cast<AskUserReply *>(reply) == AskUserQuit;
  // The answer lies in this block, so it is released only after quit has been worked out.
  if (reply != NULL) PoolRelease(reply);
  if (quit) {
    ExitRequestToggle(TRUE, 0);
    return SHELL_ABORTED;
  }
  return SHELL_SUCCESS;
}
