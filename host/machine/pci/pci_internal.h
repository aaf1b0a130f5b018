#pragma once
// What the machine file's [pci] section describes, shared by the loader
// (pci_machine.cpp) and the root bridges it builds (pci_root_bridge.cpp).

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "host/machine/pci/pci.h"

namespace host::pci {

inline constexpr unsigned kConfigSize = 0x1000;

struct Range {
  UINT64 Min = 0, Max = 0;
};

struct RootBridgeDesc {
  UINT32 Uid = 0;
  UINT32 Segment = 0;
  bool Configuration = true;  // false: Configuration() is unsupported (buses 0-255)
  bool ExtendedConfig = true;  // false: only registers 0-0xFF reach a function
  std::vector<Range> Buses, Io, Mem;
};

enum class BarKind { Mem32, Mem64, Io };

struct BarDesc {
  unsigned Index = 0;
  BarKind Kind = BarKind::Mem32;
  UINT64 Address = 0, Size = 0;
  bool Prefetchable = false;
  std::vector<UINT8> Data;  // the registers' first bytes; the rest read 0
};

struct FunctionDesc {
  unsigned Root = 0;
  UINT8 Bus = 0, Device = 0, Function = 0;
  std::array<UINT8, kConfigSize> Config{};
  std::vector<BarDesc> Bars;
};

struct MachineDesc {
  std::vector<RootBridgeDesc> Roots;
  std::vector<FunctionDesc> Functions;
};

MachineDesc &Described();

// Builds the root bridges and function handles of Described().
void Install();

// Header kind (type byte without the multi-function bit) and the BAR
// registers it has.
inline unsigned HeaderKind(const std::array<UINT8, kConfigSize> &config) { return config[0x0E] & 0x7F; }
inline unsigned BarCount(unsigned kind) { return kind == 0 ? 6 : kind == 1 ? 2 : kind == 2 ? 1 : 0; }

}  // namespace host::pci
