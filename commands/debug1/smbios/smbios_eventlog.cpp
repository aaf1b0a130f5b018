// The system event log (type 15): the displays of its access method, status
// and header format, and, for a log in memory, its header and records. Only
// bytes inside the log area the structure declares are read.

#include "commands/debug1/smbios/smbios.h"
#include "strings/debug1_strings.h"

namespace {

// A message chosen by the range a value falls in.
struct RangeMessage {
  UINT8 First, Last;
  EFI_STRING_ID Message;
};

VOID RangeMessagePrint(const RangeMessage *Rows, UINTN Count, UINT32 Value) {
  for (UINTN index = 0; index < Count; ++index)
    if (Rows[index].First <= Value && Value <= Rows[index].Last) {
      SmbiosMessage(Rows[index].Message);
      return;
    }
}

constexpr RangeMessage AccessMethods[] = {
    {0, 0, STR_SMBIOSVIEW_ACCESS_INDEXED_1_8},     {1, 1, STR_SMBIOSVIEW_ACCESS_INDEXED_2_8},
    {2, 2, STR_SMBIOSVIEW_ACCESS_INDEXED_1_16},    {3, 3, STR_SMBIOSVIEW_ACCESS_MEMORY_MAPPED},
    {4, 4, STR_SMBIOSVIEW_ACCESS_GPNV},            {5, 127, STR_SMBIOSVIEW_ACCESS_FUTURE},
    {128, 255, STR_SMBIOSVIEW_ACCESS_OEM},
};

constexpr RangeMessage HeaderFormats[] = {
    {0, 0, STR_SMBIOSVIEW_NO_HEADER},
    {1, 1, STR_SMBIOSVIEW_TYPE1_HEADER},
    {2, 127, STR_SMBIOSVIEW_HEADER_FUTURE},
    {128, 255, STR_SMBIOSVIEW_HEADER_OEM},
};

// The log header's own wording for formats 2-127.
constexpr RangeMessage LogHeaderFormats[] = {
    {0, 0, STR_SMBIOSVIEW_NO_HEADER},
    {1, 1, STR_SMBIOSVIEW_TYPE1_HEADER},
    {2, 127, STR_SMBIOSVIEW_HEADER_FUTURE_ASSIGN},
    {128, 255, STR_SMBIOSVIEW_HEADER_OEM},
};

constexpr UINTN Type1HeaderSize = 16;
constexpr UINTN RecordFixedSize = 8;  // type, length and the six date bytes

UINT16 Read16(const UINT8 *At) { return (UINT16)(At[0] | At[1] << 8); }
UINT32 Read32(const UINT8 *At) { return (UINT32)Read16(At) | (UINT32)Read16(At + 2) << 16; }

VOID EventLogShowType1Header(const UINT8 *Header) {
  SmbiosMessage(STR_SMBIOSVIEW_TYPE1_HEADER_FORMAT);
  SmbiosMessage(STR_SMBIOSVIEW_OEM_RESERVED, (UINT32)Header[0], (UINT32)Header[1], (UINT32)Header[2],
                (UINT32)Header[3], (UINT32)Header[4]);
  SmbiosMessage(STR_SMBIOSVIEW_TIME_WINDOW, (UINT32)Header[5]);
  SmbiosMessage(STR_SMBIOSVIEW_COUNT_INCREMENT, (UINT32)Header[6]);
  SmbiosMessage(STR_SMBIOSVIEW_RESET_CMOS_ADDRESS, (UINT32)Header[7]);
  SmbiosMessage(STR_SMBIOSVIEW_RESET_CMOS_BIT, (UINT32)Header[8]);
  SmbiosMessage(STR_SMBIOSVIEW_CHECKSUM_START, (UINT32)Header[9]);
  SmbiosMessage(STR_SMBIOSVIEW_CHECKSUM_COUNT, (UINT32)Header[10]);
  SmbiosMessage(STR_SMBIOSVIEW_HEADER_RESERVED, (UINT32)Header[12], (UINT32)Header[13], (UINT32)Header[14]);
  SmbiosMessage(STR_SMBIOSVIEW_HEADER_REVISION, (UINT32)Header[15]);
}

// The bytes of the variable data each format reads after its format byte.
constexpr UINT8 VariableDataNeeds[7] = {0, 2, 4, 6, 8, 4, 8};

// Data is the record's byte 8 (the format); Size the bytes of the record from there.
VOID EventLogShowVariableData(UINT8 Format, const UINT8 *Data, UINTN Size) {
  FieldShowEventDataFormat(Format, SHOW_DETAIL);
  if (Format < RowCount(VariableDataNeeds) && Size < 1u + VariableDataNeeds[Format]) return;  // cut short
  switch (Format) {
    case 0: SmbiosMessage(STR_SMBIOSVIEW_NO_STD_FORMAT); return;
    case 1:
    case 3:
      SmbiosMessage(STR_SMBIOSVIEW_STRUCT_ASSOCIATED);
      SmbiosMessage(STR_SMBIOSVIEW_STRUCT_HANDLE_VALUE, (UINT32)Read16(Data + 1));
      if (Format == 3) SmbiosMessage(STR_SMBIOSVIEW_EVENT_COUNTER, Read32(Data + 3));
      return;
    case 2: SmbiosMessage(STR_SMBIOSVIEW_EVENT_COUNTER, Read32(Data + 1)); return;
    case 4:
      FieldShowPostBitmapFirst(Read32(Data + 1), SHOW_DETAIL);
      FieldShowPostBitmapSecond(Read32(Data + 5), SHOW_DETAIL);
      return;
    case 5: FieldShowManagementType(Read32(Data + 1), SHOW_DETAIL); return;
    case 6:
      FieldShowManagementType(Read32(Data + 1), SHOW_DETAIL);
      SmbiosMessage(STR_SMBIOSVIEW_EVENT_COUNTER, Read32(Data + 5));
      return;
    default:
      SmbiosMessage(Format < 128 ? STR_SMBIOSVIEW_DATA_UNUSED : STR_SMBIOSVIEW_DATA_OEM);
      return;
  }
}

// Prints the century of a BCD year; FALSE (after "error") for any other year.
BOOLEAN EventLogCenturyPrint(UINT8 Year) {
  if (Year >= 0x80 && Year <= 0x99) {
    (void)ConsoleFormatPrint(u"19");
    return TRUE;
  }
  if (Year <= 0x79) {
    (void)ConsoleFormatPrint(u"20");
    return TRUE;
  }
  SmbiosMessage(STR_SMBIOSVIEW_DATE_ERROR);
  return FALSE;
}

VOID EventLogShowRecords(const UINT8 *Records, UINTN Size) {
  SmbiosMessage(STR_SMBIOSVIEW_EVENT_LOG_RECORDS);
  UINTN offset = 0;
  while (offset < Size) {
    const UINT8 *record = Records + offset;
    if (Size - offset < 2) {
      SmbiosMessage(STR_SMBIOSVIEW_RECORD_PAST_AREA, (UINT32)offset);
      return;
    }
    FieldShowEventLogType(record[0], SHOW_DETAIL);
    EventLogShowElementLength(record[1], SHOW_DETAIL);
    const UINTN length = record[1] & 0x7F;
    const BOOLEAN endOfLog = record[0] == 0xFF;
    if (length == 0) {
      // NOTE: a length of 0 would never move the walk; the end-of-log marker
      // usually has none and needs no word.
      if (!endOfLog) SmbiosMessage(STR_SMBIOSVIEW_RECORD_LENGTH_ZERO);
      return;
    }
    if (length > Size - offset || Size - offset < RecordFixedSize) {
      SmbiosMessage(STR_SMBIOSVIEW_RECORD_PAST_AREA, (UINT32)offset);
      return;
    }
    offset += length;
    SmbiosMessage(STR_SMBIOSVIEW_DATE_TIME);
    if (EventLogCenturyPrint(record[2])) {
      (void)ConsoleFormatPrint(u"%02x/%02x/%02x, %x:%x:%x\r\n", (UINT32)record[2], (UINT32)record[3],
                               (UINT32)record[4], (UINT32)record[5], (UINT32)record[6], (UINT32)record[7]);
      if (length > RecordFixedSize)
        EventLogShowVariableData(record[8], record + RecordFixedSize, length - RecordFixedSize);
    }
    if (endOfLog) return;
  }
}

}  // namespace

VOID EventLogShowAccessMethod(UINT32 Method, UINT8 ShowLevel) {
  if (!FieldFrame(STR_SMBIOSVIEW_ACCESS_METHOD, Method, ShowLevel)) return;
  RangeMessagePrint(AccessMethods, RowCount(AccessMethods), Method & 0xFF);
}

VOID EventLogShowStatus(UINT32 Status, UINT8 ShowLevel) {
  if (!FieldFrame(STR_SMBIOSVIEW_LOG_STATUS, Status, ShowLevel)) return;
  if ((Status & 1) != 0) SmbiosMessage(STR_SMBIOSVIEW_LOG_VALID);
  SmbiosMessage((Status & 2) != 0 ? STR_SMBIOSVIEW_LOG_FULL : STR_SMBIOSVIEW_LOG_NOT_FULL);
  if ((Status & 0xFC) != 0) SmbiosMessage(STR_SMBIOSVIEW_LOG_RESERVED_NOT_ZERO, Status & 0xFC);
}

VOID EventLogShowHeaderFormat(UINT32 Format, UINT8 ShowLevel) {
  if (!FieldFrame(STR_SMBIOSVIEW_LOG_HEADER_FORMAT, Format, ShowLevel)) return;
  RangeMessagePrint(HeaderFormats, RowCount(HeaderFormats), Format & 0xFF);
}

VOID EventLogShowElementLength(UINT32 Length, UINT8 ShowLevel) {
  if (!FieldFrame(STR_SMBIOSVIEW_LOG_HEADER_LEN, Length, ShowLevel)) return;
  SmbiosMessage(STR_SMBIOSVIEW_RECORD_LENGTH, Length & 0x7F);
  SmbiosMessage((Length & 0x80) != 0 ? STR_SMBIOSVIEW_RECORD_NOT_READ : STR_SMBIOSVIEW_RECORD_READ);
}

VOID EventLogShow(const UINT8 *Log, UINTN AreaLength, UINTN HeaderOffset, UINT8 HeaderFormat, UINTN DataOffset) {
  SmbiosMessage(STR_SMBIOSVIEW_LOG_HEADER);
  RangeMessagePrint(LogHeaderFormats, RowCount(LogHeaderFormats), HeaderFormat);
  // A header that does not fit in the area is not read.
  if (HeaderFormat == 1 && HeaderOffset <= AreaLength && AreaLength - HeaderOffset >= Type1HeaderSize)
    EventLogShowType1Header(Log + HeaderOffset);
  EventLogShowRecords(Log + (DataOffset < AreaLength ? DataOffset : AreaLength),
                      DataOffset < AreaLength ? AreaLength - DataOffset : 0);
}
