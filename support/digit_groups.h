#pragma once
// Decimal groups joined by a separator ("12/31/2000", "-5:30"), as the clock
// commands read them.

#include "uefi/uefi.h"

// Text is digits in groups joined by Separator, with MinSeparators to
// MaxSeparators separators (and a leading "-" when AllowMinus).
BOOLEAN DigitGroupsCheck(const CHAR16 *Text, CHAR16 Separator, UINTN MinSeparators, UINTN MaxSeparators,
                         BOOLEAN AllowMinus);
// Reads the decimal group at Text up to Separator (or the end) into *Value,
// which stops growing at 0xFFFFFFFF. *Present is FALSE for an empty group.
// Returns where the next group starts (at the terminator after the last).
const CHAR16 *DigitGroupRead(const CHAR16 *Text, CHAR16 Separator, UINT32 *Value, BOOLEAN *Present);
