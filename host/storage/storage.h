#pragma once
// The simulated storage, device paths, collation, HII and decompression.

#include <cstdint>
#include <string>
#include <vector>

#include "uefi/uefi.h"

namespace host {

enum class BusKind { Sata, Usb, Scsi, Nvme, Virtio, CdRom };

struct VolumeOptions {
  std::u16string Label;          // volume label (EFI_FILE_SYSTEM_INFO)
  bool ReadOnly = false;
  UINT64 SizeLimit = 0;          // bytes; 0 = no limit (VOLUME_FULL past it)
  BusKind Bus = BusKind::Sata;   // shapes the device path
  bool Removable = false;
};

// Publishes a host folder as a volume: a handle with a device path, block I/O
// (media only) and simple file system. Returns the handle.
EFI_HANDLE AddVolume(const std::string &folder, const VolumeOptions &options = {});

struct DiskOptions {
  BusKind Bus = BusKind::Sata;
  bool ReadOnly = false;
  bool Removable = false;
  UINT32 BlockSize = 512;
  bool FileSystems = true;       // serve FAT partitions through the file protocol when possible
};

// Publishes an image file as a block device; a GPT or MBR image also gets a
// handle per partition. Returns the disk handle first, then the partitions'.
std::vector<EFI_HANDLE> AddDisk(const std::string &imageFile, const DiskOptions &options = {});

// Firmware-wide protocols (each on its own handle).
void InstallDevicePathProtocols();   // to-text, from-text, utilities
void InstallCollation();             // unicode collation 2, languages "en"
void InstallHii();                   // HII database and string
void InstallDecompress();

// Installs all of the above in one go (what shell-host does).
void InstallStandardProtocols();

}  // namespace host
