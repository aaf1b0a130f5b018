// Simple text output through the installed protocol: the grid, the mode
// record, and the arguments each member refuses.

#include "console_fixture.h"

namespace consoletest {
namespace {

// Tests text output the way a program meets it, by calls through the installed protocol, and
// compares the mode record with what the console object says is on its screen. SetUp starts a
// default console for each test of the fixture, so they begin with 80 by 25 blank cells in
// attribute 0x07. The lifetime tests do without the fixture, because they control when the console
// and the machine under it go away, and in which order.
class TextOutTest : public ConsoleTest {
 protected:
  void SetUp() override { Start(); }
};

TEST_F(TextOutTest, InstalledAsConsoleOutAndStandardError) {
  EXPECT_EQ(st->ConOut, console->Out());
  EXPECT_EQ(st->StdErr, console->Out());
  EXPECT_EQ(st->ConsoleOutHandle, console->OutHandle());
  EXPECT_EQ(st->StandardErrorHandle, console->OutHandle());
  // The table's checksum covers the console pointers and handles, so installing the console has to
  // compute it again after setting them.
  EXPECT_TRUE(host::SystemTableCrcValid());
  void *found = nullptr;
  ASSERT_EQ(bs->HandleProtocol(st->ConsoleOutHandle, &EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID, &found),
            EFI_SUCCESS);
  EXPECT_EQ(found, console->Out());
}

TEST_F(TextOutTest, PositionsWritesAndColours) {
  ASSERT_EQ(out->SetAttribute(out, EFI_TEXT_ATTR(EFI_YELLOW, EFI_BLUE)), EFI_SUCCESS);
  // Clearing fills with the current attribute, so the colour must be set first to get a blue
  // screen.
  ASSERT_EQ(out->ClearScreen(out), EFI_SUCCESS);
  // The call takes the column before the row, while Cells is indexed by row and then column: H is
  // at cells[1][2].
  ASSERT_EQ(out->SetCursorPosition(out, 2, 1), EFI_SUCCESS);
  Print(u"Hi");
  EXPECT_EQ(out->Mode->CursorColumn, 4);
  EXPECT_EQ(out->Mode->CursorRow, 1);
  ASSERT_EQ(out->SetAttribute(out, EFI_TEXT_ATTR(EFI_LIGHTRED, EFI_BLACK)), EFI_SUCCESS);
  EXPECT_EQ(out->Mode->Attribute, 0x0c);
  // The new colour affects just the cells written from here on; the rest of both rows stays 0x1e.
  Print(u"!\r\nok");
  const auto cells = console->Cells();
  EXPECT_EQ(cells[1][2].Char, u'H');
  EXPECT_EQ(cells[1][2].Attribute, 0x1e);
  EXPECT_EQ(cells[1][4].Char, u'!');
  EXPECT_EQ(cells[1][4].Attribute, 0x0c);
  EXPECT_EQ(cells[0][0].Attribute, 0x1e);  // cleared in blue
  EXPECT_EQ(console->ScreenUtf8(), "\n  Hi!\nok\n");
  // The whole screen is blue, so every row shows with its colours, full width.
  std::vector<std::string> lines;
  std::string attrs = console->ScreenWithAttributes();
  // The split relies on each line ending in a newline, the last one included.
  for (size_t at = 0; at < attrs.size();) {
    size_t nl = attrs.find('\n', at);
    lines.push_back(attrs.substr(at, nl - at));
    at = nl + 1;
  }
  // Each of the 25 rows takes three lines, text, foreground and background, so row r starts at
  // index 3 * r.
  ASSERT_EQ(lines.size(), 25u * 3);
  // Two blanks and Hi! fill five cells, and 75 more make up the width of 80.
  EXPECT_EQ(lines[3], "|   Hi!" + std::string(75, ' '));
  EXPECT_EQ(lines[4], "f eeeec" + std::string(75, 'e'));
  EXPECT_EQ(lines[5], "b 11110" + std::string(75, '1'));
  EXPECT_EQ(lines[6], "| ok" + std::string(78, ' '));
  EXPECT_EQ(lines[7], "f cc" + std::string(78, 'e'));
  EXPECT_EQ(lines[8], "b 00" + std::string(78, '1'));
  // Only written characters are recorded; the clear and the cursor move leave no trace.
  EXPECT_EQ(console->Transcript(), u"Hi!\r\nok");
}

TEST_F(TextOutTest, BottomRightCellScrollsAndOutsideIsRefused) {
  Print(u"first line");
  ASSERT_EQ(out->SetCursorPosition(out, 79, 24), EFI_SUCCESS);
  Print(u"X");
  EXPECT_EQ(out->Mode->CursorColumn, 0);
  EXPECT_EQ(out->Mode->CursorRow, 24);
  EXPECT_EQ(console->Screen()[0], std::u16string(80, u' '));
  // X went into row 24 and moved up when the wrap from the last column scrolled the screen.
  EXPECT_EQ(console->Screen()[23][79], u'X');

  EXPECT_EQ(out->SetCursorPosition(out, 80, 0), EFI_UNSUPPORTED);
  EXPECT_EQ(out->SetCursorPosition(out, 0, 25), EFI_UNSUPPORTED);
  // A refused move leaves the cursor where the scroll had put it.
  EXPECT_EQ(out->Mode->CursorColumn, 0);
  EXPECT_EQ(out->Mode->CursorRow, 24);
}

TEST_F(TextOutTest, ModesThroughTheProtocol) {
  EXPECT_EQ(out->Mode->MaxMode, 3);
  UINTN columns = 0, rows = 0;
  ASSERT_EQ(out->QueryMode(out, 1, &columns, &rows), EFI_SUCCESS);
  EXPECT_EQ(columns, 80u);
  EXPECT_EQ(rows, 50u);
  EXPECT_EQ(out->QueryMode(out, 3, &columns, &rows), EFI_UNSUPPORTED);
  ASSERT_EQ(out->SetMode(out, 2), EFI_SUCCESS);
  EXPECT_EQ(out->Mode->Mode, 2);
  // The screen is rows of columns, so its size is 31 and that of a row 100.
  EXPECT_EQ(console->Screen().size(), 31u);
  EXPECT_EQ(console->Screen()[0].size(), 100u);
  EXPECT_EQ(out->SetCursorPosition(out, 99, 30), EFI_SUCCESS);
  EXPECT_EQ(out->SetMode(out, 7), EFI_UNSUPPORTED);
  // A refused mode number must not disturb the mode in use.
  EXPECT_EQ(out->Mode->Mode, 2);
}

TEST_F(TextOutTest, CursorVisibilityResetAndTestString) {
  ASSERT_EQ(out->EnableCursor(out, FALSE), EFI_SUCCESS);
  EXPECT_FALSE(out->Mode->CursorVisible);
  out->SetAttribute(out, 0x4f);
  Print(u"junk");
  // Reset undoes all three changes made above: the hidden cursor, the colour and the text.
  ASSERT_EQ(out->Reset(out, FALSE), EFI_SUCCESS);
  EXPECT_TRUE(out->Mode->CursorVisible);
  EXPECT_EQ(out->Mode->Attribute, 0x07);
  EXPECT_EQ(console->ScreenUtf8(), "");
  EXPECT_EQ(out->TestString(out, u"plain \u2500 text\r\n"), EFI_SUCCESS);
  // One character that can't be shown is enough to refuse the string, here the bell. CR and LF
  // passed above.
  EXPECT_EQ(out->TestString(out, u"bell\a"), EFI_UNSUPPORTED);
}

TEST_F(TextOutTest, BadArgumentsAreRefused) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL foreign = *out;  // a copy is not the console's instance
  UINTN columns, rows;
  EXPECT_EQ(out->OutputString(out, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(out->OutputString(nullptr, u"x"), EFI_INVALID_PARAMETER);
  EXPECT_EQ(out->OutputString(&foreign, u"x"), EFI_INVALID_PARAMETER);
  EXPECT_EQ(out->TestString(out, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(out->QueryMode(out, 0, nullptr, &rows), EFI_INVALID_PARAMETER);
  EXPECT_EQ(out->QueryMode(out, 0, &columns, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(out->SetAttribute(&foreign, 7), EFI_INVALID_PARAMETER);
  // The instance is right and only the value is bad, hence a different status from the line
  // before.
  EXPECT_EQ(out->SetAttribute(out, 0x80), EFI_UNSUPPORTED);
  EXPECT_EQ(out->ClearScreen(nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(out->SetCursorPosition(nullptr, 0, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(out->EnableCursor(nullptr, TRUE), EFI_INVALID_PARAMETER);
  EXPECT_EQ(out->Reset(&foreign, TRUE), EFI_INVALID_PARAMETER);
  // None of the refused calls may have written anything, not even the x passed with a wrong
  // instance.
  EXPECT_EQ(console->ScreenUtf8(), "");
}

TEST(TextOutLifetime, DestroyingTheConsoleUninstallsIt) {
  host::PlatformStart();
  auto console = host::Console::Install({});
  // Handle and protocol pointer are fetched now, because the console object can't be asked after
  // the reset.
  EFI_HANDLE outHandle = console->OutHandle();
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = console->Out();
  console.reset();
  EFI_SYSTEM_TABLE *st = host::SystemTable();
  EXPECT_EQ(st->ConOut, nullptr);
  EXPECT_EQ(st->ConIn, nullptr);
  void *found = nullptr;
  EXPECT_NE(host::BootServices()->HandleProtocol(outHandle, &EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID,
                                                 &found),
            EFI_SUCCESS);
  // A program may still hold the old pointer. The protocol record must therefore remain callable
  // after its console is gone, and refuse the call.
  EXPECT_EQ(out->OutputString(out, u"late"), EFI_INVALID_PARAMETER);
  EXPECT_EQ(host::PlatformStop(), 0u);
}

// The reverse order: the machine stops first, while the test still owns the console object, and
// the protocol has to refuse calls from then on.
TEST(TextOutLifetime, PlatformStopReleasesTheConsole) {
  host::PlatformStart();
  auto console = host::Console::Install({});
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = console->Out();
  EXPECT_EQ(host::PlatformStop(), 0u);
  EXPECT_EQ(out->OutputString(out, u"late"), EFI_INVALID_PARAMETER);
  console.reset();  // after the machine is gone: touches nothing
  host::PlatformStart();
  console = host::Console::Install({});  // a new machine takes a new console
  EXPECT_EQ(host::SystemTable()->ConOut, console->Out());
  // Released before the stop this time, so both orders are covered within one test run.
  console.reset();
  EXPECT_EQ(host::PlatformStop(), 0u);
}

}  // namespace
}  // namespace consoletest
