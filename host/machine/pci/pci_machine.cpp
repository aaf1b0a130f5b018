// The [pci] section of a machine file: root bridges and functions, checked
// whole. A function's configuration space is built from its raw bytes first,
// then its named fields, then its BARs, so a named field or a BAR always wins.

#include <cstring>
#include <string>

#include "host/machine/pci/pci_internal.h"

namespace host::pci {
namespace {

// Replaced only at the end of a successful Load, so a section with an error leaves the earlier
// description in place.
MachineDesc gDescribed;

// [[a, b], ...]: inclusive ranges with a <= b <= max.
bool Ranges(MachineReader &reader, const toml::table &table, std::string_view key, UINT64 max,
            std::vector<Range> *out) {
  // A missing key is a success that leaves *out untouched, which lets LoadRoot tell "not given"
  // from "given" and choose its own default.
  const toml::node *node = table.get(key);
  if (!node) return true;
  const toml::array *list = node->as_array();
  if (!list) {
    reader.Fail(*node, "'" + std::string(key) + "' must be a list of [min, max] pairs");
    return false;
  }
  for (const toml::node &item : *list) {
    const toml::array *pair = item.as_array();
    // Anything but a list of exactly two integers leaves lo or hi null, so one test below covers
    // every wrong shape.
    const toml::value<int64_t> *lo = pair && pair->size() == 2 ? (*pair)[0].as_integer() : nullptr;
    const toml::value<int64_t> *hi = pair && pair->size() == 2 ? (*pair)[1].as_integer() : nullptr;
    // The order matters: lo is not negative and hi is not below lo, so hi can be cast to unsigned
    // before it meets max.
    if (!lo || !hi || lo->get() < 0 || hi->get() < lo->get() || static_cast<UINT64>(hi->get()) > max) {
      reader.Fail(item, "'" + std::string(key) + "' holds a range that is not [min, max] with min <= max <= " +
                            std::to_string(max));
      return false;
    }
    out->push_back({static_cast<UINT64>(lo->get()), static_cast<UINT64>(hi->get())});
  }
  return true;
}

// The uid defaults to the bridge's position in the list, and the mem limit is the largest signed
// 64-bit number, the most a TOML integer can hold.
bool LoadRoot(MachineReader &reader, const toml::table &t, unsigned index, RootBridgeDesc *root) {
  root->Uid = index;
  if (!reader.OnlyKeys(t, {"uid", "segment", "configuration", "extended_config", "buses", "io", "mem"}) ||
      !reader.UintAs(t, "uid", &root->Uid) || !reader.UintAs(t, "segment", &root->Segment) ||
      !reader.Bool(t, "configuration", &root->Configuration) ||
      !reader.Bool(t, "extended_config", &root->ExtendedConfig) || !Ranges(reader, t, "buses", 255, &root->Buses) ||
      !Ranges(reader, t, "io", 0xFFFFFFFF, &root->Io) || !Ranges(reader, t, "mem", UINT64_MAX >> 1, &root->Mem))
    return false;
  if (root->Buses.empty()) root->Buses.push_back({0, 255});
  return true;
}

// Writes the value least significant byte first, as configuration space keeps it: 0x8086 in two
// bytes becomes 86 80. Nothing is checked here, so the caller must keep the offset and the width
// inside the array.
void Put(std::array<UINT8, kConfigSize> &config, unsigned offset, UINT64 value, unsigned bytes) {
  for (unsigned i = 0; i < bytes; ++i) config[offset + i] = static_cast<UINT8>(value >> (8 * i));
}

// A key of the machine file and the register it fills. Bytes also sets the largest value accepted,
// so the three-byte class goes up to 0xFFFFFF.
struct Field {
  const char *Key;
  unsigned Offset, Bytes;
};
// Fields every header has, and those of bridges (types 1 and 2).
constexpr Field kCommonFields[] = {
    {"vendor_id", 0x00, 2},     {"device_id", 0x02, 2},     {"command", 0x04, 2},       {"status", 0x06, 2},
    {"revision", 0x08, 1},      {"class", 0x09, 3},         {"cache_line_size", 0x0C, 1},
    {"latency_timer", 0x0D, 1}, {"header_type", 0x0E, 1},   {"bist", 0x0F, 1},
    {"interrupt_line", 0x3C, 1}, {"interrupt_pin", 0x3D, 1},
};
constexpr Field kBridgeFields[] = {
    {"primary_bus", 0x18, 1}, {"secondary_bus", 0x19, 1}, {"subordinate_bus", 0x1A, 1}};

bool LoadBar(MachineReader &reader, const toml::table &t, unsigned kind, FunctionDesc *function) {
  BarDesc bar;
  std::string type;
  if (!reader.OnlyKeys(t, {"index", "kind", "address", "size", "prefetchable", "data"}) ||
      !reader.UintAs(t, "index", &bar.Index, true) || !reader.String(t, "kind", &type, true) ||
      !reader.Uint(t, "address", &bar.Address, true) || !reader.Uint(t, "size", &bar.Size, true) ||
      !reader.Bool(t, "prefetchable", &bar.Prefetchable) || !reader.Bytes(t, "data", &bar.Data))
    return false;
  if (type == "mem32") {
    bar.Kind = BarKind::Mem32;
  } else if (type == "mem64") {
    bar.Kind = BarKind::Mem64;
  } else if (type == "io") {
    bar.Kind = BarKind::Io;
  } else {
    reader.Fail(t, "a BAR's kind is \"mem32\", \"mem64\" or \"io\", not \"" + type + "\"");
    return false;
  }
  // A 64-bit BAR also takes the next register. In a type 0 header with 6 registers, index 4 ends
  // at 5 and fits, while index 5 would end at 6 and is refused. Keeping to the count matters
  // because other header types use the following registers for something else, such as the bus
  // numbers at 0x18 in type 1.
  const unsigned last = bar.Index + (bar.Kind == BarKind::Mem64 ? 1 : 0);
  if (last >= BarCount(kind)) {
    reader.Fail(t, "BAR " + std::to_string(bar.Index) + " does not fit a type " + std::to_string(kind) +
                       " header (" + std::to_string(BarCount(kind)) + " BAR registers)");
    return false;
  }
  for (const BarDesc &other : function->Bars) {
    const unsigned otherLast = other.Index + (other.Kind == BarKind::Mem64 ? 1 : 0);
    // Two spans of registers overlap when each starts no later than the other ends. A 64-bit BAR 0
    // covers 0 and 1, so a BAR 1 is refused whichever of the two comes first.
    if (bar.Index <= otherLast && other.Index <= last) {
      reader.Fail(t, "BAR " + std::to_string(bar.Index) + " overlaps BAR " + std::to_string(other.Index));
      return false;
    }
  }
  const UINT64 limit = bar.Kind == BarKind::Mem64 ? UINT64_MAX : bar.Kind == BarKind::Io ? 0xFFFF : 0xFFFFFFFF;
  const UINT64 least = bar.Kind == BarKind::Io ? 4 : 16;
  // A power of two has one bit set, so size & (size - 1) is zero; zero itself already fails the
  // minimum. The size is held against the limit first, so the last subtraction cannot wrap. An I/O
  // BAR of 0x20 bytes may start at 0xFFE0, the highest place where it still ends at 0xFFFF.
  if (bar.Size < least || (bar.Size & (bar.Size - 1)) != 0 || bar.Size - 1 > limit ||
      (bar.Address & (bar.Size - 1)) != 0 || bar.Address > limit - (bar.Size - 1)) {
    reader.Fail(t, "a BAR's size must be a power of two (at least " + std::to_string(least) +
                       ") and its address aligned to it within the BAR's range");
    return false;
  }
  // The minimum sizes and the alignment leave the low address bits clear for the flags: bit 0 for
  // I/O, bit 2 for 64-bit, bit 3 for prefetchable. A prefetchable mem64 BAR at 0xE0000000 is
  // stored as 0xE000000C, with zero in the upper register. The prefetchable key has no effect on
  // an I/O BAR.
  UINT64 value = bar.Address;
  if (bar.Kind == BarKind::Io) value |= 1;
  if (bar.Kind == BarKind::Mem64) value |= 4;
  if (bar.Prefetchable && bar.Kind != BarKind::Io) value |= 8;
  Put(function->Config, 0x10 + 4 * bar.Index, value, bar.Kind == BarKind::Mem64 ? 8 : 4);
  function->Bars.push_back(std::move(bar));
  return true;
}

bool LoadFunction(MachineReader &reader, const toml::table &t, FunctionDesc *function) {
  if (!reader.OnlyKeys(t, {"root", "bus", "device", "function", "vendor_id", "device_id", "command", "status",
                           "revision", "class", "cache_line_size", "latency_timer", "header_type", "bist",
                           "interrupt_line", "interrupt_pin", "primary_bus", "secondary_bus",
                           "subordinate_bus", "capabilities", "subsystem_vendor_id", "subsystem_id", "bar",
                           "bytes"}) ||
      !reader.UintAs(t, "root", &function->Root) || !reader.UintAs(t, "bus", &function->Bus, true) ||
      !reader.UintAs(t, "device", &function->Device, true) || !reader.UintAs(t, "function", &function->Function))
    return false;
  if (function->Device > 31 || function->Function > 7) {
    reader.Fail(t, "a function's device is 0 to 31 and its function 0 to 7");
    return false;
  }
  // Required even when the raw bytes already fill register 0.
  if (!t.get("vendor_id")) {
    reader.Fail(t, "missing key 'vendor_id'");
    return false;
  }
  auto &config = function->Config;
  // Patches are applied in the order listed, so a later one overwrites an earlier one where they
  // meet.
  if (const toml::array *patches = reader.Tables(t, "bytes")) {
    for (const toml::node &node : *patches) {
      const toml::table &patch = *node.as_table();
      UINT16 offset = 0;
      std::vector<UINT8> data;
      if (!reader.OnlyKeys(patch, {"offset", "data"}) || !reader.UintAs(patch, "offset", &offset, true) ||
          !reader.Bytes(patch, "data", &data, true))
        return false;
      // A patch may end exactly at the limit: 4 bytes at 0xFFC reach 0x1000 and fit.
      if (offset + data.size() > kConfigSize) {
        reader.Fail(patch, "the bytes run past the 4 KiB configuration space");
        return false;
      }
      std::memcpy(config.data() + offset, data.data(), data.size());
    }
  }
  if (!reader.Ok()) return false;
  for (const Field &field : kCommonFields) {
    UINT64 value = 0;
    // An absent key must not write its zero, or it would wipe what the raw bytes put there.
    if (!t.get(field.Key)) continue;
    if (!reader.Uint(t, field.Key, &value, false, (1ull << (8 * field.Bytes)) - 1)) return false;
    Put(config, field.Offset, value, field.Bytes);
  }
  // Read only now, because either the raw bytes or the header_type key may have set it. The
  // multi-function bit is masked off, so 0x81 counts as type 1. Everything below depends on this
  // kind.
  const unsigned kind = HeaderKind(config);
  for (const Field &field : kBridgeFields) {
    if (!t.get(field.Key)) continue;
    UINT64 value = 0;
    if (kind != 1 && kind != 2) {
      reader.Fail(*t.get(field.Key), std::string("'") + field.Key + "' belongs to a bridge (header type 1 or 2)");
      return false;
    }
    if (!reader.Uint(t, field.Key, &value, false, 255)) return false;
    Put(config, field.Offset, value, 1);
  }
  // Subsystem ids and the capability pointer sit where the header type puts them.
  const unsigned subsystemAt = kind == 2 ? 0x40 : 0x2C, capsAt = kind == 2 ? 0x14 : 0x34;
  // For a type 2 header the pair lies at 0x40 and 0x42, otherwise at 0x2C and 0x2E. Type 1 has no
  // such registers at those offsets, so the keys are refused there instead of overwriting bridge
  // registers.
  for (const auto &[key, offset] : {std::pair{"subsystem_vendor_id", subsystemAt}, {"subsystem_id", subsystemAt + 2}}) {
    UINT64 value = 0;
    if (!t.get(key)) continue;
    if (kind == 1) {
      reader.Fail(*t.get(key), std::string("a PCI-to-PCI bridge has no '") + key + "'");
      return false;
    }
    if (!reader.Uint(t, key, &value, false, 0xFFFF)) return false;
    Put(config, offset, value, 2);
  }
  if (t.get("capabilities")) {
    UINT64 pointer = 0;
    if (!reader.Uint(t, "capabilities", &pointer, false, 0xFF)) return false;
    Put(config, capsAt, pointer, 1);
    // Set after the status key was written, so the bit holds even if that key left it out. Only
    // the pointer is filled in here; the capabilities themselves have to come from 'bytes'.
    config[0x06] |= 0x10;  // status: capabilities list
  }
  if (const toml::array *bars = reader.Tables(t, "bar")) {
    for (const toml::node &node : *bars)
      if (!LoadBar(reader, *node.as_table(), kind, function)) return false;
  }
  return reader.Ok();
}

bool Load(const toml::node &section, MachineReader &reader) {
  const toml::table *table = section.as_table();
  if (!table) {
    reader.Fail(section, "'pci' must be a table");
    return false;
  }
  if (!reader.OnlyKeys(*table, {"root_bridge", "function"})) return false;
  // Everything is collected in a local description, so returning early at any error discards the
  // partial result.
  MachineDesc desc;
  if (const toml::array *roots = reader.Tables(*table, "root_bridge")) {
    for (const toml::node &node : *roots) {
      RootBridgeDesc root;
      if (!LoadRoot(reader, *node.as_table(), static_cast<unsigned>(desc.Roots.size()), &root)) return false;
      desc.Roots.push_back(std::move(root));
    }
  }
  // Functions refer to bridges by index, so the whole list of bridges has to be in place first,
  // wherever the section puts it.
  if (!reader.Ok()) return false;
  if (const toml::array *functions = reader.Tables(*table, "function")) {
    for (const toml::node &node : *functions) {
      const toml::table &t = *node.as_table();
      FunctionDesc function;
      if (!LoadFunction(reader, t, &function)) return false;
      // This must precede the bus check, which indexes Roots. A function without a root key
      // belongs to bridge 0, so a section with functions but no bridge is refused here.
      if (function.Root >= desc.Roots.size()) {
        reader.Fail(t, "the function's root bridge " + std::to_string(function.Root) + " is not described");
        return false;
      }
      bool onBus = false;
      for (const Range &buses : desc.Roots[function.Root].Buses)
        onBus = onBus || (function.Bus >= buses.Min && function.Bus <= buses.Max);
      if (!onBus) {
        reader.Fail(t, "bus " + std::to_string(function.Bus) + " is not one of its root bridge's buses");
        return false;
      }
      for (const FunctionDesc &other : desc.Functions) {
        // The segments are compared, not the bridge indexes: two bridges on one segment share its
        // bus numbers, while equal bus numbers on different segments do not clash.
        if (desc.Roots[other.Root].Segment == desc.Roots[function.Root].Segment && other.Bus == function.Bus &&
            other.Device == function.Device && other.Function == function.Function) {
          reader.Fail(t, "a second function at the same segment, bus, device and function");
          return false;
        }
      }
      desc.Functions.push_back(std::move(function));
    }
  }
  if (!reader.Ok()) return false;
  gDescribed = std::move(desc);
  return true;
}

}  // namespace

MachineDesc &Described() { return gDescribed; }

}  // namespace host::pci

namespace host {

// Load fills the description and Install builds from it; the last hook resets it to one with no
// bridges and no functions.
extern const MachinePiece kPciPiece = {"pci", pci::Load, pci::Install, [] { pci::Described() = {}; }};

}  // namespace host
