// mv: moves or renames files and directories within one file system by
// rewriting the name in the file's information, never by copying.

#include "commands/level2/level2_files.h"
#include "strings/level2_strings.h"
#include "support/overwrite_question.h"
#include "support/binding.h"
#include "support/env.h"
#include "support/path.h"
#include "utility/list.h"
#include "utility/memory.h"
#include "utility/pool.h"
#include "utility/string.h"

namespace {

// Moves files by giving them a new path through their file information, so no data is copied and
// source and destination must share a file system. CommandMv expands each source argument into a
// list of open files and hands it to MvFileList, which resolves the destination and passes the
// records to MvOneRecord. There the checks and the overwrite question come before the rename,
// because an existing destination is deleted first. An answer for all files is kept in one reply
// shared by the lists of a command.
ListLink *MvHead(EFI_SHELL_FILE_INFO *List) { return reinterpret_cast<ListLink *>(&List->Link); }

CHAR16 *MvCopy(const CHAR16 *Text) { return static_cast<CHAR16 *>(PoolDuplicate(WStrBytes(Text), Text)); }

// The new name on the volume: the destination's path, with the file's name
// appended when the destination is a directory.
CHAR16 *MvNewName(const CHAR16 *Dest, const CHAR16 *FileName) {
  // The volume name is dropped, as the new name is relative to the volume. "fs0:\docs\" with
  // "a.txt" gives "\docs\a.txt"; "fs0:\b.txt" has no closing backslash, so it is the new name
  // itself and FileName is not used.
  const CHAR16 *colon = WStrFind(Dest, u":");
  const CHAR16 *path = colon != NULL ? colon + 1 : Dest;
  PoolPtr<CHAR16> name(path[0] == u'\\' ? MvCopy(path) : FileCmdJoin(u"\\", path, FALSE));
  if (!name) return NULL;
  UINTN length = WStrLength(name.Get());
  if (length == 0 || name[length - 1] != u'\\') return name.Release();
  if (FileName[0] == u'\\') name[length - 1] = 0;
  return FileCmdJoin(name.Get(), FileName, FALSE);
}

// The source's information with the new name; NULL when out of memory.
EFI_FILE_INFO *MvInfoMake(const EFI_SHELL_FILE_INFO *Record, const CHAR16 *NewName) {
  // Fresh information from the open handle is preferred to what was recorded at expansion. The
  // caller frees the result.
  PoolPtr<EFI_FILE_INFO> current(Record->Handle != NULL ? ShellHandleInfoGet(Record->Handle) : NULL);
  const EFI_FILE_INFO *from = current ? current.Get() : Record->Info;
  if (from == NULL) return NULL;
  UINTN nameBytes = WStrBytes(NewName);
  auto *info = static_cast<EFI_FILE_INFO *>(PoolAllocCleared(SIZE_OF_EFI_FILE_INFO + nameBytes));
  if (info == NULL) return NULL;
  // Size, times and attributes are carried over because setting the information writes them too;
  // the name alone is meant to change.
  MemCopyBytes(info, from, SIZE_OF_EFI_FILE_INFO);
  MemCopyBytes(info->FileName, NewName, nameBytes);
  info->Size = SIZE_OF_EFI_FILE_INFO + nameBytes;
  return info;
}

[[nodiscard]] UINT32 MvRenameStatus(EFI_STATUS Status) {
  switch (Status) {
    case EFI_DEVICE_ERROR: return SHELL_DEVICE_ERROR;
    case EFI_WRITE_PROTECTED: return SHELL_WRITE_PROTECTED;
    case EFI_OUT_OF_RESOURCES: return SHELL_OUT_OF_RESOURCES;
    case EFI_ACCESS_DENIED: return SHELL_ACCESS_DENIED;
    case EFI_SECURITY_VIOLATION: return SHELL_SECURITY_VIOLATION;
    default: return SHELL_INVALID_PARAMETER;
  }
}

enum class MvOverwrite { Go, Skip, Abort };

// Asks about an existing destination. A No stays for the rest of the list
// (*SkipRest); All and Cancel become the command's answer.
MvOverwrite MvOverwriteAsk(AskUserReply **SharedReply, BOOLEAN *SkipRest) {
  AskUserReply reply = AskUserNone;
  // A remembered No counts while there is no shared reply; once there is one, OverwriteQuestionAsk
  // gets to decide again.
  if (*SharedReply == NULL && *SkipRest) {
    reply = AskUserNo;
  } else {
    reply = OverwriteQuestionAsk(STR_FILES_OVERWRITE, Level2StringPackage, SharedReply);
    if (reply == AskUserNo) *SkipRest = TRUE;
  }
  switch (reply) {
    case AskUserYes:
    case AskUserAll: return MvOverwrite::Go;
    case AskUserNo: return MvOverwrite::Skip;
    default: return MvOverwrite::Abort;
  }
}

// Moves one record; SHELL_ABORTED ends the list.
[[nodiscard]] UINT32 MvOneRecord(EFI_SHELL_FILE_INFO *Record, const CHAR16 *Dest, const CHAR16 *Cwd, AskUserReply **SharedReply,
                   BOOLEAN *SkipRest) {
  const EFI_FILE_INFO *known = Record->Info;
  if (!MvMoveCheck(Record->FullName, Cwd, Dest, known != NULL ? known->Attribute : 0)) return SHELL_INVALID_PARAMETER;
  PoolPtr<CHAR16> newName(MvNewName(Dest, Record->FileName));
  PoolPtr<CHAR16> mapRoot(FileCmdMappingRoot(Dest));
  PoolPtr<EFI_FILE_INFO> info(newName ? MvInfoMake(Record, newName.Get()) : NULL);
  if (!newName || !mapRoot || !info) {
    CommandMessage(Level2Group, STR_L2_NO_MEMORY);
    return SHELL_OUT_OF_RESOURCES;
  }
  // The destination's own mapping, not the current one, names the existing file.
  PoolPtr<CHAR16> target(FileCmdJoin(mapRoot.Get(), newName.Get(), TRUE));
  if (!target) {
    CommandMessage(Level2Group, STR_L2_NO_MEMORY);
    return SHELL_OUT_OF_RESOURCES;
  }
  // A file moved onto itself would be deleted by the overwrite below.
  if (FileCmdSameFile(target.Get(), Record->FullName)) {
    CommandMessage(Level2Group, STR_FILES_SAME);
    return SHELL_INVALID_PARAMETER;
  }
  // Printed before the record's own status is looked at, so that an error message follows the name
  // of the file it concerns.
  CommandMessage(Level2Group, STR_MV_MOVING, Record->FullName, newName.Get());
  if (EFI_ERROR(Record->Status) || Record->Handle == NULL) {
    EFI_STATUS status = EFI_ERROR(Record->Status) ? Record->Status : EFI_ACCESS_DENIED;
    CommandMessage(Level2Group, STR_L2_ERROR_STATUS, status);
    return MvRenameStatus(status);
  }

  // Opened for reading first, so that a read-only file is noticed as well. The handle is closed
  // before the question, and the file is opened again with write access for the deletion.
  SHELL_FILE_HANDLE existing = NULL;
  if (!EFI_ERROR(ShellBinding.Shell->OpenFileByName(target.Get(), &existing, EFI_FILE_MODE_READ)) &&
      existing != NULL) {
    (void)ShellHandleClose(&existing);
    switch (MvOverwriteAsk(SharedReply, SkipRest)) {
      case MvOverwrite::Skip: return SHELL_SUCCESS;
      case MvOverwrite::Abort: return SHELL_ABORTED;
      case MvOverwrite::Go: break;
    }
    existing = NULL;
    if (!EFI_ERROR(ShellBinding.Shell->OpenFileByName(target.Get(), &existing,
                                                      EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE)))
      (void)ShellHandleDelete(&existing);  // a file that stays makes the rename fail, which reports it
  }

  // This is the move itself. It comes last, since a file already at the target would make it fail.
  EFI_STATUS status = ShellHandleInfoSet(Record->Handle, info.Get());
  if (EFI_ERROR(status)) {
    CommandMessage(Level2Group, STR_L2_ERROR_STATUS, status);
    return MvRenameStatus(status);
  }
  CommandMessage(Level2Group, STR_FILES_OK);
  return SHELL_SUCCESS;
}

// Expands one source argument into a new list; NULL (message printed) when nothing matches.
EFI_SHELL_FILE_INFO *MvExpand(const CHAR16 *Source) {
  // Read and write access is asked for because the rename goes through the handles opened here.
  // The caller frees the list with ShellExpandedListFree.
  PoolPtr<CHAR16> pattern(MvCopy(Source));
  EFI_SHELL_FILE_INFO *list = NULL;
  if (!pattern || EFI_ERROR(ShellExpandFileArg(pattern.Get(), EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, &list)) ||
      list == NULL) {
    if (list != NULL) (void)ShellExpandedListFree(&list);
    CommandMessage(Level2Group, STR_L2_FILE_NOT_FOUND, Source);
    return NULL;
  }
  return list;
}

}  // namespace

// On success *DestPath is a full path that the caller owns; on failure it is NULL. An existing
// destination must be a single directory, while one that matches nothing is taken as a new name.
[[nodiscard]] UINT32 MvDestResolve(const CHAR16 *DestArg, CHAR16 **DestPath, const CHAR16 *Cwd) {
  *DestPath = NULL;
  if (DestArg[0] == u'\\') {
    if (Cwd == NULL) {
      CommandMessage(Level2Group, STR_L2_NO_CWD);
      return SHELL_INVALID_PARAMETER;
    }
  }
  if (WStrCompare(DestArg, u"\\") == 0) {
    *DestPath = FileCmdMappingRoot(Cwd);
    return *DestPath != NULL ? SHELL_SUCCESS : SHELL_OUT_OF_RESOURCES;
  }
  PoolPtr<CHAR16> pattern(MvCopy(DestArg));
  if (!pattern) return SHELL_OUT_OF_RESOURCES;
  EFI_SHELL_FILE_INFO *matches = NULL;
  if (EFI_ERROR(ShellExpandFileArg(pattern.Get(), EFI_FILE_MODE_READ, &matches)) || matches == NULL) {
    if (matches != NULL) (void)ShellExpandedListFree(&matches);
    // A destination with a mapping name stands as typed. Others need the current directory: "\new"
    // goes below the root of its mapping, "new" below the directory itself.
    if (WStrFind(DestArg, u":") != NULL) {
      *DestPath = MvCopy(DestArg);
    } else if (Cwd == NULL) {
      CommandMessage(Level2Group, STR_L2_NO_CWD);
      return SHELL_INVALID_PARAMETER;
    } else if (DestArg[0] == u'\\') {
      // A path from the root keeps every element of it.
      PoolPtr<CHAR16> root(FileCmdMappingRoot(Cwd));
      *DestPath = root ? FileCmdJoin(root.Get(), DestArg, TRUE) : NULL;
    } else {
      *DestPath = FileCmdJoin(Cwd, DestArg, TRUE);
    }
    return *DestPath != NULL ? SHELL_SUCCESS : SHELL_OUT_OF_RESOURCES;
  }
  UINT32 result = SHELL_SUCCESS;
  ListLink *first = ListFirst(MvHead(matches));
  auto *match = reinterpret_cast<EFI_SHELL_FILE_INFO *>(first);
  if (!ListIsLast(MvHead(matches), first)) {
    CommandMessage(Level2Group, STR_FILES_DEST_AMBIGUOUS, DestArg);
    result = SHELL_INVALID_PARAMETER;
  } else if (EFI_ERROR(ShellDirProbe(match->FullName))) {
    CommandMessage(Level2Group, STR_MV_DEST_FILE, DestArg);
    result = SHELL_INVALID_PARAMETER;
  } else {
    *DestPath = FileCmdJoin(match->FullName, u"", TRUE);
    if (*DestPath == NULL) result = SHELL_OUT_OF_RESOURCES;
  }
  (void)ShellExpandedListFree(&matches);
  return result;
}

// Prints the reason for a refusal itself, so callers just return. With the current directory
// fs0:\a\b, moving fs0:\a is refused, since the shell would be left in a place that is gone.
BOOLEAN MvMoveCheck(const CHAR16 *SourceFullName, const CHAR16 *Cwd, const CHAR16 *DestPath, UINT64 Attribute) {
  // By what the names open: another mapping name of the volume, or "sub." for
  // "sub", must not move the current directory or a directory into itself.
  if (Cwd != NULL && FileCmdInside(Cwd, SourceFullName)) {
    CommandMessage(Level2Group, STR_MV_CWD);
    return FALSE;
  }
  // This sees the destination before a file name is added. MvOneRecord compares again with the
  // finished target, which catches a file moved into the directory it is already in.
  if ((Attribute & EFI_FILE_DIRECTORY) == 0 && FileCmdSameFile(DestPath, SourceFullName)) {
    CommandMessage(Level2Group, STR_FILES_SAME);
    return FALSE;
  }
  if (FileCmdInside(DestPath, SourceFullName)) {
    CommandMessage(Level2Group, STR_MV_INTO_SELF);
    return FALSE;
  }
  if ((Attribute & EFI_FILE_READ_ONLY) != 0) {
    CommandMessage(Level2Group, STR_MV_READ_ONLY);
    return FALSE;
  }
  const CHAR16 *sourceColon = WStrFind(SourceFullName, u":");
  const CHAR16 *destColon = WStrFind(DestPath, u":");
  if (sourceColon != NULL && destColon != NULL) {
    PoolPtr<CHAR16> sourceMap(FileCmdMappingRoot(SourceFullName));
    PoolPtr<CHAR16> destMap(FileCmdMappingRoot(DestPath));
    if (!sourceMap || !destMap) {
      CommandMessage(Level2Group, STR_L2_NO_MEMORY);
      return FALSE;
    }
    if (!FileCmdSameName(sourceMap.Get(), destMap.Get())) {
      CommandMessage(Level2Group, STR_MV_FILE_SYSTEMS);
      return FALSE;
    }
  }
  return TRUE;
}

// The destination is resolved again for each list, so an earlier move can change its meaning: in
// "mv a b c" with no c, a file a becomes c, and b is then refused because c is a file.
[[nodiscard]] UINT32 MvFileList(EFI_SHELL_FILE_INFO *FileList, AskUserReply **SharedReply, const CHAR16 *DestArg) {
  const CHAR16 *cwd = ShellCwdGet(NULL);
  CHAR16 *resolved = NULL;
  UINT32 result = MvDestResolve(DestArg, &resolved, cwd);
  if (result != SHELL_SUCCESS) return result;
  PoolPtr<CHAR16> dest(PathNormalize(resolved));
  // Starts afresh with each source argument, so a No does not carry over to the next one.
  BOOLEAN skipRest = FALSE;
  ListLink *head = MvHead(FileList);
  for (ListLink *link = ListFirst(head); !ListIsHead(head, link) && !ShellBreakRequested();
       link = ListNext(head, link)) {
    // The cast relies on Link being the first member of the record.
    auto *record = reinterpret_cast<EFI_SHELL_FILE_INFO *>(link);
    if (PathIsDotEntry(record->FileName)) continue;
    UINT32 moved = MvOneRecord(record, dest.Get(), cwd, SharedReply, &skipRest);
    if (moved == SHELL_ABORTED) return SHELL_ABORTED;
    // A failed record does not stop the others; the first failure is what is returned.
    if (result == SHELL_SUCCESS) result = moved;
  }
  return result;
}

[[nodiscard]] UINT32 CommandMv(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  if (!FileCmdStart(EmptyParamTable, &params, &result)) return result;

  UINTN count = params.Count();
  if (count < 2) {
    CommandMessage(Level2Group, STR_L2_TOO_FEW);
    return SHELL_INVALID_PARAMETER;
  }
  AskUserReply *shared = NULL;
  if (count == 2) {
    const CHAR16 *cwd = ShellCwdGet(NULL);
    if (cwd == NULL) {
      CommandMessage(Level2Group, STR_L2_NO_CWD);
      return SHELL_INVALID_PARAMETER;
    }
    EFI_SHELL_FILE_INFO *list = MvExpand(params.Positional(1));
    if (list == NULL) return SHELL_NOT_FOUND;
    result = MvFileList(list, &shared, cwd);
    (void)ShellExpandedListFree(&list);
  } else {
    const CHAR16 *dest = params.Positional(count - 1);
    for (UINTN index = 1; index < count - 1 && !ShellBreakRequested(); ++index) {
      EFI_SHELL_FILE_INFO *list = MvExpand(params.Positional(index));
      if (list == NULL) {
        if (result == SHELL_SUCCESS) result = SHELL_NOT_FOUND;
        continue;
      }
      UINT32 moved = MvFileList(list, &shared, dest);
      if (result == SHELL_SUCCESS) result = moved;
      // A failure to free the list is reported just when nothing went wrong before it, so it does
      // not hide an earlier error.
      EFI_STATUS freed = ShellExpandedListFree(&list);
      if (EFI_ERROR(freed) && result == SHELL_SUCCESS) {
        CommandMessage(Level2Group, STR_FILES_FILE_ERROR, params.Positional(index), EFI_ACCESS_DENIED);
        result = SHELL_ACCESS_DENIED;
      }
      if (moved == SHELL_ABORTED) break;
    }
  }
  // Freed after the last list, because All or Cancel has to hold across the source arguments.
  if (shared != NULL) PoolRelease(shared);
  return ShellBreakRequested() ? SHELL_ABORTED : result;
}
