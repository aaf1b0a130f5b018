// Starting images with their own parameters instance, and the mark that makes
// a nested shell run its line once.

#include "core/image_start.h"

#include "tests/core/line_fixture.h"

namespace core_test {
namespace {

class ImageStartTest : public LineFixture {
 protected:
  void SetUp() override {
    LineFixture::SetUp();
    const std::string app = std::string(SHELL_EFI_APPS_DIR) + "/shell_app.efi";
    if (!std::filesystem::exists(app)) GTEST_SKIP() << "no shell_app.efi";
    std::filesystem::copy_file(app, Folder / "shell_app.efi");
    // Images are started on behalf of a loaded image: one that never runs
    // stands in for the shell's own.
    Parent = host::LoadImageFile(app, u"");
    ASSERT_NE(Parent, nullptr);
    LibImageHandle = Parent;
  }
  void TearDown() override {
    if (Parent != nullptr) {
      LibImageHandle = ImageHandle;
      LibBootServices->UnloadImage(Parent);
    }
    LineFixture::TearDown();
  }
  EFI_HANDLE Parent = nullptr;
};

TEST_F(ImageStartTest, ArgvOptionsAndRedirectedOutput) {
  ASSERT_EQ(CommandLineRun(u"shell_app.efi argv options a \"b c\" > o.txt"), EFI_SUCCESS);
  EXPECT_EQ(ReadFile("o.txt"), Ucs2File("argc=5\r\n[shell_app.efi]\r\n[argv]\r\n[options]\r\n[a]\r\n[b c]\r\n"
                                        "options=shell_app.efi argv options a \"b c\"\r\n"));
  EXPECT_EQ(Output(), "");
  EXPECT_EQ(OpenFiles(), 0u);
  // The image's instance is gone from its handle; ours is untouched.
  EXPECT_EQ(ShellCoreState.Parameters->Argc, 0u);
}

TEST_F(ImageStartTest, StatusOfTheImageIsTheLineStatus) {
  // Its status is kept for later lines, as a command's is.
  EXPECT_EQ(CommandLineRun(u"shell_app.efi error 5"), EFIERR(5));
  EXPECT_EQ(Variable(u"Lasterror"), u"0x00000005");
  EXPECT_EQ(Variable(u"DebugLasterror"), u"0x00000005");
  EXPECT_EQ(CommandLineRun(u"shell_app.efi return 3"), static_cast<EFI_STATUS>(3));
  EXPECT_EQ(Variable(u"Lasterror"), u"0x00000003");
  EXPECT_EQ(Variable(u"DebugLasterror"), u"0x00000003");
  // Its instance already removed when it ended: not a failure of the start.
  EXPECT_EQ(CommandLineRun(u"shell_app.efi unhook"), EFI_SUCCESS);
  // Inside a script an image's failure does not stop it.
  WriteFile("s.nsh", "@shell_app.efi error 5\r\n@tcmd after\r\n");
  EXPECT_EQ(CommandLineRun(u"s.nsh"), EFI_SUCCESS);
  ASSERT_EQ(CommandCalls.size(), 1u);
}

TEST_F(ImageStartTest, PipeIsTheImageInput) {
  ASSERT_EQ(CommandLineRun(u"twrite piped | shell_app.efi in"), EFI_SUCCESS);
  EXPECT_EQ(Output(), "conin=piped\r\n");
}

TEST_F(ImageStartTest, EnvironmentOnlyForTheRun) {
  ASSERT_EQ(ShellVariableStore(u"keep", u"k", TRUE), EFI_SUCCESS);
  EFI_DEVICE_PATH_PROTOCOL *path = ShellCoreState.Protocol->GetDevicePathFromFilePath(u"fs0:\\shell_app.efi");
  ASSERT_NE(path, nullptr);
  CHAR16 pair[] = u"only=1";
  CHAR16 *pairs[] = {pair, nullptr};
  EFI_STATUS code = EFI_SUCCESS;
  EFI_HANDLE parent = Parent;
  EXPECT_EQ(ImageStart(&parent, path, u"shell_app.efi getenv only getenv keep error 4", pairs, &code), EFI_SUCCESS);
  EXPECT_EQ(code, EFIERR(4));
  EXPECT_EQ(Output(), "only=1\r\nkeep absent\r\n");
  EXPECT_EQ(Variable(u"only"), u"<none>");
  EXPECT_EQ(Variable(u"keep"), u"k");
  PoolRelease(path);

  EXPECT_EQ(ImageStart(nullptr, nullptr, nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(ImageStartTest, EnvironmentThatCannotBeSetRunsNothing) {
  ASSERT_EQ(ShellVariableStore(u"keep", u"k", TRUE), EFI_SUCCESS);
  EFI_DEVICE_PATH_PROTOCOL *path = ShellCoreState.Protocol->GetDevicePathFromFilePath(u"fs0:\\shell_app.efi");
  ASSERT_NE(path, nullptr);
  CHAR16 pair[] = u"only=1";
  CHAR16 *pairs[] = {pair, nullptr};
  EFI_STATUS code = EFI_SUCCESS;
  EFI_HANDLE parent = Parent;
  {
    VariableWriteRefusal refusal(u"only");
    // An image that would run without the environment it was given is not started.
    EXPECT_EQ(ImageStart(&parent, path, u"shell_app.efi getenv only", pairs, &code), EFI_WRITE_PROTECTED);
  }
  EXPECT_EQ(Output(), "");
  EXPECT_EQ(Variable(u"keep"), u"k");
  PoolRelease(path);
}

TEST(RunOnceMarkTest, FoundOnlyAfterTheTerminator) {
  auto options = [](bool withMark, UINTN extra) {
    std::u16string text = u"Shell.efi x";
    text.push_back(0);
    if (withMark) text.append(reinterpret_cast<const char16_t *>(&ExecuteRunOnceMarker), 8);
    text.append(extra, u'z');
    return text;
  };
  struct Case {
    bool Mark;
    UINTN Chars;  // cut the options to this many characters (0: all)
    bool Want;
  } cases[] = {{true, 0, true}, {false, 0, false}, {true, 19, false}, {true, 20, true}};
  for (const Case &c : cases) {
    std::u16string text = options(c.Mark, 2);
    ShellRunOnce = FALSE;
    ImageRunOnceDetect(text.data(), c.Chars != 0 ? c.Chars : text.size(), 11);
    EXPECT_EQ(ShellRunOnce != FALSE, c.Want) << c.Chars;
  }
  ShellRunOnce = FALSE;
}

}  // namespace
}  // namespace core_test
