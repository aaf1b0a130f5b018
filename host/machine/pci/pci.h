#pragma once
// The machine's PCI space: root bridges (EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL on a
// handle with a PciRoot path) and the functions behind them, each with a 4 KiB
// configuration space, BARs that answer sizing, and a handle whose device path
// is PciRoot(N)/Pci(D,F), through the bridges above it. Memory and I/O cycles
// reach the BARs' simulated registers, never host memory.

#include <cstdint>
#include <string>
#include <vector>

#include "host/machine/machine_file.h"
#include "uefi/uefi.h"

namespace host {

extern const MachinePiece kPciPiece;

// One element written through a root bridge, in the order written.
struct PciWrite {
  enum Kind : uint8_t { Config, Memory, Io };
  Kind Space = Config;
  UINT32 Segment = 0;
  // Config: the function and its register (0 to 0xFFF); Memory and Io: Address.
  UINT8 Bus = 0, Device = 0, Function = 0;
  UINT16 Register = 0;
  UINT64 Address = 0;
  UINT8 Bytes = 0;  // 1, 2, 4 or 8
  UINT64 Value = 0;
};

// The writes since the machine was installed (or the log was cleared).
const std::vector<PciWrite> &PciWriteLog();
void PciWriteLogClear();
// One line per write, as the log file holds it.
std::string PciWriteText(const PciWrite &write);
// Appends every write from now on to a host file as it happens (empty: none);
// kept across platform starts.
void PciWriteLogToFile(const std::string &path);

// The handle of a function (nullptr when the machine has none there).
EFI_HANDLE PciFunctionHandle(UINT32 segment, UINT8 bus, UINT8 device, UINT8 function);
// The root bridges' handles, in the machine file's order.
std::vector<EFI_HANDLE> PciRootBridgeHandles();

}  // namespace host
