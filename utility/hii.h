#pragma once
// String packages in the firmware's HII database and the lookup of one string
// in the best language.

#include "uefi/base.h"
#include "uefi/hii.h"

// Packages (each a UINT32 holding its size plus 4, at any alignment, then the
// package's bytes), the list ending with NULL, are joined into one package list
// and added to the database. The handle, or NULL when there is nothing to add
// (or a prefix below 4), no memory, no database, or the database refuses.
EFI_HII_HANDLE HiiPackageListRegister(const EFI_GUID *ListGuid, EFI_HANDLE DeviceHandle, ...);
// The database's status; EFI_UNSUPPORTED without a database.
[[nodiscard]] EFI_STATUS HiiPackageListUnregister(EFI_HII_HANDLE HiiHandle);
// New pool 8-bit string: the package list's languages separated by ';', or NULL.
CHAR8 *HiiPackageLanguages(EFI_HII_HANDLE HiiHandle);
// New pool copy of the string in Language (8-bit, or NULL), else in the
// language of "PlatformLang", else in the package's first language; NULL when
// the package or the string is not there.
CHAR16 *HiiStringLookup(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId, const CHAR8 *Language);
// As HiiStringLookup, telling why there is none: EFI_OUT_OF_RESOURCES, or the
// database's answer (EFI_NOT_FOUND for a package or string it does not have).
[[nodiscard]] EFI_STATUS HiiStringRead(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId, const CHAR8 *Language,
                                       CHAR16 **Text);
