#pragma once
// Memory fill, copy and compare, GUID helpers, unaligned access and byte swaps.
// Pure functions: no allocation, no state, no error reporting.

#include "uefi/base.h"

VOID *MemFillZero(VOID *Buffer, UINTN Length);
// Fills LengthInBytes / 2 cells; an odd last byte is left alone.
VOID *MemFill16(VOID *Buffer, UINTN LengthInBytes, UINT16 Value);
VOID *MemFill8(VOID *Buffer, UINTN Length, UINT8 Value);
// Overlap-safe: copies backwards when Dest lies inside the source area.
VOID *MemCopyBytes(VOID *Dest, const VOID *Src, UINTN Length);
// Difference of the first unequal bytes, both unsigned; 0 when equal.
INTN MemCompareBytes(const VOID *A, const VOID *B, UINTN Length);

// The processor-specific forms behind the operations above.
VOID *MemZeroWorker(VOID *Buffer, UINTN Length);
VOID *MemFill16Worker(VOID *Buffer, UINTN Count, UINT16 Value);
VOID *MemFill8Worker(VOID *Buffer, UINTN Length, UINT8 Value);
VOID *MemCopyWorker(VOID *Dest, const VOID *Src, UINTN Length);
INTN MemCompareWorker(const VOID *A, const VOID *B, UINTN Length);

EFI_GUID *GuidAssign(EFI_GUID *Dest, const EFI_GUID *Src);
BOOLEAN GuidEquals(const EFI_GUID *A, const EFI_GUID *B);

UINT16 Load16Unaligned(const VOID *Address);
UINT32 Load32Unaligned(const VOID *Address);
UINT64 Load64Unaligned(const VOID *Address);
UINT16 Store16Unaligned(VOID *Address, UINT16 Value);
UINT64 Store64Unaligned(VOID *Address, UINT64 Value);

constexpr UINT16 EndianFlip16(UINT16 Value) { return (UINT16)((Value >> 8) | (Value << 8)); }
constexpr UINT32 EndianFlip32(UINT32 Value) {
  return (Value >> 24) | ((Value >> 8) & 0x0000FF00u) | ((Value << 8) & 0x00FF0000u) | (Value << 24);
}

// Build switch for diagnostic statements (clearing freed pointers, "DebugLasterror").
constexpr BOOLEAN DiagnosticsActive() { return TRUE; }
