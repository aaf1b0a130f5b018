// Name rules, the block and file protocol rules and the module's teardown.

#include <cstring>

#include "host/platform.h"
#include "host/storage/storage_internal.h"

namespace host::storage {

// --- Names --------------------------------------------------------------------------------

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
