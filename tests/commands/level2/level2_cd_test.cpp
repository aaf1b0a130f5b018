// cd over the shell core's mappings: every case of its ladder.

#include "tests/commands/level2/level2_files_fixture.h"

namespace level2_files_test {
namespace {

// Runs cd with relative, absolute and mapped paths and compares the output and the shell's current
// directory after each. Volumes are filled through the fixture, and a test that needs a start
// other than the root of fs0: sets it first. Failures have to leave the current directory as it
// was, and each mapping keeps a directory of its own.
class Level2CdTest : public Level2FilesFixture {
 protected:
  // Asks the shell, not cd, for the current directory. The marker stands in for a null pointer,
  // from which no string may be built.
  std::u16string Cwd() {
    const CHAR16 *cwd = Shell().GetCurDir(nullptr);
    return cwd != nullptr ? cwd : u"<none>";
  }
};

TEST_F(Level2CdTest, ShowsAndStepsThroughDirectories) {
  MakeDir("fs0", "efi/boot");
  Cd(u"fs0:", u"\\efi\\");
  EXPECT_EQ(Run(CommandCd, {u"cd"}), SHELL_SUCCESS);
  EXPECT_EQ(Out(), "fs0:\\efi\\\r\n");

  struct Step {
    std::u16string Arg;
    std::u16string Cwd;
  };
  // The steps build on each other, each starting where the last one ended, so their order matters.
  // ".." at the root stays at the root, a forward slash is accepted, and the stored directory ends
  // in a backslash.
  const Step steps[] = {
      {u".", u"fs0:\\efi\\"},   {u"boot", u"fs0:\\efi\\boot\\"}, {u"..", u"fs0:\\efi\\"},
      {u"..", u"fs0:\\"},       {u"..", u"fs0:\\"},              {u"efi\\boot", u"fs0:\\efi\\boot\\"},
      {u"\\", u"fs0:\\"},       {u"\\efi", u"fs0:\\efi\\"},      {u"boot/", u"fs0:\\efi\\boot\\"},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(Narrow(s.Arg));
    EXPECT_EQ(Run(CommandCd, {u"cd", s.Arg}), SHELL_SUCCESS);
    EXPECT_EQ(Out(), "");
    EXPECT_EQ(Cwd(), s.Cwd);
  }
}

TEST_F(Level2CdTest, OtherMappingChangesItsOwnDirectoryOnly) {
  MakeDir("fs1", "tmp");
  EXPECT_EQ(Run(CommandCd, {u"cd", u"fs1:\\tmp"}), SHELL_SUCCESS);
  EXPECT_EQ(Out(), "fs1:\\tmp\\\r\n");
  EXPECT_EQ(Cwd(), u"fs0:\\");
  EXPECT_EQ(std::u16string(Shell().GetCurDir(u"fs1:")), u"fs1:\\tmp\\");
}

TEST_F(Level2CdTest, Errors) {
  Write("fs0", "readme.txt", "r");
  struct Case {
    std::vector<std::u16string> Args;
    std::string Text;
  };
  const Case cases[] = {
      {{u"cd", u"readme.txt"}, "Error. 'readme.txt' is not a directory.\r\n"},
      {{u"cd", u"nosuch"}, "Error. Directory 'nosuch' was not found.\r\n"},
      {{u"cd", u"fs9:"}, "Error. No mapping found\r\n"},
      {{u"cd", u"fs1:"}, "Error. No mapping found\r\n"},
      {{u"cd", u"fs0:\\nosuch"}, "Error. Directory 'fs0:\\nosuch' was not found.\r\n"},
      {{u"cd", u"fs0:\\readme.txt"}, "Error. 'fs0:\\readme.txt' is not a directory.\r\n"},
      {{u"cd", u"zz:\\tmp"}, "<null string>\r\nError. Directory 'zz:\\tmp' was not found.\r\n"},
  };
  // These cases share one status, so only the text tells a plain file, a missing directory and an
  // unknown mapping apart.
  for (const Case &c : cases) {
    SCOPED_TRACE(Narrow(c.Args.back()));
    EXPECT_EQ(Run(CommandCd, c.Args), SHELL_NOT_FOUND);
    EXPECT_EQ(Out(), c.Text);
    EXPECT_EQ(Cwd(), u"fs0:\\");
  }
  // Usage errors carry a different status from paths that cannot be reached.
  EXPECT_EQ(Run(CommandCd, {u"cd", u"a", u"b"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out(), "Error. Too many arguments specified.\r\n");
  EXPECT_EQ(Run(CommandCd, {u"cd", u"-x"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out(), "Error. The argument '-x' is incorrect.\r\n");
}

// "..", "\" and a plain name need a current directory to start from, and so does cd without
// arguments. A path that names its mapping does not, so the last call succeeds.
TEST_F(Level2CdTest, WithoutCurrentDirectory) {
  NoCurrentDirectory();
  for (const char16_t *arg : {u"..", u"\\", u"efi"}) {
    EXPECT_EQ(Run(CommandCd, {u"cd", arg}), SHELL_NOT_FOUND);
    EXPECT_EQ(Out(), "Error. No current directory is specified.\r\n");
  }
  EXPECT_EQ(Run(CommandCd, {u"cd"}), SHELL_NOT_FOUND);
  MakeDir("fs1", "x");
  EXPECT_EQ(Run(CommandCd, {u"cd", u"fs1:\\x"}), SHELL_SUCCESS);
}

}  // namespace
}  // namespace level2_files_test
