#pragma once
// mm's address and answer conversions, shared with its tests.

#include "uefi/uefi.h"

// A PCI Express address (bus bits 28-35, device 20-27, function 12-19,
// register 0-11) as the root bridge's Pci operations take it.
UINT64 MmPcieAddressConvert(UINT64 Address);

// Hex digits up to a blank or the end; FALSE (nothing stored) for any other
// character before that, or for no digit at all.
BOOLEAN MmHexAnswerParse(const CHAR16 *Text, UINT64 *Value);
