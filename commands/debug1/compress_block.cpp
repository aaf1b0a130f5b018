// The block coder of the encoder: symbols are batched so that each block's
// codes come from its exact frequencies before any of its symbols is written.

#include "commands/debug1/compress_block.h"

// Turns literals and matches into Huffman-coded blocks. CompressBlockStart resets the state, then
// CompressSymbolPut buffers and counts symbols until the buffer is nearly full. The block is then
// emitted: codes are built from the counts, their lengths written, and the buffered symbols
// replayed as codes; CompressBlockFinish does this for the last block. All steps share Coder, and
// bits leave through CompressBitsPut for CompressOutput. The symbol buffer must be set before the
// first symbol, and a partial byte carries over from one block to the next.
CompressOutputRecord CompressOutput;

namespace {

// A binary tree with n leaves has n - 1 inner nodes, hence 2n - 1. Symbols keep their own numbers
// and inner nodes are numbered from n upwards in the same arrays.
constexpr UINT32 CharNodes = 2 * CompressCharSymbols - 1;
constexpr UINT32 ClassNodes = 2 * CompressClassSymbols - 1;
constexpr UINT32 PreTreeNodes = 2 * CompressPreTreeSymbols - 1;
// A symbol group: one flag byte and up to eight three-byte matches.
constexpr UINTN GroupBytes = 24;
// After the third length a two-bit field tells how many of the next three lengths are zero and
// left out.
constexpr UINT32 PreTreeSkipIndex = 3;
constexpr UINT32 NoSkipIndex = 0;  // no index is ever written just before 0

struct BlockCoder {
  UINT8 *Buffer;
  UINTN BufferSize;
  UINTN WritePos;
  UINTN FlagPos;
  UINT8 FlagMask;

  UINT16 CharFreq[CharNodes];
  UINT16 ClassFreq[ClassNodes];
  UINT16 PreTreeFreq[PreTreeNodes];
  UINT8 CharLength[CompressCharSymbols];
  UINT16 CharCode[CompressCharSymbols];
  // The pre-tree first, then the distance-class code.
  UINT8 SmallLength[CompressPreTreeSymbols];
  UINT16 SmallCode[CompressPreTreeSymbols];

  // Tree building.
  UINT32 Symbols;  // the alphabet being built
  UINT16 *Freq;
  // The heap starts at index 1, so the children of p are 2p and 2p + 1.
  UINT16 Heap[CompressCharSymbols + 2];
  UINT32 HeapSize;
  UINT16 Left[CharNodes];
  UINT16 Right[CharNodes];
  UINT16 LeafOrder[CompressCharSymbols];  // symbols as they left the heap
  UINT32 LeafCount;
  UINT16 LengthCount[CompressMaxCodeLength + 1];
  UINT32 Depth;

  // Bit writer.
  UINT8 Pending;
  UINT32 FreeBits;
};

BlockCoder Coder;

VOID ByteOut(UINT8 Byte) {
  if (CompressOutput.Cursor < CompressOutput.End) *CompressOutput.Cursor++ = Byte;
  // Counting goes on when the room is used up, which is how the caller learns the size needed.
  ++CompressOutput.ByteCount;
}

UINT32 SignificantBits(UINT32 Value) {
  UINT32 bits = 0;
  for (; Value != 0; Value >>= 1) ++bits;
  return bits;
}

// Restores the min-heap below Position: lighter children move up until the node weighs no more
// than its lighter child.
VOID CompressHeapSift(UINT32 Position) {
  const UINT16 node = Coder.Heap[Position];
  for (UINT32 child = 2 * Position; child <= Coder.HeapSize; child = 2 * Position) {
    if (child < Coder.HeapSize && Coder.Freq[Coder.Heap[child]] > Coder.Freq[Coder.Heap[child + 1]]) ++child;
    if (Coder.Freq[node] <= Coder.Freq[Coder.Heap[child]]) break;
    Coder.Heap[Position] = Coder.Heap[child];
    Position = child;
  }
  Coder.Heap[Position] = node;
}

VOID CompressDepthCount(UINT32 Node) {
  if (Node < Coder.Symbols) {
    // Deeper leaves are counted at the maximum length; CompressCodeLengthsLimit then repairs the
    // excess.
    ++Coder.LengthCount[Coder.Depth < CompressMaxCodeLength ? Coder.Depth : CompressMaxCodeLength];
    return;
  }
  ++Coder.Depth;
  CompressDepthCount(Coder.Left[Node]);
  CompressDepthCount(Coder.Right[Node]);
  --Coder.Depth;
}

// Lengths cut at 16 break the Kraft sum; codes move down until it holds.
VOID CompressCodeLengthsLimit(UINT8 *Length) {
  UINT32 sum = 0;
  for (UINT32 i = 1; i <= CompressMaxCodeLength; ++i) sum += (UINT32)Coder.LengthCount[i] << (CompressMaxCodeLength - i);
  // Each round lowers the sum by exactly one: a longest code is dropped, and a shorter one at
  // length i becomes two at i + 1, which weigh the same together. The number of codes stays the
  // same.
  for (; sum != (1u << CompressMaxCodeLength); --sum) {
    --Coder.LengthCount[CompressMaxCodeLength];
    for (UINT32 i = CompressMaxCodeLength - 1; i > 0; --i) {
      if (Coder.LengthCount[i] != 0) {
        --Coder.LengthCount[i];
        Coder.LengthCount[i + 1] += 2;
        break;
      }
    }
  }
  // The rarest symbols left the heap first and get the longest codes.
  UINT32 next = 0;
  for (UINT32 i = CompressMaxCodeLength; i > 0; --i)
    for (UINT32 k = Coder.LengthCount[i]; k > 0; --k) Length[Coder.LeafOrder[next++]] = (UINT8)i;
}

// Codes of equal length are consecutive in symbol order, so the lengths alone determine them.
// Lengths 1, 2, 2 give 0, 10 and 11. LengthCount must still belong to this alphabet.
VOID CompressCodesAssign(UINT32 Count, const UINT8 *Length, UINT16 *Code) {
  UINT16 start[CompressMaxCodeLength + 2] = {};
  for (UINT32 i = 1; i <= CompressMaxCodeLength; ++i)
    start[i + 1] = (UINT16)((start[i] + Coder.LengthCount[i]) << 1);
  for (UINT32 i = 0; i < Count; ++i) Code[i] = start[Length[i]]++;
}

// The character lengths that count, trailing zeros dropped.
UINT32 CharLengthsUsed() {
  UINT32 n = CompressCharSymbols;
  while (n > 0 && Coder.CharLength[n - 1] == 0) --n;
  return n;
}

// The zero run from *Index, which it passes.
UINT32 ZeroRun(UINT32 *Index, UINT32 Used) {
  UINT32 run = 1;
  while (*Index < Used && Coder.CharLength[*Index] == 0) {
    ++*Index;
    ++run;
  }
  return run;
}

// Must split the lengths exactly as CompressCharLengthsWrite does, or a symbol written there could
// have no code.
VOID CompressPreTreeCount() {
  for (UINT32 i = 0; i < CompressPreTreeSymbols; ++i) Coder.PreTreeFreq[i] = 0;
  const UINT32 used = CharLengthsUsed();
  for (UINT32 i = 0; i < used;) {
    const UINT32 length = Coder.CharLength[i++];
    if (length != 0) {
      ++Coder.PreTreeFreq[length + 2];
      continue;
    }
    const UINT32 run = ZeroRun(&i, used);
    if (run <= 2) {
      Coder.PreTreeFreq[0] += (UINT16)run;
    } else if (run <= 18) {
      ++Coder.PreTreeFreq[1];
    } else if (run == 19) {
      // Symbol 1 covers runs of 3 to 18 and symbol 2 starts at 20, so a run of 19 is one single
      // zero plus a run of 18.
      ++Coder.PreTreeFreq[0];
      ++Coder.PreTreeFreq[1];
    } else {
      ++Coder.PreTreeFreq[2];
    }
  }
}

VOID SmallCodePut(UINT32 Symbol) { CompressBitsPut(Coder.SmallLength[Symbol], Coder.SmallCode[Symbol]); }

VOID CompressSmallLengthsWrite(UINT32 Count, UINT32 CountBits, UINT32 SkipIndex) {
  while (Count > 0 && Coder.SmallLength[Count - 1] == 0) --Count;
  CompressBitsPut(CountBits, Count);
  for (UINT32 i = 0; i < Count;) {
    const UINT32 length = Coder.SmallLength[i++];
    // Above 6: length - 4 one bits and a zero (7 is 1110).
    if (length <= 6)
      CompressBitsPut(3, length);
    else
      CompressBitsPut(length - 3, (1u << (length - 3)) - 2);
    if (i == SkipIndex) {
      while (i < 6 && Coder.SmallLength[i] == 0) ++i;
      CompressBitsPut(2, i - SkipIndex);
    }
  }
}

VOID CompressCharLengthsWrite() {
  const UINT32 used = CharLengthsUsed();
  CompressBitsPut(9, used);
  for (UINT32 i = 0; i < used;) {
    const UINT32 length = Coder.CharLength[i++];
    if (length != 0) {
      SmallCodePut(length + 2);
      continue;
    }
    const UINT32 run = ZeroRun(&i, used);
    if (run <= 2) {
      for (UINT32 k = 0; k < run; ++k) SmallCodePut(0);
    } else if (run <= 18) {
      SmallCodePut(1);
      CompressBitsPut(4, run - 3);
    } else if (run == 19) {
      SmallCodePut(0);
      SmallCodePut(1);
      CompressBitsPut(4, 15);
    } else {
      SmallCodePut(2);
      CompressBitsPut(9, run - 20);
    }
  }
}

VOID CompressCharEncode(UINT32 Symbol) { CompressBitsPut(Coder.CharLength[Symbol], Coder.CharCode[Symbol]); }

VOID CompressDistanceEncode(UINT32 Distance) {
  // The class is the bit count, and the leading one bit is implied. Distance 5 (101) is class 3
  // followed by the two bits 01; distances 0 and 1 need no extra bits.
  const UINT32 bits = SignificantBits(Distance);
  SmallCodePut(bits);
  if (bits > 1) CompressBitsPut(bits - 1, Distance & ((1u << (bits - 1)) - 1));
}

VOID CompressBlockEmit() {
  const UINT32 charRoot = CompressHuffmanBuild(CompressCharSymbols, Coder.CharFreq, Coder.CharLength, Coder.CharCode);
  // The root's frequency is the sum over its leaves, or the lone symbol's own count, so either way
  // it is the number of symbols in the block.
  const UINT32 blockSize = Coder.CharFreq[charRoot];
  CompressBitsPut(16, blockSize);
  if (charRoot >= CompressCharSymbols) {
    CompressPreTreeCount();
    const UINT32 root =
        CompressHuffmanBuild(CompressPreTreeSymbols, Coder.PreTreeFreq, Coder.SmallLength, Coder.SmallCode);
    // A root below the alphabet size is a single symbol, not a tree. It is sent as a zero count
    // and its number, and its code then takes no bits.
    if (root >= CompressPreTreeSymbols) {
      CompressSmallLengthsWrite(CompressPreTreeSymbols, 5, PreTreeSkipIndex);
    } else {
      CompressBitsPut(5, 0);
      CompressBitsPut(5, root);
    }
    CompressCharLengthsWrite();
  } else {
    CompressBitsPut(5, 0);
    CompressBitsPut(5, 0);
    CompressBitsPut(9, 0);
    CompressBitsPut(9, charRoot);
  }

  // This overwrites the pre-tree in SmallLength and SmallCode, so the character lengths must have
  // been written by now.
  const UINT32 classRoot =
      CompressHuffmanBuild(CompressClassSymbols, Coder.ClassFreq, Coder.SmallLength, Coder.SmallCode);
  if (classRoot >= CompressClassSymbols) {
    CompressSmallLengthsWrite(CompressClassSymbols, 4, NoSkipIndex);
  } else {
    CompressBitsPut(4, 0);
    CompressBitsPut(4, classRoot);
  }

  UINTN pos = 0;
  UINT32 flags = 0;
  for (UINT32 i = 0; i < blockSize; ++i) {
    // A flag byte precedes every eight symbols; its top bit describes the current one, and
    // shifting brings up the next.
    if (i % 8 == 0)
      flags = Coder.Buffer[pos++];
    else
      flags <<= 1;
    if (flags & 0x80) {
      const UINT32 symbol = Coder.Buffer[pos] + 256u;
      const UINT32 distance = ((UINT32)Coder.Buffer[pos + 1] << 8) | Coder.Buffer[pos + 2];
      pos += 3;
      CompressCharEncode(symbol);
      CompressDistanceEncode(distance);
    } else {
      CompressCharEncode(Coder.Buffer[pos++]);
    }
  }
  // Clearing the leaves is enough, since each build sets an inner node's frequency before reading
  // it.
  for (UINT32 i = 0; i < CompressCharSymbols; ++i) Coder.CharFreq[i] = 0;
  for (UINT32 i = 0; i < CompressClassSymbols; ++i) Coder.ClassFreq[i] = 0;
}

}  // namespace

// Returns the root, or the symbol itself when fewer than two are in use. Freq needs room for 2 *
// Count - 1 entries, as the inner nodes' sums are stored behind the symbols.
UINT32 CompressHuffmanBuild(UINT32 Count, UINT16 *Freq, UINT8 *Length, UINT16 *Code) {
  Coder.Symbols = Count;
  Coder.Freq = Freq;
  Coder.HeapSize = 0;
  // With no symbol in use, this makes symbol 0 the result.
  Coder.Heap[1] = 0;
  for (UINT32 i = 0; i < Count; ++i) {
    Length[i] = 0;
    if (Freq[i] != 0) Coder.Heap[++Coder.HeapSize] = (UINT16)i;
  }
  if (Coder.HeapSize < 2) {
    Code[Coder.Heap[1]] = 0;
    return Coder.Heap[1];
  }
  for (UINT32 i = Coder.HeapSize / 2; i >= 1; --i) CompressHeapSift(i);

  Coder.LeafCount = 0;
  UINT32 next = Count;
  UINT32 node = 0;
  while (Coder.HeapSize > 1) {
    const UINT16 first = Coder.Heap[1];
    if (first < Count) Coder.LeafOrder[Coder.LeafCount++] = first;
    Coder.Heap[1] = Coder.Heap[Coder.HeapSize--];
    CompressHeapSift(1);
    // The second-lightest node stays at the top, where the merged node replaces it, so each round
    // shrinks the heap by one.
    const UINT16 second = Coder.Heap[1];
    if (second < Count) Coder.LeafOrder[Coder.LeafCount++] = second;
    node = next++;
    Freq[node] = (UINT16)(Freq[first] + Freq[second]);
    Coder.Left[node] = first;
    Coder.Right[node] = second;
    Coder.Heap[1] = (UINT16)node;
    CompressHeapSift(1);
  }

  for (UINT32 i = 0; i <= CompressMaxCodeLength; ++i) Coder.LengthCount[i] = 0;
  Coder.Depth = 0;
  CompressDepthCount(node);
  CompressCodeLengthsLimit(Length);
  CompressCodesAssign(Count, Length, Code);
  return node;
}

VOID CompressSymbolBufferSet(UINT8 *Buffer, UINTN Size) {
  Coder.Buffer = Buffer;
  Coder.BufferSize = Size;
}

// Writes the low Count bits, highest first. With 3 bits free, the five bits 10110 send 101 to
// complete the byte and leave 10 at the top of Pending with FreeBits 6. One call completes at most
// two bytes, so Count may not exceed 16.
VOID CompressBitsPut(UINT32 Count, UINT32 Value) {
  Value &= (1u << Count) - 1;
  if (Count < Coder.FreeBits) {
    Coder.FreeBits -= Count;
    Coder.Pending = (UINT8)(Coder.Pending | (Value << Coder.FreeBits));
    return;
  }
  Count -= Coder.FreeBits;
  ByteOut((UINT8)(Coder.Pending | (Value >> Count)));
  if (Count >= 8) {
    Count -= 8;
    ByteOut((UINT8)(Value >> Count));
  }
  Coder.FreeBits = 8 - Count;
  Coder.Pending = (UINT8)(Value << Coder.FreeBits);
}

// Low byte first, and without touching ByteCount, so the header is not counted as part of the bit
// stream.
VOID CompressDwordPut(UINT32 Value) {
  for (UINT32 i = 0; i < 4; ++i, Value >>= 8)
    if (CompressOutput.Cursor < CompressOutput.End) *CompressOutput.Cursor++ = (UINT8)Value;
}

VOID CompressBlockStart() {
  for (UINT32 i = 0; i < CharNodes; ++i) Coder.CharFreq[i] = 0;
  for (UINT32 i = 0; i < ClassNodes; ++i) Coder.ClassFreq[i] = 0;
  Coder.WritePos = 0;
  Coder.FlagPos = 0;
  Coder.FlagMask = 0;
  Coder.Pending = 0;
  Coder.FreeBits = 8;
}

VOID CompressSymbolPut(UINT32 Symbol, UINT32 Distance) {
  // The mask starts at 0, so the first symbol opens a group, as does every eighth one after it.
  Coder.FlagMask >>= 1;
  if (Coder.FlagMask == 0) {
    Coder.FlagMask = 0x80;
    // A full group takes 1 + 8 * 3 = 25 bytes. Passing this test leaves at least 25, so room need
    // not be checked within a group. Emitting only here also makes each block begin with a flag
    // byte, before the new symbol is counted.
    if (Coder.WritePos >= Coder.BufferSize - GroupBytes) {
      CompressBlockEmit();
      Coder.WritePos = 0;
    }
    Coder.FlagPos = Coder.WritePos++;
    Coder.Buffer[Coder.FlagPos] = 0;
  }
  // For a match the cast drops 256, which CompressBlockEmit adds back when the flag bit is set.
  Coder.Buffer[Coder.WritePos++] = (UINT8)Symbol;
  ++Coder.CharFreq[Symbol];
  if (Symbol >= 256) {
    Coder.Buffer[Coder.FlagPos] |= Coder.FlagMask;
    Coder.Buffer[Coder.WritePos++] = (UINT8)(Distance >> 8);
    Coder.Buffer[Coder.WritePos++] = (UINT8)Distance;
    ++Coder.ClassFreq[SignificantBits(Distance)];
  }
}

VOID CompressBlockFinish() {
  CompressBlockEmit();
  // Flushes the partial byte, zero-filled; nothing when none is pending.
  CompressBitsPut(7, 0);
}
