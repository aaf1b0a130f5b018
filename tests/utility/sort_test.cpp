// The quick sort and the comparers.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "host/device_path/device_path.h"
#include "host/services/collation.h"
#include "tests/utility/library_fixture.h"
#include "uefi/uefi.h"
#include "utility/pool.h"
#include "utility/sort.h"

namespace {

// Sorts tagged records with SortElements and holds the result against ReferenceSort, so the place
// of equal keys is fixed as well as the key order. Further tests run the sort without pool memory
// and on a small thread stack. The string and device path comparers are called with the address of
// a pointer, because the array elements they compare are themselves pointers. Where they are tried
// with and without host protocols, SortProtocolsForget runs after each change so that an earlier
// lookup is not reused.
class SortTest : public LibraryFixture {};

struct Tagged {
  INT32 Key;
  INT32 Tag;  // position before the sort: shows how equal keys were moved
};

UINTN Comparisons = 0;
INTN CompareKeys(const VOID *A, const VOID *B) {
  ++Comparisons;
  const INT32 a = static_cast<const Tagged *>(A)->Key, b = static_cast<const Tagged *>(B)->Key;
  // Compared, not subtracted: the difference of two INT32 values can overflow.
  return a < b ? -1 : (a > b ? 1 : 0);
}

// Looks at Tag as well, so comparing two vectors also checks where equal keys ended up, which
// CompareKeys cannot see.
bool operator==(const Tagged &a, const Tagged &b) { return a.Key == b.Key && a.Tag == b.Tag; }

// The sort as plainly written: last element as pivot, left part first, by recursion.
void ReferenceSort(std::vector<Tagged> &v, size_t first, size_t count) {
  // Trace for 3, 1, 2: the pivot is 2, only 1 moves to the front, and the pivot is swapped into
  // index 1, giving 1, 2, 3. Keys equal to the pivot go left, and that choice helps decide the
  // order of ties.
  if (count < 2) return;
  const Tagged pivot = v[first + count - 1];
  size_t i = 0;
  for (size_t j = 0; j + 1 < count; ++j)
    if (v[first + j].Key <= pivot.Key) std::swap(v[first + i++], v[first + j]);
  std::swap(v[first + count - 1], v[first + i]);
  ReferenceSort(v, first, i);
  // The pivot at first + i is in its final place and left out of both parts, so each call gets
  // fewer elements and the recursion ends.
  ReferenceSort(v, first + i + 1, count - i - 1);
}

std::vector<Tagged> TaggedFromKeys(const std::vector<INT32> &keys) {
  std::vector<Tagged> v;
  for (size_t i = 0; i < keys.size(); ++i) v.push_back({keys[i], static_cast<INT32>(i)});
  return v;
}

TEST_F(SortTest, NothingToSortCallsNoComparer) {
  Tagged one = {5, 0};
  Comparisons = 0;
  SortElements(&one, 1, sizeof one, CompareKeys);
  SortElements(nullptr, 0, sizeof one, CompareKeys);
  SortElements(&one, 1, 0, CompareKeys);
  EXPECT_EQ(Comparisons, 0u);
  EXPECT_EQ(one.Key, 5);
}

TEST_F(SortTest, OrderIsThatOfThePlainQuickSort) {
  // The seed is fixed and the generator's sequence is set by the C++ standard, so a failure comes
  // back on every run.
  std::mt19937 random(7);
  const std::vector<std::vector<INT32>> inputs = {
      {3, 1, 2},
      {2, 2, 1, 1, 3, 3, 2},
      {5, 4, 3, 2, 1},
      {1, 2, 3, 4, 5},
      {7, 7, 7, 7},
  };
  std::vector<std::vector<INT32>> all = inputs;
  for (size_t size : {2u, 10u, 100u, 1000u}) {
    std::vector<INT32> keys(size);
    for (INT32 &k : keys) k = static_cast<INT32>(random() % (size / 2 + 1));  // many equal keys
    all.push_back(keys);
  }
  for (const auto &keys : all) {
    std::vector<Tagged> sorted = TaggedFromKeys(keys);
    std::vector<Tagged> expected = sorted;
    ReferenceSort(expected, 0, expected.size());
    SortElements(sorted.data(), sorted.size(), sizeof(Tagged), CompareKeys);
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(),
                               [](const Tagged &a, const Tagged &b) { return a.Key < b.Key; }));
    // Stricter than the check above: another pivot or swap order can still sort the keys and yet
    // fail here.
    EXPECT_EQ(sorted, expected) << "size " << keys.size();
  }
}

TEST_F(SortTest, OddElementSizesAreMovedWhole) {
  // Seven bytes is no multiple of a machine word, so a swap that moves only whole words would drop
  // or overrun bytes. "charli" and its NUL fill the element.
  struct Odd {
    char Text[7];
  };
  std::vector<Odd> v = {{"delta"}, {"alpha"}, {"echo"}, {"charli"}, {"bravo"}};
  SortElements(v.data(), v.size(), sizeof(Odd), [](const VOID *a, const VOID *b) -> INTN {
    return strcmp(static_cast<const Odd *>(a)->Text, static_cast<const Odd *>(b)->Text);
  });
  std::vector<std::string> names;
  for (const Odd &o : v) names.push_back(o.Text);
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "bravo", "charli", "delta", "echo"}));
}

TEST_F(SortTest, WithoutScratchMemoryTheBufferIsLeftAlone) {
  std::vector<Tagged> v = TaggedFromKeys({3, 2, 1});
  const std::vector<Tagged> before = v;
  host::FailAllocationAfter(1);
  SortElements(v.data(), v.size(), sizeof(Tagged), CompareKeys);
  EXPECT_EQ(v, before);
}

// Runs Work on a thread with a small stack, as firmware gives an application.
void OnSmallStack(size_t bytes, const std::function<void()> &work) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, bytes);
  pthread_t thread;
  auto run = [](void *arg) -> void * {
    (*static_cast<const std::function<void()> *>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()> *>(&work)), 0);
  // The join keeps work valid for the thread, which holds only a pointer to the caller's object.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST_F(SortTest, TwentyThousandSortedElementsNeedLittleStack) {
  // Sorted input makes every partition as lopsided as it gets: recursion into
  // each part would go 20,000 calls deep.
  struct Case {
    const char *Name;
    std::vector<INT32> Keys;
  };
  std::vector<Case> cases = {{"ascending", {}}, {"descending", {}}, {"all equal", {}}};
  for (INT32 i = 0; i < 20000; ++i) {
    cases[0].Keys.push_back(i);
    cases[1].Keys.push_back(20000 - i);
    cases[2].Keys.push_back(42);
  }
  for (const Case &c : cases) {
    std::vector<Tagged> v = TaggedFromKeys(c.Keys);
    std::vector<Tagged> expected = v;
    // ReferenceSort is no use here, as it would itself recurse 20,000 deep. The ascending keys are
    // all different, so they have one sorted order and a stable sort gives the same.
    std::stable_sort(expected.begin(), expected.end(), [](const Tagged &a, const Tagged &b) { return a.Key < b.Key; });
    // 256 KiB spread over 20,000 nested calls would leave about 13 bytes for each, too little for
    // a stack frame.
    OnSmallStack(256 * 1024, [&] { SortElements(v.data(), v.size(), sizeof(Tagged), CompareKeys); });
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end(), [](const Tagged &a, const Tagged &b) { return a.Key < b.Key; }))
        << c.Name;
    if (std::string(c.Name) == "ascending") EXPECT_EQ(v, expected) << "already ordered data keeps its order";
  }
}

// --- Comparers ---------------------------------------------------------------

std::vector<std::u16string> SortedStrings(std::vector<std::u16string> strings, SortCompare compare) {
  std::vector<const CHAR16 *> pointers;
  // The pointers lead into strings, so the loop must take references, and strings must stay
  // unchanged until the result is built.
  for (const auto &s : strings) pointers.push_back(s.c_str());
  SortElements(pointers.data(), pointers.size(), sizeof(const CHAR16 *), compare);
  return std::vector<std::u16string>(pointers.begin(), pointers.end());
}

TEST_F(SortTest, CollateIgnoresCaseWithOrWithoutTheCollationProtocol) {
  for (bool installed : {false, true}) {
    if (installed) host::InstallCollation();
    SortProtocolsForget();
    const auto sorted = SortedStrings({u"b", u"A", u"a"}, WStrPtrCollate);
    ASSERT_EQ(sorted.size(), 3u);
    // Only b has a fixed place; A and a compare equal, so either may come first.
    EXPECT_EQ(sorted[2], u"b") << "installed " << installed;
    const CHAR16 *upper = u"FS0:", *lower = u"fs0:", *other = u"fs1:";
    EXPECT_EQ(WStrPtrCollate(&upper, &lower), 0) << "installed " << installed;
    EXPECT_LT(WStrPtrCollate(&lower, &other), 0);
    EXPECT_GT(WStrPtrCollate(&other, &upper), 0);
  }
}

TEST_F(SortTest, CompareIsExact) {
  const CHAR16 *upper = u"A", *lower = u"a", *same = u"a";
  EXPECT_LT(WStrPtrCompare(&upper, &lower), 0);
  EXPECT_EQ(WStrPtrCompare(&lower, &same), 0);
  EXPECT_EQ(SortedStrings({u"b", u"a", u"B", u"A"}, WStrPtrCompare),
            (std::vector<std::u16string>{u"A", u"B", u"a", u"b"}));
}

// Two-node paths: a PCI node with the given device number, then the end.
struct TwoNodes {
  UINT8 Bytes[10];
};
// The device number is the one byte that varies, so two calls with the same number give equal
// bytes in separate storage.
TwoNodes PciPath(UINT8 device) { return {{0x01, 0x01, 0x06, 0x00, 0x00, device, 0x7F, 0xFF, 0x04, 0x00}}; }

TEST_F(SortTest, DevicePathsCompareByTextOrConsistentlyWithout) {
  const EFI_DEVICE_PATH_PROTOCOL *none = nullptr;
  TwoNodes one = PciPath(1), two = PciPath(2), alsoOne = PciPath(1);
  const EFI_DEVICE_PATH_PROTOCOL *a = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(one.Bytes);
  const EFI_DEVICE_PATH_PROTOCOL *b = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(two.Bytes);
  const EFI_DEVICE_PATH_PROTOCOL *a2 = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(alsoOne.Bytes);
  for (bool installed : {false, true}) {
    if (installed) {
      host::InstallDevicePathProtocols();
      host::InstallCollation();
    }
    SortProtocolsForget();
    EXPECT_EQ(DpPtrCompareText(&none, &none), 0);
    EXPECT_EQ(DpPtrCompareText(&none, &a), -1);
    EXPECT_EQ(DpPtrCompareText(&a, &none), 1);
    EXPECT_EQ(DpPtrCompareText(&a, &a2), 0) << "installed " << installed;
    // Pci(0x1,0x0) before Pci(0x2,0x0); the byte order agrees.
    EXPECT_LT(DpPtrCompareText(&a, &b), 0) << "installed " << installed;
    EXPECT_GT(DpPtrCompareText(&b, &a), 0) << "installed " << installed;
  }
}

// Texts that cannot all be made fail the sort: an order from the texts that
// happened to fit would number devices wrongly.
TEST_F(SortTest, DevicePathsSortedByTextFailRatherThanMisorder) {
  host::InstallDevicePathProtocols();
  host::InstallCollation();
  SortProtocolsForget();
  TwoNodes one = PciPath(1), two = PciPath(2), three = PciPath(3);
  auto *p1 = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(one.Bytes);
  auto *p2 = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(two.Bytes);
  auto *p3 = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(three.Bytes);
  const std::vector<EFI_DEVICE_PATH_PROTOCOL *> given = {p3, nullptr, p1, p2};
  const std::vector<EFI_DEVICE_PATH_PROTOCOL *> sorted = {nullptr, p1, p2, p3};
  unsigned failed = 0;
  // 0 arms nothing; from 1 on, n picks the request that fails. Once n is beyond the number of
  // requests the sort makes, it succeeds, so both outcomes are accepted.
  for (unsigned n = 0; n <= 6; ++n) {
    std::vector<EFI_DEVICE_PATH_PROTOCOL *> paths = given;
    host::FailAllocationAfter(n);
    EFI_STATUS status = DpSortByText(paths.data(), paths.size());
    // Disarmed at once, so that a failure not yet used up cannot hit a later allocation.
    host::FailAllocationAfter(0);
    if (status == EFI_OUT_OF_RESOURCES) {
      ++failed;
      EXPECT_EQ(paths, given) << "allocation " << n;
    } else {
      EXPECT_EQ(status, EFI_SUCCESS) << "allocation " << n;
      EXPECT_EQ(paths, sorted) << "allocation " << n;
    }
  }
  // Without this the loop would also pass if no allocation had ever failed.
  EXPECT_GT(failed, 0u);
}

}  // namespace
