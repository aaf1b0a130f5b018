#pragma once
// The script runner: loads a script file into an ActiveScript, pushes it on
// the script stack and runs its lines.

#include "uefi/uefi.h"
#include "uefi/shell.h"
#include "support/script_records.h"

// Bytes of each of the runner's two line buffers.
inline constexpr UINTN ScriptLineBufferBytes = 16000;
// Scripts running one inside the other at most; a deeper one would exhaust the
// firmware's stack long before its pool.
inline constexpr UINTN ScriptNestingLimit = 32;

// EFI_INVALID_PARAMETER when Path names no file; the open error; otherwise
// the runner's status.
[[nodiscard]] EFI_STATUS ScriptRunFile(const CHAR16 *Path);
// Loads and runs; the caller keeps and closes the handle.
[[nodiscard]] EFI_STATUS ScriptRunFromHandle(SHELL_FILE_HANDLE FileHandle, const CHAR16 *Name);

// Line preparation steps, visible for tests. Each works in place on a buffer
// of ScriptLineBufferBytes.
// Removes '^' before '#' or ':' and ends the line at the first other '#'.
VOID ScriptCommentStrip(CHAR16 *Line);
// Replaces %0..%9 from Argv (first Argc, at most 10) and the rest of %1..%9
// by "". Work and Other are both ScriptLineBufferBytes; the result is in Work.
// EFI_BUFFER_TOO_SMALL: the line did not fit.
[[nodiscard]] EFI_STATUS ScriptArgumentsReplace(CHAR16 *Work, CHAR16 *Other, CHAR16 *const *Argv, UINTN Argc);
