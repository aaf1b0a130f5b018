#pragma once
// The "Debug1" group: its record and handlers.

#include "uefi/uefi.h"
#include "support/command_group.h"

extern const CommandGroup Debug1Group;

// --- eficompress and efidecompress ------------------------------------------------

[[nodiscard]] UINT32 CommandEfiCompress(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandEfiDecompress(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
