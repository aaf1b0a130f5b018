// [memory]: the machine's memory map. Every range is host memory mapped at
// the range's own address, so what the map publishes is exactly what the image
// may read and write; the descriptor size GetMemoryMap reports.

#include "host/machine/memory/memory.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/platform.h"

namespace host {
namespace {

// Turns the memory section into a checked description first and into live mappings later. Load and
// LoadRange fill gDescription without touching any address; Install then maps each range, copies
// its data in, records the space left over in gInstalled and publishes the range.
// MachineMemoryTake carves firmware tables out of that space and turns to FreshBlock when nothing
// fits. Ranges and fresh blocks are both listed in gMappings, which Unmap releases when the
// platform stops or when Install fails halfway.
struct RangeDescription {
  MemoryRange Range;
  std::vector<uint8_t> Data;  // placed at the range's start
  // Kept so that an overlap fault in LoadRange and a failed mapping in Install can both name the
  // place in the file.
  int Line = 0;
};

struct MemoryDescription {
  // Stays in force when the section or its 'descriptor-size' key is absent.
  UINTN DescriptorSize = kDefaultDescriptorSize;
  std::vector<RangeDescription> Ranges;
} gDescription;

// What an installed range still has free for firmware tables.
struct Installed {
  UINT32 Type;
  // Next is the first free address, kept 16-aligned, and End is one past the last byte of the
  // range.
  uintptr_t Next, End;
};
std::vector<Installed> gInstalled;
std::vector<std::pair<void *, size_t>> gMappings;

struct TypeName {
  const char *Name;
  UINT32 Type;
};
constexpr TypeName kTypeNames[] = {
    {"Reserved", EfiReservedMemoryType},
    {"LoaderCode", EfiLoaderCode},
    {"LoaderData", EfiLoaderData},
    {"BootServicesCode", EfiBootServicesCode},
    {"BootServicesData", EfiBootServicesData},
    {"RuntimeServicesCode", EfiRuntimeServicesCode},
    {"RuntimeServicesData", EfiRuntimeServicesData},
    {"Conventional", EfiConventionalMemory},
    {"Unusable", EfiUnusableMemory},
    {"ACPIReclaim", EfiACPIReclaimMemory},
    {"ACPINVS", EfiACPIMemoryNVS},
    {"MMIO", EfiMemoryMappedIO},
    {"MMIOPortSpace", EfiMemoryMappedIOPortSpace},
    {"PalCode", EfiPalCode},
    {"Persistent", EfiPersistentMemory},
};

// The host's own address space ends here: a range beyond it could not be mapped.
constexpr uint64_t kAddressLimit = sizeof(void *) == 4 ? 0x100000000ull : (1ull << 47);

// Takes the type as a name or as a number. A name must match the table exactly, case included; a
// number is limited to 32 bits by UintAs but not compared with the table, so types without a name
// here can still be given.
bool ReadType(const toml::table &table, MachineReader &reader, UINT32 *type) {
  const toml::node *node = table.get("type");
  if (!node) {
    reader.Fail(table, "missing key 'type'");
    return false;
  }
  if (const auto *text = node->as_string()) {
    for (const TypeName &t : kTypeNames)
      if (text->get() == t.Name) {
        *type = t.Type;
        return true;
      }
    reader.Fail(*node, "unknown memory type '" + text->get() + "'");
    return false;
  }
  // A value that is neither text nor an integer also ends up here, and the reader reports the
  // wrong type.
  return reader.UintAs(table, "type", type, true);
}

bool LoadRange(const toml::table &table, MachineReader &reader) {
  RangeDescription r;
  r.Line = MachineReader::LineOf(table);
  // Set before the fields are read, because an absent 'attribute' leaves the value as it is.
  r.Range.Attribute = kMemoryCacheable;
  bool runtime = false;
  if (!reader.OnlyKeys(table, {"type", "start", "pages", "attribute", "runtime", "data"}) ||
      !ReadType(table, reader, &r.Range.Type) || !reader.Uint(table, "start", &r.Range.Start, true) ||
      !reader.Uint(table, "pages", &r.Range.Pages, true) || !reader.Uint(table, "attribute", &r.Range.Attribute) ||
      !reader.Bool(table, "runtime", &runtime) || !reader.Bytes(table, "data", &r.Data))
    return false;
  // TOML integers are signed, so bit 63 has a key of its own.
  if (runtime) r.Range.Attribute |= EFI_MEMORY_RUNTIME;
  const uint64_t start = r.Range.Start, pages = r.Range.Pages;
  // Install maps at this exact address, and a fixed mapping must begin on a page boundary.
  if (start % EFI_PAGE_SIZE != 0) {
    reader.Fail(table, "'start' must be a multiple of 4096");
    return false;
  }
  // After the alignment check the one value that can still fail here is 0.
  if (start < EFI_PAGE_SIZE) {
    reader.Fail(table, "a range cannot hold page 0 (the host never maps it)");
    return false;
  }
  if (pages == 0 || pages > (kAddressLimit - start) / EFI_PAGE_SIZE) {
    reader.Fail(table, "'pages' must be at least 1 and the range must end below the host's address limit");
    return false;
  }
  // Data may fill the range exactly; when it is shorter, the remainder reads as zero because the
  // mapping is anonymous.
  if (r.Data.size() > EFI_PAGES_TO_SIZE(pages)) {
    reader.Fail(table, "'data' is larger than the range");
    return false;
  }
  for (const RangeDescription &other : gDescription.Ranges) {
    const uint64_t end = start + EFI_PAGES_TO_SIZE(pages);
    const uint64_t otherEnd = other.Range.Start + EFI_PAGES_TO_SIZE(other.Range.Pages);
    // Both ends are exclusive, so neighbours may touch: one page at 0x1000 ends at 0x2000, and a
    // range starting at 0x2000 does not overlap it.
    if (start < otherEnd && other.Range.Start < end) {
      reader.Fail(table, "the range overlaps the one at line " + std::to_string(other.Line));
      return false;
    }
  }
  // Added after every check has passed, so later ranges are compared with accepted ones and
  // Install sees no half-read entry.
  gDescription.Ranges.push_back(std::move(r));
  return true;
}

bool Load(const toml::node &section, MachineReader &reader) {
  const toml::table *table = section.as_table();
  if (!table) {
    reader.Fail(section, "'memory' must be a table");
    return false;
  }
  if (!reader.OnlyKeys(*table, {"descriptor-size", "range"})) return false;
  // Read into a copy, so the description keeps its old size if the check below refuses the new
  // one.
  uint64_t size = gDescription.DescriptorSize;
  if (!reader.Uint(*table, "descriptor-size", &size)) return false;
  if (size < sizeof(EFI_MEMORY_DESCRIPTOR) || size % 8 != 0 || size > 4096) {
    reader.Fail(*table->get("descriptor-size"),
                "'descriptor-size' must be a multiple of 8 from " + std::to_string(sizeof(EFI_MEMORY_DESCRIPTOR)) +
                    " to 4096");
    return false;
  }
  gDescription.DescriptorSize = static_cast<UINTN>(size);
  const toml::array *ranges = reader.Tables(*table, "range");
  // A null result can mean an absent key or a fault; Ok tells the two apart.
  if (!reader.Ok()) return false;
  if (ranges)
    for (const toml::node &item : *ranges)
      if (!LoadRange(*item.as_table(), reader)) return false;
  return true;
}

// Clearing gInstalled along with the mappings matters: MachineMemoryTake would otherwise hand out
// addresses that are no longer mapped.
void Unmap() {
  for (auto &[block, size] : gMappings) munmap(block, size);
  gMappings.clear();
  gInstalled.clear();
}

void Install() {
  SetMemoryDescriptorSize(gDescription.DescriptorSize);
  for (const RangeDescription &r : gDescription.Ranges) {
    const size_t size = EFI_PAGES_TO_SIZE(r.Range.Pages);
    void *at = reinterpret_cast<void *>(static_cast<uintptr_t>(r.Range.Start));
    // MAP_FIXED_NOREPLACE makes the call fail when something already lives at the address, where
    // plain MAP_FIXED would silently replace it. MAP_NORESERVE lets large ranges be mapped without
    // reserving swap for them.
    void *block = mmap(at, size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
    // A kernel that does not know the flag treats the address as a hint and may return another
    // block, so the result is compared and a stray block is given back.
    if (block != at) {
      if (block != MAP_FAILED) munmap(block, size);
      // The stop hook is not registered until the loop has finished, so ranges mapped so far are
      // released here.
      Unmap();
      char text[96];
      snprintf(text, sizeof text, "the memory range at 0x%llx (line %d) is in use by the host",
               static_cast<unsigned long long>(r.Range.Start), r.Line);
      Fatal(text);
    }
    gMappings.emplace_back(block, size);
    if (!r.Data.empty()) memcpy(block, r.Data.data(), r.Data.size());
    // Tables start after the placed data, rounded up to 16: a block at 0x100000 with 0x25 bytes of
    // data gives 0x100030.
    const uintptr_t next = (reinterpret_cast<uintptr_t>(block) + r.Data.size() + 15) & ~uintptr_t(15);
    gInstalled.push_back({r.Range.Type, next, reinterpret_cast<uintptr_t>(block) + size});
    PublishMemory(r.Range);
  }
  AddStopHook(Unmap);
}

// Drops the description alone; mappings already made stay until Unmap.
void Clear() { gDescription = MemoryDescription{}; }

// A block of its own, published with the type, when the machine has no room.
void *FreshBlock(EFI_MEMORY_TYPE type, size_t size) {
  const size_t bytes = EFI_PAGES_TO_SIZE(EFI_SIZE_TO_PAGES(size));
  int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_32BIT
  // MAP_32BIT asks for an address in the low 2 GiB. Without it the kernel chooses freely, and the
  // check after mmap decides whether the block will do.
  if (sizeof(void *) == 8) flags |= MAP_32BIT;
#endif
  void *block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, flags, -1, 0);
  if (block == MAP_FAILED || reinterpret_cast<uint64_t>(block) + bytes > 0x100000000ull)
    Fatal("no memory below 4 GiB for the machine's firmware tables");
  // Listed for Unmap but not in gInstalled, so the unused tail of the block serves no later
  // request.
  gMappings.emplace_back(block, bytes);
  PublishMemory({type, reinterpret_cast<uintptr_t>(block), EFI_SIZE_TO_PAGES(size), kMemoryCacheable});
  return block;
}

}  // namespace

const MachinePiece kMemoryPiece = {"memory", Load, Install, Clear};

// First fit in the order of installation, among ranges of exactly the requested type.
void *MachineMemoryTake(EFI_MEMORY_TYPE type, size_t size) {
  for (Installed &range : gInstalled) {
    // End is compared with Next before the subtraction, which would wrap around on unsigned
    // values.
    if (range.Type != type || range.End < range.Next || range.End - range.Next < size) continue;
    // The whole table must lie below 4 GiB, though it may end exactly there; the sum is 64-bit so
    // that it cannot wrap on a 32-bit host.
    if (static_cast<uint64_t>(range.Next) + size > 0x100000000ull) continue;
    void *at = reinterpret_cast<void *>(range.Next);
    // Keeps the next table aligned: 36 bytes taken at 0x1000 move Next to 0x1030.
    range.Next = (range.Next + size + 15) & ~uintptr_t(15);
    if (range.Next > range.End) range.Next = range.End;
    // The range is published and writable, so its bytes may have changed since it was mapped.
    memset(at, 0, size);
    return at;
  }
  return FreshBlock(type, size);
}

}  // namespace host
