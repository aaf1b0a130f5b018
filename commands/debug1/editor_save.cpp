#include "commands/debug1/editor_save.h"

#include "support/binding.h"
#include "utility/memory.h"
#include "utility/pool.h"
#include "utility/print.h"
#include "utility/status.h"
#include "utility/string.h"

namespace {

VOID NameDelete(const CHAR16 *Name) {
  ShellHandleGuard file;
  if (EFI_ERROR(ShellHandleOpen(Name, file.Receive(), EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0))) return;
  SHELL_FILE_HANDLE handle = file.Release();
  // The file is being given up; a delete that fails leaves nothing better to do.
  (void)ShellHandleDelete(&handle);
}

// The part of Name after its last '\' or ':'.
const CHAR16 *LastPart(const CHAR16 *Name) {
  const CHAR16 *part = Name;
  for (const CHAR16 *p = Name; *p != 0; ++p)
    if (*p == u'\\' || *p == u':') part = p + 1;
  return part;
}

// A name beside Name that nothing uses yet, for the new content.
CHAR16 *SiblingTempName(const CHAR16 *Name, const CHAR16 *Pattern) {
  UINTN folder = static_cast<UINTN>(LastPart(Name) - Name);
  PoolPtr<CHAR16> prefix(static_cast<CHAR16 *>(PoolAllocCleared((folder + 1) * sizeof(CHAR16))));
  if (!prefix) return NULL;
  MemCopyBytes(prefix.Get(), Name, folder * sizeof(CHAR16));
  for (UINT16 i = 0; i < 1000; ++i) {
    CHAR16 *temp = WStrConcatFormat(prefix.Get(), Pattern, static_cast<INT32>(i));
    if (temp == NULL) return NULL;
    ShellHandleGuard probe;
    if (ShellHandleOpen(temp, probe.Receive(), EFI_FILE_MODE_READ, 0) == EFI_NOT_FOUND) return temp;
    PoolRelease(temp);
  }
  return NULL;
}

// Gives the file Temp the last part of Name, in its own directory.
[[nodiscard]] EFI_STATUS TempRename(const CHAR16 *Temp, const CHAR16 *Name) {
  ShellHandleGuard file;
  RETURN_IF_ERROR(ShellHandleOpen(Temp, file.Receive(), EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0));
  PoolPtr<EFI_FILE_INFO> info(ShellHandleInfoGet(file.Get()));
  if (!info) return EFI_DEVICE_ERROR;
  const CHAR16 *leaf = LastPart(Name);
  UINTN size = SIZE_OF_EFI_FILE_INFO + WStrBytes(leaf);
  PoolPtr<EFI_FILE_INFO> renamed(static_cast<EFI_FILE_INFO *>(PoolAllocCleared(size)));
  if (!renamed) return EFI_OUT_OF_RESOURCES;
  MemCopyBytes(renamed.Get(), info.Get(), SIZE_OF_EFI_FILE_INFO);
  renamed->Size = size;
  MemCopyBytes(renamed->FileName, leaf, WStrBytes(leaf));
  RETURN_IF_ERROR(ShellHandleInfoSet(file.Get(), renamed.Get()));
  return file.Close();
}

}  // namespace

EFI_STATUS EditorFileReplace(const CHAR16 *Name, const CHAR16 *TempPattern, EditorNewFileWriter Write, VOID *Context,
                             VOID (*Say)(const CHAR16 *Message)) {
  PoolPtr<CHAR16> temp(SiblingTempName(Name, TempPattern));
  if (!temp) {
    Say(u"Create File Failed");
    return EFI_LOAD_ERROR;
  }
  RETURN_IF_ERROR(Write(temp.Get(), Context));
  ShellHandleGuard old;
  EFI_STATUS status = ShellHandleOpen(Name, old.Receive(), EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0);
  if (!EFI_ERROR(status)) {
    SHELL_FILE_HANDLE handle = old.Release();
    status = ShellHandleDelete(&handle);
  }
  if (EFI_ERROR(status) || status == EFI_WARN_DELETE_FAILURE) {
    NameDelete(temp.Get());
    Say(u"Write File Failed");
    return EFI_LOAD_ERROR;
  }
  if (!EFI_ERROR(TempRename(temp.Get(), Name))) return EFI_SUCCESS;
  // A firmware that renames nothing: the content is written again under the
  // name, and the copy beside it stays until that has worked.
  RETURN_IF_ERROR(Write(Name, Context));
  NameDelete(temp.Get());
  return EFI_SUCCESS;
}
