#pragma once
// SMBIOS entry points and the structure header (the tables themselves are
// reached through the SMBIOS_TABLE_GUID / SMBIOS3_TABLE_GUID configuration entries).

#include "uefi/base.h"
#include "uefi/config_tables.h"

typedef UINT16 SMBIOS_HANDLE;
typedef UINT8 SMBIOS_TABLE_STRING; // 1-based string number, 0 for none

#pragma pack(push, 1)

// 32-bit entry point, anchor "_SM_", intermediate anchor "_DMI_".
struct SMBIOS_TABLE_ENTRY_POINT {
  UINT8 AnchorString[4];
  UINT8 EntryPointStructureChecksum;
  UINT8 EntryPointLength;
  UINT8 MajorVersion;
  UINT8 MinorVersion;
  UINT16 MaxStructureSize;
  UINT8 EntryPointRevision;
  UINT8 FormattedArea[5];
  UINT8 IntermediateAnchorString[5];
  UINT8 IntermediateChecksum;
  UINT16 TableLength;
  UINT32 TableAddress;
  UINT16 NumberOfSmbiosStructures;
  UINT8 SmbiosBcdRevision;
};

// 64-bit entry point, anchor "_SM3_".
struct SMBIOS_TABLE_3_0_ENTRY_POINT {
  UINT8 AnchorString[5];
  UINT8 EntryPointStructureChecksum;
  UINT8 EntryPointLength;
  UINT8 MajorVersion;
  UINT8 MinorVersion;
  UINT8 DocRev;
  UINT8 EntryPointRevision;
  UINT8 Reserved;
  UINT32 TableMaximumSize;
  UINT64 TableAddress;
};

// Every structure starts with this; its strings follow at offset Length, ended by
// an extra NUL.
struct SMBIOS_STRUCTURE {
  UINT8 Type;
  UINT8 Length;
  SMBIOS_HANDLE Handle;
};

#pragma pack(pop)

static_assert(sizeof(SMBIOS_TABLE_ENTRY_POINT) == 31);
static_assert(EFI_OFFSET(SMBIOS_TABLE_ENTRY_POINT, MaxStructureSize) == 0x08);
static_assert(EFI_OFFSET(SMBIOS_TABLE_ENTRY_POINT, IntermediateAnchorString) == 0x10);
static_assert(EFI_OFFSET(SMBIOS_TABLE_ENTRY_POINT, TableLength) == 0x16);
static_assert(EFI_OFFSET(SMBIOS_TABLE_ENTRY_POINT, TableAddress) == 0x18);
static_assert(EFI_OFFSET(SMBIOS_TABLE_ENTRY_POINT, NumberOfSmbiosStructures) == 0x1c);
static_assert(EFI_OFFSET(SMBIOS_TABLE_ENTRY_POINT, SmbiosBcdRevision) == 0x1e);
static_assert(sizeof(SMBIOS_TABLE_3_0_ENTRY_POINT) == 24);
static_assert(EFI_OFFSET(SMBIOS_TABLE_3_0_ENTRY_POINT, TableMaximumSize) == 0x0c);
static_assert(EFI_OFFSET(SMBIOS_TABLE_3_0_ENTRY_POINT, TableAddress) == 0x10);
static_assert(sizeof(SMBIOS_STRUCTURE) == 4);

inline constexpr UINT8 SMBIOS_TYPE_END_OF_TABLE = 127;
inline constexpr UINT8 SMBIOS_TYPE_INACTIVE = 126;
