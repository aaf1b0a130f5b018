/*
 * Measures, copies and joins device paths. DpTotalSize walks a path through DpWalkNext and gives 0
 * for a malformed one; cloning and joining start from that size, so a path is checked before its
 * bytes are copied. DpWithNode and DpForFile build a one-node path with its own end node in a
 * temporary buffer and let DpConcat make the result from it.
 */
#include "utility/device_path.h"

#include "uefi/uefi.h"
#include "utility/library.h"
#include "utility/memory.h"
#include "utility/pool.h"
#include "utility/string.h"

EFI_DEVICE_PATH_PROTOCOL *DpWriteEndEntire(VOID *Place) {
  MemCopyBytes(Place, &DpEndEntireTemplate, sizeof(DpEndEntireTemplate));
  return static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Place);
}

const EFI_DEVICE_PATH_PROTOCOL *DpWalkNext(const EFI_DEVICE_PATH_PROTOCOL *Path,
                                           const EFI_DEVICE_PATH_PROTOCOL *Node) {
  const UINTN length = DpNodeSize(Node);
  // A length of 0 would lead back to the same node and the walk would never end.
  if (length < DpNodeHeaderSize) return NULL;
  const UINTN offset = (UINTN)(reinterpret_cast<const UINT8 *>(Node) - reinterpret_cast<const UINT8 *>(Path));
  // The 4 extra bytes keep the next node's header inside the bound too. At offset 0xFFF0 a length
  // of 12 reaches exactly 0x10000 and passes; 13 is refused.
  if (offset + length + DpNodeHeaderSize > DpMaxTotalSize) return NULL;
  return DpNodeAfter(Node);
}

UINTN DpTotalSize(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  if (Path == NULL) return 0;
  const EFI_DEVICE_PATH_PROTOCOL *node = Path;
  while (!DpNodeIsEndEntire(node)) {
    node = DpWalkNext(Path, node);
    if (node == NULL) return 0;
  }
  // The end node's own Length is not trusted: it is always the 4-byte header.
  if (DpNodeSize(node) != DpNodeHeaderSize) return 0;
  // The distance to the end node plus its 4 bytes, so a lone end node measures 4 and 0 is free to
  // mean malformed.
  return (UINTN)(reinterpret_cast<const UINT8 *>(node) - reinterpret_cast<const UINT8 *>(Path)) +
         DpNodeHeaderSize;
}

BOOLEAN DpIsWellFormed(const EFI_DEVICE_PATH_PROTOCOL *Path) { return DpTotalSize(Path) != 0; }

EFI_DEVICE_PATH_PROTOCOL *DpClone(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  const UINTN size = DpTotalSize(Path);
  if (size == 0) return NULL;
  return static_cast<EFI_DEVICE_PATH_PROTOCOL *>(PoolDuplicate(size, Path));
}

EFI_DEVICE_PATH_PROTOCOL *DpConcat(const EFI_DEVICE_PATH_PROTOCOL *First, const EFI_DEVICE_PATH_PROTOCOL *Second) {
  if (First == NULL && Second == NULL) return DpClone(&DpEndEntireTemplate);
  if (First == NULL) return DpClone(Second);
  if (Second == NULL) return DpClone(First);

  const UINTN firstSize = DpTotalSize(First);
  const UINTN secondSize = DpTotalSize(Second);
  if (firstSize == 0 || secondSize == 0) return NULL;
  // Only one end node survives the join: sizes 20 and 12 give 28.
  const UINTN size = firstSize + secondSize - DpNodeHeaderSize;
  // A result that no walk would accept is not built.
  if (size > DpMaxTotalSize) return NULL;
  auto *result = static_cast<UINT8 *>(PoolAlloc(size));
  if (result == NULL) return NULL;
  MemCopyBytes(result, First, firstSize);
  // Starts on First's end node and overwrites it, so Second's nodes follow directly and its end
  // node closes the result.
  MemCopyBytes(result + firstSize - DpNodeHeaderSize, Second, secondSize);
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(result);
}

EFI_DEVICE_PATH_PROTOCOL *DpWithNode(const EFI_DEVICE_PATH_PROTOCOL *Path, const EFI_DEVICE_PATH_PROTOCOL *Node) {
  if (Node == NULL) return DpClone(Path != NULL ? Path : &DpEndEntireTemplate);
  const UINTN length = DpNodeSize(Node);
  if (length < DpNodeHeaderSize) return NULL;
  // The end node is added because DpConcat measures its inputs by walking them to one.
  PoolPtr<UINT8> single(static_cast<UINT8 *>(PoolAlloc(length + DpNodeHeaderSize)));
  if (!single) return NULL;
  MemCopyBytes(single.Get(), Node, length);
  DpWriteEndEntire(single.Get() + length);
  return DpConcat(Path, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(single.Get()));
}

EFI_DEVICE_PATH_PROTOCOL *DpInstalledOn(EFI_HANDLE Handle) {
  VOID *interface = NULL;
  if (EFI_ERROR(LibBootServices->HandleProtocol(Handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, &interface))) return NULL;
  return static_cast<EFI_DEVICE_PATH_PROTOCOL *>(interface);
}

EFI_DEVICE_PATH_PROTOCOL *DpForFile(EFI_HANDLE DeviceHandle, const CHAR16 *FileName) {
  const UINTN nameSize = WStrBytes(FileName);
  // The node's Length is 16 bits: a longer name cannot be written.
  if (nameSize + DpNodeHeaderSize > 0xFFFF) return NULL;
  // The name is stored with its terminator: "\a" takes 6 bytes, the node 10 and the buffer with
  // the end node 14.
  const UINT16 nodeLength = (UINT16)(nameSize + DpNodeHeaderSize);
  PoolPtr<UINT8> file(static_cast<UINT8 *>(PoolAlloc(nodeLength + DpNodeHeaderSize)));
  if (!file) return NULL;
  auto *node = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(file.Get());
  node->Type = MEDIA_DEVICE_PATH;
  node->SubType = MEDIA_FILEPATH_DP;
  DpNodeSetSize(node, nodeLength);
  MemCopyBytes(file.Get() + DpNodeHeaderSize, FileName, nameSize);
  DpWriteEndEntire(file.Get() + nodeLength);

  const EFI_DEVICE_PATH_PROTOCOL *device = DeviceHandle != NULL ? DpInstalledOn(DeviceHandle) : NULL;
  // A NULL device leaves the file node alone. The result is a copy, so the temporary buffer can go
  // when this returns.
  return DpConcat(device, node);
}
