// Finding files along "cwd" and "path", probing paths, and path shortening.
#include "support/env.h"
#include "support/path.h"
#include "tests/support/shell_fixture.h"

namespace support_test {
namespace {

// Each case starts from three files in efi\tools, one file at the root and a directory work\bar.
// Cases assign State->Env as they go, so an expectation depends on the assignments above it, and
// moving one changes what it proves.
class PathTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    WriteHostFile("efi/tools/foo.nsh", "echo");
    WriteHostFile("efi/tools/bar", "file");
    WriteHostFile("efi/tools/tool.EFI", "MZ");
    WriteHostFile("top.txt", "top");
    std::filesystem::create_directories(Folder / "work" / "bar");
    State->Cwd = u"fs0:\\work\\";
    // State->Cwd and the "cwd" variable are two separate values, set alike here. The lookup cases
    // below change the variable alone.
    State->Env[u"cwd"] = u"fs0:\\work\\";
  }

  std::u16string Located(const CHAR16 *name, const CHAR16 *extensions = nullptr, bool withExt = false) {
    CHAR16 *found = withExt ? ShellLocateFileWithExtensions(name, extensions) : ShellLocateFile(name);
    if (found == nullptr) return u"<none>";
    std::u16string s = found;
    PoolRelease(found);
    return s;
  }
};

TEST_F(PathTest, LocateFileTriesTheNameThenCwdThenEachPathEntry) {
  State->Env[u"path"] = u".\\;fs0:\\efi\\tools\\";
  EXPECT_EQ(Located(u"foo.nsh"), u"fs0:\\efi\\tools\\foo.nsh");
  EXPECT_EQ(Located(u"\\foo.nsh"), u"fs0:\\efi\\tools\\foo.nsh") << "one leading backslash is dropped";
  // The name itself and the cwd candidate are directories: passed over.
  EXPECT_EQ(Located(u"bar"), u"fs0:\\efi\\tools\\bar");
  EXPECT_EQ(Located(u"fs0:\\top.txt"), u"fs0:\\top.txt");
  EXPECT_EQ(Located(u"nothing"), u"<none>");

  // Entries without a final backslash get one; an empty last entry is none.
  State->Env[u"path"] = u"fs0:\\nowhere;fs0:\\efi\\tools;";
  // The first entry leads nowhere, and the second one finds the file only if a backslash is put in
  // between; otherwise the candidate would be fs0:\efi\toolsfoo.nsh.
  EXPECT_EQ(Located(u"foo.nsh"), u"fs0:\\efi\\tools\\foo.nsh");

  // The cwd candidate: "cwd" followed directly by the name.
  State->Env[u"cwd"] = u"fs0:\\efi\\";
  EXPECT_EQ(Located(u"tools\\bar"), u"fs0:\\efi\\tools\\bar");

  State->Env.clear();
  EXPECT_EQ(Located(u"foo.nsh"), u"<none>");
  EXPECT_EQ(Located(nullptr), u"<none>");
}

TEST_F(PathTest, LocateWithExtensionsAppendsEachInTurn) {
  State->Env[u"path"] = u"fs0:\\efi\\tools\\";
  // The bare name and tool.NSH do not exist, so the hit comes from the second extension.
  EXPECT_EQ(Located(u"tool", u".NSH;.EFI", true), u"fs0:\\efi\\tools\\tool.EFI");
  // The name is tried as it stands before an extension is added, so a name that already has one is
  // still found.
  EXPECT_EQ(Located(u"foo.nsh", u".NSH;.EFI", true), u"fs0:\\efi\\tools\\foo.nsh");
  EXPECT_EQ(Located(u"tool", nullptr, true), u"<none>");
  EXPECT_EQ(Located(u"zzz", u".NSH;.EFI", true), u"<none>");
}

TEST_F(PathTest, DirProbe) {
  struct {
    const char16_t *Path;
    EFI_STATUS Status;
  } cases[] = {
      {u"fs0:", EFI_SUCCESS},        {u"fs0:\\", EFI_SUCCESS},
      {u"fs0:\\efi", EFI_SUCCESS},   {u"fs0:\\efi\\tools\\", EFI_SUCCESS},
      {u"fs0:\\top.txt", EFI_NOT_FOUND},  // a file
      {u"fs0:x", EFI_NOT_FOUND},     {u"fs1:", EFI_NOT_FOUND},
      {u"fs0:\\missing", EFI_NOT_FOUND},
  };
  for (const auto &c : cases) {
    // The trace names the path, because a failing status alone would not tell which row it came
    // from.
    SCOPED_TRACE(::testing::PrintToString(std::u16string(c.Path)));
    EXPECT_EQ(ShellDirProbe(c.Path), c.Status);
  }
}

TEST_F(PathTest, TheRootOfAMappingCountsEvenWhenItsVolumeDoesNotOpen) {
  // With the volume refusing to open, success can come only from recognising the root without
  // opening it. A path below the root has to open the volume and passes on its error, while fs7:
  // fails earlier, at the mapping, with another status.
  State->VolumeResult = EFI_NO_MEDIA;
  EXPECT_EQ(ShellDirProbe(u"fs0:"), EFI_SUCCESS);
  EXPECT_EQ(ShellDirProbe(u"FS0:\\"), EFI_SUCCESS);
  EXPECT_EQ(ShellDirProbe(u"fs0:x"), EFI_NO_MEDIA) << "a name on the mapping is no root";
  EXPECT_EQ(ShellDirProbe(u"fs0:\\x"), EFI_NO_MEDIA);
  EXPECT_EQ(ShellDirProbe(u"fs7:\\"), EFI_NOT_FOUND);
}

TEST_F(PathTest, FileProbes) {
  EXPECT_EQ(ShellFileProbe(u"fs0:\\top.txt"), EFI_SUCCESS);
  // A directory is not found here, the reverse of ShellDirProbe, which turns files away.
  EXPECT_EQ(ShellFileProbe(u"fs0:\\efi"), EFI_NOT_FOUND);
  EXPECT_EQ(ShellFileProbe(u"fs0:\\missing"), EFI_NOT_FOUND);
  EXPECT_EQ(ShellFileProbe(nullptr), EFI_INVALID_PARAMETER);
  State->Env[u"path"] = u"fs0:\\efi\\tools";
  EXPECT_EQ(ShellFileProbeWithSearch(u"foo.nsh"), EFI_SUCCESS);
  EXPECT_EQ(ShellFileProbeWithSearch(u"none.nsh"), EFI_NOT_FOUND);
}

TEST_F(PathTest, ExpandFileArgBuildsAndAppendsDeduplicatedLists) {
  // One pointer goes through all the calls: the first success creates the list, and later ones add
  // to it.
  EFI_SHELL_FILE_INFO *list = nullptr;
  EXPECT_EQ(ShellExpandFileArg(u"fs0:\\missing", EFI_FILE_MODE_READ, &list), EFI_NOT_FOUND);
  EXPECT_EQ(list, nullptr) << "never handed out empty";

  ASSERT_EQ(ShellExpandFileArg(u"fs0:\\top.txt", EFI_FILE_MODE_READ, &list), EFI_SUCCESS);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(ShellExpandFileArg(u"fs0:\\efi\\tools\\bar", EFI_FILE_MODE_READ, &list), EFI_SUCCESS);
  EXPECT_EQ(ShellExpandFileArg(u"FS0:\\TOP.TXT", EFI_FILE_MODE_READ, &list), EFI_SUCCESS);
  int nodes = 0;
  // The links form a ring through the list head. The walk starts after the head and stops on
  // coming back to it, so the head itself is not counted.
  for (LIST_ENTRY *e = list->Link.ForwardLink; e != &list->Link; e = e->ForwardLink) ++nodes;
  EXPECT_EQ(nodes, 2) << "the duplicate was removed";
  // Each node kept holds an open handle, so 2 also shows that the handle of the dropped duplicate
  // was closed.
  EXPECT_EQ(State->OpenHandles, 2);
  // A failing expansion into an existing list keeps the list.
  EXPECT_EQ(ShellExpandFileArg(u"fs0:\\missing", EFI_FILE_MODE_READ, &list), EFI_NOT_FOUND);
  EXPECT_NE(list, nullptr);
  EXPECT_EQ(ShellExpandedListFree(&list), EFI_SUCCESS);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(State->OpenHandles, 0);
}

TEST_F(PathTest, PatternProbe) {
  EXPECT_EQ(ShellPatternProbe(u"fs0:\\top.txt"), EFI_SUCCESS);
  // A directory counts as a match here, unlike in ShellFileProbe.
  EXPECT_EQ(ShellPatternProbe(u"fs0:\\efi"), EFI_SUCCESS);
  EXPECT_EQ(ShellPatternProbe(u"fs0:\\none"), EFI_NOT_FOUND);
  EXPECT_EQ(ShellPatternProbe(nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(PathTest, EnvironmentCurrentDirectoryPageBreakAndBreakEvent) {
  EXPECT_EQ(ShellEnvSet(u"color", u"blue", TRUE), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(ShellEnvGet(u"color")), u"blue");
  EXPECT_EQ(ShellEnvGet(u"unset"), nullptr);
  EXPECT_EQ(std::u16string(ShellCwdGet(nullptr)), u"fs0:\\work\\");
  ShellPageBreakSet(TRUE);
  EXPECT_TRUE(State->PageBreak);
  ShellPageBreakSet(FALSE);
  EXPECT_FALSE(State->PageBreak);

  EXPECT_FALSE(ShellBreakRequested()) << "no event";
  EFI_EVENT event = nullptr;
  ASSERT_EQ(LibBootServices->CreateEvent(0, TPL_APPLICATION, nullptr, nullptr, &event), EFI_SUCCESS);
  State->Shell.ExecutionBreak = event;
  EXPECT_FALSE(ShellBreakRequested());
  LibBootServices->SignalEvent(event);
  EXPECT_TRUE(ShellBreakRequested());
  LibBootServices->CloseEvent(event);
  // Cleared together with closing the event, so the shell is not left pointing at a closed event
  // when the break is asked for again below.
  State->Shell.ExecutionBreak = nullptr;

  EXPECT_EQ(ShellSupportTeardown(ImageHandle, host::SystemTable()), EFI_SUCCESS);
  EXPECT_EQ(ShellEnvGet(u"color"), nullptr) << "nothing bound";
  EXPECT_EQ(ShellEnvSet(u"a", u"b", TRUE), EFI_UNSUPPORTED);
  EXPECT_FALSE(ShellBreakRequested());
  // PageBreak was left FALSE above, so a TRUE afterwards would mean that the call still reached
  // the shell after teardown.
  ShellPageBreakSet(TRUE);
  EXPECT_FALSE(State->PageBreak);
}

TEST(PathToParent, Cases) {
  struct {
    std::u16string In, Out;
    bool Result;
  } cases[] = {
      {u"fs0:\\a\\b", u"fs0:\\a\\", true},
      {u"fs0:\\a\\", u"fs0:\\", true},
      {u"fs0:\\", u"fs0:\\", false},
      {u"name", u"name", false},
  };
  for (auto c : cases) {
    EXPECT_EQ((bool)PathToParent(c.In.data()), c.Result) << ::testing::PrintToString(c.Out);
    // The text is cut inside the string's own buffer, so its size() is still the old one; reading
    // through c_str() stops at the new terminator.
    EXPECT_EQ(std::u16string(c.In.c_str()), c.Out);
  }
}

// A ".." cancels the part before it if there is one. In a\..\..\b the first ".." removes a and the
// second finds nothing left, so it is kept: ..\b. In fs0:\a\b\..\..\c both find a part, which
// leaves fs0:\c.
TEST(PathNormalize, Cases) {
  struct {
    std::u16string In, Out;
  } cases[] = {
      {u"fs0:/a/./b/../c", u"fs0:\\a\\c"},
      {u"fs0:\\a\\b\\..\\c", u"fs0:\\a\\c"},
      {u"fs0:\\a\\b\\..", u"fs0:\\a\\"},
      {u"fs0:\\a\\.", u"fs0:\\a\\"},
      {u"a\\.\\b", u"a\\b"},
      {u"fs0:\\a\\.\\..\\b", u"fs0:\\b"},
      {u"fs0:\\a\\b\\..\\..\\c", u"fs0:\\c"},
      // Climbing above the root stays at the root.
      {u"fs0:\\..\\x", u"fs0:\\x"},
      {u"fs0:\\..", u"fs0:\\"},
      {u"fs0:\\a\\..x", u"fs0:\\a\\..x"},  // a name beginning with dots is no step
      {u"fs0:\\", u"fs0:\\"},
      // A relative path keeps the steps above its start, for the directory it is joined to.
      {u"..\\..", u"..\\.."},
      {u"..\\..\\*.txt", u"..\\..\\*.txt"},
      {u"a\\..\\..\\b", u"..\\b"},
      {u".\\..\\x", u"..\\x"},
      {u".\\x", u".\\x"},
      {u".", u"."},
      {u"..", u".."},
      {u"a\\..", u""},
      {u"\\..\\x", u"\\x"},
      // One backslash between parts.
      {u"\\\\", u"\\"},
      {u"efi\\\\boot\\\\", u"efi\\boot\\"},
      {u"fs0:\\\\efi\\\\\\boot", u"fs0:\\efi\\boot"},
      {u"..\\\\sub\\\\in.txt", u"..\\sub\\in.txt"},
  };
  for (auto c : cases) {
    CHAR16 *result = PathNormalize(c.In.data());
    EXPECT_EQ(std::u16string(result), c.Out) << ::testing::PrintToString(c.Out);
  }
  EXPECT_EQ(PathNormalize(nullptr), nullptr);
}

}  // namespace
}  // namespace support_test
