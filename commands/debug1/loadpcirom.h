#pragma once
// loadpcirom, a command of the Debug1 group.

#include "support/command_group.h"

extern const CommandGroup Debug1Group;

// Loads and starts the UEFI drivers held in PCI option-ROM files.
[[nodiscard]] UINT32 CommandLoadPciRom(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// Walks one file's ROM images, loading and starting each UEFI driver image:
// EFI_SUCCESS when at least one started, else EFI_NOT_FOUND. Every header
// field is checked against RomSize before it is read.
[[nodiscard]] EFI_STATUS PciRomImagesLoad(const UINT8 *RomBuffer, UINTN RomSize, const CHAR16 *FileName);
