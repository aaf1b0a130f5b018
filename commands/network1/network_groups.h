/*
 * Declares what code outside the network1 command group uses to set it up and take it down: the
 * string package's identity and handle, the help file name and a register and unregister pair.
 */
#pragma once
// Constructor and destructor of the "network1" command group.

#include "uefi/uefi.h"
#include "uefi/hii.h"
#include "commands/profiles.h"

inline constexpr EFI_GUID Network1PackageGuid = {
    0xf3d301bb, 0xf4a5, 0x45a8, {0xb0, 0xb7, 0xfa, 0x99, 0x9c, 0x62, 0x37, 0xae}};

extern EFI_HII_HANDLE Network1StringPackage;

const CHAR16 *Network1HelpFileName();
EFI_STATUS Network1CommandsRegister(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS Network1CommandsUnregister(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
