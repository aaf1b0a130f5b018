// EFI_HII_DATABASE_PROTOCOL and EFI_HII_STRING_PROTOCOL.
//
// A package list is checked completely when it arrives (every package inside
// the list's length, an end package exactly at its end, string blocks inside
// their package) and then kept by value: packages as their bytes, string
// packages also as an id -> text index. Export writes the bytes back, so a list
// that was never changed comes back byte for byte.

#include "host/hii/hii.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host/platform.h"
#include "uefi/device_path.h"

namespace host::hii {

namespace {

using Bytes = std::vector<UINT8>;

// These sizes describe the packed byte layout that the code reads by offset: a list starts with a
// 16-byte GUID and a 4-byte total length, and a package starts with one 4-byte word.
constexpr size_t kListHeaderSize = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
constexpr size_t kPackageHeaderSize = sizeof(EFI_HII_PACKAGE_HEADER);
constexpr size_t kStringHeaderMin = sizeof(EFI_HII_STRING_PACKAGE_HDR);  // with the language's NUL
constexpr size_t kLanguageOffset = EFI_OFFSET(EFI_HII_STRING_PACKAGE_HDR, Language);
// The package length shares its 32-bit word with the type and has 24 bits, so this value serves
// both as the mask when reading and as the limit when writing.
constexpr UINT32 kMaxPackageLength = 0xFFFFFF;
constexpr UINT32 kMaxListLength = 64u << 20;  // sanity bound on what we read
// Slot count of the handle block. Token 0 is not handed out, which leaves 65535 registrations
// until the next reset, removed lists included.
constexpr size_t kMaxLists = 1u << 16;

// --- Records ---------------------------------------------------------------------------------

struct StringTable {
  std::string Language;   // the primary language (before any ';')
  std::string Languages;  // the header's whole language text
  // Ordered by id, which other code depends on: RebuildStrings walks the ids upwards to work out
  // the gaps, and NewString takes the last key as the highest id.
  std::map<UINT16, std::u16string> Text;
};

// Data is what gets exported, while Strings and Guid are only an index into it. Whoever changes
// Strings.Text must run RebuildStrings before the package is stored, or lookups and exports will
// disagree.
struct Package {
  UINT8 Type = 0;
  Bytes Data;           // the whole package, header included
  EFI_GUID Guid{};      // GUID packages
  StringTable Strings;  // string packages
};

struct ListRecord {
  // Stays null until NewPackageList has accepted the list; FindList treats null as no handle.
  EFI_HII_HANDLE Handle = nullptr;
  EFI_GUID Guid{};
  EFI_HANDLE Driver = nullptr;
  std::vector<Package> Packages;  // the end package is implied
};

// Lists holds the records by value, so adding or removing a list can move the others. Pointers
// from FindList must not be kept across such a change.
struct Database {
  std::vector<ListRecord> Lists;  // registration order
  // Counts up only and is not lowered by RemovePackageList, so the handle of a removed list does
  // not start to match a newer one.
  size_t NextToken = 1;
};
Database gDb;

// Package-list handles point into this block: unique, never reused within a
// machine, and readable, so a stray read through one does not fault.
alignas(16) UINT8 gHandleBlock[kMaxLists * 16];

// --- Byte helpers ----------------------------------------------------------------------------

UINT16 Get16(const UINT8 *p) { return static_cast<UINT16>(p[0] | p[1] << 8); }
// Built from single bytes, so the address may have any alignment. The casts come before the shifts
// so that a top byte of 0x80 or more is not shifted into the sign bit of an int.
UINT32 Get32(const UINT8 *p) {
  return UINT32(p[0]) | UINT32(p[1]) << 8 | UINT32(p[2]) << 16 | UINT32(p[3]) << 24;
}
void Put16(Bytes &b, UINT16 v) {
  b.push_back(static_cast<UINT8>(v));
  b.push_back(static_cast<UINT8>(v >> 8));
}
// Overwrites four bytes that must already exist; it does not grow the vector.
void Put32At(Bytes &b, size_t at, UINT32 v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<UINT8>(v >> (8 * i));
}

bool SameGuid(const EFI_GUID &a, const EFI_GUID &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Changes ASCII letters alone and does not depend on the C locale.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c; }
// Language tags compare without regard to case, over their whole length: "en-US" equals "en-us",
// but "en" does not equal "en-US", because b still has a '-' where a has ended.
bool SameLanguage(const std::string &a, const char *b) {
  size_t i = 0;
  for (; i < a.size(); ++i)
    if (b[i] == 0 || AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  // Both texts must end together; without this test a would also match any longer tag that starts
  // with it.
  return b[i] == 0;
}

// --- Checking and indexing packages ----------------------------------------------------------

// Reads a NUL-terminated UCS-2 text at `at`; false when it runs past `end`.
// Finds the end first and copies once: the shell's packages are read on every
// start, and a character at a time is slow in the sanitized build.
bool ReadText(const UINT8 *p, size_t &at, size_t end, std::u16string &out) {
  // Moves in steps of two bytes from `at`, and only a pair with both bytes zero ends the text, so
  // a character such as U+0100 with a zero low byte does not.
  size_t stop = at;
  while (stop + 2 <= end && (p[stop] | p[stop + 1]) != 0) stop += 2;
  // The loop also stops when no full character is left, which means there was no terminator. `at`
  // and `out` are still unchanged here.
  if (stop + 2 > end) return false;
  // For "Hi" at offset 10 the terminator is at 14, so the text gets (14 - 10) / 2 = 2 characters
  // and `at` moves on to 16.
  out.resize((stop - at) / 2);
  memcpy(out.data(), p + at, stop - at);  // little-endian, as the image it runs
  at = stop + 2;
  return true;
}

// Walks the string blocks in order and counts ids the way the format implies them, since most
// blocks do not store an id. On failure the table may be partly filled, so the caller has to drop
// the package.
[[nodiscard]] EFI_STATUS IndexStrings(const UINT8 *p, size_t length, StringTable &table) {
  if (length < kStringHeaderMin) return EFI_INVALID_PARAMETER;
  UINT32 hdrSize = Get32(p + 4);
  UINT32 blocks = Get32(p + 8);
  // Together these tests give minimum <= header size <= first block <= package length, so the
  // later reads in the header stay inside the package.
  if (hdrSize < kStringHeaderMin || hdrSize > blocks || blocks > length)
    return EFI_INVALID_PARAMETER;
  const char *language = reinterpret_cast<const char *>(p + kLanguageOffset);
  // The language text may use only what is left of the header. Filling that room completely means
  // its NUL is missing, and that is refused just like an empty language.
  size_t languageRoom = hdrSize - kLanguageOffset;
  size_t languageLength = strnlen(language, languageRoom);
  if (languageLength == languageRoom || languageLength == 0) return EFI_INVALID_PARAMETER;
  table.Languages.assign(language, languageLength);
  // With no ';' find returns npos and substr yields the whole text, so a single language needs no
  // special case.
  table.Language = table.Languages.substr(0, table.Languages.find(';'));
  table.Text.clear();

  // Ids start at 1. The counter is wider than an id so that it can reach 0x10000, the state after
  // id 0xFFFF has been used.
  UINT32 id = 1;
  // Gives the text the next free id, or fails when the ids are used up. It takes the text by
  // value, so the buffer shared by the reads below can be used again.
  auto add = [&](std::u16string text) {
    if (id > 0xFFFF) return false;
    table.Text[static_cast<UINT16>(id++)] = std::move(text);
    return true;
  };
  // Block offsets count from the start of the package, not from the end of its header.
  size_t at = blocks;
  std::u16string text;
  for (;;) {
    // Also catches a package whose first-block offset equals its length and which therefore has no
    // blocks.
    if (at >= length) return EFI_INVALID_PARAMETER;  // no end block
    UINT8 type = p[at];
    size_t rest = length - at;
    switch (type) {
      case EFI_HII_SIBT_END:
        return EFI_SUCCESS;
      case EFI_HII_SIBT_STRING_UCS2:
      case EFI_HII_SIBT_STRING_UCS2_FONT:
        // Steps over the type byte, and over the font id byte in the font form. A font block in
        // the last byte would put `at` one past the length, hence the test that follows.
        at += type == EFI_HII_SIBT_STRING_UCS2 ? 1 : 2;  // the font id is not used
        if (at > length || !ReadText(p, at, length, text) || !add(text))
          return EFI_INVALID_PARAMETER;
        break;
      case EFI_HII_SIBT_STRINGS_UCS2:
      case EFI_HII_SIBT_STRINGS_UCS2_FONT: {
        // One type byte, or type and font id, comes before the 16-bit count. The texts follow with
        // no headers of their own, and a count of zero adds nothing.
        size_t countAt = at + (type == EFI_HII_SIBT_STRINGS_UCS2 ? 1 : 2);
        if (countAt + 2 > length) return EFI_INVALID_PARAMETER;
        UINT16 count = Get16(p + countAt);
        at = countAt + 2;
        for (UINT16 i = 0; i < count; ++i)
          if (!ReadText(p, at, length, text) || !add(text)) return EFI_INVALID_PARAMETER;
        break;
      }
      case EFI_HII_SIBT_SKIP1:
      case EFI_HII_SIBT_SKIP2: {
        size_t size = type == EFI_HII_SIBT_SKIP1 ? 2 : 3;
        if (rest < size) return EFI_INVALID_PARAMETER;
        // A skip uses up ids without storing text: at id 3 a skip of 5 makes 8 the next id.
        id += type == EFI_HII_SIBT_SKIP1 ? p[at + 1] : Get16(p + at + 1);
        // Exactly 0x10000 is allowed, as the skip may reach the end of the id range; a string
        // after it would then fail in add.
        if (id > 0x10000) return EFI_INVALID_PARAMETER;
        at += size;
        break;
      }
      case EFI_HII_SIBT_DUPLICATE: {
        if (rest < 3) return EFI_INVALID_PARAMETER;
        // The index holds only the strings read so far, so a duplicate can refer back but not
        // forward. The copy gets an id of its own.
        auto original = table.Text.find(Get16(p + at + 1));
        if (original == table.Text.end() || !add(original->second)) return EFI_INVALID_PARAMETER;
        at += 3;
        break;
      }
      case EFI_HII_SIBT_EXT1:
      case EFI_HII_SIBT_EXT2:
      case EFI_HII_SIBT_EXT4: {
        // Font and other extended blocks carry no string; their length covers them.
        size_t header = type == EFI_HII_SIBT_EXT1 ? 3 : type == EFI_HII_SIBT_EXT2 ? 4 : 6;
        if (rest < header) return EFI_INVALID_PARAMETER;
        size_t size = type == EFI_HII_SIBT_EXT1   ? p[at + 2]
                      : type == EFI_HII_SIBT_EXT2 ? Get16(p + at + 2)
                                                  : Get32(p + at + 2);
        // The stated length includes the block's own header. The lower bound also guarantees
        // progress, because a length of zero would keep the loop on this block for ever.
        if (size < header || size > rest) return EFI_INVALID_PARAMETER;
        at += size;
        break;
      }
      case EFI_HII_SIBT_STRING_SCSU:
      case EFI_HII_SIBT_STRING_SCSU_FONT:
      case EFI_HII_SIBT_STRINGS_SCSU:
      case EFI_HII_SIBT_STRINGS_SCSU_FONT:
        // Compressed text is not decoded. Skipping it would leave ids without text, so the whole
        // package list is refused.
        return EFI_UNSUPPORTED;
      default:
        return EFI_INVALID_PARAMETER;
    }
  }
}

// A device path that fills the package exactly, ending with an end-entire node.
bool DevicePathFits(const UINT8 *p, size_t length) {
  // The path begins straight after the package header, and each node begins with type, subtype and
  // a 16-bit length.
  size_t at = kPackageHeaderSize;
  while (at + 4 <= length) {
    UINT16 nodeLength = Get16(p + at + 2);
    // A node shorter than its own 4-byte header would stall or misalign the walk, and one longer
    // than the remaining bytes would leave the package.
    if (nodeLength < 4 || nodeLength > length - at) return false;
    if (p[at] == END_DEVICE_PATH_TYPE && p[at + 1] == END_ENTIRE_DEVICE_PATH_SUBTYPE)
      return at + nodeLength == length;
    // End-of-instance nodes pass through here like ordinary ones, so a path with several instances
    // is accepted.
    at += nodeLength;
  }
  return false;
}

// Expects Type and Data to be set, and fills in Guid or Strings where the type has them.
[[nodiscard]] EFI_STATUS CheckPackage(Package &package) {
  const UINT8 *p = package.Data.data();
  size_t length = package.Data.size();
  switch (package.Type) {
    // This value is a wildcard for queries, as in ListPackageLists, and not a type that a stored
    // package can have.
    case EFI_HII_PACKAGE_TYPE_ALL:
      return EFI_INVALID_PARAMETER;
    case EFI_HII_PACKAGE_TYPE_GUID:
      if (length < sizeof(EFI_HII_GUID_PACKAGE_HDR)) return EFI_INVALID_PARAMETER;
      std::memcpy(&package.Guid, p + kPackageHeaderSize, sizeof(EFI_GUID));
      return EFI_SUCCESS;
    case EFI_HII_PACKAGE_STRINGS:
      return IndexStrings(p, length, package.Strings);
    case EFI_HII_PACKAGE_DEVICE_PATH:
      return DevicePathFits(p, length) ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
    default:
      return EFI_SUCCESS;  // carried along unread
  }
}

// Checks a caller's package list and copies its packages out.
[[nodiscard]] EFI_STATUS ReadPackageList(const EFI_HII_PACKAGE_LIST_HEADER *header, ListRecord &out) {
  const UINT8 *p = reinterpret_cast<const UINT8 *>(header);
  // The length follows the GUID. The caller's buffer must hold the full 20-byte header for this
  // read; the later reads are kept within the stated length.
  UINT32 length = Get32(p + 16);
  if (length < kListHeaderSize + kPackageHeaderSize || length > kMaxListLength)
    return EFI_INVALID_PARAMETER;
  std::memcpy(&out.Guid, p, sizeof(EFI_GUID));
  out.Packages.clear();
  bool devicePath = false;
  size_t at = kListHeaderSize;
  for (;;) {
    // The subtraction cannot wrap: the list is at least one header long, and each package has been
    // checked to fit before `at` moves past it.
    if (length - at < kPackageHeaderSize) return EFI_INVALID_PARAMETER;
    UINT32 word = Get32(p + at);
    // The low 24 bits are the length and the high 8 the type: 0x04000030 is a package of type 4
    // that is 48 bytes long.
    UINT32 size = word & kMaxPackageLength;
    UINT8 type = static_cast<UINT8>(word >> 24);
    if (size < kPackageHeaderSize || size > length - at) return EFI_INVALID_PARAMETER;
    // The end package must be a bare header that finishes exactly at the list's length, so bytes
    // after it make the list invalid.
    if (type == EFI_HII_PACKAGE_END)
      return size == kPackageHeaderSize && at + size == length ? EFI_SUCCESS
                                                               : EFI_INVALID_PARAMETER;
    Package package;
    package.Type = type;
    package.Data.assign(p + at, p + at + size);
    // Runs on the copied bytes, so the index describes what is stored and not the caller's buffer.
    EFI_STATUS status = CheckPackage(package);
    if (EFI_ERROR(status)) return status;
    if (type == EFI_HII_PACKAGE_DEVICE_PATH) {
      if (devicePath) return EFI_INVALID_PARAMETER;  // one per list
      devicePath = true;
    }
    out.Packages.push_back(std::move(package));
    at += size;
  }
}

// A null guid matches on type alone. A guid has meaning only for GUID packages, because
// CheckPackage leaves it zero for the other types.
bool HasType(const ListRecord &list, UINT8 type, const EFI_GUID *guid) {
  for (const Package &package : list.Packages)
    if (package.Type == type && (guid == nullptr || SameGuid(package.Guid, *guid))) return true;
  return false;
}

// The driver's device path becomes the list's device-path package.
void AddDriverPath(ListRecord &list) {
  // A path the list brought itself wins, which also keeps to one device-path package per list.
  // Every early return in this function leaves the list as it was, and registration goes on
  // without the path.
  if (list.Driver == nullptr || !PlatformRunning() ||
      HasType(list, EFI_HII_PACKAGE_DEVICE_PATH, nullptr))
    return;
  VOID *interface = nullptr;
  if (EFI_ERROR(BootServices()->HandleProtocol(list.Driver, &EFI_DEVICE_PATH_PROTOCOL_GUID,
                                               &interface)) ||
      interface == nullptr)
    return;
  const UINT8 *path = static_cast<const UINT8 *>(interface);
  size_t size = 0;
  // Adds up the node lengths, including the end node. The cap stops the walk when the bytes do not
  // lead to an end node within 64 KiB.
  for (;;) {
    UINT16 nodeLength = Get16(path + size + 2);
    if (nodeLength < 4 || size + nodeLength > 0x10000) return;  // not a path we can copy
    size += nodeLength;
    if (path[size - nodeLength] == END_DEVICE_PATH_TYPE &&
        path[size - nodeLength + 1] == END_ENTIRE_DEVICE_PATH_SUBTYPE)
      break;
  }
  Package package;
  package.Type = EFI_HII_PACKAGE_DEVICE_PATH;
  package.Data.resize(kPackageHeaderSize);
  // The stored length counts the 4-byte header too, so a 30-byte path gives a 34-byte package. The
  // cap above keeps the sum well inside 24 bits.
  Put32At(package.Data, 0,
          static_cast<UINT32>(size + kPackageHeaderSize) | UINT32(EFI_HII_PACKAGE_DEVICE_PATH)
                                                               << 24);
  package.Data.insert(package.Data.end(), path, path + size);
  list.Packages.push_back(std::move(package));
}

// Writes a string package again from its index after a change; the header
// (up to the first block) is kept.
bool RebuildStrings(Package &package) {
  // The offset of the first block; everything before it, the language included, is copied
  // unchanged.
  UINT32 blocks = Get32(package.Data.data() + 8);
  Bytes data(package.Data.begin(), package.Data.begin() + blocks);
  UINT32 next = 1;
  // All strings are written as plain UCS-2 blocks, so duplicates are spelled out, and font ids and
  // extended blocks from the old bytes do not carry over.
  for (const auto &[id, text] : package.Strings.Text) {
    // Missing ids become skip blocks so that a reader arrives at the same numbers. With ids 1 and
    // 300, next is 2 after the first string and a skip of 298 leads to 300.
    for (UINT32 gap = id - next; gap != 0;) {
      UINT32 step = gap > 0xFFFF ? 0xFFFF : gap;
      if (step <= 0xFF) {
        data.push_back(EFI_HII_SIBT_SKIP1);
        data.push_back(static_cast<UINT8>(step));
      } else {
        data.push_back(EFI_HII_SIBT_SKIP2);
        Put16(data, static_cast<UINT16>(step));
      }
      gap -= step;
    }
    data.push_back(EFI_HII_SIBT_STRING_UCS2);
    for (char16_t c : text) Put16(data, c);
    Put16(data, 0);
    next = UINT32(id) + 1;
  }
  data.push_back(EFI_HII_SIBT_END);
  // A longer package would spill into the type byte. The new bytes are still separate here, so
  // package.Data keeps its old content on failure.
  if (data.size() > kMaxPackageLength) return false;
  Put32At(data, 0, static_cast<UINT32>(data.size()) | UINT32(EFI_HII_PACKAGE_STRINGS) << 24);
  package.Data = std::move(data);
  return true;
}

// Returns a header without blocks. The length and type word is still zero and there is no end
// block, so the package must go through RebuildStrings before it is stored.
Package NewStringPackage(const char *language) {
  Package package;
  package.Type = EFI_HII_PACKAGE_STRINGS;
  size_t languageLength = std::strlen(language);
  // The extra byte is the language's NUL, which the zero fill supplies. For "en-US" the header is
  // the language offset plus 6.
  size_t hdrSize = kLanguageOffset + languageLength + 1;
  package.Data.assign(hdrSize, 0);
  // Header size and first-block offset are equal because the blocks follow the header directly.
  Put32At(package.Data, 4, static_cast<UINT32>(hdrSize));
  Put32At(package.Data, 8, static_cast<UINT32>(hdrSize));
  std::memcpy(package.Data.data() + kLanguageOffset, language, languageLength);
  package.Strings.Languages = language;
  package.Strings.Language =
      package.Strings.Languages.substr(0, package.Strings.Languages.find(';'));
  return package;
}

// Counts the list header and the end package, which is not among the stored packages. ExportTo
// writes exactly this many bytes.
size_t ExportSize(const ListRecord &list) {
  size_t size = kListHeaderSize + kPackageHeaderSize;
  for (const Package &package : list.Packages) size += package.Data.size();
  return size;
}

void ExportTo(const ListRecord &list, UINT8 *out) {
  std::memcpy(out, &list.Guid, sizeof(EFI_GUID));
  UINT32 length = static_cast<UINT32>(ExportSize(list));
  // Copied with memcpy because lists are exported back to back, and an earlier list of odd length
  // leaves this one unaligned.
  std::memcpy(out + 16, &length, 4);
  size_t at = kListHeaderSize;
  for (const Package &package : list.Packages) {
    std::memcpy(out + at, package.Data.data(), package.Data.size());
    at += package.Data.size();
  }
  // The implied end package is a bare header, the form that ReadPackageList requires.
  UINT32 end = kPackageHeaderSize | UINT32(EFI_HII_PACKAGE_END) << 24;
  std::memcpy(out + at, &end, 4);
}

// The pointer is good only until gDb.Lists changes.
ListRecord *FindList(EFI_HII_HANDLE handle) {
  if (handle == nullptr) return nullptr;
  for (ListRecord &list : gDb.Lists)
    if (list.Handle == handle) return &list;
  return nullptr;
}

// Matches the primary language only, so a language listed after a ';' is not found. If two
// packages share a language, the first one is used.
Package *FindStrings(ListRecord &list, const char *language) {
  for (Package &package : list.Packages)
    if (package.Type == EFI_HII_PACKAGE_STRINGS && SameLanguage(package.Strings.Language, language))
      return &package;
  return nullptr;
}

// Copies a NUL-terminated result out under the two-call size rule.
[[nodiscard]] EFI_STATUS SizedCopy(const void *data, size_t size, void *buffer, UINTN *bufferSize) {
  // A null buffer is allowed only with a size of zero, which the callers check. Their results are
  // at least one byte long, so that case ends here with the needed size and never reaches the
  // copy.
  if (*bufferSize < size) {
    *bufferSize = size;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(buffer, data, size);
  *bufferSize = size;
  return EFI_SUCCESS;
}

// --- Database protocol -----------------------------------------------------------------------

extern EFI_HII_DATABASE_PROTOCOL gDatabase;
// Declared ahead of the definitions below because the methods compare This with these objects,
// while the tables in turn need the methods.
extern EFI_HII_STRING_PROTOCOL gString;

// The list is built in a local record and joins the database as the last step, so a refused list
// leaves no trace and uses up no token.
[[nodiscard]] EFI_STATUS EFIAPI NewPackageList(const EFI_HII_DATABASE_PROTOCOL *This,
                                               const EFI_HII_PACKAGE_LIST_HEADER *PackageList,
                                               EFI_HANDLE DriverHandle, EFI_HII_HANDLE *Handle) {
  if (This != &gDatabase || PackageList == nullptr || Handle == nullptr)
    return EFI_INVALID_PARAMETER;
  ListRecord list;
  EFI_STATUS status = ReadPackageList(PackageList, list);
  if (EFI_ERROR(status)) return status;
  if (gDb.NextToken >= kMaxLists) return EFI_OUT_OF_RESOURCES;
  list.Driver = DriverHandle;
  // Needs list.Driver, so the driver has to be set first.
  AddDriverPath(list);
  // Handles lie 16 bytes apart in the block, so token 3 gives offset 48.
  list.Handle = gHandleBlock + 16 * gDb.NextToken++;
  *Handle = list.Handle;
  gDb.Lists.push_back(std::move(list));
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS EFIAPI RemovePackageList(const EFI_HII_DATABASE_PROTOCOL *This,
                                                  EFI_HII_HANDLE Handle) {
  if (This != &gDatabase) return EFI_INVALID_PARAMETER;
  for (auto it = gDb.Lists.begin(); it != gDb.Lists.end(); ++it) {
    if (it->Handle == Handle && Handle != nullptr) {
      // The erase invalidates the iterator, so the function has to return at once.
      gDb.Lists.erase(it);
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

// Packages of every type (GUID packages: type and GUID) that the new list
// carries replace the old ones of that type; then the new ones are added.
[[nodiscard]] EFI_STATUS EFIAPI UpdatePackageList(const EFI_HII_DATABASE_PROTOCOL *This,
                                                  EFI_HII_HANDLE Handle,
                                                  const EFI_HII_PACKAGE_LIST_HEADER *PackageList) {
  if (This != &gDatabase || PackageList == nullptr) return EFI_INVALID_PARAMETER;
  ListRecord *list = FindList(Handle);
  if (list == nullptr) return EFI_NOT_FOUND;
  // Read into a separate record, so a malformed update leaves the old list whole. Only its
  // packages are used; the list keeps its own GUID, handle and driver.
  ListRecord update;
  EFI_STATUS status = ReadPackageList(PackageList, update);
  if (EFI_ERROR(status)) return status;
  std::vector<Package> kept;
  for (Package &old : list->Packages) {
    bool replaced = false;
    for (const Package &incoming : update.Packages) {
      // Strings are matched by type and not by language: updating a list that has English and
      // French with a French package alone removes the English one.
      if (incoming.Type == old.Type &&
          (old.Type != EFI_HII_PACKAGE_TYPE_GUID || SameGuid(incoming.Guid, old.Guid)))
        replaced = true;
    }
    if (!replaced) kept.push_back(std::move(old));
  }
  // New packages go after the kept ones, so an update can change the order of packages in an
  // export.
  for (Package &incoming : update.Packages) kept.push_back(std::move(incoming));
  list->Packages = std::move(kept);
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS EFIAPI ListPackageLists(const EFI_HII_DATABASE_PROTOCOL *This, UINT8 PackageType,
                                                 const EFI_GUID *PackageGuid, UINTN *HandleBufferLength,
                                                 EFI_HII_HANDLE *Handle) {
  if (This != &gDatabase || HandleBufferLength == nullptr) return EFI_INVALID_PARAMETER;
  if (*HandleBufferLength != 0 && Handle == nullptr) return EFI_INVALID_PARAMETER;
  bool byGuid = PackageType == EFI_HII_PACKAGE_TYPE_GUID;
  // A GUID must be given exactly when GUID packages are asked for; both a missing and a surplus
  // one are refused.
  if (byGuid != (PackageGuid != nullptr)) return EFI_INVALID_PARAMETER;
  std::vector<EFI_HII_HANDLE> found;
  for (const ListRecord &list : gDb.Lists) {
    // The wildcard takes every list, even one that has no packages.
    if (PackageType == EFI_HII_PACKAGE_TYPE_ALL || HasType(list, PackageType, PackageGuid))
      found.push_back(list.Handle);
  }
  if (found.empty()) return EFI_NOT_FOUND;
  // The length counts bytes and not handles, both on the way in and out.
  return SizedCopy(found.data(), found.size() * sizeof(EFI_HII_HANDLE), Handle, HandleBufferLength);
}

[[nodiscard]] EFI_STATUS EFIAPI ExportPackageLists(const EFI_HII_DATABASE_PROTOCOL *This,
                                                   EFI_HII_HANDLE Handle, UINTN *BufferSize,
                                                   EFI_HII_PACKAGE_LIST_HEADER *Buffer) {
  if (This != &gDatabase || BufferSize == nullptr) return EFI_INVALID_PARAMETER;
  if (*BufferSize != 0 && Buffer == nullptr) return EFI_INVALID_PARAMETER;
  std::vector<const ListRecord *> lists;
  // A null handle exports all lists in registration order. If there are none, the size is zero and
  // the call succeeds.
  if (Handle == nullptr) {
    for (const ListRecord &list : gDb.Lists) lists.push_back(&list);
  } else {
    const ListRecord *list = FindList(Handle);
    if (list == nullptr) return EFI_NOT_FOUND;
    lists.push_back(list);
  }
  size_t size = 0;
  for (const ListRecord *list : lists) size += ExportSize(*list);
  // The total is known before anything is written, so a short buffer gets the needed size and no
  // partial data.
  if (*BufferSize < size) {
    *BufferSize = size;
    return EFI_BUFFER_TOO_SMALL;
  }
  UINT8 *out = reinterpret_cast<UINT8 *>(Buffer);
  for (const ListRecord *list : lists) {
    ExportTo(*list, out);
    // The next list starts right after the last byte of this one, without padding; a reader steps
    // on by the length in each header.
    out += ExportSize(*list);
  }
  *BufferSize = size;
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS EFIAPI RegisterPackageNotify(const EFI_HII_DATABASE_PROTOCOL *This,
                                                      UINT8 PackageType, const EFI_GUID *PackageGuid,
                                                      EFI_HII_DATABASE_NOTIFY PackageNotifyFn,
                                                      EFI_HII_DATABASE_NOTIFY_TYPE NotifyType,
                                                      EFI_HANDLE *NotifyHandle) {
  if (This != &gDatabase || PackageNotifyFn == nullptr || NotifyHandle == nullptr)
    return EFI_INVALID_PARAMETER;
  // Notifications are not offered. The arguments are checked first, so a bad call still gets the
  // invalid-parameter status.
  return EFI_UNSUPPORTED;
}

[[nodiscard]] EFI_STATUS EFIAPI UnregisterPackageNotify(const EFI_HII_DATABASE_PROTOCOL *This,
                                                        EFI_HANDLE NotificationHandle) {
  if (This != &gDatabase) return EFI_INVALID_PARAMETER;
  // Registration does not succeed, so there is no handle that could be found here.
  return EFI_NOT_FOUND;
}

[[nodiscard]] EFI_STATUS EFIAPI FindKeyboardLayouts(const EFI_HII_DATABASE_PROTOCOL *This,
                                                    UINT16 *KeyGuidBufferLength, EFI_GUID *KeyGuidBuffer) {
  if (This != &gDatabase || KeyGuidBufferLength == nullptr) return EFI_INVALID_PARAMETER;
  // No keyboard layouts are kept, so this and the two layout methods below find nothing once their
  // arguments pass.
  return EFI_NOT_FOUND;
}

[[nodiscard]] EFI_STATUS EFIAPI GetKeyboardLayout(const EFI_HII_DATABASE_PROTOCOL *This,
                                                  const EFI_GUID *KeyGuid, UINT16 *KeyboardLayoutLength,
                                                  EFI_HII_KEYBOARD_LAYOUT *KeyboardLayout) {
  if (This != &gDatabase || KeyboardLayoutLength == nullptr) return EFI_INVALID_PARAMETER;
  return EFI_NOT_FOUND;
}

[[nodiscard]] EFI_STATUS EFIAPI SetKeyboardLayout(const EFI_HII_DATABASE_PROTOCOL *This,
                                                  const EFI_GUID *KeyGuid) {
  if (This != &gDatabase || KeyGuid == nullptr) return EFI_INVALID_PARAMETER;
  return EFI_NOT_FOUND;
}

[[nodiscard]] EFI_STATUS EFIAPI GetPackageListHandle(const EFI_HII_DATABASE_PROTOCOL *This,
                                                     EFI_HII_HANDLE PackageListHandle,
                                                     EFI_HANDLE *DriverHandle) {
  if (This != &gDatabase || DriverHandle == nullptr) return EFI_INVALID_PARAMETER;
  const ListRecord *list = FindList(PackageListHandle);
  if (list == nullptr) return EFI_NOT_FOUND;
  *DriverHandle = list->Driver;
  return EFI_SUCCESS;
}

// --- String protocol -------------------------------------------------------------------------

[[nodiscard]] EFI_STATUS EFIAPI NewString(const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList,
                                          EFI_STRING_ID *StringId, const CHAR8 *Language,
                                          const CHAR16 *LanguageName, const CHAR16 *String,
                                          const EFI_FONT_INFO *StringFontInfo) {
  if (This != &gString || StringId == nullptr || Language == nullptr || String == nullptr ||
      Language[0] == 0)
    return EFI_INVALID_PARAMETER;
  ListRecord *list = FindList(PackageList);
  if (list == nullptr) return EFI_NOT_FOUND;
  // The id is new to the whole list: every language's strings share the numbering.
  UINT32 id = 1;
  // The highest id in any language decides: with English at 1 to 10 and French at 1 to 7, a new
  // French string gets 11, and RebuildStrings writes a skip of 3 before it.
  for (const Package &package : list->Packages)
    if (package.Type == EFI_HII_PACKAGE_STRINGS && !package.Strings.Text.empty())
      id = std::max<UINT32>(id, UINT32(package.Strings.Text.rbegin()->first) + 1);
  // One above the highest possible id gives 0x10000, which no longer fits. Gaps lower down are not
  // filled.
  if (id > 0xFFFF) return EFI_OUT_OF_RESOURCES;
  Package *target = FindStrings(*list, Language);
  Package created;
  if (target == nullptr) {
    // A ';' would make this a list of languages, and the new package would then be filed under the
    // first of them only.
    if (std::strlen(Language) > 255 || std::strchr(Language, ';') != nullptr)
      return EFI_INVALID_PARAMETER;
    created = NewStringPackage(Language);
    target = &created;
  }
  // Works on a copy, so when the rebuilt package is too large the stored one keeps its old text
  // and bytes.
  Package changed = *target;
  changed.Strings.Text[static_cast<UINT16>(id)] = String;
  if (!RebuildStrings(changed)) return EFI_OUT_OF_RESOURCES;
  // target still points at the local package when the language was new, so it has to be added to
  // the list; otherwise the changed copy replaces the stored package in place.
  if (target == &created)
    list->Packages.push_back(std::move(changed));
  else
    *target = std::move(changed);
  *StringId = static_cast<EFI_STRING_ID>(id);
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS EFIAPI GetString(const EFI_HII_STRING_PROTOCOL *This, const CHAR8 *Language,
                                          EFI_HII_HANDLE PackageList, EFI_STRING_ID StringId,
                                          EFI_STRING String, UINTN *StringSize,
                                          EFI_FONT_INFO **StringFontInfo) {
  if (This != &gString || Language == nullptr || StringSize == nullptr ||
      (String == nullptr && *StringSize != 0))
    return EFI_INVALID_PARAMETER;
  ListRecord *list = FindList(PackageList);
  if (list == nullptr) return EFI_NOT_FOUND;
  const Package *strings = FindStrings(*list, Language);
  if (strings == nullptr) {
    // The id in some other language means the language is what is missing.
    for (const Package &package : list->Packages)
      if (package.Type == EFI_HII_PACKAGE_STRINGS && package.Strings.Text.count(StringId) != 0)
        return EFI_INVALID_LANGUAGE;
    return EFI_NOT_FOUND;
  }
  auto text = strings->Strings.Text.find(StringId);
  // The language exists here, so a missing id is reported as not found and not as a language
  // error.
  if (text == strings->Strings.Text.end()) return EFI_NOT_FOUND;
  if (StringFontInfo != nullptr) *StringFontInfo = nullptr;  // no font information is kept
  const std::u16string &value = text->second;
  // The size is in bytes and includes the terminator: "Hi" needs 6.
  return SizedCopy(value.c_str(), (value.size() + 1) * sizeof(CHAR16), String, StringSize);
}

[[nodiscard]] EFI_STATUS EFIAPI SetString(const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList,
                                          EFI_STRING_ID StringId, const CHAR8 *Language, const CHAR16 *String,
                                          const EFI_FONT_INFO *StringFontInfo) {
  if (This != &gString || Language == nullptr || String == nullptr) return EFI_INVALID_PARAMETER;
  ListRecord *list = FindList(PackageList);
  if (list == nullptr) return EFI_NOT_FOUND;
  Package *target = FindStrings(*list, Language);
  // Only changes a string that this language already has; new ids come from NewString.
  if (target == nullptr || target->Strings.Text.count(StringId) == 0) return EFI_NOT_FOUND;
  // Changed and rebuilt as a copy first, so a failure leaves the old string in place.
  Package changed = *target;
  changed.Strings.Text[StringId] = String;
  if (!RebuildStrings(changed)) return EFI_OUT_OF_RESOURCES;
  *target = std::move(changed);
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS EFIAPI GetLanguages(const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList,
                                             CHAR8 *Languages, UINTN *LanguagesSize) {
  if (This != &gString || LanguagesSize == nullptr || (Languages == nullptr && *LanguagesSize != 0))
    return EFI_INVALID_PARAMETER;
  ListRecord *list = FindList(PackageList);
  if (list == nullptr) return EFI_NOT_FOUND;
  std::string result;
  bool any = false;
  for (const Package &package : list->Packages) {
    if (package.Type != EFI_HII_PACKAGE_STRINGS) continue;
    // The semicolons at both ends make the search compare whole tags, so "en" is not taken as
    // present because "en-US" is.
    std::string separated = ";" + result + ";";
    if (any && separated.find(";" + package.Strings.Language + ";") != std::string::npos) continue;
    if (any) result += ';';
    result += package.Strings.Language;
    any = true;
  }
  // A list without string packages has no languages, which is reported as not found and not as an
  // empty text.
  if (!any) return EFI_NOT_FOUND;
  return SizedCopy(result.c_str(), result.size() + 1, Languages, LanguagesSize);
}

// The languages after the first in the header of the primary language's package.
[[nodiscard]] EFI_STATUS EFIAPI GetSecondaryLanguages(const EFI_HII_STRING_PROTOCOL *This,
                                                      EFI_HII_HANDLE PackageList,
                                                      const CHAR8 *PrimaryLanguage, CHAR8 *SecondaryLanguages,
                                                      UINTN *SecondaryLanguagesSize) {
  if (This != &gString || PrimaryLanguage == nullptr || SecondaryLanguagesSize == nullptr ||
      (SecondaryLanguages == nullptr && *SecondaryLanguagesSize != 0))
    return EFI_INVALID_PARAMETER;
  ListRecord *list = FindList(PackageList);
  if (list == nullptr) return EFI_NOT_FOUND;
  const Package *strings = FindStrings(*list, PrimaryLanguage);
  if (strings == nullptr) return EFI_INVALID_LANGUAGE;
  const std::string &all = strings->Strings.Languages;
  size_t semicolon = all.find(';');
  // For "en;fr;de" this gives "fr;de". A package with one language gives an empty text, which
  // still needs one byte for the NUL.
  std::string rest = semicolon == std::string::npos ? std::string() : all.substr(semicolon + 1);
  return SizedCopy(rest.c_str(), rest.size() + 1, SecondaryLanguages, SecondaryLanguagesSize);
}

// Filled by position, so the order must follow the members of the protocol structure.
EFI_HII_DATABASE_PROTOCOL gDatabase = {
    NewPackageList,     RemovePackageList,     UpdatePackageList,       ListPackageLists,
    ExportPackageLists, RegisterPackageNotify, UnregisterPackageNotify, FindKeyboardLayouts,
    GetKeyboardLayout,  SetKeyboardLayout,     GetPackageListHandle,
};

EFI_HII_STRING_PROTOCOL gString = {NewString, GetString, SetString, GetLanguages,
                                   GetSecondaryLanguages};

}  // namespace

// Callers must pass this same pointer as This, since the methods refuse any other, even a copy of
// the table.
EFI_HII_DATABASE_PROTOCOL *HiiDatabaseProtocol() { return &gDatabase; }
EFI_HII_STRING_PROTOCOL *HiiStringProtocol() { return &gString; }

// Drops all lists and sets the token count back to 1, so handles from before the reset will be
// issued again for new lists.
void ResetHii() { gDb = Database{}; }

}  // namespace host::hii

namespace host {

// Clears the database before publishing the protocols, so a new start does not see lists from an
// earlier one.
void InstallHii() {
  hii::ResetHii();
  InstallProtocols(nullptr, {{&EFI_HII_DATABASE_PROTOCOL_GUID, hii::HiiDatabaseProtocol()},
                             {&EFI_HII_STRING_PROTOCOL_GUID, hii::HiiStringProtocol()}});
}

}  // namespace host
