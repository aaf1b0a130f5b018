/*
 * Describes the table through which firmware offers services that stay callable after boot
 * services end. A caller takes the table pointer, then calls through its members, which have no
 * This argument because there is one table for the system. Several calls share a pattern in which
 * a size is passed in by pointer and comes back as the size used or needed. An operating system
 * that wants virtual addresses calls SetVirtualAddressMap once, after boot services have ended,
 * and later calls go through the new mapping.
 */
#pragma once
// Runtime services table: time, variables, virtual memory, reset and capsules.

#include "uefi/base.h"
#include "uefi/boot_services.h"

// --- Variables --------------------------------------------------------------------------

inline constexpr UINT32 EFI_VARIABLE_NON_VOLATILE = 0x00000001;
inline constexpr UINT32 EFI_VARIABLE_BOOTSERVICE_ACCESS = 0x00000002;
// Runtime access requires boot-service access as well, so a persistent variable visible to the
// operating system uses 1 | 2 | 4 = 7.
inline constexpr UINT32 EFI_VARIABLE_RUNTIME_ACCESS = 0x00000004;
inline constexpr UINT32 EFI_VARIABLE_HARDWARE_ERROR_RECORD = 0x00000008;
inline constexpr UINT32 EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS = 0x00000010;
inline constexpr UINT32 EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS = 0x00000020;
// Modifies a single SetVariable call and is not kept as a property of the variable.
inline constexpr UINT32 EFI_VARIABLE_APPEND_WRITE = 0x00000040;
inline constexpr UINT32 EFI_VARIABLE_ENHANCED_AUTHENTICATED_ACCESS = 0x00000080;

// --- Reset ------------------------------------------------------------------------------

enum EFI_RESET_TYPE {
  EfiResetCold,
  EfiResetWarm,
  EfiResetShutdown,
  EfiResetPlatformSpecific
};

// --- Capsules ---------------------------------------------------------------------------

struct EFI_CAPSULE_HEADER {
  // The payload starts HeaderSize bytes in, which may be more than these 28, and CapsuleImageSize
  // counts the header too: 4124 with a 28-byte header leaves 4096 bytes.
  EFI_GUID CapsuleGuid;
  UINT32 HeaderSize;
  UINT32 Flags;
  UINT32 CapsuleImageSize;
};
static_assert(sizeof(EFI_CAPSULE_HEADER) == 28);

inline constexpr UINT32 CAPSULE_FLAGS_PERSIST_ACROSS_RESET = 0x00010000;
// This flag and the reset flag below are valid only together with
// CAPSULE_FLAGS_PERSIST_ACROSS_RESET.
inline constexpr UINT32 CAPSULE_FLAGS_POPULATE_SYSTEM_TABLE = 0x00020000;
inline constexpr UINT32 CAPSULE_FLAGS_INITIATE_RESET = 0x00040000;

// --- Member function types --------------------------------------------------------------

typedef EFI_STATUS(EFIAPI *EFI_GET_TIME)(EFI_TIME *Time, EFI_TIME_CAPABILITIES *Capabilities);
typedef EFI_STATUS(EFIAPI *EFI_SET_TIME)(const EFI_TIME *Time);
typedef EFI_STATUS(EFIAPI *EFI_GET_WAKEUP_TIME)(BOOLEAN *Enabled, BOOLEAN *Pending,
                                                EFI_TIME *Time);
typedef EFI_STATUS(EFIAPI *EFI_SET_WAKEUP_TIME)(BOOLEAN Enable, const EFI_TIME *Time);

// DescriptorSize is the stride between entries and may exceed sizeof(EFI_MEMORY_DESCRIPTOR), so
// step by it: 4800 bytes at stride 48 are 100 entries.
typedef EFI_STATUS(EFIAPI *EFI_SET_VIRTUAL_ADDRESS_MAP)(UINTN MemoryMapSize,
                                                        UINTN DescriptorSize,
                                                        UINT32 DescriptorVersion,
                                                        EFI_MEMORY_DESCRIPTOR *VirtualMap);
// Usable only while SetVirtualAddressMap is notifying drivers. Address points to the pointer,
// which is rewritten in place; EFI_OPTIONAL_PTR lets that pointer be null.
typedef EFI_STATUS(EFIAPI *EFI_CONVERT_POINTER)(UINTN DebugDisposition, VOID **Address);
inline constexpr UINTN EFI_OPTIONAL_PTR = 0x00000001;

// DataSize enters as the capacity in bytes. When it is too small, the call fails and DataSize
// holds the size needed, so callers often call twice.
typedef EFI_STATUS(EFIAPI *EFI_GET_VARIABLE)(const CHAR16 *VariableName,
                                             const EFI_GUID *VendorGuid, UINT32 *Attributes,
                                             UINTN *DataSize, VOID *Data);
// Name and GUID are both input and output: start with an empty name, then pass back the previous
// pair unchanged to get the next one.
typedef EFI_STATUS(EFIAPI *EFI_GET_NEXT_VARIABLE_NAME)(UINTN *VariableNameSize,
                                                       CHAR16 *VariableName,
                                                       EFI_GUID *VendorGuid);
// A DataSize of 0 deletes the variable, unless the append attribute is set.
typedef EFI_STATUS(EFIAPI *EFI_SET_VARIABLE)(const CHAR16 *VariableName,
                                             const EFI_GUID *VendorGuid, UINT32 Attributes,
                                             UINTN DataSize, const VOID *Data);

// Yields the upper 32 bits of a 64-bit counter.
typedef EFI_STATUS(EFIAPI *EFI_GET_NEXT_HIGH_MONO_COUNT)(UINT32 *HighCount);
// Returns nothing because a successful reset does not come back to the caller.
typedef VOID(EFIAPI *EFI_RESET_SYSTEM)(EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus,
                                       UINTN DataSize, const VOID *ResetData);

// ScatterGatherList is a physical address, so the capsule data can be found without the caller's
// page tables.
typedef EFI_STATUS(EFIAPI *EFI_UPDATE_CAPSULE)(EFI_CAPSULE_HEADER **CapsuleHeaderArray,
                                               UINTN CapsuleCount,
                                               EFI_PHYSICAL_ADDRESS ScatterGatherList);
typedef EFI_STATUS(EFIAPI *EFI_QUERY_CAPSULE_CAPABILITIES)(EFI_CAPSULE_HEADER **CapsuleHeaderArray,
                                                           UINTN CapsuleCount,
                                                           UINT64 *MaximumCapsuleSize,
                                                           EFI_RESET_TYPE *ResetType);
typedef EFI_STATUS(EFIAPI *EFI_QUERY_VARIABLE_INFO)(UINT32 Attributes,
                                                    UINT64 *MaximumVariableStorageSize,
                                                    UINT64 *RemainingVariableStorageSize,
                                                    UINT64 *MaximumVariableSize);

// --- The table ----------------------------------------------------------------------------

inline constexpr UINT64 EFI_RUNTIME_SERVICES_SIGNATURE = 0x56524553544e5552ull; // "RUNTSERV"

// Member order is the binary interface. Hdr takes 24 bytes on both pointer widths, and the 14
// pointers after it give 24 + 14 * 8 = 136 or 24 + 14 * 4 = 80.
struct EFI_RUNTIME_SERVICES {
  EFI_TABLE_HEADER Hdr;

  EFI_GET_TIME GetTime;
  EFI_SET_TIME SetTime;
  EFI_GET_WAKEUP_TIME GetWakeupTime;
  EFI_SET_WAKEUP_TIME SetWakeupTime;

  EFI_SET_VIRTUAL_ADDRESS_MAP SetVirtualAddressMap;
  EFI_CONVERT_POINTER ConvertPointer;

  EFI_GET_VARIABLE GetVariable;
  EFI_GET_NEXT_VARIABLE_NAME GetNextVariableName;
  EFI_SET_VARIABLE SetVariable;

  EFI_GET_NEXT_HIGH_MONO_COUNT GetNextHighMonotonicCount;
  EFI_RESET_SYSTEM ResetSystem;

  EFI_UPDATE_CAPSULE UpdateCapsule;
  EFI_QUERY_CAPSULE_CAPABILITIES QueryCapsuleCapabilities;

  EFI_QUERY_VARIABLE_INFO QueryVariableInfo;
};

static_assert(EFI_OFFSET(EFI_RUNTIME_SERVICES, GetTime) == 24);
static_assert(EFI_OFFSET(EFI_RUNTIME_SERVICES, GetVariable) == EFI_WIDTH(72, 48));
static_assert(EFI_OFFSET(EFI_RUNTIME_SERVICES, SetVariable) == EFI_WIDTH(88, 56));
static_assert(EFI_OFFSET(EFI_RUNTIME_SERVICES, ResetSystem) == EFI_WIDTH(104, 64));
static_assert(EFI_OFFSET(EFI_RUNTIME_SERVICES, QueryVariableInfo) == EFI_WIDTH(128, 76));
static_assert(sizeof(EFI_RUNTIME_SERVICES) == EFI_WIDTH(136, 80));
