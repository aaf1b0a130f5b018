// Pool operations: sizes, contents, failures and the memory type.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/utility/library_fixture.h"
#include "uefi/uefi.h"
#include "utility/pool.h"

namespace {

// Runs the pool wrappers and PoolPtr against the fixture's boot services and checks buffer
// contents, failed requests and the memory type asked for. Failures are armed with
// host::FailAllocationAfter right before the calls under test, so set-up allocations have to come
// first. Tests hand back what they obtain, through PoolRelease or a PoolPtr going out of scope,
// since a leftover buffer counts as a leak.
class PoolTest : public LibraryFixture {};

// Fills a buffer with 1, 2, 3 ... so kept bytes are recognisable.
UINT8 *Ramp(UINTN size) {
  auto *buffer = static_cast<UINT8 *>(PoolAlloc(size));
  // Values wrap after 255, so a long ramp would contain zeros; the sizes used here stay at 8 or
  // less, which keeps ramp bytes distinct from zero fill.
  for (UINTN i = 0; i < size; ++i) buffer[i] = static_cast<UINT8>(i + 1);
  return buffer;
}

TEST_F(PoolTest, ClearedAndDuplicatedBuffers) {
  auto *cleared = static_cast<UINT8 *>(PoolAllocCleared(33));
  ASSERT_NE(cleared, nullptr);
  EXPECT_EQ(std::vector<UINT8>(cleared, cleared + 33), std::vector<UINT8>(33, 0));

  const char source[] = "pool copy";
  auto *copy = static_cast<char *>(PoolDuplicate(sizeof source, source));
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, source);
  EXPECT_STREQ(copy, source);
  PoolRelease(cleared);
  PoolRelease(copy);
}

TEST_F(PoolTest, ResizeKeepsTheCommonPrefixAndZeroFillsTheRest) {
  struct Case {
    UINTN OldSize, NewSize;
    bool FromNull;
    std::vector<UINT8> Expected;
  };
  const Case cases[] = {
      {8, 4, false, {1, 2, 3, 4}},
      {4, 8, false, {1, 2, 3, 4, 0, 0, 0, 0}},
      {0, 8, true, {0, 0, 0, 0, 0, 0, 0, 0}},
      {5, 5, false, {1, 2, 3, 4, 5}},
  };
  for (const Case &c : cases) {
    UINT8 *old = c.FromNull ? nullptr : Ramp(c.OldSize);
    auto *resized = static_cast<UINT8 *>(PoolResize(c.OldSize, c.NewSize, old));
    ASSERT_NE(resized, nullptr);
    EXPECT_EQ(std::vector<UINT8>(resized, resized + c.NewSize), c.Expected) << c.OldSize << " -> " << c.NewSize;
    PoolRelease(resized);  // the old buffer is gone: the leak check would see it otherwise
  }
}

TEST_F(PoolTest, FailedResizeLeavesTheOldBufferAlone) {
  UINT8 *old = Ramp(8);
  // Armed after Ramp, or Ramp's own allocation would take the failure and its loop would write
  // through a null pointer.
  host::FailAllocationAfter(1);
  EXPECT_EQ(PoolResize(8, 16, old), nullptr);
  // Still ours, unchanged, and freed exactly once here.
  for (UINTN i = 0; i < 8; ++i) EXPECT_EQ(old[i], i + 1);
  PoolRelease(old);
}

TEST_F(PoolTest, EveryOperationGivesNullWhenThePoolIsExhausted) {
  const char byte = 'x';
  // The second argument makes the failure last, because four requests in a row have to fail here.
  host::FailAllocationAfter(1, true);
  EXPECT_EQ(PoolAlloc(4), nullptr);
  EXPECT_EQ(PoolAllocCleared(4), nullptr);
  EXPECT_EQ(PoolDuplicate(1, &byte), nullptr);
  EXPECT_EQ(PoolResize(0, 4, nullptr), nullptr);
}

// A boot-services table that notes the memory type of every pool request.
std::vector<EFI_MEMORY_TYPE> RequestedTypes;
EFI_ALLOCATE_POOL RealAllocatePool;
EFI_STATUS EFIAPI RecordingAllocatePool(EFI_MEMORY_TYPE type, UINTN size, VOID **buffer) {
  RequestedTypes.push_back(type);
  return RealAllocatePool(type, size, buffer);
}

TEST_F(PoolTest, EveryBufferIsBootServicesDataUnlessATypeIsNamed) {
  EFI_BOOT_SERVICES recording = *LibBootServices;
  RealAllocatePool = recording.AllocatePool;
  recording.AllocatePool = RecordingAllocatePool;
  EFI_BOOT_SERVICES *real = LibBootServices;
  LibBootServices = &recording;
  RequestedTypes.clear();

  const UINT8 data[4] = {1, 2, 3, 4};
  PoolRelease(PoolAlloc(4));
  PoolRelease(PoolAllocCleared(4));
  PoolRelease(PoolDuplicate(4, data));
  // Two requests come from this line, the inner PoolAlloc and then the resize, which is why the
  // expected list has five EfiBootServicesData entries before EfiLoaderData.
  PoolRelease(PoolResize(4, 8, PoolAlloc(4)));
  PoolRelease(PoolAllocOfType(EfiLoaderData, 4));
  // Put back before the test ends, as recording is a local and the global must not outlive it.
  LibBootServices = real;

  EXPECT_EQ(RequestedTypes, (std::vector<EFI_MEMORY_TYPE>{EfiBootServicesData, EfiBootServicesData,
                                                          EfiBootServicesData, EfiBootServicesData,
                                                          EfiBootServicesData, EfiLoaderData}));
}

TEST_F(PoolTest, PoolPtrReleasesWhatItStillOwns) {
  UINT8 *kept;
  {
    PoolPtr<UINT8> owned(static_cast<UINT8 *>(PoolAlloc(8)));
    // The cast does the work of std::move: ownership passes to moved, owned becomes empty, and the
    // buffer is freed once.
    PoolPtr<UINT8> moved(static_cast<PoolPtr<UINT8> &&>(owned));
    EXPECT_FALSE(owned);
    EXPECT_TRUE(moved);
    PoolPtr<UINT8> given(static_cast<UINT8 *>(PoolAlloc(8)));
    kept = given.Release();
    PoolPtr<CHAR16> replaced = PoolNewCleared<CHAR16>(4);
    // Reset has to free the cleared array of four as it takes over the new buffer, else that array
    // leaks.
    replaced.Reset(static_cast<CHAR16 *>(PoolAlloc(2)));
  }
  // Only the released buffer is left; freeing it leaves nothing for the leak check.
  PoolRelease(kept);
}

}  // namespace
