// for and endfor over sets and ranges, shift and stall.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/platform.h"
#include "tests/commands/level1/level1_fixture.h"

namespace level1_test {
namespace {

using Level1ForTest = Level1Fixture;
using Echoes = std::vector<std::string>;

// Every row runs inside the same four-line script, so Expected lists one echo per round followed
// by the "end" of the line after the loop. That last entry also proves that control left the loop
// at the right place.
struct LoopCase {
  const char *Head;  // the for line
  Echoes Expected;
};

// A range includes both bounds, and without a step it counts towards the end, so (3 1) gives 3, 2,
// 1. With (1 10 3) the value after 10 would be 13, which is past the end. A step that leads away
// from the end, as in (1 10 -1), gives no rounds at all instead of an error. Hexadecimal bounds
// are echoed in decimal, and a file pattern that matches nothing stays in the set as its own text.
TEST_F(Level1ForTest, SetAndRangeTable) {
  const LoopCase cases[] = {
      {"for %a in x y z", {"x", "y", "z", "end"}},
      {"for %a in \"a b\" c", {"a b", "c", "end"}},
      {"FOR %a IN one", {"one", "end"}},
      {"for %a in fs0:\\nothing*.nsh", {"fs0:\\nothing*.nsh", "end"}},
      {"for %a run (1 3)", {"1", "2", "3", "end"}},
      {"for %a run (3 1)", {"3", "2", "1", "end"}},
      {"for %a run (1 10 3)", {"1", "4", "7", "10", "end"}},
      {"for %a run (1 1)", {"1", "end"}},
      {"for %a run (1 10 -1)", {"end"}},
      {"for %a run (-5 -3)", {"-5", "-4", "-3", "end"}},
      {"for %a RUN ( 0x10 0x12 )", {"16", "17", "18", "end"}},
      {"for %a run (10 1 -4)", {"10", "6", "2", "end"}},
      {"for %a run (1 5 )", {"1", "2", "3", "4", "5", "end"}},
  };
  for (const LoopCase &c : cases) {
    SCOPED_TRACE(c.Head);
    ActiveScript *script = PushScript({c.Head, "  echo %a", "endfor", "echo end"});
    EXPECT_EQ(RunScript(script), c.Expected);
    EXPECT_EQ(Out, "");
    // The loop made the variable and removed it at its end.
    EXPECT_TRUE(VariableNames(script).empty());
    // The loop keeps its progress in the Data of its for line. It has to be null again here, or
    // the finished loop would still own a record.
    EXPECT_EQ(LineAt(script, 1)->Data, nullptr);
    ScriptStackPushPop(nullptr);
  }
}

// Head is the second line of the script, which is why the range messages in Output end in "Line:
// 2".
struct LoopFault {
  const char *Head;
  UINT32 Status;
  const char *Output;
};

// A for line that is refused must leave no trace: the script stops on it, no variable appears and
// no record hangs on the line. Spacing matters in the range form: "(1 5 2 )" is refused here,
// while "(1 5 )" and "( 0x10 0x12 )" are accepted in the table above.
TEST_F(Level1ForTest, BadLoopsTable) {
  const LoopFault cases[] = {
      {"for %a run (1 5 2 )", SHELL_INVALID_PARAMETER, "Error. The argument '(1 5 2 )' is incorrect. Line: 2\r\n"},
      {"for %a run (1 1234567)", SHELL_INVALID_PARAMETER,
       "Error. The argument '(1 1234567)' is incorrect. Line: 2\r\n"},
      {"for %a run 1 5", SHELL_INVALID_PARAMETER, "Error. The argument '1 5' is incorrect. Line: 2\r\n"},
      {"for %a run (1 5) x", SHELL_INVALID_PARAMETER, "Error. The argument '(1 5) x' is incorrect. Line: 2\r\n"},
      {"for %a run (1)", SHELL_INVALID_PARAMETER, "Error. The argument '(1)' is incorrect. Line: 2\r\n"},
      {"for %a run (1 5 0)", SHELL_INVALID_PARAMETER, "Error. The argument '(1 5 0)' is incorrect. Line: 2\r\n"},
      {"for %a run (1z 5)", SHELL_INVALID_PARAMETER, "Error. The argument '(1z 5)' is incorrect. Line: 2\r\n"},
      {"for %a run (1 x5)", SHELL_INVALID_PARAMETER, "Error. The argument '(1 x5)' is incorrect. Line: 2\r\n"},
      {"for %a run (1 5 2 3)", SHELL_INVALID_PARAMETER, "Error. The argument '(1 5 2 3)' is incorrect. Line: 2\r\n"},
      {"for %a over x", SHELL_INVALID_PARAMETER, "Error. The argument 'over' is incorrect. Line: 2\r\n"},
      {"for a in x", SHELL_INVALID_PARAMETER, "Error. The script's Indexvar 'a' is incorrect.\r\n"},
      {"for %ab in x", SHELL_INVALID_PARAMETER, "Error. The script's Indexvar '%ab' is incorrect.\r\n"},
      {"for %_ in x", SHELL_INVALID_PARAMETER, "Error. The script's Indexvar '%_' is incorrect.\r\n"},
      {"for %a in", SHELL_INVALID_PARAMETER, "Error. Too few arguments specified.\r\n"},
  };
  for (const LoopFault &c : cases) {
    SCOPED_TRACE(c.Head);
    ActiveScript *script = PushScript({"echo start", c.Head, "  echo %a", "endfor", "echo end"});
    // Only "start" comes back, because the runner stops at a flow-control line whose status is not
    // success. Neither the body nor the line after the loop runs.
    EXPECT_EQ(RunScript(script), Echoes{"start"});
    EXPECT_EQ(LastStatus, c.Status);
    EXPECT_EQ(Out, c.Output);
    // The current line stays on the faulty for instead of moving on to the body or past the
    // endfor.
    EXPECT_EQ(Current(script), 2u);
    EXPECT_EQ(LineAt(script, 2)->Data, nullptr);
    EXPECT_TRUE(VariableNames(script).empty());
    ScriptStackPushPop(nullptr);
  }
}

// The check reads one number at the front of the text and stops at a blank, so "12 345678" passes
// on its "12" alone. Six digits are accepted and seven are not. Hexadecimal digits pass with or
// without the 0x, but a lone sign, a doubled sign or a trailing letter such as the z in "1z"
// fails.
TEST_F(Level1ForTest, RangeNumberCheck) {
  struct Row {
    const char16_t *Text;
    bool Accepted;
  };
  const Row rows[] = {
      {u"1", true},        {u"-5 x", true},     {u"123456", true}, {u"-123456)", false}, {u"1234567", false},
      {u"12 345678", true}, {u"0x10", true},    {u"1F", true},     {u"x1", false},       {u"-", false},
      {u"", false},        {u"--1", false},     {u"1z", false},    {u"12.5", false},
  };
  for (const Row &row : rows) EXPECT_EQ(ForRangeNumberCheck(row.Text) != FALSE, row.Accepted) << Narrow(row.Text);
  EXPECT_FALSE(ForRangeNumberCheck(nullptr));
}

// The five scripts differ in who owns the variable. A loop that creates it removes it at the end,
// and a loop that finds it already there only changes its value.
TEST_F(Level1ForTest, NestedLoopsAndSharedVariables) {
  ActiveScript *script = PushScript({"for %a in 1 2", "  for %b run (1 2)", "    echo %a%b", "  endfor", "endfor"});
  EXPECT_EQ(RunScript(script), (Echoes{"11", "12", "21", "22"}));
  EXPECT_TRUE(VariableNames(script).empty());
  ScriptStackPushPop(nullptr);

  // Inside the loop "%a" on a for line is replaced like anywhere else.
  script = PushScript({"for %a in x", "  for %a in p", "  endfor", "endfor"});
  // The inner line reaches the handler as "for x in p", so the name it complains about is the
  // outer loop's value.
  EXPECT_EQ(RunScript(script), Echoes{});
  EXPECT_EQ(Out, "Error. The script's Indexvar 'x' is incorrect.\r\n");
  ScriptStackPushPop(nullptr);

  // Escaped, the inner loop shares the outer one's variable and leaves it in place.
  script = PushScript({"for %a in x y", "  for ^%a in p", "    echo in %a", "  endfor", "  echo out %a", "endfor"});
  // The inner loop's "p" is still there at "echo out", as the old value is not restored. The outer
  // loop still runs its second round, so its place in the set does not depend on what the variable
  // holds.
  EXPECT_EQ(RunScript(script), (Echoes{"in p", "out p", "in p", "out p"}));
  EXPECT_TRUE(VariableNames(script).empty());
  ScriptStackPushPop(nullptr);

  // A variable that existed before the loop keeps the value past the end.
  script = PushScript({"for %i run (1 2)", "  goto Out", "endfor", ":Out", "for ^%i run (5 6)", "endfor", "echo %i"});
  // The goto leaves the first loop before its endfor, so %i survives with the value 1. The second
  // loop takes it over, runs with 5 and 6, and ends when the next value, 7, passes the bound. That
  // 7 is what remains. The caret keeps the second for line from being read as "for 1 run (5 6)".
  EXPECT_EQ(RunScript(script), (Echoes{"7"}));
  EXPECT_EQ(VariableNames(script), (std::vector<std::string>{"%i"}));
  ScriptStackPushPop(nullptr);

  // Names are case-sensitive.
  script = PushScript({"for %a in lower", "  for %A in upper", "    echo %a %A", "  endfor", "endfor"});
  EXPECT_EQ(RunScript(script), (Echoes{"lower upper"}));
}

TEST_F(Level1ForTest, SetLoopOverAFileThatExists) {
  WriteHostFile("one.nsh", "x");
  ActiveScript *script = PushScript({"for %f in fs0:\\one.nsh", "echo %f", "endfor"});
  EXPECT_EQ(RunScript(script), (Echoes{"fs0:\\one.nsh"}));
}

// A for without its endfor fails on the for line itself, before the first round, so "echo %a"
// never runs. A stray endfor is noticed only when control reaches it, after "a" has been echoed.
TEST_F(Level1ForTest, MissingEndforAndStrayEndfor) {
  ActiveScript *script = PushScript({"for %a in x", "echo %a"});
  EXPECT_EQ(RunScript(script), Echoes{});
  EXPECT_EQ(LastStatus, SHELL_DEVICE_ERROR);
  EXPECT_EQ(Out, "Error. No matching 'EndFor' for 'For' statement found. Line: 1.\r\n");
  ScriptStackPushPop(nullptr);

  script = PushScript({"echo a", "endfor"});
  EXPECT_EQ(RunScript(script), Echoes{"a"});
  EXPECT_EQ(LastStatus, SHELL_NOT_FOUND);
  EXPECT_EQ(Out, "Error. No matching 'For' for 'EndFor' statement found. Line: 2.\r\n");
  ScriptStackPushPop(nullptr);

  script = PushScript({"for %a in x", "endfor x"});
  // The handler is called directly, so the test has to place the current line on the endfor
  // itself. The script has a matching for, which leaves the extra word as the only thing to
  // refuse.
  script->CurrentLine = LineAt(script, 2);
  EXPECT_EQ(Run(CommandEndfor, {"endfor", "x"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out, "Error. Too many arguments specified.\r\n");
  ScriptStackPushPop(nullptr);

  // The last script has been popped, so both handlers now run with nothing on the script stack.
  EXPECT_EQ(Run(CommandFor, {"for", "%a", "in", "x"}), SHELL_UNSUPPORTED);
  EXPECT_EQ(Out, "Error. The command 'For' is incorrect outside of a script.\r\n");
  EXPECT_EQ(Run(CommandEndfor, {"endfor"}), SHELL_UNSUPPORTED);
  EXPECT_EQ(Out, "Error. The command 'EndFor' is incorrect outside of a script.\r\n");
}

// Leaving by exit skips the endfor, so the loop's record and its variable are still attached to
// the script when the run stops.
TEST_F(Level1ForTest, ScriptEndingInsideALoopFreesItsRecords) {
  ActiveScript *script = PushScript({"for %a in x y", "exit /b", "endfor"});
  RunScript(script);
  EXPECT_TRUE(ExitRequested());
  EXPECT_NE(LineAt(script, 1)->Data, nullptr);
  EXPECT_EQ(VariableNames(script), (std::vector<std::string>{"%a"}));
  // The exit request is not part of the script and would otherwise still be set after it is gone.
  ExitRequestToggle(FALSE, 0);
  // The teardown pops the script; the leak check proves the record went with it.
}

// Shift drops entry 0 as well, so the script's own name is the first to go. Extra words are
// ignored. The last remaining argument cannot be shifted away: with Argc at 1 the command fails
// and the count stays.
TEST_F(Level1ForTest, ShiftMovesTheArgumentsDown) {
  ActiveScript *script = PushScript({"shift"}, {"s.nsh", "a", "b"});
  EXPECT_EQ(Run(CommandShift, {"shift"}), SHELL_SUCCESS);
  ASSERT_EQ(script->Argc, 2u);
  EXPECT_EQ(Narrow(script->Argv[0]), "a");
  EXPECT_EQ(Narrow(script->Argv[1]), "b");
  EXPECT_EQ(Run(CommandShift, {"shift", "ignored"}), SHELL_SUCCESS);
  ASSERT_EQ(script->Argc, 1u);
  EXPECT_EQ(Narrow(script->Argv[0]), "b");
  EXPECT_EQ(Run(CommandShift, {"shift"}), SHELL_UNSUPPORTED);
  EXPECT_EQ(Out, "Error. Too few arguments specified.\r\n");
  EXPECT_EQ(script->Argc, 1u);
  ScriptStackPushPop(nullptr);

  script = PushScript({"echo %0 %1", "shift", "echo %0 %1", "shift", "shift", "echo %0"}, {"s.nsh", "a", "b"});
  // The third shift fails, yet the final echo still runs, because the runner does not stop for a
  // failing shift. Argc goes 3, 2, 1 and then stays at 1.
  EXPECT_EQ(RunScript(script), (Echoes{"s.nsh a", "a b", "b"}));
  EXPECT_EQ(Out, "Error. Too few arguments specified.\r\n");
  ScriptStackPushPop(nullptr);

  EXPECT_EQ(Run(CommandShift, {"shift"}), SHELL_UNSUPPORTED);
  EXPECT_EQ(Out, "Error. The command 'Shift' is incorrect outside of a script.\r\n");
}

struct StallCase {
  std::vector<std::string> Argv;
  UINT32 Status;
  UINT64 Ticks;  // 100 ns units
  const char *Output;
};

// The argument counts microseconds and the clock counts 100 ns units, so 1000 becomes 10000 ticks
// and 0x10 becomes 160. The twenty-digit number does not fit in 64 bits and is refused as a bad
// value, while "-1" gets the message without the word "value".
TEST_F(Level1ForTest, StallWaitsOrExplains) {
  const StallCase cases[] = {
      {{"stall", "1000"}, SHELL_SUCCESS, 10000, ""},
      {{"stall", "0x10"}, SHELL_SUCCESS, 160, ""},
      {{"stall", "0"}, SHELL_SUCCESS, 0, ""},
      {{"stall", "x"}, SHELL_INVALID_PARAMETER, 0, "Error. The argument 'x' has incorrect value.\r\n"},
      {{"stall"}, SHELL_INVALID_PARAMETER, 0, "Error. Too few arguments specified.\r\n"},
      {{"stall", "1", "2"}, SHELL_INVALID_PARAMETER, 0, "Error. Too many arguments specified.\r\n"},
      {{"stall", "-1"}, SHELL_INVALID_PARAMETER, 0, "Error. The argument '-1' is incorrect.\r\n"},
      {{"stall", "99999999999999999999"}, SHELL_INVALID_PARAMETER, 0,
       "Error. The argument '99999999999999999999' has incorrect value.\r\n"},
  };
  for (const StallCase &c : cases) {
    SCOPED_TRACE(c.Argv.size() > 1 ? c.Argv[1] : "none");
    UINT64 before = host::ClockNow();
    EXPECT_EQ(Run(CommandStall, c.Argv), c.Status);
    // The comparison is exact, so it relies on a host clock that moves only by what the command
    // waits. A refused argument must not move it at all.
    EXPECT_EQ(host::ClockNow() - before, c.Ticks);
    EXPECT_EQ(Out, c.Output);
  }
}

}  // namespace
}  // namespace level1_test
