#pragma once
// Routines of the Debug1 group that both editors use: the screen-row blanker,
// the file-name rules, the default new-file name and the whole-file loader.

#include "uefi/uefi.h"

// The widest row ClearScreenRow blanks (its buffer holds one more cell).
inline constexpr UINTN ClearScreenRowMaxColumns = 199;

// Blanks the 1-based Row (0 counts as 1) over LastCol cells, one fewer on
// LastRow so that the bottom-right cell is never written.
VOID ClearScreenRow(UINTN Row, UINTN LastCol, UINTN LastRow);

// FALSE for the control characters and " * / < > ? |.
BOOLEAN FileNameCharPassesRules(CHAR16 c);
// A last part (after the last '\' or ':') of 1 to 255 characters and no
// refused character anywhere.
BOOLEAN FileNamePassesRules(const CHAR16 *Name);

// "NewFile<n>.<Extension>" for the first n that names nothing in the current
// directory; a pool string the caller frees, NULL when none is free.
CHAR16 *UnusedNewFileName(const CHAR16 *Extension);

// Reads the whole file into a pool buffer the caller frees (NULL with size 0
// for a name that does not exist yet but can be created).
[[nodiscard]] EFI_STATUS LoadFileForEditing(const CHAR16 *Name, VOID **Buffer, UINTN *Size, BOOLEAN *ReadOnly);
