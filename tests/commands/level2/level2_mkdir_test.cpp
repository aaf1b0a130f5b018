// mkdir: creates directories in order and stops at the first it cannot.

#include "tests/commands/level2/level2_files_fixture.h"

namespace level2_files_test {
namespace {

// Runs mkdir on the fixture's volumes and checks its status, its exact console text and which
// names exist on the host afterwards.
class Level2MkdirTest : public Level2FilesFixture {};

TEST_F(Level2MkdirTest, StopsAtTheFirstExistingName) {
  MakeDir("fs0", "b");
  // The arguments are taken left to right: "a" is made before the clash at "b" and stays, while
  // "c" is not reached, so a failure neither rolls back nor carries on.
  EXPECT_EQ(Run(CommandMkdir, {u"mkdir", u"a", u"b", u"c"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out(), "Directory 'b' already exists.\r\n");
  EXPECT_TRUE(std::filesystem::is_directory(HostOf("fs0") / "a"));
  EXPECT_FALSE(Exists("fs0", "c"));
}

TEST_F(Level2MkdirTest, FilesAndFailures) {
  Write("fs0", "file", "f");
  ReadOnly("fs0", "file");
  EXPECT_EQ(Run(CommandMkdir, {u"mkdir", u"file"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out(), "Directory 'file' already exists.\r\n");
  EXPECT_EQ(Run(CommandMkdir, {u"mkdir", u"no\\parent"}), SHELL_ACCESS_DENIED);
  EXPECT_EQ(Out(), "Directory 'no\\parent' unable to create.\r\n");
  EXPECT_FALSE(Exists("fs0", "no"));
  EXPECT_EQ(Run(CommandMkdir, {u"mkdir"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out(), "Error. Too few arguments specified.\r\n");
  // The second path needs the first as its parent, so success here depends on the order; no\parent
  // above had no such help.
  EXPECT_EQ(Run(CommandMkdir, {u"mkdir", u"fs1:\\x", u"fs1:\\x\\y"}), SHELL_SUCCESS);
  EXPECT_TRUE(std::filesystem::is_directory(HostOf("fs1") / "x/y"));
}

}  // namespace
}  // namespace level2_files_test
