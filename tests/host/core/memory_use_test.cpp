// Pool and page use in bytes, and its peaks (what shell-host --stats prints).

#include "tests/host/core/core_fixture.h"

namespace {

using coretest::CoreTest;

class MemoryUse : public CoreTest {};

TEST_F(MemoryUse, FollowsPoolAndPagesAndKeepsThePeaks) {
  // The machine may hold memory of its own, so the expectations are differences from this reading
  // and not absolute numbers.
  const host::MemoryUse before = host::MemoryInUse();
  VOID *a = nullptr, *b = nullptr;
  ASSERT_EQ(bs->AllocatePool(EfiBootServicesData, 1000, &a), EFI_SUCCESS);
  ASSERT_EQ(bs->AllocatePool(EfiBootServicesData, 500, &b), EFI_SUCCESS);
  ASSERT_EQ(bs->FreePool(a), EFI_SUCCESS);
  host::MemoryUse now = host::MemoryInUse();
  EXPECT_EQ(now.PoolBytes, before.PoolBytes + 500);
  // Both buffers were live at once, 1000 + 500, and freeing the first does not lower the peak. The
  // maximum covers a higher peak from before the test.
  EXPECT_EQ(now.PoolPeakBytes, std::max(before.PoolPeakBytes, before.PoolBytes + 1500));

  // Pages count in the combined peak only; freeing part of a range frees part of the bytes.
  EFI_PHYSICAL_ADDRESS pages = 0;
  ASSERT_EQ(bs->AllocatePages(AllocateAnyPages, EfiBootServicesData, 4, &pages), EFI_SUCCESS);
  // Frees the two middle pages, leaving the first and the last as separate pieces, which is why
  // they are freed one by one at the end.
  ASSERT_EQ(bs->FreePages(pages + EFI_PAGE_SIZE, 2), EFI_SUCCESS);
  now = host::MemoryInUse();
  EXPECT_EQ(now.PageBytes, before.PageBytes + 2 * EFI_PAGE_SIZE);
  EXPECT_EQ(now.PoolPeakBytes, std::max(before.PoolPeakBytes, before.PoolBytes + 1500));
  // A lower bound: 500 pool bytes and all four pages were in use together before the middle ones
  // were freed.
  EXPECT_GE(now.PeakBytes, before.PoolBytes + 500 + before.PageBytes + 4 * EFI_PAGE_SIZE);

  // A failed allocation changes nothing.
  host::FailAllocationAfter(1);
  VOID *c = nullptr;
  EXPECT_EQ(bs->AllocatePool(EfiBootServicesData, 64, &c), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(host::MemoryInUse().PoolBytes, now.PoolBytes);

  ASSERT_EQ(bs->FreePool(b), EFI_SUCCESS);
  ASSERT_EQ(bs->FreePages(pages, 1), EFI_SUCCESS);
  ASSERT_EQ(bs->FreePages(pages + 3 * EFI_PAGE_SIZE, 1), EFI_SUCCESS);
  now = host::MemoryInUse();
  EXPECT_EQ(now.PoolBytes, before.PoolBytes);
  EXPECT_EQ(now.PageBytes, before.PageBytes);
}

TEST_F(MemoryUse, StartsAfreshWithEachMachine) {
  VOID *a = nullptr;
  // Raises the peak to at least 1 MiB, which the next machine must not inherit.
  ASSERT_EQ(bs->AllocatePool(EfiBootServicesData, 1 << 20, &a), EFI_SUCCESS);
  ASSERT_EQ(bs->FreePool(a), EFI_SUCCESS);
  host::PlatformStop();
  Start();
  EXPECT_LT(host::MemoryInUse().PoolPeakBytes, static_cast<size_t>(1 << 20));
}

}  // namespace
