#pragma once
// The machine's drivers: bus and device drivers with their driver-model
// protocols, the controllers they bind to, the console devices and variables.
// Tests reach the running model through the lookups below.

#include <string>

#include "host/machine/machine_file.h"
#include "uefi/uefi.h"

namespace host {

extern const MachinePiece kDriversPiece;

// The image handle of the running driver with that English name, or nullptr.
EFI_HANDLE DriverHandleByName(const std::string &name);
// The handle whose device path reads as that text, or nullptr.
EFI_HANDLE HandleByPathText(const std::string &text);

}  // namespace host
