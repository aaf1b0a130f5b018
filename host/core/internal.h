#pragma once
// State and helpers shared by the files of the core. Nothing outside host/core
// includes this; other modules go through host/platform.h.

#include <csetjmp>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/platform.h"
#include "uefi/driver_model.h"
#include "uefi/uefi.h"

namespace host::core {

// --- Tokens: the values handed out as EFI_HANDLE and EFI_EVENT. They are
// addresses in a reserved, readable block, increasing in creation order and
// never reused while a machine runs, so a stale one is never mistaken for a
// live one and a stray read through one does not fault.
void *NewToken();
void ResetTokens();

// GUIDs are interned so that ProtocolsPerHandle can hand out pointers that
// stay valid after the protocol goes away.
const EFI_GUID *InternGuid(const EFI_GUID &guid);

// --- Handle database.
struct OpenRecord {
  EFI_HANDLE Agent;
  EFI_HANDLE Controller;
  UINT32 Attributes;
  UINT32 OpenCount;
};

struct ProtocolEntry {
  const EFI_GUID *Guid;
  void *Interface;
  std::vector<OpenRecord> Opens;
};

struct HandleRecord {
  std::vector<ProtocolEntry> Protocols;  // installation order
};

bool HandleValid(EFI_HANDLE handle);
HandleRecord *FindHandle(EFI_HANDLE handle);
ProtocolEntry *FindProtocol(EFI_HANDLE handle, const EFI_GUID &guid);
std::vector<EFI_HANDLE> HandlesInOrder();
void ResetHandles();
// Drops every open record whose agent or controller is the handle (image unload).
void CloseOpensBy(EFI_HANDLE agent);
// Removes a protocol (after drivers were asked to let go); keepHandle leaves an
// empty handle in place for the caller to remove or refill.
[[nodiscard]] EFI_STATUS UninstallOne(EFI_HANDLE handle, const EFI_GUID &guid, void *interface,
                                      bool keepHandle);
void RemoveHandleIfEmpty(EFI_HANDLE handle);
// Takes a protocol off a handle whatever opens it has (image unload).
void ForceRemoveProtocol(EFI_HANDLE handle, const EFI_GUID &guid);
// Protocol notify registrations go when their event closes.
void DropNotifyRegistrations(EFI_EVENT event);

// --- Memory.
// Pool memory for the image; FreePool refuses anything else. Fails (nullptr)
// when the failure injection says so.
void *PoolAllocate(EFI_MEMORY_TYPE type, size_t size);
bool PoolFree(void *buffer);
void ResetMemory();
size_t MemoryOutstanding();

// --- Events and time.
void ResetEvents();
bool EventValid(EFI_EVENT event);
// Closes the events whose notify functions lie in [lo, hi) (an image going away).
void CloseEventsInRange(uintptr_t lo, uintptr_t hi);
// Runs queued notify functions whose TPL is above the current one.
void DispatchNotifies();
EFI_TPL CurrentTpl();
// WaitLimit and friends come from the options given to PlatformStart.
void EventsStart(const PlatformOptions &options);
void MonotonicHighBump(UINT32 *high);
void SetTpl(EFI_TPL tpl);  // no dispatch; used when an image run unwinds
// Signals every event created in the group (protocol notify, exit boot services).
void SignalGroup(const EFI_GUID &group);
// Protocol notify registrations: called after a protocol lands on a handle.
void ProtocolInstalled(const EFI_GUID &guid, EFI_HANDLE handle);

// --- Images.
void ResetImages();
bool IsImageHandle(EFI_HANDLE handle);
// Unwinds to the outermost StartImage after ResetSystem.
[[noreturn]] void UnwindForReset();
bool ImageRunning();

// --- Variables and runtime.
void VariablesStart(const PlatformOptions &options);
void VariablesStop();
void RuntimeStart(const PlatformOptions &options);
void RuntimeStop();
ResetRecord &MutableLastReset();

// --- Boot and runtime service members, assembled into the tables by platform.cpp.
namespace bs {
EFI_TPL EFIAPI RaiseTPL(EFI_TPL NewTpl);
VOID EFIAPI RestoreTPL(EFI_TPL OldTpl);
[[nodiscard]] EFI_STATUS EFIAPI AllocatePages(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                                              EFI_PHYSICAL_ADDRESS *Memory);
[[nodiscard]] EFI_STATUS EFIAPI FreePages(EFI_PHYSICAL_ADDRESS Memory, UINTN Pages);
[[nodiscard]] EFI_STATUS EFIAPI GetMemoryMap(UINTN *MemoryMapSize, EFI_MEMORY_DESCRIPTOR *MemoryMap,
                                             UINTN *MapKey, UINTN *DescriptorSize, UINT32 *DescriptorVersion);
[[nodiscard]] EFI_STATUS EFIAPI AllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer);
[[nodiscard]] EFI_STATUS EFIAPI FreePool(VOID *Buffer);
[[nodiscard]] EFI_STATUS EFIAPI CreateEvent(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                            VOID *NotifyContext, EFI_EVENT *Event);
[[nodiscard]] EFI_STATUS EFIAPI SetTimer(EFI_EVENT Event, EFI_TIMER_DELAY Type, UINT64 TriggerTime);
[[nodiscard]] EFI_STATUS EFIAPI WaitForEvent(UINTN NumberOfEvents, EFI_EVENT *Event, UINTN *Index);
[[nodiscard]] EFI_STATUS EFIAPI SignalEvent(EFI_EVENT Event);
[[nodiscard]] EFI_STATUS EFIAPI CloseEvent(EFI_EVENT Event);
[[nodiscard]] EFI_STATUS EFIAPI CheckEvent(EFI_EVENT Event);
[[nodiscard]] EFI_STATUS EFIAPI InstallProtocolInterface(EFI_HANDLE *Handle, const EFI_GUID *Protocol,
                                                         EFI_INTERFACE_TYPE InterfaceType, VOID *Interface);
[[nodiscard]] EFI_STATUS EFIAPI ReinstallProtocolInterface(EFI_HANDLE Handle, const EFI_GUID *Protocol,
                                                           VOID *OldInterface, VOID *NewInterface);
[[nodiscard]] EFI_STATUS EFIAPI UninstallProtocolInterface(EFI_HANDLE Handle, const EFI_GUID *Protocol,
                                                           VOID *Interface);
[[nodiscard]] EFI_STATUS EFIAPI HandleProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID **Interface);
[[nodiscard]] EFI_STATUS EFIAPI RegisterProtocolNotify(const EFI_GUID *Protocol, EFI_EVENT Event,
                                                       VOID **Registration);
[[nodiscard]] EFI_STATUS EFIAPI LocateHandle(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol,
                                             VOID *SearchKey, UINTN *BufferSize, EFI_HANDLE *Buffer);
[[nodiscard]] EFI_STATUS EFIAPI LocateDevicePath(const EFI_GUID *Protocol,
                                                 EFI_DEVICE_PATH_PROTOCOL **DevicePath, EFI_HANDLE *Device);
[[nodiscard]] EFI_STATUS EFIAPI InstallConfigurationTable(const EFI_GUID *Guid, VOID *Table);
[[nodiscard]] EFI_STATUS EFIAPI LoadImage(BOOLEAN BootPolicy, EFI_HANDLE ParentImageHandle,
                                          const EFI_DEVICE_PATH_PROTOCOL *DevicePath, VOID *SourceBuffer,
                                          UINTN SourceSize, EFI_HANDLE *ImageHandle);
[[nodiscard]] EFI_STATUS EFIAPI StartImage(EFI_HANDLE ImageHandle, UINTN *ExitDataSize, CHAR16 **ExitData);
[[nodiscard]] EFI_STATUS EFIAPI Exit(EFI_HANDLE ImageHandle, EFI_STATUS ExitStatus, UINTN ExitDataSize,
                                     CHAR16 *ExitData);
[[nodiscard]] EFI_STATUS EFIAPI UnloadImage(EFI_HANDLE ImageHandle);
[[nodiscard]] EFI_STATUS EFIAPI ExitBootServices(EFI_HANDLE ImageHandle, UINTN MapKey);
[[nodiscard]] EFI_STATUS EFIAPI GetNextMonotonicCount(UINT64 *Count);
[[nodiscard]] EFI_STATUS EFIAPI Stall(UINTN Microseconds);
[[nodiscard]] EFI_STATUS EFIAPI SetWatchdogTimer(UINTN Timeout, UINT64 WatchdogCode, UINTN DataSize,
                                                 const CHAR16 *WatchdogData);
[[nodiscard]] EFI_STATUS EFIAPI ConnectController(EFI_HANDLE ControllerHandle, EFI_HANDLE *DriverImageHandle,
                                                  const EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath,
                                                  BOOLEAN Recursive);
[[nodiscard]] EFI_STATUS EFIAPI DisconnectController(EFI_HANDLE ControllerHandle,
                                                     EFI_HANDLE DriverImageHandle, EFI_HANDLE ChildHandle);
[[nodiscard]] EFI_STATUS EFIAPI OpenProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID **Interface,
                                             EFI_HANDLE AgentHandle, EFI_HANDLE ControllerHandle,
                                             UINT32 Attributes);
[[nodiscard]] EFI_STATUS EFIAPI CloseProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol,
                                              EFI_HANDLE AgentHandle, EFI_HANDLE ControllerHandle);
[[nodiscard]] EFI_STATUS EFIAPI OpenProtocolInformation(EFI_HANDLE Handle, const EFI_GUID *Protocol,
                                                        EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **EntryBuffer,
                                                        UINTN *EntryCount);
[[nodiscard]] EFI_STATUS EFIAPI ProtocolsPerHandle(EFI_HANDLE Handle, EFI_GUID ***ProtocolBuffer,
                                                   UINTN *ProtocolBufferCount);
[[nodiscard]] EFI_STATUS EFIAPI LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE SearchType,
                                                   const EFI_GUID *Protocol, VOID *SearchKey,
                                                   UINTN *NoHandles, EFI_HANDLE **Buffer);
[[nodiscard]] EFI_STATUS EFIAPI LocateProtocol(const EFI_GUID *Protocol, VOID *Registration,
                                               VOID **Interface);
[[nodiscard]] EFI_STATUS EFIAPI InstallMultipleProtocolInterfaces(EFI_HANDLE *Handle, ...);
[[nodiscard]] EFI_STATUS EFIAPI UninstallMultipleProtocolInterfaces(EFI_HANDLE Handle, ...);
[[nodiscard]] EFI_STATUS EFIAPI CalculateCrc32(const VOID *Data, UINTN DataSize, UINT32 *Crc32);
VOID EFIAPI CopyMem(VOID *Destination, const VOID *Source, UINTN Length);
VOID EFIAPI SetMem(VOID *Buffer, UINTN Size, UINT8 Value);
[[nodiscard]] EFI_STATUS EFIAPI CreateEventEx(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                              const VOID *NotifyContext, const EFI_GUID *EventGroup,
                                              EFI_EVENT *Event);
}  // namespace bs

namespace rt {
[[nodiscard]] EFI_STATUS EFIAPI GetTime(EFI_TIME *Time, EFI_TIME_CAPABILITIES *Capabilities);
[[nodiscard]] EFI_STATUS EFIAPI SetTime(const EFI_TIME *Time);
[[nodiscard]] EFI_STATUS EFIAPI GetWakeupTime(BOOLEAN *Enabled, BOOLEAN *Pending, EFI_TIME *Time);
[[nodiscard]] EFI_STATUS EFIAPI SetWakeupTime(BOOLEAN Enable, const EFI_TIME *Time);
[[nodiscard]] EFI_STATUS EFIAPI SetVirtualAddressMap(UINTN MemoryMapSize, UINTN DescriptorSize,
                                                     UINT32 DescriptorVersion,
                                                     EFI_MEMORY_DESCRIPTOR *VirtualMap);
[[nodiscard]] EFI_STATUS EFIAPI ConvertPointer(UINTN DebugDisposition, VOID **Address);
[[nodiscard]] EFI_STATUS EFIAPI GetVariable(const CHAR16 *VariableName, const EFI_GUID *VendorGuid,
                                            UINT32 *Attributes, UINTN *DataSize, VOID *Data);
[[nodiscard]] EFI_STATUS EFIAPI GetNextVariableName(UINTN *VariableNameSize, CHAR16 *VariableName,
                                                    EFI_GUID *VendorGuid);
[[nodiscard]] EFI_STATUS EFIAPI SetVariable(const CHAR16 *VariableName, const EFI_GUID *VendorGuid,
                                            UINT32 Attributes, UINTN DataSize, const VOID *Data);
[[nodiscard]] EFI_STATUS EFIAPI GetNextHighMonotonicCount(UINT32 *HighCount);
VOID EFIAPI ResetSystem(EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus, UINTN DataSize,
                        const VOID *ResetData);
[[nodiscard]] EFI_STATUS EFIAPI UpdateCapsule(EFI_CAPSULE_HEADER **CapsuleHeaderArray, UINTN CapsuleCount,
                                              EFI_PHYSICAL_ADDRESS ScatterGatherList);
[[nodiscard]] EFI_STATUS EFIAPI QueryCapsuleCapabilities(EFI_CAPSULE_HEADER **CapsuleHeaderArray,
                                                         UINTN CapsuleCount, UINT64 *MaximumCapsuleSize,
                                                         EFI_RESET_TYPE *ResetType);
[[nodiscard]] EFI_STATUS EFIAPI QueryVariableInfo(UINT32 Attributes, UINT64 *MaximumVariableStorageSize,
                                                  UINT64 *RemainingVariableStorageSize,
                                                  UINT64 *MaximumVariableSize);
}  // namespace rt

// --- Small device-path helpers (the core's own; storage has the full set).
size_t DevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *path);  // with the end node; 0 if malformed
UINT16 NodeLength(const EFI_DEVICE_PATH_PROTOCOL *node);
bool IsEndNode(const EFI_DEVICE_PATH_PROTOCOL *node);

std::string GuidText(const EFI_GUID &guid);

}  // namespace host::core
