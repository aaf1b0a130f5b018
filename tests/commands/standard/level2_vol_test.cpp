// vol: shows the volume, and sets or clears its label.

#include "tests/commands/standard/level2_files_fixture.h"

namespace level2_files_test {
namespace {

// Runs vol to show, set and clear labels, and confirms each change by reading the label from the
// volume's root, not from the printed text alone. With no volume named, the command works on the
// current one, here fs0, and fails if there is no current directory. Refused commands are checked
// by status and mostly by message, which tells a bad option, a bad value and a surplus name apart.
class Level2VolTest : public Level2FilesFixture {
 protected:
  std::u16string Label(const std::u16string &root) {
    SHELL_FILE_HANDLE handle = nullptr;
    EXPECT_EQ(State->Shell.OpenFileByName(root.c_str(), &handle, EFI_FILE_MODE_READ), EFI_SUCCESS);
    auto *file = static_cast<EFI_FILE_PROTOCOL *>(handle);
    UINTN size = 0;
    // This call only reports the size, which varies with the label's length; the buffer is then
    // made to fit.
    file->GetInfo(file, &EFI_FILE_SYSTEM_INFO_ID, &size, nullptr);
    std::vector<UINT8> buffer(size);
    file->GetInfo(file, &EFI_FILE_SYSTEM_INFO_ID, &size, buffer.data());
    State->Shell.CloseFile(handle);
    // Building the returned string copies the label while the buffer still exists.
    return reinterpret_cast<EFI_FILE_SYSTEM_INFO *>(buffer.data())->VolumeLabel;
  }
};

TEST_F(Level2VolTest, ShowsTheVolume) {
  EXPECT_EQ(Run(CommandVol, {u"vol", u"fs2"}), SHELL_SUCCESS);
  EXPECT_NE(Out().find("2500 bytes total disk space\r\n"), std::string::npos) << Out();
  for (const char16_t *name : {u"fs1", u"fs1:", u"fs1:\\efi"}) {
    // The label belongs to the volume, so a path to \efi sets the same one as the bare name.
    EXPECT_EQ(Run(CommandVol, {u"vol", name, u"-n", u"DATA"}), SHELL_SUCCESS);
    EXPECT_EQ(Out().rfind("Volume DATA (rw)\r\n", 0), 0u) << Out();
  }
  EXPECT_EQ(Label(u"fs1:\\"), u"DATA");
}

TEST_F(Level2VolTest, Labels) {
  struct Case {
    std::u16string Label;
    UINT32 Status;
  };
  const Case cases[] = {
      {u"ABCDEFGHIJK", SHELL_SUCCESS},           {u"ABCDEFGHIJKL", SHELL_INVALID_PARAMETER},
      {u"A:B", SHELL_INVALID_PARAMETER},         {u"two words", SHELL_INVALID_PARAMETER},
      {u"a[b", SHELL_INVALID_PARAMETER},         {u"ok-label", SHELL_SUCCESS},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(N(c.Label));
    EXPECT_EQ(Run(CommandVol, {u"vol", u"fs0:", u"-n", c.Label}), c.Status);
    // The label is read back only after a success, and must match letter for letter, case
    // included.
    if (c.Status == SHELL_SUCCESS) EXPECT_EQ(Label(u"fs0:\\"), c.Label);
  }
  EXPECT_EQ(Run(CommandVol, {u"vol", u"-n", u"ABCDEFGHIJKL"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out(), "Error. The argument '-n' has incorrect value.\r\n");
  EXPECT_EQ(Run(CommandVol, {u"vol", u"-n", u"A:B"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out(), "Error. The argument 'A:B' is incorrect.\r\n");
  EXPECT_EQ(Run(CommandVol, {u"vol", u"-n"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out(), "Error. The argument '-n' requires a value.\r\n");
  EXPECT_EQ(Run(CommandVol, {u"vol", u"-d", u"-n", u"x"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out(), "Error. Parameters conflict\r\n");
  EXPECT_EQ(Run(CommandVol, {u"vol", u"fs0", u"fs1"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out(), "Error. Too many arguments specified.\r\n");
}

TEST_F(Level2VolTest, ClearsTheLabel) {
  // Gives -d a label to remove, so the empty result cannot come from a volume that had none.
  EXPECT_EQ(Run(CommandVol, {u"vol", u"-n", u"OLD"}), SHELL_SUCCESS);
  EXPECT_EQ(Run(CommandVol, {u"vol", u"-d"}), SHELL_SUCCESS);
  EXPECT_EQ(Label(u"fs0:\\"), u"");
  EXPECT_EQ(Out().rfind("Volume  (rw)\r\n", 0), 0u) << Out();
}

TEST_F(Level2VolTest, NoCurrentDirectory) {
  // Takes away the default volume, so plain vol has nothing to work on.
  Files->Current.clear();
  EXPECT_EQ(Run(CommandVol, {u"vol"}), SHELL_NOT_FOUND);
  EXPECT_EQ(Out(), "Error. No current directory is specified.\r\n");
  EXPECT_EQ(Run(CommandVol, {u"vol", u"fs9"}), SHELL_ACCESS_DENIED);
  EXPECT_EQ(Out(), "Error. The file 'fs9:\\' could not be opened.\r\n");
}

}  // namespace
}  // namespace level2_files_test
