// pci: lists every function behind every root bridge, or dumps (and with -i
// explains) the configuration space of one function.

#include "commands/debug1/pci.h"
#include "commands/debug1/debug1_routines.h"
#include "strings/debug1_strings.h"
#include "support/env.h"
#include "support/number.h"
#include "support/print.h"
#include "support/shell_status.h"
#include "utility/library.h"
#include "utility/memory.h"
#include "utility/pool.h"

namespace {

// Finds the PCI root bridges, then either prints a line for every function that answers on their
// buses, or dumps the first 256 bytes of one function's configuration space. CommandPci checks the
// arguments and collects the handles once for both paths. Each path opens bridges with
// PciRootBridgeOpen and goes through their bus ranges with PciBusRangeNext. The descriptor pointer
// is the only state of that walk and moves past each range returned, so a new walk needs a freshly
// opened bridge.
constexpr ParamTableRow PciParamTable[] = {{u"-s", ParamRowValue}, {u"-i", ParamRowFlag}, {NULL, ParamRowEnd}};

// Pool buffer of the handles carrying EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL.
struct RootBridgeHandles {
  PoolPtr<EFI_HANDLE> Handles;
  UINTN Count = 0;
};

// EFI_SUCCESS, or the shell status to end with (its message printed).
UINT32 RootBridgeHandlesLocate(RootBridgeHandles *Out) {
  // The first try has room for one handle; more bridges than that take the resize below.
  UINTN size = sizeof(EFI_HANDLE);
  PoolPtr<EFI_HANDLE> handles(static_cast<EFI_HANDLE *>(PoolAlloc(size)));
  if (!handles) {
    PciMessage(STR_GEN_OUT_MEM);
    return SHELL_OUT_OF_RESOURCES;
  }
  EFI_STATUS status = LibBootServices->LocateHandle(ByProtocol, &EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_GUID, NULL, &size,
                                                    handles.Get());
  // LocateHandle has put the bytes it needs in size, so the buffer grows to just that.
  if (status == EFI_BUFFER_TOO_SMALL) {
    EFI_HANDLE *grown = static_cast<EFI_HANDLE *>(PoolResize(sizeof(EFI_HANDLE), size, handles.Get()));
    if (grown == NULL) {
      PciMessage(STR_GEN_OUT_MEM);
      return SHELL_OUT_OF_RESOURCES;
    }
    (void)handles.Release();  // PoolResize freed it
    handles.Reset(grown);
    status = LibBootServices->LocateHandle(ByProtocol, &EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_GUID, NULL, &size,
                                           handles.Get());
  }
  if (EFI_ERROR(status)) {
    PciMessage(STR_GEN_PCIRBIO_NF);
    return SHELL_NOT_FOUND;
  }
  // The cast moves the buffer to Out, as std::move would; Out is filled on success only.
  Out->Handles = static_cast<PoolPtr<EFI_HANDLE> &&>(handles);
  // size is now the bytes written, not the room offered: 24 bytes of 8-byte handles give 3.
  Out->Count = size / sizeof(EFI_HANDLE);
  return SHELL_SUCCESS;
}

// A root bridge without a resource list (Configuration unsupported) gives
// *Descriptors NULL.
[[nodiscard]] EFI_STATUS PciRootBridgeOpen(EFI_HANDLE Handle, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL **IoDev,
                                           const UINT8 **Descriptors) {
  EFI_STATUS status = LibBootServices->HandleProtocol(Handle, &EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_GUID,
                                                      reinterpret_cast<VOID **>(IoDev));
  if (EFI_ERROR(status)) return status;
  VOID *resources = NULL;
  status = (*IoDev)->Configuration(*IoDev, &resources);
  // Not a failure: the NULL list tells callers to take the bridge as covering every bus number.
  if (status == EFI_UNSUPPORTED) {
    *Descriptors = NULL;
    return EFI_SUCCESS;
  }
  *Descriptors = static_cast<const UINT8 *>(resources);
  return status;
}

// The next bus-number range of a resource list; 0-255 without a list.
VOID PciBusRangeNext(const UINT8 **Descriptors, UINT16 *MinBus, UINT16 *MaxBus, BOOLEAN *IsEnd) {
  *IsEnd = FALSE;
  // IsEnd stays FALSE and nothing advances, so a caller without a list has to stop by itself:
  // PciListAll does so through hasList, and PciRootBridgeForBus returns before getting here.
  if (*Descriptors == NULL) {
    *MinBus = 0;
    *MaxBus = 255;
    return;
  }
  for (const UINT8 *d = *Descriptors;; d += sizeof(EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR)) {
    // The end tag is the loop's only bound. The pointer stays on it, so a further call reports the
    // end again.
    if (d[0] == ACPI_END_TAG_DESCRIPTOR) {
      *IsEnd = TRUE;
      *Descriptors = d;
      return;
    }
    const auto *space = reinterpret_cast<const EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR *>(d);
    // Entries for other resources, such as memory or I/O windows, are stepped over.
    if (space->ResType == ACPI_ADDRESS_SPACE_TYPE_BUS) {
      *MinBus = static_cast<UINT16>(space->AddrRangeMin);
      *MaxBus = static_cast<UINT16>(space->AddrRangeMax);
      *Descriptors = d + sizeof(EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR);
      return;
    }
  }
}

// The first bridge on Segment with Bus in one of its ranges wins. A bridge that fails to open ends
// the search with its error.
[[nodiscard]] EFI_STATUS PciRootBridgeForBus(const RootBridgeHandles &Bridges, UINT16 Segment, UINT16 Bus,
                                             EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL **IoDev) {
  for (UINTN index = 0; index < Bridges.Count; ++index) {
    EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *bridge = NULL;
    const UINT8 *descriptors = NULL;
    EFI_STATUS status = PciRootBridgeOpen(Bridges.Handles[index], &bridge, &descriptors);
    if (EFI_ERROR(status)) return status;
    if (bridge->SegmentNumber != Segment) continue;
    if (descriptors == NULL) {
      *IoDev = bridge;
      return EFI_SUCCESS;
    }
    for (;;) {
      UINT16 minBus = 0, maxBus = 0;
      BOOLEAN isEnd = FALSE;
      PciBusRangeNext(&descriptors, &minBus, &maxBus, &isEnd);
      if (isEnd) break;
      // Both ends belong to the range: 0-63 takes bus 63 but not bus 64.
      if (minBus <= Bus && Bus <= maxBus) {
        *IoDev = bridge;
        return EFI_SUCCESS;
      }
    }
  }
  return EFI_NOT_FOUND;
}

// --- Listing --------------------------------------------------------------------

// NOTE: the reads' statuses are not looked at; a read that fails leaves the
// vendor at 0xFFFF, so it never shows a function that is not there.
UINT32 PciListAll(const RootBridgeHandles &Bridges) {
  // Kept across all bridges, so the title comes once, before the first function found, and not at
  // all if none answers.
  BOOLEAN titlePrinted = FALSE;
  for (UINTN index = 0; index < Bridges.Count; ++index) {
    EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *bridge = NULL;
    const UINT8 *descriptors = NULL;
    EFI_STATUS status = PciRootBridgeOpen(Bridges.Handles[index], &bridge, &descriptors);
    if (EFI_ERROR(status)) {
      PciMessage(STR_PCI_HANDLE_CFG_ERR, status);
      return SHELL_NOT_FOUND;
    }
    const BOOLEAN hasList = descriptors != NULL;
    for (;;) {
      UINT16 minBus = 0, maxBus = 0;
      BOOLEAN isEnd = FALSE;
      PciBusRangeNext(&descriptors, &minBus, &maxBus, &isEnd);
      if (isEnd) break;
      // A UINT16 counter can reach 256 and leave the loop when maxBus is 255; a UINT8 would wrap
      // to 0 and go on forever.
      for (UINT16 bus = minBus; bus <= maxBus; ++bus) {
        for (UINT16 device = 0; device <= 31; ++device) {
          for (UINT16 function = 0; function <= 7; ++function) {
            // Polled for each function because buses 0-255 alone can take 256 * 32 * 8 = 65536
            // probes.
            if (ShellBreakRequested()) return SHELL_ABORTED;
            const UINT64 address = EFI_PCI_ADDRESS(bus, device, function, 0);
            UINT16 vendor = 0xFFFF;
            (void)bridge->Pci.Read(bridge, EfiPciWidthUint16, address, 1, &vendor);
            if (vendor == 0xFFFF) {
              // A device that is present has a function 0, so its absence skips the other seven.
              // Higher functions may have gaps, so there the scan goes on.
              if (function == 0) break;
              continue;
            }
            if (!titlePrinted) {
              PciMessage(STR_PCI_TITLE);
              titlePrinted = TRUE;
            }
            UINT8 header[16];
            // If the read below fails, the line shows all ones instead of stale stack bytes.
            MemFill8(header, sizeof(header), 0xFF);
            (void)bridge->Pci.Read(bridge, EfiPciWidthUint32, address, 4, header);
            PciMessage(STR_PCI_LINE_P1, bridge->SegmentNumber, bus, device, function);
            // Bytes 9-11 are interface, sub-class and base class, the order PciClassNamesPrint
            // expects.
            PciClassNamesPrint(header + 9, FALSE);
            // The header is little-endian: bytes 34 12 print as 0x1234.
            PciMessage(STR_PCI_LINE_P2, UINT32(header[0] | header[1] << 8), UINT32(header[2] | header[3] << 8),
                       UINT32(header[9]));
            // Function 0 tells whether the device has more functions; probing a single-function
            // device further could show it again under other numbers.
            if (function == 0 && (header[14] & HEADER_TYPE_MULTI_FUNCTION) == 0) break;
          }
        }
      }
      if (!hasList) break;
    }
  }
  return SHELL_SUCCESS;
}

// --- One function ---------------------------------------------------------------

struct PciArgument {
  UINTN Position;
  UINT16 Max;
};
// Row i fills numbers[i] in PciShowOne, so the order must stay bus, device, function. Position 0
// is the command name.
constexpr PciArgument PciArguments[] = {{1, 255}, {2, 31}, {3, 7}};

UINT32 PciShowOne(const CommandParams &Params, const RootBridgeHandles &Bridges) {
  const BOOLEAN explain = Params.Has(u"-i");
  UINT16 segment = 0;
  if (Params.Value(u"-s") != NULL) segment = static_cast<UINT16>(ShellNumberValue(Params.Value(u"-s")));
  UINT16 numbers[3] = {0, 0, 0};
  for (UINTN i = 0; i < sizeof(PciArguments) / sizeof(PciArguments[0]); ++i) {
    const CHAR16 *text = Params.Positional(PciArguments[i].Position);
    // With only bus and device given, the third text is NULL and function stays 0.
    if (text == NULL) continue;
    numbers[i] = static_cast<UINT16>(ShellNumberValue(text));
    if (numbers[i] > PciArguments[i].Max) {
      PciMessage(STR_GEN_PARAM_INV, text);
      return SHELL_INVALID_PARAMETER;
    }
  }
  const UINT16 bus = numbers[0], device = numbers[1], function = numbers[2];

  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *bridge = NULL;
  if (EFI_ERROR(PciRootBridgeForBus(Bridges, segment, bus, &bridge))) {
    PciMessage(STR_PCI_NO_FIND, UINT32(segment), UINT32(bus));
    return SHELL_NOT_FOUND;
  }
  const UINT64 address = EFI_PCI_ADDRESS(bus, device, function, 0);
  UINT8 config[256];
  EFI_STATUS status = bridge->Pci.Read(bridge, EfiPciWidthUint8, address, sizeof(config), config);
  if (EFI_ERROR(status)) {
    PciMessage(STR_PCI_NO_CFG, status);
    return SHELL_ACCESS_DENIED;
  }
  // The four numbers go in twice, so the message text must take eight values in this order.
  PciMessage(STR_PCI_INFO, UINT32(segment), UINT32(bus), UINT32(device), UINT32(function), UINT32(segment),
             UINT32(bus), UINT32(device), UINT32(function));
  HexAsciiDump(2, 0, 0x40, config);
  (void)StdOutPrintAt(-1, -1, u"\r\n");  // a refused print changes no result
  // The remaining 192 bytes, 0x40-0xFF; offset and pointer move together so the dump's offsets
  // stay true.
  HexAsciiDump(2, 0x40, sizeof(config) - 0x40, config + 0x40);
  // The explanation prints its own texts; its result leaves the status alone.
  if (explain) (void)PciConfigShow(config, address, bridge);
  return SHELL_SUCCESS;
}

}  // namespace

[[nodiscard]] UINT32 CommandPci(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  if (!CommandStart(Debug1Group, PciParamTable, FALSE, &params, &result)) return result;
  // Count includes the command name: 1 lists everything, 2 is a bus without a device, 3 or 4
  // select one function.
  if (params.Count() == 2) {
    PciMessage(STR_GEN_TOO_FEW);
    return SHELL_INVALID_PARAMETER;
  }
  if (params.Count() > 4) {
    PciMessage(STR_GEN_TOO_MANY);
    return SHELL_INVALID_PARAMETER;
  }
  // Caught here because PciShowOne would take a missing value as segment 0.
  if (params.Has(u"-s") && params.Value(u"-s") == NULL) {
    PciMessage(STR_GEN_NO_VALUE, u"-s");
    return SHELL_INVALID_PARAMETER;
  }
  RootBridgeHandles bridges;
  result = RootBridgeHandlesLocate(&bridges);
  if (result != SHELL_SUCCESS) return result;
  if (params.Count() == 1) return PciListAll(bridges);
  return PciShowOne(params, bridges);
}
