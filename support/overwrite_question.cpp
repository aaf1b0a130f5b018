// The overwrite question.

#include "support/overwrite_question.h"
#include "utility/pool.h"

AskUserReply OverwriteQuestionAsk(EFI_STRING_ID PromptId, EFI_HII_HANDLE Package, AskUserReply **Shared) {
  if (*Shared != NULL) return **Shared;
  VOID *cell = NULL;
  EFI_STATUS status = ShellAskUserHii(AskUserYesNoAllCancel, PromptId, Package, &cell);
  if (cell == NULL) return AskUserNone;
  // A failed read that still made a cell becomes AskUserNone, so the test below frees the cell.
  // Yes and No are freed too, and the next call asks again.
  AskUserReply reply = EFI_ERROR(status) ? AskUserNone : *static_cast<AskUserReply *>(cell);
  if (reply == AskUserAll || reply == AskUserCancel)
    *Shared = static_cast<AskUserReply *>(cell);
  else
    PoolRelease(cell);
  return reply;
}
