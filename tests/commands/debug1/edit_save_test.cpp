// Saving over an existing file: the new content is written whole before the
// old file goes, so a full volume or a failing device keeps the old file.

#include "tests/commands/debug1/edit_fixture.h"

#include "host/storage/storage.h"
#include "support/shell_status.h"

namespace debug1_test {
namespace {

EFI_SHELL_SET_FILE_INFO RealSetFileInfo = nullptr;

class EditSaveTest : public EditFixture {
 public:
  using EditFixture::Shell;

 protected:
  void SetUp() override {
    EditFixture::SetUp();
    RealSetFileInfo = Shell().SetFileInfo;
  }

  // fs1: holds at most Limit bytes; old.txt there holds 100 'a's.
  void SmallVolume(UINT64 Limit) {
    Small = ExtraFolder("small");
    host::VolumeOptions options;
    options.SizeLimit = Limit;
    MapVolume(u"fs1:", Small, options);
    test_host::WriteHostFile(Small, "old.txt", std::string(100, 'a'));
  }
  std::string SmallFile(const std::string &name) {
    std::ifstream in(Small / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> SmallNames() {
    std::vector<std::string> names;
    for (auto &entry : std::filesystem::directory_iterator(Small)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::filesystem::path Small;
};

// SetFileInfo that refuses a new name and passes everything else on.
EFI_STATUS EFIAPI RenameRefused(SHELL_FILE_HANDLE Handle, const EFI_FILE_INFO *Info) {
  EFI_FILE_INFO *now = EditSaveTest::Shell().GetFileInfo(Handle);
  if (now == nullptr) return EFI_DEVICE_ERROR;
  bool rename = std::u16string(now->FileName) != std::u16string(Info->FileName);
  PoolRelease(now);
  if (rename) return EFI_ACCESS_DENIED;
  return RealSetFileInfo(Handle, Info);
}

std::string Ucs2Of(const std::string &ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}

TEST_F(EditSaveTest, FullVolumeKeepsTheOldFile) {
  SmallVolume(250);
  // As UCS-2 the content needs 202 bytes beside the old 100.
  EXPECT_EQ(Edit({u"fs1:\\old.txt"}, "{Ctrl-T}{F2}\n{Snap}{Ctrl-S}\n{Snap}{F3}n"), SHELL_SUCCESS);
  EXPECT_EQ(SmallFile("old.txt"), std::string(100, 'a'));
  EXPECT_EQ(SmallNames(), std::vector<std::string>{"old.txt"});
  // Through F2 the failure shows; through Ctrl-S only the save's own message does.
  EXPECT_EQ(StatusRow(0).substr(0, 32), " 1,1       Disk Error. Try Again");
  EXPECT_EQ(StatusRow(1).substr(0, 20), " 1,1                ");
}

TEST_F(EditSaveTest, ReplacedWhenTheNewContentFits) {
  SmallVolume(350);
  EXPECT_EQ(Edit({u"fs1:\\old.txt"}, "b{Ctrl-T}{F2}\n{F3}"), SHELL_SUCCESS);
  EXPECT_EQ(SmallFile("old.txt"), Ucs2Of("b" + std::string(100, 'a')));
  EXPECT_EQ(SmallNames(), std::vector<std::string>{"old.txt"});
}

TEST_F(EditSaveTest, FailingWritesKeepTheOldFile) {
  WriteHostFile("old.txt", "old\r\n");
  Faults.WriteResult = EFI_DEVICE_ERROR;
  Faults.WritesBeforeFailure = 0;
  EXPECT_EQ(Edit({u"old.txt"}, "new {F2}\n{F3}n"), SHELL_SUCCESS);
  EXPECT_EQ(HostFile("old.txt"), "old\r\n");
  EXPECT_EQ(HostNames(), std::vector<std::string>{"old.txt"});
  // The same under another, existing name.
  WriteHostFile("other.txt", "other");
  EXPECT_EQ(Edit({u"old.txt"}, "{F2}other.txt\ny{F3}n"), SHELL_SUCCESS);
  EXPECT_EQ(HostFile("other.txt"), "other");
  EXPECT_EQ(HostNames(), (std::vector<std::string>{"old.txt", "other.txt"}));
}

TEST_F(EditSaveTest, WithoutRenameTheContentIsWrittenAgain) {
  // A firmware that renames no file (U-Boot's FAT).
  WriteHostFile("old.txt", "old");
  Shell().SetFileInfo = RenameRefused;
  Rebind();
  EXPECT_EQ(Edit({u"old.txt"}, "new {F2}\n{F3}"), SHELL_SUCCESS);
  EXPECT_EQ(HostFile("old.txt"), "new old");
  EXPECT_EQ(HostNames(), std::vector<std::string>{"old.txt"});

  // When that second write fails too, the new content stays beside it.
  Faults.WriteResult = EFI_VOLUME_FULL;
  Faults.WritesBeforeFailure = 1;
  EXPECT_EQ(Edit({u"old.txt"}, "x{F2}\n{F3}n"), SHELL_SUCCESS);
  EXPECT_EQ(HostNames(), std::vector<std::string>{"EDIT000.TMP"});
  EXPECT_EQ(HostFile("EDIT000.TMP"), "xnew old");
}

TEST_F(EditSaveTest, ReadOnlyTargetAndDirectories) {
  WriteHostFile("a.txt", "a");
  WriteHostFile("ro.txt", "ro");
  std::filesystem::create_directories(Folder / "dir");
  std::filesystem::permissions(Folder / "ro.txt", std::filesystem::perms::owner_read);
  EXPECT_EQ(Edit({u"a.txt"}, "{F2}ro.txt\n{Snap}{F2}dir\n{Snap}y{Snap}{F3}n"), SHELL_SUCCESS);
  EXPECT_EQ(StatusRow(0).substr(11, 25), "Access Denied - Read Only");
  EXPECT_EQ(StatusRow(1), "File exists. Overwrite (Yes/No/Cancel) ?");
  EXPECT_EQ(StatusRow(2).substr(11, 26), "Directory Can Not Be Saved");
  std::filesystem::permissions(Folder / "ro.txt", std::filesystem::perms::owner_all);
  EXPECT_EQ(HostFile("ro.txt"), "ro");
}

}  // namespace
}  // namespace debug1_test
