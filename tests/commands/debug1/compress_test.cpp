// The encoder of the UEFI compressed format: its images byte for byte where
// they are known, the size query, and round trips through the host
// platform's decompressor (a decoder written apart from it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "commands/debug1/compress.h"
#include "commands/debug1/compress_block.h"
#include "host/platform.h"
#include "host/services/decompress.h"
#include "tests/utility/library_fixture.h"

namespace {

using Bytes = std::vector<UINT8>;

Bytes Repeat(UINT8 byte, size_t count) { return Bytes(count, byte); }
Bytes Text(const std::string &text) { return Bytes(text.begin(), text.end()); }

Bytes Random(size_t count, unsigned seed, unsigned alphabet = 256) {
  std::mt19937 random(seed);
  Bytes out(count);
  for (UINT8 &b : out) b = static_cast<UINT8>(random() % alphabet);
  return out;
}

// A random block repeated: every repetition is one long match back.
Bytes Repeated(size_t block, size_t total, unsigned seed) {
  Bytes one = Random(block, seed);
  Bytes out;
  while (out.size() < total) out.insert(out.end(), one.begin(), one.end());
  out.resize(total);
  return out;
}

// Runs of random bytes with random lengths (1 to 600): literals, matches at
// distance 0 and lengths up to 256 and beyond.
Bytes Runs(size_t total, unsigned seed) {
  std::mt19937 random(seed);
  Bytes out;
  while (out.size() < total) out.insert(out.end(), 1 + random() % 600, static_cast<UINT8>(random()));
  out.resize(total);
  return out;
}

// Words from a small vocabulary: many short matches at many distances.
Bytes Words(size_t total, unsigned seed) {
  static const char *const vocabulary[] = {"the ", "shell ", "file ", "a ", "compress ", "of ", "to\r\n",
                                           "EFI_", "STATUS ", "and ", "block ", "x", "yz "};
  std::mt19937 random(seed);
  Bytes out;
  while (out.size() < total) {
    std::string word = vocabulary[random() % (sizeof vocabulary / sizeof *vocabulary)];
    out.insert(out.end(), word.begin(), word.end());
  }
  out.resize(total);
  return out;
}

// Unrelated random bytes with copies of 4 bytes from chosen distances: the
// distance classes occur with the given counts.
Bytes WithDistanceClasses(const std::vector<unsigned> &classCounts, unsigned seed) {
  std::mt19937 random(seed);
  Bytes out = Random(8192, seed);
  for (unsigned cls = 0; cls < classCounts.size(); ++cls) {
    for (unsigned k = 0; k < classCounts[cls]; ++k) {
      // Stored distance d of class cls: 0 for class 0, else 2^(cls-1) .. 2^cls - 1.
      UINT32 d = cls == 0 ? 0 : (1u << (cls - 1)) + random() % (1u << (cls - 1));
      size_t from = out.size() - d - 1;
      for (int i = 0; i < 4; ++i) out.push_back(out[from + i]);
      for (int i = 0; i < 12; ++i) out.push_back(static_cast<UINT8>(random()));
    }
  }
  return out;
}

class CompressTest : public LibraryFixture {
 protected:
  // The image of Input, after a size query.
  static Bytes Compress(const Bytes &input) {
    UINT64 size = 0;
    EXPECT_EQ(CompressToUefiFormat(input.data(), input.size(), nullptr, &size), EFI_BUFFER_TOO_SMALL);
    Bytes image(size);
    UINT64 given = size;
    EXPECT_EQ(CompressToUefiFormat(input.data(), input.size(), image.data(), &given), EFI_SUCCESS);
    EXPECT_EQ(given, size) << "the query and the call need the same size";
    return image;
  }

  static Bytes Decompress(const Bytes &image) {
    EFI_DECOMPRESS_PROTOCOL *d = host::services::DecompressProtocol();
    UINT32 size = 0, scratchSize = 0;
    EXPECT_EQ(d->GetInfo(d, image.data(), static_cast<UINT32>(image.size()), &size, &scratchSize), EFI_SUCCESS);
    Bytes out(size + 1), scratch(scratchSize);
    EXPECT_EQ(d->Decompress(d, image.data(), static_cast<UINT32>(image.size()), out.data(), size, scratch.data(),
                            scratchSize),
              EFI_SUCCESS);
    out.resize(size);
    return out;
  }
};

TEST_F(CompressTest, KnownInputsGiveTheirImagesByteForByte) {
  struct Case {
    const char *Name;
    Bytes Input;
    Bytes Image;
  } cases[] = {
      // The header (8, 0), one empty block of 52 bits in 7 bytes, the 0 byte.
      {"empty", {}, {0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      // a, b, c and a match of 6 at stored distance 2.
      {"abcabcabc",
       Text("abcabcabc"),
       {0x0C, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x04, 0x28, 0x05, 0x30, 0x41, 0x37, 0x91, 0x70, 0x21,
        0xB0, 0x00}},
      // One literal, matches of 256, 256, 256 and 231 at stored distance 0.
      {"1000 x 0x78",
       Repeat(0x78, 1000),
       {0x0E, 0x00, 0x00, 0x00, 0xE8, 0x03, 0x00, 0x00, 0x00, 0x05, 0x28, 0x04, 0x4B, 0xFC, 0x32, 0x6A, 0xBE, 0x02,
        0x40, 0x10, 0xC0, 0x00}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Compress(c.Input), c.Image);
    EXPECT_EQ(Decompress(c.Image), c.Input);
  }
}

TEST_F(CompressTest, TheSizeQueryTellsWhatTheImageNeeds) {
  UINT64 size = 0;
  EXPECT_EQ(CompressToUefiFormat(nullptr, 0, nullptr, &size), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 16u);

  const Bytes input = Words(5000, 1);
  const Bytes image = Compress(input);
  // One byte short: everything but the final 0 byte, and the size it needs.
  Bytes shortBuffer(image.size() - 1, 0xEE);
  shortBuffer.push_back(0xEE);
  UINT64 given = image.size() - 1;
  EXPECT_EQ(CompressToUefiFormat(input.data(), input.size(), shortBuffer.data(), &given), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(given, image.size());
  EXPECT_TRUE(std::equal(image.begin(), image.end() - 1, shortBuffer.begin()));
  EXPECT_EQ(shortBuffer.back(), 0xEE) << "nothing is written past the room given";

  // Far too small: the header's room only, still the whole size reported.
  Bytes tiny(4, 0xEE);
  tiny.push_back(0xEE);
  given = 4;
  EXPECT_EQ(CompressToUefiFormat(input.data(), input.size(), tiny.data(), &given), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(given, image.size());
  EXPECT_EQ(tiny[4], 0xEE);
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + 4, tiny.begin()));
}

TEST_F(CompressTest, GeneratedInputsComeBackFromTheFirmwareDecompressor) {
  struct Case {
    const char *Name;
    Bytes Input;
  } cases[] = {
      {"one byte: a single-symbol block", Text("x")},
      {"two bytes", Text("xy")},
      {"shortest match, length 3", Text("abcdabc")},
      {"length 3 then a literal", Text("abcXabcY")},
      {"a match of exactly 256", [] {
         Bytes b = Random(300, 7);
         Bytes copy(b.begin(), b.begin() + 256);
         b.push_back(0xAA);
         b.insert(b.end(), copy.begin(), copy.end());
         b.push_back(0x55);
         return b;
       }()},
      {"a run of 257: one literal and a match of 256", Repeat(0, 257)},
      {"a run of 259: the last match of 2 bytes goes as literals", Repeat(1, 259)},
      {"random 1", Random(1, 2)},
      {"random 100", Random(100, 3)},
      {"random 8192", Random(8192, 4)},
      {"random 16383", Random(16383, 5)},
      {"random 16384", Random(16384, 6)},
      {"random 16385", Random(16385, 8)},
      {"random 100000", Random(100000, 9)},
      {"small alphabet 70000", Random(70000, 10, 5)},
      {"runs 200000", Runs(200000, 11)},
      {"words 150000", Words(150000, 12)},
      // Matches that reach back across each slide of the window.
      {"a 6000-byte block repeated over 40000", Repeated(6000, 40000, 13)},
      {"an 8191-byte block repeated over 60000", Repeated(8191, 60000, 14)},
      {"an 8192-byte block repeated: beyond the window", Repeated(8192, 33000, 15)},
      {"zeros 100000", Repeat(0, 100000)},
      // Literals 0-9 and 29-40 only: a zero run of exactly 19 character lengths.
      {"a gap of 19 unused literals", [] {
         Bytes b = Random(3000, 16, 22);
         for (UINT8 &x : b)
           if (x >= 10) x = static_cast<UINT8>(x + 19);
         return b;
       }()},
      // Distance classes counted like the Fibonacci numbers: class codes longer than 6 bits.
      {"skewed distance classes", WithDistanceClasses({1, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377}, 17)},
      {"one distance class", WithDistanceClasses({0, 0, 0, 0, 0, 0, 0, 0, 40}, 18)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    const Bytes image = Compress(c.Input);
    ASSERT_GE(image.size(), 16u);
    EXPECT_EQ(image[image.size() - 1], 0) << "the image ends with a 0 byte";
    const UINT32 compressedSize = image[0] | image[1] << 8 | image[2] << 16 | image[3] << 24;
    const UINT32 originalSize = image[4] | image[5] << 8 | image[6] << 16 | image[7] << 24;
    EXPECT_EQ(compressedSize + 8, image.size());
    EXPECT_EQ(originalSize, c.Input.size());
    EXPECT_EQ(Decompress(image), c.Input);
  }
}

TEST_F(CompressTest, RepetitiveInputsShrink) {
  EXPECT_LT(Compress(Repeat(0x78, 100000)).size(), 1000u);
  EXPECT_LT(Compress(Words(100000, 3)).size(), 40000u);
  // Random bytes cost little more than themselves.
  EXPECT_LT(Compress(Random(100000, 4)).size(), 100000u * 102 / 100);
}

// Fibonacci frequencies give a tree deeper than 16; the lengths are cut to 16
// and still fill the code space exactly.
TEST_F(CompressTest, CodeLengthsAreLimitedAndComplete) {
  struct Case {
    UINT32 Count;
    UINT32 Used;
    UINT32 LongestAtLeast;  // before any cut
  } cases[] = {{CompressCharSymbols, 30, 16}, {CompressClassSymbols, 14, 7}, {CompressPreTreeSymbols, 19, 7}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Count);
    std::vector<UINT16> freq(2 * c.Count - 1, 0);
    UINT32 a = 1, b = 1;
    for (UINT32 i = 0; i < c.Used; ++i) {
      freq[i * (c.Count / c.Used)] = static_cast<UINT16>(a > 60000 ? 60000 : a);
      UINT32 next = a + b;
      a = b;
      b = next;
    }
    std::vector<UINT8> length(c.Count, 0xFF);
    std::vector<UINT16> code(c.Count, 0);
    UINT32 root = CompressHuffmanBuild(c.Count, freq.data(), length.data(), code.data());
    EXPECT_GE(root, c.Count) << "a real tree";
    UINT64 kraft = 0;
    UINT32 longest = 0;
    for (UINT32 i = 0; i < c.Count; ++i) {
      if (length[i] == 0) continue;
      EXPECT_LE(length[i], 16);
      longest = std::max<UINT32>(longest, length[i]);
      kraft += 1ull << (16 - length[i]);
    }
    EXPECT_EQ(kraft, 1ull << 16);
    EXPECT_GE(longest, c.LongestAtLeast);
    // Canonical: within one length the codes rise with the symbol.
    for (UINT32 i = 0; i < c.Count; ++i)
      for (UINT32 j = i + 1; j < c.Count; ++j)
        if (length[i] != 0 && length[i] == length[j]) {
          EXPECT_LT(code[i], code[j]);
        }
  }
}

TEST_F(CompressTest, MemoryShortageFailsCleanlyOrShrinksTheSymbolBuffer) {
  const Bytes input = Words(30000, 5);  // crosses the slide once
  const Bytes image = Compress(input);
  struct Case {
    unsigned FailAt;
    bool AndLater;
    EFI_STATUS Expected;
  } cases[] = {
      // The seven dictionary tables, in their order.
      {1, false, EFI_OUT_OF_RESOURCES}, {4, false, EFI_OUT_OF_RESOURCES}, {7, false, EFI_OUT_OF_RESOURCES},
      // The symbol buffer: a smaller one is taken...
      {8, false, EFI_SUCCESS},
      // ... but none at all fails.
      {8, true, EFI_OUT_OF_RESOURCES},
      // The slide's buffer.
      {9, false, EFI_OUT_OF_RESOURCES},
  };
  const size_t before = host::PoolAllocationsOutstanding();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.FailAt);
    Bytes out(image.size());
    UINT64 size = out.size();
    host::FailAllocationAfter(c.FailAt, c.AndLater);
    EXPECT_EQ(CompressToUefiFormat(input.data(), input.size(), out.data(), &size), c.Expected);
    host::FailAllocationAfter(0);
    if (c.Expected == EFI_SUCCESS) {
      // Shorter blocks: another image, the same bytes inside.
      out.resize(size);
      EXPECT_EQ(Decompress(out), input);
    } else {
      EXPECT_EQ(size, image.size()) << "the size is left as it was";
    }
    EXPECT_EQ(host::PoolAllocationsOutstanding(), before) << "the tables are freed";
  }
}

}  // namespace
