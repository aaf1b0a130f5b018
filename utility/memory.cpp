#include "utility/memory.h"

// Unaligned accesses go through the compiler's byte copy, which becomes a plain
// load or store on x86 and is well defined at any address.

UINT16 Load16Unaligned(const VOID *Address) {
  UINT16 v;
  __builtin_memcpy(&v, Address, sizeof v);
  return v;
}

UINT32 Load32Unaligned(const VOID *Address) {
  UINT32 v;
  __builtin_memcpy(&v, Address, sizeof v);
  return v;
}

UINT64 Load64Unaligned(const VOID *Address) {
  UINT64 v;
  __builtin_memcpy(&v, Address, sizeof v);
  return v;
}

UINT16 Store16Unaligned(VOID *Address, UINT16 Value) {
  __builtin_memcpy(Address, &Value, sizeof Value);
  return Value;
}

UINT64 Store64Unaligned(VOID *Address, UINT64 Value) {
  __builtin_memcpy(Address, &Value, sizeof Value);
  return Value;
}

// The bulk work goes to the compiler's block primitives: in the image those are
// utility/runtime/ (x86 string instructions), on the host the C library's.
VOID *MemZeroWorker(VOID *Buffer, UINTN Length) { return __builtin_memset(Buffer, 0, Length); }

VOID *MemFill16Worker(VOID *Buffer, UINTN Count, UINT16 Value) {
  auto *p = static_cast<UINT8 *>(Buffer);
  for (; Count; --Count, p += 2) Store16Unaligned(p, Value);
  return Buffer;
}

VOID *MemFill8Worker(VOID *Buffer, UINTN Length, UINT8 Value) { return __builtin_memset(Buffer, Value, Length); }

// Overlap-safe in both directions, as the block move is.
VOID *MemCopyWorker(VOID *Dest, const VOID *Src, UINTN Length) { return __builtin_memmove(Dest, Src, Length); }

// Eight bytes at a time while they agree; the difference is then found by bytes.
INTN MemCompareWorker(const VOID *A, const VOID *B, UINTN Length) {
  auto *a = static_cast<const UINT8 *>(A);
  auto *b = static_cast<const UINT8 *>(B);
  for (; Length >= 8 && Load64Unaligned(a) == Load64Unaligned(b); Length -= 8, a += 8, b += 8) {
  }
  for (; Length; --Length, ++a, ++b)
    if (*a != *b) return (INTN)*a - (INTN)*b;
  return 0;
}

VOID *MemFillZero(VOID *Buffer, UINTN Length) { return MemZeroWorker(Buffer, Length); }

VOID *MemFill16(VOID *Buffer, UINTN LengthInBytes, UINT16 Value) {
  if (LengthInBytes == 0) return Buffer;
  return MemFill16Worker(Buffer, LengthInBytes / 2, Value);
}

VOID *MemFill8(VOID *Buffer, UINTN Length, UINT8 Value) {
  if (Length == 0) return Buffer;
  return MemFill8Worker(Buffer, Length, Value);
}

VOID *MemCopyBytes(VOID *Dest, const VOID *Src, UINTN Length) {
  if (Length == 0 || Dest == Src) return Dest;
  return MemCopyWorker(Dest, Src, Length);
}

INTN MemCompareBytes(const VOID *A, const VOID *B, UINTN Length) {
  if (Length == 0 || A == B) return 0;
  return MemCompareWorker(A, B, Length);
}

EFI_GUID *GuidAssign(EFI_GUID *Dest, const EFI_GUID *Src) {
  auto *d = reinterpret_cast<UINT8 *>(Dest);
  auto *s = reinterpret_cast<const UINT8 *>(Src);
  Store64Unaligned(d, Load64Unaligned(s));
  Store64Unaligned(d + 8, Load64Unaligned(s + 8));
  return Dest;
}

BOOLEAN GuidEquals(const EFI_GUID *A, const EFI_GUID *B) {
  auto *a = reinterpret_cast<const UINT8 *>(A);
  auto *b = reinterpret_cast<const UINT8 *>(B);
  return Load64Unaligned(a) == Load64Unaligned(b) && Load64Unaligned(a + 8) == Load64Unaligned(b + 8);
}
