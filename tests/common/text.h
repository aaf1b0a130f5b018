#pragma once
// The string conversions tests share: ASCII and UCS-2 both ways, UTF-8 as the
// host platform does it, NULL-safe and pool-owning copies, and UCS-2 file bytes.

#include <string>
#include <string_view>

#include "host/text/text.h"
#include "uefi/uefi.h"
#include "utility/pool.h"

namespace test_text {

// Each char as one UCS-2 unit (a char above 0x7F sign-extends, as the plain
// char to char16_t conversion does).
inline std::u16string Widen(std::string_view text) { return std::u16string(text.begin(), text.end()); }

// Each UCS-2 unit cut to its low byte.
inline std::string Narrow(std::u16string_view text) { return std::string(text.begin(), text.end()); }

// ASCII as it is, every other unit as '?'.
inline std::string Ascii(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// A lower-case copy; only A-Z change.
inline std::u16string Lower(std::u16string text) {
  for (auto &c : text)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return text;
}

// UTF-8, the host platform's conversion (names on the host's folders).
inline std::string Utf8(std::u16string_view text) { return host::text::Ucs2ToUtf8(text); }
inline std::u16string FromUtf8(std::string_view text) { return host::text::Utf8ToUcs2(text); }

// A copy of a string that may be NULL: "<null>" then.
inline std::u16string TextOrNull(const CHAR16 *text) { return text == nullptr ? u"<null>" : std::u16string(text); }

// A pool string as text, the pool copy freed; "<null>" for NULL.
inline std::u16string TakeText(CHAR16 *text) {
  if (text == nullptr) return u"<null>";
  std::u16string result = text;
  PoolRelease(text);
  return result;
}

// As TakeText, with "<none>" for NULL (the tables of the tests that use it say "<none>").
inline std::u16string TakeTextOrNone(CHAR16 *text) {
  if (text == nullptr) return u"<none>";
  std::u16string result = text;
  PoolRelease(text);
  return result;
}

// A pool ASCII string as a std::string, the pool copy freed; "<none>" for NULL.
inline std::string TakeAsciiOrNone(CHAR8 *text) {
  if (text == nullptr) return "<none>";
  std::string result = text;
  PoolRelease(text);
  return result;
}

// UCS-2 little-endian bytes, without a byte-order mark.
inline std::string Ucs2Bytes(std::u16string_view text) {
  std::string bytes;
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

// One byte a character (Latin-1): each byte followed by a zero byte.
inline std::string Ucs2Bytes(std::string_view text) {
  std::string bytes;
  for (char c : text) bytes += std::string{c, '\0'};
  return bytes;
}

// The bytes of a UCS-2 text file: the byte-order mark FF FE, then the text.
inline std::string Ucs2File(std::u16string_view text) { return "\xFF\xFE" + Ucs2Bytes(text); }
inline std::string Ucs2File(std::string_view text) { return "\xFF\xFE" + Ucs2Bytes(text); }

}  // namespace test_text
