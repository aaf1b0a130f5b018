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

VOID *MemZeroWorker(VOID *Buffer, UINTN Length) {
  auto *p = static_cast<UINT8 *>(Buffer);
  for (; Length >= 8; Length -= 8, p += 8) Store64Unaligned(p, 0);
  while (Length--) *p++ = 0;
  return Buffer;
}

VOID *MemFill16Worker(VOID *Buffer, UINTN Count, UINT16 Value) {
  auto *p = static_cast<UINT8 *>(Buffer);
  for (; Count; --Count, p += 2) Store16Unaligned(p, Value);
  return Buffer;
}

VOID *MemFill8Worker(VOID *Buffer, UINTN Length, UINT8 Value) {
  auto *p = static_cast<UINT8 *>(Buffer);
  while (Length--) *p++ = Value;
  return Buffer;
}

VOID *MemCopyWorker(VOID *Dest, const VOID *Src, UINTN Length) {
  auto *d = static_cast<UINT8 *>(Dest);
  auto *s = static_cast<const UINT8 *>(Src);
  UINTN dAddr = (UINTN)d, sAddr = (UINTN)s;
  if (sAddr < dAddr && sAddr + Length - 1 >= dAddr) {
    // Dest lies inside the source: copy from the top so no byte is overwritten before it is read.
    d += Length;
    s += Length;
    while (Length--) *--d = *--s;
    return Dest;
  }
  // Each 8-byte chunk is read before it is written, so Dest below Src is safe too.
  for (; Length >= 8; Length -= 8, d += 8, s += 8) Store64Unaligned(d, Load64Unaligned(s));
  while (Length--) *d++ = *s++;
  return Dest;
}

INTN MemCompareWorker(const VOID *A, const VOID *B, UINTN Length) {
  auto *a = static_cast<const UINT8 *>(A);
  auto *b = static_cast<const UINT8 *>(B);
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
