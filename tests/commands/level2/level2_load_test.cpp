// load with the built test applications: an application is refused and
// unloaded, a boot-service driver is started and its full address shown.

#include <filesystem>
#include <regex>
#include <string>

#include "commands/level2/level2.h"
#include "tests/commands/level2/level2_files_fixture.h"
#include "utility/device_path.h"

namespace level2_files_test {
namespace {

// These tests run CommandLoad on real image files copied into the folder of fs0:, next to a text
// file that merely has the .efi extension. SetUp loads a further image as Parent and puts its
// handle in LibImageHandle, so the images under test become its children. TearDown gives the old
// handle back before Parent is unloaded.
class Level2LoadTest : public Level2FilesFixture {
 protected:
  void SetUp() override {
    // The base comes first because it provides Folder and the boot services used below.
    Level2FilesFixture::SetUp();
    for (const char *app : {"probe", "test_driver"})
      std::filesystem::copy_file(std::filesystem::path(SHELL_EFI_APPS_DIR) / (std::string(app) + ".efi"),
                                 Folder / (std::string(app) + ".efi"));
    Write("fs0", "text.efi", "not an image");
    // Images are loaded as children of an image, as the shell is one.
    EFI_STATUS status = EFI_SUCCESS;
    Parent = host::LoadImageFile(std::string(SHELL_EFI_APPS_DIR) + "/minimal.efi", u"", &status);
    ASSERT_NE(Parent, nullptr) << status;
    ASSERT_EQ(LibBootServices->InstallProtocolInterface(&Parent, &EFI_SHELL_PARAMETERS_PROTOCOL_GUID,
                                                        EFI_NATIVE_INTERFACE, &Parameters),
              EFI_SUCCESS);
    SavedImageHandle = LibImageHandle;
    LibImageHandle = Parent;
  }
  void TearDown() override {
    LibImageHandle = SavedImageHandle;
    // TearDown also runs after a failed assertion in SetUp, so Parent may still be null. The
    // protocol comes off before the image that carries it is unloaded.
    if (Parent != nullptr)
      LibBootServices->UninstallProtocolInterface(Parent, &EFI_SHELL_PARAMETERS_PROTOCOL_GUID, &Parameters);
    if (Parent != nullptr) LibBootServices->UnloadImage(Parent);
    Level2FilesFixture::TearDown();
  }

  EFI_HANDLE Parent = nullptr;
  EFI_HANDLE SavedImageHandle = nullptr;
};

// The address differs from run to run, so the pattern accepts any run of upper-case hex digits and
// fixes all the other text.
const std::regex LoadedLine("Image 'fs0:\\\\test_driver\\.efi' loaded at [0-9A-F]+ - Success\r\n");

TEST_F(Level2LoadTest, StartsADriverAndShowsItsFullAddress) {
  EXPECT_EQ(Run(CommandLoad, {u"load", u"-nc", u"fs0:\\test_driver.efi"}), SHELL_SUCCESS);
  std::string out = Out();
  EXPECT_TRUE(std::regex_match(out, LoadedLine)) << out;
  // The host places images above 4 GiB: all of the address is printed.
  std::string address = out.substr(out.find(" at ") + 4, out.find(" - ") - out.find(" at ") - 4);
  // A value above 0xFFFFFFFF needs more than 32 bits, so an address cut to its lower half would
  // fail here.
  EXPECT_GT(std::stoull(address, nullptr, 16), 0xFFFFFFFFull) << address;
}

TEST_F(Level2LoadTest, RefusesAnApplicationAndGoesOnWithTheNextFile) {
  // The refused application decides the status, although the driver after it loads successfully.
  EXPECT_EQ(Run(CommandLoad, {u"load", u"fs0:\\probe.efi", u"fs0:\\test_driver.efi"}), SHELL_DEVICE_ERROR);
  std::string out = Out();
  const std::string refused = "Image 'fs0:\\probe.efi' is not a driver.\r\n";
  ASSERT_EQ(out.substr(0, refused.size()), refused) << out;
  EXPECT_TRUE(std::regex_match(out.substr(refused.size()), LoadedLine)) << out;
}

TEST_F(Level2LoadTest, ReportsFilesThatAreNoImagesOrMissing) {
  EXPECT_EQ(Run(CommandLoad, {u"load", u"fs0:\\text.efi"}), SHELL_DEVICE_ERROR);
  EXPECT_EQ(Out(), "Image 'fs0:\\text.efi' is not an image.\r\n");
  EXPECT_EQ(Run(CommandLoad, {u"load", u"fs0:\\nosuch.efi", u"fs0:\\test_driver.efi"}), SHELL_NOT_FOUND);
  // The 45 characters reach just to the carriage return of the first message. The driver's line
  // follows with its varying address.
  EXPECT_EQ(Out().substr(0, 45), "Error. File 'fs0:\\nosuch.efi' was not found.\r");
  EXPECT_EQ(Run(CommandLoad, {u"load"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out(), "Error. Too few arguments specified.\r\n");
}

}  // namespace
}  // namespace level2_files_test
