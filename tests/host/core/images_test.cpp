// Images: the probe test application (a real x64 PE built in the tree) run
// through LoadImage/StartImage, Exit, ResetSystem, nested fresh copies, and
// files that are not valid images.

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "host/storage/storage.h"
#include "tests/host/core/core_fixture.h"

namespace {

using coretest::AppPath;
using coretest::CoreTest;

// Opens in binary mode so the bytes arrive unchanged. A file that cannot be opened gives an empty
// vector, not an error, which is why the buffer test asserts on the result before it goes on.
std::vector<UINT8> ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<UINT8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Walks the nodes of a device path by their own length fields and returns the total in bytes, the
// closing 4-byte end node included. The path must have that end node, as nothing else stops the
// walk.
size_t DevicePathBytes(const UINT8 *p) {
  size_t size = 0;
  for (;;) {
    const UINT8 *node = p + size;
    // The length is little-endian in bytes 2 and 3, so 0x26 0x00 is 38. It is added before the
    // type is tested, so the end node is counted as well.
    size += node[2] | (node[3] << 8);
    if (node[0] == END_DEVICE_PATH_TYPE && node[1] == END_ENTIRE_DEVICE_PATH_SUBTYPE) return size;
  }
}

// Fixture for tests that run the probe: the base class starts the machine, and the sink collects
// the probe's console output for comparison.
class Images : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    InstallSink();
  }
  // Loads a new copy of the probe and starts it. If the load fails, the test is marked as failed
  // and the load status is returned; otherwise the result is whatever StartImage gives. The
  // options begin with the program's own name, as a shell command line does.
  EFI_STATUS Run(const std::u16string &options, std::u16string *exitData = nullptr) {
    // Preset to an error so that a load that returns null without writing a status cannot look
    // like a success.
    EFI_STATUS status = EFI_ABORTED;
    EFI_HANDLE image = host::LoadImageFile(AppPath("probe"), options, &status);
    EXPECT_NE(image, nullptr) << "status " << std::hex << status;
    if (!image) return status;
    return host::StartImage(image, exitData);
  }
};

TEST_F(Images, PrintsReadsItsLoadOptionsAndReturnsItsStatus) {
  // A plain 7 has the high bit clear, so it is a status that is not an error. The next run uses
  // the word error, where 14 comes back with the high bit set, which is EFI_NOT_FOUND.
  EXPECT_EQ(Run(u"probe.efi options print hello return 7"), 7u);
  EXPECT_EQ(sink.Utf8(), "options=probe.efi options print hello return 7\nhello\n");
  EXPECT_EQ(Run(u"probe.efi error 14"), EFI_NOT_FOUND);
  EXPECT_EQ(Run(u""), EFI_SUCCESS);  // no options at all
}

// Checks the loaded image protocol field by field on an image that is loaded but not started, so
// nothing the probe does can have changed the fields.
TEST_F(Images, LoadedImageDescribesTheImage) {
  EFI_STATUS status;
  EFI_HANDLE image = host::LoadImageFile(AppPath("probe"), u"probe.efi x", &status);
  ASSERT_NE(image, nullptr);
  void *interface = nullptr;
  ASSERT_EQ(bs->HandleProtocol(image, &EFI_LOADED_IMAGE_PROTOCOL_GUID, &interface), EFI_SUCCESS);
  auto *loaded = static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(interface);
  EXPECT_EQ(loaded->Revision, EFI_LOADED_IMAGE_PROTOCOL_REVISION);
  EXPECT_EQ(loaded->SystemTable, host::SystemTable());
  EXPECT_EQ(loaded->ImageCodeType, EfiLoaderCode);
  EXPECT_EQ(loaded->ImageDataType, EfiLoaderData);
  EXPECT_NE(loaded->ImageBase, nullptr);
  EXPECT_GE(loaded->ImageSize, 0x1000u);
  // The size is in bytes and counts the terminator: 11 characters and a null make 12 CHAR16, or 24
  // bytes.
  EXPECT_EQ(loaded->LoadOptionsSize, sizeof(u"probe.efi x"));
  EXPECT_EQ(std::u16string(static_cast<CHAR16 *>(loaded->LoadOptions)), u"probe.efi x");
  ASSERT_NE(loaded->FilePath, nullptr);
  EXPECT_EQ(loaded->FilePath->Type, MEDIA_DEVICE_PATH);
  EXPECT_EQ(loaded->FilePath->SubType, MEDIA_FILEPATH_DP);
  // The path text of a file node follows its 4-byte header of type, subtype and length.
  EXPECT_EQ(std::u16string(reinterpret_cast<CHAR16 *>(reinterpret_cast<UINT8 *>(loaded->FilePath) + 4)),
            u"\\probe.efi");
  void *devicePath = nullptr;
  EXPECT_EQ(bs->HandleProtocol(loaded->DeviceHandle, &EFI_DEVICE_PATH_PROTOCOL_GUID, &devicePath), EFI_SUCCESS);
  EXPECT_EQ(bs->HandleProtocol(image, &EFI_LOADED_IMAGE_DEVICE_PATH_PROTOCOL_GUID, &devicePath), EFI_SUCCESS);
  // Unloading an image that never started needs no Unload function.
  EXPECT_EQ(bs->UnloadImage(image), EFI_SUCCESS);
  EXPECT_FALSE(host::HandleIsValid(image));
  // The first unload destroyed the handle, so the same value is now refused as not being an image.
  EXPECT_EQ(bs->UnloadImage(image), EFI_INVALID_PARAMETER);
}

TEST_F(Images, ExitReturnsFromStartImageWithItsData) {
  std::u16string data;
  // Exit leaves the probe in the middle of its words: "print after" is never reached, the status 5
  // becomes the result of StartImage, and the exit data is handed over through the string.
  EXPECT_EQ(Run(u"probe.efi print before exit 5 print after", &data), 5u);
  EXPECT_EQ(sink.Utf8(), "before\n");
  EXPECT_EQ(data, u"bye");
}

TEST_F(Images, ApplicationIsUnloadedAfterItRuns) {
  EFI_HANDLE image = host::LoadImageFile(AppPath("probe"), u"probe.efi");
  ASSERT_NE(image, nullptr);
  // An application goes away when its entry point returns, even with success. Its handle is dead
  // from here on, so a caller must not use it after StartImage; compare the driver test below.
  EXPECT_EQ(host::StartImage(image), EFI_SUCCESS);
  EXPECT_FALSE(host::HandleIsValid(image));
  EXPECT_EQ(bs->StartImage(image, nullptr, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(Images, EachLoadIsAFreshCopyAndNestingWorks) {
  // The child is loaded from the parent's own device path and counts from 1
  // in its own globals; its Exit returns to the parent, not to the test.
  EXPECT_EQ(Run(u"probe.efi count count nest count exit 9"), EFI_SUCCESS);
  EXPECT_EQ(sink.Utf8(), "count=1\ncount=2\ncount=1\nchild=9\nexitdata=bye\n");
  sink.Text.clear();
  // A later load starts from 1 too, so nothing of the earlier copies' globals is carried over.
  EXPECT_EQ(Run(u"probe.efi count"), EFI_SUCCESS);
  EXPECT_EQ(sink.Utf8(), "count=1\n");
}

TEST_F(Images, ResetSystemEndsTheOutermostRun) {
  // The child prints b and resets with type 2, a shutdown, and status 7. That status comes out of
  // the outermost StartImage, past the parent, which would otherwise have printed a child= line.
  EXPECT_EQ(Run(u"probe.efi print a nest print b reset 2 7"), 7u);
  EXPECT_EQ(sink.Utf8(), "a\nb\n");  // neither the child nor the parent went on
  const host::ResetRecord &reset = host::LastReset();
  EXPECT_TRUE(reset.Happened);
  EXPECT_EQ(reset.Type, EfiResetShutdown);
  EXPECT_EQ(reset.Status, 7u);
  // Both copies are gone.
  UINTN n = 0;
  EFI_HANDLE *handles = nullptr;
  // Each loaded image carries this protocol on its handle, so finding no handle with it shows that
  // parent and child were both unloaded by the reset.
  EXPECT_EQ(bs->LocateHandleBuffer(ByProtocol, &EFI_LOADED_IMAGE_PROTOCOL_GUID, nullptr, &n, &handles),
            EFI_NOT_FOUND);
  // What the images held when the machine went down is not a leak of theirs.
  host::PlatformStop();
}

TEST_F(Images, TheImagesLeakShowsInTheAccounting) {
  // The image is unloaded when it ends, but its pool buffer is not freed with it. The count
  // therefore stays at 1 after the run, and PlatformStop returns the same number.
  EXPECT_EQ(Run(u"probe.efi leak"), EFI_SUCCESS);
  EXPECT_EQ(host::PoolAllocationsOutstanding(), 1u);
  EXPECT_EQ(host::PlatformStop(), 1u);
}

TEST_F(Images, OutOfMemoryInsideTheImage) {
  // The probe's first allocation is its copy of the options.
  host::FailAllocationAfter(1);
  // The countdown is set before the image is loaded, so this also relies on loading and starting
  // not using up a counted allocation. If loading did, Run would report a null image.
  EXPECT_EQ(Run(u"probe.efi print x"), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(sink.Utf8(), "");
}

TEST_F(Images, StallMovesTheVirtualClock) {
  const UINT64 before = host::ClockNow();
  EXPECT_EQ(Run(u"probe.efi stall 3000000"), EFI_SUCCESS);
  // Stall takes microseconds and the clock counts units of 100 ns, so 3,000,000 times 10 is
  // 30,000,000. The match can be exact because the clock is virtual and does not follow real time.
  EXPECT_EQ(host::ClockNow() - before, 30000000u);
  EXPECT_EQ(sink.Utf8(), "clock ok\n");
}

// Calls the LoadImage boot service itself, with the file already in memory, and then goes through
// the arguments it must refuse.
TEST_F(Images, LoadImageServiceFromBufferAndItsErrors) {
  std::vector<UINT8> file = ReadFile(AppPath("probe"));
  ASSERT_FALSE(file.empty());
  // This image is never started. It is here because LoadImage wants the handle of an existing
  // image as the parent.
  EFI_HANDLE parent = host::LoadImageFile(AppPath("probe"), u"");
  ASSERT_NE(parent, nullptr);
  EFI_HANDLE child = nullptr;
  ASSERT_EQ(bs->LoadImage(FALSE, parent, nullptr, file.data(), file.size(), &child), EFI_SUCCESS);
  // The address of the vector is a non-null pointer that is not a handle, so it tests the handle
  // check and not just a null check.
  EXPECT_EQ(bs->LoadImage(FALSE, &file, nullptr, file.data(), file.size(), &child), EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs->LoadImage(FALSE, parent, nullptr, file.data(), file.size(), nullptr), EFI_INVALID_PARAMETER);
  // With neither a buffer nor a device path there is no source to load from, which is reported as
  // not found and not as a bad parameter.
  EXPECT_EQ(bs->LoadImage(FALSE, parent, nullptr, nullptr, 0, &child), EFI_NOT_FOUND);
  // Text with no executable headers at all, which is a load error; a well-formed file for another
  // machine is EFI_UNSUPPORTED instead, as the next test shows.
  std::vector<UINT8> text(400, 'x');
  EXPECT_EQ(bs->LoadImage(FALSE, parent, nullptr, text.data(), text.size(), &child), EFI_LOAD_ERROR);
  // The variable held the handle from the first, successful load, so a null here shows that a
  // failed load clears the output.
  EXPECT_EQ(child, nullptr);
  // Exit normally does not come back to its caller. For a handle that is no image it returns an
  // error.
  EXPECT_EQ(bs->Exit(&file, EFI_SUCCESS, 0, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs->UnloadImage(parent), EFI_SUCCESS);
}

TEST_F(Images, WrongMachineOrSubsystemIsUnsupported) {
  std::vector<UINT8> file = ReadFile(AppPath("probe"));
  UINT32 pe;
  // The 32-bit value at offset 0x3C of the DOS header is the file offset of the PE signature; the
  // offsets below are counted from it.
  std::memcpy(&pe, &file[0x3C], 4);
  std::vector<UINT8> ia32 = file;
  // The machine field comes right after the 4-byte signature and is little-endian, so the low byte
  // is written first.
  ia32[pe + 4] = 0x4c;  // machine 0x014c
  ia32[pe + 5] = 0x01;
  EFI_STATUS status;
  EXPECT_EQ(host::LoadImageBuffer(ia32, u"x.efi", u"", &status), nullptr);
  EXPECT_EQ(status, EFI_UNSUPPORTED);
  // Starts again from the intact file, so that the subsystem is the one thing wrong in this case.
  std::vector<UINT8> windows = file;
  // The optional header starts 24 bytes after the signature's offset, 4 for the signature and 20
  // for the file header, and the subsystem is at 68 within it. Writing the low byte is enough, as
  // the high byte is zero for such small values.
  windows[pe + 24 + 68] = 3;  // console subsystem
  EXPECT_EQ(host::LoadImageBuffer(windows, u"x.efi", u"", &status), nullptr);
  EXPECT_EQ(status, EFI_UNSUPPORTED);
}

TEST_F(Images, CorruptFilesNeverCrash) {
  std::vector<UINT8> file = ReadFile(AppPath("probe"));
  // The truncation loop takes up to 1022 bytes from the front of the file, so the file must be
  // longer than that for the iterators to stay in range.
  ASSERT_GT(file.size(), 1024u);
  EFI_STATUS status;
  // Every header-sized truncation.
  for (size_t size = 0; size < 1024; size += 7) {
    std::vector<UINT8> cut(file.begin(), file.begin() + size);
    EFI_HANDLE h = host::LoadImageBuffer(cut, u"cut.efi", u"", &status);
    EXPECT_EQ(h, nullptr) << size;
    // Which of the two errors comes back depends on how much of the headers is left, so both are
    // accepted.
    EXPECT_TRUE(status == EFI_LOAD_ERROR || status == EFI_UNSUPPORTED) << size;
  }
  // Header fields pointing anywhere.
  UINT32 pe;
  std::memcpy(&pe, &file[0x3C], 4);
  // In order: the PE header offset, section count, optional header size, image size, headers size
  // and entry point, then address and size of the base relocation directory, then raw data offset
  // and raw size of the first section. The sum 24 + 240 is where the section table starts when the
  // optional header of a 64-bit image has all 16 directories.
  const size_t fields[] = {0x3C, pe + 6, pe + 20, pe + 24 + 56, pe + 24 + 60, pe + 24 + 16,
                           pe + 24 + 152, pe + 24 + 156, pe + 24 + 240 + 20, pe + 24 + 240 + 16};
  for (size_t at : fields)
    for (UINT32 value : {0xFFFFFFFFu, 0x7FFFFFF0u, 0x10000u, 0u}) {
      std::vector<UINT8> bad = file;
      // Four bytes are written at each place. Where the field has just two, as the section count
      // does, the neighbouring field changes with it.
      std::memcpy(&bad[at], &value, 4);
      EFI_HANDLE h = host::LoadImageBuffer(bad, u"bad.efi", u"", &status);
      // No status is expected here: it is enough that the loader returns. An image that does load
      // is unloaded without being started, since its contents may be damaged.
      if (h) bs->UnloadImage(h);  // some changes are harmless
    }
}

}  // namespace

namespace {

// An image on a volume, loaded by its device path through the simple file
// system (the way the shell starts applications), nesting from there too.
TEST_F(Images, LoadsThroughTheFileSystemOfAVolume) {
  namespace fs = std::filesystem;
  // The process id in the name keeps test processes that run at the same time out of each other's
  // folder.
  const fs::path folder = fs::temp_directory_path() / ("core-volume-" + std::to_string(getpid()));
  fs::create_directories(folder / "tools");
  // Overwriting lets the test run even when a folder from an earlier process with the same id is
  // still there.
  fs::copy_file(AppPath("probe"), folder / "tools" / "probe.efi", fs::copy_options::overwrite_existing);
  EFI_HANDLE volume = host::AddVolume(folder.string());
  ASSERT_NE(volume, nullptr);
  void *interface = nullptr;
  ASSERT_EQ(bs->HandleProtocol(volume, &EFI_DEVICE_PATH_PROTOCOL_GUID, &interface), EFI_SUCCESS);
  auto *devicePath = static_cast<const UINT8 *>(interface);
  // Copies the volume's path without its last 4 bytes, the end node, so that a file node can be
  // appended and the path closed again.
  std::vector<UINT8> path(devicePath, devicePath + DevicePathBytes(devicePath) - 4);
  const std::u16string name = u"\\tools\\probe.efi";
  // A 4-byte header plus the name with its terminator: 16 characters and a null are 34 bytes, so
  // the node is 38 bytes long. The high length byte is written as a plain 0 below, so a longer
  // name must keep the node under 256 bytes.
  const UINT16 nodeLength = static_cast<UINT16>(4 + (name.size() + 1) * 2);
  path.insert(path.end(), {MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, static_cast<UINT8>(nodeLength), 0});
  const UINT8 *chars = reinterpret_cast<const UINT8 *>(name.c_str());
  path.insert(path.end(), chars, chars + (name.size() + 1) * 2);
  path.insert(path.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});

  EFI_HANDLE parent = host::LoadImageFile(AppPath("probe"), u"");
  ASSERT_NE(parent, nullptr);
  EFI_HANDLE image = nullptr;
  // With no buffer given, the device path is the source. The loader has to match its front part to
  // the volume and open the rest as a file there.
  ASSERT_EQ(bs->LoadImage(FALSE, parent, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(path.data()), nullptr, 0,
                          &image), EFI_SUCCESS);
  ASSERT_EQ(bs->HandleProtocol(image, &EFI_LOADED_IMAGE_PROTOCOL_GUID, &interface), EFI_SUCCESS);
  auto *loaded = static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(interface);
  EXPECT_EQ(loaded->DeviceHandle, volume);
  EXPECT_EQ(loaded->ParentHandle, parent);
  // LoadImage has no parameter for options, so they are set in the protocol before the start. The
  // array is static, so it outlives the image that points to it.
  static const char16_t kOptions[] = u"probe.efi count nest count return 3";
  loaded->LoadOptions = const_cast<char16_t *>(kOptions);
  loaded->LoadOptionsSize = sizeof kOptions;
  EXPECT_EQ(host::StartImage(image), EFI_SUCCESS);
  // The child receives "count return 3" and has its own counter. It returns instead of calling
  // Exit, so there is no exitdata line as in the earlier nesting test.
  EXPECT_EQ(sink.Utf8(), "count=1\ncount=1\nchild=3\n");

  // A missing file and a path to no volume.
  path[path.size() - 8] = u'x';
  // The end node takes the last 4 bytes and the name's terminator the 2 before it, so size - 8 is
  // the last letter of the name. The path now asks for probe.efx, which is not on the volume.
  EXPECT_EQ(bs->LoadImage(FALSE, parent, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(path.data()), nullptr, 0,
                          &image), EFI_NOT_FOUND);
  // Keeps just the file node and the end node, 38 + 4 bytes, so nothing in the path names a
  // volume.
  std::vector<UINT8> nowhere(path.begin() + (path.size() - 4 - nodeLength), path.end());
  EXPECT_EQ(bs->LoadImage(FALSE, parent, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(nowhere.data()), nullptr, 0,
                          &image), EFI_NOT_FOUND);
  bs->UnloadImage(parent);
  fs::remove_all(folder);
}

}  // namespace

namespace {

// What HostUnload returns. The driver test changes it between calls to let the driver first refuse
// and then accept its unloading.
EFI_STATUS gUnloadAnswer = EFI_SUCCESS;
int gUnloadCalls = 0;
// Takes the place of a driver's own Unload function. It has the EFIAPI calling convention because
// it is called through the protocol's function pointer.
EFI_STATUS EFIAPI HostUnload(EFI_HANDLE) {
  ++gUnloadCalls;
  return gUnloadAnswer;
}

// The probe with its subsystem changed to a boot-service driver: a driver that
// starts successfully stays resident until UnloadImage, which needs its Unload.
TEST_F(Images, DriversStayResidentUntilTheirUnloadAgrees) {
  std::vector<UINT8> file = ReadFile(AppPath("probe"));
  UINT32 pe;
  std::memcpy(&pe, &file[0x3C], 4);
  // The same subsystem byte as in the test for unsupported images, here set to 11, the
  // boot-service driver. The file is otherwise the unchanged probe.
  file[pe + 24 + 68] = 11;
  EFI_STATUS status;
  EFI_HANDLE driver = host::LoadImageBuffer(file, u"driver.efi", u"driver.efi print loaded", &status);
  ASSERT_NE(driver, nullptr) << status;
  void *interface = nullptr;
  ASSERT_EQ(bs->HandleProtocol(driver, &EFI_LOADED_IMAGE_PROTOCOL_GUID, &interface), EFI_SUCCESS);
  auto *loaded = static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(interface);
  // The memory types follow the subsystem: an application gets the loader types, a driver the
  // boot-services ones.
  EXPECT_EQ(loaded->ImageCodeType, EfiBootServicesCode);
  EXPECT_EQ(loaded->ImageDataType, EfiBootServicesData);
  ASSERT_EQ(host::StartImage(driver), EFI_SUCCESS);
  EXPECT_EQ(sink.Utf8(), "loaded\n");
  ASSERT_TRUE(host::HandleIsValid(driver));
  EXPECT_EQ(bs->StartImage(driver, nullptr, nullptr), EFI_INVALID_PARAMETER);  // started already
  EXPECT_EQ(bs->UnloadImage(driver), EFI_UNSUPPORTED);                        // no Unload
  // Cleared after the refused unload above, when no Unload was set, so the count covers just the
  // two calls that reach HostUnload.
  gUnloadCalls = 0;
  loaded->Unload = HostUnload;
  gUnloadAnswer = EFI_ACCESS_DENIED;
  // The driver's own status is passed on, and a refusal leaves the image and its handle as they
  // were, so the unload can be tried again.
  EXPECT_EQ(bs->UnloadImage(driver), EFI_ACCESS_DENIED);
  EXPECT_TRUE(host::HandleIsValid(driver));
  gUnloadAnswer = EFI_SUCCESS;
  EXPECT_EQ(bs->UnloadImage(driver), EFI_SUCCESS);
  EXPECT_EQ(gUnloadCalls, 2);
  EXPECT_FALSE(host::HandleIsValid(driver));

  // A driver that fails is unloaded at once.
  EFI_HANDLE failing = host::LoadImageBuffer(file, u"driver.efi", u"driver.efi error 3", &status);
  ASSERT_NE(failing, nullptr);
  // The buffer still has the driver subsystem, so it is the error status that gets this image
  // unloaded. The word error with 3 gives EFI_UNSUPPORTED, which here comes from the probe and not
  // from the loader.
  EXPECT_EQ(host::StartImage(failing), EFI_UNSUPPORTED);
  EXPECT_FALSE(host::HandleIsValid(failing));
}

}  // namespace
