#pragma once
// The back half of the encoder of the UEFI compressed format: the bit writer,
// the symbol buffer of the current block and the block coder with its
// length-limited canonical Huffman codes. One static record; not re-entrant.

#include "uefi/uefi.h"

inline constexpr UINT32 CompressCharSymbols = 510;  // 256 literals, lengths 3..256
inline constexpr UINT32 CompressClassSymbols = 14;  // distance classes (bits of the distance)
inline constexpr UINT32 CompressPreTreeSymbols = 19;
inline constexpr UINT32 CompressMaxCodeLength = 16;
inline constexpr UINTN CompressSymbolBufferBytes = 16384;
inline constexpr UINTN CompressSymbolBufferMinBytes = 4096;

// Where the bit writer puts its bytes: below End only; the rest is counted.
struct CompressOutputRecord {
  UINT8 *Cursor;
  UINT8 *End;
  UINT32 ByteCount;  // bytes the bit writer produced, written or not
};
extern CompressOutputRecord CompressOutput;

// The pool buffer that collects the current block's symbols (owned by the caller).
VOID CompressSymbolBufferSet(UINT8 *Buffer, UINTN Size);

// Appends the low Count (0..16) bits of Value, highest first.
VOID CompressBitsPut(UINT32 Count, UINT32 Value);
// Four bytes, low first, each only while there is room; not counted.
VOID CompressDwordPut(UINT32 Value);
// Clears the frequencies, the symbol buffer and the bit writer.
VOID CompressBlockStart();
// A literal (Symbol below 256) or a match (Symbol = length + 253, Distance =
// stored distance 0..8191). Emits a block first when the buffer is nearly full.
VOID CompressSymbolPut(UINT32 Symbol, UINT32 Distance);
// Emits the last block, empty or not, and the pending partial byte.
VOID CompressBlockFinish();

// The Huffman code of one alphabet of Count symbols: Freq has room for the
// 2 x Count - 1 nodes; fills Length and Code and returns the root (a symbol
// below Count when fewer than two symbols occur). Exposed for tests.
UINT32 CompressHuffmanBuild(UINT32 Count, UINT16 *Freq, UINT8 *Length, UINT16 *Code);
