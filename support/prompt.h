#pragma once
// Questions to the user. Keys come from the firmware's console input (never
// the command's standard input) and are echoed to standard output.

#include "uefi/uefi.h"
#include "uefi/hii.h"

enum AskUserKind : UINT32 {
  AskUserYesNo = 0,
  AskUserYesNoCancel = 1,
  AskUserFreeText = 2,
  AskUserQuitContinue = 3,
  AskUserYesNoAllCancel = 4,
  AskUserEnterToContinue = 5,
  AskUserAnyKey = 6,
};

enum AskUserReply : UINT32 {
  AskUserYes = 0,
  AskUserNo = 1,
  AskUserCancel = 2,
  AskUserQuit = 3,
  AskUserContinue = 4,
  AskUserAll = 5,
  AskUserNone = 6,
};

// *Answer (when not NULL) receives a pool AskUserReply cell, or for free text a
// pool string (left untouched when Enter was the first key); the caller frees
// it. Returns the status of the last key read; EFI_UNSUPPORTED for an unknown
// kind (the cell then holds AskUserNone).
[[nodiscard]] EFI_STATUS ShellAskUser(AskUserKind Kind, const CHAR16 *Prompt, VOID **Answer);
// The prompt is an HII string; one that cannot be found gives no prompt.
[[nodiscard]] EFI_STATUS ShellAskUserHii(AskUserKind Kind, EFI_STRING_ID StringId, EFI_HII_HANDLE HiiHandle,
                                         VOID **Answer);
