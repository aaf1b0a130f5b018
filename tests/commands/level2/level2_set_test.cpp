// set: stores, shows, lists and deletes variables; a refused store fails the command.

#include "tests/commands/level2/level2_files_fixture.h"

namespace level2_files_test {
namespace {

// Runs set in each of its forms: storing with or without -v, showing one variable, listing them
// all and deleting. Variables last from one Run to the next within a test, so later calls see what
// earlier ones stored. Failed stores are produced through the fixture's fault settings.
class Level2SetTest : public Level2FilesFixture {};

TEST_F(Level2SetTest, StoresShowsListsAndDeletes) {
  EXPECT_EQ(Run(CommandSet, {u"set", u"-v", u"x", u"1"}), SHELL_SUCCESS);
  EXPECT_EQ(Run(CommandSet, {u"set", u"longername", u"two words"}), SHELL_SUCCESS);
  EXPECT_EQ(Run(CommandSet, {u"set", u"x"}), SHELL_SUCCESS);
  // The name is right-aligned in 8 columns: 7 spaces and x. A longer name is printed in full, as
  // the 10 characters of longername in the listing show.
  EXPECT_EQ(Out(), "       x = 1\r\n");
  EXPECT_EQ(Run(CommandSet, {u"set"}), SHELL_SUCCESS);
  // In the order they were stored, "cwd" (the fixture's current directory) first.
  EXPECT_EQ(Out(), "     cwd = fs0:\\\r\n       x = 1\r\nlongername = two words\r\n");
  EXPECT_EQ(Run(CommandSet, {u"set", u"-d", u"x"}), SHELL_SUCCESS);
  // Showing an undefined variable prints an error but still returns success, unlike deleting one,
  // which fails below.
  EXPECT_EQ(Run(CommandSet, {u"set", u"x"}), SHELL_SUCCESS);
  EXPECT_EQ(Out(), "Error. Environment Variable 'x' not defined.\r\n");
}

TEST_F(Level2SetTest, Refusals) {
  struct Case {
    std::vector<std::u16string> Args;
    UINT32 Status;
    std::string Text;
  };
  // Without -d two values are the limit, a name and its contents; with -d only the name is
  // allowed. A failed delete gives a device error as the status, while the EFI reason, Not Found,
  // appears only in the text.
  const Case cases[] = {
      {{u"set", u"-d"}, SHELL_INVALID_PARAMETER, "Error. The argument '-d' requires a value.\r\n"},
      {{u"set", u"-d", u"x", u"y"}, SHELL_INVALID_PARAMETER, "Error. Too many arguments specified.\r\n"},
      {{u"set", u"a", u"b", u"c"}, SHELL_INVALID_PARAMETER, "Error. Too many arguments specified.\r\n"},
      {{u"set", u"-d", u"nosuch"},
       SHELL_DEVICE_ERROR,
       "Error. Environment Variable 'nosuch' could not be deleted: Not Found.\r\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Narrow(c.Args.back()));
    EXPECT_EQ(Run(CommandSet, c.Args), c.Status);
    EXPECT_EQ(Out(), c.Text);
  }
}

TEST_F(Level2SetTest, FailedStoreIsTheStatus) {
  // The fault forces the result of the store. Each EFI status must come back as its shell
  // counterpart, so two different ones are tried to rule out a fixed value.
  Faults.SetEnvResult = EFI_ACCESS_DENIED;
  EXPECT_EQ(Run(CommandSet, {u"set", u"cwd", u"x"}), SHELL_ACCESS_DENIED);
  EXPECT_EQ(Out(), "Error. Environment Variable 'cwd' could not be set: Access Denied.\r\n");
  Faults.SetEnvResult = EFI_OUT_OF_RESOURCES;
  EXPECT_EQ(Run(CommandSet, {u"set", u"y", u"1"}), SHELL_OUT_OF_RESOURCES);
}

}  // namespace
}  // namespace level2_files_test
