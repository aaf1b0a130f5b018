// Whole editing sessions: typed keys, the screens they leave and the bytes
// that reach the file.

#include "tests/commands/debug1/edit_fixture.h"

#include <cstring>

#include "host/storage/storage.h"
#include "support/shell_status.h"
#include "utility/library.h"

namespace debug1_test {
namespace {

using EditSessionTest = EditFixture;

// The status row as the editor draws it on 80 columns.
std::string StatusLine(const std::string &position, const std::string &message, const char *mode = "INS") {
  std::string left = " " + position + "       " + message;
  left.resize(59, ' ');
  return left + "|" + mode + "|   Help: Ctrl-E";
}

// The title row: the name in its 23 columns, then the kind and the rest.
std::string TitleLine(const std::string &name, const std::string &kind, const std::string &rest) {
  std::string field = name.size() > 20 ? name.substr(0, 17) + "...   " : name + std::string(23 - name.size(), ' ');
  std::string line = "UEFI EDIT 2.0 " + field + kind + rest;
  return line.substr(0, line.find_last_not_of(' ') + 1);
}

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

TEST_F(EditSessionTest, NewFileTypedAndSavedIsUcs2WithItsMark) {
  EXPECT_EQ(Edit({u"new.txt"}, "{Snap}hi{Snap}{F2}{Snap}\n{Snap}{F3}"), SHELL_SUCCESS);
  EXPECT_EQ(HostFile("new.txt"), Bytes({0xFF, 0xFE, 0x68, 0x00, 0x69, 0x00}));
  // A new file writes nothing until it is saved.
  EXPECT_EQ(SnapRow(0, 0), TitleLine("new.txt", "     UNICODE", ""));
  EXPECT_EQ(StatusRow(0), StatusLine("1,1", "0 Lines Read"));
  EXPECT_EQ(SnapRow(1, 0), TitleLine("new.txt", "     UNICODE   ", "           Modified"));
  EXPECT_EQ(SnapRow(1, 1), "hi");
  EXPECT_EQ(StatusRow(1), StatusLine("1,3", ""));
  EXPECT_EQ(StatusRow(2), "File to Save: [new.txt]");
  EXPECT_EQ(StatusRow(3), StatusLine("1,3", "1 Lines Wrote"));
  EXPECT_EQ(SnapRow(3, 0), TitleLine("new.txt", "     UNICODE", ""));
}

TEST_F(EditSessionTest, NothingTypedWritesNothing) {
  EXPECT_EQ(Edit({u"new.txt"}, "{F3}"), SHELL_SUCCESS);
  EXPECT_FALSE(HostExists("new.txt"));
  EXPECT_EQ(Edit({}, "{Ctrl-Q}"), SHELL_SUCCESS);
  EXPECT_TRUE(HostNames().empty());
}

TEST_F(EditSessionTest, WithoutANameTheFirstFreeNewFileIsEdited) {
  WriteHostFile("NewFile0.txt", "x");
  WriteHostFile("NewFile1.txt", "y");
  EXPECT_EQ(Edit({}, "{Snap}z{Ctrl-S}\n{Ctrl-Q}"), SHELL_SUCCESS);
  EXPECT_EQ(SnapRow(0, 0).substr(0, 26), "UEFI EDIT 2.0 NewFile2.txt");
  EXPECT_EQ(HostFile("NewFile2.txt"), Bytes({0xFF, 0xFE, 'z', 0}));
}

// Loaded, saved again with F2 and Enter (a save writes even without a
// change), the bytes come back as they were; the line count tells the model.
struct RoundTrip {
  const char *Name;
  std::string Data;
  const char *LinesRead;
};

TEST_F(EditSessionTest, FilesRoundTripByteForByte) {
  std::string high;
  for (int b = 0x80; b <= 0xFF; ++b) high += static_cast<char>(b);
  const RoundTrip cases[] = {
      {"abc", "abc", "1 Lines Read"},
      {"abc CR LF", "abc\r\n", "2 Lines Read"},
      {"LF CR then A", Bytes({0x0A, 0x0D, 0x41}), "2 Lines Read"},
      {"CR CR", Bytes({0x0D, 0x0D}), "3 Lines Read"},
      {"mark only", Bytes({0xFF, 0xFE}), "0 Lines Read"},
      {"lone FF", Bytes({0xFF}), "1 Lines Read"},
      {"high bytes", high, "1 Lines Read"},
      {"mixed endings", "a\nb\rc\r\nd\n\re", "5 Lines Read"},
      {"ucs2 lines", Bytes({0xFF, 0xFE, 'a', 0, 0x0D, 0, 0x0A, 0, 0x41, 0x04}), "2 Lines Read"},
  };
  for (const RoundTrip &c : cases) {
    SCOPED_TRACE(c.Name);
    WriteHostFile("f.bin", c.Data);
    EXPECT_EQ(Edit({u"f.bin"}, "{Snap}{F2}\n{F3}"), SHELL_SUCCESS);
    EXPECT_EQ(HostFile("f.bin"), c.Data);
    EXPECT_EQ(StatusRow(SnapCount() - 1), StatusLine("1,1", c.LinesRead));
  }
  EXPECT_EQ(HostNames(), std::vector<std::string>{"f.bin"});
}

TEST_F(EditSessionTest, OddSizedUcs2IsRefused) {
  WriteHostFile("odd.txt", Bytes({0xFF, 0xFE, 0x41}));
  EXPECT_EQ(Edit({u"odd.txt"}, ""), SHELL_SUCCESS);
  EXPECT_NE(Out().find("edit: File Format Wrong\r\n"), std::string::npos);
  EXPECT_EQ(HostFile("odd.txt"), Bytes({0xFF, 0xFE, 0x41}));
}

TEST_F(EditSessionTest, EndingsOfTypedLinesFollowTheLineAbove) {
  // Enter keeps the line's own ending and gives the new line none; a line
  // without one is written with the nearest ending above it.
  WriteHostFile("e.txt", "a\nb\r\nc");
  EXPECT_EQ(Edit({u"e.txt"}, "{End}\nx{Down}\ny{Ctrl-S}\n{Ctrl-Q}"), SHELL_SUCCESS);
  EXPECT_EQ(HostFile("e.txt"), "a\nx\nb\r\ny\r\nc");
  // With no ending above, CR LF.
  WriteHostFile("e.txt", "ab");
  EXPECT_EQ(Edit({u"e.txt"}, "{Right}\n{Ctrl-S}\n{Ctrl-Q}"), SHELL_SUCCESS);
  EXPECT_EQ(HostFile("e.txt"), "a\r\nb");
}

TEST_F(EditSessionTest, FileTypeSwitchesHowTheFileIsWritten) {
  WriteHostFile("u.txt", Bytes({0xFF, 0xFE, 'h', 0, 0x41, 0x04}));
  EXPECT_EQ(Edit({u"u.txt"}, "{F9}{Snap}{F10}{Snap}{Ctrl-T}{F2}\n{F3}"), SHELL_SUCCESS);
  // UCS-2 switched to ASCII keeps only the low byte of each character.
  EXPECT_EQ(HostFile("u.txt"), "hA");
  EXPECT_EQ(SnapRow(0, 0), TitleLine("u.txt", "", "           Modified"));
  EXPECT_EQ(SnapRow(1, 0), TitleLine("u.txt", "     UNICODE   ", "           Modified"));
}

TEST_F(EditSessionTest, PageDownAndUpOnThirtyLines) {
  std::string text;
  for (int i = 1; i <= 30; ++i) text += "line " + std::to_string(i) + "\r\n";
  text.resize(text.size() - 2);
  WriteHostFile("p.txt", text);
  EXPECT_EQ(Edit({u"p.txt"}, "{PgDn}{Snap}{PgDn}{Snap}{PgUp}{Snap}{Ctrl-Q}"), SHELL_SUCCESS);
  EXPECT_EQ(StatusRow(0).substr(0, 6), " 24,1 ");
  EXPECT_EQ(SnapRow(0, 1), "line 24");  // the view scrolled with the cursor
  EXPECT_EQ(StatusRow(1).substr(0, 6), " 30,1 ");
  EXPECT_EQ(SnapRow(1, 1), "line 24");  // inside the view only the cursor moves
  EXPECT_EQ(SnapRow(1, 7), "line 30");
  EXPECT_EQ(StatusRow(2).substr(0, 5), " 7,1 ");
  EXPECT_EQ(SnapRow(2, 1), "line 1");  // the view starts no earlier than line 1
  EXPECT_EQ(SnapRow(2, 7), "line 7");
}

TEST_F(EditSessionTest, ReadOnlyFileIsShownButNotChanged) {
  WriteHostFile("ro.txt", "keep");
  std::filesystem::permissions(Folder / "ro.txt", std::filesystem::perms::owner_read);
  EXPECT_EQ(Edit({u"ro.txt"}, "{Snap}x{Snap}{Del}{Snap}\n{Snap}{Ins}{Right}{Snap}{Ctrl-K}{Snap}{Ctrl-T}{Snap}"
                              "{F2}\n{Snap}{Ctrl-Q}"),
            SHELL_SUCCESS);
  EXPECT_EQ(SnapRow(0, 0), TitleLine("ro.txt", "", "ReadOnly"));
  for (size_t snap : {1, 2, 3, 5, 6}) {
    SCOPED_TRACE(snap);
    EXPECT_EQ(StatusRow(snap).substr(11, 34), "Read Only File Can Not Be Modified");
    EXPECT_EQ(SnapRow(snap, 1), "keep");
  }
  // Insert still toggles and the cursor still moves.
  EXPECT_EQ(StatusRow(4), StatusLine("1,2", "", "OVR"));
  EXPECT_EQ(StatusRow(7).substr(11, 13), "Access Denied");
  std::filesystem::permissions(Folder / "ro.txt", std::filesystem::perms::owner_all);
  EXPECT_EQ(HostFile("ro.txt"), "keep");
}

struct SearchCase {
  const char *Name;
  std::string Text;
  std::string Keys;
  std::string After;
  const char *LastStatus;  // the message after the command, or ""
};

TEST_F(EditSessionTest, SearchAndReplace) {
  const SearchCase cases[] = {
      {"replace all grows the line", "aaa", "{Ctrl-R}a\naa\nA", "aaaaaa", ""},
      {"replace with nothing, then no further match", "xabcabc", "{F5}abc\n\nyy", "xabc",
       "Search String Not Found"},
      {"refused replacement, next match", "ab ab", "{F5}ab\nX\nnyyn", "ab X", ""},
      {"cancel", "ab", "{F5}ab\nX\nc", "ab", ""},
      {"search does not look back", "ab\r\nzz", "{Down}{F4}ab\n", "ab\r\nzz", "Search String Not Found"},
      {"search then type at the match", "x\r\nyab", "{F4}ab\nnQ", "x\r\nyQab", ""},
      {"find next skips the match at the cursor", "ab ab", "{Ctrl-F}ab\nynQ", "ab Qab", ""},
  };
  for (const SearchCase &c : cases) {
    SCOPED_TRACE(c.Name);
    WriteHostFile("s.txt", c.Text);
    EXPECT_EQ(Edit({u"s.txt"}, c.Keys + "{Snap}{F2}\n{F3}"), SHELL_SUCCESS);
    EXPECT_EQ(HostFile("s.txt"), c.After);
    if (*c.LastStatus != 0) {
      EXPECT_EQ(StatusRow(SnapCount() - 1).substr(11, std::strlen(c.LastStatus)), c.LastStatus);
    }
  }
}

TEST_F(EditSessionTest, ReplaceInAReadOnlyFileFindsButChangesNothing) {
  WriteHostFile("ro.txt", "ab");
  std::filesystem::permissions(Folder / "ro.txt", std::filesystem::perms::owner_read);
  EXPECT_EQ(Edit({u"ro.txt"}, "{Right}{F5}b\nX\ny{Snap}{Ctrl-Q}"), SHELL_SUCCESS);
  EXPECT_EQ(StatusRow(0).substr(0, 45), " 1,2       Read Only File Can Not Be Modified");
  std::filesystem::permissions(Folder / "ro.txt", std::filesystem::perms::owner_all);
  EXPECT_EQ(HostFile("ro.txt"), "ab");
}

TEST_F(EditSessionTest, CutAndPaste) {
  WriteHostFile("c.txt", "one\r\ntwo\r\nthree");
  EXPECT_EQ(Edit({u"c.txt"}, "{Ctrl-K}{Down}{Ctrl-U}{F7}{Snap}{F2}\n{F3}"), SHELL_SUCCESS);
  EXPECT_EQ(HostFile("c.txt"), "two\r\none\r\none\r\nthree");
  // The cursor stays on the same line number, on the second copy.
  EXPECT_EQ(StatusRow(0).substr(0, 5), " 2,1 ");
  // The last line cut leaves an empty one; a second cut has nothing to cut.
  WriteHostFile("x.txt", "x");
  EXPECT_EQ(Edit({u"x.txt"}, "{F6}{Snap}{F6}{Snap}{Ctrl-Q}\nn"), SHELL_SUCCESS);
  EXPECT_EQ(SnapRow(0, 1), "");
  EXPECT_EQ(StatusRow(1).substr(11, 14), "Nothing to Cut");
  EXPECT_EQ(HostFile("x.txt"), "x");
  // Nothing cut yet in this run.
  EXPECT_EQ(Edit({u"x.txt"}, "{Ctrl-U}{Snap}{Ctrl-Q}"), SHELL_SUCCESS);
  EXPECT_EQ(StatusRow(0).substr(11, 16), "No Line to Paste");
}

// The questions as the bottom row shows them (the input bar adds a blank).
TEST_F(EditSessionTest, PromptsShowTheirExactText) {
  WriteHostFile("q.txt", "q");
  std::string name60(56, 'n');
  name60 += ".txt";
  WriteHostFile("other.txt", "o");
  EXPECT_EQ(Edit({u"q.txt"}, "{F1}{Snap}{Esc}{F4}{Snap}{Esc}{F5}ab\n{Snap}{Esc}{F8}{Snap}{Esc}x{F3}{Snap}{Esc}"
                             "{Ctrl-O}{Snap}c{F2}other.txt\n{Snap}n{F4}q\n{Snap}n{F5}q\nQ\n{Snap}c"
                             "{F3}n"),
            SHELL_SUCCESS);
  const char *expected[] = {
      "Go To Line:",
      "Enter Search String:",
      "Replace With:",
      "File Name to Open:",
      "File modified. Save (Yes/No/Cancel) ?",
      "File modified. Save (Yes/No/Cancel) ?",
      "File exists. Overwrite (Yes/No/Cancel) ?",
      "Find Next (Yes/No) ?",
      "Replace (Yes/No/All/Cancel) ?",
  };
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(StatusRow(i), expected[i]) << i;
  EXPECT_EQ(HostFile("q.txt"), "q");
  EXPECT_EQ(HostFile("other.txt"), "o");
  // The save prompt keeps 46 characters of a long name.
  WriteHostFile(name60, "n");
  EXPECT_EQ(Edit({test_text::Widen(name60)}, "{F2}{Snap}{Esc}{F3}"), SHELL_SUCCESS);
  EXPECT_EQ(StatusRow(0), "File to Save: [" + name60.substr(0, 31) + "...]");
}

TEST_F(EditSessionTest, GoToLine) {
  std::string text;
  for (int i = 1; i <= 40; ++i) text += "l" + std::to_string(i) + "\n";
  WriteHostFile("g.txt", text);
  EXPECT_EQ(Edit({u"g.txt"}, "{F1}10\n{Snap}{Ctrl-G}1F\n{Snap}{F1}0\n{Snap}{F1}99\n{Snap}{F1}\n{Snap}{Ctrl-Q}"),
            SHELL_SUCCESS);
  EXPECT_EQ(StatusRow(0).substr(0, 6), " 10,1 ");
  EXPECT_EQ(StatusRow(1).substr(0, 6), " 31,1 ");
  EXPECT_EQ(StatusRow(2).substr(0, 24), " 31,1       No Such Line");
  EXPECT_EQ(StatusRow(3).substr(0, 24), " 31,1       No Such Line");
  EXPECT_EQ(StatusRow(4), StatusLine("31,1", ""));
}

TEST_F(EditSessionTest, ExitOnAModifiedBuffer) {
  WriteHostFile("m.txt", "m");
  // 'x' asks again, 'C' keeps editing, 'N' leaves without writing.
  EXPECT_EQ(Edit({u"m.txt"}, "z{F3}x{Snap}c{Snap}{Ctrl-Q}n"), SHELL_SUCCESS);
  EXPECT_EQ(StatusRow(0), "File modified. Save (Yes/No/Cancel) ?");
  EXPECT_EQ(SnapRow(1, 1), "zm");
  EXPECT_EQ(HostFile("m.txt"), "m");
  // 'Y' saves and leaves.
  EXPECT_EQ(Edit({u"m.txt"}, "z{Ctrl-Q}y"), SHELL_SUCCESS);
  EXPECT_EQ(HostFile("m.txt"), "zm");
}

TEST_F(EditSessionTest, SaveUnderAnotherName) {
  WriteHostFile("a.txt", "a");
  WriteHostFile("b.txt", "b");
  EXPECT_EQ(Edit({u"a.txt"}, "{F2}b.txt\nn{F2}b.txt\ny{Snap}{F2}c.txt\n{Snap}{F3}"), SHELL_SUCCESS);
  EXPECT_EQ(HostFile("a.txt"), "a");
  EXPECT_EQ(HostFile("b.txt"), "a");
  EXPECT_EQ(HostFile("c.txt"), "a");
  // The buffer takes the name it was saved under.
  EXPECT_EQ(SnapRow(0, 0), "UEFI EDIT 2.0 b.txt");
  EXPECT_EQ(SnapRow(1, 0), "UEFI EDIT 2.0 c.txt");
  EXPECT_EQ(HostNames(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
}

TEST_F(EditSessionTest, OpenAnotherFile) {
  WriteHostFile("a.txt", "a");
  WriteHostFile("b.txt", "bee");
  EXPECT_EQ(Edit({u"a.txt"}, "{F8}\n{F8}a*b\n{Snap}{Ctrl-O}b.txt\n{Snap}{Ctrl-Q}"), SHELL_SUCCESS);
  EXPECT_EQ(StatusRow(0).substr(11, 17), "Invalid File Name");
  EXPECT_EQ(SnapRow(0, 1), "a");
  EXPECT_EQ(SnapRow(1, 0), "UEFI EDIT 2.0 b.txt");
  EXPECT_EQ(SnapRow(1, 1), "bee");
  EXPECT_EQ(StatusRow(1).substr(11, 12), "1 Lines Read");
}

TEST_F(EditSessionTest, FileDataIsDrawnAsText) {
  const char data[] = "a%Eb%Nc^%Hd\0e\x1b[2Jf";
  WriteHostFile("d.txt", std::string(data, sizeof(data) - 1));
  EXPECT_EQ(Edit({u"d.txt"}, "{SnapAttr}{Ctrl-Q}"), SHELL_SUCCESS);
  const std::string &screen = Snap(0);
  const std::string row = "\n| a%Eb%Nc^%Hd.e.[2Jf\n";
  size_t at = screen.find(row);
  ASSERT_NE(at, std::string::npos) << screen;
  // No cell of the text row took another colour: no colour lines follow it.
  EXPECT_EQ(screen.substr(at + row.size(), 1), "|");
}

TEST_F(EditSessionTest, ConsoleIsGivenBackAsItWas) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = LibSystemTable->ConOut;
  ASSERT_EQ(out->SetMode(out, 1), EFI_SUCCESS);
  ASSERT_EQ(out->SetAttribute(out, 0x1E), EFI_SUCCESS);
  ASSERT_EQ(out->EnableCursor(out, FALSE), EFI_SUCCESS);
  WriteHostFile("k.txt", "k");
  EXPECT_EQ(Edit({u"k.txt"}, "{F1}{Esc}{Ctrl-E}{Snap}{Esc}\n{Ctrl-W}{Snap}{F3}"), SHELL_SUCCESS);
  EXPECT_EQ(out->Mode->Mode, 1);
  EXPECT_EQ(out->Mode->Attribute, 0x1E);
  EXPECT_FALSE(out->Mode->CursorVisible);
  // The help stays up through Esc and Enter, until Ctrl-W; the bars used the whole 50 rows.
  EXPECT_EQ(SnapRow(0, 1), "Help");
  EXPECT_EQ(SnapRow(0, 5), "Ctrl-G        F1             Go To Line");
  EXPECT_EQ(SnapRow(0, 15), "Use Ctrl-W to exit this help");
  EXPECT_EQ(SnapRow(1, 1), "k");
  EXPECT_EQ(SnapRow(1, 49).substr(0, 5), " 1,1 ");
}

TEST_F(EditSessionTest, KeysOutsideTheTables) {
  WriteHostFile("k.txt", "k");
  EXPECT_EQ(Edit({u"k.txt"}, "{F11}{Snap}{Esc}{Snap}{Ctrl-A}{Snap}\t{Snap}{Ctrl-Q}"), SHELL_SUCCESS);
  for (size_t snap : {0, 1, 2}) EXPECT_EQ(StatusRow(snap).substr(11, 15), "Unknown Command") << snap;
  EXPECT_EQ(StatusRow(3), StatusLine("1,1", ""));
  EXPECT_EQ(HostFile("k.txt"), "k");
}

TEST_F(EditSessionTest, EditingKeys) {
  WriteHostFile("k.txt", "abcdef\r\nxy");
  // Enter after "abc", Backspace joins back, Delete at the end of the last line does nothing.
  EXPECT_EQ(Edit({u"k.txt"}, "{Right}{Right}{Right}\n{Snap}{Bs}{Down}{End}{Del}{Ins}{Home}Z{Snap}{F2}\n{F3}"),
            SHELL_SUCCESS);
  EXPECT_EQ(SnapRow(0, 1), "abc");
  EXPECT_EQ(SnapRow(0, 2), "def");
  EXPECT_EQ(HostFile("k.txt"), "abcdef\r\nZy");
  EXPECT_EQ(StatusRow(1), StatusLine("2,2", "", "OVR"));
}

TEST_F(EditSessionTest, ArgumentsAndDirectories) {
  std::filesystem::create_directories(Folder / "dir");
  EXPECT_EQ(Edit({u"a", u"b"}, ""), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out(), "Error. Too many arguments specified.\r\n");
  EXPECT_EQ(Edit({u"-x"}, ""), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out(), "Error. The argument '-x' is incorrect.\r\n");
  EXPECT_EQ(Edit({u"dir"}, ""), SHELL_INVALID_PARAMETER);
  EXPECT_NE(Out().find("edit: Directory Can Not Be Edited\r\n"), std::string::npos);
}

TEST_F(EditSessionTest, NoCurrentDirectoryUsesTheFirstPathEntry) {
  NoCurrentDirectory();
  ASSERT_EQ(Shell().SetEnv(u"path", u".\\;fs0:\\efi\\tools\\;fs0:\\", TRUE), EFI_SUCCESS);
  EXPECT_EQ(Edit({u"n.txt"}, "n{F2}\n{F3}"), SHELL_SUCCESS);
  EXPECT_EQ(HostFile("n.txt"), Bytes({0xFF, 0xFE, 'n', 0}));
  // A path too short to hold an entry is left alone.
  NoCurrentDirectory();
  ASSERT_EQ(Shell().SetEnv(u"path", u".", TRUE), EFI_SUCCESS);
  EXPECT_EQ(Edit({u"m.txt"}, ""), SHELL_SUCCESS);
  EXPECT_FALSE(HostExists("m.txt"));
}

}  // namespace
}  // namespace debug1_test
