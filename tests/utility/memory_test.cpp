// Memory fill, copy and compare, GUIDs and unaligned access.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <numeric>

#include "tests/utility/block_cases.h"
#include "uefi/uefi.h"
#include "utility/memory.h"

namespace {

// Bytes 0..N-1 so every position is recognisable after a copy.
template <size_t N>
std::array<UINT8, N> Ramp() {
  // Positions must stay below 256 to be told apart in a byte; the tests use at most 64.
  std::array<UINT8, N> a;
  std::iota(a.begin(), a.end(), 0);
  return a;
}

// The destination lies above the source, so a forward copy would overwrite bytes not yet read.
// With shift 3 and length 10, byte 0 would land on position 3 and later be copied again as if it
// were byte 3.
TEST(MemCopyBytes, OverlapUpwardsCopiesBackwards) {
  // Lengths around the 8-byte chunking, shifts below and above a chunk.
  for (UINTN length : {1u, 7u, 8u, 10u, 17u, 33u}) {
    for (UINTN shift : {1u, 3u, 8u, 9u}) {
      auto buffer = Ramp<64>();
      auto before = buffer;
      EXPECT_EQ(MemCopyBytes(buffer.data() + shift, buffer.data(), length), buffer.data() + shift);
      for (UINTN i = 0; i < length; ++i) ASSERT_EQ(buffer[shift + i], before[i]) << length << "/" << shift;
      for (UINTN i = 0; i < shift; ++i) ASSERT_EQ(buffer[i], before[i]);
      // Nothing past the copied range may change. The longest case ends at 33 + 9 = 42, well
      // inside the 64 bytes.
      for (UINTN i = shift + length; i < 64; ++i) ASSERT_EQ(buffer[i], before[i]);
    }
  }
}

// The mirror case: with the destination below the source, copying backwards would overwrite the
// low source bytes before they are read.
TEST(MemCopyBytes, OverlapDownwardsCopiesForwards) {
  for (UINTN length : {1u, 7u, 8u, 10u, 17u, 33u}) {
    for (UINTN shift : {1u, 3u, 8u, 9u}) {
      auto buffer = Ramp<64>();
      auto before = buffer;
      MemCopyBytes(buffer.data(), buffer.data() + shift, length);
      for (UINTN i = 0; i < length; ++i) ASSERT_EQ(buffer[i], before[shift + i]) << length << "/" << shift;
      for (UINTN i = length; i < 64; ++i) ASSERT_EQ(buffer[i], before[i]);
    }
  }
}

TEST(MemCopyBytes, NoOpCasesAndUnalignedEnds) {
  auto buffer = Ramp<32>();
  auto before = buffer;
  // Equal pointers and a zero length both leave the data alone and still return the destination.
  EXPECT_EQ(MemCopyBytes(buffer.data(), buffer.data(), 10), buffer.data());
  EXPECT_EQ(MemCopyBytes(buffer.data() + 3, buffer.data(), 0), buffer.data() + 3);
  EXPECT_EQ(buffer, before);

  std::array<UINT8, 32> dest{};
  // Offsets 1 and 3 differ in alignment, and 13 bytes are one 8-byte chunk and 5 more. The copy
  // fills positions 1 to 13, so 0 and 14 must stay zero.
  MemCopyBytes(dest.data() + 1, buffer.data() + 3, 13);
  for (UINTN i = 0; i < 13; ++i) EXPECT_EQ(dest[1 + i], buffer[3 + i]);
  EXPECT_EQ(dest[0], 0);
  EXPECT_EQ(dest[14], 0);
}

TEST(MemFill, ZeroAnd8BitCoverExactlyTheLength) {
  for (UINTN length : {0u, 1u, 7u, 8u, 9u, 23u}) {
    std::array<UINT8, 32> a;
    // The 0xAA bytes around the range show a write before its start or past its end.
    a.fill(0xAA);
    EXPECT_EQ(MemFillZero(a.data() + 1, length), a.data() + 1);
    EXPECT_EQ(a[0], 0xAA);
    for (UINTN i = 0; i < length; ++i) ASSERT_EQ(a[1 + i], 0);
    EXPECT_EQ(a[1 + length], 0xAA);

    // Restores the pattern, since the zero fill above has changed the range.
    a.fill(0xAA);
    MemFill8(a.data() + 1, length, 0x5C);
    for (UINTN i = 0; i < length; ++i) ASSERT_EQ(a[1 + i], 0x5C);
    EXPECT_EQ(a[1 + length], 0xAA);
  }
}

TEST(MemFill, SixteenBitLeavesAnOddLastByte) {
  std::array<UINT8, 10> a;
  a.fill(0xAA);
  // The length is in bytes: 7 holds three whole values in positions 1 to 6, low byte first, and
  // the odd byte at 7 keeps its 0xAA.
  EXPECT_EQ(MemFill16(a.data() + 1, 7, 0x1234), a.data() + 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(a[1 + 2 * i], 0x34);
    EXPECT_EQ(a[2 + 2 * i], 0x12);
  }
  EXPECT_EQ(a[7], 0xAA);
  EXPECT_EQ(a[0], 0xAA);
  MemFill16(a.data(), 0, 0);
  EXPECT_EQ(a[0], 0xAA);
}

TEST(MemCompareBytes, UnsignedDifferenceOfFirstMismatch) {
  const UINT8 a[] = {1, 2, 3, 0x01};
  const UINT8 b[] = {1, 2, 3, 0xFF};
  // The result is the difference itself, 1 - 255 = -254. Signed bytes would give 1 - (-1) = 2,
  // with the wrong sign.
  EXPECT_EQ(MemCompareBytes(a, b, 4), 0x01 - 0xFF);
  EXPECT_EQ(MemCompareBytes(b, a, 4), 0xFF - 0x01);
  EXPECT_EQ(MemCompareBytes(a, b, 3), 0);
  EXPECT_EQ(MemCompareBytes(a, b, 0), 0);
  EXPECT_EQ(MemCompareBytes(a, a, 4), 0);
  // Read as signed, 0x80 would be -128 and sort below 0x7F.
  const UINT8 high[] = {0x80}, low[] = {0x7F};
  EXPECT_GT(MemCompareBytes(high, low, 1), 0);
}

// Lengths 0..64 and long, every alignment, overlap both ways.
TEST(MemBlocks, EdgeCasesOfLengthAlignmentAndOverlap) {
  // One function passes both the copy and the move checks, as MemCopyBytes has to handle overlap
  // itself.
  auto copy = [](void *d, const void *s, size_t n) { return MemCopyBytes(d, s, n); };
  block_cases::CheckCopy(copy);
  block_cases::CheckMove(copy);
  // The checker passes the value before the length, while MemFill8 takes the length first.
  block_cases::CheckFill([](void *d, int v, size_t n) { return MemFill8(d, n, static_cast<UINT8>(v)); },
                         {0x00, 0x5C, 0xFF});
  block_cases::CheckFill([](void *d, int, size_t n) { return MemFillZero(d, n); }, {0});
  block_cases::CheckCompare([](const void *a, const void *b, size_t n) { return static_cast<long>(MemCompareBytes(a, b, n)); },
                            true);
}

TEST(Guid, AssignAndEqualsAtAnyAlignment) {
  alignas(8) UINT8 raw[40] = {};
  // The GUID takes positions 3 to 18, so bytes 2 and 19 are the neighbours that must stay zero.
  auto *dest = reinterpret_cast<EFI_GUID *>(raw + 3);
  EXPECT_EQ(GuidAssign(dest, &EFI_GLOBAL_VARIABLE), dest);
  EXPECT_EQ(std::memcmp(raw + 3, &EFI_GLOBAL_VARIABLE, 16), 0);
  EXPECT_EQ(raw[2], 0);
  EXPECT_EQ(raw[19], 0);
  EXPECT_TRUE(GuidEquals(dest, &EFI_GLOBAL_VARIABLE));

  EFI_GUID other = EFI_GLOBAL_VARIABLE;
  other.Data4[7] ^= 1;  // second half differs
  EXPECT_FALSE(GuidEquals(&other, &EFI_GLOBAL_VARIABLE));
  other = EFI_GLOBAL_VARIABLE;
  other.Data1 ^= 0x80000000u;  // first half differs
  EXPECT_FALSE(GuidEquals(&other, &EFI_GLOBAL_VARIABLE));
}

TEST(Unaligned, LoadsAndStoresAreLittleEndianAtAnyAddress) {
  alignas(8) UINT8 raw[16] = {};
  EXPECT_EQ(Store16Unaligned(raw + 1, 0xBEEF), 0xBEEF);
  EXPECT_EQ(raw[1], 0xEF);
  EXPECT_EQ(raw[2], 0xBE);
  EXPECT_EQ(Load16Unaligned(raw + 1), 0xBEEF);
  // Fills positions 3 to 10 with 08 down to 01. The 32-bit load at 5 then reads 06 05 04 03, which
  // is 0x03040506.
  EXPECT_EQ(Store64Unaligned(raw + 3, 0x0102030405060708ULL), 0x0102030405060708ULL);
  EXPECT_EQ(raw[3], 0x08);
  EXPECT_EQ(raw[10], 0x01);
  EXPECT_EQ(Load64Unaligned(raw + 3), 0x0102030405060708ULL);
  EXPECT_EQ(Load32Unaligned(raw + 5), 0x03040506u);
}

TEST(EndianFlip, ReversesBytes) {
  EXPECT_EQ(EndianFlip16(0x1234), 0x3412);
  EXPECT_EQ(EndianFlip32(0x12345678u), 0x78563412u);
  EXPECT_EQ(EndianFlip32(0xFF000001u), 0x010000FFu);
  // Checked while compiling: if the condition is false, the test program does not build.
  static_assert(DiagnosticsActive());
}

}  // namespace
