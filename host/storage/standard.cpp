// The firmware-wide protocols shell-host installs on every machine.

#include "host/storage/storage.h"

namespace host {

void InstallStandardProtocols() {
  InstallDevicePathProtocols();
  InstallCollation();
  InstallHii();
  InstallDecompress();
}

}  // namespace host
