#pragma once
// The Debug1 group (debug commands, editors, SMBIOS viewer): its record,
// string package and handlers.

#include "uefi/uefi.h"
#include "uefi/hii.h"
#include "support/command_group.h"

extern EFI_HII_HANDLE Debug1StringPackage;
extern const CommandGroup Debug1Group;

[[nodiscard]] UINT32 CommandEdit(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// --- eficompress and efidecompress ------------------------------------------------

[[nodiscard]] UINT32 CommandEfiCompress(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandEfiDecompress(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// --- mm, setvar, sermode, dmpstore, dblk ---------------------------------------------

[[nodiscard]] UINT32 CommandSetVar(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandDmpStore(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandDblk(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandSerMode(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandMm(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
