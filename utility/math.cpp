/*
 * Implements 64-bit arithmetic in two layers: the public operations pass their arguments straight
 * to the matching Worker functions, which hold the expressions.
 */
#include "utility/math.h"

// The compiler's own 64-bit operations: one instruction on x64; on IA32 the
// divisions call the helpers in utility/runtime.

UINT64 Mul64By32Worker(UINT64 A, UINT32 B) { return A * B; }
UINT64 Mul64By64Worker(UINT64 A, UINT64 B) { return A * B; }
UINT64 Div64By32Worker(UINT64 Dividend, UINT32 Divisor) { return Dividend / Divisor; }
// The remainder is smaller than the 32-bit divisor, so the cast loses nothing.
UINT32 Mod64By32Worker(UINT64 Dividend, UINT32 Divisor) { return (UINT32)(Dividend % Divisor); }

UINT64 Div64By32RemWorker(UINT64 Dividend, UINT32 Divisor, UINT32 *Remainder) {
  // Remainder may be NULL when only the quotient is wanted; 1234 by 10 returns 123 and stores 4.
  if (Remainder != NULL) *Remainder = (UINT32)(Dividend % Divisor);
  return Dividend / Divisor;
}

UINT64 Div64By64RemWorker(UINT64 Dividend, UINT64 Divisor, UINT64 *Remainder) {
  if (Remainder != NULL) *Remainder = Dividend % Divisor;
  return Dividend / Divisor;
}

// C++ leaves a shift by 64 or more undefined, so the mask keeps the count in 0 to 63: 64 returns
// Value unchanged and 65 shifts by 1.
UINT64 Shl64Worker(UINT64 Value, UINTN Count) { return Value << (Count & 63); }
UINT64 Shr64Worker(UINT64 Value, UINTN Count) { return Value >> (Count & 63); }

UINT64 Mul64By32(UINT64 A, UINT32 B) { return Mul64By32Worker(A, B); }
UINT64 Mul64By64(UINT64 A, UINT64 B) { return Mul64By64Worker(A, B); }
UINT64 Div64By32(UINT64 Dividend, UINT32 Divisor) { return Div64By32Worker(Dividend, Divisor); }
UINT32 Mod64By32(UINT64 Dividend, UINT32 Divisor) { return Mod64By32Worker(Dividend, Divisor); }

UINT64 Div64By32Rem(UINT64 Dividend, UINT32 Divisor, UINT32 *Remainder) {
  return Div64By32RemWorker(Dividend, Divisor, Remainder);
}

UINT64 Div64By64Rem(UINT64 Dividend, UINT64 Divisor, UINT64 *Remainder) {
  return Div64By64RemWorker(Dividend, Divisor, Remainder);
}

UINT64 Shl64(UINT64 Value, UINTN Count) { return Shl64Worker(Value, Count); }
UINT64 Shr64(UINT64 Value, UINTN Count) { return Shr64Worker(Value, Count); }
