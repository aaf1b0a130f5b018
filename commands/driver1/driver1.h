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
[[nodiscard]] UINT32 CommandDh(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandDrivers(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandOpeninfo(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandUnload(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandDrvdiag(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandDrvcfg(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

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

// Ends a GET_PROTOCOL open by the shell's image. Such an open holds
// nothing; the close keeps the open-protocol information (openinfo) tidy.
VOID Driver1ProtocolDone(EFI_HANDLE Handle, const EFI_GUID *Protocol);

// TRUE when the handle carries the protocol (a test open).
BOOLEAN Driver1HandleHas(EFI_HANDLE Handle, const EFI_GUID *Protocol);

// The debug (PDB) file name that the PE32, PE32+ or TE headers of the image
// record (NB10, RSDS or MTOC CodeView entry), or NULL. Every read stays
// inside the ImageSize bytes at ImageBase, so crafted headers cannot lead it
// elsewhere. The text belongs to the image.
const CHAR8 *ImageDebugPath(const VOID *ImageBase, UINT64 ImageSize);

// drvcfg's package-list files. A file holds whole package lists, each
// inside the file with its packages inside it up to an end package, and each
// device-path package's path terminated inside its package.
BOOLEAN HiiPackageFileCheck(const UINT8 *Data, UINTN Size);
// Writes the package lists of Device (every list for NULL) to a new file:
// 0, 7 (the file or the device's lists) or 14 (no HII database).
[[nodiscard]] UINT32 DrvCfgExport(EFI_HANDLE Device, const CHAR16 *FileName);
// Reads such a file into the database: over Device's list, or over each list
// whose device path the file records. 0, 7 or 14 as above.
[[nodiscard]] UINT32 DrvCfgImport(EFI_HANDLE Device, const CHAR16 *FileName);
