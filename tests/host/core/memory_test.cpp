// Pool, pages, the memory map, leak accounting and allocation-failure injection.

#include <cstring>
#include <vector>

#include "tests/host/core/core_fixture.h"

namespace {

using coretest::CoreTest;
using coretest::FatalError;

class Memory : public CoreTest {};

TEST_F(Memory, PoolOfEveryUsableType) {
  // Goes through each type number below EfiMaxMemoryType, so a type added to the enumeration is
  // tested without a change here and is expected to be usable.
  for (UINT32 type = EfiReservedMemoryType; type < EfiMaxMemoryType; ++type) {
    void *buffer = nullptr;
    EFI_STATUS status = bs->AllocatePool(static_cast<EFI_MEMORY_TYPE>(type), 24, &buffer);
    // These types describe memory in the map that cannot be asked for: free, persistent and not
    // yet accepted memory.
    if (type == EfiConventionalMemory || type == EfiPersistentMemory || type == EfiUnacceptedMemoryType) {
      EXPECT_EQ(status, EFI_INVALID_PARAMETER) << type;
      continue;
    }
    ASSERT_EQ(status, EFI_SUCCESS) << type;
    // Pool buffers must be aligned to 8 bytes, and 24 bytes must be writable.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer) % 8, 0u);
    std::memset(buffer, 0, 24);
    EXPECT_EQ(bs->FreePool(buffer), EFI_SUCCESS);
  }
  void *oem = nullptr;
  // Type values with the top bit set are left to operating system loaders and are accepted, while
  // the number just above EfiMaxMemoryType, tried below, lies in a gap and is refused.
  ASSERT_EQ(bs->AllocatePool(static_cast<EFI_MEMORY_TYPE>(0x80000001u), 8, &oem), EFI_SUCCESS);
  bs->FreePool(oem);
  void *bad = nullptr;
  EXPECT_EQ(bs->AllocatePool(static_cast<EFI_MEMORY_TYPE>(EfiMaxMemoryType + 1), 8, &bad), EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs->AllocatePool(EfiBootServicesData, 8, nullptr), EFI_INVALID_PARAMETER);
  // More than the machine has fails cleanly.
  EXPECT_EQ(bs->AllocatePool(EfiBootServicesData, ~UINTN(0) - 8, &bad), EFI_OUT_OF_RESOURCES);
  // The size asked for was 8 bytes short of the largest UINTN, so adding bookkeeping bytes to it
  // could wrap round to a small number. The request has to fail with the pointer still null.
  EXPECT_EQ(bad, nullptr);
  EFI_PHYSICAL_ADDRESS at = 0;
  // 2^40 pages of 4 KiB are 2^52 bytes. That fits in 64 bits, so this is refused for its size and
  // not for an overflow.
  EXPECT_EQ(bs->AllocatePages(AllocateAnyPages, EfiBootServicesData, UINTN(1) << 40, &at), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(bs->AllocatePages(AllocateAnyPages, EfiBootServicesData, 0, &at), EFI_INVALID_PARAMETER);
}

TEST_F(Memory, FreePoolRefusesWhatItDidNotHandOut) {
  int local = 0;
  EXPECT_EQ(bs->FreePool(&local), EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs->FreePool(nullptr), EFI_INVALID_PARAMETER);
  void *buffer = nullptr;
  ASSERT_EQ(bs->AllocatePool(EfiBootServicesData, 32, &buffer), EFI_SUCCESS);
  // An address inside a live buffer is refused too: just the exact pointer that AllocatePool gave
  // is accepted, and the buffer stays allocated for the proper free below.
  EXPECT_EQ(bs->FreePool(static_cast<UINT8 *>(buffer) + 8), EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs->FreePool(buffer), EFI_SUCCESS);
  EXPECT_EQ(bs->FreePool(buffer), EFI_INVALID_PARAMETER);  // twice
}

TEST_F(Memory, OverrunIsReportedAtFree) {
  void *buffer = nullptr;
  // Ten is not a multiple of 8, so catching a write to index 10 shows that the check begins right
  // at the requested size and not at the next aligned one.
  ASSERT_EQ(bs->AllocatePool(EfiBootServicesData, 10, &buffer), EFI_SUCCESS);
  static_cast<UINT8 *>(buffer)[10] = 0;  // one past the end, as uninstrumented image code would
  // Damage to the heap is raised as a fatal error, not returned as a status that a caller could
  // overlook.
  EXPECT_THROW(bs->FreePool(buffer), FatalError);
  host::PlatformStop();  // the buffer is still accounted; the stop frees it
}

TEST_F(Memory, PagesAllocateFreeAndSplit) {
  EFI_PHYSICAL_ADDRESS at = 0;
  ASSERT_EQ(bs->AllocatePages(AllocateAnyPages, EfiBootServicesData, 4, &at), EFI_SUCCESS);
  EXPECT_EQ(at % EFI_PAGE_SIZE, 0u);
  std::memset(reinterpret_cast<void *>(at), 0x5A, 4 * EFI_PAGE_SIZE);
  // A range of pages counts as one allocation, however many pages it has.
  EXPECT_EQ(host::PoolAllocationsOutstanding(), 1u);
  // Free the second page alone: two pieces stay.
  EXPECT_EQ(bs->FreePages(at + EFI_PAGE_SIZE, 1), EFI_SUCCESS);
  // Page 0 is one piece, pages 2 and 3 are the other.
  EXPECT_EQ(host::PoolAllocationsOutstanding(), 2u);
  EXPECT_EQ(bs->FreePages(at + EFI_PAGE_SIZE, 1), EFI_NOT_FOUND);
  // An address that is not page-aligned is a bad parameter, while an aligned one that is not
  // allocated, as in the line above, is not found.
  EXPECT_EQ(bs->FreePages(at + 3, 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs->FreePages(at, 1), EFI_SUCCESS);
  // Asks for pages 2 to 4 when the range ends at page 3. Nothing is freed by the failed call, so
  // the next line can still free pages 2 and 3.
  EXPECT_EQ(bs->FreePages(at + 2 * EFI_PAGE_SIZE, 3), EFI_NOT_FOUND);  // runs past the end
  EXPECT_EQ(bs->FreePages(at + 2 * EFI_PAGE_SIZE, 2), EFI_SUCCESS);
  EXPECT_EQ(host::PoolAllocationsOutstanding(), 0u);

  EXPECT_EQ(bs->AllocatePages(MaxAllocateType, EfiBootServicesData, 1, &at), EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs->AllocatePages(AllocateAnyPages, EfiConventionalMemory, 1, &at), EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs->AllocatePages(AllocateAnyPages, EfiBootServicesData, 1, nullptr), EFI_INVALID_PARAMETER);
  // For AllocateMaxAddress the variable is input as well as output: it brings in the highest
  // address the range may use and takes back where it starts.
  EFI_PHYSICAL_ADDRESS low = 0xFFFFFFFF;
  ASSERT_EQ(bs->AllocatePages(AllocateMaxAddress, EfiLoaderData, 2, &low), EFI_SUCCESS);
  // It is the last byte of the second page that must be within the limit, not just the start of
  // the range.
  EXPECT_LE(low + 2 * EFI_PAGE_SIZE - 1, 0xFFFFFFFFull);
  EXPECT_EQ(bs->FreePages(low, 2), EFI_SUCCESS);
}

TEST_F(Memory, MemoryMapStepsByItsLargerDescriptorSize) {
  UINTN size = 0, key = 0, descriptorSize = 0;
  UINT32 version = 0;
  ASSERT_EQ(bs->GetMemoryMap(&size, nullptr, &key, &descriptorSize, &version), EFI_BUFFER_TOO_SMALL);
  // The step is larger than the structure on purpose, so code that walks the map with sizeof or by
  // array index reads wrong entries and shows up in tests.
  EXPECT_GT(descriptorSize, sizeof(EFI_MEMORY_DESCRIPTOR));
  EXPECT_EQ(version, EFI_MEMORY_DESCRIPTOR_VERSION);
  ASSERT_EQ(size % descriptorSize, 0u);
  std::vector<UINT8> map(size);
  // A separate variable keeps the exact size for the real call below. With room enough claimed, a
  // null buffer is a bad parameter and no longer a size question.
  UINTN big = size * 2;
  EXPECT_EQ(bs->GetMemoryMap(&big, nullptr, &key, &descriptorSize, &version), EFI_INVALID_PARAMETER);
  ASSERT_EQ(bs->GetMemoryMap(&size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(map.data()), &key,
                             &descriptorSize, &version), EFI_SUCCESS);
  UINT64 expectedStart = 0;
  bool sawConventional = false;
  for (UINTN at = 0; at < size; at += descriptorSize) {
    EFI_MEMORY_DESCRIPTOR d;
    // Copies the known part of the entry out of the byte buffer; the extra bytes up to
    // descriptorSize are skipped by the loop's step.
    std::memcpy(&d, map.data() + at, sizeof d);
    EXPECT_LT(d.Type, static_cast<UINT32>(EfiMaxMemoryType));
    EXPECT_GT(d.NumberOfPages, 0u);
    // Each entry must begin at or after the end of the one before. Gaps are allowed, overlaps and
    // a wrong order are not.
    EXPECT_GE(d.PhysicalStart, expectedStart) << "descriptors overlap or go backwards";
    expectedStart = d.PhysicalStart + d.NumberOfPages * EFI_PAGE_SIZE;
    sawConventional |= d.Type == EfiConventionalMemory;
  }
  EXPECT_TRUE(sawConventional);
  // The key moves with every allocation.
  void *buffer = nullptr;
  bs->AllocatePool(EfiBootServicesData, 8, &buffer);
  UINTN key2 = 0;
  bs->GetMemoryMap(&size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(map.data()), &key2, &descriptorSize, &version);
  EXPECT_NE(key, key2);
  bs->FreePool(buffer);
}

TEST_F(Memory, NthAllocationFails) {
  // Counts allocations from this call on: the first succeeds, the second fails, and then the
  // injection is used up.
  host::FailAllocationAfter(2);
  void *a = nullptr, *b = nullptr, *c = nullptr;
  EXPECT_EQ(bs->AllocatePool(EfiBootServicesData, 8, &a), EFI_SUCCESS);
  EXPECT_EQ(bs->AllocatePool(EfiBootServicesData, 8, &b), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(bs->AllocatePool(EfiBootServicesData, 8, &c), EFI_SUCCESS);  // only the second
  bs->FreePool(a);
  bs->FreePool(c);

  // With true as the second argument the failure lasts: this allocation and the ones after it
  // fail, pages and pool alike, until it is switched off with 0 below.
  host::FailAllocationAfter(1, true);
  EFI_PHYSICAL_ADDRESS at = 0;
  EXPECT_EQ(bs->AllocatePages(AllocateAnyPages, EfiBootServicesData, 1, &at), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(bs->AllocatePool(EfiBootServicesData, 8, &a), EFI_OUT_OF_RESOURCES);
  // Services that hand out pool buffers fail cleanly too.
  int tag = 0;
  // Puts a protocol on a new handle, so there is at least one handle to list and the lookup gets
  // as far as allocating its result.
  host::InstallProtocols(nullptr, {{&EFI_LOADED_IMAGE_PROTOCOL_GUID, &tag}});
  EFI_HANDLE *handles = nullptr;
  UINTN n = 0;
  EXPECT_EQ(bs->LocateHandleBuffer(AllHandles, nullptr, nullptr, &n, &handles), EFI_OUT_OF_RESOURCES);
  host::FailAllocationAfter(0);
  EXPECT_EQ(bs->AllocatePool(EfiBootServicesData, 8, &a), EFI_SUCCESS);
  bs->FreePool(a);
}

TEST_F(Memory, LeaksAreCountedAndListed) {
  void *a = nullptr;
  EFI_PHYSICAL_ADDRESS p = 0;
  bs->AllocatePool(EfiLoaderData, 40, &a);
  bs->AllocatePages(AllocateAnyPages, EfiLoaderCode, 3, &p);
  // One pool buffer and one range of three pages make two allocations. Both are left unfreed on
  // purpose, and the stop at the end returns the same count.
  EXPECT_EQ(host::PoolAllocationsOutstanding(), 2u);
  const std::string report = host::LeakReport();
  EXPECT_NE(report.find("LoaderData 40 bytes"), std::string::npos) << report;
  EXPECT_NE(report.find("LoaderCode 3 pages"), std::string::npos) << report;
  EXPECT_EQ(host::PlatformStop(), 2u);
}

TEST_F(Memory, CopyAndSetMem) {
  char buffer[8] = "abcdefg";
  // Copies abcd one place to the right within the same buffer. A simple forward copy would read
  // bytes it had just overwritten and give aaaaafg.
  bs->CopyMem(buffer + 1, buffer, 4);  // overlapping
  EXPECT_STREQ(buffer, "aabcdfg");
  // The size comes before the value here, the other way round from memset.
  bs->SetMem(buffer, 3, 'z');
  EXPECT_STREQ(buffer, "zzzcdfg");
}

}  // namespace
