// Firmware variables. Non-volatile ones are kept in the file named by
// PlatformOptions::VariablesFile, rewritten (through a temporary file of its
// own and a rename) after every change, so they survive a simulated reboot and
// the end of the process. Each change is made under a lock (FILE.lock) to the
// file as it is then: machines sharing the file keep each other's changes,
// and each sees the others' at its next start or reboot.
//
// File format, one variable per line, in enumeration order:
//   HOSTVARS 1                                  (first line)
//   <guid> <attributes, 8 hex digits> <name> <data>
// where <guid> is the usual 8-4-4-4-12 text, <name> is the UCS-2 name as hex
// (4 digits per character, no terminator) and <data> the bytes as hex ("-"
// for none). Lines starting with '#' are ignored.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <list>
#include <optional>
#include <unordered_map>

#include "host/core/internal.h"

namespace host {
namespace core {
namespace {

constexpr UINT64 kStorageSize = 0x100000;      // per class (non-volatile, volatile)
constexpr UINT64 kMaxVariableSize = 0x10000;   // name and data together
// Flat charge per variable against kStorageSize; it does not count towards kMaxVariableSize.
constexpr UINT64 kRecordOverhead = 32;
// Bounds how far NameLength reads into the caller's memory. The terminator has to be among these
// characters, so the longest accepted name has 16383.
constexpr size_t kMaxNameChars = 0x4000;

struct Variable {
  EFI_GUID Guid;
  std::u16string Name;
  UINT32 Attributes;
  std::vector<UINT8> Data;
  bool ReadOnly = false;
};

// In enumeration order, with an index by name and GUID.
using VariableList = std::list<Variable>;
struct VariableKey {
  std::u16string Name;
  EFI_GUID Guid;
  bool operator==(const VariableKey &other) const {
    return Name == other.Name && std::memcmp(&Guid, &other.Guid, sizeof(Guid)) == 0;
  }
};
// Covers the same name and GUID bytes that operator== compares, so equal keys hash alike; keys
// that collide are told apart by operator==.
struct VariableKeyHash {
  size_t operator()(const VariableKey &key) const {
    UINT32 hash = 2166136261u;  // FNV-1a over the name's characters and the GUID's bytes
    for (char16_t c : key.Name) hash = (hash ^ c) * 16777619u;
    const UINT8 *bytes = reinterpret_cast<const UINT8 *>(&key.Guid);
    for (size_t i = 0; i < sizeof(key.Guid); ++i) hash = (hash ^ bytes[i]) * 16777619u;
    return hash;
  }
};
VariableList gVariables;
// The iterators stored here stay valid while other variables come and go, because std::list never
// moves its nodes. gVariables, gIndex and gUsage describe the same set and must change together,
// which is why additions and removals go through Insert, Erase and Clear.
std::unordered_map<VariableKey, VariableList::iterator, VariableKeyHash> gIndex;
UINT64 gUsage[2] = {0, 0};  // bytes in use: volatile, non-volatile
std::string gFile;
bool gStandard = true;

constexpr UINT32 kAccess = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                           EFI_VARIABLE_RUNTIME_ACCESS;

bool IsNonVolatile(const Variable &v) { return (v.Attributes & EFI_VARIABLE_NON_VOLATILE) != 0; }
UINT64 RecordBytes(size_t nameChars, size_t dataBytes) {
  // The name is charged with its terminator, two bytes per character. "Lang" holding 4 bytes of
  // data costs 32 + 10 + 4 = 46.
  return kRecordOverhead + (nameChars + 1) * 2 + dataBytes;
}
UINT64 RecordBytes(const Variable &v) { return RecordBytes(v.Name.size(), v.Data.size()); }

VariableList::iterator FindIt(const std::u16string &name, const EFI_GUID &guid) {
  auto it = gIndex.find(VariableKey{name, guid});
  return it == gIndex.end() ? gVariables.end() : it->second;
}

Variable *Find(const std::u16string &name, const EFI_GUID &guid) {
  auto it = FindIt(name, guid);
  return it == gVariables.end() ? nullptr : &*it;
}

// Adds a variable before Where (the end by default).
VariableList::iterator Insert(Variable v, VariableList::iterator where) {
  // Counted before the move below empties v. The key must not be in the store yet: a second entry
  // would take over the index slot and leave the first reachable by enumeration only. Callers look
  // the key up first.
  gUsage[IsNonVolatile(v)] += RecordBytes(v);
  auto it = gVariables.insert(where, std::move(v));
  gIndex[VariableKey{it->Name, it->Guid}] = it;
  return it;
}
VariableList::iterator Insert(Variable v) { return Insert(std::move(v), gVariables.end()); }

// Removes a variable; the one after it is returned.
VariableList::iterator Erase(VariableList::iterator it) {
  // Both the size and the key are read from the node, so the list entry goes last.
  gUsage[IsNonVolatile(*it)] -= RecordBytes(*it);
  gIndex.erase(VariableKey{it->Name, it->Guid});
  return gVariables.erase(it);
}

void Clear() {
  gVariables.clear();
  gIndex.clear();
  gUsage[0] = gUsage[1] = 0;
}

UINT64 Usage(bool nonVolatile) { return gUsage[nonVolatile]; }

std::string Hex(const UINT8 *p, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  s.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    s += kDigits[p[i] >> 4];
    s += kDigits[p[i] & 15];
  }
  return s;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool FromHex(std::string_view text, std::vector<UINT8> *out) {
  out->clear();
  // The stand-alone dash is how RecordLine writes empty data; it would otherwise fail as an odd
  // number of digits.
  if (text == "-") return true;
  if (text.size() % 2) return false;
  out->reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    out->push_back(static_cast<UINT8>(high << 4 | low));
  }
  return true;
}

bool ParseGuid(const std::string &text, EFI_GUID *g) {
  unsigned d[11];
  if (text.size() != 36 ||
      sscanf(text.c_str(), "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &d[0], &d[1], &d[2], &d[3],
             &d[4], &d[5], &d[6], &d[7], &d[8], &d[9], &d[10]) != 11)
    return false;
  g->Data1 = d[0];
  g->Data2 = static_cast<UINT16>(d[1]);
  g->Data3 = static_cast<UINT16>(d[2]);
  // The first three groups are read as numbers, but the last two are read byte by byte: d[3] and
  // d[4] come from the fourth group and d[5] to d[10] from the fifth, in text order.
  for (int i = 0; i < 8; ++i) g->Data4[i] = static_cast<UINT8>(d[3 + i]);
  return true;
}

std::string NameHex(const std::u16string &name) {
  std::string text;
  text.reserve(name.size() * 4);
  for (char16_t c : name) {
    // The high byte goes first whatever the host's byte order, so "Lang" becomes 004c0061006e0067.
    // LineKey and Load put the characters together in the same order.
    UINT8 be[2] = {static_cast<UINT8>(c >> 8), static_cast<UINT8>(c & 0xff)};
    text += Hex(be, 2);
  }
  return text;
}

std::string RecordLine(const Variable &v) {
  char attributes[16];
  snprintf(attributes, sizeof attributes, "%08x", static_cast<unsigned>(v.Attributes));
  // The line carries its own newline, so Save can append it as it is. "Lang" with attributes 7 and
  // the data "eng" plus NUL ends in "00000007 004c0061006e0067 656e6700".
  return GuidText(v.Guid) + ' ' + attributes + ' ' + NameHex(v.Name) + ' ' +
         (v.Data.empty() ? std::string("-") : Hex(v.Data.data(), v.Data.size())) + '\n';
}

// The whitespace-separated fields of a line (at most Count).
std::vector<std::string_view> Fields(std::string_view line, size_t count) {
  std::vector<std::string_view> fields;
  size_t at = 0;
  while (fields.size() < count) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) ++at;
    if (at == line.size()) break;
    size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
    // The fields are views into the caller's line, which must outlive them. A result shorter than
    // the count asked for tells the caller that fields are lacking.
    fields.push_back(line.substr(at, end - at));
    at = end;
  }
  return fields;
}

// The name and GUID a record line is for (its data left unread).
std::optional<VariableKey> LineKey(std::string_view line) {
  // Stopping at three fields spares Save from decoding the data of every record it passes. A line
  // that does not parse yields no key, so Save copies it through unchanged.
  std::vector<std::string_view> fields = Fields(line, 3);
  if (fields.size() < 3) return std::nullopt;
  VariableKey key;
  std::vector<UINT8> nameBytes;
  if (!ParseGuid(std::string(fields[0]), &key.Guid) || !FromHex(fields[2], &nameBytes) || nameBytes.size() % 2)
    return std::nullopt;
  for (size_t i = 0; i < nameBytes.size(); i += 2)
    key.Name += static_cast<char16_t>(nameBytes[i] << 8 | nameBytes[i + 1]);
  return key;
}

// Holds FILE.lock while a change goes to the file.
class FileLock {
 public:
  explicit FileLock(const std::string &file) {
    // The lock sits on a file of its own because Save replaces the variables file by rename: a
    // lock on the old file would not hold off a process that opens the new one.
    Fd = open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // flock waits until the other holder is done. If it fails, the descriptor is closed and Fd is
    // set back to -1, so Held reports false and the destructor does not close it twice.
    if (Fd >= 0 && flock(Fd, LOCK_EX) != 0) {
      close(Fd);
      Fd = -1;
    }
  }
  ~FileLock() {
    if (Fd >= 0) close(Fd);  // closing drops the lock
  }
  bool Held() const { return Fd >= 0; }

 private:
  int Fd = -1;
};

// Writes one change to the file as it is now: the record of Key replaced by
// Record (a record line, or nothing to remove it), or added at the end.
bool Save(const VariableKey &key, const std::optional<std::string> &record) {
  // With no file configured, changes live in memory alone and count as saved.
  if (gFile.empty()) return true;
  // Held until the function returns, so that reading, editing and renaming form one step. Without
  // it, two machines could start from the same text and the later rename would drop the other's
  // change.
  FileLock lock(gFile);
  if (!lock.Held()) return false;
  std::string text;
  {
    std::ifstream in(gFile, std::ios::binary);
    if (in) text.assign(std::istreambuf_iterator<char>(in), {});
  }
  // When a variable is being erased it is still in gVariables at this point, so its line is built
  // here too and then dropped by the loop below.
  if (text.empty()) {
    // The first change on a new file writes what this machine holds.
    for (const Variable &v : gVariables)
      if (IsNonVolatile(v)) text += RecordLine(v);
  }
  std::string out = "HOSTVARS 1\n";
  bool replaced = false;
  size_t at = 0;
  bool first = true;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // A last line without a newline runs to the end of the text; it gets its newline when it is
    // copied.
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + at, end - at);
    at = end + 1;
    // The header is already in out, so the one read from the file is skipped. Text built from
    // memory has no header, and its first line goes on to be handled as a record.
    if (first) {
      first = false;
      if (line == "HOSTVARS 1") continue;
    }
    if (!replaced && !line.empty() && line[0] != '#') {
      std::optional<VariableKey> lineKey = LineKey(line);
      if (lineKey && lineKey->Guid == key.Guid && lineKey->Name == key.Name) {
        // The new record takes the old one's place in the file, so the enumeration order survives
        // the next Load. When there is no record, skipping the line is what removes the variable.
        replaced = true;
        if (record) out += *record;
        continue;
      }
    }
    out.append(line);
    out += '\n';
  }
  if (!replaced && record) out += *record;

  // The temporary file sits in the same directory, since rename cannot cross file systems. mkstemp
  // fills in the X's in place, so temp holds the real name from then on.
  std::string temp = gFile + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  bool written = true;
  // write may take fewer bytes than asked, so the loop carries on from what has been stored.
  for (size_t done = 0; written && done < out.size();) {
    ssize_t put = write(fd, out.data() + done, out.size() - done);
    if (put <= 0) written = false;
    else done += static_cast<size_t>(put);
  }
  // close comes first in the expression so that the descriptor is released even after a failed
  // write; an error from close also counts as a failure.
  written = close(fd) == 0 && written;
  // rename swaps the whole file in one step, so Load, which takes no lock, sees either the old
  // contents or the new. After any failure the old file stays in place and the temporary one is
  // removed.
  if (written) written = rename(temp.c_str(), gFile.c_str()) == 0;
  if (!written) unlink(temp.c_str());
  return written;
}

void Load() {
  if (gFile.empty()) return;
  std::ifstream in(gFile, std::ios::binary);
  if (!in) return;  // a new file is made at the first change
  std::string line;
  unsigned number = 0;
  // Fatal must not return: the code after these calls goes on to use fields and bytes that the
  // failed check did not establish.
  auto refuse = [&](const std::string &why) {
    Fatal("variables file " + gFile + " line " + std::to_string(number) + " " + why);
  };
  auto malformed = [&]() { refuse("is malformed"); };
  // A record's hex takes four digits per name character and two per byte.
  const size_t longestLine = 64 + 4 * kMaxNameChars + 2 * kMaxVariableSize;
  std::vector<UINT8> nameBytes;
  while (std::getline(in, line)) {
    ++number;
    if (number == 1) {
      if (line != "HOSTVARS 1") malformed();
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    if (line.size() > longestLine) refuse("holds a variable larger than the store takes");
    std::vector<std::string_view> fields = Fields(line, 4);
    if (fields.size() != 4) malformed();
    Variable v;
    if (!ParseGuid(std::string(fields[0]), &v.Guid) || !FromHex(fields[2], &nameBytes) || nameBytes.size() % 2 ||
        nameBytes.empty() || !FromHex(fields[3], &v.Data) || v.Data.empty())
      malformed();
    // Text without hex digits gives 0, which the next test refuses because the non-volatile bit is
    // missing.
    v.Attributes = static_cast<UINT32>(strtoul(std::string(fields[1]).c_str(), nullptr, 16));
    if (!(v.Attributes & EFI_VARIABLE_NON_VOLATILE)) malformed();
    v.Name.reserve(nameBytes.size() / 2);
    for (size_t i = 0; i < nameBytes.size(); i += 2)
      v.Name += static_cast<char16_t>(nameBytes[i] << 8 | nameBytes[i + 1]);
    // The same sum as in SetVariable, terminator included, so a record that SetVariable accepted
    // also passes here.
    if ((v.Name.size() + 1) * 2 + v.Data.size() > kMaxVariableSize)
      refuse("holds a variable larger than the store takes");
    // When a key occurs twice, the first line wins. This also keeps Insert's rule that the key is
    // new.
    if (Find(v.Name, v.Guid)) continue;
    if (Usage(true) + RecordBytes(v) > kStorageSize) refuse("goes past the size of the store");
    Insert(std::move(v));
  }
}

void AddStandard() {
  if (!gStandard) return;
  auto add = [](const char16_t *name, const char *value, UINT32 attributes, bool readOnly) {
    // A value that Load brought in, or that was kept over a reboot, takes precedence over the
    // default. PlatformLang set to another language in the file therefore stays as it is.
    if (Find(name, EFI_GLOBAL_VARIABLE)) return;
    Variable v{EFI_GLOBAL_VARIABLE, name, attributes, {}, readOnly};
    // The terminating NUL is part of the data, so "eng" is stored as 4 bytes. Insert works on
    // memory only; the file is not touched here.
    v.Data.assign(value, value + strlen(value) + 1);
    Insert(std::move(v));
  };
  const UINT32 volatileRt = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  add(u"PlatformLangCodes", "en-US", volatileRt, true);
  add(u"LangCodes", "eng", volatileRt, true);
  add(u"PlatformLang", "en-US", kAccess, false);
  add(u"Lang", "eng", kAccess, false);
}

// Length of a NUL-terminated name, or -1 when it runs on too long.
long NameLength(const CHAR16 *name) {
  for (size_t i = 0; i < kMaxNameChars; ++i)
    if (name[i] == 0) return static_cast<long>(i);
  return -1;
}

}  // namespace

void VariablesStart(const PlatformOptions &options) {
  // The order matters: the store is emptied first, the file is read next, and the standard
  // variables come last so that they fill only the gaps.
  Clear();
  gFile = options.VariablesFile;
  gStandard = options.StandardVariables;
  Load();
  AddStandard();
}

void VariablesStop() {
  Clear();
  gFile.clear();
}

namespace rt {

EFI_STATUS EFIAPI GetVariable(const CHAR16 *VariableName, const EFI_GUID *VendorGuid,
                              UINT32 *Attributes, UINTN *DataSize, VOID *Data) {
  if (!VariableName || !VendorGuid || !DataSize) return EFI_INVALID_PARAMETER;
  long length = NameLength(VariableName);
  if (length < 0) return EFI_INVALID_PARAMETER;
  if (length == 0) return EFI_NOT_FOUND;
  Variable *v = Find(std::u16string(VariableName, length), *VendorGuid);
  if (!v) return EFI_NOT_FOUND;
  if (Attributes) *Attributes = v->Attributes;
  // Stored data is never empty, since Load refuses such records and SetVariable treats them as an
  // erase or as nothing to append. A call with size 0 and a null Data thus ends here with the size
  // needed, before Data is tested. Attributes has been filled in by then.
  if (*DataSize < v->Data.size()) {
    *DataSize = v->Data.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  if (!Data) return EFI_INVALID_PARAMETER;
  memcpy(Data, v->Data.data(), v->Data.size());
  *DataSize = v->Data.size();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetNextVariableName(UINTN *VariableNameSize, CHAR16 *VariableName,
                                      EFI_GUID *VendorGuid) {
  if (!VariableNameSize || !VariableName || !VendorGuid) return EFI_INVALID_PARAMETER;
  const size_t chars = *VariableNameSize / sizeof(CHAR16);
  size_t length = 0;
  while (length < chars && VariableName[length] != 0) ++length;
  if (length == chars) return EFI_INVALID_PARAMETER;  // no terminator inside the buffer
  auto next = gVariables.begin();
  // An empty name starts the enumeration. Otherwise the name and GUID must belong to a variable
  // still in the store; once it has been erased, the caller's position is lost and the call fails.
  if (length) {
    auto current = FindIt(std::u16string(VariableName, length), *VendorGuid);
    if (current == gVariables.end()) return EFI_INVALID_PARAMETER;
    next = std::next(current);
  }
  if (next == gVariables.end()) return EFI_NOT_FOUND;
  const Variable &v = *next;
  // Counted in bytes with the terminator: "Lang" needs 10. When the buffer is too small, the name
  // and GUID are left as they were, so the caller can repeat the call with a larger one.
  const UINTN needed = (v.Name.size() + 1) * sizeof(CHAR16);
  if (*VariableNameSize < needed) {
    *VariableNameSize = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  memcpy(VariableName, v.Name.c_str(), needed);
  *VendorGuid = v.Guid;
  *VariableNameSize = needed;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetVariable(const CHAR16 *VariableName, const EFI_GUID *VendorGuid,
                              UINT32 Attributes, UINTN DataSize, const VOID *Data) {
  if (!VariableName || !VendorGuid || (DataSize && !Data)) return EFI_INVALID_PARAMETER;
  long length = NameLength(VariableName);
  if (length <= 0) return EFI_INVALID_PARAMETER;
  // Append is a way of writing, not a property of the variable, so the bit is split off before
  // attributes are compared or stored.
  const bool append = Attributes & EFI_VARIABLE_APPEND_WRITE;
  const UINT32 attributes = Attributes & ~EFI_VARIABLE_APPEND_WRITE;
  if (attributes & (EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS |
                    EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS |
                    EFI_VARIABLE_ENHANCED_AUTHENTICATED_ACCESS | EFI_VARIABLE_HARDWARE_ERROR_RECORD))
    return EFI_UNSUPPORTED;
  if (attributes & ~kAccess) return EFI_INVALID_PARAMETER;
  if ((attributes & EFI_VARIABLE_RUNTIME_ACCESS) && !(attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS))
    return EFI_INVALID_PARAMETER;
  const std::u16string name(VariableName, length);
  Variable *existing = Find(name, *VendorGuid);
  // Tested before the erase branch, so a read-only variable can be neither changed nor removed.
  if (existing && existing->ReadOnly) return EFI_WRITE_PROTECTED;

  const bool erase = attributes == 0 || (!append && DataSize == 0);
  if (erase) {
    if (!existing) return EFI_NOT_FOUND;
    // Zero attributes erase the variable whatever it was created with. An erase by empty data must
    // name the attributes it has.
    if (attributes && attributes != existing->Attributes) return EFI_INVALID_PARAMETER;
    auto it = FindIt(name, *VendorGuid);
    if (!IsNonVolatile(*it)) {
      Erase(it);
      return EFI_SUCCESS;
    }
    // The file goes first. If Save fails, memory still holds the variable and the two agree.
    if (!Save(VariableKey{name, *VendorGuid}, std::nullopt)) return EFI_DEVICE_ERROR;
    Erase(it);
    return EFI_SUCCESS;
  }
  if (!(attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS)) return EFI_INVALID_PARAMETER;
  // Attributes are fixed when a variable is created. The accounting below relies on this: old and
  // new sizes always belong to the same storage class.
  if (existing && existing->Attributes != attributes) return EFI_INVALID_PARAMETER;
  if (append && DataSize == 0) return EFI_SUCCESS;
  const UINT8 *bytes = static_cast<const UINT8 *>(Data);
  const size_t oldSize = existing ? existing->Data.size() : 0;
  const size_t newSize = (append ? oldSize : 0) + DataSize;
  // DataSize is tested by itself first, because a huge value could wrap newSize round to a small
  // one.
  if (DataSize > kMaxVariableSize || (name.size() + 1) * 2 + newSize > kMaxVariableSize)
    return EFI_INVALID_PARAMETER;
  const bool nonVolatile = attributes & EFI_VARIABLE_NON_VOLATILE;
  const UINT64 old = existing ? RecordBytes(name.size(), oldSize) : 0;
  const UINT64 fresh = RecordBytes(name.size(), newSize);
  // The old record is taken out of the sum before the new one is added, so replacing a variable in
  // a nearly full store needs room only for its growth.
  if (Usage(nonVolatile) - old + fresh > kStorageSize) return EFI_OUT_OF_RESOURCES;
  Variable v{*VendorGuid, name, attributes, {}};
  v.Data.reserve(newSize);
  // Appending to a variable that does not exist starts from nothing and so creates it. The full
  // value is put together in v, leaving the stored one untouched until Save has succeeded.
  if (append && existing) v.Data = existing->Data;
  v.Data.insert(v.Data.end(), bytes, bytes + DataSize);
  if (nonVolatile && !Save(VariableKey{name, *VendorGuid}, RecordLine(v))) return EFI_DEVICE_ERROR;
  if (existing) {
    // When the value shrinks, the unsigned difference wraps, and the addition wraps back: going
    // from 100 to 40 bytes lowers the usage by 60. The entry is updated in place, which keeps its
    // position in the enumeration.
    gUsage[nonVolatile] += fresh - old;
    existing->Data = std::move(v.Data);
  } else {
    Insert(std::move(v));
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI QueryVariableInfo(UINT32 Attributes, UINT64 *MaximumVariableStorageSize,
                                    UINT64 *RemainingVariableStorageSize,
                                    UINT64 *MaximumVariableSize) {
  if (!MaximumVariableStorageSize || !RemainingVariableStorageSize || !MaximumVariableSize)
    return EFI_INVALID_PARAMETER;
  if (Attributes & (EFI_VARIABLE_HARDWARE_ERROR_RECORD | EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS |
                    EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS |
                    EFI_VARIABLE_ENHANCED_AUTHENTICATED_ACCESS))
    return EFI_UNSUPPORTED;
  // The append bit is tolerated here and has no effect on the answer.
  if (!(Attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) || (Attributes & ~(kAccess | EFI_VARIABLE_APPEND_WRITE)))
    return EFI_INVALID_PARAMETER;
  // The remaining space includes what each record will cost beyond its data: a new "Lang" with 100
  // bytes lowers it by 32 + 10 + 100 = 142.
  const bool nonVolatile = Attributes & EFI_VARIABLE_NON_VOLATILE;
  *MaximumVariableStorageSize = kStorageSize;
  *RemainingVariableStorageSize = kStorageSize - Usage(nonVolatile);
  *MaximumVariableSize = kMaxVariableSize;
  return EFI_SUCCESS;
}

}  // namespace rt
}  // namespace core

void VariablesReboot() {
  using namespace core;
  // With a file, everything is read again, which brings in changes made by other machines. Without
  // one, memory is the only copy, so writable non-volatile variables are kept and the others
  // dropped; AddStandard then restores the defaults that are missing.
  if (!gFile.empty()) {
    Clear();
    Load();
  } else {
    for (auto it = gVariables.begin(); it != gVariables.end();)
      it = (IsNonVolatile(*it) && !it->ReadOnly) ? std::next(it) : Erase(it);
  }
  AddStandard();
}

}  // namespace host
