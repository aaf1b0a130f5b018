// [tables]: the configuration tables the firmware publishes. SMBIOS structures
// and ACPI tables come from the machine file; the piece lays them out with
// their entry points, lengths and checksums in published memory below 4 GiB
// (so the 32-bit addresses of SMBIOS 2.x and ACPI 1.0 reach them from any
// width) and lists each in the system table.

#include "host/machine/tables/tables.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/machine/memory/memory.h"
#include "host/platform.h"
#include "uefi/config_tables.h"
#include "uefi/smbios.h"

namespace host {
namespace {

// Turns the [tables] section into binary firmware tables and lists them in the system table. Load
// fills gDescription and cross-checks it, Install builds each table in a byte vector and copies it
// into machine memory, and Clear resets the description. A table holds the addresses of those it
// points to and a checksum over its final bytes, so the pointed-to tables are placed first and
// each checksum is taken last. Once Place has copied a vector, changes to it no longer reach the
// published table.
struct SmbiosStructure {
  uint8_t Type = 0;
  uint16_t Handle = 0;
  std::vector<uint8_t> Data;  // the formatted area after the 4-byte header
  std::vector<std::string> Strings;
};

// For a FACS, Data starts after 8 bytes instead, because InstallAcpi gives that table just a
// signature and a length.
struct AcpiTable {
  std::string Signature;
  uint8_t Revision = 1;
  std::vector<uint8_t> Data;  // after the 36-byte header
};

// Present tells a missing key from a version that was given, so the numbers need no reserved
// value.
struct Version {
  uint8_t Major = 0, Minor = 0;
  bool Present = false;
};

// The default state publishes nothing, which is why Clear can reset the piece by assigning a fresh
// object.
struct TablesDescription {
  Version Smbios2, Smbios3;
  bool Acpi1 = false, Acpi2 = false, Sal = false, Mps = false;
  std::string OemId = "HOSTPC";
  std::vector<SmbiosStructure> Structures;
  std::vector<AcpiTable> Acpi;
} gDescription;

// --- Reading the section -------------------------------------------------------------

bool ReadVersion(const toml::table &table, std::string_view key, MachineReader &reader, Version *out) {
  std::string text;
  if (!reader.String(table, key, &text)) return false;
  // An absent key and an empty string both leave Present false, so no entry point is made.
  if (text.empty()) return true;
  unsigned major = 0, minor = 0;
  char tail = 0;
  // The trailing %c catches leftovers: "3.2" fills two fields and passes, "3.2a" fills three and
  // "3" just one, so both are refused. Each part must fit the one byte it has in the entry point.
  if (sscanf(text.c_str(), "%u.%u%c", &major, &minor, &tail) != 2 || major > 255 || minor > 255) {
    reader.Fail(*table.get(key), "'" + std::string(key) + "' must be a version such as \"3.2\"");
    return false;
  }
  *out = {static_cast<uint8_t>(major), static_cast<uint8_t>(minor), true};
  return true;
}

bool LoadStructure(const toml::table &table, MachineReader &reader) {
  SmbiosStructure s;
  if (!reader.OnlyKeys(table, {"type", "handle", "data", "strings"}) || !reader.UintAs(table, "type", &s.Type, true) ||
      !reader.UintAs(table, "handle", &s.Handle, true) || !reader.Bytes(table, "data", &s.Data))
    return false;
  // The length byte counts the 4-byte header too: 4 + 251 = 255 is the most it can say.
  if (s.Data.size() > 255 - sizeof(SMBIOS_STRUCTURE)) {
    reader.Fail(table, "'data' holds more than 251 bytes (a structure's length is one byte)");
    return false;
  }
  if (const toml::node *strings = table.get("strings")) {
    const toml::array *array = strings->as_array();
    if (!array) {
      reader.Fail(*strings, "'strings' must be an array of strings");
      return false;
    }
    for (const toml::node &item : *array) {
      const auto *text = item.as_string();
      // Strings are stored one after another, each ended by a zero byte, so a zero inside one
      // would split it and shift the numbers of those that follow.
      if (!text || text->get().empty() || text->get().find('\0') != std::string::npos) {
        reader.Fail(item, "'strings' must hold non-empty strings (an empty one would end the set)");
        return false;
      }
      s.Strings.push_back(text->get());
    }
  }
  // Structures refer to each other by handle, so two with the same one would make such a reference
  // ambiguous.
  for (const SmbiosStructure &other : gDescription.Structures)
    if (other.Handle == s.Handle) {
      reader.Fail(table, "handle " + std::to_string(s.Handle) + " is used twice");
      return false;
    }
  gDescription.Structures.push_back(std::move(s));
  return true;
}

bool LoadAcpiTable(const toml::table &table, MachineReader &reader) {
  AcpiTable t;
  if (!reader.OnlyKeys(table, {"signature", "revision", "data"}) || !reader.String(table, "signature", &t.Signature, true) ||
      !reader.UintAs(table, "revision", &t.Revision) || !reader.Bytes(table, "data", &t.Data))
    return false;
  // The signature field is four bytes wide and PutText would silently pad or cut anything else.
  if (t.Signature.size() != 4) {
    reader.Fail(*table.get("signature"), "'signature' must be four characters");
    return false;
  }
  gDescription.Acpi.push_back(std::move(t));
  return true;
}

bool Load(const toml::node &section, MachineReader &reader) {
  const toml::table *table = section.as_table();
  if (!table) {
    reader.Fail(section, "'tables' must be a table");
    return false;
  }
  // Values go straight into the shared description, so a Load that fails halfway leaves what it
  // had read there until Clear.
  TablesDescription &d = gDescription;
  if (!reader.OnlyKeys(*table, {"smbios", "smbios3", "acpi1", "acpi2", "sal", "mps", "oem-id", "smbios-structure",
                                "acpi-table"}) ||
      !ReadVersion(*table, "smbios", reader, &d.Smbios2) || !ReadVersion(*table, "smbios3", reader, &d.Smbios3) ||
      !reader.Bool(*table, "acpi1", &d.Acpi1) || !reader.Bool(*table, "acpi2", &d.Acpi2) ||
      !reader.Bool(*table, "sal", &d.Sal) || !reader.Bool(*table, "mps", &d.Mps) ||
      !reader.String(*table, "oem-id", &d.OemId))
    return false;
  // Six is the width of the OEM field in the ACPI header. Shorter names are padded with blanks
  // when written.
  if (d.OemId.size() > 6) {
    reader.Fail(*table->get("oem-id"), "'oem-id' has at most six characters");
    return false;
  }
  const toml::array *structures = reader.Tables(*table, "smbios-structure");
  const toml::array *acpi = reader.Tables(*table, "acpi-table");
  // A null array below is taken to mean "no entries", so errors met while fetching the arrays have
  // to be caught here.
  if (!reader.Ok()) return false;
  if (structures)
    for (const toml::node &item : *structures)
      if (!LoadStructure(*item.as_table(), reader)) return false;
  if (acpi)
    for (const toml::node &item : *acpi)
      if (!LoadAcpiTable(*item.as_table(), reader)) return false;
  // Checked after everything is read, because without an entry point InstallSmbios returns early
  // and the structures would vanish without a word.
  if (!d.Structures.empty() && !d.Smbios2.Present && !d.Smbios3.Present) {
    reader.Fail(*table, "SMBIOS structures need an entry point ('smbios' or 'smbios3')");
    return false;
  }
  if (!d.Acpi.empty() && !d.Acpi1 && !d.Acpi2) {
    reader.Fail(*table, "ACPI tables need 'acpi1' or 'acpi2'");
    return false;
  }
  return true;
}

void Clear() { gDescription = TablesDescription{}; }

// --- Building ------------------------------------------------------------------------

uint8_t ChecksumFor(const uint8_t *bytes, size_t size) {
  // The sum is kept modulo 256. The table's checksum byte must be zero during the call, or its old
  // value is counted in.
  uint8_t sum = 0;
  for (size_t i = 0; i < size; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  // The value that brings the sum to zero: bytes adding up to 0x1F0 leave 0xF0, and the result is
  // 0x10.
  return static_cast<uint8_t>(-sum);
}

// Returns the address of the published copy, the one to store in other tables. The vector itself
// can go away afterwards.
uint8_t *Place(EFI_MEMORY_TYPE type, const std::vector<uint8_t> &bytes) {
  auto *at = static_cast<uint8_t *>(MachineMemoryTake(type, bytes.size()));
  memcpy(at, bytes.data(), bytes.size());
  return at;
}

// Drops the upper half of the address, which loses nothing for memory below 4 GiB, where the
// tables are placed.
uint32_t Low32(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// Grows the vector with zeros when the field lies past its end, so tables can be built by offset
// from an empty vector. The copy works at unaligned offsets; the byte order is the host's.
template <typename T>
void Put(std::vector<uint8_t> &bytes, size_t offset, T value) {
  if (bytes.size() < offset + sizeof value) bytes.resize(offset + sizeof value);
  memcpy(bytes.data() + offset, &value, sizeof value);
}

// Fills the whole field: text longer than width is cut, shorter text is padded with blanks and not
// zeros. "HOST" in a field of 8 gets four blanks.
void PutText(std::vector<uint8_t> &bytes, size_t offset, const std::string &text, size_t width) {
  if (bytes.size() < offset + width) bytes.resize(offset + width);
  for (size_t i = 0; i < width; ++i) bytes[offset + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
}

void InstallSmbios() {
  const TablesDescription &d = gDescription;
  if (!d.Smbios2.Present && !d.Smbios3.Present) return;
  std::vector<uint8_t> table;
  size_t largest = 0;
  for (const SmbiosStructure &s : d.Structures) {
    // Remembered so that the full size of this structure, strings included, can be measured at the
    // end of the round.
    const size_t start = table.size();
    table.push_back(s.Type);
    // Covers the header and the formatted area but not the strings, which a reader finds by
    // skipping this many bytes.
    table.push_back(static_cast<uint8_t>(sizeof(SMBIOS_STRUCTURE) + s.Data.size()));
    // Low byte first: handle 0x1234 is stored as 34 12.
    table.push_back(static_cast<uint8_t>(s.Handle));
    table.push_back(static_cast<uint8_t>(s.Handle >> 8));
    table.insert(table.end(), s.Data.begin(), s.Data.end());
    for (const std::string &text : s.Strings) {
      table.insert(table.end(), text.begin(), text.end());
      table.push_back(0);
    }
    // A string set ends with two zero bytes. The strings "A" and "BC" give 41 00 42 43 00 00;
    // without strings there is no terminator to count as the first zero, so one is added here.
    if (s.Strings.empty()) table.push_back(0);
    table.push_back(0);
    largest = std::max(largest, table.size() - start);
  }
  // Without structures the table still gets two bytes, so the entry points have something to point
  // at.
  if (table.empty()) table.assign(2, 0);
  // The 2.x entry point stores the length in 16 bits. The limit also keeps the largest size and
  // the structure count within their 16-bit fields.
  if (d.Smbios2.Present && table.size() > 0xFFFF) Fatal("the SMBIOS 2.x structure table exceeds 64 KiB");
  // Placed once, and both entry points refer to this same copy.
  const uint8_t *structures = Place(EfiReservedMemoryType, table);

  if (d.Smbios2.Present) {
    SMBIOS_TABLE_ENTRY_POINT ep{};
    memcpy(ep.AnchorString, "_SM_", 4);
    ep.EntryPointLength = sizeof ep;
    ep.MajorVersion = d.Smbios2.Major;
    ep.MinorVersion = d.Smbios2.Minor;
    ep.MaxStructureSize = static_cast<UINT16>(largest);
    memcpy(ep.IntermediateAnchorString, "_DMI_", 5);
    ep.TableLength = static_cast<UINT16>(table.size());
    ep.TableAddress = Low32(structures);
    ep.NumberOfSmbiosStructures = static_cast<UINT16>(d.Structures.size());
    // One decimal digit per half byte: version 2.8 becomes 0x28.
    ep.SmbiosBcdRevision = static_cast<UINT8>((d.Smbios2.Major % 10) << 4 | (d.Smbios2.Minor % 10));
    auto *bytes = reinterpret_cast<uint8_t *>(&ep);
    // This sum covers the part from offset 0x10 to the end. It comes first because the sum over
    // the whole entry point includes this byte.
    ep.IntermediateChecksum = ChecksumFor(bytes + 0x10, sizeof ep - 0x10);
    ep.EntryPointStructureChecksum = ChecksumFor(bytes, sizeof ep);
    AddConfigurationTable(SMBIOS_TABLE_GUID, Place(EfiReservedMemoryType, std::vector<uint8_t>(bytes, bytes + sizeof ep)));
  }
  if (d.Smbios3.Present) {
    SMBIOS_TABLE_3_0_ENTRY_POINT ep{};
    memcpy(ep.AnchorString, "_SM3_", 5);
    ep.EntryPointLength = sizeof ep;
    ep.MajorVersion = d.Smbios3.Major;
    ep.MinorVersion = d.Smbios3.Minor;
    ep.EntryPointRevision = 1;
    ep.TableMaximumSize = static_cast<UINT32>(table.size());
    // The 3.x entry point has a 64-bit address field, so the pointer is stored whole.
    ep.TableAddress = reinterpret_cast<uintptr_t>(structures);
    auto *bytes = reinterpret_cast<uint8_t *>(&ep);
    ep.EntryPointStructureChecksum = ChecksumFor(bytes, sizeof ep);
    AddConfigurationTable(SMBIOS3_TABLE_GUID, Place(EfiReservedMemoryType, std::vector<uint8_t>(bytes, bytes + sizeof ep)));
  }
}

// The 36-byte header every ACPI table but the FACS starts with.
constexpr size_t kAcpiHeader = 36;

std::vector<uint8_t> AcpiBytes(const std::string &signature, uint8_t revision, const std::vector<uint8_t> &data) {
  // Starts as zeros, so the checksum at offset 9 is still zero on return. The caller may patch
  // fields and must then call SealAcpi.
  std::vector<uint8_t> bytes(kAcpiHeader);
  PutText(bytes, 0, signature, 4);
  bytes[8] = revision;
  PutText(bytes, 10, gDescription.OemId, 6);
  PutText(bytes, 16, "HOSTMACH", 8);
  Put<uint32_t>(bytes, 24, 1);
  PutText(bytes, 28, "HOST", 4);
  Put<uint32_t>(bytes, 32, 1);
  bytes.insert(bytes.end(), data.begin(), data.end());
  // Written after the data is appended, since it counts the header as well: two RSDT entries give
  // 36 + 8 = 44.
  Put<uint32_t>(bytes, 4, static_cast<uint32_t>(bytes.size()));
  return bytes;
}

void SealAcpi(std::vector<uint8_t> &bytes) {
  // Clearing the old value first makes the result right even for a table sealed before. A change
  // after sealing needs another call.
  bytes[9] = 0;
  bytes[9] = ChecksumFor(bytes.data(), bytes.size());
}

void InstallAcpi() {
  const TablesDescription &d = gDescription;
  if (!d.Acpi1 && !d.Acpi2) return;
  // The FACS (no checksum, no OEM fields) and the DSDT are reached from the
  // FADT, not listed in the RSDT or XSDT.
  const uint8_t *facs = nullptr, *dsdt = nullptr;
  // A separate first pass, so that the FADT can get these addresses wherever it stands in the
  // file.
  for (const AcpiTable &t : d.Acpi) {
    if (t.Signature == "FACS") {
      // Room for the signature and the length; AcpiBytes would write a checksum header that a FACS
      // does not have.
      std::vector<uint8_t> bytes(8);
      PutText(bytes, 0, "FACS", 4);
      bytes.insert(bytes.end(), t.Data.begin(), t.Data.end());
      Put<uint32_t>(bytes, 4, static_cast<uint32_t>(bytes.size()));
      facs = Place(EfiACPIReclaimMemory, bytes);
    } else if (t.Signature == "DSDT") {
      std::vector<uint8_t> bytes = AcpiBytes(t.Signature, t.Revision, t.Data);
      SealAcpi(bytes);
      dsdt = Place(EfiACPIReclaimMemory, bytes);
    }
  }
  std::vector<const uint8_t *> listed;
  for (const AcpiTable &t : d.Acpi) {
    if (t.Signature == "FACS" || t.Signature == "DSDT") continue;
    std::vector<uint8_t> bytes = AcpiBytes(t.Signature, t.Revision, t.Data);
    if (t.Signature == "FACP") {
      // Offsets 36 and 40 are the FADT's 32-bit pointers to FACS and DSDT, 140 the 64-bit one to
      // the DSDT. The size tests keep a short FADT from being written past its end: with 80 data
      // bytes it has 116, so it gets the first two and not the third. Without a FACS or DSDT the
      // file's bytes stay.
      if (facs && bytes.size() >= 40) Put<uint32_t>(bytes, 36, Low32(facs));
      if (dsdt && bytes.size() >= 44) Put<uint32_t>(bytes, 40, Low32(dsdt));
      if (dsdt && bytes.size() >= 148) Put<uint64_t>(bytes, 140, reinterpret_cast<uintptr_t>(dsdt));
    }
    // Has to follow the patching above, which changes the sum.
    SealAcpi(bytes);
    listed.push_back(Place(EfiACPIReclaimMemory, bytes));
  }
  std::vector<uint8_t> rsdt, xsdt;
  for (size_t i = 0; i < listed.size(); ++i) {
    // RSDT entries are 4 bytes wide and XSDT entries 8. Both lists keep the order of the file.
    Put<uint32_t>(rsdt, 4 * i, Low32(listed[i]));
    Put<uint64_t>(xsdt, 8 * i, reinterpret_cast<uintptr_t>(listed[i]));
  }
  // The bare list becomes the data of a normal table. With nothing listed it is a header alone.
  rsdt = AcpiBytes("RSDT", 1, rsdt);
  SealAcpi(rsdt);
  const uint8_t *rsdtAt = Place(EfiACPIReclaimMemory, rsdt);

  // The first 20 bytes are the same for both ACPI versions, so they are prepared once and finished
  // separately below.
  std::vector<uint8_t> rsdp;
  PutText(rsdp, 0, "RSD PTR ", 8);
  PutText(rsdp, 9, d.OemId, 6);
  Put<uint32_t>(rsdp, 16, Low32(rsdtAt));
  if (d.Acpi2) {
    xsdt = AcpiBytes("XSDT", 1, xsdt);
    SealAcpi(xsdt);
    const uint8_t *xsdtAt = Place(EfiACPIReclaimMemory, xsdt);
    // A copy, so the longer form does not leak into the 1.0 pointer when both are published.
    std::vector<uint8_t> two = rsdp;
    two[15] = 2;
    Put<uint32_t>(two, 20, 36);
    Put<uint64_t>(two, 24, reinterpret_cast<uintptr_t>(xsdtAt));
    // Extends the vector to its full 36 bytes and zeroes the second checksum along with the bytes
    // behind it.
    Put<uint32_t>(two, 32, 0);
    // Covers the 20 bytes that 1.0 defines. The sum over all 36 takes in byte 8, so it must be
    // computed second.
    two[8] = ChecksumFor(two.data(), 20);
    two[32] = ChecksumFor(two.data(), 36);
    AddConfigurationTable(EFI_ACPI_20_TABLE_GUID, Place(EfiACPIReclaimMemory, two));
  }
  if (d.Acpi1) {
    rsdp[15] = 0;
    rsdp[8] = ChecksumFor(rsdp.data(), 20);
    AddConfigurationTable(ACPI_10_TABLE_GUID, Place(EfiACPIReclaimMemory, rsdp));
  }
}

// The SAL system table's header, without entries.
void InstallSal() {
  if (!gDescription.Sal) return;
  // The vector starts as zeros, so fields that are not written below, the entry count among them,
  // stay zero.
  std::vector<uint8_t> sal(96);
  PutText(sal, 0, "SST_", 4);
  Put<uint32_t>(sal, 4, 96);
  Put<uint16_t>(sal, 8, 0x0320);
  PutText(sal, 24, "HOST", 32);
  PutText(sal, 56, "HOST MACHINE", 32);
  // Comes after the last text field, as it covers all 96 bytes.
  sal[12] = ChecksumFor(sal.data(), sal.size());
  AddConfigurationTable(SAL_SYSTEM_TABLE_GUID, Place(EfiRuntimeServicesData, sal));
}

// The MPS floating pointer and a configuration table header without entries.
void InstallMps() {
  if (!gDescription.Mps) return;
  std::vector<uint8_t> config(44);
  PutText(config, 0, "PCMP", 4);
  Put<uint16_t>(config, 4, 44);
  config[6] = 4;
  PutText(config, 8, gDescription.OemId, 8);
  PutText(config, 16, "HOST MACHINE", 12);
  Put<uint32_t>(config, 36, 0xFEE00000u);
  // The configuration table must be final before it is placed; the floating pointer below then
  // takes the address of that copy.
  config[7] = ChecksumFor(config.data(), config.size());
  const uint8_t *configAt = Place(EfiReservedMemoryType, config);
  std::vector<uint8_t> pointer(16);
  PutText(pointer, 0, "_MP_", 4);
  Put<uint32_t>(pointer, 4, Low32(configAt));
  pointer[8] = 1;
  pointer[9] = 4;
  // The sum runs over all 16 bytes, so the address and the bytes before this line have to be in
  // place.
  pointer[10] = ChecksumFor(pointer.data(), pointer.size());
  AddConfigurationTable(MPS_TABLE_GUID, Place(EfiReservedMemoryType, pointer));
}

// Each step returns at once when its tables were not asked for, and none uses what another has
// built.
void Install() {
  InstallAcpi();
  InstallSmbios();
  InstallSal();
  InstallMps();
}

}  // namespace

const MachinePiece kTablesPiece = {"tables", Load, Install, Clear};

}  // namespace host
