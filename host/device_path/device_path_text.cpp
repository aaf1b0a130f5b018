// Device-path text: every node type the shell prints or parses, in the UEFI
// text grammar. Plain integer nodes are rows of one table read both ways;
// nodes with words, addresses or variable data have a function each way.

#include "host/device_path/device_path_text.h"

#include <cstring>
#include <optional>
#include <vector>

namespace host::device_path {
namespace {

using Text = std::u16string;
using Args = std::vector<Text>;

// --- Writing ---------------------------------------------------------------------

Text Ascii(std::string_view text) { return Text(text.begin(), text.end()); }

// Builds the digits from the low end and inserts each in front, without padding: 0x1F yields F,
// then 1, giving "0x1F". The loop body runs once even for 0, which prints as "0x0".
Text Hex(UINT64 value) {
  static const char kDigits[] = "0123456789ABCDEF";
  Text digits;
  do {
    digits.insert(digits.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return u"0x" + digits;
}

Text Dec(UINT64 value) { return Ascii(std::to_string(value)); }

// Keeps the leading zero, so 0x0A is "0A". Bytes needs two digits per byte to read the text back.
Text HexByte(UINT8 value) {
  static const char kDigits[] = "0123456789ABCDEF";
  return Text{static_cast<char16_t>(kDigits[value >> 4]), static_cast<char16_t>(kDigits[value & 0xF])};
}

// There is no prefix or separator, and bytes appear in memory order. A count of 0 gives an empty
// text.
Text HexBytes(const UINT8 *bytes, size_t count) {
  Text text;
  for (size_t i = 0; i < count; ++i) text += HexByte(bytes[i]);
  return text;
}

Text GuidText(const EFI_GUID &guid) {
  // The text is 36 characters and a terminator, which fits. ParseGuid depends on these fixed field
  // widths.
  char buffer[40];
  snprintf(buffer, sizeof(buffer), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", guid.Data1,
           guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
           guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return Ascii(buffer);
}

// Joins finished argument texts with commas and does no quoting, so callers add quotation marks
// themselves where an argument may hold a comma. An empty list gives "Name()".
Text Call(std::string_view name, std::initializer_list<Text> args) {
  Text text = Ascii(name) + u"(";
  bool first = true;
  for (const Text &arg : args) {
    if (!first) text += u",";
    text += arg;
    first = false;
  }
  return text + u")";
}

Text Ipv4Text(const EFI_IPv4_ADDRESS &address) {
  const UINT8 *a = address.Addr;
  return Dec(a[0]) + u"." + Dec(a[1]) + u"." + Dec(a[2]) + u"." + Dec(a[3]);
}

// Writes all eight groups in lower case without leading zeros and doesn't shorten runs of zeros:
// the bytes 20 01 give "2001", and 00 01 give "1". ParseIpv6 reads this form as well as the "::"
// form.
Text Ipv6Text(const EFI_IPv6_ADDRESS &address) {
  Text text;
  for (int i = 0; i < 8; ++i) {
    char buffer[8];
    snprintf(buffer, sizeof(buffer), "%x", (address.Addr[2 * i] << 8) | address.Addr[2 * i + 1]);
    if (i != 0) text += u":";
    text += Ascii(buffer);
  }
  return text;
}

// An EISA id ("PNP0A03") when the value is one, else a number.
Text EisaText(UINT32 id) {
  // The low half holds three letters of five bits each, with 'A' as 1, and the high half holds the
  // product number. In 0x0A0341D0, 0x41D0 splits into 16, 14 and 16, or "PNP", and the rest prints
  // as "0A03". A low half of 0 has no letters.
  if ((id & 0xFFFF) == 0) return Hex(id);
  char letters[4] = {static_cast<char>('@' + ((id >> 10) & 0x1F)), static_cast<char>('@' + ((id >> 5) & 0x1F)),
                     static_cast<char>('@' + (id & 0x1F)), 0};
  // Five bits can also hold 0 and 27 to 31, which aren't letters. Such an id is shown as a number,
  // a form ParseEisa accepts too.
  for (char c : std::string_view(letters, 3))
    if (c < 'A' || c > 'Z') return Hex(id);
  char buffer[16];
  snprintf(buffer, sizeof(buffer), "%s%04X", letters, id >> 16);
  return Ascii(buffer);
}

// --- Reading ----------------------------------------------------------------------

std::u16string_view Trim(std::u16string_view text) {
  while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
  return text;
}

// Case is folded for the letters a to z alone, which is enough for the keywords used here. The
// sizes are compared first so that the loop can index both texts.
bool EqualsAscii(std::u16string_view text, std::string_view word, bool noCase = true) {
  if (text.size() != word.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t a = text[i], b = static_cast<char16_t>(word[i]);
    if (noCase) {
      if (a >= u'a' && a <= u'z') a -= 0x20;
      if (b >= u'a' && b <= u'z') b -= 0x20;
    }
    if (a != b) return false;
  }
  return true;
}

// Callers must test for a negative result before shifting the digit into a value.
int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// "0x" hexadecimal or decimal; an empty argument is 0.
std::optional<UINT64> Number(std::u16string_view text) {
  text = Trim(text);
  // An omitted or blank argument thereby becomes 0, which the node parsers use as the default for
  // missing fields.
  if (text.empty()) return 0;
  UINT64 value = 0;
  // The size test leaves a bare "0x" to the decimal loop, where the 'x' makes it fail.
  if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
    text.remove_prefix(2);
    // Sixteen digits fill 64 bits, so the shift below can't lose any. Leading zeros count towards
    // the limit.
    if (text.size() > 16) return std::nullopt;
    for (char16_t c : text) {
      int digit = HexDigit(c);
      if (digit < 0) return std::nullopt;
      value = (value << 4) | static_cast<UINT64>(digit);
    }
    return value;
  }
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    UINT64 next = value * 10 + static_cast<UINT64>(c - u'0');
    // Dividing back exposes a wrap. For 18446744073709551616, the last step computes
    // 1844674407370955161 * 10 + 6, which wraps to 0, and 0 / 10 no longer equals the previous
    // value.
    if (next / 10 != value) return std::nullopt;
    value = next;
  }
  return value;
}

// Reads hex digits in pairs, in the order they are written: "0x1A2B" gives 1A, 2B. Blank text
// gives an empty vector, which differs from the nullopt of bad text, so callers that need a
// certain size check it themselves.
std::optional<std::vector<UINT8>> Bytes(std::u16string_view text) {
  text = Trim(text);
  if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) text.remove_prefix(2);
  // An odd digit would leave half a byte, and this test also keeps text[i + 1] within range.
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<UINT8> bytes;
  for (size_t i = 0; i < text.size(); i += 2) {
    int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<UINT8>(high << 4 | low));
  }
  return bytes;
}

std::optional<EFI_GUID> ParseGuid(std::u16string_view text) {
  text = Trim(text);
  // With the size and the four dashes fixed, the digit positions used below stay within the text.
  if (text.size() != 36 || text[8] != u'-' || text[13] != u'-' || text[18] != u'-' || text[23] != u'-')
    return std::nullopt;
  // Reads count hex digits starting at a fixed position. A dash or other stray character there
  // makes the field fail.
  auto field = [&](size_t at, size_t count) -> std::optional<UINT64> {
    UINT64 value = 0;
    for (size_t i = at; i < at + count; ++i) {
      int digit = HexDigit(text[i]);
      if (digit < 0) return std::nullopt;
      value = (value << 4) | static_cast<UINT64>(digit);
    }
    return value;
  };
  EFI_GUID guid{};
  // The first three fields are read as numbers, while Data4 is read byte by byte in text order.
  // Its first two bytes sit before the last dash and the other six after it.
  auto d1 = field(0, 8), d2 = field(9, 4), d3 = field(14, 4), d4a = field(19, 2), d4b = field(21, 2);
  if (!d1 || !d2 || !d3 || !d4a || !d4b) return std::nullopt;
  guid.Data1 = static_cast<UINT32>(*d1);
  guid.Data2 = static_cast<UINT16>(*d2);
  guid.Data3 = static_cast<UINT16>(*d3);
  guid.Data4[0] = static_cast<UINT8>(*d4a);
  guid.Data4[1] = static_cast<UINT8>(*d4b);
  for (int i = 0; i < 6; ++i) {
    // The six pairs start at 24, 26 and so on up to 34, so the last one ends exactly at character
    // 36.
    auto byte = field(24 + 2 * i, 2);
    if (!byte) return std::nullopt;
    guid.Data4[2 + i] = static_cast<UINT8>(*byte);
  }
  return guid;
}

// The reverse of EisaText. Text that isn't three letters followed by four more characters is read
// as a plain number, and blank text gives 0.
std::optional<UINT32> ParseEisa(std::u16string_view text) {
  text = Trim(text);
  if (text.size() == 7) {
    bool letters = true;
    for (int i = 0; i < 3; ++i) {
      char16_t c = text[i];
      if (c >= u'a' && c <= u'z') c -= 0x20;
      if (c < u'A' || c > u'Z') letters = false;
    }
    if (letters) {
      UINT32 compressed = 0;
      for (int i = 0; i < 3; ++i) {
        char16_t c = text[i];
        if (c >= u'a' && c <= u'z') c -= 0x20;
        // Each letter adds five bits. For "PNP" the value goes 16, then 16 * 32 + 14 = 526, then
        // 526 * 32 + 16 = 16848, which is 0x41D0.
        compressed = (compressed << 5) | static_cast<UINT32>(c - u'@');
      }
      UINT32 product = 0;
      for (int i = 3; i < 7; ++i) {
        int digit = HexDigit(text[i]);
        // Once the three letters match, a bad product digit is an error and the text isn't retried
        // as a number.
        if (digit < 0) return std::nullopt;
        product = (product << 4) | static_cast<UINT32>(digit);
      }
      // "PNP0A03" ends here as 0x0A0341D0, with the product in the high half.
      return (product << 16) | compressed;
    }
  }
  auto value = Number(text);
  if (!value || *value > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<UINT32>(*value);
}

std::optional<EFI_IPv4_ADDRESS> ParseIpv4(std::u16string_view text, UINT16 *port) {
  text = Trim(text);
  EFI_IPv4_ADDRESS address{};
  // The port is cleared at once so that an address without a colon reports 0, the value WithPort
  // leaves out when writing.
  if (port != nullptr) *port = 0;
  size_t colon = text.find(u':');
  if (colon != std::u16string_view::npos) {
    auto value = Number(text.substr(colon + 1));
    // A null port pointer means that the caller's field has no port, so a colon is refused there.
    if (!value || *value > 0xFFFF || port == nullptr) return std::nullopt;
    *port = static_cast<UINT16>(*value);
    text = text.substr(0, colon);
  }
  // Blank text stands for 0.0.0.0. This comes after the port has been split off, so ":80" gives a
  // zero address with port 80.
  if (text.empty()) return address;
  int part = 0;
  size_t start = 0;
  for (;;) {
    size_t dot = text.find(u'.', start);
    std::u16string_view piece = text.substr(start, dot == std::u16string_view::npos ? text.npos : dot - start);
    // Rejects two dots in a row, a dot at either end and a fifth part. The part test also protects
    // the index into Addr.
    if (piece.empty() || part > 3) return std::nullopt;
    // Number would also take a "0x" prefix, so the piece is limited to decimal digits before the
    // call.
    for (char16_t c : piece)
      if (c < u'0' || c > u'9') return std::nullopt;
    auto value = Number(piece);
    if (!value || *value > 255) return std::nullopt;
    address.Addr[part++] = static_cast<UINT8>(*value);
    if (dot == std::u16string_view::npos) break;
    start = dot + 1;
  }
  // A shorter form such as "10.1" isn't expanded. Four parts are required.
  if (part != 4) return std::nullopt;
  return address;
}

std::optional<EFI_IPv6_ADDRESS> ParseIpv6(std::u16string_view text) {
  text = Trim(text);
  EFI_IPv6_ADDRESS address{};
  // A blank argument is the all-zero address, so optional address fields can be left out.
  if (text.empty()) return address;
  // Groups before "::" go to head and groups after it to tail. The zeros between them can be
  // counted once both are complete.
  std::vector<UINT16> head, tail;
  bool gap = false;
  std::vector<UINT16> *into = &head;
  size_t i = 0;
  // A leading "::" is taken here because the loop would see an empty first group and fail. Text
  // that is just "::" skips the loop and gives all zeros.
  if (text.substr(0, 2) == u"::") {
    gap = true;
    into = &tail;
    i = 2;
  }
  while (i < text.size()) {
    size_t end = text.find(u':', i);
    std::u16string_view group = text.substr(i, end == text.npos ? text.npos : end - i);
    // Four hex digits are the most that fit in a 16-bit group.
    if (group.empty() || group.size() > 4) return std::nullopt;
    UINT16 value = 0;
    for (char16_t c : group) {
      int digit = HexDigit(c);
      if (digit < 0) return std::nullopt;
      value = static_cast<UINT16>(value << 4 | digit);
    }
    into->push_back(value);
    if (end == text.npos) break;
    i = end + 1;
    // A second colon right after a group marks the gap. A second gap is refused because the number
    // of zeros in each couldn't be told.
    if (i < text.size() && text[i] == u':') {
      if (gap) return std::nullopt;
      gap = true;
      into = &tail;
      ++i;
    }
  }
  size_t total = head.size() + tail.size();
  // Without a gap there must be exactly eight groups. With one, eight or fewer are accepted.
  if (total > 8 || (!gap && total != 8)) return std::nullopt;
  std::vector<UINT16> groups = head;
  // For "fe80::1" head has one group and tail one, so head grows to seven with six zeros and the
  // tail fills the eighth. The total checked above ensures that this resize doesn't cut head.
  groups.resize(8 - tail.size(), 0);
  groups.insert(groups.end(), tail.begin(), tail.end());
  for (int g = 0; g < 8; ++g) {
    // The address is stored high byte first, so the bytes are written one by one.
    address.Addr[2 * g] = static_cast<UINT8>(groups[g] >> 8);
    address.Addr[2 * g + 1] = static_cast<UINT8>(groups[g] & 0xFF);
  }
  return address;
}

// Removes one outer pair of quotation marks and keeps spaces inside them. There are no escapes.
// The result is a view into the caller's text and is valid as long as that text is.
std::u16string_view Unquote(std::u16string_view text) {
  text = Trim(text);
  if (text.size() >= 2 && text.front() == u'"' && text.back() == u'"') return text.substr(1, text.size() - 2);
  return text;
}

// --- Plain integer nodes -------------------------------------------------------------

struct Field {
  UINT8 Offset;  // from the start of the node
  UINT8 Width;   // bytes: 1, 2, 4 or 8
  // Affects writing alone. Number accepts decimal and "0x" forms for either setting.
  bool Decimal;
};

// One row serves both directions: KnownNodeText finds it by type and subtype, ParseNamed by name.
// Length is the whole record with its header, both as the minimum for printing and as the size of
// a parsed node.
struct IntegerNode {
  const char *Name;
  UINT8 Type;
  UINT8 SubType;
  UINT8 Length;
  int DisplayFields;  // how many fields the display form shows; -1: all
  Field Fields[5];    // up to the first with Width 0
};

// Fields are listed in text order, which can differ from byte order: Pci lists offset 5 before
// offset 4, so bytes 02 1F at offset 4 print as "Pci(0x1F,0x2)". A row with fewer than five fields
// ends at the zero Width left by the initializer.
const IntegerNode kIntegerNodes[] = {
    {"Pci", HARDWARE_DEVICE_PATH, HW_PCI_DP, sizeof(PCI_DEVICE_PATH), -1, {{5, 1, false}, {4, 1, false}}},
    {"PcCard", HARDWARE_DEVICE_PATH, HW_PCCARD_DP, sizeof(PCCARD_DEVICE_PATH), -1, {{4, 1, false}}},
    {"MemoryMapped", HARDWARE_DEVICE_PATH, HW_MEMMAP_DP, sizeof(MEMMAP_DEVICE_PATH), -1,
     {{4, 4, false}, {8, 8, false}, {16, 8, false}}},
    {"Ctrl", HARDWARE_DEVICE_PATH, HW_CONTROLLER_DP, sizeof(CONTROLLER_DEVICE_PATH), -1, {{4, 4, false}}},
    {"BMC", HARDWARE_DEVICE_PATH, HW_BMC_DP, sizeof(BMC_DEVICE_PATH), -1, {{4, 1, false}, {5, 8, false}}},
    {"NVDIMM", ACPI_DEVICE_PATH, ACPI_NVDIMM_DP, sizeof(ACPI_NVDIMM_DEVICE_PATH), -1, {{4, 4, false}}},
    {"Scsi", MESSAGING_DEVICE_PATH, MSG_SCSI_DP, sizeof(SCSI_DEVICE_PATH), -1, {{4, 2, false}, {6, 2, false}}},
    {"Fibre", MESSAGING_DEVICE_PATH, MSG_FIBRECHANNEL_DP, sizeof(FIBRECHANNEL_DEVICE_PATH), -1,
     {{8, 8, false}, {16, 8, false}}},
    {"I1394", MESSAGING_DEVICE_PATH, MSG_1394_DP, sizeof(F1394_DEVICE_PATH), -1, {{8, 8, false}}},
    {"USB", MESSAGING_DEVICE_PATH, MSG_USB_DP, sizeof(USB_DEVICE_PATH), -1, {{4, 1, false}, {5, 1, false}}},
    {"I2O", MESSAGING_DEVICE_PATH, MSG_I2O_DP, sizeof(I2O_DEVICE_PATH), -1, {{4, 4, false}}},
    {"Unit", MESSAGING_DEVICE_PATH, MSG_DEVICE_LOGICAL_UNIT_DP, sizeof(DEVICE_LOGICAL_UNIT_DEVICE_PATH), -1,
     {{4, 1, false}}},
    {"Sata", MESSAGING_DEVICE_PATH, MSG_SATA_DP, sizeof(SATA_DEVICE_PATH), -1,
     {{4, 2, false}, {6, 2, false}, {8, 2, false}}},
    {"Vlan", MESSAGING_DEVICE_PATH, MSG_VLAN_DP, sizeof(VLAN_DEVICE_PATH), -1, {{4, 2, true}}},
    {"UFS", MESSAGING_DEVICE_PATH, MSG_UFS_DP, sizeof(UFS_DEVICE_PATH), -1, {{4, 1, false}, {5, 1, false}}},
    {"SD", MESSAGING_DEVICE_PATH, MSG_SD_DP, sizeof(SD_DEVICE_PATH), -1, {{4, 1, false}}},
    {"eMMC", MESSAGING_DEVICE_PATH, MSG_EMMC_DP, sizeof(EMMC_DEVICE_PATH), -1, {{4, 1, false}}},
    {"UsbClass", MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP, sizeof(USB_CLASS_DEVICE_PATH), -1,
     {{4, 2, false}, {6, 2, false}, {8, 1, false}, {9, 1, false}, {10, 1, false}}},
    {"CDROM", MEDIA_DEVICE_PATH, MEDIA_CDROM_DP, sizeof(CDROM_DEVICE_PATH), 1,
     {{4, 4, false}, {8, 8, false}, {16, 8, false}}},
    {"Offset", MEDIA_DEVICE_PATH, MEDIA_RELATIVE_OFFSET_RANGE_DP, sizeof(MEDIA_RELATIVE_OFFSET_RANGE_DEVICE_PATH),
     -1, {{8, 8, false}, {16, 8, false}}},
};

UINT64 LoadField(const UINT8 *node, const Field &field) {
  UINT64 value = 0;
  // The bytes are copied because a field may be unaligned, such as the 8-byte one at offset 5 in
  // BMC. Copying a narrow field into the low bytes of a zeroed value relies on little-endian
  // order.
  std::memcpy(&value, node + field.Offset, field.Width);
  return value;
}

bool StoreField(UINT8 *node, const Field &field, UINT64 value) {
  // A value too wide for its field is refused, not cut: 256 in a 1-byte field leaves 1 after the
  // shift. Width 8 is tested first because shifting a 64-bit value by 64 is undefined.
  if (field.Width < 8 && value >> (8 * field.Width) != 0) return false;
  std::memcpy(node + field.Offset, &value, field.Width);
  return true;
}

Text IntegerNodeText(const IntegerNode &spec, const UINT8 *node, bool displayOnly) {
  Text text = Ascii(spec.Name) + u"(";
  int shown = 0;
  for (const Field &field : spec.Fields) {
    if (field.Width == 0) break;
    // In display form a row may show fewer fields: CDROM stops after its first. A count of -1
    // turns the limit off.
    if (displayOnly && spec.DisplayFields >= 0 && shown == spec.DisplayFields) break;
    if (shown++ != 0) text += u",";
    UINT64 value = LoadField(node, field);
    text += field.Decimal ? Dec(value) : Hex(value);
  }
  return text + u")";
}

bool IntegerNodeParse(const IntegerNode &spec, const Args &args, PathBytes *out) {
  size_t count = 0;
  while (count < 5 && spec.Fields[count].Width != 0) ++count;
  // Extra arguments are an error, while missing ones at the end count as 0, so "Pci(0x1F)" is read
  // as "Pci(0x1F,0x0)".
  if (args.size() > count) return false;
  // The buffer includes room for the header because field offsets count from the start of the
  // node. Bytes that no field covers stay zero.
  std::vector<UINT8> node(spec.Length, 0);
  size_t i = 0;
  for (const Field &field : spec.Fields) {
    if (field.Width == 0) break;
    auto value = Number(i < args.size() ? std::u16string_view(args[i]) : u"");
    if (!value || !StoreField(node.data(), field, *value)) return false;
    ++i;
  }
  // The first four bytes are skipped because AppendNode writes the header. Nothing is appended
  // until every field has been accepted, so a failed parse leaves the output as it was.
  AppendNode(*out, spec.Type, spec.SubType, node.data() + 4, node.size() - 4);
  return true;
}

// --- Vendor nodes ----------------------------------------------------------------------

Text VendorText(const char *name, const UINT8 *node, UINT16 length) {
  VENDOR_DEVICE_PATH vendor;
  // The node may lie at an unaligned address, so the record is copied before its fields are used.
  std::memcpy(&vendor, node, sizeof(vendor));
  Text text = Ascii(name) + u"(" + GuidText(vendor.Guid);
  // Bytes after the fixed record are the vendor's data and become a second argument in hex.
  // Without any, the GUID stands alone.
  if (length > sizeof(vendor)) text += u"," + HexBytes(node + sizeof(vendor), length - sizeof(vendor));
  return text + u")";
}

bool VendorParse(UINT8 type, UINT8 subType, const Args &args, PathBytes *out) {
  if (args.empty() || args.size() > 2) return false;
  auto guid = ParseGuid(args[0]);
  if (!guid) return false;
  // The payload is the GUID, followed by the optional hex data. Blank data adds no bytes.
  std::vector<UINT8> payload(sizeof(EFI_GUID));
  std::memcpy(payload.data(), &*guid, sizeof(EFI_GUID));
  if (args.size() == 2) {
    auto data = Bytes(args[1]);
    if (!data) return false;
    payload.insert(payload.end(), data->begin(), data->end());
  }
  AppendNode(*out, type, subType, payload.data(), payload.size());
  return true;
}

struct NamedVendor {
  const char *Name;
  const EFI_GUID *Guid;
};
// Read by name when parsing and by GUID when writing, so one entry covers both directions.
const NamedVendor kTerminals[] = {
    {"VenPcAnsi", &DEVICE_PATH_MESSAGING_PC_ANSI},
    {"VenVt100", &DEVICE_PATH_MESSAGING_VT_100},
    {"VenVt100Plus", &DEVICE_PATH_MESSAGING_VT_100_PLUS},
    {"VenUtf8", &DEVICE_PATH_MESSAGING_VT_UTF8},
};

Text MessagingVendorText(const UINT8 *node, UINT16 length, bool shortcuts) {
  VENDOR_DEVICE_PATH vendor;
  std::memcpy(&vendor, node, sizeof(vendor));
  // The short names have no place for extra data, so they are used when the length matches
  // exactly. Otherwise the node is written as VenMsg, which keeps the remaining bytes.
  if (shortcuts) {
    for (const NamedVendor &terminal : kTerminals)
      if (vendor.Guid == *terminal.Guid && length == sizeof(vendor)) return Ascii(terminal.Name) + u"()";
    if (vendor.Guid == DEVICE_PATH_MESSAGING_UART_FLOW_CONTROL && length == sizeof(UART_FLOW_CONTROL_DEVICE_PATH)) {
      UINT32 map;
      // Another map value has no word and falls through to VenMsg, where the four bytes appear as
      // hex data.
      std::memcpy(&map, node + sizeof(vendor), 4);
      if (map == 0) return u"UartFlowCtrl(None)";
      if (map == UART_FLOW_CONTROL_HARDWARE) return u"UartFlowCtrl(Hardware)";
      if (map == UART_FLOW_CONTROL_XON_XOFF) return u"UartFlowCtrl(XonXoff)";
    }
  }
  return VendorText("VenMsg", node, length);
}

// --- Nodes with their own spelling ------------------------------------------------------------

Text AcpiText(const UINT8 *node) {
  ACPI_HID_DEVICE_PATH acpi;
  std::memcpy(&acpi, node, sizeof(acpi));
  // The mask compares the letter part of the id with "PNP", so the product numbers below are
  // tested for that prefix alone.
  if ((acpi.HID & PNP_EISA_ID_MASK) == PNP_EISA_ID_CONST) {
    // These numbers must agree with kAcpiShortcuts in ParseNamed, or a printed name would be read
    // back as a different id. The names are used whether or not shortcuts were requested.
    switch (EISA_ID_TO_NUM(acpi.HID)) {
      case 0x0A03: return Call("PciRoot", {Hex(acpi.UID)});
      case 0x0A08: return Call("PcieRoot", {Hex(acpi.UID)});
      case 0x0604: return Call("Floppy", {Hex(acpi.UID)});
      case 0x0301: return Call("Keyboard", {Hex(acpi.UID)});
      case 0x0501: return Call("Serial", {Hex(acpi.UID)});
      case 0x0401: return Call("ParallelPort", {Hex(acpi.UID)});
      default: break;
    }
  }
  return Call("Acpi", {EisaText(acpi.HID), Hex(acpi.UID)});
}

// HID, UID and CID, then the HID, UID and CID strings.
std::optional<Text> AcpiExText(const UINT8 *node, UINT16 length) {
  ACPI_EXTENDED_HID_DEVICE_PATH acpi;
  std::memcpy(&acpi, node, sizeof(acpi));
  // Three null-terminated strings follow the fixed part, so each start is found by reading the one
  // before it.
  std::string strings[3];
  size_t at = sizeof(acpi);
  for (std::string &s : strings) {
    while (at < length && node[at] != 0) s.push_back(static_cast<char>(node[at++]));
    // A string that reaches the end of the node without its terminator makes the node unreadable
    // here, and NodeToText then prints it in the generic hex form.
    if (at >= length) return std::nullopt;
    ++at;
  }
  const std::string &hidStr = strings[0], &uidStr = strings[1], &cidStr = strings[2];
  // The short form carries just the two ids and the UID string. It is chosen when the other
  // strings are empty and the numeric UID is 0, which is what ParseAcpiExp fills in.
  if (hidStr.empty() && cidStr.empty() && !uidStr.empty() && acpi.UID == 0)
    return Call("AcpiExp", {EisaText(acpi.HID), EisaText(acpi.CID), Ascii(uidStr)});
  // The text puts CID before UID and the CID string before the UID string, unlike the node.
  // ParseAcpiEx swaps them back.
  return Call("AcpiEx", {EisaText(acpi.HID), EisaText(acpi.CID), Hex(acpi.UID), Ascii(hidStr), Ascii(cidStr),
                         Ascii(uidStr)});
}

Text AcpiAdrText(const UINT8 *node, UINT16 length) {
  Text text = u"AcpiAdr(";
  // The node holds one or more 32-bit values after the header. The bound leaves out a remainder
  // shorter than four bytes.
  for (size_t at = 4; at + 4 <= length; at += 4) {
    UINT32 adr;
    std::memcpy(&adr, node + at, 4);
    if (at != 4) text += u",";
    text += Hex(adr);
  }
  return text + u")";
}

Text AtaText(const UINT8 *node, bool displayOnly) {
  ATAPI_DEVICE_PATH ata;
  std::memcpy(&ata, node, sizeof(ata));
  // The display form drops the channel and drive. ParseAta accepts this one-argument form and sets
  // both to 0.
  if (displayOnly) return Call("Ata", {Hex(ata.Lun)});
  return Call("Ata", {ata.PrimarySecondary ? u"Secondary" : u"Primary", ata.SlaveMaster ? u"Slave" : u"Master",
                      Hex(ata.Lun)});
}

Text FibreExText(const UINT8 *node) {
  FIBRECHANNELEX_DEVICE_PATH fibre;
  std::memcpy(&fibre, node, sizeof(fibre));
  // The two fields are byte arrays, so they are written in memory order with all 16 digits. Hex
  // would drop leading zeros.
  return Call("FibreEx", {u"0x" + HexBytes(fibre.WWN, 8), u"0x" + HexBytes(fibre.Lun, 8)});
}

Text InfinibandText(const UINT8 *node) {
  INFINIBAND_DEVICE_PATH ib;
  std::memcpy(&ib, node, sizeof(ib));
  // The 16 bytes of the port GID are written in GUID form, so they are first copied into one.
  // ParseInfiniband does the reverse.
  EFI_GUID gid;
  std::memcpy(&gid, ib.PortGid, sizeof(gid));
  return Call("Infiniband", {Hex(ib.ResourceFlags), GuidText(gid), Hex(ib.ServiceId), Hex(ib.TargetPortId),
                             Hex(ib.DeviceId)});
}

Text MacText(const UINT8 *node) {
  MAC_ADDR_DEVICE_PATH mac;
  std::memcpy(&mac, node, sizeof(mac));
  // The record has no address length, so the interface type decides: six bytes for 0 and 1,
  // otherwise the whole 32-byte field.
  size_t count = (mac.IfType == 0 || mac.IfType == 1) ? 6 : 32;
  return Call("MAC", {HexBytes(mac.MacAddress.Addr, count), Hex(mac.IfType)});
}

// Protocols without a word are written in decimal, which ParseProtocol reads back through Number.
Text ProtocolText(UINT16 protocol) {
  if (protocol == 6) return u"TCP";
  if (protocol == 17) return u"UDP";
  return Dec(protocol);
}

// Port 0 means that no port is given, and ParseIpv4 returns 0 when there is no colon, so the
// omission survives a round trip.
Text WithPort(Text address, UINT16 port) { return port == 0 ? address : address + u":" + Dec(port); }

Text Ipv4NodeText(const UINT8 *node, UINT16 length, bool displayOnly) {
  // A node may be as short as 19 bytes. The record starts as zeros and just the bytes present are
  // copied, so an absent gateway and mask print as 0.0.0.0.
  IPv4_DEVICE_PATH ip{};
  std::memcpy(&ip, node, std::min<size_t>(length, sizeof(ip)));
  Text remote = WithPort(Ipv4Text(ip.RemoteIpAddress), ip.RemotePort);
  if (displayOnly) return Call("IPv4", {remote});
  return Call("IPv4", {remote, ProtocolText(ip.Protocol), ip.StaticIpAddress ? u"Static" : u"DHCP",
                       WithPort(Ipv4Text(ip.LocalIpAddress), ip.LocalPort), Ipv4Text(ip.GatewayIpAddress),
                       Ipv4Text(ip.SubnetMask)});
}

// The position in the array is the stored origin value, for writing and parsing alike, so the
// order must not change.
const char *const kIpv6Origins[] = {"Static", "StatelessAutoConfigure", "StatefulAutoConfigure"};

Text Ipv6NodeText(const UINT8 *node, bool displayOnly) {
  IPv6_DEVICE_PATH ip;
  std::memcpy(&ip, node, sizeof(ip));
  if (displayOnly) return Call("IPv6", {Ipv6Text(ip.RemoteIpAddress)});
  // An origin beyond the named ones is written as a number, which ParseIpv6Node accepts.
  Text origin = ip.IpAddressOrigin < 3 ? Ascii(kIpv6Origins[ip.IpAddressOrigin]) : Dec(ip.IpAddressOrigin);
  return Call("IPv6", {Ipv6Text(ip.RemoteIpAddress), ProtocolText(ip.Protocol), origin,
                       Ipv6Text(ip.LocalIpAddress), Dec(ip.PrefixLength), Ipv6Text(ip.GatewayIpAddress)});
}

// The index is the stored parity value and the letter is its text, so 2 is written as "E". The
// loops that use this table and the next have fixed counts, 6 and 4, which must follow a change in
// size.
const char kParity[] = "DNEOMS";
// The index is the stored value, not the number of bits: "1.5" is 2 and "2" is 3.
const char *const kStopBits[] = {"D", "1", "1.5", "2"};

Text UartText(const UINT8 *node) {
  UART_DEVICE_PATH uart;
  std::memcpy(&uart, node, sizeof(uart));
  // Values outside the tables are written in hex so that they aren't lost.
  Text parity = uart.Parity < 6 ? Text(1, static_cast<char16_t>(kParity[uart.Parity])) : Hex(uart.Parity);
  Text stop = uart.StopBits < 4 ? Ascii(kStopBits[uart.StopBits]) : Hex(uart.StopBits);
  return Call("Uart", {Dec(uart.BaudRate), Dec(uart.DataBits), parity, stop});
}

struct UsbClassName {
  const char *Name;
  UINT8 Class;
  int SubClass;  // -1: the text carries it
};
// Class 0xFE has three entries told apart by subclass. The others accept any subclass and write it
// as an argument.
const UsbClassName kUsbClasses[] = {
    {"UsbAudio", 0x01, -1},      {"UsbCDCControl", 0x02, -1}, {"UsbHID", 0x03, -1},
    {"UsbImage", 0x06, -1},      {"UsbPrinter", 0x07, -1},    {"UsbMassStorage", 0x08, -1},
    {"UsbHub", 0x09, -1},        {"UsbCDCData", 0x0A, -1},    {"UsbSmartCard", 0x0B, -1},
    {"UsbVideo", 0x0E, -1},      {"UsbDiagnostic", 0xDC, -1}, {"UsbWireless", 0xE0, -1},
    {"UsbDeviceFirmwareUpdate", 0xFE, 1}, {"UsbIrdaBridge", 0xFE, 2}, {"UsbTestAndMeasurement", 0xFE, 3},
};

std::optional<Text> UsbClassShortcut(const UINT8 *node) {
  USB_CLASS_DEVICE_PATH usb;
  std::memcpy(&usb, node, sizeof(usb));
  for (const UsbClassName &name : kUsbClasses) {
    // The search continues after a class match with the wrong subclass, because a later entry may
    // have the same class. Class 0xFE with subclass 2 skips UsbDeviceFirmwareUpdate and matches
    // UsbIrdaBridge.
    if (usb.DeviceClass != name.Class) continue;
    if (name.SubClass < 0)
      return Call(name.Name, {Hex(usb.VendorId), Hex(usb.ProductId), Hex(usb.DeviceSubClass), Hex(usb.DeviceProtocol)});
    if (usb.DeviceSubClass == name.SubClass)
      return Call(name.Name, {Hex(usb.VendorId), Hex(usb.ProductId), Hex(usb.DeviceProtocol)});
  }
  // No short name fits, for example class 0xFE with subclass 4, and the caller writes the plain
  // UsbClass form.
  return std::nullopt;
}

Text UsbWwidText(const UINT8 *node, UINT16 length) {
  USB_WWID_DEVICE_PATH usb;
  std::memcpy(&usb, node, sizeof(usb));
  Text serial;
  // The serial number runs to a null character or to the end of the node, since a terminator isn't
  // required. A single odd byte at the end isn't read.
  for (size_t at = sizeof(usb); at + 2 <= length; at += 2) {
    char16_t c;
    std::memcpy(&c, node + at, 2);
    if (c == 0) break;
    serial.push_back(c);
  }
  // The quotation marks keep commas and slashes in the serial number from splitting the text when
  // it is parsed.
  return Call("UsbWwid", {Hex(usb.VendorId), Hex(usb.ProductId), Hex(usb.InterfaceNumber), u"\"" + serial + u"\""});
}

Text NvmeText(const UINT8 *node) {
  NVME_NAMESPACE_DEVICE_PATH nvme;
  std::memcpy(&nvme, node, sizeof(nvme));
  Text eui;
  // The 64-bit value is written from its highest byte down: 0x0011223344556677 gives
  // "00-11-22-33-44-55-66-77".
  for (int i = 7; i >= 0; --i) {
    eui += HexByte(static_cast<UINT8>(nvme.NamespaceUuid >> (8 * i)));
    if (i != 0) eui += u"-";
  }
  return Call("NVMe", {Hex(nvme.NamespaceId), eui});
}

Text AsciiPayload(const UINT8 *node, size_t from, UINT16 length) {
  Text text;
  // The text ends at a zero byte or at the node's length, whichever comes first, so strings
  // without a terminator work. When from equals length the result is empty.
  for (size_t at = from; at < length && node[at] != 0; ++at) text.push_back(node[at]);
  return text;
}

Text DnsText(const UINT8 *node, UINT16 length) {
  // The byte after the header selects the address family for the entire list, which starts at
  // offset 5.
  bool v6 = node[4] != 0;
  Text text = u"Dns(";
  // An entry takes the full size of the address union even for IPv4, so the step is the same for
  // both families.
  size_t size = sizeof(EFI_IP_ADDRESS);
  bool first = true;
  for (size_t at = 5; at + size <= length; at += size) {
    EFI_IP_ADDRESS address;
    std::memcpy(&address, node + at, size);
    if (!first) text += u",";
    text += v6 ? Ipv6Text(address.v6) : Ipv4Text(address.v4);
    first = false;
  }
  return text + u")";
}

Text HardDriveText(const UINT8 *node, bool displayOnly) {
  HARDDRIVE_DEVICE_PATH hd;
  std::memcpy(&hd, node, sizeof(hd));
  Text type, signature;
  switch (hd.SignatureType) {
    case SIGNATURE_TYPE_MBR: {
      UINT32 value;
      // An MBR signature uses the first 4 bytes of the 16-byte field, a GUID all of them.
      std::memcpy(&value, hd.Signature, 4);
      type = u"MBR";
      signature = Hex(value);
      break;
    }
    case SIGNATURE_TYPE_GUID: {
      EFI_GUID guid;
      std::memcpy(&guid, hd.Signature, sizeof(guid));
      type = u"GPT";
      signature = GuidText(guid);
      break;
    }
    // For other signature types the number of the type is shown with a fixed 0 as signature.
    default:
      type = Dec(hd.SignatureType);
      signature = u"0";
      break;
  }
  // The short form omits the start and size. ParseHardDrive takes it as three arguments and leaves
  // both at 0.
  if (displayOnly) return Call("HD", {Dec(hd.PartitionNumber), type, signature});
  return Call("HD", {Dec(hd.PartitionNumber), type, signature, Hex(hd.PartitionStart), Hex(hd.PartitionSize)});
}

Text FilePathText(const UINT8 *node, UINT16 length) {
  Text text;
  // A file path has no name or parentheses in the text form, so the characters are written as they
  // stand, up to a null or the node's end.
  for (size_t at = 4; at + 2 <= length; at += 2) {
    char16_t c;
    std::memcpy(&c, node + at, 2);
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

Text GuidNodeText(const char *name, const UINT8 *node) {
  EFI_GUID guid;
  // The GUID directly follows the header, so the node must have at least 20 bytes. KnownNodeText
  // checks this before the call.
  std::memcpy(&guid, node + 4, sizeof(guid));
  return Call(name, {GuidText(guid)});
}

Text RamDiskText(const UINT8 *node) {
  MEDIA_RAM_DISK_DEVICE_PATH ram;
  std::memcpy(&ram, node, sizeof(ram));
  // The addresses are stored as two 32-bit halves, low half first: {0x80000000, 0x1} gives
  // 0x180000000. The high half is widened before the shift, since shifting a 32-bit value by 32 is
  // undefined.
  UINT64 start = ram.StartingAddr[0] | (static_cast<UINT64>(ram.StartingAddr[1]) << 32);
  UINT64 end = ram.EndingAddr[0] | (static_cast<UINT64>(ram.EndingAddr[1]) << 32);
  return Call("RamDisk", {Hex(start), Hex(end), Dec(ram.Instance), GuidText(ram.TypeGuid)});
}

struct BbsTypeName {
  const char *Name;
  UINT16 Type;
};
// These words are the first argument of BBS and are compared there alone, so they don't clash with
// nodes named Floppy, HD, CDROM or USB.
const BbsTypeName kBbsTypes[] = {{"Floppy", BBS_TYPE_FLOPPY}, {"HD", BBS_TYPE_HARDDRIVE}, {"CDROM", BBS_TYPE_CDROM},
                                 {"PCMCIA", BBS_TYPE_PCMCIA}, {"USB", BBS_TYPE_USB},       {"Network", BBS_TYPE_EMBEDDED_NETWORK}};

Text BbsText(const UINT8 *node, UINT16 length) {
  BBS_BBS_DEVICE_PATH bbs;
  // Just the header, type and status are copied. A node of 8 bytes is accepted, and copying the
  // whole structure could read past its end.
  std::memcpy(&bbs, node, 8);
  // The number is the default and is replaced when a named type matches.
  Text type = Hex(bbs.DeviceType);
  for (const BbsTypeName &name : kBbsTypes)
    if (name.Type == bbs.DeviceType) type = Ascii(name.Name);
  return Call("BBS", {type, u"\"" + AsciiPayload(node, 8, length) + u"\"", Hex(bbs.StatusFlag)});
}

Text GenericText(const UINT8 *node, UINT16 length) {
  // The length must be at least 4, or the unsigned subtraction wraps. The paths into NodeToText
  // have checked this.
  Text data = HexBytes(node + 4, length - 4u);
  Text name;
  switch (node[0]) {
    case HARDWARE_DEVICE_PATH: name = u"HardwarePath("; break;
    case ACPI_DEVICE_PATH: name = u"AcpiPath("; break;
    case MESSAGING_DEVICE_PATH: name = u"Msg("; break;
    case MEDIA_DEVICE_PATH: name = u"MediaPath("; break;
    case BBS_DEVICE_PATH: name = u"BbsPath("; break;
    default:
      // A type without a name of its own has to be written as an argument, so Path takes type,
      // subtype and optional data.
      if (data.empty()) return Call("Path", {Dec(node[0]), Dec(node[1])});
      return Call("Path", {Dec(node[0]), Dec(node[1]), data});
  }
  // The type is implied by the name. A hardware node of subtype 9 with payload AB CD gives
  // "HardwarePath(9,ABCD)", which ParseGeneric turns back into the same bytes.
  return name + Dec(node[1]) + (data.empty() ? u"" : u"," + data) + u")";
}

// The text of a node whose length is already known to cover its record.
std::optional<Text> KnownNodeText(const UINT8 *node, UINT16 length, bool displayOnly, bool shortcuts) {
  UINT8 type = node[0], subType = node[1];
  // The table is searched first, and a type and subtype found in it don't reach the switch below.
  for (const IntegerNode &spec : kIntegerNodes) {
    if (spec.Type != type || spec.SubType != subType) continue;
    // Reading the fields of a shorter node would run past its end. The empty result makes
    // NodeToText fall back to hex, so the bytes are still shown.
    if (length < spec.Length) return std::nullopt;
    if (shortcuts && type == MESSAGING_DEVICE_PATH && subType == MSG_USB_CLASS_DP) {
      // A USB class without a short name continues to the plain form below.
      if (auto text = UsbClassShortcut(node)) return text;
    }
    return IntegerNodeText(spec, node, displayOnly);
  }
  // The functions called below copy fixed records and don't check the length, so this test has to
  // come before them. A node that fails it leaves the switch and ends in the generic form.
  auto needs = [&](size_t size) { return length >= size; };
  switch (type) {
    case HARDWARE_DEVICE_PATH:
      if (subType == HW_VENDOR_DP && needs(sizeof(VENDOR_DEVICE_PATH))) return VendorText("VenHw", node, length);
      break;
    case ACPI_DEVICE_PATH:
      if (subType == ACPI_DP && needs(sizeof(ACPI_HID_DEVICE_PATH))) return AcpiText(node);
      if (subType == ACPI_EXTENDED_DP && needs(sizeof(ACPI_EXTENDED_HID_DEVICE_PATH))) return AcpiExText(node, length);
      if (subType == ACPI_ADR_DP && needs(sizeof(ACPI_ADR_DEVICE_PATH))) return AcpiAdrText(node, length);
      break;
    case MESSAGING_DEVICE_PATH:
      switch (subType) {
        case MSG_ATAPI_DP: if (needs(sizeof(ATAPI_DEVICE_PATH))) return AtaText(node, displayOnly); break;
        case MSG_FIBRECHANNELEX_DP: if (needs(sizeof(FIBRECHANNELEX_DEVICE_PATH))) return FibreExText(node); break;
        case MSG_INFINIBAND_DP: if (needs(sizeof(INFINIBAND_DEVICE_PATH))) return InfinibandText(node); break;
        case MSG_VENDOR_DP: if (needs(sizeof(VENDOR_DEVICE_PATH))) return MessagingVendorText(node, length, shortcuts); break;
        case MSG_MAC_ADDR_DP: if (needs(sizeof(MAC_ADDR_DEVICE_PATH))) return MacText(node); break;
        // Older IPv4 nodes end before the gateway and mask.
        case MSG_IPv4_DP: if (needs(19)) return Ipv4NodeText(node, length, displayOnly); break;
        case MSG_IPv6_DP: if (needs(sizeof(IPv6_DEVICE_PATH))) return Ipv6NodeText(node, displayOnly); break;
        case MSG_UART_DP: if (needs(sizeof(UART_DEVICE_PATH))) return UartText(node); break;
        case MSG_USB_WWID_DP: if (needs(sizeof(USB_WWID_DEVICE_PATH))) return UsbWwidText(node, length); break;
        case MSG_NVME_NAMESPACE_DP: if (needs(sizeof(NVME_NAMESPACE_DEVICE_PATH))) return NvmeText(node); break;
        // No minimum size is needed, because an empty payload gives an empty text.
        case MSG_URI_DP: return Call("Uri", {AsciiPayload(node, 4, length)});
        case MSG_BLUETOOTH_DP:
          if (needs(sizeof(BLUETOOTH_DEVICE_PATH))) return Call("Bluetooth", {HexBytes(node + 4, 6)});
          break;
        case MSG_BLUETOOTH_LE_DP:
          // The address fills bytes 4 to 9, which puts its type at offset 10.
          if (needs(sizeof(BLUETOOTH_LE_DEVICE_PATH))) return Call("BluetoothLE", {HexBytes(node + 4, 6), Hex(node[10])});
          break;
        case MSG_WIFI_DP:
          // The name field has a fixed size and is padded with zeros. Passing the record size
          // keeps the read inside it even when the node is longer.
          if (needs(sizeof(WIFI_DEVICE_PATH))) return Call("Wi-Fi", {AsciiPayload(node, 4, sizeof(WIFI_DEVICE_PATH))});
          break;
        case MSG_DNS_DP: if (needs(sizeof(DNS_DEVICE_PATH))) return DnsText(node, length); break;
        default: break;
      }
      break;
    case MEDIA_DEVICE_PATH:
      switch (subType) {
        case MEDIA_HARDDRIVE_DP: if (needs(sizeof(HARDDRIVE_DEVICE_PATH))) return HardDriveText(node, displayOnly); break;
        case MEDIA_VENDOR_DP: if (needs(sizeof(VENDOR_DEVICE_PATH))) return VendorText("VenMedia", node, length); break;
        case MEDIA_FILEPATH_DP: return FilePathText(node, length);
        case MEDIA_PROTOCOL_DP: if (needs(sizeof(MEDIA_PROTOCOL_DEVICE_PATH))) return GuidNodeText("Media", node); break;
        case MEDIA_PIWG_FW_FILE_DP: if (needs(20)) return GuidNodeText("FvFile", node); break;
        case MEDIA_PIWG_FW_VOL_DP: if (needs(20)) return GuidNodeText("Fv", node); break;
        case MEDIA_RAM_DISK_DP: if (needs(sizeof(MEDIA_RAM_DISK_DEVICE_PATH))) return RamDiskText(node); break;
        default: break;
      }
      break;
    case BBS_DEVICE_PATH:
      // The string starts at offset 8 and may be absent, so 8 bytes are enough.
      if (subType == BBS_BBS_DP && needs(8)) return BbsText(node, length);
      break;
    default: break;
  }
  return std::nullopt;
}

// --- Parsers for the nodes with their own spelling ----------------------------------------

template <typename Node>
void Emit(PathBytes *out, UINT8 type, UINT8 subType, const Node &node) {
  // AppendRecord skips the first four bytes and writes a fresh header, so parsers can leave the
  // header of a zeroed record unset. The record's layout must match the node's bytes.
  AppendRecord(*out, type, subType, node);
}

template <typename T>
bool Get(const Args &args, size_t i, T *out) {
  // An argument past the end of the list is read as blank and so gives 0. Parsers for which that
  // would be wrong check the argument count first.
  auto value = Number(i < args.size() ? std::u16string_view(args[i]) : u"");
  if (!value) return false;
  // The range test is compiled for narrow types alone, because shifting by 64 bits is undefined.
  // For a UINT8, 256 fails and 255 passes. On failure the target isn't written.
  if constexpr (sizeof(T) < 8) {
    if (*value >> (8 * sizeof(T)) != 0) return false;
  }
  *out = static_cast<T>(*value);
  return true;
}

bool ParseAcpiShortcut(UINT32 pnp, const Args &args, PathBytes *out) {
  // The UID may be left out, so "PciRoot()" means UID 0.
  if (args.size() > 1) return false;
  ACPI_HID_DEVICE_PATH acpi{};
  // Joins the product number with the "PNP" code, so 0x0A03 becomes 0x0A0341D0, the value EisaText
  // takes apart.
  acpi.HID = EISA_PNP_ID(pnp);
  if (!Get(args, 0, &acpi.UID)) return false;
  Emit(out, ACPI_DEVICE_PATH, ACPI_DP, acpi);
  return true;
}

bool ParseAcpi(const Args &args, PathBytes *out) {
  if (args.size() != 2) return false;
  ACPI_HID_DEVICE_PATH acpi{};
  // The id may be written as "PNP0A03" or as a number. ParseEisa handles both.
  auto hid = ParseEisa(args[0]);
  if (!hid || !Get(args, 1, &acpi.UID)) return false;
  acpi.HID = *hid;
  Emit(out, ACPI_DEVICE_PATH, ACPI_DP, acpi);
  return true;
}

bool EmitAcpiEx(UINT32 hid, UINT32 cid, UINT32 uid, std::u16string_view hidStr, std::u16string_view uidStr,
                std::u16string_view cidStr, PathBytes *out) {
  // The fixed part is HID, UID and CID in that order, which differs from the order in the text.
  std::vector<UINT8> payload(12);
  std::memcpy(&payload[0], &hid, 4);
  std::memcpy(&payload[4], &uid, 4);
  std::memcpy(&payload[8], &cid, 4);
  for (std::u16string_view s : {hidStr, uidStr, cidStr}) {
    for (char16_t c : s) {
      // The strings are stored as one-byte characters ending in zero, so a null would end one
      // early and a character above 0x7F has no ASCII form.
      if (c == 0 || c > 0x7F) return false;
      payload.push_back(static_cast<UINT8>(c));
    }
    // An empty string still takes its zero byte. AcpiExText expects three terminators, so with
    // three empty strings the payload is 12 + 3 = 15 bytes.
    payload.push_back(0);
  }
  AppendNode(*out, ACPI_DEVICE_PATH, ACPI_EXTENDED_DP, payload.data(), payload.size());
  return true;
}

bool ParseAcpiEx(const Args &args, PathBytes *out) {
  if (args.size() != 6) return false;
  auto hid = ParseEisa(args[0]);
  auto cid = ParseEisa(args[1]);
  UINT32 uid;
  if (!hid || !cid || !Get(args, 2, &uid)) return false;
  // The text has the CID string fourth from the left after the ids and UID string last, so
  // arguments 5 and 4 are swapped into node order.
  return EmitAcpiEx(*hid, *cid, uid, Trim(args[3]), Trim(args[5]), Trim(args[4]), out);
}

bool ParseAcpiExp(const Args &args, PathBytes *out) {
  if (args.size() != 3) return false;
  auto hid = ParseEisa(args[0]);
  auto cid = ParseEisa(args[1]);
  if (!hid || !cid) return false;
  // The numeric UID is 0 and the other two strings are empty, the combination for which AcpiExText
  // writes AcpiExp again.
  return EmitAcpiEx(*hid, *cid, 0, u"", Trim(args[2]), u"", out);
}

bool ParseAcpiAdr(const Args &args, PathBytes *out) {
  // Without an argument the node would have no value, and the writer needs at least one.
  if (args.empty()) return false;
  std::vector<UINT8> payload;
  for (size_t i = 0; i < args.size(); ++i) {
    UINT32 adr;
    if (!Get(args, i, &adr)) return false;
    payload.insert(payload.end(), reinterpret_cast<UINT8 *>(&adr), reinterpret_cast<UINT8 *>(&adr) + 4);
  }
  AppendNode(*out, ACPI_DEVICE_PATH, ACPI_ADR_DP, payload.data(), payload.size());
  return true;
}

bool ParseAta(const Args &args, PathBytes *out) {
  ATAPI_DEVICE_PATH ata{};
  // One argument is the display form and sets just Lun. Two arguments match neither form and are
  // refused.
  if (args.size() == 1) {
    if (!Get(args, 0, &ata.Lun)) return false;
  } else if (args.size() == 3) {
    std::u16string_view channel = Trim(args[0]), drive = Trim(args[1]);
    // A word is tried first and then a number, so "Secondary" and "1" have the same effect.
    if (EqualsAscii(channel, "Primary")) ata.PrimarySecondary = 0;
    else if (EqualsAscii(channel, "Secondary")) ata.PrimarySecondary = 1;
    else if (!Get(args, 0, &ata.PrimarySecondary)) return false;
    if (EqualsAscii(drive, "Master")) ata.SlaveMaster = 0;
    else if (EqualsAscii(drive, "Slave")) ata.SlaveMaster = 1;
    else if (!Get(args, 1, &ata.SlaveMaster)) return false;
    if (!Get(args, 2, &ata.Lun)) return false;
  } else {
    return false;
  }
  Emit(out, MESSAGING_DEVICE_PATH, MSG_ATAPI_DP, ata);
  return true;
}

bool ParseFibreEx(const Args &args, PathBytes *out) {
  if (args.size() != 2) return false;
  FIBRECHANNELEX_DEVICE_PATH fibre{};
  auto wwn = Bytes(args[0]), lun = Bytes(args[1]);
  // Exactly 16 hex digits are needed for each field. Shorter text isn't padded, because it would
  // be unclear at which end.
  if (!wwn || !lun || wwn->size() != 8 || lun->size() != 8) return false;
  std::memcpy(fibre.WWN, wwn->data(), 8);
  std::memcpy(fibre.Lun, lun->data(), 8);
  Emit(out, MESSAGING_DEVICE_PATH, MSG_FIBRECHANNELEX_DP, fibre);
  return true;
}

bool ParseInfiniband(const Args &args, PathBytes *out) {
  if (args.size() != 5) return false;
  INFINIBAND_DEVICE_PATH ib{};
  auto gid = ParseGuid(args[1]);
  // The GID is the second argument and is parsed as a GUID, while the other four are plain numbers
  // checked against the width of their fields.
  if (!gid || !Get(args, 0, &ib.ResourceFlags) || !Get(args, 2, &ib.ServiceId) || !Get(args, 3, &ib.TargetPortId) ||
      !Get(args, 4, &ib.DeviceId))
    return false;
  std::memcpy(ib.PortGid, &*gid, 16);
  Emit(out, MESSAGING_DEVICE_PATH, MSG_INFINIBAND_DP, ib);
  return true;
}

bool ParseTerminal(const EFI_GUID &guid, const Args &args, PathBytes *out) {
  // The name already fixes the GUID, so an argument with content is an error.
  if (args.size() > 1 || (args.size() == 1 && !Trim(args[0]).empty())) return false;
  VENDOR_DEVICE_PATH vendor{};
  vendor.Guid = guid;
  Emit(out, MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, vendor);
  return true;
}

bool ParseFlowControl(const Args &args, PathBytes *out) {
  if (args.size() != 1) return false;
  UART_FLOW_CONTROL_DEVICE_PATH flow{};
  flow.Guid = DEVICE_PATH_MESSAGING_UART_FLOW_CONTROL;
  std::u16string_view word = Trim(args[0]);
  // Just the three words are accepted. Another map value has to be given as hex data in VenMsg,
  // which is how MessagingVendorText writes it.
  if (EqualsAscii(word, "Hardware")) flow.FlowControlMap = UART_FLOW_CONTROL_HARDWARE;
  else if (EqualsAscii(word, "XonXoff")) flow.FlowControlMap = UART_FLOW_CONTROL_XON_XOFF;
  else if (EqualsAscii(word, "None")) flow.FlowControlMap = 0;
  else return false;
  Emit(out, MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, flow);
  return true;
}

bool ParseMac(const Args &args, PathBytes *out) {
  if (args.empty() || args.size() > 2) return false;
  MAC_ADDR_DEVICE_PATH mac{};
  auto bytes = Bytes(args[0]);
  // The size is checked against the 32-byte address field before the copy. A missing interface
  // type becomes 0.
  if (!bytes || bytes->size() > 32 || !Get(args, 1, &mac.IfType)) return false;
  // A shorter address leaves the rest of the field zero. The copy is skipped for no bytes, since
  // the vector's data pointer may then be null.
  if (!bytes->empty()) std::memcpy(mac.MacAddress.Addr, bytes->data(), bytes->size());
  Emit(out, MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, mac);
  return true;
}

bool ParseProtocol(std::u16string_view text, UINT16 *protocol) {
  text = Trim(text);
  if (EqualsAscii(text, "TCP")) *protocol = 6;
  else if (EqualsAscii(text, "UDP")) *protocol = 17;
  else {
    // Numbers are accepted next to the two words, so "6" and "TCP" store the same value.
    auto value = Number(text);
    if (!value || *value > 0xFFFF) return false;
    *protocol = static_cast<UINT16>(*value);
  }
  return true;
}

bool ParseIpv4Node(const Args &args, PathBytes *out) {
  if (args.empty() || args.size() > 6) return false;
  IPv4_DEVICE_PATH ip{};
  auto arg = [&](size_t i) { return i < args.size() ? std::u16string_view(args[i]) : std::u16string_view(); };
  auto remote = ParseIpv4(arg(0), &ip.RemotePort);
  auto local = ParseIpv4(arg(3), &ip.LocalPort);
  // The gateway and mask have no port in the node, so a null pointer makes the parser refuse one.
  auto gateway = ParseIpv4(arg(4), nullptr);
  auto mask = ParseIpv4(arg(5), nullptr);
  if (!remote || !local || !gateway || !mask) return false;
  if (!arg(1).empty() && !ParseProtocol(arg(1), &ip.Protocol)) return false;
  std::u16string_view kind = Trim(arg(2));
  // The flag starts out false, so a blank argument and "DHCP" both leave it unset. Another word is
  // an error.
  if (EqualsAscii(kind, "Static")) ip.StaticIpAddress = TRUE;
  else if (!kind.empty() && !EqualsAscii(kind, "DHCP")) return false;
  ip.RemoteIpAddress = *remote;
  ip.LocalIpAddress = *local;
  ip.GatewayIpAddress = *gateway;
  ip.SubnetMask = *mask;
  Emit(out, MESSAGING_DEVICE_PATH, MSG_IPv4_DP, ip);
  return true;
}

bool ParseIpv6Node(const Args &args, PathBytes *out) {
  if (args.empty() || args.size() > 6) return false;
  IPv6_DEVICE_PATH ip{};
  auto arg = [&](size_t i) { return i < args.size() ? std::u16string_view(args[i]) : std::u16string_view(); };
  auto remote = ParseIpv6(arg(0));
  auto local = ParseIpv6(arg(3));
  // The gateway is argument 5, because the prefix length comes before it as argument 4.
  auto gateway = ParseIpv6(arg(5));
  if (!remote || !local || !gateway) return false;
  if (!arg(1).empty() && !ParseProtocol(arg(1), &ip.Protocol)) return false;
  std::u16string_view origin = Trim(arg(2));
  // A blank origin counts as recognized and keeps the value 0, which is written as "Static".
  bool named = origin.empty();
  for (UINT8 i = 0; i < 3; ++i)
    if (EqualsAscii(origin, kIpv6Origins[i])) {
      ip.IpAddressOrigin = i;
      named = true;
    }
  // Text that matches no origin word has to be a number that fits the field.
  if (!named && !Get(args, 2, &ip.IpAddressOrigin)) return false;
  if (!Get(args, 4, &ip.PrefixLength)) return false;
  ip.RemoteIpAddress = *remote;
  ip.LocalIpAddress = *local;
  ip.GatewayIpAddress = *gateway;
  Emit(out, MESSAGING_DEVICE_PATH, MSG_IPv6_DP, ip);
  return true;
}

bool ParseUart(const Args &args, PathBytes *out) {
  // All four arguments are required, unlike in the table-driven nodes. A blank one still counts
  // and is read as 0.
  if (args.size() != 4) return false;
  UART_DEVICE_PATH uart{};
  // The word is stored as 0. The writer doesn't turn it back and prints "0".
  if (EqualsAscii(Trim(args[0]), "DEFAULT")) uart.BaudRate = 0;
  else if (!Get(args, 0, &uart.BaudRate)) return false;
  if (EqualsAscii(Trim(args[1]), "DEFAULT")) uart.DataBits = 0;
  else if (!Get(args, 1, &uart.DataBits)) return false;
  std::u16string_view parity = Trim(args[2]), stop = Trim(args[3]);
  bool found = false;
  for (UINT8 i = 0; i < 6; ++i)
    if (parity.size() == 1 && (parity[0] == kParity[i] || parity[0] == kParity[i] + 0x20)) {
      uart.Parity = i;
      found = true;
    }
  // Text that isn't one of the letters is taken as the stored number itself.
  if (!found && !Get(args, 2, &uart.Parity)) return false;
  found = false;
  // The words are tried before numbers, and this matters: "2" matches the last entry and stores 3,
  // while "0x2" matches none and stores 2, the value for 1.5 bits.
  for (UINT8 i = 0; i < 4; ++i)
    if (EqualsAscii(stop, kStopBits[i])) {
      uart.StopBits = i;
      found = true;
    }
  if (!found && !Get(args, 3, &uart.StopBits)) return false;
  Emit(out, MESSAGING_DEVICE_PATH, MSG_UART_DP, uart);
  return true;
}

bool ParseUsbClassShortcut(const UsbClassName &name, const Args &args, PathBytes *out) {
  USB_CLASS_DEVICE_PATH usb{};
  usb.DeviceClass = name.Class;
  // When the name implies the subclass, the text has one argument fewer, so the protocol moves
  // from the fourth place to the third.
  if (name.SubClass < 0) {
    if (args.size() != 4 || !Get(args, 0, &usb.VendorId) || !Get(args, 1, &usb.ProductId) ||
        !Get(args, 2, &usb.DeviceSubClass) || !Get(args, 3, &usb.DeviceProtocol))
      return false;
  } else {
    usb.DeviceSubClass = static_cast<UINT8>(name.SubClass);
    if (args.size() != 3 || !Get(args, 0, &usb.VendorId) || !Get(args, 1, &usb.ProductId) ||
        !Get(args, 2, &usb.DeviceProtocol))
      return false;
  }
  Emit(out, MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP, usb);
  return true;
}

bool ParseUsbWwid(const Args &args, PathBytes *out) {
  if (args.size() != 4) return false;
  USB_WWID_DEVICE_PATH usb{};
  if (!Get(args, 0, &usb.VendorId) || !Get(args, 1, &usb.ProductId) || !Get(args, 2, &usb.InterfaceNumber))
    return false;
  // The payload begins with the fixed record without its header, because the serial number follows
  // with no fixed size.
  std::vector<UINT8> payload(reinterpret_cast<UINT8 *>(&usb) + 4, reinterpret_cast<UINT8 *>(&usb) + sizeof(usb));
  // Characters are stored low byte first and without a terminator. The node's length marks the
  // end, which is how UsbWwidText can find it.
  for (char16_t c : Unquote(args[3])) {
    payload.push_back(static_cast<UINT8>(c & 0xFF));
    payload.push_back(static_cast<UINT8>(c >> 8));
  }
  AppendNode(*out, MESSAGING_DEVICE_PATH, MSG_USB_WWID_DP, payload.data(), payload.size());
  return true;
}

bool ParseNvme(const Args &args, PathBytes *out) {
  if (args.size() != 2) return false;
  NVME_NAMESPACE_DEVICE_PATH nvme{};
  if (!Get(args, 0, &nvme.NamespaceId)) return false;
  // Dashes are removed wherever they stand, so the text may come with or without them as long as
  // 16 digits remain.
  Text eui;
  for (char16_t c : Trim(args[1]))
    if (c != u'-') eui.push_back(c);
  auto bytes = Bytes(eui);
  if (!bytes || bytes->size() != 8) return false;
  // The first byte in the text ends up highest, since later ones shift it left. This mirrors the
  // loop in NvmeText.
  for (int i = 0; i < 8; ++i) nvme.NamespaceUuid = (nvme.NamespaceUuid << 8) | (*bytes)[i];
  Emit(out, MESSAGING_DEVICE_PATH, MSG_NVME_NAMESPACE_DP, nvme);
  return true;
}

bool EmitAscii(UINT8 type, UINT8 subType, std::u16string_view text, size_t fixedSize, PathBytes *out) {
  std::vector<UINT8> payload;
  for (char16_t c : text) {
    // The payload has one byte per character, so nothing beyond ASCII can be stored. A null would
    // cut the text short when it is read.
    if (c == 0 || c > 0x7F) return false;
    payload.push_back(static_cast<UINT8>(c));
  }
  // A fixed size of 0 means that the payload is as long as the text, without a terminator.
  // Otherwise the text is padded with zeros, and longer text is refused.
  if (fixedSize != 0) {
    if (payload.size() > fixedSize) return false;
    payload.resize(fixedSize, 0);
  }
  AppendNode(*out, type, subType, payload.data(), payload.size());
  return true;
}

bool ParseBluetooth(const Args &args, PathBytes *out, bool le) {
  // The LE form has a second argument for the address type, and the plain form must not have one.
  if (args.size() != (le ? 2u : 1u)) return false;
  auto bytes = Bytes(args[0]);
  if (!bytes || bytes->size() != 6) return false;
  std::vector<UINT8> payload = *bytes;
  if (le) {
    UINT8 type;
    // The type is one byte after the six address bytes, which is where the writer looks for it.
    if (!Get(args, 1, &type)) return false;
    payload.push_back(type);
  }
  AppendNode(*out, MESSAGING_DEVICE_PATH, le ? MSG_BLUETOOTH_LE_DP : MSG_BLUETOOTH_DP, payload.data(), payload.size());
  return true;
}

bool ParseDns(const Args &args, PathBytes *out) {
  if (args.empty()) return false;
  // The first address decides the family for the whole list, as the node has a single flag. A
  // later address of the other family fails in its parser.
  bool v6 = Trim(args[0]).find(u':') != std::u16string_view::npos;
  std::vector<UINT8> payload{static_cast<UINT8>(v6 ? 1 : 0)};
  for (const Text &arg : args) {
    // The full union is copied out below even when an IPv4 address fills just part of it, so it
    // starts as zeros.
    EFI_IP_ADDRESS address{};
    if (v6) {
      auto ip = ParseIpv6(arg);
      if (!ip) return false;
      address.v6 = *ip;
    } else {
      auto ip = ParseIpv4(arg, nullptr);
      if (!ip) return false;
      address.v4 = *ip;
    }
    payload.insert(payload.end(), reinterpret_cast<UINT8 *>(&address),
                   reinterpret_cast<UINT8 *>(&address) + sizeof(address));
  }
  AppendNode(*out, MESSAGING_DEVICE_PATH, MSG_DNS_DP, payload.data(), payload.size());
  return true;
}

bool ParseHardDrive(const Args &args, PathBytes *out) {
  // Three arguments leave the start and size at 0. Four are refused because a start without a size
  // isn't meaningful.
  if (args.size() != 3 && args.size() != 5) return false;
  HARDDRIVE_DEVICE_PATH hd{};
  if (!Get(args, 0, &hd.PartitionNumber)) return false;
  std::u16string_view type = Trim(args[1]);
  if (EqualsAscii(type, "MBR")) {
    UINT32 signature;
    if (!Get(args, 2, &signature)) return false;
    std::memcpy(hd.Signature, &signature, 4);
    // The text doesn't name the partition table format, so it is derived from the word for the
    // signature type.
    hd.MBRType = MBR_TYPE_PCAT;
    hd.SignatureType = SIGNATURE_TYPE_MBR;
  } else if (EqualsAscii(type, "GPT")) {
    auto guid = ParseGuid(args[2]);
    if (!guid) return false;
    // Here the signature fills the whole 16-byte field. The MBR branch fills 4 bytes and leaves
    // the rest zero.
    std::memcpy(hd.Signature, &*guid, 16);
    hd.MBRType = MBR_TYPE_EFI_PARTITION_TABLE_HEADER;
    hd.SignatureType = SIGNATURE_TYPE_GUID;
  } else {
    // With a number as type, the signature is read as a number of up to 64 bits and stored in the
    // first 8 bytes. MBRType stays 0.
    if (!Get(args, 1, &hd.SignatureType)) return false;
    UINT64 signature;
    if (!Get(args, 2, &signature)) return false;
    std::memcpy(hd.Signature, &signature, 8);
  }
  if (args.size() == 5 && (!Get(args, 3, &hd.PartitionStart) || !Get(args, 4, &hd.PartitionSize))) return false;
  Emit(out, MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, hd);
  return true;
}

bool ParseGuidNode(UINT8 type, UINT8 subType, const Args &args, PathBytes *out) {
  if (args.size() != 1) return false;
  auto guid = ParseGuid(args[0]);
  if (!guid) return false;
  // The GUID is the entire payload, so it can be passed on directly and the node gets length 20.
  AppendNode(*out, type, subType, &*guid, sizeof(EFI_GUID));
  return true;
}

bool ParseRamDisk(const Args &args, PathBytes *out) {
  if (args.size() != 4) return false;
  MEDIA_RAM_DISK_DEVICE_PATH ram{};
  UINT64 start, end;
  auto guid = ParseGuid(args[3]);
  if (!guid || !Get(args, 0, &start) || !Get(args, 1, &end) || !Get(args, 2, &ram.Instance)) return false;
  // The cast keeps the low 32 bits and the shift yields the high ones, so 0x180000000 becomes
  // {0x80000000, 0x1}.
  ram.StartingAddr[0] = static_cast<UINT32>(start);
  ram.StartingAddr[1] = static_cast<UINT32>(start >> 32);
  ram.EndingAddr[0] = static_cast<UINT32>(end);
  ram.EndingAddr[1] = static_cast<UINT32>(end >> 32);
  ram.TypeGuid = *guid;
  Emit(out, MEDIA_DEVICE_PATH, MEDIA_RAM_DISK_DP, ram);
  return true;
}

bool ParseBbs(const Args &args, PathBytes *out) {
  if (args.size() != 3) return false;
  UINT16 type = 0;
  bool named = false;
  for (const BbsTypeName &name : kBbsTypes)
    if (EqualsAscii(Trim(args[0]), name.Name)) {
      type = name.Type;
      named = true;
    }
  // A type without a name may be given as a number that fits 16 bits.
  if (!named && !Get(args, 0, &type)) return false;
  UINT16 status;
  if (!Get(args, 2, &status)) return false;
  // The node has the status before the string, while the text has it last, so the string is added
  // after both numbers.
  std::vector<UINT8> payload(4);
  std::memcpy(&payload[0], &type, 2);
  std::memcpy(&payload[2], &status, 2);
  for (char16_t c : Unquote(args[1])) {
    if (c == 0 || c > 0x7F) return false;
    payload.push_back(static_cast<UINT8>(c));
  }
  // The terminator is stored even for an empty string, which makes the shortest node 9 bytes long.
  payload.push_back(0);
  AppendNode(*out, BBS_DEVICE_PATH, BBS_BBS_DP, payload.data(), payload.size());
  return true;
}

bool ParseGeneric(int type, const Args &args, PathBytes *out) {
  size_t at = 0;
  UINT8 nodeType = 0, subType = 0;
  // A negative type stands for the Path form, whose first argument is the node type. From there
  // on, at points to the subtype in both forms.
  if (type < 0) {
    if (args.size() < 2 || !Get(args, 0, &nodeType)) return false;
    at = 1;
  } else {
    nodeType = static_cast<UINT8>(type);
  }
  // After the subtype there may be one more argument, the data in hex. "Msg(10,AABB)" gives a
  // messaging node of subtype 10 and length 6.
  if (args.size() < at + 1 || args.size() > at + 2 || !Get(args, at, &subType)) return false;
  std::vector<UINT8> data;
  if (args.size() == at + 2) {
    auto bytes = Bytes(args[at + 1]);
    if (!bytes) return false;
    data = *bytes;
  }
  // The length field has 16 bits and includes the header, so larger data can't be described.
  if (data.size() + 4 > 0xFFFF) return false;
  AppendNode(*out, nodeType, subType, data.data(), data.size());
  return true;
}

bool ParseFilePath(std::u16string_view text, PathBytes *out) {
  std::vector<UINT8> payload;
  for (char16_t c : text) {
    // Characters are stored as 16-bit units, low byte first, without changes to separators or
    // case. "ab" takes 4 bytes, and the terminator and header bring the node to 10.
    payload.push_back(static_cast<UINT8>(c & 0xFF));
    payload.push_back(static_cast<UINT8>(c >> 8));
  }
  payload.push_back(0);
  payload.push_back(0);
  // Checked before appending, since AppendNode would store just the low 16 bits of a larger
  // length.
  if (payload.size() + 4 > 0xFFFF) return false;
  AppendNode(*out, MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, payload.data(), payload.size());
  return true;
}

// A node named Name with the given arguments; nullopt when no node has the name.
std::optional<bool> ParseNamed(std::u16string_view name, const Args &args, PathBytes *out) {
  // The outcome has three cases: a value of true or false means that the name is known and its
  // arguments were good or bad, while nullopt lets the caller treat the text as a file path. A
  // known name with bad arguments therefore doesn't become a file name.
  for (const IntegerNode &spec : kIntegerNodes)
    if (EqualsAscii(name, spec.Name)) return IntegerNodeParse(spec, args, out);
  for (const UsbClassName &usb : kUsbClasses)
    if (EqualsAscii(name, usb.Name)) return ParseUsbClassShortcut(usb, args, out);
  for (const NamedVendor &terminal : kTerminals)
    if (EqualsAscii(name, terminal.Name)) return ParseTerminal(*terminal.Guid, args, out);
  struct Shortcut {
    const char *Name;
    UINT32 Pnp;
  };
  // This list has to stay in step with the switch in AcpiText, which writes these names.
  static const Shortcut kAcpiShortcuts[] = {{"PciRoot", 0x0A03}, {"PcieRoot", 0x0A08}, {"Floppy", 0x0604},
                                            {"Keyboard", 0x0301}, {"Serial", 0x0501},  {"ParallelPort", 0x0401}};
  for (const Shortcut &shortcut : kAcpiShortcuts)
    if (EqualsAscii(name, shortcut.Name)) return ParseAcpiShortcut(shortcut.Pnp, args, out);
  // Whole names are compared, so "Acpi" doesn't match "AcpiEx" and the order of these tests
  // doesn't matter.
  if (EqualsAscii(name, "Acpi")) return ParseAcpi(args, out);
  if (EqualsAscii(name, "AcpiEx")) return ParseAcpiEx(args, out);
  if (EqualsAscii(name, "AcpiExp")) return ParseAcpiExp(args, out);
  if (EqualsAscii(name, "AcpiAdr")) return ParseAcpiAdr(args, out);
  if (EqualsAscii(name, "VenHw")) return VendorParse(HARDWARE_DEVICE_PATH, HW_VENDOR_DP, args, out);
  if (EqualsAscii(name, "VenMsg")) return VendorParse(MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, args, out);
  if (EqualsAscii(name, "VenMedia")) return VendorParse(MEDIA_DEVICE_PATH, MEDIA_VENDOR_DP, args, out);
  if (EqualsAscii(name, "UartFlowCtrl")) return ParseFlowControl(args, out);
  if (EqualsAscii(name, "Ata")) return ParseAta(args, out);
  if (EqualsAscii(name, "FibreEx")) return ParseFibreEx(args, out);
  if (EqualsAscii(name, "Infiniband")) return ParseInfiniband(args, out);
  if (EqualsAscii(name, "MAC")) return ParseMac(args, out);
  if (EqualsAscii(name, "IPv4")) return ParseIpv4Node(args, out);
  if (EqualsAscii(name, "IPv6")) return ParseIpv6Node(args, out);
  if (EqualsAscii(name, "Uart")) return ParseUart(args, out);
  if (EqualsAscii(name, "UsbWwid")) return ParseUsbWwid(args, out);
  if (EqualsAscii(name, "NVMe")) return ParseNvme(args, out);
  // The address takes a single argument or none and is stored at its own length, hence the fixed
  // size of 0.
  if (EqualsAscii(name, "Uri"))
    return args.size() <= 1 && EmitAscii(MESSAGING_DEVICE_PATH, MSG_URI_DP, args.empty() ? u"" : Trim(args[0]), 0, out);
  if (EqualsAscii(name, "Bluetooth")) return ParseBluetooth(args, out, false);
  if (EqualsAscii(name, "BluetoothLE")) return ParseBluetooth(args, out, true);
  // The name is padded to 32 bytes, so the node has the same size for short names and for an empty
  // one.
  if (EqualsAscii(name, "Wi-Fi"))
    return args.size() <= 1 &&
           EmitAscii(MESSAGING_DEVICE_PATH, MSG_WIFI_DP, args.empty() ? u"" : Trim(args[0]), 32, out);
  if (EqualsAscii(name, "Dns")) return ParseDns(args, out);
  if (EqualsAscii(name, "HD")) return ParseHardDrive(args, out);
  if (EqualsAscii(name, "Media")) return ParseGuidNode(MEDIA_DEVICE_PATH, MEDIA_PROTOCOL_DP, args, out);
  if (EqualsAscii(name, "FvFile")) return ParseGuidNode(MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP, args, out);
  if (EqualsAscii(name, "Fv")) return ParseGuidNode(MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_VOL_DP, args, out);
  if (EqualsAscii(name, "RamDisk")) return ParseRamDisk(args, out);
  if (EqualsAscii(name, "BBS")) return ParseBbs(args, out);
  // The -1 tells ParseGeneric to take the node type from the first argument. The names below
  // supply it themselves.
  if (EqualsAscii(name, "Path")) return ParseGeneric(-1, args, out);
  if (EqualsAscii(name, "HardwarePath")) return ParseGeneric(HARDWARE_DEVICE_PATH, args, out);
  if (EqualsAscii(name, "AcpiPath")) return ParseGeneric(ACPI_DEVICE_PATH, args, out);
  if (EqualsAscii(name, "Msg")) return ParseGeneric(MESSAGING_DEVICE_PATH, args, out);
  if (EqualsAscii(name, "MediaPath")) return ParseGeneric(MEDIA_DEVICE_PATH, args, out);
  if (EqualsAscii(name, "BbsPath")) return ParseGeneric(BBS_DEVICE_PATH, args, out);
  return std::nullopt;
}

// Splits "Name(a,b)" into its name and arguments; false when the text has no
// such shape (then it is a file path).
bool SplitCall(std::u16string_view text, std::u16string_view *name, Args *args) {
  size_t open = text.find(u'(');
  // Text without an opening parenthesis, with one at the very start, or without a closing one at
  // the very end isn't a call.
  if (open == 0 || open == std::u16string_view::npos || text.back() != u')') return false;
  // Names are limited to letters, digits and the dash, which "Wi-Fi" needs. A file such as
  // "\dir\a(1)" has a backslash before the parenthesis and so stays a file path.
  for (char16_t c : text.substr(0, open))
    if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-'))
      return false;
  *name = text.substr(0, open);
  std::u16string_view inner = text.substr(open + 1, text.size() - open - 2);
  args->clear();
  // Blank parentheses give no arguments at all, not one empty argument, so counts such as the one
  // in ParseTerminal work for "VenUtf8()".
  if (Trim(inner).empty()) return true;
  int depth = 0;
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i <= inner.size(); ++i) {
    // An imagined comma after the last character closes the final argument, so it needs no
    // separate code.
    char16_t c = i < inner.size() ? inner[i] : u',';
    if (c == u'"') quoted = !quoted;
    // Commas and parentheses inside quotation marks are plain text. The index test lets the
    // closing comma through even if a quotation mark was left open.
    if (quoted && i < inner.size()) continue;
    if (c == u'(') ++depth;
    if (c == u')') --depth;
    // A comma inside nested parentheses belongs to the argument. Two commas in a row give an empty
    // argument, which Number later reads as 0.
    if (c == u',' && depth == 0) {
      // Arguments are copied with their surrounding spaces, and the parsers trim them. The name,
      // in contrast, remains a view into the input.
      args->emplace_back(inner.substr(start, i - start));
      start = i + 1;
    }
  }
  return true;
}

}  // namespace

std::u16string NodeToText(const EFI_DEVICE_PATH_PROTOCOL *node, bool displayOnly, bool allowShortcuts) {
  const UINT8 *bytes = reinterpret_cast<const UINT8 *>(node);
  UINT16 length = NodeLength(node);
  // Ends are handled before the length is used for anything else: an instance end is written as
  // the comma between instances, and the final end as nothing.
  if (NodeIsEnd(node)) return node->SubType == END_INSTANCE_DEVICE_PATH_SUBTYPE ? u"," : u"";
  // A node that is unknown, too short for its record or badly formed inside gives no text here and
  // is written as hex below, so a node still gets a text.
  if (auto text = KnownNodeText(bytes, length, displayOnly, allowShortcuts)) return *text;
  return GenericText(bytes, length);
}

std::u16string PathToText(const EFI_DEVICE_PATH_PROTOCOL *path, bool displayOnly, bool allowShortcuts, bool *ok) {
  *ok = PathSize(path) != 0;
  // The separate flag is needed because an empty text is also the valid result for a path with
  // just an end node.
  if (!*ok) return u"";
  std::u16string text;
  // Tells whether a node stands directly before, so that no slash appears at the start or after a
  // comma. Two nodes give "PciRoot(0x0)/Pci(0x1F,0x2)".
  bool separate = false;
  // PathSize has confirmed that the final end exists and that no node is shorter than its header,
  // so this walk stops.
  for (const EFI_DEVICE_PATH_PROTOCOL *node = path; !NodeIsEndEntire(node); node = NextNode(node)) {
    if (NodeIsEnd(node)) {
      text += u",";
      separate = false;
      continue;
    }
    if (separate) text += u"/";
    text += NodeToText(node, displayOnly, allowShortcuts);
    separate = true;
  }
  return text;
}

// Appends to the given bytes without clearing them, which lets TextToPath build a path in one
// buffer. No end node is added.
bool TextToNode(std::u16string_view text, PathBytes *node) {
  text = Trim(text);
  if (text.empty()) return false;
  std::u16string_view name;
  Args args;
  if (SplitCall(text, &name, &args)) {
    // A known name decides the result here, even if its arguments are bad. Just an unknown name
    // goes on to the file path below.
    if (std::optional<bool> parsed = ParseNamed(name, args, node)) return *parsed;
  }
  return ParseFilePath(text, node);
}

bool TextToPath(std::u16string_view text, PathBytes *path) {
  // Old content is dropped first. After a failure the buffer may hold the nodes parsed so far, so
  // callers should use it on success alone.
  path->clear();
  size_t start = 0;
  int depth = 0;
  bool quoted = false;
  bool any = false;
  for (size_t i = 0; i <= text.size(); ++i) {
    // An imagined slash after the text closes the last piece.
    char16_t c = i < text.size() ? text[i] : u'/';
    if (c == u'"') quoted = !quoted;
    // Separators inside quotation marks don't split. As in SplitCall, the index test lets the
    // final separator work after an unclosed quotation mark.
    if (quoted && i < text.size()) continue;
    if (c == u'(') ++depth;
    // The guard keeps a stray closing parenthesis in a file name from making the depth negative,
    // which would stop later separators from being seen.
    if (c == u')' && depth > 0) --depth;
    // Inside parentheses a comma separates arguments and a slash is part of a value, such as in
    // Uri, so they count just at depth 0.
    if (depth == 0 && (c == u'/' || c == u',')) {
      std::u16string_view piece = Trim(text.substr(start, i - start));
      // Empty pieces are skipped, so a slash at the start, at the end or doubled has no effect.
      if (!piece.empty()) {
        if (!TextToNode(piece, path)) return false;
        any = true;
      }
      // A comma starts a new instance, but not before the first node, so a leading comma is
      // ignored. "A,B" becomes node, instance end, node, final end.
      if (c == u',' && any) AppendNode(*path, END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE, nullptr, 0);
      start = i + 1;
    }
  }
  // Added even when there were no pieces, so blank text gives a valid path of one end node.
  AppendEnd(*path);
  return true;
}

}  // namespace host::device_path
