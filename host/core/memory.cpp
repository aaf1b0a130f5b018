// Pool and pages for the image, the memory map, leak accounting and the
// allocation-failure switch.

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host/core/internal.h"

namespace host {
namespace core {
namespace {

// Every pool buffer sits between a header and a guard; FreePool checks both so
// that an overrun in image code is reported where it can be traced.
constexpr UINT64 kPoolMagic = 0x4C4F4F5048534F48ull;  // "HOSHPOOL"
// PoolAllocate puts the guard straight after the requested size, with no rounding, so even a
// one-byte overrun changes it. The comparison happens in PoolFree, not at the moment of the stray
// write.
constexpr size_t kGuardSize = 16;
constexpr UINT8 kGuardByte = 0xA5;
constexpr UINT8 kFreshByte = 0xAF;  // new buffers are not zeroed on real firmware either
constexpr UINT8 kFreedByte = 0xDF;

// The fills find code that reads memory it never wrote or has freed; they
// cost a pass over every buffer, so only the sanitized test build makes them.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kFill = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// GCC announces the sanitizer with a macro and Clang through __has_feature, so both are asked. The
// test is nested because a preprocessor without __has_feature could not parse the call.
constexpr bool kFill = true;
#else
constexpr bool kFill = false;
#endif
#else
constexpr bool kFill = false;
#endif

// PoolFree reads back only Magic. The size, type and sequence it and LeakReport use come from the
// PoolRecord kept outside the buffer, so a damaged header cannot mislead them.
struct PoolHeader {
  UINT64 Magic;
  UINT64 Size;
  UINT32 Type;
  UINT32 Sequence;
};
// A header larger than kHeaderSize would run into the caller's buffer, so a change of layout has
// to be noticed here.
static_assert(sizeof(PoolHeader) == 24);
constexpr size_t kHeaderSize = 32;  // keeps buffers 16-aligned

struct PoolRecord {
  size_t Size;
  EFI_MEMORY_TYPE Type;
  unsigned Sequence;
};

struct PageRecord {
  UINT64 Pages;
  EFI_MEMORY_TYPE Type;
  unsigned Sequence;
};

// The key is the address given to the caller, kHeaderSize past what malloc returned; subtract it
// before calling free.
std::map<void *, PoolRecord> gPool;
// Keyed by start address. FreePages depends on the ordering to find the range that contains an
// address.
std::map<UINT64, PageRecord> gPages;
// Counts attempts, including those made to fail, for pool and pages together. The value also
// serves as the sequence number in leak and overrun messages.
unsigned gAllocations = 0;
// Bytes in use now and the most in use at once (pool alone, pool plus pages).
size_t gPoolBytes = 0, gPageBytes = 0, gPoolPeak = 0, gTotalPeak = 0;
unsigned gFailCountdown = 0;
bool gFailAndLater = false;
bool gFailing = false;
// Moves on each successful allocation, free and publish, although the map itself lists only
// published ranges.
UINTN gMapKey = 1;

// Also applied to page allocations. Types from EfiMaxMemoryType to 0x6FFFFFFF are refused and
// those from 0x70000000 up are accepted, which is why LeakReport needs a numeric fallback for
// names.
bool ValidPoolType(UINT32 type) {
  if (type >= EfiMaxMemoryType && type < 0x70000000u) return false;
  return type != EfiConventionalMemory && type != EfiPersistentMemory &&
         type != EfiUnacceptedMemoryType;
}

// Counts an allocation attempt; false when the failure switch says this one fails.
bool AllocationAllowed() {
  ++gAllocations;
  if (gFailing) return false;
  if (gFailCountdown == 0) return true;
  // With a countdown of 3, two attempts take it to 2 and 1 and pass; the third takes it to 0 and
  // fails. It then stays at 0, so later attempts pass unless gFailing was set.
  if (--gFailCountdown != 0) return true;
  gFailing = gFailAndLater;
  return false;
}

// Takes the new totals, not differences. The total peak is the largest sum at one moment: 100 pool
// bytes freed before 4096 page bytes are taken give peaks of 100 and 4096, not 4196.
void NoteInUse(size_t pool, size_t pages) {
  gPoolBytes = pool;
  gPageBytes = pages;
  if (gPoolBytes > gPoolPeak) gPoolPeak = gPoolBytes;
  if (gPoolBytes + gPageBytes > gTotalPeak) gTotalPeak = gPoolBytes + gPageBytes;
}

UINT8 *GuardOf(void *buffer, size_t size) { return static_cast<UINT8 *>(buffer) + size; }

std::vector<MemoryRange> gPublished;
UINTN gDescriptorSize = kDefaultDescriptorSize;

// One allocation never exceeds what the memory map could hold in one piece; a
// larger request fails cleanly instead of exhausting the host (and the
// sanitizer aborts rather than failing a huge malloc).
constexpr size_t kLargestAllocation = 512u << 20;

}  // namespace

void *PoolAllocate(EFI_MEMORY_TYPE type, size_t size) {
  // Asked before the size check, so an oversized pool request still uses up an attempt and can
  // consume the injected failure.
  if (!AllocationAllowed()) return nullptr;
  if (size > kLargestAllocation) return nullptr;
  // The size limit above keeps this sum from overflowing. A size of 0 still yields a distinct,
  // freeable buffer, because the header and guard are allocated regardless.
  UINT8 *raw = static_cast<UINT8 *>(malloc(kHeaderSize + size + kGuardSize));
  if (!raw) return nullptr;
  auto *header = reinterpret_cast<PoolHeader *>(raw);
  header->Magic = kPoolMagic;
  header->Size = size;
  header->Type = type;
  header->Sequence = gAllocations;
  void *buffer = raw + kHeaderSize;
  if (kFill) memset(buffer, kFreshByte, size);
  memset(GuardOf(buffer, size), kGuardByte, kGuardSize);
  gPool[buffer] = PoolRecord{size, type, gAllocations};
  NoteInUse(gPoolBytes + size, gPageBytes);
  ++gMapKey;
  return buffer;
}

bool PoolFree(void *buffer) {
  // The lookup comes before any access to the memory, so a null, foreign or already freed pointer
  // is refused without being dereferenced.
  auto it = gPool.find(buffer);
  if (it == gPool.end()) return false;
  size_t size = it->second.Size;
  UINT8 *guard = GuardOf(buffer, size);
  for (size_t i = 0; i < kGuardSize; ++i)
    if (guard[i] != kGuardByte)
      Fatal("pool buffer #" + std::to_string(it->second.Sequence) + " of " +
            std::to_string(size) + " bytes was written past its end");
  UINT8 *raw = static_cast<UINT8 *>(buffer) - kHeaderSize;
  if (reinterpret_cast<PoolHeader *>(raw)->Magic != kPoolMagic)
    Fatal("pool buffer #" + std::to_string(it->second.Sequence) +
          " had the memory before it overwritten");
  if (kFill) memset(raw, kFreedByte, kHeaderSize + size);
  free(raw);
  gPool.erase(it);
  NoteInUse(gPoolBytes - size, gPageBytes);
  ++gMapKey;
  return true;
}

// Counts allocations, not bytes. A page range split by a partial FreePages counts once for each
// remaining piece.
size_t MemoryOutstanding() { return gPool.size() + gPages.size(); }

// Releases whatever is left without checking guards, and also drops the failure switch and the
// published ranges. PlatformStart therefore publishes its block after this call, and
// FailAllocationAfter has to follow PlatformStart to have an effect.
void ResetMemory() {
  for (auto &[buffer, record] : gPool) free(static_cast<UINT8 *>(buffer) - kHeaderSize);
  gPool.clear();
  for (auto &[start, record] : gPages)
    munmap(reinterpret_cast<void *>(start), EFI_PAGES_TO_SIZE(record.Pages));
  gPages.clear();
  gAllocations = 0;
  gPoolBytes = gPageBytes = gPoolPeak = gTotalPeak = 0;
  gFailCountdown = 0;
  gFailAndLater = false;
  gFailing = false;
  gMapKey = 1;
  gPublished.clear();
  gDescriptorSize = kDefaultDescriptorSize;
}

namespace bs {

EFI_STATUS EFIAPI AllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer) {
  if (!Buffer || !ValidPoolType(PoolType)) return EFI_INVALID_PARAMETER;
  *Buffer = PoolAllocate(PoolType, Size);
  return *Buffer ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

EFI_STATUS EFIAPI FreePool(VOID *Buffer) {
  return PoolFree(Buffer) ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI AllocatePages(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                                EFI_PHYSICAL_ADDRESS *Memory) {
  if (!Memory || Type >= MaxAllocateType || !ValidPoolType(MemoryType))
    return EFI_INVALID_PARAMETER;
  if (Pages == 0) return EFI_INVALID_PARAMETER;
  // Compared in pages, before the conversion to bytes, so a huge count cannot overflow the shift.
  // Requests refused up to here do not count as allocation attempts.
  if (Pages > EFI_SIZE_TO_PAGES(kLargestAllocation)) return EFI_OUT_OF_RESOURCES;
  if (Type == AllocateAddress && (*Memory & (EFI_PAGE_SIZE - 1))) return EFI_NOT_FOUND;
  if (!AllocationAllowed()) return EFI_OUT_OF_RESOURCES;
  const size_t size = EFI_PAGES_TO_SIZE(Pages);
  int flags = MAP_PRIVATE | MAP_ANONYMOUS;
  void *hint = nullptr;
  if (Type == AllocateAddress) {
    hint = reinterpret_cast<void *>(*Memory);
    // Makes mmap fail when the address is taken; plain MAP_FIXED would silently replace a mapping
    // the host process is using.
    flags |= MAP_FIXED_NOREPLACE;
  } else if (Type == AllocateMaxAddress && *Memory < 0xFFFFFFFFull) {
    // Asks Linux for an address in the low 2 GB. That may still lie above the caller's ceiling, so
    // the result is checked below.
    flags |= MAP_32BIT;
  }
  void *block = mmap(hint, size, PROT_READ | PROT_WRITE, flags, -1, 0);
  // The ceiling is the highest address the last byte may have. For 0x2000 bytes and a ceiling of
  // 0x1FFFFFFF, a block at 0x1FFFE000 just fits and one at 0x1FFFF000 does not.
  if (Type == AllocateMaxAddress && (block == MAP_FAILED || reinterpret_cast<UINT64>(block) + size - 1 > *Memory)) {
    // Low memory is crowded (the sanitizers live there): look for a gap.
    if (block != MAP_FAILED) munmap(block, size);
    block = MAP_FAILED;
    // Probes every 16 MB and stops at the first free spot. For one page under 0x11FFFFFF it tries
    // 0x10000000 and 0x11000000, then gives up; a ceiling below 0x10000000 gets no probe at all.
    for (UINT64 at = 0x10000000; block == MAP_FAILED && at + size - 1 <= *Memory && at < (1ull << 47);
         at += 0x01000000)
      block = mmap(reinterpret_cast<void *>(at), size, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  }
  if (block == MAP_FAILED) return Type == AllocateAddress ? EFI_NOT_FOUND : EFI_OUT_OF_RESOURCES;
  UINT64 start = reinterpret_cast<UINT64>(block);
  // Kernels that do not know MAP_FIXED_NOREPLACE treat the address as a mere hint and may place
  // the block elsewhere, so the position is verified before it is recorded.
  if ((Type == AllocateAddress && start != *Memory) ||
      (Type == AllocateMaxAddress && start + size - 1 > *Memory)) {
    munmap(block, size);
    return Type == AllocateAddress ? EFI_NOT_FOUND : EFI_OUT_OF_RESOURCES;
  }
  if (kFill) memset(block, kFreshByte, size);
  gPages[start] = PageRecord{Pages, MemoryType, gAllocations};
  NoteInUse(gPoolBytes, gPageBytes + size);
  ++gMapKey;
  *Memory = start;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FreePages(EFI_PHYSICAL_ADDRESS Memory, UINTN Pages) {
  if (Memory & (EFI_PAGE_SIZE - 1)) return EFI_INVALID_PARAMETER;
  if (Pages == 0) return EFI_INVALID_PARAMETER;
  // Finds the first range starting above Memory, then steps back to the last one starting at or
  // below it. If there is none below, the address belongs to no allocation.
  auto it = gPages.upper_bound(Memory);
  if (it == gPages.begin()) return EFI_NOT_FOUND;
  --it;
  const UINT64 start = it->first;
  // A copy, because the erase below invalidates the iterator while the type and sequence are still
  // needed for the remaining pieces.
  const PageRecord record = it->second;
  const UINT64 end = start + EFI_PAGES_TO_SIZE(record.Pages);
  // The page count is bounded by the record before it is converted, so the end cannot overflow.
  // The span must lie within one record, even when two allocations happen to be adjacent.
  if (Memory >= end || Pages > record.Pages || Memory + EFI_PAGES_TO_SIZE(Pages) > end)
    return EFI_NOT_FOUND;
  // Freeing part of a range leaves the pieces on either side allocated.
  gPages.erase(it);
  munmap(reinterpret_cast<void *>(Memory), EFI_PAGES_TO_SIZE(Pages));
  NoteInUse(gPoolBytes, gPageBytes - EFI_PAGES_TO_SIZE(Pages));
  // Freeing one page at 0x10001000 from four at 0x10000000 leaves one page at 0x10000000 and two
  // at 0x10002000. Both keep the original type and sequence.
  if (Memory > start)
    gPages[start] = PageRecord{(Memory - start) >> EFI_PAGE_SHIFT, record.Type, record.Sequence};
  UINT64 tail = Memory + EFI_PAGES_TO_SIZE(Pages);
  if (tail < end)
    gPages[tail] = PageRecord{(end - tail) >> EFI_PAGE_SHIFT, record.Type, record.Sequence};
  ++gMapKey;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetMemoryMap(UINTN *MemoryMapSize, EFI_MEMORY_DESCRIPTOR *MemoryMap,
                               UINTN *MapKey, UINTN *DescriptorSize, UINT32 *DescriptorVersion) {
  if (!MemoryMapSize) return EFI_INVALID_PARAMETER;
  const std::vector<MemoryRange> ranges = PublishedMemory();
  const UINTN needed = ranges.size() * gDescriptorSize;
  if (DescriptorSize) *DescriptorSize = gDescriptorSize;
  if (DescriptorVersion) *DescriptorVersion = EFI_MEMORY_DESCRIPTOR_VERSION;
  // Checked before the null test, so a caller can pass size 0 and no buffer to learn the size. The
  // descriptor size and version are already filled in by then; MapKey is not.
  if (*MemoryMapSize < needed) {
    *MemoryMapSize = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (!MemoryMap) return EFI_INVALID_PARAMETER;
  UINT8 *out = reinterpret_cast<UINT8 *>(MemoryMap);
  // Clears the padding between the end of a descriptor and the next stride when gDescriptorSize is
  // larger than the structure.
  memset(out, 0, needed);
  for (size_t i = 0; i < ranges.size(); ++i) {
    EFI_MEMORY_DESCRIPTOR d{};
    d.Type = ranges[i].Type;
    d.PhysicalStart = ranges[i].Start;
    d.VirtualStart = 0;
    d.NumberOfPages = ranges[i].Pages;
    d.Attribute = ranges[i].Attribute;
    // Copied bytewise because the configured stride need not keep each descriptor aligned.
    memcpy(out + i * gDescriptorSize, &d, sizeof d);
  }
  *MemoryMapSize = needed;
  if (MapKey) *MapKey = gMapKey;
  return EFI_SUCCESS;
}

}  // namespace bs
}  // namespace core

using namespace core;

// Counts from this call: 1 fails the next attempt, 0 switches injection off. With andLater,
// failures continue until the next call or ResetMemory.
void FailAllocationAfter(unsigned n, bool andLater) {
  gFailCountdown = n;
  gFailAndLater = andLater && n != 0;
  gFailing = false;
}

unsigned AllocationCount() { return gAllocations; }

void PublishMemory(const MemoryRange &range) {
  gPublished.push_back(range);
  ++gMapKey;
}

// Returns a sorted copy, so callers see ascending addresses whatever the order of publishing.
std::vector<MemoryRange> PublishedMemory() {
  std::vector<MemoryRange> ranges = gPublished;
  std::sort(ranges.begin(), ranges.end(),
            [](const MemoryRange &a, const MemoryRange &b) { return a.Start < b.Start; });
  return ranges;
}

void SetMemoryDescriptorSize(UINTN size) {
  // A stride below the structure size would make GetMemoryMap write descriptors over each other
  // and past the size it reports.
  gDescriptorSize = size < sizeof(EFI_MEMORY_DESCRIPTOR) ? sizeof(EFI_MEMORY_DESCRIPTOR) : size;
}

size_t PoolAllocationsOutstanding() { return MemoryOutstanding(); }

MemoryUse MemoryInUse() { return MemoryUse{gPoolBytes, gPageBytes, gPoolPeak, gTotalPeak}; }

// Lines follow address order within pool and pages, not allocation order; use the sequence number
// to trace one. Call it before PlatformStop, which empties both maps.
std::string LeakReport() {
  static const char *const kTypeNames[] = {
      "Reserved", "LoaderCode", "LoaderData", "BootServicesCode", "BootServicesData",
      "RuntimeServicesCode", "RuntimeServicesData", "Conventional", "Unusable",
      "ACPIReclaim", "ACPINVS", "MMIO", "MMIOPortSpace", "PalCode", "Persistent", "Unaccepted"};
  auto typeName = [](EFI_MEMORY_TYPE type) -> std::string {
    // The names are indexed by type value, so the array must keep the enum's order and cover
    // everything below EfiMaxMemoryType.
    if (type < EfiMaxMemoryType) return kTypeNames[type];
    return "type " + std::to_string(static_cast<UINT32>(type));
  };
  std::string report;
  for (const auto &[buffer, r] : gPool)
    report += "pool #" + std::to_string(r.Sequence) + " " + typeName(r.Type) + " " +
              std::to_string(r.Size) + " bytes\n";
  for (const auto &[start, r] : gPages)
    report += "pages #" + std::to_string(r.Sequence) + " " + typeName(r.Type) + " " +
              std::to_string(r.Pages) + " pages\n";
  return report;
}

}  // namespace host
