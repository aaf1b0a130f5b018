// Running one command line: expansion, help requests, dispatch and status
// variables, pipes, mapping changes and finding scripts.

#include "core/command_line.h"

#include "tests/core/line_fixture.h"
#include "support/registry.h"
#include "utility/string.h"

namespace core_test {
namespace {

using Args = std::vector<std::u16string>;

// These tests pass whole lines to CommandLineRun and judge them by what the fixture's commands
// recorded in CommandCalls, by the console text from Output(), and by the shell variables left
// behind. Others call the stages directly: variable expansion, alias expansion of a word, the
// search for a pipe bar, and the prompt loop. CommandCalls grows from line to line within a test,
// so a test either clears it before counting or counts on from earlier lines. Exit requests, the
// current script and standard input are shared state, and the code that changes them puts them
// back.
class CommandLineTest : public LineFixture {};

TEST_F(CommandLineTest, BlankLinesDoNothing) {
  EXPECT_EQ(CommandLineRun(u""), EFI_SUCCESS);
  EXPECT_EQ(CommandLineRun(u"    "), EFI_SUCCESS);
  // A null line counts as a blank one and gives success, not an error status.
  EXPECT_EQ(CommandLineRun(nullptr), EFI_SUCCESS);
  EXPECT_TRUE(CommandCalls.empty());
  EXPECT_EQ(Output(), "");
}

TEST_F(CommandLineTest, VariablesExpandUnlessEscapedOrUnknown) {
  ASSERT_EQ(ShellVariableStore(u"v", u"val", TRUE), EFI_SUCCESS);
  ASSERT_EQ(ShellVariableStore(u"blank", u"   ", TRUE), EFI_SUCCESS);
  // Blanks at both ends are dropped. The caret stays in the argument, so ^%v% arrives with all
  // four characters, while x%v%y joins the value to its neighbours as xvaly.
  ASSERT_EQ(CommandLineRun(u"  tcmd %v% ^%v% %nosuch% x%v%y  "), EFI_SUCCESS);
  ASSERT_EQ(CommandCalls.size(), 1u);
  EXPECT_EQ(CommandCalls[0].Argv, (Args{u"tcmd", u"val", u"^%v%", u"%nosuch%", u"xvaly"}));
  // A line that is blanks once expanded runs nothing.
  EXPECT_EQ(CommandLineRun(u"%blank%"), EFI_SUCCESS);
  // Still 1, the call from the line above, because CommandCalls was not cleared in between.
  EXPECT_EQ(CommandCalls.size(), 1u);
}

TEST_F(CommandLineTest, LinesAroundTheStackCopyRunWhole) {
  // Short lines are copied on the stack, longer ones in pool: the lengths
  // around the switch, plain, with a variable, and through an alias.
  ASSERT_EQ(ShellVariableStore(u"v", u"val", TRUE), EFI_SUCCESS);
  ASSERT_EQ(AliasStore(u"tcmd", u"al", TRUE), EFI_SUCCESS);
  for (size_t length : {250u, 255u, 256u, 257u, 258u, 600u}) {
    for (const std::u16string head : {u"tcmd ", u"al   "}) {
      SCOPED_TRACE(testing::Message() << length << " " << test_text::Narrow(head));
      // Both heads are 5 characters long. At length 256 the word has 245, so the line ending in
      // %v% has 255 characters, 256 with its terminator, and the line ending in x has 256 before
      // its terminator.
      std::u16string word(length - head.size() - 6, u'w');
      CommandCalls.clear();
      ASSERT_EQ(CommandLineRun((head + word + u" %v% ").c_str()), EFI_SUCCESS);
      ASSERT_EQ(CommandCalls.size(), 1u);
      EXPECT_EQ(CommandCalls[0].Argv, (Args{u"tcmd", word, u"val"}));
      CommandCalls.clear();
      ASSERT_EQ(CommandLineRun((head + word + u" x    ").c_str()), EFI_SUCCESS);
      ASSERT_EQ(CommandCalls.size(), 1u);
      EXPECT_EQ(CommandCalls[0].Argv, (Args{u"tcmd", word, u"x"}));
    }
  }
}

TEST_F(CommandLineTest, ExpansionGrowsRatherThanCuts) {
  // A value holding a reference to a later variable grows the line again.
  std::u16string big(3000, u'b');
  ASSERT_EQ(ShellVariableStore(u"a", u"%z%%z%%z%", TRUE), EFI_SUCCESS);
  ASSERT_EQ(ShellVariableStore(u"z", big.c_str(), TRUE), EFI_SUCCESS);
  // If a is replaced first, its value brings in three references to z, and the 7 characters of
  // this line grow to 2 + 3 * 3000 + 2 = 9004.
  CHAR16 *expanded = LineVariablesExpand(u"x %a% y");
  ASSERT_NE(expanded, nullptr);
  // Either order of the two variables gives a whole line: never a cut one.
  std::u16string text = expanded;
  PoolRelease(expanded);
  // Only two results pass: all 9004 characters, or the 13 characters with z's references left
  // whole. On failure the size is printed, as the text itself would flood the log.
  EXPECT_TRUE(text == u"x " + big + big + big + u" y" || text == u"x %z%%z%%z% y") << text.size();
}

TEST_F(CommandLineTest, ExpansionShortOfMemoryFailsRatherThanRunsUnexpanded) {
  ASSERT_EQ(ShellVariableStore(u"v", u"val", TRUE), EFI_SUCCESS);
  // A first run with memory to spare counts the allocations one expansion makes, so the loop below
  // can make each of them fail in turn.
  unsigned before = host::AllocationCount();
  CHAR16 *whole = LineVariablesExpand(u"x %v% y");
  const unsigned needed = host::AllocationCount() - before;
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(std::u16string(whole), u"x val y");
  PoolRelease(whole);
  for (unsigned n = 1; n <= needed; ++n) {
    SCOPED_TRACE(n);
    host::FailAllocationAfter(n);
    CHAR16 *expanded = LineVariablesExpand(u"x %v% y");
    // Zero turns the forced failure off, so that it cannot hit anything but the expansion.
    host::FailAllocationAfter(0);
    // Null is the accepted way to fail. Any other result must be fully expanded, so handing back
    // the raw line with %v% in it would fail the test.
    if (expanded == nullptr) continue;
    EXPECT_EQ(std::u16string(expanded), u"x val y");
    PoolRelease(expanded);
  }
}

// Runs LineVariablesExpand inside a script whose loops hold the given
// for-variables ("%i" = "1", ...).
std::u16string ExpandInLoops(const char16_t *Line, std::vector<std::pair<const char16_t *, const char16_t *>> Loops) {
  // The cleared allocation leaves the other fields zero; the two lists still need ListInit before
  // anything can be linked into them.
  auto *script = static_cast<ActiveScript *>(PoolAllocCleared(sizeof(ActiveScript)));
  ListInit(&script->Lines);
  ListInit(&script->IndexVariables);
  for (const auto &[name, value] : Loops) {
    auto *variable = static_cast<IndexVariable *>(PoolAllocCleared(sizeof(IndexVariable)));
    variable->Name = static_cast<CHAR16 *>(PoolDuplicate(WStrBytes(name), name));
    variable->Value = static_cast<CHAR16 *>(PoolDuplicate(WStrBytes(value), value));
    // Appending keeps the variables in the order of Loops.
    ListPushBack(&script->IndexVariables, &variable->Link);
  }
  // An EXPECT, because gtest's ASSERT macros return without a value and so cannot be used in a
  // function that returns a string.
  EXPECT_NE(ScriptStackPushPop(script), nullptr);
  CHAR16 *expanded = LineVariablesExpand(Line);
  // A null argument takes the script off again. This comes before the null check, so a failed
  // expansion does not leave its loops in force for the next case.
  ScriptStackPushPop(nullptr);
  if (expanded == nullptr) return u"<null>";
  std::u16string text = expanded;
  PoolRelease(expanded);
  return text;
}

TEST_F(CommandLineTest, ExpansionTable) {
  // Mixed and mixed are two separate variables, which lets the table tell an exact match from one
  // in another case. The value of w is itself a for-variable reference.
  for (const auto &[name, value] : {std::pair{u"v", u"val"}, {u"a", u"A"}, {u"ab", u"AB"}, {u"I", u"upper"},
                                    {u"w", u"%i"}, {u"Mixed", u"m1"}, {u"mixed", u"m2"}, {u"Lasterror", u"0x7"}})
    ASSERT_EQ(ShellVariableStore(name, value, TRUE), EFI_SUCCESS);
  // Two cases traced: in ^%v%v% the first percent sign is escaped, so ^%v stays as text and the
  // following %v% gives val. In %a%b% the reference %a% gives A, and the rest, b%, has no opening
  // sign left.
  struct Case {
    const char16_t *Line;
    const char16_t *Want;
  } cases[] = {
      {u"%%", u"%%"},
      {u"100%", u"100%"},
      {u"%v", u"%v"},
      {u"%nosuch%", u"%nosuch%"},
      // The '%' closing an unknown name opens the next one.
      {u"%nosuch%v%", u"%nosuchval"},
      {u"%%v%", u"%val"},
      {u"%v%%v%", u"valval"},
      {u"^%v%", u"^%v%"},
      {u"^%v%v%", u"^%vval"},
      {u"%v%^%v%", u"val^%v%"},
      // Names that begin others.
      {u"%a% %ab% %a%b%", u"A AB Ab%"},
      // The exact name first, then any case.
      {u"%mixed% %Mixed%", u"m2 m1"},
      {u"%lasterror% %LastError% %V%", u"0x7 0x7 val"},
      // For-variables come after the shell variables, also inside their values.
      {u"%i%j", u"12"},
      {u"%i%j%i", u"121"},
      {u"%w% %w%%j", u"1 12"},
      {u"^%i %i", u"^%i 1"},
      {u"%I% %i%", u"upper 1%"},
      // A name in another case never takes the '%' of a for-variable.
      {u"%x%i %i%j", u"%x1 12"},
  };
  // X differs from the x in the last case only by case. Taking %x% there as X would give "big xi";
  // the wanted text starts with %x1, since the second percent sign belongs to %i.
  ASSERT_EQ(ShellVariableStore(u"X", u"big x", TRUE), EFI_SUCCESS);
  for (const Case &c : cases) {
    SCOPED_TRACE(test_text::Narrow(c.Line));
    // Each case gets a new script with %i = 1 and %j = 2, even when its line uses neither.
    EXPECT_EQ(ExpandInLoops(c.Line, {{u"%i", u"1"}, {u"%j", u"2"}}), c.Want);
  }
}

TEST_F(CommandLineTest, ExpansionCostDoesNotGrowWithTheVariables) {
  ASSERT_EQ(ShellVariableStore(u"v", u"val", TRUE), EFI_SUCCESS);
  auto allocations = [](const char16_t *line) {
    unsigned before = host::AllocationCount();
    CHAR16 *expanded = LineVariablesExpand(line);
    EXPECT_NE(expanded, nullptr);
    if (expanded != nullptr) PoolRelease(expanded);
    return host::AllocationCount() - before;
  };
  // Both baselines are taken while the store is still small, one for a line without a reference
  // and one for a line with one, as a replacement may need allocations of its own.
  const unsigned plain = allocations(u"x y"), named = allocations(u"x %v% y");
  for (int n = 0; n < 200; ++n)
    ASSERT_EQ(ShellVariableStore(test_text::Widen("extra" + std::to_string(n)).c_str(), u"1", TRUE), EFI_SUCCESS);
  // The 200 added variables appear in neither line, so a single allocation per stored variable
  // would already break the equality.
  EXPECT_EQ(allocations(u"x y"), plain);
  EXPECT_EQ(allocations(u"x %v% y"), named);
}

TEST_F(CommandLineTest, AliasOnlyInTheFirstWordAndNeverOverABuiltIn) {
  ASSERT_EQ(AliasStore(u"tcmd one", u"al", TRUE), EFI_SUCCESS);
  ASSERT_EQ(AliasStore(u"tcmd two", u"twrite", TRUE), EFI_SUCCESS);
  // Only the first al is replaced, by two words; the second stays an argument, giving tcmd one al.
  ASSERT_EQ(CommandLineRun(u"al al"), EFI_SUCCESS);
  // twrite names both a command and an alias, and the command wins. The redirection to the
  // variable out is taken off the line, so Argv holds the command name alone.
  ASSERT_EQ(CommandLineRun(u"twrite >v out"), EFI_SUCCESS);
  ASSERT_EQ(CommandCalls.size(), 2u);
  EXPECT_EQ(CommandCalls[0].Argv, (Args{u"tcmd", u"one", u"al"}));
  EXPECT_EQ(CommandCalls[1].Argv, (Args{u"twrite"}));
}

TEST_F(CommandLineTest, BuiltInAliasesAreStoredAndExpandToWholeLines) {
  ASSERT_EQ(AliasAdd(u"tcmd ..", u"tc.."), EFI_SUCCESS);
  // AliasAdd only registers the alias. This call stores it where GetAlias can find it, as a
  // volatile one.
  EXPECT_EQ(BuiltInAliasesStore(), EFI_SUCCESS);
  BOOLEAN isVolatile = FALSE;
  const CHAR16 *value = ShellCoreState.Protocol->GetAlias(u"tc..", &isVolatile);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(std::u16string(value), u"tcmd ..");
  EXPECT_TRUE(isVolatile);
  ASSERT_EQ(CommandLineRun(u"tc.. more"), EFI_SUCCESS);
  ASSERT_EQ(CommandCalls.size(), 1u);
  EXPECT_EQ(CommandCalls[0].Argv, (Args{u"tcmd", u"..", u"more"}));
  CHAR16 *word = static_cast<CHAR16 *>(PoolDuplicate(sizeof(u"none"), u"none"));
  // The word is passed by address so that it can be exchanged for another string. Without an alias
  // of that name the call succeeds and leaves the text as it was, and the caller still owns it.
  EXPECT_EQ(AliasExpandWord(&word), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(word), u"none");
  PoolRelease(word);
}

TEST_F(CommandLineTest, BuiltInAliasThatCannotBeStoredIsTold) {
  ASSERT_EQ(AliasAdd(u"tcmd one", u"t1"), EFI_SUCCESS);
  ASSERT_EQ(AliasAdd(u"tcmd two", u"t2"), EFI_SUCCESS);
  {
    // The refusal lives only as long as this block, and covers t1 alone.
    VariableWriteRefusal refusal(u"t1");
    // The failed store is reported, yet it does not end the work: t2, added after t1, is looked up
    // below.
    EXPECT_EQ(BuiltInAliasesStore(), EFI_WRITE_PROTECTED);
  }
  // The others are stored all the same.
  EXPECT_EQ(ShellCoreState.Protocol->GetAlias(u"t1", nullptr), nullptr);
  const CHAR16 *value = ShellCoreState.Protocol->GetAlias(u"t2", nullptr);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(std::u16string(value), u"tcmd two");
}

TEST_F(CommandLineTest, HelpRequestsBecomeHelp) {
  // A word that starts with -? turns the line into a help request and is dropped, even as -?x, and
  // the other words follow help in their order. A lone ? does this only as the first word; after a
  // command it is an ordinary argument.
  struct Case {
    const char16_t *Line;
    Args Want;
  } cases[] = {
      {u"tcmd -? -a", {u"help", u"tcmd", u"-a"}},
      {u"tcmd -a -?x", {u"help", u"tcmd", u"-a"}},
      {u"?", {u"help"}},
      {u"? tcmd", {u"help", u"tcmd"}},
      {u"tcmd ?", {u"tcmd", u"?"}},
  };
  for (const Case &c : cases) {
    CommandCalls.clear();
    ASSERT_EQ(CommandLineRun(c.Line), EFI_SUCCESS);
    // One call means that help ran in place of tcmd, not in addition to it.
    ASSERT_EQ(CommandCalls.size(), 1u);
    EXPECT_EQ(CommandCalls[0].Argv, c.Want);
  }
}

TEST_F(CommandLineTest, StatusVariablesAndLineStatus) {
  CommandResults[u"tcmd"] = 14;
  // The command's failure goes into the variables, 14 as eight hex digits, while the line itself
  // still succeeds.
  EXPECT_EQ(CommandLineRun(u"tcmd"), EFI_SUCCESS);
  EXPECT_EQ(Variable(u"Lasterror"), u"0x0000000E");
  EXPECT_EQ(Variable(u"DebugLasterror"), u"0x0000000E");
  // A command that may not change Lasterror.
  CommandResults[u"tquiet"] = 2;
  EXPECT_EQ(CommandLineRun(u"tquiet"), EFI_SUCCESS);
  EXPECT_EQ(Variable(u"Lasterror"), u"0x0000000E");
  EXPECT_EQ(Variable(u"DebugLasterror"), u"0x00000002");
  // A failing flow-control command fails the line.
  CommandResults[u"goto"] = 1;
  // The flow-control word is recognised in any case, and its failure, unlike that of tcmd above,
  // becomes the line's.
  EXPECT_EQ(CommandLineRun(u"GOTO nowhere"), EFI_ABORTED);
  CommandResults[u"goto"] = 0;
  EXPECT_EQ(CommandLineRun(u"goto there"), EFI_SUCCESS);
  // An exit request makes the command's status the line's.
  CommandHook = [] {
    // ExitRequestToggle flips the request, so a second call would withdraw it; the check keeps the
    // hook from doing that.
    if (!ExitRequested()) ExitRequestToggle(FALSE, 3);
  };
  CommandResults[u"tcmd"] = 3;
  // The command's 3 comes back as it is, without being turned into an EFI error code.
  EXPECT_EQ(CommandLineRun(u"tcmd"), static_cast<EFI_STATUS>(3));
  ExitRequestToggle(FALSE, 0);
  EXPECT_FALSE(ExitRequested());
}

TEST_F(CommandLineTest, UnknownWordsAndMappings) {
  // An unknown word is told on the console but does not fail the line, and no status variable is
  // set for it.
  EXPECT_EQ(CommandLineRun(u"foo bar"), EFI_SUCCESS);
  EXPECT_EQ(Output(),
            "'foo' is not recognized as an internal or external command, operable program, or script file.\r\n");
  EXPECT_EQ(Variable(u"DebugLasterror"), u"<none>");
  Console->ClearTranscript();
  std::filesystem::create_directories(Folder / "sub");
  // A folder of that name exists, but a folder is not something to run, so the message is the same
  // as for an unknown word.
  EXPECT_EQ(CommandLineRun(u"sub"), EFI_SUCCESS);
  EXPECT_EQ(Output(),
            "'sub' is not recognized as an internal or external command, operable program, or script file.\r\n");
  Console->ClearTranscript();
  // Unlike an unknown word, a mapping that does not exist fails the line.
  EXPECT_NE(CommandLineRun(u"nosuch:"), EFI_SUCCESS);
  EXPECT_EQ(Output(), "'nosuch:' is not a correct mapping.\r\n");
  Console->ClearTranscript();
  // Blanks after the mapping are ignored, and cwd holds the mapping's name in upper case although
  // it was typed in lower case.
  EXPECT_EQ(CommandLineRun(u"fs0:  "), EFI_SUCCESS);
  EXPECT_EQ(Output(), "");
  EXPECT_EQ(Variable(u"cwd"), u"FS0:\\");
}

TEST_F(CommandLineTest, PipesSplitOnlyAtAPlainBar) {
  ASSERT_EQ(CommandLineRun(u"twrite abc | tread"), EFI_SUCCESS);
  ASSERT_EQ(CommandCalls.size(), 2u);
  EXPECT_EQ(CommandCalls[1].StdIn, u"abc");
  // The left side's console output is not piped.
  EXPECT_EQ(Output(), "con");
  // The pipe's entry has to be gone once the line ends.
  EXPECT_TRUE(ListHasNoEntries(&ShellCoreState.Pipes));

  // The bar in this value reaches the line only through expansion and must stay text: tcmd gets
  // x|tread as one argument and tread does not run.
  ASSERT_EQ(ShellVariableStore(u"v", u"x|tread", TRUE), EFI_SUCCESS);
  struct Case {
    const char16_t *Line;
    Args Want;
  } cases[] = {
      {u"tcmd a^|b", {u"tcmd", u"a^|b"}},
      {u"tcmd \"a | b\"", {u"tcmd", u"a | b"}},
      {u"tcmd %v%", {u"tcmd", u"x|tread"}},
  };
  for (const Case &c : cases) {
    CommandCalls.clear();
    ASSERT_EQ(CommandLineRun(c.Line), EFI_SUCCESS);
    ASSERT_EQ(CommandCalls.size(), 1u);
    EXPECT_EQ(CommandCalls[0].Argv, c.Want);
  }
  CommandCalls.clear();
  // The first bar is escaped and goes to the reader together with its caret; only the second one
  // splits the line.
  ASSERT_EQ(CommandLineRun(u"twrite a^|b | tread"), EFI_SUCCESS);
  ASSERT_EQ(CommandCalls.size(), 2u);
  EXPECT_EQ(CommandCalls[1].StdIn, u"a^|b");
  EXPECT_EQ(OpenFiles(), 0u);
}

TEST_F(CommandLineTest, PipeSidesAndAsciiPipe) {
  // ASCII pipe: the reader gets 8-bit text.
  ASSERT_EQ(CommandLineRun(u"twrite hi |a tread"), EFI_SUCCESS);
  ASSERT_EQ(CommandCalls.size(), 2u);
  // The two 8-bit characters share one 16-bit unit of the recorded input, so they are compared as
  // bytes.
  std::u16string got = CommandCalls[1].StdIn;
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(got.data()), 2), "hi");
  // The left side's output belongs to the pipe; the right side may redirect.
  CommandCalls.clear();
  Console->ClearTranscript();
  // The line is refused before either side runs, which the empty CommandCalls below confirms.
  EXPECT_EQ(CommandLineRun(u"twrite a > o.txt | tread"), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Output(), "Error. Unable to redirect file.\r\n");
  EXPECT_TRUE(CommandCalls.empty());
  ASSERT_EQ(CommandLineRun(u"twrite a | twrite b > o.txt"), EFI_SUCCESS);
  // twrite sends its word to standard output and con to the console. The redirection takes both,
  // while the pipe above took the word only.
  EXPECT_EQ(ReadFile("o.txt"), Ucs2File("bcon"));
  // Three stages.
  CommandCalls.clear();
  ASSERT_EQ(CommandLineRun(u"twrite x | tread | tread"), EFI_SUCCESS);
  ASSERT_EQ(CommandCalls.size(), 3u);
  EXPECT_EQ(CommandCalls[1].StdIn, u"x");
  EXPECT_EQ(OpenFiles(), 0u);
  EXPECT_TRUE(ListHasNoEntries(&ShellCoreState.Pipes));
}

TEST_F(CommandLineTest, ScriptsAreFoundBeforeImages) {
  WriteFile("foo.nsh", "tcmd from script\r\n");
  WriteFile("foo.efi", "not an image");
  // With no extension given, foo.nsh is taken before foo.efi. The script's line then runs like a
  // typed one, so its words arrive as tcmd's arguments.
  ASSERT_EQ(CommandLineRun(u"foo"), EFI_SUCCESS);
  ASSERT_EQ(CommandCalls.size(), 1u);
  EXPECT_EQ(CommandCalls[0].Argv, (Args{u"tcmd", u"from", u"script"}));
  // Any case of the extension runs as a script.
  WriteFile("Up.NsH", "tcmd up\r\n");
  ASSERT_EQ(CommandLineRun(u"fs0:\\Up.NsH"), EFI_SUCCESS);
  EXPECT_EQ(CommandCalls.back().Argv, (Args{u"tcmd", u"up"}));
  // A file that is no image: the load error is the line's status.
  EXPECT_TRUE(EFI_ERROR(CommandLineRun(u"foo.efi")));
}

TEST_F(CommandLineTest, FileAsStandardInputIsReadLineByLineToItsEnd) {
  // The console is 80 by 25: a line of 5000 characters does not fit.
  WriteFile("in.txt", "tcmd one\r\ntcmd two\r\n" + std::string(5000, 'x') + "\r\ntcmd three");
  SHELL_FILE_HANDLE file = nullptr;
  ASSERT_EQ(ShellCoreState.Protocol->OpenFileByName(u"fs0:\\in.txt", &file, EFI_FILE_MODE_READ), EFI_SUCCESS);
  // Kept because the loop reads its lines from Parameters->StdIn, which has to point back at the
  // old handle before the file is closed.
  SHELL_FILE_HANDLE saved = ShellCoreState.Parameters->StdIn;
  ShellCoreState.Parameters->StdIn = file;
  int rounds = 0;
  // The limit of 10 ends the loop if the end of the file never leads to an exit request.
  while (!ExitRequested() && rounds < 10) {
    (void)PromptAndRun();
    ++rounds;
  }
  EXPECT_TRUE(ExitRequested());
  // Four lines take four rounds, the overlong one included, and the fifth meets the end of the
  // file and asks for the exit. The last line counts although no line break follows it.
  EXPECT_EQ(rounds, 5);
  ASSERT_EQ(CommandCalls.size(), 3u);
  EXPECT_EQ(CommandCalls[1].Argv, (Args{u"tcmd", u"two"}));
  EXPECT_EQ(CommandCalls[2].Argv, (Args{u"tcmd", u"three"}));
  EXPECT_NE(Output().find("2.0 FS0:\\> Error. The line is too long and was not run.\r\n"), std::string::npos);
  EXPECT_EQ(Output().find("xxx"), std::string::npos);
  ExitRequestToggle(FALSE, 0);
  ShellCoreState.Parameters->StdIn = saved;
  ShellCoreState.Protocol->CloseFile(file);
}

TEST_F(CommandLineTest, FreeListHistoryAndWords) {
  CHAR16 *text = static_cast<CHAR16 *>(PoolDuplicate(6, u"ab"));
  // FreeListAdd returns its argument, so a call can be wrapped around an allocation. The list owns
  // the text from here on, which is why the test does not release it.
  EXPECT_EQ(FreeListAdd(text), text);
  EXPECT_EQ(FreeListAdd(nullptr), nullptr);
  EXPECT_FALSE(ListHasNoEntries(&ShellCoreState.FreeList));
  HistoryAdd(u"first");
  HistoryAdd(u"second");
  // The list is circular, so the entry before the head is the newest one. The cast needs the link
  // to be the first member of BufferEntry.
  auto *last = reinterpret_cast<BufferEntry *>(ListPrev(&ShellCoreState.History, &ShellCoreState.History));
  EXPECT_EQ(std::u16string(static_cast<CHAR16 *>(last->Buffer)), u"second");
  EXPECT_TRUE(FlowControlWordIs(u"EndFor"));
  EXPECT_FALSE(FlowControlWordIs(u"exit"));
  EXPECT_TRUE(WStrEqualsNoCase(u"ABC", u"abc"));
  // The bar at index 3 is escaped and the one at 6 is quoted, so the first that splits is at 11.
  EXPECT_EQ(PipeSplitFind(u"a ^| \"|\" b | c"), 11);
  // An escaped quote does not open a quoted stretch, so the bar at index 4 splits.
  EXPECT_EQ(PipeSplitFind(u"a ^\"|\" b"), 4);
  EXPECT_EQ(PipeSplitFind(u"none"), -1);
}

}  // namespace
}  // namespace core_test
