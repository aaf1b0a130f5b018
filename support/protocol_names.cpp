// Protocol display names, name-to-GUID lookup, dumps and driver names.

#include "support/protocol_names.h"

#include "strings/handle_strings.h"
#include "support/handle_info.h"
#include "utility/hii.h"
#include "utility/library.h"
#include "utility/memory.h"
#include "utility/pool.h"
#include "utility/print.h"
#include "utility/string.h"

// Shared by the name lookups and DumpTextOutModes below, which pass it to HiiStringLookup; here
// only ProtocolNamesInit and ProtocolNamesTeardown change it.
EFI_HII_HANDLE HandleParsingStringPackage = NULL;

// Searched from the top, so order matters where a GUID repeats: SHELL_ENVIRONMENT_PROTOCOL_GUID
// stands in two rows, and a lookup by GUID stops at the STR_PROTOCOL_SHELL_ENVIRONMENT2 one. The
// row with the NULL GUID ends the scans and must stay at index ProtocolNameRowCount, because
// ProtocolNameRowOf also reaches it by that index. A new row goes above it, and
// ProtocolNameRowCount goes up by one with it; with the count raised alone, the array would end in
// a zeroed row.
constexpr ProtocolNameRow ProtocolNameTable[ProtocolNameRowCount + 1] = {
    {STR_PROTOCOL_LOADED_IMAGE, &EFI_LOADED_IMAGE_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_DEVICE_PATH, &EFI_DEVICE_PATH_PROTOCOL_GUID, DumpDevicePathText},
    {STR_PROTOCOL_IMAGE_DEVICE_PATH, &EFI_LOADED_IMAGE_DEVICE_PATH_PROTOCOL_GUID, DumpDevicePathText},
    {STR_PROTOCOL_DEVICE_PATH_UTILITIES, &EFI_DEVICE_PATH_UTILITIES_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_DEVICE_PATH_TO_TEXT, &EFI_DEVICE_PATH_TO_TEXT_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_DEVICE_PATH_FROM_TEXT, &EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_DEVICE_PATH_PC_ANSI, &DEVICE_PATH_MESSAGING_PC_ANSI, NULL},
    {STR_PROTOCOL_DEVICE_PATH_VT100, &DEVICE_PATH_MESSAGING_VT_100, NULL},
    {STR_PROTOCOL_DEVICE_PATH_VT100_PLUS, &DEVICE_PATH_MESSAGING_VT_100_PLUS, NULL},
    {STR_PROTOCOL_DEVICE_PATH_VT_UTF8, &DEVICE_PATH_MESSAGING_VT_UTF8, NULL},
    {STR_PROTOCOL_DRIVER_BINDING, &EFI_DRIVER_BINDING_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_PLATFORM_OVERRIDE, &EFI_PLATFORM_DRIVER_OVERRIDE_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_BUS_SPECIFIC_DRIVER_OVERRIDE, &EFI_BUS_SPECIFIC_DRIVER_OVERRIDE_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_DRIVER_DIAGNOSTICS, &EFI_DRIVER_DIAGNOSTICS_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_DRIVER_DIAGNOSTICS2, &EFI_DRIVER_DIAGNOSTICS2_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_COMPONENT_NAME, &EFI_COMPONENT_NAME_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_COMPONENT_NAME2, &EFI_COMPONENT_NAME2_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_PLATFORM_TO_DRIVER_CONFIGURATION, &EFI_PLATFORM_TO_DRIVER_CONFIGURATION_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_DRIVER_VERSION, &EFI_DRIVER_SUPPORTED_EFI_VERSION_PROTOCOL_GUID, DumpDriverSupportedVersion},
    {STR_PROTOCOL_SIMPLE_TEXT_IN, &EFI_SIMPLE_TEXT_INPUT_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_SIMPLE_TEXT_IN_EX, &EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_SIMPLE_TEXT_OUT, &EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID, DumpTextOutModes},
    {STR_PROTOCOL_SIMPLE_POINTER, &EFI_SIMPLE_POINTER_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_ABSOLUTE_POINTER, &EFI_ABSOLUTE_POINTER_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_SERIAL_IO, &EFI_SERIAL_IO_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_GRAPHICS_OUTPUT, &EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_EDID_DISCOVERED, &EFI_EDID_DISCOVERED_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_EDID_ACTIVE, &EFI_EDID_ACTIVE_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_EDID_OVERRIDE, &EFI_EDID_OVERRIDE_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_CONSOLE_IN, &EFI_CONSOLE_IN_DEVICE_GUID, NULL},
    {STR_PROTOCOL_CONSOLE_OUT, &EFI_CONSOLE_OUT_DEVICE_GUID, NULL},
    {STR_PROTOCOL_STD_ERR, &EFI_STANDARD_ERROR_DEVICE_GUID, NULL},
    {STR_PROTOCOL_LOAD_FILE, &EFI_LOAD_FILE_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_LOAD_FILE2, &EFI_LOAD_FILE2_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_SIMPLE_FILE_SYSTEM, &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_FILE_INFO, &EFI_FILE_INFO_ID, NULL},
    {STR_PROTOCOL_FILE_SYSTEM_INFO, &EFI_FILE_SYSTEM_INFO_ID, NULL},
    {STR_PROTOCOL_TAPE_IO, &EFI_TAPE_IO_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_DISK_IO, &EFI_DISK_IO_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_BLOCK_IO, &EFI_BLOCK_IO_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_UNICODE_COLLATION, &EFI_UNICODE_COLLATION_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_UNICODE_COLLATION2, &EFI_UNICODE_COLLATION_PROTOCOL2_GUID, NULL},
    {STR_PROTOCOL_PCI_ROOT_BRIDGE_IO, &EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_PCI_IO, &EFI_PCI_IO_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_SCSI_PASS_THRU, &EFI_SCSI_PASS_THRU_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_SCSI_IO, &EFI_SCSI_IO_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_EXTENDED_SCSI_PASS_THRU, &EFI_EXT_SCSI_PASS_THRU_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_ISCSI_INITIATOR_NAME, &EFI_ISCSI_INITIATOR_NAME_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_USB_IO, &EFI_USB_IO_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_USB_HOST_CONTROLER, &EFI_USB_HC_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_USB_HOST_CONTROLLER2, &EFI_USB2_HC_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_DEBUG_SUPPORT, &EFI_DEBUG_SUPPORT_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_DEBUG_PORT, &EFI_DEBUGPORT_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_DECOMPRESS, &EFI_DECOMPRESS_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_ACPI_TABLE, &EFI_ACPI_TABLE_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_EBC_INTERPRETER, &EFI_EBC_INTERPRETER_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_SIMPLE_NETWORK, &EFI_SIMPLE_NETWORK_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_NETWORK_INTERFACE_IDENTIFIER, &EFI_NETWORK_INTERFACE_IDENTIFIER_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_NETWORK_INTERFACE_IDENTIFIER31, &EFI_NETWORK_INTERFACE_IDENTIFIER_PROTOCOL_GUID_31, NULL},
    {STR_PROTOCOL_PXE_BASE_CODE, &EFI_PXE_BASE_CODE_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_PXE_CALLBACK, &EFI_PXE_BASE_CODE_CALLBACK_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_BIS, &EFI_BIS_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_MANAGED_NETWORK_SERVICE_BINDING, &EFI_MANAGED_NETWORK_SERVICE_BINDING_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_MANAGED_NETWORK, &EFI_MANAGED_NETWORK_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_ARP_SERVICE_BINDING, &EFI_ARP_SERVICE_BINDING_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_ARP, &EFI_ARP_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_DHCPV4_SERVICE_BINDING, &EFI_DHCP4_SERVICE_BINDING_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_DHCPV4, &EFI_DHCP4_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_TCPV4_SERVICE_BINDING, &EFI_TCP4_SERVICE_BINDING_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_TCPV4, &EFI_TCP4_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_IPV4_SERVICE_BINDING, &EFI_IP4_SERVICE_BINDING_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_IPV4, &EFI_IP4_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_IPV4_CONFIG, &EFI_IP4_CONFIG_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_SHELL_PARAMETERS, &EFI_SHELL_PARAMETERS_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_SHELL, &EFI_SHELL_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_EFI_GLOBAL_VARIABLE, &EFI_GLOBAL_VARIABLE, NULL},
    {STR_PROTOCOL_UDPV4_SERVICE_BINDING, &EFI_UDP4_SERVICE_BINDING_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_UDPV4, &EFI_UDP4_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_MTFTPV4_SERVICE_BINDING, &EFI_MTFTP4_SERVICE_BINDING_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_MTFTPV4, &EFI_MTFTP4_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_AUTHENTICATION_INFO, &EFI_AUTHENTICATION_INFO_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_HASH_SERVICE_BINDING, &EFI_HASH_SERVICE_BINDING_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_HASH, &EFI_HASH_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_HII_FONT, &EFI_HII_FONT_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_HII_STRING, &EFI_HII_STRING_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_HII_IMAGE, &EFI_HII_IMAGE_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_HII_DATABASE, &EFI_HII_DATABASE_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_HII_CONFIG_ROUTING, &EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_HII_CONFIG_ACCESS, &EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_HII_FORM_BROWSER2, &EFI_FORM_BROWSER2_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_SHELL_INTERFACE, &SHELL_INTERFACE_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_SHELL_ENVIRONMENT2, &SHELL_ENVIRONMENT_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_SHELL_ENVIRONMENT, &SHELL_ENVIRONMENT_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_DEVICE_IO, &EFI_DEVICE_IO_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_UGA_DRAW, &EFI_UGA_DRAW_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_UGA_IO, &EFI_UGA_IO_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_EFI_SYSTEM_PARTITION, &EFI_PART_TYPE_EFI_SYSTEM_PART_GUID, NULL},
    {STR_PROTOCOL_LEGACY_MBR, &EFI_PART_TYPE_LEGACY_MBR_GUID, NULL},
    {STR_PROTOCOL_DRIVER_CONFIGURATION, &EFI_DRIVER_CONFIGURATION_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_DRIVER_CONFIGURATION2, &EFI_DRIVER_CONFIGURATION2_PROTOCOL_GUID, NULL},
    {STR_PROTOCOL_UNKNOWN_DEVICE, NULL, NULL},
};

namespace {

// Characters a short device-path dump keeps from the end of the text.
constexpr UINTN DevicePathShortChars = 30;
// Bytes of the driver-version dump.
constexpr UINTN DriverVersionDumpBytes = 60;
// Characters of room per text mode (one more for the address line).
constexpr UINTN TextModeLineChars = 80;

}  // namespace

[[nodiscard]] EFI_STATUS ProtocolNamesInit(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *) {
  // Stored before it is tested, so a failed registration leaves the handle NULL and
  // ProtocolNamesTeardown then skips the removal.
  HandleParsingStringPackage =
      HiiPackageListRegister(&HandleParsingPackageGuid, ImageHandle, HandleParsingStringPackageData, NULL);
  return HandleParsingStringPackage == NULL ? EFI_DEVICE_ERROR : EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS ProtocolNamesTeardown(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  if (HandleParsingStringPackage != NULL) {
    (void)HiiPackageListUnregister(HandleParsingStringPackage);  // going away: nothing left to try
    // Cleared so that a second teardown does not try to remove the same package again.
    HandleParsingStringPackage = NULL;
  }
  // Stands outside the test above, so the handle numbers are released even when the string package
  // was never added.
  HandleNumbersRelease();
  return EFI_SUCCESS;
}

// Walks the table to the first equal GUID. Both ways out of the loop land on a real row, either
// the match or the end row, so the result is never NULL and the callers here read its fields
// without a test.
const ProtocolNameRow *ProtocolNameRowOf(const EFI_GUID *Guid) {
  const ProtocolNameRow *row = ProtocolNameTable;
  // Answered before the loop, so GuidEquals is never handed a NULL GUID.
  if (Guid == NULL) return &ProtocolNameTable[ProtocolNameRowCount];
  for (; row->Guid != NULL; ++row)
    if (GuidEquals(row->Guid, Guid)) break;
  return row;
}

CHAR16 *ProtocolNameOfGuid(const EFI_GUID *Guid, const CHAR8 *Language) {
  // An unknown GUID needs no branch of its own, because the end row carries a StringId like the
  // others.
  return HiiStringLookup(HandleParsingStringPackage, ProtocolNameRowOf(Guid)->StringId, Language);
}

CHAR16 *ProtocolDumpText(EFI_HANDLE Handle, const EFI_GUID *Guid, BOOLEAN Verbose) {
  if (Handle == NULL || Guid == NULL) return NULL;
  const ProtocolNameRow *row = ProtocolNameRowOf(Guid);
  // The end row has no dump function, so a GUID outside the table gives NULL here just as a row
  // without a dump does. Otherwise the new text passes straight to the caller, who owns it.
  return row->Dump == NULL ? NULL : row->Dump(Handle, Verbose);
}

// Works by fetching the display name of one row after another and comparing it, so a name that
// matches nothing costs a string lookup for all 100 rows.
[[nodiscard]] EFI_STATUS ProtocolGuidOfName(const CHAR16 *Name, const CHAR8 *Language, const EFI_GUID **Guid) {
  // Tested before *Guid is cleared, so on EFI_INVALID_PARAMETER a caller's *Guid keeps its old
  // value.
  if (Guid == NULL || Name == NULL) return EFI_INVALID_PARAMETER;
  *Guid = NULL;
  // Stops short of the end row: its name stands for no GUID, and matching it would report success
  // with a NULL GUID.
  for (const ProtocolNameRow *row = ProtocolNameTable; row->Guid != NULL; ++row) {
    // PoolPtr frees this copy at the end of each turn, also on the return from inside the loop. A
    // row whose string cannot be had is passed over.
    PoolPtr<CHAR16> name(HiiStringLookup(HandleParsingStringPackage, row->StringId, Language));
    if (name && WStrCompare(name.Get(), Name) == 0) {
      *Guid = row->Guid;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

CHAR16 *DriverNameOfHandle(EFI_HANDLE DriverHandle, const CHAR8 *Language) {
  CHAR16 *name = NULL;
  EFI_COMPONENT_NAME2_PROTOCOL *name2 = NULL;
  if (!EFI_ERROR(LibBootServices->OpenProtocol(DriverHandle, &EFI_COMPONENT_NAME2_PROTOCOL_GUID,
                                               reinterpret_cast<VOID **>(&name2), LibImageHandle, NULL,
                                               EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    // A failed call counts as no name, whatever it left in the variable. The older protocol is
    // therefore asked both when this one is absent and when it cannot answer in Language.
    if (EFI_ERROR(name2->GetDriverName(name2, Language, &name))) name = NULL;
    // A GET_PROTOCOL open holds nothing: the close only tidies.
    (void)LibBootServices->CloseProtocol(DriverHandle, &EFI_COMPONENT_NAME2_PROTOCOL_GUID, LibImageHandle, NULL);
  }
  if (name != NULL) return name;
  EFI_COMPONENT_NAME_PROTOCOL *name1 = NULL;
  if (!EFI_ERROR(LibBootServices->OpenProtocol(DriverHandle, &EFI_COMPONENT_NAME_PROTOCOL_GUID,
                                               reinterpret_cast<VOID **>(&name1), LibImageHandle, NULL,
                                               EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    // This is the last source, so a failure here makes the whole result NULL.
    if (EFI_ERROR(name1->GetDriverName(name1, Language, &name))) name = NULL;
    // As above.
    (void)LibBootServices->CloseProtocol(DriverHandle, &EFI_COMPONENT_NAME_PROTOCOL_GUID, LibImageHandle, NULL);
  }
  return name;
}

// Lets the firmware's converter build the text, then cuts it to its tail unless Verbose. The
// caller gets a pool string to free in either case: the converted text itself or a copy of its
// end.
CHAR16 *DumpDevicePathText(EFI_HANDLE Handle, BOOLEAN Verbose) {
  EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *toText = NULL;
  // Looked up first: without the converter the path is of no use, and leaving here means nothing
  // has been opened yet.
  if (EFI_ERROR(LibBootServices->LocateProtocol(&EFI_DEVICE_PATH_TO_TEXT_PROTOCOL_GUID, NULL,
                                                reinterpret_cast<VOID **>(&toText))))
    return NULL;
  EFI_DEVICE_PATH_PROTOCOL *path = NULL;
  if (EFI_ERROR(LibBootServices->OpenProtocol(Handle, &EFI_DEVICE_PATH_PROTOCOL_GUID,
                                              reinterpret_cast<VOID **>(&path), LibImageHandle, NULL,
                                              EFI_OPEN_PROTOCOL_GET_PROTOCOL)))
    return NULL;
  // The two TRUE arguments ask for the display-only form and for shortcut node names, so the text
  // is meant for reading and need not convert back to the same path.
  CHAR16 *text = toText->ConvertDevicePathToText(path, TRUE, TRUE);
  // A GET_PROTOCOL open holds nothing: the close only tidies.
  (void)LibBootServices->CloseProtocol(Handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, LibImageHandle, NULL);
  if (text == NULL) return NULL;
  const UINTN length = WStrLength(text);
  // A text of exactly 30 characters still goes back whole.
  if (Verbose || length <= DevicePathShortChars) return text;
  // The tail is copied because the caller could not free a pointer into the middle of text. With
  // 50 characters the copy starts at index 20 and takes 31 * 2 = 62 bytes, the last two being the
  // terminator.
  CHAR16 *tail = static_cast<CHAR16 *>(
      PoolDuplicate((DevicePathShortChars + 1) * sizeof(CHAR16), text + length - DevicePathShortChars));
  // Released whether or not the copy succeeded; if memory ran out, the result is NULL and nothing
  // is left behind.
  PoolRelease(text);
  return tail;
}

CHAR16 *DumpDriverSupportedVersion(EFI_HANDLE Handle, BOOLEAN) {
  EFI_DRIVER_SUPPORTED_EFI_VERSION_PROTOCOL *version = NULL;
  if (EFI_ERROR(LibBootServices->HandleProtocol(Handle, &EFI_DRIVER_SUPPORTED_EFI_VERSION_PROTOCOL_GUID,
                                                reinterpret_cast<VOID **>(&version))))
    return NULL;
  // The 60 bytes hold 30 characters, and the text needs 11 with its terminator: 0x20000 becomes
  // "0x00020000". The same byte figure bounds the formatting.
  auto *text = static_cast<CHAR16 *>(PoolAllocCleared(DriverVersionDumpBytes));
  if (text != NULL) WStrFormat(text, DriverVersionDumpBytes, u"0x%08x", version->FirmwareVersion);
  return text;
}

// Builds everything in one buffer: the address line first, then each mode line appended at the
// current end. Both formats come from the string package, so the order and types of the arguments
// here must agree with STR_TEXT_OUT_ADDRESS and STR_TEXT_OUT_MODE in each language.
CHAR16 *DumpTextOutModes(EFI_HANDLE Handle, BOOLEAN Verbose) {
  if (!Verbose) return NULL;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = NULL;
  // A negative MaxMode is turned away because the cast to UINTN below would make a huge size of
  // it. MaxMode 0 passes and leaves room for the address line alone.
  if (EFI_ERROR(LibBootServices->HandleProtocol(Handle, &EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID,
                                                reinterpret_cast<VOID **>(&out))) ||
      out->Mode == NULL || out->Mode->MaxMode < 0)
    return NULL;
  // Room in characters, so that a full-width address still fits its line.
  const UINTN size = ((UINTN)out->Mode->MaxMode + 1) * TextModeLineChars * sizeof(CHAR16);
  // Three modes give (3 + 1) * 80 * 2 = 640 bytes. The buffer must start cleared: if the address
  // string cannot be had, nothing is written before the loop, and WStrLength still has to find an
  // end.
  auto *text = static_cast<CHAR16 *>(PoolAllocCleared(size));
  if (text == NULL) return NULL;

  PoolPtr<CHAR16> address(HiiStringLookup(HandleParsingStringPackage, STR_TEXT_OUT_ADDRESS, NULL));
  if (address)
    WStrFormat(text, size, address.Get(), (UINT64)(UINTN)out, (UINT32)out->Mode->Attribute);
  PoolPtr<CHAR16> line(HiiStringLookup(HandleParsingStringPackage, STR_TEXT_OUT_MODE, NULL));
  const CHAR16 *format = line ? line.Get() : u"";
  for (INT32 mode = 0; mode < out->Mode->MaxMode; ++mode) {
    UINTN columns = 0;
    UINTN rows = 0;
    // A mode the device refuses still gets its line; after the casts to INT32 below, both its
    // columns and rows are passed as -1.
    if (EFI_ERROR(out->QueryMode(out, (UINTN)mode, &columns, &rows))) columns = rows = (UINTN)-1;
    // Measured again on each turn, since the length of a line depends on its format and numbers.
    // With 45 characters used out of 640 bytes, the next line starts at text + 45 and has 640 - 90
    // = 550 bytes left.
    const UINTN used = WStrLength(text);
    WStrFormat(text + used, size - used * sizeof(CHAR16), format, (UINT32)(mode == out->Mode->Mode ? u'*' : u' '),
               mode, (INT32)columns, (INT32)rows);
  }
  return text;
}
