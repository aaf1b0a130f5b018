// UTF-8 and UCS-2 conversions.

#include "host/text/text.h"

namespace host::text {

std::u16string Utf8ToUcs2(std::string_view text, bool *ok) {
  std::u16string out;
  bool good = true;
  // Each pass decodes one character, and i advances only after the whole sequence has been
  // accepted.
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    char32_t cp;
    size_t extra;
    if (c < 0x80) {
      cp = c;
      extra = 0;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      extra = 2;
    } else {
      // Four-byte sequences lie outside UCS-2; anything else is not UTF-8.
      good = false;
      break;
    }
    // The last continuation byte sits at i + extra and must lie inside the text; a sequence cut
    // off at the end is refused.
    if (i + extra >= text.size() && extra != 0) {
      good = false;
      break;
    }
    for (size_t k = 1; k <= extra; ++k) {
      unsigned char d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) {
        good = false;
        break;
      }
      // Each continuation byte adds six bits: C3 A9 starts with cp 3, then (3 << 6) | 0x29 gives
      // U+00E9.
      cp = (cp << 6) | (d & 0x3F);
    }
    if (!good) break;
    // Overlong forms spell a character in more bytes than it needs, such as C0 80 for U+0000.
    // Surrogate values are not characters.
    bool overlong = (extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800);
    if (overlong || (cp >= 0xD800 && cp <= 0xDFFF)) {
      good = false;
      break;
    }
    out.push_back(static_cast<char16_t>(cp));
    i += extra + 1;
  }
  if (ok != nullptr) *ok = good;
  return good ? out : std::u16string();
}

// One to three bytes per unit: U+20AC becomes E2 82 AC.
std::string Ucs2ToUtf8(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace host::text
