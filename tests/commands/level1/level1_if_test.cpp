// if, else and endif: the condition evaluator and the block skipping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/commands/level1/level1_fixture.h"

namespace level1_test {
namespace {

// Drives if, else and endif over small in-memory scripts and judges them by three things: the
// returned status, the exact output, and the line on which the script is left. Table tests push a
// fresh four-line script for each condition, run if on it directly and pop it again. Block tests
// either place the current line by hand and run one command, or let the whole script run and
// compare the echoed words. Line numbers count from 1.
class Level1IfTest : public Level1Fixture {
 protected:
  void SetUp() override {
    Level1Fixture::SetUp();
    // Profile names lie between semicolons and have to match as a whole: the table below expects
    // profile(Driver1) to be true, but profile(Driver) and profile(;Driver1) to be false.
    ASSERT_EQ(ShellVariableStore(u"profiles", u";Driver1;Debug1;", TRUE), EFI_SUCCESS);
    WriteHostFile("a.nsh", "echo a\r\n");
  }

  // Runs "if <condition>" at the top of a block "echo T" / "endif" / "echo after".
  UINT32 RunIf(const std::string &condition, ActiveScript **script) {
    *script = PushScript({"if " + condition, "echo T", "endif", "echo after"});
    // The handler receives its words as argv and the script holds the same text as its first line,
    // so both have to be built from one condition.
    std::vector<std::string> argv = {"if"};
    for (const std::u16string &word : Split(Widen(condition.c_str()))) argv.push_back(Narrow(word));
    return Run(CommandIf, argv);
  }
};

struct Condition {
  const char *Text;
  bool Value;
};

// Connectors do not bind by precedence; the first one that settles the result ends the condition.
// In "a eq a or b eq c and d eq e" the true left side meets "or" and the rest is ignored, giving
// true. In "a eq b and c eq c or d eq d" the false left side meets "and", giving false although
// the last part holds. The ignored part is not checked for syntax either, which is why "a eq a or
// bogus" succeeds.
TEST_F(Level1IfTest, ConditionTable) {
  // Operands that both read as numbers compare as numbers unless /s is given: 10 gt 9 holds, but
  // as text "10" sorts before "9". Hex digits need no prefix, so Cafe equals cafe while Abz
  // differs from abz. The u operators compare unsigned, which makes -1 larger than 2. Keywords
  // match by their beginning: "gtx" works as gt and "nothing" negates. With /s a status function
  // yields text such as 0x8, so the padded 0x00000008 is used only in the numeric cases.
  const Condition cases[] = {
      // Numbers and strings.
      {"10 gt 9 then", true},
      {"/s 10 gt 9 then", false},
      {"0x10 eq 16 then", true},
      {"-1 lt 2 then", true},
      {"-1 ult 2 then", false},
      {"-1 ugt 2 then", true},
      {"-1 gt 2 then", false},
      {"-0x10 eq -16 then", true},
      {"-2 le -2 then", true},
      {"5 ne 5 then", false},
      {"3 ge 4 then", false},
      {"2 uge 3 then", false},
      {"1 ule 1 then", true},
      {"1 gtx 0 then", true},
      {"Cafe eq cafe then", true},
      {"Abz eq abz then", false},
      {"/i Abz eq abz then", true},
      {"/I Abz == abz then", true},
      {"/i Abz ne abz then", false},
      {"/i abz gt ABZZ then", false},
      {"abz gt ABZZ then", true},
      {"abz ugt ABZZ then", true},
      {"a lt ab then", true},
      {"/s /i ABC eq abc then", true},
      {"/i /s 10 gt 9 then", false},
      {"--1 eq --1 then", true},
      {"\"a b\" == \"a b\" then", true},
      // Status numbers.
      {"0x00000008 == efierror(8) then", true},
      {"efierror(8) == 0x00000008 then", true},
      {"/s efierror(8) == 0x8 then", true},
      {"/s pierror(8) eq 0x8 then", true},
      {"/s oemerror(0x1f) eq 0x1F then", true},
      {"efierror(9) eq 8 then", false},
      // Functions.
      {"isint(12) then", true},
      {"isint(-5) then", true},
      {"isint(0x1f) then", true},
      {"isint(beef) then", true},
      {"isint(x) then", false},
      {"isint(1.5) then", false},
      {"isint() then", false},
      {"ISINT(\" 7\") then", true},
      {"profile(Driver1) then", true},
      {"profile(Debug1) then", true},
      {"profile(Driver) then", false},
      {"profile(;Driver1) then", false},
      {"profile() then", false},
      {"exist fs0:\\a.nsh then", true},
      {"exist(fs0:\\a.nsh) then", true},
      {"exists fs0:\\a.nsh then", true},
      {"exists(fs0:\\missing) then", false},
      {"not exist fs0:\\x.nsh then", true},
      {"available(fs0:\\a.nsh) then", true},
      {"available(fs0:\\missing) then", false},
      // Negation and connectors, left to right.
      {"not a eq b then", true},
      {"not a eq a then", false},
      {"nothing a eq a then", false},
      {"a eq a or b eq c and d eq e then", true},
      {"a eq b or c eq c then", true},
      {"a eq a and b eq c then", false},
      {"a eq b or c eq d or e eq e then", true},
      {"a eq a and b eq b and c eq c then", true},
      {"a eq b and c eq c or d eq d then", false},
      {"a eq b and isint(x then", false},
      {"a eq a or bogus then", true},
      {"a eq a OR bogus then", true},
      {"a eq b THEN", false},
  };
  for (const Condition &c : cases) {
    SCOPED_TRACE(c.Text);
    ActiveScript *script = nullptr;
    EXPECT_EQ(RunIf(c.Text, &script), SHELL_SUCCESS);
    EXPECT_EQ(Out, "");
    EXPECT_EQ(Current(script), c.Value ? 1u : 4u);
    // Takes this case's script off the stack again, so that scripts do not pile up from one case
    // to the next.
    ScriptStackPushPop(nullptr);
  }
}

struct Fault {
  const char *Text;
  UINT32 Status;
  const char *Output;
};

// The whole output is compared, so the number and order of messages count as well as their
// wording. Keywords are matched by their beginning here too: "existing a" is reported as a faulty
// exist(s), and in "nothing eq x" the first word negates, which leaves "eq" as the operand that
// cannot be analyzed.
TEST_F(Level1IfTest, SyntaxErrorsTable) {
  const Fault cases[] = {
      {"x eq y then z", SHELL_INVALID_PARAMETER, "Error. Then cannot be followed by anything.\r\n"},
      {"x eq y", SHELL_INVALID_PARAMETER, "Error. No matching 'Then' for 'If' statement found. Line: 1.\r\n"},
      {"x then", SHELL_INVALID_PARAMETER, "Error. Syntax after analyzing x.\r\n"},
      {"x", SHELL_INVALID_PARAMETER, "Error. Too few arguments specified.\r\n"},
      {"a xx b then", SHELL_INVALID_PARAMETER, "Error. Binary operator not found first in 'xx'.\r\n"},
      {"a eq b c then", SHELL_INVALID_PARAMETER, "Error. Syntax after b.\r\n"},
      {"isint 5 then", SHELL_INVALID_PARAMETER, "Error. Syntax after analyzing isint.\r\n"},
      {"isint(5 then", SHELL_INVALID_PARAMETER, "Error. Syntax after analyzing isint.\r\n"},
      {"exist a b then", SHELL_INVALID_PARAMETER, "Error. Syntax after analyzing exist(s).\r\n"},
      {"existing a then", SHELL_INVALID_PARAMETER, "Error. Syntax after analyzing exist(s).\r\n"},
      {"available x then", SHELL_INVALID_PARAMETER, "Error. Syntax after analyzing available.\r\n"},
      {"profile x then", SHELL_INVALID_PARAMETER, "Error. Syntax after analyzing profile.\r\n"},
      {"efierror(x) eq 1 then", SHELL_INVALID_PARAMETER, "Error. Syntax after analyzing efierror.\r\n"},
      {"efierror(-1) eq 1 then", SHELL_INVALID_PARAMETER, "Error. Syntax after analyzing efierror.\r\n"},
      {"1 eq oemerror(8 then", SHELL_INVALID_PARAMETER, "Error. Syntax after analyzing oemerror.\r\n"},
      {"nothing eq x then", SHELL_INVALID_PARAMETER, "Error. Syntax after analyzing eq.\r\n"},
      {"not then", SHELL_INVALID_PARAMETER, "Error. Syntax after analyzing then.\r\n"},
      {"and then", SHELL_INVALID_PARAMETER, "Error. Syntax after analyzing and.\r\n"},
      // Every part of a comparison is examined, even after one failed.
      {"1 eq pierror 8 then", SHELL_INVALID_PARAMETER,
       "Error. Syntax after pierror.\r\nError. Syntax after analyzing pierror.\r\n"},
      {"a xx efierror(z) then", SHELL_INVALID_PARAMETER,
       "Error. Binary operator not found first in 'xx'.\r\nError. Syntax after analyzing efierror.\r\n"},
      // A failed expression ends the condition: the line moves nowhere.
      {"a eq b or x then", SHELL_INVALID_PARAMETER, "Error. Syntax after analyzing x.\r\n"},
  };
  for (const Fault &c : cases) {
    SCOPED_TRACE(c.Text);
    ActiveScript *script = nullptr;
    EXPECT_EQ(RunIf(c.Text, &script), c.Status);
    EXPECT_EQ(Out, c.Output);
    EXPECT_EQ(Current(script), 1u);
    ScriptStackPushPop(nullptr);
  }
}

// Flags without a "then" count as success and leave the line alone, unlike "x eq y" without one,
// which the table above expects to fail.
TEST_F(Level1IfTest, FlagsAloneEvaluateNothing) {
  ActiveScript *script = nullptr;
  EXPECT_EQ(RunIf("/i /s", &script), SHELL_SUCCESS);
  EXPECT_EQ(Current(script), 1u);
  ScriptStackPushPop(nullptr);
  // Only "then" left: a condition of nothing is false.
  EXPECT_EQ(RunIf("/i then", &script), SHELL_SUCCESS);
  // The false result skips the block, so the script stands on "echo after".
  EXPECT_EQ(Current(script), 4u);
}

TEST_F(Level1IfTest, OutsideAScriptAndWithoutEndif) {
  EXPECT_EQ(Run(CommandIf, {"if", "a", "eq", "a", "then"}), SHELL_UNSUPPORTED);
  EXPECT_EQ(Out, "Error. The command 'If' is incorrect outside of a script.\r\n");
  EXPECT_EQ(Run(CommandElse, {"else"}), SHELL_UNSUPPORTED);
  EXPECT_EQ(Out, "Error. The command 'Else' is incorrect outside of a script.\r\n");
  EXPECT_EQ(Run(CommandEndif, {"endif"}), SHELL_UNSUPPORTED);
  EXPECT_EQ(Out, "Error. The command 'Endif' is incorrect outside of a script.\r\n");

  ActiveScript *script = PushScript({"", "if a eq a then", "echo", "if b eq b then", "endif"});
  // Run does not look up the line itself; the test has to place the script on the if, which is
  // also the line the message names.
  script->CurrentLine = LineAt(script, 2);
  EXPECT_EQ(Run(CommandIf, {"if", "a", "eq", "a", "then"}), SHELL_DEVICE_ERROR);
  EXPECT_EQ(Out, "Error. No matching 'EnfIf' for 'If' statement found. Line: 2.\r\n");
}

TEST_F(Level1IfTest, NestedBlocksSkipToTheirOwnElse) {
  ActiveScript *script = PushScript({"if a eq b then", "  echo no1", "  if c eq c then", "    echo no2", "  else",
                                     "    echo no3", "  endif", "else", "  echo yes1", "  if c eq d then",
                                     "    echo no4", "  else", "    echo yes2", "  endif", "endif", "echo end"});
  EXPECT_EQ(RunScript(script), (std::vector<std::string>{"yes1", "yes2", "end"})) << Out;
  EXPECT_EQ(Out, "");
}

TEST_F(Level1IfTest, TrueBranchElseMovesToTheEndifWhichRuns) {
  ActiveScript *script = PushScript({"if a eq a then", "echo yes", "else", "echo no", "endif", "echo end"});
  script->CurrentLine = LineAt(script, 3);
  EXPECT_EQ(Run(CommandElse, {"else"}), SHELL_SUCCESS);
  // An else reached from the true branch lands on the endif itself, not behind it. A false if
  // without an else, by contrast, moves past its endif.
  EXPECT_EQ(Current(script), 5u);
  script->CurrentLine = LineAt(script, 1);
  EXPECT_EQ(RunScript(script), (std::vector<std::string>{"yes", "end"}));
  EXPECT_EQ(Out, "");
}

TEST_F(Level1IfTest, UnmatchedElseAndEndif) {
  ActiveScript *script = PushScript({"echo a", "else", "echo b"});
  EXPECT_EQ(RunScript(script), (std::vector<std::string>{"a"}));
  EXPECT_EQ(LastStatus, SHELL_DEVICE_ERROR);
  EXPECT_EQ(Out, "Error. No matching 'If' for 'Else' statement found. Line: 2.\r\n");
  ScriptStackPushPop(nullptr);

  script = PushScript({"endif"});
  EXPECT_EQ(Run(CommandEndif, {"endif"}), SHELL_DEVICE_ERROR);
  EXPECT_EQ(Out, "Error. No matching 'If' for 'EndIf' statement found. Line: 1.\r\n");
  ScriptStackPushPop(nullptr);

  // A second else in one block.
  script = PushScript({"if a eq b then", "else", "echo x", "else", "endif"});
  EXPECT_EQ(RunScript(script), (std::vector<std::string>{"x"}));
  EXPECT_EQ(Out, "Error. No matching 'If' for 'Else' statement found. Line: 4.\r\n");
  ScriptStackPushPop(nullptr);

  script = PushScript({"if a eq a then", "else"});
  // Here the else does have its if but the script ends without an endif, which gives a different
  // message from a missing if.
  script->CurrentLine = LineAt(script, 2);
  EXPECT_EQ(Run(CommandElse, {"else"}), SHELL_DEVICE_ERROR);
  EXPECT_EQ(Out, "Error. No matching 'EndIf' for 'Else' statement found. Line: 2.\r\n");
  // A failed else leaves the script where it was.
  EXPECT_EQ(Current(script), 2u);

  // The script still lacks its endif, yet the extra word is what gets reported: arguments are
  // checked before the block is searched.
  EXPECT_EQ(Run(CommandElse, {"else", "x"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out, "Error. Too many arguments specified.\r\n");
  EXPECT_EQ(Run(CommandEndif, {"endif", "x"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out, "Error. Too many arguments specified.\r\n");
}

// The endif is the last line, so moving past it leaves no current line. That is a normal end of
// the script and the status stays success.
TEST_F(Level1IfTest, FalseConditionAtTheEndOfTheScriptEndsIt) {
  ActiveScript *script = PushScript({"if a eq b then", "echo no", "endif"});
  EXPECT_EQ(Run(CommandIf, {"if", "a", "eq", "b", "then"}), SHELL_SUCCESS);
  EXPECT_TRUE(ScriptIsPastEnd(script));
}

}  // namespace
}  // namespace level1_test
