// ls: lists a directory or the files a pattern matches, with totals, through
// subdirectories with -r, filtered by attributes with -a, or as
// standard-format records with -sfo.

#include "commands/level2/level2.h"
#include "strings/level2_strings.h"
#include "support/binding.h"
#include "support/env.h"
#include "support/file_names.h"
#include "support/path.h"
#include "support/registry.h"
#include "support/text.h"
#include "support/volume_info.h"
#include "uefi/file.h"
#include "utility/hii.h"
#include "utility/library.h"
#include "utility/pool.h"
#include "utility/string.h"

namespace {

// A listing cut short for want of memory.
[[nodiscard]] UINT32 LsNoMemory() {
  CommandMessage(Level2Group, STR_L2_NO_MEMORY);
  return SHELL_OUT_OF_RESOURCES;
}

constexpr ParamTableRow LsParams[] = {
    {u"-r", ParamRowFlag}, {u"-a", ParamRowPrefix}, {u"-sfo", ParamRowFlag}, {NULL, ParamRowEnd}};

// Doubles as the mask of a bare -a and as the value at which LsEntryShown lets everything pass, so
// -a alone and -a with all five letters act alike.
constexpr UINT64 LsAllAttributes = EFI_FILE_ARCHIVE | EFI_FILE_DIRECTORY | EFI_FILE_HIDDEN | EFI_FILE_READ_ONLY |
                                   EFI_FILE_SYSTEM;

struct AttributeLetter {
  CHAR16 Letter;  // lower case; the upper-case form counts too
  UINT64 Bit;
};

constexpr AttributeLetter LsAttributeLetters[] = {
    {u'a', EFI_FILE_ARCHIVE}, {u'd', EFI_FILE_DIRECTORY}, {u'h', EFI_FILE_HIDDEN},
    {u'r', EFI_FILE_READ_ONLY}, {u's', EFI_FILE_SYSTEM},
};

// Reads the "-a" letters; FALSE at the first letter that names no attribute.
BOOLEAN AttributeMaskRead(const CHAR16 *Letters, UINT64 *Mask, UINTN *Count) {
  // Letters may come in any order and case. A repeated letter leaves Mask as it is but still adds
  // to Count, by which LsEntryShown picks its one-letter or several-letter rule.
  for (; *Letters != 0; ++Letters) {
    CHAR16 letter = *Letters >= u'A' && *Letters <= u'Z' ? (CHAR16)(*Letters - u'A' + u'a') : *Letters;
    const AttributeLetter *found = NULL;
    for (const AttributeLetter &row : LsAttributeLetters)
      if (row.Letter == letter) found = &row;
    if (found == NULL) return FALSE;
    *Mask |= found->Bit;
    ++*Count;
  }
  return TRUE;
}

// A file whose name ends in ".efi" or ".nsh", compared without case.
BOOLEAN IsRunnableName(const CHAR16 *Name) {
  UINTN length = WStrLength(Name);
  // Keeps tail inside the string; at exactly four characters the name is the bare extension, which
  // also matches.
  if (length < 4) return FALSE;
  const CHAR16 *tail = Name + length - 4;
  return RegistryNameCompare(tail, u".efi") == 0 || RegistryNameCompare(tail, u".nsh") == 0;
}

// The volume information through an open handle: GetInfo sized by a first call.
EFI_FILE_SYSTEM_INFO *VolumeInfoOf(SHELL_FILE_HANDLE Handle) {
  UINTN capacity = 0;
  EFI_STATUS status = EFI_SUCCESS;
  return VolumeInfoRead(static_cast<EFI_FILE_PROTOCOL *>(Handle), &capacity, &status);
}

EFI_FILE_SYSTEM_INFO *ListVolumeInfo(EFI_SHELL_FILE_INFO *List) {
  // A handle that is already open saves opening a file. The list must not be empty, or first below
  // would be the list head itself; LsDirectoryList returns earlier when there are no entries.
  for (LIST_ENTRY *link = List->Link.ForwardLink; link != &List->Link; link = link->ForwardLink) {
    auto *node = reinterpret_cast<EFI_SHELL_FILE_INFO *>(link);
    if (node->Handle != NULL) return VolumeInfoOf(node->Handle);
  }
  auto *first = reinterpret_cast<EFI_SHELL_FILE_INFO *>(List->Link.ForwardLink);
  PoolPtr<CHAR16> path(PathMakeAbsolute(first->FullName));
  if (!path) return NULL;
  SHELL_FILE_HANDLE handle = NULL;
  if (EFI_ERROR(ShellBinding.Shell->OpenFileByName(path.Get(), &handle, EFI_FILE_MODE_READ)) || handle == NULL)
    return NULL;
  EFI_FILE_SYSTEM_INFO *info = VolumeInfoOf(handle);
  (void)ShellBinding.Shell->CloseFile(handle);  // opened only to read the volume's record
  return info;
}

VOID SfoHeaderPrint(EFI_SHELL_FILE_INFO *List) {
  // This line goes out even when the volume cannot be read; only the volume record is then left
  // out.
  CommandMessage(Level2Group, STR_L2_SFO_HEADER, u"ls");
  EFI_FILE_SYSTEM_INFO *info = ListVolumeInfo(List);
  // Without the volume's information there is no record to form.
  if (info == NULL) return;
  CommandMessageAtLineStart(Level2Group, STR_LS_SFO_VOLUME, info->VolumeLabel, info->VolumeSize,
                            info->ReadOnly ? u"TRUE" : u"FALSE", info->FreeSpace, (UINT64)info->BlockSize);
  PoolRelease(info);
}

// Node->Info must be set; LsDirectoryList skips entries without it. An attribute that is off is
// passed as an empty string, so the arguments keep their number and order for every file.
VOID SfoEntryPrint(const EFI_SHELL_FILE_INFO *Node) {
  const EFI_FILE_INFO *info = Node->Info;
  UINT64 a = info->Attribute;
  const EFI_TIME &c = info->CreateTime, &l = info->LastAccessTime, &m = info->ModificationTime;
  CommandMessageAtLineStart(Level2Group, STR_LS_SFO_FILE, Node->FullName, info->FileSize, info->PhysicalSize,
                            (a & EFI_FILE_ARCHIVE) ? u"a" : u"", (a & EFI_FILE_DIRECTORY) ? u"d" : u"",
                            (a & EFI_FILE_HIDDEN) ? u"h" : u"", (a & EFI_FILE_READ_ONLY) ? u"r" : u"",
                            (a & EFI_FILE_SYSTEM) ? u"s" : u"", (INT32)c.Hour, (INT32)c.Minute, (INT32)c.Second,
                            (INT32)c.Day, (INT32)c.Month, (INT32)c.Year, (INT32)l.Hour, (INT32)l.Minute,
                            (INT32)l.Second, (INT32)l.Day, (INT32)l.Month, (INT32)l.Year, (INT32)m.Hour,
                            (INT32)m.Minute, (INT32)m.Second, (INT32)m.Day, (INT32)m.Month, (INT32)m.Year);
}

VOID EntryLinePrint(const EFI_SHELL_FILE_INFO *Node) {
  const EFI_FILE_INFO *info = Node->Info;
  BOOLEAN directory = (info->Attribute & EFI_FILE_DIRECTORY) != 0;
  PoolPtr<CHAR16> dirMark(directory ? HiiStringLookup(Level2StringPackage, STR_LS_DIR_MARK, NULL) : NULL);
  // The group's own string: only memory keeps it from being found, and the line goes out short of it.
  if (directory && !dirMark) PrintOutOfResources = TRUE;
  CommandMessage(Level2Group, STR_LS_LINE, &info->ModificationTime, dirMark ? dirMark.Get() : u"",
                 (info->Attribute & EFI_FILE_READ_ONLY) ? (INT32)u'r' : (INT32)u' ', info->FileSize);
  // The name is a message of its own, so that its string can differ by kind of entry. The
  // directory test comes first: a directory called x.efi is not shown as runnable.
  EFI_STRING_ID name = directory ? STR_LS_NAME_DIR : IsRunnableName(Node->FileName) ? STR_LS_NAME_EXEC : STR_LS_NAME;
  CommandMessage(Level2Group, name, Node->FileName);
}

}  // namespace

BOOLEAN LsEntryShown(UINT64 Attribute, UINT64 Mask, UINTN LetterCount) {
  // Without -a, hidden and system entries are left out.
  if (Mask == 0) return (Attribute & (EFI_FILE_HIDDEN | EFI_FILE_SYSTEM)) == 0;
  if (Mask == LsAllAttributes) return TRUE;
  // One letter asks for that attribute and ignores the others: -ah also shows a file that is both
  // hidden and read-only.
  if (LetterCount == 1) return (Attribute & Mask) == Mask;
  // Several letters ask for exactly that set, with the archive bit disregarded: -ahs shows a
  // hidden system file with or without archive, but not one that is read-only as well.
  return (Attribute | EFI_FILE_ARCHIVE) == (Mask | EFI_FILE_ARCHIVE);
}

// Lists one pattern, then calls itself for each subdirectory, so a directory's own entries and
// footer come before anything below it. First marks the outermost call, the one that prints the
// volume record and reports an empty match.
[[nodiscard]] UINT32 LsDirectoryList(BOOLEAN Recursive, UINT64 Attributes, BOOLEAN Sfo, const CHAR16 *Pattern, BOOLEAN First,
                       UINTN LetterCount) {
  // PathNormalize edits in place, so it gets a copy of the caller's const text.
  PoolPtr<CHAR16> pattern(static_cast<CHAR16 *>(PoolDuplicate(WStrBytes(Pattern), Pattern)));
  if (!pattern) return SHELL_OUT_OF_RESOURCES;
  PathNormalize(pattern.Get());
  EFI_SHELL_FILE_INFO *list = NULL;
  EFI_STATUS status = ShellExpandFileArg(pattern.Get(), EFI_FILE_MODE_READ, &list);
  if (status == EFI_NOT_FOUND || (!EFI_ERROR(status) && (list == NULL || list->Link.ForwardLink == &list->Link))) {
    if (list != NULL) (void)ShellExpandedListFree(&list);
    // An empty match is an error only for the pattern the command was given; further down it means
    // a subdirectory with nothing to list.
    return First ? SHELL_NOT_FOUND : SHELL_SUCCESS;
  }
  if (status == EFI_OUT_OF_RESOURCES) return LsNoMemory();
  if (EFI_ERROR(status)) return SHELL_DEVICE_ERROR;

  if (Sfo && First) SfoHeaderPrint(list);
  if (!Sfo) {
    // NULL only for want of memory.
    PoolPtr<CHAR16> heading(PathMakeAbsolute(pattern.Get()));
    if (!heading) {
      (void)ShellExpandedListFree(&list);  // the listing ends here
      return LsNoMemory();
    }
    CommandMessageAtLineStart(Level2Group, STR_LS_HEADING, heading.Get());
  }

  UINT64 files = 0, bytes = 0, directories = 0;
  UINTN longestName = 0;
  for (LIST_ENTRY *link = list->Link.ForwardLink; link != &list->Link; link = link->ForwardLink) {
    auto *node = reinterpret_cast<EFI_SHELL_FILE_INFO *>(link);
    // Measured before the filter, because recursion also enters directories the filter keeps off
    // the list.
    UINTN nameBytes = WStrBytes(node->FullName);
    if (nameBytes > longestName) longestName = nameBytes;
    if (node->Info == NULL || !LsEntryShown(node->Info->Attribute, Attributes, LetterCount)) continue;
    if (Sfo) {
      SfoEntryPrint(node);
    } else {
      EntryLinePrint(node);
      if ((node->Info->Attribute & EFI_FILE_DIRECTORY) != 0) {
        ++directories;
      } else {
        ++files;
        bytes += node->Info->FileSize;
      }
    }
  }
  if (!Sfo) CommandMessage(Level2Group, STR_LS_FOOTER, files, bytes, directories);

  UINT32 result = SHELL_SUCCESS;
  if (Recursive) {
    // WStrBytes counts the terminator, and \* adds two characters of two bytes each: fs0:\dir
    // takes 18 bytes, fs0:\dir\* takes 22. One buffer sized for the longest name serves the
    // subdirectories in turn.
    PoolPtr<CHAR16> subPattern(static_cast<CHAR16 *>(PoolAllocCleared(longestName + 4)));
    if (!subPattern) {
      CommandMessage(Level2Group, STR_L2_NO_MEMORY);
      result = SHELL_OUT_OF_RESOURCES;
    } else {
      for (LIST_ENTRY *link = list->Link.ForwardLink; link != &list->Link; link = link->ForwardLink) {
        auto *node = reinterpret_cast<EFI_SHELL_FILE_INFO *>(link);
        // Without the dot test, the entry . would list the same directory again without end and ..
        // would climb back up.
        if (node->Info == NULL || (node->Info->Attribute & EFI_FILE_DIRECTORY) == 0 || PathIsDotEntry(node->FileName))
          continue;
        WStrCopy(subPattern.Get(), node->FullName);
        WStrAppend(subPattern.Get(), u"\\*");
        // The listing goes on below the other directories; the first failure is the result.
        UINT32 below = LsDirectoryList(Recursive, Attributes, Sfo, subPattern.Get(), FALSE, LetterCount);
        if (result == SHELL_SUCCESS) result = below;
      }
    }
  }
  (void)ShellExpandedListFree(&list);
  return result;
}

[[nodiscard]] UINT32 CommandLs(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  if (!CommandStart(Level2Group, LsParams, FALSE, &params, &result)) return result;
  if (params.Count() > 2) {
    CommandMessage(Level2Group, STR_L2_TOO_MANY);
    return SHELL_INVALID_PARAMETER;
  }

  UINT64 mask = 0;
  UINTN letters = 0;
  if (params.Has(u"-a")) {
    const CHAR16 *text = params.Value(u"-a");
    if (text == NULL) text = u"";
    if (!AttributeMaskRead(text, &mask, &letters)) {
      CommandMessage(Level2Group, STR_LS_BAD_ATTRIB, text);
      return SHELL_INVALID_PARAMETER;
    }
    // Zero stands for no -a at all, so a bare -a has to become the full mask, or hidden and system
    // entries would stay out.
    if (mask == 0) mask = LsAllAttributes;
  }

  const CHAR16 *path = params.Positional(1);
  if (!PathHasColon(path)) {
    const CHAR16 *cwd = NULL;
    // The text in cwd is not used: the read only makes sure that a path without a mapping name has
    // a current directory to start from.
    EFI_STATUS read = ShellCwdRead(NULL, &cwd);
    if (read == EFI_OUT_OF_RESOURCES) return LsNoMemory();
    if (EFI_ERROR(read)) {
      CommandMessage(Level2Group, STR_L2_NO_CWD);
      return SHELL_NOT_FOUND;
    }
  }
  // A directory that could not be probed for want of memory is no file.
  EFI_STATUS probe = path != NULL ? ShellDirProbe(path) : EFI_NOT_FOUND;
  if (probe == EFI_OUT_OF_RESOURCES) return LsNoMemory();
  CHAR16 *pattern = NULL;
  UINTN size = 0;
  BOOLEAN ok = WStrGrowAppend(&pattern, &size, path == NULL ? u"*" : path, 0) != NULL;
  if (ok && path != NULL && !EFI_ERROR(probe)) {
    UINTN length = WStrLength(pattern);
    ok = WStrGrowAppend(&pattern, &size, length > 0 && pattern[length - 1] == u'\\' ? u"*" : u"\\*", 0) != NULL;
  }
  // Takes the buffer over before ok is tested, so the error return below frees it too.
  PoolPtr<CHAR16> owned(pattern);
  if (!ok) {
    CommandMessage(Level2Group, STR_L2_NO_MEMORY);
    return SHELL_OUT_OF_RESOURCES;
  }

  EFI_TIME now = {};
  // Only for its warning: a listing without a clock still lists.
  (void)Level2ClockRead(&now);

  result = LsDirectoryList(params.Has(u"-r"), mask, params.Has(u"-sfo"), pattern, TRUE, letters);
  // Only the outermost call can return SHELL_NOT_FOUND, since nested calls turn an empty match
  // into success.
  if (result == SHELL_NOT_FOUND)
    CommandMessage(Level2Group, STR_LS_NO_MATCH);
  else if (result != SHELL_SUCCESS && result != SHELL_OUT_OF_RESOURCES)  // memory was told where it ran out
    CommandMessage(Level2Group, STR_L2_INCORRECT_PARAM);
  return result;
}
