#pragma once
// The check that stands between an address a user typed and a read or write
// through it: only memory the firmware's memory map lists is touched. dmem,
// mm -mem and hexedit -m ask before every access.

#include "uefi/uefi.h"

// EFI_SUCCESS when every byte of [Address, Address + Size) lies in ranges of
// the memory map (adjacent ranges join; a Size of 0 asks about nothing and
// passes); EFI_NOT_FOUND when some byte lies outside them; EFI_INVALID_PARAMETER
// when the range wraps or reaches beyond what this image can address;
// EFI_OUT_OF_RESOURCES, or the firmware's status, when the map cannot be read.
[[nodiscard]] EFI_STATUS MemoryRangePublished(UINT64 Address, UINT64 Size);
