// Files by name, the special names and file lists.

#include "core/protocol_file.h"

#include <algorithm>

#include "core/file_objects.h"
#include "core/protocol_map.h"
#include "tests/core/file_fixture.h"
#include "utility/file.h"

namespace core_file_test {
namespace {

using ProtocolFile = FileFixture;

// Short names for the open modes. UEFI accepts the create flag only together with read and write,
// so Create carries all three.
constexpr UINT64 Read = EFI_FILE_MODE_READ;
constexpr UINT64 Write = EFI_FILE_MODE_WRITE;
constexpr UINT64 ReadWrite = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
constexpr UINT64 Create = EFI_FILE_MODE_CREATE | ReadWrite;

// One read of at most 256 bytes, enough for the short files used here; size comes back as the
// number of bytes read.
std::string ReadText(SHELL_FILE_HANDLE file) {
  char buffer[256] = {};
  UINTN size = sizeof(buffer);
  EXPECT_EQ(ReadFile(file, &size, buffer), EFI_SUCCESS);
  return std::string(buffer, size);
}

// A list head of the caller's, as OpenFileList wants it.
struct OwnedList {
  EFI_SHELL_FILE_INFO *Head = nullptr;
  OwnedList() {
    // The head is a node of its own that holds no file. It is cleared and its link set up as an
    // empty list, so entries can be added behind it.
    Head = static_cast<EFI_SHELL_FILE_INFO *>(PoolAllocCleared(sizeof(EFI_SHELL_FILE_INFO)));
    ListInit(reinterpret_cast<ListLink *>(&Head->Link));
  }
  ~OwnedList() { Release(); }
  void Release() {
    // Makes a second call harmless: a test may release the list early, and the destructor then
    // finds nothing to do.
    if (Head == nullptr) return;
    EXPECT_EQ(ShellFreeFileList(&Head), EFI_SUCCESS);
    // ShellFreeFileList frees the entries but leaves the head, which the caller has to release.
    PoolRelease(Head);
    Head = nullptr;
  }
};

VOID FreeList(EFI_SHELL_FILE_INFO **list) {
  // A search without matches leaves the list null, so there may be nothing to free.
  if (*list == nullptr) return;
  EXPECT_EQ(ShellFreeFileList(list), EFI_SUCCESS);
  PoolRelease(*list);
  *list = nullptr;
}

TEST_F(ProtocolFile, SpecialNamesAreExactAndRefuseTheWrongMode) {
  // Gives the names that are not special a directory to be looked up in; otherwise they would fail
  // for lack of one.
  SetCwd(u"FS0:\\");
  EFI_FILE_PROTOCOL ownInput{};
  // ">i" stands for the instance's own standard input, so a recognizable object is put there to
  // compare with.
  Parameters.StdIn = &ownInput;
  struct Case {
    const CHAR16 *Name;
    UINT64 Mode;
    EFI_STATUS Status;
    SHELL_FILE_HANDLE Object;
  };
  const Case cases[] = {
      {u">o", Read, EFI_INVALID_PARAMETER, nullptr},  {u">o", ReadWrite, EFI_INVALID_PARAMETER, nullptr},
      {u">o", Write, EFI_SUCCESS, &ConsoleOutFile},    {u">e", Read, EFI_INVALID_PARAMETER, nullptr},
      {u">e", Write, EFI_SUCCESS, &ConsoleErrFile},    {u">i", Read, EFI_SUCCESS, &ownInput},
      {u">i", ReadWrite, EFI_INVALID_PARAMETER, nullptr}, {u"NUL", ReadWrite, EFI_SUCCESS, &NullDeviceFile},
      {u"NUL", Read, EFI_SUCCESS, &NullDeviceFile},
      // Not special: resolved as paths under "cwd", where nothing has these names.
      {u">O", Write, EFI_NOT_FOUND, nullptr},          {u"nul", Read, EFI_NOT_FOUND, nullptr},
      {u"NUL.txt", Read, EFI_NOT_FOUND, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Narrow(c.Name));
    // Starts as a valid pointer, so the check below proves that a failed open sets it to null.
    SHELL_FILE_HANDLE file = &ownInput;
    EFI_STATUS status = ShellOpenFileByName(c.Name, &file, c.Mode);
    // EFI_NOT_FOUND in the table stands for any error here, since the status comes from the
    // ordinary path lookup.
    if (c.Status == EFI_NOT_FOUND) {
      EXPECT_TRUE(EFI_ERROR(status));
    } else {
      EXPECT_EQ(status, c.Status);
    }
    EXPECT_EQ(file, c.Object);
  }
  EXPECT_EQ(ShellOpenFileByName(u"NUL", nullptr, Read), EFI_INVALID_PARAMETER);
}

TEST_F(ProtocolFile, AFileWhoseNameBeginsWithNulIsAnOrdinaryFile) {
  WriteHostFile("NULs.txt", "data");
  SetCwd(u"FS0:\\");
  SHELL_FILE_HANDLE file = nullptr;
  ASSERT_EQ(ShellOpenFileByName(u"NULs.txt", &file, Read), EFI_SUCCESS);
  // Only the exact name "NUL" is the null device; a longer name that starts with it is looked up
  // on the volume.
  EXPECT_NE(file, &NullDeviceFile);
  EXPECT_EQ(ReadText(file), "data");
  EXPECT_EQ(ShellCloseFile(file), EFI_SUCCESS);
}

TEST_F(ProtocolFile, VariableNamesFollowTheVariablesVolatility) {
  // The two variables differ only in whether they are non-volatile, so that alone decides the
  // results below.
  StoreVariable(u"kept", Utf16Bytes(std::u16string(u"v") + u'\0'), ShellVariableNonVolatileAttributes);
  StoreVariable(u"temp", Utf16Bytes(std::u16string(u"v") + u'\0'), ShellVariableVolatileAttributes);
  struct Case {
    const CHAR16 *Name;
    UINT64 Mode;
    EFI_STATUS Status;
  };
  // A non-volatile variable may be read through its ">v" name but not opened for writing. An
  // absent one opens in both modes, even for reading alone.
  const Case cases[] = {
      {u">vkept", ReadWrite, EFI_INVALID_PARAMETER}, {u">vkept", Read, EFI_SUCCESS},
      {u">vtemp", ReadWrite, EFI_SUCCESS},            {u">vabsent", Create, EFI_SUCCESS},
      {u">vabsent", Read, EFI_SUCCESS},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Narrow(c.Name));
    SHELL_FILE_HANDLE file = nullptr;
    EXPECT_EQ(ShellOpenFileByName(c.Name, &file, c.Mode), c.Status);
    // A handle is given exactly when the open succeeds.
    EXPECT_EQ(file != nullptr, c.Status == EFI_SUCCESS);
    if (file != nullptr) {
      EXPECT_EQ(ShellCloseFile(file), EFI_SUCCESS);
    }
  }
  SHELL_FILE_HANDLE file = nullptr;
  EXPECT_EQ(ShellCreateFile(u">vkept", 0, &file), EFI_INVALID_PARAMETER);
  // The refused create must clear the handle, which still holds the closed one from the loop.
  EXPECT_EQ(file, nullptr);
  ASSERT_EQ(ShellCreateFile(u">vtemp", 0, &file), EFI_SUCCESS);
  EXPECT_EQ(ShellCloseFile(file), EFI_SUCCESS);

  EXPECT_EQ(ShellDeleteFileByName(u">vtemp"), EFI_SUCCESS);
  std::vector<UINT8> data;
  UINT32 attributes = 0;
  // Deleting through the name removes the variable itself, not just a file object for it.
  EXPECT_FALSE(ReadVariable(u"temp", &data, &attributes));
  EXPECT_EQ(ShellDeleteFileByName(u">vkept"), EFI_INVALID_PARAMETER);
  // A refused delete leaves the non-volatile variable in place.
  EXPECT_TRUE(ReadVariable(u"kept", &data, &attributes));
}

TEST_F(ProtocolFile, ReadOnlyVariablesAreNeverOpenedForWritingCreatedOrDeleted) {
  SetCwd(u"FS0:\\");
  // The names appear in different cases ("Lasterror" and "lasterror") because the check must not
  // depend on case. It also must not depend on the variable existing: only "cwd" is set by this
  // test.
  for (const CHAR16 *name : {u">vcwd", u">vLasterror", u">vlasterror", u">vprofiles", u">vuefishellsupport",
                             u">vuefishellversion", u">vuefiversion"}) {
    SCOPED_TRACE(Narrow(name));
    SHELL_FILE_HANDLE file = nullptr;
    EXPECT_EQ(ShellOpenFileByName(name, &file, ReadWrite), EFI_INVALID_PARAMETER);
    EXPECT_EQ(ShellOpenFileByName(name, &file, Write), EFI_INVALID_PARAMETER);
    EXPECT_EQ(ShellCreateFile(name, 0, &file), EFI_INVALID_PARAMETER);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(ShellDeleteFileByName(name), EFI_INVALID_PARAMETER);
  }
  std::vector<UINT8> data;
  UINT32 attributes = 0;
  // Proves that the refused delete really left "cwd" alone, and that the read below has a value to
  // work on.
  ASSERT_TRUE(ReadVariable(u"cwd", &data, &attributes));
  // Reading stays allowed.
  SHELL_FILE_HANDLE file = nullptr;
  ASSERT_EQ(ShellOpenFileByName(u">vcwd", &file, Read), EFI_SUCCESS);
  EXPECT_EQ(ShellCloseFile(file), EFI_SUCCESS);
}

TEST_F(ProtocolFile, SpecialNamesNeverReachAFileOfTheSameName) {
  // The volume matches names without regard to case, so a lookup of "NUL" on it could reach this
  // file.
  WriteHostFile("nul", "x");
  SetCwd(u"FS0:\\");
  struct Case {
    const CHAR16 *Name;
    EFI_STATUS Create;
    SHELL_FILE_HANDLE Object;
  };
  const Case cases[] = {
      {u"NUL", EFI_SUCCESS, &NullDeviceFile},
      {u">o", EFI_SUCCESS, &ConsoleOutFile},
      {u">e", EFI_SUCCESS, &ConsoleErrFile},
      {u">i", EFI_INVALID_PARAMETER, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Narrow(c.Name));
    SHELL_FILE_HANDLE file = nullptr;
    // Creating a special name hands out its fixed object. ">i" is refused, because creating
    // implies writing and standard input is only read.
    EXPECT_EQ(ShellCreateFile(c.Name, 0, &file), c.Create);
    EXPECT_EQ(file, c.Object);
    // A special name cannot be deleted. The answer is a warning, which EFI_ERROR does not count as
    // a failure.
    EXPECT_EQ(ShellDeleteFileByName(c.Name), EFI_WARN_DELETE_FAILURE);
  }
  EXPECT_EQ(ReadHostFile("nul"), "x");
}

TEST_F(ProtocolFile, CreateOpensWithoutTruncatingAndMakesWhatIsMissing) {
  WriteHostFile("old.txt", "keep me");
  SHELL_FILE_HANDLE file = nullptr;
  ASSERT_EQ(ShellCreateFile(u"fs0:\\old.txt", 0, &file), EFI_SUCCESS);
  // The old content is still there, so creating over an existing file only opens it. A caller who
  // wants an empty file has to cut it separately.
  EXPECT_EQ(ReadText(file), "keep me");
  EXPECT_EQ(ShellCloseFile(file), EFI_SUCCESS);

  ASSERT_EQ(ShellCreateFile(u"FS0:\\new.txt", 0, &file), EFI_SUCCESS);
  UINTN size = 3;
  EXPECT_EQ(WriteFile(file, &size, "abc"), EFI_SUCCESS);
  EXPECT_EQ(ShellCloseFile(file), EFI_SUCCESS);
  EXPECT_EQ(ReadHostFile("new.txt"), "abc");

  // No mapping has the name "zz:", so there is no volume to create the file on.
  EXPECT_EQ(ShellCreateFile(u"zz:\\x", 0, &file), EFI_NOT_FOUND);
  EXPECT_EQ(ShellCreateFile(u"x", 0, &file), EFI_NOT_FOUND);  // relative, no "cwd"
  EXPECT_EQ(ShellOpenFileByName(u"fs0:\\missing.txt", &file, Read), EFI_NOT_FOUND);
  EXPECT_EQ(file, nullptr);
}

TEST_F(ProtocolFile, OpenByNameWalksDirectoriesAndKeepsTheRootRecordedAlone) {
  WriteHostFile("a/b/c.txt", "deep");
  SHELL_FILE_HANDLE file = nullptr;
  ASSERT_EQ(ShellOpenFileByName(u"fs0:\\a\\b\\c.txt", &file, Read), EFI_SUCCESS);
  EXPECT_EQ(ReadText(file), "deep");
  // A file opened by name has no recorded path, and the root that was opened on the way is closed
  // and no longer in the list.
  EXPECT_EQ(TrackedFilePathGet(file), nullptr);
  EXPECT_TRUE(ListHasNoEntries(&OpenFileList));
  EXPECT_EQ(ShellCloseFile(file), EFI_SUCCESS);

  // A path naming the volume alone gives its root, recorded with the mapping names.
  EFI_DEVICE_PATH_PROTOCOL *volume = VolumePath;
  ASSERT_EQ(FileOpenByDevicePath(&volume, &file, Read, 0), EFI_SUCCESS);
  // The path pointer is passed by address but comes back unchanged, so the caller can still use or
  // release it.
  EXPECT_EQ(volume, VolumePath);
  ASSERT_NE(TrackedFilePathGet(file), nullptr);
  // The recorded text holds every mapping name of the volume, separated by semicolons.
  EXPECT_EQ(std::u16string(TrackedFilePathGet(file)), u"FS0:;HD0a1:");
  EXPECT_EQ(ShellCloseFile(file), EFI_SUCCESS);
}

TEST_F(ProtocolFile, DeleteByNameOfAMissingFileCreatesAndDeletesIt) {
  // A missing file is no error here: the file is opened with the create flag and then deleted, so
  // the call succeeds and nothing stays behind.
  EXPECT_EQ(ShellDeleteFileByName(u"fs0:\\ghost.txt"), EFI_SUCCESS);
  EXPECT_FALSE(HostFileExists("ghost.txt"));
  WriteHostFile("real.txt", "x");
  EXPECT_EQ(ShellDeleteFileByName(u"fs0:\\real.txt"), EFI_SUCCESS);
  EXPECT_FALSE(HostFileExists("real.txt"));
  // Without a mapping no file can be created first, so this one does fail.
  EXPECT_EQ(ShellDeleteFileByName(u"none:\\x"), EFI_NOT_FOUND);
}

// --- File lists ------------------------------------------------------------------

TEST_F(ProtocolFile, FindFilesRefusesPatternsWithoutAComponent) {
  EFI_SHELL_FILE_INFO *list = nullptr;
  // The first two name a volume but nothing on it, "*.txt" names no volume, and the last names one
  // that is not mapped. All are refused, and the list stays null.
  for (const CHAR16 *pattern : {u"fs0:\\", u"fs0:", u"*.txt", u"nomap:\\*"}) {
    SCOPED_TRACE(Narrow(pattern));
    EXPECT_EQ(ShellFindFiles(pattern, &list), EFI_INVALID_PARAMETER);
    EXPECT_EQ(list, nullptr);
  }
  EXPECT_EQ(ShellFindFiles(nullptr, &list), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ShellFindFiles(u"fs0:\\*", nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(ProtocolFile, FindFilesOfAnEmptyRootAddsNothing) {
  EFI_SHELL_FILE_INFO *list = nullptr;
  EXPECT_EQ(ShellFindFiles(u"fs0:\\*", &list), EFI_SUCCESS);
  // An empty result counts as success, and no list head is made for it; callers must test the list
  // and not just the status.
  EXPECT_EQ(list, nullptr);
}

TEST_F(ProtocolFile, FindFilesOfADirectoryWithItsBackslashGivesTheDirectory) {
  WriteHostFile("efi/boot/x.efi", "x");
  WriteHostFile("efi/readme.txt", "r");
  EFI_SHELL_FILE_INFO *list = nullptr;
  // With a trailing backslash the pattern means the directory itself, so one entry comes back and
  // not its contents.
  ASSERT_EQ(ShellFindFiles(u"fs0:\\efi\\", &list), EFI_SUCCESS);
  auto nodes = Nodes(list);
  ASSERT_EQ(nodes.size(), 1u);
  // The volume appears as "FS0:", as it is mapped, although the pattern had small letters. The
  // search with "*" below keeps the typed "fs0:".
  EXPECT_EQ(std::u16string(nodes[0]->FullName), u"FS0:\\efi");
  EXPECT_EQ(std::u16string(nodes[0]->FileName), u"efi");
  // Entries from a search carry file information but no open handle; opening them is a separate
  // step.
  EXPECT_EQ(nodes[0]->Handle, nullptr);
  ASSERT_NE(nodes[0]->Info, nullptr);
  EXPECT_NE(nodes[0]->Info->Attribute & EFI_FILE_DIRECTORY, 0u);
  FreeList(&list);
  // Every handle the walk opened is closed, the root's record included.
  EXPECT_TRUE(ListHasNoEntries(&OpenFileList));

  ASSERT_EQ(ShellFindFiles(u"fs0:\\efi\\*", &list), EFI_SUCCESS);
  std::vector<std::u16string> names = FullNames(list);
  // The order of the entries is up to the volume, so they are sorted before comparing.
  std::sort(names.begin(), names.end());
  std::vector<std::u16string> want = {u"fs0:\\efi\\boot", u"fs0:\\efi\\readme.txt"};
  // The volume's own "." and ".." entries, when it lists them, come along.
  std::vector<std::u16string> withoutDots;
  for (auto &n : names)
    if (n != u"fs0:\\efi\\." && n != u"fs0:\\efi\\..") withoutDots.push_back(n);
  EXPECT_EQ(withoutDots, want);
  FreeList(&list);
}

TEST_F(ProtocolFile, APatternThroughDirectoriesSkipsFilesAndDots) {
  // The first "*" also matches a.txt and z.txt, but a file cannot be searched further. They are
  // skipped without ending the walk, so d1 and d2 are both reached.
  WriteHostFile("a.txt", "file where a directory is needed");
  WriteHostFile("d1/x.txt", "1");
  WriteHostFile("d1/y.log", "1");
  WriteHostFile("d2/x.txt", "2");
  WriteHostFile("d2/sub/x.txt", "3");
  WriteHostFile("z.txt", "after the file");
  EFI_SHELL_FILE_INFO *list = nullptr;
  ASSERT_EQ(ShellFindFiles(u"fs0:\\*\\X.TXT", &list), EFI_SUCCESS);
  std::vector<std::u16string> names = FullNames(list);
  std::sort(names.begin(), names.end());
  // Each component covers one level, so d2\sub\x.txt is not found. The pattern matches without
  // regard to case, and the result shows the name as stored on the volume.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"fs0:\\d1\\x.txt", u"fs0:\\d2\\x.txt"}));
  for (auto *node : Nodes(list)) EXPECT_EQ(node->Handle, nullptr);
  FreeList(&list);
  EXPECT_TRUE(ListHasNoEntries(&OpenFileList));

  // Appends to an existing list; never descends into "." or "..".
  ASSERT_EQ(ShellFindFiles(u"fs0:\\d1\\*.txt", &list), EFI_SUCCESS);
  ASSERT_EQ(ShellFindFiles(u"fs0:\\*\\*", &list), EFI_SUCCESS);
  names = FullNames(list);
  // The entry from the first search is still in front, so the second search added its results
  // behind it.
  EXPECT_EQ(names.front(), u"fs0:\\d1\\x.txt");
  // A "." in the middle of a path would mean the walk had gone into the directory's entry for
  // itself.
  for (auto &name : names) EXPECT_EQ(name.find(u"\\.\\"), std::u16string::npos) << Narrow(name);
  EXPECT_NE(std::find(names.begin(), names.end(), u"fs0:\\d2\\sub"), names.end());
  FreeList(&list);
}

TEST_F(ProtocolFile, FindFilesInDirNamesEntriesFromTheRecordedRootOrTheVolume) {
  WriteHostFile("d1/x.txt", "1");
  SHELL_FILE_HANDLE root = nullptr;
  ASSERT_EQ(ShellOpenRoot(VolumePath, &root), EFI_SUCCESS);
  EFI_SHELL_FILE_INFO *list = nullptr;
  ASSERT_EQ(ShellFindFilesInDir(root, &list), EFI_SUCCESS);
  EXPECT_NE(std::find(FullNames(list).begin(), FullNames(list).end(), u"FS0:\\d1"), FullNames(list).end());
  FreeList(&list);
  EXPECT_EQ(ShellCloseFile(root), EFI_SUCCESS);

  SHELL_FILE_HANDLE dir = nullptr;
  // This directory is opened by name and so has no recorded path with a mapping name.
  ASSERT_EQ(ShellOpenFileByName(u"fs0:\\d1", &dir, Read), EFI_SUCCESS);
  ASSERT_EQ(ShellFindFilesInDir(dir, &list), EFI_SUCCESS);
  auto names = FullNames(list);
  // The name therefore starts at the volume's root, without "FS0:" in front.
  EXPECT_NE(std::find(names.begin(), names.end(), u"\\d1\\x.txt"), names.end());
  for (auto *node : Nodes(list)) {
    EXPECT_EQ(node->Status, EFI_SUCCESS);
    ASSERT_NE(node->Info, nullptr);
  }
  FreeList(&list);

  // A file is no directory.
  SHELL_FILE_HANDLE file = nullptr;
  ASSERT_EQ(ShellOpenFileByName(u"fs0:\\d1\\x.txt", &file, Read), EFI_SUCCESS);
  // A plain file has no entries to list; the call fails and leaves the list null.
  EXPECT_NE(ShellFindFilesInDir(file, &list), EFI_SUCCESS);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(ShellCloseFile(file), EFI_SUCCESS);
  EXPECT_EQ(ShellCloseFile(dir), EFI_SUCCESS);
  EXPECT_EQ(ShellFindFilesInDir(nullptr, &list), EFI_INVALID_PARAMETER);
}

// Each node gets a memory file as its handle, so a node dropped without closing it leaves an
// allocation behind.
EFI_SHELL_FILE_INFO *NodeWithHandle(const CHAR16 *name) {
  return ShellFileInfoMake(nullptr, EFI_SUCCESS, name, MemoryFileCreate(TRUE), nullptr);
}

TEST_F(ProtocolFile, RemoveDupKeepsTheFirstOfEqualNamesAndClosesTheOthers) {
  OwnedList list;
  ListLink *head = reinterpret_cast<ListLink *>(&list.Head->Link);
  // Six nodes with three different names when case is ignored: A twice, B three times and C once.
  for (const CHAR16 *name : {u"FS0:\\A", u"fs0:\\a", u"FS0:\\B", u"fs0:\\b", u"FS0:\\B", u"FS0:\\C"})
    ListPushBack(head, reinterpret_cast<ListLink *>(&NodeWithHandle(name)->Link));
  ASSERT_EQ(ShellRemoveDupInFileList(&list.Head), EFI_SUCCESS);
  // The first spelling of each name stays and the order does not change.
  EXPECT_EQ(FullNames(list.Head), (std::vector<std::u16string>{u"FS0:\\A", u"FS0:\\B", u"FS0:\\C"}));
  // The removed nodes' memory files were closed (the leak check sees it).
  EFI_SHELL_FILE_INFO *none = nullptr;
  // These calls need a list head: a pointer to null is refused just like a null pointer.
  EXPECT_EQ(ShellRemoveDupInFileList(&none), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ShellRemoveDupInFileList(nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ShellFreeFileList(&none), EFI_INVALID_PARAMETER);
  // Frees the remaining nodes and their memory files now; the destructor then has nothing left to
  // do.
  list.Release();
}

TEST_F(ProtocolFile, FileInfoNodesCopyTheirParts) {
  EFI_SHELL_FILE_INFO *node = ShellFileInfoMake(u"FS0:\\dir\\", EFI_NOT_FOUND, u"x.txt", nullptr, nullptr);
  ASSERT_NE(node, nullptr);
  // The full name is the path and the name joined as they are, so the path must bring its own
  // trailing backslash.
  EXPECT_EQ(std::u16string(node->FullName), u"FS0:\\dir\\x.txt");
  EXPECT_EQ(std::u16string(node->FileName), u"x.txt");
  EXPECT_EQ(node->Status, EFI_NOT_FOUND);
  // All parts are optional: a node without names is still valid and can be freed.
  EFI_SHELL_FILE_INFO *bare = ShellFileInfoMake(nullptr, 0, nullptr, nullptr, nullptr);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->FullName, nullptr);
  ShellFileInfoFree(bare);
  node->Handle = MemoryFileCreate(TRUE);
  // With FALSE the handle moves to the clone and the original is left with none, so the file is
  // closed only once when both nodes are freed.
  EFI_SHELL_FILE_INFO *clone = ShellFileInfoClone(node, FALSE);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(node->Handle, nullptr);
  EXPECT_NE(clone->Handle, nullptr);
  // The names are copied and not shared, since each node frees its own.
  EXPECT_NE(clone->FullName, node->FullName);
  EXPECT_EQ(std::u16string(clone->FullName), u"FS0:\\dir\\x.txt");
  ShellFileInfoFree(clone);
  ShellFileInfoFree(node);
}

TEST_F(ProtocolFile, FileInfoMakeFreesWhatItMadeWhenMemoryRunsOut) {
  // Lets each of the first four allocations fail in turn. The result may be null or a whole node;
  // a part that was made and then forgotten shows up as a leak.
  for (unsigned n = 1; n <= 4; ++n) {
    host::FailAllocationAfter(n);
    EFI_SHELL_FILE_INFO *node = ShellFileInfoMake(u"FS0:\\", 0, u"x", nullptr, nullptr);
    host::FailAllocationAfter(0);
    if (node != nullptr) ShellFileInfoFree(node);
  }
}

TEST_F(ProtocolFile, OpenFileListResolvesAgainstTheCurrentDirectory) {
  // The same name exists in both places with different content, so the text read back shows which
  // file was opened.
  WriteHostFile("a/x", "in a");
  WriteHostFile("x", "at the root");
  SetCwd(u"FS0:\\a\\");
  struct Case {
    const CHAR16 *Path;
    std::u16string FullName;
    std::string Content;
  };
  const Case cases[] = {
      {u".\\x", u"FS0:\\a\\x", "in a"},
      {u"x", u"FS0:\\a\\x", "in a"},
      {u"\\x", u"FS0:\\x", "at the root"},
      {u"fs0:\\x", u"fs0:\\x", "at the root"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Narrow(c.Path));
    OwnedList list;
    ASSERT_EQ(ShellOpenFileList(c.Path, Read, &list.Head), EFI_SUCCESS);
    auto nodes = Nodes(list.Head);
    ASSERT_EQ(nodes.size(), 1u);
    // Compared without case, because the volume part may come from the mapping or from what was
    // typed.
    EXPECT_EQ(Lower(nodes[0]->FullName), Lower(c.FullName));
    EXPECT_EQ(nodes[0]->Status, EFI_SUCCESS);
    ASSERT_NE(nodes[0]->Handle, nullptr);
    // Unlike the results of a plain search, these entries are opened and ready to be read.
    EXPECT_EQ(ReadText(nodes[0]->Handle), c.Content);
  }
}

TEST_F(ProtocolFile, OpenFileListReportsNothingFoundAndPerFileFailures) {
  {
    OwnedList list;
    // No match is an error here, while ShellFindFiles on an empty root succeeds with a null list.
    EXPECT_EQ(ShellOpenFileList(u"fs0:\\*.none", Read, &list.Head), EFI_NOT_FOUND);
    EXPECT_TRUE(Nodes(list.Head).empty());
    // The caller has to bring the head; the function does not make one.
    EFI_SHELL_FILE_INFO *none = nullptr;
    EXPECT_EQ(ShellOpenFileList(u"fs0:\\*", Read, &none), EFI_INVALID_PARAMETER);
  }
  // Without "cwd" a relative path cannot be completed.
  OwnedList relative;
  EXPECT_EQ(ShellOpenFileList(u"x", Read, &relative.Head), EFI_INVALID_PARAMETER);

  std::filesystem::create_directories(Dir / "ro");
  // Written relative to the first volume's folder, so "../ro" leads to the folder next to it,
  // which becomes the second volume.
  WriteHostFile("../ro/locked.txt", "x");
  host::VolumeOptions options;
  options.ReadOnly = true;
  EFI_HANDLE readOnly = host::AddVolume((Dir / "ro").string(), options);
  ASSERT_EQ(MapAdd(u"FS1:", DpInstalledOn(readOnly), 0, FALSE), EFI_SUCCESS);
  OwnedList list;
  // The call as a whole succeeds although its only file cannot be opened for writing on a
  // read-only volume.
  ASSERT_EQ(ShellOpenFileList(u"fs1:\\*.txt", ReadWrite, &list.Head), EFI_SUCCESS);
  auto nodes = Nodes(list.Head);
  ASSERT_EQ(nodes.size(), 1u);
  // The failure is kept in the file's own entry, with a null handle, so callers must check each
  // entry's Status before using it.
  EXPECT_TRUE(EFI_ERROR(nodes[0]->Status));
  EXPECT_EQ(nodes[0]->Handle, nullptr);
}

TEST_F(ProtocolFile, FileOpenByDevicePathRefusesOtherNodesAndBadArguments) {
  // A path to a file that does not exist yet, so the same path can be tried without and then with
  // the create flag.
  EFI_DEVICE_PATH_PROTOCOL *path = ShellGetDevicePathFromFilePath(u"fs0:\\x");
  ASSERT_NE(path, nullptr);
  SHELL_FILE_HANDLE file = nullptr;
  EXPECT_EQ(FileOpenByDevicePath(&path, nullptr, Read, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(FileOpenByDevicePath(&path, &file, Read, 0), EFI_NOT_FOUND);
  EXPECT_EQ(file, nullptr);
  // The failed open left the path as it was, and the create flag now makes the missing file.
  ASSERT_EQ(FileOpenByDevicePath(&path, &file, Create, 0), EFI_SUCCESS);
  EXPECT_EQ(ShellCloseFile(file), EFI_SUCCESS);
  PoolRelease(path);

  // A volume path followed by a node that is no file path.
  const UINT8 vendor[] = {0x04, 0x03, 0x14, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  EFI_DEVICE_PATH_PROTOCOL *odd =
      DpWithNode(VolumePath, reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(vendor));
  ASSERT_NE(odd, nullptr);
  // The volume itself is found, but a node after it that is no file path cannot be followed. This
  // gives its own status, different from a missing file.
  EXPECT_EQ(FileOpenByDevicePath(&odd, &file, Read, 0), EFI_UNSUPPORTED);
  EXPECT_EQ(file, nullptr);
  PoolRelease(odd);
  EXPECT_FALSE(ShellBatchIsActive());
}

}  // namespace
}  // namespace core_file_test
