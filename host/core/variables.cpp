// Firmware variables. Non-volatile ones are kept in the file named by
// PlatformOptions::VariablesFile, rewritten (through a temporary file and a
// rename) after every change, so they survive a simulated reboot and the end
// of the process.
//
// File format, one variable per line, in enumeration order:
//   HOSTVARS 1                                  (first line)
//   <guid> <attributes, 8 hex digits> <name> <data>
// where <guid> is the usual 8-4-4-4-12 text, <name> is the UCS-2 name as hex
// (4 digits per character, no terminator) and <data> the bytes as hex ("-"
// for none). Lines starting with '#' are ignored.

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "host/core/internal.h"

namespace host {
namespace core {
namespace {

constexpr UINT64 kStorageSize = 0x100000;      // per class (non-volatile, volatile)
constexpr UINT64 kMaxVariableSize = 0x10000;   // name and data together
constexpr UINT64 kRecordOverhead = 32;
constexpr size_t kMaxNameChars = 0x4000;

struct Variable {
  EFI_GUID Guid;
  std::u16string Name;
  UINT32 Attributes;
  std::vector<UINT8> Data;
  bool ReadOnly = false;
};

std::vector<Variable> gVariables;
std::string gFile;
bool gStandard = true;

constexpr UINT32 kAccess = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                           EFI_VARIABLE_RUNTIME_ACCESS;

Variable *Find(const std::u16string &name, const EFI_GUID &guid) {
  for (Variable &v : gVariables)
    if (v.Guid == guid && v.Name == name) return &v;
  return nullptr;
}

UINT64 Usage(bool nonVolatile) {
  UINT64 used = 0;
  for (const Variable &v : gVariables)
    if (((v.Attributes & EFI_VARIABLE_NON_VOLATILE) != 0) == nonVolatile)
      used += kRecordOverhead + (v.Name.size() + 1) * 2 + v.Data.size();
  return used;
}

std::string Hex(const UINT8 *p, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += kDigits[p[i] >> 4];
    s += kDigits[p[i] & 15];
  }
  return s;
}

bool FromHex(const std::string &text, std::vector<UINT8> *out) {
  out->clear();
  if (text == "-") return true;
  if (text.size() % 2) return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    unsigned byte;
    if (sscanf(text.c_str() + i, "%2x", &byte) != 1 || !isxdigit(text[i]) || !isxdigit(text[i + 1]))
      return false;
    out->push_back(static_cast<UINT8>(byte));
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
  for (int i = 0; i < 8; ++i) g->Data4[i] = static_cast<UINT8>(d[3 + i]);
  return true;
}

bool Save() {
  if (gFile.empty()) return true;
  const std::string temp = gFile + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << "HOSTVARS 1\n";
    for (const Variable &v : gVariables) {
      if (!(v.Attributes & EFI_VARIABLE_NON_VOLATILE)) continue;
      std::string name;
      for (char16_t c : v.Name) {
        UINT8 be[2] = {static_cast<UINT8>(c >> 8), static_cast<UINT8>(c & 0xff)};
        name += Hex(be, 2);
      }
      char attributes[16];
      snprintf(attributes, sizeof attributes, "%08x", v.Attributes);
      out << GuidText(v.Guid) << ' ' << attributes << ' ' << name << ' '
          << (v.Data.empty() ? std::string("-") : Hex(v.Data.data(), v.Data.size())) << '\n';
    }
    if (!out.flush()) return false;
  }
  return rename(temp.c_str(), gFile.c_str()) == 0;
}

void Load() {
  if (gFile.empty()) return;
  std::ifstream in(gFile, std::ios::binary);
  if (!in) return;  // a new file is made at the first change
  std::string line;
  unsigned number = 0;
  auto malformed = [&]() {
    Fatal("variables file " + gFile + " line " + std::to_string(number) + " is malformed");
  };
  while (std::getline(in, line)) {
    ++number;
    if (number == 1) {
      if (line != "HOSTVARS 1") malformed();
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string guidText, attributesText, nameText, dataText;
    if (!(fields >> guidText >> attributesText >> nameText >> dataText)) malformed();
    Variable v;
    std::vector<UINT8> nameBytes;
    if (!ParseGuid(guidText, &v.Guid) || !FromHex(nameText, &nameBytes) || nameBytes.size() % 2 ||
        nameBytes.empty() || !FromHex(dataText, &v.Data) || v.Data.empty())
      malformed();
    v.Attributes = static_cast<UINT32>(strtoul(attributesText.c_str(), nullptr, 16));
    if (!(v.Attributes & EFI_VARIABLE_NON_VOLATILE)) malformed();
    for (size_t i = 0; i < nameBytes.size(); i += 2)
      v.Name += static_cast<char16_t>(nameBytes[i] << 8 | nameBytes[i + 1]);
    if (!Find(v.Name, v.Guid)) gVariables.push_back(std::move(v));
  }
}

void AddStandard() {
  if (!gStandard) return;
  auto add = [](const char16_t *name, const char *value, UINT32 attributes, bool readOnly) {
    if (Find(name, EFI_GLOBAL_VARIABLE)) return;
    Variable v{EFI_GLOBAL_VARIABLE, name, attributes, {}, readOnly};
    v.Data.assign(value, value + strlen(value) + 1);
    gVariables.push_back(std::move(v));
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
  gVariables.clear();
  gFile = options.VariablesFile;
  gStandard = options.StandardVariables;
  Load();
  AddStandard();
}

void VariablesStop() {
  gVariables.clear();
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
  size_t next = 0;
  if (length) {
    std::u16string name(VariableName, length);
    size_t i = 0;
    while (i < gVariables.size() && !(gVariables[i].Guid == *VendorGuid && gVariables[i].Name == name))
      ++i;
    if (i == gVariables.size()) return EFI_INVALID_PARAMETER;
    next = i + 1;
  }
  if (next >= gVariables.size()) return EFI_NOT_FOUND;
  const Variable &v = gVariables[next];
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
  if (existing && existing->ReadOnly) return EFI_WRITE_PROTECTED;

  std::vector<Variable> before = gVariables;
  bool nonVolatile = false;
  const bool erase = attributes == 0 || (!append && DataSize == 0);
  if (erase) {
    if (!existing) return EFI_NOT_FOUND;
    if (attributes && attributes != existing->Attributes) return EFI_INVALID_PARAMETER;
    nonVolatile = existing->Attributes & EFI_VARIABLE_NON_VOLATILE;
    gVariables.erase(gVariables.begin() + (existing - gVariables.data()));
  } else {
    if (!(attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS)) return EFI_INVALID_PARAMETER;
    if (existing && existing->Attributes != attributes) return EFI_INVALID_PARAMETER;
    if (append && DataSize == 0) return EFI_SUCCESS;
    const UINT8 *bytes = static_cast<const UINT8 *>(Data);
    std::vector<UINT8> data;
    if (append && existing) data = existing->Data;
    data.insert(data.end(), bytes, bytes + DataSize);
    if ((name.size() + 1) * 2 + data.size() > kMaxVariableSize) return EFI_INVALID_PARAMETER;
    nonVolatile = attributes & EFI_VARIABLE_NON_VOLATILE;
    const UINT64 old = existing ? kRecordOverhead + (name.size() + 1) * 2 + existing->Data.size() : 0;
    const UINT64 fresh = kRecordOverhead + (name.size() + 1) * 2 + data.size();
    if (Usage(nonVolatile) - old + fresh > kStorageSize) return EFI_OUT_OF_RESOURCES;
    if (existing)
      existing->Data = std::move(data);
    else
      gVariables.push_back(Variable{*VendorGuid, name, attributes, std::move(data)});
  }
  if (nonVolatile && !Save()) {
    gVariables = std::move(before);
    return EFI_DEVICE_ERROR;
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
  if (!(Attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) || (Attributes & ~(kAccess | EFI_VARIABLE_APPEND_WRITE)))
    return EFI_INVALID_PARAMETER;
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
  if (!gFile.empty()) {
    gVariables.clear();
    Load();
  } else {
    std::vector<Variable> kept;
    for (Variable &v : gVariables)
      if ((v.Attributes & EFI_VARIABLE_NON_VOLATILE) && !v.ReadOnly) kept.push_back(std::move(v));
    gVariables = std::move(kept);
  }
  AddStandard();
}

}  // namespace host
