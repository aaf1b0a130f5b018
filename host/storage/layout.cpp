// The controller layout that gives every simulated device its path.

#include "host/device_path/device_path.h"
#include "host/storage/storage_internal.h"

namespace host::storage {

// One AHCI controller (SATA disks and CD-ROMs on increasing ports), one USB host
// controller, one SCSI HBA; NVMe and virtio devices each take the next free PCI slot.

namespace {

struct Layout {
  UINT16 SataPort = 0;
  UINT8 UsbPort = 0;
  UINT16 ScsiTarget = 0;
  UINT8 NextSlot = 0x4;
};
Layout gLayout;

void AppendPciRoot(device_path::PathBytes &path) {
  ACPI_HID_DEVICE_PATH root{};
  root.HID = EISA_PNP_ID(0x0A03);
  root.UID = 0;
  device_path::AppendRecord(path, ACPI_DEVICE_PATH, ACPI_DP, root);
}

void AppendPci(device_path::PathBytes &path, UINT8 device, UINT8 function) {
  PCI_DEVICE_PATH pci{};
  pci.Device = device;
  pci.Function = function;
  device_path::AppendRecord(path, HARDWARE_DEVICE_PATH, HW_PCI_DP, pci);
}

UINT8 TakeSlot() {
  UINT8 slot = gLayout.NextSlot++;
  // 0x1D and 0x1F hold the USB and SATA controllers.
  if (gLayout.NextSlot == 0x1D || gLayout.NextSlot == 0x1F) gLayout.NextSlot++;
  return slot;
}

}  // namespace

device_path::PathBytes NextDevicePath(BusKind bus) {
  device_path::PathBytes path;
  AppendPciRoot(path);
  switch (bus) {
    case BusKind::Sata:
    case BusKind::CdRom: {
      AppendPci(path, 0x1F, 0x2);
      SATA_DEVICE_PATH sata{};
      sata.HBAPortNumber = gLayout.SataPort++;
      sata.PortMultiplierPortNumber = 0xFFFF;
      sata.Lun = 0;
      device_path::AppendRecord(path, MESSAGING_DEVICE_PATH, MSG_SATA_DP, sata);
      break;
    }
    case BusKind::Usb: {
      AppendPci(path, 0x1D, 0x0);
      USB_DEVICE_PATH usb{};
      usb.ParentPortNumber = gLayout.UsbPort++;
      usb.InterfaceNumber = 0;
      device_path::AppendRecord(path, MESSAGING_DEVICE_PATH, MSG_USB_DP, usb);
      break;
    }
    case BusKind::Scsi: {
      AppendPci(path, 0x3, 0x0);
      SCSI_DEVICE_PATH scsi{};
      scsi.Pun = gLayout.ScsiTarget++;
      scsi.Lun = 0;
      device_path::AppendRecord(path, MESSAGING_DEVICE_PATH, MSG_SCSI_DP, scsi);
      break;
    }
    case BusKind::Nvme: {
      UINT8 slot = TakeSlot();
      AppendPci(path, slot, 0x0);
      NVME_NAMESPACE_DEVICE_PATH nvme{};
      nvme.NamespaceId = 1;
      nvme.NamespaceUuid = 0x5253484E00000000ull | slot;  // a stable EUI-64 per slot
      device_path::AppendRecord(path, MESSAGING_DEVICE_PATH, MSG_NVME_NAMESPACE_DP, nvme);
      break;
    }
    case BusKind::Virtio:
      // A virtio block device is a PCI function of its own with no messaging node.
      AppendPci(path, TakeSlot(), 0x0);
      break;
  }
  return path;
}

EFI_GUID VolumePartitionGuid(unsigned ordinal) {
  return {0x7A5E0000u + ordinal, 0x1D2C, 0x4F0B, {0x9A, 0x3E, 0x48, 0x4F, 0x53, 0x54, 0x56, 0x4C}};
}

void ResetLayout() { gLayout = Layout{}; }

}  // namespace host::storage
