// attrib and vol over the stand-in shell's volumes.

#include "tests/commands/standard/level2_files_fixture.h"
#include "utility/file.h"

namespace level2_files_test {
namespace {

// Checks attrib and vol twice over: by the status and text of the command, then by reading the
// attributes or the label back from the volume through a newly opened handle. Each test first
// prepares files or directories where it needs them, and some set a fault or drop the current
// directory. Out gives the text of the latest Run alone, so a test may run several commands and
// check just the last.
class AttribTest : public Level2FilesFixture {
 protected:
  UINT64 AttributesOf(const std::u16string &name) {
    SHELL_FILE_HANDLE handle = nullptr;
    // A non-fatal check, because the fatal ASSERT forms work only in functions that return void.
    EXPECT_EQ(State->Shell.OpenFileByName(name.c_str(), &handle, EFI_FILE_MODE_READ), EFI_SUCCESS);
    EFI_FILE_INFO *info = GetFileInfo(handle);
    UINT64 attributes = info != nullptr ? info->Attribute : ~0ull;
    // The information is a pool allocation owned by the caller; the attribute word has been copied
    // out by now.
    if (info != nullptr) PoolRelease(info);
    State->Shell.CloseFile(handle);
    return attributes;
  }
};

TEST_F(AttribTest, ShowsEveryEntry) {
  MakeDir("fs0", "dir");
  Write("fs0", "dir/x.txt", "x");
  Cd(u"fs0:", u"\\dir\\");
  // Without a name, attrib lists what the current directory holds; naming a directory, as below,
  // shows the directory's own entry.
  EXPECT_EQ(Run(CommandAttrib, {u"attrib"}), SHELL_SUCCESS);
  EXPECT_NE(Out().find("Attrib:  A    x.txt\r\n"), std::string::npos) << Out();
  EXPECT_EQ(Run(CommandAttrib, {u"attrib", u"\\dir"}), SHELL_SUCCESS);
  EXPECT_EQ(Out(), "Attrib: D     dir\r\n");
}

TEST_F(AttribTest, ChangesAttributes) {
  Write("fs0", "a.efi", "a");
  Write("fs0", "b.efi", "b");
  // The pattern reaches both .efi files, and they keep their new attributes although the missing
  // name makes the whole command fail.
  EXPECT_EQ(Run(CommandAttrib, {u"attrib", u"+s", u"+h", u"*.efi", u"nosuch"}), SHELL_NOT_FOUND);
  EXPECT_EQ(Out(), "Error. The file 'nosuch' could not be opened.\r\n");
  EXPECT_EQ(AttributesOf(u"a.efi") & (EFI_FILE_SYSTEM | EFI_FILE_HIDDEN), EFI_FILE_SYSTEM | EFI_FILE_HIDDEN);
  EXPECT_EQ(AttributesOf(u"b.efi") & (EFI_FILE_SYSTEM | EFI_FILE_HIDDEN), EFI_FILE_SYSTEM | EFI_FILE_HIDDEN);
  // Changes apply to the attributes already there: the system bit set above survives.
  EXPECT_EQ(Run(CommandAttrib, {u"attrib", u"-h", u"a.efi"}), SHELL_SUCCESS);
  EXPECT_EQ(AttributesOf(u"a.efi") & (EFI_FILE_SYSTEM | EFI_FILE_HIDDEN), EFI_FILE_SYSTEM);
}

TEST_F(AttribTest, ReadOnlyIsClearedFirst) {
  Write("fs0", "x.txt", "x");
  EXPECT_EQ(Run(CommandAttrib, {u"attrib", u"+r", u"-a", u"x.txt"}), SHELL_SUCCESS);
  EXPECT_EQ(AttributesOf(u"x.txt") & (EFI_FILE_READ_ONLY | EFI_FILE_ARCHIVE), EFI_FILE_READ_ONLY);
  // The file is read-only from the run above, so that bit has to go before the archive bit can be
  // set.
  EXPECT_EQ(Run(CommandAttrib, {u"attrib", u"-r", u"+a", u"x.txt"}), SHELL_SUCCESS);
  EXPECT_EQ(AttributesOf(u"x.txt") & (EFI_FILE_READ_ONLY | EFI_FILE_ARCHIVE), EFI_FILE_ARCHIVE);
}

TEST_F(AttribTest, Refusals) {
  Write("fs0", "x", "x");
  EXPECT_EQ(Run(CommandAttrib, {u"attrib", u"+r", u"-r", u"x"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out(), "Error. Parameters conflict\r\n");
  // Changing attributes needs a file name; there is no falling back to the whole current
  // directory.
  EXPECT_EQ(Run(CommandAttrib, {u"attrib", u"+h"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out(), "Error. Too few arguments specified.\r\n");
  State->SetFileInfoResult = EFI_ACCESS_DENIED;
  EXPECT_EQ(Run(CommandAttrib, {u"attrib", u"+h", u"x"}), SHELL_ACCESS_DENIED);
  EXPECT_EQ(Out(), "Error. Access denied to file 'x'.\r\n");
}

class VolTest : public Level2FilesFixture {
 protected:
  // Reads the label from the volume itself, independently of what vol prints.
  std::u16string Label(const std::u16string &root) {
    SHELL_FILE_HANDLE handle = nullptr;
    EXPECT_EQ(State->Shell.OpenFileByName(root.c_str(), &handle, EFI_FILE_MODE_READ), EFI_SUCCESS);
    auto *file = static_cast<EFI_FILE_PROTOCOL *>(handle);
    UINTN size = 0;
    // Called with size 0 to learn the size needed; the second call fills a buffer of that size.
    file->GetInfo(file, &EFI_FILE_SYSTEM_INFO_ID, &size, nullptr);
    std::vector<UINT8> buffer(size);
    file->GetInfo(file, &EFI_FILE_SYSTEM_INFO_ID, &size, buffer.data());
    State->Shell.CloseFile(handle);
    // The label is copied into the returned string before the buffer is destroyed.
    return reinterpret_cast<EFI_FILE_SYSTEM_INFO *>(buffer.data())->VolumeLabel;
  }
};

TEST_F(VolTest, ShowsTheVolume) {
  EXPECT_EQ(Run(CommandVol, {u"vol", u"fs2"}), SHELL_SUCCESS);
  EXPECT_NE(Out().find("2500 bytes total disk space\r\n"), std::string::npos) << Out();
  // A bare name, a name with its colon and a path below the root all lead to the same volume.
  for (const char16_t *name : {u"fs1", u"fs1:", u"fs1:\\efi"}) {
    EXPECT_EQ(Run(CommandVol, {u"vol", name, u"-n", u"DATA"}), SHELL_SUCCESS);
    // Searching backwards from position 0 can match only at the start, so this means "begins
    // with".
    EXPECT_EQ(Out().rfind("Volume DATA (rw)\r\n", 0), 0u) << Out();
  }
  EXPECT_EQ(Label(u"fs1:\\"), u"DATA");
}

TEST_F(VolTest, Labels) {
  struct Case {
    std::u16string Label;
    UINT32 Status;
  };
  // The limit is 11 characters: ABCDEFGHIJK fits and one more letter is refused. A colon, a space
  // and a bracket are refused too, but a hyphen is accepted.
  const Case cases[] = {
      {u"ABCDEFGHIJK", SHELL_SUCCESS},           {u"ABCDEFGHIJKL", SHELL_INVALID_PARAMETER},
      {u"A:B", SHELL_INVALID_PARAMETER},         {u"two words", SHELL_INVALID_PARAMETER},
      {u"a[b", SHELL_INVALID_PARAMETER},         {u"ok-label", SHELL_SUCCESS},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(N(c.Label));
    EXPECT_EQ(Run(CommandVol, {u"vol", u"fs0:", u"-n", c.Label}), c.Status);
    if (c.Status == SHELL_SUCCESS) EXPECT_EQ(Label(u"fs0:\\"), c.Label);
  }
  // A label that is too long is blamed on -n, one with a forbidden character on the value itself.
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

TEST_F(VolTest, ClearsTheLabel) {
  EXPECT_EQ(Run(CommandVol, {u"vol", u"-n", u"OLD"}), SHELL_SUCCESS);
  EXPECT_EQ(Run(CommandVol, {u"vol", u"-d"}), SHELL_SUCCESS);
  EXPECT_EQ(Label(u"fs0:\\"), u"");
  // The two spaces are those on either side of an empty label.
  EXPECT_EQ(Out().rfind("Volume  (rw)\r\n", 0), 0u) << Out();
}

TEST_F(VolTest, NoCurrentDirectory) {
  Files->Current.clear();
  EXPECT_EQ(Run(CommandVol, {u"vol"}), SHELL_NOT_FOUND);
  EXPECT_EQ(Out(), "Error. No current directory is specified.\r\n");
  // A named volume needs no current directory; this one fails only when its root, completed to
  // fs9:\, is opened.
  EXPECT_EQ(Run(CommandVol, {u"vol", u"fs9"}), SHELL_ACCESS_DENIED);
  EXPECT_EQ(Out(), "Error. The file 'fs9:\\' could not be opened.\r\n");
}

}  // namespace
}  // namespace level2_files_test
