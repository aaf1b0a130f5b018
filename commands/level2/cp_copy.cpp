// cp's copy: resolving the destination, the checks on every source, and the
// copy of one file or one directory tree.

#include "commands/level2/level2_files.h"
#include "strings/level2_strings.h"
#include "support/overwrite_question.h"
#include "support/binding.h"
#include "support/env.h"
#include "support/path.h"
#include "utility/list.h"
#include "utility/pool.h"
#include "utility/string.h"

namespace {

ListLink *CpHead(EFI_SHELL_FILE_INFO *List) { return reinterpret_cast<ListLink *>(&List->Link); }

UINTN CpNodeCount(EFI_SHELL_FILE_INFO *List) {
  UINTN count = 0;
  for (ListLink *node = ListFirst(CpHead(List)); !ListIsHead(CpHead(List), node); node = ListNext(CpHead(List), node))
    ++count;
  return count;
}

BOOLEAN CpIsDirectory(const EFI_SHELL_FILE_INFO *Node) {
  if (Node->Info != NULL) return (Node->Info->Attribute & EFI_FILE_DIRECTORY) != 0;
  return !EFI_ERROR(ShellDirProbe(Node->FullName));
}

BOOLEAN CpHasColon(const CHAR16 *Path) { return WStrFind(Path, u":") != NULL; }

// The mapping root of the current directory followed by Path without its first "\".
CHAR16 *CpFromCurrentRoot(const CHAR16 *Cwd, const CHAR16 *Path) {
  PoolPtr<CHAR16> root(FileCmdMappingRoot(Cwd));
  if (!root) return NULL;
  return FileCmdJoin(root.Get(), Path, TRUE);
}

// Where one node goes. NULL: no memory, or a relative name without a current directory.
CHAR16 *CpDestinationPath(const CHAR16 *Dest, const CHAR16 *Cwd, const EFI_SHELL_FILE_INFO *Node, BOOLEAN AsFile) {
  PoolPtr<CHAR16> directory;
  if (CpHasColon(Dest)) {
    directory.Reset(static_cast<CHAR16 *>(PoolDuplicate(WStrBytes(Dest), Dest)));
  } else if (Cwd == NULL) {
    return NULL;
  } else if (Dest[0] == u'\\') {
    // A name from the root is taken from the root of the current mapping.
    directory.Reset(CpFromCurrentRoot(Cwd, Dest));
  } else {
    directory.Reset(FileCmdJoin(Cwd, Dest, TRUE));
  }
  if (!directory || AsFile) return directory.Release();
  return FileCmdJoin(directory.Get(), Node->FileName, TRUE);
}

// An existing file is cut to nothing first, so that no tail of it survives the copy.
[[nodiscard]] EFI_STATUS CpOpenTarget(const CHAR16 *Dest, SHELL_FILE_HANDLE *Handle) {
  if (!EFI_ERROR(ShellBinding.Shell->OpenFileByName(Dest, Handle, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE))) {
    PoolPtr<EFI_FILE_INFO> info(ShellHandleInfoGet(*Handle));
    EFI_STATUS status = EFI_DEVICE_ERROR;
    if (info) {
      info->FileSize = 0;
      status = ShellHandleInfoSet(*Handle, info.Get());
    }
    if (EFI_ERROR(status)) (void)ShellHandleClose(Handle);
    return status;
  }
  *Handle = NULL;
  EFI_STATUS status =
      ShellHandleOpen(Dest, Handle, EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0);
  return EFI_ERROR(status) ? EFI_ACCESS_DENIED : status;
}

// Moves every byte; the first failing read or write (or a short write) ends it.
[[nodiscard]] EFI_STATUS CpFileData(SHELL_FILE_HANDLE From, SHELL_FILE_HANDLE To) {
  UINTN chunk = CpChunkBytes;
  PoolPtr<UINT8> buffer(static_cast<UINT8 *>(PoolAlloc(chunk)));
  if (!buffer) {
    chunk = CpFallbackChunkBytes;
    buffer.Reset(static_cast<UINT8 *>(PoolAlloc(chunk)));
  }
  if (!buffer) return EFI_OUT_OF_RESOURCES;
  for (;;) {
    // A long copy stops at CTRL-C; the source is only read.
    if (ShellBreakRequested()) return EFI_ABORTED;
    UINTN read = chunk;
    EFI_STATUS status = ShellHandleRead(From, &read, buffer.Get());
    if (EFI_ERROR(status)) return status;
    if (read > chunk) return EFI_DEVICE_ERROR;
    if (read > 0) {
      UINTN written = read;
      status = ShellHandleWrite(To, &written, buffer.Get());
      if (EFI_ERROR(status)) return status;
      if (written != read) return EFI_VOLUME_FULL;
    }
    if (read < chunk) return EFI_SUCCESS;
  }
}

[[nodiscard]] UINT32 CpOneDirectory(const CHAR16 *Source, const CHAR16 *Dest, AskUserReply **Answer, BOOLEAN Quiet) {
  SHELL_FILE_HANDLE handle = NULL;
  if (EFI_ERROR(ShellHandleNewDir(Dest, &handle))) return SHELL_ACCESS_DENIED;
  (void)ShellHandleClose(&handle);  // the directory exists once created
  PoolPtr<CHAR16> pattern(FileCmdJoin(Source, u"*", TRUE));
  PoolPtr<CHAR16> inner(FileCmdJoin(Dest, u"", TRUE));
  if (!pattern || !inner) return SHELL_OUT_OF_RESOURCES;
  EFI_SHELL_FILE_INFO *children = NULL;
  EFI_STATUS expanded = ShellExpandFileArg(pattern.Get(), EFI_FILE_MODE_READ, &children);
  if (EFI_ERROR(expanded)) {
    if (children != NULL) (void)ShellExpandedListFree(&children);
    // An empty directory (one without even "." and "..") has nothing to copy;
    // one whose files could not be listed for want of memory has.
    return expanded == EFI_OUT_OF_RESOURCES ? FileCmdNoMemory() : SHELL_SUCCESS;
  }
  UINT32 result = CpCopyList(children, inner.Get(), Quiet, TRUE, Answer);
  (void)ShellExpandedListFree(&children);
  return result;
}

}  // namespace

[[nodiscard]] UINT32 CpOneFile(const CHAR16 *Source, const CHAR16 *Dest, AskUserReply **Answer, BOOLEAN Quiet) {
  if (WStrCompare(Source, Dest) == 0) return SHELL_SUCCESS;

  SHELL_FILE_HANDLE probe = NULL;
  EFI_STATUS there = ShellBinding.Shell->OpenFileByName(Dest, &probe, EFI_FILE_MODE_READ);
  // Not known to be there is not known to be absent: nothing is overwritten unasked.
  if (there == EFI_OUT_OF_RESOURCES) return FileCmdNoMemory();
  if (!EFI_ERROR(there) && probe != NULL) {
    (void)ShellHandleClose(&probe);
    if (!Quiet) {
      switch (OverwriteQuestionAsk(STR_FILES_OVERWRITE, Level2StringPackage, Answer)) {
        case AskUserYes:
        case AskUserAll: break;
        case AskUserNo: return SHELL_SUCCESS;
        default: return SHELL_ABORTED;
      }
    }
  }

  EFI_STATUS sourceProbe = ShellDirProbe(Source);
  if (sourceProbe == EFI_OUT_OF_RESOURCES) return FileCmdNoMemory();
  if (!EFI_ERROR(sourceProbe)) return CpOneDirectory(Source, Dest, Answer, Quiet);

  // The source opens before the destination is touched.
  SHELL_FILE_HANDLE from = NULL, to = NULL;
  EFI_STATUS status = ShellBinding.Shell->OpenFileByName(Source, &from, EFI_FILE_MODE_READ);
  if (EFI_ERROR(status)) {
    CommandMessage(Level2Group, STR_FILES_FILE_ERROR, Source, status);
    return FileCmdShellStatus(status);
  }
  status = CpOpenTarget(Dest, &to);
  if (EFI_ERROR(status)) {
    (void)ShellHandleClose(&from);
    CommandMessage(Level2Group, STR_FILES_FILE_ERROR, Dest, status);
    return FileCmdShellStatus(status);
  }
  status = CpFileData(from, to);
  (void)ShellHandleClose(&from);
  EFI_STATUS closed = ShellHandleClose(&to);
  if (status == EFI_ABORTED) return SHELL_ABORTED;  // the user stopped it: nothing failed
  if (!EFI_ERROR(status) && EFI_ERROR(closed)) status = closed;
  if (EFI_ERROR(status)) {
    CommandMessage(Level2Group, STR_FILES_FILE_ERROR, Dest, status);
    return FileCmdShellStatus(status);
  }
  return SHELL_SUCCESS;
}

[[nodiscard]] UINT32 CpCopyList(EFI_SHELL_FILE_INFO *FileList, const CHAR16 *Dest, BOOLEAN Quiet, BOOLEAN Recursive,
                  AskUserReply **Answer) {
  const CHAR16 *cwd = NULL;
  if (ShellCwdRead(NULL, &cwd) == EFI_OUT_OF_RESOURCES) return FileCmdNoMemory();
  if (!CpHasColon(Dest) && cwd == NULL) {
    CommandMessage(Level2Group, STR_L2_NO_CWD);
    return SHELL_INVALID_PARAMETER;
  }
  EFI_STATUS destProbe = ShellDirProbe(Dest);
  if (destProbe == EFI_OUT_OF_RESOURCES) return FileCmdNoMemory();
  BOOLEAN destIsDirectory = !EFI_ERROR(destProbe);
  UINTN count = CpNodeCount(FileList);
  if (!destIsDirectory && count > 1) {
    CommandMessage(Level2Group, STR_FILES_NOT_DIR, Dest);
    return SHELL_INVALID_PARAMETER;
  }

  ListLink *head = CpHead(FileList);
  for (ListLink *link = ListFirst(head); !ListIsHead(head, link); link = ListNext(head, link)) {
    auto *node = reinterpret_cast<EFI_SHELL_FILE_INFO *>(link);
    if (PathIsDotEntry(node->FileName) || !CpIsDirectory(node)) continue;
    if (!Recursive) {
      CommandMessage(Level2Group, STR_CP_NEEDS_R);
      return SHELL_INVALID_PARAMETER;
    }
    if (!destIsDirectory) {
      CommandMessage(Level2Group, STR_FILES_NOT_DIR, Dest);
      return SHELL_INVALID_PARAMETER;
    }
  }

  AskUserReply *shared = NULL;
  AskUserReply **answer = Answer != NULL ? Answer : &shared;
  UINT32 result = SHELL_SUCCESS;
  for (ListLink *link = ListFirst(head); !ListIsHead(head, link); link = ListNext(head, link)) {
    // A break between two files ends the copy as one inside a file does.
    if (ShellBreakRequested()) {
      result = SHELL_ABORTED;
      break;
    }
    auto *node = reinterpret_cast<EFI_SHELL_FILE_INFO *>(link);
    if (PathIsDotEntry(node->FileName)) continue;
    PoolPtr<CHAR16> target(CpDestinationPath(Dest, cwd, node, count == 1 && !destIsDirectory));
    if (!target) {
      result = FileCmdNoMemory();
      break;
    }
    PathNormalize(target.Get());
    if (EFI_ERROR(PathParentsVerify(target.Get()))) {
      CommandMessage(Level2Group, STR_CP_NO_PATH);
      result = SHELL_DEVICE_ERROR;
      break;
    }
    BOOLEAN sourceIsDirectory = CpIsDirectory(node);
    if (sourceIsDirectory && !EFI_ERROR(ShellDirProbe(target.Get())) &&
        FileCmdHasPrefix(node->FullName, target.Get())) {
      CommandMessage(Level2Group, STR_CP_DEST_PARENT);
      result = SHELL_INVALID_PARAMETER;
      break;
    }
    // By what the names open, not by their text: "a.txt." or another mapping
    // name of the volume would otherwise copy a file onto itself or a tree into itself.
    if (FileCmdInside(target.Get(), node->FullName)) {
      CommandMessage(Level2Group, STR_FILES_SAME);
      result = SHELL_INVALID_PARAMETER;
      break;
    }
    CommandMessage(Level2Group, STR_CP_COPYING, node->FullName, target.Get());
    result = CpOneFile(node->FullName, target.Get(), answer, Quiet);
    if (result != SHELL_SUCCESS) break;
  }
  if (Answer == NULL) {
    if (result == SHELL_SUCCESS) CommandMessage(Level2Group, STR_FILES_OK);
    if (shared != NULL) PoolRelease(shared);
  }
  return result;
}

[[nodiscard]] UINT32 CpCopyToDestination(EFI_SHELL_FILE_INFO *FileList, const CHAR16 *Dest, BOOLEAN Quiet, BOOLEAN Recursive) {
  PoolPtr<CHAR16> pattern(static_cast<CHAR16 *>(PoolDuplicate(WStrBytes(Dest), Dest)));
  if (!pattern) return SHELL_OUT_OF_RESOURCES;
  EFI_SHELL_FILE_INFO *matches = NULL;
  EFI_STATUS expanded = ShellExpandFileArg(pattern.Get(), EFI_FILE_MODE_READ, &matches);
  if (EFI_ERROR(expanded)) {
    if (matches != NULL) (void)ShellExpandedListFree(&matches);
    // A destination that could not be looked for is no new one.
    if (expanded == EFI_OUT_OF_RESOURCES) return FileCmdNoMemory();
    return CpCopyList(FileList, Dest, Quiet, Recursive, NULL);
  }
  UINT32 result = SHELL_SUCCESS;
  if (CpNodeCount(matches) > 1) {
    CommandMessage(Level2Group, STR_FILES_DEST_AMBIGUOUS, Dest);
    result = SHELL_INVALID_PARAMETER;
  } else {
    auto *match = reinterpret_cast<EFI_SHELL_FILE_INFO *>(ListFirst(CpHead(matches)));
    PoolPtr<EFI_FILE_INFO> info(match->Handle != NULL ? ShellHandleInfoGet(match->Handle) : NULL);
    const EFI_FILE_INFO *known = info ? info.Get() : match->Info;
    if (known != NULL && (known->Attribute & EFI_FILE_READ_ONLY) != 0) {
      CommandMessage(Level2Group, STR_CP_DEST_READ_ONLY);
      result = SHELL_ACCESS_DENIED;
    } else {
      result = CpCopyList(FileList, match->FullName, Quiet, Recursive, NULL);
    }
  }
  (void)ShellExpandedListFree(&matches);
  return result;
}
