// rm over the shell core's volumes: the guards on mapping roots and the
// current directory, read-only entries, subtree questions and statuses.

#include "tests/commands/level2/level2_files_fixture.h"

namespace level2_files_test {
namespace {

// Runs rm against files on the host-backed volumes and checks what is gone, what is left and which
// message or question appeared. The tests cover the order of work (targets looked up, questions
// asked, children deleted before parents) and the guards that refuse a target. RmTargetCheck and
// DirEmptyTest are also called directly, for inputs that are awkward to reach through the command.
// Runs with -q need no queued keys.
class Level2RmTest : public Level2FilesFixture {};

TEST_F(Level2RmTest, DeletesFilesAndEmptyDirectoriesWithoutAsking) {
  Write("fs0", "a.txt", "a");
  MakeDir("fs0", "empty");
  EXPECT_EQ(Run(CommandRm, {u"rm", u"a.txt", u"empty"}), SHELL_SUCCESS);
  EXPECT_FALSE(Exists("fs0", "a.txt"));
  EXPECT_FALSE(Exists("fs0", "empty"));
  EXPECT_EQ(Out(),
            "Deleting 'fs0:\\a.txt'\r\nDelete sucessful\r\n"
            "Deleting 'fs0:\\empty'\r\nDelete sucessful\r\n");
}

TEST_F(Level2RmTest, SubtreeQuestionComesFirst) {
  Write("fs0", "tree/sub/x.txt", "x");
  TypeKeys(u"n");
  // Answering n ends the command with an aborted status, and the question comes early enough that
  // the file deep in the tree is still there.
  EXPECT_EQ(Run(CommandRm, {u"rm", u"tree"}), SHELL_ABORTED);
  EXPECT_TRUE(Exists("fs0", "tree/sub/x.txt"));
  EXPECT_NE(Out().find("Remove Subtree 'fs0:\\tree' [y/n]?"), std::string::npos);

  TypeKeys(u"yy");
  EXPECT_EQ(Run(CommandRm, {u"rm", u"tree"}), SHELL_SUCCESS);
  EXPECT_FALSE(Exists("fs0", "tree"));
}

TEST_F(Level2RmTest, QuietDeletesTheTreeDepthFirst) {
  Write("fs0", "tree/a.txt", "a");
  Write("fs0", "tree/sub/b.txt", "b");
  EXPECT_EQ(Run(CommandRm, {u"rm", u"-q", u"tree"}), SHELL_SUCCESS);
  EXPECT_FALSE(Exists("fs0", "tree"));
  std::string out = Out();
  // The closing quote in the search text matters: without it, "Deleting 'fs0:\tree" would also
  // match the lines for entries inside the tree.
  EXPECT_LT(out.find("fs0:\\tree\\sub\\b.txt"), out.find("Deleting 'fs0:\\tree\\sub'"));
  EXPECT_LT(out.find("Deleting 'fs0:\\tree\\sub'"), out.find("Deleting 'fs0:\\tree'"));
}

TEST_F(Level2RmTest, TreeOnAnotherMappingStaysOnThatMapping) {
  // The children of fs1:\tree must be looked for on fs1:, not on the current mapping.
  Write("fs1", "tree/keep.txt", "fs1");
  // The same relative path on the current mapping, with other contents, so a lookup that lost the
  // fs1: prefix would hit this file.
  Write("fs0", "tree/keep.txt", "fs0 copy");
  EXPECT_EQ(Run(CommandRm, {u"rm", u"-q", u"fs1:\\tree"}), SHELL_SUCCESS);
  EXPECT_FALSE(Exists("fs1", "tree"));
  EXPECT_EQ(Read("fs0", "tree/keep.txt"), "fs0 copy");
}

TEST_F(Level2RmTest, RootsAndTheCurrentDirectoryAreRefused) {
  Write("fs0", "work/deep/x.txt", "x");
  Write("fs0", "wor[k]/y.txt", "y");
  // Puts the current directory two levels down, so that both it and its parent fs0:\work have to
  // be refused.
  Cd(u"fs0:", u"\\work\\deep\\");
  struct Case {
    std::u16string Target;
    std::string Text;
  };
  // The messages show the resolved name: .. from \work\deep becomes fs0:\work, the same target as
  // the first case.
  const Case cases[] = {
      {u"fs0:\\work", "Delete error.  Invalid target 'fs0:\\work'\r\n"},
      // The name as the volume spells it.
      {u"fs0:\\WORK\\deep", "Delete error.  Invalid target 'fs0:\\work\\deep'\r\n"},
      {u"..", "Delete error.  Invalid target 'fs0:\\work'\r\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Narrow(c.Target));
    EXPECT_EQ(Run(CommandRm, {u"rm", u"-q", c.Target}), SHELL_INVALID_PARAMETER);
    EXPECT_EQ(Out(), c.Text);
  }
  EXPECT_TRUE(Exists("fs0", "work/deep/x.txt"));

  // A name with wild-card characters is compared as it is written.
  Cd(u"fs0:", u"\\wor[k]\\");
  // With no node there is nothing to approve, so the answer is FALSE.
  EXPECT_FALSE(RmTargetCheck(nullptr, nullptr, nullptr));
  EFI_SHELL_FILE_INFO node{};
  std::u16string name = u"fs0:\\wor[k]";
  node.FullName = name.c_str();
  // Read as a pattern, wor[k] would match work and not itself. Both answers here would then be
  // reversed: this one, the current directory, must be refused, and fs0:\work below must be
  // allowed.
  EXPECT_FALSE(RmTargetCheck(nullptr, &node, nullptr));
  name = u"fs0:\\work";
  EXPECT_TRUE(RmTargetCheck(nullptr, &node, nullptr));
  // A mapping root is refused with or without the backslash, and on a mapping other than the
  // current one as well.
  for (const char16_t *root : {u"fs0:", u"fs0:\\", u"fs1:\\"}) {
    name = root;
    EXPECT_FALSE(RmTargetCheck(nullptr, &node, nullptr)) << Narrow(name);
  }
}

TEST_F(Level2RmTest, ReadOnlyStopsTheCommand) {
  Write("fs0", "tree/a.txt", "a");
  Write("fs0", "tree/locked.txt", "l");
  ReadOnly("fs0", "tree/locked.txt");
  // -q drops the questions but does not override the read-only attribute.
  EXPECT_EQ(Run(CommandRm, {u"rm", u"-q", u"tree"}), SHELL_ACCESS_DENIED);
  // Searched for rather than compared whole, because the other file in the tree may be reported
  // too.
  EXPECT_NE(Out().find("Error. 'fs0:\\tree\\locked.txt' is read-only.\r\n"), std::string::npos) << Out();
  EXPECT_TRUE(Exists("fs0", "tree/locked.txt"));
}

TEST_F(Level2RmTest, MissingTargetDeletesNothing) {
  Write("fs0", "a.txt", "a");
  // a.txt comes first and is deletable, yet it survives: every target has to be found before the
  // first deletion starts.
  EXPECT_EQ(Run(CommandRm, {u"rm", u"a.txt", u"nosuch"}), SHELL_NOT_FOUND);
  EXPECT_EQ(Out(), "Error. File 'nosuch' was not found.\r\n");
  EXPECT_TRUE(Exists("fs0", "a.txt"));
  EXPECT_EQ(Run(CommandRm, {u"rm"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out(), "Error. Too few arguments specified.\r\n");
}

TEST_F(Level2RmTest, FirstFailureIsTheStatus) {
  Write("fs0", "locked.txt", "l");
  ReadOnly("fs0", "locked.txt");
  Write("fs0", "free.txt", "f");
  // The later target is still deleted, but its success does not replace the access-denied status
  // of the first.
  EXPECT_EQ(Run(CommandRm, {u"rm", u"locked.txt", u"free.txt"}), SHELL_ACCESS_DENIED);
  EXPECT_FALSE(Exists("fs0", "free.txt"));
  EXPECT_TRUE(Exists("fs0", "locked.txt"));
}

TEST_F(Level2RmTest, DirEmptyTestLooksPastDotEntries) {
  MakeDir("fs0", "empty");
  Write("fs0", "full/x", "x");
  // Deducing std::pair turns both literals into pointers. Otherwise their array lengths, 11 and
  // 10, would give the two elements different types and the list could not be formed.
  for (auto [name, empty] : {std::pair{u"fs0:\\empty", true}, std::pair{u"fs0:\\full", false}}) {
    SHELL_FILE_HANDLE handle = nullptr;
    ASSERT_EQ(Shell().OpenFileByName(name, &handle, EFI_FILE_MODE_READ), EFI_SUCCESS);
    // Takes an open directory handle and leaves it open, so closing it stays with the caller.
    EXPECT_EQ(DirEmptyTest(handle), empty ? TRUE : FALSE) << Narrow(name);
    Shell().CloseFile(handle);
  }
}

}  // namespace
}  // namespace level2_files_test
