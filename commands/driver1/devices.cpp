// devices and devtree: the device handles of the driver model as a table of
// their roles, and as a tree of children.

#include "commands/driver1/driver1.h"
#include "strings/driver1_strings.h"
#include "support/binding.h"
#include "support/handle_info.h"
#include "uefi/driver_model.h"
#include "uefi/loaded_image.h"
#include "uefi/shell.h"
#include "utility/hii.h"
#include "utility/library.h"
#include "utility/pool.h"
#include "utility/print.h"
#include "utility/string.h"

namespace {

constexpr ParamTableRow DevicesParams[] = {{u"-l", ParamRowValue}, {NULL, ParamRowEnd}};
constexpr ParamTableRow DevtreeParams[] = {{u"-d", ParamRowFlag}, {u"-l", ParamRowValue}, {NULL, ParamRowEnd}};

constexpr EFI_SHELL_DEVICE_NAME_FLAGS NameOrPath = EFI_DEVICE_NAME_USE_COMPONENT_NAME | EFI_DEVICE_NAME_USE_DEVICE_PATH;

// One devices row.
struct DeviceRow {
  CHAR16 Type = u' ';  // 'R' root, 'B' bus, 'D' device
  BOOLEAN Configurable = FALSE;
  BOOLEAN Diagnosable = FALSE;
  UINTN ParentCount = 0;
  UINTN DriverCount = 0;
  UINTN ChildCount = 0;
  PoolPtr<CHAR16> Name;
};

CHAR16 *DeviceName(EFI_HANDLE Handle, EFI_SHELL_DEVICE_NAME_FLAGS Flags, const CHAR8 *Language) {
  CHAR16 *name = NULL;
  // No name leaves the row or line without one.
  (void)ShellBinding.Shell->GetDeviceName(Handle, Flags, Language, &name);
  return name;
}

// Gathers the row; the status of the last lookup (the row keeps what it has).
[[nodiscard]] EFI_STATUS DevicesRowInfo(EFI_HANDLE Handle, const CHAR8 *Language, DeviceRow *Row) {
  Row->Name = PoolPtr<CHAR16>(DeviceName(Handle, NameOrPath, Language));
  // A lookup that finds nothing leaves its count at 0.
  (void)ChildControllersOf(Handle, &Row->ChildCount, NULL);
  (void)HandlesByRelation(NULL, Handle, HandleRelationParent, &Row->ParentCount, NULL);
  Row->Type = Row->ParentCount == 0 ? u'R' : Row->ChildCount != 0 ? u'B' : u'D';
  EFI_HANDLE *buffer = NULL;
  EFI_STATUS status = HandlesByRelation(NULL, Handle, HandleRelationManagingDriver, &Row->DriverCount, &buffer);
  if (EFI_ERROR(status)) return status;
  PoolPtr<EFI_HANDLE> drivers(buffer);
  for (UINTN index = 0; index < Row->DriverCount; ++index) {
    if (Driver1HandleHas(drivers[index], &EFI_DRIVER_CONFIGURATION_PROTOCOL_GUID)) Row->Configurable = TRUE;
    if (Driver1HandleHas(drivers[index], &EFI_DRIVER_DIAGNOSTICS_PROTOCOL_GUID) ||
        Driver1HandleHas(drivers[index], &EFI_DRIVER_DIAGNOSTICS2_PROTOCOL_GUID))
      Row->Diagnosable = TRUE;
  }
  return status;
}

// One controller's line and its subtree; drivers and images are no devices,
// and at the top only handles with a device path are.
[[nodiscard]] UINT32 DevtreeNodeShow(EFI_HANDLE Handle, const CHAR8 *Language, BOOLEAN UseDevicePath, UINTN Depth,
                                     const CHAR16 *LineFormat) {
  if (Driver1HandleHas(Handle, &EFI_DRIVER_BINDING_PROTOCOL_GUID) ||
      Driver1HandleHas(Handle, &EFI_LOADED_IMAGE_PROTOCOL_GUID) ||
      (Depth == 0 && !Driver1HandleHas(Handle, &EFI_DEVICE_PATH_PROTOCOL_GUID)))
    return SHELL_SUCCESS;
  const UINTN formatSize = WStrBytes(LineFormat) + 20 * sizeof(CHAR16);
  PoolPtr<CHAR16> format(static_cast<CHAR16 *>(PoolAllocCleared(formatSize)));
  if (format.Get() == NULL) return SHELL_OUT_OF_RESOURCES;
  (void)WStrFormat(format.Get(), formatSize, u"%%%ds %s", (INT32)Depth, LineFormat);  // sized for it
  PoolPtr<CHAR16> name(DeviceName(Handle, UseDevicePath ? EFI_DEVICE_NAME_USE_DEVICE_PATH : NameOrPath, Language));
  PoolPtr<CHAR16> unknown(name.Get() == NULL ? HiiStringLookup(Driver1StringPackage, STR_DEVTREE_UNKNOWN, Language)
                                             : NULL);
  (void)StdOutPrintAt(-1, -1, format.Get(), u"", HandleNumberOf(Handle),
                      name.Get() != NULL ? name.Get() : unknown.Get());  // a refused line changes no result

  UINTN count = 0;
  EFI_HANDLE *buffer = NULL;
  if (EFI_ERROR(ChildControllersOf(Handle, &count, &buffer))) return SHELL_SUCCESS;
  PoolPtr<EFI_HANDLE> children(buffer);
  UINT32 result = SHELL_SUCCESS;
  for (UINTN index = 0; index < count && result == SHELL_SUCCESS; ++index)
    result = DevtreeNodeShow(children[index], Language, UseDevicePath, Depth + 2, LineFormat);
  return result;
}

}  // namespace

UINT32 CommandDevices(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  if (!CommandStart(Driver1Group, DevicesParams, FALSE, &params, &result)) return result;
  if (params.Count() > 1) {
    CommandMessage(Driver1Group, STR_DRV_TOO_MANY);
    return SHELL_INVALID_PARAMETER;
  }
  CHAR8 *language = NULL;
  if (!Driver1Language(params, &language, &result)) return result;
  PoolPtr<CHAR8> languageOwner(language);

  (void)StdOutPrintHiiAt(-1, -1, language, STR_DEVICES_HEADER, Driver1StringPackage);  // a refused line changes no result
  PoolPtr<EFI_HANDLE> handles(HandlesWithProtocol(NULL));
  for (UINTN index = 0; handles.Get() != NULL && handles[index] != NULL; ++index) {
    DeviceRow row;
    (void)DevicesRowInfo(handles[index], language, &row);  // a row shows what could be found
    if (row.Name.Get() == NULL || (row.ParentCount == 0 && row.DriverCount == 0 && row.ChildCount == 0)) continue;
    (void)StdOutPrintHiiAt(-1, -1, language, STR_DEVICES_ROW, Driver1StringPackage, HandleNumberOf(handles[index]),
                           row.Type, row.Configurable ? u'X' : u'-', row.Diagnosable ? u'X' : u'-',
                           row.ParentCount, row.DriverCount, row.ChildCount, row.Name.Get());
  }
  return SHELL_SUCCESS;
}

UINT32 CommandDevtree(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  if (!CommandStart(Driver1Group, DevtreeParams, FALSE, &params, &result)) return result;
  if (params.Count() > 2) {
    CommandMessage(Driver1Group, STR_DRV_TOO_MANY);
    return SHELL_INVALID_PARAMETER;
  }
  CHAR8 *language = NULL;
  if (!Driver1Language(params, &language, &result)) return result;
  PoolPtr<CHAR8> languageOwner(language);
  PoolPtr<CHAR16> format(HiiStringLookup(Driver1StringPackage, STR_DEVTREE_LINE, language));
  if (format.Get() == NULL) return SHELL_OUT_OF_RESOURCES;
  const BOOLEAN usePath = params.Has(u"-d");

  if (const CHAR16 *text = params.Positional(1)) {
    EFI_HANDLE handle = Driver1HandleArg(text);
    if (handle == NULL) return SHELL_INVALID_PARAMETER;
    return DevtreeNodeShow(handle, language, usePath, 0, format.Get());
  }
  // Every handle present gets its number first, so that one made since the
  // table was built is shown too; a number whose handle is gone is passed
  // over rather than ending the walk.
  PoolPtr<EFI_HANDLE> present(HandlesWithProtocol(NULL));
  for (UINTN index = 0; present.Get() != NULL && present[index] != NULL; ++index) (void)HandleNumberOf(present[index]);
  const UINTN highest = HandleNumberHighest();
  for (UINTN number = 1; number <= highest; ++number) {
    EFI_HANDLE handle = HandleWithNumber(number);
    if (handle != NULL) result = DevtreeNodeShow(handle, language, usePath, 0, format.Get());
  }
  return result;
}
