#pragma once
// The network1 group: ping, ifconfig and the address helpers they share.

#include "support/command_group.h"
#include "uefi/network.h"
#include "utility/list.h"

extern const CommandGroup Network1Group;

// --- Commands ----------------------------------------------------------------------------

// Sends ICMP echo requests to one IPv4 or IPv6 host and shows the replies.
[[nodiscard]] UINT32 CommandPing(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
// Lists, sets and clears the IPv4 settings of the network interfaces.
[[nodiscard]] UINT32 CommandIfConfig(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// --- Address tests (IPv4 values in host order: bits 24-31 hold the first byte) --------------

// 1 (A) to 5 (E).
UINTN Ip4AddressClass(UINT32 Address);
// The default mask of class 1 to 3; 0 for anything else.
UINT32 Ip4ClassMask(UINTN Class);
// A unicast host address of its subnet (a NetMask of 0 means the class's).
BOOLEAN Ip4UnicastCheck(UINT32 Address, UINT32 NetMask);
BOOLEAN Ip4AllZero(const UINT8 *Address);
// 169.254.x.y with x neither 0 nor 255.
BOOLEAN Ip4LinkLocalTest(const UINT8 *Address);
BOOLEAN Ip6AllZero(const UINT8 *Address);
// fe80::/64.
BOOLEAN Ip6LinkLocalTest(const UINT8 *Address);
// The four bytes as a host-order value.
UINT32 Ip4HostOrder(const UINT8 *Address);

// --- Text to address ----------------------------------------------------------------------

// Four decimal parts below 256 separated by three dots; a part may be empty
// (0) or start with blanks and zeros, and holds nothing but digits after them.
[[nodiscard]] EFI_STATUS Ip4FromAscii(const CHAR8 *Text, UINT8 *Address);
// The standard text forms: eight groups of one to four hex digits, one "::"
// for a run of zero groups, an IPv4 dotted tail for the last two groups.
[[nodiscard]] EFI_STATUS Ip6FromAscii(const CHAR8 *Text, UINT8 *Address);
// The same for UCS-2 text; a character beyond ASCII makes the text invalid.
[[nodiscard]] EFI_STATUS Ip4FromText(const CHAR16 *Text, UINT8 *Address);
[[nodiscard]] EFI_STATUS Ip6FromText(const CHAR16 *Text, UINT8 *Address);

// --- Checksums ------------------------------------------------------------------------------

// The one's-complement sum of 16-bit words in the processor's byte order
// (a last odd byte counts as its value), folded to 16 bits.
UINT16 OnesSumBlock(const VOID *Buffer, UINT32 Length);
UINT16 OnesSumJoin(UINT16 A, UINT16 B);

// --- Protocol children ----------------------------------------------------------------------

[[nodiscard]] EFI_STATUS ServiceChildMake(EFI_HANDLE Controller, EFI_HANDLE AgentHandle,
                                          const EFI_GUID *ServiceBindingGuid, EFI_HANDLE *ChildHandle);
[[nodiscard]] EFI_STATUS ServiceChildDrop(EFI_HANDLE Controller, EFI_HANDLE AgentHandle,
                                          const EFI_GUID *ServiceBindingGuid, EFI_HANDLE ChildHandle);

// --- ifconfig's interface list and settings (ifconfig_nic.cpp) --------------------------------

struct NicHwAddress {
  UINT16 Type;
  UINT8 Length;
  UINT8 Bytes[32];
};

// The per-interface IPv4 settings record of "EfiNicIp4ConfigVariable", in the
// image's own layout (72 + 12 routes bytes on x64, 60 + 12 on IA32).
struct NicIp4Settings {
  NicHwAddress NicAddress;
  UINT32 Source;  // 0 DHCP, 1 static
  BOOLEAN Permanent;
  EFI_IP4_IPCONFIG_DATA Ip4Info;
};
static_assert(EFI_OFFSET(NicIp4Settings, Source) == 36);
static_assert(EFI_OFFSET(NicIp4Settings, Ip4Info) == EFI_WIDTH(48, 44));
static_assert(sizeof(NicIp4Settings) == EFI_WIDTH(72, 60));

inline constexpr UINTN NicIp4RouteCapacity = 16;
// The window read and written: the record and room for 16 routes.
inline constexpr UINTN NicIp4Window = sizeof(NicIp4Settings) + NicIp4RouteCapacity * sizeof(EFI_IP4_ROUTE_TABLE);
static_assert(NicIp4Window == EFI_WIDTH(264, 252));

inline UINTN NicIp4SettingsSize(UINTN RouteCount) {
  return sizeof(NicIp4Settings) + RouteCount * sizeof(EFI_IP4_ROUTE_TABLE);
}

struct IfConfigNic {
  ListLink Link;
  EFI_HANDLE Handle;
  NicHwAddress Address;
  CHAR16 Name[64];
  BOOLEAN MediaPresentSupported;
  BOOLEAN MediaPresent;
  NicIp4Settings *Settings;  // NULL when none could be read
};

// Builds the list of interfaces in service-binding handle order. EFI_NOT_FOUND
// without config routing or without interfaces; EFI_OUT_OF_RESOURCES leaves
// the records already made in the list.
[[nodiscard]] EFI_STATUS IfConfigNicListBuild(ListLink *List);
VOID IfConfigNicListFree(ListLink *List);
// Writes the settings (NULL: a window of zeros). A shell status: 0, 9
// (resources), 14 (the block could not be turned into a string) or 15
// (routing refused it).
[[nodiscard]] UINT32 IfConfigNicConfigWrite(const IfConfigNic *Nic, const NicIp4Settings *Settings);
// The request string's pieces, exposed for tests.
CHAR16 *IfConfigHeaderMake(const EFI_GUID *Guid, const CHAR16 *Name, EFI_HANDLE DriverHandle);
UINTN IfConfigRangeAppend(CHAR16 *End, UINTN Offset, UINTN Width);
CHAR16 *IfConfigValuesLowerCase(CHAR16 *String);
