// drivers and openinfo: the driver bindings of the system as a table, and
// every open of every protocol of one handle.

#include "commands/driver1/driver1.h"
#include "strings/driver1_strings.h"
#include "support/binding.h"
#include "support/handle_info.h"
#include "support/protocol_names.h"
#include "support/registry.h"
#include "uefi/device_path_text.h"
#include "uefi/driver_model.h"
#include "uefi/loaded_image.h"
#include "uefi/shell.h"
#include "utility/device_path.h"
#include "utility/hii.h"
#include "utility/library.h"
#include "utility/pool.h"
#include "utility/print.h"

namespace {

constexpr ParamTableRow DriversParams[] = {{u"-sfo", ParamRowFlag}, {u"-l", ParamRowValue}, {NULL, ParamRowEnd}};

// The text of the driver image's whole path (its device's path and its file
// path): a shell path when a mapped file system holds it, else the device
// path's text; NULL when the image has no device path.
CHAR16 *DriversImagePathText(EFI_HANDLE Driver) {
  EFI_LOADED_IMAGE_PROTOCOL *image = NULL;
  if (EFI_ERROR(LibBootServices->OpenProtocol(Driver, &EFI_LOADED_IMAGE_PROTOCOL_GUID,
                                              reinterpret_cast<VOID **>(&image), LibImageHandle, NULL,
                                              EFI_OPEN_PROTOCOL_GET_PROTOCOL)))
    return NULL;
  // Stays NULL unless both the image's device handle and that handle's device path are there, so
  // the one test after the closes covers each way of having no path.
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> full;
  EFI_DEVICE_PATH_PROTOCOL *devicePath = NULL;
  if (image->DeviceHandle != NULL &&
      !EFI_ERROR(LibBootServices->OpenProtocol(image->DeviceHandle, &EFI_DEVICE_PATH_PROTOCOL_GUID,
                                               reinterpret_cast<VOID **>(&devicePath), LibImageHandle, NULL,
                                               EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    // DpConcat builds a new path that full owns. The text is made from this copy after both
    // protocols are closed, and the copy is released on every return.
    full.Reset(DpConcat(devicePath, image->FilePath));
    // A GET_PROTOCOL open holds nothing: the closes only tidy.
    (void)LibBootServices->CloseProtocol(image->DeviceHandle, &EFI_DEVICE_PATH_PROTOCOL_GUID, LibImageHandle, NULL);
  }
  (void)LibBootServices->CloseProtocol(Driver, &EFI_LOADED_IMAGE_PROTOCOL_GUID, LibImageHandle, NULL);
  if (full.Get() == NULL) return NULL;
  // The shell's answer is preferred because it is a mapped path a user can type. It is NULL when
  // no mapping covers the device, and only then is the device path protocol asked, if the system
  // has one.
  CHAR16 *text = ShellBinding.Shell->GetFilePathFromDevicePath(full.Get());
  if (text == NULL && RegistryDevicePathToText != NULL)
    text = RegistryDevicePathToText->ConvertDevicePathToText(full.Get(), TRUE, TRUE);
  // The caller owns the text and releases it. It can still be NULL when neither conversion gave
  // one, which CommandDrivers prints as an empty column.
  return text;
}

// Gives 0xFFFFFFFF when the binding cannot be opened, for instance because the handle lost it
// after the list was made, so the row is still printed.
UINT32 DriversBindingVersion(EFI_HANDLE Driver) {
  EFI_DRIVER_BINDING_PROTOCOL *binding = NULL;
  if (EFI_ERROR(LibBootServices->OpenProtocol(Driver, &EFI_DRIVER_BINDING_PROTOCOL_GUID,
                                              reinterpret_cast<VOID **>(&binding), LibImageHandle, NULL,
                                              EFI_OPEN_PROTOCOL_GET_PROTOCOL)))
    return 0xFFFFFFFF;
  const UINT32 version = binding->Version;
  (void)LibBootServices->CloseProtocol(Driver, &EFI_DRIVER_BINDING_PROTOCOL_GUID, LibImageHandle, NULL);  // as above
  return version;
}

// The open-mode word of an open entry, nine characters.
const CHAR16 *OpenModeWord(UINT32 Attributes) {
  // The whole value is compared, not single bits. BY_DRIVER (0x10) with EXCLUSIVE (0x20) is 0x30
  // and needs its own case; a combination without a case ends as Unknown. The words are padded to
  // equal width so that the columns after them line up.
  switch (Attributes) {
    case EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL: return u"HandProt ";
    case EFI_OPEN_PROTOCOL_GET_PROTOCOL: return u"GetProt  ";
    case EFI_OPEN_PROTOCOL_TEST_PROTOCOL: return u"TestProt ";
    case EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER: return u"Child    ";
    case EFI_OPEN_PROTOCOL_BY_DRIVER: return u"Driver   ";
    case EFI_OPEN_PROTOCOL_EXCLUSIVE: return u"Exclusive";
    case EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE: return u"DriverEx ";
    default: return u"Unknown  ";
  }
}

// Each protocol's name and the opens of it. A protocol whose opens cannot be
// read keeps its name line. Fails only when the protocols cannot be had.
[[nodiscard]] EFI_STATUS OpenInfoDump(EFI_HANDLE Handle) {
  if (Handle == NULL) return EFI_INVALID_PARAMETER;
  EFI_GUID **guids = NULL;
  UINTN count = 0;
  EFI_STATUS status = LibBootServices->ProtocolsPerHandle(Handle, &guids, &count);
  if (EFI_ERROR(status)) return status;
  // The firmware allocates the array of pointers for the caller. Only that array is released, not
  // the GUIDs it points to.
  PoolPtr<EFI_GUID *> owner(guids);
  for (UINTN index = 0; index < count; ++index) {
    PoolPtr<CHAR16> name(ProtocolNameOfGuid(guids[index], NULL));
    // A protocol that yields no name is passed over entirely: neither a name line nor its opens
    // are shown.
    if (name.Get() == NULL) continue;
    (void)StdOutPrintAt(-1, -1, u"%H%s%N\r\n", name.Get());  // a refused line changes no result
    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *entries = NULL;
    UINTN entryCount = 0;
    if (EFI_ERROR(LibBootServices->OpenProtocolInformation(Handle, guids[index], &entries, &entryCount))) continue;
    // The entries are a pool copy made for this call, released before the next protocol's turn.
    // With no opens the loop below does nothing and the name line stands alone.
    PoolPtr<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY> entryOwner(entries);
    for (UINTN entry = 0; entry < entryCount; ++entry) {
      const EFI_OPEN_PROTOCOL_INFORMATION_ENTRY &open = entries[entry];
      // The agent's name is asked for in English since openinfo has no language option. It stays
      // NULL for an entry without an agent.
      const CHAR16 *agentName = open.AgentHandle != NULL ? DriverNameOfHandle(open.AgentHandle, "en") : NULL;
      // An open made on no controller's behalf has a NULL controller handle. It uses a string
      // without that column, so the arguments after the agent number move up by one; keep each
      // argument list in step with its string.
      if (open.ControllerHandle != NULL)
        CommandMessage(Driver1Group, STR_OPENINFO_ENTRY, HandleNumberOf(open.AgentHandle),
                       HandleNumberOf(open.ControllerHandle), open.OpenCount, OpenModeWord(open.Attributes),
                       agentName);
      else
        CommandMessage(Driver1Group, STR_OPENINFO_ENTRY_NO_CTRL, HandleNumberOf(open.AgentHandle), open.OpenCount,
                       OpenModeWord(open.Attributes), agentName);
    }
  }
  return EFI_SUCCESS;
}

}  // namespace

UINT32 CommandDrivers(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  if (!CommandStart(Driver1Group, DriversParams, FALSE, &params, &result)) return result;
  // The count includes the command's own name, so 1 means no argument was given and 2 is already
  // one too many.
  if (params.Count() > 1) {
    CommandMessage(Driver1Group, STR_DRV_TOO_MANY);
    return SHELL_INVALID_PARAMETER;
  }
  CHAR8 *language = NULL;
  if (!Driver1Language(params, &language, &result)) return result;
  PoolPtr<CHAR8> languageOwner(language);
  const BOOLEAN sfo = params.Has(u"-sfo");
  // Looked up once and used for every row. The table and the -sfo format get the same arguments in
  // the same order, so a change to the print call below must suit both strings.
  PoolPtr<CHAR16> format(HiiStringLookup(Driver1StringPackage, sfo ? STR_DRIVERS_SFO : STR_DRIVERS_ROW, language));
  if (format.Get() == NULL) return SHELL_OUT_OF_RESOURCES;
  // A refused line changes no result.
  if (!sfo) (void)StdOutPrintHiiAt(-1, -1, language, STR_DRIVERS_HEADER, Driver1StringPackage);

  PoolPtr<EFI_HANDLE> drivers(HandlesWithProtocol(&EFI_DRIVER_BINDING_PROTOCOL_GUID));
  // The list ends with a NULL handle and is itself NULL when there is none. In both cases a system
  // without drivers gives an empty table and success.
  for (UINTN index = 0; drivers.Get() != NULL && drivers[index] != NULL; ++index) {
    EFI_HANDLE driver = drivers[index];
    UINTN controllers = 0, children = 0;
    // Relations that cannot be read leave the counts at 0.
    (void)HandlesByRelation(driver, NULL, HandleRelationManagedController, &controllers, NULL);
    (void)ChildDevicesOfDriver(driver, &children, NULL);
    // Children decide first: 2 children give B whatever the controller count, 3 controllers
    // without children give D, and neither gives a question mark.
    const CHAR16 type = children != 0 ? u'B' : controllers != 0 ? u'D' : u'?';
    const BOOLEAN configurable = Driver1HandleHas(driver, &EFI_DRIVER_CONFIGURATION_PROTOCOL_GUID);
    // Either version of the diagnostics protocol is enough for a Y.
    const BOOLEAN diagnosable = Driver1HandleHas(driver, &EFI_DRIVER_DIAGNOSTICS2_PROTOCOL_GUID) ||
                                Driver1HandleHas(driver, &EFI_DRIVER_DIAGNOSTICS_PROTOCOL_GUID);
    // Without -l the names are looked up in English.
    const CHAR16 *name = DriverNameOfHandle(driver, language != NULL ? language : "en");
    // Owned by this turn of the loop, so each row's path is released before the next driver.
    PoolPtr<CHAR16> image(DriversImagePathText(driver));
    (void)StdOutPrintAt(-1, -1, format.Get(), HandleNumberOf(driver), DriversBindingVersion(driver), type,
                        configurable ? u'Y' : u'N', diagnosable ? u'Y' : u'N', (INT32)controllers, (INT32)children,
                        name, image.Get() != NULL ? image.Get() : u"");  // a refused line changes no result
  }
  return SHELL_SUCCESS;
}

UINT32 CommandOpeninfo(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  if (!CommandStart(Driver1Group, EmptyParamTable, FALSE, &params, &result)) return result;
  // Exactly one handle is wanted. With the command's name counted, only a count of 2 passes both
  // tests.
  if (params.Count() > 2) {
    CommandMessage(Driver1Group, STR_DRV_TOO_MANY);
    return SHELL_INVALID_PARAMETER;
  }
  if (params.Count() < 2) {
    CommandMessage(Driver1Group, STR_DRV_TOO_FEW);
    return SHELL_INVALID_PARAMETER;
  }
  const CHAR16 *text = params.Positional(1);
  EFI_HANDLE handle = Driver1HandleArg(text);
  // Driver1HandleArg gives NULL for a text that names no handle. Stopping here keeps NULL from
  // reaching the heading and the dump.
  if (handle == NULL) return SHELL_INVALID_PARAMETER;
  // Printed before the protocols are read, so the heading also stands above the error message when
  // the dump fails.
  CommandMessage(Driver1Group, STR_OPENINFO_HEADING, HandleNumberOf(handle), handle);
  // An error here means the handle's protocol list could not be read. Failures on single protocols
  // are skipped inside OpenInfoDump and still count as success.
  if (EFI_ERROR(OpenInfoDump(handle))) {
    CommandMessage(Driver1Group, STR_DRV_HANDLE_INCORRECT, text);
    return SHELL_NOT_FOUND;
  }
  return SHELL_SUCCESS;
}
