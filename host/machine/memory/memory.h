#pragma once
// The machine's memory: the ranges of its memory map, each backed by host
// memory at its own address (mapped when the machine installs, lazily, so a
// large range costs nothing until it is touched), and the firmware memory the
// other pieces take their tables from.

#include <cstddef>

#include "host/machine/machine_file.h"
#include "uefi/uefi.h"

namespace host {

extern const MachinePiece kMemoryPiece;

// Zeroed, 16-aligned bytes for a firmware table, below 4 GiB: taken from a
// published range of the machine of that type (ACPI tables from ACPI reclaim
// memory, say) after what the file placed there, or from a fresh block that is
// published with that type when no such range has room. Valid until the
// platform stops; the run ends through Fatal when no memory can be had.
void *MachineMemoryTake(EFI_MEMORY_TYPE type, size_t size);

}  // namespace host
