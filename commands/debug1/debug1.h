#pragma once
// The Debug1 group (debug commands, editors, SMBIOS viewer): its record,
// string package and handlers.

#include "uefi/uefi.h"
#include "uefi/hii.h"
#include "support/command_group.h"
#include "support/shell_status.h"

extern EFI_HII_HANDLE Debug1StringPackage;
extern const CommandGroup Debug1Group;

// --- Handlers ------------------------------------------------------------------

[[nodiscard]] UINT32 CommandEdit(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandHexEdit(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandEfiCompress(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandEfiDecompress(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandSetSize(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandComp(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandMode(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandMemMap(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandDmem(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// dmem -mmio: Size bytes at Address read through the first PCI root bridge.
[[nodiscard]] UINT32 DmemMmioDump(UINT64 Address, UINTN Size);

// --- Shared frame (DebugHandlerFrame) -------------------------------------------

// A message of the group's package at the cursor.
template <typename... Args>
inline VOID Debug1Message(EFI_STRING_ID Id, Args... Arguments) {
  CommandMessage(Debug1Group, Id, Arguments...);
}

// The start of every handler: binds, parses against Table (numbers may not
// look like options), reports an option outside it with the group's "is
// incorrect" message. FALSE ends the handler with *Result.
[[nodiscard]] inline BOOLEAN Debug1Start(const ParamTableRow *Table, CommandParams *Params, UINT32 *Result) {
  return CommandStart(Debug1Group, Table, FALSE, Params, Result);
}

// --- mm, setvar, sermode, dmpstore, dblk ---------------------------------------------

[[nodiscard]] UINT32 CommandSetVar(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandDmpStore(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandDblk(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandSerMode(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandMm(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
