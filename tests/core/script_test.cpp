// The script runner: arguments, comments, labels, echo, stopping and the
// contract with the flow-control commands.

#include "core/script.h"

#include "tests/core/line_fixture.h"

namespace core_test {
namespace {

using Args = std::vector<std::u16string>;

// The first unescaped "#" ends the line, so in "x#y^#z" the later escape is never reached. A caret
// is removed before "#" or a leading ":", but stays before an ordinary character, as in "a^b".
TEST(ScriptLineTest, CommentsAndEscapes) {
  struct Case {
    const char16_t *Line, *Want;
  } cases[] = {
      {u"# note", u""},     {u"echo a # b", u"echo a "}, {u"echo a ^# b", u"echo a # b"},
      {u"^:x", u":x"},      {u"a^b", u"a^b"},            {u"x#y^#z", u"x"},
  };
  for (const Case &c : cases) {
    std::u16string line = c.Line;
    ScriptCommentStrip(line.data());
    // Stripping shortens the text in place by moving its terminator while the string object keeps
    // its old size, so the comparison goes through c_str().
    EXPECT_EQ(std::u16string(line.c_str()), c.Want);
  }
}

class ScriptTest : public LineFixture {
 protected:
  // Runs the replacement on zero-filled buffers of the full line size and returns the text left in
  // the first one. The arguments are taken by value because argv needs writable pointers that stay
  // valid during the call.
  std::u16string Replace(const char16_t *line, std::vector<std::u16string> args, EFI_STATUS *status = nullptr) {
    // The constant counts bytes, hence the halving to get 16-bit units.
    std::vector<CHAR16> work(ScriptLineBufferBytes / 2), other(ScriptLineBufferBytes / 2);
    std::u16string(line).copy(work.data(), std::char_traits<char16_t>::length(line));
    std::vector<CHAR16 *> argv;
    for (auto &a : args) argv.push_back(a.data());
    EFI_STATUS result = ScriptArgumentsReplace(work.data(), other.data(), args.empty() ? nullptr : argv.data(),
                                               args.size());
    if (status) *status = result;
    return work.data();
  }
};

TEST_F(ScriptTest, ArgumentReplacement) {
  // An argument containing a space is quoted so that it stays one word, and a missing one becomes
  // "" so that later arguments keep their positions.
  EXPECT_EQ(Replace(u"tcmd %0 %1 %2 %3 %9", {u"t.nsh", u"a", u"b c"}), u"tcmd t.nsh a \"b c\" \"\" \"\"");
  // Only one digit belongs to a parameter: "%10" is "%1" followed by "0", giving "x0".
  EXPECT_EQ(Replace(u"echo 10%1 %10", {u"t", u"x"}), u"echo 10x x0");
  // With no argument list "%0" is left as written, while "%1" still becomes an empty pair of
  // quotes.
  EXPECT_EQ(Replace(u"echo %0 %1", {}), u"echo %0 \"\"");
  EXPECT_EQ(Replace(u"^%1", {u"t", u"x"}), u"^x");
  // An argument's bar is held back from the pipe test.
  EXPECT_EQ(Replace(u"%1", {u"t", u"a|b"}), std::u16string(u"a") + ProtectedBar + u"b");
  EFI_STATUS status = EFI_SUCCESS;
  // Three copies need over 21000 units, more than the buffer holds, and the replacement must
  // report that instead of writing past the end.
  std::u16string big(7000, u'x');
  Replace(u"%1 %1 %1", {u"t", big}, &status);
  EXPECT_EQ(status, EFI_BUFFER_TOO_SMALL);
}

TEST_F(ScriptTest, RunsWithArgumentsLabelsAndComments) {
  WriteFile("t.nsh",
            "@tcmd %0 %1 %2 %3\r\n"
            "\r\n"
            "  # a comment\r\n"
            ":label\r\n"
            "@tcmd a ^# b # gone\r\n"
            "@^:x\r\n");
  ASSERT_EQ(CommandLineRun(u"t.nsh one \"two three\""), EFI_SUCCESS);
  ASSERT_EQ(CommandCalls.size(), 1u + 1u);
  // The unsupplied "%3" arrives as a real empty argument, so the command sees five words.
  EXPECT_EQ(CommandCalls[0].Argv, (Args{u"tcmd", u"t.nsh", u"one", u"two three", u""}));
  EXPECT_EQ(CommandCalls[1].Argv, (Args{u"tcmd", u"a", u"#", u"b"}));
  // ":x" was escaped, so it ran (and named nothing).
  EXPECT_NE(Output().find("':x' is not recognized"), std::string::npos);
  EXPECT_EQ(ScriptStackTop(), nullptr);
}

// An echoed line appears after the prompt with its leading spaces intact. "@" suppresses only the
// display; both commands run.
TEST_F(ScriptTest, EchoShowsPromptAndLineUnlessAt) {
  WriteFile("e.nsh", "  tcmd shown\r\n@tcmd hidden\r\n");
  ASSERT_EQ(CommandLineRun(u"e.nsh"), EFI_SUCCESS);
  EXPECT_EQ(Output(), "2.0 FS0:\\> " "  tcmd shown\r\n");
  EXPECT_EQ(CommandCalls.size(), 2u);
  EXPECT_TRUE(ScriptEchoGet());
}

// A failing ordinary command or an unknown word lets the script go on, but a failing goto ends it.
// The script itself still returns success, and the failure is visible only in the variables.
TEST_F(ScriptTest, FailingFlowControlStopsOtherFailuresDoNot) {
  WriteFile("f.nsh",
            "@tcmd fails\r\n"
            "@nosuchword\r\n"
            "@goto nowhere\r\n"
            "@tcmd never\r\n");
  CommandResults[u"tcmd"] = 7;
  CommandResults[u"goto"] = 14;
  ASSERT_EQ(CommandLineRun(u"f.nsh"), EFI_SUCCESS);
  // The unknown word never reaches a command, so only "tcmd fails" and "goto" are counted.
  ASSERT_EQ(CommandCalls.size(), 2u);
  EXPECT_EQ(CommandCalls[1].Argv[0], u"goto");
  EXPECT_EQ(Variable(u"DebugLasterror"), u"0x0000000E");
  EXPECT_EQ(Variable(u"Lasterror"), u"0x0000000E");
}

// A TRUE first argument to ExitRequestToggle ends only the running script. The outer one continues
// with its next line and finds the request already cleared.
TEST_F(ScriptTest, ExitScriptOnlyStoresTheCodeAndTheCallerGoesOn) {
  WriteFile("inner.nsh", "@tcmd in\r\n@tcmd exit\r\n@tcmd after\r\n");
  WriteFile("outer.nsh", "@inner.nsh\r\n@tcmd outer\r\n");
  std::u16string seenByOuter, debugSeenByOuter;
  CommandHook = [&] {
    const Args &argv = CommandCalls.back().Argv;
    if (argv.size() > 1 && argv[1] == u"exit") ExitRequestToggle(TRUE, 5);
    if (argv.size() > 1 && argv[1] == u"outer") {
      // Read while the outer script's command is running, before that command's own result can
      // replace the values.
      seenByOuter = Variable(u"Lasterror");
      debugSeenByOuter = Variable(u"DebugLasterror");
    }
  };
  ASSERT_EQ(CommandLineRun(u"outer.nsh"), EFI_SUCCESS);
  ASSERT_EQ(CommandCalls.size(), 3u);
  EXPECT_EQ(CommandCalls[2].Argv, (Args{u"tcmd", u"outer"}));
  EXPECT_FALSE(ExitRequested());
  // The exit code is stored without padding, unlike the eight digits written for a failed command.
  EXPECT_EQ(seenByOuter, u"0x5");
  EXPECT_EQ(debugSeenByOuter, u"0x5");
}

// With FALSE the request stays pending through every nesting level, so neither "after" nor "outer"
// runs.
TEST_F(ScriptTest, ExitStopsEveryEnclosingScript) {
  WriteFile("inner.nsh", "@tcmd exit\r\n@tcmd after\r\n");
  WriteFile("outer.nsh", "@inner.nsh\r\n@tcmd outer\r\n");
  CommandHook = [] {
    if (CommandCalls.back().Argv.size() > 1 && CommandCalls.back().Argv[1] == u"exit") ExitRequestToggle(FALSE, 2);
  };
  ASSERT_EQ(CommandLineRun(u"outer.nsh"), EFI_SUCCESS);
  EXPECT_EQ(CommandCalls.size(), 1u);
  EXPECT_TRUE(ExitRequested());
  // Clears the pending request so that it does not carry over beyond this test.
  ExitRequestToggle(FALSE, 0);
}

// A command may move CurrentLine itself, and the runner then executes that line instead of
// stepping past it. Here the first line jumps to the third, so "two" is skipped.
TEST_F(ScriptTest, StepsAndResetFlagAndMovedLines) {
  WriteFile("r.nsh", "@tcmd one\r\n@tcmd two\r\n@tcmd three\r\n");
  std::vector<int> resets;
  std::vector<UINTN> numbers;
  CommandHook = [&] {
    ActiveScript *script = ScriptStackTop();
    resets.push_back(script->CurrentLine->Reset);
    numbers.push_back(script->CurrentLine->LineNumber);
    // On the first line, jump to the last one as goto would.
    if (CommandCalls.size() == 1)
      script->CurrentLine = reinterpret_cast<ScriptStatement *>(ListPrev(&script->Lines, &script->Lines));
  };
  ASSERT_EQ(CommandLineRun(u"r.nsh"), EFI_SUCCESS);
  ASSERT_EQ(CommandCalls.size(), 2u);
  EXPECT_EQ(numbers, (std::vector<UINTN>{1, 3}));
  // The moved-to line keeps its flag (FALSE); the runner did not step onto it.
  EXPECT_EQ(resets, (std::vector<int>{0, 0}));

  resets.clear();
  numbers.clear();
  CommandCalls.clear();
  // This hook only records. Now the runner does the stepping, which sets the flag on the line it
  // reaches: the flags read 0 then 1, where the jump gave 0 and 0.
  CommandHook = [&] {
    resets.push_back(ScriptStackTop()->CurrentLine->Reset);
    numbers.push_back(ScriptStackTop()->CurrentLine->LineNumber);
  };
  WriteFile("n.nsh", "@tcmd one\r\n\r\n@tcmd three\r\n");
  ASSERT_EQ(CommandLineRun(u"n.nsh"), EFI_SUCCESS);
  // The blank line runs nothing but still counts in the numbering.
  EXPECT_EQ(numbers, (std::vector<UINTN>{1, 3}));
  EXPECT_EQ(resets, (std::vector<int>{0, 1}));
}

TEST_F(ScriptTest, EmptyAndMissingScripts) {
  WriteFile("empty.nsh", "");
  EXPECT_EQ(ScriptRunFile(u"fs0:\\empty.nsh"), EFI_SUCCESS);
  EXPECT_EQ(ScriptRunFile(u"fs0:\\nosuch.nsh"), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ScriptStackTop(), nullptr);
}

// Each level runs one command before calling itself, so the number of calls equals the limit. The
// refused call prints its message once, and all levels unwind with success.
TEST_F(ScriptTest, RecursionEndsAtTheNestingLimit) {
  WriteFile("self.nsh", "@tcmd level\r\n@self.nsh\r\n");
  ASSERT_EQ(CommandLineRun(u"self.nsh"), EFI_SUCCESS);
  EXPECT_EQ(CommandCalls.size(), ScriptNestingLimit);
  EXPECT_EQ(Output(), "Error. Scripts are nested too deeply.\r\n");
  EXPECT_EQ(ScriptStackTop(), nullptr);
}

// Unlike a failing command, an overlong line ends the script and its status reaches the caller.
TEST_F(ScriptTest, TooLongLineIsRefusedAndEndsTheScript) {
  WriteFile("long.nsh", "@tcmd " + std::string(9000, 'x') + "\r\n@tcmd after\r\n");
  ASSERT_EQ(CommandLineRun(u"long.nsh"), EFI_BUFFER_TOO_SMALL);
  EXPECT_TRUE(CommandCalls.empty());
  EXPECT_EQ(Output(), "Error. The line is too long and was not run.\r\n");
  // The variable holds 5, the code of EFI_BUFFER_TOO_SMALL without its error bit.
  EXPECT_EQ(Variable(u"Lasterror"), u"0x00000005");
}

// Echo switched off inside a script lasts for its remaining lines and is back on once the
// outermost script has ended.
TEST_F(ScriptTest, EchoOffAfterAtStaysOffUntilTheOutermostEnds) {
  // A stand-in "echo" that switches the state as the real one does.
  ASSERT_EQ(CommandAdd(u"echo", [](EFI_HANDLE, EFI_SYSTEM_TABLE *) -> UINT32 {
              EFI_SHELL_PARAMETERS_PROTOCOL *p = ShellCoreState.Parameters;
              if (p->Argc > 1) ScriptEchoSet(std::u16string(p->Argv[1]) == u"-on");
              return 0;
            }, nullptr, 0, u"test", FALSE, nullptr, 0),
            EFI_SUCCESS);
  WriteFile("q.nsh", "@echo -off\r\ntcmd quiet\r\n");
  ASSERT_EQ(CommandLineRun(u"q.nsh"), EFI_SUCCESS);
  // Nothing is shown: "@" hides the first line, and the state it sets hides the second.
  EXPECT_EQ(Output(), "");
  // Only tcmd is counted, because the echo registered here does not record its calls.
  EXPECT_EQ(CommandCalls.size(), 1u);
  EXPECT_TRUE(ScriptEchoGet());
}

}  // namespace
}  // namespace core_test
