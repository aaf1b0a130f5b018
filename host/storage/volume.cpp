// Folder volumes: a handle with a device path, block I/O that describes the
// medium, and the simple file system whose files file.cpp serves.
//
// A folder has no blocks: ReadBlocks checks its arguments like a disk and
// returns zeros, WriteBlocks refuses with EFI_UNSUPPORTED (so nothing written
// there is silently lost). The medium reports MediaPresent and LogicalPartition.

#include <fcntl.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "host/platform.h"
#include "host/storage/folder_volume.h"

namespace host::storage {
namespace {

// Owns the registered volumes. Handles carry raw pointers into each Volume (device path, block
// I/O, file system), so every record has its own allocation: the vector may grow and move its
// unique_ptrs while the records stay at their addresses.
std::vector<std::unique_ptr<Volume>> gVolumes;

// Matches on the address of the protocol structure embedded in the Volume, so a copy of that
// structure is not recognised. The pointer is compared and not dereferenced; one that belongs to
// no volume, null included, gives nullptr.
Volume *VolumeOfFileSystem(const EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *protocol) {
  for (auto &volume : gVolumes)
    if (&volume->FileSystem == protocol) return volume.get();
  return nullptr;
}

Volume *VolumeOfBlockIo(const EFI_BLOCK_IO_PROTOCOL *protocol) {
  for (auto &volume : gVolumes)
    if (&volume->BlockIo == protocol) return volume.get();
  return nullptr;
}

[[nodiscard]] EFI_STATUS EFIAPI OpenVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *This, EFI_FILE_PROTOCOL **Root) {
  Volume *volume = VolumeOfFileSystem(This);
  if (volume == nullptr || Root == nullptr) return EFI_INVALID_PARAMETER;
  return OpenRootDirectory(*volume, Root);
}

[[nodiscard]] EFI_STATUS EFIAPI FolderReset(EFI_BLOCK_IO_PROTOCOL *This, BOOLEAN) {
  return VolumeOfBlockIo(This) == nullptr ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS EFIAPI FolderReadBlocks(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba,
                                                 UINTN BufferSize, VOID *Buffer) {
  Volume *volume = VolumeOfBlockIo(This);
  if (volume == nullptr) return EFI_INVALID_PARAMETER;
  // An empty read still tests the media id, but it returns before CheckTransfer and so does not
  // look at Lba or Buffer.
  if (BufferSize == 0) return MediaId == volume->Media.MediaId ? EFI_SUCCESS : EFI_MEDIA_CHANGED;
  EFI_STATUS status = CheckTransfer(volume->Media, MediaId, Lba, BufferSize, Buffer);
  if (EFI_ERROR(status)) return status;
  std::memset(Buffer, 0, BufferSize);
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS EFIAPI FolderWriteBlocks(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba,
                                                  UINTN BufferSize, const VOID *Buffer) {
  Volume *volume = VolumeOfBlockIo(This);
  if (volume == nullptr) return EFI_INVALID_PARAMETER;
  // Write protection is tested before the media id and the range, so a read-only volume answers
  // EFI_WRITE_PROTECTED even to an empty write or a stale id.
  if (volume->Media.ReadOnly) return EFI_WRITE_PROTECTED;
  if (BufferSize == 0) return MediaId == volume->Media.MediaId ? EFI_SUCCESS : EFI_MEDIA_CHANGED;
  EFI_STATUS status = CheckTransfer(volume->Media, MediaId, Lba, BufferSize, Buffer);
  if (EFI_ERROR(status)) return status;
  // Reached only by a well-formed request, so a caller with bad arguments sees the argument error
  // first.
  return EFI_UNSUPPORTED;
}

[[nodiscard]] EFI_STATUS EFIAPI FolderFlushBlocks(EFI_BLOCK_IO_PROTOCOL *This) {
  return VolumeOfBlockIo(This) == nullptr ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
}

}  // namespace

void ResetVolumes() {
  // Files are closed while the volumes they were opened on still exist; clearing first would
  // destroy those records under them.
  CloseAllFiles();
  gVolumes.clear();
}

}  // namespace host::storage

namespace host {

EFI_HANDLE AddVolume(const std::string &folder, const VolumeOptions &options) {
  using namespace storage;
  if (!PlatformRunning()) Fatal("AddVolume: the platform is not running");
  ForgetStaleMachine();
  char resolved[PATH_MAX];
  // The resolved path is absolute and free of symbolic links, so a later change of working
  // directory does not move the volume.
  if (realpath(folder.c_str(), resolved) == nullptr) Fatal("AddVolume: no folder " + folder);

  auto volume = std::make_unique<Volume>();
  volume->Root = resolved;
  volume->RootFd = open(resolved, O_RDONLY | O_DIRECTORY | O_CLOEXEC);  // -1 leaves it to OpenVolume
  volume->Options = options;
  bool cd = options.Bus == BusKind::CdRom;
  if (cd) {
    // A CD is read-only and removable whatever the caller asked.
    volume->Options.ReadOnly = true;
    volume->Options.Removable = true;
  }
  volume->Label = options.Label;

  EFI_BLOCK_IO_MEDIA &media = volume->Media;
  media.MediaId = 0;
  media.RemovableMedia = volume->Options.Removable ? TRUE : FALSE;
  media.MediaPresent = TRUE;
  media.LogicalPartition = TRUE;
  media.ReadOnly = volume->Options.ReadOnly ? TRUE : FALSE;
  media.WriteCaching = FALSE;
  media.BlockSize = cd ? kCdBlockSize : kFolderBlockSize;
  media.IoAlign = 0;
  // LastBlock is an index, one less than the count. A total smaller than one block divides to 0,
  // and 0 - 1 would wrap to the largest UINT64, so such a volume counts as one block.
  UINT64 blocks = VolumeTotalBytes(*volume) / media.BlockSize;
  if (blocks == 0) blocks = 1;
  media.LastBlock = blocks - 1;
  media.LogicalBlocksPerPhysicalBlock = 1;

  volume->BlockIo.Revision = EFI_BLOCK_IO_PROTOCOL_REVISION3;
  volume->BlockIo.Media = &volume->Media;
  volume->BlockIo.Reset = FolderReset;
  volume->BlockIo.ReadBlocks = FolderReadBlocks;
  volume->BlockIo.WriteBlocks = FolderWriteBlocks;
  volume->BlockIo.FlushBlocks = FolderFlushBlocks;

  volume->FileSystem.Revision = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_REVISION;
  volume->FileSystem.OpenVolume = OpenVolume;

  device_path::PathBytes path = NextDevicePath(options.Bus);
  if (cd) {
    CDROM_DEVICE_PATH node{};
    node.BootEntry = 0;
    node.PartitionStart = 0;
    node.PartitionSize = blocks;
    device_path::AppendRecord(path, MEDIA_DEVICE_PATH, MEDIA_CDROM_DP, node);
  } else {
    // Each folder is the first GPT partition of a disk of its own.
    HARDDRIVE_DEVICE_PATH node{};
    node.PartitionNumber = 1;
    node.PartitionStart = 0x800;
    node.PartitionSize = blocks;
    // Numbered from 1 by registration order: the first volume added uses 1. This must run before
    // the push_back below, or the number would be one too high.
    EFI_GUID guid = VolumePartitionGuid(static_cast<unsigned>(gVolumes.size() + 1));
    std::memcpy(node.Signature, &guid, sizeof(guid));
    node.MBRType = MBR_TYPE_EFI_PARTITION_TABLE_HEADER;
    node.SignatureType = SIGNATURE_TYPE_GUID;
    device_path::AppendRecord(path, MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, node);
  }
  device_path::AppendEnd(path);
  volume->DevicePath = std::move(path);

  // The raw pointer is taken before the move empties the unique_ptr. The record must already be at
  // its final address with DevicePath filled, because the installed interfaces point straight into
  // it.
  Volume *record = volume.get();
  gVolumes.push_back(std::move(volume));
  record->Handle = InstallProtocols(nullptr, {{&EFI_DEVICE_PATH_PROTOCOL_GUID, record->DevicePath.data()},
                                              {&EFI_BLOCK_IO_PROTOCOL_GUID, &record->BlockIo},
                                              {&EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &record->FileSystem}});
  NoteInstalled(record->Handle, &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &record->FileSystem);
  return record->Handle;
}

}  // namespace host
