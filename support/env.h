#pragma once
// Shell state through the bound shell protocol: CTRL-C, variables, the current
// directory, page break and wild-card expansion. Without a binding each answers
// FALSE, NULL, nothing or EFI_UNSUPPORTED.

#include "uefi/uefi.h"
#include "uefi/shell.h"

// TRUE once CTRL-C has signalled the shell's execution-break event.
BOOLEAN ShellBreakRequested();
// The value stays owned by the shell; NULL when unset or when it could not be read.
const CHAR16 *ShellEnvGet(const CHAR16 *Name);
// As ShellEnvGet, telling the two apart: EFI_NOT_FOUND when unset, the read's
// failure (EFI_OUT_OF_RESOURCES, ...) otherwise; *Value is NULL unless EFI_SUCCESS.
[[nodiscard]] EFI_STATUS ShellEnvRead(const CHAR16 *Name, const CHAR16 **Value);
[[nodiscard]] EFI_STATUS ShellEnvSet(const CHAR16 *Name, const CHAR16 *Value, BOOLEAN Volatile);
// MapName NULL: the current mapping. Owned by the shell.
const CHAR16 *ShellCwdGet(const CHAR16 *MapName);
// As ShellCwdGet, telling the two apart as ShellEnvRead does: EFI_NOT_FOUND
// when there is no such directory, EFI_OUT_OF_RESOURCES when it could not be read.
[[nodiscard]] EFI_STATUS ShellCwdRead(const CHAR16 *MapName, const CHAR16 **Value);
VOID ShellPageBreakSet(BOOLEAN Enable);
// Set while a full-screen command reads CTRL-S as one of its own keys: the
// shell core does not pause its output on CTRL-S meanwhile.
extern BOOLEAN ShellPauseKeyToCommand;

// Appends the files matching Pattern, each opened with OpenMode, to *ListHead
// (made when NULL), duplicates removed. Nothing matched: EFI_NOT_FOUND and
// *ListHead NULL (a list is never handed out empty). Any other failure frees a
// list made by this call (*ListHead NULL again).
[[nodiscard]] EFI_STATUS ShellExpandFileArg(const CHAR16 *Pattern, UINT64 OpenMode, EFI_SHELL_FILE_INFO **ListHead);
// Closes every node's handle, frees the nodes and the head; *ListHead := NULL.
[[nodiscard]] EFI_STATUS ShellExpandedListFree(EFI_SHELL_FILE_INFO **ListHead);
// EFI_SUCCESS when Pattern names at least one file or directory.
[[nodiscard]] EFI_STATUS ShellPatternProbe(const CHAR16 *Path);
