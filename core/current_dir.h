#pragma once
// Per-mapping current directories and the "cwd" variable.

#include "uefi/uefi.h"

// Shell-owned result (free list); NULL without mappings or for an unknown one.
const CHAR16 *EFIAPI ShellGetCurDir(const CHAR16 *FileSystemMapping);
[[nodiscard]] EFI_STATUS EFIAPI ShellSetCurDir(const CHAR16 *FileSystem, const CHAR16 *Dir);
