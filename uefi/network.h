/*
 * Declares the binary interface of the UEFI network stack from link state up to IP configuration.
 * A caller creates a child through a service binding, configures that instance, then queues
 * transmit and receive tokens whose events report completion; the IPv4 and IPv6 tables follow the
 * same pattern as managed network. Both IP layers can also report the managed network settings and
 * the link mode beneath them. The separate configuration protocols set addresses and policy for
 * the whole interface rather than for one child. Layout assertions guard records that cross
 * between separately built modules.
 */
#pragma once
// Network protocols: simple network mode, managed network, IPv4 and IPv6 with
// their configuration protocols. Service bindings use EFI_SERVICE_BINDING_PROTOCOL.

#include "uefi/base.h"
#include "uefi/driver_model.h"

// --- GUIDs ---------------------------------------------------------------------------------

inline constexpr EFI_GUID EFI_SIMPLE_NETWORK_PROTOCOL_GUID = {
    0xa19832b9, 0xac25, 0x11d3, {0x9a, 0x2d, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}};
// Used to find the binding whose CreateChild makes a handle carrying the protocol named by the
// next GUID. Settings belong to that child, so users of one network card do not disturb each
// other, and the child should be destroyed through the same binding.
inline constexpr EFI_GUID EFI_MANAGED_NETWORK_SERVICE_BINDING_PROTOCOL_GUID = {
    0xf36ff770, 0xa7e1, 0x42cf, {0x9e, 0xd2, 0x56, 0xf0, 0xf2, 0x71, 0xf4, 0x4c}};
inline constexpr EFI_GUID EFI_MANAGED_NETWORK_PROTOCOL_GUID = {
    0x7ab33a91, 0xace5, 0x4326, {0xb5, 0x72, 0xe7, 0xee, 0x33, 0xd3, 0x9f, 0x16}};
inline constexpr EFI_GUID EFI_IP4_SERVICE_BINDING_PROTOCOL_GUID = {
    0xc51711e7, 0xb4bf, 0x404a, {0xbf, 0xb8, 0x0a, 0x04, 0x8e, 0xf1, 0xff, 0xe4}};
inline constexpr EFI_GUID EFI_IP4_PROTOCOL_GUID = {
    0x41d94cd2, 0x35b6, 0x455a, {0x82, 0x58, 0xd4, 0xe5, 0x13, 0x34, 0xaa, 0xdd}};
// The older IPv4 configuration protocol.
inline constexpr EFI_GUID EFI_IP4_CONFIG_PROTOCOL_GUID = {
    0x3b95aa31, 0x3793, 0x434b, {0x86, 0x67, 0xc8, 0x07, 0x08, 0x92, 0xe0, 0x5e}};
inline constexpr EFI_GUID EFI_IP4_CONFIG2_PROTOCOL_GUID = {
    0x5b446ed1, 0xe30b, 0x4faa, {0x87, 0x1a, 0x36, 0x54, 0xec, 0xa3, 0x60, 0x80}};
inline constexpr EFI_GUID EFI_IP6_SERVICE_BINDING_PROTOCOL_GUID = {
    0xec835dd3, 0xfe0f, 0x617b, {0xa6, 0x21, 0xb3, 0x50, 0xc3, 0xe1, 0x33, 0x88}};
inline constexpr EFI_GUID EFI_IP6_PROTOCOL_GUID = {
    0x2c8759d5, 0x5c2d, 0x66ef, {0x92, 0x5f, 0xb6, 0x6c, 0x10, 0x19, 0x57, 0xe2}};
inline constexpr EFI_GUID EFI_IP6_CONFIG_PROTOCOL_GUID = {
    0x937fe521, 0x95ae, 0x4d1a, {0x89, 0x29, 0x48, 0xbc, 0xd9, 0x0a, 0xd3, 0x1a}};

// --- Simple network mode (reported by MNP and IP GetModeData) ----------------------------------

inline constexpr UINTN MAX_MCAST_FILTER_CNT = 16;

// EfiSimpleNetworkMaxState is a bound, not a state. The mode record stores the state as a plain
// UINT32, so compare it with these values rather than relying on the enum type.
enum EFI_SIMPLE_NETWORK_STATE {
  EfiSimpleNetworkStopped,
  EfiSimpleNetworkStarted,
  EfiSimpleNetworkInitialized,
  EfiSimpleNetworkMaxState
};

struct EFI_SIMPLE_NETWORK_MODE {
  // Ten UINT32 fields take 40 bytes and sixteen 32-byte addresses take 512, so CurrentAddress
  // starts at 552. Three more addresses end at 648, and the five one-byte fields are padded from
  // 653 to 656.
  UINT32 State;
  // Tells how many leading bytes of each 32-byte address count: 6 for Ethernet. Comparing whole
  // EFI_MAC_ADDRESS values would include the unused tail.
  UINT32 HwAddressSize;
  UINT32 MediaHeaderSize;
  UINT32 MaxPacketSize;
  UINT32 NvRamSize;
  UINT32 NvRamAccessSize;
  // The mask lists the filters the hardware supports, and ReceiveFilterSetting lists those now
  // enabled.
  UINT32 ReceiveFilterMask;
  UINT32 ReceiveFilterSetting;
  UINT32 MaxMCastFilterCount;
  // Bounds the valid entries of MCastFilter; the array itself has a fixed 16 slots whatever the
  // count.
  UINT32 MCastFilterCount;
  EFI_MAC_ADDRESS MCastFilter[MAX_MCAST_FILTER_CNT];
  EFI_MAC_ADDRESS CurrentAddress;
  EFI_MAC_ADDRESS BroadcastAddress;
  EFI_MAC_ADDRESS PermanentAddress;
  UINT8 IfType;
  BOOLEAN MacAddressChangeable;
  BOOLEAN MultipleTxSupported;
  // Check this before MediaPresent, which says nothing about the cable when detection is
  // unsupported.
  BOOLEAN MediaPresentSupported;
  BOOLEAN MediaPresent;
};
static_assert(EFI_OFFSET(EFI_SIMPLE_NETWORK_MODE, CurrentAddress) == 552);
static_assert(EFI_OFFSET(EFI_SIMPLE_NETWORK_MODE, IfType) == 648);
static_assert(sizeof(EFI_SIMPLE_NETWORK_MODE) == 656);

// --- Managed network ---------------------------------------------------------------------------

struct EFI_MANAGED_NETWORK_CONFIG_DATA {
  // Zero in either timeout field means that queued packets do not expire.
  UINT32 ReceivedQueueTimeoutValue;
  UINT32 TransmitQueueTimeoutValue;
  // Holds an EtherType in host byte order, such as 0x0800 for IPv4; zero accepts every type.
  UINT16 ProtocolTypeFilter;
  BOOLEAN EnableUnicastReceive;
  BOOLEAN EnableMulticastReceive;
  BOOLEAN EnableBroadcastReceive;
  BOOLEAN EnablePromiscuousReceive;
  BOOLEAN FlushQueuesOnReset;
  BOOLEAN EnableReceiveTimestamps;
  BOOLEAN DisableBackgroundPolling;
};
static_assert(sizeof(EFI_MANAGED_NETWORK_CONFIG_DATA) == 20);

// The pointers refer to a buffer the network driver lends out. Signal RecycleEvent when done with
// it, and do not touch the data afterwards; buffers that are not recycled stay tied up.
// PacketLength covers header and data, so a 60-byte Ethernet frame has HeaderLength 14 and
// DataLength 46.
struct EFI_MANAGED_NETWORK_RECEIVE_DATA {
  EFI_TIME Timestamp;
  EFI_EVENT RecycleEvent;
  UINT32 PacketLength;
  UINT32 HeaderLength;
  UINT32 AddressLength;
  UINT32 DataLength;
  BOOLEAN BroadcastFlag;
  BOOLEAN MulticastFlag;
  BOOLEAN PromiscuousFlag;
  UINT16 ProtocolType;
  VOID *DestinationAddress;
  VOID *SourceAddress;
  VOID *MediaHeader;
  VOID *PacketData;
};

struct EFI_MANAGED_NETWORK_FRAGMENT_DATA {
  UINT32 FragmentLength;
  VOID *FragmentBuffer;
};

// A non-NULL DestinationAddress asks the driver to build the media header, and HeaderLength must
// then be 0. With NULL the header already sits in the fragments: for 1014 bytes of fragments
// including a 14-byte Ethernet header, HeaderLength is 14 and DataLength is 1000.
struct EFI_MANAGED_NETWORK_TRANSMIT_DATA {
  EFI_MAC_ADDRESS *DestinationAddress;
  EFI_MAC_ADDRESS *SourceAddress;
  UINT16 ProtocolType;
  UINT32 DataLength;
  UINT16 HeaderLength;
  UINT16 FragmentCount;
  // Declared with one element but used as a trailing array of FragmentCount entries, so allocate
  // room for the extra ones beyond sizeof.
  EFI_MANAGED_NETWORK_FRAGMENT_DATA FragmentTable[1];
};

// Transmit and Receive return before the work is finished. The token and what it points to must
// stay in place until Event is signalled; read Status after that. The caller sets TxData before
// sending, while the driver sets RxData on arrival.
struct EFI_MANAGED_NETWORK_COMPLETION_TOKEN {
  EFI_EVENT Event;
  EFI_STATUS Status;
  union {
    EFI_MANAGED_NETWORK_RECEIVE_DATA *RxData;
    EFI_MANAGED_NETWORK_TRANSMIT_DATA *TxData;
  } Packet;
};

struct EFI_MANAGED_NETWORK_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_MANAGED_NETWORK_GET_MODE_DATA)(
    EFI_MANAGED_NETWORK_PROTOCOL *This, EFI_MANAGED_NETWORK_CONFIG_DATA *MnpConfigData,
    EFI_SIMPLE_NETWORK_MODE *SnpModeData);
// Passing NULL for MnpConfigData resets the instance and drops its queued operations.
typedef EFI_STATUS(EFIAPI *EFI_MANAGED_NETWORK_CONFIGURE)(
    EFI_MANAGED_NETWORK_PROTOCOL *This, EFI_MANAGED_NETWORK_CONFIG_DATA *MnpConfigData);
// Ipv6Flag tells the callee which form of the address union IpAddress holds.
typedef EFI_STATUS(EFIAPI *EFI_MANAGED_NETWORK_MCAST_IP_TO_MAC)(
    EFI_MANAGED_NETWORK_PROTOCOL *This, BOOLEAN Ipv6Flag, EFI_IP_ADDRESS *IpAddress,
    EFI_MAC_ADDRESS *MacAddress);
// With JoinFlag FALSE, a NULL MacAddress leaves all joined groups.
typedef EFI_STATUS(EFIAPI *EFI_MANAGED_NETWORK_GROUPS)(EFI_MANAGED_NETWORK_PROTOCOL *This,
                                                       BOOLEAN JoinFlag,
                                                       EFI_MAC_ADDRESS *MacAddress);
typedef EFI_STATUS(EFIAPI *EFI_MANAGED_NETWORK_TRANSMIT)(
    EFI_MANAGED_NETWORK_PROTOCOL *This, EFI_MANAGED_NETWORK_COMPLETION_TOKEN *Token);
typedef EFI_STATUS(EFIAPI *EFI_MANAGED_NETWORK_RECEIVE)(
    EFI_MANAGED_NETWORK_PROTOCOL *This, EFI_MANAGED_NETWORK_COMPLETION_TOKEN *Token);
// A NULL Token cancels every pending request of this instance. Cancelled tokens still complete,
// with EFI_ABORTED in Status and their event signalled, so completion handlers must cope with
// that.
typedef EFI_STATUS(EFIAPI *EFI_MANAGED_NETWORK_CANCEL)(
    EFI_MANAGED_NETWORK_PROTOCOL *This, EFI_MANAGED_NETWORK_COMPLETION_TOKEN *Token);
// Drives packet processing from the caller's own loop, which matters most when
// DisableBackgroundPolling is set.
typedef EFI_STATUS(EFIAPI *EFI_MANAGED_NETWORK_POLL)(EFI_MANAGED_NETWORK_PROTOCOL *This);

struct EFI_MANAGED_NETWORK_PROTOCOL {
  EFI_MANAGED_NETWORK_GET_MODE_DATA GetModeData;
  EFI_MANAGED_NETWORK_CONFIGURE Configure;
  EFI_MANAGED_NETWORK_MCAST_IP_TO_MAC McastIpToMac;
  EFI_MANAGED_NETWORK_GROUPS Groups;
  EFI_MANAGED_NETWORK_TRANSMIT Transmit;
  EFI_MANAGED_NETWORK_RECEIVE Receive;
  EFI_MANAGED_NETWORK_CANCEL Cancel;
  EFI_MANAGED_NETWORK_POLL Poll;
};

// --- IPv4 ------------------------------------------------------------------------------------

struct EFI_IP4_CONFIG_DATA {
  UINT8 DefaultProtocol;
  BOOLEAN AcceptAnyProtocol;
  BOOLEAN AcceptIcmpErrors;
  BOOLEAN AcceptBroadcast;
  BOOLEAN AcceptPromiscuous;
  // When TRUE, the instance takes the interface's default address, and StationAddress and
  // SubnetMask below are ignored.
  BOOLEAN UseDefaultAddress;
  EFI_IPv4_ADDRESS StationAddress;
  EFI_IPv4_ADDRESS SubnetMask;
  UINT8 TypeOfService;
  UINT8 TimeToLive;
  BOOLEAN DoNotFragment;
  BOOLEAN RawData;
  // Both timeouts are in microseconds, so 1000000 is one second; zero disables them.
  UINT32 ReceiveTimeout;
  UINT32 TransmitTimeout;
};
// Six one-byte fields come first, so an address at offset 6 proves that EFI_IPv4_ADDRESS does not
// demand four-byte alignment. Two addresses and four more bytes reach 18, and padding brings
// ReceiveTimeout to 20.
static_assert(EFI_OFFSET(EFI_IP4_CONFIG_DATA, StationAddress) == 6);
static_assert(EFI_OFFSET(EFI_IP4_CONFIG_DATA, ReceiveTimeout) == 20);
static_assert(sizeof(EFI_IP4_CONFIG_DATA) == 28);

struct EFI_IP4_ROUTE_TABLE {
  EFI_IPv4_ADDRESS SubnetAddress;
  EFI_IPv4_ADDRESS SubnetMask;
  EFI_IPv4_ADDRESS GatewayAddress;
};
static_assert(sizeof(EFI_IP4_ROUTE_TABLE) == 12);

struct EFI_IP4_ICMP_TYPE {
  UINT8 Type;
  UINT8 Code;
};

// Each count bounds the pointer that follows it. Check IsConfigured before relying on the settings
// and lists, because an instance can exist without having been configured.
struct EFI_IP4_MODE_DATA {
  BOOLEAN IsStarted;
  UINT32 MaxPacketSize;
  EFI_IP4_CONFIG_DATA ConfigData;
  BOOLEAN IsConfigured;
  UINT32 GroupCount;
  EFI_IPv4_ADDRESS *GroupTable;
  UINT32 RouteCount;
  EFI_IP4_ROUTE_TABLE *RouteTable;
  UINT32 IcmpTypeCount;
  EFI_IP4_ICMP_TYPE *IcmpTypeList;
};

#pragma pack(push, 1)
// Overlays the header as it travels on the wire. Low bits are declared first, so a first byte of
// 0x45 reads as Version 4 and HeaderLength 5, counted in 32-bit words: 20 bytes without options.
// Multi-byte fields are big-endian on the wire and need swapping on little-endian machines.
struct EFI_IP4_HEADER {
  UINT8 HeaderLength : 4;
  UINT8 Version : 4;
  UINT8 TypeOfService;
  UINT16 TotalLength;
  UINT16 Identification;
  // The top three bits are flags and the low 13 bits an offset in units of eight bytes, so an
  // offset of 185 means byte 1480.
  UINT16 Fragmentation;
  UINT8 TimeToLive;
  UINT8 Protocol;
  UINT16 Checksum;
  EFI_IPv4_ADDRESS SourceAddress;
  EFI_IPv4_ADDRESS DestinationAddress;
};
#pragma pack(pop)
static_assert(sizeof(EFI_IP4_HEADER) == 20);
static_assert(EFI_OFFSET(EFI_IP4_HEADER, SourceAddress) == 12);

struct EFI_IP4_FRAGMENT_DATA {
  UINT32 FragmentLength;
  VOID *FragmentBuffer;
};

// Header, Options and the fragments are on loan until RecycleSignal is signalled. The payload may
// be scattered, so walk FragmentCount entries rather than assuming one block of DataLength bytes.
struct EFI_IP4_RECEIVE_DATA {
  EFI_TIME TimeStamp;
  EFI_EVENT RecycleSignal;
  UINT32 HeaderLength;
  EFI_IP4_HEADER *Header;
  UINT32 OptionsLength;
  VOID *Options;
  UINT32 DataLength;
  UINT32 FragmentCount;
  EFI_IP4_FRAGMENT_DATA FragmentTable[1];
};

// Replaces the configured values for a single Transmit call. Nothing marks a field as unset, so
// fill in all of them.
struct EFI_IP4_OVERRIDE_DATA {
  EFI_IPv4_ADDRESS SourceAddress;
  EFI_IPv4_ADDRESS GatewayAddress;
  UINT8 Protocol;
  UINT8 TypeOfService;
  UINT8 TimeToLive;
  BOOLEAN DoNotFragment;
};

struct EFI_IP4_TRANSMIT_DATA {
  EFI_IPv4_ADDRESS DestinationAddress;
  EFI_IP4_OVERRIDE_DATA *OverrideData;
  UINT32 OptionsLength;
  VOID *OptionsBuffer;
  // Must equal the sum of all FragmentLength values; Transmit rejects a mismatch.
  UINT32 TotalDataLength;
  UINT32 FragmentCount;
  EFI_IP4_FRAGMENT_DATA FragmentTable[1];
};
// This size already includes one fragment entry. With 64-bit pointers an entry takes 16 bytes, so
// three fragments need 56 + 2 * 16 = 88 bytes.
static_assert(sizeof(EFI_IP4_TRANSMIT_DATA) == EFI_WIDTH(56, 32));

struct EFI_IP4_COMPLETION_TOKEN {
  EFI_EVENT Event;
  EFI_STATUS Status;
  union {
    EFI_IP4_RECEIVE_DATA *RxData;
    EFI_IP4_TRANSMIT_DATA *TxData;
  } Packet;
};
static_assert(sizeof(EFI_IP4_COMPLETION_TOKEN) == EFI_WIDTH(24, 12));

struct EFI_IP4_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_IP4_GET_MODE_DATA)(EFI_IP4_PROTOCOL *This,
                                                  EFI_IP4_MODE_DATA *Ip4ModeData,
                                                  EFI_MANAGED_NETWORK_CONFIG_DATA *MnpConfigData,
                                                  EFI_SIMPLE_NETWORK_MODE *SnpModeData);
// A NULL IpConfigData resets the instance, and it must be configured again before it can carry
// traffic.
typedef EFI_STATUS(EFIAPI *EFI_IP4_CONFIGURE)(EFI_IP4_PROTOCOL *This,
                                              EFI_IP4_CONFIG_DATA *IpConfigData);
typedef EFI_STATUS(EFIAPI *EFI_IP4_GROUPS)(EFI_IP4_PROTOCOL *This, BOOLEAN JoinFlag,
                                           EFI_IPv4_ADDRESS *GroupAddress);
// Deleting passes the same three values as adding, so keep them if the route is to be removed
// later.
typedef EFI_STATUS(EFIAPI *EFI_IP4_ROUTES)(EFI_IP4_PROTOCOL *This, BOOLEAN DeleteRoute,
                                           EFI_IPv4_ADDRESS *SubnetAddress,
                                           EFI_IPv4_ADDRESS *SubnetMask,
                                           EFI_IPv4_ADDRESS *GatewayAddress);
typedef EFI_STATUS(EFIAPI *EFI_IP4_TRANSMIT)(EFI_IP4_PROTOCOL *This,
                                             EFI_IP4_COMPLETION_TOKEN *Token);
typedef EFI_STATUS(EFIAPI *EFI_IP4_RECEIVE)(EFI_IP4_PROTOCOL *This,
                                            EFI_IP4_COMPLETION_TOKEN *Token);
typedef EFI_STATUS(EFIAPI *EFI_IP4_CANCEL)(EFI_IP4_PROTOCOL *This,
                                           EFI_IP4_COMPLETION_TOKEN *Token);
typedef EFI_STATUS(EFIAPI *EFI_IP4_POLL)(EFI_IP4_PROTOCOL *This);

struct EFI_IP4_PROTOCOL {
  EFI_IP4_GET_MODE_DATA GetModeData;
  EFI_IP4_CONFIGURE Configure;
  EFI_IP4_GROUPS Groups;
  EFI_IP4_ROUTES Routes;
  EFI_IP4_TRANSMIT Transmit;
  EFI_IP4_RECEIVE Receive;
  EFI_IP4_CANCEL Cancel;
  EFI_IP4_POLL Poll;
};

// --- IPv4 configuration (older protocol) ---------------------------------------------------------

struct EFI_IP4_IPCONFIG_DATA {
  EFI_IPv4_ADDRESS StationAddress;
  EFI_IPv4_ADDRESS SubnetMask;
  UINT32 RouteTableSize;
  EFI_IP4_ROUTE_TABLE *RouteTable;
};
// Twelve bytes precede the pointer, which lands at 16 with 64-bit pointers and at 12 with 32-bit
// ones.
static_assert(sizeof(EFI_IP4_IPCONFIG_DATA) == EFI_WIDTH(24, 16));

struct EFI_IP4_CONFIG_PROTOCOL;

// Start returns while the policy may still be running. DoneEvent reports its completion, after
// which GetData can deliver the result; ReconfigEvent reports that the configuration has to be
// started again.
typedef EFI_STATUS(EFIAPI *EFI_IP4_CONFIG_START)(EFI_IP4_CONFIG_PROTOCOL *This,
                                                 EFI_EVENT DoneEvent, EFI_EVENT ReconfigEvent);
typedef EFI_STATUS(EFIAPI *EFI_IP4_CONFIG_STOP)(EFI_IP4_CONFIG_PROTOCOL *This);
// IpConfigDataSize is in and out: a buffer that is too small yields EFI_BUFFER_TOO_SMALL and the
// required size, so callers usually call twice.
typedef EFI_STATUS(EFIAPI *EFI_IP4_CONFIG_GET_DATA)(EFI_IP4_CONFIG_PROTOCOL *This,
                                                    UINTN *IpConfigDataSize,
                                                    EFI_IP4_IPCONFIG_DATA *IpConfigData);

struct EFI_IP4_CONFIG_PROTOCOL {
  EFI_IP4_CONFIG_START Start;
  EFI_IP4_CONFIG_STOP Stop;
  EFI_IP4_CONFIG_GET_DATA GetData;
};

// --- IPv4 configuration 2 ------------------------------------------------------------------------

enum EFI_IP4_CONFIG2_DATA_TYPE {
  // The chosen value decides what Data points to in SetData and GetData. Gateway and DnsServer
  // take plain arrays of four-byte addresses, so a DataSize of 8 means two servers. Interface
  // information can be read but not set.
  Ip4Config2DataTypeInterfaceInfo,
  Ip4Config2DataTypePolicy,
  Ip4Config2DataTypeManualAddress,
  Ip4Config2DataTypeGateway,
  Ip4Config2DataTypeDnsServer,
  Ip4Config2DataTypeMaximum
};

inline constexpr UINTN EFI_IP4_CONFIG2_INTERFACE_INFO_NAME_SIZE = 32;

struct EFI_IP4_CONFIG2_INTERFACE_INFO {
  // The name fills 64 bytes, IfType sits at 64, and padding moves HwAddressSize to 68. The 32-byte
  // HwAddress then runs from 72 to 104, as asserted below.
  CHAR16 Name[EFI_IP4_CONFIG2_INTERFACE_INFO_NAME_SIZE];
  UINT8 IfType;
  UINT32 HwAddressSize;
  EFI_MAC_ADDRESS HwAddress;
  EFI_IPv4_ADDRESS StationAddress;
  EFI_IPv4_ADDRESS SubnetMask;
  UINT32 RouteTableSize;
  EFI_IP4_ROUTE_TABLE *RouteTable;
};
static_assert(EFI_OFFSET(EFI_IP4_CONFIG2_INTERFACE_INFO, HwAddressSize) == 68);
static_assert(EFI_OFFSET(EFI_IP4_CONFIG2_INTERFACE_INFO, StationAddress) == 104);

// Manual address, gateway and DNS data can be set under the static policy; under DHCP SetData
// refuses them, so switch policy first.
enum EFI_IP4_CONFIG2_POLICY {
  Ip4Config2PolicyStatic,
  Ip4Config2PolicyDhcp,
  Ip4Config2PolicyMax
};

struct EFI_IP4_CONFIG2_MANUAL_ADDRESS {
  EFI_IPv4_ADDRESS Address;
  EFI_IPv4_ADDRESS SubnetMask;
};

struct EFI_IP4_CONFIG2_PROTOCOL;

// EFI_NOT_READY is not a failure here: the change has begun and finishes later. Register an event
// for the data type beforehand to learn when it is done, then confirm with GetData.
typedef EFI_STATUS(EFIAPI *EFI_IP4_CONFIG2_SET_DATA)(EFI_IP4_CONFIG2_PROTOCOL *This,
                                                     EFI_IP4_CONFIG2_DATA_TYPE DataType,
                                                     UINTN DataSize, const VOID *Data);
typedef EFI_STATUS(EFIAPI *EFI_IP4_CONFIG2_GET_DATA)(EFI_IP4_CONFIG2_PROTOCOL *This,
                                                     EFI_IP4_CONFIG2_DATA_TYPE DataType,
                                                     UINTN *DataSize, VOID *Data);
typedef EFI_STATUS(EFIAPI *EFI_IP4_CONFIG2_REGISTER_NOTIFY)(EFI_IP4_CONFIG2_PROTOCOL *This,
                                                            EFI_IP4_CONFIG2_DATA_TYPE DataType,
                                                            EFI_EVENT Event);
// Unregister before closing the event, using the same data type it was registered with.
typedef EFI_STATUS(EFIAPI *EFI_IP4_CONFIG2_UNREGISTER_NOTIFY)(EFI_IP4_CONFIG2_PROTOCOL *This,
                                                              EFI_IP4_CONFIG2_DATA_TYPE DataType,
                                                              EFI_EVENT Event);

struct EFI_IP4_CONFIG2_PROTOCOL {
  EFI_IP4_CONFIG2_SET_DATA SetData;
  EFI_IP4_CONFIG2_GET_DATA GetData;
  EFI_IP4_CONFIG2_REGISTER_NOTIFY RegisterDataNotify;
  EFI_IP4_CONFIG2_UNREGISTER_NOTIFY UnregisterDataNotify;
};

// --- IPv6 --------------------------------------------------------------------------------------

struct EFI_IP6_CONFIG_DATA {
  UINT8 DefaultProtocol;
  BOOLEAN AcceptAnyProtocol;
  BOOLEAN AcceptIcmpErrors;
  BOOLEAN AcceptPromiscuous;
  EFI_IPv6_ADDRESS DestinationAddress;
  // The unspecified address :: leaves the choice of source address to the driver.
  EFI_IPv6_ADDRESS StationAddress;
  UINT8 TrafficClass;
  UINT8 HopLimit;
  UINT32 FlowLabel;
  UINT32 ReceiveTimeout;
  UINT32 TransmitTimeout;
};
// Four one-byte fields and one 16-byte address give 20. The second address ends at 36, two more
// bytes reach 38, and padding puts FlowLabel at 40.
static_assert(EFI_OFFSET(EFI_IP6_CONFIG_DATA, StationAddress) == 20);
static_assert(EFI_OFFSET(EFI_IP6_CONFIG_DATA, FlowLabel) == 40);
static_assert(sizeof(EFI_IP6_CONFIG_DATA) == 52);

// Byte-aligned fields leave no tail padding, so entries in an array lie 17 bytes apart.
// PrefixLength counts bits, from 0 to 128.
struct EFI_IP6_ADDRESS_INFO {
  EFI_IPv6_ADDRESS Address;
  UINT8 PrefixLength;
};
static_assert(sizeof(EFI_IP6_ADDRESS_INFO) == 17);

// Gateway comes first here, whereas the IPv4 record puts it last and Routes takes the destination
// first. Both fields have the same type, so swapping them in an initializer compiles without
// complaint.
struct EFI_IP6_ROUTE_TABLE {
  EFI_IPv6_ADDRESS Gateway;
  EFI_IPv6_ADDRESS Destination;
  UINT8 PrefixLength;
};
static_assert(sizeof(EFI_IP6_ROUTE_TABLE) == 33);

// In the incomplete state the link address has not been resolved yet, so LinkAddress in the cache
// entry is not usable.
enum EFI_IP6_NEIGHBOR_STATE {
  EfiNeighborInComplete,
  EfiNeighborReachable,
  EfiNeighborStale,
  EfiNeighborDelay,
  EfiNeighborProbe
};

struct EFI_IP6_NEIGHBOR_CACHE {
  EFI_IPv6_ADDRESS Neighbor;
  EFI_MAC_ADDRESS LinkAddress;
  EFI_IP6_NEIGHBOR_STATE State;
};

struct EFI_IP6_ICMP_TYPE {
  UINT8 Type;
  UINT8 Code;
};

// The lists are allocated for the caller, who must free the non-NULL ones; a list whose count is
// zero has a NULL pointer.
struct EFI_IP6_MODE_DATA {
  BOOLEAN IsStarted;
  UINT32 MaxPacketSize;
  EFI_IP6_CONFIG_DATA ConfigData;
  BOOLEAN IsConfigured;
  UINT32 AddressCount;
  EFI_IP6_ADDRESS_INFO *AddressList;
  UINT32 GroupCount;
  EFI_IPv6_ADDRESS *GroupTable;
  UINT32 RouteCount;
  EFI_IP6_ROUTE_TABLE *RouteTable;
  UINT32 NeighborCount;
  EFI_IP6_NEIGHBOR_CACHE *NeighborCache;
  UINT32 PrefixCount;
  EFI_IP6_ADDRESS_INFO *PrefixTable;
  UINT32 IcmpTypeCount;
  EFI_IP6_ICMP_TYPE *IcmpTypeList;
};

#pragma pack(push, 1)
// Traffic class and flow label straddle byte boundaries, hence the split fields. Version 6,
// traffic class 0xB8 and flow label 0x12345 appear as bytes 6B 81 23 45: TrafficClassH is 0xB,
// TrafficClassL 8, FlowLabelH 1, and FlowLabelL holds 0x2345 in network order.
struct EFI_IP6_HEADER {
  UINT8 TrafficClassH : 4;
  UINT8 Version : 4;
  UINT8 FlowLabelH : 4;
  UINT8 TrafficClassL : 4;
  UINT16 FlowLabelL;
  UINT16 PayloadLength;
  UINT8 NextHeader;
  UINT8 HopLimit;
  EFI_IPv6_ADDRESS SourceAddress;
  EFI_IPv6_ADDRESS DestinationAddress;
};
#pragma pack(pop)
static_assert(sizeof(EFI_IP6_HEADER) == 40);
static_assert(EFI_OFFSET(EFI_IP6_HEADER, NextHeader) == 6);

struct EFI_IP6_FRAGMENT_DATA {
  UINT32 FragmentLength;
  VOID *FragmentBuffer;
};

// Follows the same lending rule as the IPv4 record, but has no separate options pair.
struct EFI_IP6_RECEIVE_DATA {
  EFI_TIME TimeStamp;
  EFI_EVENT RecycleSignal;
  UINT32 HeaderLength;
  EFI_IP6_HEADER *Header;
  UINT32 DataLength;
  UINT32 FragmentCount;
  EFI_IP6_FRAGMENT_DATA FragmentTable[1];
};

struct EFI_IP6_OVERRIDE_DATA {
  UINT8 Protocol;
  UINT8 HopLimit;
  UINT32 FlowLabel;
};

struct EFI_IP6_TRANSMIT_DATA {
  EFI_IPv6_ADDRESS DestinationAddress;
  EFI_IP6_OVERRIDE_DATA *OverrideData;
  UINT32 ExtHdrsLength;
  VOID *ExtHdrs;
  // Names the type of the first header in ExtHdrs, since an extension header identifies its
  // successor and not itself.
  UINT8 ExtHdrsType;
  UINT32 DataLength;
  UINT32 FragmentCount;
  EFI_IP6_FRAGMENT_DATA FragmentTable[1];
};
// ExtHdrsType at offset 40 is padded so that DataLength starts at 44; FragmentCount ends at 52,
// and the table starts at 56. One 16-byte entry completes the 72 bytes with 64-bit pointers.
static_assert(sizeof(EFI_IP6_TRANSMIT_DATA) == EFI_WIDTH(72, 48));

struct EFI_IP6_COMPLETION_TOKEN {
  EFI_EVENT Event;
  EFI_STATUS Status;
  union {
    EFI_IP6_RECEIVE_DATA *RxData;
    EFI_IP6_TRANSMIT_DATA *TxData;
  } Packet;
};
static_assert(sizeof(EFI_IP6_COMPLETION_TOKEN) == EFI_WIDTH(24, 12));

struct EFI_IP6_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_IP6_GET_MODE_DATA)(EFI_IP6_PROTOCOL *This,
                                                  EFI_IP6_MODE_DATA *Ip6ModeData,
                                                  EFI_MANAGED_NETWORK_CONFIG_DATA *MnpConfigData,
                                                  EFI_SIMPLE_NETWORK_MODE *SnpModeData);
typedef EFI_STATUS(EFIAPI *EFI_IP6_CONFIGURE)(EFI_IP6_PROTOCOL *This,
                                              EFI_IP6_CONFIG_DATA *Ip6ConfigData);
typedef EFI_STATUS(EFIAPI *EFI_IP6_GROUPS)(EFI_IP6_PROTOCOL *This, BOOLEAN JoinFlag,
                                           EFI_IPv6_ADDRESS *GroupAddress);
typedef EFI_STATUS(EFIAPI *EFI_IP6_ROUTES)(EFI_IP6_PROTOCOL *This, BOOLEAN DeleteRoute,
                                           EFI_IPv6_ADDRESS *Destination, UINT8 PrefixLength,
                                           EFI_IPv6_ADDRESS *GatewayAddress);
// Timeout counts units of 100 ns, so 10000000 keeps the entry for one second and zero makes it
// permanent. With Override FALSE, adding an entry that already exists is refused instead of
// replacing its link address.
typedef EFI_STATUS(EFIAPI *EFI_IP6_NEIGHBORS)(EFI_IP6_PROTOCOL *This, BOOLEAN DeleteFlag,
                                              EFI_IPv6_ADDRESS *TargetIp6Address,
                                              EFI_MAC_ADDRESS *TargetLinkAddress,
                                              UINT32 Timeout, BOOLEAN Override);
typedef EFI_STATUS(EFIAPI *EFI_IP6_TRANSMIT)(EFI_IP6_PROTOCOL *This,
                                             EFI_IP6_COMPLETION_TOKEN *Token);
typedef EFI_STATUS(EFIAPI *EFI_IP6_RECEIVE)(EFI_IP6_PROTOCOL *This,
                                            EFI_IP6_COMPLETION_TOKEN *Token);
typedef EFI_STATUS(EFIAPI *EFI_IP6_CANCEL)(EFI_IP6_PROTOCOL *This,
                                           EFI_IP6_COMPLETION_TOKEN *Token);
typedef EFI_STATUS(EFIAPI *EFI_IP6_POLL)(EFI_IP6_PROTOCOL *This);

struct EFI_IP6_PROTOCOL {
  EFI_IP6_GET_MODE_DATA GetModeData;
  EFI_IP6_CONFIGURE Configure;
  EFI_IP6_GROUPS Groups;
  EFI_IP6_ROUTES Routes;
  EFI_IP6_NEIGHBORS Neighbors;
  EFI_IP6_TRANSMIT Transmit;
  EFI_IP6_RECEIVE Receive;
  EFI_IP6_CANCEL Cancel;
  EFI_IP6_POLL Poll;
};

// --- IPv6 configuration ---------------------------------------------------------------------------

enum EFI_IP6_CONFIG_DATA_TYPE {
  // Numbering differs from the IPv4 list: the policy is 2 here but 1 there, so the constants are
  // not interchangeable. Manual addresses are passed as an array of 18-byte records, so a DataSize
  // of 36 means two addresses.
  Ip6ConfigDataTypeInterfaceInfo,
  Ip6ConfigDataTypeAltInterfaceId,
  Ip6ConfigDataTypePolicy,
  Ip6ConfigDataTypeDupAddrDetectTransmits,
  Ip6ConfigDataTypeManualAddress,
  Ip6ConfigDataTypeGateway,
  Ip6ConfigDataTypeDnsServer,
  Ip6ConfigDataTypeMaximum
};

struct EFI_IP6_CONFIG_INTERFACE_INFO {
  CHAR16 Name[32];
  UINT8 IfType;
  UINT32 HwAddressSize;
  EFI_MAC_ADDRESS HwAddress;
  UINT32 AddressInfoCount;
  EFI_IP6_ADDRESS_INFO *AddressInfo;
  UINT32 RouteCount;
  EFI_IP6_ROUTE_TABLE *RouteTable;
};
static_assert(EFI_OFFSET(EFI_IP6_CONFIG_INTERFACE_INFO, AddressInfoCount) == 104);

// Supplies the low 64 bits of an address; a 64-bit prefix supplies the rest.
struct EFI_IP6_CONFIG_INTERFACE_ID {
  UINT8 Id[8];
};

enum EFI_IP6_CONFIG_POLICY {
  Ip6ConfigPolicyManual,
  Ip6ConfigPolicyAutomatic
};

struct EFI_IP6_CONFIG_DUP_ADDR_DETECT_TRANSMITS {
  // Number of probes sent to check that an address is unused; zero turns the check off.
  UINT32 DupAddrDetectTransmits;
};

struct EFI_IP6_CONFIG_MANUAL_ADDRESS {
  EFI_IPv6_ADDRESS Address;
  BOOLEAN IsAnycast;
  UINT8 PrefixLength;
};

struct EFI_IP6_CONFIG_PROTOCOL;

// Setting manual addresses can return EFI_NOT_READY, because duplicate address detection has to
// finish first. Wait for the registered event, then use GetData to see which addresses were
// accepted.
typedef EFI_STATUS(EFIAPI *EFI_IP6_CONFIG_SET_DATA)(EFI_IP6_CONFIG_PROTOCOL *This,
                                                    EFI_IP6_CONFIG_DATA_TYPE DataType,
                                                    UINTN DataSize, const VOID *Data);
typedef EFI_STATUS(EFIAPI *EFI_IP6_CONFIG_GET_DATA)(EFI_IP6_CONFIG_PROTOCOL *This,
                                                    EFI_IP6_CONFIG_DATA_TYPE DataType,
                                                    UINTN *DataSize, VOID *Data);
// The event is signalled when data of the given type changes, so register before calling SetData
// or a fast change may go unnoticed.
typedef EFI_STATUS(EFIAPI *EFI_IP6_CONFIG_REGISTER_NOTIFY)(EFI_IP6_CONFIG_PROTOCOL *This,
                                                           EFI_IP6_CONFIG_DATA_TYPE DataType,
                                                           EFI_EVENT Event);
typedef EFI_STATUS(EFIAPI *EFI_IP6_CONFIG_UNREGISTER_NOTIFY)(EFI_IP6_CONFIG_PROTOCOL *This,
                                                             EFI_IP6_CONFIG_DATA_TYPE DataType,
                                                             EFI_EVENT Event);

struct EFI_IP6_CONFIG_PROTOCOL {
  EFI_IP6_CONFIG_SET_DATA SetData;
  EFI_IP6_CONFIG_GET_DATA GetData;
  EFI_IP6_CONFIG_REGISTER_NOTIFY RegisterDataNotify;
  EFI_IP6_CONFIG_UNREGISTER_NOTIFY UnregisterDataNotify;
};
