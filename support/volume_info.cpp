// The volume record of a file system.

#include "support/volume_info.h"
#include "utility/memory.h"
#include "utility/pool.h"

namespace {

// U-Boot's IA32 build lays the record out with its 64-bit fields 4-byte
// aligned: VolumeSize at 12, FreeSpace at 20, BlockSize at 28, the label at 32.
constexpr UINTN PackedLabelOffset = 32;

// TRUE when the label that starts at Offset ends exactly at the record's Size.
BOOLEAN LabelEndsAtSize(const UINT8 *Record, UINTN Capacity, UINTN Offset, UINT64 Size) {
  if (Size < Offset + sizeof(CHAR16) || Size > Capacity || (Size - Offset) % sizeof(CHAR16) != 0) return FALSE;
  UINTN last = (UINTN)Size - sizeof(CHAR16);
  for (UINTN at = Offset; at < last; at += sizeof(CHAR16))
    if (Load16Unaligned(Record + at) == 0) return FALSE;
  return Load16Unaligned(Record + last) == 0;
}

// The record's Size tells the layouts apart: the packed one is 32 bytes plus
// a label that ends exactly at Size. Ours cannot pass for it: the high half of
// its BlockSize (bytes 34 and 35) is zero, which would end that label early.
VOID PackedRecordWiden(EFI_FILE_SYSTEM_INFO *Info, UINTN Capacity) {
  auto *record = reinterpret_cast<UINT8 *>(Info);
  UINT64 size = Info->Size;
  if (!LabelEndsAtSize(record, Capacity, PackedLabelOffset, size)) return;
  UINT64 volumeSize = Load64Unaligned(record + 12);
  UINT64 freeSpace = Load64Unaligned(record + 20);
  UINT32 blockSize = Load32Unaligned(record + 28);
  UINTN labelBytes = (UINTN)size - PackedLabelOffset;
  (void)MemCopyBytes(record + SIZE_OF_EFI_FILE_SYSTEM_INFO, record + PackedLabelOffset, labelBytes);
  Info->VolumeSize = volumeSize;
  Info->FreeSpace = freeSpace;
  Info->BlockSize = blockSize;
  Info->Size = SIZE_OF_EFI_FILE_SYSTEM_INFO + labelBytes;
}

}  // namespace

EFI_FILE_SYSTEM_INFO *VolumeInfoRead(EFI_FILE_PROTOCOL *File, UINTN *Capacity, EFI_STATUS *Status) {
  UINTN size = 0;
  *Status = File->GetInfo(File, &EFI_FILE_SYSTEM_INFO_ID, &size, NULL);
  if (*Status != EFI_BUFFER_TOO_SMALL || size == 0) {
    if (!EFI_ERROR(*Status) || *Status == EFI_BUFFER_TOO_SMALL) *Status = EFI_DEVICE_ERROR;
    return NULL;
  }
  // Room for our record, a packed one widened in place, and a closing zero.
  UINTN capacity = (size > SIZE_OF_EFI_FILE_SYSTEM_INFO ? size : SIZE_OF_EFI_FILE_SYSTEM_INFO);
  capacity += SIZE_OF_EFI_FILE_SYSTEM_INFO - PackedLabelOffset;
  capacity = (capacity + 1) / sizeof(CHAR16) * sizeof(CHAR16) + sizeof(CHAR16);
  auto *info = static_cast<EFI_FILE_SYSTEM_INFO *>(PoolAllocCleared(capacity));
  if (info == NULL) {
    *Status = EFI_OUT_OF_RESOURCES;
    return NULL;
  }
  UINTN returned = size;
  *Status = File->GetInfo(File, &EFI_FILE_SYSTEM_INFO_ID, &returned, info);
  if (EFI_ERROR(*Status)) {
    PoolRelease(info);
    return NULL;
  }
  // The size handed back is not always cut to the record's own Size.
  PackedRecordWiden(info, size);
  if (returned <= SIZE_OF_EFI_FILE_SYSTEM_INFO && info->Size <= SIZE_OF_EFI_FILE_SYSTEM_INFO) info->VolumeLabel[0] = 0;
  *Capacity = capacity;
  return info;
}
