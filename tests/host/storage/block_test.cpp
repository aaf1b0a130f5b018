// Block devices over image files: GPT and MBR images written by the test,
// their disk and partition handles, device paths and block I/O.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/device_path/device_path.h"
#include "host/platform.h"
#include "host/storage/storage.h"
#include "host/text/text.h"

namespace fs = std::filesystem;

namespace {

// Every image offset in the GPT and MBR builders is a sector number times kBlock. kBlocks makes
// those images 2048 * 512 bytes, or 1 MiB, with 2047 as the last LBA.
constexpr UINT32 kBlock = 512;
constexpr UINT64 kBlocks = 2048;

// The value is copied in the host's byte order, which matches the little-endian disk fields only
// on a little-endian host. The offset is not checked, so the caller must leave room for the whole
// value.
void Put32(std::vector<UINT8> &image, size_t at, UINT32 value) { std::memcpy(&image[at], &value, 4); }
void Put64(std::vector<UINT8> &image, size_t at, UINT64 value) { std::memcpy(&image[at], &value, 8); }

// The platform's own CRC, so that the image does not depend on the code under test.
UINT32 Crc(const UINT8 *data, size_t size) {
  // Boot services have to be running, so the images that need a CRC are built inside the test
  // bodies, after SetUp.
  UINT32 crc = 0;
  EXPECT_EQ(host::BootServices()->CalculateCrc32(data, size, &crc), EFI_SUCCESS);
  return crc;
}

// Writes one 16-byte partition entry, slots 0 to 3, starting at byte 446 of the sector. The sector
// is a parameter because an extended partition's link sectors use the same layout as the MBR. Each
// call also sets the 55 AA signature, so one entry is enough to make a sector valid.
void MbrEntry(std::vector<UINT8> &image, size_t sector, int slot, UINT8 type, UINT32 start, UINT32 count) {
  size_t at = sector * kBlock + 446 + slot * 16;
  image[at + 4] = type;
  Put32(image, at + 8, start);
  Put32(image, at + 12, count);
  image[sector * kBlock + 510] = 0x55;
  image[sector * kBlock + 511] = 0xAA;
}

// The first three fields are numbers and the last eight bytes are printed in order, so this one
// reads 11111111-2222-3333-4444-555555555555 in the device path.
const EFI_GUID kPartition1 = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
const EFI_GUID kPartition3 = {0xAAAAAAAA, 0xBBBB, 0xCCCC, {0xDD, 0xDD, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0x01}};
// The well-known type GUID for basic data partitions. An entry whose type GUID is all zero counts
// as unused.
const EFI_GUID kBasicData = {0xEBD0A0A2, 0xB9E5, 0x4433, {0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7}};

// Protective MBR, header at LBA 1, 128 entries at LBA 2; entries 1 and 3 used.
std::vector<UINT8> GptImage() {
  std::vector<UINT8> image(kBlocks * kBlock, 0);
  // Type 0xEE covers LBA 1 to the end, 2047 blocks, and marks the disk as GPT for software that
  // reads only the MBR.
  MbrEntry(image, 0, 0, 0xEE, 1, kBlocks - 1);
  // The index counts from 0 while partition numbers count from 1. The last LBA is inclusive, so 40
  // to 1063 is 1064 - 40 = 1024 blocks, the 0x400 expected in the path text.
  auto entry = [&](int index, const EFI_GUID &unique, UINT64 first, UINT64 last) {
    size_t at = 2 * kBlock + index * 128;
    std::memcpy(&image[at], &kBasicData, 16);
    std::memcpy(&image[at + 16], &unique, 16);
    Put64(image, at + 32, first);
    Put64(image, at + 40, last);
  };
  entry(0, kPartition1, 40, 1063);
  // Index 1 stays zero, so the test can tell whether a partition keeps its table number, 3, or is
  // merely counted as the second one found.
  entry(2, kPartition3, 1100, 1999);
  size_t h = kBlock;
  std::memcpy(&image[h], "EFI PART", 8);
  Put32(image, h + 8, 0x00010000);
  Put32(image, h + 12, 92);
  Put64(image, h + 24, 1);
  Put64(image, h + 32, kBlocks - 1);
  // The table takes 128 * 128 bytes, which is 32 sectors from LBA 2 to 33, so the first usable LBA
  // is 34.
  Put64(image, h + 40, 34);
  Put64(image, h + 48, kBlocks - 34);
  Put64(image, h + 72, 2);
  Put32(image, h + 80, 128);
  Put32(image, h + 84, 128);
  // The order matters: the header CRC covers the first 92 bytes, which include this table CRC at
  // offset 88. It must also be computed while its own field at offset 16 is still zero, as the
  // format requires.
  Put32(image, h + 88, Crc(&image[2 * kBlock], 128 * 128));
  Put32(image, h + 16, Crc(&image[h], 92));
  return image;
}

// Disk signature AABBCCDD; a primary partition, then an extended one holding
// two logical partitions.
std::vector<UINT8> MbrImage() {
  std::vector<UINT8> image(kBlocks * kBlock, 0);
  // The disk signature lies at byte 440 of the MBR and appears in the HD nodes of all partitions
  // on the disk.
  Put32(image, 440, 0xAABBCCDD);
  MbrEntry(image, 0, 0, 0x0C, 63, 500);
  // Two bases are in use from here on. A logical partition starts relative to its own link sector,
  // 600 + 63 = 663, while a link to the next sector is relative to the start of the extended
  // partition, 600 + 300 = 900.
  MbrEntry(image, 0, 1, 0x05, 600, 1000);
  MbrEntry(image, 600, 0, 0x0C, 63, 200);   // logical 5 at 663
  MbrEntry(image, 600, 1, 0x05, 300, 200);  // next link at 900
  MbrEntry(image, 900, 0, 0x0C, 63, 100);   // logical 6 at 963
  return image;
}

// Gives each test a freshly started platform and its own image file, named after the test so that
// two tests do not share one. The usual order is Write, then AddDisk, then the protocol calls on
// the returned handles.
class BlockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::PlatformStart();
    host::InstallDevicePathProtocols();
    Image = fs::path(::testing::TempDir()) /
            ("block_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".img");
  }
  void TearDown() override {
    // The platform is stopped before the image is removed, so the file still exists while the
    // disks over it are shut down.
    EXPECT_EQ(host::PlatformStop(), 0u);
    fs::remove(Image);
  }

  void Write(const std::vector<UINT8> &bytes) {
    // Opening the stream truncates an earlier image, and its destructor closes the file, so the
    // bytes are written out before the caller goes on to AddDisk.
    std::ofstream out(Image, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<UINT8> ReadBack() {
    // Reads the file directly and not through Block I/O, which shows what really reached the
    // image.
    std::ifstream in(Image, std::ios::binary);
    return std::vector<UINT8>(std::istreambuf_iterator<char>(in), {});
  }

  std::string PathText(EFI_HANDLE handle) {
    // EXPECT is used because gtest's ASSERT macros return without a value and so cannot stand in a
    // function that returns a string.
    EFI_DEVICE_PATH_PROTOCOL *path = nullptr;
    EXPECT_EQ(host::BootServices()->HandleProtocol(handle, &EFI_DEVICE_PATH_PROTOCOL_GUID,
                                                   reinterpret_cast<void **>(&path)),
              EFI_SUCCESS);
    EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *toText = nullptr;
    host::BootServices()->LocateProtocol(&EFI_DEVICE_PATH_TO_TEXT_PROTOCOL_GUID, nullptr,
                                         reinterpret_cast<void **>(&toText));
    // The two FALSE arguments ask for the full, parseable text without shortcuts. The text is
    // allocated for the caller, hence the FreePool once it has been converted.
    CHAR16 *text = toText->ConvertDevicePathToText(path, FALSE, FALSE);
    std::string result = host::text::Ucs2ToUtf8(text);
    host::BootServices()->FreePool(text);
    return result;
  }
  // Returns the interface installed on the handle, which the caller must not free.
  EFI_BLOCK_IO_PROTOCOL *BlockIo(EFI_HANDLE handle) {
    EFI_BLOCK_IO_PROTOCOL *block = nullptr;
    EXPECT_EQ(host::BootServices()->HandleProtocol(handle, &EFI_BLOCK_IO_PROTOCOL_GUID,
                                                   reinterpret_cast<void **>(&block)),
              EFI_SUCCESS);
    return block;
  }

  fs::path Image;
};

TEST_F(BlockTest, GptImageGivesADiskAndAHandlePerPartition) {
  Write(GptImage());
  std::vector<EFI_HANDLE> handles = host::AddDisk(Image.string());
  // The disk comes first, followed by its partitions in table order. ASSERT stops the test here,
  // because the lines below index the vector.
  ASSERT_EQ(handles.size(), 3u);
  EXPECT_EQ(PathText(handles[0]), "PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)");
  EXPECT_EQ(PathText(handles[1]), "PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/"
                                  "HD(1,GPT,11111111-2222-3333-4444-555555555555,0x28,0x400)");
  EXPECT_EQ(PathText(handles[2]), "PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/"
                                  "HD(3,GPT,AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEE01,0x44C,0x384)");

  EFI_BLOCK_IO_PROTOCOL *disk = BlockIo(handles[0]);
  EFI_BLOCK_IO_PROTOCOL *third = BlockIo(handles[2]);
  EXPECT_EQ(disk->Media->LastBlock, kBlocks - 1);
  EXPECT_FALSE(disk->Media->LogicalPartition);
  // LastBlock is an inclusive index relative to the partition: 1999 - 1100 = 899 for its 900
  // blocks.
  EXPECT_EQ(third->Media->LastBlock, 899u);
  EXPECT_TRUE(third->Media->LogicalPartition);
  EXPECT_EQ(third->Media->BlockSize, kBlock);
  // No file system is served on image partitions.
  void *sfs = nullptr;
  // The partitions here contain only zeros. An image partition formatted as FAT does get this
  // protocol, as the FAT tests further down show.
  EXPECT_NE(host::BootServices()->HandleProtocol(handles[1], &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &sfs),
            EFI_SUCCESS);
}

TEST_F(BlockTest, PartitionBlocksMapOntoTheImage) {
  Write(GptImage());
  std::vector<EFI_HANDLE> handles = host::AddDisk(Image.string());
  EFI_BLOCK_IO_PROTOCOL *disk = BlockIo(handles[0]);
  EFI_BLOCK_IO_PROTOCOL *third = BlockIo(handles[2]);
  std::vector<UINT8> data(2 * kBlock);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<UINT8>(i * 7);
  // Block 10 of the partition is block 1100 + 10 = 1110 of the disk. The data is looked for there
  // twice: in the file itself and through the disk's handle.
  EXPECT_EQ(third->WriteBlocks(third, 0, 10, data.size(), data.data()), EFI_SUCCESS);
  // The flush comes before ReadBack because the file is then read through a separate stream, which
  // sees only what has been passed on to the file.
  EXPECT_EQ(third->FlushBlocks(third), EFI_SUCCESS);
  std::vector<UINT8> image = ReadBack();
  EXPECT_EQ(std::memcmp(&image[(1100 + 10) * kBlock], data.data(), data.size()), 0);
  std::vector<UINT8> back(data.size());
  EXPECT_EQ(disk->ReadBlocks(disk, 0, 1110, back.size(), back.data()), EFI_SUCCESS);
  EXPECT_EQ(back, data);

  // Each failing row breaks one rule, so the expected status shows which check answered. The LBA
  // of all ones would wrap to 1099 when the partition start of 1100 is added, so a range check
  // made after the addition would miss it. A size of 0 succeeds and transfers nothing.
  struct Case {
    EFI_BLOCK_IO_PROTOCOL *Device;
    UINT32 MediaId;
    EFI_LBA Lba;
    UINTN Size;
    bool NullBuffer;
    EFI_STATUS Expected;
  } cases[] = {
      {third, 0, 899, kBlock, false, EFI_SUCCESS},              // its last block
      {third, 0, 899, 2 * kBlock, false, EFI_INVALID_PARAMETER},  // one past the partition
      {third, 0, 900, kBlock, false, EFI_INVALID_PARAMETER},
      {third, 0, 0xFFFFFFFFFFFFFFFFull, kBlock, false, EFI_INVALID_PARAMETER},
      {third, 0, 0, 100, false, EFI_BAD_BUFFER_SIZE},
      {third, 1, 0, kBlock, false, EFI_MEDIA_CHANGED},
      {third, 0, 0, kBlock, true, EFI_INVALID_PARAMETER},
      {third, 0, 0, 0, false, EFI_SUCCESS},
      {disk, 0, kBlocks - 1, kBlock, false, EFI_SUCCESS},
      {disk, 0, kBlocks - 1, 2 * kBlock, false, EFI_INVALID_PARAMETER},
  };
  // Two blocks hold the largest transfer in the table. Where a row succeeds, the read fills the
  // buffer first and the write puts the same bytes back, so the image does not change.
  std::vector<UINT8> buffer(2 * kBlock);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "lba " << c.Lba << " size " << c.Size << " media " << c.MediaId);
    VOID *target = c.NullBuffer ? nullptr : buffer.data();
    EXPECT_EQ(c.Device->ReadBlocks(c.Device, c.MediaId, c.Lba, c.Size, target), c.Expected);
    EXPECT_EQ(c.Device->WriteBlocks(c.Device, c.MediaId, c.Lba, c.Size, target), c.Expected);
  }
  // The copy has the same function and media pointers but another address. Calls must come through
  // the installed interface, and a This pointer that is not one is refused.
  EFI_BLOCK_IO_PROTOCOL forged = *disk;
  EXPECT_EQ(forged.ReadBlocks(&forged, 0, 0, kBlock, buffer.data()), EFI_INVALID_PARAMETER);
}

TEST_F(BlockTest, ReadOnlyDiskRefusesWrites) {
  std::vector<UINT8> original = GptImage();
  Write(original);
  host::DiskOptions options;
  options.ReadOnly = true;
  options.Removable = true;
  options.Bus = host::BusKind::Usb;
  std::vector<EFI_HANDLE> handles = host::AddDisk(Image.string(), options);
  ASSERT_EQ(handles.size(), 3u);
  EXPECT_EQ(PathText(handles[0]), "PciRoot(0x0)/Pci(0x1D,0x0)/USB(0x0,0x0)");
  // The options are given for the disk but have to show on its partitions too, so all three
  // handles are checked.
  for (EFI_HANDLE handle : handles) {
    EFI_BLOCK_IO_PROTOCOL *block = BlockIo(handle);
    EXPECT_TRUE(block->Media->ReadOnly);
    EXPECT_TRUE(block->Media->RemovableMedia);
    std::vector<UINT8> data(kBlock, 0x5A);
    EXPECT_EQ(block->WriteBlocks(block, 0, 0, data.size(), data.data()), EFI_WRITE_PROTECTED);
  }
  // Compares the whole file, so a write that reached the image in spite of the returned error
  // would be noticed.
  EXPECT_EQ(ReadBack(), original);
}

TEST_F(BlockTest, MbrImageGivesPrimaryAndLogicalPartitions) {
  Write(MbrImage());
  host::DiskOptions options;
  options.Bus = host::BusKind::Scsi;
  std::vector<EFI_HANDLE> handles = host::AddDisk(Image.string(), options);
  // The disk and partitions 1, 5 and 6. The extended partition in slot 2 is only a container and
  // gets no handle, and logical partitions are numbered from 5.
  ASSERT_EQ(handles.size(), 4u);
  const char *base = "PciRoot(0x0)/Pci(0x3,0x0)/Scsi(0x0,0x0)";
  EXPECT_EQ(PathText(handles[0]), base);
  EXPECT_EQ(PathText(handles[1]), std::string(base) + "/HD(1,MBR,0xAABBCCDD,0x3F,0x1F4)");
  // 0x297 is 663, an absolute disk LBA and not the relative start of 63 stored in the link sector.
  EXPECT_EQ(PathText(handles[2]), std::string(base) + "/HD(5,MBR,0xAABBCCDD,0x297,0xC8)");
  EXPECT_EQ(PathText(handles[3]), std::string(base) + "/HD(6,MBR,0xAABBCCDD,0x3C3,0x64)");
  EXPECT_EQ(BlockIo(handles[3])->Media->LastBlock, 99u);
}

TEST_F(BlockTest, DamagedOrMissingTablesGiveOnlyTheDisk) {
  std::vector<UINT8> damaged = GptImage();
  // Offset 40 is the low byte of the first entry's last LBA, which turns from 1063 into 1062. That
  // is still a plausible range, so only the CRC reveals the change. The image has no backup table
  // to fall back on.
  damaged[2 * kBlock + 40] ^= 1;  // the entries no longer match their CRC
  std::vector<UINT8> blank(kBlocks * kBlock, 0);
  std::vector<UINT8> looping = MbrImage();
  // The link is relative to 600, so 600 + 300 is sector 900 again. The chain must end at a sector
  // already visited, without dropping the partitions found so far.
  MbrEntry(looping, 900, 1, 0x05, 300, 200);  // the second link points back at itself
  // Entry sizes no disk has, with a valid header CRC: refused before the
  // table is allocated (0xFFFFFFFF times 128 entries is 512 GiB).
  auto withEntrySize = [](UINT32 entrySize) {
    std::vector<UINT8> image = GptImage();
    Put32(image, kBlock + 84, entrySize);
    // The old CRC has to be cleared first, since the field lies inside the 92 bytes being summed.
    Put32(image, kBlock + 16, 0);
    Put32(image, kBlock + 16, Crc(&image[kBlock], 92));
    return image;
  };
  std::vector<UINT8> hugeEntries = withEntrySize(0xFFFFFFFF);
  // 1 MiB is a power of two, as entry sizes have to be, but 128 such entries make 128 MiB, far
  // more than the image holds. The 200 below is small enough but not a power of two times 128.
  std::vector<UINT8> largeEntries = withEntrySize(1u << 20);
  std::vector<UINT8> oddEntries = withEntrySize(200);
  struct Case {
    const char *What;
    const std::vector<UINT8> *Bytes;
    size_t Handles;
  } cases[] = {
      {"damaged GPT", &damaged, 1},
      {"no table", &blank, 1},
      {"looping EBR chain", &looping, 4},  // the disk, 1, 5 and 6, each once
      {"GPT entry size 0xFFFFFFFF", &hugeEntries, 1},
      {"GPT entry size 1 MiB", &largeEntries, 1},
      {"GPT entry size 200", &oddEntries, 1},
  };
  // Disks from earlier rows stay attached while the same file is rewritten, so only the number of
  // handles returned by this call is checked.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.What);
    Write(*c.Bytes);
    EXPECT_EQ(host::AddDisk(Image.string()).size(), c.Handles);
  }
}

TEST_F(BlockTest, EveryDiskTakesTheNextPortOrSlot) {
  Write(std::vector<UINT8>(kBlocks * kBlock, 0));
  host::DiskOptions nvme;
  nvme.Bus = host::BusKind::Nvme;
  host::DiskOptions virtio;
  virtio.Bus = host::BusKind::Virtio;
  // SATA disks share one controller and move to the next port, while the NVMe and virtio disks
  // each take a new PCI device number, 4 and then 5.
  EXPECT_EQ(PathText(host::AddDisk(Image.string())[0]), "PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)");
  EXPECT_EQ(PathText(host::AddDisk(Image.string())[0]), "PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x1,0xFFFF,0x0)");
  EXPECT_EQ(PathText(host::AddDisk(Image.string(), nvme)[0]),
            "PciRoot(0x0)/Pci(0x4,0x0)/NVMe(0x1,52-53-48-4E-00-00-00-04)");
  EXPECT_EQ(PathText(host::AddDisk(Image.string(), virtio)[0]), "PciRoot(0x0)/Pci(0x5,0x0)");
}

// --- FAT partitions ----------------------------------------------------------------------

bool HaveFatTools() {
  // Lets the FAT tests be skipped instead of failing on a machine without these tools.
  return std::system("command -v /usr/sbin/mkfs.fat mkfs.fat >/dev/null 2>&1 && command -v mcopy mmd "
                     ">/dev/null 2>&1") == 0;
}

// An MBR image with one FAT partition at sector 63, made with mkfs.fat and
// filled with mtools through the partition's byte offset.
bool MakeFatImage(const fs::path &image, const fs::path &work, int bits, int kib) {
  // Only the MBR is built by hand. The type byte follows the FAT width, and the partition length
  // is kib * 2 because one KiB is two sectors.
  std::vector<UINT8> mbr(kBlock, 0);
  Put32(mbr, 440, 0x0BADF00D);
  MbrEntry(mbr, 0, 0, bits == 32 ? 0x0C : bits == 16 ? 0x0E : 0x01, 63, static_cast<UINT32>(kib * 2));
  {
    // The inner block closes the stream before resize_file extends the file. The added bytes read
    // as zero.
    std::ofstream out(image, std::ios::binary);
    out.write(reinterpret_cast<const char *>(mbr.data()), kBlock);
  }
  fs::resize_file(image, 63 * kBlock + static_cast<UINT64>(kib) * 1024);
  std::string big(3000, 'x');
  // The pattern repeats every 26 bytes, which does not divide 512, so neighbouring clusters differ
  // and a wrongly ordered chain would show up in the comparison.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  std::ofstream(work / "hello.txt") << "hello fat\n";
  std::ofstream(work / "big.bin") << big;
  // mtools takes the partition offset in bytes, 63 * 512 = 32256, whereas mkfs.fat below takes it
  // in sectors.
  std::string at = image.string() + "@@" + std::to_string(63 * kBlock);
  // With set -e the script stops at the first failing tool, so its exit status covers every step.
  // The option -s 1 makes each cluster one 512-byte sector, and the order of the copies is the
  // order the directory listings expect.
  std::string script = "export PATH=$PATH:/usr/sbin:/sbin MTOOLS_SKIP_CHECK=1; set -e; "
                       "mkfs.fat --offset 63 -F " + std::to_string(bits) + " -s 1 -n HOSTFAT '" +
                       image.string() + "' " + std::to_string(kib) + " >/dev/null 2>&1; " +
                       "mmd -i '" + at + "' ::/Sub; " +
                       "mcopy -i '" + at + "' '" + (work / "hello.txt").string() + "' '::/Long File Name.txt'; " +
                       "mcopy -i '" + at + "' '" + (work / "hello.txt").string() + "' ::/Sub/INNER.TXT; " +
                       "mcopy -i '" + at + "' '" + (work / "big.bin").string() + "' ::/Sub/big.bin";
  return std::system(script.c_str()) == 0;
}

TEST_F(BlockTest, FatPartitionsServeTheirFilesReadOnly) {
  if (!HaveFatTools()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  fs::path work = fs::path(::testing::TempDir()) / "fat_work";
  fs::create_directories(work);
  // The FAT width follows from the number of clusters: under 4085 is FAT12 and under 65525 is
  // FAT16. With 512-byte clusters, 1000 KiB gives about 2000, 4000 KiB about 8000, and 34000 KiB
  // just enough for FAT32.
  struct Case {
    int Bits;
    int KiB;
  } cases[] = {{12, 1000}, {16, 4000}, {32, 34000}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "FAT" << c.Bits);
    ASSERT_TRUE(MakeFatImage(Image, work, c.Bits, c.KiB));
    std::vector<EFI_HANDLE> handles = host::AddDisk(Image.string());
    ASSERT_EQ(handles.size(), 2u);
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *sfs = nullptr;
    // The file system belongs to the partition, so the disk's own handle must not offer one.
    EXPECT_NE(host::BootServices()->HandleProtocol(handles[0], &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID,
                                                   reinterpret_cast<void **>(&sfs)),
              EFI_SUCCESS);
    ASSERT_EQ(host::BootServices()->HandleProtocol(handles[1], &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID,
                                                   reinterpret_cast<void **>(&sfs)),
              EFI_SUCCESS);
    EFI_FILE_PROTOCOL *root = nullptr;
    ASSERT_EQ(sfs->OpenVolume(sfs, &root), EFI_SUCCESS);

    // A directory returns one EFI_FILE_INFO per Read and sets the size to 0 at its end. The size
    // is both input and output, so it is reset to the full buffer before each call.
    auto list = [](EFI_FILE_PROTOCOL *dir) {
      std::vector<std::string> names;
      for (;;) {
        std::vector<UINT8> buffer(512);
        UINTN size = buffer.size();
        EXPECT_EQ(dir->Read(dir, &size, buffer.data()), EFI_SUCCESS);
        if (size == 0) break;
        names.push_back(host::text::Ucs2ToUtf8(reinterpret_cast<EFI_FILE_INFO *>(buffer.data())->FileName));
      }
      return names;
    };
    // The volume label is also stored as an entry in the root directory but must not be listed as
    // a file. The root has no dot entries, unlike Sub below.
    EXPECT_EQ(list(root), (std::vector<std::string>{"Sub", "Long File Name.txt"}));

    EFI_FILE_PROTOCOL *file = nullptr;
    // The name differs from the stored one in case only, since FAT lookups ignore case.
    ASSERT_EQ(root->Open(root, &file, u"long file name.TXT", EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
    char text[32] = {};
    UINTN size = sizeof(text);
    EXPECT_EQ(file->Read(file, &size, text), EFI_SUCCESS);
    EXPECT_EQ(std::string(text, size), "hello fat\n");
    UINTN one = 1;
    EXPECT_EQ(file->Write(file, &one, "x"), EFI_WRITE_PROTECTED);
    EXPECT_EQ(file->Close(file), EFI_SUCCESS);

    EFI_FILE_PROTOCOL *sub = nullptr;
    ASSERT_EQ(root->Open(root, &sub, u"SUB", EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
    EXPECT_EQ(list(sub), (std::vector<std::string>{".", "..", "INNER.TXT", "big.bin"}));
    ASSERT_EQ(sub->Open(sub, &file, u"BIG.BIN", EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
    std::vector<char> big(4000);
    size = big.size();
    EXPECT_EQ(file->Read(file, &size, big.data()), EFI_SUCCESS);  // six clusters of 512 bytes
    ASSERT_EQ(size, 3000u);
    bool same = true;
    for (size_t i = 0; i < size; ++i) same = same && big[i] == static_cast<char>('a' + i % 26);
    EXPECT_TRUE(same);
    // The variable file is both the handle used and the output, so the failed Open must leave it
    // unchanged: it is closed further down.
    EXPECT_EQ(file->Open(file, &file, u"..\\..\\x", EFI_FILE_MODE_READ, 0), EFI_NOT_FOUND);
    EFI_FILE_PROTOCOL *other = nullptr;
    EXPECT_EQ(root->Open(root, &other, u"new.txt", EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, 0),
              EFI_WRITE_PROTECTED);
    EXPECT_EQ(file->Close(file), EFI_SUCCESS);
    EXPECT_EQ(sub->Close(sub), EFI_SUCCESS);

    std::vector<UINT8> info(256);
    size = info.size();
    ASSERT_EQ(root->GetInfo(root, &EFI_FILE_SYSTEM_INFO_ID, &size, info.data()), EFI_SUCCESS);
    auto *fsInfo = reinterpret_cast<EFI_FILE_SYSTEM_INFO *>(info.data());
    EXPECT_EQ(fsInfo->ReadOnly, TRUE);
    // BlockSize reports the cluster size here, one 512-byte sector.
    EXPECT_EQ(fsInfo->BlockSize, 512u);
    EXPECT_EQ(host::text::Ucs2ToUtf8(fsInfo->VolumeLabel), "HOSTFAT");
    EXPECT_GT(fsInfo->FreeSpace, 0u);
    EXPECT_LT(fsInfo->FreeSpace, fsInfo->VolumeSize);
    EXPECT_EQ(root->Close(root), EFI_SUCCESS);
  }

  // Uses the FAT32 image left by the last round of the loop. The partition still gets its handle,
  // only without the file system.
  host::DiskOptions plain;
  plain.FileSystems = false;
  std::vector<EFI_HANDLE> handles = host::AddDisk(Image.string(), plain);
  void *sfs = nullptr;
  EXPECT_NE(host::BootServices()->HandleProtocol(handles[1], &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &sfs),
            EFI_SUCCESS);
  fs::remove_all(work);
}

// Where MakeFatImage's structures lie, read from its boot sector.
struct FatLayout {
  // The layout owns a copy of the image. Edits change this copy and take effect only when the test
  // writes Bytes back to the file.
  std::vector<UINT8> Bytes;
  // Only 16 and 32 are supported, because FatSlot assumes entries of two or four whole bytes and
  // FAT12 packs its entries into 12 bits.
  int Bits = 16;
  // The three starts are byte offsets from the beginning of the image, not of the partition.
  size_t FatStart = 0, RootStart = 0, DataStart = 0, ClusterBytes = 0;
  UINT32 RootCluster = 0;

  explicit FatLayout(std::vector<UINT8> bytes, int bits) : Bytes(std::move(bytes)), Bits(bits) {
    const size_t p = 63 * kBlock;
    size_t bps = Le16(p + 11), reserved = Le16(p + 14), fats = Bytes[p + 16], rootEntries = Le16(p + 17);
    // FAT32 leaves the 16-bit FAT size at zero and stores a 32-bit one at offset 36.
    size_t fatSectors = Le16(p + 22) != 0 ? Le16(p + 22) : Le32(p + 36);
    ClusterBytes = bps * Bytes[p + 13];
    FatStart = p + reserved * bps;
    RootStart = p + (reserved + fats * fatSectors) * bps;
    // Rounds the fixed root directory up to whole sectors: 512 entries of 32 bytes fill 32
    // sectors. FAT32 has no such area, so the data starts where the FATs end.
    DataStart = RootStart + (rootEntries * 32 + bps - 1) / bps * bps;
    if (bits == 32) {
      // On FAT32 the root is an ordinary cluster chain. ClusterAt needs DataStart, so this has to
      // follow its calculation.
      RootCluster = Le32(p + 44);
      RootStart = ClusterAt(RootCluster);
    }
  }
  UINT32 Le16(size_t at) const { return Bytes[at] | (Bytes[at + 1] << 8); }
  UINT32 Le32(size_t at) const { return Le16(at) | (Le16(at + 2) << 16); }
  // Data clusters are numbered from 2, so cluster 2 lies at DataStart. A smaller number would wrap
  // around.
  size_t ClusterAt(UINT32 cluster) const { return DataStart + (cluster - 2) * ClusterBytes; }
  // The 32-byte entry with the given 11-character short name in the directory at Dir.
  size_t Find(size_t dir, const char *shortName) const {
    // Searches a single cluster, 16 entries at 512 bytes, which is enough for the few files made
    // here. Names are in the stored form: upper case, padded to 8 + 3 characters, without a dot. A
    // miss records a failure and returns the first entry.
    for (size_t at = dir; at < dir + ClusterBytes; at += 32)
      if (std::memcmp(&Bytes[at], shortName, 11) == 0) return at;
    ADD_FAILURE() << shortName << " not found";
    return dir;
  }
  UINT32 ClusterOf(size_t entry) const { return Le16(entry + 26) | (Le16(entry + 20) << 16); }
  // Turns an existing file entry into a directory at the given cluster. The size is cleared
  // because FAT directories store 0 there, and the cluster number is split between offsets 26 and
  // 20.
  void MakeDirectory(size_t entry, UINT32 cluster) {
    Bytes[entry + 11] = 0x10;
    std::memcpy(&Bytes[entry + 28], "\0\0\0\0", 4);
    Bytes[entry + 26] = cluster & 0xFF;
    Bytes[entry + 27] = (cluster >> 8) & 0xFF;
    Bytes[entry + 20] = (cluster >> 16) & 0xFF;
    Bytes[entry + 21] = (cluster >> 24) & 0xFF;
  }
  size_t FatSlot(UINT32 cluster) const { return FatStart + (Bits == 32 ? 4 : 2) * cluster; }
  UINT32 Next(UINT32 cluster) const {
    // The top four bits of a FAT32 entry are reserved and not part of the cluster number.
    return Bits == 32 ? Le32(FatSlot(cluster)) & 0x0FFFFFFF : Le16(FatSlot(cluster));
  }
  void SetNext(UINT32 cluster, UINT32 next) {
    // Changes only the first FAT; any further copy keeps the old chain.
    for (int i = 0; i < (Bits == 32 ? 4 : 2); ++i) Bytes[FatSlot(cluster) + i] = (next >> (8 * i)) & 0xFF;
  }
};

// A directory entry (or the chain it starts) that leads back to the root or
// to a directory above it: reported as corrupt instead of listed for ever.
TEST_F(BlockTest, FatDirectoryCyclesAreReportedCorrupt) {
  if (!HaveFatTools()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  fs::path work = fs::path(::testing::TempDir()) / "fat_cycle_work";
  fs::create_directories(work);
  // ToRoot is used with FAT32 only, since the FAT16 root lies outside the data clusters and has no
  // cluster number an entry could point to.
  enum class Loop { ToParent, ToRoot, ChainIntoParent };
  struct Case {
    int Bits;
    int KiB;
    Loop How;
  } cases[] = {{16, 4000, Loop::ToParent}, {16, 4000, Loop::ChainIntoParent},
               {32, 34000, Loop::ToParent}, {32, 34000, Loop::ToRoot}, {32, 34000, Loop::ChainIntoParent}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "FAT" << c.Bits << " case " << static_cast<int>(c.How));
    ASSERT_TRUE(MakeFatImage(Image, work, c.Bits, c.KiB));
    std::vector<UINT8> bytes(fs::file_size(Image));
    std::ifstream(Image, std::ios::binary).read(reinterpret_cast<char *>(bytes.data()), bytes.size());
    FatLayout fat(std::move(bytes), c.Bits);
    UINT32 sub = fat.ClusterOf(fat.Find(fat.RootStart, "SUB        "));
    size_t inner = fat.Find(fat.ClusterAt(sub), "INNER   TXT");
    if (c.How == Loop::ToParent) fat.MakeDirectory(inner, sub);
    if (c.How == Loop::ToRoot) fat.MakeDirectory(inner, fat.RootCluster);
    if (c.How == Loop::ChainIntoParent) {
      // INNER.TXT takes big.bin's clusters, whose last one now leads on into Sub.
      UINT32 first = fat.ClusterOf(fat.Find(fat.ClusterAt(sub), "BIG     BIN"));
      // Follows the chain to its last cluster. The 0xFFF8 limit serves both widths, since a FAT32
      // end mark of 0x0FFFFFF8 or more is above it too, as long as the real links stay below
      // 0xFFF8.
      UINT32 last = first;
      while (fat.Next(last) >= 2 && fat.Next(last) < 0xFFF8) last = fat.Next(last);
      fat.SetNext(last, sub);
      fat.MakeDirectory(inner, first);
    }
    Write(fat.Bytes);
    std::vector<EFI_HANDLE> handles = host::AddDisk(Image.string());
    ASSERT_EQ(handles.size(), 2u);
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *sfs = nullptr;
    ASSERT_EQ(host::BootServices()->HandleProtocol(handles[1], &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID,
                                                   reinterpret_cast<void **>(&sfs)),
              EFI_SUCCESS);
    EFI_FILE_PROTOCOL *root = nullptr;
    // The volume still opens, because the damage lies in Sub and is met only when a path leads
    // through it.
    ASSERT_EQ(sfs->OpenVolume(sfs, &root), EFI_SUCCESS);
    EFI_FILE_PROTOCOL *file = nullptr;
    // Open itself must fail, before anything is listed. The second path goes through the looped
    // entry, which would otherwise lead back to the same names again and again.
    EXPECT_EQ(root->Open(root, &file, u"Sub\\INNER.TXT", EFI_FILE_MODE_READ, 0), EFI_VOLUME_CORRUPTED);
    EXPECT_EQ(root->Open(root, &file, u"Sub\\INNER.TXT\\INNER.TXT", EFI_FILE_MODE_READ, 0), EFI_VOLUME_CORRUPTED);
    // The rest of the volume is still served.
    ASSERT_EQ(root->Open(root, &file, u"Sub\\..\\Long File Name.txt", EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
    // The path just opened climbs back to the root through the dot-dot entry, so returning to a
    // parent that way must not be taken for a cycle.
    EXPECT_EQ(file->Close(file), EFI_SUCCESS);
    EXPECT_EQ(root->Close(root), EFI_SUCCESS);
  }
  fs::remove_all(work);
}

}  // namespace
