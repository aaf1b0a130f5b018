// Test application: prints string 1 (en-US) of every HII package list that
// carries a device-path package, one per line, so that a test sees what a
// device's forms hold in the database after an import.

#include "uefi/uefi.h"
#include "uefi/hii.h"

extern "C" EFI_STATUS EFIAPI EfiMain(EFI_HANDLE, EFI_SYSTEM_TABLE *system) {
  EFI_BOOT_SERVICES *bs = system->BootServices;
  EFI_HII_DATABASE_PROTOCOL *database = nullptr;
  EFI_HII_STRING_PROTOCOL *strings = nullptr;
  if (EFI_ERROR(bs->LocateProtocol(&EFI_HII_DATABASE_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&database))) ||
      EFI_ERROR(bs->LocateProtocol(&EFI_HII_STRING_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&strings))))
    return EFI_NOT_FOUND;
  EFI_HII_HANDLE handles[64];
  UINTN size = sizeof handles;
  EFI_STATUS status = database->ListPackageLists(database, EFI_HII_PACKAGE_DEVICE_PATH, nullptr, &size, handles);
  if (EFI_ERROR(status)) return status;
  for (UINTN i = 0; i < size / sizeof handles[0]; ++i) {
    CHAR16 text[128];
    UINTN textSize = sizeof text;
    if (EFI_ERROR(strings->GetString(strings, reinterpret_cast<const CHAR8 *>("en-US"), handles[i], 1, text,
                                     &textSize, nullptr)))
      continue;
    system->ConOut->OutputString(system->ConOut, text);
    system->ConOut->OutputString(system->ConOut, const_cast<CHAR16 *>(u"\r\n"));
  }
  return EFI_SUCCESS;
}
