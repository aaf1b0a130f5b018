// The firmware-wide pieces shell-host installs on every machine.

#include "host/device_path/device_path.h"
#include "host/hii/hii.h"
#include "host/platform.h"
#include "host/services/collation.h"
#include "host/services/decompress.h"

namespace host {
namespace {

struct Piece {
  const char *Name;
  void (*Install)();
};

// NOTE: one row per piece, in install order (the order fixes the handles'
// numbers the image sees). A new piece lives in a folder of its own under
// host/ and adds its row here.
constexpr Piece kPieces[] = {
    {"device paths", InstallDevicePathProtocols},  // to text, from text, utilities
    {"collation", InstallCollation},               // unicode collation 2, "en"
    {"hii", InstallHii},                           // HII database and string
    {"decompress", InstallDecompress},
};

}  // namespace

void InstallStandardProtocols() {
  for (const Piece &piece : kPieces) piece.Install();
}

}  // namespace host
