/*
 * Declares the firmware's Unicode collation interface: the two GUIDs it is published under and one
 * table of function pointers for case-blind comparison, pattern matching, case change and
 * conversion to and from 8-bit FAT names. The functions take the protocol pointer they were
 * fetched from as their first argument.
 */
#pragma once
// Unicode collation: case-insensitive compare, wildcard match, FAT name conversion.

#include "uefi/base.h"

inline constexpr EFI_GUID EFI_UNICODE_COLLATION_PROTOCOL_GUID = {
    0x1d85cd7f, 0xf43d, 0x11d2, {0x9a, 0x0c, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}};
inline constexpr EFI_GUID EFI_UNICODE_COLLATION_PROTOCOL2_GUID = {
    0xa4c751fc, 0x23ae, 0x4c3e, {0x92, 0xe9, 0x49, 0x64, 0xcf, 0x63, 0xf3, 0x49}};

// Declared ahead because the function types below take a pointer to the table that is itself made
// of them.
struct EFI_UNICODE_COLLATION_PROTOCOL;
// Version 1 (ISO 639-2 languages) and version 2 (RFC 4646 languages) share the table.
typedef EFI_UNICODE_COLLATION_PROTOCOL EFI_UNICODE_COLLATION2_PROTOCOL;

// The result is signed like that of strcmp: zero for equal, otherwise the sign gives the order.
typedef INTN(EFIAPI *EFI_UNICODE_COLLATION_STRICOLL)(EFI_UNICODE_COLLATION_PROTOCOL *This,
                                                     const CHAR16 *Str1, const CHAR16 *Str2);
typedef BOOLEAN(EFIAPI *EFI_UNICODE_COLLATION_METAIMATCH)(EFI_UNICODE_COLLATION_PROTOCOL *This,
                                                          const CHAR16 *String,
                                                          const CHAR16 *Pattern);
// Changes Str in place, so it must be writable; StrUpr does the same.
typedef VOID(EFIAPI *EFI_UNICODE_COLLATION_STRLWR)(EFI_UNICODE_COLLATION_PROTOCOL *This,
                                                   CHAR16 *Str);
typedef VOID(EFIAPI *EFI_UNICODE_COLLATION_STRUPR)(EFI_UNICODE_COLLATION_PROTOCOL *This,
                                                   CHAR16 *Str);
typedef VOID(EFIAPI *EFI_UNICODE_COLLATION_FATTOSTR)(EFI_UNICODE_COLLATION_PROTOCOL *This,
                                                     UINTN FatSize, const CHAR8 *Fat,
                                                     CHAR16 *String);
// TRUE does not mean success here: it reports that some character could not be converted and was
// replaced.
typedef BOOLEAN(EFIAPI *EFI_UNICODE_COLLATION_STRTOFAT)(EFI_UNICODE_COLLATION_PROTOCOL *This,
                                                        const CHAR16 *String, UINTN FatSize,
                                                        CHAR8 *Fat);

struct EFI_UNICODE_COLLATION_PROTOCOL {
  EFI_UNICODE_COLLATION_STRICOLL StriColl;
  EFI_UNICODE_COLLATION_METAIMATCH MetaiMatch;
  EFI_UNICODE_COLLATION_STRLWR StrLwr;
  EFI_UNICODE_COLLATION_STRUPR StrUpr;
  EFI_UNICODE_COLLATION_FATTOSTR FatToStr;
  EFI_UNICODE_COLLATION_STRTOFAT StrToFat;
  CHAR8 *SupportedLanguages;
};
// Seven pointers of 8 or 4 bytes; their order is the firmware's, so members cannot be moved.
static_assert(sizeof(EFI_UNICODE_COLLATION_PROTOCOL) == EFI_WIDTH(56, 28));
