#pragma once
// EFI_SHELL_PARAMETERS_PROTOCOL instances, splitting command lines into Argv,
// and redirection of the standard streams.

#include "uefi/uefi.h"
#include "uefi/shell.h"

// The six system-table values a redirection replaces.
struct SavedConsoles {
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *ConIn;
  EFI_HANDLE ConsoleInHandle;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut;
  EFI_HANDLE ConsoleOutHandle;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *StdErr;
  EFI_HANDLE StandardErrorHandle;
};

// The shell's own instance, from the load options or "ShellOpt".
[[nodiscard]] EFI_STATUS ParametersCreate(EFI_SHELL_PARAMETERS_PROTOCOL **Instance, BOOLEAN *RootShell);
[[nodiscard]] EFI_STATUS ParametersDestroy(EFI_SHELL_PARAMETERS_PROTOCOL *Instance);

// Cuts the next argument off *Walker into Scratch (as large as the line);
// *Walker becomes NULL at the end.
VOID ArgNext(CHAR16 **Walker, CHAR16 *Scratch);
[[nodiscard]] EFI_STATUS ArgvBuild(const CHAR16 *Line, CHAR16 ***Argv, UINTN *Argc);
// Argv is one pool block: the array, then the words. Frees it; NULL allowed.
VOID ArgvFree(CHAR16 **Argv, UINTN Argc);
[[nodiscard]] EFI_STATUS ArgvUpdate(EFI_SHELL_PARAMETERS_PROTOCOL *Parameters, const CHAR16 *Line, CHAR16 ***OldArgv,
                                    UINTN *OldArgc);
VOID ArgvRestore(EFI_SHELL_PARAMETERS_PROTOCOL *Parameters, CHAR16 ***OldArgv, UINTN *OldArgc);

// Applies and cuts every redirection of Line (in place). On failure nothing is
// left changed. EFI_NOT_FOUND: an operator given twice.
[[nodiscard]] EFI_STATUS RedirectionApply(EFI_SHELL_PARAMETERS_PROTOCOL *Parameters, CHAR16 *Line,
                                          SHELL_FILE_HANDLE *OldStdIn, SHELL_FILE_HANDLE *OldStdOut,
                                          SHELL_FILE_HANDLE *OldStdErr, SavedConsoles *Saved);
[[nodiscard]] EFI_STATUS RedirectionUndo(EFI_SHELL_PARAMETERS_PROTOCOL *Parameters, SHELL_FILE_HANDLE *OldStdIn,
                                         SHELL_FILE_HANDLE *OldStdOut, SHELL_FILE_HANDLE *OldStdErr,
                                         SavedConsoles *Saved);

// EFI_SUCCESS: begins with 0xFEFF; EFI_BUFFER_TOO_SMALL: does not (or cannot
// be read); otherwise the open error.
[[nodiscard]] EFI_STATUS FileHasUcs2Mark(const CHAR16 *Name);
// Blanks every character inside double quotes (the quotes stay).
CHAR16 *QuotedTextBlank(CHAR16 *Text);
// Cuts a target at its end (closing quote or first blank); NULL when empty.
CHAR16 *RedirectTargetClean(CHAR16 *Text);
VOID SystemTableCrcUpdate(EFI_TABLE_HEADER *Header);
