#pragma once
// The volume record of a file system, read the same way by every command.

#include "uefi/uefi.h"
#include "uefi/file.h"

// The volume record of the file system File lies on, in a new zeroed pool
// buffer of *Capacity bytes; NULL with *Status on failure. The buffer is never
// shorter than our record and ends in a zero character, and the label is
// empty when the firmware's record stops before it: some (U-Boot IA32) lay
// the record out shorter than ours.
EFI_FILE_SYSTEM_INFO *VolumeInfoRead(EFI_FILE_PROTOCOL *File, UINTN *Capacity, EFI_STATUS *Status);
