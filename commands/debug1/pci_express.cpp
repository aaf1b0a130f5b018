// pci -i: the PCI Express capability structure, register by register with
// each register's fields, then the extended configuration space
// (0x100-0xFFF) as a dump. The field lines are fixed formats of the code.

#include "commands/debug1/pci.h"
#include "commands/debug1/debug1_routines.h"
#include "strings/debug1_strings.h"
#include "support/env.h"
#include "support/print.h"
#include "utility/pool.h"
#include "utility/print.h"

namespace {

// The capability's 36 bytes and the function's device/port type.
struct PcieCapability {
  // Covers offsets 0x00 to 0x23, so the four-byte root status at 0x20 is the last register that
  // fits. The size must stay a multiple of 4, because the structure is read as sizeof(Bytes) / 4 =
  // 9 dwords.
  UINT8 Bytes[36];
  // Bits 7:4 of the register at 0x02, set by PcieCapabilityShow after its read. The decoders
  // choose their lines by it, so it has to be filled before the first of them runs.
  UINT32 PortType;
  // Puts the little-endian bytes together one at a time, so Offset needs no alignment: 0x42, 0x01
  // gives 0x0142. There is no range check; Offset + 1 must stay below 36. The UINT32 result lets
  // U32 shift the upper half by 16 without touching a sign bit.
  UINT32 U16(UINTN Offset) const { return UINT32(Bytes[Offset] | Bytes[Offset + 1] << 8); }
  UINT32 U32(UINTN Offset) const { return U16(Offset) | U16(Offset + 2) << 16; }
};

// Bits must stay below 32, since shifting 1u by 32 is undefined; the widest field here is 16.
// Field(0x0142, 4, 4) shifts to 0x14 and masks with 0xF, giving 4.
UINT32 Field(UINT32 Value, UINTN Low, UINTN Bits) { return (Value >> Low) & ((1u << Bits) - 1); }

// NOTE: the field lines go to standard output like the messages around
// them; a refused one changes nothing pci reports.
template <typename... Args>
VOID Line(const CHAR16 *Format, Args... Arguments) {
  (void)StdOutPrintAt(-1, -1, Format, Arguments...);
}

// A field printed as its number: the format's "%d" or "%x" takes it.
struct FieldRow {
  // Must hold exactly one conversion that takes a UINT32, as FieldRows passes one number. %E and
  // %N switch the text attribute and take no argument.
  const CHAR16 *Format;
  // The field's lowest bit and its width: bits 31:24 are written as 24, 8.
  UINT8 Low, Bits;
};

template <UINTN N>
VOID FieldRows(UINT32 Value, const FieldRow (&Rows)[N]) {
  // Rows print in array order. A decoder whose register has a field shown as text, or shown only
  // for some ports, splits its rows around that line to keep the output in bit order.
  for (const FieldRow &row : Rows) Line(row.Format, Field(Value, row.Low, row.Bits));
}

// Whether the function's port type is one of Types.
template <typename... Types>
BOOLEAN PortIs(const PcieCapability &Cap, Types... Type) {
  // The fold compares PortType with each argument in turn and stops at the first match. The
  // arguments are raw codes of the 4-bit type field, the indexes of PciExpressPortTypeNames.
  return ((Cap.PortType == UINT32(Type)) || ...);
}

// Indexed by the raw type code. The two unknown entries hold the places of codes 2 and 3, so that
// code 4 still lands on the root port.
constexpr const CHAR16 *PciExpressPortTypeNames[] = {
    u"PCI Express Endpoint",
    u"Legacy PCI Express Endpoint",
    u"Unknown Type",
    u"Unknonw Type",
    u"Root Port of PCI Express Root Complex",
    u"Upstream Port of PCI Express Switch",
    u"Downstream Port of PCI Express Switch",
    u"PCI Express to PCI/PCI-X Bridge",
    u"PCI/PCI-X to PCI Express Bridge",
    u"Root Complex Integrated Endpoint",
    u"Root Complex Event Collector",
};
// Eleven names against the sixteen values of a 4-bit field: codes 11 to 15 have no entry, and the
// lookup must compare with this count first.
constexpr UINTN PciExpressPortTypeCount = sizeof(PciExpressPortTypeNames) / sizeof(PciExpressPortTypeNames[0]);

// The decoder indexes this with a 3-bit field and no range check, so all eight entries must be
// present. The same holds for L1ExitLatency.
constexpr const CHAR16 *L0sExitLatency[] = {u"Less than 64ns",           u"64ns to less than 128ns",
                                            u"128ns to less than 256ns", u"256ns to less than 512ns",
                                            u"512ns to less than 1us",   u"1us to less than 2us",
                                            u"2us-4us",                  u"More than 4us"};
constexpr const CHAR16 *L1ExitLatency[] = {u"Less than 1us",          u"1us to less than 2us",
                                           u"2us to less than 4us",   u"4us to less than 8us",
                                           u"8us to less than 16us",  u"16us to less than 32us",
                                           u"32us-64us",              u"More than 64us"};
// Index bit 0 stands for L0s and bit 1 for L1, so 3 is both. Four entries cover the whole 2-bit
// field.
constexpr const CHAR16 *LinkPowerControl[] = {u"Disabled", u"L0s Entry Enabled", u"L1 Entry Enabled",
                                              u"L0s and L1 Entry Enabled"};
// The multiplier for a power limit value: a value of 250 with scale 1 means 25.0. Both the
// captured limit in the device capabilities and the limit in the slot capabilities use it.
constexpr const CHAR16 *PowerLimitScale[] = {u"1.0x", u"0.1x", u"0.01x", u"0.001x"};
// Shared by the attention and the power indicator, whose 2-bit fields have the same encoding.
constexpr const CHAR16 *IndicatorControl[] = {u"Reserved", u"On", u"Blink", u"Off"};

// Payload and read-request sizes: 128 bytes shifted by the field, up to 4096.
VOID PayloadSize(UINT32 Encoded) {
  // Encoding 0 gives 1 << 7 = 128 and 5 gives 1 << 12 = 4096. The 3-bit field can also hold 6 and
  // 7, which have no size here. The caller has already printed the label, so both branches must
  // end the line.
  if (Encoded <= 5)
    Line(u"%E%d bytes%N\n", INT32(1) << (Encoded + 7));
  else
    Line(u"%EUnknown%N\n");
}

// --- Decoders, one per register ---------------------------------------------------------

VOID PcieCapRegisterDecode(const PcieCapability &Cap) {
  const UINT32 value = Cap.U16(0x02);
  Line(u"  Capability Version(3:0):          %E0x%04x%N\n", Field(value, 0, 4));
  // The same bits that PortType was taken from. A register value of 0x0142 reads as version 2,
  // type 4 (root port) and slot implemented 1.
  const UINT32 type = Field(value, 4, 4);
  Line(u"  Device/PortType(7:4):             %E%s%N\n",
       type < PciExpressPortTypeCount ? PciExpressPortTypeNames[type] : u"Unknown Type");
  // Only root ports and switch downstream ports can have a slot. PcieKindDecoded tests this same
  // bit and the same two types before it lets the slot registers be decoded.
  if (PortIs(Cap, 4, 6)) Line(u"  Slot Implemented(8):              %E%d%N\n", Field(value, 8, 1));
  Line(u"  Interrupt Message Number(13:9):   %E0x%05x%N\n", Field(value, 9, 5));
}

VOID PcieDeviceCapDecode(const PcieCapability &Cap) {
  const UINT32 value = Cap.U32(0x04);
  // Endpoint, legacy endpoint and root complex integrated endpoint: the types for which the
  // acceptable latencies and function level reset are shown.
  const BOOLEAN endpoint = PortIs(Cap, 0, 1, 9);
  Line(u"  Max_Payload_Size Supported(2:0):          ");
  PayloadSize(Field(value, 0, 3));
  Line(u"  Phantom Functions Supported(4:3):         %E%d%N\n", Field(value, 3, 2));
  Line(u"  Extended Tag Field Supported(5):          %E%d-bit Tag field supported%N\n",
       Field(value, 5, 1) ? 8 : 5);
  if (endpoint) {
    Line(u"  Endpoint L0s Acceptable Latency(8:6):     ");
    // The unit changes halfway: 0 to 3 give 64 to 512 ns (1 << 6 to 1 << 9), 4 to 6 give 1 to 4 us
    // (1 << 0 to 1 << 2), and 7 means no limit. The order of the tests matters, because l0s - 4
    // would wrap around for values below 4.
    const UINT32 l0s = Field(value, 6, 3);
    if (l0s <= 3)
      Line(u"%EMaximum of %d ns%N\n", INT32(1) << (l0s + 6));
    else if (l0s <= 6)
      Line(u"%EMaximum of %d us%N\n", INT32(1) << (l0s - 4));
    else
      Line(u"%ENo limit%N\n");
    Line(u"  Endpoint L1 Acceptable Latency(11:9):     ");
    // Microseconds throughout: 0 gives 1 us, 6 gives 64 us, and 7 means no limit.
    const UINT32 l1 = Field(value, 9, 3);
    if (l1 <= 6)
      Line(u"%EMaximum of %d us%N\n", INT32(1) << l1);
    else
      Line(u"%ENo limit%N\n");
  }
  Line(u"  Role-based Error Reporting(15):           %E%d%N\n", Field(value, 15, 1));
  // The captured limit is shown for a switch's upstream port alone.
  if (PortIs(Cap, 5)) {
    Line(u"  Captured Slot Power Limit Value(25:18):   %E0x%02x%N\n", Field(value, 18, 8));
    Line(u"  Captured Slot Power Limit Scale(27:26):   %E%s%N\n", PowerLimitScale[Field(value, 26, 2)]);
  }
  if (endpoint) Line(u"  Function Level Reset Capability(28):      %E%d%N\n", Field(value, 28, 1));
}

VOID PcieDeviceControlDecode(const PcieCapability &Cap) {
  constexpr FieldRow Low[] = {
      {u"  Correctable Error Reporting Enable(0):    %E%d%N\n", 0, 1},
      {u"  Non-Fatal Error Reporting Enable(1):      %E%d%N\n", 1, 1},
      {u"  Fatal Error Reporting Enable(2):          %E%d%N\n", 2, 1},
      {u"  Unsupported Request Reporting Enable(3):  %E%d%N\n", 3, 1},
      {u"  Enable Relaxed Ordering(4):               %E%d%N\n", 4, 1},
  };
  // Kept apart from Low because the payload size in bits 7:5 comes between them and needs
  // PayloadSize instead of a plain number.
  constexpr FieldRow Middle[] = {
      {u"  Extended Tag Field Enable(8):             %E%d%N\n", 8, 1},
      {u"  Phantom Functions Enable(9):              %E%d%N\n", 9, 1},
      {u"  Auxiliary (AUX) Power PM Enable(10):      %E%d%N\n", 10, 1},
      {u"  Enable No Snoop(11):                      %E%d%N\n", 11, 1},
  };
  const UINT32 value = Cap.U16(0x08);
  FieldRows(value, Low);
  Line(u"  Max_Payload_Size(7:5):                    ");
  PayloadSize(Field(value, 5, 3));
  FieldRows(value, Middle);
  Line(u"  Max_Read_Request_Size(14:12):             ");
  PayloadSize(Field(value, 12, 3));
  // Bit 15 is explained for a PCI Express to PCI/PCI-X bridge only; for other types it shows just
  // in the raw register value.
  if (PortIs(Cap, 7)) Line(u"  Bridge Configuration Retry Enable(15):  %E%d%N\n", Field(value, 15, 1));
}

VOID PcieDeviceStatusDecode(const PcieCapability &Cap) {
  constexpr FieldRow Rows[] = {
      {u"  Correctable Error Detected(0):            %E%d%N\n", 0, 1},
      {u"  Non-Fatal Error Detected(1):              %E%d%N\n", 1, 1},
      {u"  Fatal Error Detected(2):                  %E%d%N\n", 2, 1},
      {u"  Unsupported Request Detected(3):          %E%d%N\n", 3, 1},
      {u"  AUX Power Detected(4):                    %E%d%N\n", 4, 1},
      {u"  Transactions Pending(5):                  %E%d%N\n", 5, 1},
  };
  // The bits come from the copy that was read, so showing the detected errors does not clear them
  // in the function.
  FieldRows(Cap.U16(0x0A), Rows);
}

VOID PcieLinkCapDecode(const PcieCapability &Cap) {
  constexpr FieldRow Rows[] = {
      {u"  Clock Power Management(18):                         %E%d%N\n", 18, 1},
      {u"  Surprise Down Error Reporting Capable(19):          %E%d%N\n", 19, 1},
      {u"  Data Link Layer Link Active Reporting Capable(20):  %E%d%N\n", 20, 1},
      {u"  Link Bandwidth Notification Capability(21):         %E%d%N\n", 21, 1},
      {u"  Port Number(31:24):                                 %E0x%02x%N\n", 24, 8},
  };
  const UINT32 value = Cap.U32(0x0C);
  // The speed field is compared as a whole code, not bit by bit: 2 stands for both speeds, and a
  // value other than 1 or 2 prints as unknown.
  const UINT32 speeds = Field(value, 0, 4), aspm = Field(value, 10, 2);
  Line(u"  Supported Link Speeds(3:0):                         %E%s supported%N\n",
       speeds == 1 ? u"2.5 GT/s" : speeds == 2 ? u"5.0 GT/s and 2.5 GT/s" : u"Unknown");
  // The width is the lane count itself, so a field of 16 prints as x16.
  Line(u"  Maximum Link Width(9:4):                            %Ex%d%N\n", Field(value, 4, 6));
  Line(u"  Active State Power Management Support(11:10):       %E%s Supported%N\n",
       aspm == 1 ? u"L0s Entry" : aspm == 3 ? u"L0s and L1" : u"Reserved");
  Line(u"  L0s Exit Latency(14:12):                            %E%s%N\n", L0sExitLatency[Field(value, 12, 3)]);
  Line(u"  L1 Exit Latency(17:15):                             %E%s%N\n", L1ExitLatency[Field(value, 15, 3)]);
  FieldRows(value, Rows);
}

VOID PcieLinkControlDecode(const PcieCapability &Cap) {
  constexpr FieldRow Rows[] = {
      {u"  Common Clock Configuration(6):                      %E%d%N\n", 6, 1},
      {u"  Extended Synch(7):                                  %E%d%N\n", 7, 1},
      {u"  Enable Clock Power Management(8):                   %E%d%N\n", 8, 1},
      {u"  Hardware Autonomous Width Disable(9):               %E%d%N\n", 9, 1},
      {u"  Link Bandwidth Management Interrupt Enable(10):     %E%d%N\n", 10, 1},
      {u"  Link Autonomous Bandwidth Interrupt Enable(11):     %E%d%N\n", 11, 1},
  };
  const UINT32 value = Cap.U16(0x10);
  Line(u"  Active State Power Management Control(1:0):         %E%s%N\n", LinkPowerControl[Field(value, 0, 2)]);
  // The read completion boundary is left out for both kinds of switch port. A set bit means 128
  // bytes, a clear one 64.
  if (!PortIs(Cap, 5, 6))
    Line(u"  Read Completion Boundary (RCB)(3):                  %E%d byte%N\n", Field(value, 3, 1) ? 128 : 64);
  // Leaves out endpoints, switch upstream ports and PCI Express to PCI bridges. Of the named
  // types, 4, 6 and 8 get the line.
  if (!PortIs(Cap, 0, 1, 5, 7, 9))
    Line(u"  Link Disable(4):                                    %E%d%N\n", Field(value, 4, 1));
  FieldRows(value, Rows);
}

VOID PcieLinkStatusDecode(const PcieCapability &Cap) {
  constexpr FieldRow Rows[] = {
      {u"  Link Training(11):                                  %E%d%N\n", 11, 1},
      {u"  Slot Clock Configuration(12):                       %E%d%N\n", 12, 1},
      {u"  Data Link Layer Link Active(13):                    %E%d%N\n", 13, 1},
      {u"  Link Bandwidth Management Status(14):               %E%d%N\n", 14, 1},
      {u"  Link Autonomous Bandwidth Status(15):               %E%d%N\n", 15, 1},
  };
  const UINT32 value = Cap.U16(0x12);
  // Here the code names the one speed in use, so 2 is 5.0 GT/s alone, unlike the supported speeds
  // in PcieLinkCapDecode.
  const UINT32 speed = Field(value, 0, 4);
  Line(u"  Current Link Speed(3:0):                            %E%s%N\n",
       speed == 1 ? u"2.5 GT/s" : speed == 2 ? u"5.0 GT/s" : u"Reserved");
  Line(u"  Negotiated Link Width(9:4):                         %Ex%d%N\n", Field(value, 4, 6));
  FieldRows(value, Rows);
}

VOID PcieSlotCapDecode(const PcieCapability &Cap) {
  constexpr FieldRow Low[] = {
      {u"  Attention Button Present(0):                        %E%d%N\n", 0, 1},
      {u"  Power Controller Present(1):                        %E%d%N\n", 1, 1},
      {u"  MRL Sensor Present(2):                              %E%d%N\n", 2, 1},
      {u"  Attention Indicator Present(3):                     %E%d%N\n", 3, 1},
      {u"  Power Indicator Present(4):                         %E%d%N\n", 4, 1},
      {u"  Hot-Plug Surprise(5):                               %E%d%N\n", 5, 1},
      {u"  Hot-Plug Capable(6):                                %E%d%N\n", 6, 1},
      {u"  Slot Power Limit Value(14:7):                       %E0x%02x%N\n", 7, 8},
  };
  constexpr FieldRow High[] = {
      {u"  Electromechanical Interlock Present(17):            %E%d%N\n", 17, 1},
      {u"  No Command Completed Support(18):                   %E%d%N\n", 18, 1},
      {u"  Physical Slot Number(31:19):                        %E%d%N\n", 19, 13},
  };
  // Has to be read as 32 bits: the power limit scale in bits 16:15 lies across the two 16-bit
  // halves, and the slot number fills bits 31:19.
  const UINT32 value = Cap.U32(0x14);
  FieldRows(value, Low);
  Line(u"  Slot Power Limit Scale(16:15):                      %E%s%N\n", PowerLimitScale[Field(value, 15, 2)]);
  FieldRows(value, High);
}

VOID PcieSlotControlDecode(const PcieCapability &Cap) {
  constexpr FieldRow Low[] = {
      {u"  Attention Button Pressed Enable(0):                 %E%d%N\n", 0, 1},
      {u"  Power Fault Detected Enable(1):                     %E%d%N\n", 1, 1},
      {u"  MRL Sensor Changed Enable(2):                       %E%d%N\n", 2, 1},
      {u"  Presence Detect Changed Enable(3):                  %E%d%N\n", 3, 1},
      {u"  Command Completed Interrupt Enable(4):              %E%d%N\n", 4, 1},
      {u"  Hot-Plug Interrupt Enable(5):                       %E%d%N\n", 5, 1},
  };
  constexpr FieldRow High[] = {
      {u"  Electromechanical Interlock Control(11):            %E%d%N\n", 11, 1},
      {u"  Data Link Layer State Changed Enable(12):           %E%d%N\n", 12, 1},
  };
  const UINT32 value = Cap.U16(0x18);
  FieldRows(value, Low);
  Line(u"  Attention Indicator Control(7:6):                   %E%s%N\n", IndicatorControl[Field(value, 6, 2)]);
  Line(u"  Power Indicator Control(9:8):                       %E%s%N\n", IndicatorControl[Field(value, 8, 2)]);
  // Leaves the line open with %E still in force; the text chosen next supplies the %N and the
  // newline. The bit is inverted against its wording: 1 means power off.
  Line(u"  Power Controller Control(10):                       %EPower ");
  Line(Field(value, 10, 1) ? u"Off%N\n" : u"On%N\n");
  FieldRows(value, High);
}

VOID PcieSlotStatusDecode(const PcieCapability &Cap) {
  constexpr FieldRow Low[] = {
      {u"  Attention Button Pressed(0):           %E%d%N\n", 0, 1},
      {u"  Power Fault Detected(1):               %E%d%N\n", 1, 1},
      {u"  MRL Sensor Changed(2):                 %E%d%N\n", 2, 1},
      {u"  Presence Detect Changed(3):            %E%d%N\n", 3, 1},
      {u"  Command Completed(4):                  %E%d%N\n", 4, 1},
  };
  const UINT32 value = Cap.U16(0x1A);
  FieldRows(value, Low);
  // This and the state lines below are printed in two halves, so both texts of each choice must
  // end with %N and a newline.
  Line(u"  MRL Sensor State(5):                   %EMRL ");
  Line(Field(value, 5, 1) ? u" Opened%N\n" : u" Closed%N\n");
  Line(u"  Presence Detect State(6):              ");
  Line(Field(value, 6, 1) ? u"%ECard Present in slot%N\n" : u"%ESlot Empty%N\n");
  Line(u"  Electromechanical Interlock Status(7): %EElectromechanical Interlock ");
  Line(Field(value, 7, 1) ? u"Engaged%N\n" : u"Disengaged%N\n");
  Line(u"  Data Link Layer State Changed(8):      %E%d%N\n", Field(value, 8, 1));
}

VOID PcieRootControlDecode(const PcieCapability &Cap) {
  constexpr FieldRow Rows[] = {
      {u"  System Error on Correctable Error Enable(0):  %E%d%N\n", 0, 1},
      {u"  System Error on Non-Fatal Error Enable(1):    %E%d%N\n", 1, 1},
      {u"  System Error on Fatal Error Enable(2):        %E%d%N\n", 2, 1},
      {u"  PME Interrupt Enable(3):                      %E%d%N\n", 3, 1},
      {u"  CRS Software Visibility Enable(4):            %E%d%N\n", 4, 1},
  };
  FieldRows(Cap.U16(0x1C), Rows);
}

VOID PcieRootCapDecode(const PcieCapability &Cap) {
  // Bit 0 is the only bit of this register that is explained; the table line above it shows the
  // whole raw value.
  Line(u"  CRS Software Visibility(0):                   %E%d%N\n", Field(Cap.U16(0x1E), 0, 1));
}

VOID PcieRootStatusDecode(const PcieCapability &Cap) {
  // The requester ID is a bus, device and function packed in 16 bits: 0x0208 is bus 2, device 1,
  // function 0.
  constexpr FieldRow Rows[] = {
      {u"  PME Requester ID(15:0):                       %E0x%04x%N\n", 0, 16},
      {u"  PME Status(16):                               %E%d%N\n", 16, 1},
      {u"  PME Pending(17):                              %E%d%N\n", 17, 1},
  };
  // Read as 32 bits, since the two PME flags are bits 16 and 17, in the upper half.
  FieldRows(Cap.U32(0x20), Rows);
}

// --- The register table -----------------------------------------------------------------

enum PciExpressRegisterKind : UINT8 { PcieCommon, PcieDevice, PcieLink, PcieSlot, PcieRoot };

struct PciExpressRegisterRow {
  // The message that prints the register's line; it is given the configuration offset and the raw
  // value.
  EFI_STRING_ID StringId;
  // Relative to the start of the capability, not to the configuration space.
  UINT8 Offset;
  // Register width: 1, 2 or 4. PcieCapabilityShow reads a value other than 1 or 2 as 32 bits.
  UINT8 Bytes;
  // Gets the whole capability, not just its own register, because the fields to show can depend on
  // the port type. NULL means that the raw value is all there is to print.
  VOID (*Decoder)(const PcieCapability &);
  // Decides through PcieKindDecoded whether Decoder runs; the raw line is printed either way.
  PciExpressRegisterKind Kind;
};

// Table order is print order. The rows follow each other without gaps from 0x00 to 0x23. A row
// past that needs a larger PcieCapability::Bytes, because the accessors do not check the offset.
constexpr PciExpressRegisterRow PciExpressRegisterTable[] = {
    {STR_PCIEX_CAPID, 0x00, 1, NULL, PcieCommon},
    {STR_PCIEX_NEXTCAP_PTR, 0x01, 1, NULL, PcieCommon},
    {STR_PCIEX_CAP_REGISTER, 0x02, 2, PcieCapRegisterDecode, PcieCommon},
    {STR_PCIEX_DEVICE_CAP, 0x04, 4, PcieDeviceCapDecode, PcieDevice},
    {STR_PCIEX_DEVICE_CONTROL, 0x08, 2, PcieDeviceControlDecode, PcieDevice},
    {STR_PCIEX_DEVICE_STATUS, 0x0A, 2, PcieDeviceStatusDecode, PcieDevice},
    {STR_PCIEX_LINK_CAPABILITIES, 0x0C, 4, PcieLinkCapDecode, PcieLink},
    {STR_PCIEX_LINK_CONTROL, 0x10, 2, PcieLinkControlDecode, PcieLink},
    {STR_PCIEX_LINK_STATUS, 0x12, 2, PcieLinkStatusDecode, PcieLink},
    {STR_PCIEX_SLOT_CAPABILITIES, 0x14, 4, PcieSlotCapDecode, PcieSlot},
    {STR_PCIEX_SLOT_CONTROL, 0x18, 2, PcieSlotControlDecode, PcieSlot},
    {STR_PCIEX_SLOT_STATUS, 0x1A, 2, PcieSlotStatusDecode, PcieSlot},
    {STR_PCIEX_ROOT_CONTROL, 0x1C, 2, PcieRootControlDecode, PcieRoot},
    {STR_PCIEX_RSVDP, 0x1E, 2, PcieRootCapDecode, PcieRoot},
    {STR_PCIEX_ROOT_STATUS, 0x20, 4, PcieRootStatusDecode, PcieRoot},
};

// Whether a register group's fields apply to the function.
BOOLEAN PcieKindDecoded(const PcieCapability &Cap, PciExpressRegisterKind Kind) {
  // The raw registers are printed for each port type; this only holds back field lines that would
  // have no meaning for the function.
  switch (Kind) {
    case PcieCommon:
    case PcieDevice: return TRUE;
    // An integrated endpoint and an event collector sit inside the root complex and have no link
    // of their own.
    case PcieLink: return !PortIs(Cap, 9, 10);
    // The port type alone is not enough: a root port or downstream port without a slot has bit 8
    // of the capability register clear, and its slot registers are then not explained.
    case PcieSlot: return PortIs(Cap, 4, 6) && Field(Cap.U16(0x02), 8, 1);
    case PcieRoot: return PortIs(Cap, 4);
  }
  // Reached only by a value outside the enumeration, which then gets no field lines.
  return FALSE;
}

// The extended registers start at 0x100, 0xF00 bytes of them.
constexpr UINTN PcieExtendedStart = 0x100, PcieExtendedBytes = 0xF00;

}  // namespace

// Shows the capability that PciCapabilityWalk found at CapOffset: one read fills the copy, the
// table drives a raw line and the field lines for each register, and a second read fetches the
// extended space for the dump. Address must have its register byte zero, because CapOffset is
// simply added to it.
EFI_STATUS PcieCapabilityShow(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *IoDev, UINT64 Address, UINT8 CapOffset) {
  // Cleared so that a read that fails without storing anything leaves zeros. The type is then 0,
  // an endpoint: device and link fields print as zeros, and slot and root fields are left out.
  PcieCapability cap = {};
  // NOTE: a failed read shows the zeroed copy.
  (void)IoDev->Pci.Read(IoDev, EfiPciWidthUint32, Address + CapOffset, sizeof(cap.Bytes) / 4, cap.Bytes);
  // Must come after the read and before the loop, as both PcieKindDecoded and the decoders test
  // the type.
  cap.PortType = Field(cap.U16(0x02), 4, 4);
  ConsolePrintChecked(u"\nPci Express device capability structure:\n");
  for (const PciExpressRegisterRow &row : PciExpressRegisterTable) {
    // Checked before each register, so a break stops the listing between registers. It also skips
    // the dump and still counts as success.
    if (ShellBreakRequested()) return EFI_SUCCESS;
    const UINT32 value = row.Bytes == 1 ? cap.Bytes[row.Offset] : row.Bytes == 2 ? cap.U16(row.Offset) : cap.U32(row.Offset);
    // The offset shown is that in configuration space: device control at 0x08 of a capability at
    // 0x40 prints as 0x48.
    PciMessage(row.StringId, UINT32(CapOffset + row.Offset), value);
    if (row.Decoder != NULL && PcieKindDecoded(cap, row.Kind)) row.Decoder(cap);
  }

  PoolPtr<UINT8> extended(static_cast<UINT8 *>(PoolAllocCleared(PcieExtendedBytes)));
  // Without memory for the buffer the dump is skipped, and the registers already shown still count
  // as success.
  if (!extended) return EFI_SUCCESS;
  // Keeps bus, device and function and clears the register byte. The root bridge protocol takes an
  // extended register number in the upper 32 bits instead: 0x02010000 with register 0x100 becomes
  // 0x10002010000.
  const UINT64 function = Address & 0xFFFFFF00ull;
  EFI_STATUS status = IoDev->Pci.Read(IoDev, EfiPciWidthUint32, function | (UINT64(PcieExtendedStart) << 32),
                                      PcieExtendedBytes / 4, extended.Get());
  // The registers above are already printed by now; the status only tells the caller that the
  // extended space could not be read. PciCapabilityWalk ignores it.
  if (EFI_ERROR(status)) return EFI_UNSUPPORTED;
  Line(u"\n%HStart dumping PCIex extended configuration space (0x100 - 0xFFF).%N\n\n");
  HexAsciiDump(2, PcieExtendedStart, PcieExtendedBytes, extended.Get());
  return EFI_SUCCESS;
}
