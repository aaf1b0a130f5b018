#include "commands/debug1/hexedit/memory_range.h"

#include "utility/library.h"
#include "utility/memory.h"
#include "utility/pool.h"
#include "utility/status.h"

namespace {

// Room for a few more descriptors than asked, for those the allocation adds.
constexpr UINTN MapSlack = 4;
constexpr UINTN MapAttempts = 4;

[[nodiscard]] EFI_STATUS MapRead(PoolPtr<UINT8> *Map, UINTN *MapSize, UINTN *DescriptorSize) {
  UINTN size = 0, key = 0;
  UINT32 version = 0;
  EFI_STATUS status = LibBootServices->GetMemoryMap(&size, NULL, &key, DescriptorSize, &version);
  for (UINTN i = 0; status == EFI_BUFFER_TOO_SMALL && i < MapAttempts; ++i) {
    size += MapSlack * (*DescriptorSize >= sizeof(EFI_MEMORY_DESCRIPTOR) ? *DescriptorSize
                                                                        : sizeof(EFI_MEMORY_DESCRIPTOR));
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

// The range of Map that holds Address: its end (the first byte past it, 0
// for a range that reaches 2^64) in *End. FALSE when none holds it.
BOOLEAN RangeHolding(const UINT8 *Map, UINTN MapSize, UINTN DescriptorSize, UINT64 Address, UINT64 *End) {
  for (UINTN at = 0; at + sizeof(EFI_MEMORY_DESCRIPTOR) <= MapSize; at += DescriptorSize) {
    EFI_MEMORY_DESCRIPTOR d;
    MemCopyBytes(&d, Map + at, sizeof d);  // the map need not be aligned for the record
    if (d.NumberOfPages == 0 || d.NumberOfPages > (~0ull >> EFI_PAGE_SHIFT)) continue;
    UINT64 bytes = d.NumberOfPages << EFI_PAGE_SHIFT;
    UINT64 end = d.PhysicalStart + bytes;
    if (end < d.PhysicalStart && end != 0) continue;  // a range that wraps is no range
    if (Address < d.PhysicalStart || (end != 0 && Address >= end)) continue;
    *End = end;
    return TRUE;
  }
  return FALSE;
}

}  // namespace

[[nodiscard]] EFI_STATUS HexMemoryRangeListed(UINT64 Address, UINT64 Size) {
  if (Size == 0) return EFI_SUCCESS;
  UINT64 last = Address + (Size - 1);
  if (last < Address || last > static_cast<UINT64>(static_cast<UINTN>(-1))) return EFI_INVALID_PARAMETER;
  PoolPtr<UINT8> map;
  UINTN mapSize = 0, descriptorSize = 0;
  RETURN_IF_ERROR(MapRead(&map, &mapSize, &descriptorSize));
  // NOTE: the ranges need not be sorted: each step finds the range that holds
  // the next byte not yet checked and goes past its end.
  UINT64 next = Address;
  for (;;) {
    UINT64 end = 0;
    if (!RangeHolding(map.Get(), mapSize, descriptorSize, next, &end)) return EFI_NOT_FOUND;
    if (end == 0 || last < end) return EFI_SUCCESS;
    next = end;
  }
}
