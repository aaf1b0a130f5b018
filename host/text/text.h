#pragma once
// UTF-8 and UCS-2 conversions for any piece that meets host text (file names,
// fixtures' strings).

#include <string>
#include <string_view>

namespace host::text {

// Empty with *ok false when the text is not UTF-8 or holds a character
// outside UCS-2.
std::u16string Utf8ToUcs2(std::string_view text, bool *ok = nullptr);
std::string Ucs2ToUtf8(std::u16string_view text);

}  // namespace host::text
