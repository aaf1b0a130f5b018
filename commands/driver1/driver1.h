#pragma once
// The Driver1 group (driver-model commands): handlers and the conventions
// they share: handle arguments, the -l language and the status mapping.

#include "uefi/uefi.h"
#include "uefi/hii.h"
#include "support/command_group.h"
#include "support/param.h"
#include "support/shell_status.h"

extern EFI_HII_HANDLE Driver1StringPackage;
extern const CommandGroup Driver1Group;

// TRUE only while reconnect runs: connect then accepts its third handle.
extern BOOLEAN ReconnectActive;

// --- Handlers ------------------------------------------------------------------

[[nodiscard]] UINT32 CommandConnect(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandDisconnect(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandReconnect(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandDevices(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandDevtree(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// --- Shared frame --------------------------------------------------------------

// A handle argument: hexadecimal, as map reads it. FALSE when the text is no
// hexadecimal number; otherwise *Number is its value and *Handle the handle
// with that number (NULL when there is none).
[[nodiscard]] BOOLEAN Driver1HandleScan(const CHAR16 *Text, UINT64 *Number, EFI_HANDLE *Handle);
// The handle an argument names, or NULL after printing that the handle is
// incorrect.
EFI_HANDLE Driver1HandleArg(const CHAR16 *Text);

// The -l option: FALSE with *Result when it was given without a value (the
// message printed); otherwise *Language is a new pool 8-bit copy of its value,
// or NULL without -l (or when memory ran out).
[[nodiscard]] BOOLEAN Driver1Language(const CommandParams &Params, CHAR8 **Language, UINT32 *Result);

// The shell status of a failing firmware status, for disconnect, unload and
// drvdiag: security violation 26, invalid parameter 2, any other error 14.
[[nodiscard]] UINT32 Driver1StatusToShell(EFI_STATUS Status);

// TRUE when the handle carries the protocol (a test open).
BOOLEAN Driver1HandleHas(EFI_HANDLE Handle, const EFI_GUID *Protocol);
