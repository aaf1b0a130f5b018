// Colour-marker printing, checked on the console's cells, and the string
// replacement that protects the markers.
#include <vector>

#include "support/print.h"
#include "tests/support/hii_package.h"
#include "tests/support/shell_fixture.h"
#include "utility/hii.h"

namespace support_test {
namespace {

constexpr UINTN Yellow = 0x0E, White = 0x0F, Blue = 0x01, Green = 0x02;
// A colour and a background are joined with a bitwise or: text after %E on this background has the
// attribute 0x10 | 0x0E = 0x1E.
constexpr UINTN BlueBackground = 0x10;
// The background is deliberately not zero. A marker that replaced the whole attribute instead of
// the colour bits would give 0x0E where 0x1E is expected.
constexpr UINTN StartAttribute = BlueBackground | 0x07;

// Two views of one print are checked together: the console's cells show place and colour, and
// State->StdOutText shows the characters written. Each case starts from a cleared screen in
// StartAttribute, so a cell with another attribute was coloured by a marker.
class PrintTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = LibSystemTable->ConOut;
    // Set before the screen is cleared, because clearing fills the screen with the background then
    // in force.
    out->SetAttribute(out, StartAttribute);
    out->ClearScreen(out);
  }

  // The text of row Row from column Col on, and each cell's attribute.
  std::u16string RowText(unsigned row, unsigned col, unsigned n) {
    auto cells = Console->Cells();
    std::u16string s;
    for (unsigned i = 0; i < n; ++i) s += cells[row][col + i].Char;
    return s;
  }
  UINTN AttributeAt(unsigned row, unsigned col) { return Console->Cells()[row][col].Attribute; }
  // The attribute the next text would get. The cells cannot tell this, as they keep the one they
  // were written with.
  INT32 CurrentAttribute() { return LibSystemTable->ConOut->Mode->Attribute; }
};

TEST_F(PrintTest, ErrorMarkerColoursOnTheStartingBackgroundAndIsRestored) {
  EXPECT_EQ(StdOutPrintAt(-1, -1, u"%EError. %NAccess denied.\r\n"), EFI_SUCCESS);
  EXPECT_EQ(RowText(0, 0, 21), u"Error. Access denied.");
  // "Error. " up to the marker, its blank included.
  for (unsigned col = 0; col < 7; ++col) EXPECT_EQ(AttributeAt(0, col), BlueBackground | Yellow) << col;
  // The 7 cells of "Error. " and the 14 of "Access denied." make 21. The markers take up no cell,
  // so the text after %N starts at column 7.
  for (unsigned col = 7; col < 21; ++col) EXPECT_EQ(AttributeAt(0, col), StartAttribute) << col;
  EXPECT_EQ(CurrentAttribute(), (INT32)StartAttribute);
  EXPECT_EQ(State->StdOutText, u"Error. Access denied.\r\n") << "markers are not written";
}

TEST_F(PrintTest, EveryMarkerAndAMessageEndingInsideAColour) {
  EXPECT_EQ(StdOutPrintAt(-1, -1, u"%Ha%Bb%Vc%Ed%Ne%H"), EFI_SUCCESS);
  EXPECT_EQ(RowText(0, 0, 5), u"abcde");
  // The last value is the colour of StartAttribute itself, which %N goes back to. The closing %H
  // has no text after it, and the attribute must still be back at the start when the print
  // returns.
  const UINTN expected[] = {White, Blue, Green, Yellow, 0x07};
  for (unsigned col = 0; col < 5; ++col) EXPECT_EQ(AttributeAt(0, col), BlueBackground | expected[col]) << col;
  EXPECT_EQ(CurrentAttribute(), (INT32)StartAttribute);
}

// Each attribute change is an escape sequence on a serial console: only
// changes are sent, and the start is restored only when it was left.
EFI_TEXT_SET_ATTRIBUTE RealSetAttribute = nullptr;
// Holds the values in the order they were sent. It is emptied before each print, so a comparison
// covers one print.
std::vector<UINTN> AttributesSent;
// Notes the value and passes it on, so the console really changes and its final attribute can be
// checked too. The list and the real function are globals because a plain function pointer carries
// no data of its own.
EFI_STATUS EFIAPI CountingSetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Attribute) {
  AttributesSent.push_back(Attribute);
  return RealSetAttribute(This, Attribute);
}

TEST_F(PrintTest, OnlyAttributeChangesAreSent) {
  const struct {
    const char16_t *Format;
    std::vector<UINTN> Sent;
  } cases[] = {
      {u"plain text\r\n", {}},
      {u"%EError. %NAccess denied.\r\n", {BlueBackground | Yellow, StartAttribute}},
      {u"%Ha%Hb", {BlueBackground | White, StartAttribute}},
      {u"%Na%Nb", {}},
      {u"%Ha%Bb", {BlueBackground | White, BlueBackground | Blue, StartAttribute}},
  };
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = LibSystemTable->ConOut;
  RealSetAttribute = out->SetAttribute;
  out->SetAttribute = CountingSetAttribute;
  // In "%Ha%Hb" the second %H asks for the colour already set, so one change and the restoring are
  // sent. In the %E row %N has already gone back to the start, so nothing more follows at the end.
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::u16string(c.Format)));
    AttributesSent.clear();
    EXPECT_EQ(StdOutPrintAt(-1, -1, c.Format), EFI_SUCCESS);
    EXPECT_EQ(AttributesSent, c.Sent);
    EXPECT_EQ(CurrentAttribute(), (INT32)StartAttribute);
  }
  // The counting function sits in the protocol structure that ConOut points to, so it has to be
  // taken out by hand.
  out->SetAttribute = RealSetAttribute;
}

// Markers are looked for after formatting, which is why one inside an argument acts. By then
// "50%%" has become "50%", and a '%' that begins no marker is printed as text.
TEST_F(PrintTest, MarkersInArgumentsActButCaretsAndPercentsPrintLiterally) {
  struct {
    const char16_t *Format;
    const char16_t *Arg;
    const char16_t *Written;
  } cases[] = {
      {u"^%Eb", nullptr, u"^%Eb"},       // a caret before a marker: all three characters, no colour
      {u"50%%", nullptr, u"50%"},        // a '%' at the very end
      {u"%s", u"%Hhi", u"hi"},           // markers that arrive in argument text act
      {u"%s", u"100%", u"100%"},
      {u"a%%xb", nullptr, u"a%xb"},      // '%' before a non-marker letter
      {u"%s", u"%e", u"%e"},             // lower-case letters are no markers
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::u16string(c.Format)));
    State->StdOutText.clear();
    // Rows without an argument call with none at all, rather than passing a null that the format
    // does not use.
    EFI_STATUS status = c.Arg ? StdOutPrintAt(-1, -1, c.Format, c.Arg) : StdOutPrintAt(-1, -1, c.Format);
    EXPECT_EQ(status, EFI_SUCCESS);
    EXPECT_EQ(State->StdOutText, c.Written);
  }
  // "%Hhi" coloured its text; nothing else did.
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = LibSystemTable->ConOut;
  out->ClearScreen(out);
  // The format becomes "^%E%Hx": the caret keeps its three characters as plain text, and the %H
  // from the argument colours column 3 alone.
  EXPECT_EQ(StdOutPrintAt(-1, -1, u"^%E%s", u"%Hx"), EFI_SUCCESS);
  EXPECT_EQ(RowText(0, 0, 4), u"^%Ex");
  EXPECT_EQ(AttributeAt(0, 2), StartAttribute);
  EXPECT_EQ(AttributeAt(0, 3), BlueBackground | White);
}

TEST_F(PrintTest, PositionedPrintMovesTheCursorFirst) {
  // The column comes first and the row second, so x lands in row 3, column 5, while the cells are
  // indexed by row first.
  EXPECT_EQ(StdOutPrintAt(5, 3, u"xy"), EFI_SUCCESS);
  EXPECT_EQ(RowText(3, 5, 2), u"xy");
  // The cursor stood at column 7 after "xy". Since one coordinate is -1, the other is ignored as
  // well and z follows directly.
  EXPECT_EQ(StdOutPrintAt(-1, 3, u"z"), EFI_SUCCESS) << "-1 in either keeps the cursor";
  EXPECT_EQ(RowText(3, 5, 3), u"xyz");
}

TEST_F(PrintTest, EmptyOrMissingFormatsPrintNothing) {
  EXPECT_EQ(StdOutPrintAt(-1, -1, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(StdOutPrintAt(-1, -1, u""), EFI_INVALID_PARAMETER);
  // Empty text is refused only when there is no position either. With one, moving the cursor is
  // work of its own.
  EXPECT_EQ(StdOutPrintAt(2, 2, u""), EFI_SUCCESS) << "the positioning's status";
  EXPECT_EQ(State->StdOutText, u"");
}

TEST_F(PrintTest, AFailingStandardOutputEndsThePrintAndStillRestoresTheAttribute) {
  State->StdOutResult = EFI_DEVICE_ERROR;
  // The write fails while %E is in force and before %N is reached, so it is the way out of the
  // print, not the marker, that restores the attribute.
  EXPECT_EQ(StdOutPrintAt(-1, -1, u"%Eabc%Ndef"), EFI_DEVICE_ERROR);
  EXPECT_EQ(CurrentAttribute(), (INT32)StartAttribute);
}

TEST_F(PrintTest, WithoutABindingNothingIsWritten) {
  EXPECT_EQ(ShellSupportTeardown(ImageHandle, host::SystemTable()), EFI_SUCCESS);
  EXPECT_EQ(StdOutWrite(u"x"), EFI_UNSUPPORTED);
  // Nothing has to be written for an empty text, so it succeeds even without a shell.
  EXPECT_EQ(StdOutWrite(u""), EFI_SUCCESS);
  EXPECT_EQ(StdOutPrintAt(-1, -1, u"%Ex"), EFI_UNSUPPORTED);
  EXPECT_EQ(CurrentAttribute(), (INT32)StartAttribute);
  EXPECT_EQ(State->StdOutText, u"");
}

TEST_F(PrintTest, LongMessagesAreCutToTheBuffer) {
  std::u16string huge(20000, u'w');
  EXPECT_EQ(StdOutPrintAt(-1, -1, u"%s", huge.c_str()), EFI_SUCCESS);
  // The buffer size is in bytes: half of it is the number of characters, less one for the
  // terminator. Cutting the text is not an error, as the status above shows.
  EXPECT_EQ(State->StdOutText.size(), MessageBufferBytes / 2 - 1);
}

TEST_F(PrintTest, TextsAroundTheShortBuffersPrintWhole) {
  // Short texts are made on the stack, longer ones again in the pool buffers:
  // the lengths around the switch, with markers that the passes double.
  for (size_t length : {500u, 509u, 510u, 511u, 512u, 1100u, 7990u}) {
    SCOPED_TRACE(length);
    State->StdOutText.clear();
    std::u16string text(length, u'q');
    // The number after the long text shows that the arguments are read from their beginning again
    // when the longer buffers take over. Going on from where the first try stopped would lose the
    // text or the 42.
    EXPECT_EQ(StdOutPrintAt(-1, -1, u"%E%s%N|%H%d%N", text.c_str(), 42), EFI_SUCCESS);
    EXPECT_EQ(State->StdOutText, text + u"|42");
    EXPECT_EQ(CurrentAttribute(), (INT32)StartAttribute);
  }
}

TEST_F(PrintTest, OutOfPoolFailsOnlyTextsThatNeedThePoolBuffers) {
  // The failure stays pending through the short print, which succeeds because it asks for no pool
  // memory. The long print is then the first to meet it.
  host::FailAllocationAfter(1);
  EXPECT_EQ(StdOutPrintAt(-1, -1, u"%Eabc"), EFI_SUCCESS);
  EXPECT_EQ(State->StdOutText, u"abc");
  State->StdOutText.clear();
  std::u16string longText(2000, u'w');
  EXPECT_EQ(StdOutPrintAt(-1, -1, u"%E%s", longText.c_str()), EFI_OUT_OF_RESOURCES);
  host::FailAllocationAfter(0);
  // The lack of memory is noticed before output starts, so no part of the text appears.
  EXPECT_EQ(State->StdOutText, u"");
  EXPECT_EQ(CurrentAttribute(), (INT32)StartAttribute);
}

TEST_F(PrintTest, HiiMessagesWithArguments) {
  static constexpr EFI_GUID listGuid = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
  auto package = StringPackage({u"english", u"%EError. %NThe argument '%B%s%N' is incorrect.\r\n"});
  EFI_HII_HANDLE hii = HiiPackageListRegister(&listGuid, NULL, package.data(), NULL);
  ASSERT_NE(hii, nullptr);
  // String 2 is the message, because the first text of the package is the name of its language.
  EXPECT_EQ(StdOutPrintHiiAt(-1, -1, NULL, 2, hii, u"-zz"), EFI_SUCCESS);
  EXPECT_EQ(State->StdOutText, u"Error. The argument '-zz' is incorrect.\r\n");
  EXPECT_EQ(AttributeAt(0, 0), BlueBackground | Yellow);
  // "Error. " has 7 characters and "The argument '" has 14, so the argument starts at column 21
  // and the closing quote stands at column 24, back in the starting colour.
  EXPECT_EQ(RowText(0, 21, 3), u"-zz");
  for (unsigned col = 21; col < 24; ++col) EXPECT_EQ(AttributeAt(0, col), BlueBackground | Blue);
  EXPECT_EQ(AttributeAt(0, 24), StartAttribute);

  State->StdOutText.clear();
  EXPECT_EQ(StdOutPrintHiiAt(-1, -1, NULL, 99, hii), EFI_INVALID_PARAMETER) << "no such string";
  EXPECT_EQ(State->StdOutText, u"");
  EXPECT_EQ(HiiPackageListUnregister(hii), EFI_SUCCESS);
}

// With Caret set, a '^' before a match protects it, and both stay: "^%1 %1" becomes "^%1 v". With
// Quote set, a replacement containing a blank is put in quotes, and one without a blank is not.
// The last row is the doubling that carries a marker through formatting.
TEST_F(PrintTest, WStrReplaceAllCases) {
  CHAR16 dest[64];
  struct {
    const char16_t *Source, *Find, *Replace;
    BOOLEAN Caret, Quote;
    const char16_t *Result;
  } cases[] = {
      {u"%1 and %1", u"%1", u"x y", FALSE, TRUE, u"\"x y\" and \"x y\""},
      {u"%1 and %1", u"%1", u"x y", FALSE, FALSE, u"x y and x y"},
      {u"%1 and %1", u"%1", u"xy", FALSE, TRUE, u"xy and xy"},
      {u"^%1 %1", u"%1", u"v", TRUE, FALSE, u"^%1 v"},
      {u"%1%1", u"%1", u"v", TRUE, FALSE, u"vv"},
      {u"aaa", u"a", u"aa", FALSE, FALSE, u"aaaaaa"},  // what was inserted is not scanned again
      {u"%N%E", u"%N", u"%%N", FALSE, FALSE, u"%%N%E"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::u16string(c.Source)));
    EXPECT_EQ(WStrReplaceAll(c.Source, dest, sizeof(dest), c.Find, c.Replace, c.Caret, c.Quote), EFI_SUCCESS);
    EXPECT_EQ(std::u16string(dest), c.Result);
  }
}

TEST_F(PrintTest, WStrReplaceAllSizesAndRefusals) {
  CHAR16 dest[16];
  // "xyzb" and its terminator: exactly 10 bytes.
  EXPECT_EQ(WStrReplaceAll(u"ab", dest, 10, u"a", u"xyz", FALSE, FALSE), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(dest), u"xyzb");
  // Nine bytes hold four whole characters: x, y, z and the terminator. The result is cut but still
  // terminated, so it can be read after the failure.
  EXPECT_EQ(WStrReplaceAll(u"ab", dest, 9, u"a", u"xyz", FALSE, FALSE), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(std::u16string(dest), u"xyz") << "the text that fitted";
  EXPECT_EQ(WStrReplaceAll(u"", dest, sizeof(dest), u"a", u"b", FALSE, FALSE), EFI_INVALID_PARAMETER);
  EXPECT_EQ(WStrReplaceAll(u"a", dest, sizeof(dest), u"", u"b", FALSE, FALSE), EFI_INVALID_PARAMETER);
  EXPECT_EQ(WStrReplaceAll(nullptr, dest, sizeof(dest), u"a", u"b", FALSE, FALSE), EFI_INVALID_PARAMETER);
  EXPECT_EQ(WStrReplaceAll(u"a", dest, sizeof(dest), u"a", nullptr, FALSE, FALSE), EFI_INVALID_PARAMETER);
}

}  // namespace
}  // namespace support_test
