#include "support/env.h"

#include "support/binding.h"
#include "support/registry.h"
#include "utility/library.h"
#include "utility/pool.h"

namespace {

BOOLEAN FileListIsEmpty(const EFI_SHELL_FILE_INFO *Head) { return Head->Link.ForwardLink == &Head->Link; }

}  // namespace

constinit BOOLEAN ShellPauseKeyToCommand = FALSE;

BOOLEAN ShellBreakRequested() {
  EFI_SHELL_PROTOCOL *shell = ShellBinding.Shell;
  if (shell == NULL || shell->ExecutionBreak == NULL) return FALSE;
  if (LibBootServices->CheckEvent(shell->ExecutionBreak) != EFI_SUCCESS) return FALSE;
  // Checking clears the event: signalled again, the break holds for every later
  // check of the line (the loop that stops and the status it returns), until the
  // shell clears it before its next line. Signalling an open event cannot fail.
  (void)LibBootServices->SignalEvent(shell->ExecutionBreak);
  return TRUE;
}

const CHAR16 *ShellEnvGet(const CHAR16 *Name) {
  if (ShellBinding.Shell == NULL) return NULL;
  return ShellBinding.Shell->GetEnv(Name);
}

[[nodiscard]] EFI_STATUS ShellEnvRead(const CHAR16 *Name, const CHAR16 **Value) {
  if (Value == NULL) return EFI_INVALID_PARAMETER;
  *Value = NULL;
  if (ShellBinding.Shell == NULL) return EFI_UNSUPPORTED;
  // A shell that does not keep the record (another image's) answers as before.
  EnvReadStatus = EFI_NOT_FOUND;
  *Value = ShellBinding.Shell->GetEnv(Name);
  if (*Value != NULL) return EFI_SUCCESS;
  return EFI_ERROR(EnvReadStatus) ? EnvReadStatus : EFI_NOT_FOUND;
}

[[nodiscard]] EFI_STATUS ShellEnvSet(const CHAR16 *Name, const CHAR16 *Value, BOOLEAN Volatile) {
  if (ShellBinding.Shell == NULL) return EFI_UNSUPPORTED;
  return ShellBinding.Shell->SetEnv(Name, Value, Volatile);
}

const CHAR16 *ShellCwdGet(const CHAR16 *MapName) {
  if (ShellBinding.Shell == NULL) return NULL;
  return ShellBinding.Shell->GetCurDir(MapName);
}

[[nodiscard]] EFI_STATUS ShellCwdRead(const CHAR16 *MapName, const CHAR16 **Value) {
  if (Value == NULL) return EFI_INVALID_PARAMETER;
  *Value = NULL;
  if (ShellBinding.Shell == NULL) return EFI_UNSUPPORTED;
  EnvReadStatus = EFI_NOT_FOUND;
  *Value = ShellBinding.Shell->GetCurDir(MapName);
  if (*Value != NULL) return EFI_SUCCESS;
  return EFI_ERROR(EnvReadStatus) ? EnvReadStatus : EFI_NOT_FOUND;
}

VOID ShellPageBreakSet(BOOLEAN Enable) {
  EFI_SHELL_PROTOCOL *shell = ShellBinding.Shell;
  if (shell == NULL) return;
  if (Enable)
    shell->EnablePageBreak();
  else
    shell->DisablePageBreak();
}

[[nodiscard]] EFI_STATUS ShellExpandFileArg(const CHAR16 *Pattern, UINT64 OpenMode, EFI_SHELL_FILE_INFO **ListHead) {
  if (Pattern == NULL || ListHead == NULL) return EFI_INVALID_PARAMETER;
  EFI_SHELL_PROTOCOL *shell = ShellBinding.Shell;
  if (shell == NULL) return EFI_UNSUPPORTED;
  const BOOLEAN madeHere = *ListHead == NULL;
  if (*ListHead == NULL) {
    auto *head = static_cast<EFI_SHELL_FILE_INFO *>(PoolAllocCleared(sizeof(EFI_SHELL_FILE_INFO)));
    if (head == NULL) return EFI_OUT_OF_RESOURCES;
    head->Link.ForwardLink = head->Link.BackLink = &head->Link;
    *ListHead = head;
  }
  EFI_STATUS status = shell->OpenFileList(Pattern, OpenMode, ListHead);
  EFI_STATUS dedup = shell->RemoveDupInFileList(ListHead);
  if (!EFI_ERROR(status)) status = dedup;
  if (*ListHead != NULL && FileListIsEmpty(*ListHead)) {
    PoolRelease(*ListHead);
    *ListHead = NULL;
  }
  // Memory that ran out is no pattern that matched nothing.
  if (*ListHead == NULL) return status == EFI_OUT_OF_RESOURCES ? status : EFI_NOT_FOUND;
  // A failed expansion hands back no half-made list of its own.
  if (EFI_ERROR(status) && madeHere) (void)ShellExpandedListFree(ListHead);  // the expansion's failure is told
  return status;
}

[[nodiscard]] EFI_STATUS ShellExpandedListFree(EFI_SHELL_FILE_INFO **ListHead) {
  if (ListHead == NULL || *ListHead == NULL) return EFI_INVALID_PARAMETER;
  if (ShellBinding.Shell == NULL) return EFI_UNSUPPORTED;
  // The shell frees the nodes; the head was made here and goes too.
  EFI_STATUS status = ShellBinding.Shell->FreeFileList(ListHead);
  if (!EFI_ERROR(status) && *ListHead != NULL) {
    PoolRelease(*ListHead);
    *ListHead = NULL;
  }
  return status;
}

[[nodiscard]] EFI_STATUS ShellPatternProbe(const CHAR16 *Path) {
  if (Path == NULL) return EFI_INVALID_PARAMETER;
  EFI_SHELL_FILE_INFO *list = NULL;
  EFI_STATUS status = ShellExpandFileArg(Path, EFI_FILE_MODE_READ, &list);
  if (EFI_ERROR(status)) return status;
  (void)ShellExpandedListFree(&list);  // the list was made just above: only frees
  return EFI_SUCCESS;
}
