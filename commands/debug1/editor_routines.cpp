/*
 * Helpers that blank a screen row, check and invent file names, and load a whole file, built on
 * shell file handles and pool memory. They keep no state between calls: results come back through
 * return values and out-parameters, and the name search and the loader hand over pool buffers. The
 * search frees each candidate it rejects. The loader builds its buffer under a guard and passes it
 * on at the end, so an early return leaks nothing.
 */
#include "commands/debug1/editor_routines.h"

#include "support/binding.h"
#include "support/env.h"
#include "support/print.h"
#include "utility/pool.h"
#include "utility/print.h"
#include "utility/string.h"

namespace {

constexpr UINTN FileNamePartMaxChars = 255;
constexpr UINT64 OpenRead = EFI_FILE_MODE_READ;
constexpr UINT64 OpenCreate = EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;

}  // namespace

VOID ClearScreenRow(UINTN Row, UINTN LastCol, UINTN LastRow) {
  CHAR16 row[ClearScreenRowMaxColumns + 1];
  if (Row == 0) Row = 1;
  // Keeps the terminator inside the array: at 199 cells it lands in row[199], the last element.
  if (LastCol > ClearScreenRowMaxColumns) LastCol = ClearScreenRowMaxColumns;
  // A character in the bottom-right cell would make the console scroll, so with LastCol 80 the
  // bottom row gets 79 blanks.
  UINTN cells = Row == LastRow && LastCol > 0 ? LastCol - 1 : LastCol;
  for (UINTN i = 0; i < cells; ++i) row[i] = u' ';
  row[cells] = 0;
  // A blank row the console refuses leaves nothing to repair.
  (void)StdOutPrintAt(0, static_cast<INT32>(Row - 1), u"%s", row);
}

BOOLEAN FileNameCharPassesRules(CHAR16 c) {
  if (c < 32) return FALSE;
  switch (c) {
    case u'"': case u'*': case u'/': case u'<': case u'>': case u'?': case u'|':
      return FALSE;
    default:
      return TRUE;
  }
}

BOOLEAN FileNamePassesRules(const CHAR16 *Name) {
  if (Name == NULL) return FALSE;
  UINTN last = 0;
  for (UINTN i = 0; Name[i] != 0; ++i) {
    // The count restarts at a separator: "fs0:\a\bc" ends with 2, and a name ending in '\' ends
    // with 0 and is refused.
    last = Name[i] == u'\\' || Name[i] == u':' ? 0 : last + 1;
  }
  if (last == 0 || last > FileNamePartMaxChars) return FALSE;
  for (UINTN i = 0; Name[i] != 0; ++i)
    if (!FileNameCharPassesRules(Name[i])) return FALSE;
  return TRUE;
}

CHAR16 *UnusedNewFileName(const CHAR16 *Extension) {
  // NOTE: a 16-bit counter: when every probe fails (no usable directory) the
  // search ends after 65536 names rather than after four billion.
  UINT16 i = 0;
  do {
    CHAR16 *name = WStrConcatFormat(NULL, u"NewFile%d.%s", static_cast<INT32>(i), Extension);
    if (name == NULL) return NULL;
    // Only EFI_NOT_FOUND counts as free; any other result moves on to the next number.
    if (ShellPatternProbe(name) == EFI_NOT_FOUND) return name;
    PoolRelease(name);
    ++i;
  } while (i != 0);
  return NULL;
}

[[nodiscard]] EFI_STATUS LoadFileForEditing(const CHAR16 *Name, VOID **Buffer, UINTN *Size, BOOLEAN *ReadOnly) {
  if (Name == NULL || Buffer == NULL || ReadOnly == NULL) return EFI_INVALID_PARAMETER;
  ShellHandleGuard file;
  EFI_STATUS status = ShellHandleOpen(Name, file.Receive(), OpenRead, 0);
  PoolPtr<UINT8> data;
  UINTN size = 0;
  if (status == EFI_NOT_FOUND) {
    // A new name: proved creatable, and nothing left behind.
    status = ShellHandleOpen(Name, file.Receive(), OpenCreate, 0);
    if (EFI_ERROR(status)) return status;
    // The delete consumes the handle, so the guard gives it up first and does not close it again.
    SHELL_FILE_HANDLE handle = file.Release();
    status = ShellHandleDelete(&handle);
    // A warning is not an error to EFI_ERROR, so it needs its own test.
    if (status == EFI_WARN_DELETE_FAILURE) return EFI_ACCESS_DENIED;
    if (EFI_ERROR(status)) return status;
    *ReadOnly = FALSE;
  } else if (EFI_ERROR(status)) {
    return status;
  } else {
    if (!file) return EFI_LOAD_ERROR;
    PoolPtr<EFI_FILE_INFO> info(ShellHandleInfoGet(file.Get()));
    if (!info) return EFI_LOAD_ERROR;
    if ((info->Attribute & EFI_FILE_DIRECTORY) != 0) return EFI_INVALID_PARAMETER;
    *ReadOnly = (info->Attribute & EFI_FILE_READ_ONLY) != 0;
    size = static_cast<UINTN>(info->FileSize);
    // Where UINTN has 32 bits the cast drops the high part of a larger size; comparing back
    // catches that.
    if (static_cast<UINT64>(size) != info->FileSize) return EFI_OUT_OF_RESOURCES;
    // One byte more, so that an empty file has a buffer too.
    data.Reset(static_cast<UINT8 *>(PoolAllocCleared(size + 1)));
    if (!data) return EFI_OUT_OF_RESOURCES;
    UINTN read = size;
    if (EFI_ERROR(ShellHandleRead(file.Get(), &read, data.Get()))) return EFI_LOAD_ERROR;
    size = read;
  }
  *Buffer = data.Release();
  if (Size != NULL) *Size = size;
  return EFI_SUCCESS;
}
