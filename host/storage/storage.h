#pragma once
// The simulated storage: host folders and image files published as volumes
// and disks.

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
// (media only: reads give zeros, writes EFI_UNSUPPORTED) and simple file
// system. Each call takes the next port or PCI slot of its bus, so the paths
// are the same on every run that adds the same volumes in the same order:
//   Sata   PciRoot(0x0)/Pci(0x1F,0x2)/Sata(port,0xFFFF,0x0)/HD(1,GPT,guid,0x800,blocks)
//   Usb    PciRoot(0x0)/Pci(0x1D,0x0)/USB(port,0x0)/HD(...)
//   Scsi   PciRoot(0x0)/Pci(0x3,0x0)/Scsi(target,0x0)/HD(...)
//   Nvme   PciRoot(0x0)/Pci(slot,0x0)/NVMe(0x1,eui)/HD(...)
//   Virtio PciRoot(0x0)/Pci(slot,0x0)/HD(...)
//   CdRom  PciRoot(0x0)/Pci(0x1F,0x2)/Sata(port,0xFFFF,0x0)/CDROM(0x0,0x0,blocks)
//          (read-only, removable, 2048-byte blocks whatever the options say)
// Fails the run (Fatal) when the folder does not exist.
EFI_HANDLE AddVolume(const std::string &folder, const VolumeOptions &options = {});

struct DiskOptions {
  BusKind Bus = BusKind::Sata;
  bool ReadOnly = false;
  bool Removable = false;
  UINT32 BlockSize = 512;
  bool FileSystems = true;       // serve FAT12/16/32 partitions through the file protocol (read-only)
};

// Publishes an image file as a block device; a GPT or MBR image also gets a
// handle per partition (MBR logical partitions numbered from 5). Returns the
// disk handle first, then the partitions'. A CD-ROM image is read-only and
// gets no partitions.
std::vector<EFI_HANDLE> AddDisk(const std::string &imageFile, const DiskOptions &options = {});

// File handles of the folder volumes open now (fixtures check that none is left).
size_t OpenVolumeFiles();

// Forgets every volume and disk record and closes their host files. Records
// made on a machine that has since stopped are also dropped by the next
// AddVolume/AddDisk, so calling this from PlatformStop is tidy but optional.
void StorageReset();

}  // namespace host
