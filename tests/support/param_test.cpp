// The parameter parser as one table of command lines, then its edges.
#include <optional>

#include "support/param.h"
#include "tests/support/shell_fixture.h"

namespace support_test {
namespace {

// Checks how the parser splits a command line into positionals and options, using one option table
// that mixes flags, prefixes and options with values. For most cases SetArgs stores the arguments,
// ParamParse builds a list, the query functions read it and ParamListFree releases it. A refused
// line yields no list but, if asked for, a copy of the offending argument that the caller has to
// free. The later tests cover the page-break switch, null input, failed allocations and the
// matching helpers. The row with the null name ends the table and must stay last.
constexpr ParamTableRow Table[] = {
    {u"-q", ParamRowFlag},        {u"-a", ParamRowPrefix}, {u"-section", ParamRowAllValues},
    {u"-usage", ParamRowFlag},    {u"-n", ParamRowValue},  {u"-t", ParamRowTwoValues},
    {u"-d", ParamRowValue},       {u"-r", ParamRowFlag},   {NULL, ParamRowEnd},
};

using Value = std::optional<std::u16string>;  // nullopt: the option is absent

// For a refused line only Status and Problem are compared; Positionals and Options stay empty and
// are not read.
struct LineCase {
  std::vector<std::u16string> Args;
  BOOLEAN Numbers;
  EFI_STATUS Status;
  std::u16string Problem;                    // with EFI_VOLUME_CORRUPTED
  std::vector<std::u16string> Positionals;   // command name first
  std::vector<std::pair<std::u16string, Value>> Options;  // key -> ParamValueGet ("" + flag: no value)
};

class ParamTest : public ShellFixture {
 protected:
  // Absent key, flag without value, or the value text.
  static Value Query(const ParsedArgList *list, const std::u16string &key) {
    // Presence is asked first because a null value is also what a flag without a value gives.
    if (!ParamHasFlag(list, key.c_str())) return std::nullopt;
    const CHAR16 *v = ParamValueGet(list, key.c_str());
    // The marker keeps "no value" apart from an empty value, which a bare "-a" produces as a
    // prefix row with nothing after it.
    return v == NULL ? std::u16string(u"<none>") : std::u16string(v);
  }
};

TEST_F(ParamTest, CommandLines) {
  const std::u16string none = u"<none>";
  // A value may not look like an option. In "x -n -x" the "-x" is not taken as the value of "-n"
  // but refused as unknown, while in "x -n ^-x" it is taken with its "^" kept. With numbers
  // allowed, "-60" serves as a value as well.
  const LineCase cases[] = {
      {{u"rm", u"-q", u"a", u"b"}, FALSE, EFI_SUCCESS, u"", {u"rm", u"a", u"b"}, {{u"-q", none}, {u"-r", std::nullopt}}},
      // Options match without case; the universal "-b" only as written.
      {{u"rm", u"-Q", u"a"}, FALSE, EFI_SUCCESS, u"", {u"rm", u"a"}, {{u"-q", none}}},
      {{u"rm", u"-B"}, FALSE, EFI_VOLUME_CORRUPTED, u"-B", {}, {}},
      {{u"rm", u"-?"}, FALSE, EFI_SUCCESS, u"", {u"rm"}, {{u"-?", none}}},
      // Prefix rows take the rest of their argument.
      {{u"ls", u"-AHS"}, FALSE, EFI_SUCCESS, u"", {u"ls"}, {{u"-a", u"HS"}}},
      {{u"ls", u"-a"}, FALSE, EFI_SUCCESS, u"", {u"ls"}, {{u"-a", u""}}},
      // All following values, joined, until the next option.
      {{u"help", u"-section", u"NAME", u"SYNOPSIS", u"x"}, FALSE, EFI_SUCCESS, u"", {u"help"},
       {{u"-section", u"NAME SYNOPSIS x"}}},
      {{u"help", u"-section", u"NAME", u"-usage", u"ls"}, FALSE, EFI_SUCCESS, u"", {u"help", u"ls"},
       {{u"-section", u"NAME"}, {u"-usage", none}}},
      // Values: one, two, missing at the end, cut short by another option.
      {{u"x", u"-n", u"5", u"p"}, FALSE, EFI_SUCCESS, u"", {u"x", u"p"}, {{u"-n", u"5"}}},
      {{u"x", u"-t", u"a", u"b", u"c"}, FALSE, EFI_SUCCESS, u"", {u"x", u"c"}, {{u"-t", u"a b"}}},
      {{u"x", u"-n"}, FALSE, EFI_SUCCESS, u"", {u"x"}, {{u"-n", none}}},
      {{u"x", u"-d", u"-r"}, FALSE, EFI_SUCCESS, u"", {u"x"}, {{u"-d", none}, {u"-r", none}}},
      // A repeated option: the later one wins.
      {{u"x", u"-n", u"1", u"-n", u"2"}, FALSE, EFI_SUCCESS, u"", {u"x"}, {{u"-n", u"2"}}},
      // Unknown option-like arguments are refused with a copy; "^" makes them positional.
      {{u"x", u"a", u"-x"}, FALSE, EFI_VOLUME_CORRUPTED, u"-x", {}, {}},
      {{u"x", u"^-x", u"^/y", u"^+z", u"^q"}, FALSE, EFI_SUCCESS, u"", {u"x", u"-x", u"/y", u"+z", u"^q"}, {}},
      {{u"x", u"-n", u"^-x"}, FALSE, EFI_SUCCESS, u"", {u"x"}, {{u"-n", u"^-x"}}},
      {{u"x", u"-n", u"-x"}, FALSE, EFI_VOLUME_CORRUPTED, u"-x", {}, {}},
      // Numbers only where the command allows them; "/" is always an option.
      {{u"echo", u"-1", u"+ff"}, TRUE, EFI_SUCCESS, u"", {u"echo", u"-1", u"+ff"}, {}},
      {{u"echo", u"-1"}, FALSE, EFI_VOLUME_CORRUPTED, u"-1", {}, {}},
      {{u"echo", u"+ff"}, FALSE, EFI_VOLUME_CORRUPTED, u"+ff", {}, {}},
      {{u"time", u"-n", u"-60"}, TRUE, EFI_SUCCESS, u"", {u"time"}, {{u"-n", u"-60"}}},
      {{u"echo", u"/5"}, TRUE, EFI_VOLUME_CORRUPTED, u"/5", {}, {}},
  };
  for (const LineCase &c : cases) {
    std::u16string line;
    for (auto &a : c.Args) line += a + u" ";
    SCOPED_TRACE(::testing::PrintToString(line));
    SetArgs(c.Args);
    // Starts as a junk pointer, so the null check after a refusal proves that the parser itself
    // cleared it.
    ParsedArgList *list = reinterpret_cast<ParsedArgList *>(1);
    CHAR16 *problem = NULL;
    ASSERT_EQ(ParamParse(Table, &list, &problem, TRUE, c.Numbers), c.Status);
    if (c.Status != EFI_SUCCESS) {
      EXPECT_EQ(list, nullptr);
      ASSERT_NE(problem, nullptr);
      EXPECT_EQ(std::u16string(problem), c.Problem);
      // The copy belongs to the caller and is separate from the list, which does not exist in this
      // case.
      PoolRelease(problem);
      continue;
    }
    EXPECT_EQ(problem, nullptr);
    ASSERT_NE(list, nullptr);
    // The count includes the command name at index 0, so "rm -q a b" has three.
    EXPECT_EQ(ParamPositionalCount(list), c.Positionals.size());
    for (UINTN i = 0; i < c.Positionals.size(); ++i) {
      const CHAR16 *p = ParamPositionalGet(list, i);
      ASSERT_NE(p, nullptr) << "positional " << i;
      EXPECT_EQ(std::u16string(p), c.Positionals[i]) << "positional " << i;
    }
    // An index equal to the count is the first one past the end and must give null.
    EXPECT_EQ(ParamPositionalGet(list, c.Positionals.size()), nullptr);
    for (const auto &[key, value] : c.Options)
      EXPECT_EQ(Query(list, key), value) << ::testing::PrintToString(key);
    ParamListFree(list);
  }
}

TEST_F(ParamTest, PageBreakOnlyForTheUniversalOptionAndWhenAsked) {
  SetArgs({u"ls", u"-b"});
  ParsedArgList *list = NULL;
  // The run that does not ask for page breaks comes first, so the flag is checked before anything
  // in this test could have set it. "-b" is accepted although the table has no such row.
  ASSERT_EQ(ParamParse(Table, &list, NULL, FALSE, FALSE), EFI_SUCCESS);
  EXPECT_FALSE(State->PageBreak);
  EXPECT_TRUE(ParamHasFlag(list, u"-b"));
  ParamListFree(list);
  ASSERT_EQ(ParamParse(Table, &list, NULL, TRUE, FALSE), EFI_SUCCESS);
  EXPECT_TRUE(State->PageBreak);
  ParamListFree(list);
}

TEST_F(ParamTest, ARefusalWithoutAProblemCellStillFreesEverything) {
  // The unknown option stands last, after a value option and two positionals, so there is earlier
  // work to discard when the line is refused.
  SetArgs({u"x", u"-n", u"1", u"a", u"-zz"});
  ParsedArgList *list = NULL;
  EXPECT_EQ(ParamParse(Table, &list, NULL, TRUE, FALSE), EFI_VOLUME_CORRUPTED);
  EXPECT_EQ(list, nullptr);
}

TEST_F(ParamTest, EmptyArgvAndNullListAnswerNothing) {
  ParsedArgList *list = reinterpret_cast<ParsedArgList *>(1);
  // Success with a null list is a regular result, so callers have to cope with it; the calls below
  // show that the query functions and the free accept null.
  EXPECT_EQ(ParamParseArgv(Table, &list, NULL, TRUE, NULL, 0, FALSE), EFI_SUCCESS);
  EXPECT_EQ(list, nullptr);
  EXPECT_FALSE(ParamHasFlag(NULL, u"-q"));
  EXPECT_EQ(ParamValueGet(NULL, u"-q"), nullptr);
  EXPECT_EQ(ParamPositionalGet(NULL, 0), nullptr);
  EXPECT_EQ(ParamPositionalCount(NULL), 0u);
  ParamListFree(NULL);
}

TEST_F(ParamTest, NullArgvEntriesAreSkipped) {
  CHAR16 a[] = u"cmd", b[] = u"arg";
  CHAR16 *argv[] = {a, NULL, b};
  ParsedArgList *list = NULL;
  // The count of 3 includes the null entry, but skipping it leaves no gap: "arg" becomes
  // positional 1.
  ASSERT_EQ(ParamParseArgv(EmptyParamTable, &list, NULL, TRUE, argv, 3, FALSE), EFI_SUCCESS);
  EXPECT_EQ(ParamPositionalCount(list), 2u);
  EXPECT_EQ(std::u16string(ParamPositionalGet(list, 1)), u"arg");
  ParamListFree(list);
}

TEST_F(ParamTest, OutOfPoolFreesThePartialList) {
  SetArgs({u"x", u"-n", u"1", u"a", u"b"});
  // The failure moves one allocation further in each round. Once n lies beyond what the parse
  // needs it succeeds, so both results are allowed for each n.
  for (unsigned n = 1; n <= 12; ++n) {
    host::FailAllocationAfter(n);
    ParsedArgList *list = NULL;
    EFI_STATUS status = ParamParse(Table, &list, NULL, TRUE, FALSE);
    host::FailAllocationAfter(0);
    if (status == EFI_SUCCESS) {
      // "x", "a" and "b" remain, because "1" was used up as the value of "-n".
      EXPECT_EQ(ParamPositionalCount(list), 3u);
      ParamListFree(list);
    } else {
      EXPECT_EQ(status, EFI_OUT_OF_RESOURCES) << n;
      // The caller gets no partial list, and so has nothing to free after a failure.
      EXPECT_EQ(list, nullptr);
    }
  }
}

TEST_F(ParamTest, TableMatchAndFlagShapes) {
  // Starts as the end marker, which neither match below should report, so a kind that was not
  // written would show.
  ParamRowKind kind = ParamRowEnd;
  // "-b" has no row in the table; it matches as a universal option and is reported as a flag.
  EXPECT_TRUE(ParamTableMatch(u"-b", Table, &kind));
  EXPECT_EQ(kind, ParamRowFlag);
  // A prefix row matches on the start of the argument, so "-a" accepts "-aRS".
  EXPECT_TRUE(ParamTableMatch(u"-aRS", Table, &kind));
  EXPECT_EQ(kind, ParamRowPrefix);
  EXPECT_TRUE(ParamIsFlagLike(u"-abc", FALSE));
  EXPECT_FALSE(ParamIsFlagLike(u"-abc", TRUE));  // a sign and a hex digit
  // "z" is no hexadecimal digit, so this stays an option even where numbers are allowed.
  EXPECT_TRUE(ParamIsFlagLike(u"-zz", TRUE));
  EXPECT_FALSE(ParamIsFlagLike(u"abc", FALSE));
  EXPECT_FALSE(ParamIsFlagLike(u"", FALSE));
}

}  // namespace
}  // namespace support_test
