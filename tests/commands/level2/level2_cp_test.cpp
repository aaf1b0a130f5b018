// cp over the shell core's volumes: the checks before anything is copied,
// the shared overwrite answer, chunked data, truncation and failing copies.

#include "tests/commands/level2/level2_files_fixture.h"

namespace level2_files_test {
namespace {

// Each test lays out files in the host folders behind fs0:, fs1: or fs2:, runs CommandCp through
// Run, and compares the status, the printed text and the bytes left in the folders. Files are
// written and read back directly on the host, so the check of a copy does not lean on the shell's
// own file calls. Where a file is about to be overwritten, a test queues answers with TypeKeys,
// enters a script with InScript, passes -q, or expects a refusal that comes without a question.
// These choices have to be in place before Run, because the command reads them while it works.
class Level2CpTest : public Level2FilesFixture {};

TEST_F(Level2CpTest, CopiesToNewNameAndIntoDirectories) {
  Write("fs0", "a.txt", "alpha");
  MakeDir("fs0", "dir");
  EXPECT_EQ(Run(CommandCp, {u"cp", u"a.txt", u"b.txt"}), SHELL_SUCCESS);
  EXPECT_EQ(Read("fs0", "b.txt"), "alpha");
  // The arguments were bare names, but the message shows both paths with their mapping, and one
  // "[ok]" line closes the command.
  EXPECT_EQ(Out(), "Copying fs0:\\a.txt -> fs0:\\b.txt\r\n- [ok]\r\n");

  // An existing directory as destination keeps the file's own name, so "dir" ends up as dir\a.txt.
  EXPECT_EQ(Run(CommandCp, {u"cp", u"a.txt", u"dir"}), SHELL_SUCCESS);
  EXPECT_EQ(Read("fs0", "dir/a.txt"), "alpha");

  // A mapping name without a backslash counts as a directory too.
  EXPECT_EQ(Run(CommandCp, {u"cp", u"a.txt", u"fs1:"}), SHELL_SUCCESS);
  EXPECT_EQ(Read("fs1", "a.txt"), "alpha");
}

TEST_F(Level2CpTest, OneArgumentCopiesIntoTheCurrentDirectory) {
  Write("fs0", "sub/x.txt", "x");
  // Without a destination the current directory takes its place. That is the root of fs0: here, so
  // x.txt lands beside sub.
  EXPECT_EQ(Run(CommandCp, {u"cp", u"fs0:\\sub\\x.txt"}), SHELL_SUCCESS);
  EXPECT_EQ(Read("fs0", "x.txt"), "x");
}

TEST_F(Level2CpTest, RefusesBeforeCopyingAnything) {
  Write("fs0", "a.txt", "alpha");
  Write("fs0", "b.txt", "beta");
  Write("fs0", "c.dat", "gamma");
  Write("fs0", "tree/inner.txt", "in");
  // The directory inside tree gives the -r row below a destination that lies within its own
  // source.
  MakeDir("fs0", "tree/sub");
  struct Case {
    std::vector<std::u16string> Args;
    UINT32 Status;
    std::string Text;
  };
  // "cp a.txt" fails because its implied destination, the current directory, already holds that
  // very file; "A.TXT" shows that the comparison ignores case. As a source, "*.txt" yields a.txt
  // and b.txt, and two files need a directory, which c.dat is not. As a destination the same
  // pattern fits two names, so no single target can be chosen.
  const Case cases[] = {
      {{u"cp"}, SHELL_INVALID_PARAMETER, "Error. Too few arguments specified.\r\n"},
      {{u"cp", u"a.txt"}, SHELL_INVALID_PARAMETER, "Error. The source and destination are the same.\r\n"},
      {{u"cp", u"a.txt", u"A.TXT"}, SHELL_INVALID_PARAMETER, "Error. The source and destination are the same.\r\n"},
      {{u"cp", u"nosuch", u"x"}, SHELL_NOT_FOUND, "Error. File 'nosuch' was not found.\r\n"},
      {{u"cp", u"*.txt", u"c.dat"}, SHELL_INVALID_PARAMETER, "Error. 'fs0:\\c.dat' is not a directory.\r\n"},
      {{u"cp", u"tree", u"fs1:\\"}, SHELL_INVALID_PARAMETER, "Error. Copying a directory requires -r.\r\n"},
      {{u"cp", u"-r", u"fs0:\\tree", u"fs0:\\tree\\sub"},
       SHELL_INVALID_PARAMETER,
       "Error. The source and destination are the same.\r\n"},
      {{u"cp", u"a.txt", u"none\\deeper\\x.txt"}, SHELL_DEVICE_ERROR, "Error. The specified path does not exist.\r\n"},
      {{u"cp", u"-x", u"a.txt", u"b"}, SHELL_INVALID_PARAMETER, "Error. The argument '-x' is incorrect.\r\n"},
      {{u"cp", u"a.txt", u"*.txt"}, SHELL_INVALID_PARAMETER, "Error. The destination '*.txt' is ambigious.\r\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Narrow(c.Args.back()));
    EXPECT_EQ(Run(CommandCp, c.Args), c.Status);
    EXPECT_EQ(Out(), c.Text);
  }
  // One check after the loop is enough, since a copy made by any row would still show: c.dat was
  // the target of the wildcard row, and the two tree rows would have left a new directory.
  EXPECT_EQ(Read("fs0", "a.txt"), "alpha");
  EXPECT_EQ(Read("fs0", "c.dat"), "gamma");
  EXPECT_FALSE(Exists("fs1", "tree"));
  EXPECT_FALSE(Exists("fs0", "tree/sub/tree"));
}

TEST_F(Level2CpTest, ReadOnlyDestinationIsRefused) {
  Write("fs0", "a.txt", "alpha");
  Write("fs0", "locked.txt", "keep");
  // This takes the owner's write permission away on the host, so it has to follow the Write that
  // fills the file.
  ReadOnly("fs0", "locked.txt");
  // No key is queued and the output is compared whole, so the refusal comes before both the
  // overwrite question and the "Copying" line.
  EXPECT_EQ(Run(CommandCp, {u"cp", u"a.txt", u"locked.txt"}), SHELL_ACCESS_DENIED);
  EXPECT_EQ(Out(), "Error. The destination is read-only.\r\n");
  EXPECT_EQ(Read("fs0", "locked.txt"), "keep");
}

TEST_F(Level2CpTest, ReadOnlyFileInsideADirectoryIsReportedAndKept) {
  Write("fs0", "src/locked.txt", "new");
  Write("fs1", "locked.txt", "keep");
  ReadOnly("fs1", "locked.txt");
  // The destination argument is a directory here, and the read-only file is found inside it. The
  // error therefore names that file and carries the status text, unlike the message for a
  // read-only destination given by name.
  EXPECT_EQ(Run(CommandCp, {u"cp", u"-q", u"src\\locked.txt", u"fs1:\\"}), SHELL_ACCESS_DENIED);
  EXPECT_NE(Out().find("Error. File 'fs1:\\locked.txt' error: Access Denied"), std::string::npos) << Out();
  EXPECT_EQ(Out().find("[ok]"), std::string::npos);
  EXPECT_EQ(Read("fs1", "locked.txt"), "keep");
}

TEST_F(Level2CpTest, RecursiveCopyBuildsTheTree) {
  Write("fs0", "tree/one.txt", "1");
  Write("fs0", "tree/sub/two.txt", "22");
  MakeDir("fs0", "tree/empty");
  EXPECT_EQ(Run(CommandCp, {u"cp", u"-r", u"tree", u"fs1:\\"}), SHELL_SUCCESS);
  EXPECT_EQ(Read("fs1", "tree/one.txt"), "1");
  EXPECT_EQ(Read("fs1", "tree/sub/two.txt"), "22");
  // A directory without files is created as well, so the recursion does not depend on finding
  // something to copy.
  EXPECT_TRUE(std::filesystem::is_directory(HostOf("fs1") / "tree/empty"));
  // One "[ok]" for the whole command.
  std::string out = Out();
  EXPECT_EQ(out.find("- [ok]"), out.rfind("- [ok]"));
}

TEST_F(Level2CpTest, DestinationFromTheRootJoinsTheMappingRoot) {
  Write("fs0", "work/a.txt", "alpha");
  MakeDir("fs0", "dir");
  Cd(u"fs0:", u"\\work\\");
  EXPECT_EQ(Run(CommandCp, {u"cp", u"a.txt", u"\\dir"}), SHELL_SUCCESS);
  EXPECT_EQ(Read("fs0", "dir/a.txt"), "alpha");
  EXPECT_EQ(Run(CommandCp, {u"cp", u"a.txt", u"\\new.txt"}), SHELL_SUCCESS);
  EXPECT_EQ(Read("fs0", "new.txt"), "alpha");
  // Had the destination been joined to the current directory, the file would be here.
  EXPECT_FALSE(Exists("fs0", "work/new.txt"));
}

TEST_F(Level2CpTest, ChunkBoundariesCopyEveryByte) {
  const unsigned chunk = CpChunkBytes;
  // The sizes cover an empty file, one byte either side of a full chunk, and 2 * chunk + 5, which
  // leaves a last piece of 5 bytes. The letters repeat every 26 bytes, so a lost or misplaced
  // stretch shows in the comparison of the contents.
  for (unsigned size : {0u, 999u, 1000u, 1001u, 2500u, 4096u, chunk - 1, chunk, chunk + 1, 2 * chunk + 5}) {
    SCOPED_TRACE(size);
    std::string data;
    for (unsigned i = 0; i < size; ++i) data += static_cast<char>('a' + i % 26);
    Write("fs0", "src.bin", data);
    // From the second size on, dst.bin exists already, and -q keeps the command from asking about
    // it.
    EXPECT_EQ(Run(CommandCp, {u"cp", u"-q", u"src.bin", u"fs1:\\dst.bin"}), SHELL_SUCCESS);
    EXPECT_EQ(Read("fs1", "dst.bin"), data);
  }
}

TEST_F(Level2CpTest, OverwriteLeavesNoOldTail) {
  Write("fs0", "short.txt", "new");
  Write("fs0", "long.txt", "an old and much longer text");
  InScript();
  EXPECT_EQ(Run(CommandCp, {u"cp", u"short.txt", u"long.txt"}), SHELL_SUCCESS);
  // The old text has 27 bytes and the new one 3, so a copy that did not truncate would leave 24
  // old bytes behind "new".
  EXPECT_EQ(Read("fs0", "long.txt"), "new");
  EXPECT_EQ(Out().find("Overwrite?"), std::string::npos) << "no question inside a script";
}

TEST_F(Level2CpTest, OverwriteAnswersAreSharedByTheWholeCommand) {
  for (const char *name : {"a.txt", "b.txt", "c.txt"}) Write("fs0", std::string("src/") + name, "new");
  for (const char *name : {"a.txt", "b.txt", "c.txt"}) Write("fs1", name, "old");

  // No skips one file and asks again at the next.
  TypeKeys(u"nyn");
  EXPECT_EQ(Run(CommandCp, {u"cp", u"src\\*.txt", u"fs1:\\"}), SHELL_SUCCESS);
  EXPECT_EQ(Read("fs1", "a.txt"), "old");
  EXPECT_EQ(Read("fs1", "b.txt"), "new");
  EXPECT_EQ(Read("fs1", "c.txt"), "old");

  // All answers every later question of the command.
  for (const char *name : {"a.txt", "b.txt", "c.txt"}) Write("fs1", name, "old");
  TypeKeys(u"a");
  EXPECT_EQ(Run(CommandCp, {u"cp", u"src\\*.txt", u"fs1:\\"}), SHELL_SUCCESS);
  for (const char *name : {"a.txt", "b.txt", "c.txt"}) EXPECT_EQ(Read("fs1", name), "new");
  std::string out = Out();
  EXPECT_EQ(out.find("Overwrite?"), out.rfind("Overwrite?"));

  // Cancel ends the command: nothing after it is copied and no "[ok]".
  for (const char *name : {"a.txt", "b.txt", "c.txt"}) Write("fs1", name, "old");
  TypeKeys(u"yc");
  EXPECT_EQ(Run(CommandCp, {u"cp", u"src\\*.txt", u"fs1:\\"}), SHELL_ABORTED);
  // The file copied before the cancel stays replaced: nothing is rolled back.
  EXPECT_EQ(Read("fs1", "a.txt"), "new");
  EXPECT_EQ(Read("fs1", "b.txt"), "old");
  EXPECT_EQ(Read("fs1", "c.txt"), "old");
  EXPECT_EQ(Out().find("[ok]"), std::string::npos);
}

TEST_F(Level2CpTest, AllAnswerReachesInsideSubdirectories) {
  Write("fs0", "tree/a.txt", "new");
  Write("fs0", "tree/sub/b.txt", "new");
  // Both targets exist at different depths, and a single key has to serve for both questions.
  Write("fs1", "tree/a.txt", "old");
  Write("fs1", "tree/sub/b.txt", "old");
  TypeKeys(u"a");
  EXPECT_EQ(Run(CommandCp, {u"cp", u"-r", u"tree", u"fs1:\\"}), SHELL_SUCCESS);
  EXPECT_EQ(Read("fs1", "tree/a.txt"), "new");
  EXPECT_EQ(Read("fs1", "tree/sub/b.txt"), "new");
}

TEST_F(Level2CpTest, VolumeFullIsReportedNotOk) {
  // fs2: has room for 2500 bytes, so 4000 cannot fit.
  Write("fs0", "big.bin", std::string(4000, 'z'));
  UINT32 status = Run(CommandCp, {u"cp", u"big.bin", u"fs2:\\big.bin"});
  EXPECT_EQ(status, SHELL_VOLUME_FULL);
  EXPECT_NE(Out().find("Error. File 'fs2:\\big.bin' error: Volume Full"), std::string::npos) << Out();
  EXPECT_EQ(Out().find("[ok]"), std::string::npos);
}

TEST_F(Level2CpTest, DeviceErrorPartWayIsReported) {
  // Three chunks' worth: the first write goes in, the second fails.
  Write("fs0", "big.bin", std::string(3 * CpChunkBytes, 'z'));
  Faults.WriteResult = EFI_DEVICE_ERROR;
  Faults.WritesBeforeFailure = 1;
  EXPECT_EQ(Run(CommandCp, {u"cp", u"big.bin", u"fs1:\\big.bin"}), SHELL_DEVICE_ERROR);
  EXPECT_EQ(Out().find("[ok]"), std::string::npos);
  // The file holds exactly one chunk: cp writes a chunk at a time and leaves the partial
  // destination in place after a failure.
  EXPECT_EQ(Read("fs1", "big.bin").size(), CpChunkBytes);
}

TEST_F(Level2CpTest, SameFileThroughAnotherMappingNameIsRefused) {
  Write("fs0", "a.txt", "alpha");
  // The second name gets the device path of fs0:, so the two arguments differ as text and still
  // mean one file. In a script no question is asked, so the refusal alone keeps a.txt from being
  // copied over itself.
  ASSERT_EQ(MapAdd(u"hd0a1:", MapByName(u"fs0:")->DevicePath, 0, FALSE), EFI_SUCCESS);
  InScript();
  EXPECT_EQ(Run(CommandCp, {u"cp", u"fs0:\\a.txt", u"hd0a1:\\a.txt"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out(), "Error. The source and destination are the same.\r\n");
  EXPECT_EQ(Read("fs0", "a.txt"), "alpha");
}

}  // namespace
}  // namespace level2_files_test
