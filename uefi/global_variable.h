#pragma once
// The firmware's global variable namespace and boot/driver option records.

#include "uefi/base.h"

inline constexpr EFI_GUID EFI_GLOBAL_VARIABLE = {
    0x8be4df61, 0x93ca, 0x11d2, {0xaa, 0x0d, 0x00, 0xe0, 0x98, 0x03, 0x2b, 0x8c}};
inline constexpr EFI_GUID EFI_GLOBAL_VARIABLE_GUID = EFI_GLOBAL_VARIABLE;

// EFI_LOAD_OPTION (Boot####, Driver####, SysPrep####) is a packed variable-length
// record: UINT32 Attributes; UINT16 FilePathListLength; CHAR16 Description[];
// EFI_DEVICE_PATH_PROTOCOL FilePathList[]; UINT8 OptionalData[].
#pragma pack(push, 1)
struct EFI_LOAD_OPTION {
  UINT32 Attributes;
  UINT16 FilePathListLength;
  CHAR16 Description[1];
};
#pragma pack(pop)
inline constexpr UINTN SIZE_OF_EFI_LOAD_OPTION = 6;
static_assert(EFI_OFFSET(EFI_LOAD_OPTION, Description) == SIZE_OF_EFI_LOAD_OPTION);

inline constexpr UINT32 LOAD_OPTION_ACTIVE = 0x00000001;
inline constexpr UINT32 LOAD_OPTION_FORCE_RECONNECT = 0x00000002;
inline constexpr UINT32 LOAD_OPTION_HIDDEN = 0x00000008;
inline constexpr UINT32 LOAD_OPTION_CATEGORY = 0x00001f00;
inline constexpr UINT32 LOAD_OPTION_CATEGORY_BOOT = 0x00000000;
inline constexpr UINT32 LOAD_OPTION_CATEGORY_APP = 0x00000100;

// Bits of the "OsIndications" and "OsIndicationsSupported" variables.
inline constexpr UINT64 EFI_OS_INDICATIONS_BOOT_TO_FW_UI = 0x0000000000000001ull;
inline constexpr UINT64 EFI_OS_INDICATIONS_TIMESTAMP_REVOCATION = 0x0000000000000002ull;
inline constexpr UINT64 EFI_OS_INDICATIONS_FILE_CAPSULE_DELIVERY_SUPPORTED = 0x0000000000000004ull;
inline constexpr UINT64 EFI_OS_INDICATIONS_FMP_CAPSULE_SUPPORTED = 0x0000000000000008ull;
inline constexpr UINT64 EFI_OS_INDICATIONS_CAPSULE_RESULT_VAR_SUPPORTED = 0x0000000000000010ull;
inline constexpr UINT64 EFI_OS_INDICATIONS_START_OS_RECOVERY = 0x0000000000000020ull;
inline constexpr UINT64 EFI_OS_INDICATIONS_START_PLATFORM_RECOVERY = 0x0000000000000040ull;

// Boot manager key option ("Key####") records.
union EFI_BOOT_KEY_DATA {
  struct {
    UINT32 Revision : 8;
    UINT32 ShiftPressed : 1;
    UINT32 ControlPressed : 1;
    UINT32 AltPressed : 1;
    UINT32 LogoPressed : 1;
    UINT32 MenuPressed : 1;
    UINT32 SysReqPressed : 1;
    UINT32 Reserved : 16;
    UINT32 InputKeyCount : 2;
  } Options;
  UINT32 PackedValue;
};
static_assert(sizeof(EFI_BOOT_KEY_DATA) == 4);
