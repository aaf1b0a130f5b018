// vol: shows the volume, and sets or clears its label.

#include <cstring>

#include "tests/commands/level2/level2_files_fixture.h"

namespace level2_files_test {
namespace {

// Runs vol on the fixture's volumes and on a hand-made one. After a label is set or cleared, Label
// reads it back through the file protocol, so the check does not rest on what vol prints. The last
// test installs ShortRecordVolume under a mapping of its own, to see how vol copes with an
// information record that ends before or right at the label.
class Level2VolTest : public Level2FilesFixture {
 protected:
  std::u16string Label(const std::u16string &root) {
    SHELL_FILE_HANDLE handle = nullptr;
    EXPECT_EQ(Shell().OpenFileByName(root.c_str(), &handle, EFI_FILE_MODE_READ), EFI_SUCCESS);
    auto *file = static_cast<EFI_FILE_PROTOCOL *>(handle);
    UINTN size = 0;
    // The first call offers no room and only learns the size; the second fills a buffer of that
    // size. The record varies in length because the label is at its end.
    file->GetInfo(file, &EFI_FILE_SYSTEM_INFO_ID, &size, nullptr);
    std::vector<UINT8> buffer(size);
    file->GetInfo(file, &EFI_FILE_SYSTEM_INFO_ID, &size, buffer.data());
    Shell().CloseFile(handle);
    // The returned string copies the label up to its terminator, so it outlives the local buffer.
    return reinterpret_cast<EFI_FILE_SYSTEM_INFO *>(buffer.data())->VolumeLabel;
  }
};

TEST_F(Level2VolTest, ShowsTheVolume) {
  EXPECT_EQ(Run(CommandVol, {u"vol", u"fs2"}), SHELL_SUCCESS);
  EXPECT_NE(Out().find("2500 bytes total disk space\r\n"), std::string::npos) << Out();
  // A bare name, a mapping and a path below it must all lead to the same volume.
  for (const char16_t *name : {u"fs1", u"fs1:", u"fs1:\\efi"}) {
    EXPECT_EQ(Run(CommandVol, {u"vol", name, u"-n", u"DATA"}), SHELL_SUCCESS);
    // With a start position of 0, rfind can match only at the beginning, so this tests that the
    // output starts with the line.
    EXPECT_EQ(Out().rfind("Volume DATA (rw)\r\n", 0), 0u) << Out();
  }
  EXPECT_EQ(Label(u"fs1:\\"), u"DATA");
}

TEST_F(Level2VolTest, Labels) {
  struct Case {
    std::u16string Label;
    UINT32 Status;
  };
  // Length and characters are tested apart: 11 characters pass and 12 do not, while a colon, a
  // space or a bracket is refused even in a short label. A hyphen is fine.
  const Case cases[] = {
      {u"ABCDEFGHIJK", SHELL_SUCCESS},           {u"ABCDEFGHIJKL", SHELL_INVALID_PARAMETER},
      {u"A:B", SHELL_INVALID_PARAMETER},         {u"two words", SHELL_INVALID_PARAMETER},
      {u"a[b", SHELL_INVALID_PARAMETER},         {u"ok-label", SHELL_SUCCESS},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Narrow(c.Label));
    EXPECT_EQ(Run(CommandVol, {u"vol", u"fs0:", u"-n", c.Label}), c.Status);
    // Only accepted labels are read back.
    if (c.Status == SHELL_SUCCESS) {
      EXPECT_EQ(Label(u"fs0:\\"), c.Label);
    }
  }
  // The refusals differ in what they blame: a label that is too long is reported against -n, one
  // with a bad character by its own text.
  EXPECT_EQ(Run(CommandVol, {u"vol", u"-n", u"ABCDEFGHIJKL"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out(), "Error. The argument '-n' has incorrect value.\r\n");
  EXPECT_EQ(Run(CommandVol, {u"vol", u"-n", u"A:B"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out(), "Error. The argument 'A:B' is incorrect.\r\n");
  EXPECT_EQ(Run(CommandVol, {u"vol", u"-n"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out(), "Error. The argument '-n' requires a value.\r\n");
  EXPECT_EQ(Run(CommandVol, {u"vol", u"-d", u"-n", u"x"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out(), "Error. Parameters conflict\r\n");
  EXPECT_EQ(Run(CommandVol, {u"vol", u"fs0", u"fs1"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out(), "Error. Too many arguments specified.\r\n");
}

TEST_F(Level2VolTest, ClearsTheLabel) {
  EXPECT_EQ(Run(CommandVol, {u"vol", u"-n", u"OLD"}), SHELL_SUCCESS);
  EXPECT_EQ(Run(CommandVol, {u"vol", u"-d"}), SHELL_SUCCESS);
  // Both the volume itself and the line printed by -d must show the label gone; the two spaces in
  // that line surround an empty name.
  EXPECT_EQ(Label(u"fs0:\\"), u"");
  EXPECT_EQ(Out().rfind("Volume  (rw)\r\n", 0), 0u) << Out();
}

TEST_F(Level2VolTest, NoCurrentDirectory) {
  NoCurrentDirectory();
  EXPECT_EQ(Run(CommandVol, {u"vol"}), SHELL_NOT_FOUND);
  EXPECT_EQ(Out(), "Error. No current directory is specified.\r\n");
  // Naming a volume avoids the need for a current directory, so the failure moves on to the open.
  // The message shows fs9 already completed to fs9:\.
  EXPECT_EQ(Run(CommandVol, {u"vol", u"fs9"}), SHELL_ACCESS_DENIED);
  EXPECT_EQ(Out(), "Error. The file 'fs9:\\' could not be opened.\r\n");
}

// A volume whose record is laid out as U-Boot IA32 lays it: 4-byte aligned
// fields, the label at 32, so the record may stop before our label offset.
struct ShortRecordVolume {
  // The protocol functions are static and reach their data through this pointer, so only one
  // volume can be in use at a time. The constructor sets it and the destructor clears it.
  static inline ShortRecordVolume *Active = nullptr;
  // The exact bytes GetInfo hands out; its length is the case under test.
  std::vector<UINT8> Record;
  // Holds the bytes of the latest SetInfo. They are kept apart from Record, so a label that is set
  // does not show up in later reads.
  std::vector<UINT8> Written;
  EFI_FILE_PROTOCOL Root{};
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL Volume{};

  explicit ShortRecordVolume(UINTN size) : Record(size, 0) {
    const UINT64 fields[] = {size, 0, 0x100000, 0x80000};  // Size, ReadOnly, VolumeSize at 12, FreeSpace at 20
    const UINTN at[] = {0, 8, 12, 20};
    // Writes each value low byte first and drops whatever falls past the end, so a record of 8
    // bytes holds just its size. The ascending order matters: the value at 8 is written 8 bytes
    // wide and reaches 15, and the one at 12 then overwrites its upper half. 0x100000 at 12 puts
    // 0x10 into byte 14.
    for (UINTN i = 0; i < 4; ++i)
      for (UINTN b = 0; b < 8 && at[i] + b < size; ++b) Record[at[i] + b] = (UINT8)(fields[i] >> (8 * b));
    Active = this;
    Root.Revision = EFI_FILE_PROTOCOL_REVISION;
    Root.Open = Open;
    Root.Close = Close;
    Root.GetInfo = GetInfo;
    Root.SetInfo = SetInfo;
    Volume.Revision = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_REVISION;
    Volume.OpenVolume = OpenVolume;
  }
  ~ShortRecordVolume() { Active = nullptr; }

  // Only the root opens again by name, as the shell does for "fs3:\".
  static EFI_STATUS EFIAPI Open(EFI_FILE_PROTOCOL *, EFI_FILE_PROTOCOL **opened, const CHAR16 *name, UINT64, UINT64) {
    if (std::u16string(name) != u"\\") return EFI_NOT_FOUND;
    *opened = &Active->Root;
    return EFI_SUCCESS;
  }
  // Nothing to free, because the root is a member of the volume and every open hands out that same
  // object.
  static EFI_STATUS EFIAPI Close(EFI_FILE_PROTOCOL *) { return EFI_SUCCESS; }
  static EFI_STATUS EFIAPI GetInfo(EFI_FILE_PROTOCOL *, const EFI_GUID *type, UINTN *bufferSize, VOID *buffer) {
    // Only the volume record is offered; a request for another kind of information fails.
    if (std::memcmp(type, &EFI_FILE_SYSTEM_INFO_ID, sizeof(EFI_GUID)) != 0) return EFI_UNSUPPORTED;
    const std::vector<UINT8> &record = Active->Record;
    // Too small a buffer gets the needed size back and no data, which is what a caller that asks
    // for the size first relies on.
    if (*bufferSize < record.size()) {
      *bufferSize = record.size();
      return EFI_BUFFER_TOO_SMALL;
    }
    std::memcpy(buffer, record.data(), record.size());
    *bufferSize = record.size();
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI SetInfo(EFI_FILE_PROTOCOL *, const EFI_GUID *, UINTN bufferSize, const VOID *buffer) {
    auto *bytes = static_cast<const UINT8 *>(buffer);
    Active->Written.assign(bytes, bytes + bufferSize);
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI OpenVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *, EFI_FILE_PROTOCOL **root) {
    *root = &Active->Root;
    return EFI_SUCCESS;
  }
};

// Where the short-record volume sits: a vendor hardware node of its own.
UINT8 ShortRecordPath[] = {1, 4, 20, 0, 0x5e, 0x0c, 0x3d, 0x71, 0x2a, 0x4b, 0x4c, 0x19,
                           0x9d, 0x11, 0x8f, 0x60, 0x3b, 0x22, 0x4e, 0x07, 0x7f, 0xff, 4, 0};

TEST_F(Level2VolTest, RecordShorterThanTheLabelOffset) {
  // 8: only the size field; 34: U-Boot IA32 with an empty label; 36: exactly our label offset.
  for (UINTN size : {8u, 34u, 36u}) {
    SCOPED_TRACE(size);
    // Made anew for each size. The installed interface points into this object, so it has to be
    // uninstalled before the end of the loop body.
    ShortRecordVolume volume(size);
    EFI_HANDLE handle = nullptr;
    ASSERT_EQ(LibBootServices->InstallMultipleProtocolInterfaces(&handle, &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID,
                                                                 &volume.Volume, &EFI_DEVICE_PATH_PROTOCOL_GUID,
                                                                 ShortRecordPath, nullptr),
              EFI_SUCCESS);
    // Ties fs3: to the device path installed just above, which is how the shell finds this volume
    // by name.
    ASSERT_EQ(MapAdd(u"fs3:", reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(ShortRecordPath), 0, FALSE), EFI_SUCCESS);
    EXPECT_EQ(Run(CommandVol, {u"vol", u"fs3:"}), SHELL_SUCCESS);
    EXPECT_EQ(Out().rfind("Volume  (rw)\r\n", 0), 0u) << Out();
    // A new label goes out in our layout, whole and terminated.
    EXPECT_EQ(Run(CommandVol, {u"vol", u"fs3:", u"-n", u"NEW"}), SHELL_SUCCESS);
    // The label's share is 8 bytes, three characters and the terminator at two bytes each, placed
    // after the fixed part whatever the length of the record that was read.
    ASSERT_EQ(volume.Written.size(), SIZE_OF_EFI_FILE_SYSTEM_INFO + sizeof(u"NEW"));
    EXPECT_EQ(std::u16string(reinterpret_cast<const EFI_FILE_SYSTEM_INFO *>(volume.Written.data())->VolumeLabel),
              u"NEW");
    // Still empty, since what is shown comes from Record and the new label went to Written.
    EXPECT_EQ(Out().rfind("Volume  (rw)\r\n", 0), 0u) << Out();
    // Passing no device path removes the mapping, so the next size can add fs3: again.
    EXPECT_EQ(Shell().SetMap(nullptr, u"fs3:"), EFI_SUCCESS);
    EXPECT_EQ(LibBootServices->UninstallMultipleProtocolInterfaces(handle, &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID,
                                                                   &volume.Volume, &EFI_DEVICE_PATH_PROTOCOL_GUID,
                                                                   ShortRecordPath, nullptr),
              EFI_SUCCESS);
  }
}

}  // namespace
}  // namespace level2_files_test
