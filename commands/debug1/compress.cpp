// The front half of the encoder: an 8192-byte window slid over the input, every
// string in it kept in a path-compressed tree whose children are found through
// hash buckets, the longest match of each position, and lazy matching with one
// position of look-ahead.

#include "commands/debug1/compress.h"

#include "commands/debug1/compress_block.h"
#include "utility/memory.h"
#include "utility/pool.h"

namespace {

constexpr UINT32 WindowSize = 8192;
constexpr UINT32 MaxMatch = 256;
constexpr UINT32 MinMatch = 3;
constexpr UINT32 WindowBytes = 2 * WindowSize + MaxMatch;
constexpr UINT32 SlideBytes = WindowSize + MaxMatch;
constexpr UINT32 NodeCount = WindowSize + 256;   // inner nodes and roots
constexpr UINT32 LeafEnd = 2 * WindowSize;       // leaves end here, bucket heads start
constexpr UINT32 NextCount = LeafEnd + NodeCount + 16 * 255;
constexpr UINT16 StaleFlag = 0x8000;  // the node's ancestors' stamps are behind
constexpr UINT16 None = 0;

struct Dictionary {
  UINT8 *Window;
  UINT8 *Depth;
  UINT8 *Children;
  UINT16 *Stamp;
  UINT16 *Up;
  UINT16 *Back;
  UINT16 *Next;
  UINT8 *Symbols;  // the block coder's symbol buffer

  UINT16 FreeNode;
  UINT16 Pos;
  UINT32 MatchLen;
  UINT16 MatchPos;
  INT32 Remainder;
  const UINT8 *Input;
  const UINT8 *InputEnd;
  UINT32 UncompressedByteCount;
};

Dictionary Dict;

VOID *TableAlloc(UINTN Count, UINTN Width) { return PoolAllocCleared(Count * Width); }

template <typename T>
VOID TableFree(T **Table) {
  if (*Table != NULL) PoolRelease(*Table);
  *Table = NULL;
}

VOID CompressTablesFree() {
  TableFree(&Dict.Window);
  TableFree(&Dict.Depth);
  TableFree(&Dict.Children);
  TableFree(&Dict.Stamp);
  TableFree(&Dict.Up);
  TableFree(&Dict.Back);
  TableFree(&Dict.Next);
  TableFree(&Dict.Symbols);
  CompressSymbolBufferSet(NULL, 0);
}

[[nodiscard]] EFI_STATUS CompressTablesAlloc() {
  Dict.Window = static_cast<UINT8 *>(TableAlloc(WindowBytes, sizeof(UINT8)));
  Dict.Depth = static_cast<UINT8 *>(TableAlloc(NodeCount, sizeof(UINT8)));
  Dict.Children = static_cast<UINT8 *>(TableAlloc(NodeCount, sizeof(UINT8)));
  Dict.Stamp = static_cast<UINT16 *>(TableAlloc(NodeCount, sizeof(UINT16)));
  Dict.Up = static_cast<UINT16 *>(TableAlloc(LeafEnd, sizeof(UINT16)));
  Dict.Back = static_cast<UINT16 *>(TableAlloc(LeafEnd, sizeof(UINT16)));
  Dict.Next = static_cast<UINT16 *>(TableAlloc(NextCount, sizeof(UINT16)));
  if (Dict.Window == NULL || Dict.Depth == NULL || Dict.Children == NULL || Dict.Stamp == NULL || Dict.Up == NULL ||
      Dict.Back == NULL || Dict.Next == NULL)
    return EFI_OUT_OF_RESOURCES;
  // A smaller symbol buffer only makes the blocks shorter.
  UINTN size = CompressSymbolBufferBytes;
  while ((Dict.Symbols = static_cast<UINT8 *>(PoolAllocCleared(size))) == NULL) {
    size = size / 10 * 9;
    if (size < CompressSymbolBufferMinBytes) return EFI_OUT_OF_RESOURCES;
  }
  Dict.Symbols[0] = 0;
  CompressSymbolBufferSet(Dict.Symbols, size);
  return EFI_SUCCESS;
}

VOID CompressDictInit() {
  for (UINT32 root = WindowSize; root < NodeCount; ++root) {
    Dict.Depth[root] = 1;
    Dict.Stamp[root] = 0;
  }
  for (UINT32 leaf = WindowSize; leaf < LeafEnd; ++leaf) Dict.Up[leaf] = None;
  Dict.FreeNode = 1;
  for (UINT32 i = 1; i < WindowSize - 1; ++i) Dict.Next[i] = (UINT16)(i + 1);
  Dict.Next[WindowSize - 1] = None;
  for (UINT32 head = LeafEnd; head < NextCount; ++head) Dict.Next[head] = None;
}

UINT32 CompressSourceRead(UINT8 *Target, UINT32 Count) {
  const UINTN left = (UINTN)(Dict.InputEnd - Dict.Input);
  if (Count > left) Count = (UINT32)left;
  MemCopyBytes(Target, Dict.Input, Count);
  Dict.Input += Count;
  Dict.UncompressedByteCount += Count;
  return Count;
}

UINT32 BucketOf(UINT32 Parent, UINT32 Byte) { return LeafEnd + Parent + 16 * Byte; }

// A stamp or match position not below Pos lies in the window's previous pass.
UINT16 InThisPass(UINT32 Position) { return (UINT16)(Position >= Dict.Pos ? Position - WindowSize : Position); }

UINT16 CompressChildFind(UINT32 Parent, UINT32 Byte) {
  Dict.Up[None] = (UINT16)Parent;  // sentinel: the walk ends at None
  UINT16 node = Dict.Next[BucketOf(Parent, Byte)];
  while (Dict.Up[node] != Parent) node = Dict.Next[node];
  return node;
}

VOID CompressChildLink(UINT32 Parent, UINT32 Byte, UINT32 Child) {
  const UINT32 head = BucketOf(Parent, Byte);
  const UINT16 first = Dict.Next[head];
  Dict.Next[Child] = first;
  Dict.Back[first] = (UINT16)Child;
  Dict.Next[head] = (UINT16)Child;
  Dict.Back[Child] = (UINT16)head;
  Dict.Up[Child] = (UINT16)Parent;
  ++Dict.Children[Parent];
}

// Puts Node where Old was in Old's bucket.
VOID BucketReplace(UINT32 Old, UINT32 Node) {
  const UINT16 back = Dict.Back[Old], next = Dict.Next[Old];
  Dict.Back[Node] = back;
  Dict.Next[back] = (UINT16)Node;
  Dict.Next[Node] = next;
  Dict.Back[next] = (UINT16)Node;
}

VOID BucketUnlink(UINT32 Node) {
  const UINT16 back = Dict.Back[Node], next = Dict.Next[Node];
  Dict.Next[back] = next;
  Dict.Back[next] = back;
}

// Old's edge is cut after MatchLen bytes; a new inner node holds both ends.
VOID CompressNodeSplit(UINT32 Old) {
  const UINT16 node = Dict.FreeNode;
  Dict.FreeNode = Dict.Next[node];
  Dict.Children[node] = 0;
  BucketReplace(Old, node);
  Dict.Up[node] = Dict.Up[Old];
  Dict.Depth[node] = (UINT8)Dict.MatchLen;
  Dict.Stamp[node] = Dict.Pos;
  CompressChildLink(node, Dict.Window[Dict.MatchPos + Dict.MatchLen], Old);
  CompressChildLink(node, Dict.Window[Dict.Pos + Dict.MatchLen], Dict.Pos);
}

// Adds the leaf Pos; leaves the longest match in MatchLen and MatchPos.
VOID CompressStringInsert() {
  UINT32 parent, node;
  if (Dict.MatchLen >= 4) {
    // This string shares MatchLen - 1 bytes with the one after the last match.
    --Dict.MatchLen;
    node = (UINT16)((Dict.MatchPos + 1) | WindowSize);
    while (Dict.Up[node] == None) node = Dict.Next[node];  // a newer identical string took its place
    parent = Dict.Up[node];
    while (Dict.Depth[parent] >= Dict.MatchLen) {
      node = parent;
      parent = Dict.Up[parent];
    }
    UINT32 t = parent;
    while (Dict.Stamp[t] & StaleFlag) {
      Dict.Stamp[t] = Dict.Pos;
      t = Dict.Up[t];
    }
    if (t < WindowSize) Dict.Stamp[t] = (UINT16)(Dict.Pos | StaleFlag);
  } else {
    parent = WindowSize + Dict.Window[Dict.Pos];
    const UINT32 byte = Dict.Window[Dict.Pos + 1];
    node = CompressChildFind(parent, byte);
    if (node == None) {
      CompressChildLink(parent, byte, Dict.Pos);
      Dict.MatchLen = 1;
      return;
    }
    Dict.MatchLen = 2;
  }

  for (;;) {
    UINT32 limit;
    if (node >= WindowSize) {
      limit = MaxMatch;
      Dict.MatchPos = (UINT16)node;
    } else {
      limit = Dict.Depth[node];
      Dict.MatchPos = (UINT16)(Dict.Stamp[node] & ~StaleFlag);
    }
    Dict.MatchPos = InThisPass(Dict.MatchPos);
    for (; Dict.MatchLen < limit; ++Dict.MatchLen) {
      if (Dict.Window[Dict.Pos + Dict.MatchLen] != Dict.Window[Dict.MatchPos + Dict.MatchLen]) {
        CompressNodeSplit(node);
        return;
      }
    }
    if (Dict.MatchLen >= MaxMatch) break;
    Dict.Stamp[node] = Dict.Pos;
    parent = node;
    const UINT32 byte = Dict.Window[Dict.Pos + Dict.MatchLen];
    node = CompressChildFind(parent, byte);
    if (node == None) {
      CompressChildLink(parent, byte, Dict.Pos);
      return;
    }
    ++Dict.MatchLen;
  }

  // A full-length match: the new leaf takes the old one's place, and the old
  // one points to it for the start of the next insertion.
  BucketReplace(node, Dict.Pos);
  Dict.Up[Dict.Pos] = (UINT16)parent;
  Dict.Up[node] = None;
  Dict.Next[node] = Dict.Pos;
}

// Drops the leaf Pos, whose string is one window length old.
VOID CompressStringRemove() {
  if (Dict.Up[Dict.Pos] == None) return;
  BucketUnlink(Dict.Pos);
  const UINT32 node = Dict.Up[Dict.Pos];
  Dict.Up[Dict.Pos] = None;
  if (node >= WindowSize) return;
  if (--Dict.Children[node] > 1) return;

  // The node has one child left and goes; its ancestors' stamps catch up.
  const UINT16 through = InThisPass(Dict.Stamp[node] & ~StaleFlag);
  UINT16 newest = through;
  UINT32 q = Dict.Up[node];
  while (Dict.Stamp[q] & StaleFlag) {
    const UINT16 stamp = InThisPass(Dict.Stamp[q] & ~StaleFlag);
    if (stamp > newest) newest = stamp;
    Dict.Stamp[q] = (UINT16)(newest | WindowSize);
    q = Dict.Up[q];
  }
  if (q < WindowSize) {
    const UINT16 stamp = InThisPass(Dict.Stamp[q]);
    if (stamp > newest) newest = stamp;
    Dict.Stamp[q] = (UINT16)(newest | WindowSize | StaleFlag);
  }

  const UINT16 child = CompressChildFind(node, Dict.Window[through + Dict.Depth[node]]);
  BucketUnlink(child);
  BucketReplace(node, child);
  Dict.Up[child] = Dict.Up[node];
  Dict.Up[node] = None;
  Dict.Next[node] = Dict.FreeNode;
  Dict.FreeNode = (UINT16)node;
}

[[nodiscard]] EFI_STATUS CompressAdvance() {
  --Dict.Remainder;
  if (++Dict.Pos == LeafEnd) {
    // The ranges overlap; the move goes through a buffer of its own.
    PoolPtr<UINT8> slide(static_cast<UINT8 *>(PoolAlloc(SlideBytes)));
    if (!slide) return EFI_OUT_OF_RESOURCES;
    MemCopyBytes(slide.Get(), Dict.Window + WindowSize, SlideBytes);
    MemCopyBytes(Dict.Window, slide.Get(), SlideBytes);
    Dict.Remainder += (INT32)CompressSourceRead(Dict.Window + SlideBytes, WindowSize);
    Dict.Pos = WindowSize;
  }
  CompressStringRemove();
  CompressStringInsert();
  return EFI_SUCCESS;
}

VOID MatchLenClamp() {
  if (Dict.Remainder >= 0 && Dict.MatchLen > (UINT32)Dict.Remainder) Dict.MatchLen = (UINT32)Dict.Remainder;
}

[[nodiscard]] EFI_STATUS CompressPass() {
  Dict.Remainder = (INT32)CompressSourceRead(Dict.Window + WindowSize, SlideBytes);
  Dict.MatchLen = 0;
  Dict.Pos = WindowSize;
  CompressStringInsert();
  MatchLenClamp();
  while (Dict.Remainder > 0) {
    UINT32 lastLen = Dict.MatchLen;
    const UINT16 lastPos = Dict.MatchPos;
    if (EFI_ERROR(CompressAdvance())) return EFI_OUT_OF_RESOURCES;
    MatchLenClamp();
    if (Dict.MatchLen > lastLen || lastLen < MinMatch) {
      CompressSymbolPut(Dict.Window[Dict.Pos - 1], 0);
      continue;
    }
    // The match found one position back; its bytes enter the dictionary
    // without symbols of their own.
    CompressSymbolPut(lastLen + 256 - MinMatch, (UINT32)(Dict.Pos - lastPos - 2) & (WindowSize - 1));
    while (--lastLen > 0)
      if (EFI_ERROR(CompressAdvance())) return EFI_OUT_OF_RESOURCES;
    MatchLenClamp();
  }
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS CompressRun() {
  EFI_STATUS status = CompressTablesAlloc();
  if (!EFI_ERROR(status)) {
    CompressDictInit();
    CompressBlockStart();
    status = CompressPass();
    if (!EFI_ERROR(status)) CompressBlockFinish();
  }
  CompressTablesFree();
  return status;
}

}  // namespace

[[nodiscard]] EFI_STATUS CompressToUefiFormat(const UINT8 *Source, UINT64 SourceSize, UINT8 *Destination,
                                              UINT64 *DestinationSize) {
  if (DestinationSize == NULL || (Source == NULL && SourceSize != 0) ||
      (Destination == NULL && *DestinationSize != 0))
    return EFI_INVALID_PARAMETER;
  // The header holds the input's size in 32 bits.
  if (SourceSize > 0xFFFFFFFFull) return EFI_INVALID_PARAMETER;

  Dict = {};
  Dict.Input = Source;
  Dict.InputEnd = Source + SourceSize;
  CompressOutput.Cursor = Destination;
  CompressOutput.End = Destination + *DestinationSize;
  CompressDwordPut(0);
  CompressDwordPut(0);
  CompressOutput.ByteCount = 0;
  Dict.UncompressedByteCount = 0;

  if (EFI_ERROR(CompressRun())) return EFI_OUT_OF_RESOURCES;
  if (CompressOutput.Cursor < CompressOutput.End) *CompressOutput.Cursor++ = 0;

  CompressOutput.Cursor = Destination;
  CompressDwordPut(CompressOutput.ByteCount + 1);
  CompressDwordPut(Dict.UncompressedByteCount);

  const UINT64 needed = (UINT64)CompressOutput.ByteCount + 9;
  const UINT64 given = *DestinationSize;
  *DestinationSize = needed;
  return given < needed ? EFI_BUFFER_TOO_SMALL : EFI_SUCCESS;
}
