// echo: messages and the script echo state.
#include <gtest/gtest.h>

#include "tests/commands/level3/level3_fixture.h"

namespace level3_test {
namespace {

using Level3EchoTest = Level3Fixture;

// Drives echo through Run, which clears the captured output first, so each Out() holds the text of
// the latest command alone. The script echo state outlives a run: an option on one command line
// changes what the next bare echo reports and what ScriptEchoGet returns.
TEST_F(Level3EchoTest, JoinsWordsWithOneBlankAndKeepsQuotedBlanks) {
  struct Case {
    std::vector<std::u16string> Args;
    std::string Expected;
  } cases[] = {
      {{u"echo", u"a", u"b"}, "a b\r\n"},
      {{u"echo", u"a   b"}, "a   b\r\n"},  // one quoted argument
      {{u"echo", u"-5"}, "-5\r\n"},         // a number, not an option
      {{u"echo", u"+1F", u"x"}, "+1F x\r\n"},
      {{u"echo", u"one"}, "one\r\n"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Run(c.Args), SHELL_SUCCESS);
    EXPECT_EQ(Out(), c.Expected);
  }
}

TEST_F(Level3EchoTest, ShowsAndSetsTheEchoState) {
  EXPECT_EQ(Run({u"echo"}), SHELL_SUCCESS);
  EXPECT_EQ(Out(), "Echo is on.\r\n");

  EXPECT_EQ(Run({u"echo", u"-off"}), SHELL_SUCCESS);
  EXPECT_EQ(Out(), "");
  EXPECT_FALSE(ScriptEchoGet());
  Run({u"echo"});
  EXPECT_EQ(Out(), "Echo is off.\r\n");

  // The other words of the line are ignored.
  EXPECT_EQ(Run({u"echo", u"-on", u"ignored", u"words"}), SHELL_SUCCESS);
  EXPECT_EQ(Out(), "");
  EXPECT_TRUE(ScriptEchoGet());
}

TEST_F(Level3EchoTest, OnWinsOverOff) {
  // Starting from off is what gives the check its force: if -off won, or neither option acted, the
  // state would still be off afterwards.
  ScriptEchoSet(FALSE);
  Run({u"echo", u"-off", u"-on"});
  EXPECT_TRUE(ScriptEchoGet());
}

TEST_F(Level3EchoTest, RefusesAWordThatLooksLikeAnOption) {
  EXPECT_EQ(Run({u"echo", u"-x"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out(), "Error. The argument '-x' is incorrect.\r\n");
}

}  // namespace
}  // namespace level3_test
