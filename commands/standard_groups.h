/*
 * Gives each of three command groups the same set of names: a package GUID, a string package
 * handle, a help file name function, and a register and unregister pair with the signature of a
 * UEFI image entry point.
 */
#pragma once
// Constructors and destructors of the level 1, 2 and 3 command groups.

#include "uefi/uefi.h"
#include "uefi/hii.h"

// Being inline, the GUIDs can sit in a header that several sources include without clashing at
// link time.
inline constexpr EFI_GUID Level2PackageGuid = {
    0xf95a7ccc, 0x4c55, 0x4426, {0xa7, 0xb4, 0xdc, 0x89, 0x61, 0x95, 0x0b, 0xae}};
inline constexpr EFI_GUID Level1PackageGuid = {
    0xdec5daa4, 0x6781, 0x4820, {0x9c, 0x63, 0xa7, 0xb0, 0xe4, 0xf1, 0xdb, 0x31}};
inline constexpr EFI_GUID Level3PackageGuid = {
    0x4344558d, 0x4ef9, 0x4725, {0xb1, 0xe4, 0x33, 0x76, 0xe8, 0xd6, 0x97, 0x4f}};

// Declarations only: each handle needs exactly one definition in a source file.
extern EFI_HII_HANDLE Level2StringPackage;
extern EFI_HII_HANDLE Level1StringPackage;
extern EFI_HII_HANDLE Level3StringPackage;

const CHAR16 *Level2HelpFileName();
EFI_STATUS Level2CommandsRegister(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS Level2CommandsUnregister(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

const CHAR16 *Level1HelpFileName();
EFI_STATUS Level1CommandsRegister(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS Level1CommandsUnregister(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

const CHAR16 *Level3HelpFileName();
EFI_STATUS Level3CommandsRegister(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS Level3CommandsUnregister(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
