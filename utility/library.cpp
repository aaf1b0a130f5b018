/*
 * Keeps the firmware's tables and HII protocols in globals, filled by init functions that each
 * return EFI_SUCCESS. BootServicesTableInit has to run before HiiProtocolsInit, whose lookups go
 * through LibBootServices; the runtime table depends on neither.
 */
#include "utility/library.h"

#include "utility/sort.h"

EFI_HANDLE LibImageHandle = NULL;
EFI_SYSTEM_TABLE *LibSystemTable = NULL;
EFI_BOOT_SERVICES *LibBootServices = NULL;
EFI_RUNTIME_SERVICES *LibRuntimeServices = NULL;
EFI_HII_STRING_PROTOCOL *LibHiiString = NULL;
EFI_HII_DATABASE_PROTOCOL *LibHiiDatabase = NULL;
EFI_HII_CONFIG_ROUTING_PROTOCOL *LibHiiConfigRouting = NULL;
EFI_HII_FONT_PROTOCOL *LibHiiFont = NULL;
EFI_HII_IMAGE_PROTOCOL *LibHiiImage = NULL;

namespace {

template <typename T>
void LocateInto(const EFI_GUID &Guid, T **Global) {
  VOID *interface = NULL;
  // A failed lookup stores NULL, whatever the call left in interface, so the global can be tested
  // before use and keeps no pointer from an earlier run of the init.
  if (EFI_ERROR(LibBootServices->LocateProtocol(&Guid, NULL, &interface))) interface = NULL;
  *Global = static_cast<T *>(interface);
}

}  // namespace

[[nodiscard]] EFI_STATUS BootServicesTableInit(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  LibImageHandle = ImageHandle;
  LibSystemTable = SystemTable;
  LibBootServices = SystemTable->BootServices;
  // Protocols found through an earlier system table are not this firmware's.
  SortProtocolsForget();
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS RuntimeServicesTableInit(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  LibRuntimeServices = SystemTable->RuntimeServices;
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS HiiProtocolsInit(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  // The five lookups are independent: one missing protocol does not stop the ones after it.
  LocateInto(EFI_HII_STRING_PROTOCOL_GUID, &LibHiiString);
  LocateInto(EFI_HII_DATABASE_PROTOCOL_GUID, &LibHiiDatabase);
  LocateInto(EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID, &LibHiiConfigRouting);
  LocateInto(EFI_HII_FONT_PROTOCOL_GUID, &LibHiiFont);
  LocateInto(EFI_HII_IMAGE_PROTOCOL_GUID, &LibHiiImage);
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS EmptyLibraryInit(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) { return EFI_SUCCESS; }
