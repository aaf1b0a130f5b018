/*
 * Declares the package GUID, string-package handle and help file name of the command group, with
 * the two entry points that register and unregister its commands.
 */
#pragma once
// Constructor and destructor of the "Driver1" command group.

#include "uefi/uefi.h"
#include "uefi/hii.h"
#include "commands/profiles.h"

inline constexpr EFI_GUID Driver1PackageGuid = {
    0x0af0b742, 0x63ec, 0x45bd, {0x8d, 0xb6, 0x71, 0xad, 0x7f, 0x2f, 0xe8, 0xe8}};

extern EFI_HII_HANDLE Driver1StringPackage;

const CHAR16 *Driver1HelpFileName();
EFI_STATUS Driver1CommandsRegister(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS Driver1CommandsUnregister(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
