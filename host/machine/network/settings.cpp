// HII config routing over the NICs' IPv4 settings records, and a config-access
// handle per NIC (when its description asks for one) that answers for the
// same record. Configuration strings: "GUID=..&NAME=..&PATH=.." then
// "&OFFSET=..&WIDTH=..[&VALUE=..]" pairs; a VALUE is the bytes of the block as
// one little-endian number written most significant digit first.

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "host/device_path/device_path.h"
#include "host/machine/network/network.h"
#include "host/platform.h"
#include "uefi/hii_config.h"

namespace host::network {
namespace {

EFI_BOOT_SERVICES *Bs() { return BootServices(); }

// One block of the settings record, counted in bytes. HasValue tells a missing VALUE from an empty
// one, which is accepted and later written as zeros.
struct Range {
  UINT64 Offset = 0, Width = 0;
  bool HasValue = false;
  std::u16string Value;  // hex digits
};

// What Parse makes of a string. Parse appends to Name and Ranges without clearing them, so it
// needs a fresh object each time. HeaderEnd lets a reply repeat the caller's header exactly as it
// was written.
struct ConfigText {
  std::vector<UINT8> Guid;
  std::u16string Name;
  std::vector<UINT8> Path;
  size_t HeaderEnd = 0;  // where the first "&OFFSET" starts
  std::vector<Range> Ranges;
};

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// The value after "&KEY=" (or "KEY=" at the start), up to the next '&'.
bool Field(const std::u16string &text, size_t *at, const std::u16string &key, std::u16string *value) {
  // On failure *at does not move, so a caller can try an optional key and carry on from the same
  // place; *value may have been overwritten, though. Success means the value holds hex digits
  // only, which Bytes, Number and ValueWrite rely on when they use HexValue unchecked.
  if (text.compare(*at, key.size(), key) != 0) return false;
  size_t start = *at + key.size();
  size_t end = text.find(u'&', start);
  if (end == std::u16string::npos) end = text.size();
  *value = text.substr(start, end - start);
  for (char16_t c : *value)
    if (HexValue(c) < 0) return false;
  *at = end;
  return true;
}

// Takes two digits per byte in memory order, first pair first. An empty string is valid and gives
// no bytes, so callers that need a length check it themselves.
bool Bytes(const std::u16string &hex, std::vector<UINT8> *out) {
  if (hex.size() % 2) return false;
  out->clear();
  for (size_t i = 0; i < hex.size(); i += 2) out->push_back(static_cast<UINT8>(HexValue(hex[i]) << 4 | HexValue(hex[i + 1])));
  return true;
}

bool Number(const std::u16string &hex, UINT64 *out) {
  // Sixteen digits are exactly 64 bits; one more would shift the leading digit out unnoticed.
  if (hex.empty() || hex.size() > 16) return false;
  *out = 0;
  for (char16_t c : hex) *out = *out << 4 | static_cast<UINT64>(HexValue(c));
  return true;
}

// Parses a whole string; *failedAt is where it stopped making sense.
bool Parse(const std::u16string &text, ConfigText *out, size_t *failedAt) {
  size_t at = 0;
  std::u16string value;
  *failedAt = 0;
  // The exact size matters later: NamesTheSettings compares 16 bytes without looking at the
  // length. Until this field passes, *failedAt stays at the start of the string.
  if (!Field(text, &at, u"GUID=", &value) || !Bytes(value, &out->Guid) || out->Guid.size() != 16) return false;
  *failedAt = at;
  if (!Field(text, &at, u"&NAME=", &value) || value.size() % 4) return false;
  // The name is written as four digits per UTF-16 unit, most significant first, so 00490070 reads
  // as "Ip".
  for (size_t i = 0; i < value.size(); i += 4) {
    UINT64 c = 0;
    if (!Number(value.substr(i, 4), &c)) return false;
    out->Name += static_cast<char16_t>(c);
  }
  *failedAt = at;
  if (!Field(text, &at, u"&PATH=", &value) || !Bytes(value, &out->Path)) return false;
  out->HeaderEnd = at;
  // Each pass takes one OFFSET and WIDTH pair with its optional VALUE. *failedAt is set at the top
  // of the pass, so an error in a WIDTH points back to the "&OFFSET" of the same range. A string
  // with a header alone skips the loop and is valid.
  while (at < text.size()) {
    *failedAt = at;
    Range r;
    if (!Field(text, &at, u"&OFFSET=", &value) || !Number(value, &r.Offset)) return false;
    if (!Field(text, &at, u"&WIDTH=", &value) || !Number(value, &r.Width) || r.Width == 0) return false;
    // A VALUE with a bad digit also makes Field return false, leaving at on "&VALUE=". The next
    // pass then finds no "&OFFSET=" there and rejects the string, with *failedAt at the VALUE.
    if (Field(text, &at, u"&VALUE=", &value)) {
      r.HasValue = true;
      r.Value = value;
    }
    out->Ranges.push_back(r);
  }
  return true;
}

// Call this only after Parse has succeeded, which guarantees the 16 GUID bytes. They are compared
// as they lie in memory, not in the printed form of a GUID.
bool NamesTheSettings(const ConfigText &c) {
  return c.Name == kNicIp4ConfigName && std::memcmp(c.Guid.data(), &kNicIp4ConfigGuid, 16) == 0;
}

std::u16string Hex(UINT64 value) {
  static const char16_t kDigits[] = u"0123456789abcdef";
  std::u16string out;
  // The test comes last so that zero still yields one digit, "0". There are no leading zeros: 26
  // becomes "1a".
  do {
    out.insert(out.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value);
  return out;
}

std::u16string ValueText(const UINT8 *block, UINT64 width) {
  static const char16_t kDigits[] = u"0123456789abcdef";
  std::u16string out;
  // Walks from the last byte down, so the bytes 34 12 become "1234". The width fixes the digit
  // count, and leading zeros are kept.
  for (UINT64 i = width; i-- > 0;) {
    out += kDigits[block[i] >> 4];
    out += kDigits[block[i] & 0xF];
  }
  return out;
}

// The inverse of ValueText, but tolerant of length: missing digits count as zero and digits beyond
// the width are ignored. With "234" and width 2, byte 0 takes '4' and '3' and becomes 0x34; byte 1
// takes '2', finds no higher digit and becomes 0x02.
void ValueWrite(const std::u16string &value, UINT8 *block, UINT64 width) {
  for (UINT64 i = 0; i < width; ++i) {
    const size_t low = 2 * i + 1;  // digits counted from the end
    UINT8 byte = 0;
    if (low <= value.size()) byte = static_cast<UINT8>(HexValue(value[value.size() - low]));
    if (low + 1 <= value.size()) byte = static_cast<UINT8>(byte | HexValue(value[value.size() - low - 1]) << 4);
    block[i] = byte;
  }
}

std::u16string Text(const CHAR16 *s) { return std::u16string(reinterpret_cast<const char16_t *>(s)); }

// Copies the text with its terminator into pool memory, which the receiver of the string then owns
// and frees. On failure *out is left alone.
EFI_STATUS PoolString(const std::u16string &text, EFI_STRING *out) {
  VOID *buffer = nullptr;
  const UINTN bytes = (text.size() + 1) * sizeof(CHAR16);
  EFI_STATUS status = Bs()->AllocatePool(EfiBootServicesData, bytes, &buffer);
  if (EFI_ERROR(status)) return EFI_OUT_OF_RESOURCES;
  std::memcpy(buffer, text.c_str(), bytes);
  *out = static_cast<EFI_STRING>(buffer);
  return EFI_SUCCESS;
}

// --- The store: one record per NIC, keyed by the path named in the string ----------------------

EFI_STATUS StoreExtract(const std::u16string &request, const ConfigText &c, size_t nic, std::u16string *result) {
  const std::vector<UINT8> window = NicSettingsWindow(nic);
  if (window.empty()) return EFI_NOT_FOUND;
  *result = request.substr(0, c.HeaderEnd);
  std::vector<Range> ranges = c.Ranges;
  if (ranges.empty()) ranges.push_back({0, window.size(), false, {}});  // a request of the header alone: all of it
  for (const Range &r : ranges) {
    // Subtracting the offset instead of adding the width keeps huge numbers from wrapping past the
    // test. In a window of 100 bytes, offset 90 with width 10 passes and width 11 does not.
    if (r.Offset > window.size() || r.Width > window.size() - r.Offset) return EFI_INVALID_PARAMETER;
    *result += u"&OFFSET=" + Hex(r.Offset) + u"&WIDTH=" + Hex(r.Width) + u"&VALUE=" +
               ValueText(window.data() + r.Offset, r.Width);
  }
  return EFI_SUCCESS;
}

EFI_STATUS StoreRoute(const ConfigText &c, size_t nic) {
  std::vector<UINT8> window = NicSettingsWindow(nic);
  // A NIC without a record has an empty window; it grows to a full record of zeros here, so
  // routing can create one.
  window.resize(NativeSettingsLayout().Window, 0);
  // All ranges are checked before the first is written, and the writes go to a copy, so a bad
  // range leaves the stored record as it was. Where ranges overlap, the later one wins.
  for (const Range &r : c.Ranges) {
    if (!r.HasValue) return EFI_INVALID_PARAMETER;
    if (r.Offset > window.size() || r.Width > window.size() - r.Offset) return EFI_INVALID_PARAMETER;
  }
  for (const Range &r : c.Ranges) ValueWrite(r.Value, window.data() + r.Offset, r.Width);
  NicSettingsStore(nic, window);
  return EFI_SUCCESS;
}

// --- Config access, one per NIC that has one -------------------------------------------------------

struct Access {
  // This must stay the first member: the protocol functions cast their This pointer straight back
  // to Access.
  EFI_HII_CONFIG_ACCESS_PROTOCOL Protocol;
  size_t Nic;
};
// Held through pointers because the installed interfaces live inside these objects, whose
// addresses must not change when the vector grows.
std::vector<std::unique_ptr<Access>> gAccess;

// Which NIC a string is for, when it names the settings record at all.
EFI_STATUS Target(const CHAR16 *string, const CHAR16 **progress, ConfigText *c, size_t *nic) {
  // Shared front half of the extract and route calls. *progress starts at the beginning of the
  // string and moves only to a parse error. When the string is well formed but names another
  // record or an unknown path, it stays at the beginning and the result is EFI_NOT_FOUND.
  if (!string || !progress) return EFI_INVALID_PARAMETER;
  *progress = string;
  size_t failedAt = 0;
  if (!Parse(Text(string), c, &failedAt)) {
    *progress = string + failedAt;
    return EFI_INVALID_PARAMETER;
  }
  if (!NamesTheSettings(*c) || !NicForPath(c->Path, nic)) return EFI_NOT_FOUND;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI AccessExtract(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Request,
                                const CHAR16 **Progress, EFI_STRING *Results) {
  if (!This || !Results) return EFI_INVALID_PARAMETER;
  ConfigText c;
  size_t nic = 0;
  EFI_STATUS status = Target(Request, Progress, &c, &nic);
  if (EFI_ERROR(status)) return status;
  // The path in the string decides the NIC, and an instance answers only for its own, even when
  // called directly instead of through the routing protocol.
  if (nic != reinterpret_cast<const Access *>(This)->Nic) return EFI_NOT_FOUND;
  std::u16string result;
  status = StoreExtract(Text(Request), c, nic, &result);
  if (EFI_ERROR(status)) return status;
  status = PoolString(result, Results);
  // Full success moves *Progress to the terminating null. After a failure in the store or the
  // allocation it still points to the start, where Target left it.
  if (!EFI_ERROR(status)) *Progress = Request + Text(Request).size();
  return status;
}

EFI_STATUS EFIAPI AccessRoute(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Configuration,
                              const CHAR16 **Progress) {
  if (!This) return EFI_INVALID_PARAMETER;
  ConfigText c;
  size_t nic = 0;
  EFI_STATUS status = Target(Configuration, Progress, &c, &nic);
  if (EFI_ERROR(status)) return status;
  if (nic != reinterpret_cast<const Access *>(This)->Nic) return EFI_NOT_FOUND;
  status = StoreRoute(c, nic);
  if (!EFI_ERROR(status)) *Progress = Configuration + Text(Configuration).size();
  return status;
}

EFI_STATUS EFIAPI AccessCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, EFI_BROWSER_ACTION, EFI_QUESTION_ID, UINT8,
                                 EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *) {
  return EFI_UNSUPPORTED;
}

// The config-access instance whose handle carries exactly this path.
const EFI_HII_CONFIG_ACCESS_PROTOCOL *AccessFor(const std::vector<UINT8> &path) {
  for (const auto &a : gAccess) {
    EFI_HANDLE handle = NicAccessHandle(a->Nic);
    // InstallConfigRouting makes an instance for every NIC, but one whose NIC has no access handle
    // is skipped here, and its strings go to the store directly.
    if (!handle) continue;
    VOID *dp = nullptr;
    if (EFI_ERROR(Bs()->HandleProtocol(handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, &dp))) continue;
    if (device_path::PathCopy(static_cast<EFI_DEVICE_PATH_PROTOCOL *>(dp)) == path) return &a->Protocol;
  }
  return nullptr;
}

// --- Config routing ---------------------------------------------------------------------------------

EFI_STATUS EFIAPI RoutingExtract(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const CHAR16 *Request,
                                 const CHAR16 **Progress, EFI_STRING *Results) {
  if (!This || !Results) return EFI_INVALID_PARAMETER;
  ConfigText c;
  size_t nic = 0;
  EFI_STATUS status = Target(Request, Progress, &c, &nic);
  if (EFI_ERROR(status)) return status;
  // The instance parses the string again and sets Progress and Results itself, so nothing is left
  // to do after the call.
  if (const EFI_HII_CONFIG_ACCESS_PROTOCOL *access = AccessFor(c.Path))
    return access->ExtractConfig(access, Request, Progress, Results);
  std::u16string result;
  status = StoreExtract(Text(Request), c, nic, &result);  // a NIC without an access handle
  if (EFI_ERROR(status)) return status;
  status = PoolString(result, Results);
  if (!EFI_ERROR(status)) *Progress = Request + Text(Request).size();
  return status;
}

EFI_STATUS EFIAPI RoutingExport(const EFI_HII_CONFIG_ROUTING_PROTOCOL *, EFI_STRING *) { return EFI_UNSUPPORTED; }

EFI_STATUS EFIAPI RoutingRoute(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const CHAR16 *Configuration,
                               const CHAR16 **Progress) {
  if (!This) return EFI_INVALID_PARAMETER;
  ConfigText c;
  size_t nic = 0;
  EFI_STATUS status = Target(Configuration, Progress, &c, &nic);
  if (EFI_ERROR(status)) return status;
  // Same choice as in RoutingExtract: the access instance if the path has one, otherwise the
  // store.
  if (const EFI_HII_CONFIG_ACCESS_PROTOCOL *access = AccessFor(c.Path))
    return access->RouteConfig(access, Configuration, Progress);
  status = StoreRoute(c, nic);
  if (!EFI_ERROR(status)) *Progress = Configuration + Text(Configuration).size();
  return status;
}

EFI_STATUS EFIAPI RoutingBlockToConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const CHAR16 *ConfigRequest,
                                       const UINT8 *Block, UINTN BlockSize, EFI_STRING *Config,
                                       const CHAR16 **Progress) {
  if (!This || !ConfigRequest || !Block || !Config || !Progress) return EFI_INVALID_PARAMETER;
  *Progress = ConfigRequest;
  const std::u16string request = Text(ConfigRequest);
  ConfigText c;
  size_t failedAt = 0;
  if (!Parse(request, &c, &failedAt)) {
    *Progress = ConfigRequest + failedAt;
    return EFI_INVALID_PARAMETER;
  }
  std::u16string out = request.substr(0, c.HeaderEnd);
  // This conversion touches no NIC and accepts any GUID, name and path that parse. A request of
  // the header alone gives back just the header, where StoreExtract would return the whole record.
  // Any VALUE in the request is replaced by the block's bytes.
  for (const Range &r : c.Ranges) {
    if (r.Offset > BlockSize || r.Width > BlockSize - r.Offset) return EFI_DEVICE_ERROR;  // the block is too small
    out += u"&OFFSET=" + Hex(r.Offset) + u"&WIDTH=" + Hex(r.Width) + u"&VALUE=" + ValueText(Block + r.Offset, r.Width);
  }
  EFI_STATUS status = PoolString(out, Config);
  if (!EFI_ERROR(status)) *Progress = ConfigRequest + request.size();
  return status;
}

EFI_STATUS EFIAPI RoutingConfigToBlock(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const CHAR16 *ConfigResp,
                                       UINT8 *Block, UINTN *BlockSize, const CHAR16 **Progress) {
  if (!This || !ConfigResp || !BlockSize || !Progress) return EFI_INVALID_PARAMETER;
  *Progress = ConfigResp;
  const std::u16string resp = Text(ConfigResp);
  ConfigText c;
  size_t failedAt = 0;
  if (!Parse(resp, &c, &failedAt)) {
    *Progress = ConfigResp + failedAt;
    return EFI_INVALID_PARAMETER;
  }
  // The first pass finds how far the furthest range reaches: offset 0 width 4 and offset 8 width 2
  // need 10 bytes. Bytes between the ranges are not written, so the caller's contents stay there.
  UINT64 need = 0;
  for (const Range &r : c.Ranges) {
    if (!r.HasValue) return EFI_INVALID_PARAMETER;
    need = std::max(need, r.Offset + r.Width);
  }
  if (need > *BlockSize) {
    *BlockSize = static_cast<UINTN>(need);
    return EFI_BUFFER_TOO_SMALL;
  }
  // Tested only after the size, so a caller may pass a null Block with a size of 0 to learn how
  // much room it needs.
  if (!Block) return EFI_INVALID_PARAMETER;
  for (const Range &r : c.Ranges) ValueWrite(r.Value, Block + r.Offset, r.Width);
  *Progress = ConfigResp + resp.size();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RoutingAltConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL *, const CHAR16 *, const EFI_GUID *,
                                   const CHAR16 *, const EFI_DEVICE_PATH_PROTOCOL *, const UINT16 *, EFI_STRING *) {
  return EFI_NOT_FOUND;
}

// Filled by position, so the order must follow the members of the protocol structure.
EFI_HII_CONFIG_ROUTING_PROTOCOL gRouting = {RoutingExtract,       RoutingExport,        RoutingRoute,
                                            RoutingBlockToConfig, RoutingConfigToBlock, RoutingAltConfig};

}  // namespace

void InstallConfigRouting() {
  gAccess.clear();
  for (size_t i = 0; i < NicCount(); ++i) {
    // Moving the unique_ptr into the vector below does not move the Access itself, so the address
    // given to NicAccessInstall stays good.
    auto access = std::make_unique<Access>(Access{{AccessExtract, AccessRoute, AccessCallback}, i});
    NicAccessInstall(i, &access->Protocol);
    gAccess.push_back(std::move(access));
  }
  InstallProtocols(nullptr, {{&EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID, &gRouting}});
}

// The interfaces on the access handles point into these objects, so nothing may call through them
// afterwards.
void DropConfigRouting() { gAccess.clear(); }

}  // namespace host::network
