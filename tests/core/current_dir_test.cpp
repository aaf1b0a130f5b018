// Per-mapping current directories and "cwd".

#include "core/current_dir.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "core/variables.h"
#include "support/map.h"
#include "tests/common/text.h"
#include "tests/core/core_fixture.h"

namespace core_test {
namespace {

// Checks how a directory is set, kept and read back for each mapping, with a real host folder
// behind the mappings. SetUp publishes that folder as a volume, and AddMap puts its one device
// path under whatever name a test asks for, so FS0: and FS1: show the same files while each keeps
// its own directory. The tests call ShellSetCurDir, then compare its status, the "cwd" variable
// and ShellGetCurDir. State carries over from one call to the next within a test.
class CurrentDirTest : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    Folder = std::filesystem::path(::testing::TempDir()) /
             ("cwd_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(Folder);
    std::filesystem::create_directories(Folder / "efi" / "boot");
    std::filesystem::create_directories(Folder / "tools");
    std::filesystem::create_directories(Folder / "a");
    { std::ofstream(Folder / "file.txt") << "x"; }
    EFI_HANDLE volume = host::AddVolume(Folder.string());
    VOID *path = nullptr;
    ASSERT_EQ(LibBootServices->HandleProtocol(volume, &EFI_DEVICE_PATH_PROTOCOL_GUID, &path), EFI_SUCCESS);
    VolumePath = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(path);
  }

  void TearDown() override {
    MapListClear();
    CoreFixture::TearDown();
    std::filesystem::remove_all(Folder);
  }

  void AddMap(const char16_t *name) { ASSERT_EQ(MapAdd(name, VolumePath, 0, FALSE), EFI_SUCCESS); }

  static std::u16string Cwd() {
    std::u16string value;
    return ReadVariable(u"cwd", ShellVariableVendorGuid, nullptr, &value) ? value : u"<none>";
  }

  std::filesystem::path Folder;
  EFI_DEVICE_PATH_PROTOCOL *VolumePath = nullptr;
};

TEST_F(CurrentDirTest, NoMappingAtAll) {
  EXPECT_EQ(ShellGetCurDir(nullptr), nullptr);
  // A well-formed path on an unknown mapping is "not found", while a null directory is a bad
  // parameter even with no mapping to look up.
  EXPECT_EQ(ShellSetCurDir(nullptr, u"fs0:\\"), EFI_NOT_FOUND);
  EXPECT_EQ(ShellSetCurDir(nullptr, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(CurrentDirTest, SetCurDirTable) {
  AddMap(u"FS0:");
  AddMap(u"FS1:");
  struct Case {
    const char *Label;
    const char16_t *FileSystem;
    const char16_t *Dir;
    EFI_STATUS Status;
    const char16_t *Cwd;        // "cwd" afterwards
    const char16_t *Fs1;        // GetCurDir("fs1:") afterwards
  };
  const Case cases[] = {
      {"mapping alone, first time", nullptr, u"fs0:", EFI_SUCCESS, u"FS0:\\", u"FS1:"},
      {"full path", nullptr, u"fs0:\\efi\\boot", EFI_SUCCESS, u"FS0:\\efi\\boot\\", u"FS1:"},
      {"mapping alone keeps the directory", nullptr, u"fs0:", EFI_SUCCESS, u"FS0:\\efi\\boot\\", u"FS1:"},
      {"forward slashes and dots", nullptr, u"fs0:/efi/./boot/..", EFI_SUCCESS, u"FS0:\\efi\\", u"FS1:"},
      {"root", nullptr, u"fs0:\\", EFI_SUCCESS, u"FS0:\\", u"FS1:"},
      {"character after the colon kept", nullptr, u"fs0:tools", EFI_SUCCESS, u"FS0:tools\\", u"FS1:"},
      {"relative to the current mapping", nullptr, u"tools", EFI_SUCCESS, u"FS0:tools\\", u"FS1:"},
      {"absent directory", nullptr, u"fs0:\\nothere", EFI_NOT_FOUND, u"FS0:tools\\", u"FS1:"},
      {"a file is no directory", nullptr, u"fs0:\\file.txt", EFI_NOT_FOUND, u"FS0:tools\\", u"FS1:"},
      {"unknown mapping", nullptr, u"name:\\a", EFI_NOT_FOUND, u"FS0:tools\\", u"FS1:"},
      {"other mapping, not current", u"fs1:", u"efi", EFI_SUCCESS, u"FS0:tools\\", u"FS1:\\efi\\"},
      {"one backslash after the root", u"fs1:", u"\\a", EFI_SUCCESS, u"FS0:tools\\", u"FS1:\\a\\"},
      {"absent on other mapping", u"fs1:", u"\\zz", EFI_NOT_FOUND, u"FS0:tools\\", u"FS1:\\a\\"},
      {"colon in dir with file system", u"fs1:", u"a:b", EFI_INVALID_PARAMETER, u"FS0:tools\\", u"FS1:\\a\\"},
      {"unknown file system", u"fs9:", u"\\", EFI_INVALID_PARAMETER, u"FS0:tools\\", u"FS1:\\a\\"},
      {"switch mapping keeps its directory", nullptr, u"FS1:", EFI_SUCCESS, u"FS1:\\a\\", u"FS1:\\a\\"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Label);
    EXPECT_EQ(ShellSetCurDir(c.FileSystem, c.Dir), c.Status);
    EXPECT_EQ(Cwd(), c.Cwd);
    EXPECT_EQ(test_text::TextOrNull(ShellGetCurDir(u"fs1:")), c.Fs1);
  }
  EXPECT_EQ(test_text::TextOrNull(ShellGetCurDir(nullptr)), u"FS1:\\a\\");
  // The colon belongs to the name: "fs1" finds nothing although "fs1:" does.
  EXPECT_EQ(ShellGetCurDir(u"fs1"), nullptr);
  EXPECT_EQ(test_text::TextOrNull(ShellGetCurDir(u"FS0:")), u"FS0:tools\\");
  UINT32 attributes = 0;
  ASSERT_TRUE(ReadVariable(u"cwd", ShellVariableVendorGuid, &attributes, nullptr));
  // Boot-service access alone, without the non-volatile bit, so "cwd" does not survive a restart.
  EXPECT_EQ(attributes, static_cast<UINT32>(EFI_VARIABLE_BOOTSERVICE_ACCESS));
}

}  // namespace
}  // namespace core_test
