#pragma once
// Device-path nodes and whole paths. Every path returned here, except
// DpInstalledOn's, is a new pool buffer that the caller frees.
//
// NOTE: a path comes from the firmware, a variable or a file, so it may be
// malformed. Every walk goes through DpWalkNext: a node shorter than its own
// header or a path longer than DpMaxTotalSize ends the walk with an error
// instead of looping or running through memory.

#include "uefi/base.h"
#include "uefi/device_path.h"

// No real path comes near this; a walk past it is a malformed path.
inline constexpr UINTN DpMaxTotalSize = 0x10000;
inline constexpr UINTN DpNodeHeaderSize = 4;

// The end-of-path node 7F FF 04 00.
inline constexpr EFI_DEVICE_PATH_PROTOCOL DpEndEntireTemplate = {
    END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {4, 0}};

// --- Nodes -------------------------------------------------------------------

inline UINT8 DpNodeType(const EFI_DEVICE_PATH_PROTOCOL *Node) { return Node->Type; }
inline UINT8 DpNodeSubType(const EFI_DEVICE_PATH_PROTOCOL *Node) { return Node->SubType; }
// Length is little-endian and may sit at any alignment.
inline UINT16 DpNodeSize(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return (UINT16)(Node->Length[0] | (Node->Length[1] << 8));
}
inline UINT16 DpNodeSetSize(EFI_DEVICE_PATH_PROTOCOL *Node, UINT16 Length) {
  Node->Length[0] = (UINT8)Length;
  Node->Length[1] = (UINT8)(Length >> 8);
  return Length;
}
// Plain arithmetic: walks use DpWalkNext.
inline EFI_DEVICE_PATH_PROTOCOL *DpNodeAfter(EFI_DEVICE_PATH_PROTOCOL *Node) {
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(reinterpret_cast<UINT8 *>(Node) + DpNodeSize(Node));
}
inline const EFI_DEVICE_PATH_PROTOCOL *DpNodeAfter(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(reinterpret_cast<const UINT8 *>(Node) +
                                                            DpNodeSize(Node));
}
// Either end: of the whole path or of one instance.
inline BOOLEAN DpNodeIsAnyEnd(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return Node->Type == END_DEVICE_PATH_TYPE;
}
inline BOOLEAN DpNodeIsEndEntire(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return Node->Type == END_DEVICE_PATH_TYPE && Node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE;
}
EFI_DEVICE_PATH_PROTOCOL *DpWriteEndEntire(VOID *Place);

// --- Walks -------------------------------------------------------------------

// The node after Node in the path that starts at Path, or NULL when Node is
// malformed (Length below 4) or the next node would lie past DpMaxTotalSize.
// Node must not be the end-of-path node.
const EFI_DEVICE_PATH_PROTOCOL *DpWalkNext(const EFI_DEVICE_PATH_PROTOCOL *Path,
                                           const EFI_DEVICE_PATH_PROTOCOL *Node);
inline EFI_DEVICE_PATH_PROTOCOL *DpWalkNext(EFI_DEVICE_PATH_PROTOCOL *Path, EFI_DEVICE_PATH_PROTOCOL *Node) {
  return const_cast<EFI_DEVICE_PATH_PROTOCOL *>(
      DpWalkNext(static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path), Node));
}
// TRUE when the walk from Path reaches an end-of-path node of length 4 within the bound.
BOOLEAN DpIsWellFormed(const EFI_DEVICE_PATH_PROTOCOL *Path);

// --- Whole paths -------------------------------------------------------------

// Bytes up to and including the end-of-path node; 0 for NULL or a malformed path.
UINTN DpTotalSize(const EFI_DEVICE_PATH_PROTOCOL *Path);
// NULL for NULL, a malformed path or no memory.
EFI_DEVICE_PATH_PROTOCOL *DpClone(const EFI_DEVICE_PATH_PROTOCOL *Path);
// First without its end node, then Second. Both NULL: a lone end node; one
// NULL: a copy of the other. NULL when an input is malformed or no memory.
EFI_DEVICE_PATH_PROTOCOL *DpConcat(const EFI_DEVICE_PATH_PROTOCOL *First, const EFI_DEVICE_PATH_PROTOCOL *Second);
// Path followed by one node (its Length bytes). Node NULL: a copy of Path.
EFI_DEVICE_PATH_PROTOCOL *DpWithNode(const EFI_DEVICE_PATH_PROTOCOL *Path, const EFI_DEVICE_PATH_PROTOCOL *Node);
// The firmware's own device path of Handle (not a copy, never freed), or NULL.
EFI_DEVICE_PATH_PROTOCOL *DpInstalledOn(EFI_HANDLE Handle);
// The device's path (none without a device) followed by a file-path node for FileName.
EFI_DEVICE_PATH_PROTOCOL *DpForFile(EFI_HANDLE DeviceHandle, const CHAR16 *FileName);
