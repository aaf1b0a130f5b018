// The real Shell.efi started on the host platform: start-up, banner,
// read-only variables and a clean shutdown.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/variables.h"
#include "host/console/console.h"
#include "host/platform.h"
#include "host/storage/storage.h"
#include "tests/common/text.h"
#include "tests/utility/library_fixture.h"
#include "uefi/uefi.h"

namespace {

// Runs the shell image from start to exit on a fresh host machine, and also tests its option
// parser and control keys directly. ShellImageTest::Run builds the machine, lets a hook change it,
// starts the image and returns its exit status with the console transcript; the machine stays up
// so that a test can inspect what the shell left, until TearDown stops it. StartupOptionsTest and
// ControlKeysTest load no image: they call the core's functions and read the results from
// ShellCoreState.
struct RunResult {
  EFI_STATUS Status = EFI_NOT_STARTED;
  std::string Screen;
};

// Holds the machine that one Run leaves up. VolumeFolder, KeyScript and BeforeStart have to be set
// before Run is called, since it reads them while building the machine.
class ShellImageTest : public ::testing::Test {
 protected:
  // Loop tests call this themselves after each pass, and the framework calls it once more at the
  // end; the PlatformRunning check turns that last call into a no-op. The console is dropped
  // before the platform stops and its remaining pool allocations are counted.
  void TearDown() override {
    if (host::PlatformRunning()) {
      Console.reset();
      EXPECT_EQ(host::PlatformStop(), 0u) << "the shell left pool allocations behind";
    }
  }

  // The order matters: platform, console, standard protocols, volume, ShellOpt, hook, and only
  // then the image, which finds everything in place at its start. If the image cannot be loaded,
  // the load status is returned with an empty screen.
  RunResult Run(const std::u16string &loadOptions, UINT32 revision = EFI_2_70_SYSTEM_TABLE_REVISION,
                bool inputEx = true, const std::u16string &shellOpt = u"") {
    RunResult result;
    host::PlatformOptions platform;
    platform.StandardVariables = false;
    platform.SystemTableRevision = revision;
    host::PlatformStart(platform);
    host::ConsoleOptions console;
    console.InputEx = inputEx;
    console.KeyScript = KeyScript;
    Console = host::Console::Install(console);
    host::InstallStandardProtocols();
    if (!VolumeFolder.empty()) host::AddVolume(VolumeFolder);
    // Taken after the console is installed and before the shell runs, so a test can tell whether
    // the shell put the same output back.
    OriginalOut = host::SystemTable()->ConOut;
    if (!shellOpt.empty())
      host::RuntimeServices()->SetVariable(u"ShellOpt", &SHELL_VARIABLE_GUID, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                                           (shellOpt.size() + 1) * 2, shellOpt.c_str());
    // Runs on a complete machine, so a hook can replace console functions or refuse variable
    // writes before the shell's first instruction.
    if (BeforeStart) BeforeStart();
    EFI_STATUS status = EFI_SUCCESS;
    EFI_HANDLE image = host::LoadImageFile(SHELL_EFI_X64_PATH, loadOptions, &status);
    if (image == nullptr) {
      result.Status = status;
      return result;
    }
    result.Status = host::StartImage(image);
    // The transcript, since a banner line is wider than the screen.
    result.Screen += test_text::Ascii(Console->Transcript());
    return result;
  }

  // Counts without fetching the handles. With a size of 0, LocateHandle fails with "buffer too
  // small" and reports the bytes needed, so 16 bytes are two 8-byte handles. Another status, such
  // as "not found", counts as 0.
  static size_t HandlesWith(const EFI_GUID &guid) {
    UINTN size = 0;
    EFI_STATUS status = host::BootServices()->LocateHandle(ByProtocol, &guid, nullptr, &size, nullptr);
    return status == EFI_BUFFER_TOO_SMALL ? size / sizeof(EFI_HANDLE) : 0;
  }

  // The first call asks for the size in bytes, the second reads the data. Trailing zeros are cut,
  // so a value compares equal whether or not it was stored with its terminator. When the variable
  // is absent the result is false and *value is left as it was.
  static bool ShellVariable(const char16_t *name, std::u16string *value) {
    UINTN size = 0;
    UINT32 attributes = 0;
    EFI_RUNTIME_SERVICES *rt = host::RuntimeServices();
    if (rt->GetVariable(name, &SHELL_VARIABLE_GUID, &attributes, &size, nullptr) != EFI_BUFFER_TOO_SMALL)
      return false;
    std::u16string data(size / 2, u'\0');
    rt->GetVariable(name, &SHELL_VARIABLE_GUID, &attributes, &size, data.data());
    while (!data.empty() && data.back() == 0) data.pop_back();
    *value = data;
    return true;
  }

  std::unique_ptr<host::Console> Console;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *OriginalOut = nullptr;
  std::string VolumeFolder;  // published as a volume when set
  std::string KeyScript;     // typed at the console
  std::function<void()> BeforeStart;  // run on the started machine, before the image
};

TEST_F(ShellImageTest, StartsPrintsBannerAndShutsDownClean) {
  if (!std::filesystem::exists(SHELL_EFI_X64_PATH)) GTEST_SKIP() << "no Shell.efi";
  RunResult run = Run(u"Shell.efi -nomap -nostartup -noconsolein");
  ASSERT_EQ(run.Status, EFI_SUCCESS) << run.Screen;
  EXPECT_NE(run.Screen.find("UEFI Interactive Shell v2.0. UEFI v2.70 (Host Platform, 0x00010000). Revision 1.02"),
            std::string::npos)
      << run.Screen;
  // Everything the shell put in place is gone again.
  EFI_SYSTEM_TABLE *table = host::SystemTable();
  EXPECT_EQ(table->ConOut, OriginalOut);
  EXPECT_EQ(table->ConIn, Console->In());
  // Exchanging the table's console pointers changes the bytes under its checksum, so the checksum
  // has to be right again after they are put back.
  EXPECT_TRUE(host::SystemTableCrcValid());
  EXPECT_EQ(HandlesWith(EFI_SHELL_PROTOCOL_GUID), 0u);
  EXPECT_EQ(HandlesWith(EFI_SHELL_PARAMETERS_PROTOCOL_GUID), 0u);
  EFI_HII_DATABASE_PROTOCOL *hii = nullptr;
  ASSERT_EQ(host::BootServices()->LocateProtocol(&EFI_HII_DATABASE_PROTOCOL_GUID, nullptr,
                                                 reinterpret_cast<VOID **>(&hii)),
            EFI_SUCCESS);
  UINTN size = 0;
  // With a zero-sized buffer a remaining package list would give "buffer too small"; "not found"
  // means there is none.
  EXPECT_EQ(hii->ListPackageLists(hii, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &size, nullptr), EFI_NOT_FOUND)
      << "string packages left in the database";
  std::u16string value;
  EXPECT_FALSE(ShellVariable(u"cwd", &value));
  ASSERT_TRUE(ShellVariable(u"uefishellversion", &value));
  EXPECT_EQ(value, u"2.0");
  ASSERT_TRUE(ShellVariable(u"uefishellsupport", &value));
  EXPECT_EQ(value, u"3");
}

TEST_F(ShellImageTest, RevisionInBannerAndVariable) {
  if (!std::filesystem::exists(SHELL_EFI_X64_PATH)) GTEST_SKIP() << "no Shell.efi";
  struct Case {
    UINT32 Revision;
    const char *Banner;
    const char16_t *Variable;
  };
  // The low half of the revision is the minor number, padded to two digits in the banner but not
  // in the variable: 0x0005 gives "v2.05" and "2.5", and 0x001F is 31, giving "v2.31" and "2.31".
  const Case cases[] = {{0x00020005, "UEFI v2.05 (", u"2.5"}, {0x0002001F, "UEFI v2.31 (", u"2.31"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Banner);
    RunResult run = Run(u"Shell.efi -nomap -nostartup -noconsolein", c.Revision);
    ASSERT_EQ(run.Status, EFI_SUCCESS);
    EXPECT_NE(run.Screen.find(c.Banner), std::string::npos) << run.Screen;
    std::u16string value;
    ASSERT_TRUE(ShellVariable(u"uefiversion", &value));
    EXPECT_EQ(value, c.Variable);
    // Stops this pass's machine so that the next Run can start another, and checks each pass for
    // leaks on its own.
    TearDown();
  }
}

TEST_F(ShellImageTest, ReadOnlyVariableThatCannotBeStoredEndsTheStart) {
  if (!std::filesystem::exists(SHELL_EFI_X64_PATH)) GTEST_SKIP() << "no Shell.efi";
  // Each is refused in turn once the machine runs; scripts rely on all of them.
  for (const char16_t *name : {u"uefishellsupport", u"uefishellversion", u"uefiversion"}) {
    SCOPED_TRACE(std::string(name, name + std::char_traits<char16_t>::length(name)));
    // Declared outside the hook so that the refusal lasts for the whole run. It is created inside
    // the hook because the machine it acts on does not exist before Run.
    std::unique_ptr<VariableWriteRefusal> refusal;
    BeforeStart = [&] { refusal = std::make_unique<VariableWriteRefusal>(name); };
    RunResult run = Run(u"Shell.efi -nomap -nostartup -noconsolein");
    // The write error itself has to come back as the image's exit status.
    EXPECT_EQ(run.Status, EFI_WRITE_PROTECTED) << run.Screen;
    // The refusal ends while the machine it was set on is still up.
    refusal.reset();
    TearDown();
  }
}

TEST_F(ShellImageTest, NoVersionAndNoInputEx) {
  if (!std::filesystem::exists(SHELL_EFI_X64_PATH)) GTEST_SKIP() << "no Shell.efi";
  RunResult run = Run(u"Shell.efi -nomap -nostartup -noconsolein -noversion", EFI_2_70_SYSTEM_TABLE_REVISION, false);
  ASSERT_EQ(run.Status, EFI_SUCCESS);
  EXPECT_EQ(run.Screen.find("UEFI Interactive Shell"), std::string::npos) << run.Screen;
  // Only CTRL-C is registered under -noconsolein, so the message comes once.
  const std::string missing = "Error. Error.  No SimpleTextInputEx was found.  CTRL based features are not usable.";
  size_t at = run.Screen.find(missing);
  EXPECT_NE(at, std::string::npos) << run.Screen;
  // Searching again from one character past the first match proves that there is no second copy.
  EXPECT_EQ(run.Screen.find(missing, at + 1), std::string::npos);
}

TEST_F(ShellImageTest, OptionsFromShellOptWithoutLoadOptions) {
  if (!std::filesystem::exists(SHELL_EFI_X64_PATH)) GTEST_SKIP() << "no Shell.efi";
  // The option text begins with the program name, just as load options do. The missing banner
  // shows that -noversion was read from the variable.
  RunResult run = Run(u"", EFI_2_70_SYSTEM_TABLE_REVISION, true, u"Shell.efi -nomap -nostartup -noconsolein -noversion");
  ASSERT_EQ(run.Status, EFI_SUCCESS);
  EXPECT_EQ(run.Screen.find("UEFI Interactive Shell"), std::string::npos) << run.Screen;
}

TEST_F(ShellImageTest, NoInputExTellsBothRegistrationsAndGoesOn) {
  if (!std::filesystem::exists(SHELL_EFI_X64_PATH)) GTEST_SKIP() << "no Shell.efi";
  // Without -noconsolein the shell goes on to its prompt and waits for keys. The typed command
  // ends that loop, and its 3 becomes the exit status.
  KeyScript = "exit 3\n";
  RunResult run = Run(u"Shell.efi -nomap -nostartup -noversion", EFI_2_70_SYSTEM_TABLE_REVISION, false);
  EXPECT_EQ(run.Status, 3u) << run.Screen;
  const std::string missing = "Error. Error.  No SimpleTextInputEx was found.  CTRL based features are not usable.";
  size_t first = run.Screen.find(missing);
  ASSERT_NE(first, std::string::npos) << run.Screen;
  size_t second = run.Screen.find(missing, first + 1);
  ASSERT_NE(second, std::string::npos) << run.Screen;
  // Both the CTRL-C and the CTRL-S registration report the missing protocol, so there are exactly
  // two copies, and the prompt is looked for after the second.
  EXPECT_EQ(run.Screen.find(missing, second + 1), std::string::npos);
  EXPECT_NE(run.Screen.find("Shell> ", second), std::string::npos) << "no prompt after the messages";
}

// Acts as a console that cannot move its cursor, which leaves the countdown no way to write over
// its own line.
EFI_STATUS EFIAPI CursorRefused(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN, UINTN) { return EFI_UNSUPPORTED; }

TEST_F(ShellImageTest, CountdownIsWrittenOverEachSecondOrShownOnceWhereItCannotBe) {
  if (!std::filesystem::exists(SHELL_EFI_X64_PATH)) GTEST_SKIP() << "no Shell.efi";
  struct Case {
    bool Refused;
    const char *Shown;  // the seconds, one digit per copy of the line
  };
  // With -delay 3 and a working cursor the line is written for 3, 2 and 1. With the cursor refused
  // it appears once, with the full delay.
  for (const Case &c : {Case{false, "321"}, Case{true, "3"}}) {
    SCOPED_TRACE(c.Refused ? "cursor refused" : "cursor placed");
    BeforeStart = [&] {
      if (c.Refused) Console->Out()->SetCursorPosition = CursorRefused;
    };
    RunResult run = Run(u"Shell.efi -nomap -noversion -noconsolein -delay 3");
    ASSERT_EQ(run.Status, EFI_SUCCESS) << run.Screen;
    const std::string line = "Press ESC in ";
    std::string shown;
    // The transcript keeps text that was later written over, so every copy of the line is found.
    // Just one character is taken after it, so the delay has to stay below 10.
    for (size_t at = run.Screen.find(line); at != std::string::npos; at = run.Screen.find(line, at + 1))
      shown += run.Screen[at + line.size()];
    EXPECT_EQ(shown, c.Shown) << run.Screen;
    TearDown();
  }
}

TEST_F(ShellImageTest, FailingStartupFileEndsTheShellWithItsStatus) {
  const std::string app = std::string(SHELL_EFI_APPS_DIR) + "/shell_app.efi";
  if (!std::filesystem::exists(SHELL_EFI_X64_PATH) || !std::filesystem::exists(app)) GTEST_SKIP() << "no images";
  std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "entry_failing_app";
  std::filesystem::create_directories(folder);
  // The folder name is the same in every run, so a copy left by an earlier run has to be replaced.
  std::filesystem::copy_file(app, folder / "app.efi", std::filesystem::copy_options::overwrite_existing);
  VolumeFolder = folder.string();
  // No -noconsolein: the interactive loop would wait for keys if it ran.
  RunResult run = Run(u"Shell.efi -nomap -noversion fs0:\\app.efi error 5");
  // The application is told to fail with error 5, and that error has to become the shell's own
  // exit status.
  EXPECT_EQ(run.Status, EFIERR(5)) << run.Screen;
  EXPECT_EQ(HandlesWith(EFI_SHELL_PROTOCOL_GUID), 0u);
  std::filesystem::remove_all(folder);
}

TEST_F(ShellImageTest, CountdownTakesAWaitingKeyWithoutATickFirst) {
  if (!std::filesystem::exists(SHELL_EFI_X64_PATH)) GTEST_SKIP() << "no Shell.efi";
  // Esc ends the countdown, and the typed exit then ends the interactive loop.
  KeyScript = "{Now}{Esc}exit\n";
  UINT64 started = 0;
  // The clock is read in the hook, so building the machine is not part of the measured time.
  BeforeStart = [&started] { started = host::ClockNow(); };
  RunResult run = Run(u"Shell.efi -nomap -noversion");
  ASSERT_EQ(run.Status, EFI_SUCCESS) << run.Screen;
  EXPECT_NE(run.Screen.find("5 seconds"), std::string::npos) << run.Screen;
  // A tick of the countdown is 100 ms (1,000,000 clock units).
  EXPECT_LT(host::ClockNow() - started, 1000000u);
}

}  // namespace

#include "core/entry.h"
#include "core/protocol.h"
#include "tests/core/core_fixture.h"

namespace core_test {
namespace {

// Calls StartupOptionsParse on an argument list built by hand. The results land in ShellCoreState,
// where the tests read them.
class StartupOptionsTest : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    Console = host::Console::Install({});
  }
  void TearDown() override {
    // The parsed names are pool memory, so they are released before the base fixture is torn down.
    Reset();
    Console.reset();
    CoreFixture::TearDown();
  }
  // Frees the strings of the last parse and zeroes its results, so a refused parse shows zeros and
  // nulls instead of the previous case's values.
  void Reset() {
    if (ShellCoreState.FileName != nullptr) PoolRelease(ShellCoreState.FileName);
    if (ShellCoreState.FileArgs != nullptr) PoolRelease(ShellCoreState.FileArgs);
    ShellCoreState.FileName = nullptr;
    ShellCoreState.FileArgs = nullptr;
    ShellCoreState.Options = 0;
    ShellCoreState.Delay = 0;
  }
  // The strings are moved into the fixture first, and the pointers taken from there. Text, Argv
  // and Parameters are members because ShellCoreState still points at them after the call;
  // changing Text would leave Argv dangling.
  EFI_STATUS Parse(std::vector<std::u16string> args) {
    Reset();
    Text = std::move(args);
    Argv.clear();
    for (auto &a : Text) Argv.push_back(a.data());
    Argv.push_back(nullptr);
    Parameters.Argv = Argv.data();
    // Argc does not count the null pointer that closes Argv.
    Parameters.Argc = Text.size();
    ShellCoreState.Parameters = &Parameters;
    return StartupOptionsParse();
  }

  std::unique_ptr<host::Console> Console;
  EFI_SHELL_PARAMETERS_PROTOCOL Parameters{};
  std::vector<std::u16string> Text;
  std::vector<CHAR16 *> Argv;
};

TEST_F(StartupOptionsTest, Table) {
  struct Case {
    const char *Label;
    std::vector<std::u16string> Args;
    EFI_STATUS Status;
    UINT8 Options;
    UINT64 Delay;
    const char16_t *FileName;
    const char16_t *FileArgs;
  };
  // 5 is the delay when none is given. "-delay x" sets the option bit but keeps 5, and
  // -nointerrupt turns a given 3 into 0. Refused rows expect 0, not 5, because Reset cleared the
  // field. Each argument after the file adds a blank and its text, so a and b give " a b", and an
  // option there is both obeyed and passed on.
  const Case cases[] = {
      {"nothing", {u"Shell.efi"}, EFI_SUCCESS, 0, 5, u"<null>", u"<null>"},
      {"flags", {u"Shell.efi", u"-nostartup", u"-noversion", u"-nomap"}, EFI_SUCCESS,
       SHELL_OPT_NOSTARTUP | SHELL_OPT_NOVERSION | SHELL_OPT_NOMAP, 5, u"<null>", u"<null>"},
      {"console flags", {u"Shell.efi", u"-noconsoleout", u"-noconsolein"}, EFI_SUCCESS,
       SHELL_OPT_NOCONSOLEOUT | SHELL_OPT_NOCONSOLEIN, 5, u"<null>", u"<null>"},
      {"delay", {u"Shell.efi", u"-delay", u"3"}, EFI_SUCCESS, SHELL_OPT_DELAY, 3, u"<null>", u"<null>"},
      {"delay with colon", {u"Shell.efi", u"-delay", u":3"}, EFI_SUCCESS, SHELL_OPT_DELAY, 3, u"<null>", u"<null>"},
      {"delay not a number", {u"Shell.efi", u"-delay", u"x"}, EFI_SUCCESS, SHELL_OPT_DELAY, 5, u"<null>", u"<null>"},
      {"nointerrupt wins", {u"Shell.efi", u"-delay", u"3", u"-nointerrupt"}, EFI_SUCCESS,
       SHELL_OPT_DELAY | SHELL_OPT_NOINTERRUPT, 0, u"<null>", u"<null>"},
      {"delay glued is refused", {u"Shell.efi", u"-delay:3"}, EFI_INVALID_PARAMETER, 0, 0, u"<null>", u"<null>"},
      {"file with arguments", {u"Shell.efi", u"test.nsh", u"a", u"b"}, EFI_SUCCESS, 0, 5, u"test.nsh", u" a b"},
      {"option after the file", {u"Shell.efi", u"test.nsh", u"-nomap"}, EFI_SUCCESS, SHELL_OPT_NOMAP, 5, u"test.nsh",
       u" -nomap"},
      {"unknown option after the file", {u"Shell.efi", u"test.nsh", u"-x"}, EFI_INVALID_PARAMETER, 0, 0, u"<null>",
       u"<null>"},
      {"startup with a file", {u"Shell.efi", u"-startup", u"test.nsh"}, EFI_SUCCESS, SHELL_OPT_STARTUP, 5,
       u"test.nsh", u"<null>"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Label);
    EXPECT_EQ(Parse(c.Args), c.Status);
    EXPECT_EQ(ShellCoreState.Options, c.Options);
    EXPECT_EQ(ShellCoreState.Delay, c.Delay);
    EXPECT_EQ(test_text::TextOrNull(ShellCoreState.FileName), c.FileName);
    EXPECT_EQ(test_text::TextOrNull(ShellCoreState.FileArgs), c.FileArgs);
  }
}

TEST_F(StartupOptionsTest, ShortOfMemoryTheOptionsAreReadOrTheStartFails) {
  // A first parse with enough memory counts the allocations. The loop then repeats the same parse
  // with the failure moved one allocation further each time.
  unsigned before = host::AllocationCount();
  ASSERT_EQ(Parse({u"Shell.efi", u"-nomap", u"-delay", u"2", u"test.nsh", u"a"}), EFI_SUCCESS);
  const unsigned needed = host::AllocationCount() - before;
  // Never told as a wrong option, nor taken as no options at all.
  for (unsigned n = 1; n <= needed; ++n) {
    SCOPED_TRACE(n);
    Console->ClearTranscript();
    host::FailAllocationAfter(n);
    EFI_STATUS status = Parse({u"Shell.efi", u"-nomap", u"-delay", u"2", u"test.nsh", u"a"});
    // Set back to 0 before the checks, so the test's own work does not run into the planned
    // failure.
    host::FailAllocationAfter(0);
    // Success is accepted only with complete results. Otherwise the status has to name the lack of
    // memory, and nothing may have been printed, since a message would blame the options.
    if (status == EFI_SUCCESS) {
      EXPECT_EQ(ShellCoreState.Options, SHELL_OPT_NOMAP | SHELL_OPT_DELAY);
      EXPECT_EQ(ShellCoreState.Delay, 2u);
      EXPECT_EQ(test_text::TextOrNull(ShellCoreState.FileName), u"test.nsh");
      EXPECT_EQ(test_text::TextOrNull(ShellCoreState.FileArgs), u" a");
    } else {
      EXPECT_EQ(status, EFI_OUT_OF_RESOURCES);
      EXPECT_TRUE(Console->Transcript().empty());
    }
  }
}

// Installs the real shell protocol, since the break keys work through its ExecutionBreak event.
// TearDown removes it while the machine is still up.
class ControlKeysTest : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    Console = host::Console::Install({});
    ASSERT_EQ(ShellProtocolInstall(&ShellCoreState.Protocol), EFI_SUCCESS);
  }
  void TearDown() override {
    EXPECT_EQ(ShellProtocolUninstall(ShellCoreState.Protocol), EFI_SUCCESS);
    Console.reset();
    CoreFixture::TearDown();
  }
  // CheckEvent clears a signalled event as it reports it, so each signal is seen by one call only.
  bool BreakSignalled() { return LibBootServices->CheckEvent(ShellCoreState.Protocol->ExecutionBreak) == EFI_SUCCESS; }

  std::unique_ptr<host::Console> Console;
};

TEST_F(ControlKeysTest, NotifyTable) {
  struct Case {
    CHAR16 Char;
    UINT32 Shift;
    bool Break;
    bool Halt;
  };
  // The top bit marks the shift state as valid, 8 is left control and 4 is right control. Either
  // control key works, with the letter or with its control code: 0x03 for C, 0x13 for S. Shift (2)
  // does not count, and control without the valid bit is ignored.
  const Case cases[] = {
      {u'c', 0x80000008, true, false}, {u'c', 0x80000004, true, false}, {0x03, 0x80000008, true, false},
      {0x03, 0x80000004, true, false}, {u'c', 0x80000002, false, false}, {u'c', 0x0000008, false, false},
      {u's', 0x80000008, false, true}, {0x13, 0x80000004, false, true},  {u'x', 0x80000008, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Char));
    ShellCoreState.Halt = FALSE;
    BreakSignalled();  // clears it
    EFI_KEY_DATA key = {};
    key.Key.UnicodeChar = c.Char;
    key.KeyState.KeyShiftState = c.Shift;
    EXPECT_EQ(ControlKeyNotify(&key), EFI_SUCCESS);
    EXPECT_EQ(BreakSignalled(), c.Break);
    EXPECT_EQ(ShellCoreState.Halt != FALSE, c.Halt);
  }
}

TEST_F(ControlKeysTest, RegisteredKeysReachTheShell) {
  ASSERT_EQ(BreakKeysRegister(), EFI_SUCCESS);
  ASSERT_EQ(PauseKeysRegister(), EFI_SUCCESS);
  // Several handles are kept for each function, and none may be left null after a successful
  // registration.
  for (VOID *handle : ShellCoreState.BreakNotify) EXPECT_NE(handle, nullptr);
  for (VOID *handle : ShellCoreState.PauseNotify) EXPECT_NE(handle, nullptr);
  EFI_KEY_DATA key = {};
  key.Key.UnicodeChar = u'c';
  key.KeyState.KeyShiftState = EFI_SHIFT_STATE_VALID | EFI_LEFT_CONTROL_PRESSED;
  // Goes through the console and the registered notification, not through a direct
  // ControlKeyNotify call as in the table.
  Console->QueueKey(key);
  EXPECT_TRUE(BreakSignalled());
  key.Key.UnicodeChar = u's';
  Console->QueueKey(key);
  EXPECT_TRUE(ShellCoreState.Halt);
  // Without the execution-break event CTRL-C cannot be served.
  EFI_EVENT event = ShellCoreState.Protocol->ExecutionBreak;
  ShellCoreState.Protocol->ExecutionBreak = nullptr;
  EXPECT_EQ(BreakKeysRegister(), EFI_UNSUPPORTED);
  // The event is put back because TearDown uninstalls this protocol. The check before it is an
  // EXPECT, so this line runs even when that check fails.
  ShellCoreState.Protocol->ExecutionBreak = event;
}

}  // namespace
}  // namespace core_test
