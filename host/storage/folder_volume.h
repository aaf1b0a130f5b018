#pragma once
// A host folder published as a FAT-like volume: the record that volume.cpp
// installs and file.cpp serves files from.

#include <map>
#include <string>

#include "host/storage/storage_internal.h"

namespace host::storage {

// What a FAT directory entry would hold that the host folder cannot: the
// hidden and system bits, a cleared archive bit, a read-only directory and
// creation/access times set through SetInfo. Kept in memory only.
struct EntryExtra {
  UINT64 Attributes = 0;  // EFI_FILE_HIDDEN | EFI_FILE_SYSTEM | read-only of a directory
  bool ArchiveCleared = false;
  bool HasCreateTime = false;
  bool HasAccessTime = false;
  EFI_TIME CreateTime{};
  EFI_TIME AccessTime{};
};

struct Volume {
  std::string Root;  // canonical host folder, no trailing separator
  int RootFd = -1;   // the folder every name is resolved beneath
  VolumeOptions Options;
  std::u16string Label;
  EFI_HANDLE Handle = nullptr;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL FileSystem{};
  EFI_BLOCK_IO_PROTOCOL BlockIo{};
  EFI_BLOCK_IO_MEDIA Media{};
  device_path::PathBytes DevicePath;
  std::map<std::string, EntryExtra> Extras;  // by path relative to Root ("a/b.txt")

  Volume() = default;
  Volume(const Volume &) = delete;
  Volume &operator=(const Volume &) = delete;
  ~Volume();
};

inline constexpr UINT32 kFolderBlockSize = 512;
inline constexpr UINT32 kCdBlockSize = 2048;
// The size a volume without a size limit reports.
inline constexpr UINT64 kNominalVolumeSize = 0x40000000ull;

// The OpenVolume member's work: a new handle on the root directory.
[[nodiscard]] EFI_STATUS OpenRootDirectory(Volume &volume, EFI_FILE_PROTOCOL **root);
// Bytes the files of a volume take (what the size limit is checked against).
UINT64 VolumeUsedBytes(const Volume &volume);
UINT64 VolumeTotalBytes(const Volume &volume);
// Closes every file handle (teardown).
void CloseAllFiles();

}  // namespace host::storage
