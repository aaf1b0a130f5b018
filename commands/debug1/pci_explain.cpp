// pci -i: the configuration header explained field by field, each with its
// offset. The only writes to the function are those that measure its BARs:
// only the header's own BAR registers, with decoding off for that moment
// alone, and every register written is put back.

#include "commands/debug1/pci.h"
#include "strings/debug1_strings.h"
#include "support/env.h"
#include "support/print.h"
#include "utility/print.h"

namespace {

// The function's 256-byte copy.
struct Header {
  const UINT8 *Bytes;
  UINT8 U8(UINTN Offset) const { return Bytes[Offset]; }
  UINT16 U16(UINTN Offset) const { return static_cast<UINT16>(Bytes[Offset] | Bytes[Offset + 1] << 8); }
  UINT32 U32(UINTN Offset) const { return UINT32(U16(Offset)) | UINT32(U16(Offset + 2)) << 16; }
};

constexpr UINT8 PciStatusCapabilities = 0x10;
// One past the last BAR register of a device and of a PCI-to-PCI bridge.
constexpr UINTN PciDeviceBarEnd = 0x28, PciBridgeBarEnd = 0x18;
// 48 aligned positions hold a capability, from 0x40 to 0xFC.
constexpr UINT8 PciCapabilityFirst = 0x40;

UINT32 Bit(UINT32 Value, UINTN Index) { return (Value >> Index) & 1; }

// NOTE: the console prints here are fixed separators and column texts; a
// refused one changes nothing the command reports.
VOID ConsoleDashes(const CHAR16 *Before, UINTN Count, const CHAR16 *After) {
  CHAR16 line[80];
  UINTN at = 0;
  for (; at < Count && at + 1 < sizeof(line) / sizeof(line[0]); ++at) line[at] = u'-';
  line[at] = 0;
  ConsolePrintChecked(u"%s%s%s", Before, line, After);
}

VOID PciCommandShow(const Header &H, UINTN Offset) {
  constexpr EFI_STRING_ID Bits[] = {STR_PCI_SPACE_ACCESS,        STR_PCI_MEMORY_SPACE,
                                    STR_PCI_BEHAVE_BUS_MASTER,   STR_PCI_MONITOR_SPECIAL_CYCLE,
                                    STR_PCI_MEM_WRITE_INVALIDATE, STR_PCI_PALETTE_SNOOPING,
                                    STR_PCI_ASSERT_PERR,         STR_PCI_DO_ADDR_STEPPING,
                                    STR_PCI_SERR_DRIVER,         STR_PCI_FAST_BACK_TO_BACK};
  const UINT16 command = H.U16(Offset);
  PciMessage(STR_PCI_COMMAND, UINT32(Offset), UINT32(command));
  for (UINTN index = 0; index < sizeof(Bits) / sizeof(Bits[0]); ++index) PciMessage(Bits[index], Bit(command, index));
}

// Kind 3 stands for "not a CardBus bridge" wherever the 66 MHz bit matters.
VOID PciStatusShow(const Header &H, UINTN Offset, BOOLEAN Primary, UINTN Kind) {
  constexpr EFI_STRING_ID Devsel[] = {STR_PCI_DEVSEL_FAST, STR_PCI_DEVSEL_MEDIUM, STR_PCI_DEVSEL_SLOW,
                                      STR_PCI_DEVSEL_RESERVED};
  const UINT16 status = H.U16(Offset);
  if (Primary)
    PciMessage(STR_PCI_STATUS, UINT32(Offset), UINT32(status));
  else
    PciMessage(STR_PCI_SECONDARY_STATUS, UINT32(Offset), UINT32(status));
  PciMessage(STR_PCI_NEW_CAPABILITIES, Bit(status, 4));
  if (Kind == 2)
    PciMessage(STR_PCI_66MHZ_NA);
  else
    PciMessage(STR_PCI_66MHZ, Bit(status, 5));
  PciMessage(STR_PCI_FAST_BACK_CAPABLE, Bit(status, 7));
  PciMessage(STR_PCI_MASTER_DATA_PARITY, Bit(status, 8));
  PciMessage(STR_PCI_DEVSEL_TIMING);
  PciMessage(Devsel[(status >> 9) & 3]);
  PciMessage(STR_PCI_SIGNALED_TARGET_ABORT, Bit(status, 11));
  PciMessage(STR_PCI_RECEIVED_TARGET_ABORT, Bit(status, 12));
  PciMessage(STR_PCI_RECEIVED_MASTER_ABORT, Bit(status, 13));
  PciMessage(Primary ? STR_PCI_SIGNALED_ERROR : STR_PCI_RECEIVED_ERROR, Bit(status, 14));
  PciMessage(STR_PCI_DETECTED_ERROR, Bit(status, 15));
}

VOID PciBridgeControlShow(const Header &H, UINTN Offset, UINTN Kind) {
  const UINT16 control = H.U16(Offset);
  PciMessage(STR_PCI_BRIDGE_CONTROL, UINT32(Offset), UINT32(control));
  PciMessage(STR_PCI_PARITY_ERROR, Bit(control, 0));
  PciMessage(STR_PCI_SERR_ENABLE, Bit(control, 1));
  PciMessage(STR_PCI_ISA_ENABLE, Bit(control, 2));
  PciMessage(STR_PCI_VGA_ENABLE, Bit(control, 3));
  PciMessage(STR_PCI_MASTER_ABORT, Bit(control, 5));
  if (Kind == 1) {
    PciMessage(STR_PCI_SECONDARY_BUS_RESET, Bit(control, 6));
    PciMessage(STR_PCI_FAST_BACK_ENABLE, Bit(control, 7));
    PciMessage(STR_PCI_PRIMARY_DISCARD_TIMER, Bit(control, 8) ? u"2^10" : u"2^15");
    PciMessage(STR_PCI_SECONDARY_DISCARD_TIMER, Bit(control, 9) ? u"2^10" : u"2^15");
    PciMessage(STR_PCI_DISCARD_TIMER_STATUS, Bit(control, 10));
    PciMessage(STR_PCI_DISCARD_TIMER_SERR, Bit(control, 11));
  } else {
    PciMessage(STR_PCI_CARDBUS_RESET, Bit(control, 6));
    PciMessage(STR_PCI_IREQ_ENABLE, Bit(control, 7));
    PciMessage(STR_PCI_WRITE_POSTING_ENABLE, Bit(control, 10));
  }
}

// --- Base address registers -------------------------------------------------------

struct BarContext {
  const Header *H;
  UINT64 Address;  // the function's root-bridge address, register 0
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *IoDev;
  UINTN BarEnd;  // one past the header's last BAR register
};

// Writes all ones to the BAR's Registers (one or two) with decoding off and
// reads back the mask, then puts the BAR and the command register back. Only
// registers inside the header's BAR range are touched.
UINT64 PciBarMask(const BarContext &C, UINTN Offset, UINTN Registers) {
  UINT16 command = C.H->U16(0x04);
  UINT16 quiet = static_cast<UINT16>(command & 0xFFFC);
  UINT32 ones[2] = {0xFFFFFFFF, 0xFFFFFFFF};
  UINT32 mask[2] = {0, 0};
  UINT32 old[2] = {C.H->U32(Offset), Registers == 2 ? C.H->U32(Offset + 4) : 0};
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *io = C.IoDev;
  // NOTE: the statuses are not looked at: a bridge that refuses shows the
  // mask it left in the buffer, and every register is written back anyway.
  (void)io->Pci.Write(io, EfiPciWidthUint16, C.Address + 0x04, 1, &quiet);
  (void)io->Pci.Write(io, EfiPciWidthUint32, C.Address + Offset, Registers, ones);
  (void)io->Pci.Read(io, EfiPciWidthUint32, C.Address + Offset, Registers, mask);
  (void)io->Pci.Write(io, EfiPciWidthUint32, C.Address + Offset, Registers, old);
  (void)io->Pci.Write(io, EfiPciWidthUint16, C.Address + 0x04, 1, &command);
  return UINT64(mask[0]) | (Registers == 2 ? UINT64(mask[1]) << 32 : 0xFFFFFFFF00000000ull);
}

// One BAR's table line; *Index moves past the upper half of a 64-bit BAR.
VOID PciBarShow(const BarContext &C, UINTN *Index) {
  const UINTN offset = 0x10 + 4 * *Index;
  const UINT32 value = C.H->U32(offset);
  if (value & 1) {
    const UINT32 base = value & 0xFFFFFFFC;
    PciMessage(STR_PCI_IO_BASE, base);
    ConsolePrintChecked(u"I/O                               ");
    const UINT32 mask = static_cast<UINT32>(PciBarMask(C, offset, 1));
    const UINT32 size = (~(mask & 0xFFFFFFFC) + 1) & 0xFFFF;
    PciMessage(STR_PCI_IO_SIZE, size);
    PciMessage(STR_PCI_IO_LIMIT, base + size - 1);
    return;
  }
  const UINT32 type = (value >> 1) & 3;
  // A 64-bit BAR in the last register has no upper half inside the header's
  // BAR range: it is measured as its lower register alone.
  const BOOLEAN wide = type == 2;
  const BOOLEAN upperInside = wide && offset + 8 <= C.BarEnd;
  if (wide) {
    const UINT64 whole = UINT64(value) | (upperInside ? UINT64(C.H->U32(offset + 4)) << 32 : 0);
    PciMessage(STR_PCI_BAR_BASE64_HIGH, UINT32((whole & ~0xFull) >> 32));
    PciMessage(STR_PCI_BAR_BASE64_LOW, UINT32(whole & 0xFFFFFFF0));
    PciMessage(STR_PCI_BAR_MEM);
    PciMessage(STR_PCI_BAR_64_BITS);
    PciMessage((value & 8) ? STR_PCI_YES : STR_PCI_NO);
    if (upperInside) ++*Index;
    const UINT64 mask = PciBarMask(C, offset, upperInside ? 2 : 1);
    const UINT64 size = ~(mask & ~0xFull) + 1;
    const UINT64 limit = (whole & ~0xFull) + size - 1;
    PciMessage(STR_PCI_MEM64_VALUE, UINT32(size >> 32), UINT32(size));
    ConsolePrintChecked(u"  ");
    PciMessage(STR_PCI_MEM64_VALUE, UINT32(limit >> 32), UINT32(limit));
    return;
  }
  const UINT32 base = value & 0xFFFFFFF0;
  PciMessage(STR_PCI_BAR_BASE32, base);
  if (type == 0) {
    PciMessage(STR_PCI_BAR_MEM);
    PciMessage(STR_PCI_BAR_32_BITS);
  } else {
    PciMessage(STR_PCI_BAR_MEM_OTHER);
  }
  PciMessage((value & 8) ? STR_PCI_YES : STR_PCI_NO);
  const UINT32 mask = static_cast<UINT32>(PciBarMask(C, offset, 1));
  const UINT32 size = ~(mask & 0xFFFFFFF0) + 1;
  PciMessage(STR_PCI_MEM_SIZE, size);
  PciMessage(STR_PCI_MEM_LIMIT, base + size - 1);
}

// The BAR table of a header; Count BARs from offset 0x10.
VOID PciBarTable(const BarContext &C, UINTN Count, EFI_STRING_ID TitleId) {
  BOOLEAN any = FALSE;
  for (UINTN index = 0; index < Count; ++index) {
    if (C.H->U32(0x10 + 4 * index) == 0) continue;
    if (!any) {
      PciMessage(TitleId);
      ConsoleDashes(u"  ", 74, u"");
      any = TRUE;
    }
    PciBarShow(C, &index);
  }
  if (any)
    ConsoleDashes(u"\n  ", 74, u"");
  else
    PciMessage(STR_PCI_NONE);
}

// --- Header kinds ----------------------------------------------------------------------

VOID PciDeviceHeaderShow(const BarContext &C) {
  const Header &H = *C.H;
  PciMessage(STR_PCI_BASE_ADDR, 0x10u);
  PciBarTable(C, 6, STR_PCI_START_TYPE);
  const UINT32 rom = H.U32(0x30);
  if (rom & 1)
    PciMessage(STR_PCI_EXPANSION_ROM_BASE, 0x30u, rom);
  else
    PciMessage(STR_PCI_EXPANSION_ROM_DISABLED, 0x30u);
  PciMessage(STR_PCI_CARDBUS_CISPTR, 0x28u, H.U32(0x28));
  PciMessage(STR_PCI_SUB_VENDOR_ID, 0x2Cu, UINT32(H.U16(0x2C)));
  PciMessage(STR_PCI_SUBSYSTEM_ID, 0x2Eu, UINT32(H.U16(0x2E)));
  PciMessage(STR_PCI_CAPABILITIES_PTR, 0x34u, UINT32(H.U8(0x34)));
  PciMessage(STR_PCI_INTERRUPT_LINE, 0x3Cu, UINT32(H.U8(0x3C)));
  PciMessage(STR_PCI_INTERRUPT_PIN, 0x3Du, UINT32(H.U8(0x3D)));
  PciMessage(STR_PCI_MIN_GNT, 0x3Eu, UINT32(H.U8(0x3E)));
  PciMessage(STR_PCI_MAX_LAT, 0x3Fu, UINT32(H.U8(0x3F)));
}

VOID PciBridgeHeaderShow(const BarContext &C) {
  const Header &H = *C.H;
  PciMessage(STR_PCI_BRIDGE_BASE_ADDR, 0x10u);
  PciBarTable(C, 2, STR_PCI_BRIDGE_START_TYPE);
  const UINT32 rom = H.U32(0x38);
  if (rom & 1)
    PciMessage(STR_PCI_BRIDGE_EXPANSION_ROM_BASE, 0x38u, rom);
  else
    PciMessage(STR_PCI_NO_EXPANSION_ROM, 0x38u);
  PciMessage(STR_PCI_BUS_NUMBERS, 0x18u, 0x19u, 0x1Au);
  ConsoleDashes(u"               ", 54, u"\n");
  for (UINTN offset = 0x18; offset <= 0x1A; ++offset) PciMessage(STR_PCI_BUS_NUMBER, UINT32(H.U8(offset)));
  PciMessage(STR_PCI_SECONDARY_TIMER, 0x1Bu, UINT32(H.U8(0x1B)));
  PciStatusShow(H, 0x1E, FALSE, 1);
  PciMessage(STR_PCI_RESOURCE_TYPE_2);
  ConsoleDashes(u"", 70, u"\n");
  const UINT32 ioBase = ((UINT32(H.U16(0x30)) << 16) + (UINT32(H.U8(0x1C)) << 8)) & 0xFFFFF000;
  const UINT32 ioLimit = ((UINT32(H.U16(0x32)) << 16) + (UINT32(H.U8(0x1D)) << 8)) | 0xFFF;
  PciMessage(STR_PCI_BRIDGE_IO, 0x1Cu, ioBase);
  PciMessage(STR_PCI_BRIDGE_LIMIT, ioLimit);
  PciMessage(STR_PCI_BRIDGE_MEMORY, 0x20u, (UINT32(H.U16(0x20)) << 16) & 0xFFF00000);
  PciMessage(STR_PCI_BRIDGE_LIMIT, (UINT32(H.U16(0x22)) << 16) | 0xFFFFF);
  PciMessage(STR_PCI_BRIDGE_PREFETCHABLE, 0x24u, H.U32(0x28), (UINT32(H.U16(0x24)) << 16) & 0xFFF00000);
  PciMessage(STR_PCI_BRIDGE_PREFETCHABLE_LIMIT, H.U32(0x2C), (UINT32(H.U16(0x26)) << 16) | 0xFFFFF);
  PciMessage(STR_PCI_BRIDGE_CAPABILITIES_PTR, 0x34u, UINT32(H.U8(0x34)));
  PciBridgeControlShow(H, 0x3E, 1);
  PciMessage(STR_PCI_BRIDGE_INTERRUPT_LINE, 0x3Cu, UINT32(H.U8(0x3C)));
  PciMessage(STR_PCI_INTERRUPT_PIN, 0x3Du, UINT32(H.U8(0x3D)));
}

VOID PciCardBusHeaderShow(const Header &H) {
  PciMessage(STR_PCI_CARDBUS_SOCKET, 0x10u, H.U32(0x10));
  PciStatusShow(H, 0x16, FALSE, 2);
  PciMessage(STR_PCI_CARDBUS_BUS_NUMBERS, 0x18u, 0x19u, 0x1Au);
  ConsoleDashes(u"               ", 54, u"\n");
  PciMessage(STR_PCI_CARDBUS_PCI_BUS, UINT32(H.U8(0x18)));
  PciMessage(STR_PCI_CARDBUS_CARDBUS_BUS, UINT32(H.U8(0x19)));
  PciMessage(STR_PCI_CARDBUS_SUBORDINATE_BUS, UINT32(H.U8(0x1A)));
  PciMessage(STR_PCI_CARDBUS_LATENCY, 0x1Bu, UINT32(H.U8(0x1B)));
  PciMessage(STR_PCI_CARDBUS_RESOURCE);
  ConsoleDashes(u"", 70, u"\n");
  const UINT16 control = H.U16(0x3E);
  for (UINTN window = 0; window < 2; ++window) {
    const UINTN at = 0x1C + 8 * window;
    PciMessage(STR_PCI_CARDBUS_MEM, UINT32(at), Bit(control, 8 + window) ? u"    Prefetchable" : u"Non-Prefetchable",
               H.U32(at) & 0xFFFFF000, H.U32(at + 4) | 0xFFF);
  }
  for (UINTN window = 0; window < 2; ++window) {
    const UINTN at = 0x2C + 8 * window;
    const UINT32 base = H.U32(at), limit = H.U32(at + 4);
    const BOOLEAN wide = base & 1;
    PciMessage(STR_PCI_CARDBUS_IO, UINT32(at), wide ? u"          32 bit" : u"          16 bit",
               wide ? base & 0xFFFFFFFC : base & 0xFFFC, (wide ? limit : limit & 0xFFFF) | 3);
  }
  PciMessage(STR_PCI_CARDBUS_INTERRUPT, 0x3Cu, UINT32(H.U8(0x3C)), 0x3Du, UINT32(H.U8(0x3D)));
  PciBridgeControlShow(H, 0x3E, 2);
  PciMessage(STR_PCI_CARDBUS_SUBSYSTEM, 0x40u, UINT32(H.U16(0x40)), 0x42u, UINT32(H.U16(0x42)));
  PciMessage(STR_PCI_CARDBUS_LEGACY, 0x44u, H.U32(0x44));
}

// --- Capabilities ----------------------------------------------------------------------

// Follows the list to the PCI Express capability. Each aligned position is
// visited once at most: a list that comes back to a position it passed, or
// whose next pointer leaves the capability area, ends with a message.
VOID PciCapabilityWalk(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *IoDev, UINT64 Address, UINT8 Pointer) {
  UINT64 visited = 0;
  BOOLEAN first = TRUE;
  for (;;) {
    if (Pointer == 0) return;
    if (Pointer < PciCapabilityFirst || (Pointer & 3) != 0) {
      // The header's own pointer outside the area means no list to walk.
      if (!first) PciMessage(STR_PCI_CAPABILITY_LOOP, UINT32(Pointer));
      return;
    }
    const UINT64 slot = UINT64(1) << ((Pointer - PciCapabilityFirst) / 4);
    if (visited & slot) {
      PciMessage(STR_PCI_CAPABILITY_LOOP, UINT32(Pointer));
      return;
    }
    visited |= slot;
    first = FALSE;
    UINT16 capability = 0;
    // NOTE: a failed read leaves 0: no capability and the end of the list.
    (void)IoDev->Pci.Read(IoDev, EfiPciWidthUint16, Address + Pointer, 1, &capability);
    if ((capability & 0xFF) == 0x10) {
      // The extended space that cannot be read ends the explanation quietly.
      (void)PcieCapabilityShow(IoDev, Address, Pointer);
      return;
    }
    Pointer = static_cast<UINT8>(capability >> 8);
  }
}

}  // namespace

EFI_STATUS PciConfigShow(const UINT8 *Config, UINT64 Address, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *IoDev) {
  const Header H = {Config};
  ConsolePrintChecked(u"\n");
  PciMessage(STR_PCI_VID_DID, 0x00u, UINT32(H.U16(0x00)), 0x02u, UINT32(H.U16(0x02)));
  PciCommandShow(H, 0x04);
  PciStatusShow(H, 0x06, TRUE, 3);
  (void)StdOutPrintAt(-1, -1, u"\r\n");
  PciMessage(STR_PCI_RID, 0x08u, UINT32(H.U8(0x08)));
  PciMessage(STR_PCI_BIST, 0x0Fu);
  if (H.U8(0x0F) & 0x80)
    PciMessage(STR_PCI_CAPABLE_RETURN, UINT32(H.U8(0x0F) & 0x0F));
  else
    PciMessage(STR_PCI_INCAPABLE);
  PciMessage(STR_PCI_CLINE_SIZE, 0x0Cu, UINT32(H.U8(0x0C)));
  PciMessage(STR_PCI_LATENCY_TIMER, 0x0Du, UINT32(H.U8(0x0D)));
  PciMessage(STR_PCI_HEADER_TYPE, 0x0Eu, UINT32(H.U8(0x0E)));
  PciMessage((H.U8(0x0E) & HEADER_TYPE_MULTI_FUNCTION) ? STR_PCI_MULTI_FUNCTION : STR_PCI_SINGLE_FUNCTION);
  UINTN kind = H.U8(0x0E) & 0x7F;
  if (kind > 2) kind = 3;
  constexpr EFI_STRING_ID KindNames[] = {STR_PCI_PCI_DEVICE, STR_PCI_P2P_BRIDGE, STR_PCI_CARDBUS_BRIDGE,
                                         STR_PCI_RESERVED};
  PciMessage(KindNames[kind]);
  PciMessage(STR_PCI_CLASS);
  PciClassNamesPrint(Config + 9, TRUE);
  ConsolePrintChecked(u"\n");
  if (ShellBreakRequested()) return EFI_SUCCESS;

  UINT8 capabilities = 0;
  if (kind == 0) {
    PciDeviceHeaderShow({&H, Address, IoDev, PciDeviceBarEnd});
    capabilities = H.U8(0x34);
  } else if (kind == 1) {
    PciBridgeHeaderShow({&H, Address, IoDev, PciBridgeBarEnd});
    capabilities = H.U8(0x34);
  } else if (kind == 2) {
    PciCardBusHeaderShow(H);
    capabilities = H.U8(0x14);
  }
  if (H.U16(0x06) & PciStatusCapabilities) PciCapabilityWalk(IoDev, Address, capabilities);
  return EFI_SUCCESS;
}
