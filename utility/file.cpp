/*
 * Turns operations on a shell file handle into calls on the firmware's file protocol; the handle
 * is that protocol pointer under another type. Size, resize and the directory test work on the
 * pool record that FileInfoRead fetches. A directory listing starts with DirReadFirst, whose
 * buffer is passed to DirReadNext until that call frees it at the end. RawFileFullPath climbs from
 * the open file to the root and builds the path back to front with WStrPrependGrow.
 */
#include "utility/file.h"

#include "uefi/uefi.h"
#include "utility/memory.h"
#include "utility/pool.h"
#include "utility/string.h"

namespace {

EFI_FILE_PROTOCOL *AsFile(SHELL_FILE_HANDLE Handle) { return static_cast<EFI_FILE_PROTOCOL *>(Handle); }

}  // namespace

[[nodiscard]] EFI_STATUS FileInfoRead(SHELL_FILE_HANDLE FileHandle, EFI_FILE_INFO **Info) {
  if (FileHandle == NULL || Info == NULL) return EFI_INVALID_PARAMETER;
  *Info = NULL;
  EFI_FILE_PROTOCOL *file = AsFile(FileHandle);
  UINTN size = 0;
  // Asks with no buffer first: the expected answer is EFI_BUFFER_TOO_SMALL, with the needed bytes
  // in size, since the record's length depends on the file name.
  EFI_STATUS status = file->GetInfo(file, &EFI_FILE_INFO_ID, &size, NULL);
  // A status that is no error but gave no size either becomes EFI_DEVICE_ERROR, so the caller
  // never sees success with a NULL *Info.
  if (status != EFI_BUFFER_TOO_SMALL) return EFI_ERROR(status) ? status : EFI_DEVICE_ERROR;
  auto *info = static_cast<EFI_FILE_INFO *>(PoolAllocCleared(size));
  if (info == NULL) return EFI_OUT_OF_RESOURCES;
  status = file->GetInfo(file, &EFI_FILE_INFO_ID, &size, info);
  if (EFI_ERROR(status)) {
    PoolRelease(info);
    return status;
  }
  *Info = info;
  return EFI_SUCCESS;
}

EFI_FILE_INFO *EFIAPI GetFileInfo(SHELL_FILE_HANDLE FileHandle) {
  EFI_FILE_INFO *info = NULL;
  return EFI_ERROR(FileInfoRead(FileHandle, &info)) ? NULL : info;
}

[[nodiscard]] EFI_STATUS EFIAPI SetFileInfo(SHELL_FILE_HANDLE FileHandle, const EFI_FILE_INFO *Info) {
  if (FileHandle == NULL || Info == NULL) return EFI_INVALID_PARAMETER;
  EFI_FILE_PROTOCOL *file = AsFile(FileHandle);
  // The size comes from the record itself, so a caller that builds one must set Size to cover the
  // name as well.
  return file->SetInfo(file, &EFI_FILE_INFO_ID, (UINTN)Info->Size, Info);
}

[[nodiscard]] EFI_STATUS EFIAPI ReadFile(SHELL_FILE_HANDLE FileHandle, UINTN *BufferSize, VOID *Buffer) {
  if (FileHandle == NULL) return EFI_INVALID_PARAMETER;
  return AsFile(FileHandle)->Read(AsFile(FileHandle), BufferSize, Buffer);
}

[[nodiscard]] EFI_STATUS EFIAPI WriteFile(SHELL_FILE_HANDLE FileHandle, UINTN *BufferSize, const VOID *Buffer) {
  if (FileHandle == NULL) return EFI_INVALID_PARAMETER;
  return AsFile(FileHandle)->Write(AsFile(FileHandle), BufferSize, Buffer);
}

[[nodiscard]] EFI_STATUS EFIAPI RawFileClose(SHELL_FILE_HANDLE FileHandle) {
  if (FileHandle == NULL) return EFI_INVALID_PARAMETER;
  return AsFile(FileHandle)->Close(AsFile(FileHandle));
}

// Firmware reports a file it could not remove with the warning EFI_WARN_DELETE_FAILURE, which
// EFI_ERROR does not catch. The status is passed on as it is, so a caller who cares must compare
// it with EFI_SUCCESS.
[[nodiscard]] EFI_STATUS EFIAPI DeleteFile(SHELL_FILE_HANDLE FileHandle) {
  if (FileHandle == NULL) return EFI_INVALID_PARAMETER;
  return AsFile(FileHandle)->Delete(AsFile(FileHandle));
}

// The file protocol takes a Position of all one bits as the end of the file, which is how to
// append.
[[nodiscard]] EFI_STATUS EFIAPI SetFilePosition(SHELL_FILE_HANDLE FileHandle, UINT64 Position) {
  if (FileHandle == NULL) return EFI_INVALID_PARAMETER;
  return AsFile(FileHandle)->SetPosition(AsFile(FileHandle), Position);
}

[[nodiscard]] EFI_STATUS EFIAPI GetFilePosition(SHELL_FILE_HANDLE FileHandle, UINT64 *Position) {
  if (FileHandle == NULL || Position == NULL) return EFI_INVALID_PARAMETER;
  return AsFile(FileHandle)->GetPosition(AsFile(FileHandle), Position);
}

[[nodiscard]] EFI_STATUS EFIAPI FlushFile(SHELL_FILE_HANDLE FileHandle) {
  if (FileHandle == NULL) return EFI_INVALID_PARAMETER;
  return AsFile(FileHandle)->Flush(AsFile(FileHandle));
}

[[nodiscard]] EFI_STATUS EFIAPI GetFileSize(SHELL_FILE_HANDLE FileHandle, UINT64 *Size) {
  if (FileHandle == NULL || Size == NULL) return EFI_INVALID_PARAMETER;
  EFI_FILE_INFO *read = NULL;
  EFI_STATUS status = FileInfoRead(FileHandle, &read);
  // Lack of memory keeps its own status; the other failures are merged into EFI_DEVICE_ERROR.
  if (status == EFI_OUT_OF_RESOURCES) return status;
  if (EFI_ERROR(status)) return EFI_DEVICE_ERROR;
  PoolPtr<EFI_FILE_INFO> info(read);
  *Size = info->FileSize;
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS RawFileResize(SHELL_FILE_HANDLE FileHandle, UINT64 NewSize) {
  EFI_FILE_INFO *read = NULL;
  EFI_STATUS status = FileInfoRead(FileHandle, &read);
  if (status == EFI_OUT_OF_RESOURCES) return status;
  if (EFI_ERROR(status)) return EFI_DEVICE_ERROR;
  PoolPtr<EFI_FILE_INFO> info(read);
  // The rest of the record goes back as it was read, so times, attributes and name keep their
  // values.
  info->FileSize = NewSize;
  return SetFileInfo(FileHandle, info.Get());
}

[[nodiscard]] EFI_STATUS RawFileIsDirectory(SHELL_FILE_HANDLE FileHandle) {
  EFI_FILE_INFO *read = NULL;
  EFI_STATUS status = FileInfoRead(FileHandle, &read);
  if (status == EFI_OUT_OF_RESOURCES) return status;
  if (EFI_ERROR(status)) return EFI_INVALID_PARAMETER;
  PoolPtr<EFI_FILE_INFO> info(read);
  return (info->Attribute & EFI_FILE_DIRECTORY) != 0 ? EFI_SUCCESS : EFI_NOT_FOUND;
}

[[nodiscard]] EFI_STATUS DirReadFirst(SHELL_FILE_HANDLE DirHandle, EFI_FILE_INFO **Info) {
  if (DirHandle == NULL || Info == NULL) return EFI_INVALID_PARAMETER;
  // Tested before *Info is written, which leaves it untouched for a handle that is no directory.
  EFI_STATUS status = RawFileIsDirectory(DirHandle);
  if (EFI_ERROR(status)) return status;
  auto *buffer = static_cast<EFI_FILE_INFO *>(PoolAllocCleared(DirEntryBufferSize));
  if (buffer == NULL) return EFI_OUT_OF_RESOURCES;
  EFI_FILE_PROTOCOL *dir = AsFile(DirHandle);
  // The position belongs to the handle, so an earlier listing may have left it in the middle.
  status = dir->SetPosition(dir, 0);
  if (!EFI_ERROR(status)) {
    UINTN size = DirEntryBufferSize;
    // On a directory handle, Read delivers one entry's EFI_FILE_INFO per call instead of raw
    // bytes.
    status = dir->Read(dir, &size, buffer);
  }
  if (EFI_ERROR(status)) {
    PoolRelease(buffer);
    *Info = NULL;
    return status;
  }
  *Info = buffer;
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS DirReadNext(SHELL_FILE_HANDLE DirHandle, EFI_FILE_INFO *Info, BOOLEAN *NoMore) {
  if (DirHandle == NULL || Info == NULL || NoMore == NULL) return EFI_INVALID_PARAMETER;
  EFI_FILE_PROTOCOL *dir = AsFile(DirHandle);
  // Read overwrites size with the bytes delivered, so the full buffer size is set again for each
  // call. Info must therefore be a buffer of DirEntryBufferSize bytes, as DirReadFirst allocates.
  UINTN size = DirEntryBufferSize;
  EFI_STATUS status = dir->Read(dir, &size, Info);
  // Here Info is not freed and stays the caller's; only the end of the directory releases it.
  if (EFI_ERROR(status)) return status;
  // A successful read of 0 bytes marks the end of the directory. Info is gone after this, so the
  // caller must test *NoMore before looking at it.
  if (size == 0) {
    PoolRelease(Info);
    *NoMore = TRUE;
  }
  return EFI_SUCCESS;
}

CHAR16 *WStrPrependGrow(CHAR16 **String, UINTN *StringSize, const CHAR16 *Prefix) {
  if (Prefix == NULL) return *String;
  const UINTN prefixBytes = WStrBytes(Prefix);
  const UINTN currentBytes = *String != NULL ? WStrBytes(*String) : 0;
  if (*String == NULL || currentBytes + prefixBytes > *StringSize) {
    // Grows by twice the prefix to leave room for the next one. Starting from nothing, "\" (4
    // bytes with its terminator) gives 8; putting "b" in front needs 4 + 4 and fits; the next "\"
    // needs 6 + 4 and gives 16. Even an empty prefix counts 2 bytes, so the loop always advances.
    UINTN newSize = *StringSize;
    while (currentBytes + prefixBytes > newSize) newSize += 2 * prefixBytes;
    auto *grown = static_cast<CHAR16 *>(PoolResize(*StringSize, newSize, *String));
    if (grown == NULL) {
      // Nobody could use half a path: drop it rather than leak it.
      if (*String != NULL) PoolRelease(*String);
      *String = NULL;
      *StringSize = 0;
      return NULL;
    }
    *String = grown;
    *StringSize = newSize;
  }
  auto *bytes = reinterpret_cast<UINT8 *>(*String);
  // Despite its name this is a byte count: the prefix without its terminator. The move that
  // follows can overlap itself, so it needs a copy that handles overlap, and it must come before
  // the prefix is written.
  const UINTN prefixChars = prefixBytes - sizeof(CHAR16);
  // The string and its terminator move up; a string that never was is just the terminator.
  MemCopyBytes(bytes + prefixChars, bytes, currentBytes != 0 ? currentBytes : sizeof(CHAR16));
  MemCopyBytes(bytes, Prefix, prefixChars);
  return *String;
}

[[nodiscard]] EFI_STATUS RawFileFullPath(SHELL_FILE_HANDLE FileHandle, CHAR16 **FullName) {
  if (FileHandle == NULL || FullName == NULL) return EFI_INVALID_PARAMETER;
  *FullName = NULL;
  UINTN nameSize = 0;
  CHAR16 *name = NULL;

  EFI_FILE_PROTOCOL *current = NULL;
  // Opening "." gives a second handle to the same place, so the climb can close handles as it goes
  // while the caller's stays open.
  EFI_STATUS status = AsFile(FileHandle)->Open(AsFile(FileHandle), &current, u".", EFI_FILE_MODE_READ, 0);
  // No "." entry is taken to mean the root directory, whose path is a lone separator.
  if (status == EFI_NOT_FOUND) {
    *FullName = WStrPrependGrow(&name, &nameSize, u"\\");
    return *FullName != NULL ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
  }
  if (EFI_ERROR(status)) return status;

  for (;;) {
    PoolPtr<EFI_FILE_INFO> info(GetFileInfo(current));
    if (!info) {
      status = EFI_OUT_OF_RESOURCES;
      break;
    }
    // The first turn lays down the closing separator. For b in a, name then grows from "\" to
    // "\b\" and "\a\b\", until the root's empty name stops the loop.
    if (name == NULL && WStrPrependGrow(&name, &nameSize, u"\\") == NULL) {
      status = EFI_OUT_OF_RESOURCES;
      break;
    }
    // The root's name is empty.
    if (info->FileName[0] == 0) {
      status = EFI_SUCCESS;
      break;
    }
    // The name goes in front first, then the separator in front of that. After a failure
    // WStrPrependGrow has freed the string and set name to NULL, so the cleanup below does not
    // free it twice.
    if (WStrPrependGrow(&name, &nameSize, info->FileName) == NULL ||
        WStrPrependGrow(&name, &nameSize, u"\\") == NULL) {
      status = EFI_OUT_OF_RESOURCES;
      break;
    }
    EFI_FILE_PROTOCOL *parent = NULL;
    // The parent is opened through current, so current can be closed only afterwards.
    status = current->Open(current, &parent, u"..", EFI_FILE_MODE_READ, 0);
    if (EFI_ERROR(status)) break;
    current->Close(current);
    current = parent;
  }
  // Every break leaves current open, so this one call closes the last handle for success and
  // failure alike.
  current->Close(current);

  if (EFI_ERROR(status)) {
    if (name != NULL) PoolRelease(name);
    return status;
  }
  *FullName = name;
  return EFI_SUCCESS;
}
