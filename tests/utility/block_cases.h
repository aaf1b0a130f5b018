#pragma once
// Edge cases shared by the tests of the library's block operations and of the
// image's runtime (memcpy and kin): every length 0..64 and a few long ones, at
// every alignment of each end, overlap both ways; the bytes around the target
// must stay as they were.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace block_cases {

using Copy = void *(*)(void *dest, const void *src, size_t length);
using Fill = void *(*)(void *dest, int value, size_t length);
using Compare = long (*)(const void *a, const void *b, size_t length);

constexpr size_t kPad = 24;  // guard bytes each side, more than a word's worth of misalignment

inline std::vector<size_t> Lengths() {
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 64; ++n) lengths.push_back(n);
  for (size_t n : {255u, 4096u + 3u, 65536u + 7u}) lengths.push_back(n);
  return lengths;
}

// No period of 8 or 256, so a byte out of place shows.
inline uint8_t Pattern(size_t i) { return static_cast<uint8_t>(i * 7 + i / 251 + 1); }

// Distinct source and target at every pair of alignments.
inline void CheckCopy(Copy copy) {
  for (size_t length : Lengths()) {
    std::vector<uint8_t> src(length + 2 * kPad);
    for (size_t i = 0; i < src.size(); ++i) src[i] = Pattern(i);
    for (size_t da = 0; da < 8; ++da) {
      for (size_t sa = 0; sa < 8; ++sa) {
        std::vector<uint8_t> dst(length + 2 * kPad, 0xEE);
        uint8_t *d = dst.data() + kPad + da;
        const uint8_t *s = src.data() + kPad + sa;
        ASSERT_EQ(copy(d, s, length), d);
        for (size_t i = 0; i < dst.size(); ++i) {
          size_t at = static_cast<size_t>(&dst[i] - d);
          uint8_t want = at < length ? s[at] : 0xEE;
          ASSERT_EQ(dst[i], want) << "length " << length << ", dest +" << da << ", src +" << sa << ", byte " << i;
        }
      }
    }
  }
}

// Source and target in one buffer, the target above (shift > 0) or below by
// up to 17 bytes, including shifts past the length (no overlap, adjacent).
inline void CheckMove(Copy move) {
  for (size_t length : Lengths()) {
    for (int shift = -17; shift <= 17; ++shift) {
      if (shift == 0) continue;
      std::vector<uint8_t> buffer(length + 2 * kPad);
      for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = Pattern(i);
      const auto before = buffer;
      size_t from = kPad, to = static_cast<size_t>(static_cast<long>(kPad) + shift);
      auto expected = before;
      for (size_t i = 0; i < length; ++i) expected[to + i] = before[from + i];
      ASSERT_EQ(move(buffer.data() + to, buffer.data() + from, length), buffer.data() + to);
      for (size_t i = 0; i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], expected[i]) << "length " << length << ", shift " << shift << ", byte " << i;
    }
  }
}

inline void CheckFill(Fill fill, std::initializer_list<int> values) {
  for (size_t length : Lengths()) {
    for (size_t align = 0; align < 8; ++align) {
      for (int value : values) {
        std::vector<uint8_t> buffer(length + 2 * kPad, 0xEE);
        uint8_t *d = buffer.data() + kPad + align;
        ASSERT_EQ(fill(d, value, length), d);
        for (size_t i = 0; i < buffer.size(); ++i) {
          size_t at = static_cast<size_t>(&buffer[i] - d);
          uint8_t want = at < length ? static_cast<uint8_t>(value) : 0xEE;
          ASSERT_EQ(buffer[i], want) << "length " << length << ", +" << align << ", value " << value << ", byte " << i;
        }
      }
    }
  }
}

// Equal areas, then one byte changed at every position (a few positions for
// the long lengths), each way round so the byte order and signedness show.
// exact: the result is the difference of the unequal bytes, not only its sign.
inline void CheckCompare(Compare compare, bool exact) {
  auto sign = [](long v) { return (v > 0) - (v < 0); };
  for (size_t length : Lengths()) {
    std::vector<size_t> positions;
    if (length <= 64) {
      for (size_t p = 0; p < length; ++p) positions.push_back(p);
    } else {
      positions = {0, 7, 8, length / 2, length - 9, length - 1};
    }
    for (size_t aa = 0; aa < 8; ++aa) {
      for (size_t ba = 0; ba < 8; ++ba) {
        std::vector<uint8_t> a(length + 2 * kPad), b(length + 2 * kPad);
        uint8_t *x = a.data() + kPad + aa, *y = b.data() + kPad + ba;
        for (size_t i = 0; i < length; ++i) x[i] = y[i] = Pattern(i);
        // Unequal bytes just outside the area must not count.
        x[-1] = 1, y[-1] = 2, x[length] = 3, y[length] = 4;
        ASSERT_EQ(compare(x, y, length), 0) << "length " << length << ", +" << aa << "/+" << ba;
        for (size_t p : positions) {
          uint8_t keep = x[p];
          x[p] = 0x01, y[p] = 0xFF;  // differs, and the larger byte has its top bit set
          for (int way = 0; way < 2; ++way) {
            long r = way ? compare(y, x, length) : compare(x, y, length);
            long want = way ? 0xFF - 0x01 : 0x01 - 0xFF;
            if (exact) {
              ASSERT_EQ(r, want) << "length " << length << ", position " << p;
            } else {
              ASSERT_EQ(sign(r), sign(want)) << "length " << length << ", position " << p;
            }
          }
          x[p] = y[p] = keep;
        }
      }
    }
  }
}

}  // namespace block_cases
