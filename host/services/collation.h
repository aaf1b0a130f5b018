#pragma once
// Unicode collation 2 for English ("en"): case-insensitive compare, wild-card
// match, case mapping and FAT 8.3 name conversion.

#include "uefi/base.h"
#include "uefi/unicode_collation.h"

namespace host::services {

// The protocol instance InstallCollation publishes (usable without a machine).
EFI_UNICODE_COLLATION2_PROTOCOL *CollationProtocol();

// The case mapping behind it: ASCII, Latin-1, Latin Extended-A, Greek and
// Cyrillic; anything else maps to itself.
char16_t CollationUpper(char16_t c);
char16_t CollationLower(char16_t c);

}  // namespace host::services

namespace host {

void InstallCollation();  // on a handle of its own

}  // namespace host
