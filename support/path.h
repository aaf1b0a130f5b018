#pragma once
// Finding files along "cwd" and "path", probing what a path names, and
// shortening paths in place.

#include "uefi/uefi.h"

// The first candidate that opens for reading and is no directory: Name, then
// "cwd" followed by Name, then each ";"-entry of "path" joined to Name with
// one "\". *Found is a pool copy; EFI_NOT_FOUND when none counts,
// EFI_OUT_OF_RESOURCES when the search could not be made.
[[nodiscard]] EFI_STATUS ShellFileLocate(const CHAR16 *Name, CHAR16 **Found);
// Then Name followed by each ";"-separated extension in turn.
[[nodiscard]] EFI_STATUS ShellFileLocateWithExtensions(const CHAR16 *Name, const CHAR16 *Extensions, CHAR16 **Found);
// The same, NULL for none as for no memory (where the two need not be told apart).
CHAR16 *ShellLocateFile(const CHAR16 *Name);
CHAR16 *ShellLocateFileWithExtensions(const CHAR16 *Name, const CHAR16 *Extensions);

// EFI_SUCCESS for a directory, or the root of an existing mapping ("fs0:",
// "fs0:\"); EFI_NOT_FOUND for a file; otherwise the open's error.
[[nodiscard]] EFI_STATUS ShellDirProbe(const CHAR16 *Path);
// EFI_SUCCESS when Path opens and is no directory; EFI_NOT_FOUND for a directory.
[[nodiscard]] EFI_STATUS ShellFileProbe(const CHAR16 *Path);
// As ShellFileProbe, then along "cwd" and "path".
[[nodiscard]] EFI_STATUS ShellFileProbeWithSearch(const CHAR16 *Path);

// Ends Path after its last "\" that has something after it: fs0:\a\b gives
// fs0:\a\ ; FALSE (unchanged) when there is no such "\".
BOOLEAN PathToParent(CHAR16 *Path);
// "/" becomes "\"; "\.\" and "\..\" steps are resolved. NULL gives NULL.
CHAR16 *PathNormalize(CHAR16 *Path);
