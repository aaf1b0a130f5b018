#pragma once
// The question before a command writes over an existing file.

#include "uefi/uefi.h"
#include "uefi/hii.h"
#include "support/prompt.h"

// Asks the yes/no/all/cancel question PromptId (from Package) unless *Shared
// already holds the command's answer. All and Cancel become that answer (a
// pool cell the command frees at its end); a failed read is AskUserNone.
AskUserReply OverwriteQuestionAsk(EFI_STRING_ID PromptId, EFI_HII_HANDLE Package, AskUserReply **Shared);
