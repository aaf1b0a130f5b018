// touch: sets the time stamps of files (and with -r of everything below
// directories) to the present time.

#include "commands/level3/level3.h"
#include "strings/level3_strings.h"
#include "support/binding.h"
#include "support/file_names.h"
#include "support/registry.h"
#include "utility/file.h"
#include "utility/library.h"
#include "utility/list.h"
#include "utility/pool.h"
#include "utility/status.h"
#include "utility/string.h"

namespace {

constexpr ParamTableRow TouchParams[] = {
    {u"-r", ParamRowFlag},
    {NULL, ParamRowEnd},
};

BOOLEAN TouchSameMinute(const EFI_TIME &A, const EFI_TIME &B) {
  return A.Year == B.Year && A.Month == B.Month && A.Day == B.Day && A.Hour == B.Hour && A.Minute == B.Minute;
}

// Touches every entry of a directory's list; stops at the first failure.
[[nodiscard]] EFI_STATUS TouchDirEntries(EFI_SHELL_FILE_INFO *List, EFI_STATUS Result) {
  EFI_SHELL_PROTOCOL *shell = ShellBinding.Shell;
  ListLink *head = reinterpret_cast<ListLink *>(&List->Link);
  for (ListLink *node = ListFirst(head); !ListIsHead(head, node) && !EFI_ERROR(Result);
       node = ListNext(head, node)) {
    auto *entry = reinterpret_cast<EFI_SHELL_FILE_INFO *>(node);
    if (PathIsDotEntry(entry->FileName)) continue;
    EFI_STATUS opened = shell->OpenFileByName(entry->FullName, &entry->Handle, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE);
    if (EFI_ERROR(opened)) {
      CommandMessage(Level3Group, STR_L3_FILE_WONT_OPEN, entry->FullName, opened);
      entry->Handle = NULL;
      Result = EFI_ACCESS_DENIED;
      continue;
    }
    Result = TouchFileTree(entry->FullName, entry->Handle, TRUE);
    (void)shell->CloseFile(entry->Handle);  // the times are written by SetFileInfo already
    entry->Handle = NULL;
  }
  return Result;
}

[[nodiscard]] UINT32 TouchOneList(EFI_SHELL_FILE_INFO *List, BOOLEAN Recursive, UINT32 Status, Level3BreakWatch *Break) {
  ListLink *head = reinterpret_cast<ListLink *>(&List->Link);
  for (ListLink *node = ListFirst(head); !ListIsHead(head, node) && !Break->Requested();
       node = ListNext(head, node)) {
    auto *file = reinterpret_cast<EFI_SHELL_FILE_INFO *>(node);
    if (EFI_ERROR(file->Status)) {
      CommandMessage(Level3Group, STR_L3_FILE_WONT_OPEN, file->FileName, file->Status);
      Status = SHELL_NOT_FOUND;
      continue;
    }
    EFI_STATUS touched = TouchFileTree(file->FullName, file->Handle, Recursive);
    if (touched == EFI_ACCESS_DENIED || touched == EFI_UNSUPPORTED) {
      // Already reported by the tree walk; still a failure of the command.
      Status = touched == EFI_ACCESS_DENIED ? SHELL_ACCESS_DENIED : SHELL_UNSUPPORTED;
    } else if (EFI_ERROR(touched)) {
      CommandMessage(Level3Group, STR_L3_FILE_WONT_OPEN, file->FileName, touched);
      Status = SHELL_NOT_FOUND;
    }
  }
  return Status;
}

}  // namespace

[[nodiscard]] EFI_STATUS TouchOneFile(SHELL_FILE_HANDLE Handle) {
  PoolPtr<EFI_FILE_INFO> info(ShellHandleInfoGet(Handle));
  if (!info) return EFI_DEVICE_ERROR;
  if ((info->Attribute & EFI_FILE_READ_ONLY) != 0) return EFI_ACCESS_DENIED;
  const EFI_TIME before = info->ModificationTime;
  // Without a clock the old time stays and the touch still marks the access.
  (void)LibSystemTable->RuntimeServices->GetTime(&info->ModificationTime, NULL);
  info->LastAccessTime = info->ModificationTime;
  RETURN_IF_ERROR(ShellHandleInfoSet(Handle, info.Get()));
  // Some firmware (U-Boot's FAT) reports success and keeps the old time. Only
  // a change of a minute or more is looked for: volumes round the seconds.
  if (!TouchSameMinute(before, info->ModificationTime)) {
    PoolPtr<EFI_FILE_INFO> after(ShellHandleInfoGet(Handle));
    if (after && TouchSameMinute(after->ModificationTime, before) && after->ModificationTime.Second == before.Second)
      return EFI_UNSUPPORTED;
  }
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS TouchFileTree(const CHAR16 *Name, SHELL_FILE_HANDLE Handle, BOOLEAN Recursive) {
  EFI_STATUS status = TouchOneFile(Handle);
  if (EFI_ERROR(status)) {
    CommandMessage(Level3Group, STR_L3_FILE_WONT_OPEN, Name, status);
    return status;
  }
  if (!Recursive || RawFileIsDirectory(Handle) != EFI_SUCCESS) return EFI_SUCCESS;

  EFI_SHELL_PROTOCOL *shell = ShellBinding.Shell;
  EFI_SHELL_FILE_INFO *list = NULL;
  EFI_STATUS result = EFI_SUCCESS;
  if (EFI_ERROR(shell->FindFilesInDir(Handle, &list))) result = EFI_INVALID_PARAMETER;
  if (list != NULL) {
    result = TouchDirEntries(list, result);
    if (EFI_ERROR(shell->FreeFileList(&list))) result = EFI_INVALID_PARAMETER;
    // The nodes are gone; the head is ours.
    PoolRelease(list);
  }
  return result;
}

[[nodiscard]] UINT32 CommandTouch(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  if (!CommandStart(Level3Group, TouchParams, FALSE, &params, &result)) return result;
  if (params.Positional(1) == NULL) {
    CommandMessage(Level3Group, STR_L3_TOO_FEW);
    return SHELL_INVALID_PARAMETER;
  }

  const BOOLEAN recursive = params.Has(u"-r");
  return Level3FileArgsEach(params, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, STR_L3_ARG_INCORRECT,
                            STR_L3_FILE_NOT_FOUND,
                            [recursive](EFI_SHELL_FILE_INFO *List, UINT32 Result, Level3BreakWatch *Break) {
                              return TouchOneList(List, recursive, Result, Break);
                            });
}
