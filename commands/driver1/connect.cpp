// connect, disconnect and reconnect: the firmware's ConnectController and
// DisconnectController from the command line.

#include "commands/driver1/driver1.h"
#include "strings/driver1_strings.h"
#include "support/handle_info.h"
#include "uefi/console.h"
#include "uefi/driver_model.h"
#include "utility/device_path.h"
#include "utility/hii.h"
#include "utility/library.h"
#include "utility/memory.h"
#include "utility/pool.h"
#include "utility/variable.h"

namespace {

constexpr ParamTableRow ConnectParams[] = {{u"-c", ParamRowFlag}, {u"-r", ParamRowFlag}, {NULL, ParamRowEnd}};
constexpr ParamTableRow DisconnectParams[] = {{u"-r", ParamRowFlag}, {NULL, ParamRowEnd}};

// The console variables connect -c reads, in order, with the marker protocol
// their devices carry.
struct ConsoleVariableRow {
  const CHAR16 *Name;
  const EFI_GUID *Marker;
};
constexpr ConsoleVariableRow ConsoleVariables[] = {
    {u"ConInDev", &EFI_CONSOLE_IN_DEVICE_GUID},   {u"ConOutDev", &EFI_CONSOLE_OUT_DEVICE_GUID},
    {u"ErrOutDev", &EFI_CONSOLE_OUT_DEVICE_GUID}, {u"ErrOut", &EFI_CONSOLE_OUT_DEVICE_GUID},
    {u"ConIn", &EFI_CONSOLE_IN_DEVICE_GUID},      {u"ConOut", &EFI_CONSOLE_OUT_DEVICE_GUID},
};

VOID ResultPrint(EFI_STRING_ID WordId, EFI_HANDLE Controller, EFI_STATUS Status) {
  PoolPtr<CHAR16> word(HiiStringLookup(Driver1StringPackage, WordId, NULL));
  CommandMessage(Driver1Group, STR_DRV_HANDLE_RESULT, word.Get(), HandleNumberOf(Controller), Status);
}

// Connects one controller, or every handle with a device path (taken once,
// before any connection). Success when at least one connection succeeded.
[[nodiscard]] EFI_STATUS ConnectRun(EFI_HANDLE Controller, EFI_HANDLE Driver, BOOLEAN Recursive,
                                    BOOLEAN ReportSuccess, BOOLEAN ReportAlways) {
  EFI_HANDLE drivers[2] = {Driver, NULL};
  EFI_HANDLE *driverList = Driver != NULL ? drivers : NULL;
  EFI_STATUS result = EFI_NOT_FOUND;
  EFI_HANDLE single[2] = {Controller, NULL};
  PoolPtr<EFI_HANDLE> all(Controller == NULL ? HandlesWithProtocol(&EFI_DEVICE_PATH_PROTOCOL_GUID) : NULL);
  EFI_HANDLE *controllers = Controller != NULL ? single : all.Get();
  for (UINTN index = 0; controllers != NULL && controllers[index] != NULL; ++index) {
    EFI_STATUS status = LibBootServices->ConnectController(controllers[index], driverList, NULL, Recursive);
    if (!EFI_ERROR(status)) result = EFI_SUCCESS;
    if (ReportAlways || (ReportSuccess && !EFI_ERROR(status)))
      ResultPrint(STR_CONNECT_WORD, controllers[index], status);
  }
  return result;
}

// One handle alone is the driver when it carries a driver binding, else the
// controller.
[[nodiscard]] EFI_STATUS ConnectHandlePair(EFI_HANDLE Controller, EFI_HANDLE Driver, BOOLEAN Recursive,
                                           BOOLEAN Report) {
  if ((Controller == NULL) != (Driver == NULL)) {
    EFI_HANDLE lone = Controller != NULL ? Controller : Driver;
    const BOOLEAN isDriver = Driver1HandleHas(lone, &EFI_DRIVER_BINDING_PROTOCOL_GUID);
    Controller = isDriver ? NULL : lone;
    Driver = isDriver ? lone : NULL;
  }
  return ConnectRun(Controller, Driver, Recursive, Report, Controller != NULL && Driver != NULL);
}

// The byte size of the device-path instance at Cursor, its end node
// included, within Limit bytes; 0 when a node is shorter than its header or
// runs past the data, which ends the walk.
UINTN InstanceSize(const UINT8 *Cursor, UINTN Limit) {
  UINTN offset = 0;
  for (;;) {
    if (Limit - offset < DpNodeHeaderSize) return 0;
    const auto *node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Cursor + offset);
    const UINTN size = DpNodeSize(node);
    if (size < DpNodeHeaderSize || size > Limit - offset) return 0;
    offset += size;
    if (DpNodeIsAnyEnd(node)) return offset;
  }
}

// Connects the console device of every instance of one console variable.
// EFI_NOT_FOUND for a missing or empty variable or no device found;
// EFI_INVALID_PARAMETER when the data holds a malformed node.
[[nodiscard]] EFI_STATUS ConsoleVariableConnect(const ConsoleVariableRow &Row) {
  UINTN size = 0;
  PoolPtr<UINT8> data(static_cast<UINT8 *>(ReadGlobalVariableAlloc(Row.Name, &size)));
  EFI_STATUS result = EFI_NOT_FOUND;
  for (UINTN offset = 0; data.Get() != NULL && offset < size;) {
    const UINTN instance = InstanceSize(data.Get() + offset, size - offset);
    if (instance == 0) return EFI_INVALID_PARAMETER;
    // A copy that ends the whole path, so that the lookup sees this instance alone.
    PoolPtr<UINT8> copy(static_cast<UINT8 *>(PoolAlloc(instance)));
    if (copy.Get() == NULL) return EFI_OUT_OF_RESOURCES;
    (void)MemCopyBytes(copy.Get(), data.Get() + offset, instance - DpNodeHeaderSize);
    (void)DpWriteEndEntire(copy.Get() + instance - DpNodeHeaderSize);  // the place is the copy's last node
    auto *cursor = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(copy.Get());
    EFI_HANDLE device = NULL;
    if (!EFI_ERROR(LibBootServices->LocateDevicePath(Row.Marker, &cursor, &device))) {
      EFI_STATUS status = ConnectRun(device, NULL, FALSE, TRUE, FALSE);
      if (!EFI_ERROR(status) || EFI_ERROR(result)) result = status;
    }
    offset += instance;
  }
  return result;
}

// Every driver from every handle; nothing of it can fail visibly.
VOID DisconnectEverything() {
  UINTN count = 0;
  EFI_HANDLE *handles = NULL;
  if (EFI_ERROR(LibBootServices->LocateHandleBuffer(AllHandles, NULL, NULL, &count, &handles))) return;
  for (UINTN index = 0; index < count; ++index)
    (void)LibBootServices->DisconnectController(handles[index], NULL, NULL);  // a handle no driver holds refuses
  (void)LibBootServices->FreePool(handles);  // the firmware's own buffer
}

}  // namespace

UINT32 CommandConnect(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  if (!CommandStart(Driver1Group, ConnectParams, FALSE, &params, &result)) return result;

  const BOOLEAN console = params.Has(u"-c"), recursive = params.Has(u"-r");
  const UINTN limit = ReconnectActive ? 4 : 3;
  if (params.Count() > limit || ((console || recursive) && params.Count() > 1) || (console && recursive)) {
    CommandMessage(Driver1Group, STR_DRV_TOO_MANY);
    return SHELL_INVALID_PARAMETER;
  }

  if (console) {
    EFI_STATUS kept = EFI_SUCCESS;
    for (const ConsoleVariableRow &row : ConsoleVariables) {
      EFI_STATUS status = ConsoleVariableConnect(row);
      if (!EFI_ERROR(kept)) kept = status;  // the first failure stays
    }
    return EFI_ERROR(kept) ? SHELL_DEVICE_ERROR : SHELL_SUCCESS;
  }

  const CHAR16 *deviceText = params.Positional(1), *driverText = params.Positional(2);
  UINT64 deviceNumber = 0, driverNumber = 0;
  EFI_HANDLE device = NULL, driver = NULL;
  BOOLEAN scanned = TRUE;
  if (deviceText != NULL && !Driver1HandleScan(deviceText, &deviceNumber, &device)) {
    CommandMessage(Driver1Group, STR_DRV_HANDLE_INCORRECT, deviceText);
    scanned = FALSE;
  }
  if (driverText != NULL && !Driver1HandleScan(driverText, &driverNumber, &driver)) {
    CommandMessage(Driver1Group, STR_DRV_HANDLE_INCORRECT, driverText);
    scanned = FALSE;
  }
  if (!scanned) return SHELL_INVALID_PARAMETER;
  const CHAR16 *refused = NULL;
  if (deviceText != NULL && device == NULL)
    refused = deviceText;
  else if (driverText != NULL && driver == NULL)
    refused = driverText;
  else if (device != NULL && driver != NULL && !Driver1HandleHas(driver, &EFI_DRIVER_BINDING_PROTOCOL_GUID))
    refused = driverText;
  if (refused != NULL) {
    CommandMessage(Driver1Group, STR_DRV_HANDLE_INCORRECT, refused);
    return SHELL_INVALID_PARAMETER;
  }

  if (EFI_ERROR(ConnectHandlePair(device, driver, recursive, TRUE))) {
    CommandMessage(Driver1Group, STR_CONNECT_NONE);
    return SHELL_DEVICE_ERROR;
  }
  return SHELL_SUCCESS;
}

UINT32 CommandDisconnect(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  if (!CommandStart(Driver1Group, DisconnectParams, FALSE, &params, &result)) return result;

  if (params.Has(u"-r")) {
    if (params.Count() > 1) {
      CommandMessage(Driver1Group, STR_DRV_TOO_MANY);
      return SHELL_INVALID_PARAMETER;
    }
    DisconnectEverything();
    return SHELL_SUCCESS;
  }
  if (params.Count() > 4) {
    CommandMessage(Driver1Group, STR_DRV_TOO_MANY);
    return SHELL_INVALID_PARAMETER;
  }
  if (params.Count() < 2) {
    CommandMessage(Driver1Group, STR_DRV_TOO_FEW);
    return SHELL_INVALID_PARAMETER;
  }

  // Device, driver and child, each as scanned (0 when not given).
  UINT64 numbers[3] = {0, 0, 0};
  EFI_HANDLE handles[3] = {NULL, NULL, NULL};
  for (UINTN index = 0; index < 3; ++index) {
    const CHAR16 *text = params.Positional(index + 1);
    if (text == NULL) continue;
    if (!Driver1HandleScan(text, &numbers[index], &handles[index]) || handles[index] == NULL) {
      CommandMessage(Driver1Group, STR_DRV_HANDLE_INCORRECT, text);
      return SHELL_INVALID_PARAMETER;
    }
  }
  struct RoleCheck {
    UINTN Index;
    const EFI_GUID *Protocol;
    EFI_STRING_ID RoleId;
  };
  constexpr RoleCheck Roles[] = {{0, &EFI_DEVICE_PATH_PROTOCOL_GUID, STR_DRV_ROLE_CONTROLLER},
                                 {1, &EFI_DRIVER_BINDING_PROTOCOL_GUID, STR_DRV_ROLE_DRIVER}};
  for (const RoleCheck &role : Roles) {
    if (handles[role.Index] == NULL || Driver1HandleHas(handles[role.Index], role.Protocol)) continue;
    PoolPtr<CHAR16> text(HiiStringLookup(Driver1StringPackage, role.RoleId, NULL));
    CommandMessage(Driver1Group, STR_DRV_HANDLE_NOT_VALID, (UINTN)numbers[role.Index], text.Get());
    return SHELL_INVALID_PARAMETER;
  }

  EFI_STATUS status = LibBootServices->DisconnectController(handles[0], handles[1], handles[2]);
  PoolPtr<CHAR16> word(HiiStringLookup(Driver1StringPackage, STR_DISCONNECT_WORD, NULL));
  CommandMessage(Driver1Group, STR_DRV_TRIPLE_RESULT, word.Get(), (UINTN)numbers[0], (UINTN)numbers[1],
                 (UINTN)numbers[2], status);
  return Driver1StatusToShell(status);
}

UINT32 CommandReconnect(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  ReconnectActive = TRUE;
  UINT32 result = CommandDisconnect(ImageHandle, SystemTable);
  if (result == SHELL_SUCCESS) result = CommandConnect(ImageHandle, SystemTable);
  ReconnectActive = FALSE;
  return result;
}
