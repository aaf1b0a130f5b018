// A running shell core without its image: the real shell protocol over one
// host volume mapped as fs0:, the shell's own parameters instance, the core's
// messages, and test commands that record what they were given.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/command_line.h"
#include "core/entry.h"
#include "core/parameters.h"
#include "core/protocol.h"
#include "core/current_dir.h"
#include "core/variables.h"
#include "host/console/console.h"
#include "strings/core_strings.h"
#include "support/map.h"
#include "tests/common/text.h"
#include "tests/core/core_fixture.h"
#include "utility/hii.h"

namespace core_test {

// One call of a test command.
struct CommandCall {
  // Copied text, so a recorded call stays readable after the shell has freed the argument array.
  std::vector<std::u16string> Argv;
  std::u16string StdIn;  // what it read from standard input (tread only)
};

// The names must be in lower case, because TestCommand lowers the command's name before looking it
// up. A name that is not listed returns 0.
inline std::map<std::u16string, UINT32> CommandResults;  // shell status by command name
inline std::vector<CommandCall> CommandCalls;
inline std::function<void()> CommandHook;                   // runs inside every test command

using test_text::TextOrNull;
using test_text::Ucs2Bytes;
using test_text::Ucs2File;

// Records its Argv; "twrite" writes its arguments to standard output and
// prints "con" on the console output; "tread" reads all of standard input.
inline UINT32 TestCommand(EFI_HANDLE, EFI_SYSTEM_TABLE *table) {
  // The arguments and streams come from the shell's current parameters instance, so the command
  // sees exactly what argument splitting and redirection have put there.
  EFI_SHELL_PARAMETERS_PROTOCOL *parameters = ShellCoreState.Parameters;
  CommandCall call;
  for (UINTN i = 0; i < parameters->Argc; ++i) call.Argv.push_back(TextOrNull(parameters->Argv[i]));
  std::u16string name = call.Argv.empty() ? u"" : call.Argv[0];
  if (name == u"twrite") {
    std::u16string text;
    // Joins the arguments with single blanks: "twrite a b" writes "a b", six bytes without a
    // terminator.
    for (size_t i = 1; i < call.Argv.size(); ++i) text += (i > 1 ? u" " : u"") + call.Argv[i];
    UINTN size = text.size() * 2;
    ShellCoreState.Protocol->WriteFile(parameters->StdOut, &size, text.data());
    // This goes through the console and not the StdOut handle, so a test can tell whether a
    // redirection caught both: "twrite hello" gives "hello" and then "con".
    table->ConOut->OutputString(table->ConOut, u"con");
  } else if (name == u"tread") {
    char16_t buffer[64];
    // A variable file answers its whole value on every read: a few reads suffice.
    for (int reads = 0; reads < 8; ++reads) {
      // Set again before each read, since the call replaces it with the number of bytes it
      // delivered.
      UINTN size = sizeof(buffer);
      if (EFI_ERROR(ShellCoreState.Protocol->ReadFile(parameters->StdIn, &size, buffer)) || size == 0) break;
      call.StdIn.append(buffer, size / 2);
    }
  }
  // Recorded before the hook runs, so the hook already finds this call in CommandCalls.
  CommandCalls.push_back(call);
  if (CommandHook) CommandHook();
  auto found = CommandResults.find(test_text::Lower(name));
  return found == CommandResults.end() ? 0 : found->second;
}

class LineFixture : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    // These variables are shared by the whole test program, so what an earlier test left in them
    // is dropped here.
    CommandResults.clear();
    CommandCalls.clear();
    CommandHook = nullptr;
    Console = host::Console::Install({});
    // The process id and the test's name keep runs at the same time out of each other's folder; a
    // leftover folder of the same name is emptied next.
    Folder = std::filesystem::path(::testing::TempDir()) /
             ("line_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(Folder);
    std::filesystem::create_directories(Folder);
    EFI_HANDLE volume = host::AddVolume(Folder.string());
    VOID *path = nullptr;
    ASSERT_EQ(LibBootServices->HandleProtocol(volume, &EFI_DEVICE_PATH_PROTOCOL_GUID, &path), EFI_SUCCESS);
    ASSERT_EQ(MapAdd(u"FS0:", static_cast<EFI_DEVICE_PATH_PROTOCOL *>(path), 0, FALSE), EFI_SUCCESS);
    ShellCoreState.HiiHandle = HiiPackageListRegister(&ShellCorePackageGuid, ImageHandle, CoreStringPackageData, NULL);
    ASSERT_NE(ShellCoreState.HiiHandle, nullptr);
    ASSERT_EQ(ParametersCreate(&ShellCoreState.Parameters, &ShellCoreState.RootShell), EFI_SUCCESS);
    ASSERT_EQ(ShellProtocolInstall(&ShellCoreState.Protocol), EFI_SUCCESS);
    EXPECT_EQ(ShellSupportInit(ImageHandle, host::SystemTable()), EFI_SUCCESS);
    ASSERT_EQ(ShellSupportEnsureBound(), EFI_SUCCESS);
    // Needs the FS0: mapping added above, since the directory is given by that name.
    ASSERT_EQ(ShellSetCurDir(nullptr, u"fs0:\\"), EFI_SUCCESS);
    // "goto" and "help" are registered with the recorder too, so lines using these names are
    // recorded like the other test commands.
    for (const char16_t *name : {u"tcmd", u"twrite", u"tread", u"tquiet", u"goto", u"help"})
      ASSERT_EQ(CommandAdd(name, TestCommand, nullptr, 0, u"test", std::u16string(name) != u"tquiet", nullptr, 0),
                EFI_SUCCESS);
    // Output() then starts empty, without anything printed during the setup.
    Console->ClearTranscript();
  }

  void TearDown() override {
    // The hook may refer to local variables of the test body, which are gone by now, so it is
    // dropped before anything else can run a command.
    CommandHook = nullptr;
    // From here the parts are taken down roughly in the reverse order of SetUp: the support
    // library, the protocol, the parameters, the messages, then the mappings. The folder goes
    // last, after the base fixture is done.
    EXPECT_EQ(ShellSupportTeardown(ImageHandle, host::SystemTable()), EFI_SUCCESS);
    (void)ShellVariableStore(u"cwd", nullptr, TRUE);
    EXPECT_EQ(ShellProtocolUninstall(ShellCoreState.Protocol), EFI_SUCCESS);
    EXPECT_EQ(ParametersDestroy(ShellCoreState.Parameters), EFI_SUCCESS);
    EXPECT_EQ(HiiPackageListUnregister(ShellCoreState.HiiHandle), EFI_SUCCESS);
    MapListClear();
    BufferEntriesRelease(&ShellCoreState.History);
    Console.reset();
    CoreFixture::TearDown();
    std::filesystem::remove_all(Folder);
  }

  void WriteFile(const std::string &name, const std::string &bytes) {
    // Binary mode keeps the byte order mark and line ends as given. An existing file is replaced,
    // and the temporary stream closes the file at the end of the statement.
    std::ofstream(Folder / name, std::ios::binary) << bytes;
  }
  std::string ReadFile(const std::string &name) {
    std::ifstream in(Folder / name, std::ios::binary);
    // A missing file gives an empty string, just like an empty one.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string Output() const {
    return test_text::Narrow(Console->Transcript());
  }
  static std::u16string Variable(const char16_t *name) {
    std::u16string value;
    return ReadVariable(name, ShellVariableVendorGuid, nullptr, &value) ? value : u"<none>";
  }
  static bool SystemTableCrcValid() {
    EFI_SYSTEM_TABLE *table = LibSystemTable;
    UINT32 stored = table->Hdr.CRC32, crc = 0;
    // The checksum is defined with its own field counted as zero, so the field is cleared for the
    // calculation and then put back; the table is unchanged afterwards.
    table->Hdr.CRC32 = 0;
    LibBootServices->CalculateCrc32(table, table->Hdr.HeaderSize, &crc);
    table->Hdr.CRC32 = stored;
    return crc == stored;
  }
  // Walks the shell's list of open files; tests expect 0 once a command line is finished.
  static size_t OpenFiles() {
    size_t count = 0;
    for (ListLink *link = ListFirst(&OpenFileList); !ListIsHead(&OpenFileList, link);
         link = ListNext(&OpenFileList, link))
      ++count;
    return count;
  }

  std::unique_ptr<host::Console> Console;
  std::filesystem::path Folder;
};

}  // namespace core_test
