#pragma once
// Text helpers the test applications share (header-only: each application is
// built from its own file).

#include "uefi/uefi.h"

namespace app {

inline UINTN Length(const CHAR16 *s) {
  UINTN n = 0;
  while (s[n]) ++n;
  return n;
}

inline bool Same(const CHAR16 *a, const CHAR16 *b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

// The value of word's leading decimal digits; 0 without any (or without a word).
inline UINTN Number(const CHAR16 *word) {
  UINTN value = 0;
  while (word && *word >= u'0' && *word <= u'9') value = value * 10 + (*word++ - u'0');
  return value;
}

// Room for any UINTN in decimal and its terminator.
inline constexpr int kDecimalChars = 24;

// Writes value in decimal to text.
inline void DecimalText(UINTN value, CHAR16 (&text)[kDecimalChars]) {
  CHAR16 digits[kDecimalChars];
  int n = 0;
  do {
    digits[n++] = static_cast<CHAR16>(u'0' + value % 10);
    value /= 10;
  } while (value);
  for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
  text[n] = 0;
}

}  // namespace app
