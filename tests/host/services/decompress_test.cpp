// The decompressor: the encoder's reference images, streams from an
// independent fixed-table encoder, and truncated or corrupted input.
#include "host/services/decompress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<UINT8>;

// --- A small encoder with fixed code tables --------------------------------------------------

class BitWriter {
 public:
  // Appends the low n bits of value, highest first, filling each byte from its top bit: Put(3, 5)
  // on an empty writer gives 0xA0. Bits above n are ignored, which Encode relies on for distances,
  // and n = 0 writes nothing, which suits items without extra bits.
  void Put(unsigned n, UINT32 value) {
    for (unsigned i = n; i-- > 0;) {
      // A new byte starts as zero, so only 1 bits need storing and the unused end of the last byte
      // is already padded.
      if (used_ % 8 == 0) bytes_.push_back(0);
      if ((value >> i) & 1) bytes_.back() |= static_cast<UINT8>(0x80 >> (used_ % 8));
      ++used_;
    }
  }
  Bytes Finish() const { return bytes_; }

 private:
  Bytes bytes_;
  // Counts bits, not bytes; modulo 8 it is the position in the last byte.
  size_t used_ = 0;
};

// Canonical codes for a set of lengths, shortest codes first.
std::vector<UINT32> CanonicalCodes(const std::vector<unsigned> &lengths) {
  std::vector<UINT32> codes(lengths.size());
  // Codes of one length are handed out in symbol order, and the shift moves on to the next length.
  // Lengths {2, 1, 2} give symbol 1 the code 0, then symbols 0 and 2 the codes 10 and 11. A symbol
  // of length 0 keeps code 0 and must never be written.
  UINT32 next = 0;
  for (unsigned len = 1; len <= 16; ++len) {
    for (size_t s = 0; s < lengths.size(); ++s)
      if (lengths[s] == len) codes[s] = next++;
    next <<= 1;
  }
  return codes;
}

// One step of the output: a literal byte or a copy of earlier output. A match has a length from 3
// to 256.
struct Symbol {
  unsigned Length;  // 0: a literal
  UINT32 Value;     // the byte, or the stored distance (back - 1)
};

// The class is the number of significant bits: 0 gives 0, 1 gives 1, 2 and 3 give 2, and 8191, the
// farthest stored distance, gives 13. Hence the 14 classes.
unsigned ClassOf(UINT32 d) {
  unsigned c = 0;
  while (d != 0) ++c, d >>= 1;
  return c;
}

struct Tables {
  // Characters: 0 and 1 take 8 bits, the rest 9 (a complete code).
  std::vector<unsigned> Chars = [] {
    // The alphabet is 256 literals plus the 254 match lengths 3 to 256. Two codes of 8 bits and
    // 508 of 9 fill the code space exactly: 4/512 + 508/512 = 1.
    std::vector<unsigned> l(510, 9);
    l[0] = l[1] = 8;
    return l;
  }();
  // Classes 0 and 1 take 3 bits, 2..13 take 4.
  std::vector<unsigned> Classes = [] {
    // Also complete: two codes of 3 bits and twelve of 4 make 4/16 + 12/16 = 1.
    std::vector<unsigned> l(14, 4);
    l[0] = l[1] = 3;
    return l;
  }();
};

// Lengths of a complete code over the symbols in `used`: the balanced one.
std::vector<unsigned> BalancedLengths(size_t alphabet, const std::vector<unsigned> &used) {
  // Five symbols need 3 bits; 8 - 5 = 3 of them get 2 bits and the other two 3 bits, and 3/4 + 2/8
  // = 1. The list needs at least two symbols, since a single one would get length 0, which means
  // unused.
  std::vector<unsigned> lengths(alphabet, 0);
  size_t s = used.size();
  unsigned bits = 0;
  while ((size_t{1} << bits) < s) ++bits;
  size_t shorter = (size_t{1} << bits) - s;  // these take bits - 1
  for (size_t i = 0; i < s; ++i) lengths[used[i]] = i < shorter ? bits - 1 : bits;
  return lengths;
}

// The small-alphabet length list: a count, then 3-bit lengths with 7 and up
// continued in unary; after index skipIndex - 1 a 2-bit count of skipped zeros.
void PutSmallLengths(BitWriter &w, const std::vector<unsigned> &lengths, unsigned countBits,
                     int skipIndex) {
  // Zeros at the end are not sent; the count tells the decoder where the list stops.
  size_t n = lengths.size();
  while (n > 0 && lengths[n - 1] == 0) --n;
  w.Put(countBits, static_cast<UINT32>(n));
  for (size_t i = 0; i < n; ++i) {
    unsigned k = lengths[i];
    if (k <= 6)
      w.Put(3, k);
    else
      w.Put(k - 3, (1u << (k - 3)) - 2);
    // With skipIndex 3, the lengths at 0 to 2 are followed by the number of zeros from index 3 on,
    // at most three because the scan stops at index 5, so it fits 2 bits. The field is written
    // even when it is 0. A skipIndex of -1 never matches and leaves it out.
    if (static_cast<int>(i) == skipIndex - 1) {
      unsigned skip = 0;
      while (i + 1 + skip < n && i + 1 + skip <= 5 && lengths[i + 1 + skip] == 0) ++skip;
      w.Put(2, skip);
      // The skipped zeros are already covered by the count, so they must not be written again as
      // lengths.
      i += skip;
    }
  }
}

// The character lengths through a pre-tree, with the zero-run rules: 1 or 2
// zeros as that many symbols 0, 3..18 as symbol 1 + 4 bits, 19 as symbol 0 then
// symbol 1 + 4 bits, 20 and more as symbol 2 + 9 bits.
void PutCharLengths(BitWriter &w, const std::vector<unsigned> &lengths) {
  size_t n = lengths.size();
  while (n > 0 && lengths[n - 1] == 0) --n;
  struct Item {
    unsigned Symbol, ExtraBits, Extra;
  };
  std::vector<Item> items;
  for (size_t i = 0; i < n;) {
    if (lengths[i] != 0) {
      // Symbols 0 to 2 stand for runs of zeros, so a length k is sent as k + 2.
      items.push_back({lengths[i] + 2, 0, 0});
      ++i;
      continue;
    }
    size_t run = 0;
    while (i + run < n && lengths[i + run] == 0) ++run;
    i += run;
    if (run <= 2) {
      for (size_t k = 0; k < run; ++k) items.push_back({0, 0, 0});
    } else if (run <= 18) {
      items.push_back({1, 4, static_cast<unsigned>(run - 3)});
    } else if (run == 19) {
      items.push_back({0, 0, 0});
      // The value 15 means 18 zeros, which with the single zero before it makes 19, the one run
      // length that neither the 4-bit form (3 to 18) nor the 9-bit form (from 20) can express.
      items.push_back({1, 4, 15});
    } else {
      items.push_back({2, 9, static_cast<unsigned>(run - 20)});
    }
  }
  // Collects each pre-tree symbol that occurs, once and in rising order. At least two different
  // ones must occur for BalancedLengths to give usable codes; the tables in these tests all mix
  // two or more lengths.
  std::vector<unsigned> used;
  for (unsigned sym = 0; sym < 19; ++sym)
    for (const Item &item : items)
      if (item.Symbol == sym) {
        used.push_back(sym);
        break;
      }
  std::vector<unsigned> pre = BalancedLengths(19, used);
  std::vector<UINT32> preCodes = CanonicalCodes(pre);
  // The pre-tree is sent first because the decoder needs it to read the character lengths that
  // follow.
  PutSmallLengths(w, pre, 5, 3);
  w.Put(9, static_cast<UINT32>(n));
  for (const Item &item : items) {
    w.Put(pre[item.Symbol], preCodes[item.Symbol]);
    w.Put(item.ExtraBits, item.Extra);
  }
}

// Encodes the symbols in blocks of `perBlock` with the given tables.
Bytes Encode(const std::vector<Symbol> &symbols, UINT32 originalSize, size_t perBlock = 1000,
             const Tables &tables = {}) {
  BitWriter w;
  std::vector<UINT32> charCodes = CanonicalCodes(tables.Chars);
  std::vector<UINT32> classCodes = CanonicalCodes(tables.Classes);
  // Each block stands alone, with its symbol count and both tables before the data. The count has
  // 16 bits, so perBlock must be from 1 to 65535.
  for (size_t start = 0; start < symbols.size(); start += perBlock) {
    size_t count = std::min(perBlock, symbols.size() - start);
    w.Put(16, static_cast<UINT32>(count));
    PutCharLengths(w, tables.Chars);
    PutSmallLengths(w, tables.Classes, 4, -1);
    for (size_t i = start; i < start + count; ++i) {
      const Symbol &s = symbols[i];
      // Match lengths follow the 256 literals: 3 becomes character 256 and 256 becomes 509.
      unsigned c = s.Length == 0 ? s.Value : s.Length + 253;
      w.Put(tables.Chars[c], charCodes[c]);
      if (s.Length != 0) {
        unsigned cls = ClassOf(s.Value);
        w.Put(tables.Classes[cls], classCodes[cls]);
        // The class already implies the leading 1, so only the bits below it are sent: distance 5
        // is 101, class 3, followed by 01. Classes 0 and 1 each have a single value and need no
        // more bits.
        if (cls > 1) w.Put(cls - 1, s.Value);
      }
    }
  }
  Bytes stream = w.Finish();
  // This extra zero byte is part of the compressed size but carries no code bits, so the image
  // still decodes without it. RefusesEveryTruncation makes an exception for exactly that byte.
  stream.push_back(0);
  Bytes image;
  auto put32 = [&image](UINT32 v) {
    for (int i = 0; i < 4; ++i) image.push_back(static_cast<UINT8>(v >> (8 * i)));
  };
  // The 8-byte header holds the size of the stream and then of the expanded data, both
  // little-endian.
  put32(static_cast<UINT32>(stream.size()));
  put32(originalSize);
  image.insert(image.end(), stream.begin(), stream.end());
  return image;
}

// Gives the data a stream should decode to, computed from the symbols without touching the bit
// format, so that the tests have an answer independent of the decoder.
Bytes Expand(const std::vector<Symbol> &symbols) {
  Bytes out;
  for (const Symbol &s : symbols) {
    if (s.Length == 0) {
      out.push_back(static_cast<UINT8>(s.Value));
      continue;
    }
    // The stored distance is one less than the step back, so 0 means the byte just written. It
    // must be smaller than the output so far.
    size_t from = out.size() - s.Value - 1;
    // Copying one byte at a time lets a match read what it has just written: length 3 with stored
    // distance 1 after "ab" adds "aba".
    for (unsigned k = 0; k < s.Length; ++k) out.push_back(out[from + k]);
  }
  return out;
}

// Literals and matches of every length and distance class, the farthest
// distance included, over `size` bytes.
std::vector<Symbol> RandomSymbols(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<Symbol> symbols;
  size_t produced = 0;
  while (produced < size) {
    // The first symbol has to be a literal, as there is nothing yet to copy from.
    bool match = produced > 0 && rng() % 3 != 0;
    if (!match) {
      symbols.push_back({0, static_cast<UINT32>(rng() % 256)});
      ++produced;
      continue;
    }
    UINT32 maxBack = static_cast<UINT32>(std::min<size_t>(produced, 8192));
    // About one match in four reaches as far back as possible; a plain random distance would
    // seldom hit that limit.
    UINT32 d = rng() % 4 == 0 ? maxBack - 1 : static_cast<UINT32>(rng() % maxBack);
    unsigned length = 3 + rng() % 254;
    // A match that would overshoot is replaced by a literal, so the symbols expand to exactly
    // `size` bytes. The fixed seed makes every run use the same data.
    if (length > size - produced) {
      symbols.push_back({0, 'x'});
      ++produced;
      continue;
    }
    symbols.push_back({length, d});
    produced += length;
  }
  return symbols;
}

// --- Calling the protocol --------------------------------------------------------------------

struct Result {
  EFI_STATUS Status;
  Bytes Data;
};

// GetInfo, then Decompress into buffers of exactly the sizes it reports, so the
// sanitizer sees any access past them.
Result Inflate(const Bytes &image) {
  EFI_DECOMPRESS_PROTOCOL *p = host::services::DecompressProtocol();
  Bytes source(image);  // exact size
  UINT32 destSize = 0;
  UINT32 scratchSize = 0;
  EFI_STATUS status = p->GetInfo(p, source.empty() ? nullptr : source.data(),
                                 static_cast<UINT32>(source.size()), &destSize, &scratchSize);
  if (EFI_ERROR(status)) return {status, {}};
  // A limit of 4 MiB keeps a damaged header from causing a huge allocation. This status comes from
  // the helper, not the protocol, so a test that expects EFI_INVALID_PARAMETER would notice it.
  if (destSize > (1u << 22)) return {EFI_OUT_OF_RESOURCES, {}};
  Bytes dest(destSize);
  Bytes scratch(scratchSize);
  status = p->Decompress(p, source.data(), static_cast<UINT32>(source.size()), dest.data(),
                         destSize, scratch.data(), scratchSize);
  // The buffer is returned even after an error, so Data means something only when Status is
  // EFI_SUCCESS.
  return {status, dest};
}

Bytes FromHex(const std::string &hex) {
  Bytes out;
  // Stops when fewer than two characters are left, since each byte needs a pair of digits.
  for (size_t i = 0; i + 1 < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<UINT8>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

const Bytes kEmptyImage = FromHex("08 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
const Bytes kAbcImage = FromHex("0C 00 00 00 09 00 00 00 00 04 28 05 30 41 37 91 70 21 B0 00");
const Bytes kRunImage =
    FromHex("0E 00 00 00 E8 03 00 00 00 05 28 04 4B FC 32 6A BE 02 40 10 C0 00");

TEST(DecompressProtocolTest, DecodesTheEncoderReferenceImages) {
  struct Case {
    const char *Name;
    const Bytes &Image;
    Bytes Expected;
  } cases[] = {
      {"empty", kEmptyImage, {}},
      {"abcabcabc", kAbcImage, Bytes{'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c'}},
      {"1000 x 0x78", kRunImage, Bytes(1000, 0x78)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    Result r = Inflate(c.Image);
    ASSERT_EQ(r.Status, EFI_SUCCESS);
    EXPECT_EQ(r.Data, c.Expected);
  }
}

TEST(DecompressProtocolTest, GetInfoReportsSizesFromTheHeader) {
  EFI_DECOMPRESS_PROTOCOL *p = host::services::DecompressProtocol();
  UINT32 dest = 0;
  UINT32 scratch = 0;
  ASSERT_EQ(p->GetInfo(p, kRunImage.data(), static_cast<UINT32>(kRunImage.size()), &dest, &scratch),
            EFI_SUCCESS);
  EXPECT_EQ(dest, 1000u);
  EXPECT_GT(scratch, 0u);
  // Bytes after the image are ignored.
  Bytes longer(kAbcImage);
  // The source is now longer than the header says, and the decoder must go by the header.
  longer.resize(longer.size() + 5, 0xEE);
  Result r = Inflate(longer);
  ASSERT_EQ(r.Status, EFI_SUCCESS);
  EXPECT_EQ(r.Data.size(), 9u);
}

// Only the given literals and match lengths, so the character code has gaps.
std::vector<Symbol> RestrictedSymbols(size_t size, unsigned seed,
                                      const std::vector<unsigned> &bytes,
                                      const std::vector<unsigned> &lengths) {
  std::mt19937 rng(seed);
  std::vector<Symbol> symbols;
  size_t produced = 0;
  while (produced < size) {
    unsigned length = lengths[rng() % lengths.size()];
    // As in RandomSymbols, a match is used only where there is something to copy and it still
    // fits, so the output has exactly `size` bytes.
    if (produced == 0 || rng() % 2 == 0 || length > size - produced) {
      symbols.push_back({0, bytes[rng() % bytes.size()]});
      ++produced;
      continue;
    }
    UINT32 maxBack = static_cast<UINT32>(std::min<size_t>(produced, 8192));
    symbols.push_back({length, static_cast<UINT32>(rng() % maxBack)});
    produced += length;
  }
  return symbols;
}

TEST(DecompressProtocolTest, RoundTripsAnIndependentEncoder) {
  const std::vector<unsigned> bytes = {0, 2, 5, 9, 29, 50, 70, 71, 72, 100, 200, 255};
  const std::vector<unsigned> lengths = {3, 4, 10, 256};
  // Gaps between the used symbols give zero runs of 1, 2, 3, 19, 20 and more.
  std::vector<unsigned> usedChars(bytes);
  for (unsigned l : lengths) usedChars.push_back(l + 253);
  Tables sparse;
  sparse.Chars = BalancedLengths(510, usedChars);
  // Distance classes with codes of 1 to 13 bits: lengths 7 and up in unary.
  Tables skewed;
  // The lengths run 1, 2, ... 13 and then 13 again. The repeated last one makes the code complete:
  // 1/2 + 1/4 + ... + 1/8192 + 1/8192 = 1.
  for (unsigned c = 0; c < 14; ++c) skewed.Classes[c] = c < 13 ? c + 1 : 13;

  struct Case {
    const char *Name;
    std::vector<Symbol> Symbols;
    size_t PerBlock;
    Tables Codes;
  } cases[] = {
      {"dense, many blocks", RandomSymbols(60000, 1), 700, {}},
      {"dense, one block", RandomSymbols(20000, 2), 65535, {}},
      {"sparse characters", RestrictedSymbols(30000, 3, bytes, lengths), 900, sparse},
      {"long class codes", RandomSymbols(30000, 4), 800, skewed},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    Bytes expected = Expand(c.Symbols);
    Result r =
        Inflate(Encode(c.Symbols, static_cast<UINT32>(expected.size()), c.PerBlock, c.Codes));
    // If decoding failed, the data comparison would only add noise, so the test stops here.
    ASSERT_EQ(r.Status, EFI_SUCCESS);
    EXPECT_EQ(r.Data, expected);
  }
}

TEST(DecompressProtocolTest, RefusesBadArguments) {
  EFI_DECOMPRESS_PROTOCOL *p = host::services::DecompressProtocol();
  // The copy has the same function pointers and differs only in its address, so a refusal shows
  // that the protocol checks which instance it is called on.
  EFI_DECOMPRESS_PROTOCOL other = *p;
  const UINT32 size = static_cast<UINT32>(kAbcImage.size());
  UINT32 dest = 0;
  UINT32 scratchSize = 0;
  EXPECT_EQ(p->GetInfo(nullptr, kAbcImage.data(), size, &dest, &scratchSize),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(p->GetInfo(&other, kAbcImage.data(), size, &dest, &scratchSize), EFI_INVALID_PARAMETER);
  EXPECT_EQ(p->GetInfo(p, nullptr, size, &dest, &scratchSize), EFI_INVALID_PARAMETER);
  EXPECT_EQ(p->GetInfo(p, kAbcImage.data(), size, nullptr, &scratchSize), EFI_INVALID_PARAMETER);
  EXPECT_EQ(p->GetInfo(p, kAbcImage.data(), size, &dest, nullptr), EFI_INVALID_PARAMETER);
  ASSERT_EQ(p->GetInfo(p, kAbcImage.data(), size, &dest, &scratchSize), EFI_SUCCESS);

  // The buffers fit the reported sizes exactly. Each call below spoils one argument, so the
  // refusal can have only that cause.
  Bytes out(dest);
  Bytes scratch(scratchSize);
  EXPECT_EQ(
      p->Decompress(p, kAbcImage.data(), size, out.data(), dest - 1, scratch.data(), scratchSize),
      EFI_INVALID_PARAMETER);
  EXPECT_EQ(
      p->Decompress(p, kAbcImage.data(), size, out.data(), dest, scratch.data(), scratchSize - 1),
      EFI_INVALID_PARAMETER);
  EXPECT_EQ(p->Decompress(p, kAbcImage.data(), size, nullptr, dest, scratch.data(), scratchSize),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(p->Decompress(p, kAbcImage.data(), size, out.data(), dest, nullptr, scratchSize),
            EFI_INVALID_PARAMETER);
  // A larger destination is fine; only the original size is written.
  Bytes roomy(dest + 4, 0xEE);
  ASSERT_EQ(
      p->Decompress(p, kAbcImage.data(), size, roomy.data(), dest + 4, scratch.data(), scratchSize),
      EFI_SUCCESS);
  EXPECT_EQ(roomy[dest], 0xEE);
}

// Every prefix of an image is refused; with the header's compressed size
// patched to match the prefix, the decoder itself runs out of bits, except
// when only the final zero byte is gone.
TEST(DecompressProtocolTest, RefusesEveryTruncation) {
  std::vector<Symbol> symbols = RandomSymbols(3000, 7);
  Bytes expected = Expand(symbols);
  const Bytes encoded = Encode(symbols, static_cast<UINT32>(expected.size()), 500);
  struct Case {
    const char *Name;
    const Bytes &Image;
    Bytes Expected;
  } cases[] = {
      {"abcabcabc", kAbcImage, Bytes{'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c'}},
      {"run", kRunImage, Bytes(1000, 0x78)},
      {"fixed tables", encoded, expected},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    for (size_t k = 0; k < c.Image.size(); ++k) {
      SCOPED_TRACE(k);
      Bytes cut(c.Image.begin(), c.Image.begin() + static_cast<std::ptrdiff_t>(k));
      // Below 8 bytes the header itself is cut; from there on it promises more stream than the
      // source holds.
      EXPECT_EQ(Inflate(cut).Status, EFI_INVALID_PARAMETER);
      if (k < 8) continue;
      UINT32 streamBytes = static_cast<UINT32>(k - 8);
      // Now the header matches the shortened stream, so the size check passes and the decoder has
      // to notice the missing bits itself.
      for (int i = 0; i < 4; ++i) cut[i] = static_cast<UINT8>(streamBytes >> (8 * i));
      Result r = Inflate(cut);
      if (k + 1 == c.Image.size()) {
        ASSERT_EQ(r.Status, EFI_SUCCESS);
        EXPECT_EQ(r.Data, c.Expected);
      } else {
        EXPECT_EQ(r.Status, EFI_INVALID_PARAMETER);
      }
    }
  }
}

// Single bit flips anywhere: refused or decoded, never an access out of bounds.
TEST(DecompressProtocolTest, SurvivesEveryBitFlip) {
  std::vector<Symbol> symbols = RandomSymbols(400, 11);
  const Bytes encoded = Encode(symbols, static_cast<UINT32>(Expand(symbols).size()), 100);
  for (const Bytes *image : {&kAbcImage, &kRunImage, &encoded}) {
    size_t refused = 0;
    // Starts at bit 64, after the two sizes, so that the damage lands in the stream and the
    // buffers keep their sizes.
    for (size_t bit = 8 * 8; bit < image->size() * 8; ++bit) {
      Bytes flipped(*image);
      flipped[bit / 8] ^= static_cast<UINT8>(0x80 >> (bit % 8));
      if (EFI_ERROR(Inflate(flipped).Status)) ++refused;
    }
    // Not every flip can be detected: one that still forms valid codes simply decodes to other
    // bytes. The test asks only that some are refused.
    EXPECT_GT(refused, 0u);
  }
}

TEST(DecompressProtocolTest, RefusesCorruptStreams) {
  // These symbols expand to 5 bytes, so the cases below that give 4 or 6 as the original size are
  // off by one in either direction.
  std::vector<Symbol> literals = {{0, 'a'}, {0, 'b'}, {3, 1}};  // "ab" then "aba"
  struct Case {
    const char *Name;
    Bytes Image;
  };
  Tables incomplete;
  incomplete.Chars.assign(510, 9);  // 511 of 512 codes: not a complete code
  incomplete.Chars[0] = 8;
  Tables oversubscribed;
  // 509 codes of 8 bits and one of 7 would need 511 of the 256 places available, so no prefix code
  // with these lengths exists.
  oversubscribed.Chars.assign(510, 8);
  oversubscribed.Chars[0] = 7;
  std::vector<Case> cases = {
      {"match before the start", Encode({{0, 'a'}, {3, 1}}, 4)},
      {"match past the original size", Encode(literals, 4)},
      {"original size beyond the stream", Encode(literals, 6)},
      {"incomplete character code", Encode(literals, 5, 1000, incomplete)},
      {"oversubscribed character code", Encode(literals, 5, 1000, oversubscribed)},
      {"empty block with bytes owed",
       FromHex("0A 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00")},
      {"compressed size beyond the source", FromHex("FF FF FF FF 01 00 00 00 00")},
  };
  // The same symbols with the right size and tables decode, so the refusals below come from the
  // one thing each case changes.
  ASSERT_EQ(Inflate(Encode(literals, 5)).Status, EFI_SUCCESS);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Inflate(c.Image).Status, EFI_INVALID_PARAMETER);
  }
}

}  // namespace
