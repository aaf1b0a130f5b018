/*
 * Gives block devices short names such as "HD0a65535a1:" that depend on where the hardware sits,
 * not on the order of discovery. ConsistentNameTableCreate reduces the device path of each handle
 * to its hardware part, drops duplicates and sorts the rest; a path's index in that table is the
 * number in the name. ConsistentNameRead finds a device's hardware part in the table, then walks
 * the full path and lets one rule per node add to a suffix held in a ConsistentNameBuilder. Suffix
 * pieces alternate between letters and decimal digits, so they need no separator. Tables and names
 * are pool memory that the caller releases.
 */
#include "support/consistent_name.h"

#include "utility/device_path.h"
#include "utility/library.h"
#include "utility/math.h"
#include "utility/memory.h"
#include "utility/pool.h"
#include "utility/print.h"
#include "utility/sort.h"
#include "utility/status.h"
#include "utility/string.h"

namespace {

// In bytes, terminator included, so a single formatted piece is cut beyond 2047 characters.
constexpr UINTN GrowingTextScratchBytes = 4096;

// Type is matched against the builder's MediaType, which the node rules set while the path is
// walked.
struct MediaPrefixRow {
  UINT32 Type;
  const CHAR16 *Prefix;
};

// A NULL prefix ends the scan in MediaPrefixOf. Row 0 is also the fallback for a type that has no
// row, so it must stay first.
constexpr MediaPrefixRow MediaPrefixes[] = {
    {0, u"F"}, {1, u"FP"}, {2, u"HD"}, {3, u"CD"}, {4, NULL},
};

// EISA product numbers of keyboard, parallel port, serial port and floppy
// controller: such ACPI nodes say nothing about where the device sits.
constexpr UINT16 NonHardwareEisaIds[] = {0x0301, 0x0401, 0x0501, 0x0604};

// A node's fields copied out whole (nodes sit at any alignment); bytes the
// node is too short for read as 0.
template <typename T>
T NodeAs(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  T fields;
  MemFillZero(&fields, sizeof(T));
  UINTN size = DpNodeSize(Node);
  // Taking the smaller size keeps the copy inside both the node and the local struct.
  MemCopyBytes(&fields, Node, size < sizeof(T) ? size : sizeof(T));
  return fields;
}

// Short form for the rules. The order of their calls fixes both the order of the pieces and which
// of them become letters, so reordering calls changes device names.
[[nodiscard]] EFI_STATUS Number(ConsistentNameBuilder *Builder, UINT64 Value) {
  return SuffixAppendNumber(Builder, Value);
}

// Piece appended to Text; EFI_OUT_OF_RESOURCES when memory ran out and it was not.
// An empty piece leaves Text as it is.
[[nodiscard]] EFI_STATUS TextAppend(GrowingText *Text, const CHAR16 *Piece) {
  // An empty piece would leave Size unchanged, which the test below would take for lack of memory.
  if (Piece[0] == 0) return EFI_SUCCESS;
  // GrowingTextAppend reports no status, but it updates Size only after the buffer has grown; an
  // unchanged Size therefore means that nothing was added.
  UINTN before = Text->Size;
  GrowingTextAppend(Text, u"%s", Piece);
  return Text->Size == before ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

// Bytes as two lower-case hexadecimal digits each, one text.
[[nodiscard]] EFI_STATUS HexBytes(ConsistentNameBuilder *Builder, const UINT8 *Bytes, UINTN Count) {
  // Two digits for each of at most 32 bytes, and the terminator; the cap on Count below keeps the
  // loop inside it.
  CHAR16 text[2 * 32 + 1];
  // With a Count of 0 the loop writes nothing, and the text must still be a valid empty string.
  text[0] = 0;
  if (Count > 32) Count = 32;
  for (UINTN index = 0; index < Count; index++)
    WStrFormat(text + 2 * index, sizeof(text) - 2 * index * sizeof(CHAR16), u"%02x", (UINT32)Bytes[index]);
  return SuffixAppendText(Builder, text);
}

// The whole GUID becomes one suffix piece. Its dashes are neither digits nor hexadecimal letters,
// so SuffixAppendText drops them.
[[nodiscard]] EFI_STATUS GuidText(ConsistentNameBuilder *Builder, const EFI_GUID *Guid) {
  CHAR16 text[40];
  WStrFormat(text, sizeof(text), u"%g", Guid);
  return SuffixAppendText(Builder, text);
}

// --- Node rules --------------------------------------------------------------

typedef EFI_STATUS (*NodeRule)(ConsistentNameBuilder *Builder, const EFI_DEVICE_PATH_PROTOCOL *Node);

// For nodes that are known but add nothing to the suffix; the next piece keeps its turn as letters
// or decimal.
[[nodiscard]] EFI_STATUS RuleNothing(ConsistentNameBuilder *, const EFI_DEVICE_PATH_PROTOCOL *) { return EFI_SUCCESS; }

// Only the floppy controller id adds to the name: it selects the "FP" prefix and appends the UID,
// which tells apart drives that share one hardware path. Other ACPI nodes add nothing here.
[[nodiscard]] EFI_STATUS RuleAcpi(ConsistentNameBuilder *Builder, const EFI_DEVICE_PATH_PROTOCOL *Node) {
  auto acpi = NodeAs<ACPI_HID_DEVICE_PATH>(Node);
  if (acpi.HID != EISA_PNP_ID(0x0604)) return EFI_SUCCESS;
  Builder->MediaType = 1;
  return Number(Builder, acpi.UID);
}

// Folds channel and drive into one number from 0 to 3: the slave on the secondary channel gives 1
// * 2 + 1 = 3, written "d" as a first piece.
[[nodiscard]] EFI_STATUS RuleAtapi(ConsistentNameBuilder *Builder, const EFI_DEVICE_PATH_PROTOCOL *Node) {
  auto atapi = NodeAs<ATAPI_DEVICE_PATH>(Node);
  return Number(Builder, (UINT64)atapi.PrimarySecondary * 2 + atapi.SlaveMaster);
}

[[nodiscard]] EFI_STATUS RuleScsi(ConsistentNameBuilder *Builder, const EFI_DEVICE_PATH_PROTOCOL *Node) {
  auto scsi = NodeAs<SCSI_DEVICE_PATH>(Node);
  RETURN_IF_ERROR(Number(Builder, scsi.Pun));
  return Number(Builder, scsi.Lun);
}

[[nodiscard]] EFI_STATUS RuleFibreChannel(ConsistentNameBuilder *Builder, const EFI_DEVICE_PATH_PROTOCOL *Node) {
  auto fibre = NodeAs<FIBRECHANNEL_DEVICE_PATH>(Node);
  RETURN_IF_ERROR(Number(Builder, fibre.WWN));
  return Number(Builder, fibre.Lun);
}

// The 64-bit GUID goes in as hexadecimal text, at most 16 digits, and so is coded digit by digit
// rather than as one number.
[[nodiscard]] EFI_STATUS Rule1394(ConsistentNameBuilder *Builder, const EFI_DEVICE_PATH_PROTOCOL *Node) {
  auto f1394 = NodeAs<F1394_DEVICE_PATH>(Node);
  CHAR16 text[20];
  WStrFormat(text, sizeof(text), u"%lx", f1394.Guid);
  return SuffixAppendText(Builder, text);
}

[[nodiscard]] EFI_STATUS RuleUsb(ConsistentNameBuilder *Builder, const EFI_DEVICE_PATH_PROTOCOL *Node) {
  auto usb = NodeAs<USB_DEVICE_PATH>(Node);
  RETURN_IF_ERROR(Number(Builder, usb.ParentPortNumber));
  return Number(Builder, usb.InterfaceNumber);
}

[[nodiscard]] EFI_STATUS RuleI2o(ConsistentNameBuilder *Builder, const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return Number(Builder, NodeAs<I2O_DEVICE_PATH>(Node).Tid);
}

// Interface types 0 and 1 use a 6-byte address; for other types the whole address field is
// written, padding included.
[[nodiscard]] EFI_STATUS RuleMacAddress(ConsistentNameBuilder *Builder, const EFI_DEVICE_PATH_PROTOCOL *Node) {
  auto mac = NodeAs<MAC_ADDR_DEVICE_PATH>(Node);
  UINTN count = (mac.IfType == 0 || mac.IfType == 1) ? 6 : sizeof(mac.MacAddress);
  return HexBytes(Builder, reinterpret_cast<const UINT8 *>(&mac.MacAddress), count);
}

// Local address and port come first, then the remote pair. The four pieces alternate in form, so
// the addresses share one form and the ports the other.
[[nodiscard]] EFI_STATUS RuleIpv4(ConsistentNameBuilder *Builder, const EFI_DEVICE_PATH_PROTOCOL *Node) {
  auto ip = NodeAs<IPv4_DEVICE_PATH>(Node);
  RETURN_IF_ERROR(HexBytes(Builder, reinterpret_cast<const UINT8 *>(&ip.LocalIpAddress), 4));
  RETURN_IF_ERROR(Number(Builder, ip.LocalPort));
  RETURN_IF_ERROR(HexBytes(Builder, reinterpret_cast<const UINT8 *>(&ip.RemoteIpAddress), 4));
  return Number(Builder, ip.RemotePort);
}

[[nodiscard]] EFI_STATUS RuleIpv6(ConsistentNameBuilder *Builder, const EFI_DEVICE_PATH_PROTOCOL *Node) {
  auto ip = NodeAs<IPv6_DEVICE_PATH>(Node);
  RETURN_IF_ERROR(HexBytes(Builder, reinterpret_cast<const UINT8 *>(&ip.LocalIpAddress), 16));
  RETURN_IF_ERROR(Number(Builder, ip.LocalPort));
  RETURN_IF_ERROR(HexBytes(Builder, reinterpret_cast<const UINT8 *>(&ip.RemoteIpAddress), 16));
  return Number(Builder, ip.RemotePort);
}

[[nodiscard]] EFI_STATUS RuleInfiniBand(ConsistentNameBuilder *Builder, const EFI_DEVICE_PATH_PROTOCOL *Node) {
  auto ib = NodeAs<INFINIBAND_DEVICE_PATH>(Node);
  RETURN_IF_ERROR(HexBytes(Builder, ib.PortGid, sizeof(ib.PortGid)));
  RETURN_IF_ERROR(Number(Builder, ib.ServiceId));
  RETURN_IF_ERROR(Number(Builder, ib.TargetPortId));
  return Number(Builder, ib.DeviceId);
}

[[nodiscard]] EFI_STATUS RuleUart(ConsistentNameBuilder *Builder, const EFI_DEVICE_PATH_PROTOCOL *Node) {
  auto uart = NodeAs<UART_DEVICE_PATH>(Node);
  RETURN_IF_ERROR(Number(Builder, uart.BaudRate));
  RETURN_IF_ERROR(Number(Builder, uart.DataBits));
  RETURN_IF_ERROR(Number(Builder, uart.Parity));
  return Number(Builder, uart.StopBits);
}

// Serves messaging and media vendor nodes alike. The GUID is written for both; when it is the SAS
// one, the node is read again as the longer SAS layout, whose extra fields follow as four numbers.
[[nodiscard]] EFI_STATUS RuleVendor(ConsistentNameBuilder *Builder, const EFI_DEVICE_PATH_PROTOCOL *Node) {
  auto vendor = NodeAs<VENDOR_DEVICE_PATH>(Node);
  RETURN_IF_ERROR(GuidText(Builder, &vendor.Guid));
  if (!GuidEquals(&vendor.Guid, &DEVICE_PATH_MESSAGING_SAS)) return EFI_SUCCESS;
  auto sas = NodeAs<SAS_DEVICE_PATH>(Node);
  RETURN_IF_ERROR(Number(Builder, sas.SasAddress));
  RETURN_IF_ERROR(Number(Builder, sas.Lun));
  RETURN_IF_ERROR(Number(Builder, sas.DeviceTopology));
  return Number(Builder, sas.RelativeTargetPort);
}

[[nodiscard]] EFI_STATUS RuleLogicalUnit(ConsistentNameBuilder *Builder, const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return Number(Builder, NodeAs<DEVICE_LOGICAL_UNIT_DEVICE_PATH>(Node).Lun);
}

[[nodiscard]] EFI_STATUS RuleSata(ConsistentNameBuilder *Builder, const EFI_DEVICE_PATH_PROTOCOL *Node) {
  auto sata = NodeAs<SATA_DEVICE_PATH>(Node);
  RETURN_IF_ERROR(Number(Builder, sata.HBAPortNumber));
  RETURN_IF_ERROR(Number(Builder, sata.PortMultiplierPortNumber));
  return Number(Builder, sata.Lun);
}

// Sets "HD" only while no other media type is set, so a partition on a floppy or CD keeps the "FP"
// or "CD" prefix.
[[nodiscard]] EFI_STATUS RuleHardDrive(ConsistentNameBuilder *Builder, const EFI_DEVICE_PATH_PROTOCOL *Node) {
  if (Builder->MediaType == 0) Builder->MediaType = 2;
  return Number(Builder, NodeAs<HARDDRIVE_DEVICE_PATH>(Node).PartitionNumber);
}

// Unlike the hard drive rule, this overwrites a media type set by an earlier node.
[[nodiscard]] EFI_STATUS RuleCdRom(ConsistentNameBuilder *Builder, const EFI_DEVICE_PATH_PROTOCOL *Node) {
  Builder->MediaType = 3;
  return Number(Builder, NodeAs<CDROM_DEVICE_PATH>(Node).BootEntry);
}

// Type and SubType must both match before Rule is called, so Rule may assume the node's layout,
// though not its length.
struct ConsistentNodeRule {
  UINT8 Type;
  UINT8 SubType;
  NodeRule Rule;
};

// The first matching row wins. A RuleNothing row has the same effect as having no row; it records
// that the node is left out on purpose.
constexpr ConsistentNodeRule ConsistentNodeRules[] = {
    {HARDWARE_DEVICE_PATH, HW_PCI_DP, RuleNothing},
    {ACPI_DEVICE_PATH, ACPI_DP, RuleAcpi},
    {MESSAGING_DEVICE_PATH, MSG_ATAPI_DP, RuleAtapi},
    {MESSAGING_DEVICE_PATH, MSG_SCSI_DP, RuleScsi},
    {MESSAGING_DEVICE_PATH, MSG_FIBRECHANNEL_DP, RuleFibreChannel},
    {MESSAGING_DEVICE_PATH, MSG_1394_DP, Rule1394},
    {MESSAGING_DEVICE_PATH, MSG_USB_DP, RuleUsb},
    {MESSAGING_DEVICE_PATH, MSG_I2O_DP, RuleI2o},
    {MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, RuleMacAddress},
    {MESSAGING_DEVICE_PATH, MSG_IPv4_DP, RuleIpv4},
    {MESSAGING_DEVICE_PATH, MSG_IPv6_DP, RuleIpv6},
    {MESSAGING_DEVICE_PATH, MSG_INFINIBAND_DP, RuleInfiniBand},
    {MESSAGING_DEVICE_PATH, MSG_UART_DP, RuleUart},
    {MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, RuleVendor},
    {MESSAGING_DEVICE_PATH, MSG_DEVICE_LOGICAL_UNIT_DP, RuleLogicalUnit},
    {MESSAGING_DEVICE_PATH, MSG_SATA_DP, RuleSata},
    {MESSAGING_DEVICE_PATH, MSG_ISCSI_DP, RuleNothing},
    {MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, RuleHardDrive},
    {MEDIA_DEVICE_PATH, MEDIA_CDROM_DP, RuleCdRom},
    {MEDIA_DEVICE_PATH, MEDIA_VENDOR_DP, RuleVendor},
};

// A node without a row succeeds and adds nothing, so an unfamiliar node never prevents a name.
[[nodiscard]] EFI_STATUS NodeRuleApply(ConsistentNameBuilder *Builder, const EFI_DEVICE_PATH_PROTOCOL *Node) {
  for (const ConsistentNodeRule &row : ConsistentNodeRules)
    if (row.Type == DpNodeType(Node) && row.SubType == DpNodeSubType(Node)) return row.Rule(Builder, Node);
  return EFI_SUCCESS;
}

// Falls back to "F" for a type not in the table, so the result is never NULL.
const CHAR16 *MediaPrefixOf(UINT32 MediaType) {
  for (const MediaPrefixRow &row : MediaPrefixes) {
    if (row.Prefix == NULL) break;
    if (row.Type == MediaType) return row.Prefix;
  }
  return MediaPrefixes[0].Prefix;
}

// Unsigned decimal: the formatter's %ld would show values from 2^63 up as negative.
VOID DecimalOf(UINT64 Value, CHAR16 *Text) {
  // The largest 64-bit value has 20 digits; callers give Text 21 characters for the same reason.
  // The do loop makes 0 come out as "0" and not as an empty text.
  CHAR16 reversed[21];
  UINTN count = 0;
  do {
    UINT32 digit = 0;
    Value = Div64By32Rem(Value, 10, &digit);
    reversed[count++] = (CHAR16)(u'0' + digit);
  } while (Value != 0);
  for (UINTN index = 0; index < count; index++) Text[index] = reversed[count - 1 - index];
  Text[count] = 0;
}

EFI_DEVICE_PATH_PROTOCOL *EndOnlyPath() {
  return static_cast<EFI_DEVICE_PATH_PROTOCOL *>(PoolDuplicate(sizeof(DpEndEntireTemplate), &DpEndEntireTemplate));
}

}  // namespace

// Tells whether a node says where a device sits: hardware nodes do, and ACPI nodes do unless their
// product number is in NonHardwareEisaIds. The ACPI subtype is not looked at, and a node too short
// to hold the id counts as not hardware.
BOOLEAN HardwareNodeIs(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  if (Node == NULL) return FALSE;
  if (DpNodeType(Node) == HARDWARE_DEVICE_PATH) return TRUE;
  if (DpNodeType(Node) != ACPI_DEVICE_PATH) return FALSE;
  if (DpNodeSize(Node) < DpNodeHeaderSize + sizeof(UINT32)) return FALSE;
  UINT32 hid = Load32Unaligned(reinterpret_cast<const UINT8 *>(Node) + DpNodeHeaderSize);
  for (UINT16 eisa : NonHardwareEisaIds)
    if (EISA_ID_TO_NUM(hid) == eisa) return FALSE;
  return TRUE;
}

// Copies the hardware nodes and puts end-instance nodes before each one for the nodes skipped so
// far. With H for hardware and x for other nodes, H x H x H gets 0, 1 and 2 fillers. Skipped nodes
// after the last hardware node leave no trace, so a disk and its partitions yield the same path.
// The caller releases the result; NULL means it could not be built.
EFI_DEVICE_PATH_PROTOCOL *HardwarePathOf(const EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  if (DevicePath == NULL) return EndOnlyPath();
  constexpr EFI_DEVICE_PATH_PROTOCOL endInstance = {END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE, {4, 0}};
  // Two walks over the same nodes: the first sizes the path, the second
  // fills it, so it takes one allocation. NOTE: "skipped" counts every node
  // passed over since the start, never reset.
  UINTN size = sizeof(DpEndEntireTemplate);
  UINTN skipped = 0;
  for (const EFI_DEVICE_PATH_PROTOCOL *node = DevicePath; node != NULL && !DpNodeIsEndEntire(node);
       node = DpWalkNext(DevicePath, node)) {
    if (!HardwareNodeIs(node)) {
      skipped++;
      continue;
    }
    // A node too short to be one, or a path longer than any walk accepts,
    // cannot be built: as when no memory.
    if (DpNodeSize(node) < DpNodeHeaderSize) return NULL;
    // Must add up exactly what the second walk writes: the fillers, then the node. A change to one
    // walk needs the same change in the other.
    size += skipped * sizeof(endInstance) + DpNodeSize(node);
    if (size > DpMaxTotalSize) return NULL;
  }
  auto *result = static_cast<UINT8 *>(PoolAlloc(size));
  if (result == NULL) return NULL;
  UINT8 *at = result;
  skipped = 0;
  for (const EFI_DEVICE_PATH_PROTOCOL *node = DevicePath; node != NULL && !DpNodeIsEndEntire(node);
       node = DpWalkNext(DevicePath, node)) {
    if (!HardwareNodeIs(node)) {
      skipped++;
      continue;
    }
    // "at" advances with each filler, so the node copied next lands right behind the last one.
    for (UINTN index = 0; index < skipped; index++, at += sizeof(endInstance))
      MemCopyBytes(at, &endInstance, sizeof(endInstance));
    MemCopyBytes(at, node, DpNodeSize(node));
    at += DpNodeSize(node);
  }
  MemCopyBytes(at, &DpEndEntireTemplate, sizeof(DpEndEntireTemplate));
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(result);
}

// Builds a NULL-terminated array of distinct hardware paths in text order. *Table is written only
// on success. Numbers hold only for the devices present at the time of the call, so a table made
// after a device is added may number the others differently.
[[nodiscard]] EFI_STATUS ConsistentNameTableCreate(ConsistentNameTable *Table) {
  if (Table == NULL) return EFI_INVALID_PARAMETER;
  UINTN count = 0;
  EFI_HANDLE *handles = NULL;
  EFI_STATUS located = LibBootServices->LocateHandleBuffer(AllHandles, NULL, NULL, &count, &handles);
  if (located == EFI_OUT_OF_RESOURCES) return located;
  // Any other failure to list the handles gives an empty table, not an error; lookups in it then
  // answer EFI_NOT_FOUND.
  if (EFI_ERROR(located) || handles == NULL) {
    count = 0;
    handles = NULL;
  }
  // One slot per handle is the upper limit; the extra cleared slot guarantees the NULL terminator
  // even if every handle adds a path.
  auto *table = static_cast<EFI_DEVICE_PATH_PROTOCOL **>(PoolAllocCleared((count + 1) * sizeof(VOID *)));
  if (table == NULL) {
    if (handles != NULL) PoolRelease(handles);
    return EFI_OUT_OF_RESOURCES;
  }
  // Each entry's text, made at most once for the comparisons and the sort.
  auto *texts = static_cast<CHAR16 **>(PoolAllocCleared((count + 1) * sizeof(CHAR16 *)));
  if (texts == NULL) {
    PoolRelease(table);
    if (handles != NULL) PoolRelease(handles);
    return EFI_OUT_OF_RESOURCES;
  }
  // Looks at all slots, not just the filled ones: cleared slots are skipped, and it does not
  // matter how the sort leaves the texts arranged.
  auto textsFree = [texts, count]() {
    for (UINTN index = 0; index < count; index++)
      if (texts[index] != NULL) PoolRelease(texts[index]);
    PoolRelease(texts);
  };
  UINTN filled = 0;
  for (UINTN index = 0; index < count; index++) {
    EFI_DEVICE_PATH_PROTOCOL *installed = DpInstalledOn(handles[index]);
    // Handles without a device path are no devices to number.
    if (installed == NULL) continue;
    EFI_DEVICE_PATH_PROTOCOL *hardware = HardwarePathOf(installed);
    // A table short of a device would give the others the wrong numbers.
    if (hardware == NULL) {
      (void)ConsistentNameTableFree(table);  // only frees
      textsFree();
      PoolRelease(handles);
      return EFI_OUT_OF_RESOURCES;
    }
    CHAR16 *text = NULL;
    BOOLEAN known = FALSE;
    // Compares against all entries kept so far and stops at the first equal one. The text of
    // either side is stored through its pointer when first needed; the first path of all meets no
    // entry, so its text is still NULL when it is stored and gets made by a later comparison.
    for (UINTN slot = 0; slot < filled && !known; slot++)
      known = DpCompareTextKept(table[slot], &texts[slot], hardware, &text) == 0;
    if (known) {
      PoolRelease(hardware);
      if (text != NULL) PoolRelease(text);
    } else {
      // texts and table share their index; the path and its text pass to the arrays here and must
      // not be released separately.
      texts[filled] = text;
      table[filled++] = hardware;
    }
  }
  if (handles != NULL) PoolRelease(handles);
  // The numbers follow this order: one made without memory would be wrong.
  EFI_STATUS sorted = DpSortByTextKept(table, texts, filled);
  textsFree();
  if (EFI_ERROR(sorted)) {
    (void)ConsistentNameTableFree(table);  // only frees
    return sorted;
  }
  *Table = table;
  return EFI_SUCCESS;
}

// Stops at the first NULL slot, so it also frees a table that is only partly filled, as the
// failure paths of ConsistentNameTableCreate need.
[[nodiscard]] EFI_STATUS ConsistentNameTableFree(ConsistentNameTable Table) {
  if (Table == NULL) return EFI_SUCCESS;
  for (UINTN index = 0; Table[index] != NULL; index++) PoolRelease(Table[index]);
  PoolRelease(Table);
  return EFI_SUCCESS;
}

// Puts together prefix, table index, suffix and ":". For example, entry 0 with a SATA node of port
// 0, multiplier port 65535 and Lun 0, then partition 1, gives "HD", "0", "a", "65535", "a", "1"
// and ":", thus "HD0a65535a1:". On success the caller owns *Name; on any failure it is NULL.
[[nodiscard]] EFI_STATUS ConsistentNameRead(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, ConsistentNameTable Table,
                                            CHAR16 **Name) {
  if (Name == NULL) return EFI_INVALID_PARAMETER;
  *Name = NULL;
  if (DevicePath == NULL || Table == NULL) return EFI_NOT_FOUND;
  EFI_DEVICE_PATH_PROTOCOL *hardware = HardwarePathOf(DevicePath);
  if (hardware == NULL) return EFI_OUT_OF_RESOURCES;
  UINTN index = 0;
  CHAR16 *text = NULL;  // the hardware path's, made once for all entries
  for (; Table[index] != NULL; index++) {
    CHAR16 *entryText = NULL;
    const INTN order = DpCompareTextKept(Table[index], &entryText, hardware, &text);
    if (entryText != NULL) PoolRelease(entryText);
    if (order == 0) break;
  }
  if (text != NULL) PoolRelease(text);
  PoolRelease(hardware);
  // The loop ended on the terminator: this hardware was not in the table when it was built.
  if (Table[index] == NULL) return EFI_NOT_FOUND;

  // NextIsDecimal starts as FALSE because the table index before the suffix is decimal, so the
  // first suffix piece must be letters.
  ConsistentNameBuilder builder = {index, 0, {NULL, 0}, FALSE};
  EFI_STATUS status = EFI_SUCCESS;
  // Walks the full path, not the hardware part: the nodes left out of the table are the ones that
  // tell apart devices behind the same controller.
  for (const EFI_DEVICE_PATH_PROTOCOL *node = DevicePath;
       node != NULL && !DpNodeIsEndEntire(node) && !EFI_ERROR(status); node = DpWalkNext(DevicePath, node))
    status = NodeRuleApply(&builder, node);
  // Takes over the suffix buffer before the status is looked at, so a partly built suffix is
  // released on the error return too.
  PoolPtr<CHAR16> suffix(builder.Suffix.Str);
  // NOTE: a name short of part of its suffix could be another device's.
  if (EFI_ERROR(status)) return status;

  GrowingText name = {NULL, 0};
  CHAR16 number[21];
  DecimalOf(builder.HiIndex, number);
  // The suffix is NULL when no rule added a piece, and is then left out. A failed append leaves
  // the earlier pieces in name.Str, hence the release below.
  if (EFI_ERROR(TextAppend(&name, MediaPrefixOf(builder.MediaType))) || EFI_ERROR(TextAppend(&name, number)) ||
      (suffix && EFI_ERROR(TextAppend(&name, suffix.Get()))) || EFI_ERROR(TextAppend(&name, u":"))) {
    if (name.Str != NULL) PoolRelease(name.Str);
    return EFI_OUT_OF_RESOURCES;
  }
  *Name = name.Str;
  return EFI_SUCCESS;
}

// For callers that need no reason: every failure, lack of memory included, becomes NULL. The
// caller releases the name.
CHAR16 *ConsistentNameOf(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, ConsistentNameTable Table) {
  CHAR16 *name = NULL;
  return EFI_ERROR(ConsistentNameRead(DevicePath, Table, &name)) ? NULL : name;
}

// Formats a piece and grows the buffer to fit. On lack of memory the old text and Size stay as
// they were and the old pointer is returned, so compare Size to detect failure. The buffer may
// move, so pointers to it from before the call must not be kept.
CHAR16 *GrowingTextAppend(GrowingText *Text, const CHAR16 *Format, ...) {
  if (Text == NULL || Format == NULL) return Text == NULL ? NULL : Text->Str;
  // Most pieces are short: made on the stack first, and again in the
  // full-size scratch only when they may have been cut.
  CHAR16 shortScratch[128];
  CHAR16 *piece = shortScratch;
  PoolPtr<CHAR16> scratch;
  VA_LIST args;
  VA_START(args, Format);
  UINTN added = WStrFormatV(shortScratch, sizeof(shortScratch), Format, args);
  // The stack buffer holds 127 characters and a terminator. A result of exactly 127 may be
  // complete or cut, so it is made again as well.
  if (added + 1 >= sizeof(shortScratch) / sizeof(CHAR16)) {
    scratch.Reset(static_cast<CHAR16 *>(PoolAllocCleared(GrowingTextScratchBytes)));
    if (scratch) added = WStrFormatV(scratch.Get(), GrowingTextScratchBytes, Format, args);
    piece = scratch.Get();
  }
  VA_END(args);
  if (piece == NULL) return Text->Str;

  UINTN used = Text->Str == NULL ? 0 : WStrLength(Text->Str);
  // Size counts bytes with the terminator: 3 characters held and 2 added give (3 + 2 + 1) * 2 =
  // 12.
  UINTN size = (used + added + 1) * sizeof(CHAR16);
  auto *grown = static_cast<CHAR16 *>(
      PoolResize(Text->Str == NULL ? 0 : (used + 1) * sizeof(CHAR16), size, Text->Str));
  // Text still owns the old buffer here; Str and Size change only once the new one is held.
  if (grown == NULL) return Text->Str;
  WStrAppend(grown, piece);
  Text->Str = grown;
  Text->Size = size;
  return Text->Str;
}

// 0 gives "a", 24 gives "y" and 25 gives "ba": the digits 0 and then 1 are collected as "a", "b"
// and turned round. A 64-bit value takes at most 14 letters, which fits both buffers with the
// terminator.
[[nodiscard]] EFI_STATUS SuffixAppendLetters(GrowingText *Text, UINT64 Value) {
  if (Text == NULL) return EFI_INVALID_PARAMETER;
  // Base 25, most significant digit first, no leading "a".
  CHAR16 reversed[16];
  UINTN count = 0;
  do {
    UINT32 digit = 0;
    Value = Div64By32Rem(Value, 25, &digit);
    reversed[count++] = (CHAR16)(u'a' + digit);
  } while (Value != 0);
  CHAR16 letters[16];
  for (UINTN index = 0; index < count; index++) letters[index] = reversed[count - 1 - index];
  letters[count] = 0;
  return TextAppend(Text, letters);
}

// Writes the number in the form whose turn it is, then passes the turn on. The change of form
// marks where one number ends: 1 then 23 gives "b23".
[[nodiscard]] EFI_STATUS SuffixAppendNumber(ConsistentNameBuilder *Builder, UINT64 Value) {
  if (Builder == NULL) return EFI_INVALID_PARAMETER;
  EFI_STATUS status;
  if (Builder->NextIsDecimal) {
    CHAR16 number[21];
    DecimalOf(Value, number);
    status = TextAppend(&Builder->Suffix, number);
  } else {
    status = SuffixAppendLetters(&Builder->Suffix, Value);
  }
  Builder->NextIsDecimal = !Builder->NextIsDecimal;
  return status;
}

// Codes hexadecimal text in the form whose turn it is and drops all other characters. "1b0"
// becomes "16110" as decimal and "bla" as letters. The whole text counts as one piece, so the turn
// changes once.
[[nodiscard]] EFI_STATUS SuffixAppendText(ConsistentNameBuilder *Builder, const CHAR16 *Text) {
  if (Builder == NULL || Text == NULL) return EFI_INVALID_PARAMETER;
  // Each character becomes at most two.
  PoolPtr<CHAR16> coded(static_cast<CHAR16 *>(PoolAllocCleared((2 * WStrLength(Text) + 1) * sizeof(CHAR16))));
  if (!coded) return EFI_OUT_OF_RESOURCES;
  CHAR16 *out = coded.Get();
  for (const CHAR16 *in = Text; *in != 0; in++) {
    CHAR16 c = *in;
    // 1 to 6 for "a" to "f" in either case, leaving 0 free to mean that the character is no
    // hexadecimal letter.
    UINTN hexLetter = (c >= u'a' && c <= u'f')   ? (UINTN)(c - u'a' + 1)
                      : (c >= u'A' && c <= u'F') ? (UINTN)(c - u'A' + 1)
                                                 : 0;
    BOOLEAN digit = c >= u'0' && c <= u'9';
    if (Builder->NextIsDecimal) {
      // NOTE: "1" is written "16" so that it cannot be read as the start of "10".."15".
      if (c == u'1') {
        *out++ = u'1';
        *out++ = u'6';
      } else if (digit) {
        *out++ = c;
      } else if (hexLetter != 0) {
        *out++ = u'1';
        *out++ = (CHAR16)(u'0' + hexLetter - 1);
      }
    } else {
      // Digits take "a" to "j" and hexadecimal letters "k" to "p", so each character stays one
      // letter and no two share a code.
      if (digit)
        *out++ = (CHAR16)(u'a' + (c - u'0'));
      else if (hexLetter != 0)
        *out++ = (CHAR16)(u'k' + hexLetter - 1);
    }
  }
  *out = 0;
  // The turn changes even when no character was coded, so the form of later pieces depends on the
  // number of pieces, not on their content.
  Builder->NextIsDecimal = !Builder->NextIsDecimal;
  return TextAppend(&Builder->Suffix, coded.Get());
}
