/*
 * Describes the firmware's boot services as a struct of function pointers, so that a call through
 * the table reaches the slot the firmware filled in. The service typedefs carry EFIAPI, and the
 * table lists them in a fixed order behind the common header. Calls go from the program into the
 * firmware, and control comes back through EFI_EVENT_NOTIFY callbacks registered when an event is
 * created. An OS loader ends by calling GetMemoryMap and passing the resulting key to
 * ExitBootServices; once that succeeds, boot services must no longer be called. The closing
 * asserts pin slot offsets for both pointer widths.
 */
#pragma once
// Boot services table and the types of its members.

#include "uefi/base.h"

// Only pointers to this record appear below, so a forward declaration is enough.
struct EFI_DEVICE_PATH_PROTOCOL;

// --- Memory ------------------------------------------------------------------------

enum EFI_ALLOCATE_TYPE {
  AllocateAnyPages,
  // The mode decides how AllocatePages reads *Memory on entry: ignored for AllocateAnyPages, the
  // highest acceptable address here, and the exact start address for AllocateAddress.
  AllocateMaxAddress,
  AllocateAddress,
  MaxAllocateType
};

enum EFI_MEMORY_TYPE {
  // The values count up from 0 and appear as plain numbers in the memory map, so the order is
  // fixed: EfiConventionalMemory must come out as 7.
  EfiReservedMemoryType,
  EfiLoaderCode,
  EfiLoaderData,
  EfiBootServicesCode,
  EfiBootServicesData,
  // Runtime code and data must be preserved after ExitBootServices, whereas the boot services
  // ranges above become available to the OS.
  EfiRuntimeServicesCode,
  EfiRuntimeServicesData,
  EfiConventionalMemory,
  EfiUnusableMemory,
  EfiACPIReclaimMemory,
  EfiACPIMemoryNVS,
  EfiMemoryMappedIO,
  EfiMemoryMappedIOPortSpace,
  EfiPalCode,
  EfiPersistentMemory,
  EfiUnacceptedMemoryType,
  // Equals 16, one past the last defined type. Firmware maps may also hold vendor-specific types
  // far above it, so check the range before indexing an array by type.
  EfiMaxMemoryType
};

// Memory attribute bits of EFI_MEMORY_DESCRIPTOR.Attribute.
inline constexpr UINT64 EFI_MEMORY_UC = 0x0000000000000001ull;
// The cacheability bits say what a range supports, not how it is mapped at the moment, so several
// of them can be set at once.
inline constexpr UINT64 EFI_MEMORY_WC = 0x0000000000000002ull;
inline constexpr UINT64 EFI_MEMORY_WT = 0x0000000000000004ull;
inline constexpr UINT64 EFI_MEMORY_WB = 0x0000000000000008ull;
inline constexpr UINT64 EFI_MEMORY_UCE = 0x0000000000000010ull;
inline constexpr UINT64 EFI_MEMORY_WP = 0x0000000000001000ull;
inline constexpr UINT64 EFI_MEMORY_RP = 0x0000000000002000ull;
inline constexpr UINT64 EFI_MEMORY_XP = 0x0000000000004000ull;
inline constexpr UINT64 EFI_MEMORY_NV = 0x0000000000008000ull;
inline constexpr UINT64 EFI_MEMORY_MORE_RELIABLE = 0x0000000000010000ull;
inline constexpr UINT64 EFI_MEMORY_RO = 0x0000000000020000ull;
inline constexpr UINT64 EFI_MEMORY_SP = 0x0000000000040000ull;
inline constexpr UINT64 EFI_MEMORY_CPU_CRYPTO = 0x0000000000080000ull;
// Bit 63, so masks must be 64 bits wide. It marks ranges that runtime services still need, which
// the OS has to map before it switches them to virtual addresses.
inline constexpr UINT64 EFI_MEMORY_RUNTIME = 0x8000000000000000ull;

inline constexpr UINT32 EFI_MEMORY_DESCRIPTOR_VERSION = 1;
inline constexpr UINTN EFI_PAGE_SIZE = 4096;
// Must stay the base-2 logarithm of EFI_PAGE_SIZE (1 << 12 is 4096), because the conversion below
// uses both constants.
inline constexpr UINTN EFI_PAGE_SHIFT = 12;
// Rounds up: 4096 gives 1 page, 4097 gives 1 + 1 = 2, and 0 gives 0. Adding the remainder test
// after the shift avoids the overflow that size + 4095 would have near the top of the range.
constexpr UINTN EFI_SIZE_TO_PAGES(UINTN size) {
  return (size >> EFI_PAGE_SHIFT) + ((size & (EFI_PAGE_SIZE - 1)) ? 1 : 0);
}
// Works in 64 bits even on IA32, where a byte count from the memory map may not fit in UINTN. Page
// counts of 2^52 or more lose their upper bits.
constexpr UINT64 EFI_PAGES_TO_SIZE(UINT64 pages) { return pages << EFI_PAGE_SHIFT; }

// The firmware's descriptor size may be larger; step through a map by DescriptorSize.
struct EFI_MEMORY_DESCRIPTOR {
  // Four bytes of padding follow, since PhysicalStart needs 8-byte alignment. With a firmware
  // DescriptorSize of 48, ordinary pointer increments would advance by 40 and read the second
  // entry 8 bytes too early.
  UINT32 Type;
  EFI_PHYSICAL_ADDRESS PhysicalStart;
  EFI_VIRTUAL_ADDRESS VirtualStart;
  // Counted in 4096-byte pages, so the exclusive end of the range is PhysicalStart +
  // EFI_PAGES_TO_SIZE(NumberOfPages).
  UINT64 NumberOfPages;
  UINT64 Attribute;
};
static_assert(sizeof(EFI_MEMORY_DESCRIPTOR) == 40);
static_assert(EFI_OFFSET(EFI_MEMORY_DESCRIPTOR, PhysicalStart) == 8);
static_assert(EFI_OFFSET(EFI_MEMORY_DESCRIPTOR, NumberOfPages) == 24);
static_assert(EFI_OFFSET(EFI_MEMORY_DESCRIPTOR, Attribute) == 32);

// --- Events and timers ---------------------------------------------------------------

inline constexpr UINT32 EVT_TIMER = 0x80000000;
inline constexpr UINT32 EVT_RUNTIME = 0x40000000;
inline constexpr UINT32 EVT_NOTIFY_WAIT = 0x00000100;
inline constexpr UINT32 EVT_NOTIFY_SIGNAL = 0x00000200;
// Already contains EVT_NOTIFY_SIGNAL (0x200) plus a distinguishing 1, so it is a complete event
// type rather than a flag to test with a single bit mask.
inline constexpr UINT32 EVT_SIGNAL_EXIT_BOOT_SERVICES = 0x00000201;
// Includes EVT_RUNTIME (0x40000000) and EVT_NOTIFY_SIGNAL (0x200), because the callback runs after
// boot services have ended.
inline constexpr UINT32 EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE = 0x60000202;

enum EFI_TIMER_DELAY {
  TimerCancel,
  // Trigger times are in units of 100 ns, so one second is 10,000,000. A period of 0 fires on
  // every timer tick, while a relative time of 0 fires on the next one.
  TimerPeriodic,
  TimerRelative
};

// Group GUIDs go to CreateEventEx as EventGroup; signalling one member of a group signals the
// others too.
inline constexpr EFI_GUID EFI_EVENT_GROUP_EXIT_BOOT_SERVICES = {
    0x27abf055, 0xb1b8, 0x4c26, {0x80, 0x48, 0x74, 0x8f, 0x37, 0xba, 0xa2, 0xdf}};
inline constexpr EFI_GUID EFI_EVENT_GROUP_VIRTUAL_ADDRESS_CHANGE = {
    0x13fa7698, 0xc831, 0x49c7, {0x87, 0xea, 0x8f, 0x43, 0xfc, 0xc2, 0x51, 0x96}};
inline constexpr EFI_GUID EFI_EVENT_GROUP_MEMORY_MAP_CHANGE = {
    0x78bee926, 0x692f, 0x48fd, {0x9e, 0xdb, 0x01, 0x42, 0x2e, 0xf0, 0xd7, 0xab}};
inline constexpr EFI_GUID EFI_EVENT_GROUP_READY_TO_BOOT = {
    0x7ce88fb3, 0x4bd7, 0x4679, {0x87, 0xa8, 0xa8, 0xd8, 0xde, 0xe5, 0x0d, 0x2b}};

// --- Protocol handler services --------------------------------------------------------

enum EFI_INTERFACE_TYPE {
  EFI_NATIVE_INTERFACE
};

enum EFI_LOCATE_SEARCH_TYPE {
  // The search type decides which arguments count: AllHandles ignores both Protocol and SearchKey,
  // ByRegisterNotify takes the registration value as SearchKey, and ByProtocol uses Protocol.
  AllHandles,
  ByRegisterNotify,
  ByProtocol
};

inline constexpr UINT32 EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL = 0x00000001;
inline constexpr UINT32 EFI_OPEN_PROTOCOL_GET_PROTOCOL = 0x00000002;
// Only asks whether the protocol is present; no interface pointer is returned.
inline constexpr UINT32 EFI_OPEN_PROTOCOL_TEST_PROTOCOL = 0x00000004;
inline constexpr UINT32 EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER = 0x00000008;
inline constexpr UINT32 EFI_OPEN_PROTOCOL_BY_DRIVER = 0x00000010;
// May be combined with EFI_OPEN_PROTOCOL_BY_DRIVER, giving 0x30. An exclusive open makes the
// firmware try to disconnect drivers that hold the protocol, so it can stop a device that is in
// use.
inline constexpr UINT32 EFI_OPEN_PROTOCOL_EXCLUSIVE = 0x00000020;

struct EFI_OPEN_PROTOCOL_INFORMATION_ENTRY {
  EFI_HANDLE AgentHandle;
  EFI_HANDLE ControllerHandle;
  UINT32 Attributes;
  // Repeated opens with the same agent, controller and attributes raise this count instead of
  // adding another entry.
  UINT32 OpenCount;
};
static_assert(sizeof(EFI_OPEN_PROTOCOL_INFORMATION_ENTRY) == EFI_WIDTH(24, 16));
static_assert(EFI_OFFSET(EFI_OPEN_PROTOCOL_INFORMATION_ENTRY, Attributes) == EFI_WIDTH(16, 8));
static_assert(EFI_OFFSET(EFI_OPEN_PROTOCOL_INFORMATION_ENTRY, OpenCount) == EFI_WIDTH(20, 12));

// --- Member function types ------------------------------------------------------------

typedef VOID(EFIAPI *EFI_EVENT_NOTIFY)(EFI_EVENT Event, VOID *Context);

// Returns the previous level, which must be handed to RestoreTPL. Nested raises are undone in
// reverse order, and the new level may not be below the current one.
typedef EFI_TPL(EFIAPI *EFI_RAISE_TPL)(EFI_TPL NewTpl);
typedef VOID(EFIAPI *EFI_RESTORE_TPL)(EFI_TPL OldTpl);

// Pages is a count of 4096-byte units, not bytes. Memory is read and written, so initialise it
// unless the type is AllocateAnyPages.
typedef EFI_STATUS(EFIAPI *EFI_ALLOCATE_PAGES)(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType,
                                               UINTN Pages, EFI_PHYSICAL_ADDRESS *Memory);
typedef EFI_STATUS(EFIAPI *EFI_FREE_PAGES)(EFI_PHYSICAL_ADDRESS Memory, UINTN Pages);
// MemoryMapSize is in bytes and works both ways: a buffer that is too small yields
// EFI_BUFFER_TOO_SMALL and the size needed. Allocating that buffer can itself add map entries, so
// leave room for a few extra descriptors before the second call.
typedef EFI_STATUS(EFIAPI *EFI_GET_MEMORY_MAP)(UINTN *MemoryMapSize,
                                               EFI_MEMORY_DESCRIPTOR *MemoryMap, UINTN *MapKey,
                                               UINTN *DescriptorSize, UINT32 *DescriptorVersion);
typedef EFI_STATUS(EFIAPI *EFI_ALLOCATE_POOL)(EFI_MEMORY_TYPE PoolType, UINTN Size,
                                              VOID **Buffer);
typedef EFI_STATUS(EFIAPI *EFI_FREE_POOL)(VOID *Buffer);

typedef EFI_STATUS(EFIAPI *EFI_CREATE_EVENT)(UINT32 Type, EFI_TPL NotifyTpl,
                                             EFI_EVENT_NOTIFY NotifyFunction,
                                             VOID *NotifyContext, EFI_EVENT *Event);
typedef EFI_STATUS(EFIAPI *EFI_SET_TIMER)(EFI_EVENT Event, EFI_TIMER_DELAY Type,
                                          UINT64 TriggerTime);
// Blocks until one event is signalled and writes its position to Index. It may only be called at
// TPL_APPLICATION, so it does not work inside a notification callback.
typedef EFI_STATUS(EFIAPI *EFI_WAIT_FOR_EVENT)(UINTN NumberOfEvents, EFI_EVENT *Event,
                                               UINTN *Index);
typedef EFI_STATUS(EFIAPI *EFI_SIGNAL_EVENT)(EFI_EVENT Event);
typedef EFI_STATUS(EFIAPI *EFI_CLOSE_EVENT)(EFI_EVENT Event);
// The non-blocking counterpart of WaitForEvent; an unsignalled event gives EFI_NOT_READY, which
// has the error bit set although nothing failed.
typedef EFI_STATUS(EFIAPI *EFI_CHECK_EVENT)(EFI_EVENT Event);

// Handle is a pointer to a handle: if *Handle is NULL the firmware creates a new one and stores it
// there, otherwise the protocol is added to the existing handle.
typedef EFI_STATUS(EFIAPI *EFI_INSTALL_PROTOCOL_INTERFACE)(EFI_HANDLE *Handle,
                                                           const EFI_GUID *Protocol,
                                                           EFI_INTERFACE_TYPE InterfaceType,
                                                           VOID *Interface);
typedef EFI_STATUS(EFIAPI *EFI_REINSTALL_PROTOCOL_INTERFACE)(EFI_HANDLE Handle,
                                                             const EFI_GUID *Protocol,
                                                             VOID *OldInterface,
                                                             VOID *NewInterface);
typedef EFI_STATUS(EFIAPI *EFI_UNINSTALL_PROTOCOL_INTERFACE)(EFI_HANDLE Handle,
                                                             const EFI_GUID *Protocol,
                                                             VOID *Interface);
typedef EFI_STATUS(EFIAPI *EFI_HANDLE_PROTOCOL)(EFI_HANDLE Handle, const EFI_GUID *Protocol,
                                                VOID **Interface);
typedef EFI_STATUS(EFIAPI *EFI_REGISTER_PROTOCOL_NOTIFY)(const EFI_GUID *Protocol,
                                                         EFI_EVENT Event, VOID **Registration);
// BufferSize is in bytes, so three handles on x64 need 24. LocateHandleBuffer reports a count
// instead.
typedef EFI_STATUS(EFIAPI *EFI_LOCATE_HANDLE)(EFI_LOCATE_SEARCH_TYPE SearchType,
                                              const EFI_GUID *Protocol, VOID *SearchKey,
                                              UINTN *BufferSize, EFI_HANDLE *Buffer);
// DevicePath is advanced past the part that matched, leaving it at the remaining nodes. Pass a
// copy of the pointer if the start is still needed.
typedef EFI_STATUS(EFIAPI *EFI_LOCATE_DEVICE_PATH)(const EFI_GUID *Protocol,
                                                   EFI_DEVICE_PATH_PROTOCOL **DevicePath,
                                                   EFI_HANDLE *Device);
// Passing NULL as Table removes the entry for that GUID.
typedef EFI_STATUS(EFIAPI *EFI_INSTALL_CONFIGURATION_TABLE)(const EFI_GUID *Guid, VOID *Table);

// With a non-NULL SourceBuffer the image is taken from memory; otherwise DevicePath says where to
// load it from. Loading does not run it; that takes StartImage.
typedef EFI_STATUS(EFIAPI *EFI_IMAGE_LOAD)(BOOLEAN BootPolicy, EFI_HANDLE ParentImageHandle,
                                           const EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                           VOID *SourceBuffer, UINTN SourceSize,
                                           EFI_HANDLE *ImageHandle);
// ExitData, when returned, is pool memory that the caller releases with FreePool.
typedef EFI_STATUS(EFIAPI *EFI_IMAGE_START)(EFI_HANDLE ImageHandle, UINTN *ExitDataSize,
                                            CHAR16 **ExitData);
typedef EFI_STATUS(EFIAPI *EFI_EXIT)(EFI_HANDLE ImageHandle, EFI_STATUS ExitStatus,
                                     UINTN ExitDataSize, CHAR16 *ExitData);
typedef EFI_STATUS(EFIAPI *EFI_IMAGE_UNLOAD)(EFI_HANDLE ImageHandle);
// MapKey must belong to the current memory map. An allocation after GetMemoryMap makes it stale
// and gives EFI_INVALID_PARAMETER; fetch the map again and retry, without using other boot
// services than the memory ones in between.
typedef EFI_STATUS(EFIAPI *EFI_EXIT_BOOT_SERVICES)(EFI_HANDLE ImageHandle, UINTN MapKey);

typedef EFI_STATUS(EFIAPI *EFI_GET_NEXT_MONOTONIC_COUNT)(UINT64 *Count);
typedef EFI_STATUS(EFIAPI *EFI_STALL)(UINTN Microseconds);
// Timeout is in seconds, unlike the microseconds of Stall and the 100 ns units of SetTimer. Zero
// turns the watchdog off.
typedef EFI_STATUS(EFIAPI *EFI_SET_WATCHDOG_TIMER)(UINTN Timeout, UINT64 WatchdogCode,
                                                   UINTN DataSize, const CHAR16 *WatchdogData);

// DriverImageHandle is an optional list of handles ended by a NULL handle, not a pointer to a
// single one.
typedef EFI_STATUS(EFIAPI *EFI_CONNECT_CONTROLLER)(
    EFI_HANDLE ControllerHandle, EFI_HANDLE *DriverImageHandle,
    const EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath, BOOLEAN Recursive);
typedef EFI_STATUS(EFIAPI *EFI_DISCONNECT_CONTROLLER)(EFI_HANDLE ControllerHandle,
                                                      EFI_HANDLE DriverImageHandle,
                                                      EFI_HANDLE ChildHandle);

typedef EFI_STATUS(EFIAPI *EFI_OPEN_PROTOCOL)(EFI_HANDLE Handle, const EFI_GUID *Protocol,
                                              VOID **Interface, EFI_HANDLE AgentHandle,
                                              EFI_HANDLE ControllerHandle, UINT32 Attributes);
// Agent and controller must be the same as in the matching OpenProtocol call, since together they
// identify the open being closed.
typedef EFI_STATUS(EFIAPI *EFI_CLOSE_PROTOCOL)(EFI_HANDLE Handle, const EFI_GUID *Protocol,
                                               EFI_HANDLE AgentHandle,
                                               EFI_HANDLE ControllerHandle);
typedef EFI_STATUS(EFIAPI *EFI_OPEN_PROTOCOL_INFORMATION)(
    EFI_HANDLE Handle, const EFI_GUID *Protocol, EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **EntryBuffer,
    UINTN *EntryCount);

// The caller frees the returned array with FreePool but not the GUIDs it points to, which belong
// to the firmware.
typedef EFI_STATUS(EFIAPI *EFI_PROTOCOLS_PER_HANDLE)(EFI_HANDLE Handle,
                                                     EFI_GUID ***ProtocolBuffer,
                                                     UINTN *ProtocolBufferCount);
typedef EFI_STATUS(EFIAPI *EFI_LOCATE_HANDLE_BUFFER)(EFI_LOCATE_SEARCH_TYPE SearchType,
                                                     const EFI_GUID *Protocol, VOID *SearchKey,
                                                     UINTN *NoHandles, EFI_HANDLE **Buffer);
typedef EFI_STATUS(EFIAPI *EFI_LOCATE_PROTOCOL)(const EFI_GUID *Protocol, VOID *Registration,
                                                VOID **Interface);
// Variadic: pairs of (const EFI_GUID *, VOID *interface), ended by a NULL GUID pointer.
typedef EFI_STATUS(EFIAPI *EFI_INSTALL_MULTIPLE_PROTOCOL_INTERFACES)(EFI_HANDLE *Handle, ...);
// Takes the handle by value, whereas the install call takes its address. The argument list has the
// same GUID and interface pairs and needs the same NULL end marker.
typedef EFI_STATUS(EFIAPI *EFI_UNINSTALL_MULTIPLE_PROTOCOL_INTERFACES)(EFI_HANDLE Handle, ...);

typedef EFI_STATUS(EFIAPI *EFI_CALCULATE_CRC32)(const VOID *Data, UINTN DataSize,
                                                UINT32 *Crc32);
typedef VOID(EFIAPI *EFI_COPY_MEM)(VOID *Destination, const VOID *Source, UINTN Length);
// Size comes before Value, the reverse of memset. Swapped arguments still compile, because both
// are integers.
typedef VOID(EFIAPI *EFI_SET_MEM)(VOID *Buffer, UINTN Size, UINT8 Value);
typedef EFI_STATUS(EFIAPI *EFI_CREATE_EVENT_EX)(UINT32 Type, EFI_TPL NotifyTpl,
                                                EFI_EVENT_NOTIFY NotifyFunction,
                                                const VOID *NotifyContext,
                                                const EFI_GUID *EventGroup, EFI_EVENT *Event);

// --- The table --------------------------------------------------------------------------

inline constexpr UINT64 EFI_BOOT_SERVICES_SIGNATURE = 0x56524553544f4f42ull; // "BOOTSERV"

// The member order is the binary interface: adding, removing or moving a slot sends later calls to
// the wrong service.
struct EFI_BOOT_SERVICES {
  EFI_TABLE_HEADER Hdr;

  EFI_RAISE_TPL RaiseTPL;
  EFI_RESTORE_TPL RestoreTPL;

  EFI_ALLOCATE_PAGES AllocatePages;
  EFI_FREE_PAGES FreePages;
  EFI_GET_MEMORY_MAP GetMemoryMap;
  EFI_ALLOCATE_POOL AllocatePool;
  EFI_FREE_POOL FreePool;

  EFI_CREATE_EVENT CreateEvent;
  EFI_SET_TIMER SetTimer;
  EFI_WAIT_FOR_EVENT WaitForEvent;
  EFI_SIGNAL_EVENT SignalEvent;
  EFI_CLOSE_EVENT CloseEvent;
  EFI_CHECK_EVENT CheckEvent;

  EFI_INSTALL_PROTOCOL_INTERFACE InstallProtocolInterface;
  EFI_REINSTALL_PROTOCOL_INTERFACE ReinstallProtocolInterface;
  EFI_UNINSTALL_PROTOCOL_INTERFACE UninstallProtocolInterface;
  EFI_HANDLE_PROTOCOL HandleProtocol;
  // Holds a slot that must not be called; without it RegisterProtocolNotify and all later members
  // would move up by one pointer.
  VOID *Reserved;
  EFI_REGISTER_PROTOCOL_NOTIFY RegisterProtocolNotify;
  EFI_LOCATE_HANDLE LocateHandle;
  EFI_LOCATE_DEVICE_PATH LocateDevicePath;
  EFI_INSTALL_CONFIGURATION_TABLE InstallConfigurationTable;

  EFI_IMAGE_LOAD LoadImage;
  EFI_IMAGE_START StartImage;
  EFI_EXIT Exit;
  EFI_IMAGE_UNLOAD UnloadImage;
  EFI_EXIT_BOOT_SERVICES ExitBootServices;

  EFI_GET_NEXT_MONOTONIC_COUNT GetNextMonotonicCount;
  EFI_STALL Stall;
  EFI_SET_WATCHDOG_TIMER SetWatchdogTimer;

  EFI_CONNECT_CONTROLLER ConnectController;
  EFI_DISCONNECT_CONTROLLER DisconnectController;

  EFI_OPEN_PROTOCOL OpenProtocol;
  EFI_CLOSE_PROTOCOL CloseProtocol;
  EFI_OPEN_PROTOCOL_INFORMATION OpenProtocolInformation;

  EFI_PROTOCOLS_PER_HANDLE ProtocolsPerHandle;
  EFI_LOCATE_HANDLE_BUFFER LocateHandleBuffer;
  EFI_LOCATE_PROTOCOL LocateProtocol;
  EFI_INSTALL_MULTIPLE_PROTOCOL_INTERFACES InstallMultipleProtocolInterfaces;
  EFI_UNINSTALL_MULTIPLE_PROTOCOL_INTERFACES UninstallMultipleProtocolInterfaces;

  EFI_CALCULATE_CRC32 CalculateCrc32;

  EFI_COPY_MEM CopyMem;
  EFI_SET_MEM SetMem;
  EFI_CREATE_EVENT_EX CreateEventEx;
};

// The same for both widths, since the header holds only fixed-width fields.
static_assert(EFI_OFFSET(EFI_BOOT_SERVICES, RaiseTPL) == 24);
// Five pointers precede this slot: 24 + 5 * 8 = 64 on x64 and 24 + 5 * 4 = 44 on IA32.
static_assert(EFI_OFFSET(EFI_BOOT_SERVICES, AllocatePool) == EFI_WIDTH(64, 44));
static_assert(EFI_OFFSET(EFI_BOOT_SERVICES, CreateEvent) == EFI_WIDTH(80, 52));
static_assert(EFI_OFFSET(EFI_BOOT_SERVICES, InstallProtocolInterface) == EFI_WIDTH(128, 76));
static_assert(EFI_OFFSET(EFI_BOOT_SERVICES, HandleProtocol) == EFI_WIDTH(152, 88));
static_assert(EFI_OFFSET(EFI_BOOT_SERVICES, LoadImage) == EFI_WIDTH(200, 112));
static_assert(EFI_OFFSET(EFI_BOOT_SERVICES, Stall) == EFI_WIDTH(248, 136));
static_assert(EFI_OFFSET(EFI_BOOT_SERVICES, OpenProtocol) == EFI_WIDTH(280, 152));
static_assert(EFI_OFFSET(EFI_BOOT_SERVICES, LocateHandleBuffer) == EFI_WIDTH(312, 168));
static_assert(EFI_OFFSET(EFI_BOOT_SERVICES, CalculateCrc32) == EFI_WIDTH(344, 184));
static_assert(EFI_OFFSET(EFI_BOOT_SERVICES, CreateEventEx) == EFI_WIDTH(368, 196));
// The header plus 44 pointers: 24 + 352 = 376, or 24 + 176 = 200.
static_assert(sizeof(EFI_BOOT_SERVICES) == EFI_WIDTH(376, 200));
