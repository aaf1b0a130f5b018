// The console logger: history, scroll-back, page break, halt, -noconsoleout.

#include "core/console_logger.h"

#include <memory>
#include <string>

#include "core/entry.h"
#include "host/console/console.h"
#include "strings/core_strings.h"
#include "tests/common/text.h"
#include "tests/core/core_fixture.h"
#include "utility/hii.h"

namespace core_test {
namespace {

// A screen log is put in front of a simulated console, and text written through Out is checked in
// three places: the log's row history, its view and cursor positions, and what the console behind
// it shows. The console must exist before the log is installed, and the log must be removed before
// the console goes. RealOut keeps the console's own output protocol, for comparison and to check
// that it is put back. A test that removes the log itself sets Log to null, so that TearDown does
// not remove it twice.
EFI_STATUS EFIAPI RefusingOutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, const CHAR16 *) { return EFI_DEVICE_ERROR; }

class ConsoleLoggerTest : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    Console = host::Console::Install(Options);
    ShellCoreState.HiiHandle = HiiPackageListRegister(&ShellCorePackageGuid, ImageHandle, CoreStringPackageData, nullptr);
    // Read before the install below, which replaces ConOut with the log's own protocol.
    RealOut = host::SystemTable()->ConOut;
    // Three screens of 25 rows give the 75 history rows the tests count on.
    ASSERT_EQ(ScreenLogInstall(3, &Log), EFI_SUCCESS);
    Out = &Log->Output;
  }

  void TearDown() override {
    if (Log != nullptr) {
      EXPECT_EQ(ScreenLogRemove(Log), EFI_SUCCESS);
      // ScreenLogRemove only takes the log out of the way; the memory stays the caller's to
      // release.
      PoolRelease(Log);
    }
    if (ShellCoreState.HiiHandle != nullptr) {
      EXPECT_EQ(HiiPackageListUnregister(ShellCoreState.HiiHandle), EFI_SUCCESS);
    }
    Console.reset();
    CoreFixture::TearDown();
  }

  EFI_STATUS Write(const std::u16string &text) { return Out->OutputString(Out, text.c_str()); }

  void Lines(int first, int last) {
    for (int i = first; i <= last; ++i) {
      std::string line = "line " + std::to_string(i) + "\r\n";
      ASSERT_EQ(Write(test_text::Widen(line)), EFI_SUCCESS);
    }
  }

  // A row takes Columns + 2 units, 82 on this console, and the copy ends at the row's first zero.
  std::u16string HistoryRow(UINTN row) const { return std::u16string(Log->Text + row * (Log->Columns + 2)); }

  std::string TopRow() const {
    std::string screen = Console->ScreenUtf8();
    return screen.substr(0, screen.find('\n'));
  }

  host::ConsoleOptions Options;
  std::unique_ptr<host::Console> Console;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *RealOut = nullptr;
  ScreenLog *Log = nullptr;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = nullptr;
};

TEST_F(ConsoleLoggerTest, InstallStandsInFrontAndRemovePutsBack) {
  EFI_SYSTEM_TABLE *table = host::SystemTable();
  EXPECT_EQ(table->ConOut, Out);
  EXPECT_EQ(table->ConsoleOutHandle, ImageHandle);
  // The system table's header carries a checksum, which has to be worked out again whenever ConOut
  // changes.
  EXPECT_TRUE(host::SystemTableCrcValid());
  EXPECT_EQ(Log->Signature, ScreenLogSignature);
  // 82 units in each of 75 rows at two bytes a unit, 12300 bytes; the attributes have no extra
  // columns.
  EXPECT_EQ(Log->TextBytes, 82u * 75u * 2u);
  EXPECT_EQ(Log->AttrBytes, 80u * 75u * 4u);
  // Its own mode record, kept equal to the console's.
  EXPECT_NE(Out->Mode, RealOut->Mode);
  ASSERT_EQ(Write(u"abc"), EFI_SUCCESS);
  EXPECT_EQ(Out->Mode->CursorColumn, RealOut->Mode->CursorColumn);
  EXPECT_EQ(Out->Mode->CursorColumn, 3);

  ASSERT_EQ(ScreenLogRemove(Log), EFI_SUCCESS);
  PoolRelease(Log);
  Log = nullptr;
  EXPECT_EQ(table->ConOut, RealOut);
  EXPECT_TRUE(host::SystemTableCrcValid());
}

TEST_F(ConsoleLoggerTest, RecordsTextWrapsAndKeepsNewestRows) {
  // The backspace puts c over b, and the carriage return puts X over a, leaving Xc.
  ASSERT_EQ(Write(u"ab\bc\rX"), EFI_SUCCESS);
  EXPECT_EQ(HistoryRow(0), u"Xc");
  // A line of exactly the width wraps, so CR LF after it opens a second row.
  std::u16string full(80, u'w');
  ASSERT_EQ(Write(u"\r\n" + full + u"\r\nnext"), EFI_SUCCESS);
  EXPECT_EQ(HistoryRow(1), full);
  EXPECT_EQ(HistoryRow(2), u"");
  EXPECT_EQ(HistoryRow(3), u"next");

  Lines(1, 100);
  // 75 rows kept; the cursor sits on the last one, the oldest rows dropped.
  EXPECT_EQ(Log->Shadow.CursorRow, 74);
  EXPECT_EQ(Log->LiveTop, 50u);
  EXPECT_EQ(HistoryRow(73).substr(0, 8), u"line 100");
  EXPECT_EQ(HistoryRow(0).substr(0, 7), u"line 27");
}

TEST_F(ConsoleLoggerTest, ScrollBackAndForth) {
  // A fresh screen has nothing above it.
  EXPECT_EQ(ScreenLogScroll(FALSE, Log), EFI_SUCCESS);
  EXPECT_EQ(Log->ViewTop, 0u);
  Lines(1, 40);
  std::string live = Console->ScreenUtf8();
  // After 40 lines the cursor is in row 40, and the 25 rows that end there begin at 16.
  ASSERT_EQ(Log->LiveTop, 16u);
  ASSERT_EQ(ScreenLogScroll(FALSE, Log), EFI_SUCCESS);
  EXPECT_EQ(Log->ViewTop, 4u);
  EXPECT_EQ(TopRow(), "line 5");
  ASSERT_EQ(ScreenLogScroll(FALSE, Log), EFI_SUCCESS);
  EXPECT_EQ(Log->ViewTop, 0u);
  EXPECT_EQ(TopRow(), "line 1");
  ASSERT_EQ(ScreenLogScroll(FALSE, Log), EFI_SUCCESS);  // stops at the oldest row
  EXPECT_EQ(Log->ViewTop, 0u);
  ASSERT_EQ(ScreenLogScroll(TRUE, Log), EFI_SUCCESS);
  // The first step forward reaches 12, and this one stops at the live position, 16, instead of
  // going on to 24.
  ASSERT_EQ(ScreenLogScroll(TRUE, Log), EFI_SUCCESS);
  EXPECT_EQ(Log->ViewTop, Log->LiveTop);
  EXPECT_EQ(Console->ScreenUtf8(), live);
  EXPECT_EQ(RealOut->Mode->CursorRow, 24);
  EXPECT_EQ(RealOut->Mode->CursorColumn, 0);

  ASSERT_EQ(ScreenLogScroll(FALSE, Log), EFI_SUCCESS);
  // Returns to the live rows in one call, wherever the view stands.
  ASSERT_EQ(ScreenLogShowLive(Log), EFI_SUCCESS);
  EXPECT_EQ(Console->ScreenUtf8(), live);
  EXPECT_TRUE(RealOut->Mode->CursorVisible);
}

TEST_F(ConsoleLoggerTest, ClearKeepsOlderRowsForScrollBack) {
  Lines(1, 40);
  ASSERT_EQ(Out->ClearScreen(Out), EFI_SUCCESS);
  EXPECT_EQ(Log->Shadow.CursorRow, static_cast<INT32>(Log->LiveTop));
  // Cleared rows are filled with blanks, while a row never written reads as an empty string.
  EXPECT_EQ(HistoryRow(Log->LiveTop), std::u16string(80, u' '));
  ASSERT_EQ(Write(u"after"), EFI_SUCCESS);
  EXPECT_EQ(HistoryRow(Log->LiveTop).substr(0, 5), u"after");
  ASSERT_EQ(ScreenLogScroll(FALSE, Log), EFI_SUCCESS);
  // Twelve rows up from 16 is row 4 again: clearing blanked the live rows where they were and left
  // the older ones alone.
  EXPECT_EQ(TopRow(), "line 5");
}

TEST_F(ConsoleLoggerTest, PageBreakPromptsAfterRowsMinusOne) {
  // Queued ahead of the output, because the prompt reads its key in the middle of a write.
  Console->QueueKeys("x");
  ShellCoreState.PageBreak = TRUE;
  Lines(1, 23);
  EXPECT_FALSE(Console->ScriptDone());
  Lines(24, 24);
  EXPECT_TRUE(Console->ScriptDone());  // the prompt read its key
  EXPECT_EQ(Log->PageRows, 0u);
  // Another 24 rows before the next prompt.
  Console->QueueKeys("q");
  Lines(25, 47);
  EXPECT_FALSE(Console->ScriptDone());
  // The 24th row since the last prompt brings up the next one, and q there makes the write itself
  // fail.
  EXPECT_EQ(Write(u"line 48\r\n"), EFI_DEVICE_ERROR);
  EXPECT_FALSE(Log->OutputOn);
  EXPECT_EQ(Write(u"more\r\n"), EFI_DEVICE_ERROR);
  ShellCoreState.PageBreak = FALSE;
  // Switching page break off is not enough to resume: OutputOn stays false until it is set again.
  EXPECT_EQ(Write(u"more\r\n"), EFI_DEVICE_ERROR);
  // What the loop does before the next prompt.
  Log->OutputOn = TRUE;
  Log->PageRows = 0;
  EXPECT_EQ(Write(u"back\r\n"), EFI_SUCCESS);
}

TEST_F(ConsoleLoggerTest, WriteTheConsoleRefusesFailsWithOrWithoutPageBreak) {
  // A copy of the console's protocol with one function exchanged, so the real one stays as it was.
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL refusing = *RealOut;
  refusing.OutputString = RefusingOutputString;
  Log->RealOut = &refusing;
  for (BOOLEAN pageBreak : {FALSE, TRUE}) {
    ShellCoreState.PageBreak = pageBreak;
    EXPECT_EQ(Write(u"one\r\ntwo"), EFI_DEVICE_ERROR) << "page break " << int(pageBreak);
  }
  ShellCoreState.PageBreak = FALSE;
  // Put back before the local copy goes out of scope, as the log would otherwise keep a pointer to
  // it.
  Log->RealOut = RealOut;
  EXPECT_EQ(HistoryRow(0), u"");  // nothing refused was recorded
}

TEST_F(ConsoleLoggerTest, NoConsoleOutRefusesOutput) {
  ShellCoreState.Options = SHELL_OPT_NOCONSOLEOUT;
  Console->ClearTranscript();
  EXPECT_EQ(Write(u"hidden"), EFI_UNSUPPORTED);
  EXPECT_EQ(Out->ClearScreen(Out), EFI_UNSUPPORTED);
  EXPECT_EQ(Out->SetCursorPosition(Out, 1, 1), EFI_UNSUPPORTED);
  // Setting colours is still let through, while text, clearing and cursor moves are refused.
  EXPECT_EQ(Out->SetAttribute(Out, 0x1F), EFI_SUCCESS);
  EXPECT_EQ(RealOut->Mode->Attribute, 0x1F);
  EXPECT_TRUE(Console->Transcript().empty());
  EXPECT_EQ(HistoryRow(0), u"");
}

TEST_F(ConsoleLoggerTest, HaltWaitsForTheKeyAfterCtrlS) {
  Console->QueueKeys("{Ctrl-S}ab");
  ShellCoreState.Halt = TRUE;
  // The write first reads the waiting Ctrl-S, then takes a as the key to go on, and only then puts
  // out its text.
  ASSERT_EQ(Write(u"go"), EFI_SUCCESS);
  EXPECT_FALSE(ShellCoreState.Halt);
  EXPECT_FALSE(Console->ScriptDone());  // 'b' was left alone
  EFI_INPUT_KEY key = {};
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *in = host::SystemTable()->ConIn;
  UINTN index = 0;
  ASSERT_EQ(LibBootServices->WaitForEvent(1, &in->WaitForKey, &index), EFI_SUCCESS);
  ASSERT_EQ(in->ReadKeyStroke(in, &key), EFI_SUCCESS);
  EXPECT_EQ(key.UnicodeChar, u'b');
  EXPECT_EQ(HistoryRow(0), u"go");
}

TEST_F(ConsoleLoggerTest, PassThroughErrorsLeaveShadowAlone) {
  INT32 row = Log->Shadow.CursorRow;
  // Far outside the 80 by 25 screen, so the console refuses and the shadow cursor must not move.
  EXPECT_NE(Out->SetCursorPosition(Out, 500, 500), EFI_SUCCESS);
  EXPECT_EQ(Log->Shadow.CursorRow, row);
  UINTN columns = 0, rows = 0;
  EXPECT_EQ(Out->QueryMode(Out, 0, &columns, &rows), EFI_SUCCESS);
  EXPECT_EQ(columns, 80u);
}

TEST_F(ConsoleLoggerTest, InstallOutOfMemoryLeavesTheConsoleAlone) {
  ASSERT_EQ(ScreenLogRemove(Log), EFI_SUCCESS);
  PoolRelease(Log);
  Log = nullptr;
  // Each of the three values of n makes the install run out of memory at a different allocation.
  for (unsigned n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    host::FailAllocationAfter(n);
    // A junk value that is not null, to show that a failed install sets the pointer to null
    // itself.
    ScreenLog *log = reinterpret_cast<ScreenLog *>(1);
    EXPECT_EQ(ScreenLogInstall(3, &log), EFI_OUT_OF_RESOURCES);
    host::FailAllocationAfter(0);
    EXPECT_EQ(log, nullptr);
    EXPECT_EQ(host::SystemTable()->ConOut, RealOut);
  }
  // With the forced failure off the install works again, and TearDown has a log to remove.
  ASSERT_EQ(ScreenLogInstall(3, &Log), EFI_SUCCESS);
}

}  // namespace
}  // namespace core_test
