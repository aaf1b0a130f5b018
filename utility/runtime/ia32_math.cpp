// 64-bit division helpers that clang calls on IA32 (the MSVC-style names,
// stdcall: the callee pops both operands). Shift-and-subtract, so the helpers
// never call themselves.
#if defined(__i386__) && defined(SHELL_EFI_IMAGE)

using U64 = unsigned long long;
using S64 = long long;

namespace {

U64 DivideUnsigned(U64 dividend, U64 divisor, U64 *remainder) {
  U64 quotient = 0, rest = 0;
  if (divisor == 0) {
    // The processor would fault; the shell never divides by zero on purpose.
    if (remainder) *remainder = 0;
    return ~0ULL;
  }
  for (int bit = 63; bit >= 0; --bit) {
    rest = (rest << 1) | ((dividend >> bit) & 1);
    if (rest >= divisor) {
      rest -= divisor;
      quotient |= 1ULL << bit;
    }
  }
  if (remainder) *remainder = rest;
  return quotient;
}

U64 Magnitude(S64 value) { return value < 0 ? 0 - static_cast<U64>(value) : static_cast<U64>(value); }

}  // namespace

extern "C" {

__attribute__((stdcall, used)) U64 AullDiv(U64 a, U64 b) __asm__("__aulldiv");
__attribute__((stdcall, used)) U64 AullDiv(U64 a, U64 b) { return DivideUnsigned(a, b, nullptr); }

__attribute__((stdcall, used)) U64 AullRem(U64 a, U64 b) __asm__("__aullrem");
__attribute__((stdcall, used)) U64 AullRem(U64 a, U64 b) {
  U64 rest;
  DivideUnsigned(a, b, &rest);
  return rest;
}

__attribute__((stdcall, used)) S64 AllDiv(S64 a, S64 b) __asm__("__alldiv");
__attribute__((stdcall, used)) S64 AllDiv(S64 a, S64 b) {
  U64 q = DivideUnsigned(Magnitude(a), Magnitude(b), nullptr);
  return ((a < 0) != (b < 0)) ? static_cast<S64>(0 - q) : static_cast<S64>(q);
}

__attribute__((stdcall, used)) S64 AllRem(S64 a, S64 b) __asm__("__allrem");
__attribute__((stdcall, used)) S64 AllRem(S64 a, S64 b) {
  U64 rest;
  DivideUnsigned(Magnitude(a), Magnitude(b), &rest);
  return a < 0 ? static_cast<S64>(0 - rest) : static_cast<S64>(rest);
}

}  // extern "C"

#endif
