// File-protocol helpers over a host folder published as a volume, and over a
// file whose information cannot be read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "host/storage/storage.h"
#include "tests/common/text.h"
#include "tests/utility/library_fixture.h"
#include "uefi/uefi.h"
#include "utility/file.h"
#include "utility/pool.h"

namespace {

namespace fs = std::filesystem;

// The nine helpers are the shell protocol's members as they stand (this does
// not compile otherwise); the fallback table closes with RawFileClose.
[[maybe_unused]] constexpr struct {
  // The initialiser goes by position, so the helpers must be listed in the order of these members.
  // A helper whose signature differs from its member's type stops the build.
  EFI_SHELL_GET_FILE_INFO GetFileInfo;
  EFI_SHELL_SET_FILE_INFO SetFileInfo;
  EFI_SHELL_READ_FILE ReadFile;
  EFI_SHELL_WRITE_FILE WriteFile;
  EFI_SHELL_DELETE_FILE DeleteFile;
  EFI_SHELL_GET_FILE_POSITION GetFilePosition;
  EFI_SHELL_SET_FILE_POSITION SetFilePosition;
  EFI_SHELL_FLUSH_FILE FlushFile;
  EFI_SHELL_GET_FILE_SIZE GetFileSize;
  EFI_SHELL_CLOSE_FILE CloseFile;
} ShellMembers = {GetFileInfo,     SetFileInfo,     ReadFile,  WriteFile,   DeleteFile,
                  GetFilePosition, SetFilePosition, FlushFile, GetFileSize, RawFileClose};

using test_text::TakeTextOrNone;

// A volume over a fresh folder:  \hello.txt ("hello"), \a\b\, \a\c.txt, \one\only.txt
class FileTest : public LibraryFixture {
 protected:
  // The base class is set up first and torn down last, so the volume and its files are used only
  // in between. If an assertion here fails, the test body is skipped but TearDown still runs.
  void SetUp() override {
    LibraryFixture::SetUp();
    // The process id and the test's name keep tests that run at the same time in separate folders.
    folder_ = fs::temp_directory_path() /
              ("file_test_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder left by an earlier run under the same name would add entries and upset the
    // directory listings.
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "a" / "b");
    fs::create_directories(folder_ / "one");
    std::ofstream(folder_ / "hello.txt") << "hello";
    std::ofstream(folder_ / "a" / "c.txt") << "c";
    std::ofstream(folder_ / "one" / "only.txt") << "1";
    EFI_HANDLE volume = host::AddVolume(folder_.string());
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *fileSystem = nullptr;
    ASSERT_EQ(LibBootServices->HandleProtocol(volume, &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID,
                                              reinterpret_cast<VOID **>(&fileSystem)),
              EFI_SUCCESS);
    ASSERT_EQ(fileSystem->OpenVolume(fileSystem, &root_), EFI_SUCCESS);
  }

  // Files are closed before the root, and the folder is removed only when nothing is open in it
  // any more. The root may still be null if SetUp stopped early.
  void TearDown() override {
    for (EFI_FILE_PROTOCOL *file : open_) file->Close(file);
    if (root_ != nullptr) root_->Close(root_);
    LibraryFixture::TearDown();
    fs::remove_all(folder_);
  }

  // The handle is recorded and closed in TearDown, so a test must not close or delete it, or it
  // would be closed twice; OpenOwned is for that. EXPECT is used because a fatal ASSERT cannot
  // stand in a function that returns a value.
  EFI_FILE_PROTOCOL *Open(const CHAR16 *name, UINT64 mode = EFI_FILE_MODE_READ) {
    EFI_FILE_PROTOCOL *file = nullptr;
    EXPECT_EQ(root_->Open(root_, &file, name, mode, 0), EFI_SUCCESS);
    if (file != nullptr) open_.push_back(file);
    return file;
  }
  // Opened and handed over: the test closes or deletes it.
  EFI_FILE_PROTOCOL *OpenOwned(const CHAR16 *name, UINT64 mode) {
    EFI_FILE_PROTOCOL *file = nullptr;
    EXPECT_EQ(root_->Open(root_, &file, name, mode, 0), EFI_SUCCESS);
    return file;
  }

  fs::path folder_;
  EFI_FILE_PROTOCOL *root_ = nullptr;
  std::vector<EFI_FILE_PROTOCOL *> open_;
};

TEST_F(FileTest, InformationSizeAndDirectoryTest) {
  EFI_FILE_PROTOCOL *hello = Open(u"hello.txt");
  // The information comes in a pool buffer that belongs to the caller, hence the release below.
  EFI_FILE_INFO *info = GetFileInfo(hello);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->FileSize, 5u);
  EXPECT_EQ(std::u16string(info->FileName), u"hello.txt");
  EXPECT_EQ(info->Attribute & EFI_FILE_DIRECTORY, 0u);
  PoolRelease(info);

  UINT64 size = 0;
  EXPECT_EQ(GetFileSize(hello, &size), EFI_SUCCESS);
  EXPECT_EQ(size, 5u);
  // The answer is a status, not a flag: EFI_SUCCESS for a directory, EFI_NOT_FOUND for an ordinary
  // file. An unreadable file gives a third value, checked further down.
  EXPECT_EQ(RawFileIsDirectory(hello), EFI_NOT_FOUND);
  EXPECT_EQ(RawFileIsDirectory(Open(u"a")), EFI_SUCCESS);
  EXPECT_EQ(RawFileIsDirectory(root_), EFI_SUCCESS);
  EXPECT_EQ(GetFileInfo(nullptr), nullptr);
}

TEST_F(FileTest, ReadWritePositionAndFlush) {
  EFI_FILE_PROTOCOL *file = Open(u"new.bin", EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE);
  UINTN size = 6;
  EXPECT_EQ(WriteFile(file, &size, "abcdef"), EFI_SUCCESS);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(FlushFile(file), EFI_SUCCESS);
  UINT64 position = 0;
  EXPECT_EQ(GetFilePosition(file, &position), EFI_SUCCESS);
  EXPECT_EQ(position, 6u);
  // Writing left the position at 6. From 2 there are four bytes left, so a read that asks for 8
  // succeeds and lowers size to 4.
  EXPECT_EQ(SetFilePosition(file, 2), EFI_SUCCESS);
  char buffer[8] = {};
  size = sizeof buffer;
  EXPECT_EQ(ReadFile(file, &size, buffer), EFI_SUCCESS);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(std::string(buffer, size), "cdef");
  EXPECT_EQ(GetFilePosition(file, nullptr), EFI_INVALID_PARAMETER);
  std::ifstream written(folder_ / "new.bin");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "abcdef");
}

TEST_F(FileTest, ResizeWritesTheNewSizeThroughSetInfo) {
  // Opened for writing, since a resize changes the file. The new size is checked through the
  // protocol and on the host, so a size changed only in memory would show.
  EFI_FILE_PROTOCOL *hello = Open(u"hello.txt", EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE);
  EXPECT_EQ(RawFileResize(hello, 2), EFI_SUCCESS);
  UINT64 size = 0;
  EXPECT_EQ(GetFileSize(hello, &size), EFI_SUCCESS);
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(fs::file_size(folder_ / "hello.txt"), 2u);
}

TEST_F(FileTest, DeleteRemovesAndCloses) {
  // DeleteFile closes the handle as well as removing the file, so it must not be on the list that
  // TearDown closes.
  EFI_FILE_PROTOCOL *file = OpenOwned(u"a\\c.txt", EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(DeleteFile(file), EFI_SUCCESS);
  EXPECT_FALSE(fs::exists(folder_ / "a" / "c.txt"));
  EFI_FILE_PROTOCOL *closed = OpenOwned(u"hello.txt", EFI_FILE_MODE_READ);
  EXPECT_EQ(RawFileClose(closed), EFI_SUCCESS);
}

// Every name a walk from DirReadFirst over DirReadNext meets.
std::multiset<std::u16string> WalkDirectory(EFI_FILE_PROTOCOL *dir) {
  // A multiset, so that an entry delivered twice is not hidden.
  std::multiset<std::u16string> names;
  EFI_FILE_INFO *info = nullptr;
  EXPECT_EQ(DirReadFirst(dir, &info), EFI_SUCCESS);
  BOOLEAN noMore = FALSE;
  // The name is taken before DirReadNext, which puts the next entry into the same buffer. Once
  // noMore is set that buffer has been freed, so the loop must end without looking into info
  // again. The guard stops a walk that never reports its end.
  for (int guard = 0; info != nullptr && !noMore && guard < 100; ++guard) {
    names.insert(info->FileName);
    EXPECT_EQ(DirReadNext(dir, info, &noMore), EFI_SUCCESS);
  }
  EXPECT_TRUE(noMore);  // and the buffer is gone: the leak check sees otherwise
  return names;
}

TEST_F(FileTest, DirectoryWalksSeeEveryEntryOnceAndFreeTheBuffer) {
  EFI_FILE_PROTOCOL *a = Open(u"a");
  // The walk passes "." and ".." on as ordinary entries, and callers have to skip them themselves.
  // The root's listing below has neither.
  EXPECT_EQ(WalkDirectory(a), (std::multiset<std::u16string>{u".", u"..", u"b", u"c.txt"}));
  // DirReadFirst rewinds.
  EXPECT_EQ(WalkDirectory(a), (std::multiset<std::u16string>{u".", u"..", u"b", u"c.txt"}));
  EXPECT_EQ(WalkDirectory(root_), (std::multiset<std::u16string>{u"a", u"hello.txt", u"one"}));
}

TEST_F(FileTest, DirectoryWithOneEntry) {
  fs::create_directories(folder_ / "single");
  std::ofstream(folder_ / "single" / "x") << "x";
  // The root has no "." and "..": make a directory whose listing is one name.
  EFI_HANDLE volume = host::AddVolume((folder_ / "single").string());
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *fileSystem = nullptr;
  ASSERT_EQ(LibBootServices->HandleProtocol(volume, &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID,
                                            reinterpret_cast<VOID **>(&fileSystem)),
            EFI_SUCCESS);
  EFI_FILE_PROTOCOL *single = nullptr;
  ASSERT_EQ(fileSystem->OpenVolume(fileSystem, &single), EFI_SUCCESS);
  // Opened without the fixture's Open, so it is added by hand to be closed in TearDown.
  open_.push_back(single);

  EFI_FILE_INFO *info = nullptr;
  ASSERT_EQ(DirReadFirst(single, &info), EFI_SUCCESS);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(std::u16string(info->FileName), u"x");
  BOOLEAN noMore = FALSE;
  // The first entry is also the last, so this call already reports the end and frees info;
  // releasing it here would free it twice.
  EXPECT_EQ(DirReadNext(single, info, &noMore), EFI_SUCCESS);
  EXPECT_TRUE(noMore);
}

TEST_F(FileTest, DirReadFirstOnAFileLeavesInfoAlone) {
  // A made-up address that is only compared, never followed. It shows that a refused call does not
  // write to the caller's pointer, not even a null.
  EFI_FILE_INFO *sentinel = reinterpret_cast<EFI_FILE_INFO *>(0x1234);
  EFI_FILE_INFO *info = sentinel;
  EXPECT_EQ(DirReadFirst(Open(u"hello.txt"), &info), EFI_NOT_FOUND);
  EXPECT_EQ(info, sentinel);
  EXPECT_EQ(DirReadFirst(root_, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(DirReadFirst(nullptr, &info), EFI_INVALID_PARAMETER);
}

TEST_F(FileTest, FullPathsOfDirectoriesEndWithASeparator) {
  struct Case {
    // Inside the loop below, c.Open is this name, while the Open called with it is the fixture's
    // method.
    const CHAR16 *Open;  // nullptr: the root itself
    std::u16string Expected;
  } const cases[] = {
      {nullptr, u"\\"},
      {u"a", u"\\a\\"},
      {u"a\\b", u"\\a\\b\\"},
      {u"one", u"\\one\\"},
  };
  for (const Case &c : cases) {
    CHAR16 *name = nullptr;
    EXPECT_EQ(RawFileFullPath(c.Open ? Open(c.Open) : root_, &name), EFI_SUCCESS);
    EXPECT_EQ(TakeTextOrNone(name), c.Expected);
  }
  CHAR16 *name = reinterpret_cast<CHAR16 *>(0x1);
  EXPECT_EQ(RawFileFullPath(nullptr, &name), EFI_INVALID_PARAMETER);
}

TEST_F(FileTest, FullPathWithoutMemoryFailsAndLeaksNothing) {
  EFI_FILE_PROTOCOL *b = Open(u"a\\b");
  // Every allocation of the walk in turn, until one run gets through.
  for (unsigned n = 1; n < 50; ++n) {
    // Request number n fails. A failure at any point must leave name null; the first n beyond the
    // number of requests lets the call through and ends the test.
    host::FailAllocationAfter(n);
    CHAR16 *name = nullptr;
    EFI_STATUS status = RawFileFullPath(b, &name);
    // Switched off before the result is looked at, because on the run that succeeds the count has
    // not been used up and could hit a later allocation.
    host::FailAllocationAfter(0);
    if (status == EFI_SUCCESS) {
      EXPECT_EQ(TakeTextOrNone(name), u"\\a\\b\\");
      return;
    }
    EXPECT_EQ(name, nullptr) << n;
  }
  // Reached only if 49 runs all failed, which would mean a call that fails for some other reason
  // or one that needs far more memory than expected.
  FAIL() << "never got through";
}

class PrependTest : public LibraryFixture {};

TEST_F(PrependTest, PutsThePrefixInFrontAndGrowsTheBuffer) {
  // A null string with size 0 is a valid start: the first call allocates the buffer. The size
  // counts bytes of the buffer, not characters of the text.
  CHAR16 *text = nullptr;
  UINTN size = 0;
  ASSERT_NE(WStrPrependGrow(&text, &size, u"\\"), nullptr);
  EXPECT_EQ(std::u16string(text), u"\\");
  EXPECT_EQ(size, 8u);  // grows by 2 x 4 bytes
  ASSERT_NE(WStrPrependGrow(&text, &size, u"b"), nullptr);
  EXPECT_EQ(size, 8u);  // "b\" with its NUL fits
  ASSERT_NE(WStrPrependGrow(&text, &size, u"\\a\\"), nullptr);
  EXPECT_EQ(std::u16string(text), u"\\a\\b\\");
  // The joined text needs 6 characters with its NUL, 12 bytes, which is more than 8. The buffer
  // grows by twice the prefix's own size with NUL, 2 * 8 = 16, to 24.
  EXPECT_EQ(size, 8u + 2 * 8);
  // A null prefix is no error: the same buffer comes back unchanged.
  EXPECT_EQ(WStrPrependGrow(&text, &size, nullptr), text);
  EXPECT_EQ(std::u16string(text), u"\\a\\b\\");

  // The prefix alone takes 58 bytes against the 24 available, so the call has to allocate and
  // meets the failure.
  host::FailAllocationAfter(1);
  EXPECT_EQ(WStrPrependGrow(&text, &size, u"a long prefix that needs room"), nullptr);
  // A caller must not keep its own copy of the old pointer across this call, and has nothing left
  // to release after a failure.
  EXPECT_EQ(text, nullptr);  // the old string went with the failure, not leaked
}

// --- A file whose GetInfo always fails, and which counts every call. ----------

struct FailingFile {
  // Must stay the first member: the callbacks receive a pointer to it and cast that back to the
  // whole FailingFile.
  EFI_FILE_PROTOCOL Protocol;
  int Calls;
};
FailingFile *Failing(EFI_FILE_PROTOCOL *This) { return reinterpret_cast<FailingFile *>(This); }
// Counts the call and fails without touching the size or the buffer.
EFI_STATUS EFIAPI FailingGetInfo(EFI_FILE_PROTOCOL *This, const EFI_GUID *, UINTN *, VOID *) {
  ++Failing(This)->Calls;
  return EFI_DEVICE_ERROR;
}
EFI_STATUS EFIAPI CountingGetPosition(EFI_FILE_PROTOCOL *This, UINT64 *) {
  ++Failing(This)->Calls;
  return EFI_SUCCESS;
}

TEST(FileHelpers, UnreadableInformationGivesEachHelpersOwnStatus) {
  // All other members of the protocol stay null, so a helper that went on to read, write or close
  // after the failure would crash the test.
  FailingFile file = {};
  file.Protocol.GetInfo = FailingGetInfo;
  file.Protocol.GetPosition = CountingGetPosition;
  UINT64 size = 99;
  EXPECT_EQ(GetFileInfo(&file.Protocol), nullptr);
  EXPECT_EQ(GetFileSize(&file.Protocol, &size), EFI_DEVICE_ERROR);
  // The caller's value survives a failed query.
  EXPECT_EQ(size, 99u);
  EXPECT_EQ(RawFileResize(&file.Protocol, 0), EFI_DEVICE_ERROR);
  // The device error is not passed on here: this helper and DirReadFirst, which also needs a
  // directory, both answer EFI_INVALID_PARAMETER.
  EXPECT_EQ(RawFileIsDirectory(&file.Protocol), EFI_INVALID_PARAMETER);
  EFI_FILE_INFO *info = nullptr;
  EXPECT_EQ(DirReadFirst(&file.Protocol, &info), EFI_INVALID_PARAMETER);
  // Five helpers, five calls: each asked for the information once and gave up at the first error
  // without a retry.
  EXPECT_EQ(file.Calls, 5);

  // A NULL position is refused before the file is called.
  EXPECT_EQ(GetFilePosition(&file.Protocol, nullptr), EFI_INVALID_PARAMETER);
  // CountingGetPosition would have made this 6.
  EXPECT_EQ(file.Calls, 5);
}

TEST(FileHelpers, NullHandlesAreRefused) {
  UINTN size = 0;
  // A valid place for the result, so the refusals below that use it can only come from the null
  // handle.
  UINT64 position = 0;
  EXPECT_EQ(ReadFile(nullptr, &size, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(WriteFile(nullptr, &size, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(SetFileInfo(nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(DeleteFile(nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(RawFileClose(nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(SetFilePosition(nullptr, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(GetFilePosition(nullptr, &position), EFI_INVALID_PARAMETER);
  EXPECT_EQ(FlushFile(nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(GetFileSize(nullptr, &position), EFI_INVALID_PARAMETER);
}

}  // namespace
