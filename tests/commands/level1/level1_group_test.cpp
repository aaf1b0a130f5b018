// The level-1 group's registration: its nine commands, their flags and help pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/commands/level1/level1_fixture.h"
#include "utility/hii.h"
#include "utility/pool.h"

namespace level1_test {
namespace {

using Level1GroupTest = Level1Fixture;

// Checks the level-1 group's registration against one table of command names and help titles. One
// test walks the linked command list and compares names, flags and string package; another renders
// each help page and looks for its title and section headings. The rest read the package's first
// string, unregister the group twice, and make an allocation fail while a command runs. The order
// of the table rows matters, because the list walk compares whole sequences.
struct Registered {
  const char *Name;
  const char *Title;
};

const Registered Commands[] = {
    {"stall", ".TH stall 0 \"stall the operation\""},
    {"for", ".TH for 0 \"starts a for loop\""},
    {"goto", ".TH goto 0 \"moves to a label\""},
    {"if", ".TH if 0 \"controls the execution of a block of a script\""},
    {"shift", ".TH shift 0 \"move parameters 1 down\""},
    {"exit", ".TH exit 0 \"exits the script or shell\""},
    {"else", ".TH else 0 \"part of an 'if' conditional statement\""},
    {"endif", ".TH endif 0 \"ends an if block\""},
    {"endfor", ".TH endfor 0 \"ends a for loop\""},
};

TEST_F(Level1GroupTest, RegistersTheNineCommandsInOrderWithTheirFlags) {
  std::vector<std::string> names;
  for (ListLink *node = ListFirst(&CommandList); !ListIsHead(&CommandList, node); node = ListNext(&CommandList, node)) {
    auto *entry = reinterpret_cast<CommandEntry *>(node);
    names.push_back(Narrow(entry->Name));
    // Comparing the two truth values checks both directions: exit must carry the flag, and no
    // other command may.
    EXPECT_EQ(entry->CanAffectLastError != FALSE, Narrow(entry->Name) == "exit") << Narrow(entry->Name);
    EXPECT_EQ(entry->HiiHandle, Level1StringPackage);
    EXPECT_NE(entry->HelpStringId, 0) << Narrow(entry->Name);
    EXPECT_EQ(std::u16string(entry->ManFileGetter()), u"ShellCommands");
  }
  std::vector<std::string> expected;
  for (const Registered &row : Commands) expected.push_back(row.Name);
  EXPECT_EQ(names, expected);

}

TEST_F(Level1GroupTest, EveryHelpPageHasItsTitleAndSections) {
  for (const Registered &row : Commands) {
    CHAR16 *help = CommandBuiltInHelp(Widen(row.Name).c_str());
    ASSERT_NE(help, nullptr) << row.Name;
    std::string text = Narrow(help);
    // The page is handed over as a pool buffer, so it is copied into a std::string first and
    // released here, before an expectation can fail.
    PoolRelease(help);
    // rfind with position 0 can match only at the start of the text, so this is a "starts with"
    // test. The line break in the pattern also rules out a title that merely begins the same way.
    EXPECT_EQ(text.rfind(std::string(row.Title) + "\r\n", 0), 0u) << text;
    std::vector<std::string> sections = {".SH NAME", ".SH SYNOPSIS", ".SH DESCRIPTION", ".SH EXAMPLES",
                                         ".SH RETURNVALUES"};
    // Commands without options have no OPTIONS section.
    std::string name = row.Name;
    if (name != "shift" && name != "else" && name != "endif" && name != "endfor") sections.push_back(".SH OPTIONS");
    for (const std::string &section : sections)
      EXPECT_NE(text.find("\r\n" + section + "\r\n"), std::string::npos) << row.Name << " lacks " << section;
    // The page holds no second title.
    EXPECT_EQ(text.find(".TH", 1), std::string::npos) << row.Name;
  }
}

TEST_F(Level1GroupTest, LanguageNameAndUnregister) {
  CHAR16 *language = HiiStringLookup(Level1StringPackage, 1, nullptr);
  ASSERT_NE(language, nullptr);
  EXPECT_EQ(std::u16string(language), u"en-USlish");
  PoolRelease(language);
  EXPECT_EQ(std::u16string(Level1Group.HelpFile()), u"ShellCommands");
  EXPECT_EQ(CommandGroupUnregister(Level1Group), EFI_SUCCESS);
  EXPECT_EQ(Level1StringPackage, nullptr);
  // Unregistering again, with the package handle already null, still has to report success.
  EXPECT_EQ(CommandGroupUnregister(Level1Group), EFI_SUCCESS);
}

// The option parse running out of memory is reported, never taken as success.
TEST_F(Level1GroupTest, ParseOutOfMemoryIsOutOfResources) {
  // Both lines are well formed, so a refusal of the arguments cannot account for the error.
  const std::vector<std::pair<CommandHandler, std::vector<std::string>>> lines = {
      {CommandStall, {"stall", "1"}}, {CommandExit, {"exit", "1"}}};
  for (const auto &line : lines) {
    host::FailAllocationAfter(1, true);
    UINT32 status = Run(line.first, line.second);
    // The failure is switched off before the expectation, which may itself allocate when it builds
    // its message.
    host::FailAllocationAfter(0);
    EXPECT_EQ(status, SHELL_OUT_OF_RESOURCES) << line.second[0];
  }
}

}  // namespace
}  // namespace level1_test
