// A machine for the shell core's file members: the firmware's standard
// protocols, the library and registry set up, one host folder published as a
// volume and mapped as FS0: (and HD0a1:), the free list ready, and a console
// output that records what is written to it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/shell_state.h"
#include "core/variables.h"
#include "host/platform.h"
#include "host/storage/storage.h"
#include "support/map.h"
#include "support/registry.h"
#include "tests/common/text.h"
#include "tests/core/core_fixture.h"
#include "tests/utility/library_fixture.h"
#include "uefi/uefi.h"
#include "uefi/shell.h"
#include "utility/device_path.h"
#include "utility/library.h"
#include "utility/list.h"
#include "utility/pool.h"

namespace core_file_test {

// Collects OutputString text.
struct RecordingOutput {
  // Has to stay the first member: the functions below get a pointer to it and cast that to the
  // whole RecordingOutput.
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL Protocol{};
  EFI_SIMPLE_TEXT_OUTPUT_MODE Mode{};
  std::u16string Text;
  // Counts the writes, which the joined text no longer shows.
  int Calls = 0;

  static EFI_STATUS EFIAPI Output(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, const CHAR16 *String) {
    auto *self = reinterpret_cast<RecordingOutput *>(This);
    self->Text += String;
    ++self->Calls;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Reset(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, BOOLEAN) { return EFI_SUCCESS; }
  static EFI_STATUS EFIAPI Test(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, const CHAR16 *) { return EFI_SUCCESS; }
  static EFI_STATUS EFIAPI Query(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN, UINTN *Columns, UINTN *Rows) {
    *Columns = 80;
    *Rows = 25;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI SetMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN) { return EFI_SUCCESS; }
  // Kept in Mode so that code which reads the current attribute back gets what it set.
  static EFI_STATUS EFIAPI Attribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Value) {
    reinterpret_cast<RecordingOutput *>(This)->Mode.Attribute = (INT32)Value;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Clear(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *) { return EFI_SUCCESS; }
  static EFI_STATUS EFIAPI Cursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN, UINTN) { return EFI_SUCCESS; }
  static EFI_STATUS EFIAPI Enable(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, BOOLEAN) { return EFI_SUCCESS; }
  RecordingOutput() {
    // The initialisers follow the member order of the protocol. The last one points into this same
    // object, so a copied or moved RecordingOutput would still use the old object's Mode.
    Protocol = {Reset, Output, Test, Query, SetMode, Attribute, Clear, Cursor, Enable, &Mode};
    Mode.MaxMode = 1;
  }
};

using test_text::Lower;

// Copies the path's bytes so that two device paths compare by content rather than by address.
inline std::vector<UINT8> Bytes(const EFI_DEVICE_PATH_PROTOCOL *path) {
  const UINT8 *p = reinterpret_cast<const UINT8 *>(path);
  return std::vector<UINT8>(p, p + DpTotalSize(path));
}

// Leaves the terminator out: "ab" gives four bytes, 61 00 62 00.
inline std::vector<UINT8> Utf16Bytes(const std::u16string &text) {
  const UINT8 *p = reinterpret_cast<const UINT8 *>(text.data());
  return std::vector<UINT8>(p, p + text.size() * 2);
}

inline EFI_FILE_PROTOCOL *AsFile(SHELL_FILE_HANDLE h) { return static_cast<EFI_FILE_PROTOCOL *>(h); }

// Collects the entries behind the list head; the head itself is no result and is skipped. A null
// list gives no nodes. The cast needs Link to be the first member of the node.
inline std::vector<EFI_SHELL_FILE_INFO *> Nodes(EFI_SHELL_FILE_INFO *list) {
  std::vector<EFI_SHELL_FILE_INFO *> nodes;
  if (list == nullptr) return nodes;
  for (LIST_ENTRY *link = list->Link.ForwardLink; link != &list->Link; link = link->ForwardLink)
    nodes.push_back(reinterpret_cast<EFI_SHELL_FILE_INFO *>(link));
  return nodes;
}

inline std::vector<std::u16string> FullNames(EFI_SHELL_FILE_INFO *list) {
  std::vector<std::u16string> names;
  for (auto *node : Nodes(list)) names.push_back(node->FullName != nullptr ? node->FullName : u"<null>");
  return names;
}

using test_text::Narrow;

// Builds the machine in steps that rest on each other: platform, library, command registry, core
// state, recorded outputs, volume, mappings. TearDown takes it apart again and fails the test if
// file handles or pool memory are left.
class FileFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs out of each other's folders.
    Dir = std::filesystem::path(::testing::TempDir()) /
          ("corefile_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir / "fs0");

    StartMachineWithoutVariables();
    host::InstallStandardProtocols();
    static int dummy = 0;
    static constexpr EFI_GUID TestImageGuid = {0x1b2f5a11, 0x33c4, 0x4d2e, {1, 2, 3, 4, 5, 6, 7, 8}};
    // Installing a protocol on a null handle creates a new handle. The marker protocol has no
    // other use than to give the library and the registry an image handle.
    ImageHandle = host::InstallProtocols(nullptr, {{&TestImageGuid, &dummy}});
    RunLibraryConstructors(ImageHandle);
    EFI_SYSTEM_TABLE *table = host::SystemTable();
    ASSERT_EQ(CommandRegistryInit(ImageHandle, table), EFI_SUCCESS);
    ASSERT_EQ(CommandRegistryEnsureProtocols(), EFI_SUCCESS);

    core_test::CoreStateStart();
    Parameters = {};
    ShellCoreState.Parameters = &Parameters;

    // Kept so that TearDown can put the firmware's own outputs back; the recorders live in the
    // fixture and must not stay in the table after it.
    SavedConOut = table->ConOut;
    SavedStdErr = table->StdErr;
    table->ConOut = &Out.Protocol;
    table->StdErr = &Err.Protocol;

    Volume = host::AddVolume((Dir / "fs0").string());
    VolumePath = DpInstalledOn(Volume);
    ASSERT_NE(VolumePath, nullptr);
    ASSERT_EQ(MapAdd(u"FS0:", VolumePath, 0, FALSE), EFI_SUCCESS);
    // A second name for the same device path, so a test can reach one folder through two mappings.
    ASSERT_EQ(MapAdd(u"HD0a1:", VolumePath, 0, FALSE), EFI_SUCCESS);
  }

  void TearDown() override {
    EFI_SYSTEM_TABLE *table = host::SystemTable();
    table->ConOut = SavedConOut;
    table->StdErr = SavedStdErr;
    // The free list and the mappings are emptied before PlatformStop, which counts the pool memory
    // still held.
    BufferEntriesRelease(&ShellCoreState.FreeList);
    MapListClear();
    EXPECT_TRUE(ListHasNoEntries(&OpenFileList)) << "tracked shell file handles left open";
    EXPECT_EQ(CommandRegistryTeardown(ImageHandle, table), EFI_SUCCESS);
    ShellCoreState = {};
    EXPECT_EQ(host::PlatformStop(), 0u) << "pool allocations leaked";
    std::filesystem::remove_all(Dir);
  }

  void WriteHostFile(const std::string &name, const std::string &bytes) {
    // A name may contain folders, as in "a/b.txt"; they are created first, because opening the
    // stream would not do it.
    std::filesystem::create_directories((Dir / "fs0" / name).parent_path());
    // The stream is a temporary, so the file is written out and closed by the end of this
    // statement.
    std::ofstream(Dir / "fs0" / name, std::ios::binary) << bytes;
  }

  // A missing file also reads as an empty string; HostFileExists tells the two apart.
  std::string ReadHostFile(const std::string &name) {
    std::ifstream in(Dir / "fs0" / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  bool HostFileExists(const std::string &name) { return std::filesystem::exists(Dir / "fs0" / name); }

  // Writes the variable directly, so a test can set a directory without ShellSetCurDir and its
  // checks.
  void SetCwd(const CHAR16 *cwd) { ASSERT_EQ(ShellVariableStore(u"cwd", cwd, TRUE), EFI_SUCCESS); }

  // The raw value of a shell variable, or nothing when absent.
  bool ReadVariable(const CHAR16 *name, std::vector<UINT8> *data, UINT32 *attributes) {
    // A size of 0 makes the call report the bytes needed. Any other answer, such as "not found",
    // returns false and leaves *data alone.
    UINTN size = 0;
    if (LibRuntimeServices->GetVariable(name, &ShellVariableVendorGuid, nullptr, &size, nullptr) !=
        EFI_BUFFER_TOO_SMALL)
      return false;
    data->assign(size, 0);
    return LibRuntimeServices->GetVariable(name, &ShellVariableVendorGuid, attributes, &size, data->data()) ==
           EFI_SUCCESS;
  }

  // A failed ASSERT in this helper leaves the helper only; the test that called it goes on, marked
  // as failed.
  void StoreVariable(const CHAR16 *name, const std::vector<UINT8> &data, UINT32 attributes) {
    ASSERT_EQ(LibRuntimeServices->SetVariable(name, &ShellVariableVendorGuid, attributes, data.size(), data.data()),
              EFI_SUCCESS);
  }

  std::filesystem::path Dir;
  EFI_HANDLE ImageHandle = nullptr;
  EFI_HANDLE Volume = nullptr;
  EFI_DEVICE_PATH_PROTOCOL *VolumePath = nullptr;
  EFI_SHELL_PARAMETERS_PROTOCOL Parameters{};
  RecordingOutput Out;
  RecordingOutput Err;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *SavedConOut = nullptr;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *SavedStdErr = nullptr;
};

}  // namespace core_file_test
