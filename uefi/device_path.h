/*
 * Defines the binary records that say where a device or file sits, as a chain of nodes laid end to
 * end in memory. A reader checks Type and SubType in the common header, casts to the matching
 * struct, then adds the node's Length to reach the next one, until it meets the node that ends the
 * entire path. The structs lay out the fixed fields; names, URIs and other variable data run on
 * past them up to Length. Packing and the asserts at the end hold the layouts to the byte offsets
 * that other firmware components expect.
 */
#pragma once
// Device-path nodes. Every node is a packed record that starts with the
// 4-byte header; Length counts the whole node, header included, little-endian.

#include "uefi/base.h"

inline constexpr EFI_GUID EFI_DEVICE_PATH_PROTOCOL_GUID = {
    0x09576e91, 0x6d3f, 0x11d2, {0x8e, 0x39, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}};
inline constexpr EFI_GUID EFI_LOADED_IMAGE_DEVICE_PATH_PROTOCOL_GUID = {
    0xbc62157e, 0x3e33, 0x4fec, {0x99, 0x20, 0x2d, 0x3b, 0x36, 0xd7, 0x50, 0xdf}};

// --- Node types and subtypes -----------------------------------------------------

inline constexpr UINT8 HARDWARE_DEVICE_PATH = 0x01;
inline constexpr UINT8 ACPI_DEVICE_PATH = 0x02;
inline constexpr UINT8 MESSAGING_DEVICE_PATH = 0x03;
inline constexpr UINT8 MEDIA_DEVICE_PATH = 0x04;
inline constexpr UINT8 BBS_DEVICE_PATH = 0x05;
inline constexpr UINT8 END_DEVICE_PATH_TYPE = 0x7f;

// Stops a walk for good. The other end subtype only closes one instance of a multi-instance path,
// and another instance follows it, so code that tests just the end type would cut such a path
// short.
inline constexpr UINT8 END_ENTIRE_DEVICE_PATH_SUBTYPE = 0xff;
inline constexpr UINT8 END_INSTANCE_DEVICE_PATH_SUBTYPE = 0x01;

// Subtype numbers are scoped by type and start again at 0x01 in each group. A PCI node and an ACPI
// HID node both carry subtype 0x01, so compare Type before SubType.
inline constexpr UINT8 HW_PCI_DP = 0x01;
inline constexpr UINT8 HW_PCCARD_DP = 0x02;
inline constexpr UINT8 HW_MEMMAP_DP = 0x03;
inline constexpr UINT8 HW_VENDOR_DP = 0x04;
inline constexpr UINT8 HW_CONTROLLER_DP = 0x05;
inline constexpr UINT8 HW_BMC_DP = 0x06;

inline constexpr UINT8 ACPI_DP = 0x01;
inline constexpr UINT8 ACPI_EXTENDED_DP = 0x02;
inline constexpr UINT8 ACPI_ADR_DP = 0x03;
inline constexpr UINT8 ACPI_NVDIMM_DP = 0x04;

inline constexpr UINT8 MSG_ATAPI_DP = 0x01;
inline constexpr UINT8 MSG_SCSI_DP = 0x02;
inline constexpr UINT8 MSG_FIBRECHANNEL_DP = 0x03;
inline constexpr UINT8 MSG_1394_DP = 0x04;
inline constexpr UINT8 MSG_USB_DP = 0x05;
inline constexpr UINT8 MSG_I2O_DP = 0x06;
// The numbering jumps from 0x06 to 0x09. These values are stored in the nodes themselves, so the
// gap must not be closed up.
inline constexpr UINT8 MSG_INFINIBAND_DP = 0x09;
// This subtype alone doesn't fix the layout: the GUID after the header does. Compare it with the
// vendor GUIDs below before casting to a longer struct.
inline constexpr UINT8 MSG_VENDOR_DP = 0x0a;
inline constexpr UINT8 MSG_MAC_ADDR_DP = 0x0b;
inline constexpr UINT8 MSG_IPv4_DP = 0x0c;
inline constexpr UINT8 MSG_IPv6_DP = 0x0d;
inline constexpr UINT8 MSG_UART_DP = 0x0e;
inline constexpr UINT8 MSG_USB_CLASS_DP = 0x0f;
inline constexpr UINT8 MSG_USB_WWID_DP = 0x10;
inline constexpr UINT8 MSG_DEVICE_LOGICAL_UNIT_DP = 0x11;
inline constexpr UINT8 MSG_SATA_DP = 0x12;
inline constexpr UINT8 MSG_ISCSI_DP = 0x13;
inline constexpr UINT8 MSG_VLAN_DP = 0x14;
inline constexpr UINT8 MSG_FIBRECHANNELEX_DP = 0x15;
inline constexpr UINT8 MSG_SASEX_DP = 0x16;
inline constexpr UINT8 MSG_NVME_NAMESPACE_DP = 0x17;
inline constexpr UINT8 MSG_URI_DP = 0x18;
inline constexpr UINT8 MSG_UFS_DP = 0x19;
inline constexpr UINT8 MSG_SD_DP = 0x1a;
inline constexpr UINT8 MSG_BLUETOOTH_DP = 0x1b;
inline constexpr UINT8 MSG_WIFI_DP = 0x1c;
inline constexpr UINT8 MSG_EMMC_DP = 0x1d;
inline constexpr UINT8 MSG_BLUETOOTH_LE_DP = 0x1e;
inline constexpr UINT8 MSG_DNS_DP = 0x1f;
inline constexpr UINT8 MSG_NVDIMM_NAMESPACE_DP = 0x20;

inline constexpr UINT8 MEDIA_HARDDRIVE_DP = 0x01;
inline constexpr UINT8 MEDIA_CDROM_DP = 0x02;
inline constexpr UINT8 MEDIA_VENDOR_DP = 0x03;
inline constexpr UINT8 MEDIA_FILEPATH_DP = 0x04;
inline constexpr UINT8 MEDIA_PROTOCOL_DP = 0x05;
inline constexpr UINT8 MEDIA_PIWG_FW_FILE_DP = 0x06;
inline constexpr UINT8 MEDIA_PIWG_FW_VOL_DP = 0x07;
inline constexpr UINT8 MEDIA_RELATIVE_OFFSET_RANGE_DP = 0x08;
inline constexpr UINT8 MEDIA_RAM_DISK_DP = 0x09;

inline constexpr UINT8 BBS_BBS_DP = 0x01;

// --- Vendor GUIDs of messaging vendor nodes -----------------------------------------

inline constexpr EFI_GUID DEVICE_PATH_MESSAGING_PC_ANSI = {
    0xe0c14753, 0xf9be, 0x11d2, {0x9a, 0x0c, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}};
inline constexpr EFI_GUID DEVICE_PATH_MESSAGING_VT_100 = {
    0xdfa66065, 0xb419, 0x11d3, {0x9a, 0x2d, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}};
inline constexpr EFI_GUID DEVICE_PATH_MESSAGING_VT_100_PLUS = {
    0x7baec70b, 0x57e0, 0x4c76, {0x8e, 0x87, 0x2f, 0x9e, 0x28, 0x08, 0x83, 0x43}};
inline constexpr EFI_GUID DEVICE_PATH_MESSAGING_VT_UTF8 = {
    0xad15a0d6, 0x8bec, 0x4acf, {0xa0, 0x73, 0xd0, 0x1d, 0xe7, 0x7e, 0x2d, 0x88}};
// Marks a messaging vendor node that is laid out as UART_FLOW_CONTROL_DEVICE_PATH, with the flow
// control map right after the GUID.
inline constexpr EFI_GUID DEVICE_PATH_MESSAGING_UART_FLOW_CONTROL = {
    0x37499a9d, 0x542f, 0x4c89, {0xa0, 0x26, 0x35, 0xda, 0x14, 0x20, 0x94, 0xe4}};
// Marks a messaging vendor node that is laid out as SAS_DEVICE_PATH. SASEX nodes have their own
// subtype and carry no GUID.
inline constexpr EFI_GUID DEVICE_PATH_MESSAGING_SAS = {
    0xd487ddb4, 0x008b, 0x11d9, {0xaf, 0xdc, 0x00, 0x10, 0x83, 0xff, 0xca, 0x4d}};

// EISA PNP ids as stored in ACPI HID nodes ("PNP0A03" = EISA_PNP_ID(0x0A03)).
constexpr UINT32 EISA_PNP_ID(UINT32 id) { return (id << 16) | 0x41d0; }
inline constexpr UINT32 PNP_EISA_ID_CONST = 0x41d0;
// Selects the low half of an id, which holds the compressed "PNP" prefix. An id belongs to that
// vendor when (id & mask) equals PNP_EISA_ID_CONST; test this before relying on the number alone.
inline constexpr UINT32 PNP_EISA_ID_MASK = 0xffff;
// Undoes EISA_PNP_ID by dropping the low 16 bits: 0x0A0341D0 gives 0x0A03. The vendor prefix is
// lost, so ids of different vendors can give the same number.
constexpr UINT32 EISA_ID_TO_NUM(UINT32 id) { return id >> 16; }

// MAC interface types, hard-drive MBR and signature types.
inline constexpr UINT8 MBR_TYPE_PCAT = 0x01;
inline constexpr UINT8 MBR_TYPE_EFI_PARTITION_TABLE_HEADER = 0x02;
// Tells a reader that the Signature bytes of a hard-drive node identify nothing and shouldn't be
// used for matching.
inline constexpr UINT8 NO_DISK_SIGNATURE = 0x00;
inline constexpr UINT8 SIGNATURE_TYPE_MBR = 0x01;
inline constexpr UINT8 SIGNATURE_TYPE_GUID = 0x02;

// BBS device types.
inline constexpr UINT16 BBS_TYPE_FLOPPY = 0x01;
inline constexpr UINT16 BBS_TYPE_HARDDRIVE = 0x02;
inline constexpr UINT16 BBS_TYPE_CDROM = 0x03;
inline constexpr UINT16 BBS_TYPE_PCMCIA = 0x04;
inline constexpr UINT16 BBS_TYPE_USB = 0x05;
inline constexpr UINT16 BBS_TYPE_EMBEDDED_NETWORK = 0x06;
inline constexpr UINT16 BBS_TYPE_BEV = 0x80;
// These constants are 16 bits wide to match DeviceType in the BBS node, although the values fit in
// one byte.
inline constexpr UINT16 BBS_TYPE_UNKNOWN = 0xff;

#pragma pack(push, 1)

// A node can start at an odd address, because the one before it may have an odd length such as 5
// or 37. Packing gives these structs an alignment of 1, so access through them allows for that; a
// plain pointer taken to a wider member loses that knowledge.
struct EFI_DEVICE_PATH_PROTOCOL {
  UINT8 Type;
  UINT8 SubType;
  // Read as Length[0] | (Length[1] << 8): a 42-byte node stores 0x2A, 0x00, and a 300-byte one
  // 0x2C, 0x01. A value below 4 can't cover the header, and a walk that accepted 0 would never
  // advance.
  UINT8 Length[2];
};
typedef EFI_DEVICE_PATH_PROTOCOL EFI_DEVICE_PATH;

// --- Hardware ------------------------------------------------------------------------

struct PCI_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // Function comes before Device, the reverse of the usual device.function notation. Device 0x1F,
  // function 2 is stored as the bytes 0x02, 0x1F.
  UINT8 Function;
  UINT8 Device;
};
struct PCCARD_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 FunctionNumber;
};
struct MEMMAP_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 MemoryType;
  EFI_PHYSICAL_ADDRESS StartingAddress;
  EFI_PHYSICAL_ADDRESS EndingAddress;
};
// Shared by hardware, messaging and media vendor nodes; vendor data follows.
struct VENDOR_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // Says how to read the bytes that follow. Their count is Length - 20, which is zero for a node
  // that is nothing but its GUID.
  EFI_GUID Guid;
};
struct CONTROLLER_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 ControllerNumber;
};
struct BMC_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 InterfaceType;
  // Kept as bytes because the field starts at offset 5, so the 64-bit address has to be assembled
  // or copied out.
  UINT8 BaseAddress[8];
};

// --- ACPI ------------------------------------------------------------------------------

struct ACPI_HID_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // Holds a compressed EISA id as built by EISA_PNP_ID, not text. UID tells apart devices that
  // share the same HID.
  UINT32 HID;
  UINT32 UID;
};
// Followed by the HIDSTR, UIDSTR and CIDSTR strings (ASCII, each NUL-terminated).
struct ACPI_EXTENDED_HID_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 HID;
  UINT32 UID;
  // The three strings start at offset 16, right after this field. An empty string still takes its
  // NUL byte, so a reader must step over all three terminators in order to find the later ones.
  UINT32 CID;
};
// Additional _ADR values may follow.
struct ACPI_ADR_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // Further values are 4 bytes each, so a node holds (Length - 4) / 4 of them: a Length of 16
  // means three.
  UINT32 ADR;
};
struct ACPI_NVDIMM_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 NFITDeviceHandle;
};

// --- Messaging --------------------------------------------------------------------------

struct ATAPI_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 PrimarySecondary;
  UINT8 SlaveMaster;
  UINT16 Lun;
};
struct SCSI_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16 Pun;
  UINT16 Lun;
};
struct FIBRECHANNEL_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 Reserved;
  UINT64 WWN;
  UINT64 Lun;
};
struct FIBRECHANNELEX_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 Reserved;
  // Same size and offsets as the plain Fibre Channel node, but WWN and Lun are byte arrays here,
  // so their byte order is explicit and they must not be read as native integers.
  UINT8 WWN[8];
  UINT8 Lun[8];
};
struct F1394_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 Reserved;
  UINT64 Guid;
};
struct USB_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 ParentPortNumber;
  UINT8 InterfaceNumber;
};
struct USB_CLASS_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16 VendorId;
  UINT16 ProductId;
  UINT8 DeviceClass;
  UINT8 DeviceSubClass;
  UINT8 DeviceProtocol;
};
// The serial number (CHAR16, not terminated) follows.
struct USB_WWID_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16 InterfaceNumber;
  UINT16 VendorId;
  // The serial number starts at offset 10 and has (Length - 10) / 2 characters. Copy it with that
  // count and add a terminator before using it as a string.
  UINT16 ProductId;
};
struct DEVICE_LOGICAL_UNIT_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 Lun;
};
struct SATA_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16 HBAPortNumber;
  UINT16 PortMultiplierPortNumber;
  UINT16 Lun;
};
// This is the top bit of a 16-bit port number. Mask it out or test it before treating the value as
// a plain port index.
inline constexpr UINT16 SATA_HBA_DIRECT_CONNECT_FLAG = 0x8000;
struct I2O_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 Tid;
};
struct MAC_ADDR_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // Takes a fixed 32 bytes however short the real address is: the 37-byte node is 4 + 32 + 1.
  // IfType therefore sits at offset 36 and tells how many address bytes count, such as six for
  // Ethernet.
  EFI_MAC_ADDRESS MacAddress;
  UINT8 IfType;
};
struct IPv4_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_IPv4_ADDRESS LocalIpAddress;
  EFI_IPv4_ADDRESS RemoteIpAddress;
  UINT16 LocalPort;
  UINT16 RemotePort;
  UINT16 Protocol;
  // This single byte at offset 18 pushes GatewayIpAddress to 19 and SubnetMask to 23. Without
  // packing the node could grow beyond its 27 bytes.
  BOOLEAN StaticIpAddress;
  EFI_IPv4_ADDRESS GatewayIpAddress;
  EFI_IPv4_ADDRESS SubnetMask;
};
struct IPv6_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_IPv6_ADDRESS LocalIpAddress;
  EFI_IPv6_ADDRESS RemoteIpAddress;
  UINT16 LocalPort;
  UINT16 RemotePort;
  UINT16 Protocol;
  // Origin and prefix length take one byte each, so the gateway starts at offset 44 and the node
  // ends at 60.
  UINT8 IpAddressOrigin;
  UINT8 PrefixLength;
  EFI_IPv6_ADDRESS GatewayIpAddress;
};
struct INFINIBAND_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 ResourceFlags;
  UINT8 PortGid[16];
  UINT64 ServiceId;
  UINT64 TargetPortId;
  UINT64 DeviceId;
};
struct UART_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 Reserved;
  UINT64 BaudRate;
  UINT8 DataBits;
  UINT8 Parity;
  UINT8 StopBits;
};
struct UART_FLOW_CONTROL_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // Sits where VENDOR_DEVICE_PATH keeps its Guid, so a node can be identified through the generic
  // vendor struct before it is cast to this one.
  EFI_GUID Guid;
  UINT32 FlowControlMap;
};
inline constexpr UINT32 UART_FLOW_CONTROL_HARDWARE = 0x00000001;
inline constexpr UINT32 UART_FLOW_CONTROL_XON_XOFF = 0x00000010;
struct SAS_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID Guid;
  // Fills offsets 20 to 23, which puts SasAddress at 24. The field is part of the 44-byte layout
  // and can't be removed.
  UINT32 Reserved;
  UINT64 SasAddress;
  UINT64 Lun;
  UINT16 DeviceTopology;
  UINT16 RelativeTargetPort;
};
struct SASEX_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 SasAddress[8];
  UINT8 Lun[8];
  UINT16 DeviceTopology;
  UINT16 RelativeTargetPort;
};
// The iSCSI target name (ASCII, not terminated) follows.
struct ISCSI_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16 NetworkProtocol;
  UINT16 LoginOption;
  UINT64 Lun;
  // The target name starts at offset 18 and is Length - 18 bytes long. It has no terminator, so
  // string functions would run into the next node.
  UINT16 TargetPortalGroupTag;
};
struct VLAN_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16 VlanId;
};
struct NVME_NAMESPACE_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 NamespaceId;
  UINT64 NamespaceUuid;
};
// The URI (ASCII, not terminated) follows.
struct URI_DEVICE_PATH {
  // The header is the whole fixed part, so the URI has Length - 4 characters. A Length of exactly
  // 4 means an empty URI.
  EFI_DEVICE_PATH_PROTOCOL Header;
};
struct UFS_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 Pun;
  UINT8 Lun;
};
struct SD_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 SlotNumber;
};
struct EMMC_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 SlotNumber;
};
struct BLUETOOTH_ADDRESS {
  UINT8 Address[6];
};
struct BLUETOOTH_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  BLUETOOTH_ADDRESS BD_ADDR;
};
struct BLUETOOTH_LE_ADDRESS {
  UINT8 Address[6];
  UINT8 Type;
};
struct BLUETOOTH_LE_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  BLUETOOTH_LE_ADDRESS Address;
};
struct WIFI_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // An SSID may use all 32 bytes, leaving no room for a terminator. Bound reads by the array size.
  UINT8 SSId[32];
};
// One or more EFI_IP_ADDRESS values follow.
struct DNS_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // Applies to the whole list: it decides whether the entries after this byte are read as IPv4 or
  // IPv6. The entry size stays that of EFI_IP_ADDRESS in both cases, so the count is (Length - 5)
  // / sizeof(EFI_IP_ADDRESS).
  UINT8 IsIPv6;
};

// --- Media -----------------------------------------------------------------------------------

struct HARDDRIVE_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 PartitionNumber;
  // Start and size are counted in logical blocks, not bytes. Multiply by the block size of the
  // disk to get a byte range.
  UINT64 PartitionStart;
  UINT64 PartitionSize;
  // SignatureType decides how to read these 16 bytes: a GUID fills them, while an MBR signature
  // uses only the first four. MBRType separately names the partition table format.
  UINT8 Signature[16];
  UINT8 MBRType;
  UINT8 SignatureType;
};
struct CDROM_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 BootEntry;
  UINT64 PartitionStart;
  UINT64 PartitionSize;
};
// PathName is NUL-terminated and fills the rest of the node.
struct FILEPATH_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // Declared with one element to stand for a variable-length array. A path of 5 characters needs 4
  // + (5 + 1) * 2 = 16 bytes.
  CHAR16 PathName[1];
};
// Use this as the fixed size, not sizeof, which is 6 because it counts the one declared character.
inline constexpr UINTN SIZE_OF_FILEPATH_DEVICE_PATH = 4;
struct MEDIA_PROTOCOL_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID Protocol;
};
struct MEDIA_FW_VOL_FILEPATH_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID FvFileName;
};
struct MEDIA_FW_VOL_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID FvName;
};
struct MEDIA_RELATIVE_OFFSET_RANGE_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 Reserved;
  UINT64 StartingOffset;
  UINT64 EndingOffset;
};
struct MEDIA_RAM_DISK_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // Each 64-bit address is split into two 32-bit words, low word first. Combine them as
  // StartingAddr[0] | ((UINT64)StartingAddr[1] << 32); without the cast the shift would be too
  // wide for its type.
  UINT32 StartingAddr[2];
  UINT32 EndingAddr[2];
  EFI_GUID TypeGuid;
  UINT16 Instance;
};

// --- BIOS boot specification ------------------------------------------------------------------

// The description string (ASCII, NUL-terminated) follows StatusFlag.
struct BBS_BBS_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16 DeviceType;
  UINT16 StatusFlag;
  // The text starts at offset 8, while sizeof also counts this one element. A description of "USB"
  // gives a Length of 8 + 3 + 1 = 12.
  CHAR8 String[1];
};

#pragma pack(pop)

// --- Layout ------------------------------------------------------------------------------------

static_assert(sizeof(EFI_DEVICE_PATH_PROTOCOL) == 4);
// The sums below are the header plus the packed fields, here 4 + 1 + 1. A failing assert means a
// member, a base type or the packing has changed, and nodes would no longer match those built by
// firmware.
static_assert(sizeof(PCI_DEVICE_PATH) == 6);
static_assert(sizeof(PCCARD_DEVICE_PATH) == 5);
static_assert(sizeof(MEMMAP_DEVICE_PATH) == 24);
static_assert(sizeof(VENDOR_DEVICE_PATH) == 20);
static_assert(sizeof(CONTROLLER_DEVICE_PATH) == 8);
static_assert(sizeof(BMC_DEVICE_PATH) == 13);
static_assert(sizeof(ACPI_HID_DEVICE_PATH) == 12);
static_assert(sizeof(ACPI_EXTENDED_HID_DEVICE_PATH) == 16);
static_assert(sizeof(ACPI_ADR_DEVICE_PATH) == 8);
static_assert(sizeof(ATAPI_DEVICE_PATH) == 8);
static_assert(sizeof(SCSI_DEVICE_PATH) == 8);
static_assert(sizeof(FIBRECHANNEL_DEVICE_PATH) == 24);
static_assert(sizeof(FIBRECHANNELEX_DEVICE_PATH) == 24);
static_assert(sizeof(F1394_DEVICE_PATH) == 16);
static_assert(sizeof(USB_DEVICE_PATH) == 6);
static_assert(sizeof(USB_CLASS_DEVICE_PATH) == 11);
static_assert(sizeof(USB_WWID_DEVICE_PATH) == 10);
static_assert(sizeof(DEVICE_LOGICAL_UNIT_DEVICE_PATH) == 5);
static_assert(sizeof(SATA_DEVICE_PATH) == 10);
static_assert(sizeof(I2O_DEVICE_PATH) == 8);
static_assert(sizeof(MAC_ADDR_DEVICE_PATH) == 37);
static_assert(sizeof(IPv4_DEVICE_PATH) == 27);
static_assert(sizeof(IPv6_DEVICE_PATH) == 60);
static_assert(sizeof(INFINIBAND_DEVICE_PATH) == 48);
static_assert(sizeof(UART_DEVICE_PATH) == 19);
static_assert(sizeof(UART_FLOW_CONTROL_DEVICE_PATH) == 24);
static_assert(sizeof(SAS_DEVICE_PATH) == 44);
static_assert(sizeof(SASEX_DEVICE_PATH) == 24);
static_assert(sizeof(ISCSI_DEVICE_PATH) == 18);
static_assert(sizeof(VLAN_DEVICE_PATH) == 6);
static_assert(sizeof(NVME_NAMESPACE_DEVICE_PATH) == 16);
static_assert(sizeof(UFS_DEVICE_PATH) == 6);
static_assert(sizeof(SD_DEVICE_PATH) == 5);
static_assert(sizeof(BLUETOOTH_DEVICE_PATH) == 10);
static_assert(sizeof(BLUETOOTH_LE_DEVICE_PATH) == 11);
static_assert(sizeof(WIFI_DEVICE_PATH) == 36);
static_assert(sizeof(DNS_DEVICE_PATH) == 5);
static_assert(sizeof(HARDDRIVE_DEVICE_PATH) == 42);
// Signature matching reads fields at fixed places: 4 + 4 gives 8 here, and two 8-byte block fields
// bring Signature to 24.
static_assert(EFI_OFFSET(HARDDRIVE_DEVICE_PATH, PartitionStart) == 8);
static_assert(EFI_OFFSET(HARDDRIVE_DEVICE_PATH, Signature) == 24);
static_assert(sizeof(CDROM_DEVICE_PATH) == 24);
static_assert(EFI_OFFSET(FILEPATH_DEVICE_PATH, PathName) == SIZE_OF_FILEPATH_DEVICE_PATH);
static_assert(sizeof(MEDIA_PROTOCOL_DEVICE_PATH) == 20);
static_assert(sizeof(MEDIA_RELATIVE_OFFSET_RANGE_DEVICE_PATH) == 24);
// 4 + 8 + 8 + 16 + 2 = 38, with no padding after Instance.
static_assert(sizeof(MEDIA_RAM_DISK_DEVICE_PATH) == 38);
static_assert(EFI_OFFSET(BBS_BBS_DEVICE_PATH, String) == 8);
