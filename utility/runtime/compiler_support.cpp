// What the compiler emits calls to in a freestanding image: block moves and
// compares for struct copies and large initialisers. Byte loops on purpose: the
// image has no SSE, and the optimiser must not turn these back into calls.

using Size = __SIZE_TYPE__;

extern "C" {

__attribute__((used)) void *memcpy(void *dest, const void *src, Size count) {
  auto *d = static_cast<volatile unsigned char *>(dest);
  auto *s = static_cast<const unsigned char *>(src);
  while (count--) *d++ = *s++;
  return dest;
}

__attribute__((used)) void *memmove(void *dest, const void *src, Size count) {
  auto *d = static_cast<volatile unsigned char *>(dest);
  auto *s = static_cast<const unsigned char *>(src);
  if (d < s) {
    while (count--) *d++ = *s++;
  } else {
    d += count;
    s += count;
    while (count--) *--d = *--s;
  }
  return dest;
}

__attribute__((used)) void *memset(void *dest, int value, Size count) {
  auto *d = static_cast<volatile unsigned char *>(dest);
  while (count--) *d++ = static_cast<unsigned char>(value);
  return dest;
}

__attribute__((used)) int memcmp(const void *a, const void *b, Size count) {
  auto *x = static_cast<const unsigned char *>(a);
  auto *y = static_cast<const unsigned char *>(b);
  for (; count; --count, ++x, ++y)
    if (*x != *y) return *x < *y ? -1 : 1;
  return 0;
}

}  // extern "C"
