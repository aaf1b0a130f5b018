// attrib: shows the attributes of files and directories, or adds and removes
// the archive, system, hidden and read-only attributes.

#include "commands/level2/level2_files.h"
#include "strings/level2_strings.h"
#include "support/binding.h"
#include "support/env.h"
#include "utility/list.h"
#include "utility/pool.h"
#include "utility/status.h"

namespace {

// Turns the option flags into an add mask and a remove mask, then shows or changes the files of
// each argument. Without any option the files are listed, one line each. With options, every
// matched file has its attributes read, rewritten and read back to see whether they took. Both
// paths expand an argument into a file list and must hand that list back afterwards. A failure is
// noted in the shared result while the remaining files and arguments are still handled.
constexpr ParamTableRow AttribParams[] = {
    {u"-a", ParamRowFlag}, {u"+a", ParamRowFlag}, {u"-s", ParamRowFlag}, {u"+s", ParamRowFlag},
    {u"-h", ParamRowFlag}, {u"+h", ParamRowFlag}, {u"-r", ParamRowFlag}, {u"+r", ParamRowFlag},
    {NULL, ParamRowEnd},
};

struct AttribOption {
  const CHAR16 *Add;
  const CHAR16 *Remove;
  UINT64 Bit;
};

// One row for each attribute a user may change. The directory bit is displayed but has no row
// here, so it never enters either mask.
constexpr AttribOption AttribOptions[] = {
    {u"+a", u"-a", EFI_FILE_ARCHIVE},
    {u"+s", u"-s", EFI_FILE_SYSTEM},
    {u"+h", u"-h", EFI_FILE_HIDDEN},
    {u"+r", u"-r", EFI_FILE_READ_ONLY},
};

struct AttribLetter {
  UINT64 Bit;
  CHAR16 Letter;
};

// Display order of the line.
constexpr AttribLetter AttribLetters[] = {
    {EFI_FILE_DIRECTORY, u'D'}, {EFI_FILE_ARCHIVE, u'A'},   {EFI_FILE_SYSTEM, u'S'},
    {EFI_FILE_HIDDEN, u'H'},    {EFI_FILE_READ_ONLY, u'R'},
};

// A clear bit gives a space, so each letter keeps its own column: a hidden archive file shows A
// and H with gaps around them.
INT32 AttribChar(UINT64 Attribute, UINTN Index) {
  return (Attribute & AttribLetters[Index].Bit) != 0 ? AttribLetters[Index].Letter : u' ';
}

ListLink *AttribHead(EFI_SHELL_FILE_INFO *List) { return reinterpret_cast<ListLink *>(&List->Link); }

// The files of one argument; NULL (reported, *Result set) when it matches nothing.
EFI_SHELL_FILE_INFO *AttribExpand(const CHAR16 *Argument, UINT32 *Result) {
  EFI_SHELL_FILE_INFO *list = NULL;
  if (EFI_ERROR(ShellExpandFileArg(Argument, EFI_FILE_MODE_READ, &list)) || list == NULL) {
    // A failed expansion can still leave a list behind, and it is released before the error is
    // reported.
    if (list != NULL) (void)ShellExpandedListFree(&list);
    CommandMessage(Level2Group, STR_L2_NOT_OPENED, Argument);
    *Result = SHELL_NOT_FOUND;
    return NULL;
  }
  return list;
}

// A failed release overwrites whatever result the argument had so far.
VOID AttribRelease(EFI_SHELL_FILE_INFO **List, const CHAR16 *Argument, UINT32 *Result) {
  if (EFI_ERROR(ShellExpandedListFree(List))) {
    CommandMessage(Level2Group, STR_ATTRIB_NOT_CLOSED, Argument);
    *Result = SHELL_NOT_FOUND;
  }
}

VOID AttribShow(const CHAR16 *Argument, UINT32 *Result) {
  EFI_SHELL_FILE_INFO *list = AttribExpand(Argument, Result);
  if (list == NULL) return;
  for (ListLink *link = ListFirst(AttribHead(list)); !ListIsHead(AttribHead(list), link);
       link = ListNext(AttribHead(list), link)) {
    // The cast from link to node holds only while Link is the first member of EFI_SHELL_FILE_INFO.
    auto *node = reinterpret_cast<EFI_SHELL_FILE_INFO *>(link);
    UINT64 attribute = node->Info != NULL ? node->Info->Attribute : 0;
    CommandMessage(Level2Group, STR_ATTRIB_LINE, AttribChar(attribute, 0), AttribChar(attribute, 1),
                   AttribChar(attribute, 2), AttribChar(attribute, 3), AttribChar(attribute, 4), node->FileName);
  }
  AttribRelease(&list, Argument, Result);
}

// Read-only goes first, on its own, so that the other changes can be written.
[[nodiscard]] EFI_STATUS AttribChangeOne(SHELL_FILE_HANDLE Handle, UINT64 Add, UINT64 Remove) {
  // A file without a handle leaves info empty and is reported as access denied.
  PoolPtr<EFI_FILE_INFO> info(Handle != NULL ? ShellHandleInfoGet(Handle) : NULL);
  if (!info) return EFI_ACCESS_DENIED;
  // With read-only and archive set, removing read-only and adding hidden writes archive alone
  // first, then archive plus hidden. A file that is not read-only needs just the second write.
  if ((Remove & EFI_FILE_READ_ONLY) != 0 && (info->Attribute & EFI_FILE_READ_ONLY) != 0) {
    info->Attribute &= ~EFI_FILE_READ_ONLY;
    EFI_STATUS status = ShellHandleInfoSet(Handle, info.Get());
    if (EFI_ERROR(status)) return status;
  }
  // Bits in neither mask keep their value. The masks share no bit, which CommandAttrib has checked
  // before any file is touched.
  info->Attribute = (info->Attribute & ~Remove) | Add;
  RETURN_IF_ERROR(ShellHandleInfoSet(Handle, info.Get()));
  // Some firmware (U-Boot's FAT) reports success and keeps the old attributes.
  PoolPtr<EFI_FILE_INFO> after(ShellHandleInfoGet(Handle));
  // Among the bits asked for, exactly the added ones must be set. After adding hidden and removing
  // read-only, a missing hidden bit or a remaining read-only bit both fail.
  if (!after || (after->Attribute & (Add | Remove)) != Add) return EFI_UNSUPPORTED;
  return EFI_SUCCESS;
}

VOID AttribChange(const CHAR16 *Argument, UINT64 Add, UINT64 Remove, UINT32 *Result) {
  EFI_SHELL_FILE_INFO *list = AttribExpand(Argument, Result);
  if (list == NULL) return;
  for (ListLink *link = ListFirst(AttribHead(list)); !ListIsHead(AttribHead(list), link);
       link = ListNext(AttribHead(list), link)) {
    auto *node = reinterpret_cast<EFI_SHELL_FILE_INFO *>(link);
    // Otherwise a wildcard that lists these entries would also change the directory itself and its
    // parent.
    if (PathIsDotEntry(node->FileName)) continue;
    // An error does not end the loop, so the result keeps the code of the last file that failed.
    EFI_STATUS status = AttribChangeOne(node->Handle, Add, Remove);
    if (status == EFI_UNSUPPORTED) {
      CommandMessage(Level2Group, STR_ATTRIB_UNCHANGED, node->FullName);
      *Result = SHELL_UNSUPPORTED;
    } else if (EFI_ERROR(status)) {
      CommandMessage(Level2Group, STR_FILES_ACCESS_DENIED, Argument);
      *Result = SHELL_ACCESS_DENIED;
    }
  }
  AttribRelease(&list, Argument, Result);
}

}  // namespace

[[nodiscard]] UINT32 CommandAttrib(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  if (!FileCmdStart(AttribParams, &params, &result)) return result;
  if (params.Has(u"-?")) return SHELL_SUCCESS;

  UINT64 add = 0, remove = 0;
  for (const AttribOption &option : AttribOptions) {
    if (params.Has(option.Add)) add |= option.Bit;
    if (params.Has(option.Remove)) remove |= option.Bit;
  }

  if (add == 0 && remove == 0) {
    // Count includes the command word, so below 2 means no file was named. The current directory
    // is then listed, and the loop after this does nothing.
    if (params.Count() < 2) {
      CHAR16 all[] = u"*";
      AttribShow(all, &result);
    }
    for (UINTN index = 1; index < params.Count(); ++index) AttribShow(params.Positional(index), &result);
    return result;
  }
  // Giving both +a and -a sets the archive bit in both masks, and the command stops before
  // changing anything.
  if ((add & remove) != 0) {
    CommandMessage(Level2Group, STR_L2_CONFLICT);
    return SHELL_INVALID_PARAMETER;
  }
  if (params.Count() < 2) {
    CommandMessage(Level2Group, STR_L2_TOO_FEW);
    return SHELL_INVALID_PARAMETER;
  }
  for (UINTN index = 1; index < params.Count(); ++index) AttribChange(params.Positional(index), add, remove, &result);
  return result;
}
