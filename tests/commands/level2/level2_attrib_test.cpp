// attrib: shows, sets and clears the attributes of files and directories.

#include "tests/commands/level2/level2_files_fixture.h"
#include "utility/file.h"

namespace level2_files_test {
namespace {

// Runs attrib on files of the host-backed volumes and checks its output, its status and the
// attribute bits read back from the file itself. Switches in the shared Faults record make the
// firmware deny a change, or accept it without applying it, so the tests can tell a real change
// from a reported one. Masks limit each comparison to the bits under test.
class Level2AttribTest : public Level2FilesFixture {
 protected:
  // Opens the file anew on each call, so the value comes from the file system and not from what
  // attrib printed. The info block has to be released here, and the handle closed.
  UINT64 AttributesOf(const std::u16string &name) {
    SHELL_FILE_HANDLE handle = nullptr;
    EXPECT_EQ(Shell().OpenFileByName(name.c_str(), &handle, EFI_FILE_MODE_READ), EFI_SUCCESS);
    EFI_FILE_INFO *info = GetFileInfo(handle);
    UINT64 attributes = info != nullptr ? info->Attribute : ~0ull;
    if (info != nullptr) PoolRelease(info);
    Shell().CloseFile(handle);
    return attributes;
  }
};

TEST_F(Level2AttribTest, ShowsEveryEntry) {
  MakeDir("fs0", "dir");
  Write("fs0", "dir/x.txt", "x");
  Cd(u"fs0:", u"\\dir\\");
  EXPECT_EQ(Run(CommandAttrib, {u"attrib"}), SHELL_SUCCESS);
  // Only the row of x.txt is searched for in the listing of the current directory. Naming the
  // directory below has to give exactly one row, for the directory itself and not for its
  // contents.
  EXPECT_NE(Out().find("Attrib:  A    x.txt\r\n"), std::string::npos) << Out();
  EXPECT_EQ(Run(CommandAttrib, {u"attrib", u"\\dir"}), SHELL_SUCCESS);
  EXPECT_EQ(Out(), "Attrib: D     dir\r\n");
}

TEST_F(Level2AttribTest, ChangesAttributes) {
  Write("fs0", "a.efi", "a");
  Write("fs0", "b.efi", "b");
  // The name that matches nothing decides the status, but the files matched by *.efi keep their
  // changes.
  EXPECT_EQ(Run(CommandAttrib, {u"attrib", u"+s", u"+h", u"*.efi", u"nosuch"}), SHELL_NOT_FOUND);
  EXPECT_EQ(Out(), "Error. The file 'nosuch' could not be opened.\r\n");
  EXPECT_EQ(AttributesOf(u"a.efi") & (EFI_FILE_SYSTEM | EFI_FILE_HIDDEN), EFI_FILE_SYSTEM | EFI_FILE_HIDDEN);
  EXPECT_EQ(AttributesOf(u"b.efi") & (EFI_FILE_SYSTEM | EFI_FILE_HIDDEN), EFI_FILE_SYSTEM | EFI_FILE_HIDDEN);
  EXPECT_EQ(Run(CommandAttrib, {u"attrib", u"-h", u"a.efi"}), SHELL_SUCCESS);
  // Removing one attribute leaves the others alone: the system bit set above is still there.
  EXPECT_EQ(AttributesOf(u"a.efi") & (EFI_FILE_SYSTEM | EFI_FILE_HIDDEN), EFI_FILE_SYSTEM);
}

TEST_F(Level2AttribTest, ReadOnlyIsClearedFirst) {
  Write("fs0", "x.txt", "x");
  EXPECT_EQ(Run(CommandAttrib, {u"attrib", u"+r", u"-a", u"x.txt"}), SHELL_SUCCESS);
  EXPECT_EQ(AttributesOf(u"x.txt") & (EFI_FILE_READ_ONLY | EFI_FILE_ARCHIVE), EFI_FILE_READ_ONLY);
  // Starts from what the first command left, a read-only file without the archive bit, and has to
  // reverse both in one call.
  EXPECT_EQ(Run(CommandAttrib, {u"attrib", u"-r", u"+a", u"x.txt"}), SHELL_SUCCESS);
  EXPECT_EQ(AttributesOf(u"x.txt") & (EFI_FILE_READ_ONLY | EFI_FILE_ARCHIVE), EFI_FILE_ARCHIVE);
}

TEST_F(Level2AttribTest, Refusals) {
  Write("fs0", "x", "x");
  EXPECT_EQ(Run(CommandAttrib, {u"attrib", u"+r", u"-r", u"x"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out(), "Error. Parameters conflict\r\n");
  EXPECT_EQ(Run(CommandAttrib, {u"attrib", u"+h"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out(), "Error. Too few arguments specified.\r\n");
  // The firmware's refusal has to come back as the matching shell status, not as a general
  // failure.
  Faults.SetFileInfoResult = EFI_ACCESS_DENIED;
  EXPECT_EQ(Run(CommandAttrib, {u"attrib", u"+h", u"x"}), SHELL_ACCESS_DENIED);
  EXPECT_EQ(Out(), "Error. Access denied to file 'x'.\r\n");
}

TEST_F(Level2AttribTest, AFirmwareThatIgnoresTheChangeFailsTheCommand) {
  Write("fs0", "f", "x");
  Write("fs0", "g", "y");
  Faults.SetFileInfoIgnored = true;
  // A new file carries the archive bit but is neither read-only nor hidden, so each of these
  // options asks for a real change. Both files are reported, which shows that the command goes on
  // after the first failure.
  for (const char16_t *option : {u"+r", u"+h", u"-a"}) {
    SCOPED_TRACE(Narrow(option));
    EXPECT_EQ(Run(CommandAttrib, {u"attrib", option, u"f", u"g"}), SHELL_UNSUPPORTED);
    EXPECT_EQ(Out(),
              "Error. The attributes of 'fs0:\\f' did not change.\r\n"
              "Error. The attributes of 'fs0:\\g' did not change.\r\n");
  }
  EXPECT_EQ(AttributesOf(u"f") & (EFI_FILE_READ_ONLY | EFI_FILE_HIDDEN | EFI_FILE_ARCHIVE), EFI_FILE_ARCHIVE);
  // A change the firmware does make still passes, and so does one already in place.
  Faults.SetFileInfoIgnored = false;
  // Sets the hidden bit for real, so that the next run asks for nothing new and passes although
  // the firmware ignores it.
  EXPECT_EQ(Run(CommandAttrib, {u"attrib", u"+h", u"f"}), SHELL_SUCCESS);
  Faults.SetFileInfoIgnored = true;
  EXPECT_EQ(Run(CommandAttrib, {u"attrib", u"+h", u"f"}), SHELL_SUCCESS);
  EXPECT_EQ(Out(), "");
}

}  // namespace
}  // namespace level2_files_test
