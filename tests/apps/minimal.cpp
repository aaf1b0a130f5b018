// The smallest useful image: prints one line and returns. The benchmarks time
// the shell's start-up against it, so it stays free of any library.

#include "uefi/uefi.h"

extern "C" EFI_STATUS EFIAPI EfiMain(EFI_HANDLE image, EFI_SYSTEM_TABLE *system) {
  system->ConOut->OutputString(system->ConOut, const_cast<CHAR16 *>(u"minimal image\r\n"));
  return EFI_SUCCESS;
}
