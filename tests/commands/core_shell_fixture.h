// The built-in commands over the real shell core: the core's EFI_SHELL_PROTOCOL
// installed for the test image, host folders published as volumes and mapped
// (fs0: is the fixture's Folder), "cwd" at fs0:\, a parameters instance the
// test fills, a scripted console and a standard output that records. Names,
// the current directory, mappings, wild cards and file opening are the core's
// own; only the failures a test asks for are put in front of its members.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/current_dir.h"
#include "core/entry.h"
#include "core/file_objects.h"
#include "core/protocol.h"
#include "core/shell_state.h"
#include "core/variables.h"
#include "host/console/console.h"
#include "tests/common/host_io.h"
#include "host/platform.h"
#include "host/storage/storage.h"
#include "strings/core_strings.h"
#include "support/binding.h"
#include "support/map.h"
#include "support/registry.h"
#include "support/script_records.h"
#include "tests/core/core_fixture.h"
#include "tests/utility/library_fixture.h"
#include "uefi/uefi.h"
#include "uefi/shell.h"
#include "utility/device_path.h"
#include "utility/hii.h"
#include "utility/library.h"
#include "utility/list.h"
#include "utility/pool.h"

namespace commands_test {

// Failures and counts put in front of the core's members; the defaults pass
// every call on.
struct CoreFaults {
  EFI_STATUS SetFileInfoResult = EFI_SUCCESS;
  int SetFileInfoCalls = 0;
  bool SetFileInfoIgnored = false;  // success reported, nothing changed (as U-Boot's FAT does)
  bool GetFileInfoFails = false;
  EFI_STATUS WriteResult = EFI_SUCCESS;  // an error fails every write to a file
  int WritesBeforeFailure = -1;          // with WriteResult: the writes that still work
  EFI_STATUS SetEnvResult = EFI_SUCCESS;
  int FindFilesInDirCalls = 0;
};

class CoreShellFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Active = this;
    Folder = std::filesystem::path(::testing::TempDir()) /
             ("cmdcore_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(Folder);
    std::filesystem::create_directories(Folder);

    host::PlatformStart();
    Console = host::Console::Install({});
    host::InstallStandardProtocols();
    ImageHandle = host::InstallProtocols(nullptr, {{&EFI_SHELL_PARAMETERS_PROTOCOL_GUID, &Parameters}});
    RunLibraryConstructors(ImageHandle);
    EFI_SYSTEM_TABLE *table = host::SystemTable();
    ASSERT_EQ(CommandRegistryInit(ImageHandle, table), EFI_SUCCESS);
    ASSERT_EQ(CommandRegistryEnsureProtocols(), EFI_SUCCESS);
    core_test::CoreStateStart();
    ShellCoreState.Parameters = &Parameters;
    ShellCoreState.HiiHandle = HiiPackageListRegister(&ShellCorePackageGuid, ImageHandle, CoreStringPackageData, NULL);
    ASSERT_NE(ShellCoreState.HiiHandle, nullptr);

    StdOut = ConsoleOutFile;
    StdOut.Write = RecordWrite;
    Parameters.StdIn = &ConsoleInFile;
    Parameters.StdOut = &StdOut;
    Parameters.StdErr = &ConsoleErrFile;
    SetArgs({u"cmd"});

    ASSERT_EQ(ShellProtocolInstall(&ShellCoreState.Protocol), EFI_SUCCESS);
    Real = ShellProtocolInstance;
    ShellProtocolInstance.GetFileInfo = FaultGetFileInfo;
    ShellProtocolInstance.SetFileInfo = FaultSetFileInfo;
    ShellProtocolInstance.WriteFile = FaultWriteFile;
    ShellProtocolInstance.SetEnv = FaultSetEnv;
    ShellProtocolInstance.FindFilesInDir = CountFindFilesInDir;
    ASSERT_EQ(ShellSupportInit(ImageHandle, table), EFI_SUCCESS);
    Rebind();

    MapVolume(u"fs0:", Folder);
    ASSERT_EQ(ShellSetCurDir(nullptr, u"fs0:\\"), EFI_SUCCESS);
  }

  void TearDown() override {
    EFI_SYSTEM_TABLE *table = host::SystemTable();
    host::FailAllocationAfter(0);
    EXPECT_EQ(host::OpenVolumeFiles(), 0u) << "file handles left open";
    while (ScriptStackTop() != nullptr) (void)ScriptStackPushPop(nullptr);
    EXPECT_EQ(ShellSupportTeardown(ImageHandle, table), EFI_SUCCESS);
    (void)ShellVariableStore(u"cwd", nullptr, TRUE);
    ShellProtocolInstance = Real;
    EXPECT_EQ(ShellProtocolUninstall(ShellCoreState.Protocol), EFI_SUCCESS);
    EXPECT_EQ(HiiPackageListUnregister(ShellCoreState.HiiHandle), EFI_SUCCESS);
    MapListClear();
    BufferEntriesRelease(&ShellCoreState.FreeList);
    EXPECT_TRUE(ListHasNoEntries(&OpenFileList)) << "shell file records left open";
    EXPECT_EQ(CommandRegistryTeardown(ImageHandle, table), EFI_SUCCESS);
    ShellCoreState = {};
    Console.reset();
    EXPECT_EQ(host::PlatformStop(), 0u) << "pool allocations leaked";
    Active = nullptr;
    std::filesystem::remove_all(Folder);
    for (const auto &extra : Extra) std::filesystem::remove_all(extra);
  }

  // The installed instance; a test may replace a member and Rebind.
  static EFI_SHELL_PROTOCOL &Shell() { return ShellProtocolInstance; }
  static void Rebind() { ASSERT_EQ(ShellSupportEnsureBound(), EFI_SUCCESS); }

  // Publishes Dir as a volume and maps it as Name ("fs1:").
  EFI_HANDLE MapVolume(const std::u16string &name, const std::filesystem::path &dir,
                       const host::VolumeOptions &options = {}) {
    std::filesystem::create_directories(dir);
    EFI_HANDLE volume = host::AddVolume(dir.string(), options);
    EFI_DEVICE_PATH_PROTOCOL *path = DpInstalledOn(volume);
    EXPECT_NE(path, nullptr);
    EXPECT_EQ(MapAdd(name.c_str(), path, 0, FALSE), EFI_SUCCESS);
    return volume;
  }
  // A second folder beside Folder, removed at the end.
  std::filesystem::path ExtraFolder(const std::string &suffix) {
    std::filesystem::path dir = Folder.string() + "_" + suffix;
    std::filesystem::remove_all(dir);
    Extra.push_back(dir);
    return dir;
  }

  // "cwd" unset and no current mapping, as when the current mapping went away.
  static void NoCurrentDirectory() {
    CurrentMap = nullptr;
    ASSERT_EQ(ShellVariableStore(u"cwd", nullptr, TRUE), EFI_SUCCESS);
  }
  static void Cd(const std::u16string &dir) { ASSERT_EQ(ShellSetCurDir(nullptr, dir.c_str()), EFI_SUCCESS); }

  // A script without lines on the core's stack: the shell is inside a script.
  static void InScript() {
    auto *script = static_cast<ActiveScript *>(PoolAllocCleared(sizeof(ActiveScript)));
    ASSERT_NE(script, nullptr);
    ListInit(&script->Lines);
    ListInit(&script->IndexVariables);
    script->CurrentLine = ScriptLinesEnd(script);
    ASSERT_EQ(ScriptStackPushPop(script), script);
  }

  void SetArgs(std::vector<std::u16string> args) {
    ArgvText = std::move(args);
    Argv.clear();
    for (auto &a : ArgvText) Argv.push_back(a.data());
    Argv.push_back(nullptr);
    Parameters.Argv = Argv.data();
    Parameters.Argc = ArgvText.size();
  }

  // Runs a handler with Args (Args[0] the command name), output cleared first;
  // the shell-owned strings of the run go afterwards, as after a command line.
  UINT32 RunHandler(UINT32 (*handler)(EFI_HANDLE, EFI_SYSTEM_TABLE *), std::vector<std::u16string> args) {
    StdOutText.clear();
    SetArgs(std::move(args));
    UINT32 status = handler(nullptr, host::SystemTable());
    ReleaseShellStrings();
    return status;
  }
  static void ReleaseShellStrings() {
    if (!ListHasNoEntries(&ShellCoreState.FreeList)) BufferEntriesRelease(&ShellCoreState.FreeList);
  }

  void WriteHostFile(const std::string &name, const std::string &bytes) {
    test_host::WriteHostFile(Folder, name, bytes);
  }
  // Keys as typed characters ('\r' for Enter).
  void TypeKeys(const std::u16string &keys) { test_host::TypeKeys(*Console, keys); }

  std::filesystem::path Folder;
  std::unique_ptr<host::Console> Console;
  EFI_HANDLE ImageHandle = nullptr;
  EFI_SHELL_PARAMETERS_PROTOCOL Parameters{};
  EFI_FILE_PROTOCOL StdOut{};   // the console output file, recording
  std::u16string StdOutText;    // what reached standard output
  CoreFaults Faults;
  EFI_SHELL_PROTOCOL Real{};    // the instance's members as the core made them

 private:
  static inline CoreShellFixture *Active = nullptr;

  static EFI_STATUS EFIAPI RecordWrite(EFI_FILE_PROTOCOL *, UINTN *Size, const VOID *Buffer) {
    Active->StdOutText.append(static_cast<const char16_t *>(Buffer), *Size / sizeof(CHAR16));
    return ConsoleOutFile.Write(&ConsoleOutFile, Size, Buffer);
  }
  static EFI_FILE_INFO *EFIAPI FaultGetFileInfo(SHELL_FILE_HANDLE Handle) {
    if (Active->Faults.GetFileInfoFails) return nullptr;
    return Active->Real.GetFileInfo(Handle);
  }
  static EFI_STATUS EFIAPI FaultSetFileInfo(SHELL_FILE_HANDLE Handle, const EFI_FILE_INFO *Info) {
    ++Active->Faults.SetFileInfoCalls;
    if (EFI_ERROR(Active->Faults.SetFileInfoResult)) return Active->Faults.SetFileInfoResult;
    if (Active->Faults.SetFileInfoIgnored) return EFI_SUCCESS;
    return Active->Real.SetFileInfo(Handle, Info);
  }
  static EFI_STATUS EFIAPI FaultWriteFile(SHELL_FILE_HANDLE Handle, UINTN *Size, const VOID *Buffer) {
    CoreFaults &faults = Active->Faults;
    bool file = Handle != &Active->StdOut && Handle != &ConsoleOutFile && Handle != &ConsoleErrFile &&
                Handle != &NullDeviceFile;
    if (file && EFI_ERROR(faults.WriteResult)) {
      if (faults.WritesBeforeFailure == 0) return faults.WriteResult;
      if (faults.WritesBeforeFailure > 0) --faults.WritesBeforeFailure;
    }
    return Active->Real.WriteFile(Handle, Size, Buffer);
  }
  static EFI_STATUS EFIAPI FaultSetEnv(const CHAR16 *Name, const CHAR16 *Value, BOOLEAN Volatile) {
    if (EFI_ERROR(Active->Faults.SetEnvResult)) return Active->Faults.SetEnvResult;
    return Active->Real.SetEnv(Name, Value, Volatile);
  }

  static EFI_STATUS EFIAPI CountFindFilesInDir(SHELL_FILE_HANDLE Dir, EFI_SHELL_FILE_INFO **List) {
    ++Active->Faults.FindFilesInDirCalls;
    return Active->Real.FindFilesInDir(Dir, List);
  }

  std::vector<std::u16string> ArgvText;
  std::vector<CHAR16 *> Argv;
  std::vector<std::filesystem::path> Extra;
};

}  // namespace commands_test
