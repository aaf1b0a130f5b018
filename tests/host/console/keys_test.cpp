// Key decoding from terminal bytes, key scripts, and the protocol views of keys.

#include <gtest/gtest.h>

#include "host/console/key_decoder.h"
#include "host/console/key_script.h"
#include "host/console/keys.h"

namespace host::console {
namespace {

// Follows a key from its source to the protocols. KeyDecoder turns terminal bytes into KeyStrokes,
// ParseKeyScript turns script text into items that hold keys or markers, and MakeTypedKey derives
// from a KeyStroke the plain and the input-ex view that programs read. The decoder keeps an
// unfinished sequence between calls to Feed, so Decode normally ends with Flush to push out what
// is still held. Parse and KeysOf do the same service for scripts, and KeyMatches decides whether
// a typed key meets a registered one.
std::vector<KeyStroke> Decode(const std::string &bytes, bool flush = true) {
  KeyDecoder decoder;
  std::vector<KeyStroke> keys;
  decoder.Feed(bytes, &keys);
  if (flush) decoder.Flush(&keys);
  return keys;
}

TEST(KeyDecoder, EscapeSequences) {
  struct Case { const char *Bytes; KeyStroke Key; };
  const Case cases[] = {
      {"\x1b[A", ScanKey(SCAN_UP)},        {"\x1b[B", ScanKey(SCAN_DOWN)},
      {"\x1b[C", ScanKey(SCAN_RIGHT)},     {"\x1bOD", ScanKey(SCAN_LEFT)},
      {"\x1b[H", ScanKey(SCAN_HOME)},      {"\x1b[1~", ScanKey(SCAN_HOME)},
      {"\x1bOF", ScanKey(SCAN_END)},       {"\x1b[4~", ScanKey(SCAN_END)},
      {"\x1b[2~", ScanKey(SCAN_INSERT)},   {"\x1b[3~", ScanKey(SCAN_DELETE)},
      {"\x1b[5~", ScanKey(SCAN_PAGE_UP)},  {"\x1b[6~", ScanKey(SCAN_PAGE_DOWN)},
      {"\x1bOP", ScanKey(SCAN_F1)},        {"\x1bOS", ScanKey(SCAN_F4)},
      {"\x1b[[A", ScanKey(SCAN_F1)},       {"\x1b[15~", ScanKey(SCAN_F5)},
      {"\x1b[18~", ScanKey(SCAN_F7)},      {"\x1b[21~", ScanKey(SCAN_F10)},
      {"\x1b[23~", ScanKey(SCAN_F11)},     {"\x1b[24~", ScanKey(SCAN_F12)},
      {"\x1b[1;5A", {SCAN_UP, 0, EFI_LEFT_CONTROL_PRESSED}},
      {"\x1b[3;2~", {SCAN_DELETE, 0, EFI_LEFT_SHIFT_PRESSED}},
      {"\x1b[Z", {SCAN_NULL, CHAR_TAB, EFI_LEFT_SHIFT_PRESSED}},
  };
  for (const Case &c : cases) {
    auto keys = Decode(c.Bytes);
    // Printing from the second byte on leaves the raw ESC out of the failure message, which would
    // otherwise upset the terminal.
    ASSERT_EQ(keys.size(), 1u) << c.Bytes + 1;
    EXPECT_EQ(keys[0], c.Key) << c.Bytes + 1;
  }
}

TEST(KeyDecoder, ControlBytes) {
  // A control byte is its letter with the upper bits cleared: c is 0x63, and 0x63 & 0x1f = 0x03.
  // Backspace, Tab and Enter share that range but must come out as plain characters, not as
  // Ctrl-H, Ctrl-I or Ctrl-M. Ten bytes give nine keys.
  auto keys = Decode(std::string("a\x03\x13\x11\x7f\x08\t\r\n\n", 10));
  const std::vector<KeyStroke> expected = {
      CharKey(u'a'), CtrlKey(u'c'), CtrlKey(u's'), CtrlKey(u'q'),
      CharKey(CHAR_BACKSPACE), CharKey(CHAR_BACKSPACE), CharKey(CHAR_TAB),
      CharKey(kEnter), CharKey(kEnter)};  // CR LF is one Enter, the next LF another
  EXPECT_EQ(keys, expected);
}

TEST(KeyDecoder, LoneEscapeNeedsTheTimeout) {
  KeyDecoder decoder;
  std::vector<KeyStroke> keys;
  // An ESC byte may be the key itself or the start of a sequence, so the decoder holds it and
  // reports Pending until more bytes or a Flush settle it.
  decoder.Feed(0x1b, &keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(decoder.Pending());
  decoder.Flush(&keys);
  EXPECT_EQ(keys, std::vector<KeyStroke>{ScanKey(SCAN_ESC)});
  EXPECT_FALSE(decoder.Pending());
  keys.clear();
  // The second ESC shows that the first was a key of its own, and then opens the sequence for Up.
  // The third is followed by x, which starts no sequence, so both come out as separate keys
  // without a Flush.
  decoder.Feed("\x1b\x1b[A\x1bx", &keys);
  const std::vector<KeyStroke> expected = {ScanKey(SCAN_ESC), ScanKey(SCAN_UP), ScanKey(SCAN_ESC),
                                           CharKey(u'x')};
  EXPECT_EQ(keys, expected);
}

TEST(KeyDecoder, UnknownSequencesAreSwallowed) {
  // Both sequences are read up to their final byte, ~ and c, and dropped whole. If the decoder
  // gave up earlier, digits or punctuation would turn up as typed text beside x and y.
  EXPECT_EQ(Decode("\x1b[99~x\x1b[?1;2cy"), (std::vector<KeyStroke>{CharKey(u'x'), CharKey(u'y')}));
}

TEST(KeyDecoder, Utf8) {
  // Worked out: c3 a9 gives (0x03 << 6) | 0x29 = 0xe9, and e2 94 80 gives (0x2 << 12) | (0x14 <<
  // 6) = 0x2500.
  EXPECT_EQ(Decode("\xc3\xa9\xe2\x94\x80"), (std::vector<KeyStroke>{CharKey(0xe9), CharKey(0x2500)}));
  // Outside 16 bits, and a cut-short sequence, become the replacement character.
  EXPECT_EQ(Decode("\xf0\x9f\x98\x80"), std::vector<KeyStroke>{CharKey(0xfffd)});
  // The literal is split because a is a hex digit and would otherwise join the escape. The a is no
  // continuation byte, so it ends the sequence and still counts as a key.
  EXPECT_EQ(Decode("\xc3" "a"), (std::vector<KeyStroke>{CharKey(0xfffd), CharKey(u'a')}));
}

std::vector<ScriptItem> Parse(const std::string &script) {
  std::vector<ScriptItem> items;
  std::string error;
  // EXPECT and not ASSERT, since a fatal gtest assertion can't be used in a function that returns
  // a value.
  EXPECT_TRUE(ParseKeyScript(script, &items, &error)) << error;
  return items;
}

std::vector<KeyStroke> KeysOf(const std::vector<ScriptItem> &items) {
  std::vector<KeyStroke> keys;
  for (const auto &item : items)
    if (item.What == ScriptItem::Kind::Key) keys.push_back(item.Key);
  return keys;
}

TEST(KeyScript, TextAndNamedKeys) {
  // Key names ignore case, CR LF is one Enter, doubled braces stand for a literal brace, and U+
  // takes a hex code.
  auto keys = KeysOf(Parse("ls\r\n{Up}{enter}{Ctrl-C}{ctrl-s}{Esc}{F12}{Bs}{Tab}{{x}}{Del}\t{U+00e9}"));
  const std::vector<KeyStroke> expected = {
      CharKey(u'l'), CharKey(u's'), CharKey(kEnter), ScanKey(SCAN_UP), CharKey(kEnter),
      CtrlKey(u'c'), CtrlKey(u's'), ScanKey(SCAN_ESC), ScanKey(SCAN_F12),
      CharKey(CHAR_BACKSPACE), CharKey(CHAR_TAB), CharKey(u'{'), CharKey(u'x'), CharKey(u'}'),
      ScanKey(SCAN_DELETE), CharKey(CHAR_TAB), CharKey(0xe9)};
  EXPECT_EQ(keys, expected);
}

TEST(KeyScript, Modifiers) {
  // Ctrl-X gives the same stroke as Ctrl-x: the letter is folded to lower case, and no shift is
  // added.
  auto keys = KeysOf(Parse("{Shift-Tab}{Ctrl-Up}{Alt-x}{Ctrl-Alt-Del}{Ctrl-X}"));
  const std::vector<KeyStroke> expected = {
      {SCAN_NULL, CHAR_TAB, EFI_LEFT_SHIFT_PRESSED},
      {SCAN_UP, 0, EFI_LEFT_CONTROL_PRESSED},
      {SCAN_NULL, u'x', EFI_LEFT_ALT_PRESSED},
      {SCAN_DELETE, 0, EFI_LEFT_CONTROL_PRESSED | EFI_LEFT_ALT_PRESSED},
      CtrlKey(u'x')};
  EXPECT_EQ(keys, expected);
}

TEST(KeyScript, Markers) {
  auto items = Parse("a{Snap}{SnapAttr}{Wait 3}{Now}{Out 2}{Ptr 5 -3 LR}{Ptr 0 0}{At 3500}");
  ASSERT_EQ(items.size(), 9u);
  EXPECT_EQ(items[1].What, ScriptItem::Kind::Snap);
  EXPECT_EQ(items[2].What, ScriptItem::Kind::SnapAttr);
  EXPECT_EQ(items[3].What, ScriptItem::Kind::Wait);
  EXPECT_EQ(items[3].Count, 3u);
  EXPECT_EQ(items[4].What, ScriptItem::Kind::Now);
  EXPECT_EQ(items[5].What, ScriptItem::Kind::Out);
  EXPECT_EQ(items[5].Count, 2u);
  EXPECT_EQ(items[6].What, ScriptItem::Kind::Pointer);
  EXPECT_EQ(items[6].Dx, 5);
  EXPECT_EQ(items[6].Dy, -3);
  EXPECT_TRUE(items[6].Left);
  EXPECT_TRUE(items[6].Right);
  EXPECT_FALSE(items[7].Left || items[7].Right);
  EXPECT_EQ(items[8].What, ScriptItem::Kind::At);
  EXPECT_EQ(items[8].Count, 3500u);
}

TEST(KeyScript, MistakesAreReportedAndNothingIsAdded) {
  // The parse is all or nothing: in the first script a and b are good keys, yet the bad name after
  // them leaves the list empty.
  for (const char *bad : {"ab{Nope}", "{Enter", "x}", "{Wait}", "{Wait x}", "{Ptr 1}",
                          "{Ptr 1 2 M}", "{}", "a\x01", "{Snap 2}", "{At}", "{At -1}", "{At 1 2}"}) {
    std::vector<ScriptItem> items;
    std::string error;
    EXPECT_FALSE(ParseKeyScript(bad, &items, &error)) << bad;
    EXPECT_TRUE(items.empty()) << bad;
    EXPECT_NE(error.find("offset"), std::string::npos) << error;
  }
}

TEST(KeyViews, ControlKeysFollowTheReportingChoice) {
  struct Case { KeyReporting Reporting; CHAR16 ExChar; UINT32 Shift; };
  // The first flag puts CTRL in the shift state, the second keeps the letter in place of the
  // control code. 0x80000008 is the valid bit plus left control. Without the shift state the
  // letter is not used even if asked for, as it would look like a bare c.
  const Case cases[] = {
      {{true, true}, u'c', 0x80000008},
      {{true, false}, 0x03, 0x80000008},
      {{false, true}, 0x03, 0x80000000},
  };
  for (const Case &c : cases) {
    TypedKey typed = MakeTypedKey(CtrlKey(u'c'), c.Reporting);
    EXPECT_EQ(typed.Plain.UnicodeChar, 0x03);
    EXPECT_EQ(typed.Ex.Key.UnicodeChar, c.ExChar);
    EXPECT_EQ(typed.Ex.KeyState.KeyShiftState, c.Shift);
  }
}

TEST(KeyViews, ShiftStateOfOtherKeys) {
  const KeyReporting reporting;
  // A printable character reports no shift state at all, while scan keys and Enter set the valid
  // bit even with no modifier held.
  EXPECT_EQ(MakeTypedKey(CharKey(u'a'), reporting).Ex.KeyState.KeyShiftState, 0u);
  EXPECT_EQ(MakeTypedKey(ScanKey(SCAN_UP), reporting).Ex.KeyState.KeyShiftState, 0x80000000u);
  EXPECT_EQ(MakeTypedKey(CharKey(kEnter), reporting).Ex.KeyState.KeyShiftState, 0x80000000u);
  TypedKey up = MakeTypedKey({SCAN_UP, 0, EFI_LEFT_SHIFT_PRESSED}, reporting);
  EXPECT_EQ(up.Plain.ScanCode, SCAN_UP);
  EXPECT_EQ(up.Ex.KeyState.KeyShiftState, 0x80000002u);
}

TEST(KeyViews, NotificationMatching) {
  EFI_KEY_DATA registered{{0, u'c'}, {0x80000008, 0}};
  EFI_KEY_DATA typed{{0, u'c'}, {0x80000008, 0x40}};
  EXPECT_TRUE(KeyMatches(registered, typed));  // toggle state without its valid bit: any
  typed.KeyState.KeyShiftState = 0x80000004;
  EXPECT_FALSE(KeyMatches(registered, typed));
  registered.KeyState.KeyShiftState = 0;  // no valid bit: any shift state
  EXPECT_TRUE(KeyMatches(registered, typed));
  // Characters compare exactly, so c and C differ even while any shift state is accepted.
  typed.Key.UnicodeChar = u'C';
  EXPECT_FALSE(KeyMatches(registered, typed));
  // Here the registered toggle state has its valid bit 0x80, so the remaining bit counts too, and
  // 0x81 doesn't match 0x80.
  registered = {{SCAN_F1, 0}, {0, 0x81}};
  typed = {{SCAN_F1, 0}, {0x80000000, 0x80}};
  EXPECT_FALSE(KeyMatches(registered, typed));
}

TEST(KeyViews, KeyDataHandedInKeepsItsInputExView) {
  // 0x80000004 is right control. The input-ex view stays as given, and the plain view is derived
  // from it: 0x73 & 0x1f = 0x13.
  TypedKey typed = TypedKeyFromData({{0, u's'}, {0x80000004, 0}});
  EXPECT_EQ(typed.Ex.Key.UnicodeChar, u's');
  EXPECT_EQ(typed.Plain.UnicodeChar, 0x13);
}

}  // namespace
}  // namespace host::console
