// Test boot-service driver for the host platform: its entry prints one line
// and returns EFI_SUCCESS, so the image stays loaded as a driver does.

#include "uefi/uefi.h"

extern "C" EFI_STATUS EFIAPI EfiMain(EFI_HANDLE, EFI_SYSTEM_TABLE *system) {
  system->ConOut->OutputString(system->ConOut, u"test driver started\r\n");
  return EFI_SUCCESS;
}
