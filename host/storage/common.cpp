// Device-path bytes, the controller layout, name conversions, pool copies and
// the module's teardown.

#include <cstring>

#include "host/platform.h"
#include "host/storage/storage_internal.h"

namespace host::storage {

// --- Device-path bytes -----------------------------------------------------------

UINT16 NodeLength(const EFI_DEVICE_PATH_PROTOCOL *node) {
  return static_cast<UINT16>(node->Length[0] | (node->Length[1] << 8));
}

bool NodeIsEnd(const EFI_DEVICE_PATH_PROTOCOL *node) {
  return node->Type == END_DEVICE_PATH_TYPE;
}

bool NodeIsEndEntire(const EFI_DEVICE_PATH_PROTOCOL *node) {
  return node->Type == END_DEVICE_PATH_TYPE && node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE;
}

const EFI_DEVICE_PATH_PROTOCOL *NextNode(const EFI_DEVICE_PATH_PROTOCOL *node) {
  return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(
      reinterpret_cast<const UINT8 *>(node) + NodeLength(node));
}

size_t PathSize(const EFI_DEVICE_PATH_PROTOCOL *path) {
  if (path == nullptr) return 0;
  size_t size = 0;
  const EFI_DEVICE_PATH_PROTOCOL *node = path;
  for (;;) {
    UINT16 length = NodeLength(node);
    if (length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || size + length > kMaxPathSize) return 0;
    size += length;
    if (NodeIsEndEntire(node)) return size;
    node = NextNode(node);
  }
}

void AppendNode(PathBytes &path, UINT8 type, UINT8 subType, const void *payload,
                size_t payloadSize) {
  size_t length = payloadSize + 4;
  path.push_back(type);
  path.push_back(subType);
  path.push_back(static_cast<UINT8>(length & 0xff));
  path.push_back(static_cast<UINT8>(length >> 8));
  const UINT8 *bytes = static_cast<const UINT8 *>(payload);
  path.insert(path.end(), bytes, bytes + payloadSize);
}

void AppendEnd(PathBytes &path) {
  AppendNode(path, END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, nullptr, 0);
}

PathBytes PathCopy(const EFI_DEVICE_PATH_PROTOCOL *path) {
  size_t size = PathSize(path);
  if (size == 0) return {};
  const UINT8 *bytes = reinterpret_cast<const UINT8 *>(path);
  return PathBytes(bytes, bytes + size);
}

// --- Controller layout ----------------------------------------------------------------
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

void AppendPciRoot(PathBytes &path) {
  ACPI_HID_DEVICE_PATH root{};
  root.HID = EISA_PNP_ID(0x0A03);
  root.UID = 0;
  AppendRecord(path, ACPI_DEVICE_PATH, ACPI_DP, root);
}

void AppendPci(PathBytes &path, UINT8 device, UINT8 function) {
  PCI_DEVICE_PATH pci{};
  pci.Device = device;
  pci.Function = function;
  AppendRecord(path, HARDWARE_DEVICE_PATH, HW_PCI_DP, pci);
}

UINT8 TakeSlot() {
  UINT8 slot = gLayout.NextSlot++;
  // 0x1D and 0x1F hold the USB and SATA controllers.
  if (gLayout.NextSlot == 0x1D || gLayout.NextSlot == 0x1F) gLayout.NextSlot++;
  return slot;
}

}  // namespace

PathBytes NextDevicePath(BusKind bus) {
  PathBytes path;
  AppendPciRoot(path);
  switch (bus) {
    case BusKind::Sata:
    case BusKind::CdRom: {
      AppendPci(path, 0x1F, 0x2);
      SATA_DEVICE_PATH sata{};
      sata.HBAPortNumber = gLayout.SataPort++;
      sata.PortMultiplierPortNumber = 0xFFFF;
      sata.Lun = 0;
      AppendRecord(path, MESSAGING_DEVICE_PATH, MSG_SATA_DP, sata);
      break;
    }
    case BusKind::Usb: {
      AppendPci(path, 0x1D, 0x0);
      USB_DEVICE_PATH usb{};
      usb.ParentPortNumber = gLayout.UsbPort++;
      usb.InterfaceNumber = 0;
      AppendRecord(path, MESSAGING_DEVICE_PATH, MSG_USB_DP, usb);
      break;
    }
    case BusKind::Scsi: {
      AppendPci(path, 0x3, 0x0);
      SCSI_DEVICE_PATH scsi{};
      scsi.Pun = gLayout.ScsiTarget++;
      scsi.Lun = 0;
      AppendRecord(path, MESSAGING_DEVICE_PATH, MSG_SCSI_DP, scsi);
      break;
    }
    case BusKind::Nvme: {
      UINT8 slot = TakeSlot();
      AppendPci(path, slot, 0x0);
      NVME_NAMESPACE_DEVICE_PATH nvme{};
      nvme.NamespaceId = 1;
      nvme.NamespaceUuid = 0x5253484E00000000ull | slot;  // a stable EUI-64 per slot
      AppendRecord(path, MESSAGING_DEVICE_PATH, MSG_NVME_NAMESPACE_DP, nvme);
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

// --- Text --------------------------------------------------------------------------------

std::u16string Utf8ToUcs2(std::string_view text, bool *ok) {
  std::u16string out;
  bool good = true;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    char32_t cp;
    size_t extra;
    if (c < 0x80) {
      cp = c;
      extra = 0;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      extra = 2;
    } else {
      // Four-byte sequences lie outside UCS-2; anything else is not UTF-8.
      good = false;
      break;
    }
    if (i + extra >= text.size() && extra != 0) {
      good = false;
      break;
    }
    for (size_t k = 1; k <= extra; ++k) {
      unsigned char d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) {
        good = false;
        break;
      }
      cp = (cp << 6) | (d & 0x3F);
    }
    if (!good) break;
    bool overlong = (extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800);
    if (overlong || (cp >= 0xD800 && cp <= 0xDFFF)) {
      good = false;
      break;
    }
    out.push_back(static_cast<char16_t>(cp));
    i += extra + 1;
  }
  if (ok != nullptr) *ok = good;
  return good ? out : std::u16string();
}

std::string Ucs2ToUtf8(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Simple case folding (to upper case) for the scripts a FAT name usually holds:
// ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic.
char16_t FoldCase(char16_t c) {
  if (c >= u'a' && c <= u'z') return c - 0x20;
  if (c < 0x80) return c;
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    bool oddLower = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    if (oddLower) return (c % 2 == 0) ? c - 1 : c;
    return (c % 2 == 1) ? c - 1 : c;
  }
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

// FAT drops trailing blanks and dots of a long name.
std::u16string TrimName(std::u16string_view name) {
  if (name == u"." || name == u"..") return std::u16string(name);
  size_t end = name.size();
  while (end > 0 && (name[end - 1] == u' ' || name[end - 1] == u'.')) --end;
  return std::u16string(name.substr(0, end));
}

// --- Protocol rules --------------------------------------------------------------------------

EFI_STATUS CheckTransfer(const EFI_BLOCK_IO_MEDIA &media, UINT32 mediaId, EFI_LBA lba, UINTN size,
                         const VOID *buffer) {
  if (mediaId != media.MediaId) return EFI_MEDIA_CHANGED;
  if (buffer == nullptr) return EFI_INVALID_PARAMETER;
  if (size % media.BlockSize != 0) return EFI_BAD_BUFFER_SIZE;
  UINT64 blocks = size / media.BlockSize;
  if (lba > media.LastBlock || blocks > media.LastBlock - lba + 1) return EFI_INVALID_PARAMETER;
  return EFI_SUCCESS;
}

EFI_STATUS HandOut(const std::vector<UINT8> &record, UINTN *bufferSize, VOID *buffer) {
  if (*bufferSize < record.size()) {
    *bufferSize = record.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(buffer, record.data(), record.size());
  *bufferSize = record.size();
  return EFI_SUCCESS;
}

// --- Pool ------------------------------------------------------------------------------------

void *PoolCopy(const void *data, size_t size) {
  void *buffer = nullptr;
  if (EFI_ERROR(BootServices()->AllocatePool(EfiBootServicesData, size, &buffer))) return nullptr;
  std::memcpy(buffer, data, size);
  return buffer;
}

namespace {
struct MachineToken {
  EFI_HANDLE Handle = nullptr;
  const EFI_GUID *Guid = nullptr;
  void *Interface = nullptr;
};
MachineToken gToken;
}  // namespace

void NoteInstalled(EFI_HANDLE handle, const EFI_GUID *guid, void *interface) {
  if (gToken.Handle != nullptr) return;
  gToken = {handle, guid, interface};
  AddStopHook([] { host::StorageReset(); });
}

void ForgetStaleMachine() {
  if (!PlatformRunning()) return;
  if (gToken.Handle == nullptr) {
    StorageReset();  // nothing installed on this machine yet: start the numbering again
    return;
  }
  void *found = nullptr;
  EFI_STATUS status = BootServices()->HandleProtocol(gToken.Handle, gToken.Guid, &found);
  if (EFI_ERROR(status) || found != gToken.Interface) StorageReset();
}

}  // namespace host::storage

namespace host {

void StorageReset() {
  storage::gToken = {};
  storage::ResetVolumes();
  storage::ResetDisks();
  storage::ResetLayout();
}

}  // namespace host
