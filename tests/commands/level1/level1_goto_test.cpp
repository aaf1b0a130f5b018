// The block matcher, goto and exit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/commands/level1/level1_fixture.h"

namespace level1_test {
namespace {

using Level1GotoTest = Level1Fixture;

// GotoLine and Expected are line numbers counted from 1, which leaves 0 free to mean that the
// label is not found.
struct GotoCase {
  const char *Name;
  std::vector<std::string> Lines;
  UINTN GotoLine;   // the line the goto runs from
  UINTN Expected;   // the line that becomes current; 0: not found
};

TEST_F(Level1GotoTest, FindsLabelsAsWholeFirstWordsOutsideLoops) {
  const GotoCase cases[] = {
      {"lower case label", {"goto Done", "echo a", ":done"}, 1, 3},
      {"upper case label", {"goto Done", ":DONE"}, 1, 2},
      {"label with words after it", {"goto Done", "  :Done extra words"}, 1, 2},
      {"double colon", {"goto Done", "::Done"}, 1, 0},
      {"blank after colon", {"goto Done", ": Done"}, 1, 0},
      {"first occurrence after the goto", {":Done", "goto Done", "echo", ":Done", ":Done"}, 2, 4},
      {"wraps to the first from the top", {"echo", ":Done", ":Done", "goto Done", "echo"}, 4, 2},
      {"label just before the goto", {"echo", ":Done", "goto Done"}, 3, 2},
      {"the goto line itself is never examined", {"goto :Done"}, 1, 0},
      {"label inside a loop, goto below it", {"for %a in x", ":L", "endfor", "goto L"}, 4, 0},
      {"label after the loop, goto inside it", {"for %a in x", "goto L", "endfor", ":L"}, 2, 4},
      {"label in a later loop", {"goto L", "for %a in x", ":L", "endfor"}, 1, 0},
  };
  for (const GotoCase &c : cases) {
    SCOPED_TRACE(c.Name);
    ActiveScript *script = PushScript(c.Lines);
    // No for line has been run when the goto is called, so the loop cases are decided by the text
    // of the lines alone.
    script->CurrentLine = LineAt(script, c.GotoLine);
    std::vector<std::string> argv = Split(script->CurrentLine->Text).size() == 2
                                        ? std::vector<std::string>{"goto", Narrow(Split(script->CurrentLine->Text)[1])}
                                        : std::vector<std::string>{"goto"};
    UINT32 status = Run(CommandGoto, argv);
    if (c.Expected == 0) {
      EXPECT_EQ(status, SHELL_NOT_FOUND);
      // A failed goto leaves the current line where it was, so the error can still be tied to that
      // line.
      EXPECT_EQ(Current(script), c.GotoLine);
    } else {
      EXPECT_EQ(status, SHELL_SUCCESS) << Out;
      EXPECT_EQ(Current(script), c.Expected);
      EXPECT_EQ(Out, "");
    }
    ScriptStackPushPop(nullptr);
  }
}

// The empty second line is counted but not kept in the list. The message must therefore use the
// stored line number, 3, and not the position in the list, which would be 2.
TEST_F(Level1GotoTest, MissingLabelNamesItAndTheLine) {
  ActiveScript *script = PushScript({"echo a", "", "goto Missing", "echo b"});
  script->CurrentLine = LineAt(script, 3);
  EXPECT_EQ(Run(CommandGoto, {"goto", "Missing"}), SHELL_NOT_FOUND);
  EXPECT_EQ(Out, "Error. No matching ':Missing' for 'Goto' statement found. Line: 3.\r\n");
  EXPECT_EQ(Current(script), 3u);
}

// The first call comes before any script is pushed. The later ones each fail on their arguments
// and must not move the current line.
TEST_F(Level1GotoTest, ArgumentErrorsAndOutsideAScript) {
  EXPECT_EQ(Run(CommandGoto, {"goto", "Done"}), SHELL_UNSUPPORTED);
  EXPECT_EQ(Out, "Error. The command 'Goto' is incorrect outside of a script.\r\n");

  ActiveScript *script = PushScript({"goto", ":a"});
  EXPECT_EQ(Run(CommandGoto, {"goto"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out, "Error. Too few arguments specified.\r\n");
  EXPECT_EQ(Run(CommandGoto, {"goto", "a", "b"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out, "Error. Too many arguments specified.\r\n");
  EXPECT_EQ(Run(CommandGoto, {"goto", "-z"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out, "Error. The argument '-z' is incorrect.\r\n");
  EXPECT_EQ(Current(script), 1u);
}

// In the first round %1 is "once", so x is echoed, shift removes the argument and the goto jumps
// above the loop. On the second pass %1 expands to an empty quoted word, the if is false, and the
// loop runs through x and y. Without the shift the script would keep jumping back until the
// runner's step limit.
TEST_F(Level1GotoTest, GotoBackAboveASetLoopRestartsIt) {
  ActiveScript *script = PushScript({":Top", "for %a in x y", "echo %a", "if %1 == once then", "shift", "goto Top",
                                     "endif", "endfor", "echo end"},
                                    {"test.nsh", "once"});
  EXPECT_EQ(RunScript(script), (std::vector<std::string>{"x", "x", "y", "end"})) << Out;
  EXPECT_EQ(Out, "");
  EXPECT_TRUE(VariableNames(script).empty());
}

// The first two flags decide where the current line ends up after a match. With both set the match
// is reported but the line stays at 1; with only the first set it moves one past the endfor, which
// here is the end of the script.
TEST_F(Level1GotoTest, BlockSearchMovesAfterTheLastLineToTheEnd) {
  ActiveScript *script = PushScript({"for %a in x", "endfor"});
  EXPECT_TRUE(BlockSearch(ListNext, u"endfor", u"for", nullptr, script, TRUE, TRUE, FALSE));
  EXPECT_EQ(Current(script), 1u);
  EXPECT_TRUE(BlockSearch(ListNext, u"endfor", u"for", nullptr, script, TRUE, FALSE, FALSE));
  EXPECT_TRUE(ScriptIsPastEnd(script));
  // Going back from the end, the endfor opens a block and the for closes that same block, so no
  // unmatched for is left to find.
  EXPECT_FALSE(BlockSearch(ListPrev, u"for", u"endfor", nullptr, script, FALSE, FALSE, FALSE));
  EXPECT_FALSE(BlockSearch(ListNext, u"endfor", u"for", nullptr, nullptr, FALSE, FALSE, FALSE));
}

TEST_F(Level1GotoTest, BlockSearchCountsNestedBlocks) {
  ActiveScript *script = PushScript({"FOR %a in x", "  for %b in y", "  EndFor", "endfor", "endfor"});
  EXPECT_TRUE(BlockSearch(ListNext, u"endfor", u"for", nullptr, script, FALSE, FALSE, FALSE));
  EXPECT_EQ(Current(script), 4u);
  script->CurrentLine = LineAt(script, 3);
  EXPECT_TRUE(BlockSearch(ListPrev, u"for", u"endfor", nullptr, script, FALSE, FALSE, FALSE));
  EXPECT_EQ(Current(script), 2u);
}

// ScriptOnly and Code are compared only when Requested is true.
struct ExitCase {
  std::vector<std::string> Argv;
  bool InScript;
  bool Requested;
  bool ScriptOnly;
  UINT64 Code;
  const char *Output;
};

// Codes are read as hexadecimal when they have a prefix or contain letters, so "abc" gives 0xABC,
// and words after the code are ignored. The /b option limits the exit to the script only when one
// is running; outside a script it is accepted as a plain exit. A refused argument must leave no
// request behind.
TEST_F(Level1GotoTest, ExitRequestsWithCodes) {
  const ExitCase cases[] = {
      {{"exit", "/b", "5"}, true, true, true, 5, ""},
      {{"exit", "/B", "5"}, true, true, true, 5, ""},
      {{"exit", "0x10"}, false, true, false, 16, ""},
      {{"exit", "abc"}, false, true, false, 0xABC, ""},
      {{"exit"}, true, true, false, 0, ""},
      {{"exit", "/b"}, false, true, false, 0, ""},
      {{"exit", "7", "8"}, false, true, false, 7, ""},
      {{"exit", "12z"}, false, false, false, 0, "Error. The argument '12z' is incorrect.\r\n"},
      {{"exit", "-1"}, false, false, false, 0, "Error. The argument '-1' is incorrect.\r\n"},
      {{"exit", "/x"}, true, false, false, 0, "Error. The argument '/x' is incorrect.\r\n"},
  };
  for (const ExitCase &c : cases) {
    SCOPED_TRACE(c.Argv.back());
    if (c.InScript) PushScript({"exit"});
    UINT32 status = Run(CommandExit, c.Argv);
    EXPECT_EQ(Out, c.Output);
    EXPECT_EQ(status, c.Requested ? SHELL_SUCCESS : SHELL_INVALID_PARAMETER);
    EXPECT_EQ(ExitRequested() != FALSE, c.Requested);
    if (c.Requested) {
      EXPECT_EQ(ExitScriptOnly() != FALSE, c.ScriptOnly);
      EXPECT_EQ(ExitRequestCode(), c.Code);
      // The request outlives the call, so it is cleared here, or the next row that expects none
      // would still see it.
      ExitRequestToggle(FALSE, 0);
    }
    if (c.InScript) ScriptStackPushPop(nullptr);
  }
}

}  // namespace
}  // namespace level1_test
