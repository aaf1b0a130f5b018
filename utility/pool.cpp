/*
 * Wraps the firmware's pool calls so that failure shows as a NULL pointer instead of a status. The
 * plain operations pass EfiBootServicesData to the OfType forms, which all obtain memory through
 * PoolAllocOfType. LibBootServices must be set before the first call.
 */
#include "utility/pool.h"

#include "uefi/uefi.h"
#include "utility/library.h"
#include "utility/memory.h"

VOID *PoolAllocOfType(EFI_MEMORY_TYPE MemoryType, UINTN Size) {
  VOID *buffer = NULL;
  if (EFI_ERROR(LibBootServices->AllocatePool(MemoryType, Size, &buffer))) return NULL;
  return buffer;
}

VOID *PoolAllocClearedOfType(EFI_MEMORY_TYPE MemoryType, UINTN Size) {
  VOID *buffer = PoolAllocOfType(MemoryType, Size);
  if (buffer != NULL) MemFillZero(buffer, Size);
  return buffer;
}

VOID *PoolDuplicateOfType(EFI_MEMORY_TYPE MemoryType, UINTN Size, const VOID *Source) {
  VOID *buffer = PoolAllocOfType(MemoryType, Size);
  if (buffer != NULL) MemCopyBytes(buffer, Source, Size);
  return buffer;
}

VOID *PoolResizeOfType(EFI_MEMORY_TYPE MemoryType, UINTN OldSize, UINTN NewSize, VOID *OldBuffer) {
  // The new buffer comes first, so a failed allocation leaves OldBuffer intact and still the
  // caller's. Growing from 16 to 64 bytes copies 16 and leaves the other 48 zero.
  VOID *buffer = PoolAllocClearedOfType(MemoryType, NewSize);
  if (buffer == NULL) return NULL;
  if (OldBuffer != NULL) {
    MemCopyBytes(buffer, OldBuffer, OldSize < NewSize ? OldSize : NewSize);
    PoolRelease(OldBuffer);
  }
  return buffer;
}

VOID *PoolAlloc(UINTN Size) { return PoolAllocOfType(EfiBootServicesData, Size); }

VOID *PoolAllocCleared(UINTN Size) { return PoolAllocClearedOfType(EfiBootServicesData, Size); }

VOID *PoolDuplicate(UINTN Size, const VOID *Source) {
  return PoolDuplicateOfType(EfiBootServicesData, Size, Source);
}

VOID *PoolResize(UINTN OldSize, UINTN NewSize, VOID *OldBuffer) {
  return PoolResizeOfType(EfiBootServicesData, OldSize, NewSize, OldBuffer);
}

VOID PoolRelease(VOID *Buffer) { LibBootServices->FreePool(Buffer); }
