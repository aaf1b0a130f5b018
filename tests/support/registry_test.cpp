// The command registry: commands, profiles, aliases, echo and exit state, the
// script stack, open-file records and the teardown that frees all of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/device_path/device_path.h"
#include "host/hii/hii.h"
#include "host/platform.h"
#include "host/services/collation.h"
#include "support/map.h"
#include "support/registry.h"
#include "tests/common/text.h"
#include "tests/support/hii_package.h"
#include "tests/support/shell_fixture.h"
#include "tests/utility/library_fixture.h"
#include "utility/device_path.h"
#include "utility/hii.h"
#include "utility/list.h"
#include "utility/pool.h"
#include "utility/string.h"

namespace {

// What the handlers saw.
struct HandlerLog {
  int LsCalls = 0;
  int DirCalls = 0;
  // Preset to a value no test passes in, so that a null image recorded by a handler can be told
  // from a handler that never ran.
  EFI_HANDLE LastImage = reinterpret_cast<EFI_HANDLE>(1);
  EFI_SYSTEM_TABLE *LastTable = nullptr;
};
// The handlers are plain function pointers without a context argument, so what they see has to go
// into an object at namespace scope. SetUp assigns a fresh HandlerLog before each test; without
// that, counts would carry over from one test to the next.
HandlerLog Log;

// Records both arguments and returns 0, so a test can check what CommandRun passes in as well as
// what it passes back.
UINT32 LsHandler(EFI_HANDLE Image, EFI_SYSTEM_TABLE *Table) {
  ++Log.LsCalls;
  Log.LastImage = Image;
  Log.LastTable = Table;
  return 0;
}
// Returns a nonzero status, so a test can tell the handler's own result from the EFI_STATUS of
// CommandRun, and can tell which of two handlers a name is bound to.
UINT32 DirHandler(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  ++Log.DirCalls;
  return 14;  // SHELL_NOT_FOUND
}
const CHAR16 *ShellCommandsFile() { return u"ShellCommands"; }
const CHAR16 *Driver1File() { return u"Driver1Commands"; }

// Makes a pool copy that a record can own and release later. Only text.size() characters are
// copied; the block has room for one more, and that element stays zero from the cleared allocation
// and ends the string. For "ab" three elements are allocated and two are written.
CHAR16 *PoolString(const std::u16string &text) {
  auto *copy = static_cast<CHAR16 *>(PoolAllocCleared((text.size() + 1) * sizeof(CHAR16)));
  std::copy(text.begin(), text.end(), copy);
  return copy;
}

using test_text::TextOrNull;

class RegistryTest : public LibraryFixture {
 protected:
  // The order matters. Collation has to be installed before CommandRegistryInit, which otherwise
  // returns EFI_DEVICE_ERROR, as RegistryWithoutCollationTest shows.
  void SetUp() override {
    LibraryFixture::SetUp();
    host::InstallCollation();
    host::InstallHii();
    RunConstructors();
    Log = HandlerLog{};
    ASSERT_EQ(CommandRegistryInit(nullptr, host::SystemTable()), EFI_SUCCESS);
  }
  // Runs after tests that have already torn the registry down themselves, so
  // CommandRegistryTeardown must also succeed on an empty registry. The base fixture comes last
  // because the registry has to give its memory back first.
  void TearDown() override {
    EXPECT_EQ(CommandRegistryTeardown(nullptr, host::SystemTable()), EFI_SUCCESS);
    LibraryFixture::TearDown();
  }

  // Registers with the values most tests don't care about: no profile, level 0, a FALSE flag and
  // no help text. It hands the status back unchecked, so that tests can also use it for
  // registrations that must be refused.
  EFI_STATUS Add(const CHAR16 *name, const CHAR16 *profile = u"", UINT32 level = 0,
                 CommandHandler handler = LsHandler) {
    return CommandAdd(name, handler, ShellCommandsFile, level, profile, FALSE, nullptr, 0);
  }

  // Copies the names in list order, so a comparison checks order and content at once. The cast
  // from the link to the entry holds only while the link is the first member of CommandEntry; the
  // alias and script line walks rely on the same layout.
  std::vector<std::u16string> CommandNames() {
    std::vector<std::u16string> names;
    ListLink *head = CommandListHead();
    for (ListLink *node = ListFirst(head); !ListIsHead(head, node); node = ListNext(head, node))
      names.push_back(reinterpret_cast<CommandEntry *>(node)->Name);
    return names;
  }

  // A script with Argc pool arguments and one line per text.
  ActiveScript *NewScript(const std::u16string &name, UINTN argc, const std::vector<std::u16string> &lines) {
    // The record, its name, the argument array, each argument, each line and each line's text are
    // separate pool blocks, because ActiveScriptFree has to release them one by one. The caller
    // owns the result until ScriptStackPushPop accepts it.
    auto *script = static_cast<ActiveScript *>(PoolAllocCleared(sizeof(ActiveScript)));
    script->Name = PoolString(name);
    script->Argc = argc;
    if (argc != 0) {
      script->Argv = static_cast<CHAR16 **>(PoolAllocCleared(argc * sizeof(CHAR16 *)));
      // The last letter cycles through the alphabet: index 0 gives "arga", index 25 gives "argz"
      // and index 26 gives "arga" again, so long argument lists contain repeated texts.
      for (UINTN i = 0; i < argc; ++i) script->Argv[i] = PoolString(u"arg" + std::u16string(1, u'a' + i % 26));
    }
    // A zeroed list head has null links and is not an empty list, so both heads are set up before
    // anything is pushed or read.
    ListInit(&script->Lines);
    ListInit(&script->IndexVariables);
    UINTN number = 0;
    for (const auto &text : lines) {
      auto *line = static_cast<ScriptStatement *>(PoolAllocCleared(sizeof(ScriptStatement)));
      // Lines are numbered from 1, so the first text gets number 1, not 0.
      line->LineNumber = ++number;
      line->Text = PoolString(text);
      ListPushBack(&script->Lines, &line->Link);
    }
    // For a script without lines ListFirst gives the list head itself, so CurrentLine then already
    // stands at the end position and must not be read as a statement.
    script->CurrentLine = reinterpret_cast<ScriptStatement *>(ListFirst(&script->Lines));
    return script;
  }
};

// --- Commands ----------------------------------------------------------------

TEST_F(RegistryTest, NamesMatchWithoutCaseAndTheFirstRegistrationCounts) {
  EXPECT_EQ(Add(u"ls"), EFI_SUCCESS);
  // The refused call brings another handler on purpose. The run further down counts one call of
  // LsHandler and none of DirHandler, which proves that the first binding was kept.
  EXPECT_EQ(Add(u"LS", u"", 0, DirHandler), EFI_ALREADY_STARTED);
  EXPECT_EQ(Add(u"dir", u"", 0, DirHandler), EFI_SUCCESS);
  EXPECT_EQ(CommandNames(), (std::vector<std::u16string>{u"ls", u"dir"}));

  EXPECT_TRUE(CommandIsRegistered(u"Ls"));
  EXPECT_FALSE(CommandIsRegistered(u"l"));
  EXPECT_FALSE(CommandIsRegistered(u"lss"));
  // Past ASCII the firmware's collation decides.
  EXPECT_EQ(Add(u"\u00e9cho", u"", 0, DirHandler), EFI_SUCCESS);
  EXPECT_TRUE(CommandIsRegistered(u"\u00c9CHO"));
  EXPECT_FALSE(CommandIsRegistered(u"echo"));
  EXPECT_EQ(Add(u"ls\u00e9", u"", 0, DirHandler), EFI_SUCCESS) << "a name that only starts like another";
  EXPECT_TRUE(CommandIsRegistered(u"LS\u00c9"));

  // Both outputs start with values other than the expected ones, so the checks below fail if
  // CommandRun leaves either of them unwritten.
  UINT32 status = 99;
  BOOLEAN canAffect = TRUE;
  ASSERT_EQ(CommandRun(u"LS", &status, &canAffect), EFI_SUCCESS);
  EXPECT_EQ(Log.LsCalls, 1);
  EXPECT_EQ(Log.DirCalls, 0);
  EXPECT_EQ(status, 0u);
  EXPECT_FALSE(canAffect);
  EXPECT_EQ(Log.LastImage, nullptr);
  EXPECT_EQ(Log.LastTable, LibSystemTable);
}

TEST_F(RegistryTest, RunHandsTheHandlerStatusBackAndRefusesUnknownNames) {
  // The TRUE here is the flag that CommandRun later reports through its third argument; Add passes
  // FALSE, so this test calls CommandAdd directly.
  ASSERT_EQ(CommandAdd(u"dir", DirHandler, ShellCommandsFile, 0, u"", TRUE, nullptr, 0), EFI_SUCCESS);

  UINT32 status = 0;
  BOOLEAN canAffect = FALSE;
  EXPECT_EQ(CommandRun(u"DIR", &status, &canAffect), EFI_SUCCESS);
  // Two results stay apart: CommandRun returns EFI_SUCCESS because it found and called the
  // handler, while the handler's 14 comes back through the output.
  EXPECT_EQ(status, 14u);
  EXPECT_TRUE(canAffect);

  // Without outputs the handler still runs, and a failing status is no failure of the run.
  EXPECT_EQ(CommandRun(u"dir", nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Log.DirCalls, 2);

  status = 77;
  // 7 is neither TRUE nor FALSE, so a write of either value would show. For an unknown name both
  // outputs must stay untouched.
  canAffect = 7;
  EXPECT_EQ(CommandRun(u"nosuch", &status, &canAffect), EFI_NOT_FOUND);
  EXPECT_EQ(status, 77u);
  EXPECT_EQ(canAffect, 7);
  EXPECT_EQ(CommandRun(nullptr, &status, &canAffect), EFI_NOT_FOUND);
}

TEST_F(RegistryTest, LevelAboveTheBuildIsNotRegistered) {
  // The limit is inclusive: ShellSupportLevel + 1 is refused here, and ShellSupportLevel itself is
  // accepted at the end of the test. The profile name is given so that the test can also see that
  // a refused command adds nothing to the profile list.
  EXPECT_EQ(Add(u"future", u"Debug1", ShellSupportLevel + 1), EFI_UNSUPPORTED);
  EXPECT_FALSE(CommandIsRegistered(u"future"));
  EXPECT_EQ(CommandRun(u"future", nullptr, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(CommandProfilesGet(), nullptr);  // nothing at all was recorded
  EXPECT_EQ(Add(u"now", u"", ShellSupportLevel), EFI_SUCCESS);
}

TEST_F(RegistryTest, ProfileListFollowsRegistrationOrder) {
  struct Case {
    const char *Name;
    std::vector<std::u16string> Profiles;
    const char16_t *Expected;  // nullptr: no list
  } cases[] = {
      // The image's constructor order: level 2, 1, 3, then the profile groups.
      {"all groups", {u"", u"", u"", u"Driver1", u"Driver1", u"Debug1", u"Debug1", u"Install", u"network1", u"network1"},
       u";Driver1;Debug1;Install;network1;"},
      {"repeats", {u"Driver1", u"Driver1", u"Debug1"}, u";Driver1;Debug1;"},
      {"levels only", {u"", u"", u""}, nullptr},
      // A plain substring test: a name inside a listed one is not added.
      {"substring", {u"Debug1", u"Debug", u"bug1;"}, u";Debug1;"},
      {"case counts", {u"Install", u"install"}, u";Install;install;"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    // The profile text grows with each registration, so each case needs an empty registry. The
    // first pass tears down what SetUp has just built.
    EXPECT_EQ(CommandRegistryTeardown(nullptr, host::SystemTable()), EFI_SUCCESS);
    ASSERT_EQ(CommandRegistryInit(nullptr, host::SystemTable()), EFI_SUCCESS);
    int index = 0;
    for (const auto &profile : c.Profiles) {
      // Names must differ within a case, or Add would return EFI_ALREADY_STARTED. The index gives
      // "cmda", "cmdb" and so on, up to "cmdj" for the ten profiles of the first case.
      std::u16string name = u"cmd" + std::u16string(1, u'a' + index++);
      ASSERT_EQ(Add(name.c_str(), profile.c_str()), EFI_SUCCESS);
    }
    // The list opens with a semicolon and each new profile adds its name and another one. In the
    // substring case "Debug1" makes ";Debug1;", and both "Debug" and "bug1;" already occur in that
    // text, so nothing is added. The search respects case, which is why "install" is listed beside
    // "Install".
    EXPECT_EQ(TextOrNull(CommandProfilesGet()), TextOrNull(c.Expected));
  }
}

TEST_F(RegistryTest, HelpTextAndHelpFileComeFromTheMatchingEntry) {
  std::vector<UINT8> package = support_test::StringPackage({u"english", u"Lists a directory.\r\n"});
  const EFI_GUID listGuid = {0x1234, 0x5678, 0x9abc, {1, 2, 3, 4, 5, 6, 7, 8}};
  EFI_HII_HANDLE hii = HiiPackageListRegister(&listGuid, nullptr, package.data(), nullptr);
  ASSERT_NE(hii, nullptr);

  // String id 2 selects the second text of the package. Both commands share one package handle, so
  // only the id decides that "ls" has help and "connect" has none.
  ASSERT_EQ(CommandAdd(u"ls", LsHandler, ShellCommandsFile, 0, u"", TRUE, hii, 2), EFI_SUCCESS);
  ASSERT_EQ(CommandAdd(u"connect", LsHandler, Driver1File, 0, u"Driver1", TRUE, hii, 0), EFI_SUCCESS);

  CHAR16 *help = CommandBuiltInHelp(u"LS");
  EXPECT_EQ(TextOrNull(help), u"Lists a directory.\r\n");
  // The returned help text belongs to the caller. The check is needed because a failed EXPECT lets
  // the test go on with a null pointer.
  if (help != nullptr) PoolRelease(help);
  EXPECT_EQ(CommandBuiltInHelp(u"connect"), nullptr);  // string id 0: none
  EXPECT_EQ(CommandBuiltInHelp(u"nosuch"), nullptr);
  // Why there is none: no page, or no memory to read it (help must not say
  // "no help" for the second).
  CHAR16 *text = nullptr;
  EXPECT_EQ(CommandBuiltInHelpRead(u"connect", &text), EFI_NOT_FOUND);
  EXPECT_EQ(CommandBuiltInHelpRead(u"nosuch", &text), EFI_NOT_FOUND);
  // The first allocation after this call fails, which is enough to make reading the text
  // impossible. "ls" does have help, so EFI_NOT_FOUND would be the wrong answer here.
  host::FailAllocationAfter(1, true);
  EXPECT_EQ(CommandBuiltInHelpRead(u"ls", &text), EFI_OUT_OF_RESOURCES);
  host::FailAllocationAfter(0);
  // None of the three failing calls may leave a pointer behind, since a caller would take it for a
  // text to release.
  EXPECT_EQ(text, nullptr);

  // The file name comes from the function stored with the matching entry, so two commands can name
  // different files. The lookup ignores case like the others, and the result is not released here.
  EXPECT_EQ(TextOrNull(CommandManFileGet(u"Connect")), u"Driver1Commands");
  EXPECT_EQ(TextOrNull(CommandManFileGet(u"ls")), u"ShellCommands");
  EXPECT_EQ(CommandManFileGet(u"nosuch"), nullptr);
  // The test registered the package list and so removes it. The commands are still registered at
  // this point, so the later teardown has to work without the package.
  EXPECT_EQ(HiiPackageListUnregister(hii), EFI_SUCCESS);
}

TEST_F(RegistryTest, ManyCommandsAndAliasesOverSeveralBlocksKeepTheirTexts) {
  // Records share blocks: enough of them, and one name longer than a block,
  // to fill several; the teardown frees them all (the leak check sees it).
  std::vector<std::u16string> names;
  // Name lengths vary with i % 37, and the number at the end keeps names unique. For i = 2 the
  // name is "cmdxx2", which is looked up below in capitals; for i = 37 it is "cmd37".
  for (int i = 0; i < 300; ++i) names.push_back(u"cmd" + std::u16string(i % 37, u'x') + test_text::Widen(std::to_string(i)));
  // The long name sits at index 150, in the middle, so ordinary records are stored both before and
  // after it. There are 301 names in all.
  names.insert(names.begin() + 150, std::u16string(3000, u'L'));
  std::vector<std::pair<std::u16string, std::u16string>> aliases;
  for (size_t i = 0; i < names.size(); ++i) {
    ASSERT_EQ(Add(names[i].c_str()), EFI_SUCCESS);
    // Every tenth command gets an alias, 31 in total. Index 150 is among them, so the long text is
    // also stored in an alias record, and both kinds of record are allocated in turn.
    if (i % 10 == 0) {
      aliases.emplace_back(names[i], u"a" + test_text::Widen(std::to_string(i)));
      ASSERT_EQ(AliasAdd(aliases.back().first.c_str(), aliases.back().second.c_str()), EFI_SUCCESS);
    }
  }
  EXPECT_EQ(CommandNames(), names);
  std::vector<std::pair<std::u16string, std::u16string>> stored;
  for (ListLink *node = ListFirst(AliasListHead()); !ListIsHead(AliasListHead(), node);
       node = ListNext(AliasListHead(), node))
    stored.emplace_back(reinterpret_cast<AliasEntry *>(node)->Command, reinterpret_cast<AliasEntry *>(node)->Alias);
  EXPECT_EQ(stored, aliases);
  EXPECT_TRUE(CommandIsRegistered(u"CMDXX2"));
  // Registering the long name again must be refused, which needs the stored text to have survived
  // all the later additions.
  EXPECT_EQ(Add(names[150].c_str()), EFI_ALREADY_STARTED);
  UINT32 status = 1;
  EXPECT_EQ(CommandRun(names.back().c_str(), &status, nullptr), EFI_SUCCESS);
  EXPECT_EQ(status, 0u);
}

TEST_F(RegistryTest, RunningOutOfMemoryLeavesNoPartialCommand) {
  ASSERT_EQ(Add(u"first", u"Driver1"), EFI_SUCCESS);
  // Makes a different allocation fail on each pass: the first, then the second, and so on until
  // Add gets through all of them. This covers each point of failure without knowing how many
  // allocations Add makes.
  for (unsigned n = 1;; ++n) {
    SCOPED_TRACE(n);
    host::FailAllocationAfter(n);
    EFI_STATUS status = Add(u"second", u"Debug1");
    // Failure is switched off before the checks, so they run with a working allocator whatever Add
    // returned.
    host::FailAllocationAfter(0);
    if (status == EFI_SUCCESS) {
      EXPECT_EQ(CommandNames(), (std::vector<std::u16string>{u"first", u"second"}));
      EXPECT_EQ(TextOrNull(CommandProfilesGet()), u";Driver1;Debug1;");
      break;
    }
    ASSERT_EQ(status, EFI_OUT_OF_RESOURCES);
    // A failed attempt must leave both the command list and the profile text as they were. The
    // next pass depends on it: a leftover "second" would turn its result into EFI_ALREADY_STARTED.
    EXPECT_EQ(CommandNames(), (std::vector<std::u16string>{u"first"}));
    EXPECT_EQ(TextOrNull(CommandProfilesGet()), u";Driver1;");
    // Ends the test if Add never succeeds; the loop has no other bound.
    ASSERT_LT(n, 50u);
  }
}

// --- Aliases -----------------------------------------------------------------

TEST_F(RegistryTest, AliasesKeepEveryPairInOrder) {
  // The command comes first and the alias second, so this pair is read back below as "mem=dmem".
  ASSERT_EQ(AliasAdd(u"dmem", u"mem"), EFI_SUCCESS);
  ASSERT_EQ(AliasAdd(u"cd ..", u"cd.."), EFI_SUCCESS);
  ASSERT_EQ(AliasAdd(u"other", u"mem"), EFI_SUCCESS);  // no duplicate test

  std::vector<std::u16string> pairs;
  ListLink *head = AliasListHead();
  for (ListLink *node = ListFirst(head); !ListIsHead(head, node); node = ListNext(head, node)) {
    auto *entry = reinterpret_cast<AliasEntry *>(node);
    pairs.push_back(std::u16string(entry->Alias) + u"=" + entry->Command);
  }
  EXPECT_EQ(pairs, (std::vector<std::u16string>{u"mem=dmem", u"cd..=cd ..", u"mem=other"}));

  // Either side of a pair counts as known: "MEM" matches an alias and "dMeM" a command, both
  // without regard to case. The whole text has to match, so "me" and "memory" are unknown.
  for (const char16_t *known : {u"MEM", u"dMeM", u"CD ..", u"cd..", u"other"}) EXPECT_TRUE(AliasIsKnown(known));
  for (const char16_t *unknown : {u"me", u"cd", u"", u"memory"}) EXPECT_FALSE(AliasIsKnown(unknown));
  EXPECT_FALSE(AliasIsKnown(nullptr));
}

// --- Echo and exit -----------------------------------------------------------

TEST_F(RegistryTest, EchoStartsOnAndFollowsTheSetter) {
  EXPECT_TRUE(ScriptEchoGet());
  ScriptEchoSet(FALSE);
  EXPECT_FALSE(ScriptEchoGet());
  ScriptEchoSet(TRUE);
  EXPECT_TRUE(ScriptEchoGet());
  // Echo is left off before the restart, so the TRUE afterwards can only come from the teardown or
  // the init restoring the default.
  ScriptEchoSet(FALSE);
  EXPECT_EQ(CommandRegistryTeardown(nullptr, host::SystemTable()), EFI_SUCCESS);
  ASSERT_EQ(CommandRegistryInit(nullptr, host::SystemTable()), EFI_SUCCESS);
  EXPECT_TRUE(ScriptEchoGet());
}

TEST_F(RegistryTest, ExitRequestToggles) {
  EXPECT_FALSE(ExitRequested());
  // The same call sets and withdraws a request. With none pending it records the script-only flag
  // and the code; with one pending it clears all three values, even though the second call passes
  // TRUE again.
  ExitRequestToggle(TRUE, 5);
  EXPECT_TRUE(ExitRequested());
  EXPECT_TRUE(ExitScriptOnly());
  EXPECT_EQ(ExitRequestCode(), 5u);
  // The runner withdraws a script-only request this way.
  ExitRequestToggle(TRUE, 0);
  EXPECT_FALSE(ExitRequested());
  EXPECT_FALSE(ExitScriptOnly());
  EXPECT_EQ(ExitRequestCode(), 0u);
  // The code needs more than 32 bits, so a narrower type anywhere on the way would cut it off and
  // fail the comparison below.
  ExitRequestToggle(FALSE, 0x1234567890ull);
  EXPECT_TRUE(ExitRequested());
  EXPECT_FALSE(ExitScriptOnly());
  EXPECT_EQ(ExitRequestCode(), 0x1234567890ull);
}

// --- Scripts -----------------------------------------------------------------

TEST_F(RegistryTest, ScriptStackPushesOnTopAndPopFreesTheRunningScript) {
  EXPECT_EQ(ScriptStackPushPop(nullptr), nullptr);
  EXPECT_EQ(ScriptStackTop(), nullptr);

  ActiveScript *a = NewScript(u"a.nsh", 2, {u"echo a"});
  ActiveScript *b = NewScript(u"b.nsh", 0, {});
  // One function does both jobs. A script is pushed and returned; a null argument pops the top
  // script and returns the one that is now on top, not the one removed. With b above a, the pop
  // below therefore gives a.
  EXPECT_EQ(ScriptStackPushPop(a), a);
  EXPECT_EQ(ScriptStackPushPop(b), b);
  EXPECT_EQ(ScriptStackTop(), b);
  EXPECT_EQ(ScriptStackPushPop(nullptr), a);  // b is freed (the leak check sees it)
  EXPECT_EQ(ScriptStackTop(), a);
  // a stays on the stack: the teardown frees it.
}

TEST_F(RegistryTest, PushWithoutMemoryPushesNothing) {
  ActiveScript *a = NewScript(u"a.nsh", 1, {});
  // Pushing needs memory of its own beside the script. When that fails, null comes back for a
  // script that was not null, and ownership does not move to the stack.
  host::FailAllocationAfter(1);
  EXPECT_EQ(ScriptStackPushPop(a), nullptr);
  host::FailAllocationAfter(0);
  EXPECT_EQ(ScriptStackTop(), nullptr);
  ActiveScriptFree(a);  // still the caller's
}

TEST_F(RegistryTest, ActiveScriptFreeTakesEverythingTheScriptHolds) {
  // 300 arguments, lines with loop data and loop variables left by an unfinished loop.
  ActiveScript *script = NewScript(u"long.nsh", 300, {u"for %a in x y", u"echo %a", u"endfor"});
  // The free has to skip the empty slot and still go on to the arguments behind it. The old text
  // is released first, because nothing would point to it afterwards.
  PoolRelease(script->Argv[7]);
  script->Argv[7] = nullptr;  // a hole in Argv
  auto *first = reinterpret_cast<ScriptStatement *>(ListFirst(&script->Lines));
  // Loop data hangs on the line as a single block, so freeing a line means releasing its text, its
  // data and the line itself.
  first->Data = PoolAllocCleared(sizeof(ForLoopState) + 64);
  for (const char16_t *name : {u"%a", u"%b"}) {
    auto *variable = static_cast<IndexVariable *>(PoolAllocCleared(sizeof(IndexVariable)));
    variable->Name = PoolString(name);
    variable->Value = PoolString(u"value");
    ListPushBack(&script->IndexVariables, &variable->Link);
  }
  ActiveScriptFree(script);
  ActiveScriptFree(nullptr);
}

TEST_F(RegistryTest, ActiveScriptFreeTakesARecordBuiltOnlyPartly) {
  // What the loader frees when memory ran out before the lists were set up.
  auto *bare = static_cast<ActiveScript *>(PoolAllocCleared(sizeof(ActiveScript)));
  ActiveScriptFree(bare);

  auto *partial = static_cast<ActiveScript *>(PoolAllocCleared(sizeof(ActiveScript)));
  partial->Name = PoolString(u"x.nsh");
  // The count alone doesn't prove that the array exists. ActiveScriptFree must check Argv before
  // it uses Argc as a loop bound.
  partial->Argc = 3;  // the Argv array could not be made
  ActiveScriptFree(partial);
}

TEST_F(RegistryTest, PastEndIsTheLinesHead) {
  ActiveScript *script = NewScript(u"s.nsh", 0, {u"echo"});
  EXPECT_FALSE(ScriptIsPastEnd(script));
  // The end position is the list head seen as a statement. It may be compared with CurrentLine,
  // but there is no statement behind it to read.
  script->CurrentLine = ScriptLinesEnd(script);
  EXPECT_TRUE(ScriptIsPastEnd(script));
  ActiveScriptFree(script);
}

// --- Open shell files --------------------------------------------------------

TEST_F(RegistryTest, TrackedFilesRecordPathsNewestFirst) {
  // Only the addresses of these structures matter. Their function pointers are null, so tracking
  // must not call into the file.
  EFI_FILE_PROTOCOL fileA{}, fileB{};
  // Without a path the handle is returned unchanged and no record is made, which is why the lookup
  // gives null and the forget gives FALSE.
  EXPECT_EQ(TrackedFileWrap(&fileA, nullptr), &fileA);
  EXPECT_EQ(TrackedFilePathGet(&fileA), nullptr);
  EXPECT_FALSE(TrackedFileForget(&fileA));

  EXPECT_EQ(TrackedFileWrap(&fileA, u"fs0:\\a.txt"), &fileA);
  EXPECT_EQ(TrackedFileWrap(&fileB, u"fs0:\\b.txt"), &fileB);
  // A second path for the same file adds a record instead of replacing the first. Lookups find the
  // newest one, and each TrackedFileForget removes just one, so "a.txt" shows again after the
  // first forget.
  EXPECT_EQ(TrackedFileWrap(&fileA, u"fs0:\\again.txt"), &fileA);
  EXPECT_EQ(TrackedFileUnwrap(&fileA), &fileA);

  EXPECT_EQ(TextOrNull(TrackedFilePathGet(&fileA)), u"fs0:\\again.txt");
  EXPECT_EQ(TextOrNull(TrackedFilePathGet(&fileB)), u"fs0:\\b.txt");
  EXPECT_TRUE(TrackedFileForget(&fileA));
  EXPECT_EQ(TextOrNull(TrackedFilePathGet(&fileA)), u"fs0:\\a.txt");
  EXPECT_TRUE(TrackedFileForget(&fileA));
  EXPECT_FALSE(TrackedFileForget(&fileA));
  EXPECT_EQ(TrackedFilePathGet(&fileA), nullptr);
  // fileB stays recorded: the teardown frees it.
}

TEST_F(RegistryTest, TrackedFileWrapWithoutMemoryRecordsNothing) {
  EFI_FILE_PROTOCOL file{};
  for (unsigned n = 1;; ++n) {
    SCOPED_TRACE(n);
    host::FailAllocationAfter(n);
    SHELL_FILE_HANDLE handle = TrackedFileWrap(&file, u"fs0:\\x");
    host::FailAllocationAfter(0);
    // A null handle is the only sign of failure. The path must then be unrecorded as well, or a
    // later lookup would find a file its opener believes was never opened.
    if (handle != nullptr) {
      EXPECT_EQ(TextOrNull(TrackedFilePathGet(&file)), u"fs0:\\x");
      break;
    }
    EXPECT_EQ(TrackedFilePathGet(&file), nullptr);
    ASSERT_LT(n, 10u);
  }
}

TEST_F(RegistryTest, BufferEntriesReleaseEmptiesTheList) {
  ListLink head;
  ListInit(&head);
  BufferEntriesRelease(&head);
  for (int i = 0; i < 3; ++i) {
    auto *entry = static_cast<BufferEntry *>(PoolAllocCleared(sizeof(BufferEntry)));
    // The middle entry has no buffer, so the release must accept a null buffer and continue with
    // the entry after it.
    entry->Buffer = i == 1 ? nullptr : PoolAllocCleared(16);
    ListPushBack(&head, &entry->Link);
  }
  // Frees the entries and their buffers but not the head, which lives on the stack here and must
  // be a valid empty list afterwards.
  BufferEntriesRelease(&head);
  EXPECT_TRUE(ListHasNoEntries(&head));
  BufferEntriesRelease(nullptr);
}

// --- Life ----------------------------------------------------------------------

TEST_F(RegistryTest, TeardownFreesEveryListAndForgetsTheProtocols) {
  ASSERT_EQ(Add(u"ls", u"Driver1"), EFI_SUCCESS);
  ASSERT_EQ(AliasAdd(u"dmem", u"mem"), EFI_SUCCESS);
  ScriptStackPushPop(NewScript(u"a.nsh", 3, {u"echo"}));
  ScriptStackPushPop(NewScript(u"b.nsh", 1, {u"echo", u"echo"}));
  EFI_DEVICE_PATH_PROTOCOL end = DpEndEntireTemplate;
  ASSERT_EQ(MapAdd(u"FS0:", &end, 0, FALSE), EFI_SUCCESS);
  // CurrentMap points at an entry of MapList. Once the teardown frees that entry the pointer would
  // dangle, so it has to be reset, as checked below.
  CurrentMap = MapByName(u"fs0:");
  ASSERT_NE(CurrentMap, nullptr);
  // The directory text becomes part of the map entry, and the teardown has to release it along
  // with the entry.
  CurrentMap->CurrentDirectory = PoolString(u"\\efi\\");
  EFI_FILE_PROTOCOL file{};
  TrackedFileWrap(&file, u"fs0:\\open.txt");
  EXPECT_EQ(CommandRegistryEnsureProtocols(), EFI_DEVICE_ERROR);  // no device-path-to-text here
  // The error concerns only the text protocol; the collation protocol that was found stays
  // available.
  EXPECT_NE(CollationProtocol, nullptr);

  EXPECT_EQ(CommandRegistryTeardown(nullptr, host::SystemTable()), EFI_SUCCESS);
  EXPECT_TRUE(ListHasNoEntries(&CommandList));
  EXPECT_TRUE(ListHasNoEntries(&AliasList));
  EXPECT_TRUE(ListHasNoEntries(&ScriptStack));
  EXPECT_TRUE(ListHasNoEntries(&MapList));
  EXPECT_TRUE(ListHasNoEntries(&OpenFileList));
  EXPECT_EQ(CommandProfilesGet(), nullptr);
  EXPECT_EQ(CollationProtocol, nullptr);
  EXPECT_EQ(PathToTextProtocol, nullptr);
  EXPECT_EQ(CurrentMap, nullptr);
  // The fixture's teardown runs it again on the empty registry, and checks for leaks.
}

TEST_F(RegistryTest, EnsureProtocolsFindsBothWhenTheFirmwareHasThem) {
  // Installed after SetUp has already run the init, so the pointer is still null until
  // CommandRegistryEnsureProtocols looks again.
  host::InstallDevicePathProtocols();
  EXPECT_EQ(PathToTextProtocol, nullptr);
  EXPECT_EQ(CommandRegistryEnsureProtocols(), EFI_SUCCESS);
  EXPECT_NE(PathToTextProtocol, nullptr);
  // Each protocol can be reached under two names, and both have to give the same pointer.
  EXPECT_EQ(RegistryDevicePathToText, PathToTextProtocol);
  EXPECT_EQ(RegistryCollation, CollationProtocol);
}

// Without a collation protocol the constructor says so, and names still match
// without case (ASCII) rather than crash.
class RegistryWithoutCollationTest : public LibraryFixture {};

TEST_F(RegistryWithoutCollationTest, ConstructorReportsTheMissingProtocol) {
  // The error reports the missing protocol but leaves a working registry: the registrations below
  // succeed and a duplicate is still detected. This fixture does not init or tear down the
  // registry, so the test does both itself.
  EXPECT_EQ(CommandRegistryInit(nullptr, host::SystemTable()), EFI_DEVICE_ERROR);
  EXPECT_EQ(CollationProtocol, nullptr);
  EXPECT_EQ(CommandAdd(u"ls", LsHandler, ShellCommandsFile, 0, u"", FALSE, nullptr, 0), EFI_SUCCESS);
  EXPECT_EQ(CommandAdd(u"LS", LsHandler, ShellCommandsFile, 0, u"", FALSE, nullptr, 0), EFI_ALREADY_STARTED);
  EXPECT_TRUE(CommandIsRegistered(u"lS"));
  EXPECT_EQ(CommandRegistryEnsureProtocols(), EFI_DEVICE_ERROR);
  EXPECT_EQ(CommandRegistryTeardown(nullptr, host::SystemTable()), EFI_SUCCESS);
}

// --- End-of-file test through the bound shell --------------------------------

class FullyReadTest : public support_test::ShellFixture {};

TEST_F(FullyReadTest, EndIsReachedWhenThePositionMeetsTheSize) {
  WriteHostFile("empty.txt", "");
  WriteHostFile("data.txt", "0123456789");

  SHELL_FILE_HANDLE empty = nullptr;
  ASSERT_EQ(ShellHandleOpen(u"fs0:\\empty.txt", &empty, EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
  // Position 0 already equals size 0, so an empty file is at its end before the first read.
  EXPECT_TRUE(ShellHandleFullyRead(empty));
  EXPECT_EQ(ShellHandleClose(&empty), EFI_SUCCESS);

  SHELL_FILE_HANDLE data = nullptr;
  ASSERT_EQ(ShellHandleOpen(u"fs0:\\data.txt", &data, EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
  EXPECT_FALSE(ShellHandleFullyRead(data));
  char buffer[4];
  // Reads 4 of the 10 bytes, so the position is short of the size and the end is not yet reached.
  UINTN size = sizeof(buffer);
  ASSERT_EQ(ShellHandleRead(data, &size, buffer), EFI_SUCCESS);
  EXPECT_FALSE(ShellHandleFullyRead(data));
  UINT64 position = 0;
  ASSERT_EQ(State->Shell.GetFilePosition(data, &position), EFI_SUCCESS);
  EXPECT_EQ(position, 4u);  // the test leaves the position alone
  ASSERT_EQ(ShellHandleSeek(data, 10), EFI_SUCCESS);
  EXPECT_TRUE(ShellHandleFullyRead(data));

  // No information: counted as the end, so that no reader loops forever.
  ASSERT_EQ(ShellHandleSeek(data, 2), EFI_SUCCESS);
  // At position 2 of 10 the answer would normally be FALSE, so the TRUE below comes from the
  // failed size query alone.
  State->GetFileInfoFails = true;
  EXPECT_TRUE(ShellHandleFullyRead(data));
  State->GetFileInfoFails = false;
  EXPECT_EQ(ShellHandleClose(&data), EFI_SUCCESS);
}

}  // namespace
