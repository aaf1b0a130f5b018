// The volume record as every command reads it: our layout as it comes, and
// the packed layout of U-Boot's IA32 build widened to ours.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/volume_info.h"
#include "tests/utility/library_fixture.h"
#include "utility/pool.h"

namespace {

// The bytes one GetInfo hands out, and the buffer size it reports (which
// U-Boot does not cut to the record's Size).
std::vector<UINT8> Record;
UINTN Reported = 0;

EFI_STATUS EFIAPI FakeGetInfo(EFI_FILE_PROTOCOL *, const EFI_GUID *, UINTN *Size, VOID *Buffer) {
  if (*Size < Reported) {
    *Size = Reported;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Buffer, Record.data(), Record.size());
  *Size = Reported;
  return EFI_SUCCESS;
}

void Put(std::vector<UINT8> *bytes, size_t at, UINT64 value, size_t width) {
  for (size_t i = 0; i < width; ++i) (*bytes)[at + i] = (UINT8)(value >> (8 * i));
}

// A record with its fields at the given offsets and the label after them.
std::vector<UINT8> Make(size_t volume, size_t block, size_t label, const std::u16string &text) {
  std::vector<UINT8> bytes(label + 2 * (text.size() + 1), 0);
  Put(&bytes, 0, bytes.size(), 8);
  Put(&bytes, volume, 0x40000000, 8);
  Put(&bytes, volume + 8, 0x1000, 8);
  Put(&bytes, block, 512, 4);
  for (size_t i = 0; i < text.size(); ++i) Put(&bytes, label + 2 * i, text[i], 2);
  return bytes;
}

class VolumeInfoTest : public LibraryFixture {};

TEST_F(VolumeInfoTest, BothLayoutsReadAlike) {
  struct Case {
    const char *Name;
    size_t Volume, Block, Label;
    std::u16string Text;
    size_t Extra;  // bytes the firmware reports beyond the record
  };
  const Case cases[] = {
      {"ours, no label", 16, 32, 36, u"", 0},     {"ours, label", 16, 32, 36, u"ESP", 0},
      {"packed, no label", 12, 28, 32, u"", 4},   {"packed, label", 12, 28, 32, u"ESP", 0},
      {"packed, long label", 12, 28, 32, u"EFISYSTEMVOL", 6},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    Record = Make(c.Volume, c.Block, c.Label, c.Text);
    Reported = Record.size() + c.Extra;
    Record.resize(Reported, 0);
    EFI_FILE_PROTOCOL file{};
    file.GetInfo = FakeGetInfo;
    UINTN capacity = 0;
    EFI_STATUS status = EFI_SUCCESS;
    EFI_FILE_SYSTEM_INFO *info = VolumeInfoRead(&file, &capacity, &status);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(status, EFI_SUCCESS);
    EXPECT_EQ(info->VolumeSize, 0x40000000u);
    EXPECT_EQ(info->FreeSpace, 0x1000u);
    EXPECT_EQ(info->BlockSize, 512u);
    EXPECT_EQ(std::u16string(info->VolumeLabel), c.Text);
    EXPECT_EQ(info->Size, SIZE_OF_EFI_FILE_SYSTEM_INFO + 2 * (c.Text.size() + 1));
    PoolRelease(info);
  }
}

}  // namespace
