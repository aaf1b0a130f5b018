// comp: compares two files byte by byte and shows up to eleven places where
// they differ, each a window of up to four bytes.

#include "commands/debug1/debug1.h"
#include "strings/debug1_strings.h"
#include "support/binding.h"
#include "support/path.h"
#include "uefi/file.h"
#include "utility/pool.h"

namespace {

// The loop tests the count before each comparison, so the limit is eleven.
constexpr UINT8 CompLastCountBeforeStop = 10;
constexpr UINTN CompWindowBytes = 4;

struct CompFile {
  const CHAR16 *Argument = NULL;
  PoolPtr<CHAR16> Located;
  ShellHandleGuard Handle;
};

// Finds and opens one of the two files; a failure is reported and leaves the
// handle empty.
UINT32 CompFileOpen(CompFile *File) {
  File->Located.Reset(ShellLocateFile(File->Argument));
  if (!File->Located) {
    Debug1Message(STR_GEN_FILE_NF, File->Argument);
    return SHELL_NOT_FOUND;
  }
  EFI_STATUS status = ShellHandleOpen(File->Located.Get(), File->Handle.Receive(), EFI_FILE_MODE_READ, 0);
  if (EFI_ERROR(status) || !File->Handle) {
    Debug1Message(STR_GEN_FILE_OPEN_FAIL, File->Argument, status);
    File->Handle.Reset();
    return SHELL_NOT_FOUND;
  }
  return SHELL_SUCCESS;
}

// One byte at the file's position; a failed or empty read is reported.
BOOLEAN CompByteRead(const CompFile &File, UINT8 *Byte) {
  UINTN size = 1;
  EFI_STATUS status = ShellHandleRead(File.Handle.Get(), &size, Byte);
  if (!EFI_ERROR(status) && size != 1) status = EFI_END_OF_FILE;
  if (EFI_ERROR(status)) {
    Debug1Message(STR_GEN_READ_FAIL, File.Located.Get(), status);
    return FALSE;
  }
  return TRUE;
}

VOID CompWindowPrint(UINT8 Count, const CompFile &One, const CompFile &Two, UINT64 Offset, const UINT8 *A,
                     const UINT8 *B, UINTN Bytes) {
  const UINT32 at = (UINT32)Offset;
  const CHAR16 *first = One.Located.Get(), *second = Two.Located.Get();
  switch (Bytes) {
    case 1:
      Debug1Message(STR_COMP_DIFF_1, Count, first, at, A[0], A[0], second, at, B[0], B[0]);
      break;
    case 2:
      Debug1Message(STR_COMP_DIFF_2, Count, first, at, A[0], A[1], A[0], A[1], second, at, B[0], B[1], B[0], B[1]);
      break;
    case 3:
      Debug1Message(STR_COMP_DIFF_3, Count, first, at, A[0], A[1], A[2], A[0], A[1], A[2], second, at, B[0], B[1],
                    B[2], B[0], B[1], B[2]);
      break;
    default:
      Debug1Message(STR_COMP_DIFF_4, Count, first, at, A[0], A[1], A[2], A[3], A[0], A[1], A[2], A[3], second, at,
                    B[0], B[1], B[2], B[3], B[0], B[1], B[2], B[3]);
      break;
  }
}

// Compares the two open files of equal Size.
UINT32 CompBytes(const CompFile &One, const CompFile &Two, UINT64 Size) {
  UINT32 result = SHELL_SUCCESS;
  UINT8 count = 0;
  for (UINT64 j = 0; j < Size && count <= CompLastCountBeforeStop; ++j) {
    UINT8 a[CompWindowBytes] = {}, b[CompWindowBytes] = {};
    if (!CompByteRead(One, &a[0]) || !CompByteRead(Two, &b[0])) return SHELL_DEVICE_ERROR;
    if (a[0] == b[0]) continue;
    const UINT64 offset = j;
    UINTN last = 0;
    for (UINTN k = 1; k < CompWindowBytes && j + 1 < Size; ++k) {
      ++j;
      if (!CompByteRead(One, &a[k]) || !CompByteRead(Two, &b[k])) return SHELL_DEVICE_ERROR;
      if (a[k] != b[k]) last = k;
    }
    ++count;
    CompWindowPrint(count, One, Two, offset, a, b, last + 1);
    result = SHELL_NOT_EQUAL;
  }
  Debug1Message(count == 0 ? STR_COMP_FOOTER_PASS : STR_COMP_FOOTER_FAIL);
  return result;
}

}  // namespace

[[nodiscard]] UINT32 CommandComp(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  if (!Debug1Start(EmptyParamTable, &params, &result)) return result;
  if (params.Count() > 3) {
    Debug1Message(STR_GEN_TOO_MANY);
    return SHELL_INVALID_PARAMETER;
  }
  if (params.Count() < 3) {
    Debug1Message(STR_GEN_TOO_FEW);
    return SHELL_INVALID_PARAMETER;
  }
  CompFile one, two;
  one.Argument = params.Positional(1);
  two.Argument = params.Positional(2);
  // Both are looked at, so both can be reported.
  const UINT32 first = CompFileOpen(&one);
  const UINT32 second = CompFileOpen(&two);
  if (first != SHELL_SUCCESS || second != SHELL_SUCCESS) return SHELL_NOT_FOUND;

  Debug1Message(STR_COMP_HEADER, one.Located.Get(), two.Located.Get());
  UINT64 sizes[2] = {};
  const CompFile *files[2] = {&one, &two};
  for (UINTN k = 0; k < 2; ++k) {
    EFI_STATUS status = ShellHandleSizeGet(files[k]->Handle.Get(), &sizes[k]);
    if (EFI_ERROR(status)) {
      Debug1Message(STR_GEN_READ_FAIL, files[k]->Located.Get(), status);
      return SHELL_DEVICE_ERROR;
    }
  }
  if (sizes[0] != sizes[1]) {
    Debug1Message(STR_COMP_SIZE_FAIL);
    return SHELL_NOT_EQUAL;
  }
  return CompBytes(one, two, sizes[0]);
}
