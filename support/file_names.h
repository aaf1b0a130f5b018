#pragma once
// Name and path tests the file commands of several groups share.

#include "uefi/uefi.h"

// Path made absolute against the current directory, cleaned, trailing "*"
// removed. A new pool string (the caller frees it), or NULL without memory.
CHAR16 *PathMakeAbsolute(const CHAR16 *Path);
// A pool copy of Path made absolute and spelled the way a FAT volume resolves
// it: each part without its trailing blanks and dots, "." and ".." resolved,
// one "\" between parts and none at the end but the root's. For telling
// whether two names open one file; NULL without memory.
CHAR16 *PathResolvedCopy(const CHAR16 *Path);
// Every directory above Path's last element opens (the mapping itself is never opened).
[[nodiscard]] EFI_STATUS PathParentsVerify(const CHAR16 *Path);
// "." or ".." (FALSE for NULL).
BOOLEAN PathIsDotEntry(const CHAR16 *Name);
// Path names a mapping: it holds a ":" (FALSE for NULL).
BOOLEAN PathHasColon(const CHAR16 *Path);
// The first character of A that differs from B within Count characters,
// both upper-cased (a-z only); NULL when they agree. Count must fit both.
CHAR16 *WStrFirstMismatchNoCase(const CHAR16 *A, const CHAR16 *B, UINTN Count);
