// mv over the shell core's volumes: renames and moves by SetInfo, the
// checks that refuse a move, and the overwrite question.

#include "tests/commands/level2/level2_files_fixture.h"

namespace level2_files_test {
namespace {

// Drives mv through the fixture's volumes, then calls its move check directly with made-up paths.
// The command tests write files on the host, run mv with a chosen current directory, and compare
// status, text and the files that remain. Contents differ between source and destination where an
// overwrite is possible, so reading a file back tells which one survived. Answers to the overwrite
// question are queued with TypeKeys before the run that reads them.
class Level2MvTest : public Level2FilesFixture {};

TEST_F(Level2MvTest, RenamesAndMovesIntoDirectories) {
  Write("fs0", "a.txt", "alpha");
  MakeDir("fs0", "dir");
  EXPECT_EQ(Run(CommandMv, {u"mv", u"a.txt", u"b.txt"}), SHELL_SUCCESS);
  EXPECT_EQ(Read("fs0", "b.txt"), "alpha");
  EXPECT_FALSE(Exists("fs0", "a.txt"));
  // The source is shown with its mapping and the destination without one, since the rename stays
  // inside a single volume.
  EXPECT_EQ(Out(), "Moving fs0:\\a.txt -> \\b.txt\r\n- [ok]\r\n");

  // The same call form as the rename above, but "dir" is an existing directory, so the file keeps
  // its name and lands inside it.
  EXPECT_EQ(Run(CommandMv, {u"mv", u"b.txt", u"dir"}), SHELL_SUCCESS);
  EXPECT_EQ(Read("fs0", "dir/b.txt"), "alpha");
}

TEST_F(Level2MvTest, OneArgumentMovesIntoTheCurrentDirectory) {
  Write("fs0", "work/x.txt", "x");
  MakeDir("fs0", "here");
  // With one argument the current directory is the destination, so it is set to a directory other
  // than the source's.
  Cd(u"fs0:", u"\\here\\");
  EXPECT_EQ(Run(CommandMv, {u"mv", u"\\work\\x.txt"}), SHELL_SUCCESS);
  EXPECT_EQ(Read("fs0", "here/x.txt"), "x");
}

TEST_F(Level2MvTest, DestinationFromTheRootKeepsItsWholePath) {
  Write("fs0", "work/x.txt", "x");
  MakeDir("fs0", "dir");
  Cd(u"fs0:", u"\\work\\");
  // Joined to the current directory, the destination would become \work\dir\y.txt; the leading
  // backslash must make it count from the root of fs0: instead.
  EXPECT_EQ(Run(CommandMv, {u"mv", u"x.txt", u"\\dir\\y.txt"}), SHELL_SUCCESS);
  EXPECT_EQ(Read("fs0", "dir/y.txt"), "x");
}

TEST_F(Level2MvTest, RefusedMovesChangeNothing) {
  Write("fs0", "a.txt", "alpha");
  Write("fs0", "b.txt", "beta");
  Write("fs0", "locked.txt", "l");
  ReadOnly("fs0", "locked.txt");
  Write("fs0", "tree/sub/x", "x");
  Write("fs0", "cwd/inner/y", "y");
  // The current directory lies one level below fs0:\cwd, so the case that moves fs0:\cwd tests an
  // ancestor and not only the directory itself.
  Cd(u"fs0:", u"\\cwd\\inner\\");
  struct Case {
    std::vector<std::u16string> Args;
    UINT32 Status;
    std::string Text;
  };
  const Case cases[] = {
      {{u"mv"}, SHELL_INVALID_PARAMETER, "Error. Too few arguments specified.\r\n"},
      {{u"mv", u"fs0:\\a.txt", u"fs0:\\b.txt"},
       SHELL_INVALID_PARAMETER,
       "Error. The destination is an existant file 'fs0:\\b.txt'.\r\n"},
      {{u"mv", u"fs0:\\tree", u"fs0:\\tree\\sub"},
       SHELL_INVALID_PARAMETER,
       "Error. Cannot move a directory into itself or its subdirectory.\r\n"},
      {{u"mv", u"fs0:\\locked.txt", u"fs0:\\tree"},
       SHELL_INVALID_PARAMETER,
       "Error. Cannot move a read-only File or Directory.\r\n"},
      {{u"mv", u"fs0:\\a.txt", u"fs1:\\"}, SHELL_INVALID_PARAMETER, "Error. Cannot move betwen file systems.\r\n"},
      {{u"mv", u"fs0:\\cwd", u"fs0:\\tree"},
       SHELL_INVALID_PARAMETER,
       "Error. Cannot move current working directory or its subdirectory.\r\n"},
      {{u"mv", u"fs0:\\a.txt", u"fs0:\\"}, SHELL_INVALID_PARAMETER, "Error. The source and destination are the same.\r\n"},
      {{u"mv", u"fs0:\\nosuch", u"fs0:\\tree"}, SHELL_NOT_FOUND, "Error. File 'fs0:\\nosuch' was not found.\r\n"},
      {{u"mv", u"-r", u"a", u"b"}, SHELL_INVALID_PARAMETER, "Error. The argument '-r' is incorrect.\r\n"},
  };
  // All cases share one set of files, which works because each one must be refused without effect;
  // the checks after the loop confirm that for the sources and for b.txt.
  for (const Case &c : cases) {
    SCOPED_TRACE(Narrow(c.Args.back()));
    EXPECT_EQ(Run(CommandMv, c.Args), c.Status);
    EXPECT_EQ(Out(), c.Text);
  }
  EXPECT_EQ(Read("fs0", "a.txt"), "alpha");
  EXPECT_EQ(Read("fs0", "b.txt"), "beta");
  EXPECT_TRUE(Exists("fs0", "tree/sub/x"));
  EXPECT_TRUE(Exists("fs0", "cwd/inner/y"));
  EXPECT_TRUE(Exists("fs0", "locked.txt"));
}

TEST_F(Level2MvTest, OntoItselfAfterAYesIsStillRefused) {
  Write("fs0", "a.txt", "alpha");
  TypeKeys(u"y");
  EXPECT_EQ(Run(CommandMv, {u"mv", u"a.txt", u"\\"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out(), "Error. The source and destination are the same.\r\n");
  EXPECT_EQ(Read("fs0", "a.txt"), "alpha");
}

TEST_F(Level2MvTest, FileSystemCheckHoldsForLaterSources) {
  Write("fs0", "a.txt", "a");
  Write("fs0", "b.txt", "b");
  MakeDir("fs0", "dir");
  // fs1:\b.txt does not exist, so the status is not-found, yet a.txt has been moved: a source that
  // cannot be found does not hold back the one before it.
  EXPECT_EQ(Run(CommandMv, {u"mv", u"fs0:\\a.txt", u"fs1:\\b.txt", u"fs0:\\dir"}), SHELL_NOT_FOUND);
  EXPECT_EQ(Read("fs0", "dir/a.txt"), "a");
  Write("fs1", "c.txt", "c");
  // Now both sources exist. The first shares the destination's volume and is moved, then the
  // second is refused, so the check has to be made for each source and not just the first.
  EXPECT_EQ(Run(CommandMv, {u"mv", u"fs0:\\b.txt", u"fs1:\\c.txt", u"fs0:\\dir"}), SHELL_INVALID_PARAMETER);
  EXPECT_NE(Out().find("Cannot move betwen file systems."), std::string::npos);
  EXPECT_EQ(Read("fs0", "dir/b.txt"), "b");
  EXPECT_EQ(Read("fs1", "c.txt"), "c");
}

TEST_F(Level2MvTest, OverwriteQuestion) {
  Write("fs0", "src/a.txt", "new a");
  Write("fs0", "src/b.txt", "new b");
  Write("fs0", "dst/a.txt", "old a");
  Write("fs0", "dst/b.txt", "old b");
  // No skips, and stays for the rest of this source.
  TypeKeys(u"n");
  EXPECT_EQ(Run(CommandMv, {u"mv", u"src\\*.txt", u"dst"}), SHELL_SUCCESS);
  EXPECT_EQ(Read("fs0", "dst/a.txt"), "old a");
  EXPECT_EQ(Read("fs0", "dst/b.txt"), "old b");
  // Equal first and last positions mean the question was not printed twice, although two files
  // clash: the single n covered b.txt as well.
  EXPECT_EQ(Out().find("Overwrite?"), Out().rfind("Overwrite?"));
  // Yes asks again at the next existing file.
  TypeKeys(u"yy");
  EXPECT_EQ(Run(CommandMv, {u"mv", u"src\\*.txt", u"dst"}), SHELL_SUCCESS);
  EXPECT_EQ(Read("fs0", "dst/a.txt"), "new a");
  EXPECT_EQ(Read("fs0", "dst/b.txt"), "new b");
  // Different positions prove at least two questions, one for each y queued.
  EXPECT_NE(Out().find("Overwrite?"), Out().rfind("Overwrite?"));
}

TEST_F(Level2MvTest, OverwriteLooksOnTheDestinationsMapping) {
  // The current mapping is fs0:, the move happens on fs1:; fs0:\b.txt must survive.
  Write("fs0", "b.txt", "fs0 file");
  Write("fs1", "a.txt", "a");
  MakeDir("fs1", "dir");
  // No key is queued, and the only b.txt before the move is on fs0:. A lookup on the current
  // mapping would find that one and treat it as a clash.
  EXPECT_EQ(Run(CommandMv, {u"mv", u"fs1:\\a.txt", u"fs1:\\b.txt"}), SHELL_SUCCESS);
  EXPECT_EQ(Read("fs1", "b.txt"), "a");
  EXPECT_EQ(Read("fs0", "b.txt"), "fs0 file");
}

TEST_F(Level2MvTest, FailedRenameMapsTheStatus) {
  Write("fs0", "a.txt", "a");
  // Makes the rename step report a failure, which cannot be had from the host files here. The
  // "Moving" line is already printed by then, and the EFI status becomes the shell status of the
  // same meaning.
  Faults.SetFileInfoResult = EFI_WRITE_PROTECTED;
  EXPECT_EQ(Run(CommandMv, {u"mv", u"a.txt", u"b.txt"}), SHELL_WRITE_PROTECTED);
  EXPECT_EQ(Out(), "Moving fs0:\\a.txt -> \\b.txt\r\nError: Write Protected\r\n");
  EXPECT_TRUE(Exists("fs0", "a.txt"));
}

TEST_F(Level2MvTest, MoveCheckOrder) {
  struct Case {
    const char16_t *Source;
    const char16_t *Cwd;
    const char16_t *Dest;
    UINT64 Attribute;
    bool Allowed;
  };
  // Cwd null leaves the current-directory rule out, so those rows test the other rules alone. The
  // ab rows guard against plain prefix matching: fs0:\a is a prefix of fs0:\ab as text but not as
  // a path, so the move is allowed. Mapping names compare without regard to case, and a
  // destination with no mapping counts as being on the source's volume.
  const Case cases[] = {
      {u"fs0:\\a", u"fs0:\\a\\", u"fs0:\\b\\", 0, false},
      {u"fs0:\\a", u"fs0:\\a\\b\\", u"fs0:\\c\\", 0, false},
      {u"fs0:\\ab", u"fs0:\\a\\", u"fs0:\\c\\", 0, true},
      {u"fs0:\\a", nullptr, u"fs0:\\a\\b", 0, false},
      {u"fs0:\\a", nullptr, u"fs0:\\ab", 0, true},
      {u"fs0:\\a", nullptr, u"fs0:\\b", EFI_FILE_READ_ONLY, false},
      {u"fs0:\\a", nullptr, u"FS0:\\b", 0, true},
      {u"fs0:\\a", nullptr, u"fs1:\\b", 0, false},
      {u"fs0:\\a", nullptr, u"\\b", 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Narrow(c.Dest));
    EXPECT_EQ(MvMoveCheck(c.Source, c.Cwd, c.Dest, c.Attribute), c.Allowed ? TRUE : FALSE);
  }
}

}  // namespace
}  // namespace level2_files_test
