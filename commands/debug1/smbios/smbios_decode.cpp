// The entry-point decoder and the structure decoder: the frame (show levels,
// header lines, the notes for types without a decoding) and, as tables of
// field rows, the layouts of structure types 0 to 41. A field that does not
// lie wholly in the structure's formatted area is not read; the structure
// then ends with a note saying where its formatted area ends.

#include "commands/debug1/debug1_routines.h"
#include "commands/debug1/smbios/smbios.h"
#include "strings/debug1_strings.h"
#include "support/memory_window.h"
#include "support/print.h"
#include "utility/memory.h"

namespace {

// Prints SMBIOS structures and entry points as text, in more or less detail by show level. For
// most structure types a constant table of field rows gives the layout, and FieldRowsShow walks it
// in order; the other types have a decoder function that works by hand or mixes tables with its
// own steps. DecodeSmbiosStructure prints the header lines, picks table or decoder by type number,
// and hands on a DecodeContext whose Cut flag gathers missing fields into one closing note. Rows
// gated by version compare against the global SMBIOS version, which must be set before decoding
// starts.
enum class FieldKind : UINT8 {
  String,   // StringField
  Decimal,  // DecimalField of Width bytes
  Hex,      // HexField of Width bytes
  Dump,     // DumpField of Width bytes
  Display,  // Message (when set) and Prefix (when set), then Display of the Width-byte value
  Message,  // Message alone (Width 0)
  SlotId,   // FieldShowSlotId with the slot type of byte 0x05
};

// Rows print in table order, which need not be offset order: EventLogRows shows offset 0x10 before
// 0x0B. Kind decides which of the later members count, and their defaults let a row leave out what
// it does not use.
struct FieldRow {
  UINT8 Offset;
  UINT8 Width;
  FieldKind Kind;
  const CHAR8 *Name = NULL;
  // Must be set in a Display row, because FieldRowsShow calls it without a NULL test.
  FieldDisplay Display = NULL;
  EFI_STRING_ID Message = 0;
  // Compared with major version 2, so a 3.x table passes whatever minor is given. A row held back
  // by its gate is skipped silently and does not count as cut.
  UINT8 MinMinor = 0;  // version gate 2.MinMinor; 0 for none
  const CHAR16 *Prefix = NULL;  // a fixed text before the display
};

// Width is 1 because the structure holds only a string number; the text itself is looked up in the
// string area behind the formatted area.
constexpr FieldRow Str(UINT8 Offset, const CHAR8 *Name, UINT8 MinMinor = 0) {
  return {Offset, 1, FieldKind::String, Name, NULL, 0, MinMinor};
}
// Width should be 1, 2 or 4: the value is narrowed to 32 bits before it is printed.
constexpr FieldRow Dec(UINT8 Offset, UINT8 Width, const CHAR8 *Name, UINT8 MinMinor = 0) {
  return {Offset, Width, FieldKind::Decimal, Name, NULL, 0, MinMinor};
}
// Width may be 1, 2, 4 or 8; an 8-byte value is printed in full through a 64-bit format.
constexpr FieldRow Hex(UINT8 Offset, UINT8 Width, const CHAR8 *Name, UINT8 MinMinor = 0) {
  return {Offset, Width, FieldKind::Hex, Name, NULL, 0, MinMinor};
}
// The bytes are dumped straight from the structure and not read as a number, so the width is not
// tied to 1, 2, 4 or 8, as the 16-byte Uuid and the 15 reserved bytes of LanguageRows show.
constexpr FieldRow Dump(UINT8 Offset, UINT8 Width, const CHAR8 *Name) {
  return {Offset, Width, FieldKind::Dump, Name};
}
// The display routine receives a 32-bit value, so Width should not exceed 4. A Message of 0 means
// that no heading is printed first.
constexpr FieldRow Show(UINT8 Offset, UINT8 Width, FieldDisplay Display, EFI_STRING_ID Message = 0) {
  return {Offset, Width, FieldKind::Display, NULL, Display, Message};
}
// For one-byte fields whose heading is a literal text and not a string resource.
constexpr FieldRow ShowAfter(UINT8 Offset, const CHAR16 *Prefix, FieldDisplay Display) {
  return {Offset, 1, FieldKind::Display, NULL, Display, 0, 0, Prefix};
}
// Names no bytes of the structure; its case in FieldRowsShow prints the message and reads nothing.
constexpr FieldRow Note(EFI_STRING_ID Message) { return {0, 0, FieldKind::Message, NULL, NULL, Message}; }

// Built once for each structure. S is a reference, so the caller's cursor must outlive the
// context. Cut is only ever set to TRUE while decoding, so one missing field is enough to bring
// the closing note.
struct DecodeContext {
  const SmbiosRecordCursor &S;
  UINT8 Level;
  BOOLEAN Cut;  // a listed field lay beyond the formatted area
};

// Does no bounds check of its own: callers test Holds for the same offset and width first. Any
// width other than 1, 2 or 4 is read as 8 bytes, so a row with another width would read a range
// that its Holds test did not cover.
UINT64 ValueAt(const SmbiosRecordCursor &S, UINTN Offset, UINTN Width) {
  switch (Width) {
    case 1: return S.U8(Offset);
    case 2: return S.U16(Offset);
    case 4: return S.U32(Offset);
    default: return S.U64(Offset);
  }
}

// The string a field numbers, in a zeroed 64-byte buffer (empty for none).
VOID StringFetch(const SmbiosRecordCursor &S, UINT16 Number, CHAR8 *Buffer) {
  // The fill is what terminates the text. CopyStructureString copies at most one byte less than
  // the buffer size, writes no NUL, and leaves the buffer alone when the string does not exist. An
  // 80-character string thus becomes 63 characters and the NUL left over from the fill.
  MemFill8(Buffer, SmbiosStringBufferSize, 0);
  CopyStructureString(S, Number, Buffer);
}

// A string number of 0, or one past the last string, prints the name with empty text.
// DirectStringPrint is the variant that tells a missing string from an empty one.
VOID StringFieldPrint(const SmbiosRecordCursor &S, const CHAR8 *Name, UINT16 Number) {
  CHAR8 buffer[SmbiosStringBufferSize];
  StringFetch(S, Number, buffer);
  SmbiosPrint(u"%a: %a\n", Name, buffer);
}

// Reads from the raw structure, so the caller must already know that Offset and Size lie inside
// the formatted area.
VOID DumpFieldPrint(const SmbiosRecordCursor &S, const CHAR8 *Name, UINTN Offset, UINTN Size) {
  SmbiosMessage(STR_SMBIOSVIEW_DUMP);
  SmbiosPrint(u"%a", Name);
  SmbiosMessage(STR_SMBIOSVIEW_SIZE, (UINT32)Size);
  HexAsciiDump(0, 0, Size, S.Raw + Offset);
}

VOID HexFieldPrint(const CHAR8 *Name, UINT64 Value, UINTN Width) {
  // The format and the argument size have to agree: %lx takes a 64-bit argument and %x a 32-bit
  // one. Values of 1, 2 or 4 bytes lose nothing in the cast.
  if (Width == 8)
    SmbiosPrint(u"%a: 0x%lx\n", Name, Value);
  else
    SmbiosPrint(u"%a: 0x%x\n", Name, (UINT32)Value);
}

// A missing field sets Cut but does not end the loop, because a later row may sit at a lower
// offset and still be readable.
VOID FieldRowsShow(DecodeContext &C, const FieldRow *Rows, UINTN Count) {
  for (UINTN index = 0; index < Count; ++index) {
    const FieldRow &row = Rows[index];
    // The version gate comes before the Holds test. A 2.4 processor structure may rightly end
    // before CoreCount at 0x23, which is gated at 2.5; with the tests swapped, that structure
    // would be reported as cut.
    if (row.MinMinor != 0 && !SmbiosVersionAtLeast(2, row.MinMinor)) continue;
    if (!C.S.Holds(row.Offset, row.Width)) {
      C.Cut = TRUE;
      continue;
    }
    switch (row.Kind) {
      case FieldKind::String: StringFieldPrint(C.S, row.Name, C.S.U8(row.Offset)); break;
      case FieldKind::Decimal:
        SmbiosPrint(u"%a: %d\n", row.Name, (UINT32)ValueAt(C.S, row.Offset, row.Width));
        break;
      case FieldKind::Hex: HexFieldPrint(row.Name, ValueAt(C.S, row.Offset, row.Width), row.Width); break;
      case FieldKind::Dump: DumpFieldPrint(C.S, row.Name, row.Offset, row.Width); break;
      case FieldKind::Display:
        // Heading, then prefix, then value: both texts are optional and introduce what the display
        // routine prints.
        if (row.Message != 0) SmbiosMessage(row.Message);
        if (row.Prefix != NULL) (void)ConsoleFormatPrint(row.Prefix);
        row.Display((UINT32)ValueAt(C.S, row.Offset, row.Width), C.Level);
        break;
      case FieldKind::Message: SmbiosMessage(row.Message); break;
      case FieldKind::SlotId:
        // The slot type at 0x05 lies outside the range this row was checked for, so it needs a
        // test of its own before it is read.
        if (!C.S.Holds(0x05, 1)) {
          C.Cut = TRUE;
          break;
        }
        FieldShowSlotId(C.S.U16(row.Offset), C.S.U8(0x05), C.Level);
        break;
    }
  }
}

// Expands to two items, the table and its row count. They fill two arguments of FieldRowsShow or
// the first two members of a TypeDecoder, so the count follows the table when rows are added.
#define ROWS(Table) Table, RowCount(Table)

// --- Types 0 to 9 -----------------------------------------------------------------

constexpr FieldRow BiosRows[] = {Str(0x04, "Vendor"), Str(0x05, "BiosVersion"), Dec(0x06, 2, "BiosSegment"),
                                 Str(0x08, "BiosReleaseDate")};

// After the common rows the fields are read in rising offset order, so the first required one that
// is missing ends the decoding: whatever follows lies further out still.
VOID DecodeBios(DecodeContext &C) {
  const SmbiosRecordCursor &s = C.S;
  FieldRowsShow(C, ROWS(BiosRows));
  if (!s.Holds(0x09, 1)) {
    C.Cut = TRUE;
    return;
  }
  // The byte stores the number of 64K blocks minus one. A value of 0x0F gives (15 + 1) * 64 =
  // 1024, and 0xFF gives 16384.
  SmbiosMessage(STR_SMBIOSVIEW_BIOS_SIZE, ((UINT32)s.U8(0x09) + 1) * 64);
  if (!s.Holds(0x0A, 8)) {
    C.Cut = TRUE;
    return;
  }
  // Below the detail level the 64 characteristic bits are shown as one hex number, and the
  // extension bytes are left out.
  if (C.Level < SHOW_DETAIL) {
    HexFieldPrint("BiosCharacteristics", s.U64(0x0A), 8);
    return;
  }
  FieldShowBiosCharacteristics(s.U64(0x0A), C.Level);
  // The extension bytes are optional, so their absence does not set Cut. With a Length of 0x13 the
  // byte at 0x12 is shown and the one at 0x13 is not.
  if (s.Length() > 0x12 && s.Holds(0x12, 1)) FieldShowBiosExtension1(s.U8(0x12), C.Level);
  if (s.Length() > 0x13 && s.Holds(0x13, 1)) FieldShowBiosExtension2(s.U8(0x13), C.Level);
  if (s.Length() > 0x14 && s.Holds(0x0A, s.Length() - 0x12u))
    DumpFieldPrint(s, "BiosCharacteristics", 0x0A, s.Length() - 0x12u);
}

// The Uuid takes bytes 0x08 to 0x17 and is dumped in stored order, not in the dashed GUID form.
// The wake-up type follows it at 0x18.
constexpr FieldRow SystemRows[] = {
    Str(0x04, "Manufacturer"), Str(0x05, "ProductName"), Str(0x06, "Version"), Str(0x07, "SerialNumber"),
    Dump(0x08, 16, "Uuid"),    Show(0x18, 1, FieldShowWakeupType),
};

constexpr FieldRow BaseBoardRows[] = {Str(0x04, "Manufacturer"), Str(0x05, "ProductName"), Str(0x06, "Version"),
                                      Str(0x07, "SerialNumber")};

// Offset 0x05 is listed twice on purpose: first as a plain number, then through the chassis type
// display. The three state fields share one display routine and differ only in their heading.
constexpr FieldRow EnclosureRows[] = {
    Str(0x04, "Manufacturer"),
    Dec(0x05, 1, "Type"),
    Show(0x05, 1, FieldShowChassisType),
    Str(0x06, "Version"),
    Str(0x07, "SerialNumber"),
    Str(0x08, "AssetTag"),
    Show(0x09, 1, FieldShowChassisState, STR_SMBIOSVIEW_BOOTUP_STATE),
    Show(0x0A, 1, FieldShowChassisState, STR_SMBIOSVIEW_POWER_SUPPLY_STATE),
    Show(0x0B, 1, FieldShowChassisState, STR_SMBIOSVIEW_THERMAL_STATE),
    Show(0x0C, 1, FieldShowChassisSecurity, STR_SMBIOSVIEW_SECURITY_STATUS),
    Dump(0x0D, 4, "OemDefined"),
};

// The processor rows are split around the family byte at 0x06. Its value may point to a word
// further on, which a single row cannot express, and the split lets the family print between
// socket and manufacturer.
constexpr FieldRow ProcessorRowsBeforeFamily[] = {Str(0x04, "Socket"), Show(0x05, 1, FieldShowProcessorType)};
constexpr FieldRow ProcessorRowsAfterFamily[] = {
    Str(0x07, "ProcessorManufacture"),
    Dump(0x08, 8, "ProcessorId"),
    Str(0x10, "ProcessorVersion"),
    Show(0x11, 1, FieldShowProcessorVoltage),
    Dec(0x12, 2, "ExternalClock"),
    Dec(0x14, 2, "MaxSpeed"),
    Dec(0x16, 2, "CurrentSpeed"),
    Show(0x18, 1, FieldShowProcessorStatus),
    Show(0x19, 1, FieldShowProcessorUpgrade),
    Hex(0x1A, 2, "L1CacheHandle"),
    Hex(0x1C, 2, "L2CacheHandle"),
    Hex(0x1E, 2, "L3CacheHandle"),
    Str(0x20, "SerialNumber"),
    Str(0x21, "AssetTag"),
    Str(0x22, "PartNumber"),
    Dec(0x23, 1, "CoreCount", 5),
    Dec(0x24, 1, "EnabledCoreCount", 5),
    Dec(0x25, 1, "ThreadCount", 5),
    Hex(0x26, 2, "ProcessorCharacteristics", 5),
};

// A family byte of 0xFE says that the real family is in the word at 0x28. That word is used only
// from version 2.6 on and if the structure reaches it; otherwise the byte itself is displayed, and
// a missing word does not set Cut.
VOID DecodeProcessor(DecodeContext &C) {
  const SmbiosRecordCursor &s = C.S;
  FieldRowsShow(C, ROWS(ProcessorRowsBeforeFamily));
  if (!s.Holds(0x06, 1)) {
    C.Cut = TRUE;
  } else if (SmbiosVersionAtLeast(2, 6) && s.U8(0x06) == 0xFE && s.Holds(0x28, 2)) {
    FieldShowProcessorFamily2(s.U16(0x28), C.Level);
  } else {
    FieldShowProcessorFamily(s.U8(0x06), C.Level);
  }
  FieldRowsShow(C, ROWS(ProcessorRowsAfterFamily));
}

// These rows stop before offset 0x08: the maximum module size there needs the slot count from
// 0x0E, so DecodeMemoryController prints it between the two tables.
constexpr FieldRow ControllerRowsHead[] = {
    Show(0x04, 1, FieldShowErrorDetectMethod),
    Show(0x05, 1, FieldShowErrorCorrectCapability),
    Show(0x06, 1, FieldShowInterleaveSupport, STR_SMBIOSVIEW_SUPPORT),
    Show(0x07, 1, FieldShowInterleaveSupport, STR_SMBIOSVIEW_CURRENT),
};
constexpr FieldRow ControllerRowsMiddle[] = {
    Show(0x09, 2, FieldShowMemorySpeeds),
    Show(0x0B, 2, FieldShowModuleMemoryType),
    Show(0x0D, 1, FieldShowModuleVoltages),
    Dec(0x0E, 1, "AssociatedMemorySlotNum"),
};

VOID DecodeMemoryController(DecodeContext &C) {
  const SmbiosRecordCursor &s = C.S;
  // The slot count is fetched ahead of its own row because the maximum module size, printed
  // earlier, depends on it. The 0 for a missing count is a placeholder: each later use is behind
  // another test of 0x0E.
  const UINT8 slots = s.Holds(0x0E, 1) ? s.U8(0x0E) : 0;
  FieldRowsShow(C, ROWS(ControllerRowsHead));
  if (s.Holds(0x08, 1) && s.Holds(0x0E, 1))
    FieldShowMaxModuleSize(s.U8(0x08), slots, C.Level);
  else
    C.Cut = TRUE;
  FieldRowsShow(C, ROWS(ControllerRowsMiddle));
  // No Cut here: the row for 0x0E in ControllerRowsMiddle has already set it.
  if (!s.Holds(0x0E, 1)) return;
  // Two-byte handles, one for each slot, start at 0x0F, and the enabled error correction byte
  // comes right after them. With 4 slots the handles fill 0x0F to 0x16 and the byte is at 0x0F + 8
  // = 0x17; with no slots it is at 0x0F.
  const UINTN handles = 0x0F, enabled = handles + 2u * slots;
  if (!s.Holds(handles, 2u * slots)) {
    C.Cut = TRUE;
    return;
  }
  FieldShowControllerHandles(s.Raw + handles, slots, C.Level);
  if (s.Holds(enabled, 1))
    FieldShowErrorCorrectCapability(s.U8(enabled), C.Level);
  else
    C.Cut = TRUE;
}

constexpr FieldRow ModuleRows[] = {
    Str(0x04, "SocketDesignation"),
    Show(0x05, 1, FieldShowBankConnections),
    Dec(0x06, 1, "CurrentSpeed"),
    Show(0x07, 2, FieldShowModuleMemoryType),
    Show(0x09, 1, FieldShowModuleSize, STR_SMBIOSVIEW_INSTALLED),
    Show(0x0A, 1, FieldShowModuleSize, STR_SMBIOSVIEW_ENABLED),
    Show(0x0B, 1, FieldShowModuleErrorStatus),
};

// The current SRAM type at 0x0D is shown twice, as raw hex and then decoded.
constexpr FieldRow CacheRows[] = {
    Str(0x04, "SocketDesignation"),
    Hex(0x05, 2, "CacheConfiguration"),
    Hex(0x07, 2, "MaximumCacheSize"),
    Hex(0x09, 2, "InstalledSize"),
    Hex(0x0B, 2, "SupportedSRAMType"),
    Hex(0x0D, 2, "CurrentSRAMType"),
    Show(0x0D, 2, FieldShowCacheSramType),
    Hex(0x0F, 1, "CacheSpeed"),
    Show(0x10, 1, FieldShowCacheErrorCorrection),
    Show(0x11, 1, FieldShowCacheSystemType),
    Show(0x12, 1, FieldShowCacheAssociativity),
};

constexpr FieldRow PortRows[] = {
    Str(0x04, "InternalReferenceDesignator"),
    ShowAfter(0x05, u"Internal ", FieldShowPortConnectorType),
    Str(0x06, "ExternalReferenceDesignator"),
    Show(0x07, 1, FieldShowPortConnectorType, STR_SMBIOSVIEW_EXTERNAL),
    Show(0x08, 1, FieldShowPortType),
};

// The slot ID row is written out as an aggregate because no helper builds that kind. The last
// three rows need version 2.6, so a 2.5 table prints none of them and a 3.0 table may print all
// three.
constexpr FieldRow SlotRows[] = {
    Str(0x04, "SlotDesignation"),
    Show(0x05, 1, FieldShowSlotType),
    Show(0x06, 1, FieldShowSlotBusWidth),
    Show(0x07, 1, FieldShowSlotUsage),
    Show(0x08, 1, FieldShowSlotLength),
    {0x09, 2, FieldKind::SlotId},
    Show(0x0B, 1, FieldShowSlotCharacteristics1),
    Show(0x0C, 1, FieldShowSlotCharacteristics2),
    Hex(0x0D, 2, "SegmentGroupNum", 6),
    Hex(0x0F, 1, "BusNum", 6),
    Hex(0x10, 1, "DevFuncNum", 6),
};

// --- Types 10 to 22 -------------------------------------------------------------

// A string looked up directly: NULL (printed "<null string>") when there is none.
VOID DirectStringPrint(const SmbiosRecordCursor &S, UINT16 Number, const CHAR16 *Format) {
  CHAR8 buffer[SmbiosStringBufferSize];
  MemFill8(buffer, sizeof buffer, 0);
  UINTN chars = 0;
  // The lookup is done first only to learn whether the string exists; the copy then supplies a
  // bounded, terminated text. Printing the found pointer directly would lose the length limit.
  const CHAR8 *found = FindStructureString(S, Number, &chars);
  if (found != NULL) CopyStructureString(S, Number, buffer);
  SmbiosPrint(Format, found != NULL ? buffer : NULL);
}

VOID DecodeOnboardDevices(DecodeContext &C) {
  const SmbiosRecordCursor &s = C.S;
  // The structure has no device count, so it is derived from the Length: two bytes for each device
  // after the 4-byte header. A Length of 8 gives (8 - 4) / 2 = 2 devices, at 0x04 and 0x06. The
  // test for less than 4 keeps the unsigned subtraction from wrapping, and an odd last byte is
  // ignored.
  const UINTN devices = s.Length() < 4 ? 0 : (s.Length() - 4u) / 2;
  for (UINTN index = 0; index < devices; ++index) {
    const UINTN at = 0x04 + 2 * index;
    if (!s.Holds(at, 2)) {
      C.Cut = TRUE;
      return;
    }
    FieldShowOnboardDeviceType(s.U8(at), C.Level);
    SmbiosMessage(STR_SMBIOSVIEW_DESC_STRING);
    DirectStringPrint(s, s.U8(at + 1), u"%a\n");
  }
}

// Serves types 11 and 12, which both keep just a string count at 0x04.
VOID DecodeStringList(DecodeContext &C) {
  const SmbiosRecordCursor &s = C.S;
  if (!s.Holds(0x04, 1)) {
    C.Cut = TRUE;
    return;
  }
  const UINT32 count = s.U8(0x04);
  SmbiosPrint(u"%a: %d\n", "StringCount", count);
  // String numbers start at 1, since 0 stands for no string. The 32-bit counter matters: with a
  // count of 255, a UINT8 counter would wrap to 0 and the loop would not end.
  for (UINT32 number = 1; number <= count; ++number) DirectStringPrint(s, (UINT16)number, u"%a\n");
}

// The reserved bytes run from 0x06 to 0x14, which puts the string number at 0x15 and the end at
// 0x16, the Length that the length check requires for type 13.
constexpr FieldRow LanguageRows[] = {Dec(0x04, 1, "InstallableLanguages"), Dec(0x05, 1, "Flags"),
                                     Dump(0x06, 15, "Reserved"), Str(0x15, "CurrentLanguages")};

constexpr FieldRow GroupRows[] = {Str(0x04, "GroupName"), Dec(0x05, 1, "ItemType"), Dec(0x06, 2, "ItemHandle")};

// The access method address at 0x10 is listed right behind the access method at 0x0A, so the two
// print together.
constexpr FieldRow EventLogRows[] = {
    Hex(0x04, 2, "LogAreaLength"),
    Hex(0x06, 2, "LogHeaderStartOffset"),
    Hex(0x08, 2, "LogDataStartOffset"),
    Show(0x0A, 1, EventLogShowAccessMethod),
    Hex(0x10, 4, "AccessMethodAddress"),
    Show(0x0B, 1, EventLogShowStatus),
    Hex(0x0C, 4, "LogChangeToken"),
    Show(0x14, 1, EventLogShowHeaderFormat),
    Hex(0x15, 1, "NumberOfSupportedLogTypeDescriptors"),
    Hex(0x16, 1, "LengthOfLogTypeDescriptor"),
};

// The one access method whose log DecodeEventLog can read, as it uses the 32-bit address as a
// memory pointer.
constexpr UINT8 AccessMemoryMapped32 = 3;

// Fails only with EFI_UNSUPPORTED, when the detail level asks for the log and the access method is
// not memory mapped. A cut descriptor list or an unpublished log area is reported by a message and
// still returns success. A structure with no descriptors ends before the log is considered.
EFI_STATUS DecodeEventLog(DecodeContext &C) {
  const SmbiosRecordCursor &s = C.S;
  FieldRowsShow(C, ROWS(EventLogRows));
  // The row for 0x15 has already set Cut when this byte is missing.
  if (!s.Holds(0x15, 1)) return EFI_SUCCESS;
  const UINTN descriptors = s.U8(0x15);
  if (descriptors == 0) return EFI_SUCCESS;
  for (UINTN index = 0; index < descriptors; ++index) {
    // Each descriptor is a pair, log type then data format, starting at 0x17; the third one (index
    // 2) is at 0x1B.
    const UINTN at = 0x17 + 2 * index;
    if (!s.Holds(at, 2)) {
      C.Cut = TRUE;
      return EFI_SUCCESS;
    }
    SmbiosMessage(STR_SMBIOSVIEW_SUPOPRTED_EVENT, (UINT32)(index + 1));
    FieldShowEventLogType(s.U8(at), C.Level);
    FieldShowEventDataFormat(s.U8(at + 1), C.Level);
  }
  if (C.Level < SHOW_DETAIL) return EFI_SUCCESS;
  // This read and those of 0x04, 0x06, 0x08, 0x10 and 0x14 need no test of their own: the
  // formatted area was found to hold 0x15, which lies beyond them all.
  const UINT8 method = s.U8(0x0A);
  if (method != AccessMemoryMapped32) {
    SmbiosMessage(STR_SMBIOSVIEW_ACCESS_METHOD_NOT_SUPOPRTED, (UINT32)method);
    return EFI_UNSUPPORTED;
  }
  // NOTE: the log is read in place, so the area must be memory the firmware's
  // memory map lists; an address in the table is only a number until then.
  const UINT32 address = s.U32(0x10);
  // The area length is a 16-bit field, so the range checked and shown is at most 65535 bytes.
  const UINT16 area = s.U16(0x04);
  if (EFI_ERROR(MemoryRangePublished(address, area))) {
    SmbiosMessage(STR_SMBIOSVIEW_LOG_NOT_PUBLISHED, address, (UINT32)area);
    return EFI_SUCCESS;
  }
  EventLogShow(reinterpret_cast<const UINT8 *>((UINTN)address), area, s.U16(0x06), s.U8(0x14), s.U16(0x08));
  return EFI_SUCCESS;
}

constexpr FieldRow MemoryArrayRows[] = {
    Show(0x04, 1, FieldShowArrayLocation),        Show(0x05, 1, FieldShowArrayUse),
    Show(0x06, 1, FieldShowArrayErrorCorrection), Hex(0x07, 4, "MaximumCapacity"),
    Hex(0x0B, 2, "MemoryErrorInformationHandle"), Hex(0x0D, 2, "NumberOfMemoryDevices"),
};

// Attributes at 0x1B was added in version 2.6, so older tables may end before it without being
// reported as cut.
constexpr FieldRow MemoryDeviceRows[] = {
    Hex(0x04, 2, "MemoryArrayHandle"),
    Hex(0x06, 2, "MemoryErrorInformationHandle"),
    Dec(0x08, 2, "TotalWidth"),
    Dec(0x0A, 2, "DataWidth"),
    Dec(0x0C, 2, "Size"),
    Show(0x0E, 1, FieldShowDeviceFormFactor),
    Hex(0x0F, 1, "DeviceSet"),
    Str(0x10, "DeviceLocator"),
    Str(0x11, "BankLocator"),
    Show(0x12, 1, FieldShowDeviceType),
    Show(0x13, 2, FieldShowDeviceTypeDetail),
    Hex(0x15, 2, "Speed"),
    Str(0x17, "Manufacturer"),
    Str(0x18, "SerialNumber"),
    Str(0x19, "AssetTag"),
    Str(0x1A, "PartNumber"),
    Hex(0x1B, 1, "Attributes", 6),
};

constexpr FieldRow MemoryError32Rows[] = {
    Show(0x04, 1, FieldShowMemoryErrorType),        Show(0x05, 1, FieldShowMemoryErrorGranularity),
    Show(0x06, 1, FieldShowMemoryErrorOperation),   Hex(0x07, 4, "VendorSyndrome"),
    Hex(0x0B, 4, "MemoryArrayErrorAddress"),        Hex(0x0F, 4, "DeviceErrorAddress"),
    Hex(0x13, 4, "ErrorResolution"),
};

// The last field is the byte at 0x0E, so the structure needs a Length of 0x0F, the value the
// length check requires for type 19.
constexpr FieldRow ArrayMappedRows[] = {Hex(0x04, 4, "StartingAddress"), Hex(0x08, 4, "EndingAddress"),
                                        Hex(0x0C, 2, "MemoryArrayHandle"), Hex(0x0E, 1, "PartitionWidth")};

// The last byte is at 0x12, which agrees with the Length of 0x13 required for type 20.
constexpr FieldRow DeviceMappedRows[] = {
    Hex(0x04, 4, "StartingAddress"),       Hex(0x08, 4, "EndingAddress"),
    Hex(0x0C, 2, "MemoryDeviceHandle"),    Hex(0x0E, 2, "MemoryArrayMappedAddressHandle"),
    Hex(0x10, 1, "PartitionRowPosition"),  Hex(0x11, 1, "InterleavePosition"),
    Hex(0x12, 1, "InterleavedDataDepth"),
};

constexpr FieldRow PointingRows[] = {Show(0x04, 1, FieldShowPointingDeviceType),
                                     Show(0x05, 1, FieldShowPointingDeviceInterface),
                                     Dec(0x06, 1, "NumberOfButtons")};

constexpr FieldRow BatteryRows[] = {
    Str(0x04, "Location"),
    Str(0x05, "Manufacturer"),
    Str(0x06, "ManufactureDate"),
    Str(0x07, "SerialNumber"),
    Str(0x08, "DeviceName"),
    Show(0x09, 1, FieldShowBatteryChemistry),
    Hex(0x0A, 2, "DeviceCapacity"),
    Hex(0x0C, 2, "DesignVoltage"),
    Str(0x0E, "SBDSVersionNumber"),
    Hex(0x0F, 1, "MaximumErrorInBatteryData"),
    Hex(0x10, 2, "SBDSSerialNumber"),
    Show(0x12, 2, FieldShowSbdsDate),
    Str(0x14, "SBDSDeviceChemistry"),
    Hex(0x15, 1, "DesignCapacityMultiplier"),
    Hex(0x16, 4, "OEMSpecific"),
};

// --- Types 23 to 41 -------------------------------------------------------------

constexpr FieldRow ResetRows[] = {Show(0x04, 1, FieldShowResetCapabilities), Hex(0x05, 2, "ResetCount"),
                                  Hex(0x07, 2, "ResetLimit"), Hex(0x09, 2, "TimerInterval"),
                                  Hex(0x0B, 2, "Timeout")};

constexpr FieldRow SecurityRows[] = {Show(0x04, 1, FieldShowHardwareSecurity)};

// These fields are BCD in the SMBIOS standard, so hex shows the digits as meant: December is
// stored as 0x12 and prints as 0x12, where decimal would show 18.
constexpr FieldRow PowerControlRows[] = {
    Hex(0x04, 1, "NextScheduledPowerOnMonth"),  Hex(0x05, 1, "NextScheduledPowerOnDayOfMonth"),
    Hex(0x06, 1, "NextScheduledPowerOnHour"),   Hex(0x07, 1, "NextScheduledPowerOnMinute"),
    Hex(0x08, 1, "NextScheduledPowerOnSecond"),
};

// The three probe types share one layout and differ only in their display routines. Status and
// location are packed into the same byte at 0x05, so that offset is listed twice and each routine
// picks out its own bits.
#define PROBE_ROWS(Name, Status, Location)                                                               \
  constexpr FieldRow Name[] = {                                                                          \
      Str(0x04, "Description"),         Show(0x05, 1, Status),           Show(0x05, 1, Location),        \
      Hex(0x06, 2, "MaximumValue"),     Hex(0x08, 2, "MinimumValue"),    Hex(0x0A, 2, "Resolution"),     \
      Hex(0x0C, 2, "Tolerance"),        Hex(0x0E, 2, "Accuracy"),        Hex(0x10, 4, "OEMDefined"),     \
      Hex(0x14, 2, "NominalValue"),                                                                      \
  };
// No semicolon follows these uses, because the macro body ends with its own.
PROBE_ROWS(VoltageProbeRows, FieldShowVoltageProbeStatus, FieldShowVoltageProbeLocation)
PROBE_ROWS(TemperatureProbeRows, FieldShowTemperatureProbeStatus, FieldShowTemperatureProbeLocation)
PROBE_ROWS(CurrentProbeRows, FieldShowCurrentProbeStatus, FieldShowCurrentProbeLocation)

constexpr FieldRow CoolingRows[] = {
    Hex(0x04, 2, "TemperatureProbeHandle"), Show(0x06, 1, FieldShowCoolingDeviceStatus),
    Show(0x06, 1, FieldShowCoolingDeviceType), Hex(0x07, 1, "CoolingUnitGroup"),
    Hex(0x08, 4, "OEMDefined"),             Hex(0x0C, 2, "NominalSpeed"),
};

constexpr FieldRow RemoteAccessRows[] = {Str(0x04, "ManufacturerName"),
                                         Show(0x05, 1, FieldShowRemoteAccessConnections)};

constexpr FieldRow BisRows[] = {Note(STR_SMBIOSVIEW_BIS)};

// The reserved bytes 0x04 to 0x09 are the ones that SmbiosStructureLengthCheck requires to be zero
// for type 32. The boot status follows at 0x0A.
constexpr FieldRow BootRows[] = {Dump(0x04, 6, "Reserved"), Show(0x0A, 1, FieldShowBootStatus)};

// Same start as MemoryError32Rows, but both addresses are 8 bytes wide. This moves the device
// address from 0x0F to 0x13 and the resolution from 0x13 to 0x1B.
constexpr FieldRow MemoryError64Rows[] = {
    Show(0x04, 1, FieldShowMemoryErrorType),      Show(0x05, 1, FieldShowMemoryErrorGranularity),
    Show(0x06, 1, FieldShowMemoryErrorOperation), Hex(0x07, 4, "VendorSyndrome"),
    Hex(0x0B, 8, "MemoryArrayErrorAddress"),      Hex(0x13, 8, "DeviceErrorAddress"),
    Hex(0x1B, 4, "ErrorResolution"),
};

constexpr FieldRow ManagementDeviceRows[] = {Str(0x04, "Description"), Show(0x05, 1, FieldShowManagementDeviceType),
                                             Hex(0x06, 4, "Address"), Hex(0x0A, 1, "AddressType")};

constexpr FieldRow ManagementComponentRows[] = {Str(0x04, "Description"), Hex(0x05, 2, "ManagementDeviceHandle"),
                                                Hex(0x07, 2, "ComponentHandle"), Hex(0x09, 2, "ThresholdHandle")};

constexpr FieldRow ThresholdRows[] = {
    Hex(0x04, 2, "LowerThresholdNonCritical"),    Hex(0x06, 2, "UpperThresholdNonCritical"),
    Hex(0x08, 2, "LowerThresholdCritical"),       Hex(0x0A, 2, "UpperThresholdCritical"),
    Hex(0x0C, 2, "LowerThresholdNonRecoverable"), Hex(0x0E, 2, "UpperThresholdNonRecoverable"),
};

constexpr FieldRow ChannelRows[] = {Show(0x04, 1, FieldShowMemoryChannelType), Hex(0x05, 1, "MaximumChannelLoad"),
                                    Hex(0x06, 1, "MemoryDeviceCount")};

VOID DecodeMemoryChannel(DecodeContext &C) {
  const SmbiosRecordCursor &s = C.S;
  FieldRowsShow(C, ROWS(ChannelRows));
  // ChannelRows has already set Cut if the device count is missing.
  if (!s.Holds(0x06, 1)) return;
  for (UINTN index = 0; index < s.U8(0x06); ++index) {
    // Each entry is three bytes, a load byte and a two-byte handle, so the second entry is at 0x07
    // + 3 = 0x0A. The Holds test covers the whole entry before any of it is printed.
    const UINTN at = 0x07 + 3 * index;
    if (!s.Holds(at, 3)) {
      C.Cut = TRUE;
      return;
    }
    SmbiosMessage(STR_SMBIOSVIEW_MEMORY_DEVICE, (UINT32)(index + 1));
    SmbiosMessage(STR_SMBIOSVIEW_DEVICE_LOAD, (UINT32)s.U8(at));
    SmbiosMessage(STR_SMBIOSVIEW_DEVICE_HANDLE, (UINT32)s.U16(at + 1));
  }
}

constexpr FieldRow IpmiRows[] = {
    Show(0x04, 1, FieldShowBmcInterfaceType), Hex(0x05, 1, "IPMISpecificationRevision"),
    Hex(0x06, 1, "I2CSlaveAddress"),          Hex(0x07, 1, "NVStorageDeviceAddress"),
    Hex(0x08, 8, "BaseAddress"),
};

constexpr FieldRow PowerSupplyRows[] = {
    Hex(0x04, 1, "PowerUnitGroup"),
    Str(0x05, "Location"),
    Str(0x06, "DeviceName"),
    Str(0x07, "Manufacturer"),
    Str(0x08, "SerialNumber"),
    Str(0x09, "AssetTagNumber"),
    Str(0x0A, "ModelPartNumber"),
    Str(0x0B, "RevisionLevel"),
    Hex(0x0C, 2, "MaxPowerCapacity"),
    Show(0x0E, 2, FieldShowPowerSupplyCharacteristics),
    Hex(0x10, 2, "InputVoltageProbeHandle"),
    Hex(0x12, 2, "CoolingDeviceHandle"),
    Hex(0x14, 2, "InputCurrentProbeHandle"),
};

// Length byte, two-byte handle, offset byte and string number: 1 + 2 + 1 + 1 = 5. The value bytes
// of the entry start right after them.
constexpr UINTN AdditionalEntryHeader = 5;

// Entries differ in length, so they cannot be indexed: a running offset moves on by each entry's
// own length byte, and a bad length ends the walk.
VOID DecodeAdditionalInformation(DecodeContext &C) {
  const SmbiosRecordCursor &s = C.S;
  if (!s.Holds(0x04, 1)) {
    C.Cut = TRUE;
    return;
  }
  const UINTN entries = s.U8(0x04);
  HexFieldPrint("NumberOfAdditionalInformationEntries", entries, 1);
  UINTN at = 0x05;
  for (UINTN index = 0; index < entries; ++index) {
    // Only the length byte is tested here; the whole entry is tested once its length is known.
    if (!s.Holds(at, 1)) {
      C.Cut = TRUE;
      return;
    }
    const UINTN length = s.U8(at);
    // NOTE: an entry shorter than its own header (0 among them) would never
    // move the walk or would dump a negative size; the entries end there.
    if (length < AdditionalEntryHeader || !s.Holds(at, length)) {
      // This message already says why the list stops, so Cut is left alone.
      SmbiosMessage(STR_SMBIOSVIEW_ENTRY_LENGTH_BAD, (UINT32)length);
      return;
    }
    SmbiosMessage(STR_SMBIOSVIEW_ENTRY_LENGTH, (UINT32)length);
    SmbiosMessage(STR_SMBIOSVIEW_REFERENCED_HANDLE, (UINT32)s.U16(at + 1));
    SmbiosMessage(STR_SMBIOSVIEW_REFERENCED_OFFSET, (UINT32)s.U8(at + 3));
    StringFieldPrint(s, "String", s.U8(at + 4));
    // An entry of length 9 has 9 - 5 = 4 value bytes, starting 5 bytes in. The smallest accepted
    // length, 5, gives an empty value.
    DumpFieldPrint(s, "Value", at + AdditionalEntryHeader, length - AdditionalEntryHeader);
    at += length;
  }
}

constexpr FieldRow OnboardExtendedRows[] = {
    Str(0x04, "ReferenceDesignation"), Hex(0x05, 1, "DeviceType"), Hex(0x06, 1, "DeviceTypeInstance"),
    Hex(0x07, 2, "SegmentGroupNum"),   Hex(0x09, 1, "BusNum"),     Hex(0x0A, 1, "DevFuncNum"),
};

// --- Dispatch ---------------------------------------------------------------------

// A type's decoding: its rows, or a decoder of its own.
struct TypeDecoder {
  const FieldRow *Rows;
  UINTN Count;
  // Takes precedence when it is set; Rows and Count are then not looked at.
  VOID (*Decode)(DecodeContext &C);
};

// Indexed directly by the structure type, so the position of a row is its type number and the
// order must not change. Row 15 is empty but has to stay, or type 16 and those after it would get
// the wrong decoder.
constexpr TypeDecoder TypeDecoders[] = {
    {NULL, 0, DecodeBios},                  // 0
    {ROWS(SystemRows), NULL},               // 1
    {ROWS(BaseBoardRows), NULL},            // 2
    {ROWS(EnclosureRows), NULL},            // 3
    {NULL, 0, DecodeProcessor},             // 4
    {NULL, 0, DecodeMemoryController},      // 5
    {ROWS(ModuleRows), NULL},               // 6
    {ROWS(CacheRows), NULL},                // 7
    {ROWS(PortRows), NULL},                 // 8
    {ROWS(SlotRows), NULL},                 // 9
    {NULL, 0, DecodeOnboardDevices},        // 10
    {NULL, 0, DecodeStringList},            // 11
    {NULL, 0, DecodeStringList},            // 12
    {ROWS(LanguageRows), NULL},             // 13
    {ROWS(GroupRows), NULL},                // 14
    {NULL, 0, NULL},                        // 15: DecodeEventLog, which has a result
    {ROWS(MemoryArrayRows), NULL},          // 16
    {ROWS(MemoryDeviceRows), NULL},         // 17
    {ROWS(MemoryError32Rows), NULL},        // 18
    {ROWS(ArrayMappedRows), NULL},          // 19
    {ROWS(DeviceMappedRows), NULL},         // 20
    {ROWS(PointingRows), NULL},             // 21
    {ROWS(BatteryRows), NULL},              // 22
    {ROWS(ResetRows), NULL},                // 23
    {ROWS(SecurityRows), NULL},             // 24
    {ROWS(PowerControlRows), NULL},         // 25
    {ROWS(VoltageProbeRows), NULL},         // 26
    {ROWS(CoolingRows), NULL},              // 27
    {ROWS(TemperatureProbeRows), NULL},     // 28
    {ROWS(CurrentProbeRows), NULL},         // 29
    {ROWS(RemoteAccessRows), NULL},         // 30
    {ROWS(BisRows), NULL},                  // 31
    {ROWS(BootRows), NULL},                 // 32
    {ROWS(MemoryError64Rows), NULL},        // 33
    {ROWS(ManagementDeviceRows), NULL},     // 34
    {ROWS(ManagementComponentRows), NULL},  // 35
    {ROWS(ThresholdRows), NULL},            // 36
    {NULL, 0, DecodeMemoryChannel},         // 37
    {ROWS(IpmiRows), NULL},                 // 38
    {ROWS(PowerSupplyRows), NULL},          // 39
    {NULL, 0, DecodeAdditionalInformation}, // 40
    {ROWS(OnboardExtendedRows), NULL},      // 41
};
// Catches a row added or left out, but not two rows in the wrong order.
static_assert(RowCount(TypeDecoders) == 42);

constexpr UINT8 EventLogType = 15;

// A text of Count bytes as a string (the anchors have no NUL of their own).
VOID BytesCopyTerminated(CHAR8 *Dest, const UINT8 *Src, UINTN Count) {
  // Dest must have room for Count + 1 bytes.
  MemCopyBytes(Dest, Src, Count);
  Dest[Count] = 0;
}

VOID DecodeEntryPoint2(const SMBIOS_TABLE_ENTRY_POINT *Ep, UINT8 ShowLevel) {
  // Sized for the longer of the two anchors printed through it: five characters and the NUL.
  CHAR8 anchor[6];
  if (ShowLevel >= SHOW_NORMAL) {
    SmbiosMessage(STR_SMBIOSVIEW_ENTRY_POINT);
    BytesCopyTerminated(anchor, Ep->AnchorString, 4);
    SmbiosMessage(STR_SMBIOSVIEW_ANCHOR, anchor);
    SmbiosMessage(STR_SMBIOSVIEW_EPS_CHECKSUM, (UINT32)Ep->EntryPointStructureChecksum);
    SmbiosMessage(STR_SMBIOSVIEW_ENTRY_POINT_LEN, (UINT32)Ep->EntryPointLength);
    SmbiosMessage(STR_SMBIOSVIEW_VERSION, (UINT32)Ep->MajorVersion, (UINT32)Ep->MinorVersion);
    SmbiosMessage(STR_SMBIOSVIEW_NUMBER_OF_STRUCTS, (UINT32)Ep->NumberOfSmbiosStructures);
    SmbiosMessage(STR_SMBIOSVIEW_MAX_STRUCT_SIZE, (UINT32)Ep->MaxStructureSize);
    SmbiosMessage(STR_SMBIOSVIEW_TABLE_ADDRESS, Ep->TableAddress);
    SmbiosMessage(STR_SMBIOSVIEW_TABLE_LENGTH, (UINT32)Ep->TableLength);
  }
  // The levels add up: at detail level these lines follow the normal ones above.
  if (ShowLevel >= SHOW_DETAIL) {
    SmbiosMessage(STR_SMBIOSVIEW_ENTRY_POINT_REV, (UINT32)Ep->EntryPointRevision);
    SmbiosMessage(STR_SMBIOSVIEW_BCD_REVISION, (UINT32)Ep->SmbiosBcdRevision);
    BytesCopyTerminated(anchor, Ep->IntermediateAnchorString, 5);
    SmbiosMessage(STR_SMBIOSVIEW_INTER_ANCHOR, anchor);
    SmbiosMessage(STR_SMBIOSVIEW_INTER_CHECKSUM, (UINT32)Ep->IntermediateChecksum);
    SmbiosMessage(STR_SMBIOSVIEW_FORMATTED_AREA);
    HexAsciiDump(2, 0, sizeof Ep->FormattedArea, Ep->FormattedArea);
  }
}

// The 64-bit entry point has no structure count, intermediate anchor or
// formatted area; the count shown is what the walk finds.
VOID DecodeEntryPoint3(const SMBIOS_TABLE_3_0_ENTRY_POINT *Ep, UINT8 ShowLevel) {
  CHAR8 anchor[6];
  if (ShowLevel >= SHOW_NORMAL) {
    SmbiosMessage(STR_SMBIOSVIEW_ENTRY_POINT3);
    // The 3.x anchor is the five characters _SM3_, one more than the 2.x anchor, and fills the
    // buffer exactly with its NUL.
    BytesCopyTerminated(anchor, Ep->AnchorString, 5);
    SmbiosMessage(STR_SMBIOSVIEW_ANCHOR, anchor);
    SmbiosMessage(STR_SMBIOSVIEW_EPS_CHECKSUM, (UINT32)Ep->EntryPointStructureChecksum);
    SmbiosMessage(STR_SMBIOSVIEW_ENTRY_POINT_LEN, (UINT32)Ep->EntryPointLength);
    SmbiosMessage(STR_SMBIOSVIEW_VERSION, (UINT32)Ep->MajorVersion, (UINT32)Ep->MinorVersion);
    SmbiosMessage(STR_SMBIOSVIEW_NUMBER_OF_STRUCTS, (UINT32)SmbiosTable.Count);
    SmbiosMessage(STR_SMBIOSVIEW_TABLE_ADDRESS64, Ep->TableAddress);
    SmbiosMessage(STR_SMBIOSVIEW_TABLE_MAX_SIZE, Ep->TableMaximumSize);
  }
  if (ShowLevel >= SHOW_DETAIL) {
    SmbiosMessage(STR_SMBIOSVIEW_ENTRY_POINT_REV, (UINT32)Ep->EntryPointRevision);
    SmbiosMessage(STR_SMBIOSVIEW_DOCREV, (UINT32)Ep->DocRev);
  }
}

}  // namespace

// Compares major first and minor only on a tie: 3.0 is at least 2.6, while 2.4 is not at least
// 2.5. Both globals start at 0, so until they are set no version gate passes.
BOOLEAN SmbiosVersionAtLeast(UINT8 Major, UINT8 Minor) {
  return SmbiosVersionMajor > Major || (SmbiosVersionMajor == Major && SmbiosVersionMinor >= Minor);
}

// Relies on SmbiosTableOpen having filled in one of the two entry point pointers; after
// SmbiosTableClose both are NULL again. That case is reported even at SHOW_NONE, because it is
// tested first.
VOID DecodeSmbiosEntryPoint(UINT8 ShowLevel) {
  if (SmbiosTable.EntryPoint == NULL && SmbiosTable.EntryPoint3 == NULL) {
    SmbiosMessage(STR_SMBIOSVIEW_TABLE_NULL);
    return;
  }
  if (ShowLevel == SHOW_NONE) return;
  if (SmbiosTable.EntryPoint != NULL)
    DecodeEntryPoint2(SmbiosTable.EntryPoint, ShowLevel);
  else
    DecodeEntryPoint3(SmbiosTable.EntryPoint3, ShowLevel);
  (void)ConsoleFormatPrint(u"\n");
}

// A NULL structure is an invalid parameter, and SHOW_NONE succeeds without printing. Past these
// checks only the event log decoder can make the result anything but success; unknown types get a
// message and still succeed.
EFI_STATUS DecodeSmbiosStructure(const SmbiosRecordCursor *Structure, UINT8 ShowLevel) {
  if (Structure == NULL) return EFI_INVALID_PARAMETER;
  if (ShowLevel == SHOW_NONE) return EFI_SUCCESS;
  const SmbiosRecordCursor &s = *Structure;
  // The type name is asked for at detail level whatever the caller's level, so the outline shows
  // it too.
  FieldShowStructureType(s.Type(), SHOW_DETAIL);
  SmbiosMessage(STR_SMBIOSVIEW_FORMAT_PART_LEN, (UINT32)s.Length());
  SmbiosMessage(STR_SMBIOSVIEW_STRUCT_HANDLE, (UINT32)s.Handle());
  // The outline is the header lines alone: no type-specific field is read, so a short structure
  // brings no truncation note here.
  if (ShowLevel == SHOW_OUTLINE) return EFI_SUCCESS;

  DecodeContext context = {s, ShowLevel, FALSE};
  EFI_STATUS status = EFI_SUCCESS;
  // Tested before the table lookup because the event log decoder returns a status that the table's
  // function type cannot carry. Row 15 of the table would print nothing.
  if (s.Type() == EventLogType) {
    status = DecodeEventLog(context);
  } else if (s.Type() < RowCount(TypeDecoders)) {
    const TypeDecoder &decoder = TypeDecoders[s.Type()];
    if (decoder.Decode != NULL)
      decoder.Decode(context);
    else
      FieldRowsShow(context, decoder.Rows, decoder.Count);
  } else if (s.Type() == SMBIOS_TYPE_INACTIVE) {
    SmbiosMessage(STR_SMBIOSVIEW_INACTIVE_STRUCT);
  } else if (s.Type() == SMBIOS_TYPE_END_OF_TABLE) {
    SmbiosMessage(STR_SMBIOSVIEW_END_OF_TABLE);
  } else {
    SmbiosMessage(STR_SMBIOSVIEW_STRUCT_TYPE_UNDEFINED);
  }
  // Printed once, after the fields that could be shown, however many were missing. It also follows
  // an event log that ended early, since the decoders report through the context and not by
  // returning from here.
  if (context.Cut) SmbiosMessage(STR_SMBIOSVIEW_TRUNCATED, (UINT32)s.Formatted());
  return status;
}
