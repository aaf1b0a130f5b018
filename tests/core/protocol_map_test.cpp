// Mappings, device-path translations, roots and device names.

#include "core/protocol_map.h"

#include "core/file_objects.h"
#include "tests/core/file_fixture.h"
#include "uefi/device_path_text.h"

namespace core_file_test {
namespace {

using ProtocolMap = FileFixture;

// PciRoot(0x0) alone: neither a file system nor a block device.
const UINT8 PciRootOnly[] = {0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0, 0x7F, 0xFF, 0x04, 0x00};

// Reinterprets the bytes in place without a copy, so the array has to outlive every use of the
// returned pointer. A device-path node header consists of single bytes, so any starting offset
// will do.
const EFI_DEVICE_PATH_PROTOCOL *AsPath(const UINT8 *bytes) {
  return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(bytes);
}

// The path of the last node before the end, if it is a file-path node.
std::u16string LastFileNode(const EFI_DEVICE_PATH_PROTOCOL *path) {
  const EFI_DEVICE_PATH_PROTOCOL *last = nullptr;
  for (const EFI_DEVICE_PATH_PROTOCOL *node = path; !DpNodeIsAnyEnd(node); node = DpNodeAfter(node)) last = node;
  if (last == nullptr || DpNodeType(last) != MEDIA_DEVICE_PATH || DpNodeSubType(last) != MEDIA_FILEPATH_DP)
    return u"<none>";
  // The node size counts the 4-byte header and the terminated UTF-16 text. A node holding "\x" has
  // 4 + 3 * 2 = 10 bytes, so three units are copied and the loop below drops the trailing null.
  std::u16string text((DpNodeSize(last) - 4) / 2, u'\0');
  // Copied bytewise because the text may begin at an odd address, where reading it as 16-bit units
  // would not be valid.
  std::memcpy(text.data(), reinterpret_cast<const UINT8 *>(last) + 4, text.size() * 2);
  while (!text.empty() && text.back() == 0) text.pop_back();
  return text;
}

// The volume's path followed by file-path nodes.
std::vector<UINT8> WithFileNodes(const EFI_DEVICE_PATH_PROTOCOL *volume, const std::vector<std::u16string> &parts) {
  std::vector<UINT8> bytes = Bytes(volume);
  // Cuts off the volume's 4-byte end node; otherwise a walk over the result would stop before
  // reaching the appended file nodes.
  bytes.resize(bytes.size() - 4);
  for (const auto &part : parts) {
    // The extra unit is the terminator, which is part of the node. For "\x" this gives 4 + (2 + 1)
    // * 2 = 10, stored low byte first on the next line.
    UINT16 length = (UINT16)(4 + (part.size() + 1) * 2);
    bytes.insert(bytes.end(), {0x04, 0x04, (UINT8)length, (UINT8)(length >> 8)});
    for (char16_t c : part) bytes.insert(bytes.end(), {(UINT8)c, (UINT8)(c >> 8)});
    // Writes the terminator already counted in the length; without it the next node would start
    // two bytes early.
    bytes.insert(bytes.end(), {0, 0});
  }
  // Closes the whole path again with an end node, replacing the one removed above.
  bytes.insert(bytes.end(), {0x7F, 0xFF, 0x04, 0x00});
  return bytes;
}

// A null path asks for deletion. The name is checked first, so a name without a colon is invalid,
// while a well-formed but unknown one is merely not found. An addition is refused when the path
// reaches neither a file system nor a block device.
TEST_F(ProtocolMap, SetMapChecksNameAndDevice) {
  EXPECT_EQ(ShellSetMap(nullptr, u"fs0"), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ShellSetMap(nullptr, u""), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ShellSetMap(nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ShellSetMap(nullptr, u"fsX:"), EFI_NOT_FOUND);
  EXPECT_EQ(ShellSetMap(AsPath(PciRootOnly), u"x:"), EFI_INVALID_PARAMETER);
  EXPECT_FALSE(DpReachesFileSystem(AsPath(PciRootOnly)));
  EXPECT_FALSE(DpReachesBlockIo(AsPath(PciRootOnly)));
  EXPECT_TRUE(DpReachesFileSystem(VolumePath));
  EXPECT_TRUE(DpReachesBlockIo(VolumePath));
  // The refused addition must not leave a half-made entry behind.
  EXPECT_EQ(MapByName(u"x:"), nullptr);
}

// Setting an existing name replaces its entry instead of adding a second one, and names match
// without regard to case both when looked up and when deleted.
TEST_F(ProtocolMap, SetMapAddsReplacesAndDeletes) {
  ASSERT_EQ(ShellSetMap(VolumePath, u"usb:"), EFI_SUCCESS);
  ASSERT_NE(MapByName(u"USB:"), nullptr);
  EXPECT_EQ(Bytes(MapByName(u"usb:")->DevicePath), Bytes(VolumePath));

  MapEntry *old = MapByName(u"FS0:");
  ASSERT_NE(old, nullptr);
  // The directory is a pool copy that includes its terminator: seven characters plus the null, 16
  // bytes in all.
  old->CurrentDirectory = static_cast<CHAR16 *>(PoolDuplicate(sizeof(u"\\tools\\"), u"\\tools\\"));
  ASSERT_EQ(ShellSetMap(VolumePath, u"fs0:"), EFI_SUCCESS);
  // Looked up afresh, since the entry behind the old pointer may not survive the replacement. The
  // null directory checked below shows that a remapped name starts without the earlier one.
  MapEntry *replaced = MapByName(u"FS0:");
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(replaced->CurrentDirectory, nullptr);

  EXPECT_EQ(ShellSetMap(nullptr, u"USB:"), EFI_SUCCESS);
  EXPECT_EQ(MapByName(u"usb:"), nullptr);
  // The second deletion finds nothing, so the name had exactly one entry.
  EXPECT_EQ(ShellSetMap(nullptr, u"usb:"), EFI_NOT_FOUND);
}

// Deleting the current mapping has to clear the pointer to it as well as the "cwd" variable, or
// later relative paths would be resolved against an entry that is gone.
TEST_F(ProtocolMap, DeletingTheCurrentMappingLeavesNoDanglingCurrentMap) {
  CurrentMap = MapByName(u"HD0a1:");
  SetCwd(u"HD0a1:\\");
  ASSERT_EQ(ShellSetMap(nullptr, u"hd0a1:"), EFI_SUCCESS);
  EXPECT_EQ(CurrentMap, nullptr);
  std::vector<UINT8> data;
  UINT32 attributes = 0;
  // The variable must be absent altogether, not just empty.
  EXPECT_FALSE(ReadVariable(u"cwd", &data, &attributes));
  // Deleting another mapping leaves the current one alone.
  CurrentMap = MapByName(u"FS0:");
  ASSERT_EQ(ShellSetMap(VolumePath, u"x:"), EFI_SUCCESS);
  ASSERT_EQ(ShellSetMap(nullptr, u"x:"), EFI_SUCCESS);
  EXPECT_EQ(CurrentMap, MapByName(u"FS0:"));
}

TEST_F(ProtocolMap, DevicePathFromMapIgnoresCaseAndTheColon) {
  const EFI_DEVICE_PATH_PROTOCOL *a = ShellGetDevicePathFromMap(u"fs0");
  const EFI_DEVICE_PATH_PROTOCOL *b = ShellGetDevicePathFromMap(u"FS0:");
  ASSERT_NE(a, nullptr);
  // Pointer equality is intended: the lookup hands out the mapping's own path and not a duplicate,
  // so a caller must not release it.
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, MapByName(u"FS0:")->DevicePath);
  EXPECT_EQ(ShellGetDevicePathFromMap(u"fs9:"), nullptr);
  EXPECT_EQ(ShellGetDevicePathFromMap(nullptr), nullptr);
}

// The lookup takes a pointer to the caller's cursor. On a match it moves the cursor to the end
// node and returns the names joined by semicolons; without a match it returns null and the cursor
// stays put.
TEST_F(ProtocolMap, MapFromDevicePathJoinsNamesAndLeavesThePathAlone) {
  std::vector<UINT8> copy = Bytes(VolumePath);
  auto *path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(copy.data());
  // A snapshot taken before the call, so that any write into the caller's path would show up in
  // the comparison below.
  const std::vector<UINT8> before = copy;
  EFI_DEVICE_PATH_PROTOCOL *cursor = path;
  const CHAR16 *names = ShellGetMapFromDevicePath(&cursor);
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(std::u16string(names), u"FS0:;HD0a1:");
  EXPECT_TRUE(DpNodeIsAnyEnd(cursor));
  EXPECT_EQ(copy, before);

  // A file on the volume is not the volume.
  std::vector<UINT8> file = WithFileNodes(VolumePath, {u"\\x"});
  cursor = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(file.data());
  EXPECT_EQ(ShellGetMapFromDevicePath(&cursor), nullptr);
  // The cursor must still be at the start, even though the volume part of this path does match a
  // mapping.
  EXPECT_EQ(cursor, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(file.data()));
  EXPECT_EQ(ShellGetMapFromDevicePath(nullptr), nullptr);
  cursor = nullptr;
  EXPECT_EQ(ShellGetMapFromDevicePath(&cursor), nullptr);
}

// The result is the mapping's device path plus a single file node. A path naming a mapping ignores
// the current directory, a leading backslash starts at the root of the current volume, and any
// other path is appended to the current directory.
TEST_F(ProtocolMap, DevicePathFromFilePath) {
  struct Case {
    const CHAR16 *Cwd;  // nullptr: none
    const CHAR16 *Path;
    std::u16string Node;  // the file node; empty: no path at all
  };
  // Order matters: the directory set by one case stays in force for those after it, so the cases
  // that need none come first. "x" in "FS0:\tools" and in "FS0:\tools\" both give "\tools\x", so a
  // missing separator is added and an existing one is not doubled. "fs0:" alone means the root,
  // "\".
  const Case cases[] = {
      {nullptr, u"fs0:\\efi\\x", u"\\efi\\x"},
      {nullptr, u"fs0:x", u"x"},
      {nullptr, u"fs0:", u"\\"},
      {nullptr, u"HD0A1:\\a", u"\\a"},
      {nullptr, u"zz:\\a", u""},
      {nullptr, u"x", u""},
      {u"FS0:\\tools\\", u"\\efi", u"\\efi"},
      {u"FS0:\\tools\\", u"x", u"\\tools\\x"},
      {u"FS0:\\tools", u"x", u"\\tools\\x"},
      {u"FS0:\\", u"x", u"\\x"},
      {u"FS0:\\", u"\\x", u"\\x"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Narrow(c.Path) + (c.Cwd != nullptr ? " in " + Narrow(c.Cwd) : ""));
    if (c.Cwd != nullptr) SetCwd(c.Cwd);
    EFI_DEVICE_PATH_PROTOCOL *path = ShellGetDevicePathFromFilePath(c.Path);
    if (c.Node.empty()) {
      EXPECT_EQ(path, nullptr);
      continue;
    }
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(LastFileNode(path), c.Node);
    // Compares every byte, which also proves that the text sits in one node and that the volume
    // part is unchanged.
    EXPECT_EQ(Bytes(path), WithFileNodes(VolumePath, {c.Node}));
    // Each returned path is a pool allocation that belongs to the caller.
    PoolRelease(path);
  }
  EXPECT_EQ(ShellGetDevicePathFromFilePath(nullptr), nullptr);
}

TEST_F(ProtocolMap, FilePathFromDevicePathPutsOneBackslashBetweenParts) {
  struct Case {
    std::vector<std::u16string> Nodes;
    std::u16string Text;
  };
  // Separators are settled where nodes meet: "\a\" followed by "\b" gives "\a\b", and "x.efi"
  // gains the backslash it lacks. With no file node the text is just the mapping name, without a
  // trailing backslash.
  const Case cases[] = {
      {{}, u"FS0:"},
      {{u"\\EFI\\BOOT\\X.EFI"}, u"FS0:\\EFI\\BOOT\\X.EFI"},
      {{u"x.efi"}, u"FS0:\\x.efi"},
      {{u"\\a", u"b"}, u"FS0:\\a\\b"},
      {{u"\\a\\", u"\\b"}, u"FS0:\\a\\b"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Narrow(c.Text));
    std::vector<UINT8> bytes = WithFileNodes(VolumePath, c.Nodes);
    CHAR16 *text = ShellGetFilePathFromDevicePath(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(bytes.data()));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), c.Text);
    PoolRelease(text);
  }
  EXPECT_EQ(ShellGetFilePathFromDevicePath(AsPath(PciRootOnly)), nullptr);
  EXPECT_EQ(ShellGetFilePathFromDevicePath(nullptr), nullptr);
  // A mapping added first for a device without a file system is passed over.
  MapListClear();
  // MapAdd is called directly because ShellSetMap refuses this path, as SetMapChecksNameAndDevice
  // shows.
  ASSERT_EQ(MapAdd(u"X:", AsPath(PciRootOnly), 0, FALSE), EFI_SUCCESS);
  ASSERT_EQ(MapAdd(u"FS7:", VolumePath, 0, FALSE), EFI_SUCCESS);
  std::vector<UINT8> bytes = WithFileNodes(VolumePath, {u"a"});
  CHAR16 *text = ShellGetFilePathFromDevicePath(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(bytes.data()));
  ASSERT_NE(text, nullptr);
  // The result names FS7:, although X: was added to the list before it.
  EXPECT_EQ(std::u16string(text), u"FS7:\\a");
  PoolRelease(text);
}

// Opening a mapped root records the handle with all names of its volume, and closing it removes
// the record. The mapping only supplies the names: a volume without one still opens by handle.
TEST_F(ProtocolMap, RootsAreRecordedWithTheirMappingNames) {
  SHELL_FILE_HANDLE root = nullptr;
  EXPECT_EQ(ShellOpenRoot(VolumePath, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ShellOpenRoot(AsPath(PciRootOnly), &root), EFI_NOT_FOUND);
  EXPECT_EQ(ShellOpenRootByHandle(ImageHandle, &root), EFI_NOT_FOUND);
  EXPECT_EQ(ShellOpenRootByHandle(Volume, nullptr), EFI_INVALID_PARAMETER);

  ASSERT_EQ(ShellOpenRoot(VolumePath, &root), EFI_SUCCESS);
  ASSERT_NE(TrackedFilePathGet(root), nullptr);
  EXPECT_EQ(std::u16string(TrackedFilePathGet(root)), u"FS0:;HD0a1:");
  EXPECT_EQ(ShellCloseFile(root), EFI_SUCCESS);
  // A record left behind would keep referring to a closed handle.
  EXPECT_TRUE(ListHasNoEntries(&OpenFileList));

  // A volume without a mapping: nothing recorded.
  MapListClear();
  ASSERT_EQ(ShellOpenRootByHandle(Volume, &root), EFI_SUCCESS);
  EXPECT_EQ(TrackedFilePathGet(root), nullptr);
  EXPECT_EQ(ShellCloseFile(root), EFI_SUCCESS);
  EXPECT_EQ(ShellCloseFile(nullptr), EFI_INVALID_PARAMETER);
}

// The flags choose the source of the name, and at least one must be set. Flag 2 gives the device
// path as text; flag 1 finds nothing for this volume.
TEST_F(ProtocolMap, DeviceNames) {
  CHAR16 *name = nullptr;
  EXPECT_EQ(ShellGetDeviceName(Volume, 0, nullptr, &name), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ShellGetDeviceName(nullptr, 2, nullptr, &name), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ShellGetDeviceName(Volume, 2, nullptr, nullptr), EFI_INVALID_PARAMETER);
  // No driver manages the host volume.
  EXPECT_EQ(ShellGetDeviceName(Volume, 1, nullptr, &name), EFI_NOT_FOUND);
  // A failed lookup leaves the output pointer null, so there is nothing to release.
  EXPECT_EQ(name, nullptr);

  ASSERT_EQ(ShellGetDeviceName(Volume, 2, nullptr, &name), EFI_SUCCESS);
  ASSERT_NE(name, nullptr);
  CHAR16 *want = PathToTextProtocol->ConvertDevicePathToText(VolumePath, TRUE, TRUE);
  ASSERT_NE(want, nullptr);
  EXPECT_EQ(std::u16string(name), std::u16string(want));
  PoolRelease(want);
  PoolRelease(name);

  name = nullptr;
  // Succeeds although flag 1 alone found no name: with both flags set, the path text takes over.
  ASSERT_EQ(ShellGetDeviceName(Volume, 3, "en", &name), EFI_SUCCESS);
  ASSERT_NE(name, nullptr);
  PoolRelease(name);
}

}  // namespace
}  // namespace core_file_test
