// rm: deletes files and, after asking, whole directory trees. Mapping roots
// and the directories that hold the current directory are never deleted.

#include "commands/level2/level2_files.h"
#include "strings/level2_strings.h"
#include "support/binding.h"
#include "support/env.h"
#include "utility/file.h"
#include "utility/list.h"
#include "utility/pool.h"
#include "utility/string.h"

namespace {

constexpr ParamTableRow RmParams[] = {
    {u"-q", ParamRowFlag},
    {NULL, ParamRowEnd},
};

ListLink *RmHead(EFI_SHELL_FILE_INFO *List) { return reinterpret_cast<ListLink *>(&List->Link); }

UINT64 RmAttributes(const EFI_SHELL_FILE_INFO *Node) {
  if (Node->Info != NULL) return Node->Info->Attribute;
  PoolPtr<EFI_FILE_INFO> info(Node->Handle != NULL ? ShellHandleInfoGet(Node->Handle) : NULL);
  return info ? info->Attribute : 0;
}

// The full name of Node's children: the parent's own name, so that they are
// found on the parent's mapping whatever the current one is.
BOOLEAN RmChildName(const EFI_SHELL_FILE_INFO *Parent, EFI_SHELL_FILE_INFO *Child) {
  CHAR16 *name = FileCmdJoin(Parent->FullName, Child->FileName, TRUE);
  if (name == NULL) return FALSE;
  if (Child->FullName != NULL) PoolRelease(const_cast<CHAR16 *>(Child->FullName));
  Child->FullName = name;
  return TRUE;
}

// Deletes every child of a directory, depth first; the first failure ends it.
[[nodiscard]] UINT32 RmChildrenDelete(EFI_SHELL_FILE_INFO *Node, BOOLEAN Quiet) {
  EFI_SHELL_PROTOCOL *shell = ShellBinding.Shell;
  EFI_SHELL_FILE_INFO *children = NULL;
  EFI_STATUS status = shell->FindFilesInDir(Node->Handle, &children);
  UINT32 result = EFI_ERROR(status) ? SHELL_DEVICE_ERROR : SHELL_SUCCESS;
  if (children == NULL) return result;
  ListLink *head = RmHead(children);
  for (ListLink *link = ListFirst(head); result == SHELL_SUCCESS && !ListIsHead(head, link);
       link = ListNext(head, link)) {
    // CTRL-C stops a long tree between two children; the directory stays.
    if (ShellBreakRequested()) {
      result = SHELL_ABORTED;
      break;
    }
    auto *child = reinterpret_cast<EFI_SHELL_FILE_INFO *>(link);
    if (PathIsDotEntry(child->FileName)) continue;
    if (!RmChildName(Node, child)) {
      result = SHELL_OUT_OF_RESOURCES;
      break;
    }
    child->Handle = NULL;
    child->Status = shell->OpenFileByName(child->FullName, &child->Handle, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE);
    // A read-only child does not open for writing; it is reported as read-only below.
    if (EFI_ERROR(child->Status) && (RmAttributes(child) & EFI_FILE_READ_ONLY) == 0) {
      child->Handle = NULL;
      CommandMessage(Level2Group, STR_RM_NO_OPEN, child->Status);
      result = SHELL_ACCESS_DENIED;
      break;
    }
    result = RmTreeDelete(child, Quiet);
  }
  (void)shell->FreeFileList(&children);
  PoolRelease(children);
  return result;
}

}  // namespace

BOOLEAN DirEmptyTest(SHELL_FILE_HANDLE DirHandle) {
  EFI_FILE_INFO *info = NULL;
  // A directory that cannot be read is not taken for an empty one.
  if (EFI_ERROR(DirReadFirst(DirHandle, &info)) || info == NULL) return FALSE;
  BOOLEAN noMore = FALSE;
  EFI_STATUS status = EFI_SUCCESS;
  while (!noMore && info->FileName[0] != 0) {
    if (!PathIsDotEntry(info->FileName)) {
      PoolRelease(info);
      return FALSE;
    }
    status = DirReadNext(DirHandle, info, &noMore);
    if (EFI_ERROR(status)) break;
  }
  if (!noMore) PoolRelease(info);
  return !EFI_ERROR(status);
}

BOOLEAN RmTargetCheck(const EFI_SHELL_FILE_INFO *, const EFI_SHELL_FILE_INFO *Node, const ParsedArgList *) {
  if (Node == NULL || Node->FullName == NULL) return FALSE;
  const CHAR16 *colon = WStrFind(Node->FullName, u":");
  // A root ("fs0:", "fs0:\"), or a name not tied to a mapping.
  if (colon == NULL || WStrLength(colon) <= 2) return FALSE;
  const CHAR16 *cwd = ShellCwdGet(NULL);
  if (cwd == NULL) return TRUE;
  // Compared as text, not as a pattern: "[" or "?" in a name must not slip past.
  if (FileCmdHasPrefix(cwd, Node->FullName)) return FALSE;
  const CHAR16 *cwdRest = NULL, *targetRest = NULL;
  if (FileCmdSameVolume(cwd, Node->FullName, &cwdRest, &targetRest) && FileCmdHasPrefix(cwdRest, targetRest))
    return FALSE;
  return TRUE;
}

[[nodiscard]] UINT32 RmTreeDelete(EFI_SHELL_FILE_INFO *Node, BOOLEAN Quiet) {
  UINT64 attributes = RmAttributes(Node);
  if ((attributes & EFI_FILE_READ_ONLY) != 0) {
    CommandMessage(Level2Group, STR_RM_READ_ONLY, Node->FullName);
    return SHELL_ACCESS_DENIED;
  }
  if ((attributes & EFI_FILE_DIRECTORY) != 0 && !DirEmptyTest(Node->Handle)) {
    if (!Quiet) {
      CommandMessage(Level2Group, STR_RM_SUBTREE, Node->FullName);
      VOID *cell = NULL;
      EFI_STATUS asked = ShellAskUser(AskUserYesNo, NULL, &cell);
      BOOLEAN yes = !EFI_ERROR(asked) && cell != NULL && *static_cast<AskUserReply *>(cell) == AskUserYes;
      if (cell != NULL) PoolRelease(cell);
      if (!yes) return SHELL_ABORTED;
    }
    UINT32 result = RmChildrenDelete(Node, Quiet);
    if (result != SHELL_SUCCESS) return result;
  }
  if (PathIsDotEntry(Node->FileName)) return SHELL_SUCCESS;
  CommandMessage(Level2Group, STR_RM_DELETING, Node->FullName);
  EFI_STATUS status = ShellBinding.Shell->DeleteFile(Node->Handle);
  Node->Handle = NULL;
  // EFI_WARN_DELETE_FAILURE: the handle is closed but the file is still there.
  if (status != EFI_SUCCESS) {
    CommandMessage(Level2Group, STR_RM_ERROR, status);
    return SHELL_ACCESS_DENIED;
  }
  CommandMessage(Level2Group, STR_RM_DELETED);
  return SHELL_SUCCESS;
}

[[nodiscard]] UINT32 CommandRm(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  if (!FileCmdStart(RmParams, &params, &result)) return result;

  if (params.Count() < 2) {
    CommandMessage(Level2Group, STR_L2_TOO_FEW);
    return SHELL_INVALID_PARAMETER;
  }
  EFI_SHELL_FILE_INFO *list = NULL;
  for (UINTN index = 1; index < params.Count(); ++index) {
    const CHAR16 *pattern = params.Positional(index);
    if (EFI_ERROR(ShellExpandFileArg(pattern, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, &list)) || list == NULL) {
      CommandMessage(Level2Group, STR_L2_FILE_NOT_FOUND, params.Positional(index));
      if (list != NULL) (void)ShellExpandedListFree(&list);
      return SHELL_NOT_FOUND;
    }
  }

  BOOLEAN quiet = params.Has(u"-q");
  ListLink *head = RmHead(list);
  for (ListLink *link = ListFirst(head); !ListIsHead(head, link) && !ShellBreakRequested();
       link = ListNext(head, link)) {
    auto *node = reinterpret_cast<EFI_SHELL_FILE_INFO *>(link);
    if (PathIsDotEntry(node->FileName)) continue;
    if (EFI_ERROR(node->Status) && (RmAttributes(node) & EFI_FILE_READ_ONLY) == 0) {
      CommandMessage(Level2Group, STR_RM_NO_OPEN, node->Status);
      result = SHELL_ACCESS_DENIED;
      break;
    }
    if (!RmTargetCheck(list, node, params.List)) {
      CommandMessage(Level2Group, STR_RM_INVALID, node->FullName);
      result = SHELL_INVALID_PARAMETER;
      break;
    }
    UINT32 deleted = RmTreeDelete(node, quiet);
    if (result == SHELL_SUCCESS) result = deleted;
  }
  (void)ShellExpandedListFree(&list);
  return ShellBreakRequested() ? SHELL_ABORTED : result;
}
