/*
 * Fetches a firmware variable with two GetVariable calls, one to learn the size and one to fill a
 * cleared pool buffer that the caller then owns.
 */
#include "utility/variable.h"

#include "uefi/uefi.h"
#include "utility/library.h"
#include "utility/pool.h"

namespace {

// Room for a UCS-2 terminator after the data, also after an odd byte count.
constexpr UINTN TerminatorBytes = 3;

}  // namespace

VOID *ReadVariableAlloc(const CHAR16 *Name, const EFI_GUID *VendorGuid, UINTN *DataSize) {
  UINTN size = 0;
  if (LibRuntimeServices->GetVariable(Name, VendorGuid, NULL, &size, NULL) != EFI_BUFFER_TOO_SMALL) return NULL;
  if (size == 0 || size > (UINTN)-1 - TerminatorBytes) return NULL;
  // Rounded down to even: 4 data bytes give 6, 5 give 8, leaving an aligned zero character.
  VOID *buffer = PoolAllocCleared((size + TerminatorBytes) & ~(UINTN)1);
  if (buffer == NULL) return NULL;
  // Fails if the variable grew since the sizing call; if it shrank, size is updated.
  if (EFI_ERROR(LibRuntimeServices->GetVariable(Name, VendorGuid, NULL, &size, buffer))) {
    PoolRelease(buffer);
    return NULL;
  }
  if (DataSize != NULL) *DataSize = size;
  return buffer;
}

VOID *ReadGlobalVariableAlloc(const CHAR16 *Name, UINTN *DataSize) {
  return ReadVariableAlloc(Name, &EFI_GLOBAL_VARIABLE, DataSize);
}
