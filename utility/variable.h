#pragma once
// Firmware variables read into pool memory.

#include "uefi/base.h"

// The variable's data in a new pool buffer, or NULL (missing, empty, no
// memory). The buffer holds at least two zero bytes past the data (three when
// its size is odd), so a value read as a UCS-2 or 8-bit string always ends. *DataSize, when asked for, receives the data's size.
VOID *ReadVariableAlloc(const CHAR16 *Name, const EFI_GUID *VendorGuid, UINTN *DataSize = NULL);
// The same under the UEFI global-variable GUID.
VOID *ReadGlobalVariableAlloc(const CHAR16 *Name, UINTN *DataSize = NULL);
