#pragma once
// Stand-ins for the group's shared dump and GUID routines, used by setvar,
// dmpstore and dblk until those routines are in the tree; each behaves as the
// shared one will, so folding them is a rename.

#include "uefi/uefi.h"

namespace debug1_local {

// Lines of up to 16 bytes: Indent blanks, the offset, the bytes in hex ('-'
// after the eighth) and the bytes 0x20-0x7A as characters ('.' otherwise).
VOID HexAsciiDump(UINTN Indent, UINTN Offset, UINTN DataSize, const UINT8 *Data);

// '0'-'9' give 0-9; any other character its upper-case form minus 55.
UINTN HexCharNibble(CHAR16 Char);

// The 36-character registry form (8-4-4-4-12 hex digits, no braces).
[[nodiscard]] EFI_STATUS ParseGuidText(const CHAR16 *Text, EFI_GUID *Guid);

}  // namespace debug1_local
