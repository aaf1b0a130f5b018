// Block devices over image files. A GPT or MBR image gets a handle for the
// whole disk and one per partition (logical partitions of an extended MBR
// partition included), each with block I/O bounded to its range and a device
// path ending in a hard-drive node. A FAT partition also gets a read-only
// file system (fat.cpp) unless the options turn that off.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "host/platform.h"
#include "host/storage/storage_internal.h"

namespace host::storage {
namespace {

// Publishes an image file as block devices: AddDisk opens it, registers the whole disk, then reads
// the partition tables and registers one more device per partition. NewDevice records each device
// in gDevices and installs its protocols, and the protocol functions find their record again by
// looking up the address of This. Each device adds its own FirstBlock to the caller's block
// number, so partitions address their range from block 0. All devices of one disk share a single
// ImageFile, whose descriptor closes when the last owner lets go.
struct BlockDevice {
  EFI_BLOCK_IO_PROTOCOL BlockIo{};
  EFI_BLOCK_IO_MEDIA Media{};
  std::shared_ptr<ImageFile> Image;
  UINT64 FirstBlock = 0;  // where this device starts on the image
  device_path::PathBytes DevicePath;
  EFI_HANDLE Handle = nullptr;
};

// Holds pointers rather than records, because firmware clients keep the addresses of BlockIo,
// Media and DevicePath while the vector grows.
std::vector<std::unique_ptr<BlockDevice>> gDevices;

// Compares addresses only and never reads through the given pointer, so a pointer that belongs to
// no device is answered with null.
BlockDevice *DeviceOf(const EFI_BLOCK_IO_PROTOCOL *protocol) {
  for (auto &device : gDevices)
    if (&device->BlockIo == protocol) return device.get();
  return nullptr;
}

// There is no hardware state to reset, so this only tells whether This is a known device.
[[nodiscard]] EFI_STATUS EFIAPI DiskReset(EFI_BLOCK_IO_PROTOCOL *This, BOOLEAN) {
  return DeviceOf(This) == nullptr ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS EFIAPI DiskReadBlocks(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba,
                                               UINTN BufferSize, VOID *Buffer) {
  BlockDevice *device = DeviceOf(This);
  if (device == nullptr) return EFI_INVALID_PARAMETER;
  // An empty read is settled before CheckTransfer, which would refuse a null buffer or a block
  // past the end. The media ID still has to match.
  if (BufferSize == 0) return MediaId == device->Media.MediaId ? EFI_SUCCESS : EFI_MEDIA_CHANGED;
  EFI_STATUS status = CheckTransfer(device->Media, MediaId, Lba, BufferSize, Buffer);
  if (EFI_ERROR(status)) return status;
  // Lba counts from the start of this device. With FirstBlock 2048, Lba 1 and 512-byte blocks the
  // offset is 2049 * 512 = 1049088.
  off_t offset = static_cast<off_t>((device->FirstBlock + Lba) * device->Media.BlockSize);
  UINTN done = 0;
  // pread may deliver less than was asked for, so the loop goes on from where it stopped. A result
  // of 0 means the image ended early and counts as a device error, as a negative one does.
  while (done < BufferSize) {
    ssize_t got = pread(device->Image->Fd, static_cast<UINT8 *>(Buffer) + done, BufferSize - done,
                        offset + static_cast<off_t>(done));
    if (got <= 0) return EFI_DEVICE_ERROR;
    done += static_cast<UINTN>(got);
  }
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS EFIAPI DiskWriteBlocks(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba,
                                                UINTN BufferSize, const VOID *Buffer) {
  BlockDevice *device = DeviceOf(This);
  if (device == nullptr) return EFI_INVALID_PARAMETER;
  // Write protection comes before the size and media ID checks, so even an empty write to a
  // read-only device answers EFI_WRITE_PROTECTED.
  if (device->Media.ReadOnly) return EFI_WRITE_PROTECTED;
  if (BufferSize == 0) return MediaId == device->Media.MediaId ? EFI_SUCCESS : EFI_MEDIA_CHANGED;
  EFI_STATUS status = CheckTransfer(device->Media, MediaId, Lba, BufferSize, Buffer);
  if (EFI_ERROR(status)) return status;
  off_t offset = static_cast<off_t>((device->FirstBlock + Lba) * device->Media.BlockSize);
  UINTN done = 0;
  while (done < BufferSize) {
    ssize_t put = pwrite(device->Image->Fd, static_cast<const UINT8 *>(Buffer) + done,
                         BufferSize - done, offset + static_cast<off_t>(done));
    // Pieces written before a failure stay in the image; the caller learns only that the transfer
    // did not complete.
    if (put <= 0) return EFI_DEVICE_ERROR;
    done += static_cast<UINTN>(put);
  }
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS EFIAPI DiskFlushBlocks(EFI_BLOCK_IO_PROTOCOL *This) {
  BlockDevice *device = DeviceOf(This);
  if (device == nullptr) return EFI_INVALID_PARAMETER;
  // A read-only device has no writes of its own to push out, so fsync is skipped.
  if (device->Media.ReadOnly) return EFI_SUCCESS;
  return fsync(device->Image->Fd) == 0 ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

BlockDevice &NewDevice(std::shared_ptr<ImageFile> image, const EFI_BLOCK_IO_MEDIA &media,
                       UINT64 firstBlock, device_path::PathBytes path) {
  auto device = std::make_unique<BlockDevice>();
  device->Media = media;
  device->Image = std::move(image);
  device->FirstBlock = firstBlock;
  device->DevicePath = std::move(path);
  device->BlockIo.Revision = EFI_BLOCK_IO_PROTOCOL_REVISION3;
  // Points into the record itself, so it must be set on the heap object that stays in gDevices,
  // not on a temporary.
  device->BlockIo.Media = &device->Media;
  device->BlockIo.Reset = DiskReset;
  device->BlockIo.ReadBlocks = DiskReadBlocks;
  device->BlockIo.WriteBlocks = DiskWriteBlocks;
  device->BlockIo.FlushBlocks = DiskFlushBlocks;
  BlockDevice &record = *device;
  // The record joins gDevices before its protocols are installed, so a call through the new
  // interface already finds it. The reference taken above stays valid because only the unique_ptr
  // moves.
  gDevices.push_back(std::move(device));
  record.Handle = InstallProtocols(nullptr, {{&EFI_DEVICE_PATH_PROTOCOL_GUID, record.DevicePath.data()},
                                             {&EFI_BLOCK_IO_PROTOCOL_GUID, &record.BlockIo}});
  NoteInstalled(record.Handle, &EFI_BLOCK_IO_PROTOCOL_GUID, &record.BlockIo);
  return record;
}

// --- Partition tables ------------------------------------------------------------------

struct Partition {
  UINT32 Number;
  UINT64 Start;
  UINT64 Blocks;
  // A GPT partition fills all 16 bytes with its unique GUID; an MBR partition uses the first 4 for
  // the disk signature and leaves the rest zero.
  UINT8 Signature[16];
  UINT8 MbrType;
  UINT8 SignatureType;
};

// A short read counts as failure, so callers never parse a partly filled buffer.
bool ReadImage(const ImageFile &image, UINT64 offset, void *buffer, size_t size) {
  return pread(image.Fd, buffer, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
}

// The top byte is widened to unsigned before the shift, which keeps bit 31 out of signed
// arithmetic. Bytes 78 56 34 12 give 0x12345678.
UINT32 Le32(const UINT8 *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<UINT32>(p[3]) << 24); }
UINT64 Le64(const UINT8 *p) { return Le32(p) | (static_cast<UINT64>(Le32(p + 4)) << 32); }

constexpr UINT32 kMaxGptEntrySize = 4096;

// Reads the primary header in block 1 and its entry array. Any failed check returns an empty list,
// so a damaged table yields no partitions rather than some of them.
std::vector<Partition> ReadGpt(const ImageFile &image, UINT32 blockSize, UINT64 lastBlock) {
  std::vector<Partition> found;
  std::vector<UINT8> header(blockSize);
  if (!ReadImage(image, blockSize, header.data(), blockSize)) return found;
  if (std::memcmp(header.data(), "EFI PART", 8) != 0) return found;
  UINT32 headerSize = Le32(&header[12]);
  // The lower bound covers the fields read below, up to offset 91; the upper bound keeps the
  // checksum within the one block that was read.
  if (headerSize < 92 || headerSize > blockSize) return found;
  UINT32 headerCrc = Le32(&header[16]);
  // The header checksum is defined with its own field as zero, so the stored value is saved first
  // and then cleared in the buffer.
  std::memset(&header[16], 0, 4);
  if (Crc32(header.data(), headerSize) != headerCrc) return found;
  UINT64 entriesLba = Le64(&header[72]);
  UINT32 count = Le32(&header[80]);
  UINT32 entrySize = Le32(&header[84]);
  UINT32 entriesCrc = Le32(&header[88]);
  // Entries are 128 bytes times a power of two; the table must lie on the
  // disk. Checked before anything is allocated for it.
  if (entrySize < 128 || entrySize > kMaxGptEntrySize || (entrySize & (entrySize - 1)) != 0 || count > 1024 ||
      entriesLba > lastBlock)
    return found;
  // With the limits above this is at most 1024 * 4096 bytes, or 4 MiB. A usual table of 128
  // entries of 128 bytes takes 16384 bytes, which is 32 blocks of 512.
  UINT64 tableBytes = static_cast<UINT64>(count) * entrySize;
  if (tableBytes > (lastBlock - entriesLba + 1) * blockSize) return found;
  std::vector<UINT8> entries(static_cast<size_t>(tableBytes));
  if (!ReadImage(image, entriesLba * blockSize, entries.data(), entries.size())) return found;
  if (Crc32(entries.data(), entries.size()) != entriesCrc) return found;
  static const UINT8 kUnused[16] = {};
  for (UINT32 i = 0; i < count; ++i) {
    const UINT8 *entry = &entries[static_cast<size_t>(i) * entrySize];
    // An all-zero type GUID marks an unused slot.
    if (std::memcmp(entry, kUnused, 16) == 0) continue;
    UINT64 first = Le64(entry + 32);
    UINT64 last = Le64(entry + 40);
    if (first > last || last > lastBlock) continue;
    Partition partition{};
    // The number follows the slot and not the count of partitions found: with slots 0 and 2 in use
    // the numbers are 1 and 3.
    partition.Number = i + 1;
    partition.Start = first;
    // The last block is inclusive, so first 2048 and last 4095 make 2048 blocks.
    partition.Blocks = last - first + 1;
    std::memcpy(partition.Signature, entry + 16, 16);
    partition.MbrType = MBR_TYPE_EFI_PARTITION_TABLE_HEADER;
    partition.SignatureType = SIGNATURE_TYPE_GUID;
    found.push_back(partition);
  }
  return found;
}

bool IsExtended(UINT8 type) { return type == 0x05 || type == 0x0F || type == 0x85; }

// An MBR's primary partitions, then the logical ones of its extended
// partition (numbered from 5, as they are on every firmware).
std::vector<Partition> ReadMbr(const ImageFile &image, const UINT8 *mbr, UINT64 lastBlock,
                               UINT32 blockSize) {
  std::vector<Partition> found;
  UINT32 diskSignature = Le32(mbr + 440);
  auto add = [&](UINT32 number, UINT64 start, UINT64 blocks) {
    // Testing start first keeps the subtraction from wrapping. With lastBlock 999 and start 900,
    // at most 100 blocks are accepted.
    if (blocks == 0 || start > lastBlock || blocks > lastBlock - start + 1) return;
    Partition partition{};
    partition.Number = number;
    partition.Start = start;
    partition.Blocks = blocks;
    std::memcpy(partition.Signature, &diskSignature, 4);
    partition.MbrType = MBR_TYPE_PCAT;
    partition.SignatureType = SIGNATURE_TYPE_MBR;
    found.push_back(partition);
  };
  UINT64 extendedStart = 0;
  for (UINT32 i = 0; i < 4; ++i) {
    const UINT8 *entry = mbr + 446 + i * 16;
    UINT8 type = entry[4];
    if (type == 0) continue;
    if (IsExtended(type)) {
      // Only the first extended partition is followed. It gets no device of its own and serves as
      // the base of the logical chain.
      if (extendedStart == 0) extendedStart = Le32(entry + 8);
      continue;
    }
    add(i + 1, Le32(entry + 8), Le32(entry + 12));
  }
  UINT64 ebr = extendedStart;
  std::vector<UINT8> sector(blockSize);
  std::vector<UINT64> visited;  // a chain that loops back ends there
  // The chain is cut after 128 tables, so logical numbers run from 5 to 132. A table whose first
  // slot is empty still uses up its number.
  for (UINT32 number = 5; ebr != 0 && number < 5 + 128; ++number) {
    if (std::find(visited.begin(), visited.end(), ebr) != visited.end()) break;
    visited.push_back(ebr);
    if (ebr > lastBlock || !ReadImage(image, ebr * blockSize, sector.data(), blockSize)) break;
    if (sector[510] != 0x55 || sector[511] != 0xAA) break;
    const UINT8 *logical = &sector[446];
    // A logical partition's start is relative to the table that describes it: a table at block
    // 10000 with start 63 gives block 10063.
    if (logical[4] != 0) add(number, ebr + Le32(logical + 8), Le32(logical + 12));
    const UINT8 *next = &sector[462];
    if (!IsExtended(next[4]) || Le32(next + 8) == 0) break;
    // The link to the next table is relative to the start of the extended partition, not to the
    // current table, so the two bases must not be mixed.
    ebr = extendedStart + Le32(next + 8);
  }
  return found;
}

std::vector<Partition> ReadPartitions(const ImageFile &image, UINT32 blockSize, UINT64 lastBlock) {
  std::vector<UINT8> mbr(blockSize);
  // Below 512 bytes a block cannot hold the signature at offsets 510 and 511, so such disks get no
  // partitions.
  if (blockSize < 512 || !ReadImage(image, 0, mbr.data(), blockSize)) return {};
  bool hasMbr = mbr[510] == 0x55 && mbr[511] == 0xAA;
  bool protective = false;
  for (UINT32 i = 0; hasMbr && i < 4; ++i)
    if (mbr[446 + i * 16 + 4] == 0xEE) protective = true;
  // A type 0xEE entry announces a GPT. A disk without an MBR signature is tried as GPT too, where
  // the header checks decide.
  if (!hasMbr || protective) return ReadGpt(image, blockSize, lastBlock);
  return ReadMbr(image, mbr.data(), lastBlock, blockSize);
}

}  // namespace

ImageFile::~ImageFile() {
  if (Fd >= 0) close(Fd);
}

void ResetDisks() {
  // FAT volumes hold shares of the images as well, so a descriptor closes only once both the
  // volumes and the devices are gone.
  ResetFat();
  gDevices.clear();
}

}  // namespace host::storage

namespace host {

std::vector<EFI_HANDLE> AddDisk(const std::string &imageFile, const DiskOptions &options) {
  using namespace storage;
  if (!PlatformRunning()) Fatal("AddDisk: the platform is not running");
  // Must run before anything is registered, since it may clear the device list left by an earlier
  // machine.
  ForgetStaleMachine();
  if (options.BlockSize == 0 || (options.BlockSize & (options.BlockSize - 1)) != 0)
    Fatal("AddDisk: the block size must be a power of two");
  auto image = std::make_shared<ImageFile>();
  bool readOnly = options.ReadOnly || options.Bus == BusKind::CdRom;
  if (!readOnly) image->Fd = open(imageFile.c_str(), O_RDWR | O_CLOEXEC);
  if (image->Fd < 0) {
    // Reached for read-only requests and when the writable open fails; in both cases the device
    // then reports itself as read-only.
    image->Fd = open(imageFile.c_str(), O_RDONLY | O_CLOEXEC);
    readOnly = true;
  }
  if (image->Fd < 0) Fatal("AddDisk: cannot open " + imageFile);
  struct stat st;
  // At least one whole block is required, or the LastBlock computation below would wrap around.
  if (fstat(image->Fd, &st) != 0 || static_cast<UINT64>(st.st_size) < options.BlockSize)
    Fatal("AddDisk: " + imageFile + " holds less than one block");

  EFI_BLOCK_IO_MEDIA media{};
  media.MediaId = 0;
  media.RemovableMedia = (options.Removable || options.Bus == BusKind::CdRom) ? TRUE : FALSE;
  media.MediaPresent = TRUE;
  media.LogicalPartition = FALSE;
  media.ReadOnly = readOnly ? TRUE : FALSE;
  media.BlockSize = options.BlockSize;
  // A trailing partial block is left out: 1000000 bytes in 512-byte blocks give 1953 whole blocks,
  // so LastBlock is 1952.
  media.LastBlock = static_cast<UINT64>(st.st_size) / options.BlockSize - 1;
  media.LogicalBlocksPerPhysicalBlock = 1;

  device_path::PathBytes diskPath = NextDevicePath(options.Bus);
  // The end node goes on a copy, because diskPath stays open for the hard-drive node of each
  // partition.
  device_path::PathBytes path = diskPath;
  device_path::AppendEnd(path);
  std::vector<EFI_HANDLE> handles;
  handles.push_back(NewDevice(image, media, 0, std::move(path)).Handle);
  if (options.Bus == BusKind::CdRom) return handles;

  for (const Partition &partition : ReadPartitions(*image, media.BlockSize, media.LastBlock)) {
    EFI_BLOCK_IO_MEDIA partMedia = media;
    partMedia.LogicalPartition = TRUE;
    // Relative to the partition, so CheckTransfer bounds a transfer to this range and not to the
    // whole disk.
    partMedia.LastBlock = partition.Blocks - 1;
    HARDDRIVE_DEVICE_PATH node{};
    node.PartitionNumber = partition.Number;
    node.PartitionStart = partition.Start;
    node.PartitionSize = partition.Blocks;
    std::memcpy(node.Signature, partition.Signature, 16);
    node.MBRType = partition.MbrType;
    node.SignatureType = partition.SignatureType;
    device_path::PathBytes partPath = diskPath;
    device_path::AppendRecord(partPath, MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, node);
    device_path::AppendEnd(partPath);
    EFI_HANDLE handle = NewDevice(image, partMedia, partition.Start, std::move(partPath)).Handle;
    if (options.FileSystems)
      ServeFatPartition(image, partition.Start * media.BlockSize, partition.Blocks * media.BlockSize, handle);
    handles.push_back(handle);
  }
  return handles;
}

}  // namespace host
