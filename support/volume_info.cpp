// The volume record of a file system.

#include "support/volume_info.h"
#include "utility/pool.h"

EFI_FILE_SYSTEM_INFO *VolumeInfoRead(EFI_FILE_PROTOCOL *File, UINTN *Capacity, EFI_STATUS *Status) {
  UINTN size = 0;
  *Status = File->GetInfo(File, &EFI_FILE_SYSTEM_INFO_ID, &size, NULL);
  if (*Status != EFI_BUFFER_TOO_SMALL || size == 0) {
    if (!EFI_ERROR(*Status) || *Status == EFI_BUFFER_TOO_SMALL) *Status = EFI_DEVICE_ERROR;
    return NULL;
  }
  UINTN capacity = (size > SIZE_OF_EFI_FILE_SYSTEM_INFO ? size : SIZE_OF_EFI_FILE_SYSTEM_INFO);
  capacity = (capacity + 1) / sizeof(CHAR16) * sizeof(CHAR16) + sizeof(CHAR16);
  auto *info = static_cast<EFI_FILE_SYSTEM_INFO *>(PoolAllocCleared(capacity));
  if (info == NULL) {
    *Status = EFI_OUT_OF_RESOURCES;
    return NULL;
  }
  *Status = File->GetInfo(File, &EFI_FILE_SYSTEM_INFO_ID, &size, info);
  if (EFI_ERROR(*Status)) {
    PoolRelease(info);
    return NULL;
  }
  if (size <= SIZE_OF_EFI_FILE_SYSTEM_INFO) info->VolumeLabel[0] = 0;
  *Capacity = capacity;
  return info;
}
