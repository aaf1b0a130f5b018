#pragma once
// The machine's firmware tables: SMBIOS (the 2.x entry point, the 3.x one, or
// both, over one structure table built from the machine file), ACPI 1.0 and
// 2.0 (RSDP, RSDT, XSDT and the file's tables), and the SAL and MPS markers,
// all below 4 GiB in published firmware memory and listed in the system
// table's configuration table.

#include "host/machine/machine_file.h"

namespace host {

extern const MachinePiece kTablesPiece;

}  // namespace host
