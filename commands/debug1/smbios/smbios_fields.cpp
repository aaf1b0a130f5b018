// The hand-coded field displays: BIOS characteristics and the processor's
// family, voltage and status; the memory controller and module sizes, bank
// connections, handle list, slot IDs, the SBDS date, reset capabilities,
// hardware security, remote-access connections, boot status and power-supply
// characteristics. Each follows the frame of the table-driven displays.

#include "commands/debug1/smbios/smbios.h"
#include "strings/debug1_strings.h"

namespace {

// One message per bit, tested in ascending order.
struct BitMessage {
  // Used as a shift count on a UINT64, so it has to stay below 64. The rows here go no higher than
  // 31.
  UINT8 Bit;
  EFI_STRING_ID Message;
};

// Rows are tested independently, so one value can print several messages, and 0 prints none. Row
// order is output order. With BiosExtension1Bits, 0x81 prints the ACPI message and then the smart
// battery one.
VOID BitMessagesPrint(const BitMessage *Rows, UINTN Count, UINT64 Value) {
  for (UINTN index = 0; index < Count; ++index)
    if ((Value >> Rows[index].Bit & 1) != 0) SmbiosMessage(Rows[index].Message);
}

// Bits 0 and 1 share one message, so a value with both set prints it twice. The table stops at bit
// 31, which matches the mask in FieldShowBiosCharacteristics.
constexpr BitMessage BiosCharacteristicBits[] = {
    {0, STR_SMBIOSVIEW_RESERVED_BIT},
    {1, STR_SMBIOSVIEW_RESERVED_BIT},
    {2, STR_SMBIOSVIEW_UNKNOWN_BIT},
    {3, STR_SMBIOSVIEW_BIOS_CHAR_NOT_SUPPORTED},
    {4, STR_SMBIOSVIEW_ISA_SUPPORTED},
    {5, STR_SMBIOSVIEW_MSA_SUPPORTED},
    {6, STR_SMBIOSVIEW_EISA_SUPPORTED},
    {7, STR_SMBIOSVIEW_PCI_SUPPORTED},
    {8, STR_SMBIOSVIEW_PC_CARD_SUPPORTED},
    {9, STR_SMBIOSVIEW_PLUG_PLAY_SUPPORTED},
    {10, STR_SMBIOSVIEW_APM_SUPPORTED},
    {11, STR_SMBIOSVIEW_BIOS_UPGRADEABLE},
    {12, STR_SMBIOSVIEW_BIOS_SHADOWING},
    {13, STR_SMBIOSVIEW_VESA_SUPPORTED},
    {14, STR_SMBIOSVIEW_ECSD_SUPPORT},
    {15, STR_SMBIOSVIEW_BOOT_FORM_CD_SUPPORTED},
    {16, STR_SMBIOSVIEW_SELECTED_BOOT_SUPPORTED},
    {17, STR_SMBIOSVIEW_BIOS_ROM_SOCKETED},
    {18, STR_SMBIOSVIEW_BOOT_FROM_PC_CARD},
    {19, STR_SMBIOSVIEW_EDD_ENHANCED_DRIVER},
    {20, STR_SMBIOSVIEW_JAPANESE_FLOPPY_NEC},
    {21, STR_SMBIOSVIEW_JAPANESE_FLOPPY_TOSHIBA},
    {22, STR_SMBIOSVIEW_FLOPPY_SERVICES},
    {23, STR_SMBIOSVIEW_ONE_FLOPPY_SERVICES},
    {24, STR_SMBIOSVIEW_720_KB_FLOPPY},
    {25, STR_SMBIOSVIEW_288_MB_FLOPPY},
    {26, STR_SMBIOSVIEW_PRINT_SCREEN_SUPPORT},
    {27, STR_SMBIOSVIEW_KEYBOARD_SERV_SUPPORT},
    {28, STR_SMBIOSVIEW_SERIAL_SERVICES},
    {29, STR_SMBIOSVIEW_PRINTER_SERVICES},
    {30, STR_SMBIOSVIEW_CGA_MONO_SUPPORT},
    {31, STR_SMBIOSVIEW_NEC_PC_98},
};

constexpr BitMessage BiosExtension1Bits[] = {
    {0, STR_SMBIOSVIEW_ACPI_SUPPORTED},        {1, STR_SMBIOSVIEW_USB_LEGACY_SUPPORTED},
    {2, STR_SMBIOSVIEW_AGP_SUPPORTED},         {3, STR_SMBIOSVIEW_I2O_BOOT_SUPPORTED},
    {4, STR_SMBIOSVIEW_LS_120_BOOT_SUPPORTED}, {5, STR_SMBIOSVIEW_ATAPI_ZIP_DRIVE},
    {6, STR_SMBIOSVIEW_1394_BOOT_SUPPORTED},   {7, STR_SMBIOSVIEW_SMART_BATTERY_SUPPORTED},
};

// Set bits from 2 up have no row and print nothing of their own.
constexpr BitMessage BiosExtension2Bits[] = {
    {0, STR_SMBIOSVIEW_BIOS_BOOT_SPEC_SUPP},
    {1, STR_SMBIOSVIEW_FUNCTION_KEY_INIT},
};

// A processor family name: a fixed text or a message of the package.
struct FamilyName {
  // Doubles as the slot number in FamilyIndex, so it must be unique: of two rows with the same
  // value, the later would replace the earlier.
  UINT8 Value;
  // When not NULL it takes precedence over Message. It is passed to ConsoleFormatPrint as the
  // format itself, so a text must not contain a percent sign.
  const CHAR16 *Text;
  // 0 means there is no message, which is what the rows with a fixed text carry.
  EFI_STRING_ID Message;
};

// Row order does not matter, because the index places each row by its Value. Values left out, such
// as 0x13 or 0xD9, become empty slots and are resolved by FamilyRanges or reported as undefined.
constexpr FamilyName FamilyNames[] = {
    {0x01, NULL, STR_SMBIOSVIEW_FAMILY_01},
    {0x02, NULL, STR_SMBIOSVIEW_FAMILY_02},
    {0x03, u"8086\n", 0},
    {0x04, u"80286\n", 0},
    {0x05, NULL, STR_SMBIOSVIEW_FAMILY_05},
    {0x06, NULL, STR_SMBIOSVIEW_FAMILY_06},
    {0x07, u"8087\n", 0},
    {0x08, u"80287\n", 0},
    {0x09, u"80387\n", 0},
    {0x0A, u"80487\n", 0},
    {0x0B, NULL, STR_SMBIOSVIEW_FAMILY_0B},
    {0x0C, NULL, STR_SMBIOSVIEW_FAMILY_0C},
    {0x0D, NULL, STR_SMBIOSVIEW_FAMILY_0D},
    {0x0E, NULL, STR_SMBIOSVIEW_FAMILY_0E},
    {0x0F, NULL, STR_SMBIOSVIEW_FAMILY_0F},
    {0x10, NULL, STR_SMBIOSVIEW_FAMILY_10},
    {0x11, NULL, STR_SMBIOSVIEW_FAMILY_11},
    {0x12, NULL, STR_SMBIOSVIEW_FAMILY_12},
    {0x18, u"AMD Duron Processor Family\n", 0},
    {0x19, NULL, STR_SMBIOSVIEW_FAMILY_19},
    {0x20, NULL, STR_SMBIOSVIEW_FAMILY_20},
    {0x21, NULL, STR_SMBIOSVIEW_FAMILY_21},
    {0x22, NULL, STR_SMBIOSVIEW_FAMILY_22},
    {0x23, NULL, STR_SMBIOSVIEW_FAMILY_23},
    {0x24, NULL, STR_SMBIOSVIEW_FAMILY_24},
    {0x25, u"Power PC 620\n", 0},
    {0x26, u"Power PC x704\n", 0},
    {0x27, u"Power PC 750\n", 0},
    {0x28, NULL, STR_SMBIOSVIEW_FAMILY_28},
    {0x29, NULL, STR_SMBIOSVIEW_FAMILY_29},
    {0x2A, NULL, STR_SMBIOSVIEW_FAMILY_2A},
    {0x2B, NULL, STR_SMBIOSVIEW_FAMILY_2B},
    {0x30, NULL, STR_SMBIOSVIEW_FAMILY_30},
    {0x31, u"Alpha 21064\n", 0},
    {0x32, u"Alpha 21066\n", 0},
    {0x33, u"Alpha 21164\n", 0},
    {0x34, u"Alpha 21164PC\n", 0},
    {0x35, u"Alpha 21164a\n", 0},
    {0x36, u"Alpha 21264\n", 0},
    {0x37, u"Alpha 21364\n", 0},
    {0x40, NULL, STR_SMBIOSVIEW_FAMILY_40},
    {0x41, u"MIPS R4000\n", 0},
    {0x42, u"MIPS R4200\n", 0},
    {0x43, u"MIPS R4400\n", 0},
    {0x44, u"MIPS R4600\n", 0},
    {0x45, u"MIPS R10000\n", 0},
    {0x50, NULL, STR_SMBIOSVIEW_FAMILY_50},
    {0x51, u"SuperSPARC\n", 0},
    {0x52, u"microSPARC II\n", 0},
    {0x53, u"microSPARC IIep\n", 0},
    {0x54, u"UltraSPARC\n", 0},
    {0x55, u"UltraSPARC II\n", 0},
    {0x56, u"UltraSPARC IIi\n", 0},
    {0x57, u"UltraSPARC III\n", 0},
    {0x58, u"UltraSPARC IIIi\n", 0},
    {0x60, NULL, STR_SMBIOSVIEW_FAMILY_60},
    {0x61, u"68xxx\n", 0},
    {0x62, u"68000\n", 0},
    {0x63, u"68010\n", 0},
    {0x64, u"68020\n", 0},
    {0x65, u"68030\n", 0},
    {0x70, NULL, STR_SMBIOSVIEW_FAMILY_70},
    {0x78, u"Crusoe TM5000 Family\n", 0},
    {0x79, u"Crusoe TM3000 Family\n", 0},
    {0x7A, u"Efficeon TM8000 Family\n", 0},
    {0x80, NULL, STR_SMBIOSVIEW_FAMILY_80},
    {0x82, u"Itanium processor\n", 0},
    {0x83, u"AMD Athlon 64 Processor Family\n", 0},
    {0x84, u"AMD Opteron Processor Family\n", 0},
    {0x85, u"AMD Sempron Processor Family\n", 0},
    {0x86, u"AMD Turion 64 Mobile Technology\n", 0},
    {0x87, u"Dual-Core AMD Opteron Processor Family\n", 0},
    {0x88, u"AMD Athlon 64 X2 Dual-Core Processor Family\n", 0},
    {0x89, u"AMD Turion 64 X2 Mobile Technology\n", 0},
    {0x8A, NULL, STR_SMBIOSVIEW_FAMILY_8A},
    {0x8B, NULL, STR_SMBIOSVIEW_FAMILY_8B},
    {0x8C, NULL, STR_SMBIOSVIEW_FAMILY_8C},
    {0x8D, NULL, STR_SMBIOSVIEW_FAMILY_8D},
    {0x8E, NULL, STR_SMBIOSVIEW_FAMILY_8E},
    {0x8F, NULL, STR_SMBIOSVIEW_FAMILY_8F},
    {0x90, NULL, STR_SMBIOSVIEW_FAMILY_90},
    {0xA0, NULL, STR_SMBIOSVIEW_FAMILY_A0},
    {0xA1, NULL, STR_SMBIOSVIEW_FAMILY_A1},
    {0xA2, NULL, STR_SMBIOSVIEW_FAMILY_A2},
    {0xA3, NULL, STR_SMBIOSVIEW_FAMILY_A3},
    {0xA4, NULL, STR_SMBIOSVIEW_FAMILY_A4},
    {0xA5, NULL, STR_SMBIOSVIEW_FAMILY_A5},
    {0xA6, NULL, STR_SMBIOSVIEW_FAMILY_A6},
    {0xA7, NULL, STR_SMBIOSVIEW_FAMILY_A7},
    {0xA8, NULL, STR_SMBIOSVIEW_FAMILY_A8},
    {0xA9, NULL, STR_SMBIOSVIEW_FAMILY_A9},
    {0xAA, NULL, STR_SMBIOSVIEW_FAMILY_AA},
    {0xAB, NULL, STR_SMBIOSVIEW_FAMILY_AB},
    {0xAC, NULL, STR_SMBIOSVIEW_FAMILY_AC},
    {0xAD, NULL, STR_SMBIOSVIEW_FAMILY_AD},
    {0xAE, NULL, STR_SMBIOSVIEW_FAMILY_AE},
    {0xAF, NULL, STR_SMBIOSVIEW_FAMILY_AF},
    {0xB0, NULL, STR_SMBIOSVIEW_FAMILY_B0},
    {0xC0, NULL, STR_SMBIOSVIEW_FAMILY_C0},
    {0xC1, NULL, STR_SMBIOSVIEW_FAMILY_C1},
    {0xC2, NULL, STR_SMBIOSVIEW_FAMILY_C2},
    {0xC3, NULL, STR_SMBIOSVIEW_FAMILY_C3},
    {0xC4, NULL, STR_SMBIOSVIEW_FAMILY_C4},
    {0xC5, NULL, STR_SMBIOSVIEW_FAMILY_C5},
    {0xC6, NULL, STR_SMBIOSVIEW_FAMILY_C6},
    {0xC7, NULL, STR_SMBIOSVIEW_FAMILY_C7},
    {0xC8, u"IBM390 Family\n", 0},
    {0xC9, u"G4\n", 0},
    {0xCA, u"G5\n", 0},
    {0xCB, u"ESA/390 G6\n", 0},
    {0xCC, u"z/Architectur base\n", 0},
    {0xD2, u"ViaC7M\n", 0},
    {0xD3, u"ViaC7D\n", 0},
    {0xD4, u"ViaC7\n", 0},
    {0xD5, u"Eden\n", 0},
    {0xD6, NULL, STR_SMBIOSVIEW_FAMILY_D6},
    {0xD7, NULL, STR_SMBIOSVIEW_FAMILY_D7},
    {0xD8, NULL, STR_SMBIOSVIEW_FAMILY_D8},
    {0xDA, NULL, STR_SMBIOSVIEW_FAMILY_DA},
    {0xDB, NULL, STR_SMBIOSVIEW_FAMILY_DB},
    {0xDD, NULL, STR_SMBIOSVIEW_FAMILY_DD},
    {0xDE, NULL, STR_SMBIOSVIEW_FAMILY_DE},
    {0xDF, NULL, STR_SMBIOSVIEW_FAMILY_DF},
    {0xE6, NULL, STR_SMBIOSVIEW_FAMILY_E6},
    {0xE7, NULL, STR_SMBIOSVIEW_FAMILY_E7},
    {0xE8, NULL, STR_SMBIOSVIEW_FAMILY_E8},
    {0xE9, NULL, STR_SMBIOSVIEW_FAMILY_E9},
    {0xEA, NULL, STR_SMBIOSVIEW_FAMILY_EA},
    {0xEB, NULL, STR_SMBIOSVIEW_FAMILY_EB},
    {0xFA, u"i860\n", 0},
    {0xFB, u"i960\n", 0},
};

// The names indexed by the family byte (0 to 0xFB), built from the rows.
struct FamilyIndex {
  // Sized as the highest row value, 0xFB, plus one. A row with a higher value needs a larger array
  // here.
  FamilyName Names[0xFC];
};
// Runs at compile time because Families is constexpr, so a row whose Value lies outside the array
// stops the build instead of writing past the end.
constexpr FamilyIndex FamilyIndexBuild() {
  // Zeroing the array gives unnamed slots a NULL Text and a Message of 0. FieldShowProcessorFamily
  // relies on that pair to recognise a gap and go on to the ranges.
  FamilyIndex index = {};
  for (const FamilyName &name : FamilyNames) index.Names[name.Value] = name;
  return index;
}
constexpr FamilyIndex Families = FamilyIndexBuild();

// Values without a name of their own: {first, last, message}.
struct FamilyRange {
  // Both ends are inclusive.
  UINT8 First, Last;
  EFI_STRING_ID Message;
};
// Searched only after the index has given no name, so an exact row wins over a range. 0xB0 has its
// own row, which is why the last range starts at 0xB1.
constexpr FamilyRange FamilyRanges[] = {
    {0x13, 0x17, STR_SMBIOSVIEW_RESERVED_M1},
    {0x1A, 0x1F, STR_SMBIOSVIEW_RESERVED_K5},
    {0xB1, 0xBF, STR_SMBIOSVIEW_FAMILY_0B},  // versions of the 0x0B family
};

// These values do not fit in a byte (the lowest is 0x104) and are far apart, so they are searched
// in turn and not indexed.
constexpr struct {
  UINT16 Value;
  // Also used directly as a format string, so the same ban on percent signs applies.
  const CHAR16 *Text;
} Family2Names[] = {
    {0x104, u"SH-3\n"},    {0x105, u"SH-4\n"},    {0x118, u"ARM\n"},     {0x119, u"StrongARM\n"},
    {0x12C, u"6x86\n"},    {0x12D, u"MediaGX\n"}, {0x12E, u"MII\n"},     {0x140, u"WinChip\n"},
    {0x15E, u"DSP\n"},     {0x1F4, u"Video Processor\n"},
};

// Bit 7 has no row because FieldShowProcessorVoltage handles it first and then does not use this
// table. Bits 3 to 6 only report that they are set.
constexpr BitMessage VoltageBits[] = {
    {0, STR_SMBIOSVIEW_5V_SUPOPRTED},   {1, STR_SMBIOSVIEW_33V_SUPPORTED},  {2, STR_SMBIOSVIEW_29V_SUPPORTED},
    {3, STR_SMBIOSVIEW_BIT3_NOT_ZERO},  {4, STR_SMBIOSVIEW_BIT4_NOT_ZERO},  {5, STR_SMBIOSVIEW_BIT5_NOT_ZERO},
    {6, STR_SMBIOSVIEW_BIT6_NOT_ZERO},
};

// Only the first of these that is set is reported.
constexpr BitMessage StatusErrorBits[] = {
    {7, STR_SMBIOSVIEW_BIT7_MUST_BE_ZERO},
    {5, STR_SMBIOSVIEW_BIT5_MUST_BE_ZERO},
    {4, STR_SMBIOSVIEW_BIT4_MUST_BE_ZERO},
    {3, STR_SMBIOSVIEW_BIT3_MUST_BE_ZERO},
};

// Indexed by the low three bits of the status. All eight entries must be present, since the lookup
// makes no bounds check; 5 and 6 share the reserved message.
constexpr EFI_STRING_ID CpuStates[8] = {
    STR_SMBIOSVIEW_CPU_UNKNOWN,           STR_SMBIOSVIEW_CPU_ENABLED,  STR_SMBIOSVIEW_CPU_DISABLED_BY_USER,
    STR_SMBIOSVIEW_CPU_DISABLED_BY_BIOS,  STR_SMBIOSVIEW_CPU_IDLE,     STR_SMBIOSVIEW_CPU_RESERVED,
    STR_SMBIOSVIEW_CPU_RESERVED,          STR_SMBIOSVIEW_CPU_OTHERS,
};

// Indexed by a two-bit field, so it needs exactly these four entries. It differs from ResetOptions
// only in the message for 3.
constexpr EFI_STRING_ID ResetLimitOptions[] = {STR_SMBIOSVIEW_RESET_RESERVED, STR_SMBIOSVIEW_RESET_OS,
                                               STR_SMBIOSVIEW_RESET_UTILITIES, STR_SMBIOSVIEW_RESET_NO_REBOOT_BITS};
constexpr EFI_STRING_ID ResetOptions[] = {STR_SMBIOSVIEW_RESET_RESERVED, STR_SMBIOSVIEW_RESET_OS,
                                          STR_SMBIOSVIEW_RESET_UTILITIES, STR_SMBIOSVIEW_RESET_NO_REBOOT};

// The index is a two-bit setting, 0 to 3, and is not checked against the table size.
constexpr EFI_STRING_ID SecurityStates[] = {STR_SMBIOSVIEW_SECURITY_DISABLED, STR_SMBIOSVIEW_SECURITY_ENABLED,
                                            STR_SMBIOSVIEW_SECURITY_NOT_IMPLEMENTED, STR_SMBIOSVIEW_SECURITY_UNKNOWN};
// Label and shift of each two-bit setting, in printing order.
constexpr struct {
  EFI_STRING_ID Label;
  // Position of the lower of the setting's two bits. The shifts 6, 4, 2 and 0 together use up the
  // whole byte without overlap.
  UINT8 Shift;
} SecuritySettings[] = {
    {STR_SMBIOSVIEW_POWER_ON_PASSWORD, 6},
    {STR_SMBIOSVIEW_KEYBOARD_PASSWORD, 4},
    {STR_SMBIOSVIEW_ADMIN_PASSWORD, 2},
    {STR_SMBIOSVIEW_FRONT_PANEL_RESET, 0},
};

// A boot status range and its message.
constexpr struct {
  // Inclusive bounds. The rows cover 0 to 255 with no gap or overlap, so a status byte matches
  // exactly one of them; keep that true when splitting a range.
  UINT8 First, Last;
  EFI_STRING_ID Message;
} BootStatuses[] = {
    {0, 0, STR_SMBIOSVIEW_BOOT_NO_ERRORS},
    {1, 1, STR_SMBIOSVIEW_BOOT_NO_MEDIA},
    {2, 2, STR_SMBIOSVIEW_BOOT_NORMAL_UNABLE},
    {3, 3, STR_SMBIOSVIEW_BOOT_FIRMWARE_PROBLEM},
    {4, 4, STR_SMBIOSVIEW_BOOT_OS_FAILURE},
    {5, 5, STR_SMBIOSVIEW_BOOT_USER_REQUESTED},
    {6, 6, STR_SMBIOSVIEW_BOOT_SECURITY_VIOLATION},
    {7, 7, STR_SMBIOSVIEW_BOOT_PREVIOUS_IMAGE},
    {8, 8, STR_SMBIOSVIEW_BOOT_WATCHDOG},
    {9, 127, STR_SMBIOSVIEW_BOOT_RESERVED},
    {128, 191, STR_SMBIOSVIEW_BOOT_VENDOR},
    {192, 255, STR_SMBIOSVIEW_BOOT_PRODUCT},
};

// Power supply sub-fields: index 0 and past the end are the "any other" text.
constexpr EFI_STRING_ID SupplyTypes[] = {
    STR_SMBIOSVIEW_PS_TYPE_RESERVED, STR_SMBIOSVIEW_PS_OTHER,     STR_SMBIOSVIEW_PS_UNKNOWN,
    STR_SMBIOSVIEW_PS_LINEAR,        STR_SMBIOSVIEW_PS_SWITCHING, STR_SMBIOSVIEW_PS_BATTERY,
    STR_SMBIOSVIEW_PS_UPS,           STR_SMBIOSVIEW_PS_CONVERTER, STR_SMBIOSVIEW_PS_REGULATOR,
};
// The field has three bits but the table six entries, so 6 and 7 fall back to entry 0.
constexpr EFI_STRING_ID SupplyStatuses[] = {
    STR_SMBIOSVIEW_PS_STATUS_UNDEFINED, STR_SMBIOSVIEW_PS_OTHER,        STR_SMBIOSVIEW_PS_UNKNOWN,
    STR_SMBIOSVIEW_PS_OK,               STR_SMBIOSVIEW_PS_NON_CRITICAL, STR_SMBIOSVIEW_PS_CRITICAL,
};
// Seven entries for a four-bit field: 7 to 15 fall back to entry 0.
constexpr EFI_STRING_ID SupplyRanges[] = {
    STR_SMBIOSVIEW_PS_RANGE_RESERVED, STR_SMBIOSVIEW_PS_OTHER,      STR_SMBIOSVIEW_PS_UNKNOWN,
    STR_SMBIOSVIEW_PS_MANUAL,         STR_SMBIOSVIEW_PS_AUTO_SWITCH, STR_SMBIOSVIEW_PS_WIDE_RANGE,
    STR_SMBIOSVIEW_PS_NOT_APPLICABLE,
};

// The table must not be empty, since entry 0 is the fallback. SupplyTypes has nine entries, so a
// type of 8 gives the regulator message and a type of 9 gives Table[0].
EFI_STRING_ID SubFieldMessage(const EFI_STRING_ID *Table, UINTN Count, UINT32 Value) {
  return Value != 0 && Value < Count ? Table[Value] : Table[0];
}

// Set / clear messages of one bit.
struct FlagMessages {
  // Shift count on a UINT32, so it must stay below 32.
  UINT8 Bit;
  EFI_STRING_ID Set, Clear;
};
// Unlike BitMessagesPrint, this prints one message for each row whether the bit is set or not. A
// value of 0 therefore gives all the Clear messages.
VOID FlagsPrint(const FlagMessages *Rows, UINTN Count, UINT32 Value) {
  for (UINTN index = 0; index < Count; ++index)
    SmbiosMessage((Value >> Rows[index].Bit & 1) != 0 ? Rows[index].Set : Rows[index].Clear);
}

// Listed from bit 2 down because row order is output order. Bit 2 has the opposite sense to the
// other two: set means unplugged.
constexpr FlagMessages SupplyFlags[] = {
    {2, STR_SMBIOSVIEW_PS_UNPLUGGED, STR_SMBIOSVIEW_PS_PLUGGED},
    {1, STR_SMBIOSVIEW_PS_PRESENT, STR_SMBIOSVIEW_PS_NOT_PRESENT},
    {0, STR_SMBIOSVIEW_PS_HOT_REPLACEABLE, STR_SMBIOSVIEW_PS_NOT_HOT_REPLACEABLE},
};
constexpr FlagMessages RemoteAccessFlags[] = {
    {1, STR_SMBIOSVIEW_OUTBOUND_ENABLED, STR_SMBIOSVIEW_OUTBOUND_DISABLED},
    {0, STR_SMBIOSVIEW_INBOUND_ENABLED, STR_SMBIOSVIEW_INBOUND_DISABLED},
};

// Slot types whose slot ID is a PCI interrupt-routing slot number.
constexpr UINT8 PciSlotTypes[] = {0x06, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0xA5};

}  // namespace

// --- BIOS and processor ---------------------------------------------------------

VOID FieldShowBiosCharacteristics(UINT64 Characteristics, UINT8 ShowLevel) {
  // NOTE: levels 1 and 2 show bits 0-31 only, as the raw form always did.
  if (!FieldFrame(STR_SMBIOSVIEW_BIOS_CHAR, (UINT32)Characteristics, ShowLevel)) return;
  // The mask drops bits 32 to 63, for which the table has no rows.
  BitMessagesPrint(BiosCharacteristicBits, RowCount(BiosCharacteristicBits), Characteristics & 0xFFFFFFFF);
  // This message and the next are fixed text, printed whatever the reserved bits hold.
  SmbiosMessage(STR_SMBIOSVIEW_RSVD_FOR_BIOS_VENDOR);
  SmbiosMessage(STR_SMBIOSVIEW_RSVD_FOR_SYSTEM_VENDOR);
}

VOID FieldShowBiosExtension1(UINT32 Value, UINT8 ShowLevel) {
  if (!FieldFrame(STR_SMBIOSVIEW_BIOS_CHAR_EXTENSION1, Value, ShowLevel)) return;
  // There are rows for bits 0 to 7 only, so anything above the low byte is ignored.
  BitMessagesPrint(BiosExtension1Bits, RowCount(BiosExtension1Bits), Value);
}

VOID FieldShowBiosExtension2(UINT32 Value, UINT8 ShowLevel) {
  if (!FieldFrame(STR_SMBIOSVIEW_BIOS_CHAR_EXTENSION2, Value, ShowLevel)) return;
  BitMessagesPrint(BiosExtension2Bits, RowCount(BiosExtension2Bits), Value);
  // Printed even when no reserved bit is set.
  SmbiosMessage(STR_SMBIOSVIEW_RSVD_FUTURE_ASSIGN);
}

// Looks for an exact name, then a range, then gives up. 0x03 prints its fixed text; 0x14 finds an
// empty slot and then the range 0x13 to 0x17; 0xFE lies past the index, matches no range and is
// reported as undefined.
VOID FieldShowProcessorFamily(UINT32 Family, UINT8 ShowLevel) {
  if (!FieldFrame(STR_SMBIOSVIEW_PROCESSOR_FAMILY, Family, ShowLevel)) return;
  // Family is a full UINT32, so it must be checked before it is used as an index.
  if (Family < RowCount(Families.Names)) {
    const FamilyName &name = Families.Names[Family];
    if (name.Text != NULL) {
      (void)ConsoleFormatPrint(name.Text);
      return;
    }
    // An empty slot has neither text nor message and falls through to the ranges below.
    if (name.Message != 0) {
      SmbiosMessage(name.Message);
      return;
    }
  }
  for (const FamilyRange &range : FamilyRanges)
    if (range.First <= Family && Family <= range.Last) {
      SmbiosMessage(range.Message);
      return;
    }
  SmbiosMessage(STR_SMBIOSVIEW_UNDEFINED_PROC_FAMILY);
}

// Knows only the exact values in Family2Names and does not consult the one-byte table. A value of
// 0x03, named there, is reported here as undefined.
VOID FieldShowProcessorFamily2(UINT32 Family2, UINT8 ShowLevel) {
  if (!FieldFrame(STR_SMBIOSVIEW_PROCESSOR_FAMILY, Family2, ShowLevel)) return;
  for (const auto &name : Family2Names)
    if (name.Value == Family2) {
      (void)ConsoleFormatPrint(name.Text);
      return;
    }
  SmbiosMessage(STR_SMBIOSVIEW_UNDEFINED_PROC_FAMILY);
}

VOID FieldShowProcessorVoltage(UINT32 Voltage, UINT8 ShowLevel) {
  if (!FieldFrame(STR_SMBIOSVIEW_PROC_INFO_VOLTAGE, Voltage, ShowLevel)) return;
  // Bit 7 selects how the byte is read. When set, the low seven bits are one number: 0xA1 passes
  // 33 to the message. When clear, the bits are separate flags: 0x03 prints the 5V and 3.3V
  // messages.
  if ((Voltage & 0x80) != 0) {
    SmbiosMessage(STR_SMBIOSVIEW_PROC_CURRENT_VOLTAGE, Voltage & 0x7F);
    return;
  }
  BitMessagesPrint(VoltageBits, RowCount(VoltageBits), Voltage);
}

// Prints at most one reserved-bit error, then the socket state, then the CPU state. 0x41 gives no
// error, a populated socket and an enabled CPU. 0xA8 has bits 7, 5 and 3 set but reports only bit
// 7, the first row that matches.
VOID FieldShowProcessorStatus(UINT32 Status, UINT8 ShowLevel) {
  if (!FieldFrame(STR_SMBIOSVIEW_PROC_STATUS, Status, ShowLevel)) return;
  for (const BitMessage &row : StatusErrorBits)
    if ((Status >> row.Bit & 1) != 0) {
      SmbiosMessage(row.Message);
      // Leaves only the loop, so the socket and CPU state are still printed after an error.
      break;
    }
  SmbiosMessage((Status & 0x40) != 0 ? STR_SMBIOSVIEW_CPU_SOCKET_POPULATED : STR_SMBIOSVIEW_CPU_SOCKET_UNPOPULATED);
  // The mask keeps the index within the eight entries of CpuStates.
  SmbiosMessage(CpuStates[Status & 7]);
}

// --- Memory ---------------------------------------------------------------------

VOID FieldShowMaxModuleSize(UINT8 SizeCode, UINT8 SlotCount, UINT8 ShowLevel) {
  // There is no FieldFrame call here: the heading and the module size are printed at every level,
  // and ShowLevel only decides whether the total follows.
  SmbiosMessage(STR_SMBIOSVIEW_MAX_MODULE_SIZE);
  // NOTE: a code at or above 64 names no 64-bit size; it is never shifted.
  if (SizeCode >= 64) {
    SmbiosMessage(STR_SMBIOSVIEW_SIZE_OUT_OF_RANGE, (UINT32)SizeCode);
    return;
  }
  // The constant has to be 64 bits wide, because codes from 32 to 63 would shift an int past its
  // width. A code of 5 gives 32.
  const UINT64 size = 1ull << SizeCode;
  SmbiosMessage(STR_SMBIOSVIEW_MODULE_SIZE_MB, size);
  if (ShowLevel < SHOW_DETAIL) return;
  SmbiosMessage(STR_SMBIOSVIEW_MAX_AMOUNT_MEMORY);
  // Dividing first detects an overflow without causing one, and testing SlotCount for 0 avoids a
  // division by zero. With code 63 and two slots, the size 2^63 exceeds the limit of 2^63 - 1 and
  // is rejected; with one slot it passes.
  if (SlotCount != 0 && size > ~0ull / SlotCount) {
    SmbiosMessage(STR_SMBIOSVIEW_SIZE_OUT_OF_RANGE, (UINT32)SizeCode);
    return;
  }
  // The product is known to fit here. Code 5 with four slots shows 32, 4 and 128; no slots shows a
  // total of 0.
  SmbiosMessage(STR_SMBIOSVIEW_MODULE_TOTAL, size, (UINT32)SlotCount, size * SlotCount);
}

// Handles must point to at least 2 * Count readable bytes. No buffer length is passed in, so the
// caller has to ensure this.
VOID FieldShowControllerHandles(const UINT8 *Handles, UINT8 Count, UINT8 ShowLevel) {
  SmbiosMessage(STR_SMBIOSVIEW_HANDLES_CONTROLLED, (UINT32)Count);
  // The count has already been shown at this point. An empty list also stops here, so its heading
  // never appears without entries.
  if (ShowLevel < SHOW_DETAIL || Count == 0) return;
  SmbiosMessage(STR_SMBIOSVIEW_HANDLES_LIST_CONTROLLED);
  // Each handle is put together from two bytes, low byte first, so the list needs no alignment:
  // 0x34, 0x12 gives 0x1234. Entries are numbered from 1.
  for (UINT32 index = 0; index < Count; ++index)
    SmbiosMessage(STR_SMBIOSVIEW_HANDLE, index + 1, (UINT32)(Handles[2 * index] | Handles[2 * index + 1] << 8));
}

VOID FieldShowBankConnections(UINT32 Value, UINT8 ShowLevel) {
  if (!FieldFrame(STR_SMBIOSVIEW_BANK_CONNECTIONS, Value, ShowLevel)) return;
  // Each half of the byte holds a bank number, with 0xF meaning no connection. 0x10 shows banks 1
  // and 0, 0x1F shows bank 1 alone, and 0xFF reports no banks.
  const UINT32 high = (Value >> 4) & 0xF, low = Value & 0xF;
  if (high != 0xF && low != 0xF)
    SmbiosMessage(STR_SMBIOSVIEW_BANKS_RAS, high, low, high, low);
  else if (high != 0xF)
    SmbiosMessage(STR_SMBIOSVIEW_BANK_RAS, high, high);
  else if (low != 0xF)
    SmbiosMessage(STR_SMBIOSVIEW_BANK_RAS, low, low);
  else
    SmbiosMessage(STR_SMBIOSVIEW_NO_BANKS_CONNECTED);
}

VOID FieldShowModuleSize(UINT32 Size, UINT8 ShowLevel) {
  if (!FieldFrame(STR_SMBIOSVIEW_MEMORY_SIZE, Size, ShowLevel)) return;
  // Bit 7 is the bank flag, so it is removed before the size code is compared. 0x85 gives exponent
  // 5, a size of 32, and then the double-bank message.
  const UINT32 exponent = Size & 0x7F;
  // The three special codes must be tested before the range check, because they are also at or
  // above 32 and would otherwise be reported as out of range.
  if (exponent == 0x7D)
    SmbiosMessage(STR_SMBIOSVIEW_MEM_SIZE_NOT_DETERMINABLE);
  else if (exponent == 0x7E)
    SmbiosMessage(STR_SMBIOSVIEW_MODULE_INSTALLED);
  else if (exponent == 0x7F)
    SmbiosMessage(STR_SMBIOSVIEW_NOT_INSTALLED);
  else if (exponent >= 32)  // no 32-bit size: never shifted past the width
    SmbiosMessage(STR_SMBIOSVIEW_SIZE_OUT_OF_RANGE, exponent);
  else
    SmbiosMessage(STR_SMBIOSVIEW_MEM_SIZE, 1u << exponent);
  // Printed for the special codes too: 0x7F reports not installed and then single bank.
  SmbiosMessage((Size & 0x80) != 0 ? STR_SMBIOSVIEW_DOUBLE_BANK : STR_SMBIOSVIEW_SINGLE_BANK);
}

// --- Slots, battery and system ---------------------------------------------------

VOID FieldShowSlotId(UINT16 SlotId, UINT8 SlotType, UINT8 ShowLevel) {
  // The type gets its own display first, because the meaning of the ID depends on it. It is shown
  // even when the frame below ends the function.
  FieldShowSlotType(SlotType, ShowLevel);
  if (!FieldFrame(STR_SMBIOSVIEW_SLOT_ID, SlotId, ShowLevel)) return;
  if (SlotType == 0x04 || SlotType == 0x05) {
    SmbiosMessage(SlotType == 0x04 ? STR_SMBIOSVIEW_LOGICAL_MICRO_CHAN : STR_SMBIOSVIEW_LOGICAL_EISA_NUM);
    // Only 1 to 15 count as slot numbers for these two types. An ID of 0 or 16 prints the type's
    // label followed by the error.
    if (SlotId >= 1 && SlotId <= 15)
      SmbiosMessage(STR_SMBIOSVIEW_SLOT_NUMBER, (UINT32)SlotId);
    else
      SmbiosMessage(STR_SMBIOSVIEW_ERROR_NOT_1_15);
    // Without this return the code would go on to print the undefined-ID message as well.
    return;
  }
  for (UINT8 type : PciSlotTypes)
    if (type == SlotType) {
      SmbiosMessage(STR_SMBIOSVIEW_VALUE_PRESENT, (UINT32)SlotId);
      return;
    }
  // Type 0x07 is the last one with a meaning for its ID; the remaining types get the undefined
  // message whatever the ID is.
  if (SlotType == 0x07)
    SmbiosMessage(STR_SMBIOSVIEW_IDENTIFIES_ADAPTER_NUM, (UINT32)SlotId);
  else
    SmbiosMessage(STR_SMBIOSVIEW_UNDEFINED_SLOT_ID);
}

VOID FieldShowSbdsDate(UINT32 Date, UINT8 ShowLevel) {
  if (!FieldFrame(STR_SMBIOSVIEW_SBDS_MANUFACTURE_DATE, Date, ShowLevel)) return;
  // The date is packed as day in bits 0 to 4, month in bits 5 to 8 and years since 1980 in bits 9
  // to 15. 0x2C65 passes 5, 3 and 2002. The parts are not range checked, so a month of 0 is passed
  // on as it is.
  SmbiosMessage(STR_SMBIOSVIEW_SBDS_DATE, Date & 0x1F, (Date >> 5) & 0xF, ((Date >> 9) & 0x7F) + 1980);
}

// Bit 5 is the watchdog, bits 4-3 the option at the limit, bits 2-1 the boot option and bit 0 the
// user enable. 0x33 shows a watchdog, utilities at the limit, the operating system as boot option,
// and reset enabled.
VOID FieldShowResetCapabilities(UINT32 Capabilities, UINT8 ShowLevel) {
  if (!FieldFrame(STR_SMBIOSVIEW_SYSTEM_RESET_CAPABILITIES, Capabilities, ShowLevel)) return;
  // A set reserved bit only adds this message; the other fields are still decoded.
  if ((Capabilities & 0xC0) != 0) SmbiosMessage(STR_SMBIOSVIEW_BITS_7_6_RESERVED);
  SmbiosMessage((Capabilities & 0x20) != 0 ? STR_SMBIOSVIEW_WATCHDOG_TIMER : STR_SMBIOSVIEW_NO_WATCHDOG_TIMER);
  SmbiosMessage(STR_SMBIOSVIEW_BOOT_OPTION_LIMIT);
  SmbiosMessage(ResetLimitOptions[(Capabilities >> 3) & 3]);
  SmbiosMessage(STR_SMBIOSVIEW_BOOT_OPTION);
  SmbiosMessage(ResetOptions[(Capabilities >> 1) & 3]);
  (void)ConsoleFormatPrint((Capabilities & 1) != 0 ? u"The system reset is enabled by the user\n"
                                                   : u"The system reset is disabled by the user\n");
}

VOID FieldShowHardwareSecurity(UINT32 Settings, UINT8 ShowLevel) {
  if (!FieldFrame(STR_SMBIOSVIEW_HARDWARE_SECURITY, Settings, ShowLevel)) return;
  // Each setting prints its label and then its state. 0x58 splits into 1, 1, 2 and 0: power-on and
  // keyboard passwords enabled, administrator password not implemented, front panel reset
  // disabled.
  for (const auto &setting : SecuritySettings) {
    SmbiosMessage(setting.Label);
    SmbiosMessage(SecurityStates[(Settings >> setting.Shift) & 3]);
  }
}

VOID FieldShowRemoteAccessConnections(UINT32 Connections, UINT8 ShowLevel) {
  if (!FieldFrame(STR_SMBIOSVIEW_CONNECTIONS, Connections, ShowLevel)) return;
  // Reserved bits are reported but do not suppress the two flags. 0x02 skips this message and
  // prints outbound enabled, then inbound disabled.
  if ((Connections & 0xFC) != 0) SmbiosMessage(STR_SMBIOSVIEW_BITS_7_2_RESERVED);
  FlagsPrint(RemoteAccessFlags, RowCount(RemoteAccessFlags), Connections);
}

VOID FieldShowBootStatus(UINT32 Status, UINT8 ShowLevel) {
  if (!FieldFrame(STR_SMBIOSVIEW_BOOT_STATUS, Status, ShowLevel)) return;
  // Only the low byte is compared, so the search cannot run off the end without a match. 0x85 is
  // 133 and falls in the vendor range, 128 to 191.
  for (const auto &row : BootStatuses)
    if (row.First <= (Status & 0xFF) && (Status & 0xFF) <= row.Last) {
      SmbiosMessage(row.Message);
      return;
    }
}

// The type is in bits 13-10, the status in bits 9-7, the input range in bits 6-3 and the flags in
// bits 2-0. 0x11AA splits into 4, 3, 5 and 2: switching, OK, wide range, then plugged, present and
// not hot replaceable.
VOID FieldShowPowerSupplyCharacteristics(UINT32 Characteristics, UINT8 ShowLevel) {
  if (!FieldFrame(STR_SMBIOSVIEW_POWER_SUPPLY_CHAR, Characteristics, ShowLevel)) return;
  if ((Characteristics & 0xC000) != 0) SmbiosMessage(STR_SMBIOSVIEW_BITS_15_14_RESERVED);
  SmbiosMessage(STR_SMBIOSVIEW_PS_TYPE);
  // Four bits can hold 0 to 15, more than the table has entries, so the lookup goes through
  // SubFieldMessage instead of indexing directly.
  SmbiosMessage(SubFieldMessage(SupplyTypes, RowCount(SupplyTypes), (Characteristics >> 10) & 0xF));
  SmbiosMessage(STR_SMBIOSVIEW_PS_STATUS);
  SmbiosMessage(SubFieldMessage(SupplyStatuses, RowCount(SupplyStatuses), (Characteristics >> 7) & 0x7));
  SmbiosMessage(STR_SMBIOSVIEW_PS_INPUT_RANGE);
  SmbiosMessage(SubFieldMessage(SupplyRanges, RowCount(SupplyRanges), (Characteristics >> 3) & 0xF));
  // The whole value can be passed unmasked, because each row picks out its own bit.
  FlagsPrint(SupplyFlags, RowCount(SupplyFlags), Characteristics);
}
