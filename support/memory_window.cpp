// Addresses checked against the firmware's memory map.

#include "support/memory_window.h"

#include "utility/library.h"
#include "utility/memory.h"
#include "utility/pool.h"

namespace {

// The map, read with room for descriptors that the read itself may add.
EFI_STATUS MemoryMapRead(PoolPtr<UINT8> *Map, UINTN *MapSize, UINTN *DescriptorSize) {
  UINTN size = 0, key = 0;
  UINT32 version = 0;
  EFI_STATUS status = LibBootServices->GetMemoryMap(&size, NULL, &key, DescriptorSize, &version);
  for (UINTN attempt = 0; status == EFI_BUFFER_TOO_SMALL && attempt < 4; ++attempt) {
    size += 4 * (*DescriptorSize != 0 ? *DescriptorSize : sizeof(EFI_MEMORY_DESCRIPTOR));
    Map->Reset(static_cast<UINT8 *>(PoolAlloc(size)));
    if (!*Map) return EFI_OUT_OF_RESOURCES;
    status = LibBootServices->GetMemoryMap(&size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Map->Get()), &key,
                                           DescriptorSize, &version);
  }
  if (EFI_ERROR(status)) return status;
  if (!*Map || *DescriptorSize < sizeof(EFI_MEMORY_DESCRIPTOR)) return EFI_NOT_FOUND;
  *MapSize = size;
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS MemoryRangePublished(UINT64 Address, UINT64 Size) {
  if (Size == 0) return EFI_SUCCESS;
  const UINT64 last = Address + (Size - 1);
  if (last < Address || last > (UINT64)(UINTN)-1) return EFI_INVALID_PARAMETER;
  PoolPtr<UINT8> map;
  UINTN mapSize = 0, descriptorSize = 0;
  EFI_STATUS status = MemoryMapRead(&map, &mapSize, &descriptorSize);
  if (EFI_ERROR(status)) return status;
  // NOTE: the ranges need not be sorted: each pass finds the one holding the
  // next unchecked byte and moves past it.
  UINT64 next = Address;
  for (;;) {
    BOOLEAN found = FALSE;
    for (UINTN at = 0; at + sizeof(EFI_MEMORY_DESCRIPTOR) <= mapSize; at += descriptorSize) {
      EFI_MEMORY_DESCRIPTOR d;
      MemCopyBytes(&d, map.Get() + at, sizeof d);
      if (d.NumberOfPages == 0 || d.NumberOfPages > (~0ull >> EFI_PAGE_SHIFT)) continue;
      const UINT64 end = d.PhysicalStart + (d.NumberOfPages << EFI_PAGE_SHIFT);  // first byte past it
      if (end <= d.PhysicalStart && end != 0) continue;
      if (next < d.PhysicalStart || (end != 0 && next >= end)) continue;
      if (end == 0 || last < end) return EFI_SUCCESS;
      next = end;
      found = TRUE;
      break;
    }
    if (!found) return EFI_NOT_FOUND;
  }
}
