/*
 * Declares the register and unregister entry points, help file names, package GUIDs and string
 * package handles of two command groups, with the same set for each.
 */
#pragma once
// Constructors and destructors of the "Debug1" and "Install" command groups.

#include "uefi/uefi.h"
#include "uefi/hii.h"
#include "commands/profiles.h"

// Equal to PackageGuid of Debug1Group in debug1_group.cpp; a change has to be made in both places.
inline constexpr EFI_GUID Debug1PackageGuid = {
    0x25f200aa, 0xd3cb, 0x470a, {0xbf, 0x51, 0xe7, 0xd1, 0x62, 0xd2, 0x2e, 0x6f}};
inline constexpr EFI_GUID InstallPackageGuid = {
    0x7d574d54, 0xd364, 0x4d4a, {0x95, 0xe3, 0x49, 0x45, 0xdb, 0x7a, 0xd3, 0xee}};

extern EFI_HII_HANDLE Debug1StringPackage;
extern EFI_HII_HANDLE InstallStringPackage;

const CHAR16 *Debug1HelpFileName();
EFI_STATUS Debug1CommandsRegister(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS Debug1CommandsUnregister(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

const CHAR16 *InstallHelpFileName();
EFI_STATUS InstallCommandsRegister(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS InstallCommandsUnregister(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
