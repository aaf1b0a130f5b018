#pragma once
// pci: the listing, one function's configuration dump, and the -i
// explanation of the header and of the PCI Express capability.

#include "uefi/uefi.h"
#include "uefi/pci.h"
#include "support/command_group.h"

extern const CommandGroup Debug1Group;

[[nodiscard]] UINT32 CommandPci(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// --- Class names (pci_class.cpp) -------------------------------------------------

struct PciClassRow {
  UINT8 Code;
  const CHAR16 *Name;        // NULL ends a table
  const PciClassRow *Lower;  // the next level's table
};

// ClassCode: base class in bits 16-23, sub-class 8-15, interface 0-7. Names
// not found are "UNDEFINED".
VOID PciClassNamesLookup(UINT32 ClassCode, const CHAR16 *Names[3]);
// Bytes as the header stores them (interface, sub-class, base class). Without
// the interface the text is cut at 53 characters.
VOID PciClassNamesPrint(const UINT8 *ClassCodeBytes, BOOLEAN IncludeProgIf);

// --- Explanation (pci_explain.cpp, pci_express.cpp) ------------------------------

// Config is the function's 256-byte copy; Address its root-bridge address.
[[nodiscard]] EFI_STATUS PciConfigShow(const UINT8 *Config, UINT64 Address, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *IoDev);
// The capability at CapOffset, then the extended space's dump.
[[nodiscard]] EFI_STATUS PcieCapabilityShow(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *IoDev, UINT64 Address, UINT8 CapOffset);


// A group message at the cursor.
template <typename... Args>
inline VOID PciMessage(EFI_STRING_ID Id, Args... Arguments) {
  CommandMessage(Debug1Group, Id, Arguments...);
}
