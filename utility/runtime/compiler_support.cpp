// What the compiler emits calls to in a freestanding image: block moves and
// compares for struct copies and large initialisers, and the library's own
// MemFillZero and MemCopyBytes. The x86 string instructions do the bulk (no
// SSE in the image); the loops left are marked no_builtin so the optimiser
// cannot turn them back into calls to these very functions.

using Size = __SIZE_TYPE__;

#if !defined(__x86_64__) && !defined(__i386__)
#error "the runtime uses x86 string instructions"
#endif

#if defined(__clang__)
#define RUNTIME_NO_BUILTIN __attribute__((no_builtin))
#else
#define RUNTIME_NO_BUILTIN  // the unit tests build this with gcc: its calls go to the C library
#endif

namespace {

// A pointer-sized unit for the word loops.
using Unit = __UINTPTR_TYPE__;

// Forward copy; also right when dest lies below src (the instruction is defined
// byte by byte). The calling conventions leave the direction flag clear.
inline void CopyUp(unsigned char *d, const unsigned char *s, Size n) {
  __asm__ volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
}

// Copy from the top, for dest inside the source: the odd bytes, then whole
// units, each read before it is written.
RUNTIME_NO_BUILTIN void CopyDown(unsigned char *d, const unsigned char *s, Size n) {
  d += n;
  s += n;
  for (; n % sizeof(Unit); --n) *--d = *--s;
  for (; n; n -= sizeof(Unit)) {
    d -= sizeof(Unit);
    s -= sizeof(Unit);
    Unit u;
    __builtin_memcpy(&u, s, sizeof u);
    __builtin_memcpy(d, &u, sizeof u);
  }
}

}  // namespace

extern "C" {

__attribute__((used)) void *memcpy(void *dest, const void *src, Size count) {
  CopyUp(static_cast<unsigned char *>(dest), static_cast<const unsigned char *>(src), count);
  return dest;
}

__attribute__((used)) void *memmove(void *dest, const void *src, Size count) {
  auto *d = static_cast<unsigned char *>(dest);
  auto *s = static_cast<const unsigned char *>(src);
  if (d <= s || d >= s + count)
    CopyUp(d, s, count);
  else
    CopyDown(d, s, count);
  return dest;
}

__attribute__((used)) void *memset(void *dest, int value, Size count) {
  auto *d = static_cast<unsigned char *>(dest);
  __asm__ volatile("rep stosb" : "+D"(d), "+c"(count) : "a"(value) : "memory");
  return dest;
}

// A unit at a time while equal; the first unequal unit is then compared by bytes.
__attribute__((used)) RUNTIME_NO_BUILTIN int memcmp(const void *a, const void *b, Size count) {
  auto *x = static_cast<const unsigned char *>(a);
  auto *y = static_cast<const unsigned char *>(b);
  for (; count >= sizeof(Unit); count -= sizeof(Unit), x += sizeof(Unit), y += sizeof(Unit)) {
    Unit u, v;
    __builtin_memcpy(&u, x, sizeof u);
    __builtin_memcpy(&v, y, sizeof v);
    if (u != v) break;
  }
  for (; count; --count, ++x, ++y)
    if (*x != *y) return *x < *y ? -1 : 1;
  return 0;
}

}  // extern "C"
