// The PCI class-code names: base class, sub-class and programming interface,
// three levels of tables. The processor sub-classes (0x0B) take the names of
// the PCI class-code list.

#include "commands/debug1/pci.h"
#include "support/print.h"
#include "utility/print.h"

namespace {

// Turns a 24-bit PCI class code into up to three names by going down a tree of constant tables:
// base class, sub-class, programming interface. Each row points to the table for the next level,
// and a row with a NULL name ends a table. PciClassNamesLookup makes the descent, and
// PciClassNamesPrint builds the code from header bytes and prints the names. Tables are defined
// from the lowest level up, because a row can only point to a table already declared. Nothing here
// is written at run time.
constexpr PciClassRow PciClassBlankTable[] = {{0x00, u"", NULL}, {0x00, NULL, NULL}};

// An interface row is the last level, so the lookup stops before it would enter the blank table
// given here as Lower.
#define PCI_IF(code, name) {code, name, PciClassBlankTable}
// The NULL name marks the end, not the code, since 0x00 is also a real code in these tables. A
// table without this row would let the lookup run past its last element. The macro stays defined
// longer than the others because the base class table needs it too.
#define PCI_END {0x00, NULL, NULL}

// --- Programming interfaces ---------------------------------------------------

constexpr PciClassRow PciIdeInterfaces[] = {
    PCI_IF(0x00, u""),
    PCI_IF(0x01, u"OM-primary"),
    PCI_IF(0x02, u"PI-primary"),
    PCI_IF(0x03, u"OM/PI-primary"),
    PCI_IF(0x04, u"OM-secondary"),
    PCI_IF(0x05, u"OM-primary, OM-secondary"),
    PCI_IF(0x06, u"PI-primary, OM-secondary"),
    PCI_IF(0x07, u"OM/PI-primary, OM-secondary"),
    PCI_IF(0x08, u"OM-secondary"),
    PCI_IF(0x09, u"OM-primary, PI-secondary"),
    PCI_IF(0x0A, u"PI-primary, PI-secondary"),
    PCI_IF(0x0B, u"OM/PI-primary, PI-secondary"),
    PCI_IF(0x0C, u"OM-secondary"),
    PCI_IF(0x0D, u"OM-primary, OM/PI-secondary"),
    PCI_IF(0x0E, u"PI-primary, OM/PI-secondary"),
    PCI_IF(0x0F, u"OM/PI-primary, OM/PI-secondary"),
    PCI_IF(0x80, u"Master"),
    PCI_IF(0x81, u"Master, OM-primary"),
    PCI_IF(0x82, u"Master, PI-primary"),
    PCI_IF(0x83, u"Master, OM/PI-primary"),
    PCI_IF(0x84, u"Master, OM-secondary"),
    PCI_IF(0x85, u"Master, OM-primary, OM-secondary"),
    PCI_IF(0x86, u"Master, PI-primary, OM-secondary"),
    PCI_IF(0x87, u"Master, OM/PI-primary, OM-secondary"),
    PCI_IF(0x88, u"Master, OM-secondary"),
    PCI_IF(0x89, u"Master, OM-primary, PI-secondary"),
    PCI_IF(0x8A, u"Master, PI-primary, PI-secondary"),
    PCI_IF(0x8B, u"Master, OM/PI-primary, PI-secondary"),
    PCI_IF(0x8C, u"Master, OM-secondary"),
    PCI_IF(0x8D, u"Master, OM-primary, OM/PI-secondary"),
    PCI_IF(0x8E, u"Master, PI-primary, OM/PI-secondary"),
    PCI_IF(0x8F, u"Master, OM/PI-primary, OM/PI-secondary"),
    PCI_END,
};
// Class code 0x030001 ends here and gives "8514 compatible" as its third name.
constexpr PciClassRow PciVgaInterfaces[] = {PCI_IF(0x00, u"VGA compatible"), PCI_IF(0x01, u"8514 compatible"),
                                            PCI_END};
// Reached through sub-class 0x04 of the bridges: 0x060401 is a PCI/PCI bridge with "Subtractive
// decode".
constexpr PciClassRow PciP2pInterfaces[] = {PCI_IF(0x00, u""), PCI_IF(0x01, u"Subtractive decode"), PCI_END};
// Codes are matched by value, not used as an index. 0x07 has no row, so it leaves the interface
// name "UNDEFINED".
constexpr PciClassRow PciSerialInterfaces[] = {
    PCI_IF(0x00, u"Generic XT-compatible"), PCI_IF(0x01, u"16450-compatible"), PCI_IF(0x02, u"16550-compatible"),
    PCI_IF(0x03, u"16650-compatible"),      PCI_IF(0x04, u"16750-compatible"), PCI_IF(0x05, u"16850-compatible"),
    PCI_IF(0x06, u"16950-compatible"),      PCI_END,
};
// The jump from 0x03 to 0xFE costs nothing, as the search compares codes row by row and needs no
// filler rows.
constexpr PciClassRow PciParallelInterfaces[] = {
    PCI_IF(0x00, u""),          PCI_IF(0x01, u"Bi-directional"),
    PCI_IF(0x02, u"ECP 1.X-compliant"), PCI_IF(0x03, u"IEEE 1284"),
    PCI_IF(0xFE, u"IEEE 1284 target (not a controller)"), PCI_END,
};
// Reached from sub-class 0x03 of the communication controllers: 0x070302 is a "Hayes-compatible
// 16550" modem.
constexpr PciClassRow PciModemInterfaces[] = {
    PCI_IF(0x00, u"Generic"),
    PCI_IF(0x01, u"Hayes-compatible 16450"),
    PCI_IF(0x02, u"Hayes-compatible 16550"),
    PCI_IF(0x03, u"Hayes-compatible 16650"),
    PCI_IF(0x04, u"Hayes-compatible 16750"),
    PCI_END,
};
// The APIC codes start at 0x10; 0x03-0x0F have no row and give "UNDEFINED".
constexpr PciClassRow PciPicInterfaces[] = {
    PCI_IF(0x00, u"Generic 8259"), PCI_IF(0x01, u"ISA"), PCI_IF(0x02, u"EISA"), PCI_IF(0x10, u"IO APIC"),
    PCI_IF(0x20, u"IO(x) APIC interrupt controller"), PCI_END,
};
// The DMA, timer and RTC tables share their codes but not the name of 0x00, so each sub-class
// needs its own table.
constexpr PciClassRow PciDmaInterfaces[] = {PCI_IF(0x00, u"Generic 8237"), PCI_IF(0x01, u"ISA"),
                                            PCI_IF(0x02, u"EISA"), PCI_END};
constexpr PciClassRow PciTimerInterfaces[] = {PCI_IF(0x00, u"Generic 8254"), PCI_IF(0x01, u"ISA"),
                                              PCI_IF(0x02, u"EISA"), PCI_END};
constexpr PciClassRow PciRtcInterfaces[] = {PCI_IF(0x00, u"Generic"), PCI_IF(0x01, u"ISA"), PCI_IF(0x02, u"EISA"),
                                            PCI_END};
constexpr PciClassRow PciGameportInterfaces[] = {PCI_IF(0x00, u"Generic"), PCI_IF(0x10, u""), PCI_END};
// 0x0C0010 finds its third name here, after "Serial Bus Controllers" and "Firewire(IEEE 1394)".
constexpr PciClassRow PciFirewireInterfaces[] = {PCI_IF(0x00, u""), PCI_IF(0x10, u"Using 1394 OpenHCI spec"),
                                                 PCI_END};
// An interface without a row, such as 0x30, still prints as a USB controller: only the third name
// stays "UNDEFINED".
constexpr PciClassRow PciUsbInterfaces[] = {
    PCI_IF(0x00, u"Universal Host Controller spec"), PCI_IF(0x10, u"Open Host Controller spec"),
    PCI_IF(0x80, u"No specific programming interface"), PCI_IF(0xFE, u"(Not Host Controller)"), PCI_END,
};
// The only interface table under base class 0x0E, used by its sub-class 0x00.
constexpr PciClassRow PciI2oInterfaces[] = {PCI_IF(0x00, u"Message FIFO at offset 40h"), PCI_IF(0x01, u""),
                                            PCI_END};

#undef PCI_IF
// For a sub-class with no interface names of its own. The blank table holds just code 0x00, so
// interface 0x00 is found and any other value is "UNDEFINED".
#define PCI_SUB(code, name) {code, name, PciClassBlankTable}
// The table given here must end with PCI_END, because the lookup goes through it with no length to
// stop at.
#define PCI_SUB_IF(code, name, table) {code, name, table}

// --- Sub-classes ------------------------------------------------------------------

constexpr PciClassRow PciPre20Classes[] = {PCI_SUB(0x00, u"All devices other than VGA"),
                                           PCI_SUB(0x01, u"VGA-compatible devices"), PCI_END};
// Only IDE has interface names: 0x010180 gives "Mass Storage Controller", "IDE controller" and
// "Master". The 0x80 row is an ordinary code and no fallback, so an unlisted sub-class such as
// 0x06 gives "UNDEFINED", not "Other mass storage controller".
constexpr PciClassRow PciMassStorageClasses[] = {
    PCI_SUB(0x00, u"SCSI controller"),
    PCI_SUB_IF(0x01, u"IDE controller", PciIdeInterfaces),
    PCI_SUB(0x02, u"Floppy disk controller"),
    PCI_SUB(0x03, u"IPI controller"),
    PCI_SUB(0x04, u"RAID controller"),
    PCI_SUB(0x80, u"Other mass storage controller"),
    PCI_END,
};
constexpr PciClassRow PciNetworkClasses[] = {
    PCI_SUB(0x00, u"Ethernet controller"), PCI_SUB(0x01, u"Token ring controller"),
    PCI_SUB(0x02, u"FDDI controller"),     PCI_SUB(0x03, u"ATM controller"),
    PCI_SUB(0x04, u"ISDN controller"),     PCI_SUB(0x80, u"Other network controller"),
    PCI_END,
};
// Sub-class 0x00 alone has interface names; 0x030100 is found as "XGA controller" and goes on to
// the blank table.
constexpr PciClassRow PciDisplayClasses[] = {
    PCI_SUB_IF(0x00, u"VGA/8514 controller", PciVgaInterfaces),
    PCI_SUB(0x01, u"XGA controller"),
    PCI_SUB(0x02, u"3D controller"),
    PCI_SUB(0x80, u"Other display controller"),
    PCI_END,
};
constexpr PciClassRow PciMultimediaClasses[] = {
    PCI_SUB(0x00, u"Video device"), PCI_SUB(0x01, u"Audio device"), PCI_SUB(0x02, u"Computer Telephony device"),
    PCI_SUB(0x80, u"Other multimedia device"), PCI_END,
};
constexpr PciClassRow PciMemoryClasses[] = {PCI_SUB(0x00, u"RAM memory controller"),
                                            PCI_SUB(0x01, u"Flash memory controller"),
                                            PCI_SUB(0x80, u"Other memory controller"), PCI_END};
// Sub-class 0x04 goes on to PciP2pInterfaces. The other rows end in the blank table, so 0x060100
// is found at all three levels.
constexpr PciClassRow PciBridgeClasses[] = {
    PCI_SUB(0x00, u"Host/PCI bridge"),
    PCI_SUB(0x01, u"PCI/ISA bridge"),
    PCI_SUB(0x02, u"PCI/EISA bridge"),
    PCI_SUB(0x03, u"PCI/Micro Channel bridge"),
    PCI_SUB_IF(0x04, u"PCI/PCI bridge", PciP2pInterfaces),
    PCI_SUB(0x05, u"PCI/PCMCIA bridge"),
    PCI_SUB(0x06, u"NuBus bridge"),
    PCI_SUB(0x07, u"CardBus bridge"),
    PCI_SUB(0x08, u"RACEway bridge"),
    PCI_SUB(0x80, u"Other bridge type"),
    PCI_END,
};
// Serial, parallel and modem rows have interface tables: 0x070002 gives "Serial controller" and
// "16550-compatible".
constexpr PciClassRow PciCommunicationClasses[] = {
    PCI_SUB_IF(0x00, u"Serial controller", PciSerialInterfaces),
    PCI_SUB_IF(0x01, u"Parallel port", PciParallelInterfaces),
    PCI_SUB(0x02, u"Multiport serial controller"),
    PCI_SUB_IF(0x03, u"Modem", PciModemInterfaces),
    PCI_SUB(0x80, u"Other communication device"),
    PCI_END,
};
// The first four sub-classes lead to their own interface tables: 0x080010 gives "PIC" and then "IO
// APIC".
constexpr PciClassRow PciPeripheralClasses[] = {
    PCI_SUB_IF(0x00, u"PIC", PciPicInterfaces),
    PCI_SUB_IF(0x01, u"DMA controller", PciDmaInterfaces),
    PCI_SUB_IF(0x02, u"System timer", PciTimerInterfaces),
    PCI_SUB_IF(0x03, u"RTC controller", PciRtcInterfaces),
    PCI_SUB(0x04, u"Generic PCI Hot-Plug controller"),
    PCI_SUB(0x80, u"Other system peripheral"),
    PCI_END,
};
// Only the gameport row has an interface table, which knows codes 0x00 and 0x10.
constexpr PciClassRow PciInputClasses[] = {
    PCI_SUB(0x00, u"Keyboard controller"),
    PCI_SUB(0x01, u"Digitizer (pen)"),
    PCI_SUB(0x02, u"Mouse controller"),
    PCI_SUB(0x03, u"Scanner controller"),
    PCI_SUB_IF(0x04, u"Gameport controller", PciGameportInterfaces),
    PCI_SUB(0x80, u"Other input controller"),
    PCI_END,
};
constexpr PciClassRow PciDockingClasses[] = {PCI_SUB(0x00, u"Generic docking station"),
                                             PCI_SUB(0x80, u"Other type of docking station"), PCI_END};
// The PCI class-code list's processor names.
constexpr PciClassRow PciProcessorClasses[] = {
    PCI_SUB(0x00, u"386"),          PCI_SUB(0x01, u"486"),    PCI_SUB(0x02, u"Pentium"),
    PCI_SUB(0x10, u"Alpha"),        PCI_SUB(0x20, u"PowerPC"), PCI_SUB(0x30, u"MIPS"),
    PCI_SUB(0x40, u"Co-processor"), PCI_SUB(0x80, u"Other processor"), PCI_END,
};
// Firewire and USB are split further by interface. The listing of pci leaves that level out, so it
// shows just "USB" for any USB controller.
constexpr PciClassRow PciSerialBusClasses[] = {
    PCI_SUB_IF(0x00, u"Firewire(IEEE 1394)", PciFirewireInterfaces),
    PCI_SUB(0x01, u"ACCESS.bus"),
    PCI_SUB(0x02, u"SSA"),
    PCI_SUB_IF(0x03, u"USB", PciUsbInterfaces),
    PCI_SUB(0x04, u"Fibre Channel"),
    PCI_SUB(0x05, u"System Management Bus"),
    PCI_SUB(0x80, u"Other bus type"),
    PCI_END,
};
constexpr PciClassRow PciWirelessClasses[] = {
    PCI_SUB(0x00, u"iRDA compatible controller"), PCI_SUB(0x01, u"Consumer IR controller"),
    PCI_SUB(0x10, u"RF controller"), PCI_SUB(0x80, u"Other type of wireless controller"), PCI_END,
};
// With a single row, any sub-class other than 0x00 keeps both lower names "UNDEFINED".
constexpr PciClassRow PciIntelligentClasses[] = {PCI_SUB_IF(0x00, u"I2O Architecture", PciI2oInterfaces),
                                                 PCI_END};
constexpr PciClassRow PciSatelliteClasses[] = {PCI_SUB(0x00, u"TV"), PCI_SUB(0x01, u"Audio"),
                                               PCI_SUB(0x02, u"Voice"), PCI_SUB(0x03, u"Data"), PCI_END};
constexpr PciClassRow PciCryptoClasses[] = {PCI_SUB(0x00, u"Network & computing Encrypt/Decrypt"),
                                            PCI_SUB(0x01, u"Entertainment Encrypt/Decrypt"),
                                            PCI_SUB(0x80, u"Other Encrypt/Decrypt"), PCI_END};
constexpr PciClassRow PciDaqClasses[] = {PCI_SUB(0x00, u"DPIO modules"), PCI_SUB(0x80, u"Other DAQ & SP controllers"),
                                         PCI_END};

#undef PCI_SUB
#undef PCI_SUB_IF

// --- Base classes -----------------------------------------------------------------

constexpr PciClassRow PciClassTree[] = {
    {0x00, u"Pre 2.0 device", PciPre20Classes},
    {0x01, u"Mass Storage Controller", PciMassStorageClasses},
    {0x02, u"Network Controller", PciNetworkClasses},
    {0x03, u"Display Controller", PciDisplayClasses},
    {0x04, u"Multimedia Device", PciMultimediaClasses},
    {0x05, u"Memory Controller", PciMemoryClasses},
    {0x06, u"Bridge Device", PciBridgeClasses},
    {0x07, u"Simple Communications Controllers", PciCommunicationClasses},
    {0x08, u"Base System Peripherals", PciPeripheralClasses},
    {0x09, u"Input Devices", PciInputClasses},
    {0x0A, u"Docking Stations", PciDockingClasses},
    {0x0B, u"Processors", PciProcessorClasses},
    {0x0C, u"Serial Bus Controllers", PciSerialBusClasses},
    {0x0D, u"Wireless Controllers", PciWirelessClasses},
    {0x0E, u"Intelligent IO Controllers", PciIntelligentClasses},
    {0x0F, u"Satellite Communications Controllers", PciSatelliteClasses},
    {0x10, u"Encryption/Decryption Controllers", PciCryptoClasses},
    {0x11, u"Data Acquisition & Signal Processing Controllers", PciDaqClasses},
    {0xFF, u"Device does not fit in any defined classes", PciClassBlankTable},
    PCI_END,
};

#undef PCI_END

// Bytes of the listing's class text buffer: 53 characters and the terminator.
constexpr UINTN PciClassListTextBytes = 108;

}  // namespace

// Walks one table per level and stops at the first code it can't find, so names found before that
// stay and the lower ones read "UNDEFINED". For 0x060400 it matches 0x06, then 0x04 in the bridge
// table, then 0x00 in PciP2pInterfaces.
VOID PciClassNamesLookup(UINT32 ClassCode, const CHAR16 *Names[3]) {
  // Filled first, so that every entry is a printable string whichever way the loop below ends.
  for (UINTN level = 0; level < 3; ++level) Names[level] = u"UNDEFINED";
  const PciClassRow *table = PciClassTree;
  for (UINTN level = 0; level < 3 && table != NULL; ++level) {
    // The shift is 16, 8 and 0 for levels 0, 1 and 2, and the cast drops the higher bytes:
    // 0x060400 gives 0x06, 0x04, 0x00.
    const UINT8 code = static_cast<UINT8>(ClassCode >> (16 - 8 * level));
    const PciClassRow *row = table;
    while (row->Name != NULL && row->Code != code) ++row;
    // The search ended on the closing row. Its Lower is NULL and there is no table to go down to.
    if (row->Name == NULL) return;
    Names[level] = row->Name;
    // Base class 0xFF leads straight to the blank table, whose rows have a NULL Lower, so for that
    // class the loop ends after two levels and the third name stays "UNDEFINED".
    table = row->Lower;
  }
}

VOID PciClassNamesPrint(const UINT8 *ClassCodeBytes, BOOLEAN IncludeProgIf) {
  // The header stores the lowest byte first: 00 04 06 becomes 0x060400. The casts to UINT32 come
  // before the shifts so that these are done unsigned.
  const UINT32 classCode = UINT32(ClassCodeBytes[2]) << 16 | UINT32(ClassCodeBytes[1]) << 8 | ClassCodeBytes[0];
  const CHAR16 *names[3];
  PciClassNamesLookup(classCode, names);
  // NOTE: a refused print changes no result of pci; the printer marks a
  // shortage of memory for the shell core itself.
  if (IncludeProgIf) {
    (void)StdOutPrintAt(-1, -1, u"%s - %s - %s", names[0], names[1], names[2]);
    // The full form goes out uncut; the buffer below serves only the two-name listing.
    return;
  }
  // 108 bytes make 54 CHAR16, the last one for the terminator, while WStrFormat gets its limit in
  // bytes. The 48 characters of "Data Acquisition & Signal Processing Controllers" and the 3 of
  // the separator leave 2 for the sub-class, so "DPIO modules" shows as "DP".
  CHAR16 text[PciClassListTextBytes / sizeof(CHAR16)];
  (void)WStrFormat(text, sizeof(text), u"%s - %s", names[0], names[1]);
  (void)StdOutPrintAt(-1, -1, u"%s", text);
}
