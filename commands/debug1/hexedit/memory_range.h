#pragma once
// The check that stands between an address a user typed and a read or write
// through it: only memory that the firmware's memory map lists is touched.

#include "uefi/uefi.h"

// EFI_SUCCESS when every byte of [Address, Address + Size) lies in ranges of
// the memory map (ranges that touch join; Size 0 asks about nothing and
// passes); EFI_NOT_FOUND when a byte lies outside them; EFI_INVALID_PARAMETER
// when the range wraps past 2^64 or reaches beyond what this image can
// address (4 GiB on IA32); the firmware's status when the map cannot be read.
[[nodiscard]] EFI_STATUS HexMemoryRangeListed(UINT64 Address, UINT64 Size);
