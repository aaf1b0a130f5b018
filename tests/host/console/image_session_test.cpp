// A real image on the console: the key-echo test app run with a key script.

#include <filesystem>

#include "console_fixture.h"

namespace consoletest {
namespace {

// Runs a real UEFI image against the scripted console. Run hands the script to the console before
// it loads and starts key_echo.efi, so the image finds its keys by the ordinary protocols. The
// test then compares the final screen and the snapshots the script asked for on the way.
class ImageSessionTest : public ConsoleTest {
 protected:
  EFI_STATUS Run(const std::string &script) {
    const std::string app = std::string(SHELL_EFI_APPS_DIR) + "/key_echo.efi";
    if (!std::filesystem::exists(app)) return EFI_NOT_FOUND;
    Start(script);
    EFI_STATUS status = EFI_SUCCESS;
    EFI_HANDLE image = host::LoadImageFile(app, u"", &status);
    if (!image) return status;
    return host::StartImage(image);
  }
};

TEST_F(ImageSessionTest, TypedKeysCtrlCAndSnapshots) {
  ASSERT_EQ(Run("hi{Ctrl-C}{Snap}\n{Up}{Ctrl-Q}{SnapAttr}{Esc}"), EFI_SUCCESS);
  EXPECT_EQ(console->ScreenUtf8(),
            "key echo: type, Esc ends\n"
            "> hi[break]<ctrl C>\n"
            "> <scan 1><ctrl Q>\n"
            "bye\n");
  ASSERT_EQ(console->Snapshots().size(), 2u);
  EXPECT_EQ(console->Snapshots()[0], "key echo: type, Esc ends\n> hi[break]<ctrl C>\n");
  // Digits line up with the cells: the first eight are 0x1e, the other sixteen 0x07. The rows
  // below are wholly 0x07 and so print no f and b lines.
  EXPECT_EQ(console->Snapshots()[1],
            "| key echo: type, Esc ends\n"
            "f eeeeeeee7777777777777777\n"
            "b 111111110000000000000000\n"
            "| > hi[break]<ctrl C>\n"
            "| > <scan 1><ctrl Q>\n");
}

}  // namespace
}  // namespace consoletest
