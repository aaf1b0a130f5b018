/*
 * Gives a driver the binary layouts it needs to reach PCI devices through a root bridge;
 * EFI_PCI_ADDRESS is the only code that computes anything. A caller builds a configuration address
 * with it, hands that to the Pci accessors and lays the bytes read over PCI_TYPE00 or PCI_TYPE01,
 * depending on the header type. Configuration hands back the bridge's address ranges as a packed
 * list. Option ROMs are walked from an image header through PcirOffset to a data structure, whose
 * length and indicator lead to the next image. Firmware and hardware share these layouts, so field
 * order and size must not change.
 */
#pragma once
// PCI root bridge I/O, its resource descriptors, the PCI configuration header
// and the option-ROM image headers.

#include "uefi/base.h"
#include "uefi/boot_services.h"

inline constexpr EFI_GUID EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_GUID = {
    0x2f707ebb, 0x4a1a, 0x11d4, {0x9a, 0x38, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}};
inline constexpr EFI_GUID EFI_PCI_IO_PROTOCOL_GUID = {
    0x4cf5b200, 0x68b8, 0x4ca5, {0x9e, 0xec, 0xb2, 0x3e, 0x3f, 0x50, 0x02, 0x9a}};

// Fixed to 32 bits: a caller may pass any value, which the members refuse.
enum EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH : UINT32 {
  // The order carries meaning: the low two bits are log2 of the access size and the next two
  // select the mode. EfiPciWidthFifoUint32 is 6, 6 & 3 is 2, and 1 << 2 gives 4 bytes. A value
  // inserted in the middle would break that arithmetic.
  EfiPciWidthUint8,
  EfiPciWidthUint16,
  EfiPciWidthUint32,
  EfiPciWidthUint64,
  // Fifo widths hold the device address still while the buffer advances, as a data port needs.
  EfiPciWidthFifoUint8,
  EfiPciWidthFifoUint16,
  EfiPciWidthFifoUint32,
  EfiPciWidthFifoUint64,
  // Fill widths do the reverse: the address advances while the same buffer element is written
  // again.
  EfiPciWidthFillUint8,
  EfiPciWidthFillUint16,
  EfiPciWidthFillUint32,
  EfiPciWidthFillUint64,
  EfiPciWidthMaximum
};

enum EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_OPERATION : UINT32 {
  EfiPciOperationBusMasterRead,
  EfiPciOperationBusMasterWrite,
  EfiPciOperationBusMasterCommonBuffer,
  // The 64 variants follow in the same order as the first three, so each is its base value plus 3.
  // They tell Map that the device can address memory above 4 GiB.
  EfiPciOperationBusMasterRead64,
  EfiPciOperationBusMasterWrite64,
  EfiPciOperationBusMasterCommonBuffer64,
  EfiPciOperationMaximum
};

// Configuration-space address as Pci.Read/Pci.Write take it. A non-zero
// ExtendedRegister replaces Register (PCI Express extended space).
struct EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_PCI_ADDRESS {
  // On a little-endian machine these bytes overlay the UINT64 that EFI_PCI_ADDRESS builds:
  // Register is bits 0-7, Bus bits 24-31 and ExtendedRegister the upper half.
  UINT8 Register;
  UINT8 Function;
  UINT8 Device;
  UINT8 Bus;
  UINT32 ExtendedRegister;
};
static_assert(sizeof(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_PCI_ADDRESS) == 8);

// Registers from 256 up do not fit the low byte, so they move to the upper 32 bits and the low
// byte stays 0. Bus 1, device 2, function 3 gives 0x01020310 for register 0x10 and
// 0x0000010001020300 for register 0x100. Nothing is masked, so an oversized device or function
// number spills into the neighbouring field.
constexpr UINT64 EFI_PCI_ADDRESS(UINT64 bus, UINT64 device, UINT64 function, UINT64 reg) {
  return (bus << 24) | (device << 16) | (function << 8) |
         (reg < 256 ? reg : (reg << 32));
}

// Attribute bits (GetAttributes/SetAttributes).
inline constexpr UINT64 EFI_PCI_ATTRIBUTE_ISA_MOTHERBOARD_IO = 0x0001;
// Each attribute is a single bit, so a set of them is built with OR and tested with AND.
inline constexpr UINT64 EFI_PCI_ATTRIBUTE_ISA_IO = 0x0002;
inline constexpr UINT64 EFI_PCI_ATTRIBUTE_VGA_PALETTE_IO = 0x0004;
inline constexpr UINT64 EFI_PCI_ATTRIBUTE_VGA_MEMORY = 0x0008;
inline constexpr UINT64 EFI_PCI_ATTRIBUTE_VGA_IO = 0x0010;
inline constexpr UINT64 EFI_PCI_ATTRIBUTE_IDE_PRIMARY_IO = 0x0020;
inline constexpr UINT64 EFI_PCI_ATTRIBUTE_IDE_SECONDARY_IO = 0x0040;
inline constexpr UINT64 EFI_PCI_ATTRIBUTE_MEMORY_WRITE_COMBINE = 0x0080;
inline constexpr UINT64 EFI_PCI_ATTRIBUTE_IO = 0x0100;
inline constexpr UINT64 EFI_PCI_ATTRIBUTE_MEMORY = 0x0200;
inline constexpr UINT64 EFI_PCI_ATTRIBUTE_BUS_MASTER = 0x0400;
inline constexpr UINT64 EFI_PCI_ATTRIBUTE_MEMORY_CACHED = 0x0800;
inline constexpr UINT64 EFI_PCI_ATTRIBUTE_MEMORY_DISABLE = 0x1000;
inline constexpr UINT64 EFI_PCI_ATTRIBUTE_EMBEDDED_DEVICE = 0x2000;
inline constexpr UINT64 EFI_PCI_ATTRIBUTE_EMBEDDED_ROM = 0x4000;
inline constexpr UINT64 EFI_PCI_ATTRIBUTE_DUAL_ADDRESS_CYCLE = 0x8000;
// The _16 forms ask for full 16-bit decoding of the I/O address, where the older ones leave room
// for 10-bit aliases.
inline constexpr UINT64 EFI_PCI_ATTRIBUTE_ISA_IO_16 = 0x10000;
inline constexpr UINT64 EFI_PCI_ATTRIBUTE_VGA_PALETTE_IO_16 = 0x20000;
inline constexpr UINT64 EFI_PCI_ATTRIBUTE_VGA_IO_16 = 0x40000;

struct EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL;

// Polls until the value read, ANDed with Mask, equals Value, or until Delay runs out. Delay counts
// 100 ns units, so 10000 is 1 ms. Result receives the last value read.
typedef EFI_STATUS(EFIAPI *EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_POLL_IO_MEM)(
    EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
    UINT64 Address, UINT64 Mask, UINT64 Value, UINT64 Delay, UINT64 *Result);
// Count is in elements of Width, not bytes: 4 with EfiPciWidthUint32 needs a 16-byte Buffer.
typedef EFI_STATUS(EFIAPI *EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_IO_MEM)(
    EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
    UINT64 Address, UINTN Count, VOID *Buffer);

// The same pair serves memory, I/O and configuration space; only the meaning of Address differs,
// and for Pci it is the EFI_PCI_ADDRESS encoding.
struct EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_ACCESS {
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_IO_MEM Read;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_IO_MEM Write;
};

// The destination comes before the source, and both are addresses in the bridge's memory space.
typedef EFI_STATUS(EFIAPI *EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_COPY_MEM)(
    EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
    UINT64 DestAddress, UINT64 SrcAddress, UINTN Count);
// NumberOfBytes is read and written: the bridge may map less than was asked, so a caller must
// check it and map the rest in further passes. The device is given DeviceAddress, which need not
// equal HostAddress, and Mapping is kept for Unmap.
typedef EFI_STATUS(EFIAPI *EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_MAP)(
    EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_OPERATION Operation,
    VOID *HostAddress, UINTN *NumberOfBytes, EFI_PHYSICAL_ADDRESS *DeviceAddress,
    VOID **Mapping);
// Must follow the end of the transfer. For a bus-master write, data may reach the host buffer only
// here, so the buffer is read after this call.
typedef EFI_STATUS(EFIAPI *EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_UNMAP)(
    EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, VOID *Mapping);
typedef EFI_STATUS(EFIAPI *EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_ALLOCATE_BUFFER)(
    EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType,
    UINTN Pages, VOID **HostAddress, UINT64 Attributes);
// Pages must match the count given to AllocateBuffer, since no size is stored for the caller to
// pass back.
typedef EFI_STATUS(EFIAPI *EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_FREE_BUFFER)(
    EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, UINTN Pages, VOID *HostAddress);
typedef EFI_STATUS(EFIAPI *EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_FLUSH)(
    EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This);
typedef EFI_STATUS(EFIAPI *EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_GET_ATTRIBUTES)(
    EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, UINT64 *Supports, UINT64 *Attributes);
// ResourceBase and ResourceLength matter for attributes that apply to a memory range, such as
// write combining, and may come back changed to the range really affected.
typedef EFI_STATUS(EFIAPI *EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_SET_ATTRIBUTES)(
    EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, UINT64 Attributes, UINT64 *ResourceBase,
    UINT64 *ResourceLength);
// Resources: a list of ACPI address-space descriptors ended by an end tag.
typedef EFI_STATUS(EFIAPI *EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_CONFIGURATION)(
    EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, VOID **Resources);

// Callers reach members by offset, so a new member in the middle would make existing callers jump
// through the wrong pointer.
struct EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL {
  EFI_HANDLE ParentHandle;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_POLL_IO_MEM PollMem;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_POLL_IO_MEM PollIo;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_ACCESS Mem;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_ACCESS Io;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_ACCESS Pci;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_COPY_MEM CopyMem;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_MAP Map;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_UNMAP Unmap;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_ALLOCATE_BUFFER AllocateBuffer;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_FREE_BUFFER FreeBuffer;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_FLUSH Flush;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_GET_ATTRIBUTES GetAttributes;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_SET_ATTRIBUTES SetAttributes;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_CONFIGURATION Configuration;
  UINT32 SegmentNumber;
};
// EFI_WIDTH takes the offset for 8-byte pointers first and for 4-byte pointers second: three
// pointers precede Mem, giving 24 or 12.
static_assert(EFI_OFFSET(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL, Mem) == EFI_WIDTH(24, 12));
static_assert(EFI_OFFSET(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL, Pci) == EFI_WIDTH(56, 28));
static_assert(EFI_OFFSET(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL, Configuration) == EFI_WIDTH(136, 68));
static_assert(EFI_OFFSET(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL, SegmentNumber) == EFI_WIDTH(144, 72));

// --- ACPI resource descriptors returned by Configuration --------------------------------------

inline constexpr UINT8 ACPI_ADDRESS_SPACE_DESCRIPTOR = 0x8a;
// A list walker tests Desc for this value before anything else, because the end tag has no Len
// field to step by.
inline constexpr UINT8 ACPI_END_TAG_DESCRIPTOR = 0x79;

inline constexpr UINT8 ACPI_ADDRESS_SPACE_TYPE_MEM = 0x00;
inline constexpr UINT8 ACPI_ADDRESS_SPACE_TYPE_IO = 0x01;
inline constexpr UINT8 ACPI_ADDRESS_SPACE_TYPE_BUS = 0x02;

#pragma pack(push, 1)
// QWORD address-space descriptor.
struct EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR {
  // The step to the next descriptor is Len plus the 3 bytes of Desc and Len: 0x2b + 3 = 46.
  // Packing is essential, since Len sits at the odd offset 1 and the 64-bit fields start at offset
  // 6.
  UINT8 Desc;
  UINT16 Len; // bytes after Len: 0x2b
  UINT8 ResType;
  UINT8 GenFlag;
  UINT8 SpecificFlag;
  UINT64 AddrSpaceGranularity;
  UINT64 AddrRangeMin;
  UINT64 AddrRangeMax;
  UINT64 AddrTranslationOffset;
  UINT64 AddrLen;
};
struct EFI_ACPI_END_TAG_DESCRIPTOR {
  UINT8 Desc;
  UINT8 Checksum;
};
#pragma pack(pop)
static_assert(sizeof(EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR) == 46);
static_assert(EFI_OFFSET(EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR, AddrRangeMin) == 14);
static_assert(sizeof(EFI_ACPI_END_TAG_DESCRIPTOR) == 2);

// --- Configuration space header --------------------------------------------------------------

struct PCI_DEVICE_INDEPENDENT_REGION {
  // These 16 bytes are common to both header layouts, so HeaderType can be read before choosing
  // one.
  UINT16 VendorId;
  UINT16 DeviceId;
  // Command and Status share one 32-bit register, and Status bits clear when written with 1, so a
  // 32-bit write here can wipe status.
  UINT16 Command;
  UINT16 Status;
  UINT8 RevisionID;
  UINT8 ClassCode[3]; // programming interface, subclass, base class
  UINT8 CacheLineSize;
  UINT8 LatencyTimer;
  UINT8 HeaderType;
  UINT8 BIST;
};

struct PCI_DEVICE_HEADER_TYPE_REGION {
  UINT32 Bar[6];
  UINT32 CISPtr;
  UINT16 SubsystemVendorID;
  UINT16 SubsystemID;
  UINT32 ExpansionRomBar;
  UINT8 CapabilityPtr;
  UINT8 Reserved1[3];
  UINT32 Reserved2;
  UINT8 InterruptLine;
  UINT8 InterruptPin;
  UINT8 MinGnt;
  UINT8 MaxLat;
};

// Fills the same 48 bytes as the device region, but only CapabilityPtr and the interrupt bytes
// keep their offsets; the expansion ROM register, for one, is at 0x38 instead of 0x30.
struct PCI_BRIDGE_CONTROL_REGISTER {
  UINT32 Bar[2];
  UINT8 PrimaryBus;
  UINT8 SecondaryBus;
  UINT8 SubordinateBus;
  UINT8 SecondaryLatencyTimer;
  UINT8 IoBase;
  UINT8 IoLimit;
  UINT16 SecondaryStatus;
  // The top 12 bits of each are address bits 31-20, and the limit is inclusive: base 0xe000 with
  // limit 0xe010 covers 0xe0000000 to 0xe01fffff.
  UINT16 MemoryBase;
  UINT16 MemoryLimit;
  UINT16 PrefetchableMemoryBase;
  UINT16 PrefetchableMemoryLimit;
  UINT32 PrefetchableBaseUpper32;
  UINT32 PrefetchableLimitUpper32;
  UINT16 IoBaseUpper16;
  UINT16 IoLimitUpper16;
  UINT8 CapabilityPtr;
  UINT8 Reserved[3];
  UINT32 ExpansionRomBAR;
  UINT8 InterruptLine;
  UINT8 InterruptPin;
  UINT16 BridgeControl;
};

struct PCI_TYPE00 {
  PCI_DEVICE_INDEPENDENT_REGION Hdr;
  PCI_DEVICE_HEADER_TYPE_REGION Device;
};
struct PCI_TYPE01 {
  PCI_DEVICE_INDEPENDENT_REGION Hdr;
  PCI_BRIDGE_CONTROL_REGISTER Bridge;
};
static_assert(sizeof(PCI_DEVICE_INDEPENDENT_REGION) == 16);
static_assert(sizeof(PCI_TYPE00) == 64);
static_assert(sizeof(PCI_TYPE01) == 64);
static_assert(EFI_OFFSET(PCI_TYPE00, Device.CapabilityPtr) == 0x34);
static_assert(EFI_OFFSET(PCI_TYPE01, Bridge.BridgeControl) == 0x3e);

inline constexpr UINT8 HEADER_TYPE_DEVICE = 0x00;
inline constexpr UINT8 HEADER_TYPE_PCI_TO_PCI_BRIDGE = 0x01;
inline constexpr UINT8 HEADER_TYPE_CARDBUS_BRIDGE = 0x02;
// A flag on top of the layout number, so mask it off before comparing: 0x81 is a bridge with
// several functions.
inline constexpr UINT8 HEADER_TYPE_MULTI_FUNCTION = 0x80;

// --- Option ROM images ----------------------------------------------------------------------------

inline constexpr UINT16 PCI_EXPANSION_ROM_HEADER_SIGNATURE = 0xaa55;
inline constexpr UINT32 EFI_PCI_EXPANSION_ROM_HEADER_EFISIGNATURE = 0x0ef1;
inline constexpr UINT32 PCI_DATA_STRUCTURE_SIGNATURE = 0x52494350; // "PCIR"
inline constexpr UINT16 EFI_PCI_EXPANSION_ROM_HEADER_COMPRESSED = 0x0001;
inline constexpr UINT8 PCI_CODE_TYPE_PCAT_IMAGE = 0x00;
inline constexpr UINT8 PCI_CODE_TYPE_EFI_IMAGE = 0x03;
inline constexpr UINT8 PCI_ROM_INDICATOR_LAST_IMAGE = 0x80;

#pragma pack(push, 1)
// PcirOffset lies at 0x18 here and in the EFI header below, so the data structure can be found
// before the image type is known.
struct PCI_EXPANSION_ROM_HEADER {
  UINT16 Signature;
  UINT8 Reserved[0x16];
  UINT16 PcirOffset;
};
// Packing keeps this at 26 bytes; the UINT32 would otherwise round the size up to 28.
struct EFI_PCI_EXPANSION_ROM_HEADER {
  UINT16 Signature;
  UINT16 InitializationSize; // 512-byte units
  UINT32 EfiSignature;
  UINT16 EfiSubsystem;
  UINT16 EfiMachineType;
  UINT16 CompressionType;
  UINT8 Reserved[8];
  UINT16 EfiImageHeaderOffset;
  UINT16 PcirOffset;
};
struct PCI_DATA_STRUCTURE {
  UINT32 Signature;
  UINT16 VendorId;
  UINT16 DeviceId;
  UINT16 Reserved0; // device list offset in 3.0 structures
  UINT16 Length;
  UINT8 Revision;
  UINT8 ClassCode[3];
  // Distance to the next image: 0x40 means 64 * 512 = 32768 bytes. The walk stops at an image
  // whose Indicator has bit 0x80 set.
  UINT16 ImageLength; // 512-byte units
  UINT16 CodeRevision;
  UINT8 CodeType;
  UINT8 Indicator;
  UINT16 Reserved1;
};
// Matches PCI_DATA_STRUCTURE up to Indicator, then grows from 24 to 28 bytes. Check Length before
// touching the last fields.
struct PCI_3_0_DATA_STRUCTURE {
  UINT32 Signature;
  UINT16 VendorId;
  UINT16 DeviceId;
  UINT16 DeviceListOffset;
  UINT16 Length;
  UINT8 Revision;
  UINT8 ClassCode[3];
  UINT16 ImageLength;
  UINT16 CodeRevision;
  UINT8 CodeType;
  UINT8 Indicator;
  UINT16 MaxRuntimeImageLength;
  UINT16 ConfigUtilityCodeHeaderOffset;
  UINT16 DMTFCLPEntryPointOffset;
};
#pragma pack(pop)
static_assert(sizeof(PCI_EXPANSION_ROM_HEADER) == 0x1a);
static_assert(EFI_OFFSET(EFI_PCI_EXPANSION_ROM_HEADER, CompressionType) == 0x0c);
static_assert(EFI_OFFSET(EFI_PCI_EXPANSION_ROM_HEADER, EfiImageHeaderOffset) == 0x16);
static_assert(EFI_OFFSET(EFI_PCI_EXPANSION_ROM_HEADER, PcirOffset) == 0x18);
static_assert(sizeof(PCI_DATA_STRUCTURE) == 24);
static_assert(EFI_OFFSET(PCI_DATA_STRUCTURE, ImageLength) == 0x10);
static_assert(EFI_OFFSET(PCI_DATA_STRUCTURE, Indicator) == 0x15);
static_assert(sizeof(PCI_3_0_DATA_STRUCTURE) == 28);
