#pragma once
// The pieces a machine file is made of, in install order.

#include <span>

#include "host/machine/machine_file.h"

namespace host {

std::span<const MachinePiece> MachinePieces();

}  // namespace host
