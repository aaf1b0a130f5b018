#pragma once
// Small stable handle numbers, the relations between drivers, controllers
// and child handles read from the firmware's open-protocol information, and
// handle lists by protocol.

#include "uefi/uefi.h"
#include "utility/list.h"

// --- Handle numbers ----------------------------------------------------------

// One numbered handle. Entries are never removed: a handle that is gone keeps
// its number with Handle NULL, so the number is never given again.
struct HandleNumberEntry {
  ListLink Link;
  EFI_HANDLE Handle;
  UINTN Number;  // from 1
};

// Entries in the order numbered.
extern ListLink HandleNumberList;
// 0 before the table is built, then the number the next new handle gets.
extern UINTN NextHandleNumber;

// 0 for NULL or a handle that no longer exists; a handle met for the first
// time gets the next number.
UINTN HandleNumberOf(EFI_HANDLE Handle);
// The handle with that number, or NULL when there is none or it is gone.
EFI_HANDLE HandleWithNumber(UINTN Number);
// The highest number given so far (0 for none); numbers of removed handles
// leave gaps below it, so a walk over all numbers goes up to this one.
UINTN HandleNumberHighest();
// Frees the table; the next call builds it afresh.
VOID HandleNumbersRelease();

// --- Relations -----------------------------------------------------------------

// What a handle is towards a given driver and/or controller.
typedef UINTN HandleRelationMask;

inline constexpr HandleRelationMask HandleRelationImage = 0x002;
inline constexpr HandleRelationMask HandleRelationDriverBinding = 0x004;
inline constexpr HandleRelationMask HandleRelationDeviceDriver = 0x008;
inline constexpr HandleRelationMask HandleRelationBusDriver = 0x010;
inline constexpr HandleRelationMask HandleRelationDriverConfiguration = 0x020;
inline constexpr HandleRelationMask HandleRelationDriverDiagnostics = 0x040;
inline constexpr HandleRelationMask HandleRelationComponentName = 0x080;
inline constexpr HandleRelationMask HandleRelationDevice = 0x100;
inline constexpr HandleRelationMask HandleRelationParent = 0x200;
inline constexpr HandleRelationMask HandleRelationController = 0x400;
inline constexpr HandleRelationMask HandleRelationChild = 0x800;
inline constexpr HandleRelationMask HandleRelationValidBits = 0xFFE;

// Drivers that manage a controller; controllers a driver manages; children a
// driver made of a controller.
inline constexpr HandleRelationMask HandleRelationManagingDriver = 0x00C;
inline constexpr HandleRelationMask HandleRelationManagedController = 0x500;
inline constexpr HandleRelationMask HandleRelationChildDevice = 0x900;

// *Handles = every handle in the firmware's order, *Masks one mask per handle
// towards Driver and/or Controller (either may be NULL); both pool arrays of
// *Count entries belong to the caller. A query that fails for one handle or
// protocol is passed over; the scan fails only when the handle buffer cannot
// be had or memory runs out, and then returns nothing.
[[nodiscard]] EFI_STATUS HandleRelationScan(EFI_HANDLE DriverHandle, EFI_HANDLE ControllerHandle, UINTN *Count,
                                            EFI_HANDLE **Handles, HandleRelationMask **Masks);
// The handles whose mask holds every bit of Mask, in handle order; *Buffer
// (when given) a NULL-terminated pool array. EFI_NOT_FOUND with *Count 0 for
// none; EFI_INVALID_PARAMETER for bits outside 0xFFE or the child bit
// without a driver.
[[nodiscard]] EFI_STATUS HandlesByRelation(EFI_HANDLE DriverHandle, EFI_HANDLE ControllerHandle,
                                           HandleRelationMask Mask, UINTN *Count, EFI_HANDLE **Buffer);
// For each driver managing Controller, the children it made of it, in driver
// order (a child two drivers report is listed twice). EFI_SUCCESS also for
// none. *Buffer (when given): *Count handles and a NULL, or NULL for none.
[[nodiscard]] EFI_STATUS ChildControllersOf(EFI_HANDLE ControllerHandle, UINTN *Count, EFI_HANDLE **Buffer);
// For each controller Driver manages, the children it made of it; a
// controller without children is passed over. *Buffer as above.
[[nodiscard]] EFI_STATUS ChildDevicesOfDriver(EFI_HANDLE DriverHandle, UINTN *Count, EFI_HANDLE **Buffer);

// --- Handle lists --------------------------------------------------------------

// NULL-terminated pool array of the handles carrying the protocol (every
// handle for NULL), or NULL for none or on failure.
EFI_HANDLE *HandlesWithProtocol(const EFI_GUID *Guid);
// The same for a NULL-terminated array of GUID pointers: each handle carrying
// at least one of them, once, at its first place.
EFI_HANDLE *HandlesWithAnyProtocol(const EFI_GUID *const *Guids);
