// EFI_DECOMPRESS_PROTOCOL: the decoder of the UEFI compressed format.
//
// Image: CompressedSize (UINT32 LE), OriginalSize (UINT32 LE), then a bit stream
// read most significant bit first. The stream is a run of blocks; each block is
// its symbol count (16 bits), the pre-tree, the character-and-length code, the
// distance-class code, then its symbols. Everything is read bit by bit against
// the end of the compressed data, and every code table must be a complete
// prefix code, so a corrupt or truncated image is refused rather than decoded
// from bytes that are not there.

#include "host/services/decompress.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "host/platform.h"

namespace host::services {

namespace {

constexpr unsigned kCharCount = 510;    // 256 literals + lengths 3..256
constexpr unsigned kPreTreeCount = 19;  // zero runs 0..2, code lengths 1..16
constexpr unsigned kClassCount = 14;    // distance classes, 13 bits of window
constexpr unsigned kMaxCodeLength = 16;
constexpr unsigned kMinMatch = 3;
constexpr UINT32 kHeaderSize = 8;

// A canonical prefix code: the symbols sorted by code length, then by value.
// A table described in its single-symbol form spends no bits per symbol.
template <unsigned N>
struct Code {
  bool Single;
  UINT16 SingleSymbol;
  UINT16 Count[kMaxCodeLength + 1];
  UINT16 Sorted[N];
};

// Everything the decoder keeps lives in the caller's scratch buffer.
struct Decoder {
  const UINT8 *Data;  // the bit stream (after the header)
  UINT64 DataBits;    // bits available
  UINT64 BitPos;
  bool Overrun;  // a read went past DataBits
  UINT8 Lengths[kCharCount];
  Code<kPreTreeCount> PreTree;
  Code<kCharCount> Chars;
  Code<kClassCount> Classes;
};

constexpr UINT32 kScratchSize = sizeof(Decoder) + alignof(Decoder);

UINT32 ReadLe32(const UINT8 *p) {
  return UINT32(p[0]) | UINT32(p[1]) << 8 | UINT32(p[2]) << 16 | UINT32(p[3]) << 24;
}

// n (0..16) bits, highest first; past the end reads as zero and marks the overrun.
UINT32 GetBits(Decoder &d, unsigned n) {
  UINT32 value = 0;
  for (unsigned i = 0; i < n; ++i) {
    UINT32 bit = 0;
    if (d.BitPos < d.DataBits) {
      bit = (d.Data[d.BitPos >> 3] >> (7 - (d.BitPos & 7))) & 1;
    } else {
      d.Overrun = true;
    }
    ++d.BitPos;
    value = value << 1 | bit;
  }
  return value;
}

// Builds the canonical code of n lengths; false unless the lengths form a
// complete prefix code (what the encoder always writes).
template <unsigned N>
bool BuildCode(Code<N> &code, const UINT8 *lengths, unsigned n) {
  code.Single = false;
  std::memset(code.Count, 0, sizeof(code.Count));
  for (unsigned i = 0; i < n; ++i) {
    if (lengths[i] > kMaxCodeLength) return false;
    code.Count[lengths[i]]++;
  }
  code.Count[0] = 0;
  INT32 left = 1;
  for (unsigned len = 1; len <= kMaxCodeLength; ++len) {
    left = left * 2 - code.Count[len];
    if (left < 0) return false;
  }
  if (left != 0) return false;
  UINT16 offset[kMaxCodeLength + 2];
  offset[1] = 0;
  for (unsigned len = 1; len <= kMaxCodeLength; ++len)
    offset[len + 1] = offset[len] + code.Count[len];
  for (unsigned i = 0; i < n; ++i)
    if (lengths[i] != 0) code.Sorted[offset[lengths[i]]++] = static_cast<UINT16>(i);
  return true;
}

template <unsigned N>
void SetSingle(Code<N> &code, UINT16 symbol) {
  code.Single = true;
  code.SingleSymbol = symbol;
}

// One symbol, or -1 when the stream ends inside its code.
template <unsigned N>
int DecodeSymbol(Decoder &d, const Code<N> &code) {
  if (code.Single) return code.SingleSymbol;
  int value = 0;
  int first = 0;
  int index = 0;
  for (unsigned len = 1; len <= kMaxCodeLength; ++len) {
    value |= static_cast<int>(GetBits(d, 1));
    if (d.Overrun) return -1;
    int count = code.Count[len];
    if (value - first < count) return code.Sorted[index + value - first];
    index += count;
    first = (first + count) << 1;
    value <<= 1;
  }
  return -1;  // not reachable for a complete code
}

// The pre-tree or the distance-class code: a count of `countBits` bits, then
// each length in 3 bits, 7 and up continued in unary. After the index
// `skipIndex` a 2-bit count of zero lengths follows. A count of 0 means the
// single-symbol form: the symbol follows in `countBits` bits.
template <unsigned N>
bool ReadSmallCode(Decoder &d, Code<N> &code, unsigned countBits, int skipIndex) {
  unsigned n = GetBits(d, countBits);
  if (d.Overrun) return false;
  if (n == 0) {
    unsigned symbol = GetBits(d, countBits);
    if (d.Overrun || symbol >= N) return false;
    SetSingle(code, static_cast<UINT16>(symbol));
    return true;
  }
  if (n > N) return false;
  UINT8 lengths[N] = {};
  unsigned i = 0;
  while (i < n) {
    unsigned length = GetBits(d, 3);
    if (length == 7) {
      while (GetBits(d, 1) == 1) {
        if (d.Overrun || ++length > kMaxCodeLength) return false;
      }
    }
    if (d.Overrun) return false;
    lengths[i++] = static_cast<UINT8>(length);
    if (static_cast<int>(i) == skipIndex) {
      unsigned zeros = GetBits(d, 2);
      if (d.Overrun || i + zeros > n) return false;
      i += zeros;  // already zero
    }
  }
  return BuildCode(code, lengths, N);
}

// The character-and-length code: a 9-bit count, then the lengths coded with
// the pre-tree (0: one zero, 1: 3..18 zeros, 2: 20..531 zeros, k: length k-2).
bool ReadCharCode(Decoder &d) {
  unsigned n = GetBits(d, 9);
  if (d.Overrun) return false;
  if (n == 0) {
    unsigned symbol = GetBits(d, 9);
    if (d.Overrun || symbol >= kCharCount) return false;
    SetSingle(d.Chars, static_cast<UINT16>(symbol));
    return true;
  }
  if (n > kCharCount) return false;
  std::memset(d.Lengths, 0, sizeof(d.Lengths));
  unsigned i = 0;
  while (i < n) {
    int c = DecodeSymbol(d, d.PreTree);
    if (c < 0) return false;
    if (c <= 2) {
      unsigned run = c == 0 ? 1 : c == 1 ? GetBits(d, 4) + 3 : GetBits(d, 9) + 20;
      if (d.Overrun || i + run > n) return false;
      i += run;
    } else {
      d.Lengths[i++] = static_cast<UINT8>(c - 2);
    }
  }
  return BuildCode(d.Chars, d.Lengths, kCharCount);
}

bool ReadBlockHeader(Decoder &d, UINT32 &symbols) {
  symbols = GetBits(d, 16);
  // An empty block cannot deliver the bytes still owed.
  if (d.Overrun || symbols == 0) return false;
  return ReadSmallCode(d, d.PreTree, 5, 3) && ReadCharCode(d) && ReadSmallCode(d, d.Classes, 4, -1);
}

bool Decode(Decoder &d, UINT8 *out, UINT32 outSize) {
  UINT32 pos = 0;
  UINT32 blockLeft = 0;
  while (pos < outSize) {
    if (blockLeft == 0 && !ReadBlockHeader(d, blockLeft)) return false;
    --blockLeft;
    int c = DecodeSymbol(d, d.Chars);
    if (c < 0) return false;
    if (c < 256) {
      out[pos++] = static_cast<UINT8>(c);
      continue;
    }
    UINT32 length = static_cast<UINT32>(c) - 256 + kMinMatch;
    int cls = DecodeSymbol(d, d.Classes);
    if (cls < 0) return false;
    UINT32 distance = cls <= 1 ? static_cast<UINT32>(cls)
                               : (1u << (cls - 1)) + GetBits(d, static_cast<unsigned>(cls - 1));
    if (d.Overrun) return false;
    // The copy must start inside what is already decoded and end inside the image.
    if (distance >= pos || length > outSize - pos) return false;
    UINT32 from = pos - distance - 1;
    for (UINT32 k = 0; k < length; ++k) out[pos++] = out[from + k];
  }
  return true;
}

// Header checks shared by both members.
[[nodiscard]] EFI_STATUS ReadHeader(const VOID *source, UINT32 sourceSize, UINT32 &compressed,
                                    UINT32 &original) {
  if (source == nullptr || sourceSize < kHeaderSize) return EFI_INVALID_PARAMETER;
  const UINT8 *bytes = static_cast<const UINT8 *>(source);
  compressed = ReadLe32(bytes);
  original = ReadLe32(bytes + 4);
  if (UINT64(compressed) + kHeaderSize > sourceSize) return EFI_INVALID_PARAMETER;
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS EFIAPI GetInfo(EFI_DECOMPRESS_PROTOCOL *This, const VOID *Source, UINT32 SourceSize,
                                        UINT32 *DestinationSize, UINT32 *ScratchSize);
[[nodiscard]] EFI_STATUS EFIAPI Decompress(EFI_DECOMPRESS_PROTOCOL *This, const VOID *Source,
                                           UINT32 SourceSize, VOID *Destination, UINT32 DestinationSize,
                                           VOID *Scratch, UINT32 ScratchSize);

EFI_DECOMPRESS_PROTOCOL gDecompress = {GetInfo, Decompress};

[[nodiscard]] EFI_STATUS EFIAPI GetInfo(EFI_DECOMPRESS_PROTOCOL *This, const VOID *Source, UINT32 SourceSize,
                                        UINT32 *DestinationSize, UINT32 *ScratchSize) {
  if (This != &gDecompress || DestinationSize == nullptr || ScratchSize == nullptr)
    return EFI_INVALID_PARAMETER;
  UINT32 compressed = 0;
  UINT32 original = 0;
  EFI_STATUS status = ReadHeader(Source, SourceSize, compressed, original);
  if (EFI_ERROR(status)) return status;
  *DestinationSize = original;
  *ScratchSize = kScratchSize;
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS EFIAPI Decompress(EFI_DECOMPRESS_PROTOCOL *This, const VOID *Source,
                                           UINT32 SourceSize, VOID *Destination, UINT32 DestinationSize,
                                           VOID *Scratch, UINT32 ScratchSize) {
  if (This != &gDecompress || Scratch == nullptr || ScratchSize < kScratchSize)
    return EFI_INVALID_PARAMETER;
  UINT32 compressed = 0;
  UINT32 original = 0;
  EFI_STATUS status = ReadHeader(Source, SourceSize, compressed, original);
  if (EFI_ERROR(status)) return status;
  if (DestinationSize < original || (Destination == nullptr && original != 0))
    return EFI_INVALID_PARAMETER;

  auto raw = reinterpret_cast<uintptr_t>(Scratch);
  raw = (raw + alignof(Decoder) - 1) & ~static_cast<uintptr_t>(alignof(Decoder) - 1);
  Decoder *d = new (reinterpret_cast<void *>(raw)) Decoder{};
  d->Data = static_cast<const UINT8 *>(Source) + kHeaderSize;
  d->DataBits = UINT64(compressed) * 8;
  bool ok = Decode(*d, static_cast<UINT8 *>(Destination), original);
  d->~Decoder();
  return ok ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

}  // namespace

EFI_DECOMPRESS_PROTOCOL *DecompressProtocol() { return &gDecompress; }

}  // namespace host::services

namespace host {

void InstallDecompress() {
  InstallProtocols(nullptr, {{&EFI_DECOMPRESS_PROTOCOL_GUID, services::DecompressProtocol()}});
}

}  // namespace host
