// Argv splitting and redirection of the standard streams.

#include "core/parameters.h"

#include "tests/core/line_fixture.h"

namespace core_test {
namespace {

// Checks how a command line is split into arguments and how redirections swap the shell's standard
// streams and put them back. Split wraps ArgvBuild for the table of lines, and the memory tests
// make one allocation after another fail. The redirection tests mostly run whole lines through
// CommandLineRun with the recording commands, then look at files, variables and the screen. Many
// of them also compare a picture of all handles and consoles from before with one from after, so a
// stream that was not restored shows up even when the command itself worked.
std::vector<std::u16string> Split(const char16_t *line, EFI_STATUS *status = nullptr) {
  CHAR16 **argv = nullptr;
  UINTN argc = 99;
  EFI_STATUS result = ArgvBuild(line, &argv, &argc);
  if (status) *status = result;
  std::vector<std::u16string> out;
  for (UINTN i = 0; i < argc; ++i) out.push_back(argv[i]);
  if (argc == 0) {
    EXPECT_EQ(argv, nullptr);
  }
  ArgvFree(argv, argc);
  return out;
}

using Args = std::vector<std::u16string>;

class ArgvTest : public CoreFixture {};

TEST_F(ArgvTest, SplitsQuotesAndCarets) {
  struct Case {
    const char16_t *Line;
    // One blank at the end adds nothing, but a second one adds an empty argument; blanks in front
    // or between words do not. A closing quote ends the argument, so "ab"cd gives two. A quote
    // that is never closed stays in the text and takes the rest of the line. Of the caret forms
    // only ^^ and ^" are reduced; ^|, ^% and ^# keep their caret.
    Args Want;
  } cases[] = {
      {u"", {}},
      {u"   ", {u""}},  // every call of the splitter counts
      {u"a b", {u"a", u"b"}},
      {u"a \"\" b", {u"a", u"", u"b"}},
      {u"\"ab\"cd", {u"ab", u"cd"}},
      {u"\"b c\" d", {u"b c", u"d"}},
      {u"Shell.efi -nomap  ", {u"Shell.efi", u"-nomap", u""}},
      {u"Shell.efi -nomap ", {u"Shell.efi", u"-nomap"}},
      {u"a \"never closed x", {u"a", u"\"never closed x"}},
      {u"a^^b", {u"a^b"}},
      {u"a^|b ^%x% ^#", {u"a^|b", u"^%x%", u"^#"}},
      {u"\"x ^\" y\" z", {u"x \" y", u"z"}},
      {u"z \"x ^\" y^\"\"", {u"z", u"x \" y\""}},  // the last word shrinks as it is taken
      {u"  lead  trail", {u"lead", u"trail"}},
  };
  for (const Case &c : cases) EXPECT_EQ(Split(c.Line), c.Want) << std::string(c.Line, c.Line + std::char_traits<char16_t>::length(c.Line));
}

TEST_F(ArgvTest, UpdateAndRestoreSwapTheInstanceArgv) {
  EFI_SHELL_PARAMETERS_PROTOCOL instance = {};
  // The instance has no array yet, so there is no old one to hand back and both outputs may be
  // null.
  ASSERT_EQ(ArgvUpdate(&instance, u"first one", nullptr, nullptr), EFI_SUCCESS);
  CHAR16 **oldArgv = nullptr;
  UINTN oldArgc = 0;
  ASSERT_EQ(ArgvUpdate(&instance, u"second", &oldArgv, &oldArgc), EFI_SUCCESS);
  ASSERT_EQ(instance.Argc, 1u);
  EXPECT_EQ(std::u16string(instance.Argv[0]), u"second");
  // The replaced array is handed over and not freed, so it can be put back later.
  EXPECT_EQ(oldArgc, 2u);
  ArgvRestore(&instance, &oldArgv, &oldArgc);
  ASSERT_EQ(instance.Argc, 2u);
  EXPECT_EQ(std::u16string(instance.Argv[1]), u"one");
  // The old pointer is cleared once the array is back in the instance, which leaves a single
  // owner; the test frees it through the instance below.
  EXPECT_EQ(oldArgv, nullptr);
  ArgvFree(instance.Argv, instance.Argc);
}

TEST_F(ArgvTest, NoMemoryLeavesNothing) {
  // A short line, and one long enough to need a pool scratch buffer.
  const std::u16string lines[] = {u"a b", u"x \"q ^\" r\" " + std::u16string(300, u'w') + u" z"};
  for (const std::u16string &line : lines) {
    CHAR16 **argv = nullptr;
    UINTN argc = 0;
    const size_t outstanding = host::PoolAllocationsOutstanding();
    const unsigned before = host::AllocationCount();
    // A run that succeeds counts the allocations the line needs, so the loop below can fail each
    // of them once.
    ASSERT_EQ(ArgvBuild(line.c_str(), &argv, &argc), EFI_SUCCESS);
    const unsigned needed = host::AllocationCount() - before;
    ArgvFree(argv, argc);
    // Without at least one allocation the loop would check nothing.
    ASSERT_GE(needed, 1u);
    for (unsigned n = 1; n <= needed; ++n) {
      SCOPED_TRACE(n);
      // A wrong value on purpose: the failing call has to set the count to 0 itself.
      argc = 99;
      host::FailAllocationAfter(n);
      EXPECT_EQ(ArgvBuild(line.c_str(), &argv, &argc), EFI_OUT_OF_RESOURCES);
      // Zero turns the failure off again before anything else allocates.
      host::FailAllocationAfter(0);
      EXPECT_EQ(argc, 0u);
      EXPECT_EQ(argv, nullptr);
      EXPECT_EQ(host::PoolAllocationsOutstanding(), outstanding);
    }
  }
}

TEST_F(ArgvTest, QuotedTextAndTargets) {
  std::u16string text = u"echo \"a > b\" > c ^\"> d";
  QuotedTextBlank(text.data());
  // Quoted text is replaced by as many blanks, here five for "a > b", so positions in the copy
  // still match the line and an operator inside quotes is not found. The quote after a caret does
  // not open a quoted part.
  EXPECT_EQ(text, u"echo \"     \" > c ^\"> d");

  struct Case {
    const char16_t *Target;
    const char16_t *Want;  // nullptr: refused
  } cases[] = {{u"out.txt rest", u"out.txt"}, {u"\"my file.txt\" x", u"my file.txt"}, {u"", nullptr},
               {u"\"\"", nullptr},            {u" x", nullptr}};
  for (const Case &c : cases) {
    // The function takes writable text, so each case gets its own copy.
    std::u16string target = c.Target;
    CHAR16 *clean = RedirectTargetClean(target.data());
    if (c.Want == nullptr)
      EXPECT_EQ(clean, nullptr);
    else
      EXPECT_EQ(std::u16string(clean), c.Want);
  }
}

class RedirectionTest : public LineFixture {
 protected:
  // Everything a redirection may change, to compare before and after.
  struct Streams {
    SHELL_FILE_HANDLE In, Out, Err;
    VOID *ConIn, *ConOut, *StdErr;
    EFI_HANDLE InHandle, OutHandle, ErrHandle;
    // Compares member by member, so each handle and console pointer must be the very same one as
    // before.
    bool operator==(const Streams &) const = default;
  };
  // Copies the current values from the parameters instance and the system table, the two places a
  // redirection changes.
  Streams Now() const {
    EFI_SYSTEM_TABLE *t = LibSystemTable;
    EFI_SHELL_PARAMETERS_PROTOCOL *p = ShellCoreState.Parameters;
    return {p->StdIn, p->StdOut, p->StdErr, t->ConIn, t->ConOut, t->StdErr,
            t->ConsoleInHandle, t->ConsoleOutHandle, t->StandardErrorHandle};
  }
};

TEST_F(RedirectionTest, OutputFilesInBothForms) {
  Streams before = Now();
  ASSERT_EQ(CommandLineRun(u"twrite hello > u.txt"), EFI_SUCCESS);
  // "hello" came through the StdOut handle and "con" through the console, so both were sent to the
  // file, behind a single byte order mark.
  EXPECT_EQ(ReadFile("u.txt"), Ucs2File("hellocon"));
  ASSERT_EQ(CommandLineRun(u"twrite more >> u.txt"), EFI_SUCCESS);
  // Appending adds only the text; a second mark in the middle of the file would be read as a
  // character.
  EXPECT_EQ(ReadFile("u.txt"), Ucs2File("hellocon") + Ucs2Bytes("morecon"));
  ASSERT_EQ(CommandLineRun(u"twrite ascii >a a.txt"), EFI_SUCCESS);
  EXPECT_EQ(ReadFile("a.txt"), "asciicon");
  ASSERT_EQ(CommandLineRun(u"twrite b >>a a.txt"), EFI_SUCCESS);
  EXPECT_EQ(ReadFile("a.txt"), "asciiconbcon");
  // The command saw its line without the redirection.
  ASSERT_EQ(CommandCalls.size(), 4u);
  EXPECT_EQ(CommandCalls[0].Argv, (Args{u"twrite", u"hello"}));
  EXPECT_EQ(Now(), before);
  EXPECT_TRUE(SystemTableCrcValid());
  EXPECT_EQ(OpenFiles(), 0u);
  // Nothing reached the screen.
  EXPECT_EQ(Output(), "");
}

TEST_F(RedirectionTest, ErrorStreamAndNulAndQuotedTarget) {
  ASSERT_EQ(CommandLineRun(u"twrite x 2> e.txt"), EFI_SUCCESS);
  // The command writes nothing to its error stream, so the new file holds just the mark.
  EXPECT_EQ(ReadFile("e.txt"), "\xFF\xFE");
  // Only the error stream was redirected; normal output still reaches the screen.
  EXPECT_EQ(Output(), "xcon");
  Console->ClearTranscript();
  ASSERT_EQ(CommandLineRun(u"twrite gone > NUL"), EFI_SUCCESS);
  EXPECT_EQ(Output(), "");
  ASSERT_EQ(CommandLineRun(u"twrite q > \"my file.txt\""), EFI_SUCCESS);
  EXPECT_EQ(ReadFile("my file.txt"), Ucs2File("qcon"));
  // An operator inside quotes redirects nothing.
  ASSERT_EQ(CommandLineRun(u"tcmd \"a > b\""), EFI_SUCCESS);
  EXPECT_EQ(CommandCalls.back().Argv, (Args{u"tcmd", u"a > b"}));
  // No blank on both sides: no operator.
  ASSERT_EQ(CommandLineRun(u"tcmd >x"), EFI_SUCCESS);
  EXPECT_EQ(CommandCalls.back().Argv, (Args{u"tcmd", u">x"}));
}

TEST_F(RedirectionTest, VariablesAsTargets) {
  ASSERT_EQ(CommandLineRun(u"twrite one >v x"), EFI_SUCCESS);
  UINT32 attributes = 0;
  std::u16string value;
  ASSERT_TRUE(ReadVariable(u"x", ShellVariableVendorGuid, &attributes, &value));
  EXPECT_EQ(value, u"onecon");
  // A variable made by a redirection is volatile, so it does not survive a restart.
  EXPECT_EQ(attributes & EFI_VARIABLE_NON_VOLATILE, 0u);
  ASSERT_EQ(CommandLineRun(u"twrite two >>v x"), EFI_SUCCESS);
  EXPECT_EQ(Variable(u"x"), u"onecontwocon");
  ASSERT_EQ(CommandLineRun(u"tread <v x"), EFI_SUCCESS);
  // Only the first 12 characters are compared, because "tread" reads several times and a variable
  // gives its whole value each time.
  EXPECT_EQ(CommandCalls.back().StdIn.substr(0, 12), u"onecontwocon");
  // Empty or absent input variable, and a non-volatile output variable.
  ASSERT_EQ(ShellVariableStore(u"keep", u"k", FALSE), EFI_SUCCESS);
  size_t calls = CommandCalls.size();
  EXPECT_EQ(CommandLineRun(u"tread <v nosuch"), EFI_INVALID_PARAMETER);
  EXPECT_EQ(CommandLineRun(u"twrite z >v keep"), EFI_INVALID_PARAMETER);
  // Both lines were refused before their command ran, so no call was added.
  EXPECT_EQ(CommandCalls.size(), calls);
  EXPECT_EQ(Variable(u"keep"), u"k");
}

TEST_F(RedirectionTest, RefusalsRunNothingAndLeaveNothingBehind) {
  WriteFile("ascii.txt", "plain");
  WriteFile("ucs.txt", Ucs2File("w"));
  std::filesystem::create_directories(Folder / "dir");
  Streams before = Now();
  // Only repeating the very same operator gives the "redundant" message. ">" with "1>", two
  // streams into one file (names compared without case), a file and a variable for the same
  // stream, and appending in the other text form are refused as targets that cannot be redirected.
  // A ">" with nothing behind it is no error.
  struct Case {
    const char16_t *Line;
    EFI_STATUS Status;
    const char *Message;
  } cases[] = {
      {u"twrite a > o1.txt > o2.txt", EFI_NOT_FOUND, "Error. redundant redirection specified.\r\n"},
      {u"twrite a > o1.txt 1> o2.txt", EFI_INVALID_PARAMETER, "Error. Unable to redirect file.\r\n"},
      {u"twrite a > o1.txt 2> O1.TXT", EFI_INVALID_PARAMETER, "Error. Unable to redirect file.\r\n"},
      {u"twrite a >> ascii.txt", EFI_INVALID_PARAMETER, "Error. Unable to redirect file.\r\n"},
      {u"twrite a >>a ucs.txt", EFI_INVALID_PARAMETER, "Error. Unable to redirect file.\r\n"},
      {u"twrite a > o1.txt >v o1", EFI_INVALID_PARAMETER, "Error. Unable to redirect file.\r\n"},
      {u"connect -r > log.txt", EFI_INVALID_PARAMETER, "Error. Unable to redirect file.\r\n"},
      {u"tread < nosuch.txt", EFI_INVALID_PARAMETER, "Error. Unable to redirect file.\r\n"},
      // The error file opens first; the output file then fails: both undone.
      {u"twrite a 2> e.txt > nodir\\o.txt", EFI_INVALID_PARAMETER, "Error. Unable to redirect file.\r\n"},
      {u"twrite a 2> e2.txt >v x < nosuch.txt", EFI_INVALID_PARAMETER, "Error. Unable to redirect file.\r\n"},
      // Inputs and targets are checked before an output is cut.
      {u"twrite a > ascii.txt < nosuch.txt", EFI_INVALID_PARAMETER, "Error. Unable to redirect file.\r\n"},
      {u"twrite a >a ascii.txt 2> nodir\\e.txt", EFI_INVALID_PARAMETER, "Error. Unable to redirect file.\r\n"},
      {u"twrite a > dir", EFI_INVALID_PARAMETER, "Error. Unable to redirect file.\r\n"},
      {u"twrite a >v cwd", EFI_INVALID_PARAMETER, "Error. Unable to redirect file.\r\n"},
      {u"twrite a > ", EFI_SUCCESS, ""},
  };
  for (const Case &c : cases) {
    Console->ClearTranscript();
    // Cleared for each case, so a call from an earlier line cannot hide a command that ran here.
    CommandCalls.clear();
    std::string label(c.Line, c.Line + std::char_traits<char16_t>::length(c.Line));
    EXPECT_EQ(CommandLineRun(c.Line), c.Status) << label;
    if (EFI_ERROR(c.Status)) {
      EXPECT_TRUE(CommandCalls.empty()) << label;
      EXPECT_EQ(Output(), c.Message) << label;
    }
    // Checked for every case, since a refusal may come after some of the streams were already
    // swapped.
    EXPECT_EQ(Now(), before) << label;
    EXPECT_TRUE(SystemTableCrcValid()) << label;
    EXPECT_EQ(OpenFiles(), 0u) << label;
  }
  // The refused lines named these files as outputs, yet their contents are whole: nothing was cut
  // before the line was accepted.
  EXPECT_EQ(ReadFile("ascii.txt"), "plain");
  EXPECT_EQ(ReadFile("ucs.txt"), Ucs2File("w"));
  EXPECT_TRUE(std::filesystem::is_directory(Folder / "dir"));
}

TEST_F(RedirectionTest, NoMemoryAtEachStepRollsBack) {
  Streams before = Now();
  // Each round lets the setup get one allocation further before it fails. Once the number is
  // higher than what is needed, RedirectionApply succeeds and the undo is checked instead.
  for (UINTN after = 1; after < 40; ++after) {
    host::FailAllocationAfter(after);
    SHELL_FILE_HANDLE in = nullptr, out = nullptr, err = nullptr;
    SavedConsoles saved = {};
    // Absolute names: the current directory (a shell-owned string) is not needed.
    std::u16string line = u"twrite a 2> fs0:\\e.txt > fs0:\\o.txt";
    EFI_STATUS status = RedirectionApply(ShellCoreState.Parameters, line.data(), &in, &out, &err, &saved);
    host::FailAllocationAfter(0);
    if (!EFI_ERROR(status)) {
      EXPECT_EQ(RedirectionUndo(ShellCoreState.Parameters, &in, &out, &err, &saved), EFI_SUCCESS);
      // The line is cut in place by a terminator, while the string object keeps its old length;
      // going through c_str() reads just the part that is left.
      EXPECT_EQ(std::u16string(line.c_str()), u"twrite a");
    }
    // Holds on both paths: a failed call must have rolled back by itself, a successful one through
    // RedirectionUndo.
    EXPECT_EQ(Now(), before) << after;
    EXPECT_TRUE(SystemTableCrcValid()) << after;
    EXPECT_EQ(OpenFiles(), 0u) << after;
  }
}

TEST_F(RedirectionTest, NullArgumentsAreRefused) {
  SHELL_FILE_HANDLE in = nullptr, out = nullptr, err = nullptr;
  SavedConsoles saved = {};
  std::u16string line = u"x";
  EXPECT_EQ(RedirectionApply(nullptr, line.data(), &in, &out, &err, &saved), EFI_INVALID_PARAMETER);
  EXPECT_EQ(RedirectionApply(ShellCoreState.Parameters, line.data(), nullptr, &out, &err, &saved),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(RedirectionUndo(ShellCoreState.Parameters, &in, &out, &err, nullptr), EFI_INVALID_PARAMETER);
  // Not a null argument: a missing file is reported as such and not as a file without a mark.
  EXPECT_EQ(FileHasUcs2Mark(u"fs0:\\nosuch"), EFI_NOT_FOUND);
}

}  // namespace
}  // namespace core_test
