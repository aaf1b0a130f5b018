#pragma once
// What the storage files share among themselves: the controller layout that
// gives every device its path, name rules, the block and file protocol rules
// and the module's teardown list.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/device_path/device_path.h"
#include "host/platform.h"
#include "host/storage/storage.h"
#include "uefi/uefi.h"

namespace host::storage {

// --- Controller layout ------------------------------------------------------------

// The path of the controller and device node of a new device on the given bus
// (no end node). Every call hands out the next port, unit or PCI slot.
device_path::PathBytes NextDevicePath(BusKind bus);

// Deterministic partition GUID of the n-th folder volume.
EFI_GUID VolumePartitionGuid(unsigned ordinal);

// --- Names --------------------------------------------------------------------------

char16_t FoldCase(char16_t c);
bool EqualNoCase(std::u16string_view a, std::u16string_view b);
// A long name as FAT keeps it: trailing blanks and dots dropped ("." and ".." stay).
std::u16string TrimName(std::u16string_view name);

// --- Protocol rules ---------------------------------------------------------------

// The checks of a block read or write of size bytes at lba, in the order the
// callers answer them.
[[nodiscard]] EFI_STATUS CheckTransfer(const EFI_BLOCK_IO_MEDIA &media, UINT32 mediaId, EFI_LBA lba,
                                       UINTN size, const VOID *buffer);
// Gives a record to a caller's buffer with the usual size protocol.
[[nodiscard]] EFI_STATUS HandOut(const std::vector<UINT8> &record, UINTN *bufferSize, VOID *buffer);

// GetPosition and SetPosition of an open-file record (nullptr for a handle
// that is not open): a directory only rewinds, which restarts its listing,
// and ~0 moves a file to its end, endOf(*file).
template <typename File>
[[nodiscard]] EFI_STATUS FilePositionGet(const File *file, UINT64 *position) {
  if (file == nullptr || position == nullptr) return EFI_INVALID_PARAMETER;
  if (file->IsDirectory) return EFI_UNSUPPORTED;
  *position = file->Position;
  return EFI_SUCCESS;
}
template <typename File, typename EndOf>
[[nodiscard]] EFI_STATUS FilePositionSet(File *file, UINT64 position, EndOf endOf) {
  if (file == nullptr) return EFI_INVALID_PARAMETER;
  if (file->IsDirectory) {
    if (position != 0) return EFI_UNSUPPORTED;
    file->Position = 0;
    file->HaveListing = false;
    return EFI_SUCCESS;
  }
  file->Position = position == ~0ull ? endOf(*file) : position;
  return EFI_SUCCESS;
}

// --- Image files ---------------------------------------------------------------------

// An image file shared by a disk and its partitions; closed with the last of them.
struct ImageFile {
  int Fd = -1;
  ~ImageFile();
};

// Serves the FAT file system at the start of a partition (bytes Offset to
// Offset + Size of the image) through the simple file system protocol on
// Handle, read-only. False when the partition holds no FAT file system.
bool ServeFatPartition(std::shared_ptr<ImageFile> image, UINT64 offset, UINT64 size, EFI_HANDLE handle);
void ResetFat();

// --- Teardown ------------------------------------------------------------------------

// Each part forgets its records (StorageReset runs them all).
void ResetVolumes();
void ResetDisks();
void ResetLayout();
// Remembers the first interface storage installed on this machine.
void NoteInstalled(EFI_HANDLE handle, const EFI_GUID *guid, void *interface);
// Forgets everything when the machine the records were made on has gone
// (PlatformStop then PlatformStart without StorageReset in between): the
// noted handle no longer carries the noted interface.
void ForgetStaleMachine();

}  // namespace host::storage
