// vol: shows a volume's label, size, free space and block size, and sets or
// clears its label.

#include "commands/level2/level2_files.h"
#include "strings/level2_strings.h"
#include "support/binding.h"
#include "support/volume_info.h"
#include "utility/library.h"
#include "utility/pool.h"
#include "utility/string.h"

namespace {

// CommandVol turns the command line into a root path, a clear flag and an optional label, and
// VolumeLabelUpdate then works on the volume. That function opens the root, reads the volume's
// record, lets VolLabelWrite change it if asked, reads it afresh and hands it to VolShow. The
// label's length is checked in CommandVol, its characters in VolumeLabelUpdate before the volume
// is opened.
constexpr ParamTableRow VolParams[] = {
    {u"-d", ParamRowFlag},
    {u"-n", ParamRowValue},
    {NULL, ParamRowEnd},
};

constexpr UINTN VolLabelMaxChars = 11;
// The blank at the end belongs to the set, so "MY DISK" is refused.
constexpr CHAR16 VolForbidden[] = u"%^*+=[]|:;\"<>?/ ";

BOOLEAN VolLabelAllowed(const CHAR16 *Label) {
  for (const CHAR16 *c = Label; *c != 0; ++c)
    for (const CHAR16 *bad = VolForbidden; *bad != 0; ++bad)
      if (*c == *bad) return FALSE;
  return TRUE;
}

// The root of the file system that Name names: "fs0", "fs0:" and "fs0:\efi" all give "fs0:\".
CHAR16 *VolRootPath(const CHAR16 *Name) {
  // The name ends at the first ':' or '\\', so "fs0:\efi" gives length 3. Six characters are then
  // allocated: three for the name, two for ":\" and one for the terminator, which the cleared
  // block supplies. The caller owns the result.
  UINTN length = 0;
  while (Name[length] != 0 && Name[length] != u':' && Name[length] != u'\\') ++length;
  auto *root = static_cast<CHAR16 *>(PoolAllocCleared((length + 3) * sizeof(CHAR16)));
  if (root == NULL) return NULL;
  WStrCopyN(root, Name, length);
  root[length] = u':';
  root[length + 1] = u'\\';
  return root;
}

VOID VolShow(const EFI_FILE_SYSTEM_INFO *Info) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = LibSystemTable->ConOut;
  // Without a console mode to take the row from, -1 is passed, as echo does when it gives no
  // position.
  INT32 row = out != NULL && out->Mode != NULL ? out->Mode->CursorRow : -1;
  // Best effort, as every group message (CommandMessage).
  (void)StdOutPrintHiiAt(0, row, NULL, STR_VOL_INFO, Level2StringPackage, Info->VolumeLabel,
                         Info->ReadOnly ? u"r" : u"rw", Info->VolumeSize, Info->FreeSpace, (UINT32)Info->BlockSize);
}

// Writes the new (or empty) label into the record and the record to the volume.
[[nodiscard]] UINT32 VolLabelWrite(EFI_FILE_PROTOCOL *Root, PoolPtr<EFI_FILE_SYSTEM_INFO> *Info, UINTN Size, const CHAR16 *Label,
                     const CHAR16 *RootPath) {
  if (Label == NULL) Label = u"";
  // The fixed part plus the label with its terminator: "DATA" adds 5 characters, 10 bytes. The
  // buffer grows only when the record that was read is smaller than this.
  UINTN needed = SIZE_OF_EFI_FILE_SYSTEM_INFO + WStrBytes(Label);
  if (needed > Size) {
    auto *grown = static_cast<EFI_FILE_SYSTEM_INFO *>(PoolResize(Size, needed, Info->Get()));
    if (grown == NULL) {
      CommandMessage(Level2Group, STR_VOL_NO_MEMORY);
      return SHELL_OUT_OF_RESOURCES;
    }
    // The old block went to PoolResize, so the holder lets go of it before it takes the new one.
    // If the resize failed, the holder still has the old record.
    Info->Release();
    Info->Reset(grown);
  }
  EFI_FILE_SYSTEM_INFO *info = Info->Get();
  WStrCopy(info->VolumeLabel, Label);
  // Size has to agree with the byte count given to SetInfo, even when the buffer itself is larger.
  info->Size = needed;
  if (EFI_ERROR(Root->SetInfo(Root, &EFI_FILE_SYSTEM_INFO_ID, needed, info))) {
    CommandMessage(Level2Group, STR_FILES_ACCESS_DENIED, RootPath);
    return SHELL_ACCESS_DENIED;
  }
  return SHELL_SUCCESS;
}

}  // namespace

[[nodiscard]] UINT32 VolumeLabelUpdate(const CHAR16 *RootPath, BOOLEAN Delete, const CHAR16 *NewLabel) {
  if (NewLabel != NULL && !VolLabelAllowed(NewLabel)) {
    CommandMessage(Level2Group, STR_L2_ARG_INCORRECT, NewLabel);
    return SHELL_INVALID_PARAMETER;
  }
  // An empty NewLabel is a change too and writes an empty label; only NULL without Delete leaves
  // the volume alone.
  BOOLEAN change = Delete || NewLabel != NULL;
  // Clearing the label writes too, so it needs a handle opened for writing.
  UINT64 mode = change ? EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE : EFI_FILE_MODE_READ;
  SHELL_FILE_HANDLE handle = NULL;
  if (EFI_ERROR(ShellBinding.Shell->OpenFileByName(RootPath, &handle, mode)) || handle == NULL) {
    CommandMessage(Level2Group, STR_L2_NOT_OPENED, RootPath);
    return SHELL_ACCESS_DENIED;
  }
  auto *root = static_cast<EFI_FILE_PROTOCOL *>(handle);
  UINTN size = 0;
  EFI_STATUS status = EFI_SUCCESS;
  PoolPtr<EFI_FILE_SYSTEM_INFO> info(VolumeInfoRead(root, &size, &status));
  UINT32 result = SHELL_SUCCESS;
  if (!info) {
    // Nothing to change or show without the volume's record.
    CommandMessage(Level2Group, STR_FILES_FILE_ERROR, RootPath, status);
    (void)ShellBinding.Shell->CloseFile(handle);
    return FileCmdShellStatus(status);
  }
  if (change) {
    result = VolLabelWrite(root, &info, size, Delete ? NULL : NewLabel, RootPath);
    // Only lack of memory stops here. After a refused write the volume is still shown, and
    // SHELL_ACCESS_DENIED is returned.
    if (result == SHELL_OUT_OF_RESOURCES) {
      (void)ShellBinding.Shell->CloseFile(handle);
      return result;
    }
    // The record in memory holds the requested label even if the volume refused it, so what is
    // shown must be read again.
    info.Reset(VolumeInfoRead(root, &size, &status));
  }
  (void)ShellBinding.Shell->CloseFile(handle);  // SetInfo wrote the label already
  if (info) VolShow(info.Get());
  return result;
}

[[nodiscard]] UINT32 CommandVol(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  if (!FileCmdStart(VolParams, &params, &result)) return result;

  if (params.Count() > 2) {
    CommandMessage(Level2Group, STR_L2_TOO_MANY);
    return SHELL_INVALID_PARAMETER;
  }
  const CHAR16 *name = params.Count() == 2 ? params.Positional(1) : ShellBinding.Shell->GetCurDir(NULL);
  if (name == NULL) {
    CommandMessage(Level2Group, STR_L2_NO_CWD);
    return SHELL_NOT_FOUND;
  }
  PoolPtr<CHAR16> root(VolRootPath(name));
  if (!root) {
    CommandMessage(Level2Group, STR_VOL_NO_MEMORY);
    return SHELL_OUT_OF_RESOURCES;
  }
  BOOLEAN clear = params.Has(u"-d");
  const CHAR16 *label = params.Value(u"-n");
  if (clear && params.Has(u"-n")) {
    CommandMessage(Level2Group, STR_L2_CONFLICT);
    return SHELL_INVALID_PARAMETER;
  }
  // A missing value looks like a missing -n in label; without this check "vol -n" would merely
  // show the volume.
  if (params.Has(u"-n") && label == NULL) {
    CommandMessage(Level2Group, STR_L2_NO_VALUE, u"-n");
    return SHELL_INVALID_PARAMETER;
  }
  if (label != NULL && WStrLength(label) > VolLabelMaxChars) {
    CommandMessage(Level2Group, STR_L2_BAD_VALUE, u"-n");
    return SHELL_INVALID_PARAMETER;
  }
  return VolumeLabelUpdate(root.Get(), clear, label);
}
