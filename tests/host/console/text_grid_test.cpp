// The text grid: cursor, wrapping, scrolling, modes and the snapshot formats.

#include "host/console/text_grid.h"

#include <gtest/gtest.h>

namespace host::console {
namespace {

// Drives TextGrid directly, without a machine or protocol around it. Each test starts from a fresh
// 80 by 25 grid, writes or changes modes, and checks the outcome from two sides: the mode record,
// read through mode(), and the contents as rows, cells or snapshot text. The mode record belongs
// to the grid and follows each call, so the tests read it again after every step.
class TextGridTest : public ::testing::Test {
 protected:
  TextGridTest() : grid_(StandardModes(80, 25, &start_), start_) {}
  // Declared ahead of grid_ because members are initialized in this order: StandardModes writes
  // here while grid_ is being built, and a later initialization to 0 would undo that.
  unsigned start_ = 0;
  TextGrid grid_;
  const SIMPLE_TEXT_OUTPUT_MODE &mode() { return *grid_.ModeRecord(); }
};

TEST_F(TextGridTest, StartsClearWithDefaultMode) {
  // MaxMode is the number of modes, so the highest valid mode is 2.
  EXPECT_EQ(mode().MaxMode, 3);
  EXPECT_EQ(mode().Mode, 0);
  EXPECT_EQ(mode().Attribute, 0x07);
  EXPECT_EQ(mode().CursorColumn, 0);
  EXPECT_EQ(mode().CursorRow, 0);
  EXPECT_TRUE(mode().CursorVisible);
  EXPECT_EQ(grid_.Text(), "");
}

TEST_F(TextGridTest, CrLfBsMoveTheCursor) {
  grid_.Write(u"abc");
  EXPECT_EQ(mode().CursorColumn, 3);
  // Backspace moves without erasing: from column 3 to column 1, where X replaces b and c stays.
  grid_.Write(u"\b\bX");
  EXPECT_EQ(grid_.Text(), "aXc\n");
  grid_.Write(u"\r\nnext");
  EXPECT_EQ(mode().CursorRow, 1);
  EXPECT_EQ(mode().CursorColumn, 4);
  grid_.Write(u"\r\b\b");  // BS stops at column 0
  EXPECT_EQ(mode().CursorColumn, 0);
  grid_.Write(u"\n");  // LF keeps the column
  // The line feed left column 0 of row 2. The z ends at column 3, so after the next line feed w
  // lands at column 3 of row 3.
  grid_.Write(u"  z");
  grid_.Write(u"\nw");
  EXPECT_EQ(grid_.Text(), "aXc\nnext\n  z\n   w\n");
  EXPECT_EQ(grid_.Transcript(), u"abc\b\bX\r\nnext\r\b\b\n  z\nw");
}

TEST_F(TextGridTest, WrapsAtTheLastColumn) {
  std::u16string line(80, u'x');
  grid_.Write(line.c_str());
  // The wrap happens with the 80th character, not when an 81st arrives.
  EXPECT_EQ(mode().CursorColumn, 0);
  EXPECT_EQ(mode().CursorRow, 1);
  grid_.Write(u"y");
  EXPECT_EQ(grid_.Screen()[1].substr(0, 2), u"y ");
}

TEST_F(TextGridTest, BottomRightCellScrolls) {
  grid_.Write(u"top");
  ASSERT_EQ(grid_.SetCursor(79, 24), EFI_SUCCESS);
  ASSERT_EQ(grid_.SetAttribute(0x1e), EFI_SUCCESS);
  // Z is stored first, then the cursor wraps past the last row and the screen scrolls, which
  // carries Z up to row 23.
  grid_.Write(u"Z");
  EXPECT_EQ(mode().CursorColumn, 0);
  EXPECT_EQ(mode().CursorRow, 24);
  const auto screen = grid_.Screen();
  EXPECT_EQ(screen[0], std::u16string(80, u' '));  // "top" scrolled away
  EXPECT_EQ(screen[23][79], u'Z');
  EXPECT_EQ(grid_.At(79, 23).Attribute, 0x1e);
  // The new bottom row is blank in the current attribute.
  EXPECT_EQ(grid_.At(0, 24).Attribute, 0x1e);
  EXPECT_EQ(screen[24], std::u16string(80, u' '));
}

TEST_F(TextGridTest, LineFeedOnLastRowScrolls) {
  // The 25 lines end in A to Y. Only the last line feed, on row 24, scrolls: A is lost, B moves to
  // row 0, and Y to row 23.
  for (int i = 0; i < 25; ++i) grid_.Write((u"line" + std::u16string(1, u'A' + i) + u"\r\n").c_str());
  EXPECT_EQ(mode().CursorRow, 24);
  EXPECT_EQ(grid_.Screen()[0].substr(0, 5), u"lineB");
  EXPECT_EQ(grid_.Screen()[23].substr(0, 5), u"lineY");
}

TEST_F(TextGridTest, CursorPositionOutsideIsRefused) {
  struct Case { UINTN Column, Row; EFI_STATUS Expected; };
  const Case cases[] = {
      {0, 0, EFI_SUCCESS}, {79, 24, EFI_SUCCESS}, {80, 0, EFI_UNSUPPORTED},
      {0, 25, EFI_UNSUPPORTED}, {~UINTN(0), 3, EFI_UNSUPPORTED},
  };
  for (const Case &c : cases) {
    // Put back on each round, so that a refused move can be seen to leave the cursor alone.
    ASSERT_EQ(grid_.SetCursor(5, 6), EFI_SUCCESS);
    EXPECT_EQ(grid_.SetCursor(c.Column, c.Row), c.Expected) << c.Column << "," << c.Row;
    if (c.Expected != EFI_SUCCESS) {
      EXPECT_EQ(mode().CursorColumn, 5);
      EXPECT_EQ(mode().CursorRow, 6);
    }
  }
}

TEST_F(TextGridTest, ModesQuerySetAndClear) {
  struct Case { UINTN Mode; UINTN Columns, Rows; };
  for (const Case &c : {Case{0, 80, 25}, Case{1, 80, 50}, Case{2, 100, 31}}) {
    UINTN columns = 0, rows = 0;
    ASSERT_EQ(grid_.QueryMode(c.Mode, &columns, &rows), EFI_SUCCESS);
    EXPECT_EQ(columns, c.Columns);
    EXPECT_EQ(rows, c.Rows);
  }
  UINTN columns = 0, rows = 0;
  EXPECT_EQ(grid_.QueryMode(3, &columns, &rows), EFI_UNSUPPORTED);
  EXPECT_EQ(grid_.SetMode(3), EFI_UNSUPPORTED);

  ASSERT_EQ(grid_.SetAttribute(0x4f), EFI_SUCCESS);
  grid_.Write(u"text");
  ASSERT_EQ(grid_.SetMode(2), EFI_SUCCESS);
  EXPECT_EQ(mode().Mode, 2);
  EXPECT_EQ(grid_.Columns(), 100u);
  EXPECT_EQ(grid_.Rows(), 31u);
  EXPECT_EQ(mode().CursorColumn, 0);
  EXPECT_EQ(grid_.At(99, 30).Attribute, 0x4f);  // cleared in the current attribute
  // Column 99 and row 30 exist just in mode 2, so this shows that the bounds follow the mode.
  EXPECT_EQ(grid_.SetCursor(99, 30), EFI_SUCCESS);
}

TEST(TextGridModes, StartSizeNotInTheListIsAdded) {
  // A value outside the list, so a start index left unwritten would show.
  unsigned start = 9;
  auto modes = StandardModes(132, 43, &start);
  ASSERT_EQ(modes.size(), 4u);
  EXPECT_EQ(start, 3u);
  EXPECT_EQ(modes[3], (TextModeSize{132, 43}));
  // 80 by 50 is already mode 1, so its index is returned.
  StandardModes(80, 50, &start);
  EXPECT_EQ(start, 1u);
}

TEST_F(TextGridTest, AttributeBitsAboveSevenAreRefused) {
  EXPECT_EQ(grid_.SetAttribute(0x7f), EFI_SUCCESS);
  EXPECT_EQ(grid_.SetAttribute(0x80), EFI_UNSUPPORTED);
  // The low byte alone would be a valid 0x07, so the check must look at the full value before it
  // is narrowed.
  EXPECT_EQ(grid_.SetAttribute(0x107), EFI_UNSUPPORTED);
  EXPECT_EQ(mode().Attribute, 0x7f);
}

TEST_F(TextGridTest, ClearUsesCurrentAttributeAndHomesTheCursor) {
  grid_.Write(u"abc\r\ndef");
  ASSERT_EQ(grid_.SetAttribute(0x17), EFI_SUCCESS);
  grid_.Clear();
  EXPECT_EQ(mode().CursorColumn, 0);
  EXPECT_EQ(mode().CursorRow, 0);
  EXPECT_EQ(grid_.At(40, 12).Attribute, 0x17);
  // The text form ignores colour: a screen of blue blanks is still empty.
  EXPECT_EQ(grid_.Text(), "");
}

TEST_F(TextGridTest, DisplayableCharacters) {
  EXPECT_TRUE(TextGrid::Displayable(u'a'));
  EXPECT_TRUE(TextGrid::Displayable(u'\r'));
  EXPECT_TRUE(TextGrid::Displayable(BOXDRAW_HORIZONTAL));
  EXPECT_FALSE(TextGrid::Displayable(0x07));
  // Half of a surrogate pair is no character by itself.
  EXPECT_FALSE(TextGrid::Displayable(0xd800));
  EXPECT_FALSE(TextGrid::Displayable(0xffff));
}

TEST_F(TextGridTest, SnapshotWithAttributes) {
  // Attribute lines appear only for a row that has a colour other than 0x07, here the second: hi
  // in 0x1e, the rest in 0x07. An empty row inside the text keeps its place as a bare bar.
  grid_.Write(u"plain\r\n");
  ASSERT_EQ(grid_.SetAttribute(EFI_TEXT_ATTR(EFI_YELLOW, EFI_BLUE)), EFI_SUCCESS);
  grid_.Write(u"hi");
  ASSERT_EQ(grid_.SetAttribute(0x07), EFI_SUCCESS);
  grid_.Write(u" there\r\n\r\n");
  grid_.Write(u"\u00e9");
  EXPECT_EQ(grid_.TextWithAttributes(),
            "| plain\n"
            "| hi there\n"
            "f ee777777\n"
            "b 11000000\n"
            "|\n"
            "| \xc3\xa9\n");
  EXPECT_EQ(grid_.Text(), "plain\nhi there\n\n\xc3\xa9\n");
}

}  // namespace
}  // namespace host::console
