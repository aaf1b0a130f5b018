// The routines the debug commands, the editors and the SMBIOS viewer share.

#include "commands/debug1/debug1_routines.h"

#include "support/binding.h"
#include "support/env.h"
#include "support/number.h"
#include "support/print.h"
#include "support/text.h"
#include "uefi/file.h"
#include "utility/library.h"
#include "utility/memory.h"
#include "utility/pool.h"
#include "utility/print.h"
#include "utility/string.h"

VOID HexAsciiDump(UINTN Indent, UINTN Offset, UINTN DataSize, const UINT8 *Data) {
  static constexpr CHAR8 Digits[] = "0123456789ABCDEF";
  while (DataSize != 0) {
    const UINTN count = DataSize < 16 ? DataSize : 16;
    CHAR8 hex[16 * 3 + 1];
    CHAR8 text[16 + 1];
    for (UINTN k = 0; k < count; ++k) {
      hex[k * 3] = Digits[Data[k] >> 4];
      hex[k * 3 + 1] = Digits[Data[k] & 0xF];
      hex[k * 3 + 2] = k == 7 ? '-' : ' ';
      text[k] = Data[k] >= 0x20 && Data[k] <= 0x7A ? (CHAR8)Data[k] : '.';
    }
    hex[count * 3] = 0;
    text[count] = 0;
    // NOTE: "%a" rather than a precision of 48: a precision would pad a short
    // line's hex text in front and shift its bytes right. The dump reports
    // nothing; a line the output refuses is lost like the output itself.
    (void)StdOutPrintAt(-1, -1, u"%*a%02X: %a *%a*\r\n", Indent, "", (UINT32)Offset, hex, text);
    Data += count;
    Offset += count;
    DataSize -= count;
  }
}

CHAR16 UpcaseAsciiLetter(CHAR16 Char) { return Char >= u'a' && Char <= u'z' ? (CHAR16)(Char - 32) : Char; }

EFI_STATUS FindConfigurationTableByGuid(const EFI_GUID *Guid, VOID **Table) {
  for (UINTN index = 0; index < LibSystemTable->NumberOfTableEntries; ++index) {
    const EFI_CONFIGURATION_TABLE &entry = LibSystemTable->ConfigurationTable[index];
    if (GuidEquals(&entry.VendorGuid, Guid)) {
      *Table = entry.VendorTable;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

UINTN HexCharNibble(CHAR16 Char) {
  if (Char >= u'0' && Char <= u'9') return (UINTN)(Char - u'0');
  return (UINTN)UpcaseAsciiLetter(Char) - 55;
}

namespace {

// Cuts Text at the next '-' from Start and scans that piece as hexadecimal.
EFI_STATUS GuidGroupScan(CHAR16 *Text, UINTN Start, UINT64 *Value) {
  CHAR16 *piece = Text + Start;
  for (CHAR16 *at = piece; *at != 0; ++at)
    if (*at == u'-') {
      *at = 0;
      break;
    }
  return ShellScanNumber(piece, Value, TRUE, FALSE);
}

}  // namespace

EFI_STATUS ParseGuidText(const CHAR16 *Text, EFI_GUID *Guid) {
  if (Text == NULL || WStrLength(Text) != 36) return EFI_INVALID_PARAMETER;
  CHAR16 *raw = NULL;
  if (WStrGrowAppend(&raw, NULL, Text, 0) == NULL) return EFI_OUT_OF_RESOURCES;
  PoolPtr<CHAR16> copy(raw);
  UINT64 data1 = 0, data2 = 0, data3 = 0;
  EFI_STATUS status = GuidGroupScan(copy.Get(), 0, &data1);
  if (!EFI_ERROR(status)) status = GuidGroupScan(copy.Get(), 9, &data2);
  if (!EFI_ERROR(status)) status = GuidGroupScan(copy.Get(), 14, &data3);
  if (EFI_ERROR(status)) return status;
  Guid->Data1 = (UINT32)data1;
  Guid->Data2 = (UINT16)data2;
  Guid->Data3 = (UINT16)data3;
  static constexpr UINTN Positions[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (UINTN k = 0; k < 8; ++k)
    Guid->Data4[k] = (UINT8)((HexCharNibble(Text[Positions[k]]) << 4) + HexCharNibble(Text[Positions[k] + 1]));
  return EFI_SUCCESS;
}

VOID ClearScreenRow(UINTN Row, UINTN LastCol, UINTN LastRow) {
  if (Row == 0) Row = 1;
  UINTN count = Row == LastRow && LastCol != 0 ? LastCol - 1 : LastCol;
  // Blanks in pieces, so a row of any width needs no buffer of its size.
  static constexpr CHAR16 Blanks[] = u"                                                                ";
  constexpr UINTN PieceLength = sizeof Blanks / sizeof Blanks[0] - 1;
  INT32 col = 0, row = (INT32)(Row - 1);
  do {
    const UINTN piece = count < PieceLength ? count : PieceLength;
    // NOTE: the routine reports nothing; a refused blanking leaves old text
    // that the next redraw overwrites.
    (void)StdOutPrintAt(col, row, u"%.*s", piece, Blanks);
    col = row = -1;
    count -= piece;
  } while (count != 0);
}

BOOLEAN FileNameCharPassesRules(CHAR16 Char) {
  if (Char < 32) return FALSE;
  switch (Char) {
    case u'"':
    case u'*':
    case u'/':
    case u'<':
    case u'>':
    case u'?':
    case u'|':
      return FALSE;
    default:
      return TRUE;
  }
}

BOOLEAN FileNamePassesRules(const CHAR16 *Name) {
  const CHAR16 *last = Name;
  for (const CHAR16 *at = Name; *at != 0; ++at)
    if (*at == u'\\' || *at == u':') last = at + 1;
  const UINTN lastLength = WStrLength(last);
  if (lastLength == 0 || lastLength > 255) return FALSE;
  for (const CHAR16 *at = Name; *at != 0; ++at)
    if (!FileNameCharPassesRules(*at)) return FALSE;
  return TRUE;
}

CHAR16 *UnusedNewFileName(const CHAR16 *Extension) {
  for (UINTN number = 0; number < UnusedNewFileNameTries; ++number) {
    CHAR16 *name = WStrConcatFormat(NULL, u"NewFile%d.%s", number, Extension);
    if (name == NULL) return NULL;
    if (ShellPatternProbe(name) == EFI_NOT_FOUND) return name;
    PoolRelease(name);
  }
  return NULL;
}

EFI_STATUS LoadFileForEditing(const CHAR16 *Name, VOID **Buffer, UINTN *Size, BOOLEAN *ReadOnly) {
  if (Name == NULL || Buffer == NULL || ReadOnly == NULL) return EFI_INVALID_PARAMETER;
  ShellHandleGuard file;
  EFI_STATUS status = ShellHandleOpen(Name, file.Receive(), EFI_FILE_MODE_READ, 0);
  PoolPtr<UINT8> data;
  UINTN size = 0;
  if (!EFI_ERROR(status)) {
    if (!file) return EFI_LOAD_ERROR;
    PoolPtr<EFI_FILE_INFO> info(ShellHandleInfoGet(file.Get()));
    if (!info) return EFI_LOAD_ERROR;
    if ((info->Attribute & EFI_FILE_DIRECTORY) != 0) return EFI_INVALID_PARAMETER;
    *ReadOnly = (info->Attribute & EFI_FILE_READ_ONLY) != 0;
    if (info->FileSize > (UINT64)(UINTN)-1) return EFI_OUT_OF_RESOURCES;
    size = (UINTN)info->FileSize;
    // One byte more, so that an empty file has a buffer too.
    data.Reset(static_cast<UINT8 *>(PoolAllocCleared(size + 1)));
    if (!data) return EFI_OUT_OF_RESOURCES;
    UINTN read = size;
    status = ShellHandleRead(file.Get(), &read, data.Get());
    // A short read would hand the editor zeros for the rest as if they were the file's.
    if (EFI_ERROR(status) || read != size) return EFI_LOAD_ERROR;
  } else if (status == EFI_NOT_FOUND) {
    status = ShellHandleOpen(Name, file.Receive(), EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, 0);
    if (EFI_ERROR(status)) return status;
    SHELL_FILE_HANDLE probe = file.Release();
    status = ShellHandleDelete(&probe);
    if (status == EFI_WARN_DELETE_FAILURE) return EFI_ACCESS_DENIED;
    if (EFI_ERROR(status)) return status;
    *ReadOnly = FALSE;
  } else {
    return status;
  }
  *Buffer = data.Release();
  if (Size != NULL) *Size = size;
  return EFI_SUCCESS;
}
