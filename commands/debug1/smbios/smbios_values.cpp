// The value tables of the SMBIOS viewer and the displays that are nothing but
// a heading, one table and one of the two table operations (the value lookup
// and the bit printer). Table texts are the SMBIOS names of the values and
// bits, with the blanks each display puts before (and after) them.

#include "commands/debug1/smbios/smbios.h"
#include "strings/debug1_strings.h"
#include "utility/string.h"

namespace {

// One row of a decoding table. Nothing in the row says how Key is to be read: the Op of the
// TableDisplay that points at the table decides it, so a table written for the value lookup cannot
// be handed to the bit printer or the other way round. Rows are found by comparing keys, not by
// index, so a table may have gaps, and a number without a row still gets an answer.
struct ValueTableRow {
  UINT16 Key;  // a value; a range (low byte first value, high byte last); or a bit number
  // Reaches the console as a format string, directly from the bit printer and through the buffer
  // after a lookup. A new text must therefore hold no percent sign, which would be taken as a
  // conversion with no argument behind it.
  const CHAR16 *Text;
};

// Packs an inclusive range into one key: Range(0x18, 0x7F) gives 0x7F18. First must be below Last,
// because the lookup recognises a range by its high byte being greater than its low byte. With
// equal ends, such as 0x1818, the key would be neither a range nor a byte value and would match
// nothing.
constexpr UINT16 Range(UINT8 First, UINT8 Last) { return (UINT16)(Last << 8 | First); }

// Room for 64 characters of text, the line feed and the NUL. The text for event log type 0x11 has
// 62 characters with its leading blank, so it just fits; a text over 64 would be cut at the end.
constexpr UINTN LookupBufferChars = 66;

// The first row that matches Value, with "\n", into Buffer; "Undefined
// Value\n" when none does (0xFFFFFFFF).
UINT32 ValueTableLookup(const ValueTableRow *Table, UINTN RowCount, UINT8 Value, CHAR16 *Buffer, UINTN BufferChars) {
  // Text and result start as the answer for no match, so the copy below runs the same way whether
  // or not a row is found.
  const CHAR16 *text = u"Undefined Value";
  UINT32 result = 0xFFFFFFFF;
  for (UINTN index = 0; index < RowCount; ++index) {
    // A plain key is at most 0xFF, so its high part is 0 and can never be greater than its low
    // part. That is how the two kinds of key are told apart without a flag in the row.
    const UINT8 low = (UINT8)Table[index].Key, high = (UINT8)(Table[index].Key >> 8);
    // The first half accepts a range: key 0x7F18 splits into 0x18 and 0x7F and takes 0x20. The
    // second half accepts a plain key by equality; a range key is above 0xFF, so it cannot equal
    // an 8-bit Value by accident.
    if ((high > low && low <= Value && Value <= high) || Table[index].Key == Value) {
      text = Table[index].Text;
      // The result is the matched value itself, not the row index, so a match is at most 0xFF and
      // cannot be confused with the failure result.
      result = Value;
      // The earliest matching row wins, so if a single value and a range around it ever overlap,
      // the single value has to stand first.
      break;
    }
  }
  // Cut so that the text, the line feed and the NUL fit.
  UINTN at = 0;
  // With 66 characters of room the last text index filled is 63, since 63 + 2 is below 66 and 64 +
  // 2 is not. That leaves places 64 and 65 for the two characters written next.
  while (text[at] != 0 && at + 2 < BufferChars) {
    Buffer[at] = text[at];
    ++at;
  }
  // The line feed and the NUL are written without a further test, so BufferChars must be at least
  // 2. The caller gets a finished line and adds no line feed of its own.
  Buffer[at++] = u'\n';
  Buffer[at] = 0;
  return result;
}

// Prints the text of every set bit that has a row, in table order and each followed by a bar, then
// reports what the table does not know. For the module voltages, 0x0B prints 5V and 3.3V and then
// reports the leftover 0x08 as reserved bits. The line is ended here in all cases.
VOID ValueTableBitsPrint(const ValueTableRow *Table, UINTN RowCount, UINT32 Bits) {
  UINT32 remaining = Bits;
  BOOLEAN noneFound = TRUE;
  for (UINTN index = 0; index < RowCount; ++index) {
    // The remainder keeps the shift below 32, as a larger shift of a 32-bit number is undefined.
    // The bit tables here use keys from 0 to 31, which it leaves unchanged.
    const UINT32 mask = 1u << (Table[index].Key % 32);
    // Tests what is still left, not the original Bits, so a second row for the same bit would
    // print nothing.
    if ((remaining & mask) == 0) continue;
    (void)ConsoleFormatPrint(Table[index].Text);
    (void)ConsoleFormatPrint(u" | ");
    // Clearing each named bit leaves exactly the bits without a row, which the reserved-bits
    // message below shows.
    remaining &= ~mask;
    noneFound = FALSE;
  }
  // Means that no row matched, not that Bits was 0. For the module voltages, 0x08 alone gives this
  // message and then the reserved-bits message as well, while 0 gives this one only.
  if (noneFound) SmbiosMessage(STR_SMBIOSVIEW_NO_INFO);
  // Passes the leftover bits at their original positions, so an unknown bit 3 is given as 8.
  if (remaining != 0) SmbiosMessage(STR_SMBIOSVIEW_RESERVED_BITS, remaining);
  (void)ConsoleFormatPrint(u"\n");
}

// Value looks up one row for the whole number; Bits treats the number as a mask in which several
// rows can apply at once.
enum class TableOp : UINT8 { Value, Bits };
// The part of the field a display works on.
enum class FieldPart : UINT8 { Whole, High3, Low5, Low7, LowByte };

// Describes one display completely, so that a single routine, TableDisplayShow, can serve nearly
// all of them. A row holds a pointer to its table and not a copy, which works because the tables
// are constants that last as long as the program.
struct TableDisplay {
  EFI_STRING_ID Heading;
  const ValueTableRow *Rows;
  // Must be the number of rows in the array behind Rows, since both operations walk that far
  // without an end marker. The TABLE macro fills the two together.
  UINTN Count;
  TableOp Op;
  // Applied before the table operation. The bit printer gets all 32 bits of the part, but the
  // value lookup takes only 8, so a Value display shown through TableDisplayShow needs a part that
  // fits in a byte.
  FieldPart Part;
  BOOLEAN RawWhole;  // levels 1 and 2 show the whole byte, not the part
};

// Cuts the wanted part out of a field and moves it down to bit 0, so that it can be compared with
// table keys. Two displays can share one byte this way: 0x67 gives 3 for High3 and 7 for Low5,
// which the probe tables name OK and Motherboard.
UINT32 FieldPartOf(FieldPart Part, UINT32 Value) {
  switch (Part) {
    // The mask comes before the shift so that bits above the byte cannot slide into the result:
    // 0x167 gives 3, where a bare shift would give 11.
    case FieldPart::High3: return (Value & 0xFF) >> 5;
    case FieldPart::Low5: return Value & 0x1F;
    // Drops bit 7, which the chassis and onboard device bytes carry along with the type: 0x83
    // becomes 3.
    case FieldPart::Low7: return Value & 0x7F;
    case FieldPart::LowByte: return Value & 0xFF;
    // Leaves the switch for the return below, which hands the field back unchanged.
    case FieldPart::Whole: break;
  }
  return Value;
}

// Common path of the table displays: cut out the part, let FieldFrame print the heading and decide
// on the level, then run one of the two table operations. For a voltage probe status of 0x67 the
// part is 3: the brief levels print 0x3 under the heading, and the detailed level prints OK.
VOID TableDisplayShow(const TableDisplay &Display, UINT32 Value, UINT8 ShowLevel) {
  const UINT32 part = FieldPartOf(Display.Part, Value);
  // FieldFrame has already printed all that the lower levels show when it returns FALSE, so
  // nothing may be added after that. RawWhole picks the number for those levels: a chassis type of
  // 0x83 appears as 0x83, not as 0x3.
  if (!FieldFrame(Display.Heading, Display.RawWhole ? Value : part, ShowLevel)) return;
  // The bit printer writes to the console itself and ends its own line, so this branch needs no
  // buffer.
  if (Display.Op == TableOp::Bits) {
    ValueTableBitsPrint(Display.Rows, Display.Count, part);
    return;
  }
  // Sized by the same constant that is passed to the lookup, which relies on it as its only bound.
  CHAR16 buffer[LookupBufferChars] = {};
  // The text is in buffer either way.
  (void)ValueTableLookup(Display.Rows, Display.Count, (UINT8)part, buffer, LookupBufferChars);
  (void)ConsoleFormatPrint(buffer);
}

// Gives the Rows and Count initialisers from one name, so the count follows when rows are added.
// Name has to be the array itself, not a pointer to it.
#define TABLE(Name) Name, RowCount(Name)

// Starts at 0, so a zero byte has a name here; in the tables that start at 0x01 it comes out as an
// undefined value.
constexpr ValueTableRow WakeupTypes[] = {
    {0x00, u" Reserved"},   {0x01, u" Other"},      {0x02, u" Unknown"},  {0x03, u" APM Timer"},
    {0x04, u" Modem Ring"}, {0x05, u" LAN Remote"}, {0x06, u" Power Switch"}, {0x07, u" PCI PME#"},
    {0x08, u" AC Power Restored"},
};

// Searched with bit 7 already removed, so the keys stay below 0x80. FieldShowChassisType reports
// that bit separately.
constexpr ValueTableRow ChassisTypes[] = {
    {0x01, u"  Other"},           {0x02, u"  Unknown"},          {0x03, u"  Desktop"},
    {0x04, u"  Low Profile Desktop"}, {0x05, u"  Pizza Box"},    {0x06, u"  Mini Tower"},
    {0x07, u"  Tower"},           {0x08, u"  Portable"},         {0x09, u"  LapTop"},
    {0x0A, u"  Notebook"},        {0x0B, u"  Hand Held"},        {0x0C, u"  Docking Station"},
    {0x0D, u"  All in One"},      {0x0E, u"  Sub Notebook"},     {0x0F, u"  Space-saving"},
    {0x10, u"  Lunch Box"},       {0x11, u"  Main Server Chassis"}, {0x12, u"  Expansion Chassis"},
    {0x13, u"  SubChassis"},      {0x14, u"  Bus Expansion Chassis"}, {0x15, u"  Peripheral Chassis"},
    {0x16, u"  RAID Chassis"},    {0x17, u"  Rack Mount Chassis"}, {0x18, u"  Sealed-case PC"},
    {0x19, u"  Multi-system chassis"}, {0x1A, u"  Compact PCI"}, {0x1B, u"  Advanced TCA"},
    {0x1C, u"  Blade"},           {0x1D, u"  Blade Enclosure"},
};

// Value 0 has no row and prints as undefined; the same goes for anything above 0x06.
constexpr ValueTableRow ChassisStates[] = {
    {0x01, u" Other"},   {0x02, u" Unknown"},  {0x03, u" Safe"},
    {0x04, u" Warning"}, {0x05, u" Critical"}, {0x06, u" Non-recoverable"},
};

// An enumeration, not a mask: 0x05 is one state, external interface enabled, and not a mix of the
// texts for 0x01 and 0x04.
constexpr ValueTableRow ChassisSecurity[] = {
    {0x01, u" Other"}, {0x02, u" Unknown"}, {0x03, u" None"},
    {0x04, u" External interface locked out"}, {0x05, u" External interface enabled"},
};

constexpr ValueTableRow ProcessorTypes[] = {
    {0x01, u" Other"},          {0x02, u" Unknown"},       {0x03, u" Central Processor"},
    {0x04, u" Math Processor"}, {0x05, u" DSP Processor"}, {0x06, u" Video Processor"},
};

// The texts have no leading blank, unlike those of the processor types above, so the display
// starts at the left edge.
constexpr ValueTableRow ProcessorUpgrades[] = {
    {0x01, u"Other"},          {0x02, u"Unknown"},         {0x03, u"Daughter Board"},
    {0x04, u"ZIF Socket"},     {0x05, u"Replaceable Piggy Back"}, {0x06, u"None"},
    {0x07, u"LIF Socket"},     {0x08, u"Slot 1"},          {0x09, u"Slot 2"},
    {0x0A, u"370-pin socket"}, {0x0B, u"Slot A"},          {0x0C, u"Slot M"},
    {0x0D, u"Socket 423"},     {0x0E, u"Socket A (Socket 462)"}, {0x0F, u"Socket 478"},
    {0x10, u"Socket 754"},     {0x11, u"Socket 940"},      {0x12, u"Socket 939"},
    {0x13, u"Socket mPGA604"}, {0x14, u"Socket LGA771"},   {0x15, u"Socket LGA775"},
    {0x16, u"Socket S1"},      {0x17, u"Socket AM2"},      {0x18, u"Socket F (1207)"},
    {0x19, u"Socket LGA1366"},
};

// Values, although the table after it, for the same controller, holds bit numbers. The two
// displays differ in their operation for that reason.
constexpr ValueTableRow ErrorDetectMethods[] = {
    {0x01, u"Other"},       {0x02, u"Unknown"},    {0x03, u"None"},        {0x04, u"8-bit Parity"},
    {0x05, u"32-bit ECC"},  {0x06, u"64-bit ECC"}, {0x07, u"128-bit ECC"}, {0x08, u"CRC"},
};

// Keys are bit numbers: 0x0C has bits 2 and 3 set and prints None and Single-Bit Error Correcting,
// each followed by a bar.
constexpr ValueTableRow ErrorCorrectCapabilities[] = {
    {0, u"Other"}, {1, u"Unknown"}, {2, u"None"}, {3, u"Single-Bit Error Correcting"},
    {4, u"Double-Bit Error Correcting"}, {5, u"Error Scrubbing"},
};

// The key is a code and not the number of ways: 0x05 means four-way and 0x07 sixteen-way.
constexpr ValueTableRow InterleaveSupports[] = {
    {0x01, u"Other"},          {0x02, u"Unknown"},         {0x03, u"One-Way Interleave"},
    {0x04, u"Two-Way Interleave"}, {0x05, u"Four-Way Interleave"}, {0x06, u"Eight-Way Interleave"},
    {0x07, u"Sixteen-Way Interleave"},
};

// Bit numbers, so one field can name several speeds: 0x0C prints 70ns and 60ns. The display passes
// the field whole, so set bits from 5 upwards are reported as reserved instead of being dropped.
constexpr ValueTableRow MemorySpeeds[] = {
    {0, u" Other"}, {1, u" Unknown"}, {2, u" 70ns"}, {3, u" 60ns"}, {4, u" 50ns"},
};

// Bit numbers again: 0x05 has bits 0 and 2 set and prints 5V and 2.9V.
constexpr ValueTableRow ModuleVoltages[] = {{0, u" 5V"}, {1, u" 3.3V"}, {2, u" 2.9V"}};

// Has bits above 7, so its display must take the whole field. With the low byte alone DIMM, Burst
// EDO and SDRAM could never appear; 0x0500 prints DIMM and SDRAM.
constexpr ValueTableRow ModuleMemoryTypes[] = {
    {0, u" Other"}, {1, u" Unknown"}, {2, u" Standard"}, {3, u" Fast Page Mode"}, {4, u" EDO"},  {5, u" Parity"},
    {6, u" ECC"},   {7, u" SIMM"},    {8, u" DIMM"},     {9, u" Burst EDO"},      {10, u" SDRAM"},
};

// A byte of 0 means none of these bits is set, and the display then gives the no-information
// message.
constexpr ValueTableRow ModuleErrorStatus[] = {
    {0, u" Uncorrectable errors received"},
    {1, u" Correctable errors received"},
    {2, u" Error Status obtained from event log"},
};

// The seven bits fit in the low byte, which is all the display looks at. A higher bit is cut off
// before the bit printer sees it and so is not reported as reserved: 0x0120 prints just
// Synchronous.
constexpr ValueTableRow CacheSramTypes[] = {
    {0, u" Other"},          {1, u" Unknown"},     {2, u" Non-Burst"},    {3, u" Burst"},
    {4, u" Pipeline Burst"}, {5, u" Synchronous"}, {6, u" Asynchronous"},
};

constexpr ValueTableRow CacheErrorCorrections[] = {
    {0x01, u"Other"},  {0x02, u"Unknown"},        {0x03, u"None"},
    {0x04, u"Parity"}, {0x05, u"Single-bit ECC"}, {0x06, u"Multi-bit ECC"},
};

constexpr ValueTableRow CacheSystemTypes[] = {
    {0x01, u"Other"}, {0x02, u"Unknown"}, {0x03, u"Instruction"}, {0x04, u"Data"}, {0x05, u"Unified"},
};

// Codes follow neither the number of ways nor a formula: 0x08 is 16-way, 0x09 is 12-way, and 0x06
// stands for fully associative in between. The number has to come from the text, not from the
// code.
constexpr ValueTableRow CacheAssociativities[] = {
    {0x01, u"Other"},  {0x02, u"Unknown"},  {0x03, u"Direct Mapped"},
    {0x04, u"2-way Set-Associative"},  {0x05, u"4-way Set-Associative"}, {0x06, u"Fully Associative"},
    {0x07, u"8-way Set-Associative"},  {0x08, u"16-way Set-Associative"}, {0x09, u"12-way Set-Associative"},
    {0x0A, u"24-way Set-Associative"}, {0x0B, u"32-way Set-Associative"}, {0x0C, u"48-way Set-Associative"},
    {0x0D, u"64-way Set-Associative"},
};

// The keys jump from 0x22 to 0xA0 and from 0xA4 to 0xFF. Values in the gaps, such as 0x50, print
// as undefined, and the high keys are still single values because their upper byte is 0.
constexpr ValueTableRow PortConnectorTypes[] = {
    {0x00, u"None"},
    {0x01, u"Centronics"},
    {0x02, u"Mini Centronics"},
    {0x03, u"Proprietary"},
    {0x04, u"DB-25 pin male"},
    {0x05, u"DB-25 pin female"},
    {0x06, u"DB-15 pin male"},
    {0x07, u"DB-15 pin female"},
    {0x08, u"DB-9 pin male"},
    {0x09, u"DB-9 pin female"},
    {0x0A, u"RJ-11"},
    {0x0B, u"RJ-45"},
    {0x0C, u"50-pin MiniSCSI"},
    {0x0D, u"Mini-DIN"},
    {0x0E, u"Micro-DIN"},
    {0x0F, u"PS/2"},
    {0x10, u"Infrared"},
    {0x11, u"HP-HIL"},
    {0x12, u"Access Bus (USB)"},
    {0x13, u"SSA SCSI"},
    {0x14, u"Circular DIN-8 male"},
    {0x15, u"Circular DIN-8 female"},
    {0x16, u"On Board IDE"},
    {0x17, u"On Board Floppy"},
    {0x18, u"9-pin Dual Inline (pin 10 cut)"},
    {0x19, u"25-pin Dual Inline (pin 26 cut)"},
    {0x1A, u"50-pin Dual Inline"},
    {0x1B, u"68-pin Dual Inline"},
    {0x1C, u"On Board Sound Input from CD-ROM"},
    {0x1D, u"Mini-Centronics Type-14"},
    {0x1E, u"Mini-Centronics Type-26"},
    {0x1F, u"Mini-jack (headphones)"},
    {0x20, u"BNC"},
    {0x21, u"1394"},
    {0x22, u"SAS/SATA Plug Receptacle"},
    {0xA0, u"PC-98"},
    {0xA1, u"PC-98Hireso"},
    {0xA2, u"PC-H98"},
    {0xA3, u"PC-98Note"},
    {0xA4, u"PC-98Full"},
    {0xFF, u"Other"},
};

// Has its own numbering, apart from the connector types: 0x10 is USB here and Infrared there.
// Values from 0x22 to 0x9F and from 0xA2 to 0xFE have no row.
constexpr ValueTableRow PortTypes[] = {
    {0x00, u"None"},
    {0x01, u"Parallel Port XT/AT Compatible"},
    {0x02, u"Parallel Port PS/2"},
    {0x03, u"Parallel Port ECP"},
    {0x04, u"Parallel Port EPP"},
    {0x05, u"Parallel Port ECP/EPP"},
    {0x06, u"Serial Port XT/AT Compatible"},
    {0x07, u"Serial Port 16450 Compatible"},
    {0x08, u"Serial Port 16550 Compatible"},
    {0x09, u"Serial Port 16550A Compatible"},
    {0x0A, u"SCSI Port"},
    {0x0B, u"MIDI Port"},
    {0x0C, u"Joy Stick Port"},
    {0x0D, u"Keyboard Port"},
    {0x0E, u"Mouse Port"},
    {0x0F, u"SSA SCSI"},
    {0x10, u"USB"},
    {0x11, u"FireWire (IEEE P1394)"},
    {0x12, u"PCMCIA Type I"},
    {0x13, u"PCMCIA Type II"},
    {0x14, u"PCMCIA Type III"},
    {0x15, u"Cardbus"},
    {0x16, u"Access Bus Port"},
    {0x17, u"SCSI II"},
    {0x18, u"SCSI Wide"},
    {0x19, u"PC-98"},
    {0x1A, u"PC-98-Hireso"},
    {0x1B, u"PC-H98"},
    {0x1C, u"Video Port"},
    {0x1D, u"Audio Port"},
    {0x1E, u"Modem Port"},
    {0x1F, u"Network Port"},
    {0x20, u"SATA"},
    {0x21, u"SAS"},
    {0xA0, u"8251 Compatible"},
    {0xA1, u"8251 FIFO Compatible"},
    {0xFF, u"Other"},
};

// Two blocks, 0x01 to 0x12 and 0xA0 to 0xB0; PCI Express sits in the second block, beside the
// PC-98 slots. Values between the blocks or above them print as undefined.
constexpr ValueTableRow SlotTypes[] = {
    {0x01, u"Other"},
    {0x02, u"Unknown"},
    {0x03, u"ISA"},
    {0x04, u"MCA"},
    {0x05, u"EISA"},
    {0x06, u"PCI"},
    {0x07, u"PC Card (PCMCIA)"},
    {0x08, u"VL-VESA"},
    {0x09, u"Proprietary"},
    {0x0A, u"Processor Card Slot"},
    {0x0B, u"Proprietary Memory Card Slot"},
    {0x0C, u"I/O Riser Card Slot"},
    {0x0D, u"NuBus"},
    {0x0E, u"PCI - 66MHz Capable"},
    {0x0F, u"AGP"},
    {0x10, u"AGP 2X"},
    {0x11, u"AGP 4X"},
    {0x12, u"PCI-X"},
    {0xA0, u"PC-98/C20"},
    {0xA1, u"PC-98/C24"},
    {0xA2, u"PC-98/E"},
    {0xA3, u"PC-98/Local Bus"},
    {0xA4, u"PC-98/Card"},
    {0xA5, u"PCI Express"},
    {0xA6, u"PCI Express X1"},
    {0xA7, u"PCI Express X2"},
    {0xA8, u"PCI Express X4"},
    {0xA9, u"PCI Express X8"},
    {0xAA, u"PCI Express X16"},
    {0xAB, u"PCI Express Gen 26"},
    {0xAC, u"PCI Express Gen 2 X1"},
    {0xAD, u"PCI Express Gen 2 X2"},
    {0xAE, u"PCI Express Gen 2 X4"},
    {0xAF, u"PCI Express Gen 2 X8"},
    {0xB0, u"PCI Express Gen 2 X16"},
};

// Codes, not widths: 0x05 stands for 32 bit, and a raw 0x20 would be undefined.
constexpr ValueTableRow SlotBusWidths[] = {
    {0x01, u" Other"},  {0x02, u" Unknown"}, {0x03, u" 8 bit"},   {0x04, u" 16 bit"},
    {0x05, u" 32 bit"}, {0x06, u" 64 bit"},  {0x07, u" 128 bit"},
};

constexpr ValueTableRow SlotUsages[] = {
    {0x01, u" Other"}, {0x02, u" Unknown"}, {0x03, u" Available"}, {0x04, u" In use"},
};

constexpr ValueTableRow SlotLengths[] = {
    {0x01, u" Other"}, {0x02, u" Unknown"}, {0x03, u" Short length"}, {0x04, u" Long Length"},
};

// All eight bits of the byte have a row, so the reserved-bits message cannot appear for this
// display; a byte of 0 gives the no-information message.
constexpr ValueTableRow SlotCharacteristics1[] = {
    {0, u" Characteristics Unknown"},
    {1, u" Provides 5.0 Volts"},
    {2, u" Provides 3.3 Volts"},
    {3, u" Slot's opening is shared with another slot"},
    {4, u" PC Card slot supports PC Card-16"},
    {5, u" PC Card slot supports CardBus"},
    {6, u" PC Card slot supports Zoom Video"},
    {7, u" PC Card slot supports Modem Ring Resume"},
};

// Numbered from bit 0 again, as this is a separate byte. Bits 3 to 7 have no row and are reported
// as reserved when set.
constexpr ValueTableRow SlotCharacteristics2[] = {
    {0, u" PCI slot supports Power Management Enable (PME#) signal"},
    {1, u" Slot supports hot-plug devices"},
    {2, u" PCI slot supports SMBus signal"},
};

// Looked up without bit 7, so 0x85 and 0x05 both print Ethernet at the detailed level. The brief
// levels show the whole byte, 0x85, and there alone the top bit can be seen.
constexpr ValueTableRow OnboardDeviceTypes[] = {
    {0x01, u"  Other"},          {0x02, u"  Unknown"},          {0x03, u"  Video"},
    {0x04, u"  SCSI Controller"}, {0x05, u"  Ethernet"},         {0x06, u"  Token Ring"},
    {0x07, u"  Sound"},          {0x08, u"  PATA Controller"},  {0x09, u"  SATA Controller"},
    {0x0A, u"  SAS Controller"},
};

// Singles and ranges together cover every byte from 0x00 to 0xFF, so no event type comes out as
// undefined. The last range stops at 0xFE to leave 0xFF to its own row; as no keys overlap, the
// ranges can stand at the end.
constexpr ValueTableRow EventLogTypes[] = {
    {0x00, u" Reserved"},
    {0x01, u" Single-bit ECC memory error"},
    {0x02, u" Multi-bit ECC memory error"},
    {0x03, u" Parity memory error"},
    {0x04, u" Bus time-out"},
    {0x05, u" I/O Channel Check"},
    {0x06, u" Software NMI"},
    {0x07, u" POST Memory Resize"},
    {0x08, u" POST Error"},
    {0x09, u" PCI Parity Error"},
    {0x0A, u" PCI System Error"},
    {0x0B, u" CPU Failure"},
    {0x0C, u" EISA FailSafe Timer time-out"},
    {0x0D, u" Correctable memory log disabled"},
    {0x0E, u" Logging disabled for a specific Event Type"},
    {0x0F, u" Reserved"},
    {0x10, u" System Limit Exceeded"},
    {0x11, u" Asynchronous hardware timer expired and issued a system reset"},
    {0x12, u" System configuration information"},
    {0x13, u" Hard-disk information"},
    {0x14, u" System reconfigured"},
    {0x15, u" Uncorrectable CPU-complex error"},
    {0x16, u" Log Area Reset/Cleared"},
    {0x17, u" System boot"},
    {0xFF, u" End of log"},
    {Range(0x18, 0x7F), u" Unused by SMBIOS specification"},
    {Range(0x80, 0xFE), u" System and OEM specified"},
};

// Covers the whole byte as well: 0x07 to 0x7F and 0x80 to 0xFF are ranges, so 0x85 prints OEM
// assigned. A format added inside a range needs its row above the range row, as the first match
// wins.
constexpr ValueTableRow EventDataFormats[] = {
    {0x00, u" None "},
    {0x01, u" Handle "},
    {0x02, u" Multiple-Event "},
    {0x03, u" Multiple-Event Handle "},
    {0x04, u" POST Results Bitmap "},
    {0x05, u" System Management Type "},
    {0x06, u" Multiple-Event System Management Type "},
    {Range(0x07, 0x7F), u" Unused "},
    {Range(0x80, 0xFF), u" OEM assigned "},
};

// Every one of the 32 bits has a row, the reserved ones too, so a set reserved bit is named by its
// text and not by the reserved-bits message. 0x01000008 has bits 3 and 24 set: a CMOS battery
// failure and the note that the second DWORD is valid.
constexpr ValueTableRow PostBitmapFirst[] = {
    {0, u" Channel 2 Timer error "},
    {1, u" Master PIC (8259 #1) error "},
    {2, u" Slave PIC (8259 #2) error "},
    {3, u" CMOS Battery Failure "},
    {4, u" CMOS System Options Not Set "},
    {5, u" CMOS Checksum Error "},
    {6, u" CMOS Configuration Error "},
    {7, u" Mouse and Keyboard Swapped "},
    {8, u" Keyboard Locked "},
    {9, u" Keyboard Not Functional "},
    {10, u" Keyboard Controller Not Functional "},
    {11, u" CMOS Memory Size Different "},
    {12, u" Memory Decreased in Size "},
    {13, u" Cache Memory Error "},
    {14, u" Floppy Drive 0 Error "},
    {15, u" Floppy Drive 1 Error "},
    {16, u" Floppy Controller Failure "},
    {17, u" Number of ATA Drives Reduced Error "},
    {18, u" CMOS Time Not Set "},
    {19, u" DDC Monitor Configuration Change "},
    {20, u" Reserved, set to 0 "},
    {21, u" Reserved, set to 0 "},
    {22, u" Reserved, set to 0 "},
    {23, u" Reserved, set to 0 "},
    {24, u" Second DWORD has valid data "},
    {25, u" Reserved, set to 0 "},
    {26, u" Reserved, set to 0 "},
    {27, u" Reserved, set to 0 "},
    {28, u" Normally 0; available for OEM assignment "},
    {29, u" Normally 0; available for OEM assignment "},
    {30, u" Normally 0; available for OEM assignment "},
    {31, u" Normally 0; available for OEM assignment "},
};

// Bit numbers start at 0 again because the second DWORD is passed as a value of its own. Its
// display does not test bit 24 of the first DWORD, so deciding whether to show it is up to the
// caller.
constexpr ValueTableRow PostBitmapSecond[] = {
    {0, u" PCI Memory Conflict "},
    {1, u" PCI I/O Conflict "},
    {2, u" PCI IRQ Conflict "},
    {3, u" PNP Memory Conflict "},
    {4, u" PNP 32 bit Memory Conflict "},
    {5, u" PNP I/O Conflict "},
    {6, u" PNP IRQ Conflict "},
    {7, u" PNP DMA Conflict "},
    {8, u" Bad PNP Serial ID Checksum "},
    {9, u" Bad PNP Resource Data Checksum "},
    {10, u" Static Resource Conflict "},
    {11, u" NVRAM Checksum Error, NVRAM Cleared "},
    {12, u" System Board Device Resource Conflict "},
    {13, u" Primary Output Device Not Found "},
    {14, u" Primary Input Device Not Found "},
    {15, u" Primary Boot Device Not Found "},
    {16, u" NVRAM Cleared By Jumper "},
    {17, u" NVRAM Data Invalid, NVRAM Cleared "},
    {18, u" FDC Resource Conflict "},
    {19, u" Primary ATA Controller Resource Conflict "},
    {20, u" Secondary ATA Controller Resource Conflict "},
    {21, u" Parallel Port Resource Conflict "},
    {22, u" Serial Port 1 Resource Conflict "},
    {23, u" Serial Port 2 Resource Conflict "},
    {24, u" Audio Resource Conflict "},
    {25, u" Reserved, set to 0 "},
    {26, u" Reserved, set to 0 "},
    {27, u" Reserved, set to 0 "},
    {28, u" Normally 0; available for OEM assignment "},
    {29, u" Normally 0; available for OEM assignment "},
    {30, u" Normally 0; available for OEM assignment "},
    {31, u" Normally 0; available for OEM assignment "},
};

// Covers 0x00 to 0x30 without a gap; larger values are handled by ManagementRanges before this
// table is searched. A row beyond 0x30 would therefore never be reached unless the lowest range
// there is moved up too. The n in the fan text is printed as it stands, so 0x20 and 0x27 look the
// same at the detailed level.
constexpr ValueTableRow ManagementTypes[] = {
    {0x00, u" +2.9V Out of range, Lower Limit"},
    {0x01, u" +2.9V Out of range, Upper Limit"},
    {0x02, u" +3.3V Out of range, Lower Limit"},
    {0x03, u" +3.3V Out of range, Upper Limit"},
    {0x04, u" +5V Out of range, Lower Limit"},
    {0x05, u" +5V Out of range, Upper Limit"},
    {0x06, u" +12V Out of range, Lower Limit"},
    {Range(0x07, 0x0F), u" Reserved for future out-of-range voltage levels "},
    {0x10, u" System ambient temperature too high"},
    {0x11, u" System ambient temperature too low"},
    {0x12, u" CPU temperature too high"},
    {0x13, u" CPU temperature too low"},
    {0x14, u" System temperature out of range"},
    {Range(0x15, 0x1F), u" Reserved for future out-of-range temperatures"},
    {Range(0x20, 0x27), u" Fan n (n = 0 to 7) Out of range "},
    {Range(0x28, 0x2F), u" Reserved for future assignment via this specification "},
    {0x30, u" Chassis secure switch activated"},
};

// The jump from 0x0A to 0xA0 is a real gap in the codes; 0x0B to 0x9F print as undefined.
constexpr ValueTableRow ArrayLocations[] = {
    {0x01, u"  Other"},
    {0x02, u"  Unknown"},
    {0x03, u"  System board or motherboard"},
    {0x04, u"  ISA add-on card"},
    {0x05, u"  EISA add-on card"},
    {0x06, u"  PCI add-on card"},
    {0x07, u"  MCA add-on card"},
    {0x08, u"  PCMCIA add-on card"},
    {0x09, u"  Proprietary add-on card"},
    {0x0A, u"  NuBus"},
    {0xA0, u"  PC-98/C20 add-on card"},
    {0xA1, u"  PC-98/C24 add-on card"},
    {0xA2, u"  PC-98/E add-on card"},
    {0xA3, u"  PC-98/Local bus add-on card"},
};

constexpr ValueTableRow ArrayUses[] = {
    {0x01, u" Other"},        {0x02, u" Unknown"},          {0x03, u" System memory"}, {0x04, u" Video memory"},
    {0x05, u" Flash memory"}, {0x06, u" Non-volatile RAM"}, {0x07, u" Cache memory"},
};

// Close to the cache error corrections but not interchangeable with them: this one has a CRC row
// at 0x07, and its texts carry two leading blanks.
constexpr ValueTableRow ArrayErrorCorrections[] = {
    {0x01, u"  Other"},          {0x02, u"  Unknown"},       {0x03, u"  None"}, {0x04, u"  Parity"},
    {0x05, u"  Single-bit ECC"}, {0x06, u"  Multi-bit ECC"}, {0x07, u"  CRC"},
};

constexpr ValueTableRow DeviceFormFactors[] = {
    {0x01, u"  Other"}, {0x02, u"  Unknown"},          {0x03, u"  SIMM"},         {0x04, u"  SIP"},
    {0x05, u"  Chip"},  {0x06, u"  DIP"},              {0x07, u"  ZIP"},          {0x08, u"  Proprietary Card"},
    {0x09, u"  DIMM"},  {0x0A, u"  TSOP"},             {0x0B, u"  Row of chips"}, {0x0C, u"  RIMM"},
    {0x0D, u"  SODIMM"}, {0x0E, u"  SRIMM"},           {0x0F, u"  FB-DIMM"},
};

// There are no rows for 0x15 to 0x17, so those print as undefined while 0x18 still finds DDR3.
constexpr ValueTableRow DeviceTypes[] = {
    {0x01, u"  Other"},  {0x02, u"  Unknown"}, {0x03, u"  DRAM"},  {0x04, u"  EDRAM"}, {0x05, u"  VRAM"},
    {0x06, u"  SRAM"},   {0x07, u"  RAM"},     {0x08, u"  ROM"},   {0x09, u"  FLASH"}, {0x0A, u"  EEPROM"},
    {0x0B, u"  FEPROM"}, {0x0C, u"  EPROM"},   {0x0D, u"  CDRAM"}, {0x0E, u"  3DRAM"}, {0x0F, u"  SDRAM"},
    {0x10, u"  SGRAM"},  {0x11, u"  RDRAM"},   {0x12, u"  DDR"},   {0x13, u"  DDR2"},  {0x14, u"  DDR2 FB-DIMM"},
    {0x18, u"  DDR3"},   {0x19, u"  FBD2"},
};

// Begins at bit 1, so a set bit 0 is reported as reserved. The rows go up to bit 12, which is why
// the display takes the whole field: 0x0280 has bits 7 and 9 set and prints Synchronous and EDO.
constexpr ValueTableRow DeviceTypeDetails[] = {
    {1, u" Other"},     {2, u" Unknown"},      {3, u" Fast-paged"},    {4, u" Static column"},
    {5, u" Pseudo-static"}, {6, u" RAMBUS"},   {7, u" Synchronous"},   {8, u" CMOS"},
    {9, u" EDO"},       {10, u" Window DRAM"}, {11, u" Cache DRAM"},   {12, u" Non-volatile"},
};

constexpr ValueTableRow MemoryErrorTypes[] = {
    {0x01, u"  Other"},           {0x02, u"  Unknown"},          {0x03, u"  OK"},
    {0x04, u"  Bad read"},        {0x05, u"  Parity error"},     {0x06, u"  Single-bit error"},
    {0x07, u"  Double-bit error"}, {0x08, u"  Multi-bit error"}, {0x09, u"  Nibble error"},
    {0x0A, u"  Checksum error"},  {0x0B, u"  CRC error"},        {0x0C, u"  Corrected single-bit error"},
    {0x0D, u"  Corrected error"}, {0x0E, u"  Uncorrectable error"},
};

constexpr ValueTableRow MemoryErrorGranularities[] = {
    {0x01, u"  Other"}, {0x02, u"  Unknown"}, {0x03, u"  Device level"}, {0x04, u"  Memory partition level"},
};

constexpr ValueTableRow MemoryErrorOperations[] = {
    {0x01, u"  Other"}, {0x02, u"  Unknown"}, {0x03, u"  Read"}, {0x04, u"  Write"}, {0x05, u"  Partial write"},
};

constexpr ValueTableRow PointingDeviceTypes[] = {
    {0x01, u"  Other"},       {0x02, u"  Unknown"},     {0x03, u"  Mouse"},    {0x04, u"  Track Ball"},
    {0x05, u"  Track Point"}, {0x06, u"  Glide Point"}, {0x07, u"  Touch Pad"},
};

// A second block starts at 0xA0; the values from 0x09 to 0x9F have no row.
constexpr ValueTableRow PointingDeviceInterfaces[] = {
    {0x01, u" Other"},     {0x02, u" Unknown"},   {0x03, u" Serial"},                  {0x04, u" PS/2"},
    {0x05, u" Infrared"},  {0x06, u" HP-HIL"},    {0x07, u" Bus mouse"},
    {0x08, u" ADB (Apple Desktop Bus)"},
    {0xA0, u" Bus mouse DB-9"}, {0xA1, u" Bus mouse micro-DIN"}, {0xA2, u" USB"},
};

constexpr ValueTableRow BatteryChemistries[] = {
    {0x01, u" Other "},      {0x02, u" Unknown "},  {0x03, u" Lead Acid "},       {0x04, u" Nickel Cadmium "},
    {0x05, u" Nickel metal hydride "}, {0x06, u" Lithium-ion "}, {0x07, u" Zinc air "}, {0x08, u" Lithium Polymer "},
};

// Shared by the voltage, cooling device, temperature and current status displays, so a changed
// text shows up in all four. They look up the top three bits of the byte, which gives 0 to 7; 0
// and 7 have no row.
constexpr ValueTableRow ProbeStatuses[] = {
    {0x01, u" Other "},    {0x02, u" Unknown "},  {0x03, u" OK "},
    {0x04, u" Non-critical "}, {0x05, u" Critical "}, {0x06, u" Non-recoverable "},
};

// Shared by the voltage, temperature and current probe locations. The key is the low five bits of
// the byte whose top three bits hold the status, so keys cannot go above 0x1F.
constexpr ValueTableRow ProbeLocations[] = {
    {0x01, u" Other "},          {0x02, u" Unknown "},         {0x03, u" Processor "},
    {0x04, u" Disk "},           {0x05, u" Peripheral Bay "},  {0x06, u" System Management Module "},
    {0x07, u" Motherboard "},    {0x08, u" Memory Module "},   {0x09, u" Processor Module "},
    {0x0A, u" Power Unit "},     {0x0B, u" Add-in Card "},
};

// The keys go from 0x09 straight to 0x10, in hexadecimal, so 0x0A to 0x0F are undefined. The
// display looks up five bits, which is enough to reach 0x10 and 0x11.
constexpr ValueTableRow CoolingDeviceTypes[] = {
    {0x01, u" Other "},          {0x02, u" Unknown "},          {0x03, u" Fan "},
    {0x04, u" Centrifugal Blower "}, {0x05, u" Chip Fan "},     {0x06, u" Cabinet Fan "},
    {0x07, u" Power Supply Fan "}, {0x08, u" Heat Pipe "},      {0x09, u" Integrated Refrigeration "},
    {0x10, u" Active Cooling "}, {0x11, u" Passive Cooling "},
};

constexpr ValueTableRow ManagementDeviceTypes[] = {
    {0x01, u" Other "},
    {0x02, u" Unknown "},
    {0x03, u" National Semiconductor LM75 "},
    {0x04, u" National Semiconductor LM78 "},
    {0x05, u" National Semiconductor LM79 "},
    {0x06, u" National Semiconductor LM80 "},
    {0x07, u" National Semiconductor LM81 "},
    {0x08, u" Analog Devices ADM9240 "},
    {0x09, u" Dallas Semiconductor DS1780 "},
    {0x0A, u" Maxim 1617 "},
    {0x0B, u" Genesys GL518SM "},
    {0x0C, u" Winbond W83781D "},
    {0x0D, u" Holtek HT82H791 "},
};

constexpr ValueTableRow MemoryChannelTypes[] = {
    {0x01, u" Other "}, {0x02, u" Unknown "}, {0x03, u" RamBus "}, {0x04, u" SyncLink "},
};

// The range packs into 0xFF04 and takes everything from 0x04 up, so each byte value gets a text.
constexpr ValueTableRow BmcInterfaceTypes[] = {
    {0x00, u" Unknown "},
    {0x01, u" KCS: Keyboard Controller Style "},
    {0x02, u" SMIC: Server Management Interface Chip "},
    {0x03, u" BT: Block Transfer "},
    {Range(0x04, 0xFF), u" Reserved for future assignment by this specification "},
};

// Keys up to 39 are written in decimal and the last two in hexadecimal, but all are plain values.
// Types 40 to 125 and those from 128 up print as undefined.
constexpr ValueTableRow StructureTypes[] = {
    {0, u" BIOS Information"},
    {1, u" System Information"},
    {2, u" Base Board Information"},
    {3, u" System Enclosure"},
    {4, u" Processor Information"},
    {5, u" Memory Controller Information"},
    {6, u" Memory Module Information"},
    {7, u" Cache Information"},
    {8, u" Port Connector Information"},
    {9, u" System Slots"},
    {10, u" On Board Devices Information"},
    {11, u" OEM Strings"},
    {12, u" System Configuration Options"},
    {13, u" BIOS Language Information"},
    {14, u" Group Associations"},
    {15, u" System Event Log"},
    {16, u" Physical Memory Array"},
    {17, u" Memory Device"},
    {18, u" 32-bit Memory Error Information"},
    {19, u" Memory Array Mapped Address"},
    {20, u" Memory Device Mapped Address"},
    {21, u" Built-in Pointing Device"},
    {22, u" Portable Battery"},
    {23, u" System Reset"},
    {24, u" Hardware Security"},
    {25, u" System Power Controls"},
    {26, u" Voltage Probe"},
    {27, u" Cooling Device"},
    {28, u" Temperature Probe"},
    {29, u" Electrical Current Probe"},
    {30, u" Out-of-Band Remote Access"},
    {31, u" Boot Integrity Services (BIS) Entry Point"},
    {32, u" System Boot Information"},
    {33, u" 64-bit Memory Error Information"},
    {34, u" Management Device"},
    {35, u" Management Device Component"},
    {36, u" Management Device Threshold Data"},
    {37, u" Memory Channel"},
    {38, u" IPMI Device Information"},
    {39, u" System Power Supply"},
    {0x7E, u" Inactive"},
    {0x7F, u" End-of-Table"},
};

// Every display of the list: its heading, table, operation and field part.
#define TABLE_DISPLAY(Function, Heading, Table, Op, Part, RawWhole)                 \
  constexpr TableDisplay Function##Row = {Heading, TABLE(Table), Op, Part, RawWhole}; \
  }                                                                                  \
  VOID Function(UINT32 Value, UINT8 ShowLevel) { TableDisplayShow(Function##Row, Value, ShowLevel); } \
  namespace {

// Each use defines a constant row, closes the unnamed namespace, defines the display function
// outside it and opens the namespace again. The rows so stay private while the functions can be
// called from other sources. The uses must stand inside the unnamed namespace, and its closing
// brace further down ends the one that the last use opened.
TABLE_DISPLAY(FieldShowWakeupType, STR_SMBIOSVIEW_SYSTEM_WAKEUP_TYPE, WakeupTypes,
              TableOp::Value, FieldPart::LowByte, FALSE)
TABLE_DISPLAY(FieldShowChassisState, STR_SMBIOSVIEW_CHASSIS_STATUS, ChassisStates,
              TableOp::Value, FieldPart::LowByte, FALSE)
TABLE_DISPLAY(FieldShowChassisSecurity, STR_SMBIOSVIEW_CHASSIS_SECURITY, ChassisSecurity,
              TableOp::Value, FieldPart::LowByte, FALSE)
TABLE_DISPLAY(FieldShowProcessorType, STR_SMBIOSVIEW_PROC_TYPE, ProcessorTypes,
              TableOp::Value, FieldPart::LowByte, FALSE)
TABLE_DISPLAY(FieldShowProcessorUpgrade, STR_SMBIOSVIEW_PROC_UPGRADE, ProcessorUpgrades,
              TableOp::Value, FieldPart::LowByte, FALSE)
TABLE_DISPLAY(FieldShowErrorDetectMethod, STR_SMBIOSVIEW_MC_ERROR_DETECT, ErrorDetectMethods,
              TableOp::Value, FieldPart::LowByte, FALSE)
TABLE_DISPLAY(FieldShowErrorCorrectCapability, STR_SMBIOSVIEW_MC_ERROR_CORRECT, ErrorCorrectCapabilities,
              TableOp::Bits, FieldPart::LowByte, FALSE)
TABLE_DISPLAY(FieldShowInterleaveSupport, STR_SMBIOSVIEW_MC_INTERLEAVE, InterleaveSupports,
              TableOp::Value, FieldPart::LowByte, FALSE)
TABLE_DISPLAY(FieldShowMemorySpeeds, STR_SMBIOSVIEW_MC_MEMORY_SPEED, MemorySpeeds,
              TableOp::Bits, FieldPart::Whole, FALSE)
TABLE_DISPLAY(FieldShowModuleVoltages, STR_SMBIOSVIEW_MC_MODULE_VOLTAGES, ModuleVoltages,
              TableOp::Bits, FieldPart::LowByte, FALSE)
TABLE_DISPLAY(FieldShowModuleMemoryType, STR_SMBIOSVIEW_MM_MEMORY_TYPE, ModuleMemoryTypes,
              TableOp::Bits, FieldPart::Whole, FALSE)
TABLE_DISPLAY(FieldShowModuleErrorStatus, STR_SMBIOSVIEW_MM_ERROR_STATUS, ModuleErrorStatus,
              TableOp::Bits, FieldPart::LowByte, FALSE)
TABLE_DISPLAY(FieldShowCacheSramType, STR_SMBIOSVIEW_CACHE_SRAM_TYPE, CacheSramTypes,
              TableOp::Bits, FieldPart::LowByte, FALSE)
TABLE_DISPLAY(FieldShowCacheErrorCorrection, STR_SMBIOSVIEW_CACHE_ERROR_CORRECT, CacheErrorCorrections,
              TableOp::Value, FieldPart::LowByte, FALSE)
TABLE_DISPLAY(FieldShowCacheSystemType, STR_SMBIOSVIEW_CACHE_SYSTEM_TYPE, CacheSystemTypes,
              TableOp::Value, FieldPart::LowByte, FALSE)
TABLE_DISPLAY(FieldShowCacheAssociativity, STR_SMBIOSVIEW_CACHE_ASSOCIATIVITY, CacheAssociativities,
              TableOp::Value, FieldPart::LowByte, FALSE)
TABLE_DISPLAY(FieldShowPortConnectorType, STR_SMBIOSVIEW_PORT_CONNECTOR_TYPE, PortConnectorTypes,
              TableOp::Value, FieldPart::LowByte, FALSE)
TABLE_DISPLAY(FieldShowPortType, STR_SMBIOSVIEW_PORT_TYPE, PortTypes, TableOp::Value, FieldPart::LowByte, FALSE)
TABLE_DISPLAY(FieldShowSlotType, STR_SMBIOSVIEW_SLOT_TYPE, SlotTypes, TableOp::Value, FieldPart::LowByte, FALSE)
TABLE_DISPLAY(FieldShowSlotBusWidth, STR_SMBIOSVIEW_SLOT_BUS_WIDTH, SlotBusWidths,
              TableOp::Value, FieldPart::LowByte, FALSE)
TABLE_DISPLAY(FieldShowSlotUsage, STR_SMBIOSVIEW_SLOT_USAGE, SlotUsages, TableOp::Value, FieldPart::LowByte, FALSE)
TABLE_DISPLAY(FieldShowSlotLength, STR_SMBIOSVIEW_SLOT_LENGTH, SlotLengths, TableOp::Value, FieldPart::LowByte, FALSE)
TABLE_DISPLAY(FieldShowSlotCharacteristics1, STR_SMBIOSVIEW_SLOT_CHARACTERISTICS1, SlotCharacteristics1,
              TableOp::Bits, FieldPart::LowByte, FALSE)
TABLE_DISPLAY(FieldShowSlotCharacteristics2, STR_SMBIOSVIEW_SLOT_CHARACTERISTICS2, SlotCharacteristics2,
              TableOp::Bits, FieldPart::LowByte, FALSE)
TABLE_DISPLAY(FieldShowOnboardDeviceType, STR_SMBIOSVIEW_ONBOARD_DEVICE_TYPE, OnboardDeviceTypes,
              TableOp::Value, FieldPart::Low7, TRUE)
TABLE_DISPLAY(FieldShowEventLogType, STR_SMBIOSVIEW_EVENT_LOG_TYPE, EventLogTypes,
              TableOp::Value, FieldPart::LowByte, FALSE)
TABLE_DISPLAY(FieldShowEventDataFormat, STR_SMBIOSVIEW_EVENT_DATA_FORMAT, EventDataFormats,
              TableOp::Value, FieldPart::LowByte, FALSE)
TABLE_DISPLAY(FieldShowPostBitmapFirst, STR_SMBIOSVIEW_POST_BITMAP_FIRST, PostBitmapFirst,
              TableOp::Bits, FieldPart::Whole, FALSE)
TABLE_DISPLAY(FieldShowPostBitmapSecond, STR_SMBIOSVIEW_POST_BITMAP_SECOND, PostBitmapSecond,
              TableOp::Bits, FieldPart::Whole, FALSE)
TABLE_DISPLAY(FieldShowArrayLocation, STR_SMBIOSVIEW_ARRAY_LOCATION, ArrayLocations,
              TableOp::Value, FieldPart::LowByte, FALSE)
TABLE_DISPLAY(FieldShowArrayUse, STR_SMBIOSVIEW_ARRAY_USE, ArrayUses, TableOp::Value, FieldPart::LowByte, FALSE)
TABLE_DISPLAY(FieldShowArrayErrorCorrection, STR_SMBIOSVIEW_ARRAY_ERROR_CORRECTION, ArrayErrorCorrections,
              TableOp::Value, FieldPart::LowByte, FALSE)
TABLE_DISPLAY(FieldShowDeviceFormFactor, STR_SMBIOSVIEW_DEVICE_FORM_FACTOR, DeviceFormFactors,
              TableOp::Value, FieldPart::LowByte, FALSE)
TABLE_DISPLAY(FieldShowDeviceType, STR_SMBIOSVIEW_DEVICE_TYPE, DeviceTypes, TableOp::Value, FieldPart::LowByte, FALSE)
TABLE_DISPLAY(FieldShowDeviceTypeDetail, STR_SMBIOSVIEW_DEVICE_TYPE_DETAIL, DeviceTypeDetails,
              TableOp::Bits, FieldPart::Whole, FALSE)
TABLE_DISPLAY(FieldShowMemoryErrorType, STR_SMBIOSVIEW_MEMORY_ERROR_TYPE, MemoryErrorTypes,
              TableOp::Value, FieldPart::LowByte, FALSE)
TABLE_DISPLAY(FieldShowMemoryErrorGranularity, STR_SMBIOSVIEW_MEMORY_ERROR_GRANULARITY, MemoryErrorGranularities,
              TableOp::Value, FieldPart::LowByte, FALSE)
TABLE_DISPLAY(FieldShowMemoryErrorOperation, STR_SMBIOSVIEW_MEMORY_ERROR_OPERATION, MemoryErrorOperations,
              TableOp::Value, FieldPart::LowByte, FALSE)
TABLE_DISPLAY(FieldShowPointingDeviceType, STR_SMBIOSVIEW_POINTING_DEVICE_TYPE, PointingDeviceTypes,
              TableOp::Value, FieldPart::LowByte, FALSE)
TABLE_DISPLAY(FieldShowPointingDeviceInterface, STR_SMBIOSVIEW_POINTING_DEVICE_INTERFACE, PointingDeviceInterfaces,
              TableOp::Value, FieldPart::LowByte, FALSE)
TABLE_DISPLAY(FieldShowBatteryChemistry, STR_SMBIOSVIEW_BATTERY_CHEMISTRY, BatteryChemistries,
              TableOp::Value, FieldPart::LowByte, FALSE)
TABLE_DISPLAY(FieldShowVoltageProbeStatus, STR_SMBIOSVIEW_VOLTAGE_PROBE_STATUS, ProbeStatuses,
              TableOp::Value, FieldPart::High3, FALSE)
TABLE_DISPLAY(FieldShowVoltageProbeLocation, STR_SMBIOSVIEW_VOLTAGE_PROBE_LOCATION, ProbeLocations,
              TableOp::Value, FieldPart::Low5, FALSE)
TABLE_DISPLAY(FieldShowCoolingDeviceStatus, STR_SMBIOSVIEW_COOLING_DEVICE_STATUS, ProbeStatuses,
              TableOp::Value, FieldPart::High3, FALSE)
TABLE_DISPLAY(FieldShowCoolingDeviceType, STR_SMBIOSVIEW_COOLING_DEVICE_TYPE, CoolingDeviceTypes,
              TableOp::Value, FieldPart::Low5, FALSE)
TABLE_DISPLAY(FieldShowTemperatureProbeStatus, STR_SMBIOSVIEW_TEMPERATURE_PROBE_STATUS, ProbeStatuses,
              TableOp::Value, FieldPart::High3, FALSE)
TABLE_DISPLAY(FieldShowTemperatureProbeLocation, STR_SMBIOSVIEW_TEMPERATURE_PROBE_LOCATION, ProbeLocations,
              TableOp::Value, FieldPart::Low5, FALSE)
TABLE_DISPLAY(FieldShowCurrentProbeStatus, STR_SMBIOSVIEW_CURRENT_PROBE_STATUS, ProbeStatuses,
              TableOp::Value, FieldPart::High3, FALSE)
TABLE_DISPLAY(FieldShowCurrentProbeLocation, STR_SMBIOSVIEW_CURRENT_PROBE_LOCATION, ProbeLocations,
              TableOp::Value, FieldPart::Low5, FALSE)
TABLE_DISPLAY(FieldShowManagementDeviceType, STR_SMBIOSVIEW_MANAGEMENT_DEVICE_TYPE, ManagementDeviceTypes,
              TableOp::Value, FieldPart::LowByte, FALSE)
TABLE_DISPLAY(FieldShowMemoryChannelType, STR_SMBIOSVIEW_MEMORY_CHANNEL_TYPE, MemoryChannelTypes,
              TableOp::Value, FieldPart::LowByte, FALSE)
TABLE_DISPLAY(FieldShowBmcInterfaceType, STR_SMBIOSVIEW_BMC_INTERFACE_TYPE, BmcInterfaceTypes,
              TableOp::Value, FieldPart::LowByte, FALSE)
TABLE_DISPLAY(FieldShowStructureType, STR_SMBIOSVIEW_STRUCTURE_TYPE, StructureTypes,
              TableOp::Value, FieldPart::LowByte, FALSE)

constexpr TableDisplay ChassisTypeRow = {STR_SMBIOSVIEW_CHASSIS_TYPE, TABLE(ChassisTypes), TableOp::Value,
                                         FieldPart::Low7, TRUE};
// Not shown through TableDisplayShow, because these values need all 32 bits and the lookup takes a
// byte: 0x100 would turn into 0x00 and print a voltage limit. FieldShowManagementType takes the
// heading from here and does the rest itself.
constexpr TableDisplay ManagementTypeRow = {STR_SMBIOSVIEW_MANAGEMENT_TYPE, TABLE(ManagementTypes), TableOp::Value,
                                            FieldPart::Whole, FALSE};

// The ranges of a system-management type before its table: {first, last, message}.
struct ManagementRange {
  // Both ends belong to the range.
  UINT32 First, Last;
  EFI_STRING_ID Message;
};
// The ranges join without overlap and reach from 0x31 to the largest 32-bit value, so whatever
// passes them is at most 0x30 and has a row in ManagementTypes. Their order does not matter. The
// reserved message appears twice because the probe range, 0x10000 to 0x1FFFF, lies between the two
// reserved stretches.
constexpr ManagementRange ManagementRanges[] = {
    {0x80000000, 0xFFFFFFFF, STR_SMBIOSVIEW_OEM_ASSIGNED},
    {0x20000, 0x7FFFFFFF, STR_SMBIOSVIEW_RESERVED_FOR_FUTURE},
    {0x10000, 0x1FFFF, STR_SMBIOSVIEW_PROBE_OUT_OF_RANGE},
    {0x31, 0xFFFF, STR_SMBIOSVIEW_RESERVED_FOR_FUTURE},
};

}  // namespace

// Prints the heading at every level and then settles how much follows: nothing, the raw number, or
// the caller's decoded text. TRUE asks the caller to print that text; after FALSE the field is
// finished.
BOOLEAN FieldFrame(EFI_STRING_ID Heading, UINT32 Value, UINT8 ShowLevel) {
  SmbiosMessage(Heading);
  // Tested before the comparison below, which would otherwise print the number for this level as
  // well.
  if (ShowLevel == SHOW_NONE) return FALSE;
  if (ShowLevel < SHOW_DETAIL) {
    (void)ConsoleFormatPrint(u"0x%x\n", Value);
    // The raw number takes the place of the decoded text, so the caller must stop here too.
    return FALSE;
  }
  return TRUE;
}

// A chassis byte of 0x83 at the detailed level prints the Desktop line and then the lock message;
// at a brief level just the heading and 0x83.
VOID FieldShowChassisType(UINT32 Value, UINT8 ShowLevel) {
  TableDisplayShow(ChassisTypeRow, Value, ShowLevel);
  // The level is tested again because TableDisplayShow does not say whether it stopped early. Bit
  // 7 is read from the full Value, as the type lookup has already dropped it from its own part.
  if (ShowLevel >= SHOW_DETAIL && (Value & 0x80) != 0) SmbiosMessage(STR_SMBIOSVIEW_CHASSIS_LOCK_PRESENT);
}

// Decodes in two stages: large values get a message by range, and small ones a text from the
// table. So 0x10005 gives the probe message, 0x40 the reserved message, and 0x12 the text for a
// CPU temperature that is too high.
VOID FieldShowManagementType(UINT32 Value, UINT8 ShowLevel) {
  if (!FieldFrame(ManagementTypeRow.Heading, Value, ShowLevel)) return;
  // Has to come before the table lookup, which sees just the low six bits: 0x40 would be cut to
  // 0x00 there and shown as a voltage fault.
  for (const ManagementRange &range : ManagementRanges)
    if (range.First <= Value && Value <= range.Last) {
      // The message replaces the table text; the value itself is not printed at this level.
      SmbiosMessage(range.Message);
      return;
    }
  // Values that get here are at most 0x30, so the six-bit mask in the lookup below does not change
  // them.
  CHAR16 buffer[LookupBufferChars] = {};
  (void)ValueTableLookup(ManagementTypes, RowCount(ManagementTypes), (UINT8)(Value & 0x3F), buffer,
                         LookupBufferChars);  // the text is in buffer either way
  (void)ConsoleFormatPrint(buffer);
}
