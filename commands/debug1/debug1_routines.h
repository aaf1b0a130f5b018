#pragma once
// Small routines the debug commands, the editors and the SMBIOS viewer share.

#include "uefi/uefi.h"

// Lines of up to 16 bytes: Indent blanks, the offset of the line's first byte
// ("%02X"), the bytes in hexadecimal ('-' after the eighth) and the same bytes
// as characters between '*' (0x20 to 0x7A as themselves, others as '.'). The
// hexadecimal text of a short last line is not filled up, so its character
// column starts further left.
VOID HexAsciiDump(UINTN Indent, UINTN Offset, UINTN DataSize, const UINT8 *Data);

// 'a' to 'z' as 'A' to 'Z'; every other character unchanged.
CHAR16 UpcaseAsciiLetter(CHAR16 Char);

// The vendor table of the first configuration-table entry with Guid;
// EFI_NOT_FOUND (and *Table untouched) when there is none.
[[nodiscard]] EFI_STATUS FindConfigurationTableByGuid(const EFI_GUID *Guid, VOID **Table);

// '0'-'9' as 0-9, any other character as its upper-case form minus 55 (so
// 'A'-'F' and 'a'-'f' give 10-15; other characters give values outside 0-15).
UINTN HexCharNibble(CHAR16 Char);

// The 36-character registry form of a GUID (8-4-4-4-12 hex digits, no
// braces). EFI_INVALID_PARAMETER for NULL or another length; the first three
// groups must be hexadecimal (their scan's status otherwise); the last sixteen
// digits are read without a check.
[[nodiscard]] EFI_STATUS ParseGuidText(const CHAR16 *Text, EFI_GUID *Guid);

// Blanks screen row Row (from 1; 0 counts as 1) from column 0 through the
// command's standard output: LastCol characters, one fewer on row LastRow, so
// the bottom-right cell is never written (that would scroll the screen).
VOID ClearScreenRow(UINTN Row, UINTN LastCol, UINTN LastRow);

// FALSE for the characters 0-31, '"', '*', '/', '<', '>', '?' and '|'.
BOOLEAN FileNameCharPassesRules(CHAR16 Char);
// A last part (after the last '\' or ':') of 1 to 255 characters, and no
// character that fails FileNameCharPassesRules anywhere in the name.
BOOLEAN FileNamePassesRules(const CHAR16 *Name);

// Tries of UnusedNewFileName before it gives up.
inline constexpr UINTN UnusedNewFileNameTries = 1000;
// "NewFile%d.%s" with the first number whose name matches no file, as a pool
// string the caller frees; NULL when memory runs out or no name was free
// after UnusedNewFileNameTries numbers (every probe failing, say).
CHAR16 *UnusedNewFileName(const CHAR16 *Extension);

// Reads a whole file into a pool buffer (*Buffer, the caller frees it; *Size
// when Size is not NULL) and says whether it is read-only. A missing name is
// proved usable instead (created and deleted at once): EFI_SUCCESS with a
// NULL buffer and size 0. EFI_INVALID_PARAMETER for a NULL argument or a
// directory; EFI_LOAD_ERROR when the file cannot be read; EFI_ACCESS_DENIED
// when the probe file cannot be deleted.
[[nodiscard]] EFI_STATUS LoadFileForEditing(const CHAR16 *Name, VOID **Buffer, UINTN *Size, BOOLEAN *ReadOnly);
