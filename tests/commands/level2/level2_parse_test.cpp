// parse over standard-format files written in UCS-2 and in ASCII.

#include <string>
#include <vector>

#include "commands/level2/level2.h"
#include "tests/commands/level2/level2_files_fixture.h"

namespace level2_files_test {
namespace {

// Feeds parse one sample text in two encodings and expects the same output from both. A run starts
// at a ShellCommand line, and an empty line ends the reading of it, so the record just after the
// empty line must not show up. Within a run, records are chosen by name and narrowed by -i, and
// one column of each is printed; -s picks the run. The commas inside quoted numbers and the
// FileInfoX record are there to pin down how columns are split and names matched.
const char SfoText[] =
    "ShellCommand, \"ls\"\r\n"
    "VolumeInfo,\"LABEL\",\"1,000\",\" TRUE\",\"10\",\"512\"\r\n"
    "FileInfo,\"fs0:\\a.txt\",\"1,234\",\"1,536\",\"a\"\r\n"
    "FileInfo,\"fs0:\\b.efi\",\"5\",\"512\",\"\"\r\n"
    "FileInfoX,\"fs0:\\c\",\"0\",\"0\",\"d\"\r\n"
    "Other, \"  x\"\r\n"
    "\r\n"
    "FileInfo,\"after the empty line\"\r\n"
    "ShellCommand, \"ls\"\r\n"
    "FileInfo,\"fs1:\\second.txt\",\"7\"\r\n";

class Level2ParseTest : public Level2FilesFixture {
 protected:
  // Stores the text as UCS-2, while a plain Write leaves it as ASCII bytes.
  void WriteUcs2(const std::string &name, const std::string &text) { Write("fs0", name, test_text::Ucs2File(text)); }
};

TEST_F(Level2ParseTest, PrintsColumnsOfTheChosenRecordsAndRun) {
  WriteUcs2("u.txt", SfoText);
  Write("fs0", "a.txt", SfoText);
  struct Case {
    std::vector<std::u16string> Args;
    const char *Expected;
  };
  // Columns count from 1, the record name, and split at every comma even inside quotes:
  // "1,234","1,536","a" fills columns 3 to 7, so column 7 is a. Names match by prefix and by case,
  // which makes FileInfoX the third FileInfo and leaves fileinfo without a match. An empty column
  // prints a blank line; a missing one prints nothing.
  const std::vector<Case> cases = {
      {{u"VolumeInfo", u"2"}, "LABEL\r\n"},
      {{u"VolumeInfo", u"4"}, "000\r\n"},
      {{u"VolumeInfo", u"5"}, " TRUE\r\n"},
      {{u"FileInfo", u"2"}, "fs0:\\a.txt\r\nfs0:\\b.efi\r\nfs0:\\c\r\n"},
      {{u"FileInfo", u"2", u"-i", u"2"}, "fs0:\\b.efi\r\n"},
      {{u"FileInfo", u"3", u"-i", u"1"}, "1\r\n"},
      {{u"FileInfo", u"4", u"-i", u"1"}, "234\r\n"},
      {{u"FileInfo", u"5", u"-i", u"2"}, "\r\n"},
      {{u"FileInfo", u"7"}, "a\r\n"},
      {{u"FileInfo", u"1", u"-i", u"3"}, "FileInfoX\r\n"},
      {{u"FileInfo", u"2", u"-i", u"4"}, ""},
      {{u"Other", u"2"}, "  x\r\n"},
      {{u"fileinfo", u"2"}, ""},
      {{u"FileInfo", u"2", u"-s", u"2"}, "fs1:\\second.txt\r\n"},
      {{u"FileInfo", u"2", u"-s", u"3"}, ""},
  };
  for (const char16_t *file : {u"u.txt", u"a.txt"}) {
    for (const Case &c : cases) {
      std::vector<std::u16string> args = {u"parse", file};
      args.insert(args.end(), c.Args.begin(), c.Args.end());
      std::string trace = Narrow(file);
      for (auto &a : c.Args) trace += " " + Narrow(a);
      SCOPED_TRACE(trace);
      EXPECT_EQ(Run(CommandParse, args), SHELL_SUCCESS);
      EXPECT_EQ(Out(), c.Expected);
    }
  }
}

TEST_F(Level2ParseTest, FileWithoutHeaderIsReadOnlyFromItsTop) {
  Write("fs0", "d.txt", "Date, \"07\", \"04\", \"2021\"\r\n");
  // Without -s the first run is wanted, and a text with no ShellCommand line has none, so nothing
  // is printed yet the command succeeds. -s 0 reads from the top without a header.
  EXPECT_EQ(Run(CommandParse, {u"parse", u"d.txt", u"Date", u"4"}), SHELL_SUCCESS);
  EXPECT_EQ(Out(), "");
  EXPECT_EQ(Run(CommandParse, {u"parse", u"d.txt", u"Date", u"4", u"-s", u"0"}), SHELL_SUCCESS);
  EXPECT_EQ(Out(), "2021\r\n");
}

TEST_F(Level2ParseTest, RefusesWrongArgumentCountsAndMissingFiles) {
  // No a.txt is written in this test, so the count errors must be found before the file is opened.
  EXPECT_EQ(Run(CommandParse, {u"parse", u"a.txt", u"FileInfo"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out(), "Error. Too few arguments specified.\r\n");
  EXPECT_EQ(Run(CommandParse, {u"parse", u"a.txt", u"FileInfo", u"2", u"3"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out(), "Error. Too many arguments specified.\r\n");
  EXPECT_EQ(Run(CommandParse, {u"parse", u"nosuch.txt", u"a", u"2"}), SHELL_NOT_FOUND);
  EXPECT_EQ(Out(), "Error. The file 'nosuch.txt' could not be opened.\r\n");
}

}  // namespace
}  // namespace level2_files_test
