// Test boot-service driver whose entry refuses to start: it returns
// EFI_DEVICE_ERROR, so the firmware unloads it again.

#include "uefi/uefi.h"

extern "C" EFI_STATUS EFIAPI EfiMain(EFI_HANDLE, EFI_SYSTEM_TABLE *) { return EFI_DEVICE_ERROR; }
