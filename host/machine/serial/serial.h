#pragma once
// The machine's serial ports: EFI_SERIAL_IO_PROTOCOL on a handle whose device
// path is PciRoot(N)/Pci(D,F)/Serial(UID)/Uart(...), the UART behind the LPC
// bridge of a PC. What a port is sent is kept for tests; what it receives
// comes from the machine file or from a test.

#include <string>

#include "host/machine/machine_file.h"
#include "uefi/uefi.h"

namespace host {

extern const MachinePiece kSerialPiece;

// Ports in the machine file's order; nullptr / empty past the last one.
EFI_HANDLE SerialPortHandle(size_t port);
// The bytes written to a port since the machine was installed.
std::string SerialOutput(size_t port);
// Bytes the port receives next (after those it holds already).
void SerialFeed(size_t port, const std::string &bytes);

}  // namespace host
