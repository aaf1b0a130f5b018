#pragma once
// Unsigned 64-bit arithmetic with one contract on both processors. Divisors
// must not be 0; products keep their low 64 bits; shift counts are taken
// modulo 64.

#include "uefi/base.h"

UINT64 Mul64By32(UINT64 A, UINT32 B);
UINT64 Mul64By64(UINT64 A, UINT64 B);
UINT64 Div64By32(UINT64 Dividend, UINT32 Divisor);
UINT32 Mod64By32(UINT64 Dividend, UINT32 Divisor);
UINT64 Div64By32Rem(UINT64 Dividend, UINT32 Divisor, UINT32 *Remainder);
UINT64 Div64By64Rem(UINT64 Dividend, UINT64 Divisor, UINT64 *Remainder);
UINT64 Shl64(UINT64 Value, UINTN Count);
UINT64 Shr64(UINT64 Value, UINTN Count);

// The processor-specific forms behind the operations above.
UINT64 Mul64By32Worker(UINT64 A, UINT32 B);
UINT64 Mul64By64Worker(UINT64 A, UINT64 B);
UINT64 Div64By32Worker(UINT64 Dividend, UINT32 Divisor);
UINT32 Mod64By32Worker(UINT64 Dividend, UINT32 Divisor);
UINT64 Div64By32RemWorker(UINT64 Dividend, UINT32 Divisor, UINT32 *Remainder);
UINT64 Div64By64RemWorker(UINT64 Dividend, UINT64 Divisor, UINT64 *Remainder);
UINT64 Shl64Worker(UINT64 Value, UINTN Count);
UINT64 Shr64Worker(UINT64 Value, UINTN Count);
