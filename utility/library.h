#pragma once
// Library globals: the firmware as the image was started with it. Written only
// by the constructors below, which the image entry runs first, in this order:
// BootServicesTableInit, RuntimeServicesTableInit, HiiProtocolsInit,
// EmptyLibraryInit. Their statuses are not used.

#include "uefi/uefi.h"

extern EFI_HANDLE LibImageHandle;
extern EFI_SYSTEM_TABLE *LibSystemTable;
extern EFI_BOOT_SERVICES *LibBootServices;
extern EFI_RUNTIME_SERVICES *LibRuntimeServices;
// NULL when the firmware has no such protocol.
extern EFI_HII_STRING_PROTOCOL *LibHiiString;
extern EFI_HII_DATABASE_PROTOCOL *LibHiiDatabase;
extern EFI_HII_CONFIG_ROUTING_PROTOCOL *LibHiiConfigRouting;
extern EFI_HII_FONT_PROTOCOL *LibHiiFont;
extern EFI_HII_IMAGE_PROTOCOL *LibHiiImage;

// Sets LibImageHandle, LibSystemTable and LibBootServices.
[[nodiscard]] EFI_STATUS BootServicesTableInit(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] EFI_STATUS RuntimeServicesTableInit(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
// Needs LibBootServices. Always EFI_SUCCESS; a missing protocol leaves its global NULL.
[[nodiscard]] EFI_STATUS HiiProtocolsInit(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] EFI_STATUS EmptyLibraryInit(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
