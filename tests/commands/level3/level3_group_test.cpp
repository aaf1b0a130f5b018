// The level-3 group: registration, the help pages and the frame every handler shares.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/commands/level3/level3_fixture.h"
#include "tests/common/text.h"

namespace level3_test {
namespace {

// Keeps one table of expected facts about the group's commands and checks the registered group
// against it: list order, page titles, the last-error flag, page sections, option rows and the
// refusal of an unknown option. Commands() supplies the rows and HelpSection reads single sections
// out of the pages. Two further tests cover message colours and repeated unregistering. Rows must
// stand in registration order, because the first test pairs them with the registry list by index.
struct CommandFacts {
  std::u16string Name;
  std::u16string Title;  // the page's title line
  bool AffectsLastError;
  std::vector<std::u16string> Options;  // every row of its option table
};

const std::vector<CommandFacts> &Commands() {
  static const std::vector<CommandFacts> facts = {
      {u"type", u".TH type 0 \"print a file to StdOut\"", true, {u"-a", u"-u"}},
      {u"touch", u".TH touch 0 \"Touch a file to update a directory\"", true, {u"-r"}},
      {u"ver", u".TH ver 0 \"prints out version info\"", true, {u"-s", u"-terse", u"-t", u"-_pa", u"-kova"}},
      {u"alias", u".TH alias 0 \"Handles aliases in the Shell.\"", true, {u"-v", u"-d"}},
      {u"cls", u".TH cls 0 \"clear screen\"", true, {}},
      {u"echo", u".TH echo 0 \"display text or control text output\"", false, {u"-on", u"-off"}},
      {u"pause", u".TH pause 0 \"pauses scripts\"", true, {u"-q"}},
      {u"getmtc", u".TH getmtc 0 \"gets the MTC count\"", true, {}},
      {u"help", u".TH help 0 \"Displays help information from the UEFI Shell.\"", true,
       {u"-usage", u"-section", u"-verbose", u"-v"}},
  };
  return facts;
}

std::u16string HelpSection(const std::u16string &name, const CHAR16 *sections) {
  CHAR16 *text = nullptr;
  EFI_STATUS status = ShellGetHelpText(name.c_str(), sections, &text);
  if (EFI_ERROR(status)) return u"<none>";
  return test_text::TakeTextOrNone(text);
}

using Level3GroupTest = Level3Fixture;

TEST_F(Level3GroupTest, RegistersTheNineCommandsInOrderWithTheirPages) {
  std::vector<std::u16string> names;
  ListLink *head = CommandListHead();
  // The list is a ring: the walk ends when it comes back to the head, which is a bare link and no
  // command. The cast turns a link pointer straight into an entry pointer, so the link has to sit
  // at the very start of CommandEntry.
  for (ListLink *node = ListFirst(head); !ListIsHead(head, node); node = ListNext(head, node))
    names.push_back(reinterpret_cast<CommandEntry *>(node)->Name);
  // This has to be an ASSERT: the loop indexes Commands() by the registry's count, and a surplus
  // command would read past the table's end.
  ASSERT_EQ(names.size(), Commands().size());
  for (UINTN i = 0; i < names.size(); ++i) {
    const CommandFacts &facts = Commands()[i];
    SCOPED_TRACE(Utf8(facts.Name));
    EXPECT_EQ(names[i], facts.Name);
    EXPECT_EQ(std::u16string(CommandManFileGet(facts.Name.c_str())), u"ShellCommands");
    BOOLEAN affects = FALSE;
    // The last-error flag comes back from CommandRun, so the command has to be run. Its arguments
    // are set beforehand because CommandRun itself is given just the name.
    SetArgs({facts.Name, u"-?"});
    ASSERT_EQ(CommandRun(facts.Name.c_str(), nullptr, &affects), EFI_SUCCESS);
    EXPECT_EQ(affects != FALSE, facts.AffectsLastError);
    CHAR16 *page = CommandBuiltInHelp(facts.Name.c_str());
    ASSERT_NE(page, nullptr);
    // Copied so that the pool page can be released before the comparison.
    std::u16string text = page;
    PoolRelease(page);
    EXPECT_EQ(text.substr(0, text.find(u"\r\n")), facts.Title);
  }
}

TEST_F(Level3GroupTest, EveryPageHasItsSectionsAndNamesEveryOption) {
  for (const CommandFacts &facts : Commands()) {
    SCOPED_TRACE(Utf8(facts.Name));
    std::u16string name = HelpSection(facts.Name, u"NAME");
    ASSERT_NE(name, u"<none>");
    // NAME is one line: help lists it beside the command's name.
    EXPECT_EQ(name.find(u"\r\n"), name.size() - 2);
    for (const CHAR16 *section : {u"SYNOPSIS", u"OPTIONS", u"DESCRIPTION", u"EXAMPLES", u"RETURNVALUES"})
      EXPECT_NE(HelpSection(facts.Name, section), u"<none>") << Utf8(section);
    std::u16string synopsis = HelpSection(facts.Name, u"SYNOPSIS");
    // Searching backwards from position 0 can match at the start alone, so this is a prefix test.
    EXPECT_EQ(synopsis.rfind(facts.Name, 0), 0u) << "synopsis begins with the command";
    std::u16string options = HelpSection(facts.Name, u"OPTIONS");
    // The blanks around the option are part of the search. Without the one behind it, "-v" would
    // be found inside "-verbose" and "-t" inside "-terse", and a missing row would pass unnoticed.
    for (const auto &option : facts.Options)
      EXPECT_NE(options.find(u"  " + option + u" "), std::u16string::npos) << Utf8(option);
  }
}

TEST_F(Level3GroupTest, HelpPageOfHelpMatchesItsReaderExample) {
  EXPECT_EQ(HelpSection(u"help", u"NAME"), u"Displays the list of commands that are built into the UEFI Shell.\r\n");
}

TEST_F(Level3GroupTest, AnOptionOutsideTheTableIsRefusedByEveryCommand) {
  ExtraState.InScript = true;  // pause refuses to run outside scripts first
  for (const CommandFacts &facts : Commands()) {
    SCOPED_TRACE(Utf8(facts.Name));
    EXPECT_EQ(Run({facts.Name, u"-zz"}), SHELL_INVALID_PARAMETER);
    EXPECT_EQ(Out(), "Error. The argument '-zz' is incorrect.\r\n");
  }
}

TEST_F(Level3GroupTest, AtTheColourMarkersTheMessageChangesColour) {
  Run({u"echo", u"-x"});
  // Out() carries text without colours, so they are read from the screen cells. The low four bits
  // of an attribute are the foreground, which is what the mask keeps.
  auto cells = Console->Cells();
  // "Error." in yellow (the %E marker), the argument in blue (%B).
  EXPECT_EQ(cells[0][0].Attribute & 0x0F, 0x0E);
  std::u16string row = Console->Screen()[0];
  auto arg = row.find(u"-x");
  ASSERT_NE(arg, std::u16string::npos);
  EXPECT_EQ(cells[0][arg].Attribute & 0x0F, 0x01);
}

TEST_F(Level3GroupTest, UnregisterRemovesThePackageOnce) {
  ASSERT_NE(Level3StringPackage, nullptr);
  EXPECT_EQ(CommandGroupUnregister(Level3Group), EFI_SUCCESS);
  EXPECT_EQ(Level3StringPackage, nullptr);
  // A second call with the package already gone must still succeed; TearDown makes one more after
  // this.
  EXPECT_EQ(CommandGroupUnregister(Level3Group), EFI_SUCCESS);
}

}  // namespace
}  // namespace level3_test
