#pragma once
// Numbers typed by the user: decimal when the text is a decimal number, else
// hexadecimal with or without "0x". Overflow is an error, never a wrapped value,
// and no sign is read: a text with a leading '-' is refused by the scanners.

#include "uefi/base.h"

BOOLEAN WCharIsHexDigit(CHAR16 Char);
BOOLEAN WCharZeroToNine(CHAR16 Char);
// Decimal digits give their value; any other character its upper-case form - 55.
UINTN HexDigitValue(CHAR16 Char);

// Shape test only (one leading '-' is skipped, an empty text passes).
BOOLEAN IsNumberText(const CHAR16 *Text, BOOLEAN ForceHex, BOOLEAN StopAtSpace);
[[nodiscard]] EFI_STATUS HexTextScan(const CHAR16 *Text, UINT64 *Value, BOOLEAN StopAtSpace);
[[nodiscard]] EFI_STATUS DecimalTextScan(const CHAR16 *Text, UINT64 *Value, BOOLEAN StopAtSpace);

// EFI_SUCCESS with *Value; EFI_NOT_FOUND for a valid number when Value is NULL;
// EFI_INVALID_PARAMETER (Value untouched) for no number; EFI_DEVICE_ERROR
// (Value 0) when the value does not fit 64 bits.
[[nodiscard]] EFI_STATUS ShellScanNumber(const CHAR16 *Text, UINT64 *Value, BOOLEAN ForceHex, BOOLEAN StopAtSpace);
BOOLEAN ShellScanNumberCheck(const CHAR16 *Text, BOOLEAN ForceHex, BOOLEAN StopAtSpace);
// All ones when the text is no number (or does not fit UINTN).
UINTN ShellNumberValue(const CHAR16 *Text);
