// EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL over the described functions.
//
// Configuration cycles reach a function's 4 KiB space: identity, class and
// header type read only, the status register's error bits cleared by writing
// ones, BARs keeping only the bits their size decodes (so an all-ones write
// reads back the size mask), BAR registers a function does not implement
// reading 0. A function the machine lacks reads all ones. Memory and I/O
// cycles reach the registers of a BAR that decodes them (its command bit on),
// read all ones elsewhere in the bridge's windows, and are refused outside
// them: nothing here ever touches a host address.

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <memory>
#include <tuple>

#include "host/device_path/device_path.h"
#include "host/machine/pci/pci_internal.h"
#include "host/platform.h"

namespace host::pci {
namespace {

// One base address register of a function. Latched and Registers start from the description and
// then change with guest writes, while Desc stays as described, so BarRead can fall back to the
// described data for bytes nobody has written.
struct Bar {
  BarDesc Desc;
  // Holds the bits as written, before masking. BarValue applies the size mask and the flag bits on
  // each use, so this field is not itself an address to compare against.
  UINT64 Latched = 0;               // the last address bits written
  // Keyed by offset rather than by address, so register contents stay with the BAR when its base
  // is moved.
  std::map<UINT64, UINT8> Registers;  // offset in the BAR -> byte
};

// A described function plus its changing state. Desc.Config is the live configuration space:
// WriteConfigByte edits it in place and ReadElement loads straight from it.
struct Function {
  FunctionDesc Desc;
  std::vector<Bar> Bars;
  // Its bytes are handed to InstallProtocols by pointer, so they must not be changed or
  // reallocated after the handle is installed.
  device_path::PathBytes Path;
  EFI_HANDLE Handle = nullptr;
};

// State behind one installed protocol instance. Callers only hold the address of Protocol, and
// RootOf finds the record again from that address, so a RootBridge must not move once it is
// installed.
struct RootBridge {
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL Protocol{};  // first: the interface is the record
  RootBridgeDesc Desc;
  UINT64 Attributes = 0;
  // Built once by Install; Configuration gives out a pointer into this buffer.
  std::vector<UINT8> Resources;
  device_path::PathBytes Path;
  EFI_HANDLE Handle = nullptr;
  // Borrowed pointers in described order, owned by gFunctions. Decode walks this order, so the
  // first matching function wins if two BARs overlap.
  std::vector<Function *> Functions;
};

// Owned through unique_ptr so that the addresses given to the protocol database and to
// RootBridge::Functions stay the same while the vectors grow.
std::vector<std::unique_ptr<RootBridge>> gRoots;
std::vector<std::unique_ptr<Function>> gFunctions;
// Grows with each write cycle that passes Plan, until Install or PciWriteLogClear empties it.
std::vector<PciWrite> gLog;
std::string gLogFile;

constexpr UINT64 kSupportedAttributes = EFI_PCI_ATTRIBUTE_ISA_MOTHERBOARD_IO | EFI_PCI_ATTRIBUTE_ISA_IO |
                                        EFI_PCI_ATTRIBUTE_VGA_PALETTE_IO | EFI_PCI_ATTRIBUTE_VGA_MEMORY |
                                        EFI_PCI_ATTRIBUTE_VGA_IO | EFI_PCI_ATTRIBUTE_IDE_PRIMARY_IO |
                                        EFI_PCI_ATTRIBUTE_IDE_SECONDARY_IO | EFI_PCI_ATTRIBUTE_MEMORY_WRITE_COMBINE |
                                        EFI_PCI_ATTRIBUTE_MEMORY_CACHED | EFI_PCI_ATTRIBUTE_MEMORY_DISABLE |
                                        EFI_PCI_ATTRIBUTE_DUAL_ADDRESS_CYCLE;

// Turns the This pointer into its record by comparing addresses, without reading through it. A
// null or unknown pointer gives nullptr, which the members report as EFI_INVALID_PARAMETER.
RootBridge *RootOf(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *protocol) {
  for (auto &root : gRoots)
    if (&root->Protocol == protocol) return root.get();
  return nullptr;
}

// Adds the write to the log in memory and, if a file name is set, to that file. The file is opened
// in append mode and closed again for each write, so every line is flushed before the next cycle
// runs.
void Record(const PciWrite &write) {
  gLog.push_back(write);
  if (gLogFile.empty()) return;
  std::ofstream out(gLogFile, std::ios::app);
  out << PciWriteText(write) << "\n";
}

// --- Configuration space --------------------------------------------------------------

UINT64 BarValue(const Bar &bar) {
  // Works only for a power-of-two size: 0x1000 gives a mask that clears the low 12 bits. With all
  // ones latched, a 32-bit memory BAR of that size reads 0xFFFFF000, or 0xFFFFF008 if
  // prefetchable.
  const UINT64 mask = ~(bar.Desc.Size - 1);
  switch (bar.Desc.Kind) {
    // I/O BARs keep 16 address bits, and bit 0 marks them as I/O. A BAR of 0x20 ports with all
    // ones latched reads 0xFFE1.
    case BarKind::Io: return (bar.Latched & mask & 0xFFFC) | 1;
    // Bits 1-2 holding binary 10 (the 4) mark a 64-bit BAR, and bit 3 marks prefetchable memory.
    // The upper half of the result belongs in the next register.
    case BarKind::Mem64: return (bar.Latched & mask & ~0xFull) | 4 | (bar.Desc.Prefetchable ? 8 : 0);
    case BarKind::Mem32: break;
  }
  return (bar.Latched & mask & 0xFFFFFFF0) | (bar.Desc.Prefetchable ? 8 : 0);
}

// The BAR whose register (or upper half) holds offset, if the header has it.
Bar *BarAt(Function &function, unsigned offset) {
  // The number of BAR registers depends on the header layout, so an offset that is a BAR in one
  // kind of header is an ordinary register in another.
  const unsigned count = BarCount(HeaderKind(function.Desc.Config));
  if (offset < 0x10 || offset >= 0x10 + 4 * count) return nullptr;
  // Any byte of a register maps to its index: offset 0x1A gives (0x1A - 0x10) / 4 = 2. A 64-bit
  // BAR also answers for the index after its own.
  const unsigned index = (offset - 0x10) / 4;
  for (Bar &bar : function.Bars)
    if (bar.Desc.Index == index || (bar.Desc.Kind == BarKind::Mem64 && bar.Desc.Index + 1 == index)) return &bar;
  return nullptr;
}

// Kept apart from BarAt because a null result there has two meanings, outside the BAR area or a
// register with no BAR behind it, and WriteConfigByte must treat these differently.
bool InBarRegisters(const Function &function, unsigned offset) {
  const unsigned count = BarCount(HeaderKind(function.Desc.Config));
  return offset >= 0x10 && offset < 0x10 + 4 * count;
}

// Tells which header bytes ignore writes, for offsets that WriteConfigByte has not already handled
// as BAR or status bytes. Offsets not listed here are plain storage, including everything from
// 0x40 up.
bool ReadOnly(const Function &function, unsigned offset) {
  const unsigned kind = HeaderKind(function.Desc.Config);
  // Vendor and device ID, then revision and class code, then header type. The header type has to
  // stay fixed, since HeaderKind is read from it on each access to choose the layout.
  if (offset < 0x04 || (offset >= 0x08 && offset < 0x0C) || offset == 0x0E) return true;
  if (offset == (kind == 2 ? 0x14u : 0x34u)) return true;             // capabilities pointer
  if (kind == 0 && offset >= 0x30 && offset < 0x34) return true;      // no expansion ROM to decode
  if (kind == 1 && offset >= 0x38 && offset < 0x3C) return true;
  return offset == 0x3D;                                              // interrupt pin
}

// Applies one byte of a configuration write. Wider writes arrive here byte by byte from
// WriteElement, so each byte follows the rule of its own register even when the write spans
// several.
void WriteConfigByte(Function &function, unsigned offset, UINT8 value) {
  auto &config = function.Desc.Config;
  if (InBarRegisters(function, offset)) {
    Bar *bar = BarAt(function, offset);
    if (!bar) return;  // not implemented: reads 0
    // Position of the byte within the whole BAR, counted from its first register. For a 64-bit BAR
    // at index 0, offset 0x14 gives a shift of 32, so the upper register lands in the upper half
    // of Latched.
    const unsigned shift = 8 * (offset - (0x10 + 4 * bar->Desc.Index));
    bar->Latched = (bar->Latched & ~(0xFFull << shift)) | (UINT64(value) << shift);
    // The visible bytes are rebuilt after each byte written, so configuration reads can load them
    // directly and never need to call BarValue.
    const UINT64 now = BarValue(*bar);
    const unsigned bytes = bar->Desc.Kind == BarKind::Mem64 ? 8 : 4;
    for (unsigned i = 0; i < bytes; ++i) config[0x10 + 4 * bar->Desc.Index + i] = static_cast<UINT8>(now >> (8 * i));
    return;
  }
  if (offset == 0x06) return;  // status bits 0-7 are read only
  if (offset == 0x07) {        // bits 8 and 11-15 are cleared by writing ones
    // 0xF9 selects the clearable bits; the other two (bits 9 and 10 of the register) keep their
    // value. With 0x22 stored, writing 0x20 leaves 0x02, and writing 0x00 changes nothing.
    config[offset] &= static_cast<UINT8>(~(value & 0xF9));
    return;
  }
  if (ReadOnly(function, offset)) return;
  config[offset] = value;
}

// Exact match on bus, device and function within one root bridge. A null result is a normal
// outcome: reads then return all ones and writes are only logged.
Function *FunctionAt(RootBridge &root, UINT8 bus, UINT8 device, UINT8 fn) {
  for (Function *function : root.Functions)
    if (function->Desc.Bus == bus && function->Desc.Device == device && function->Desc.Function == fn)
      return function;
  return nullptr;
}

// Both ends of a range belong to it. Plan uses this to refuse buses outside the bridge, which
// differs from an absent function on one of its own buses.
bool BusOnRoot(const RootBridge &root, UINT8 bus) {
  for (const Range &range : root.Desc.Buses)
    if (bus >= range.Min && bus <= range.Max) return true;
  return false;
}

// --- Memory and I/O cycles ------------------------------------------------------------

struct Target {
  Bar *Hit = nullptr;
  UINT64 Offset = 0;
  // Filled in only when no BAR was hit; on a hit it stays false, so callers have to test Hit
  // first.
  bool InWindow = false;
};

// Finds what answers a cycle. BARs are tried first, using their current values, so moving a BAR or
// switching its command bit takes effect on the very next cycle. The bridge's windows are looked
// at only when no BAR matches.
Target Decode(RootBridge &root, bool io, UINT64 address, unsigned bytes) {
  Target target;
  for (Function *function : root.Functions) {
    const UINT16 command = UINT16(function->Desc.Config[4] | function->Desc.Config[5] << 8);
    // Command bit 0 enables I/O decoding and bit 1 memory decoding. With the bit off, none of the
    // function's BARs of that kind can be hit.
    if (!(command & (io ? 0x1 : 0x2))) continue;
    for (Bar &bar : function->Bars) {
      if ((bar.Desc.Kind == BarKind::Io) != io) continue;
      // Strips the flag bits that BarValue adds, which would otherwise shift the base by the type
      // and prefetch bits.
      const UINT64 base = BarValue(bar) & (io ? ~0x3ull : ~0xFull);
      // The whole access has to fit in the BAR. With base 0xE0000000 and size 0x1000, a 4-byte
      // access at 0xE0000FFC has offset 0xFFC and hits, while one at 0xE0000FFD does not.
      if (address >= base && address - base <= bar.Desc.Size - bytes) {
        target.Hit = &bar;
        target.Offset = address - base;
        return target;
      }
    }
  }
  // Max is inclusive, so the last byte may equal it. Comparing the distance to Max instead of
  // address + bytes avoids overflow at the top of the address space.
  for (const Range &window : io ? root.Desc.Io : root.Desc.Mem)
    if (address >= window.Min && address <= window.Max && window.Max - address >= bytes - 1) target.InWindow = true;
  return target;
}

// A byte written earlier takes precedence over the described data, and bytes with neither read as
// 0. The description itself is left unmodified.
UINT8 BarRead(const Bar &bar, UINT64 offset) {
  auto it = bar.Registers.find(offset);
  if (it != bar.Registers.end()) return it->second;
  return offset < bar.Desc.Data.size() ? bar.Desc.Data[offset] : 0;
}

// --- The access engine shared by Mem, Io and Pci -----------------------------------------

enum class Space { Memory, Io, Config };

// One cycle of a request. For configuration space Address is only the register offset; bus, device
// and function are taken again from the caller's address.
struct Element {
  UINT64 Address;
  unsigned Bytes;
};

// Checks the width, the buffer and every element's address; fills the
// elements' addresses and sizes.
EFI_STATUS Plan(RootBridge *root, Space space, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH width, UINT64 address,
                UINTN count, const VOID *buffer, std::vector<Element> *elements, unsigned *bufferStep) {
  // A null root is caught here, which lets Access pass on the result of RootOf unchecked.
  if (!root || !buffer || width >= EfiPciWidthMaximum) return EFI_INVALID_PARAMETER;
  // The widths run in groups of four (plain, FIFO, fill), each in the order 1, 2, 4, 8 bytes, so
  // the low two bits give the size. FIFO keeps the address still and advances the buffer; fill
  // does the opposite.
  const unsigned bytes = 1u << (width & 3);
  const bool fifo = width >= EfiPciWidthFifoUint8 && width <= EfiPciWidthFifoUint64;
  const bool fill = width >= EfiPciWidthFillUint8;
  *bufferStep = fill ? 0 : bytes;
  if (space == Space::Config) {
    // The low 32 bits hold register, function, device and bus from the lowest byte up; a nonzero
    // upper half replaces the register byte. For example, 0x0000010000020000 means register 0x100
    // of device 2, function 0 on bus 0.
    const UINT64 reg = (address >> 32) != 0 ? (address >> 32) : (address & 0xFF);
    const UINT8 bus = UINT8(address >> 24), device = UINT8(address >> 16), fn = UINT8(address >> 8);
    const UINT64 span = fifo ? bytes : UINT64(count) * bytes;
    // Only the form of the address is checked, not whether the function exists, so that scanning
    // an empty slot succeeds and reads all ones.
    if (device > 31 || fn > 7 || !BusOnRoot(*root, bus) || reg > kConfigSize || span > kConfigSize - reg)
      return EFI_INVALID_PARAMETER;
    // Without an extended mechanism (port CF8/CFC style) 256 bytes are all there is.
    if (!root->Desc.ExtendedConfig && reg + span > 0x100) return EFI_UNSUPPORTED;
    for (UINTN i = 0; i < count; ++i) elements->push_back({reg + (fifo ? 0 : i * bytes), bytes});
    return EFI_SUCCESS;
  }
  const UINT64 limit = space == Space::Io ? 0xFFFFFFFF : UINT64_MAX;
  // Every element is checked before Access runs the first cycle, so a refused request leaves no
  // partial writes and no log entries.
  for (UINTN i = 0; i < count; ++i) {
    const UINT64 step = fifo ? 0 : UINT64(i) * bytes;
    // Written as subtractions so that nothing wraps. For I/O at 0xFFFFFFFC with 4-byte elements,
    // the first one fits exactly (3 bytes left after the address), and a second one, with step 4,
    // is refused.
    if (address > limit || step > limit - address || limit - address - step < bytes - 1) return EFI_INVALID_PARAMETER;
    const UINT64 at = address + step;
    const Target target = Decode(*root, space == Space::Io, at, bytes);
    // Either is enough: a BAR that decodes the address, or a window containing it. An address in a
    // window with no BAR behind it is valid and reads all ones.
    if (!target.Hit && !target.InWindow) return EFI_INVALID_PARAMETER;
    elements->push_back({at, bytes});
  }
  return EFI_SUCCESS;
}

// Assembles the value byte by byte, lowest first, so the pointer needs no alignment. Callers'
// buffers and configuration offsets may both be unaligned.
UINT64 Load(const UINT8 *p, unsigned bytes) {
  UINT64 value = 0;
  for (unsigned i = 0; i < bytes; ++i) value |= UINT64(p[i]) << (8 * i);
  return value;
}

void Store(UINT8 *p, UINT64 value, unsigned bytes) {
  for (unsigned i = 0; i < bytes; ++i) p[i] = static_cast<UINT8>(value >> (8 * i));
}

// Returns one element in the low bytes of the result. It relies on Plan having checked the range,
// since the configuration load is not bounds-checked here.
UINT64 ReadElement(RootBridge &root, Space space, UINT64 pciAddress, const Element &e) {
  if (space == Space::Config) {
    Function *function = FunctionAt(root, UINT8(pciAddress >> 24), UINT8(pciAddress >> 16), UINT8(pciAddress >> 8));
    // All ones cut to the element's size: 1 byte shifts by 56 and gives 0xFF, 8 bytes shift by 0.
    // Bytes is at least 1, so the shift never reaches 64, which would be undefined.
    if (!function) return ~0ull >> (64 - 8 * e.Bytes);
    return Load(function->Desc.Config.data() + e.Address, e.Bytes);
  }
  const Target target = Decode(root, space == Space::Io, e.Address, e.Bytes);
  if (!target.Hit) return ~0ull >> (64 - 8 * e.Bytes);
  UINT64 value = 0;
  for (unsigned i = 0; i < e.Bytes; ++i) value |= UINT64(BarRead(*target.Hit, target.Offset + i)) << (8 * i);
  return value;
}

// Logs the write, then applies it. The log holds the value as the caller sent it, which can differ
// from what a later read returns for read-only, BAR or status bytes.
void WriteElement(RootBridge &root, Space space, UINT64 pciAddress, const Element &e, UINT64 value) {
  PciWrite write;
  write.Segment = root.Desc.Segment;
  write.Bytes = static_cast<UINT8>(e.Bytes);
  write.Value = value;
  if (space == Space::Config) {
    write.Space = PciWrite::Config;
    write.Bus = UINT8(pciAddress >> 24);
    write.Device = UINT8(pciAddress >> 16);
    write.Function = UINT8(pciAddress >> 8);
    write.Register = static_cast<UINT16>(e.Address);
    // Recorded before the function is looked up, so writes to absent functions show up in the log
    // as well.
    Record(write);
    Function *function = FunctionAt(root, write.Bus, write.Device, write.Function);
    if (!function) return;
    for (unsigned i = 0; i < e.Bytes; ++i)
      WriteConfigByte(*function, unsigned(e.Address) + i, static_cast<UINT8>(value >> (8 * i)));
    return;
  }
  write.Space = space == Space::Io ? PciWrite::Io : PciWrite::Memory;
  write.Address = e.Address;
  Record(write);
  const Target target = Decode(root, space == Space::Io, e.Address, e.Bytes);
  if (!target.Hit) return;  // nothing decodes it: the cycle is lost
  for (unsigned i = 0; i < e.Bytes; ++i)
    target.Hit->Registers[target.Offset + i] = static_cast<UINT8>(value >> (8 * i));
}

// Common path of all reads and writes: find the bridge, let Plan check the request and split it
// into elements, then run them in order. A count of 0 that passes the checks succeeds without any
// cycle.
EFI_STATUS Access(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, Space space, bool write,
                  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH width, UINT64 address, UINTN count, VOID *buffer) {
  RootBridge *root = RootOf(This);
  std::vector<Element> elements;
  unsigned step = 0;
  EFI_STATUS status = Plan(root, space, width, address, count, buffer, &elements, &step);
  if (EFI_ERROR(status)) return status;
  UINT8 *data = static_cast<UINT8 *>(buffer);
  for (const Element &e : elements) {
    if (write)
      WriteElement(*root, space, address, e, Load(data, e.Bytes));
    else
      Store(data, ReadElement(*root, space, address, e), e.Bytes);
    // For fill widths step is 0, so one buffer element supplies every write.
    data += step;
  }
  return EFI_SUCCESS;
}

// --- The protocol's members, in the table's order ---------------------------------------

EFI_STATUS Poll(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, Space space, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH width,
                UINT64 address, UINT64 mask, UINT64 value, UINT64 delay, UINT64 *result) {
  // FIFO and fill widths are refused because exactly one element is polled. Clearing the result
  // next matters for narrow widths: Access stores only the low bytes, and the mask is then applied
  // to all 64 bits.
  if (!result || width > EfiPciWidthUint64) return EFI_INVALID_PARAMETER;
  *result = 0;
  EFI_STATUS status = Access(This, space, false, width, address, 1, result);
  if (EFI_ERROR(status)) return status;
  // One read settles the matter. A zero delay succeeds whether or not the value matched, so the
  // caller has to look at the result itself.
  if ((*result & mask) == value || delay == 0) return EFI_SUCCESS;
  // Nothing in the machine changes a register by itself: the wait runs out.
  ClockAdvance(delay);
  return EFI_TIMEOUT;
}

EFI_STATUS EFIAPI PollMem(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                          UINT64 Address, UINT64 Mask, UINT64 Value, UINT64 Delay, UINT64 *Result) {
  return Poll(This, Space::Memory, Width, Address, Mask, Value, Delay, Result);
}
EFI_STATUS EFIAPI PollIo(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                         UINT64 Address, UINT64 Mask, UINT64 Value, UINT64 Delay, UINT64 *Result) {
  return Poll(This, Space::Io, Width, Address, Mask, Value, Delay, Result);
}

EFI_STATUS EFIAPI MemRead(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                          UINT64 Address, UINTN Count, VOID *Buffer) {
  return Access(This, Space::Memory, false, Width, Address, Count, Buffer);
}
EFI_STATUS EFIAPI MemWrite(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                           UINT64 Address, UINTN Count, VOID *Buffer) {
  return Access(This, Space::Memory, true, Width, Address, Count, Buffer);
}
EFI_STATUS EFIAPI IoRead(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                         UINT64 Address, UINTN Count, VOID *Buffer) {
  return Access(This, Space::Io, false, Width, Address, Count, Buffer);
}
EFI_STATUS EFIAPI IoWrite(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                          UINT64 Address, UINTN Count, VOID *Buffer) {
  return Access(This, Space::Io, true, Width, Address, Count, Buffer);
}
EFI_STATUS EFIAPI PciRead(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                          UINT64 Address, UINTN Count, VOID *Buffer) {
  return Access(This, Space::Config, false, Width, Address, Count, Buffer);
}
EFI_STATUS EFIAPI PciWriteMember(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This,
                                 EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width, UINT64 Address, UINTN Count,
                                 VOID *Buffer) {
  return Access(This, Space::Config, true, Width, Address, Count, Buffer);
}

// Copies element by element through MemRead and MemWrite, so each write is logged and each address
// checked like any other cycle. An error stops the copy, and the elements already written stay
// written.
EFI_STATUS EFIAPI CopyMem(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                          UINT64 DestAddress, UINT64 SrcAddress, UINTN Count) {
  if (!RootOf(This) || Width > EfiPciWidthUint64) return EFI_INVALID_PARAMETER;
  if (DestAddress == SrcAddress || Count == 0) return EFI_SUCCESS;
  const UINT64 bytes = 1u << Width;
  // Overlapping ranges with the destination above the source copy from the end.
  const bool backwards = DestAddress > SrcAddress && DestAddress < SrcAddress + Count * bytes;
  for (UINTN i = 0; i < Count; ++i) {
    // Copying 4 elements of 4 bytes from 0x1000 to 0x1004 starts with k = 3. Going forwards would
    // overwrite the second source element before it was read and repeat the first one throughout.
    const UINT64 k = backwards ? Count - 1 - i : i;
    UINT64 value = 0;
    EFI_STATUS status = MemRead(This, Width, SrcAddress + k * bytes, 1, &value);
    if (!EFI_ERROR(status)) status = MemWrite(This, Width, DestAddress + k * bytes, 1, &value);
    if (EFI_ERROR(status)) return status;
  }
  return EFI_SUCCESS;
}

// Devices see host memory where it is: the mapping is the identity.
EFI_STATUS EFIAPI Map(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_OPERATION Operation,
                      VOID *HostAddress, UINTN *NumberOfBytes, EFI_PHYSICAL_ADDRESS *DeviceAddress,
                      VOID **Mapping) {
  if (!RootOf(This) || !HostAddress || !NumberOfBytes || !DeviceAddress || !Mapping ||
      Operation >= EfiPciOperationMaximum)
    return EFI_INVALID_PARAMETER;
  *DeviceAddress = reinterpret_cast<UINTN>(HostAddress);
  *Mapping = HostAddress;
  return EFI_SUCCESS;
}

// Map allocates nothing and keeps no record, so there is nothing to release; only the arguments
// are checked.
EFI_STATUS EFIAPI Unmap(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, VOID *Mapping) {
  return RootOf(This) && Mapping ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI AllocateBuffer(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_ALLOCATE_TYPE Type,
                                 EFI_MEMORY_TYPE MemoryType, UINTN Pages, VOID **HostAddress, UINT64 Attributes) {
  if (!RootOf(This) || !HostAddress || (Type != AllocateAnyPages && Type != AllocateMaxAddress) ||
      (MemoryType != EfiBootServicesData && MemoryType != EfiRuntimeServicesData))
    return EFI_INVALID_PARAMETER;
  // Checked before any pages are allocated, so a refused request has nothing to give back.
  if (Attributes & ~(EFI_PCI_ATTRIBUTE_MEMORY_WRITE_COMBINE | EFI_PCI_ATTRIBUTE_MEMORY_CACHED |
                     EFI_PCI_ATTRIBUTE_DUAL_ADDRESS_CYCLE))
    return EFI_UNSUPPORTED;
  EFI_PHYSICAL_ADDRESS address = 0;
  EFI_STATUS status = BootServices()->AllocatePages(AllocateAnyPages, MemoryType, Pages, &address);
  if (EFI_ERROR(status)) return status;
  *HostAddress = reinterpret_cast<VOID *>(static_cast<UINTN>(address));
  return EFI_SUCCESS;
}

// Pages must be the count given to AllocateBuffer; it goes straight to FreePages, whose status is
// returned.
EFI_STATUS EFIAPI FreeBuffer(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, UINTN Pages, VOID *HostAddress) {
  if (!RootOf(This) || !HostAddress) return EFI_INVALID_PARAMETER;
  return BootServices()->FreePages(reinterpret_cast<UINTN>(HostAddress), Pages);
}

EFI_STATUS EFIAPI Flush(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This) {
  return RootOf(This) ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

// Either output may be null, but not both.
EFI_STATUS EFIAPI GetAttributes(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, UINT64 *Supports, UINT64 *Attributes) {
  RootBridge *root = RootOf(This);
  if (!root || (!Supports && !Attributes)) return EFI_INVALID_PARAMETER;
  if (Supports) *Supports = kSupportedAttributes;
  if (Attributes) *Attributes = root->Attributes;
  return EFI_SUCCESS;
}

// Replaces the whole set rather than adding to it, and one unsupported bit refuses the request
// with the old set kept. The two unnamed resource arguments are not read.
EFI_STATUS EFIAPI SetAttributes(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, UINT64 Attributes, UINT64 *, UINT64 *) {
  RootBridge *root = RootOf(This);
  if (!root) return EFI_INVALID_PARAMETER;
  if (Attributes & ~kSupportedAttributes) return EFI_UNSUPPORTED;
  root->Attributes = Attributes;
  return EFI_SUCCESS;
}

// The caller gets a pointer into the bridge's own buffer: it must not be freed, and it is valid
// only until the stop hook drops the root bridges.
EFI_STATUS EFIAPI Configuration(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, VOID **Resources) {
  RootBridge *root = RootOf(This);
  if (!root || !Resources) return EFI_INVALID_PARAMETER;
  if (!root->Desc.Configuration) return EFI_UNSUPPORTED;
  *Resources = root->Resources.data();
  return EFI_SUCCESS;
}

// --- Building ---------------------------------------------------------------------------

void AddDescriptor(std::vector<UINT8> &out, UINT8 type, const Range &range, UINT64 granularity) {
  EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR d{};
  d.Desc = ACPI_ADDRESS_SPACE_DESCRIPTOR;
  // The length leaves out the descriptor's first three bytes, the tag and the two-byte length
  // field itself.
  d.Len = sizeof(d) - 3;
  d.ResType = type;
  d.AddrSpaceGranularity = granularity;
  d.AddrRangeMin = range.Min;
  d.AddrRangeMax = range.Max;
  // Both ends are inclusive, hence the 1: buses 0 to 0xFF give a length of 0x100.
  d.AddrLen = range.Max - range.Min + 1;
  const UINT8 *bytes = reinterpret_cast<const UINT8 *>(&d);
  out.insert(out.end(), bytes, bytes + sizeof(d));
}

// I/O windows, then memory windows, then bus ranges, then the end tag.
std::vector<UINT8> Resources(const RootBridgeDesc &desc) {
  std::vector<UINT8> out;
  for (const Range &r : desc.Io) AddDescriptor(out, ACPI_ADDRESS_SPACE_TYPE_IO, r, 0);
  for (const Range &r : desc.Mem) AddDescriptor(out, ACPI_ADDRESS_SPACE_TYPE_MEM, r, r.Max > 0xFFFFFFFF ? 64 : 32);
  for (const Range &r : desc.Buses) AddDescriptor(out, ACPI_ADDRESS_SPACE_TYPE_BUS, r, 0);
  out.push_back(ACPI_END_TAG_DESCRIPTOR);
  // Checksum byte of the end tag; ACPI treats a zero here as a valid checksum.
  out.push_back(0);
  return out;
}

// Leaves the path without an end node, so that Install can either close it for the bridge or first
// append Pci() nodes for a function.
device_path::PathBytes RootPath(UINT32 uid) {
  device_path::PathBytes path;
  ACPI_HID_DEVICE_PATH acpi{};
  acpi.HID = EISA_PNP_ID(0x0A03);
  acpi.UID = uid;
  device_path::AppendRecord(path, ACPI_DEVICE_PATH, ACPI_DP, acpi);
  return path;
}

void AppendPci(device_path::PathBytes &path, UINT8 device, UINT8 function) {
  PCI_DEVICE_PATH pci{};
  pci.Device = device;
  pci.Function = function;
  device_path::AppendRecord(path, HARDWARE_DEVICE_PATH, HW_PCI_DP, pci);
}

// The Pci() nodes from the root bridge down to a function: through the
// bridge whose secondary-to-subordinate range holds its bus (innermost last).
// A function on the first bus of one of the root bridge's ranges sits on the
// root bridge itself.
void AppendPciNodes(device_path::PathBytes &path, const RootBridge &root, const Function &target, unsigned depth) {
  bool onRoot = false;
  for (const Range &range : root.Desc.Buses) onRoot = onRoot || target.Desc.Bus == range.Min;
  // The depth limit ends the recursion if the described bus numbers form a loop, such as two
  // bridges that each lie behind the other.
  if (depth < 32 && !onRoot) {
    const Function *best = nullptr;
    for (const Function *f : root.Functions) {
      const auto &c = f->Desc.Config;
      if (HeaderKind(c) != 1 && HeaderKind(c) != 2) continue;
      // 0x19 and 0x1A are the bridge's secondary and subordinate bus numbers. The target is
      // skipped so that a bridge whose range includes its own bus does not become its own parent.
      if (target.Desc.Bus < c[0x19] || target.Desc.Bus > c[0x1A] || f == &target) continue;
      // The highest secondary bus is the closest bridge. For a function on bus 3 behind bridges
      // covering 1-5 and 3-3, the second is chosen, and the recursion then finds the first as its
      // parent.
      if (!best || c[0x19] > best->Desc.Config[0x19]) best = f;
    }
    // Recursing before the function's own node is appended puts the outer bridges first, giving
    // the order from the root down.
    if (best) AppendPciNodes(path, root, *best, depth + 1);
  }
  AppendPci(path, target.Desc.Device, target.Desc.Function);
}

}  // namespace

// Builds the bridges and functions from the description, then publishes them. All functions must
// be attached before any path is built, because AppendPciNodes searches the bridge's whole
// function list for parents.
void Install() {
  gLog.clear();
  const MachineDesc &desc = Described();
  for (const RootBridgeDesc &rootDesc : desc.Roots) {
    auto root = std::make_unique<RootBridge>();
    root->Desc = rootDesc;
    root->Resources = Resources(rootDesc);
    root->Path = RootPath(rootDesc.Uid);
    device_path::AppendEnd(root->Path);
    EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL &p = root->Protocol;
    p.PollMem = PollMem;
    p.PollIo = PollIo;
    p.Mem = {MemRead, MemWrite};
    p.Io = {IoRead, IoWrite};
    p.Pci = {PciRead, PciWriteMember};
    p.CopyMem = CopyMem;
    p.Map = Map;
    p.Unmap = Unmap;
    p.AllocateBuffer = AllocateBuffer;
    p.FreeBuffer = FreeBuffer;
    p.Flush = Flush;
    p.GetAttributes = GetAttributes;
    p.SetAttributes = SetAttributes;
    p.Configuration = Configuration;
    p.SegmentNumber = rootDesc.Segment;
    gRoots.push_back(std::move(root));
  }
  for (const FunctionDesc &functionDesc : desc.Functions) {
    auto function = std::make_unique<Function>();
    function->Desc = functionDesc;
    // Latched starts at the described address, so a BAR decodes there from the start if its
    // command bit is on.
    for (const BarDesc &barDesc : functionDesc.Bars) function->Bars.push_back({barDesc, barDesc.Address, {}});
    // Root is an index into the described root bridges, so they must all be created first and in
    // the same order. The index is not checked here.
    gRoots[functionDesc.Root]->Functions.push_back(function.get());
    gFunctions.push_back(std::move(function));
  }
  // Handles in scan order: each root bridge, then its functions by bus, device, function.
  for (auto &root : gRoots) {
    root->Handle = InstallProtocols(nullptr, {{&EFI_DEVICE_PATH_PROTOCOL_GUID, root->Path.data()},
                                              {&EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_GUID, &root->Protocol}});
    // Can be set only now, since InstallProtocols creates the handle.
    root->Protocol.ParentHandle = root->Handle;
    // Sorts a copy, so the handles come out in scan order while Decode keeps the described order.
    std::vector<Function *> order = root->Functions;
    std::sort(order.begin(), order.end(), [](const Function *a, const Function *b) {
      return std::tie(a->Desc.Bus, a->Desc.Device, a->Desc.Function) <
             std::tie(b->Desc.Bus, b->Desc.Device, b->Desc.Function);
    });
    for (Function *function : order) {
      function->Path = RootPath(root->Desc.Uid);
      AppendPciNodes(function->Path, *root, *function, 0);
      device_path::AppendEnd(function->Path);
      function->Handle = InstallProtocols(nullptr, {{&EFI_DEVICE_PATH_PROTOCOL_GUID, function->Path.data()}});
    }
  }
  // The hook drops both lists on stop, which also frees the paths, the protocol structures and the
  // resource buffers that were handed out by pointer.
  if (!gRoots.empty())
    AddStopHook([] {
      gFunctions.clear();
      gRoots.clear();
    });
}

}  // namespace host::pci

namespace host {

// Returns the live log, not a copy: later writes extend it and may invalidate iterators, and
// Install or PciWriteLogClear empties it.
const std::vector<PciWrite> &PciWriteLog() { return pci::gLog; }
void PciWriteLogClear() { pci::gLog.clear(); }
// Takes effect from the next write; earlier entries are not written out. An empty path turns the
// file off, and Install leaves the setting alone.
void PciWriteLogToFile(const std::string &path) { pci::gLogFile = path; }

std::string PciWriteText(const PciWrite &write) {
  char line[96];
  // Two hex digits per byte, so the value is padded to the access width. A 1-byte write of 1 to
  // register 0x40 of 0000:00:1f.3 prints as "config 0000:00:1f.3 040 1 01".
  const int digits = 2 * write.Bytes;
  if (write.Space == PciWrite::Config)
    snprintf(line, sizeof line, "config %04x:%02x:%02x.%x %03x %u %0*llx", write.Segment, write.Bus, write.Device,
             write.Function, write.Register, write.Bytes, digits, static_cast<unsigned long long>(write.Value));
  else
    snprintf(line, sizeof line, "%s %04x:%llx %u %0*llx", write.Space == PciWrite::Io ? "io" : "mem", write.Segment,
             static_cast<unsigned long long>(write.Address), write.Bytes, digits,
             static_cast<unsigned long long>(write.Value));
  return line;
}

// Several root bridges can share a segment, so the search goes on to the next one when a bridge
// lacks the function. The result is null if none has it.
EFI_HANDLE PciFunctionHandle(UINT32 segment, UINT8 bus, UINT8 device, UINT8 function) {
  for (auto &root : pci::gRoots) {
    if (root->Desc.Segment != segment) continue;
    if (pci::Function *f = pci::FunctionAt(*root, bus, device, function)) return f->Handle;
  }
  return nullptr;
}

// Handles in the order the root bridges were described; empty before Install and after the stop
// hook has run.
std::vector<EFI_HANDLE> PciRootBridgeHandles() {
  std::vector<EFI_HANDLE> handles;
  for (auto &root : pci::gRoots) handles.push_back(root->Handle);
  return handles;
}

}  // namespace host
