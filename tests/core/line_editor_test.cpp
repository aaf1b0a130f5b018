// The console line editor, driven by key scripts on the host console.

#include "core/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/console_logger.h"
#include "tests/core/editor_fixture.h"

namespace editor_test {
namespace {

// Runs scripted key presses through the line editor and compares what comes back with what the
// screen shows. Read queues a key script on the host console, calls ConsoleInReadLine with a
// buffer of a chosen size, and returns the status, text and byte count. The edit mode and the
// history live in ShellCoreState and outlive a read, so tests that loop over cases put them back
// first. Derived fixtures add a small directory tree for Tab completion and a screen log for
// scrolling back. Tests that need snapshots from the middle of a script call the editor directly.
struct ReadResult {
  EFI_STATUS Status;
  std::u16string Line;
  UINTN Size;
};

class LineEditorTest : public EditorFixture {
 protected:
  // Types the keys (key-script form) into one read with a buffer of Bytes
  // (0: the screen's cells, as the prompt asks).
  ReadResult Read(const std::string &keys, UINTN Bytes = 0) {
    // Two bytes for each cell of the current mode: a 20 x 6 screen gives 240 bytes, which is room
    // for 120 characters.
    if (Bytes == 0) {
      EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = LibSystemTable->ConOut;
      UINTN columns = 0, rows = 0;
      out->QueryMode(out, (UINTN)out->Mode->Mode, &columns, &rows);
      Bytes = columns * rows * 2;
    }
    // One cell more than the editor is told about, so that buffer[size / 2] stays in range even if
    // the whole size comes back used. The '#' filler makes a missing terminator show up as a
    // mismatch.
    std::vector<CHAR16> buffer(Bytes / 2 + 1, u'#');
    Console->QueueKeys(keys);
    // The size goes in as the buffer's capacity in bytes and comes out as the bytes of text, so a
    // copy is passed and Bytes keeps its value.
    UINTN size = Bytes;
    EFI_STATUS status = ConsoleInReadLine(nullptr, &size, buffer.data());
    std::u16string line;
    // The buffer is read only after success; on an error the line stays empty and the caller looks
    // at Status and Size.
    if (!EFI_ERROR(status)) {
      line.assign(buffer.data(), size / 2);
      EXPECT_EQ(buffer[size / 2], 0) << "line not terminated";
    }
    return {status, line, size};
  }

  void Prompt() { Print(u"> "); }
  // Clears the screen before the prompt, so that a case in a loop does not start below the rows of
  // the case before it.
  void FreshPrompt() {
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = LibSystemTable->ConOut;
    out->ClearScreen(out);
    Prompt();
  }
};

TEST_F(LineEditorTest, TypedLineComesBackAndJoinsTheHistory) {
  Print(u"Shell> ");
  ReadResult r = Read("dir fs0:\n");
  EXPECT_EQ(r.Status, EFI_SUCCESS);
  EXPECT_EQ(r.Line, u"dir fs0:");
  // Eight characters of two bytes each; the terminator is not counted.
  EXPECT_EQ(r.Size, 16u);
  EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"Shell> dir fs0:"}));
  // Cursor() gives the column first, then the row: Enter has moved to the start of the row below
  // the line.
  EXPECT_EQ(Cursor(), (std::pair<UINTN, UINTN>{0, 1}));
  EXPECT_EQ(History(), (std::vector<std::u16string>{u"dir fs0:"}));

  // An empty line is not remembered.
  EXPECT_EQ(Read("\n").Line, u"");
  EXPECT_EQ(History().size(), 1u);
}

TEST_F(LineEditorTest, SmallBuffers) {
  EFI_STATUS status;
  // Three bytes cannot hold a character and its terminator. The call fails before it needs any
  // key, which is why none is queued, and reports the minimum of four bytes through size.
  UINTN size = 3;
  CHAR16 buffer[4] = {};
  status = ConsoleInReadLine(nullptr, &size, buffer);
  EXPECT_EQ(status, EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 4u);

  // Four bytes hold one character and its terminator.
  ReadResult r = Read("ab\n", 4);
  EXPECT_EQ(r.Status, EFI_SUCCESS);
  // The "b" finds no room and is dropped; Enter still ends the read normally.
  EXPECT_EQ(r.Line, u"a");
}

// Steps on a 20 x 6 screen wrap at the row ends: back from (0, 2) gives (19, 1), and forward from
// (19, 2) gives (0, 3). At the corners the row is held: back from (0, 0) gives (19, 0), and
// forward from (19, 5) gives (0, 5), since the screen would scroll there instead of gaining a row.
TEST_F(LineEditorTest, CursorSteps) {
  struct Case {
    UINTN Column, Row;
    bool Forward;
    UINTN WantColumn, WantRow;
  };
  const Case cases[] = {
      {5, 2, false, 4, 2}, {0, 2, false, 19, 1}, {0, 0, false, 19, 0},
      {5, 2, true, 6, 2},  {19, 2, true, 0, 3},  {19, 5, true, 0, 5},
  };
  for (const Case &c : cases) {
    UINTN column = c.Column, row = c.Row;
    if (c.Forward)
      CursorStepForward(20, 6, &column, &row);
    else
      CursorStepBack(20, &column, &row);
    EXPECT_EQ(column, c.WantColumn) << c.Column << "," << c.Row << (c.Forward ? " forward" : " back");
    EXPECT_EQ(row, c.WantRow) << c.Column << "," << c.Row << (c.Forward ? " forward" : " back");
  }
}

TEST_F(LineEditorTest, EditingKeys) {
  struct Case {
    const char *Keys;
    const char16_t *Line;
  };
  // The {Ins} case in steps: two Lefts put the cursor on "b", overwriting replaces "b" and "c"
  // with X and Y, Z then extends the line, and the second {Ins} returns to inserting before "!",
  // which gives "aXYZ!". Moves and deletions past either end of the line leave it as it is.
  const Case cases[] = {
      {"abc{Left}X\n", u"abXc"},
      {"abc{Home}X\n", u"Xabc"},
      {"abc{Home}{Right}{End}d\n", u"abcd"},
      {"abc{Left}{Bs}\n", u"ac"},
      {"abc{Home}{Bs}\n", u"abc"},
      {"abc{Home}{Del}\n", u"bc"},
      {"abc{Del}\n", u"abc"},  // nothing under the cursor
      {"{Bs}{Del}x\n", u"x"},
      {"abc{Left}{Left}{Ins}XYZ{Ins}!\n", u"aXYZ!"},
      {"abc{Right}{Right}d\n", u"abcd"},
      {"ab{Home}{Left}c\n", u"cab"},
      {"ab{Ctrl-A}{F1}c\n", u"abc"},  // control characters and other keys are ignored
      {"abc{Esc}de\n", u"de"},
  };
  for (const Case &c : cases) {
    // {Ins} changes a mode that is kept between reads, so each case starts from inserting,
    // whatever the one before it did.
    ShellCoreState.InsertMode = TRUE;
    EXPECT_EQ(Read(c.Keys).Line, c.Line) << c.Keys;
  }
}

// Deleting "a" leaves "bcd", and the backspace at the end leaves "bc". The row check shows that
// the cells the shorter text no longer covers were blanked too.
TEST_F(LineEditorTest, DeleteAndBackspaceRedrawTheRest) {
  Prompt();
  EXPECT_EQ(Read("abcd{Home}{Del}{End}{Bs}\n").Line, u"bc");
  EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"> bc"}));
}

TEST_F(LineEditorTest, InsertModeOutlivesTheRead) {
  EXPECT_EQ(Read("abc{Ins}\n").Line, u"abc");
  EXPECT_FALSE(ShellCoreState.InsertMode);
  // {Up} brings back "abc" and the mode is still overwrite, so X and Y replace "a" and "b".
  // Inserting would have given "XYabc".
  EXPECT_EQ(Read("{Up}{Home}XY\n").Line, u"XYc");
}

TEST_F(LineEditorTest, EditingInTheMiddleOfAWrappedLine) {
  UseConsole(20, 6);
  Prompt();
  // 30 characters: 18 on the prompt's row, 12 below.
  ReadResult r = Read(
      "abcdefghijklmnopqrstuvwxyz0123"
      "{Home}{Right}{Right}{Right}{Right}{Right}{Right}{Right}{Right}{Right}{Right}"
      "{Right}{Right}{Right}{Right}{Right}{Right}{Right}{Right}{Right}{Right}XY"
      "{Left}{Left}{Left}{Left}{Left}-\n");
  // Twenty Rights stop after "t", where XY goes in. Five Lefts from position 22 lead to position
  // 17, between "q" and "r". With the prompt's two cells that is a move from column 4 of the
  // second row to column 19 of the first, so the steps cross the row boundary.
  EXPECT_EQ(r.Line, u"abcdefghijklmnopq-rstXYuvwxyz0123");
  EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"> abcdefghijklmnopq-", u"rstXYuvwxyz0123"}));
  // Enter goes below the last row of the whole line, not just below the cursor, which was still in
  // its middle.
  EXPECT_EQ(Cursor(), (std::pair<UINTN, UINTN>{0, 2}));
}

TEST_F(LineEditorTest, WrappedLineOnTheLastRowScrollsWithTheCursor) {
  UseConsole(20, 6);
  // Five lines put the prompt on the last of the six rows, so the text can wrap only by scrolling.
  Print(u"l1\r\nl2\r\nl3\r\nl4\r\nl5\r\n> ");
  ReadResult r = Read("abcdefghijklmnopqrstuvwxyz0123{Home}X{End}!\n");
  EXPECT_EQ(r.Line, u"Xabcdefghijklmnopqrstuvwxyz0123!");
  // The wrap scrolls one row and Enter another, so l1 and l2 are gone. The start of the line moves
  // up with the first scroll; if the editor did not follow it, {Home}X would be drawn on the wrong
  // row.
  EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"l3", u"l4", u"l5", u"> Xabcdefghijklmnopq", u"rstuvwxyz0123!"}));
}

TEST_F(LineEditorTest, FullLine) {
  // 20 x 6 with the prompt at column 2: 5 rows less the prompt, one cell for the terminator.
  const std::string full(97, 'a');
  struct Case {
    const char *Name;
    std::string Keys;
    std::u16string Line;
    bool InsertAfter;
  };
  // Inserting into a full line drops the key wherever the cursor is. Overwriting in the middle
  // still works, because it does not make the line longer; overwriting at the end would, so that
  // key is dropped as well.
  const Case cases[] = {
      {"insert at the end", full + "b\n", std::u16string(97, u'a'), true},
      {"insert in the middle", full + "{Home}b\n", std::u16string(97, u'a'), true},
      {"overwrite at the end", full + "{Ins}c\n", std::u16string(97, u'a'), false},
      {"overwrite in the middle", full + "{Ins}{Home}X\n", u"X" + std::u16string(96, u'a'), false},
  };
  UseConsole(20, 6);
  for (const Case &c : cases) {
    ShellCoreState.InsertMode = TRUE;
    FreshPrompt();
    // 240 bytes would hold 119 characters and a terminator, so the limit of 97 comes from the
    // screen and not from the buffer.
    EXPECT_EQ(Read(c.Keys, 240).Line, c.Line) << c.Name;
    EXPECT_EQ(ShellCoreState.InsertMode, c.InsertAfter ? TRUE : FALSE) << c.Name;
  }
  // The screen still holds the last case. The first row takes the prompt and 18 characters, the
  // next three rows 20 each, and the fifth the remaining 97 - 18 - 60 = 19.
  std::vector<std::u16string> rows = Rows();
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], u"> X" + std::u16string(17, u'a'));
  EXPECT_EQ(rows[4], std::u16string(19, u'a'));
}

TEST_F(LineEditorTest, HistoryUpAndDown) {
  struct Case {
    const char *Keys;
    const char16_t *Line;
  };
  // With nothing recalled yet, {Up} starts at the newest entry and {Down} at the oldest. Both wrap
  // around: a third {Up} is back at "two", and {Up}{Down} goes from "two" past the end to "one".
  // Text typed before a recall is replaced, and a recalled line can be edited.
  const Case cases[] = {
      {"{Up}\n", u"two"},           {"{Up}{Up}\n", u"one"},       {"{Up}{Up}{Up}\n", u"two"},
      {"{Down}\n", u"one"},         {"{Down}{Down}\n", u"two"},   {"{Down}{Down}{Down}\n", u"one"},
      {"{Up}{Down}\n", u"one"},     {"typing{Up}\n", u"two"},     {"{Up}{Bs}o\n", u"two"},
  };
  for (const Case &c : cases) {
    // Each read adds its own line to the history, so the list is rebuilt for every case.
    BufferEntriesRelease(&ShellCoreState.History);
    HistoryPush(u"one");
    HistoryPush(u"two");
    EXPECT_EQ(Read(c.Keys).Line, c.Line) << c.Keys;
    EXPECT_EQ(History().back(), c.Line) << c.Keys;
  }
}

TEST_F(LineEditorTest, UpOnAnEmptyHistoryDoesNothing) {
  EXPECT_EQ(Read("{Up}{Down}x\n").Line, u"x");
}

TEST_F(LineEditorTest, RecallBlanksTheLongerLine) {
  UseConsole(20, 6);
  HistoryPush(u"short");
  HistoryPush(u"a line long enough to wrap");
  Prompt();
  // The first {Up} recalls 26 characters, 18 on the prompt's row and 8 on the next. The second
  // must blank the rest of both rows, or parts of the long line would stay behind "short".
  EXPECT_EQ(Read("{Up}{Up}\n").Line, u"short");
  EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"> short"}));
}

TEST_F(LineEditorTest, EscBlanksEveryRowOfAWrappedLine) {
  UseConsole(20, 6);
  Prompt();
  // 45 characters fill 18 cells of the first row, 20 of the second and 7 of the third. {Snap}
  // takes the screen after {Esc} and before "ok", where only the prompt may be left.
  Console->QueueKeys(std::string(45, 'x') + "{Esc}{Snap}ok\n");
  std::vector<CHAR16> buffer(120);
  UINTN size = 240;
  ASSERT_EQ(ConsoleInReadLine(nullptr, &size, buffer.data()), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(buffer.data(), size / 2), u"ok");
  ASSERT_EQ(Console->Snapshots().size(), 1u);
  EXPECT_EQ(Console->Snapshots()[0], ">\n");
  EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"> ok"}));
}

TEST_F(LineEditorTest, HistoryListPausesOncePerScreen) {
  for (int i = 1; i <= 30; ++i) HistoryPush(u"cmd" + Widen(std::to_string(i)));
  Prompt();
  // Drops the prompt's output, so the searches below see only what this read printed.
  Console->ClearTranscript();
  ReadResult r = Read("abc{F7}\n");
  EXPECT_EQ(r.Status, EFI_SUCCESS);
  // {F7} ends the read with an empty line: the typed "abc" is given up and the history does not
  // grow.
  EXPECT_EQ(r.Line, u"");
  EXPECT_EQ(r.Size, 0u);
  EXPECT_EQ(History().size(), 30u);
  // The script's only Enter was used up by the pause, so the read returned after the list without
  // waiting for another key.
  EXPECT_TRUE(Console->ScriptDone());

  std::u16string out = Console->Transcript();
  size_t pause = out.find(u"Press ENTER to continue:");
  ASSERT_NE(pause, std::u16string::npos);
  // The search starts one character further on, so it can find only a second pause.
  EXPECT_EQ(out.find(u"Press ENTER to continue:", pause + 1), std::u16string::npos);
  EXPECT_NE(out.find(u" 1. cmd1\r\n"), std::u16string::npos);
  EXPECT_LT(out.find(u"24. cmd24\r\n"), pause);
  EXPECT_GT(out.find(u"25. cmd25\r\n"), pause);
  EXPECT_NE(out.find(u"30. cmd30\r\n"), std::u16string::npos);
}

class CompletionTest : public LineEditorTest {
 protected:
  // The base fixture runs first because it prepares Folder. In byte order the names are "My Dir",
  // "bar", "fold", "foo.txt", "food", "sub": capitals come before small letters, and "." before
  // "d".
  void SetUp() override {
    LineEditorTest::SetUp();
    for (const char *dir : {"bar", "fold", "My Dir", "sub"}) std::filesystem::create_directories(Folder / dir);
    WriteHostFile("foo.txt", "x");
    WriteHostFile("food", "x");
    WriteHostFile("sub/inner.txt", "x");
  }
};

TEST_F(CompletionTest, Tab) {
  struct Case {
    const char *Keys;
    const char16_t *Line;
  };
  // The stand-in lists ".", "..", then the names in byte order.
  const Case cases[] = {
      {"type fo\t\n", u"type fold"},
      {"type fo\t\t\n", u"type foo.txt"},
      {"type fo\t\t\t\n", u"type food"},
      {"type fo\t\t\t\t\n", u"type fold"},
      {"type FO\t\n", u"type fold"},
      {"cd \t\n", u"cd \"My Dir\""},
      {"cd \t\t\n", u"cd bar"},
      {"cd \t\t\t\t\n", u"cd sub"},
      {"cd \t\t\t\t\t\n", u"cd \"My Dir\""},
      {"  CD f\t\n", u"  CD fold"},
      {"type sub\\i\t\n", u"type sub\\inner.txt"},
      {"type fs0:\\fo\t\n", u"type fs0:\\fold"},
      {"type zz\t\n", u"type zz"},
      {"type fo\tx\n", u"type foldx"},
      {"type fo\t{Left}\t\n", u"type fold"},
      {"type fo{Home}\tX\n", u"type foldX"},
      {"type fo\t{Bs}\t\n", u"type fold"},
      {"type foo.txt and more\t\n", u"type foo.txt and more"},
  };
  for (const Case &c : cases) EXPECT_EQ(Read(c.Keys).Line, c.Line) << c.Keys;
  // The first case typed only "fo"; the current directory was put in front and "*" added before
  // the search.
  EXPECT_EQ(FindPatterns.front(), u"fs0:\\fo*");
  // Checked after all the cases, so a handle left open by any one of the searches would show here.
  EXPECT_EQ(State->OpenHandles, 0);
}

TEST_F(CompletionTest, PatternFollowsTheCurrentDirectory) {
  EXPECT_EQ(Read("type \\fo\t\n").Line, u"type \\fold");
  EXPECT_EQ(FindPatterns.back(), u"fs0:\\fo*");
  State->Cwd = u"fs0:\\sub\\";
  EXPECT_EQ(Read("type in\t\n").Line, u"type inner.txt");
  // A relative name is searched in the new current directory, while the line keeps the short form
  // the user typed.
  EXPECT_EQ(FindPatterns.back(), u"fs0:\\sub\\in*");
}

TEST_F(CompletionTest, NoCurrentDirectoryCompletesNothing) {
  NoCurrentDir = true;
  EXPECT_EQ(Read("type fo\t\n").Line, u"type fo");
  // With no directory to put in front, the bare pattern is searched; it finds nothing and the line
  // stays as typed.
  EXPECT_EQ(FindPatterns.back(), u"fo*");
}

TEST_F(CompletionTest, CandidateIsCutToTheLine) {
  // 20 x 6 behind "> ": 97 characters at most.
  struct Case {
    size_t Filler;
    const char16_t *Name;
  };
  // "type ", the filler and a blank take 93, 94 or 95 of the 97 characters, which leaves 4, 3 or 2
  // for the name "fold".
  const Case cases[] = {{87, u"fold"}, {88, u"fol"}, {89, u"fo"}};
  UseConsole(20, 6);
  for (const Case &c : cases) {
    FreshPrompt();
    ReadResult r = Read("type " + std::string(c.Filler, 'z') + " fo\t\n", 240);
    EXPECT_EQ(r.Line, u"type " + std::u16string(c.Filler, u'z') + u" " + c.Name) << c.Filler;
  }
}

TEST_F(CompletionTest, QuotedNameOnScreen) {
  Prompt();
  EXPECT_EQ(Read("cd M\t\n").Line, u"cd \"My Dir\"");
  // The opening quote goes where "M" stood, so the word must be redrawn from its start and not
  // just extended.
  EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"> cd \"My Dir\""}));
}

class ScrollBackTest : public LineEditorTest {
 protected:
  void SetUp() override {
    LineEditorTest::SetUp();
    UseConsole(20, 6);
    // Installed after UseConsole, so the log is set up on the 20 x 6 screen.
    ASSERT_EQ(ScreenLogInstall(3, &ShellCoreState.Log), EFI_SUCCESS);
  }
  void TearDown() override {
    // TearDown runs even when SetUp stopped at a failed assertion, so there may be no log. The log
    // is removed before its memory is released, and the pointer is cleared so that nothing later
    // uses it.
    if (ShellCoreState.Log != nullptr) {
      EXPECT_EQ(ScreenLogRemove(ShellCoreState.Log), EFI_SUCCESS);
      PoolRelease(ShellCoreState.Log);
      ShellCoreState.Log = nullptr;
    }
    LineEditorTest::TearDown();
  }
};

TEST_F(ScrollBackTest, PgUpThenALetterShowsTheLiveScreenFirst) {
  for (int i = 1; i <= 12; ++i) Print(u"line" + Widen(std::to_string(i)) + u"\r\n");
  Prompt();
  // Twelve lines and the prompt make 13 rows, of which the last six, from line8 on, are visible.
  // The snapshots are taken while scrolled back, after a letter, and after a {PgUp}{PgDn} pair.
  Console->QueueKeys("{PgUp}{Snap}x{Snap}{PgUp}{PgDn}{Snap}\n");
  std::vector<CHAR16> buffer(120);
  UINTN size = 240;
  ASSERT_EQ(ConsoleInReadLine(nullptr, &size, buffer.data()), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(buffer.data(), size / 2), u"x");
  ASSERT_EQ(Console->Snapshots().size(), 3u);
  EXPECT_EQ(Console->Snapshots()[0].substr(0, 7), "line5\nl");  // three rows older
  // The letter first brings the live screen back and is then typed at the prompt, so it is not
  // lost.
  EXPECT_EQ(Console->Snapshots()[1], "line8\nline9\nline10\nline11\nline12\n> x\n");
  EXPECT_EQ(Console->Snapshots()[2], Console->Snapshots()[1]);
}

}  // namespace
}  // namespace editor_test
