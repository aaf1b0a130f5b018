// The level-2 group: what it registers, the frame's refusal of unknown
// options, and the path helpers its commands use.

#include <string>
#include <vector>

#include "commands/level2/level2.h"
#include "tests/commands/level2/level2_fixture.h"
#include "utility/hii.h"

namespace level2_files_test {
namespace {

// These tests look at the tables left by registering the level-2 group, and at how its handlers
// treat options before doing any work. The fixture registers the group in SetUp, so the global
// CommandList and AliasList are already filled when a test walks them. The option tests call
// handlers directly through Run, without a lookup by name.
class Level2GroupTest : public Level2Fixture {};

struct HelpTitle {
  const char16_t *Command;
  const char *Title;
};

// The row order is the expected registration order, which is not alphabetical (ls follows set).
// The titles are compared letter for letter, so a changed capital or full stop in a help page has
// to be changed here too.
constexpr HelpTitle HelpTitles[] = {
    {u"attrib", "change file attributes"},
    {u"cd", "changes the current directory"},
    {u"cp", "copies files or directories"},
    {u"load", "Loads file into memory"},
    {u"map", "display or change file mappings"},
    {u"mkdir", "creates directories"},
    {u"mv", "move files"},
    {u"parse", "parses standard format output files"},
    {u"reset", "reset the system"},
    {u"set", "sets or displays environment variables"},
    {u"ls", "lists files and directories"},
    {u"rm", "removes a file or directory"},
    {u"vol", "display volume info"},
    {u"date", "set and view the date."},
    {u"time", "display or set time"},
    {u"timezone", "display or change timezone"},
};

TEST_F(Level2GroupTest, RegistersEveryCommandInOrderWithItsHelpPage) {
  std::vector<std::u16string> names;
  // The list hands out links, and the cast to CommandEntry holds only while the link is the
  // entry's first member. The alias walk below relies on the same layout.
  for (ListLink *node = ListFirst(&CommandList); !ListIsHead(&CommandList, node); node = ListNext(&CommandList, node))
    names.push_back(reinterpret_cast<CommandEntry *>(node)->Name);
  std::vector<std::u16string> expected;
  for (const HelpTitle &row : HelpTitles) expected.push_back(row.Command);
  EXPECT_EQ(names, expected);

  for (const HelpTitle &row : HelpTitles) {
    SCOPED_TRACE(Narrow(row.Command));
    EXPECT_STREQ(reinterpret_cast<const char *>(CommandManFileGet(row.Command)),
                 reinterpret_cast<const char *>(u"ShellCommands"));
    // The returned help text belongs to the caller, so it is copied into a string and then
    // released.
    CHAR16 *help = CommandBuiltInHelp(row.Command);
    ASSERT_NE(help, nullptr);
    std::string text = Narrow(help);
    PoolRelease(help);
    // The first line runs up to the first carriage return; for cp it must be .TH cp 0 "copies
    // files or directories".
    EXPECT_EQ(text.substr(0, text.find('\r')), ".TH " + Narrow(row.Command) + " 0 \"" + row.Title + "\"");
    for (const char *section : {".SH NAME", ".SH SYNOPSIS", ".SH OPTIONS", ".SH DESCRIPTION", ".SH EXAMPLES",
                                ".SH RETURNVALUES"})
      EXPECT_NE(text.find(std::string("\r\n") + section + "\r\n"), std::string::npos) << section;
  }
}

TEST_F(Level2GroupTest, AddsTheBuiltInAliasesInOrder) {
  std::vector<std::pair<std::u16string, std::u16string>> pairs;
  for (ListLink *node = ListFirst(&AliasList); !ListIsHead(&AliasList, node); node = ListNext(&AliasList, node)) {
    auto *entry = reinterpret_cast<AliasEntry *>(node);
    pairs.emplace_back(entry->Command, entry->Alias);
  }
  // Each pair holds the command first and the alias second, so typing "cd.." runs "cd ..", with
  // the blank.
  std::vector<std::pair<std::u16string, std::u16string>> expected = {
      {u"rm", u"del"}, {u"ls", u"dir"}, {u"cp", u"copy"}, {u"mkdir", u"md"},
      {u"cd ..", u"cd.."}, {u"cd \\", u"cd\\"}, {u"mv", u"ren"}};
  EXPECT_EQ(pairs, expected);
}

TEST_F(Level2GroupTest, PackageStartsWithItsLanguageName) {
  // String 1 of a package holds the name of its language, and the looked-up copy has to be
  // released.
  CHAR16 *name = HiiStringLookup(Level2StringPackage, 1, nullptr);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(Narrow(name), "english");
  PoolRelease(name);
}

TEST_F(Level2GroupTest, UnknownOptionsAreRefusedWithTheArgumentMessage) {
  struct Case {
    CommandHandler Handler;
    std::vector<std::u16string> Args;
  };
  // Where a command needs other arguments they are given, such as the three for parse, so that -x
  // is the only thing left to refuse.
  const std::vector<Case> cases = {
      {CommandLs, {u"ls", u"-x"}},          {CommandMap, {u"map", u"-x"}},
      {CommandDate, {u"date", u"-x"}},      {CommandTime, {u"time", u"-x"}},
      {CommandTimezone, {u"timezone", u"-x"}}, {CommandLoad, {u"load", u"-x", u"a.efi"}},
      {CommandParse, {u"parse", u"a", u"b", u"2", u"-x"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Narrow(c.Args[0]));
    EXPECT_EQ(Run(c.Handler, c.Args), SHELL_INVALID_PARAMETER);
    EXPECT_EQ(Out(), "Error. The argument '-x' is incorrect.\r\n");
  }
}

TEST_F(Level2GroupTest, HelpRequestDoesNoWork) {
  for (CommandHandler handler : {CommandMap, CommandDate, CommandTime, CommandTimezone, CommandLoad}) {
    // The name "x" shows that the handlers do not depend on the first argument. With -? even load
    // succeeds without a file and prints nothing.
    EXPECT_EQ(Run(handler, {u"x", u"-?"}), SHELL_SUCCESS);
    EXPECT_EQ(Out(), "");
  }
}

}  // namespace
}  // namespace level2_files_test
