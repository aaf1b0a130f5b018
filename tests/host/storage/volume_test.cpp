// Folder volumes through the simple file system and file protocols, on a small
// fixture folder made by the test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/platform.h"
#include "host/storage/storage.h"
#include "host/text/text.h"
#include "tests/common/text.h"

namespace fs = std::filesystem;

namespace {

using test_text::Utf8;

// Drives folder volumes through the UEFI file, file system and block protocols and compares each
// result with what the host file system holds. The fixture builds a fresh folder tree and starts
// the platform; a test then mounts the tree with the options it needs and works through the
// returned root handle. Handles opened through the helpers go on one shared list, which TearDown
// closes before it stops the platform and removes the tree. Host-side helpers read and write files
// behind the volume's back, so a wrong status and a wrong effect on disk both show.
constexpr UINT64 kRead = EFI_FILE_MODE_READ;
constexpr UINT64 kReadWrite = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
// Create goes together with read and write, as UEFI requires; the open table shows that read with
// create alone is an invalid parameter.
constexpr UINT64 kCreate = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE;
constexpr time_t kFixtureTime = 1704164645;  // 2024-01-02 03:04:05 UTC

// Writes straight to the host, past the volume, and replaces what the file held. The stream closes
// on return, so the data is there for the next call.
void WriteFile(const fs::path &path, const std::string &data) {
  std::ofstream out(path, std::ios::binary);
  out << data;
}

// A file that cannot be opened reads as an empty string, so a match with non-empty text also
// proves that the file exists.
std::string ReadHostFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// root/
//   a.txt "hello"        Docs/readme.md "read me"   Docs/sub/ (empty)
//   empty/               ro.txt (no write permission)
//   link_in -> Docs      link_out -> a folder outside the volume
//   fifo (a named pipe: never shown)
class VolumeTest : public ::testing::Test {
 protected:
  // Builds the tree before the platform starts and leaves mounting to each test, because the
  // volume options differ between tests.
  void SetUp() override {
    Base = fs::path(::testing::TempDir()) /
           ("volume_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what an interrupted run may have left; otherwise making the links and the pipe again
    // would meet existing names.
    fs::remove_all(Base);
    Root = Base / "root";
    // Outside lies next to Root, so a path that climbs out with ".." or goes through link_out
    // would reach real files there.
    Outside = Base / "outside";
    fs::create_directories(Root / "Docs" / "sub");
    fs::create_directories(Root / "empty");
    fs::create_directories(Outside);
    WriteFile(Root / "a.txt", "hello");
    WriteFile(Root / "Docs" / "readme.md", "read me");
    WriteFile(Root / "ro.txt", "locked");
    WriteFile(Outside / "secret", "secret");
    // The write permission goes only after the content is written, since WriteFile needs it.
    fs::permissions(Root / "ro.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::create_directory_symlink(Root / "Docs", Root / "link_in");
    fs::create_directory_symlink(Outside, Root / "link_out");
    mkfifo((Root / "fifo").c_str(), 0644);
    // The time is set after a.txt is written, because the write itself would move it to the
    // present.
    struct utimbuf times = {kFixtureTime, kFixtureTime};
    utime((Root / "a.txt").c_str(), &times);
    host::PlatformStart();
  }

  // Handles are closed while the platform that gave them out still runs. The clean-up calls take
  // an error code, so a ro.txt that a test has moved or removed does not throw here.
  void TearDown() override {
    CloseAll();
    EXPECT_EQ(host::PlatformStop(), 0u);
    std::error_code error;
    fs::permissions(Root / "ro.txt", fs::perms::owner_all, error);
    fs::remove_all(Base, error);
  }

  // Adds Root as a new volume, fetches its file system protocol and opens the root directory. The
  // root handle goes on the Opened list, so callers need not close it. The checks are EXPECTs
  // because ASSERT cannot be used in a function that returns a value.
  EFI_FILE_PROTOCOL *Mount(host::VolumeOptions options = {}) {
    EFI_HANDLE handle = host::AddVolume(Root.string(), options);
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *sfs = nullptr;
    EXPECT_EQ(host::BootServices()->HandleProtocol(handle, &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID,
                                                   reinterpret_cast<void **>(&sfs)),
              EFI_SUCCESS);
    EFI_FILE_PROTOCOL *root = nullptr;
    EXPECT_EQ(sfs->OpenVolume(sfs, &root), EFI_SUCCESS);
    Opened.push_back(root);
    return root;
  }

  // Clears the output first, so a caller can check that a refused open left no handle behind. Only
  // a handle that was really opened goes on the list for TearDown.
  EFI_STATUS Open(EFI_FILE_PROTOCOL *from, const char16_t *name, UINT64 mode, EFI_FILE_PROTOCOL **out,
                  UINT64 attributes = 0) {
    *out = nullptr;
    EFI_STATUS status = from->Open(from, out, name, mode, attributes);
    if (!EFI_ERROR(status)) Opened.push_back(*out);
    return status;
  }

  // For opens the test depends on. A failure is recorded but does not stop the test, and the
  // caller then gets a null handle.
  EFI_FILE_PROTOCOL *MustOpen(EFI_FILE_PROTOCOL *from, const char16_t *name, UINT64 mode, UINT64 attributes = 0) {
    EFI_FILE_PROTOCOL *file = nullptr;
    EXPECT_EQ(Open(from, name, mode, &file, attributes), EFI_SUCCESS) << Utf8(name);
    return file;
  }

  // Close (and Delete) through the handle list, so TearDown closes the rest.
  EFI_STATUS Close(EFI_FILE_PROTOCOL *file) {
    // The handle leaves the list before it is closed; if it stayed there, CloseAll would close it
    // a second time.
    Opened.erase(std::remove(Opened.begin(), Opened.end(), file), Opened.end());
    return file->Close(file);
  }
  EFI_STATUS Delete(EFI_FILE_PROTOCOL *file) {
    // UEFI's Delete closes the handle even when it returns a warning, so the handle leaves the
    // list whatever the outcome.
    Opened.erase(std::remove(Opened.begin(), Opened.end(), file), Opened.end());
    return file->Delete(file);
  }
  // Closes in the order of opening. The mounted root comes first, so files opened below it have to
  // outlive its handle.
  void CloseAll() {
    for (EFI_FILE_PROTOCOL *file : Opened) file->Close(file);
    Opened.clear();
  }

  // Asks twice: a size of 0 with no buffer brings back the needed size, and the second call fills
  // a buffer of just that length. The exact length matters, because SetInfo sends the vector's
  // size along as the buffer size.
  std::vector<UINT8> Info(EFI_FILE_PROTOCOL *file, const EFI_GUID &type = EFI_FILE_INFO_ID) {
    UINTN size = 0;
    EXPECT_EQ(file->GetInfo(file, &type, &size, nullptr), EFI_BUFFER_TOO_SMALL);
    std::vector<UINT8> buffer(size);
    EXPECT_EQ(file->GetInfo(file, &type, &size, buffer.data()), EFI_SUCCESS);
    return buffer;
  }
  // The pointer looks into the vector's own storage, so it is valid only until the vector is
  // resized or destroyed.
  static EFI_FILE_INFO *AsInfo(std::vector<UINT8> &bytes) { return reinterpret_cast<EFI_FILE_INFO *>(bytes.data()); }

  // The info record with a new name, as mv builds it.
  static std::vector<UINT8> Renamed(std::vector<UINT8> info, const std::u16string &name) {
    // Cuts the record back to its fixed part, which drops the old name. The record came in by
    // value, so the caller's copy keeps its name and can serve for further renames.
    info.resize(SIZE_OF_EFI_FILE_INFO);
    const UINT8 *chars = reinterpret_cast<const UINT8 *>(name.c_str());
    // The terminator is copied too: "b.txt" is 5 characters, so (5 + 1) * 2 = 12 bytes follow the
    // fixed part.
    info.insert(info.end(), chars, chars + (name.size() + 1) * 2);
    // Set last, once the new length is known, since a Size that disagrees with the buffer is
    // refused with EFI_BAD_BUFFER_SIZE.
    AsInfo(info)->Size = info.size();
    return info;
  }
  // Passes the vector's real length, independent of the Size field inside, so a test can make the
  // two disagree on purpose.
  EFI_STATUS SetInfo(EFI_FILE_PROTOCOL *file, std::vector<UINT8> &info) {
    return file->SetInfo(file, &EFI_FILE_INFO_ID, info.size(), info.data());
  }

  struct Entry {
    std::string Name;
    UINT64 Attribute;
    UINT64 Size;
  };
  // Rewinds first, so a handle that was read before still gives the full listing. Each read
  // returns one record, and a successful read of size 0 marks the end.
  std::vector<Entry> List(EFI_FILE_PROTOCOL *dir) {
    std::vector<Entry> entries;
    EXPECT_EQ(dir->SetPosition(dir, 0), EFI_SUCCESS);
    for (;;) {
      // 512 bytes hold the 80-byte fixed part and 216 characters of name, plenty for the fixture's
      // names, so no size probe is needed.
      std::vector<UINT8> buffer(512);
      UINTN size = buffer.size();
      EXPECT_EQ(dir->Read(dir, &size, buffer.data()), EFI_SUCCESS);
      if (size == 0) break;
      EFI_FILE_INFO *info = AsInfo(buffer);
      entries.push_back({Utf8(info->FileName), info->Attribute, info->FileSize});
    }
    return entries;
  }
  static std::vector<std::string> Names(const std::vector<Entry> &entries) {
    std::vector<std::string> names;
    for (const Entry &entry : entries) names.push_back(entry.Name);
    return names;
  }

  // Base holds both other folders, so removing it removes everything the fixture made on the host.
  fs::path Base, Root, Outside;
  // The open handles that TearDown still has to close. Close and Delete take entries out, and
  // CloseAll empties it.
  std::vector<EFI_FILE_PROTOCOL *> Opened;
};

TEST_F(VolumeTest, OpenResolvesNamesWithinTheVolumeOnly) {
  EFI_FILE_PROTOCOL *root = Mount();
  // A second starting point, one level down, which lets the table tell relative names from
  // absolute ones.
  EFI_FILE_PROTOCOL *docs = MustOpen(root, u"docs", kRead);
  // Several refused names do exist on the host: "..\root\a.txt" would lead back to the real a.txt,
  // and link_in\readme.md to the real readme.md. Their EFI_NOT_FOUND therefore comes from the
  // volume's own rules. Among the accepted ones, "docs\.\sub\..\readme.md" drops "." and cancels
  // sub against "..", which leaves docs\readme.md.
  struct Case {
    EFI_FILE_PROTOCOL *From;
    const char16_t *Name;
    UINT64 Mode;
    UINT64 Attributes;
    EFI_STATUS Expected;
  } cases[] = {
      {root, u"a.txt", kRead, 0, EFI_SUCCESS},
      {root, u"A.TXT", kReadWrite, 0, EFI_SUCCESS},  // names without case
      {root, u"\\DOCS\\README.MD", kRead, 0, EFI_SUCCESS},
      {docs, u"readme.md", kRead, 0, EFI_SUCCESS},   // relative to the handle
      {docs, u"\\a.txt", kRead, 0, EFI_SUCCESS},     // absolute from the root
      {docs, u"..\\a.txt", kRead, 0, EFI_SUCCESS},
      {root, u"docs\\.\\sub\\..\\readme.md", kRead, 0, EFI_SUCCESS},
      {root, u"a.txt.", kRead, 0, EFI_SUCCESS},       // trailing dots dropped, as on FAT
      {root, u"", kRead, 0, EFI_SUCCESS},
      {root, u"nosuch", kRead, 0, EFI_NOT_FOUND},
      {root, u"a.txt\\x", kRead, 0, EFI_NOT_FOUND},   // a file is no directory
      {root, u"nosuch\\x", kCreate, 0, EFI_NOT_FOUND},
      {root, u"..", kRead, 0, EFI_NOT_FOUND},         // nothing above the root
      {root, u"..\\root\\a.txt", kRead, 0, EFI_NOT_FOUND},
      {docs, u"..\\..\\a.txt", kRead, 0, EFI_NOT_FOUND},
      {root, u"link_out", kRead, 0, EFI_NOT_FOUND},   // a link leading out of the folder
      {root, u"link_out\\secret", kRead, 0, EFI_NOT_FOUND},
      {root, u"link_in\\readme.md", kRead, 0, EFI_NOT_FOUND},  // no link is followed, not even one inside
      {root, u"fifo", kRead, 0, EFI_NOT_FOUND},       // special files are not shown
      {root, u"fifo", kCreate, 0, EFI_ACCESS_DENIED},  // ... and cannot be made over
      {root, u"ro.txt", kRead, 0, EFI_SUCCESS},
      {root, u"ro.txt", kReadWrite, 0, EFI_ACCESS_DENIED},
      {root, u"ro.txt", kCreate, 0, EFI_ACCESS_DENIED},
      {root, u"a.txt", EFI_FILE_MODE_WRITE, 0, EFI_INVALID_PARAMETER},
      {root, u"a.txt", EFI_FILE_MODE_READ | EFI_FILE_MODE_CREATE, 0, EFI_INVALID_PARAMETER},
      {root, u"new.txt", kCreate, 0x40, EFI_INVALID_PARAMETER},
      {root, u"bad:name", kCreate, 0, EFI_INVALID_PARAMETER},
      {root, u"bad*name", kCreate, 0, EFI_INVALID_PARAMETER},
      {root, u"bad/name", kCreate, 0, EFI_INVALID_PARAMETER},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Utf8(c.Name) + (c.From == docs ? " from Docs" : " from the root"));
    EFI_FILE_PROTOCOL *file = nullptr;
    EXPECT_EQ(Open(c.From, c.Name, c.Mode, &file, c.Attributes), c.Expected);
    if (c.Expected != EFI_SUCCESS) {
      // The helper set the pointer to null beforehand, so this shows that a failed open hands out
      // nothing.
      EXPECT_EQ(file, nullptr);
    }
  }
  // Creating "nosuch\x" must not make the missing parent directory on the way.
  EXPECT_FALSE(fs::exists(Root / "nosuch"));
  EXPECT_FALSE(fs::exists(Outside / "x"));

  // Bad arguments.
  EFI_FILE_PROTOCOL *file = nullptr;
  // These calls go to the protocol directly, since the Open helper writes through the output
  // pointer before it calls the volume.
  EXPECT_EQ(root->Open(root, nullptr, u"a.txt", kRead, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(root->Open(root, &file, nullptr, kRead, 0), EFI_INVALID_PARAMETER);
  // The copy holds the same function pointers as the real handle and differs by its address, so
  // the volume has to check which handle it was given.
  EFI_FILE_PROTOCOL forged = *root;
  EXPECT_EQ(forged.Open(&forged, &file, u"a.txt", kRead, 0), EFI_INVALID_PARAMETER);
}

TEST_F(VolumeTest, OpenedFileKeepsItsStoredName) {
  EFI_FILE_PROTOCOL *root = Mount();
  // Asked in capitals, while the host stores it in lower case: the info must give the host's
  // spelling, not the caller's.
  EFI_FILE_PROTOCOL *file = MustOpen(root, u"DOCS\\README.MD", kRead);
  std::vector<UINT8> info = Info(file);
  EXPECT_EQ(Utf8(AsInfo(info)->FileName), "readme.md");
  std::vector<UINT8> rootInfo = Info(root);
  EXPECT_EQ(Utf8(AsInfo(rootInfo)->FileName), "");
  EXPECT_EQ(AsInfo(rootInfo)->Attribute & EFI_FILE_DIRECTORY, EFI_FILE_DIRECTORY);
}

TEST_F(VolumeTest, DirectoryReadsListOneEntryPerCall) {
  EFI_FILE_PROTOCOL *root = Mount();
  // The order is by character code, not by alphabet: the capital D of "Docs" sorts before the
  // small letters.
  std::vector<Entry> top = List(root);
  // Sorted, no "." or ".." at the root, no link and nothing special.
  EXPECT_EQ(Names(top), (std::vector<std::string>{"Docs", "a.txt", "empty", "ro.txt"}));
  for (const Entry &entry : top) {
    SCOPED_TRACE(entry.Name);
    bool dir = entry.Name == "Docs" || entry.Name == "empty";
    EXPECT_EQ(entry.Attribute & EFI_FILE_DIRECTORY, dir ? EFI_FILE_DIRECTORY : 0);
    EXPECT_EQ(entry.Attribute & EFI_FILE_ARCHIVE, dir ? 0 : EFI_FILE_ARCHIVE);
    EXPECT_EQ(entry.Attribute & EFI_FILE_READ_ONLY, entry.Name == "ro.txt" ? EFI_FILE_READ_ONLY : 0);
  }
  // Index 1 is a.txt by the order checked above, and "hello" has 5 bytes.
  EXPECT_EQ(top[1].Size, 5u);

  EFI_FILE_PROTOCOL *docs = MustOpen(root, u"Docs", kRead);
  std::vector<Entry> inner = List(docs);
  EXPECT_EQ(Names(inner), (std::vector<std::string>{".", "..", "readme.md", "sub"}));
  EXPECT_EQ(inner[0].Attribute & EFI_FILE_DIRECTORY, EFI_FILE_DIRECTORY);
  EXPECT_EQ(inner[1].Attribute & EFI_FILE_DIRECTORY, EFI_FILE_DIRECTORY);
  // An empty directory below the root still lists its two dot entries.
  EXPECT_EQ(Names(List(MustOpen(docs, u"sub", kRead))), (std::vector<std::string>{".", ".."}));

  // A buffer too small gets the size it needs, and the entry is not skipped.
  ASSERT_EQ(docs->SetPosition(docs, 0), EFI_SUCCESS);
  // Smaller than even the fixed part of a record, so not the shortest name could fit.
  UINTN size = 10;
  std::vector<UINT8> buffer(512);
  EXPECT_EQ(docs->Read(docs, &size, buffer.data()), EFI_BUFFER_TOO_SMALL);
  // The first entry is ".", one character and its terminator: 80 + 2 * 2 = 84 bytes. The next read
  // passes this very size, so the reported size must also be enough.
  EXPECT_EQ(size, SIZE_OF_EFI_FILE_INFO + 2 * sizeof(CHAR16));
  EXPECT_EQ(docs->Read(docs, &size, buffer.data()), EFI_SUCCESS);
  EXPECT_EQ(Utf8(AsInfo(buffer)->FileName), ".");
  size = 0;
  EXPECT_EQ(docs->Read(docs, &size, nullptr), EFI_BUFFER_TOO_SMALL);  // the usual size probe
  size = 5;
  // A null buffer is accepted as a probe with size 0; with a size of 5 it claims room that is not
  // there and is a bad argument.
  EXPECT_EQ(docs->Read(docs, &size, nullptr), EFI_INVALID_PARAMETER);

  // Directories have no byte position; only a rewind.
  UINT64 position = 0;
  EXPECT_EQ(docs->GetPosition(docs, &position), EFI_UNSUPPORTED);
  EXPECT_EQ(docs->SetPosition(docs, 1), EFI_UNSUPPORTED);
  size = 3;
  // This handle was opened for reading, yet the answer is not EFI_ACCESS_DENIED: being a directory
  // is judged before the access mode.
  EXPECT_EQ(docs->Write(docs, &size, "abc"), EFI_UNSUPPORTED);
}

TEST_F(VolumeTest, ReadWriteAndPositions) {
  EFI_FILE_PROTOCOL *root = Mount();
  EFI_FILE_PROTOCOL *file = MustOpen(root, u"a.txt", kReadWrite);
  char buffer[16] = {};
  UINTN size = sizeof(buffer);
  // The size is both input and output: 16 bytes are asked for and 5 come back. That is why it is
  // set again before each call.
  EXPECT_EQ(file->Read(file, &size, buffer), EFI_SUCCESS);
  EXPECT_EQ(std::string(buffer, size), "hello");
  size = sizeof(buffer);
  EXPECT_EQ(file->Read(file, &size, buffer), EFI_SUCCESS);  // at the end: nothing more
  EXPECT_EQ(size, 0u);

  // In UEFI all bits set means the end of the file, not a byte offset, so the position reads back
  // as 5.
  EXPECT_EQ(file->SetPosition(file, 0xFFFFFFFFFFFFFFFFull), EFI_SUCCESS);
  UINT64 position = 0;
  EXPECT_EQ(file->GetPosition(file, &position), EFI_SUCCESS);
  EXPECT_EQ(position, 5u);
  size = 6;
  EXPECT_EQ(file->Write(file, &size, " world"), EFI_SUCCESS);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(file->Flush(file), EFI_SUCCESS);
  // Read through a separate host stream, so the appended bytes must have reached the host file and
  // not just the handle.
  EXPECT_EQ(ReadHostFile(Root / "a.txt"), "hello world");

  // Past the end: reading fails, writing fills the gap with zeros.
  EXPECT_EQ(file->SetPosition(file, 20), EFI_SUCCESS);
  size = 4;
  EXPECT_EQ(file->Read(file, &size, buffer), EFI_DEVICE_ERROR);
  size = 1;
  EXPECT_EQ(file->Write(file, &size, "!"), EFI_SUCCESS);
  EXPECT_EQ(ReadHostFile(Root / "a.txt"), std::string("hello world") + std::string(9, '\0') + "!");
  EXPECT_EQ(file->GetPosition(file, nullptr), EFI_INVALID_PARAMETER);

  // A handle opened for reading may not write or flush.
  EFI_FILE_PROTOCOL *reader = MustOpen(root, u"a.txt", kRead);
  size = 1;
  EXPECT_EQ(reader->Write(reader, &size, "x"), EFI_ACCESS_DENIED);
  EXPECT_EQ(reader->Flush(reader), EFI_ACCESS_DENIED);
}

TEST_F(VolumeTest, CreateFilesAndDirectories) {
  EFI_FILE_PROTOCOL *root = Mount();
  // The new directory's handle is then used as the starting point for the file created in it.
  EFI_FILE_PROTOCOL *dir = MustOpen(root, u"NewDir", kCreate, EFI_FILE_DIRECTORY);
  EXPECT_TRUE(fs::is_directory(Root / "NewDir"));
  EFI_FILE_PROTOCOL *file = MustOpen(dir, u"Note.TXT", kCreate, EFI_FILE_HIDDEN);
  EXPECT_TRUE(fs::is_regular_file(Root / "NewDir" / "Note.TXT"));  // stored as given
  UINTN size = 2;
  EXPECT_EQ(file->Write(file, &size, "hi"), EFI_SUCCESS);
  std::vector<UINT8> info = Info(file);
  // Only the hidden bit was asked for; the archive bit is added to a new file by the volume.
  EXPECT_EQ(AsInfo(info)->Attribute, EFI_FILE_HIDDEN | EFI_FILE_ARCHIVE);
  EXPECT_EQ(AsInfo(info)->FileSize, 2u);

  // Create on a name that exists opens it, whatever its case.
  EFI_FILE_PROTOCOL *again = MustOpen(root, u"newdir\\note.txt", kCreate);
  info = Info(again);
  EXPECT_EQ(Utf8(AsInfo(info)->FileName), "Note.TXT");
  EXPECT_EQ(AsInfo(info)->FileSize, 2u);

  // A file created read-only is writable through the handle that made it.
  EFI_FILE_PROTOCOL *locked = MustOpen(root, u"locked.txt", kCreate, EFI_FILE_READ_ONLY);
  size = 3;
  EXPECT_EQ(locked->Write(locked, &size, "abc"), EFI_SUCCESS);
  EFI_FILE_PROTOCOL *refused = nullptr;
  // The read-only attribute binds later opens, even while the handle that made the file is still
  // open for writing.
  EXPECT_EQ(Open(root, u"locked.txt", kReadWrite, &refused), EFI_ACCESS_DENIED);
  EXPECT_EQ(ReadHostFile(Root / "locked.txt"), "abc");
}

TEST_F(VolumeTest, DeleteClosesTheHandleAndRefusesWhatItCannotRemove) {
  EFI_FILE_PROTOCOL *root = Mount();
  // The rows run in order on one tree. Docs must fail to go in the third row, or the fourth would
  // find no readme.md in it.
  struct Case {
    const char16_t *Name;
    UINT64 Mode;
    EFI_STATUS Expected;
    fs::path Host;
    bool Remains;
  } cases[] = {
      {u"a.txt", kReadWrite, EFI_SUCCESS, Root / "a.txt", false},
      {u"empty", kReadWrite, EFI_SUCCESS, Root / "empty", false},
      {u"Docs", kReadWrite, EFI_WARN_DELETE_FAILURE, Root / "Docs", true},  // not empty
      {u"docs\\readme.md", kRead, EFI_WARN_DELETE_FAILURE, Root / "Docs" / "readme.md", true},  // read-only handle
      {u"ro.txt", kRead, EFI_WARN_DELETE_FAILURE, Root / "ro.txt", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Utf8(c.Name));
    EFI_FILE_PROTOCOL *file = MustOpen(root, c.Name, c.Mode);
    // A null handle would be used just below, so the test stops here in that case.
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(Delete(file), c.Expected);
    EXPECT_EQ(fs::exists(c.Host), c.Remains);
    // Close is looked up through the deleted handle, so its storage has to stay readable after
    // Delete while the volume refuses the handle itself.
    EXPECT_EQ(file->Close(file), EFI_INVALID_PARAMETER);  // the handle is gone either way
  }
  // The root itself cannot go.
  EFI_FILE_PROTOCOL *again = MustOpen(root, u"\\", kReadWrite);
  EXPECT_EQ(Delete(again), EFI_WARN_DELETE_FAILURE);
  EXPECT_TRUE(fs::exists(Root));
}

TEST_F(VolumeTest, SetInfoRenamesAndMovesWithinTheVolume) {
  EFI_FILE_PROTOCOL *root = Mount();
  EFI_FILE_PROTOCOL *file = MustOpen(root, u"a.txt", kReadWrite);
  // Taken once and used as the base for the renames of this file below. Since its size and times
  // still match the file, those calls change just the name.
  std::vector<UINT8> info = Info(file);

  struct Case {
    std::u16string NewName;
    EFI_STATUS Expected;
  } refused[] = {
      {u"ro.txt", EFI_ACCESS_DENIED},          // something is there already
      {u"\\docs", EFI_ACCESS_DENIED},
      {u"nosuch\\b.txt", EFI_NOT_FOUND},
      {u"..\\b.txt", EFI_NOT_FOUND},           // above the root
      {u"link_out\\b.txt", EFI_NOT_FOUND},
      {u"b:c", EFI_INVALID_PARAMETER},
  };
  for (const Case &c : refused) {
    SCOPED_TRACE(Utf8(c.NewName));
    std::vector<UINT8> renamed = Renamed(info, c.NewName);
    EXPECT_EQ(SetInfo(file, renamed), c.Expected);
    // A refused rename must leave the source in place, not only report the error.
    EXPECT_TRUE(fs::exists(Root / "a.txt"));
  }

  std::vector<UINT8> renamed = Renamed(info, u"b.txt");
  EXPECT_EQ(SetInfo(file, renamed), EFI_SUCCESS);
  EXPECT_FALSE(fs::exists(Root / "a.txt"));
  EXPECT_EQ(ReadHostFile(Root / "b.txt"), "hello");
  // Asked through the handle opened as a.txt: it has to know its new name without being opened
  // again.
  std::vector<UINT8> now = Info(file);
  EXPECT_EQ(Utf8(AsInfo(now)->FileName), "b.txt");

  renamed = Renamed(info, u"\\Docs\\sub\\moved.txt");  // absolute: a move
  EXPECT_EQ(SetInfo(file, renamed), EFI_SUCCESS);
  EXPECT_EQ(ReadHostFile(Root / "Docs" / "sub" / "moved.txt"), "hello");
  // The handle's directory is Docs\sub since the move, so the bare name resolves there and not in
  // the root. The name already there without regard to case is the file itself, which must not
  // count as an occupied target.
  renamed = Renamed(info, u"MOVED.TXT");  // relative to its directory; only the case changes
  EXPECT_EQ(SetInfo(file, renamed), EFI_SUCCESS);
  EXPECT_TRUE(fs::exists(Root / "Docs" / "sub" / "MOVED.TXT"));
  EXPECT_FALSE(fs::exists(Root / "Docs" / "sub" / "moved.txt"));
  char buffer[8];
  UINTN size = sizeof(buffer);
  // None of the renames moved the position, so the read still starts at the first byte.
  EXPECT_EQ(file->Read(file, &size, buffer), EFI_SUCCESS);  // the handle follows the file
  EXPECT_EQ(std::string(buffer, size), "hello");

  // A directory moves with what is open inside it, but never into itself.
  EFI_FILE_PROTOCOL *docs = MustOpen(root, u"docs", kReadWrite);
  std::vector<UINT8> docsInfo = Info(docs);
  // The target lies below the directory being moved, so the move would cut the tree off from its
  // own parent.
  renamed = Renamed(docsInfo, u"Docs\\sub\\inner");
  EXPECT_EQ(SetInfo(docs, renamed), EFI_ACCESS_DENIED);
  renamed = Renamed(docsInfo, u"Papers");
  EXPECT_EQ(SetInfo(docs, renamed), EFI_SUCCESS);
  EXPECT_TRUE(fs::exists(Root / "Papers" / "sub" / "MOVED.TXT"));
  // This file was opened before its directory was renamed, so the path behind its handle has to
  // change along with the directory.
  now = Info(file);
  EXPECT_EQ(Utf8(AsInfo(now)->FileName), "MOVED.TXT");
  EFI_FILE_PROTOCOL *sibling = nullptr;
  // From a file's handle a relative name starts in the file's directory: Papers\sub, then ".." to
  // Papers, where readme.md lies. This works only if the handle took over the new directory name.
  EXPECT_EQ(Open(file, u"..\\readme.md", kRead, &sibling), EFI_SUCCESS);

  // Renaming needs write access; the directory bit cannot change.
  EFI_FILE_PROTOCOL *reader = MustOpen(root, u"ro.txt", kRead);
  // The record is fresh from ro.txt, so the first call differs by the name and the second by the
  // directory bit, with the name unchanged.
  std::vector<UINT8> readerInfo = Info(reader);
  renamed = Renamed(readerInfo, u"other.txt");
  EXPECT_EQ(SetInfo(reader, renamed), EFI_ACCESS_DENIED);
  AsInfo(readerInfo)->Attribute |= EFI_FILE_DIRECTORY;
  EXPECT_EQ(SetInfo(reader, readerInfo), EFI_ACCESS_DENIED);
}

TEST_F(VolumeTest, SetInfoChangesSizeTimesAndAttributes) {
  EFI_FILE_PROTOCOL *root = Mount();
  EFI_FILE_PROTOCOL *file = MustOpen(root, u"a.txt", kReadWrite);
  std::vector<UINT8> info = Info(file);
  // A reference into the record, so changing it changes what SetInfo sends. The vector must not be
  // resized while it is in use.
  EFI_TIME &mtime = AsInfo(info)->ModificationTime;
  EXPECT_EQ(mtime.Year, 2024);
  EXPECT_EQ(mtime.Month, 1);
  EXPECT_EQ(mtime.Day, 2);
  EXPECT_EQ(mtime.Hour, 3);
  EXPECT_EQ(mtime.Minute, 4);
  EXPECT_EQ(mtime.Second, 5);
  // Times carry no zone, and the fields checked above are those of the UTC time set by the
  // fixture.
  EXPECT_EQ(mtime.TimeZone, EFI_UNSPECIFIED_TIMEZONE);

  // Size and time change in one call. The host moves the modification time when it cuts a file, so
  // the time has to be applied after the size to be found below.
  AsInfo(info)->FileSize = 2;
  mtime.Year = 2030;
  EXPECT_EQ(SetInfo(file, info), EFI_SUCCESS);
  EXPECT_EQ(ReadHostFile(Root / "a.txt"), "he");
  struct stat st;
  ASSERT_EQ(stat((Root / "a.txt").c_str(), &st), 0);
  // From 2024 to 2030 there are 6 * 365 + 2 = 2192 days, and 2192 * 86400 = 189388800 seconds.
  EXPECT_EQ(st.st_mtime, kFixtureTime + 189388800);  // six years on, two of them leap years

  // A copy of the valid time, put back after month 13 was refused, so the next check can fail only
  // by the attribute bit.
  EFI_TIME bad = mtime;
  mtime.Month = 13;
  EXPECT_EQ(SetInfo(file, info), EFI_INVALID_PARAMETER);
  mtime = bad;
  // Bit 0x40 lies outside the attributes UEFI defines, whose mask is 0x37; an unknown bit is
  // refused, not ignored.
  AsInfo(info)->Attribute |= 0x40;
  EXPECT_EQ(SetInfo(file, info), EFI_INVALID_PARAMETER);

  // attrib opens read-only and still sets and clears the attributes.
  EFI_FILE_PROTOCOL *reader = MustOpen(root, u"a.txt", kRead);
  std::vector<UINT8> attrib = Info(reader);
  // Assigned, not added: the attributes become just these three, and the archive bit goes, as the
  // check below confirms.
  AsInfo(attrib)->Attribute = EFI_FILE_READ_ONLY | EFI_FILE_HIDDEN | EFI_FILE_SYSTEM;
  EXPECT_EQ(SetInfo(reader, attrib), EFI_SUCCESS);
  std::vector<UINT8> now = Info(reader);
  EXPECT_EQ(AsInfo(now)->Attribute, EFI_FILE_READ_ONLY | EFI_FILE_HIDDEN | EFI_FILE_SYSTEM);
  EFI_FILE_PROTOCOL *writer = nullptr;
  EXPECT_EQ(Open(root, u"a.txt", kReadWrite, &writer), EFI_ACCESS_DENIED);
  AsInfo(attrib)->Attribute = EFI_FILE_ARCHIVE;
  EXPECT_EQ(SetInfo(reader, attrib), EFI_SUCCESS);
  // Clearing the read-only attribute takes effect at once, so the open refused a moment ago now
  // succeeds.
  EXPECT_EQ(Open(root, u"a.txt", kReadWrite, &writer), EFI_SUCCESS);
  // But a size change through it is refused.
  AsInfo(attrib)->FileSize = 0;
  EXPECT_EQ(SetInfo(reader, attrib), EFI_ACCESS_DENIED);

  // Short or inconsistent records.
  EXPECT_EQ(file->SetInfo(file, &EFI_FILE_INFO_ID, SIZE_OF_EFI_FILE_INFO, info.data()), EFI_BAD_BUFFER_SIZE);
  // The record still carries the unknown bit 0x40 from above, yet the expected status names the
  // size, so the lengths are checked before the attributes.
  AsInfo(info)->Size = info.size() + 2;
  EXPECT_EQ(SetInfo(file, info), EFI_BAD_BUFFER_SIZE);
  // This GUID matches none of the information types, and both directions must say so, even with a
  // buffer that is large enough.
  EFI_GUID unknown = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EXPECT_EQ(file->SetInfo(file, &unknown, info.size(), info.data()), EFI_UNSUPPORTED);
  UINTN size = 100;
  EXPECT_EQ(file->GetInfo(file, &unknown, &size, info.data()), EFI_UNSUPPORTED);
}

TEST_F(VolumeTest, FileSystemInfoAndLabel) {
  host::VolumeOptions options;
  options.Label = u"FIXTURE";
  options.SizeLimit = 1 << 20;
  EFI_FILE_PROTOCOL *root = Mount(options);
  std::vector<UINT8> bytes = Info(root, EFI_FILE_SYSTEM_INFO_ID);
  EFI_FILE_SYSTEM_INFO *info = reinterpret_cast<EFI_FILE_SYSTEM_INFO *>(bytes.data());
  // The label's 7 characters and its terminator make 8.
  EXPECT_EQ(info->Size, SIZE_OF_EFI_FILE_SYSTEM_INFO + 8 * sizeof(CHAR16));
  EXPECT_EQ(info->ReadOnly, FALSE);
  EXPECT_EQ(info->VolumeSize, 1u << 20);
  // Free space is the limit less the bytes the files hold: 1048576 - 18 = 1048558. It is not
  // rounded to blocks, and the file behind link_out does not count.
  EXPECT_EQ(info->FreeSpace, (1u << 20) - 5 - 7 - 6);  // a.txt, readme.md, ro.txt
  EXPECT_EQ(info->BlockSize, 512u);
  EXPECT_EQ(Utf8(info->VolumeLabel), "FIXTURE");

  std::vector<UINT8> label = Info(root, EFI_FILE_SYSTEM_VOLUME_LABEL_ID);
  EXPECT_EQ(Utf8(reinterpret_cast<CHAR16 *>(label.data())), "FIXTURE");

  // vol -n: a new label through EFI_FILE_SYSTEM_INFO, even on a read-only handle.
  EFI_FILE_PROTOCOL *reader = MustOpen(root, u"", kRead);
  std::u16string newLabel = u"NEWNAME";
  // The same rebuild as Renamed does for file records: cut off the old label, append the new one
  // with its terminator, then correct Size.
  bytes.resize(SIZE_OF_EFI_FILE_SYSTEM_INFO);
  const UINT8 *chars = reinterpret_cast<const UINT8 *>(newLabel.c_str());
  bytes.insert(bytes.end(), chars, chars + (newLabel.size() + 1) * 2);
  reinterpret_cast<EFI_FILE_SYSTEM_INFO *>(bytes.data())->Size = bytes.size();
  EXPECT_EQ(reader->SetInfo(reader, &EFI_FILE_SYSTEM_INFO_ID, bytes.size(), bytes.data()), EFI_SUCCESS);
  // Read back through the other handle, since the label belongs to the volume and not to the
  // handle that set it.
  label = Info(root, EFI_FILE_SYSTEM_VOLUME_LABEL_ID);
  EXPECT_EQ(Utf8(reinterpret_cast<CHAR16 *>(label.data())), "NEWNAME");
  const char16_t cleared[] = u"";
  EXPECT_EQ(root->SetInfo(root, &EFI_FILE_SYSTEM_VOLUME_LABEL_ID, sizeof(cleared), cleared), EFI_SUCCESS);
  label = Info(root, EFI_FILE_SYSTEM_VOLUME_LABEL_ID);
  EXPECT_EQ(label.size(), sizeof(CHAR16));
  // A brace list adds no terminator, unlike a string literal, so the label has no end within the
  // given size.
  const char16_t unterminated[] = {u'A', u'B'};
  EXPECT_EQ(root->SetInfo(root, &EFI_FILE_SYSTEM_VOLUME_LABEL_ID, sizeof(unterminated), unterminated),
            EFI_BAD_BUFFER_SIZE);
}

TEST_F(VolumeTest, SizeLimitGivesVolumeFull) {
  host::VolumeOptions options;
  // The fixture's files take 5 + 7 + 6 bytes, so 40 - 18 = 22 are free.
  options.SizeLimit = 40;  // 18 bytes in use
  EFI_FILE_PROTOCOL *root = Mount(options);
  EFI_FILE_PROTOCOL *file = MustOpen(root, u"big.bin", kCreate);
  std::string data(30, 'x');
  UINTN size = data.size();
  // 30 bytes do not fit in 22. The write is refused as a whole instead of being cut to what fits,
  // and size reports that nothing was written.
  EXPECT_EQ(file->Write(file, &size, data.data()), EFI_VOLUME_FULL);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(fs::file_size(Root / "big.bin"), 0u);  // nothing half-written
  // Exactly the free room, so the volume is full afterwards and even one byte more is refused.
  size = 22;
  EXPECT_EQ(file->Write(file, &size, data.data()), EFI_SUCCESS);
  size = 1;
  EXPECT_EQ(file->Write(file, &size, data.data()), EFI_VOLUME_FULL);
  // Overwriting in place needs no room.
  EXPECT_EQ(file->SetPosition(file, 0), EFI_SUCCESS);
  // Bytes 0 to 9 exist already, so the file does not grow and the full volume does not matter.
  size = 10;
  EXPECT_EQ(file->Write(file, &size, data.data()), EFI_SUCCESS);
  // Growing through SetInfo is held to the same limit.
  std::vector<UINT8> info = Info(file);
  // Growing from 22 to 100 bytes would bring the volume to 118, far over its 40.
  AsInfo(info)->FileSize = 100;
  EXPECT_EQ(SetInfo(file, info), EFI_VOLUME_FULL);
  // Shrinking to 1 byte leaves 19 in use and 21 free, which the last write fills from position 1.
  AsInfo(info)->FileSize = 1;
  EXPECT_EQ(SetInfo(file, info), EFI_SUCCESS);
  size = 21;
  EXPECT_EQ(file->SetPosition(file, 1), EFI_SUCCESS);
  EXPECT_EQ(file->Write(file, &size, data.data()), EFI_SUCCESS);  // freed room is usable again
}

TEST_F(VolumeTest, ReadOnlyVolumeRefusesEveryChange) {
  host::VolumeOptions options;
  options.ReadOnly = true;
  EFI_FILE_PROTOCOL *root = Mount(options);
  EFI_FILE_PROTOCOL *file = nullptr;
  // The host lets a.txt be written, so the refusal comes from the volume option alone.
  EXPECT_EQ(Open(root, u"a.txt", kReadWrite, &file), EFI_WRITE_PROTECTED);
  EXPECT_EQ(Open(root, u"new.txt", kCreate, &file), EFI_WRITE_PROTECTED);
  file = MustOpen(root, u"a.txt", kRead);
  UINTN size = 1;
  // On a writable volume a read handle gets EFI_ACCESS_DENIED here; the volume's protection is
  // judged before the handle's mode.
  EXPECT_EQ(file->Write(file, &size, "x"), EFI_WRITE_PROTECTED);
  EXPECT_EQ(file->Flush(file), EFI_WRITE_PROTECTED);
  std::vector<UINT8> info = Info(file);
  AsInfo(info)->Attribute |= EFI_FILE_HIDDEN;
  // Elsewhere a read handle may change attributes, so this refusal too is the volume's and not the
  // handle's.
  EXPECT_EQ(SetInfo(file, info), EFI_WRITE_PROTECTED);
  const char16_t label[] = u"X";
  EXPECT_EQ(root->SetInfo(root, &EFI_FILE_SYSTEM_VOLUME_LABEL_ID, sizeof(label), label), EFI_WRITE_PROTECTED);
  // Delete has no error for protection: it warns, closes the handle and leaves the file.
  EXPECT_EQ(Delete(file), EFI_WARN_DELETE_FAILURE);
  EXPECT_TRUE(fs::exists(Root / "a.txt"));
  std::vector<UINT8> fsInfo = Info(root, EFI_FILE_SYSTEM_INFO_ID);
  EXPECT_EQ(reinterpret_cast<EFI_FILE_SYSTEM_INFO *>(fsInfo.data())->ReadOnly, TRUE);
  EXPECT_FALSE(fs::exists(Root / "new.txt"));
}

TEST_F(VolumeTest, BlockIoDescribesTheMedium) {
  host::VolumeOptions options;
  options.SizeLimit = 1 << 20;
  options.Removable = true;
  EFI_HANDLE handle = host::AddVolume(Root.string(), options);
  EFI_BLOCK_IO_PROTOCOL *block = nullptr;
  ASSERT_EQ(host::BootServices()->HandleProtocol(handle, &EFI_BLOCK_IO_PROTOCOL_GUID,
                                                 reinterpret_cast<void **>(&block)),
            EFI_SUCCESS);
  EXPECT_EQ(block->Media->BlockSize, 512u);
  // 1 << 20 bytes are 2048 blocks of 512, numbered from 0, so the last one is 2047.
  EXPECT_EQ(block->Media->LastBlock, 2047u);
  EXPECT_TRUE(block->Media->MediaPresent);
  EXPECT_TRUE(block->Media->LogicalPartition);
  EXPECT_TRUE(block->Media->RemovableMedia);
  EXPECT_FALSE(block->Media->ReadOnly);
  // Filled with a non-zero byte first, so the zeros counted below must have been written by
  // ReadBlocks.
  std::vector<UINT8> buffer(1024, 0xAA);
  EXPECT_EQ(block->ReadBlocks(block, 0, 0, buffer.size(), buffer.data()), EFI_SUCCESS);
  EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0), 1024);
  // The second argument is the media ID. 1 is not the current one, which UEFI answers with
  // EFI_MEDIA_CHANGED.
  EXPECT_EQ(block->ReadBlocks(block, 1, 0, 512, buffer.data()), EFI_MEDIA_CHANGED);
  // 1024 bytes from block 2047 would need block 2048, one past the end.
  EXPECT_EQ(block->ReadBlocks(block, 0, 2047, 1024, buffer.data()), EFI_INVALID_PARAMETER);
  // 100 is not a multiple of the block size.
  EXPECT_EQ(block->ReadBlocks(block, 0, 0, 100, buffer.data()), EFI_BAD_BUFFER_SIZE);
  // The medium is not read-only, so this says that raw block writes are not offered at all. On the
  // CD below, the read-only answer comes first.
  EXPECT_EQ(block->WriteBlocks(block, 0, 0, 512, buffer.data()), EFI_UNSUPPORTED);

  // A CD is read-only with 2048-byte blocks.
  host::VolumeOptions cd;
  cd.Bus = host::BusKind::CdRom;
  // The same folder can back a second volume. ReadOnly is not set in its options, so that property
  // comes from the bus kind.
  handle = host::AddVolume(Root.string(), cd);
  ASSERT_EQ(host::BootServices()->HandleProtocol(handle, &EFI_BLOCK_IO_PROTOCOL_GUID,
                                                 reinterpret_cast<void **>(&block)),
            EFI_SUCCESS);
  EXPECT_EQ(block->Media->BlockSize, 2048u);
  EXPECT_TRUE(block->Media->ReadOnly);
  EXPECT_EQ(block->WriteBlocks(block, 0, 0, 2048, buffer.data()), EFI_WRITE_PROTECTED);
}

// The host swaps a folder of the volume for a link leading out, again and
// again, while the shell creates, renames, deletes and looks at files in it:
// nothing may ever land outside.
TEST_F(VolumeTest, FolderSwappedForALinkNeverLeadsOutside) {
  fs::create_directories(Root / "swap");
  // Bait is the link that trades places with the real folder: after each swap the name swap means
  // the other one.
  fs::create_directory_symlink(Outside, Root / "bait");
  EFI_FILE_PROTOCOL *root = Mount();
  std::atomic<bool> stop{false};
  // Runs until stop is set. RENAME_EXCHANGE swaps both names in one step, so swap always exists,
  // either as the folder or as the link. Until the join only EXPECTs may be used: the early return
  // of a failed ASSERT would destroy a running std::thread, which ends the program.
  std::thread swapper([&] {
    std::string a = (Root / "swap").string(), b = (Root / "bait").string();
    while (!stop.load()) renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
  });
  // The loop ends after 20000 rounds or two seconds, whichever comes first, so a slow host does
  // not hold up the run.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int created = 0;
  for (int i = 0; i < 20000 && std::chrono::steady_clock::now() < deadline; ++i) {
    std::u16string name = u"swap\\f" + host::text::Utf8ToUcs2(std::to_string(i));
    EFI_FILE_PROTOCOL *file = nullptr;
    // Calls the protocol directly, since a failed create is normal here and each handle is closed
    // or deleted in the same round. Every third entry is a directory, so both kinds are tried.
    if (root->Open(root, &file, name.c_str(), kCreate, (i % 3 == 0) ? EFI_FILE_DIRECTORY : 0) != EFI_SUCCESS)
      continue;
    ++created;
    UINTN size = 1;
    (void)file->Write(file, &size, "x");  // a directory refuses; a file may have gone
    std::vector<UINT8> info(512);
    UINTN infoSize = info.size();
    // Even rounds try a rename, and every fourth round ends in a delete, so each deleted entry has
    // had its rename tried first. The name is absolute, so swap is looked up again and may be the
    // link by then.
    if (i % 2 == 0 && file->GetInfo(file, &EFI_FILE_INFO_ID, &infoSize, info.data()) == EFI_SUCCESS) {
      std::vector<UINT8> renamed = Renamed(std::vector<UINT8>(info.begin(), info.begin() + infoSize),
                                           u"\\swap\\g" + host::text::Utf8ToUcs2(std::to_string(i)));
      (void)SetInfo(file, renamed);  // refused whenever the folder is the link
    }
    if (i % 4 == 0) {
      (void)file->Delete(file);  // a warning when the entry is not found
    } else {
      // The handle must close properly even if its entry can no longer be reached by its path.
      EXPECT_EQ(file->Close(file), EFI_SUCCESS);
    }
  }
  stop = true;
  // The thread uses stop by reference and changes the folder tree, so it must be finished before
  // the check below and before the test returns.
  swapper.join();
  // If every create had failed, an unchanged outside folder would prove nothing.
  EXPECT_GT(created, 0);
  std::vector<std::string> outside;
  for (const fs::directory_entry &entry : fs::directory_iterator(Outside)) outside.push_back(entry.path().filename());
  // Anything created or moved through the link would show up as an extra name, and a lost file as
  // a missing one.
  EXPECT_EQ(outside, std::vector<std::string>{"secret"});
}

// A rename goes only to a name that is free: never onto a link (in or out),
// a special file or a name that differs only in case, and the host entry
// stays as it was.
TEST_F(VolumeTest, RenameNeverReplacesWhatTheVolumeDoesNotShow) {
  fs::create_symlink(Outside / "secret", Root / "file_link");
  // Its target does not exist, so a check that follows links would take this name to be free.
  fs::create_symlink(Root / "nowhere", Root / "dangling");
  // These two need a host file system that tells case apart; to the volume they are one and the
  // same name.
  WriteFile(Root / "Other.TXT", "other");
  WriteFile(Root / "other.txt", "other too");
  EFI_FILE_PROTOCOL *root = Mount();
  EFI_FILE_PROTOCOL *file = MustOpen(root, u"a.txt", kReadWrite);
  std::vector<UINT8> info = Info(file);
  // Link tells what the host entry is and must remain: a rename that replaced a link with the file
  // would turn it into a regular file.
  struct Case {
    std::u16string NewName;
    fs::path Host;
    bool Link;
  } cases[] = {
      {u"file_link", Root / "file_link", true},
      {u"FILE_LINK", Root / "file_link", true},
      {u"dangling", Root / "dangling", true},
      {u"link_in", Root / "link_in", true},
      {u"link_out", Root / "link_out", true},
      {u"fifo", Root / "fifo", false},
      {u"OTHER.txt", Root / "Other.TXT", false},
      {u"\\other.txt", Root / "other.txt", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Utf8(c.NewName));
    std::vector<UINT8> renamed = Renamed(info, c.NewName);
    EXPECT_EQ(SetInfo(file, renamed), EFI_ACCESS_DENIED);
    // symlink_status looks at the entry itself and does not follow it, which also makes it work
    // for the dangling link.
    EXPECT_EQ(fs::is_symlink(fs::symlink_status(c.Host)), c.Link);
    EXPECT_EQ(ReadHostFile(Root / "a.txt"), "hello");
  }
  // The target behind file_link must be intact as well, not just the link.
  EXPECT_EQ(ReadHostFile(Outside / "secret"), "secret");
  EXPECT_EQ(ReadHostFile(Root / "other.txt"), "other too");
  // The same names are refused to a create.
  for (const char16_t *name : {u"file_link", u"dangling", u"OTHER.TXT"}) {
    SCOPED_TRACE(Utf8(name));
    EFI_FILE_PROTOCOL *made = nullptr;
    EXPECT_EQ(Open(root, name, kCreate, &made), EFI_ACCESS_DENIED);
  }
  // Creating through the dangling link would have made its target appear on the host.
  EXPECT_FALSE(fs::exists(Root / "nowhere"));
}

// Names a FAT directory cannot hold: trailing dots or blanks, and two names
// that differ only in case. They are not listed and no spelling opens them;
// a name asked with a trailing dot is the name without it, as on FAT.
TEST_F(VolumeTest, NamesFatCannotHoldAreNeitherListedNorOpened) {
  fs::create_directories(Root / "odd");
  WriteFile(Root / "odd" / "x.txt", "plain");
  WriteFile(Root / "odd" / "x.txt.", "dotted");
  WriteFile(Root / "odd" / "y.txt ", "blank");
  WriteFile(Root / "odd" / "z..", "dots");
  WriteFile(Root / "odd" / "Case.txt", "upper");
  WriteFile(Root / "odd" / "case.txt", "lower");
  // A directory and a file clash just as two files do, since a FAT directory holds one namespace
  // for both.
  fs::create_directories(Root / "odd" / "Dir");
  WriteFile(Root / "odd" / "DIR", "a file");
  EFI_FILE_PROTOCOL *root = Mount();
  EFI_FILE_PROTOCOL *odd = MustOpen(root, u"odd", kReadWrite);
  // Of the seven files and one directory, x.txt is the one left: its neighbour "x.txt." is itself
  // hidden and so does not clash with it.
  EXPECT_EQ(Names(List(odd)), (std::vector<std::string>{".", "..", "x.txt"}));
  // Trailing dots and blanks are dropped together: "X.TXT. ." loses ".", " " and "." and becomes
  // X.TXT. By the same rule "y.txt " asks for y.txt, which the host does not have. A name that
  // clashes is not found when opened, but a create gets EFI_ACCESS_DENIED, because the name is
  // taken.
  struct Case {
    const char16_t *Name;
    UINT64 Mode;
    EFI_STATUS Expected;
    const char *Content;  // what the opened file holds
  } cases[] = {
      {u"x.txt", kReadWrite, EFI_SUCCESS, "plain"},
      {u"x.txt.", kReadWrite, EFI_SUCCESS, "plain"},
      {u"X.TXT. .", kRead, EFI_SUCCESS, "plain"},
      {u"y.txt", kRead, EFI_NOT_FOUND, nullptr},
      {u"y.txt ", kReadWrite, EFI_NOT_FOUND, nullptr},
      {u"z", kRead, EFI_NOT_FOUND, nullptr},
      {u"Case.txt", kRead, EFI_NOT_FOUND, nullptr},
      {u"case.txt", kReadWrite, EFI_NOT_FOUND, nullptr},
      {u"CASE.TXT", kRead, EFI_NOT_FOUND, nullptr},
      {u"cAsE.txt", kCreate, EFI_ACCESS_DENIED, nullptr},  // no third spelling
      {u"dir", kRead, EFI_NOT_FOUND, nullptr},
      {u"Dir\\new.txt", kCreate, EFI_NOT_FOUND, nullptr},
      {u"dIr", kCreate, EFI_ACCESS_DENIED, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Utf8(c.Name));
    EFI_FILE_PROTOCOL *file = nullptr;
    EXPECT_EQ(Open(odd, c.Name, c.Mode, &file), c.Expected);
    // Both handles and contents exist just for the rows that succeed, and the text shows which of
    // the similar host files was really opened.
    if (file != nullptr && c.Content != nullptr) {
      char buffer[16];
      UINTN size = sizeof(buffer);
      EXPECT_EQ(file->Read(file, &size, buffer), EFI_SUCCESS);
      EXPECT_EQ(std::string(buffer, size), c.Content);
    }
  }
  // Deleting through a trailing-dot spelling removes the file FAT would, and
  // the host's dotted name stays.
  EFI_FILE_PROTOCOL *victim = MustOpen(odd, u"x.txt.", kReadWrite);
  // The handle was opened as "x.txt.", which is also a real host name. Deleting must act on the
  // file that was opened and not on that literal spelling.
  EXPECT_EQ(Delete(victim), EFI_SUCCESS);
  EXPECT_FALSE(fs::exists(Root / "odd" / "x.txt"));
  EXPECT_EQ(ReadHostFile(Root / "odd" / "x.txt."), "dotted");
  EXPECT_EQ(ReadHostFile(Root / "odd" / "Case.txt"), "upper");
  EXPECT_EQ(ReadHostFile(Root / "odd" / "case.txt"), "lower");
  EXPECT_FALSE(fs::exists(Root / "odd" / "cAsE.txt"));
  EXPECT_FALSE(fs::exists(Root / "odd" / "dIr"));
}

// A hard link may lead to a file outside the folder: it is read, never
// written, resized or made read-only.
TEST_F(VolumeTest, HardLinkedFilesAreReadOnly) {
  // Both names now lead to one host file, so a write through the volume would change the file
  // outside. No path check can see this, as hard.txt is no link to follow.
  ASSERT_EQ(link((Outside / "secret").c_str(), (Root / "hard.txt").c_str()), 0);
  EFI_FILE_PROTOCOL *root = Mount();
  EFI_FILE_PROTOCOL *file = nullptr;
  EXPECT_EQ(Open(root, u"hard.txt", kReadWrite, &file), EFI_ACCESS_DENIED);
  EXPECT_EQ(Open(root, u"HARD.TXT", kCreate, &file), EFI_ACCESS_DENIED);
  EFI_FILE_PROTOCOL *reader = MustOpen(root, u"hard.txt", kRead);
  char buffer[16];
  UINTN size = sizeof(buffer);
  EXPECT_EQ(reader->Read(reader, &size, buffer), EFI_SUCCESS);
  EXPECT_EQ(std::string(buffer, size), "secret");
  std::vector<UINT8> info = Info(reader);
  // Other files accept this change through a read handle, but permissions belong to the file and
  // not to the name, so here it would lock the outside file too.
  AsInfo(info)->Attribute |= EFI_FILE_READ_ONLY;
  EXPECT_EQ(SetInfo(reader, info), EFI_ACCESS_DENIED);
  struct stat st;
  ASSERT_EQ(stat((Outside / "secret").c_str(), &st), 0);
  // The owner's write bit is checked on the host as well, in case the call had changed it before
  // it failed.
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);
  EXPECT_EQ(ReadHostFile(Outside / "secret"), "secret");
  // Once the other name is gone, the file is the volume's alone again.
  fs::remove(Outside / "secret");
  EFI_FILE_PROTOCOL *writer = MustOpen(root, u"hard.txt", kReadWrite);
  size = 1;
  EXPECT_EQ(writer->Write(writer, &size, "S"), EFI_SUCCESS);
}

// The handle asks the host for the size only where it must: what the host
// does to the file meanwhile is seen by the next call.
TEST_F(VolumeTest, ReadsSeeTheHostFileAsItIsNow) {
  EFI_FILE_PROTOCOL *root = Mount();
  EFI_FILE_PROTOCOL *file = MustOpen(root, u"a.txt", kRead);
  char buffer[16];
  UINTN size = sizeof(buffer);
  EXPECT_EQ(file->Read(file, &size, buffer), EFI_SUCCESS);
  EXPECT_EQ(size, 5u);
  { std::ofstream(Root / "a.txt", std::ios::app) << " more"; }
  size = sizeof(buffer);
  // The position was 5, the old end. The host has made the file 10 bytes long, so the read returns
  // just the 5 new ones.
  EXPECT_EQ(file->Read(file, &size, buffer), EFI_SUCCESS);
  EXPECT_EQ(std::string(buffer, size), " more");
  // The position is 10 and the file is cut to 3, so a handle that trusted an earlier size would
  // miss that it is past the end.
  fs::resize_file(Root / "a.txt", 3);
  size = sizeof(buffer);
  EXPECT_EQ(file->Read(file, &size, buffer), EFI_DEVICE_ERROR);  // now past the end
  size = 0;
  // Even a read of no bytes reports the bad position instead of succeeding at once.
  EXPECT_EQ(file->Read(file, &size, buffer), EFI_DEVICE_ERROR);
  // Position 3 is the end itself, not past it, so the read succeeds with size 0.
  EXPECT_EQ(file->SetPosition(file, 3), EFI_SUCCESS);
  size = sizeof(buffer);
  EXPECT_EQ(file->Read(file, &size, buffer), EFI_SUCCESS);  // at the end: nothing
  EXPECT_EQ(size, 0u);
}

}  // namespace
