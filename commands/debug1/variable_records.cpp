/*
 * Packs one variable into a single byte record closed by a CRC-32, and reads such a record back.
 * VariableRecordBuild computes the whole size first, then writes the fields front to back and the
 * checksum last, over all bytes before it. VariableRecordCheck goes through the same offsets and
 * proves sizes, name, attributes and checksum in turn. VariableRecordOpen runs that check itself
 * before it takes any field out, so the layout constants below must stay in step with all three.
 */
#include "commands/debug1/variable_records.h"

#include "uefi/runtime_services.h"
#include "utility/library.h"
#include "utility/memory.h"
#include "utility/string.h"

namespace {

constexpr UINTN SizesBytes = 8;  // NameSize and DataSize
constexpr UINTN GuidBytes = sizeof(EFI_GUID);
constexpr UINTN AttributesBytes = 4;
constexpr UINTN CrcBytes = 4;
// 8 + 16 + 4 + 4 = 32 bytes. A one-character name (4 bytes with its terminator) and 3 data bytes
// make a record of 39.
constexpr UINT64 FixedBytes = SizesBytes + GuidBytes + AttributesBytes + CrcBytes;

// Writes byte by byte, low byte first, because fields after the name and data can fall on any
// address. 0x12345678 is stored as 78 56 34 12.
VOID Put32(UINT8 *At, UINT32 Value) {
  for (UINTN i = 0; i < 4; ++i) At[i] = (UINT8)(Value >> (8 * i));
}
UINT32 Get32(const UINT8 *At) {
  return (UINT32)At[0] | ((UINT32)At[1] << 8) | ((UINT32)At[2] << 16) | ((UINT32)At[3] << 24);
}

BOOLEAN Crc32Of(const UINT8 *Data, UINTN Size, UINT32 *Crc) {
  return !EFI_ERROR(LibBootServices->CalculateCrc32(Data, Size, Crc));
}

}  // namespace

UINT8 *VariableRecordBuild(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 Attributes, const UINT8 *Data,
                           UINTN DataSize, UINTN *RecordSize) {
  UINTN nameSize = WStrBytes(Name);
  UINT64 total = FixedBytes + nameSize + (UINT64)DataSize;
  // The sum is made in 64 bits so it cannot wrap before this test. Both sizes must fit their
  // 32-bit fields, and the total must fit UINTN.
  if (nameSize > 0xFFFFFFFFu || DataSize > 0xFFFFFFFFu || total > (UINT64)(UINTN)-1) return NULL;
  auto *record = static_cast<UINT8 *>(PoolAllocCleared((UINTN)total));
  if (record == NULL) return NULL;
  UINT8 *at = record;
  Put32(at, (UINT32)nameSize);
  Put32(at + 4, (UINT32)DataSize);
  at += SizesBytes;
  MemCopyBytes(at, Name, nameSize);
  at += nameSize;
  MemCopyBytes(at, Guid, GuidBytes);
  at += GuidBytes;
  Put32(at, Attributes);
  at += AttributesBytes;
  if (DataSize != 0) MemCopyBytes(at, Data, DataSize);
  at += DataSize;
  UINT32 crc = 0;
  if (!Crc32Of(record, (UINTN)(at - record), &crc)) {
    PoolRelease(record);
    return NULL;
  }
  Put32(at, crc);
  *RecordSize = (UINTN)total;
  // The caller owns the record from here; on a checksum failure it was released above.
  return record;
}

BOOLEAN VariableRecordCheck(const UINT8 *At, UINTN Available, UINTN *RecordSize) {
  if (Available < SizesBytes) return FALSE;
  UINT32 nameSize = Get32(At), dataSize = Get32(At + 4);
  // A name of at least one character and its terminator, in whole characters.
  if (nameSize < 2 * sizeof(CHAR16) || (nameSize & 1) != 0 || dataSize == 0) return FALSE;
  UINT64 total = FixedBytes + (UINT64)nameSize + dataSize;
  // Must come before any read beyond the two size fields, since every later offset relies on it.
  if (total > Available) return FALSE;
  const UINT8 *name = At + SizesBytes;
  // Stops before the last character, so a terminator inside the name is refused. Bytes are
  // compared because the name may be unaligned.
  for (UINT32 i = 0; i + 2 < nameSize; i += 2)
    if (name[i] == 0 && name[i + 1] == 0) return FALSE;
  if (name[nameSize - 2] != 0 || name[nameSize - 1] != 0) return FALSE;
  UINT32 attributes = Get32(name + nameSize + GuidBytes);
  if ((attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) == 0) return FALSE;
  // The checksum covers everything before itself: in a record of 39 bytes it is at offset 35.
  UINTN crcAt = (UINTN)total - CrcBytes;
  UINT32 crc = 0;
  if (!Crc32Of(At, crcAt, &crc) || crc != Get32(At + crcAt)) return FALSE;
  *RecordSize = (UINTN)total;
  return TRUE;
}

BOOLEAN VariableRecordOpen(const UINT8 *At, UINTN Available, VariableRecordView *View) {
  UINTN recordSize = 0;
  if (!VariableRecordCheck(At, Available, &recordSize)) return FALSE;
  UINT32 nameSize = Get32(At);
  View->Name.Reset(static_cast<CHAR16 *>(PoolDuplicate(nameSize, At + SizesBytes)));
  if (!View->Name) return FALSE;
  const UINT8 *after = At + SizesBytes + nameSize;
  MemCopyBytes(&View->Guid, after, GuidBytes);
  View->Attributes = Get32(after + GuidBytes);
  View->DataSize = Get32(At + 4);
  // Not a copy: the record's memory must outlive the view's use of Data.
  View->Data = after + GuidBytes + AttributesBytes;
  View->RecordSize = recordSize;
  return TRUE;
}
