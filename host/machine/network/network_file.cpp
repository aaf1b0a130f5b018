// [network] of the machine file: the CPU timer, the NICs and the peers.

#include <arpa/inet.h>

#include <cstring>

#include "host/machine/network/network.h"

namespace host::network {
namespace {

// Reads the [network] table into a Description: the NICs first, then the peers, whose NIC index is
// checked against the number of NICs read. The helpers report a bad value through the reader, at
// the node concerned where they can, and return false, which ends the load. Load builds its result
// in a local and moves it here only at the end, so a failed load leaves the former description as
// it was. Desc hands out this one object by reference.
Description gDescription;

// A missing key is no error: *out keeps its default and *present, when asked for, becomes false.
// Callers use that flag to tell an absent address from a written 0.0.0.0.
bool Address4(MachineReader &reader, const toml::table &table, std::string_view key, Addr4 *out,
              bool *present = nullptr) {
  std::string text;
  if (!reader.String(table, key, &text)) return false;
  if (present) *present = table.contains(key);
  if (!table.contains(key)) return true;
  in_addr a{};
  if (inet_pton(AF_INET, text.c_str(), &a) != 1) {
    reader.Fail(*table.get(key), "'" + std::string(key) + "' is no IPv4 address: " + text);
    return false;
  }
  std::memcpy(out->data(), &a, 4);
  return true;
}

// An IPv4 or IPv6 address; *v6 tells which.
bool AnyAddress(MachineReader &reader, const toml::node &node, std::string_view key, Addr6 *out, bool *v6) {
  const auto *text = node.as_string();
  if (!text) {
    reader.Fail(node, "'" + std::string(key) + "' must hold address strings");
    return false;
  }
  *out = {};
  in_addr a{};
  in6_addr b{};
  if (inet_pton(AF_INET, text->get().c_str(), &a) == 1) {
    // The other twelve bytes stay zero, so *v6 is needed to tell this from an IPv6 address with
    // the same bytes.
    std::memcpy(out->data(), &a, 4);
    *v6 = false;
    return true;
  }
  if (inet_pton(AF_INET6, text->get().c_str(), &b) == 1) {
    std::memcpy(out->data(), &b, 16);
    *v6 = true;
    return true;
  }
  reader.Fail(node, "'" + std::string(key) + "' is no IPv4 or IPv6 address: " + text->get());
  return false;
}

// A missing key leaves the set empty and succeeds; repeated numbers merge in the set.
bool Sequences(MachineReader &reader, const toml::table &table, std::string_view key, std::set<uint16_t> *out) {
  const toml::node *node = table.get(key);
  if (!node) return true;
  const auto *array = node->as_array();
  if (!array) {
    reader.Fail(*node, "'" + std::string(key) + "' must be an array of sequence numbers");
    return false;
  }
  for (const toml::node &item : *array) {
    const auto *value = item.as_integer();
    // The range is checked on the wide value because the cast below would wrap: 65536 would turn
    // into 0.
    if (!value || value->get() < 0 || value->get() > 0xFFFF) {
      reader.Fail(item, "'" + std::string(key) + "' must hold sequence numbers (0 to 65535)");
      return false;
    }
    out->insert(static_cast<uint16_t>(value->get()));
  }
  return true;
}

bool LoadNic(const toml::table &t, MachineReader &reader, NicDesc *nic) {
  if (!reader.OnlyKeys(t, {"mac", "if_type", "media", "ipv4", "mask", "gateway", "dhcp", "dhcp_mask",
                           "dhcp_ms", "ipv6", "config_access"}))
    return false;
  std::vector<uint8_t> mac;
  if (!reader.Bytes(t, "mac", &mac, true)) return false;
  if (mac.size() != 6) {
    reader.Fail(*t.get("mac"), "'mac' must be 6 bytes");
    return false;
  }
  std::memcpy(nic->Mac.data(), mac.data(), 6);
  bool gateway = false;
  // Writing 'ipv4' is what makes the NIC static, and writing 'dhcp' is what gives it a DHCP
  // server; there is no separate switch for either. The first failing read ends the chain.
  if (!reader.UintAs(t, "if_type", &nic->IfType) || !reader.Bool(t, "media", &nic->Media) ||
      !Address4(reader, t, "ipv4", &nic->Ip, &nic->Static) || !Address4(reader, t, "mask", &nic->Mask) ||
      !Address4(reader, t, "gateway", &nic->Gateway, &gateway) ||
      !Address4(reader, t, "dhcp", &nic->DhcpIp, &nic->DhcpServer) ||
      !Address4(reader, t, "dhcp_mask", &nic->DhcpMask) || !reader.Uint(t, "dhcp_ms", &nic->DhcpMs, false, 3600000) ||
      !reader.Bool(t, "config_access", &nic->ConfigAccess))
    return false;
  // With a zero mask Routable4 would take every target as on-link, and the subnet route that
  // Install writes would look like a default route.
  if (nic->Static && !t.contains("mask")) {
    reader.Fail(*t.get("ipv4"), "'ipv4' needs a 'mask'");
    return false;
  }
  if (const toml::node *list = t.get("ipv6")) {
    const auto *array = list->as_array();
    if (!array) {
      reader.Fail(*list, "'ipv6' must be an array of addresses");
      return false;
    }
    for (const toml::node &item : *array) {
      Addr6 a{};
      bool v6 = false;
      if (!AnyAddress(reader, item, "ipv6", &a, &v6)) return false;
      // AnyAddress accepts both families, so the IPv4 ones are turned away here.
      if (!v6) {
        reader.Fail(item, "'ipv6' must hold IPv6 addresses");
        return false;
      }
      nic->Ip6.push_back(a);
    }
  }
  return true;
}

bool LoadPeer(const toml::table &t, MachineReader &reader, size_t nics, PeerDesc *peer) {
  if (!reader.OnlyKeys(t, {"address", "nic", "delay_us", "ttl", "answers", "drop", "fault", "fault_on", "groups"}))
    return false;
  const toml::node *address = t.get("address");
  if (!address) {
    reader.Fail(t, "a peer needs an 'address'");
    return false;
  }
  // The family of this address sets V6, which the groups below must match.
  if (!AnyAddress(reader, *address, "address", &peer->Address, &peer->V6)) return false;
  if (!reader.UintAs(t, "nic", &peer->Nic) || !reader.Uint(t, "delay_us", &peer->DelayUs, false, 3600000000ull) ||
      !reader.UintAs(t, "ttl", &peer->Ttl) || !reader.Bool(t, "answers", &peer->Answers) ||
      !Sequences(reader, t, "drop", &peer->Drop) || !Sequences(reader, t, "fault_on", &peer->FaultOn))
    return false;
  // Nic defaults to 0, so a peer in a network without NICs fails here too, as 0 >= 0.
  if (peer->Nic >= nics) {
    // When the default index is at fault there is no 'nic' node to point at, so the error goes to
    // the address.
    reader.Fail(t.contains("nic") ? *t.get("nic") : *address, "the peer's 'nic' names no NIC");
    return false;
  }
  // The preset name survives a missing key and matches the table. An unknown name therefore comes
  // from the file, and the 'fault' node used in the error below exists.
  std::string fault = "none";
  if (!reader.String(t, "fault", &fault)) return false;
  static const struct {
    const char *Name;
    Fault Kind;
  } kFaults[] = {{"none", Fault::None},
                 {"source", Fault::Source},
                 {"length", Fault::Length},
                 {"sequence", Fault::Sequence},
                 {"timestamp", Fault::TimeStamp}};
  bool known = false;
  for (const auto &f : kFaults)
    if (fault == f.Name) {
      peer->FaultKind = f.Kind;
      known = true;
    }
  if (!known) {
    reader.Fail(*t.get("fault"), "'fault' must be none, source, length, sequence or timestamp");
    return false;
  }
  if (const toml::node *list = t.get("groups")) {
    const auto *array = list->as_array();
    if (!array) {
      reader.Fail(*list, "'groups' must be an array of addresses");
      return false;
    }
    for (const toml::node &item : *array) {
      Addr6 a{};
      bool v6 = false;
      if (!AnyAddress(reader, item, "groups", &a, &v6)) return false;
      // Groups are stored without a family of their own and share the peer's V6, so a mixed list
      // could not be told apart later.
      if (v6 != peer->V6) {
        reader.Fail(item, "a peer's groups are of its own address family");
        return false;
      }
      peer->Groups.push_back(a);
    }
  }
  return true;
}

bool Load(const toml::node &section, MachineReader &reader) {
  const toml::table *table = section.as_table();
  if (!table) {
    reader.Fail(section, "'network' must be a table");
    return false;
  }
  // Filled locally and published only when everything has been read.
  Description d;
  d.Loaded = true;
  if (!reader.OnlyKeys(*table, {"cpu_timer", "nic", "peer"}) || !reader.Bool(*table, "cpu_timer", &d.CpuTimer))
    return false;
  if (const toml::array *nics = reader.Tables(*table, "nic")) {
    for (const toml::node &node : *nics) {
      NicDesc nic;
      if (!LoadNic(*node.as_table(), reader, &nic)) return false;
      d.Nics.push_back(nic);
    }
  }
  // The loop is skipped when Tables returns null, so an error recorded there would go unnoticed
  // without this check.
  if (!reader.Ok()) return false;
  if (const toml::array *peers = reader.Tables(*table, "peer")) {
    for (const toml::node &node : *peers) {
      PeerDesc peer;
      // All NICs are in d.Nics by now, so its size is the bound for the peer's index, wherever the
      // file places its peers.
      if (!LoadPeer(*node.as_table(), reader, d.Nics.size(), &peer)) return false;
      d.Peers.push_back(peer);
    }
  }
  if (!reader.Ok()) return false;
  gDescription = std::move(d);
  return true;
}

}  // namespace

Description &Desc() { return gDescription; }

bool NetworkLoad(const toml::node &section, MachineReader &reader) { return Load(section, reader); }
// The default Description has Loaded false, so a later Install does nothing until a section is
// loaded again.
void NetworkClear() { gDescription = {}; }

}  // namespace host::network
