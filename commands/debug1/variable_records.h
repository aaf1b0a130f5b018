#pragma once
// The records of a dmpstore save file, one per variable, all fields
// little-endian and packed:
//   UINT32 NameSize      bytes of the name, terminator included
//   UINT32 DataSize      bytes of the data (never 0: that would delete)
//   CHAR16 Name[]        NameSize bytes, one terminator, at the end
//   EFI_GUID VendorGuid
//   UINT32 Attributes    boot-service access always among them
//   UINT8  Data[]        DataSize bytes
//   UINT32 Crc32         of every byte of the record before it

#include "uefi/uefi.h"
#include "utility/pool.h"

// A new pool record of *RecordSize bytes, or NULL without memory.
UINT8 *VariableRecordBuild(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 Attributes, const UINT8 *Data,
                           UINTN DataSize, UINTN *RecordSize);

// TRUE when Available bytes at At begin with a whole, sound record; its size
// goes to *RecordSize. Nothing is read past Available.
BOOLEAN VariableRecordCheck(const UINT8 *At, UINTN Available, UINTN *RecordSize);

// A checked record's fields; the name is an aligned pool copy, Data points
// into the record.
struct VariableRecordView {
  PoolPtr<CHAR16> Name;
  EFI_GUID Guid;
  UINT32 Attributes;
  const UINT8 *Data;
  UINTN DataSize;
  UINTN RecordSize;
};

// Only for a record VariableRecordCheck passed; FALSE without memory.
BOOLEAN VariableRecordOpen(const UINT8 *At, UINTN Available, VariableRecordView *View);
