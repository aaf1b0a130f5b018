// memmap: the firmware's memory map with the pages of each type, or the same
// as standard-format records.

#include "commands/debug1/debug1.h"
#include "strings/debug1_strings.h"
#include "utility/library.h"
#include "utility/memory.h"
#include "utility/pool.h"

namespace {

// Fetches the firmware's memory map into a pool buffer, prints one line for each descriptor of a
// known type and adds up the pages by type, then prints a summary from those sums. The map is read
// with two calls, first for the size and then for the contents. The -sfo flag only chooses the
// message formats; the walk and the sums are the same either way.
constexpr ParamTableRow MemMapParams[] = {{u"-sfo", ParamRowFlag}, {NULL, ParamRowEnd}};

// Types 0 to 13; the others are neither shown nor counted.
constexpr const CHAR16 *MemoryTypeNameTable[] = {
    u"Reserved", u"LoaderCode", u"LoaderData", u"BS_Code",  u"BS_Data", u"RT_Code",  u"RT_Data",
    u"Available", u"Unusable",  u"ACPIRec",    u"ACPI_NVS", u"MMIO",    u"MMIOPort", u"PalCode",
};
// Bounds both the name lookup and the pages array, so a type that passes this check can index
// either.
constexpr UINT32 MemoryTypeCount = sizeof MemoryTypeNameTable / sizeof MemoryTypeNameTable[0];

// Extra room for descriptors that appear between the two calls.
constexpr UINTN MemMapSlackBytes = 1024;

// A UEFI page is 4 KiB, so 3 pages give 0x3000 bytes.
UINT64 PagesToBytes(UINT64 Pages) { return Pages << EFI_PAGE_SHIFT; }

}  // namespace

[[nodiscard]] UINT32 CommandMemMap(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  if (!Debug1Start(MemMapParams, &params, &result)) return result;
  if (params.Count() > 1) {
    Debug1Message(STR_GEN_TOO_MANY);
    return SHELL_INVALID_PARAMETER;
  }
  const BOOLEAN sfo = params.Has(u"-sfo");

  UINTN size = 0, key = 0, descriptorSize = 0;
  UINT32 version = 0;
  PoolPtr<UINT8> map;
  // With no buffer and a size of 0 this call is expected to fail with EFI_BUFFER_TOO_SMALL and
  // leave the needed size in size.
  EFI_STATUS status = LibBootServices->GetMemoryMap(&size, NULL, &key, &descriptorSize, &version);
  if (status == EFI_BUFFER_TOO_SMALL) {
    size += MemMapSlackBytes;
    map.Reset(static_cast<UINT8 *>(PoolAllocCleared(size)));
    // On success size holds the bytes really filled in, which is the limit of the walk below, not
    // the larger allocation.
    status = map ? LibBootServices->GetMemoryMap(&size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(map.Get()), &key,
                                                 &descriptorSize, &version)
                 : EFI_OUT_OF_RESOURCES;
  }
  // A descriptor size below the record's would make the walk read past the map.
  if (!EFI_ERROR(status) && (!map || descriptorSize < sizeof(EFI_MEMORY_DESCRIPTOR))) status = EFI_BUFFER_TOO_SMALL;
  if (EFI_ERROR(status)) {
    Debug1Message(STR_MEMMAP_GET_FAILED, status);
    return SHELL_ACCESS_DENIED;
  }

  Debug1Message(STR_MEMMAP_LIST_HEAD);
  UINT64 pages[MemoryTypeCount] = {};
  UINT64 total = 0;
  // Steps by the firmware's descriptorSize, which may be larger than the record declared here;
  // stepping by sizeof would misread the second descriptor onwards.
  for (UINTN at = 0; at + sizeof(EFI_MEMORY_DESCRIPTOR) <= size; at += descriptorSize) {
    EFI_MEMORY_DESCRIPTOR d;
    MemCopyBytes(&d, map.Get() + at, sizeof d);
    if (d.Type >= MemoryTypeCount) continue;
    // The last byte, not the one past it: 16 pages at 0x100000 end at 0x10FFFF.
    const UINT64 end = d.PhysicalStart + PagesToBytes(d.NumberOfPages) - 1;
    Debug1Message(sfo ? STR_MEMMAP_LIST_ITEM_SFO : STR_MEMMAP_LIST_ITEM, MemoryTypeNameTable[d.Type], d.PhysicalStart,
                  end, d.NumberOfPages, d.Attribute);
    pages[d.Type] += d.NumberOfPages;
    total += d.NumberOfPages;
  }

  // The EFI_MEMORY_TYPE values are the indexes of pages, as in the name table.
  auto bytesOf = [&](EFI_MEMORY_TYPE Type) { return PagesToBytes(pages[Type]); };
  if (sfo) {
    Debug1Message(STR_MEMMAP_LIST_SUMM_SFO, PagesToBytes(total), bytesOf(EfiReservedMemoryType),
                  bytesOf(EfiBootServicesCode), bytesOf(EfiBootServicesData), bytesOf(EfiRuntimeServicesCode),
                  bytesOf(EfiRuntimeServicesData), bytesOf(EfiLoaderCode), bytesOf(EfiLoaderData),
                  bytesOf(EfiConventionalMemory));
  } else {
    // The shift by 20 turns bytes into MiB: 0x20000 pages are 0x20000000 bytes, or 512.
    Debug1Message(STR_MEMMAP_LIST_SUMM, pages[EfiReservedMemoryType], bytesOf(EfiReservedMemoryType),
                  pages[EfiLoaderCode], bytesOf(EfiLoaderCode), pages[EfiLoaderData], bytesOf(EfiLoaderData),
                  pages[EfiBootServicesCode], bytesOf(EfiBootServicesCode), pages[EfiBootServicesData],
                  bytesOf(EfiBootServicesData), pages[EfiRuntimeServicesCode], bytesOf(EfiRuntimeServicesCode),
                  pages[EfiRuntimeServicesData], bytesOf(EfiRuntimeServicesData), pages[EfiACPIReclaimMemory],
                  bytesOf(EfiACPIReclaimMemory), pages[EfiACPIMemoryNVS], bytesOf(EfiACPIMemoryNVS),
                  pages[EfiMemoryMappedIO], bytesOf(EfiMemoryMappedIO), pages[EfiConventionalMemory],
                  bytesOf(EfiConventionalMemory), PagesToBytes(total) >> 20, PagesToBytes(total));
  }
  return SHELL_SUCCESS;
}
