#pragma once
// The help-file reader: a command's page from its built-in HII help or from a
// ".man" file, limited to the sections asked for.

#include "uefi/uefi.h"
#include "uefi/shell.h"

// Sections NULL = all, else names separated by ','. *HelpText is a pool string
// of the selected lines, each ending in CR LF (NULL when none is found).
[[nodiscard]] EFI_STATUS HelpTextGet(const CHAR16 *HelpFileName, const CHAR16 *CommandName, const CHAR16 *Sections,
                                     CHAR16 **Brief, CHAR16 **HelpText);

// Pool copy of Name with ".man" appended unless it already ends in it.
CHAR16 *ManFileNameMake(const CHAR16 *Name);
// Opens FileName for reading as given, under the current directory or along "path".
[[nodiscard]] EFI_STATUS ManFileOpenOnPath(const CHAR16 *FileName, SHELL_FILE_HANDLE *Handle);

// Built-in page: *Cursor moves to the line behind the title.
[[nodiscard]] EFI_STATUS BuiltInHelpTitle(const CHAR16 **Cursor, const CHAR16 *CommandName, CHAR16 **Brief,
                                          UINTN *BriefSize);
[[nodiscard]] EFI_STATUS BuiltInHelpSections(const CHAR16 *Cursor, const CHAR16 *Sections, CHAR16 **Text,
                                             UINTN *TextSize);

// Help file: the handle is left behind the title line; *Ascii tells the text
// form ManFileSections reads on with.
[[nodiscard]] EFI_STATUS ManFileTitle(SHELL_FILE_HANDLE Handle, const CHAR16 *CommandName, CHAR16 **Brief,
                                      UINTN *BriefSize, BOOLEAN *Ascii);
[[nodiscard]] EFI_STATUS ManFileSections(SHELL_FILE_HANDLE Handle, const CHAR16 *Sections, CHAR16 **Text,
                                         UINTN *TextSize, BOOLEAN Ascii);
