// Binding to the shell protocols and the file wrappers over a shell handle.
#include "tests/support/shell_fixture.h"

namespace support_test {
namespace {

class BindingTest : public ShellFixture {
 protected:
  // Reads from the host side, so what the wrappers wrote is checked without using them. A missing
  // file reads as empty text.
  std::string HostFile(const std::string &name) {
    std::ifstream in(Folder / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

// The binding is already in place when the body starts. Addresses are compared, so an equal copy
// of the protocols would not pass.
TEST_F(BindingTest, BindsTheImagesOwnInstancesAndTakesFileOperationsFromTheShell) {
  EXPECT_EQ(ShellBinding.Shell, &State->Shell);
  EXPECT_EQ(ShellBinding.Parameters, &State->Parameters);
  EXPECT_EQ(ShellBinding.FileOps.ReadFile, State->Shell.ReadFile);
  EXPECT_EQ(ShellBinding.FileOps.CloseFile, State->Shell.CloseFile);
  EXPECT_EQ(ShellBinding.FileOps.GetFileSize, State->Shell.GetFileSize);
}

TEST_F(BindingTest, FindsTheShellProtocolAnywhereWhenTheImageHasNone) {
  StandInState other;
  FillStandIn(other.Shell);
  // This image gets the parameters but no shell protocol, so the shell has to come from another
  // handle.
  EFI_HANDLE image = host::InstallProtocols(nullptr, {{&EFI_SHELL_PARAMETERS_PROTOCOL_GUID, &other.Parameters}});
  // The fixture's shell protocol is on its own image handle, found by LocateProtocol.
  LibImageHandle = image;
  // Once LibImageHandle points to the new image, the parameters must come from that image while
  // the shell stays the fixture's.
  EXPECT_EQ(ShellSupportEnsureBound(), EFI_SUCCESS);
  EXPECT_EQ(ShellBinding.Parameters, &other.Parameters);
  EXPECT_EQ(ShellBinding.Shell, &State->Shell);
  // The binding points into the local variable other, so it is cleared before that goes out of
  // scope, and the library then gets the fixture's image back.
  EXPECT_EQ(ShellSupportTeardown(image, host::SystemTable()), EFI_SUCCESS);
  LibImageHandle = ImageHandle;
}

TEST_F(BindingTest, WithoutAParametersInstanceTheBindingFails) {
  // An arbitrary protocol, installed so that the image handle exists but carries no parameters.
  static constexpr EFI_GUID unrelated = {0x1234, 0x5678, 0x9abc, {1, 2, 3, 4, 5, 6, 7, 8}};
  int marker = 0;
  EFI_HANDLE image = host::InstallProtocols(nullptr, {{&unrelated, &marker}});
  LibImageHandle = image;
  // The fixture's own image does have parameters, but they belong to that image: unlike the shell
  // protocol they are not taken from another handle.
  EXPECT_EQ(ShellSupportEnsureBound(), EFI_NOT_FOUND);
  EXPECT_EQ(ShellBinding.Parameters, nullptr);
  // Teardown succeeds even though the bind before it failed.
  EXPECT_EQ(ShellSupportTeardown(image, host::SystemTable()), EFI_SUCCESS);
  LibImageHandle = ImageHandle;
}

TEST_F(BindingTest, TeardownClearsTheBindingAndTheWrappersThenRefuse) {
  EXPECT_EQ(ShellSupportTeardown(ImageHandle, host::SystemTable()), EFI_SUCCESS);
  EXPECT_EQ(ShellBinding.Shell, nullptr);
  EXPECT_EQ(ShellBinding.Parameters, nullptr);
  SHELL_FILE_HANDLE handle = nullptr;
  // With no shell bound, the open is refused before any handle is given out.
  EXPECT_EQ(ShellHandleOpen(u"fs0:\\a", &handle, EFI_FILE_MODE_READ, 0), EFI_UNSUPPORTED);
  // A teardown is not final: the same image can be bound again, which also leaves the test as it
  // began.
  ASSERT_EQ(ShellSupportEnsureBound(), EFI_SUCCESS);
}

TEST_F(BindingTest, HandleGuardClosesThroughTheShellOnEveryExit) {
  WriteHostFile("a.txt", "a");
  {
    // Receive hands out the address for an open to fill, and the guard owns what arrives there.
    ShellHandleGuard handle;
    ASSERT_EQ(ShellHandleOpen(u"fs0:\\a.txt", handle.Receive(), EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
    EXPECT_EQ(State->OpenHandles, 1);
    // Filled again, the guard closes what it held first.
    ASSERT_EQ(ShellHandleOpen(u"fs0:\\a.txt", handle.Receive(), EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
    // Still 1 and not 2, because Receive closed the first handle before the second open stored its
    // own.
    EXPECT_EQ(State->OpenHandles, 1);
    // A file object goes the same way.
    ShellHandleGuard nul;
    ASSERT_EQ(ShellHandleOpen(u"NUL", nul.Receive(), EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0), EFI_SUCCESS);
    // handle and nul are both held at this point; leaving the block must bring the count back to
    // 0.
    EXPECT_EQ(State->OpenHandles, 2);
  }
  EXPECT_EQ(State->OpenHandles, 0);

  SHELL_FILE_HANDLE kept = nullptr;
  {
    ShellHandleGuard handle;
    ASSERT_EQ(ShellHandleOpen(u"fs0:\\a.txt", handle.Receive(), EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
    // Release passes ownership to kept. The emptied guard closes nothing at the end of the block,
    // so the count stays 1 until the explicit close.
    kept = handle.Release();
    EXPECT_FALSE(handle);
  }
  EXPECT_EQ(State->OpenHandles, 1);
  EXPECT_EQ(ShellHandleClose(&kept), EFI_SUCCESS);

  // Close tells the close's status, once.
  ShellHandleGuard closing;
  ASSERT_EQ(ShellHandleOpen(u"fs0:\\a.txt", closing.Receive(), EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
  EXPECT_EQ(closing.Close(), EFI_SUCCESS);
  EXPECT_FALSE(closing);
  EXPECT_EQ(State->OpenHandles, 0);
  // An empty guard has nothing to close and reports success, so callers may repeat the call.
  EXPECT_EQ(closing.Close(), EFI_SUCCESS);
}

TEST_F(BindingTest, ReadWriteSeekAndSizeGoThroughTheTable) {
  WriteHostFile("data.bin", "hello world");
  SHELL_FILE_HANDLE handle = nullptr;
  ASSERT_EQ(ShellHandleOpen(u"fs0:\\data.bin", &handle, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0), EFI_SUCCESS);
  UINT64 size = 0;
  EXPECT_EQ(ShellHandleSizeGet(handle, &size), EFI_SUCCESS);
  EXPECT_EQ(size, 11u);
  // Offset 6 skips "hello " and leaves five bytes up to the end of the file.
  EXPECT_EQ(ShellHandleSeek(handle, 6), EFI_SUCCESS);
  char buffer[16] = {};
  // The size goes both ways: in, the room of 16 bytes; out, the 5 bytes read.
  UINTN n = sizeof(buffer);
  EXPECT_EQ(ShellHandleRead(handle, &n, buffer), EFI_SUCCESS);
  EXPECT_EQ(std::string(buffer, n), "world");
  EXPECT_EQ(ShellHandleSeek(handle, 0), EFI_SUCCESS);
  n = 5;
  // Overwrites the first five bytes in place; the file is not truncated, so " world" survives.
  EXPECT_EQ(ShellHandleWrite(handle, &n, "HELLO"), EFI_SUCCESS);
  EFI_FILE_INFO *info = ShellHandleInfoGet(handle);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->FileSize, 11u);
  // The info comes from the pool and belongs to the caller.
  PoolRelease(info);
  SHELL_FILE_HANDLE copy = handle;
  EXPECT_EQ(ShellHandleClose(&copy), EFI_SUCCESS);
  EXPECT_EQ(copy, handle) << "close leaves the caller's variable alone";
  EXPECT_EQ(HostFile("data.bin"), "HELLO world");
}

TEST_F(BindingTest, OpenRefusesANullNameWithoutTouchingTheHandle) {
  // NulFile serves as a marker: a failing open that stored anything, even null, would change it.
  SHELL_FILE_HANDLE handle = &NulFile;
  EXPECT_EQ(ShellHandleOpen(nullptr, &handle, EFI_FILE_MODE_READ, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(handle, &NulFile);
  EXPECT_EQ(ShellHandleOpen(u"fs0:\\missing", &handle, EFI_FILE_MODE_READ, 0), EFI_NOT_FOUND);
  EXPECT_EQ(handle, &NulFile);
}

TEST_F(BindingTest, CreateWithTheDirectoryAttributeMakesADirectory) {
  SHELL_FILE_HANDLE handle = nullptr;
  // With create, the directory attribute decides what kind of entry is made. It is not written
  // through the file info afterwards, hence the count of 0 below.
  ASSERT_EQ(ShellHandleOpen(u"fs0:\\sub", &handle, EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE,
                            EFI_FILE_DIRECTORY),
            EFI_SUCCESS);
  EXPECT_EQ(ShellHandleClose(&handle), EFI_SUCCESS);
  EXPECT_TRUE(std::filesystem::is_directory(Folder / "sub"));
  EXPECT_EQ(State->SetFileInfoCalls, 0);

  // The parent directory already exists here, and the new handle is the caller's to close.
  ASSERT_EQ(ShellHandleNewDir(u"fs0:\\sub\\deeper", &handle), EFI_SUCCESS);
  EXPECT_EQ(ShellHandleClose(&handle), EFI_SUCCESS);
  EXPECT_TRUE(std::filesystem::is_directory(Folder / "sub" / "deeper"));
}

TEST_F(BindingTest, CreateWritesTheAttributesButNotForNul) {
  // UEFI accepts create only together with read and write.
  constexpr UINT64 createRw = EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
  SHELL_FILE_HANDLE handle = nullptr;
  ASSERT_EQ(ShellHandleOpen(u"fs0:\\new.txt", &handle, createRw, EFI_FILE_ARCHIVE), EFI_SUCCESS);
  EXPECT_EQ(State->SetFileInfoCalls, 1);
  EXPECT_EQ(State->LastAttributeSet, EFI_FILE_ARCHIVE);
  EXPECT_EQ(ShellHandleClose(&handle), EFI_SUCCESS);
  EXPECT_TRUE(std::filesystem::exists(Folder / "new.txt"));

  ASSERT_EQ(ShellHandleOpen(u"NUL", &handle, createRw, EFI_FILE_ARCHIVE), EFI_SUCCESS);
  // NUL opens the library's own file object instead of a shell file. It has no attributes to
  // store, so the count stays at 1.
  EXPECT_EQ(handle, &NulFile);
  EXPECT_EQ(State->SetFileInfoCalls, 1);
  EXPECT_EQ(ShellHandleClose(&handle), EFI_SUCCESS);

  // Without create nothing is written either.
  ASSERT_EQ(ShellHandleOpen(u"fs0:\\new.txt", &handle, EFI_FILE_MODE_READ, EFI_FILE_ARCHIVE), EFI_SUCCESS);
  EXPECT_EQ(State->SetFileInfoCalls, 1);
  EXPECT_EQ(ShellHandleClose(&handle), EFI_SUCCESS);
}

TEST_F(BindingTest, AFailedAttributeWriteClosesTheNewHandleAndReportsTheError) {
  constexpr UINT64 createRw = EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
  State->SetFileInfoResult = EFI_ACCESS_DENIED;
  // A marker that is neither null nor a shell handle, so a store on the error path would show.
  SHELL_FILE_HANDLE handle = &StdOutFile;
  // The file opens first and its attributes are written after that, so this failure comes when a
  // handle already exists and has to be given back.
  EXPECT_EQ(ShellHandleOpen(u"fs0:\\a.txt", &handle, createRw, EFI_FILE_READ_ONLY), EFI_ACCESS_DENIED);
  EXPECT_EQ(handle, &StdOutFile) << "no handle is handed out";
  EXPECT_EQ(State->OpenHandles, 0) << "the new handle was closed";

  // Info that cannot be read: an error when attributes were asked for, else the open stands.
  State->SetFileInfoResult = EFI_SUCCESS;
  State->GetFileInfoFails = true;
  EXPECT_EQ(ShellHandleOpen(u"fs0:\\b.txt", &handle, createRw, EFI_FILE_READ_ONLY), EFI_DEVICE_ERROR);
  EXPECT_EQ(State->OpenHandles, 0);
  ASSERT_EQ(ShellHandleOpen(u"fs0:\\c.txt", &handle, createRw, 0), EFI_SUCCESS);
  EXPECT_EQ(State->OpenHandles, 1);
  EXPECT_EQ(ShellHandleClose(&handle), EFI_SUCCESS);
}

TEST_F(BindingTest, DeleteRemovesTheFileAndClosesTheHandle) {
  WriteHostFile("gone.txt", "x");
  SHELL_FILE_HANDLE handle = nullptr;
  ASSERT_EQ(ShellHandleOpen(u"fs0:\\gone.txt", &handle, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0), EFI_SUCCESS);
  // No close follows: deleting a file in UEFI also closes its handle.
  EXPECT_EQ(ShellHandleDelete(&handle), EFI_SUCCESS);
  EXPECT_FALSE(std::filesystem::exists(Folder / "gone.txt"));
}

TEST_F(BindingTest, OpenByDevicePathGoesThroughTheFilePathText) {
  WriteHostFile("dp.txt", "dp");
  EFI_DEVICE_PATH_PROTOCOL *path = State->VolumePath;
  EFI_HANDLE device = VolumeHandle;
  SHELL_FILE_HANDLE handle = nullptr;
  // FilePathText is still unset, so the shell has no name for the path and the open cannot go on.
  EXPECT_EQ(ShellHandleOpenByDevicePath(&path, &device, &handle, EFI_FILE_MODE_READ, 0), EFI_INVALID_PARAMETER)
      << "no text for the path";
  State->FilePathText = u"fs0:\\dp.txt";
  ASSERT_EQ(ShellHandleOpenByDevicePath(&path, &device, &handle, EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
  // Both are passed by address but must come back unchanged after a successful open.
  EXPECT_EQ(path, State->VolumePath);
  EXPECT_EQ(device, VolumeHandle);
  EXPECT_EQ(ShellHandleClose(&handle), EFI_SUCCESS);
  EXPECT_EQ(ShellHandleOpenByDevicePath(nullptr, &device, &handle, EFI_FILE_MODE_READ, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ShellHandleOpenByDevicePath(&path, nullptr, &handle, EFI_FILE_MODE_READ, 0), EFI_INVALID_PARAMETER);
}

}  // namespace
}  // namespace support_test
