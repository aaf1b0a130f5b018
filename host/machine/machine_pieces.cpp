// NOTE: one row per piece, in install order (the order fixes the handles'
// numbers). A piece lives in a folder of its own under host/ and declares its
// record here.

#include "host/machine/machine_pieces.h"

#include <string>

#include "host/machine/drivers/drivers.h"
#include "host/machine/memory/memory.h"
#include "host/machine/pci/pci.h"
#include "host/machine/serial/serial.h"
#include "host/machine/tables/tables.h"

namespace host {
namespace {

// [machine]: the machine's name and a line about it, for people reading the file.
struct Identity {
  std::string Name, Description;
} gIdentity;

bool LoadIdentity(const toml::node &section, MachineReader &reader) {
  const toml::table *table = section.as_table();
  if (!table) {
    reader.Fail(section, "'machine' must be a table");
    return false;
  }
  return reader.OnlyKeys(*table, {"name", "description"}) && reader.String(*table, "name", &gIdentity.Name) &&
         reader.String(*table, "description", &gIdentity.Description);
}

constexpr MachinePiece kIdentity = {"machine", LoadIdentity, [] {}, [] { gIdentity = {}; }};

const MachinePiece kPieces[] = {
    kIdentity,
    kMemoryPiece,
    kTablesPiece,
    kPciPiece,
    kSerialPiece,
    kDriversPiece,  // after memory, tables, pci and serial: drivers bind to their handles
};

}  // namespace

std::span<const MachinePiece> MachinePieces() { return kPieces; }

}  // namespace host
