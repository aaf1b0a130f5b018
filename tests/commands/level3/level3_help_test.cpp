// help: command lists, sections, patterns, aliases, help files and the special table.
#include <gtest/gtest.h>

#include "core/command_line.h"
#include "tests/commands/level3/level3_fixture.h"
#include "tests/support/hii_package.h"
#include "utility/hii.h"

namespace level3_test {
namespace {

// Runs help on the real shell core with pages from two sources: the string packages of registered
// commands and man files written to the fixture's folder. SetUp registers ls without a package, so
// its help depends on ShellCommands.man, and gives it the alias dir. The tests then vary names,
// patterns and section options and compare the output, which Run clears before each command.
// LsHandler just fills the handler slot at registration, as these tests ask for help on its
// commands and do not run them.
UINT32 LsHandler(EFI_HANDLE, EFI_SYSTEM_TABLE *) { return SHELL_SUCCESS; }
// The name carries no suffix, while the file on disk is ShellCommands.man.
const CHAR16 *ShellCommandsFile() { return u"ShellCommands"; }

// help with ls (help from ShellCommands.man), a command whose built-in title
// is broken, and the alias dir.
class Level3HelpTest : public Level3CoreFixture {
 protected:
  // The base comes first because it registers the group's commands; ls is added after them and
  // therefore ends the full list.
  void SetUp() override {
    Level3CoreFixture::SetUp();
    // The lsx page stands first as a trap: a search that accepted a title merely beginning with
    // "ls" would print "wrong page". The comment line between the title and the first section must
    // not end up in the output. Lines end in a bare newline here, yet help prints them with a
    // carriage return as well.
    WriteHostFile("ShellCommands.man",
                  ".TH lsx 0 \"not this one\"\n"
                  ".SH NAME\n"
                  "wrong page\n"
                  ".TH ls 0 \"lists files and directories\"\n"
                  "# a comment\n"
                  ".SH NAME\n"
                  "Lists the contents of a directory.\n"
                  ".SH SYNOPSIS\n"
                  "ls [-r] [file]\n"
                  ".SH OPTIONS\n"
                  "  -r - Recurses.\n");
    // The null handle and string number 0 mean there is no built-in page, which sends help to the
    // man file.
    ASSERT_EQ(CommandAdd(u"ls", LsHandler, ShellCommandsFile, 0, u"", TRUE, nullptr, 0), EFI_SUCCESS);
    ASSERT_EQ(AliasAdd(u"ls", u"dir"), EFI_SUCCESS);
    // As at start-up: the built-in aliases are stored.
    ASSERT_EQ(BuiltInAliasesStore(), EFI_SUCCESS);
  }
};

TEST_F(Level3HelpTest, WithoutArgumentsListsEveryCommandWithItsName) {
  EXPECT_EQ(Run({u"help"}), SHELL_SUCCESS);
  // Rows follow registration order. Names are padded to ten columns before the dash, so "type"
  // gets six blanks and "ls" eight.
  EXPECT_EQ(Out(),
            "type      -Displays the contents of a file on the standard output device.\r\n"
            "touch     -Updates the time and date of a file to the current time and date.\r\n"
            "ver       -Displays the version information for this UEFI Firmware.\r\n"
            "alias     -Displays, creates, or deletes UEFI Shell aliases.\r\n"
            "cls       -Clears the console output and optionally changes the background color.\r\n"
            "echo      -Controls script file command echoing or displays a message.\r\n"
            "pause     -Prompts the user to continue or end the running script.\r\n"
            "getmtc    -Gets the next monotonic count from the firmware.\r\n"
            "help      -Displays the list of commands that are built into the UEFI Shell.\r\n"
            "ls        -Lists the contents of a directory.\r\n");
}

TEST_F(Level3HelpTest, SectionsFollowTheOptions) {
  // The options are cumulative: NAME alone by default, SYNOPSIS added by -usage, OPTIONS added on
  // top by -verbose or -v.
  EXPECT_EQ(Run({u"help", u"ls", u"-usage"}), SHELL_SUCCESS);
  EXPECT_EQ(Out(), "ls        -Lists the contents of a directory.\r\nls [-r] [file]\r\n");
  EXPECT_EQ(Run({u"help", u"ls", u"-verbose"}), SHELL_SUCCESS);
  EXPECT_EQ(Out(), "ls        -Lists the contents of a directory.\r\nls [-r] [file]\r\n  -r - Recurses.\r\n");
  EXPECT_EQ(Run({u"help", u"ls", u"-v"}), SHELL_SUCCESS);
  EXPECT_EQ(Out(), "ls        -Lists the contents of a directory.\r\nls [-r] [file]\r\n  -r - Recurses.\r\n");
  // An explicit section list replaces the default, so NAME is gone and the section text directly
  // follows the dash. The two blanks after it are the section's own indent.
  EXPECT_EQ(Run({u"help", u"ls", u"-section", u"OPTIONS"}), SHELL_SUCCESS);
  EXPECT_EQ(Out(), "ls        -  -r - Recurses.\r\n");
  // The order of the sections asked for does not matter: NAME is printed first although it is
  // listed last.
  EXPECT_EQ(Run({u"help", u"getmtc", u"-section", u"SYNOPSIS,NAME"}), SHELL_SUCCESS);
  EXPECT_EQ(Out(), "getmtc    -Gets the next monotonic count from the firmware.\r\ngetmtc\r\n");
}

TEST_F(Level3HelpTest, PatternsAndAliasesSelectCommands) {
  EXPECT_EQ(Run({u"help", u"t*"}), SHELL_SUCCESS);
  EXPECT_EQ(Out(),
            "type      -Displays the contents of a file on the standard output device.\r\n"
            "touch     -Updates the time and date of a file to the current time and date.\r\n");
  // An alias is resolved to its command, and the row shows the command's name, not the word typed.
  EXPECT_EQ(Run({u"help", u"dir"}), SHELL_SUCCESS);
  EXPECT_EQ(Out(), "ls        -Lists the contents of a directory.\r\n");
  EXPECT_EQ(Run({u"help", u"ECHO"}), SHELL_SUCCESS);
  EXPECT_EQ(Out(), "echo      -Controls script file command echoing or displays a message.\r\n");
}

TEST_F(Level3HelpTest, NoHelpIsNotFound) {
  EXPECT_EQ(Run({u"help", u"nosuchcmd"}), SHELL_NOT_FOUND);
  EXPECT_EQ(Out(), "No help could be found for command 'nosuchcmd'.\r\n");
  EXPECT_EQ(Run({u"help", u"zz*"}), SHELL_NOT_FOUND);
  EXPECT_EQ(Out(), "No help could be found for command 'zz*'.\r\n");
  // A section the page lacks.
  EXPECT_EQ(Run({u"help", u"ls", u"-section", u"EXAMPLES"}), SHELL_NOT_FOUND);
  EXPECT_EQ(Out(), "No help could be found for command 'ls'.\r\n");
}

TEST_F(Level3HelpTest, AMatchWithoutHelpDoesNotStopTheWalk) {
  // Without the file ls stays registered but has no help, while the page of echo is built in and
  // survives.
  std::filesystem::remove(Folder / "ShellCommands.man");
  // The pattern matches echo and ls. The help found for echo is still printed, but the one failure
  // decides the status.
  EXPECT_EQ(Run({u"help", u"[el]*"}), SHELL_NOT_FOUND);
  EXPECT_EQ(Out(),
            "echo      -Controls script file command echoing or displays a message.\r\n"
            "No help could be found for command 'ls'.\r\n");
}

TEST_F(Level3HelpTest, ABuiltInTitleWithoutItsClosingQuoteIsBadlyFormatted) {
  // A page of its own whose brief description lacks the closing quote.
  std::vector<std::u16string> strings = {u"en-US", u".TH broken 0 \"no end\r\n.SH NAME\r\nx\r\n"};
  auto package = support_test::StringPackage(strings);
  static const EFI_GUID guid = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EFI_HII_HANDLE hii = HiiPackageListRegister(&guid, nullptr, package.data(), nullptr);
  ASSERT_NE(hii, nullptr);
  // String numbers start at 1 and the first is the language name, so the page, second in the
  // vector, is number 2.
  ASSERT_EQ(CommandAdd(u"broken", LsHandler, ShellCommandsFile, 0, u"", TRUE, hii, 2), EFI_SUCCESS);
  EXPECT_EQ(Run({u"help", u"broken"}), SHELL_NOT_FOUND);
  EXPECT_EQ(Out(), "The help data for command 'broken' was incorrect format.\r\n");
  // The package has to stay registered until help has run, since the page is read from it.
  EXPECT_EQ(HiiPackageListUnregister(hii), EFI_SUCCESS);
}

TEST_F(Level3HelpTest, AnUnregisteredCommandIsHelpedFromItsOwnManFile) {
  WriteHostFile("tool.man", ".TH tool 0 \"a tool\"\n.SH NAME\nDoes tool things.\n.SH SYNOPSIS\ntool [-x]\n");
  EXPECT_EQ(Run({u"help", u"tool", u"-usage"}), SHELL_SUCCESS);
  EXPECT_EQ(Out(), "tool      -Does tool things.\r\ntool [-x]\r\n");
}

TEST_F(Level3HelpTest, OptionConflictsAndArgumentCounts) {
  // Either pair of options is accepted here; the conflict arises when -usage, -verbose and
  // -section come together.
  EXPECT_EQ(Run({u"help", u"ls", u"-usage", u"-section", u"NAME"}), SHELL_SUCCESS);
  EXPECT_EQ(Run({u"help", u"-usage", u"-verbose"}), SHELL_SUCCESS);
  EXPECT_EQ(Run({u"help", u"-usage", u"-verbose", u"-section", u"NAME"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out(), "Error. Parameters conflict\r\n");
  EXPECT_EQ(Run({u"help", u"ls", u"cp"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out(), "Error. Too many arguments specified.\r\n");
}

TEST_F(Level3HelpTest, SectionTakesTheFollowingWordsSoNoNameRemains) {
  // Both NAME and ls are taken as values of -section, which leaves no command name, so help lists
  // every command as if none had been given. The check needs just the first row to tell this from
  // help on ls.
  EXPECT_EQ(Run({u"help", u"-section", u"NAME", u"ls"}), SHELL_SUCCESS);
  EXPECT_EQ(Out().rfind("type      -Displays", 0), 0u) << Out();
}

TEST_F(Level3HelpTest, QuestionMarkAloneIsHelpOfHelp) {
  EXPECT_EQ(Run({u"help", u"-?"}), SHELL_SUCCESS);
  EXPECT_EQ(Out(), "help      -Displays the list of commands that are built into the UEFI Shell.\r\n");
}

TEST_F(Level3HelpTest, SpecialPrintsTheTable) {
  // The word is matched without regard to case. The blank at the end of the dashed line belongs to
  // the expected text.
  EXPECT_EQ(Run({u"help", u"Special"}), SHELL_SUCCESS);
  EXPECT_EQ(Out(),
            "Character    Description\r\n"
            "---------    ---------------------------------------------- \r\n"
            "<newline>    Ends a command line.\r\n"
            "<space>      Ends an argument, if it is not in a quotation.\r\n"
            "#            Starts a comment.\r\n"
            ">            Used for output redirection.\r\n"
            "<            Used for input redirection.\r\n"
            "|            Used for pipe command support.\r\n"
            "%            Used to delimit a variable or an argument.\r\n"
            "\"            Used to delimit a quotation.\r\n"
            "^            Prevents the next character from being\r\n"
            "             interpreted as having special meaning.\r\n"
            "             Can be used inside quoted strings.\r\n"
            "*, ?, [, ]   Wildcards to specify multiple similar file names.\r\n");
}

}  // namespace
}  // namespace level3_test
