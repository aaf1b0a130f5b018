// dmem (alias mem): dumps memory as hex and characters, or, without an
// address, the system table with its pointers and the main configuration
// tables. Only memory that the firmware's memory map lists is read.

#include "commands/debug1/debug1.h"
#include "commands/debug1/debug1_routines.h"
#include "strings/debug1_strings.h"
#include "support/memory_window.h"
#include "support/number.h"
#include "uefi/config_tables.h"
#include "uefi/pci.h"
#include "utility/library.h"
#include "utility/memory.h"
#include "utility/pool.h"

namespace {

constexpr ParamTableRow DmemParams[] = {{u"-mmio", ParamRowFlag}, {NULL, ParamRowEnd}};
constexpr UINT64 DmemDefaultSize = 512;

// An address or a size, always hexadecimal; FALSE after the message that refuses it.
BOOLEAN DmemNumberRead(const CHAR16 *Text, UINT64 *Value) {
  if (!ShellScanNumberCheck(Text, TRUE, FALSE) || EFI_ERROR(ShellScanNumber(Text, Value, TRUE, FALSE))) {
    Debug1Message(STR_GEN_PARAM_INV, Text);
    return FALSE;
  }
  return TRUE;
}

// The vendor table of the last entry with Guid (0 when there is none).
UINT64 DmemVendorTable(const EFI_GUID &Guid) {
  UINT64 table = 0;
  for (UINTN index = 0; index < LibSystemTable->NumberOfTableEntries; ++index)
    if (GuidEquals(&LibSystemTable->ConfigurationTable[index].VendorGuid, &Guid))
      table = (UINTN)LibSystemTable->ConfigurationTable[index].VendorTable;
  return table;
}

VOID DmemSystemTablePrint(UINT64 Address) {
  const EFI_SYSTEM_TABLE *st = LibSystemTable;
  Debug1Message(STR_DMEM_SYSTEM_TABLE, Address, st->Hdr.HeaderSize, st->Hdr.Revision, (UINT64)(UINTN)st->ConIn,
                (UINT64)(UINTN)st->ConOut, (UINT64)(UINTN)st->StdErr, (UINT64)(UINTN)st->RuntimeServices,
                (UINT64)(UINTN)st->BootServices, DmemVendorTable(SAL_SYSTEM_TABLE_GUID),
                DmemVendorTable(ACPI_10_TABLE_GUID), DmemVendorTable(EFI_ACPI_20_TABLE_GUID),
                DmemVendorTable(MPS_TABLE_GUID), DmemVendorTable(SMBIOS_TABLE_GUID));
}

}  // namespace

[[nodiscard]] UINT32 DmemMmioDump(UINT64 Address, UINTN Size) {
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *bridge = NULL;
  if (EFI_ERROR(LibBootServices->LocateProtocol(&EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_GUID, NULL,
                                                reinterpret_cast<VOID **>(&bridge))) ||
      bridge == NULL) {
    Debug1Message(STR_GEN_PCIRBIO_NF);
    return SHELL_NOT_FOUND;
  }
  PoolPtr<UINT8> buffer(static_cast<UINT8 *>(PoolAllocCleared(Size)));
  if (!buffer) {
    Debug1Message(STR_GEN_OUT_MEM);
    return SHELL_OUT_OF_RESOURCES;
  }
  EFI_STATUS status = bridge->Mem.Read(bridge, EfiPciWidthUint8, Address, Size, buffer.Get());
  if (EFI_ERROR(status)) {
    Debug1Message(STR_GEN_PCIRBIO_ER, status);
    return SHELL_NOT_FOUND;
  }
  Debug1Message(STR_DMEM_MMIO, Address, (UINT32)Size);
  HexAsciiDump(2, 0, Size, buffer.Get());
  return SHELL_SUCCESS;
}

[[nodiscard]] UINT32 CommandDmem(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  if (!Debug1Start(DmemParams, &params, &result)) return result;
  if (params.Count() > 3) {
    Debug1Message(STR_GEN_TOO_MANY);
    return SHELL_INVALID_PARAMETER;
  }
  const UINT64 systemTable = (UINTN)LibSystemTable;
  UINT64 address = systemTable, size = DmemDefaultSize;
  // Both are looked at, so both can be reported.
  const BOOLEAN addressRead = params.Count() < 2 || DmemNumberRead(params.Positional(1), &address);
  const BOOLEAN sizeRead = params.Count() < 3 || DmemNumberRead(params.Positional(2), &size);
  if (!addressRead || !sizeRead) return SHELL_INVALID_PARAMETER;
  if (size > (UINT64)(UINTN)-1) {
    Debug1Message(STR_GEN_PARAM_INV, params.Positional(2));
    return SHELL_INVALID_PARAMETER;
  }
  if (params.Has(u"-mmio")) return DmemMmioDump(address, (UINTN)size);

  // NOTE: an address typed by the user is only a number until the memory map
  // says the firmware has memory there.
  EFI_STATUS status = MemoryRangePublished(address, size);
  if (status == EFI_OUT_OF_RESOURCES) {
    Debug1Message(STR_GEN_OUT_MEM);
    return SHELL_OUT_OF_RESOURCES;
  }
  if (EFI_ERROR(status)) {
    Debug1Message(STR_DMEM_NOT_PUBLISHED, address, (UINT32)size);
    return SHELL_INVALID_PARAMETER;
  }
  Debug1Message(STR_DMEM_SYSTEM, address, (UINT32)size);
  HexAsciiDump(2, 0, (UINTN)size, reinterpret_cast<const UINT8 *>((UINTN)address));
  if (address == systemTable) DmemSystemTablePrint(address);
  return SHELL_SUCCESS;
}
