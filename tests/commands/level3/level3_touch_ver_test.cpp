// touch and ver.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "support/binding.h"
#include "tests/commands/level3/level3_fixture.h"
#include "utility/library.h"

namespace level3_test {
namespace {

// Runs touch and ver inside the test shell and checks status, text and effect. A touch case ages a
// host file to a fixed old time, runs the command, then reads the host's time back. The Faults
// counters show how often file information was set, and its switches make that firmware call
// refuse, do nothing or fail. The ver cases take the firmware line from the host's system table,
// so the expected text follows that table.
class Level3TouchTest : public Level3CoreFixture {
 protected:
  // A host file made old, so that a touch shows.
  void WriteOldFile(const std::string &name) {
    WriteHostFile(name, "data");
    // Comes after the write, which itself sets the time to now. A value-initialised time is the
    // clock's epoch.
    std::filesystem::last_write_time(Folder / name, std::filesystem::file_time_type{});
  }
  // An exact match with the epoch, so this tells whether the time was left alone, not how old it
  // is.
  bool IsOld(const std::string &name) {
    return std::filesystem::last_write_time(Folder / name) == std::filesystem::file_time_type{};
  }
};

TEST_F(Level3TouchTest, SetsTheModificationTimeToNow) {
  WriteOldFile("f.txt");
  EXPECT_EQ(Run({u"touch", u"f.txt"}), SHELL_SUCCESS);
  EXPECT_EQ(Out(), "");
  EXPECT_EQ(Faults.SetFileInfoCalls, 1);
  EXPECT_FALSE(IsOld("f.txt"));
}

TEST_F(Level3TouchTest, RecursesOnlyWithR) {
  std::filesystem::create_directories(Folder / "d" / "sub");
  WriteOldFile("d/a.txt");
  WriteOldFile("d/sub/b.txt");
  EXPECT_EQ(Run({u"touch", u"d"}), SHELL_SUCCESS);
  // One set call is d itself; no directory search at all shows that its contents were never
  // visited.
  EXPECT_EQ(Faults.SetFileInfoCalls, 1);
  EXPECT_EQ(Faults.FindFilesInDirCalls, 0);
  EXPECT_TRUE(IsOld("d/a.txt"));

  // The counters run on from the first touch, hence the 1 in the sum below.
  EXPECT_EQ(Run({u"touch", u"-r", u"d"}), SHELL_SUCCESS);
  EXPECT_EQ(Out(), "");
  // This time d, then a.txt and sub, then b.txt: "." and ".." are skipped.
  EXPECT_EQ(Faults.SetFileInfoCalls, 1 + 4);
  EXPECT_FALSE(IsOld("d/a.txt"));
  EXPECT_FALSE(IsOld("d/sub/b.txt"));
}

TEST_F(Level3TouchTest, AReadOnlyFileIsLeftAloneAndReportedAsAFailure) {
  WriteOldFile("ro.txt");
  SHELL_FILE_HANDLE handle = nullptr;
  ASSERT_EQ(ShellHandleOpen(u"ro.txt", &handle, EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
  ::chmod((Folder / "ro.txt").c_str(), 0444);
  // The refusal comes before any attempt to set the information, as the zero count shows.
  EXPECT_EQ(TouchOneFile(handle), EFI_ACCESS_DENIED);
  EXPECT_EQ(Faults.SetFileInfoCalls, 0);
  EXPECT_EQ(TouchFileTree(u"ro.txt", handle, FALSE), EFI_ACCESS_DENIED);
  EXPECT_EQ(Out(), "Error.  The file 'ro.txt' wouldn't open: Access Denied.\r\n");
  // Neither touch call closes the handle; it stays the caller's to close.
  EXPECT_EQ(ShellHandleClose(&handle), EFI_SUCCESS);
  EXPECT_TRUE(IsOld("ro.txt"));
}

TEST_F(Level3TouchTest, AFirmwareThatRefusesTheChangeFailsTheCommand) {
  WriteOldFile("f.txt");
  Faults.SetFileInfoResult = EFI_ACCESS_DENIED;  // as U-Boot's FAT does
  EXPECT_EQ(Run({u"touch", u"f.txt"}), SHELL_ACCESS_DENIED);
  // The file list names the file in full.
  EXPECT_EQ(Out(), "Error.  The file 'fs0:\\f.txt' wouldn't open: Access Denied.\r\n");
}

TEST_F(Level3TouchTest, AFirmwareThatIgnoresTheChangeFailsTheCommand) {
  WriteOldFile("f.txt");
  Faults.SetFileInfoIgnored = true;  // success reported, the old time kept
  // The call reports success, so only a look at the time afterwards can reveal that nothing
  // changed.
  EXPECT_EQ(Run({u"touch", u"f.txt"}), SHELL_UNSUPPORTED);
  EXPECT_EQ(Out(), "Error.  The file 'fs0:\\f.txt' wouldn't open: Unsupported.\r\n");
  EXPECT_TRUE(IsOld("f.txt"));
}

TEST_F(Level3TouchTest, AnEntryBelowThatDoesNotOpenFailsTheCommand) {
  std::filesystem::create_directories(Folder / "d");
  WriteOldFile("d/ro.txt");
  ::chmod((Folder / "d" / "ro.txt").c_str(), 0444);
  EXPECT_EQ(Run({u"touch", u"-r", u"d"}), SHELL_ACCESS_DENIED);
  // The core names the entries of a directory below a root from the volume's
  // root, without the mapping: it records the mapping of roots only.
  EXPECT_EQ(Out(), "Error.  The file '\\d\\ro.txt' wouldn't open: Access Denied.\r\n");
}

TEST_F(Level3TouchTest, OtherFailuresAreNotFound) {
  WriteOldFile("f.txt");
  Faults.GetFileInfoFails = true;
  // One failure gives two messages, first with the full name from the file list, then with the
  // name as typed. A device error ends as SHELL_NOT_FOUND.
  EXPECT_EQ(Run({u"touch", u"f.txt"}), SHELL_NOT_FOUND);
  EXPECT_EQ(Out(),
            "Error.  The file 'fs0:\\f.txt' wouldn't open: Device Error.\r\n"
            "Error.  The file 'f.txt' wouldn't open: Device Error.\r\n");
}

TEST_F(Level3TouchTest, ANameThatDoesNotExpandEndsTheCommand) {
  WriteOldFile("f.txt");
  // The bad name stands first, so f.txt staying old proves that the command stopped there.
  EXPECT_EQ(Run({u"touch", u"nofile", u"f.txt"}), SHELL_NOT_FOUND);
  EXPECT_EQ(Out(), "Error. The argument 'nofile' is incorrect.\r\n");
  EXPECT_TRUE(IsOld("f.txt"));
  EXPECT_EQ(Run({u"touch"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out(), "Error. Too few arguments specified.\r\n");
}

TEST_F(Level3TouchTest, CtrlCStopsBeforeTheNextFile) {
  WriteOldFile("f.txt");
  // Signalled before the run, so the break is already pending when touch starts.
  ASSERT_EQ(LibBootServices->SignalEvent(Shell().ExecutionBreak), EFI_SUCCESS);
  EXPECT_EQ(Run({u"touch", u"f.txt"}), SHELL_ABORTED);
  EXPECT_TRUE(IsOld("f.txt"));
}

class Level3VerTest : public Level3Fixture {
 protected:
  // The revision holds the major number in its high 16 bits and the minor in the low 16:
  // 0x00020046 prints as v2.70.
  std::string FirmwareLine() {
    EFI_SYSTEM_TABLE *table = host::SystemTable();
    char line[200];
    std::snprintf(line, sizeof line, "UEFI v%u.%02u (%s, 0x%08x)\r\n", table->Hdr.Revision >> 16,
                  table->Hdr.Revision & 0xFFFF, Utf8(table->FirmwareVendor).c_str(), table->FirmwareRevision);
    return line;
  }
};

TEST_F(Level3VerTest, ShowsTheShellAndTheFirmware) {
  struct Case {
    std::vector<std::u16string> Args;
    std::string Expected;
  } cases[] = {
      {{u"ver"}, "UEFI Interactive Shell v2.0\r\n" + FirmwareLine()},
      {{u"ver", u"-t"}, "UEFI Interactive Shell v2.0\r\n"},
      {{u"ver", u"-terse"}, "UEFI Interactive Shell v2.0\r\n"},
      {{u"ver", u"-s"}, "2.0\r\n"},
      {{u"ver", u"-s", u"-terse"}, "2.0\r\n"},
      {{u"ver", u"-s", u"-_pa"}, "2.0\r\n" + std::to_string(sizeof(void *) * 8) + "\r\n"},
      {{u"ver", u"-t", u"-kova"}, "UEFI Interactive Shell v2.0\r\nUlvane(r) Corvelle(tm) 1.2.0 r1\r\n"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Run(c.Args), SHELL_SUCCESS);
    EXPECT_EQ(Out(), c.Expected);
  }
}

TEST_F(Level3VerTest, PrintsAtColumnZeroOfTheCursorRow) {
  // Leaves the cursor in row 1 after five characters; "2.0" then replaces "xyz" and "12" remains.
  Console->Out()->OutputString(Console->Out(), u"\r\nxyz12");
  Run({u"ver", u"-s"});
  // "2.0" overwrites the start of the row.
  EXPECT_EQ(Console->Screen()[1].substr(0, 6), u"2.012 ");
}

TEST_F(Level3VerTest, RefusesAnArgument) {
  EXPECT_EQ(Run({u"ver", u"x"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out(), "Error. Too many arguments specified.\r\n");
}

}  // namespace
}  // namespace level3_test
