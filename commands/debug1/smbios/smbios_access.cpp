// The SMBIOS viewer's way into the firmware's table: the entry point (2.x,
// else 3.x), the walk over the structure table, the copy of one structure by
// its handle and the string area. Every read stays inside the table's length,
// the structure's Length and the caller's buffer.

#include "commands/debug1/debug1_routines.h"
#include "commands/debug1/smbios/smbios.h"
#include "strings/debug1_strings.h"
#include "uefi/config_tables.h"
#include "utility/memory.h"

SmbiosTableState SmbiosTable = {};
UINT8 SmbiosVersionMajor = 0, SmbiosVersionMinor = 0;

namespace {

// The structures a walk from Start finds within Length bytes, up to and with
// the end-of-table structure (a 3.x entry point gives no count).
UINTN SmbiosStructuresCount(const UINT8 *Start, UINTN Length) {
  UINTN count = 0;
  for (UINTN offset = 0; offset < Length;) {
    const UINTN size = SmbiosStructureSize(Start + offset, Length - offset);
    if (size == 0) break;
    ++count;
    if (Start[offset] == SMBIOS_TYPE_END_OF_TABLE) break;
    offset += size;
  }
  return count;
}

}  // namespace

VOID SmbiosTableUse(const UINT8 *Start, UINTN Length, UINT64 Address) {
  SmbiosTable.Start = Start;
  SmbiosTable.Length = Length;
  SmbiosTable.Address = Address;
  SmbiosTable.Count = SmbiosStructuresCount(Start, Length);
}

EFI_STATUS SmbiosTableOpen() {
  if (SmbiosTable.Opened) return EFI_SUCCESS;
  VOID *table = NULL;
  EFI_STATUS status = FindConfigurationTableByGuid(&SMBIOS_TABLE_GUID, &table);
  BOOLEAN is3 = FALSE;
  // NOTE: a firmware with only the 64-bit entry point is read through it; with
  // both, the 2.x one is used, as before.
  if (table == NULL) {
    status = FindConfigurationTableByGuid(&SMBIOS3_TABLE_GUID, &table);
    is3 = TRUE;
  }
  if (table == NULL) {
    SmbiosMessage(STR_SMBIOSVIEW_CANNOT_GET_TABLE);
    return EFI_NOT_FOUND;
  }
  if (EFI_ERROR(status)) {
    SmbiosMessage(STR_SMBIOSVIEW_GET_TABLE_ERROR, status);
    return status;
  }
  SmbiosTable = {};
  if (is3) {
    const auto *ep = static_cast<const SMBIOS_TABLE_3_0_ENTRY_POINT *>(table);
    SmbiosTable.EntryPoint3 = ep;
    // A table this image cannot address is left empty; the anchor check of
    // the view still reports the entry point.
    if (MemCompareBytes(ep->AnchorString, "_SM3_", 5) == 0 && ep->TableAddress <= (UINTN)-1 &&
        ep->TableMaximumSize <= (UINTN)-1 - ep->TableAddress)
      SmbiosTableUse(reinterpret_cast<const UINT8 *>((UINTN)ep->TableAddress), ep->TableMaximumSize,
                     ep->TableAddress);
  } else {
    const auto *ep = static_cast<const SMBIOS_TABLE_ENTRY_POINT *>(table);
    SmbiosTable.EntryPoint = ep;
    SmbiosTable.Start = reinterpret_cast<const UINT8 *>((UINTN)ep->TableAddress);
    SmbiosTable.Length = ep->TableLength;
    SmbiosTable.Address = ep->TableAddress;
    SmbiosTable.Count = ep->NumberOfSmbiosStructures;
  }
  SmbiosTable.Opened = TRUE;
  return EFI_SUCCESS;
}

VOID SmbiosTableClose() { SmbiosTable = {}; }

UINTN SmbiosStructureSize(const UINT8 *Raw, UINTN Avail) {
  if (Avail < sizeof(SMBIOS_STRUCTURE)) return 0;
  const UINTN length = Raw[1];
  if (length < sizeof(SMBIOS_STRUCTURE) || length > Avail) return 0;
  // The string area ends at the first pair of NULs (a structure without
  // strings has just the pair).
  for (UINTN at = length; at + 1 < Avail; ++at)
    if (Raw[at] == 0 && Raw[at + 1] == 0) return at + 2;
  return Avail;
}

UINT32 SmbiosStructureCopyByHandle(UINT16 *Handle, UINT8 *Buffer, UINTN BufferSize, UINT32 *Length, UINT32 *Offset) {
  const UINT8 *start = SmbiosTable.Start;
  const UINTN tableLength = start == NULL ? 0 : SmbiosTable.Length;
  if (*Handle == 0xFFFF) {
    const UINTN size = SmbiosStructureSize(start, tableLength);
    if (size != 0) *Handle = (UINT16)(start[2] | start[3] << 8);
    return SmbiosLookupNoHandle;
  }
  if (Buffer == NULL) {
    SmbiosMessage(STR_SMBIOSVIEW_GET_STRUCT_ERR);
    return SmbiosLookupNoHandle;
  }
  *Length = 0;
  for (UINTN offset = 0; offset < tableLength;) {
    const UINT8 *at = start + offset;
    const UINTN size = SmbiosStructureSize(at, tableLength - offset);
    if (size == 0) break;
    offset += size;
    if ((UINT16)(at[2] | at[3] << 8) != *Handle) continue;
    *Length = (UINT32)size;
    if (Offset != NULL) *Offset = (UINT32)(offset - size);
    MemCopyBytes(Buffer, at, size < BufferSize ? size : BufferSize);
    *Handle = 0xFFFF;
    if (offset < tableLength && SmbiosStructureSize(start + offset, tableLength - offset) != 0)
      *Handle = (UINT16)(start[offset + 2] | start[offset + 3] << 8);
    return SmbiosLookupFound;
  }
  *Handle = 0xFFFF;
  return SmbiosLookupNoHandle;
}

namespace {

// SmbiosRequiredLength: the Length values a type may have; no row, or a row
// without values, fails (type 0 passes whatever its Length, type 32 by its
// reserved bytes).
struct RequiredLengthRow {
  UINT8 Type;
  UINT8 Lengths[2];
};
constexpr RequiredLengthRow RequiredLengths[] = {
    {1, {0x08, 0x19}}, {2, {0x08, 0x08}},  {6, {0x0C, 0x0C}},  {11, {0x05, 0x05}}, {12, {0x05, 0x05}},
    {13, {0x16, 0x16}}, {16, {0x0F, 0x0F}}, {19, {0x0F, 0x0F}}, {20, {0x13, 0x13}},
};

}  // namespace

UINT32 SmbiosStructureLengthCheck(const SmbiosRecordCursor &Structure) {
  const UINT8 type = Structure.Type();
  if (type == 0) return SmbiosLookupFound;
  if (type == 32) {
    if (!Structure.Holds(4, 6)) return SmbiosLookupBadLength;
    for (UINTN at = 4; at < 10; ++at)
      if (Structure.U8(at) != 0) return SmbiosLookupBadLength;
    return SmbiosLookupFound;
  }
  for (const RequiredLengthRow &row : RequiredLengths)
    if (row.Type == type)
      return Structure.Length() == row.Lengths[0] || Structure.Length() == row.Lengths[1] ? SmbiosLookupFound
                                                                                           : SmbiosLookupBadLength;
  return SmbiosLookupBadLength;
}

const CHAR8 *FindStructureString(const SmbiosRecordCursor &Structure, UINT16 StringNumber, UINTN *Chars) {
  if (StringNumber == 0) return NULL;
  const UINT8 *raw = Structure.Raw;
  const UINTN size = Structure.Size;
  UINTN at = Structure.Length();
  for (UINT16 number = 1; at < size; ++number) {
    UINTN end = at;
    while (end < size && raw[end] != 0) ++end;
    if (number == StringNumber) {
      *Chars = end - at;
      return reinterpret_cast<const CHAR8 *>(raw + at);
    }
    at = end + 1;
    // The area's closing NUL: no more strings.
    if (at >= size || raw[at] == 0) return NULL;
  }
  return NULL;
}

VOID CopyStructureString(const SmbiosRecordCursor &Structure, UINT16 StringNumber, CHAR8 *Buffer) {
  if (Buffer == NULL) {
    SmbiosMessage(STR_SMBIOSVIEW_NO_BUFFER);
    return;
  }
  UINTN chars = 0;
  const CHAR8 *text = FindStructureString(Structure, StringNumber, &chars);
  if (text == NULL) return;
  MemCopyBytes(Buffer, text, chars < SmbiosStringBufferSize - 1 ? chars : SmbiosStringBufferSize - 1);
}
