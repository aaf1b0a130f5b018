// Key script parsing (format in key_script.h).

#include "host/console/key_script.h"

#include <cctype>
#include <charconv>

namespace host::console {

namespace {

// Turns script text into a list of items that the console later types in order. ParseKeyScript
// walks the text from the front, making a key of each plain character and handing each brace group
// to ParseBraced, which first tries the command words and then reads the group as modifiers
// followed by a character, a code or a name from the table. The unread rest of the text doubles as
// the position for error messages. Items gather in a local list and reach the caller's list once
// the whole script has parsed.
struct NamedKey {
  const char *Name;
  KeyStroke Key;
};

// Names must be lower case here, because ParseBraced lowers the script's spelling before it
// compares. Modifiers stay 0 in the table; prefixes add theirs afterwards.
constexpr NamedKey kNamedKeys[] = {
    {"enter", {SCAN_NULL, kEnter, 0}},
    {"esc", {SCAN_ESC, 0, 0}},
    {"escape", {SCAN_ESC, 0, 0}},
    {"tab", {SCAN_NULL, CHAR_TAB, 0}},
    {"bs", {SCAN_NULL, CHAR_BACKSPACE, 0}},
    {"backspace", {SCAN_NULL, CHAR_BACKSPACE, 0}},
    {"space", {SCAN_NULL, u' ', 0}},
    {"up", {SCAN_UP, 0, 0}},
    {"down", {SCAN_DOWN, 0, 0}},
    {"left", {SCAN_LEFT, 0, 0}},
    {"right", {SCAN_RIGHT, 0, 0}},
    {"home", {SCAN_HOME, 0, 0}},
    {"end", {SCAN_END, 0, 0}},
    {"ins", {SCAN_INSERT, 0, 0}},
    {"insert", {SCAN_INSERT, 0, 0}},
    {"del", {SCAN_DELETE, 0, 0}},
    {"delete", {SCAN_DELETE, 0, 0}},
    {"pgup", {SCAN_PAGE_UP, 0, 0}},
    {"pgdn", {SCAN_PAGE_DOWN, 0, 0}},
    {"f1", {SCAN_F1, 0, 0}},
    {"f2", {SCAN_F2, 0, 0}},
    {"f3", {SCAN_F3, 0, 0}},
    {"f4", {SCAN_F4, 0, 0}},
    {"f5", {SCAN_F5, 0, 0}},
    {"f6", {SCAN_F6, 0, 0}},
    {"f7", {SCAN_F7, 0, 0}},
    {"f8", {SCAN_F8, 0, 0}},
    {"f9", {SCAN_F9, 0, 0}},
    {"f10", {SCAN_F10, 0, 0}},
    {"f11", {SCAN_F11, 0, 0}},
    {"f12", {SCAN_F12, 0, 0}},
};

struct Modifier {
  const char *Prefix;
  UINT32 Bits;
};
// Prefixes are lower case too and include the hyphen, so what remains after removing one is the
// next prefix or the key itself.
constexpr Modifier kModifiers[] = {
    {"ctrl-", EFI_LEFT_CONTROL_PRESSED},
    {"alt-", EFI_LEFT_ALT_PRESSED},
    {"shift-", EFI_LEFT_SHIFT_PRESSED},
};

std::string Lower(std::string_view s) {
  std::string out(s);
  // The cast matters: tolower is undefined for negative values, which UTF-8 bytes become where
  // char is signed.
  for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

// One UTF-8 character from the front of text; false when malformed.
bool TakeUtf8(std::string_view *text, char16_t *out) {
  // The text must not be empty. The main loop checks that, and ParseBraced always leaves at least
  // one byte after the prefixes.
  const unsigned char lead = static_cast<unsigned char>((*text)[0]);
  int need = 0;
  char32_t value = 0;
  if (lead < 0x80) {
    value = lead;
  } else if ((lead & 0xe0) == 0xc0) {
    value = lead & 0x1f;
    need = 1;
  } else if ((lead & 0xf0) == 0xe0) {
    value = lead & 0x0f;
    need = 2;
  } else {
    return false;  // outside UCS-2, or not a lead byte
  }
  if (text->size() < static_cast<size_t>(need) + 1) return false;
  for (int i = 1; i <= need; ++i) {
    const unsigned char b = static_cast<unsigned char>((*text)[i]);
    if ((b & 0xc0) != 0x80) return false;
    // For C3 A9 the value starts as 3 and becomes 3 * 64 + 0x29 = 0xE9.
    value = (value << 6) | (b & 0x3f);
  }
  if (value >= 0xd800 && value <= 0xdfff) return false;
  *out = static_cast<char16_t>(value);
  // The view advances on success alone, so after a failure the caller's offset still points at the
  // bad character.
  text->remove_prefix(need + 1);
  return true;
}

bool ParseInt(std::string_view s, long long *out) {
  if (s.empty()) return false;
  const char *end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, *out);
  // The number must fill the whole word: "-5" passes, while "5x", "+5" and a value too large for
  // long long fail.
  return ec == std::errc() && p == end;
}

std::vector<std::string_view> Words(std::string_view s) {
  // The words are views into s, so the string behind it must outlive them. Just spaces separate
  // words.
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    size_t start = i;
    while (i < s.size() && s[i] != ' ') ++i;
    if (i > start) words.push_back(s.substr(start, i - start));
  }
  return words;
}

// The text between braces; false with *error on a mistake.
bool ParseBraced(std::string_view body, std::vector<ScriptItem> *items, std::string *error) {
  // This needs to be a named local, since words and head point into it until the function returns.
  const std::string lower = Lower(body);
  const std::vector<std::string_view> words = Words(lower);
  if (words.empty()) {
    *error = "empty key name";
    return false;
  }
  const std::string_view head = words[0];
  ScriptItem item;
  long long n = 0;

  if (head == "snap" || head == "snapattr" || head == "now") {
    if (words.size() != 1) {
      *error = "{" + std::string(body) + "} takes no argument";
      return false;
    }
    item.What = head == "snap"       ? ScriptItem::Kind::Snap
                : head == "snapattr" ? ScriptItem::Kind::SnapAttr
                                     : ScriptItem::Kind::Now;
    items->push_back(item);
    return true;
  }
  if (head == "at") {
    // The size test comes first so that words[1] exists when it is read. The upper limit keeps the
    // cast to unsigned below from losing anything.
    if (words.size() != 2 || !ParseInt(words[1], &n) || n < 0 || n > 1000000000) {
      *error = "{" + std::string(body) + "} needs one time in milliseconds";
      return false;
    }
    item.What = ScriptItem::Kind::At;
    item.Count = static_cast<unsigned>(n);
    items->push_back(item);
    return true;
  }
  if (head == "wait" || head == "out") {
    if (words.size() != 2 || !ParseInt(words[1], &n) || n < 0 || n > 100000000) {
      *error = "{" + std::string(body) + "} needs one count";
      return false;
    }
    item.What = head == "wait" ? ScriptItem::Kind::Wait : ScriptItem::Kind::Out;
    item.Count = static_cast<unsigned>(n);
    // Counting starts at the first call, so {Out 0} is treated as {Out 1}. {Wait 0} keeps its
    // zero.
    if (item.What == ScriptItem::Kind::Out && item.Count == 0) item.Count = 1;
    items->push_back(item);
    return true;
  }
  if (head == "ptr") {
    long long dx = 0, dy = 0;
    if (words.size() < 3 || words.size() > 4 || !ParseInt(words[1], &dx) ||
        !ParseInt(words[2], &dy) || dx < INT32_MIN || dx > INT32_MAX || dy < INT32_MIN ||
        dy > INT32_MAX) {
      *error = "{" + std::string(body) + "}: expected {Ptr dx dy [L|R|LR]}";
      return false;
    }
    item.What = ScriptItem::Kind::Pointer;
    item.Dx = static_cast<INT32>(dx);
    item.Dy = static_cast<INT32>(dy);
    // Without a fourth word both buttons stay false, so {Ptr 10 -5} moves with the buttons up and
    // {Ptr 10 -5 LR} holds both.
    if (words.size() == 4) {
      for (char c : words[3]) {
        if (c == 'l') item.Left = true;
        else if (c == 'r') item.Right = true;
        else {
          *error = "{" + std::string(body) + "}: buttons are L and R";
          return false;
        }
      }
    }
    items->push_back(item);
    return true;
  }

  // A key, perhaps with modifiers. Case matters for a single character, so
  // work on the original text after the prefixes.
  if (words.size() != 1) {
    *error = "unknown key {" + std::string(body) + "}";
    return false;
  }
  std::string_view rest = body;
  UINT32 modifiers = 0;
  // Passes repeat until one removes nothing, so prefixes may come in any order: "Shift-Ctrl-Up"
  // loses "Shift-" in the first pass and "Ctrl-" in the second.
  for (bool again = true; again;) {
    again = false;
    for (const Modifier &m : kModifiers) {
      // The strict size test leaves a bare "Ctrl-" whole, to be refused as an unknown key, and
      // keeps rest from becoming empty.
      if (rest.size() > std::string_view(m.Prefix).size() && StartsWith(Lower(rest), m.Prefix)) {
        modifiers |= m.Bits;
        rest.remove_prefix(std::string_view(m.Prefix).size());
        again = true;
      }
    }
  }
  KeyStroke key;
  bool found = false;
  std::string_view single = rest;
  char16_t c = 0;
  // TakeUtf8 works on a copy, so rest is intact for the later forms. "Up" yields 'U' with "p" left
  // over and therefore falls through to the names.
  if (TakeUtf8(&single, &c) && single.empty()) {
    // A single character; with the control key a letter is kept lower case.
    if ((modifiers & kControlBits) && c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    key = CharKey(c);
    found = true;
  } else if (StartsWith(Lower(rest), "u+") && rest.size() > 2) {
    unsigned value = 0;
    const char *end = rest.data() + rest.size();
    auto [p, ec] = std::from_chars(rest.data() + 2, end, value, 16);
    // The digits must run to the end and fit one 16-bit unit that is no surrogate: "U+00E9" gives
    // 0xE9, "U+1F600" is refused.
    if (ec == std::errc() && p == end && value <= 0xffff && !(value >= 0xd800 && value <= 0xdfff)) {
      key = CharKey(static_cast<char16_t>(value));
      found = true;
    }
  } else {
    const std::string name = Lower(rest);
    for (const NamedKey &named : kNamedKeys) {
      if (name == named.Name) {
        key = named.Key;
        found = true;
        break;
      }
    }
  }
  if (!found) {
    *error = "unknown key {" + std::string(body) + "}";
    return false;
  }
  key.Modifiers |= modifiers;
  item.What = ScriptItem::Kind::Key;
  item.Key = key;
  items->push_back(item);
  return true;
}

}  // namespace

bool ParseKeyScript(std::string_view script, std::vector<ScriptItem> *items, std::string *error) {
  std::vector<ScriptItem> parsed;
  std::string_view text = script;
  // Capturing by reference makes the offset current at each call. It counts bytes, and text still
  // starts at the item at fault: "ab{Foo}" reports offset 2.
  auto fail = [&](const std::string &what) {
    *error = "key script, offset " + std::to_string(script.size() - text.size()) + ": " + what;
    return false;
  };
  while (!text.empty()) {
    const char c = text[0];
    if (c == '{') {
      // The doubled brace has to be tested before the search for '}', or it would be read as the
      // start of a named key.
      if (text.size() > 1 && text[1] == '{') {
        parsed.push_back({ScriptItem::Kind::Key, CharKey(u'{')});
        text.remove_prefix(2);
        continue;
      }
      const size_t close = text.find('}');
      if (close == std::string_view::npos) return fail("'{' without '}'");
      std::string why;
      // For "{Esc}" close is 4 and the body is the 3 characters from index 1. The first '}' always
      // ends the group, so a brace key is written }} and not named inside braces.
      if (!ParseBraced(text.substr(1, close - 1), &parsed, &why)) return fail(why);
      text.remove_prefix(close + 1);
      continue;
    }
    if (c == '}') {
      if (text.size() > 1 && text[1] == '}') {
        parsed.push_back({ScriptItem::Kind::Key, CharKey(u'}')});
        text.remove_prefix(2);
        continue;
      }
      return fail("'}' without '{' (write }} for a brace)");
    }
    if (c == '\r') {
      text.remove_prefix(1);
      continue;
    }
    if (c == '\n' || c == '\t') {
      parsed.push_back({ScriptItem::Kind::Key, CharKey(c == '\n' ? kEnter : CHAR_TAB)});
      text.remove_prefix(1);
      continue;
    }
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
    // refused here as control characters.
    if (static_cast<unsigned char>(c) < 0x20) return fail("control character (name the key)");
    char16_t ch = 0;
    if (!TakeUtf8(&text, &ch)) return fail("not UTF-8 text of 16-bit characters");
    parsed.push_back({ScriptItem::Kind::Key, CharKey(ch)});
  }
  // Appending last keeps the caller's items untouched when a mistake turns up anywhere in the
  // script.
  items->insert(items->end(), parsed.begin(), parsed.end());
  return true;
}

}  // namespace host::console
