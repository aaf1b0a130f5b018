// The level-2 path helpers over the shell core's current directory and volumes.

#include "commands/level2/level2.h"
#include "tests/commands/level2/level2_files_fixture.h"

namespace level2_files_test {
namespace {

// Checks how a typed path becomes a full one and how the directories above a path are verified,
// both by direct calls rather than through a command.
class Level2PathTest : public Level2FilesFixture {};

TEST_F(Level2PathTest, PathMakeAbsolute) {
  MakeDir("fs0", "dir");
  Cd(u"fs0:", u"\\dir\\");
  struct Case {
    const char16_t *Path;
    const char *Expected;
  };
  // A last component that is just * is dropped and its backslash kept, while *.efi stays. A path
  // with a mapping but no backslash after it, fs1:a/b, is not given one; only its slash is turned.
  const Case cases[] = {
      {u"x", "fs0:\\dir\\x"},       {u"\\x", "fs0:\\x"},        {u"fs0:\\a\\..\\b\\*", "fs0:\\b\\"},
      {u"..\\y", "fs0:\\y"},        {u"*", "fs0:\\dir\\"},      {u"fs1:a/b", "fs1:a\\b"},
      {u"x\\*.efi", "fs0:\\dir\\x\\*.efi"},
  };
  for (const Case &c : cases) {
    CHAR16 *result = PathMakeAbsolute(c.Path);
    ASSERT_NE(result, nullptr) << Narrow(c.Path);
    EXPECT_EQ(Narrow(result), c.Expected) << Narrow(c.Path);
    // The result is a pool allocation that the caller has to release.
    PoolRelease(result);
  }
}

TEST_F(Level2PathTest, PathParentsVerifyOpensEachAncestor) {
  MakeDir("fs0", "a/b");
  // The last component is not looked at: no f exists, yet this succeeds. A bare name has no
  // parents to open.
  EXPECT_EQ(PathParentsVerify(u"fs0:\\a\\b\\f"), EFI_SUCCESS);
  EXPECT_EQ(PathParentsVerify(u"fs0:\\f"), EFI_SUCCESS);
  EXPECT_EQ(PathParentsVerify(u"f"), EFI_SUCCESS);
  EXPECT_EQ(PathParentsVerify(u"fs0:\\a\\x\\f"), EFI_NOT_FOUND);
  EXPECT_EQ(PathParentsVerify(u"fs0:\\x\\b\\f"), EFI_NOT_FOUND);
  // Handles must be closed on the failing paths too.
  EXPECT_EQ(host::OpenVolumeFiles(), 0u);
}

}  // namespace
}  // namespace level2_files_test
