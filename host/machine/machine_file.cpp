// The reader's typed fields and its faults, which name the file and line.

#define TOML_IMPLEMENTATION
#include "host/machine/machine_file.h"

#include <cctype>

namespace host {

void MachineReader::FailAt(int line, const std::string &reason) {
  if (!Error.empty()) return;
  Error = File + ":" + std::to_string(line) + ": " + reason;
}

void MachineReader::Fail(const toml::node &at, const std::string &reason) { FailAt(LineOf(at), reason); }

// Stops at the first key that is not in the list. Listed keys that are absent pass here; the typed
// getters report those when they are required.
bool MachineReader::OnlyKeys(const toml::table &table, std::initializer_list<std::string_view> keys) {
  for (const auto &[key, value] : table) {
    bool known = false;
    for (std::string_view k : keys) known = known || key.str() == k;
    if (!known) {
      Fail(value, "unknown key '" + std::string(key.str()) + "'");
      return false;
    }
  }
  return true;
}

namespace {

// The result is what the getter returns. An absent optional key is a success that leaves *out
// untouched, so the caller's default stands. A required one is reported at the table, there being
// no node of its own to point to.
bool Missing(MachineReader &reader, const toml::table &table, std::string_view key, bool required) {
  if (required) reader.Fail(table, "missing key '" + std::string(key) + "'");
  return !required;
}

}  // namespace

bool MachineReader::Uint(const toml::table &table, std::string_view key, uint64_t *out, bool required,
                         uint64_t max) {
  const toml::node *node = table.get(key);
  if (!node) return Missing(*this, table, key, required);
  const auto *value = node->as_integer();
  if (!value) {
    Fail(*node, "'" + std::string(key) + "' must be an integer");
    return false;
  }
  const int64_t v = value->get();
  // TOML integers are signed 64-bit; a negative one stands for its bit pattern
  // only when the field is 64 bits wide (an all-ones mask, say).
  const uint64_t u = static_cast<uint64_t>(v);
  // With max 255, both 256 and -1 are refused; with max UINT64_MAX, -1 passes as all ones. The
  // sign needs its own test, since the pattern of a large negative number could still lie below a
  // max of 2^63 or more.
  if ((v < 0 && max != UINT64_MAX) || u > max) {
    Fail(*node, "'" + std::string(key) + "' is out of range (0 to " + std::to_string(max) + ")");
    return false;
  }
  *out = u;
  return true;
}

bool MachineReader::String(const toml::table &table, std::string_view key, std::string *out, bool required) {
  const toml::node *node = table.get(key);
  if (!node) return Missing(*this, table, key, required);
  const auto *value = node->as_string();
  if (!value) {
    Fail(*node, "'" + std::string(key) + "' must be a string");
    return false;
  }
  *out = value->get();
  return true;
}

bool MachineReader::Bool(const toml::table &table, std::string_view key, bool *out, bool required) {
  const toml::node *node = table.get(key);
  if (!node) return Missing(*this, table, key, required);
  const auto *value = node->as_boolean();
  if (!value) {
    Fail(*node, "'" + std::string(key) + "' must be true or false");
    return false;
  }
  *out = value->get();
  return true;
}

// Takes hex text or an array of integers. Bytes gather in a local vector, so *out changes only on
// success.
bool MachineReader::Bytes(const toml::table &table, std::string_view key, std::vector<uint8_t> *out,
                          bool required) {
  const toml::node *node = table.get(key);
  if (!node) return Missing(*this, table, key, required);
  std::vector<uint8_t> bytes;
  if (const auto *text = node->as_string()) {
    // The first digit of a pair waits here; -1 means none is waiting.
    int high = -1;
    for (char c : text->get()) {
      // Blanks are skipped even inside a pair, so "3 b" reads as 0x3b.
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
      // The cast matters because isxdigit is undefined for a negative char.
      if (!isxdigit(static_cast<unsigned char>(c))) {
        Fail(*node, "'" + std::string(key) + "' holds '" + std::string(1, c) + "', not a hex digit");
        return false;
      }
      const int nibble = isdigit(static_cast<unsigned char>(c)) ? c - '0' : (tolower(c) - 'a' + 10);
      if (high < 0) {
        high = nibble;
      } else {
        // For "3b", high is 3 and nibble is 11, giving 0x3b.
        bytes.push_back(static_cast<uint8_t>(high << 4 | nibble));
        high = -1;
      }
    }
    if (high >= 0) {
      Fail(*node, "'" + std::string(key) + "' has an odd number of hex digits");
      return false;
    }
  } else if (const auto *array = node->as_array()) {
    for (const toml::node &item : *array) {
      const auto *value = item.as_integer();
      // The range is tested before the narrowing below, which would turn 256 into 0.
      if (!value || value->get() < 0 || value->get() > 255) {
        Fail(item, "'" + std::string(key) + "' must hold bytes (0 to 255)");
        return false;
      }
      bytes.push_back(static_cast<uint8_t>(value->get()));
    }
  } else {
    Fail(*node, "'" + std::string(key) + "' must be a string of hex digits or an array of bytes");
    return false;
  }
  *out = std::move(bytes);
  return true;
}

// Null means either an absent key or a wrong type, and only the second records a fault, so a
// caller tells them apart by the reader's state.
const toml::array *MachineReader::Tables(const toml::table &table, std::string_view key) {
  const toml::node *node = table.get(key);
  if (!node) return nullptr;
  const auto *array = node->as_array();
  if (!array || !array->is_array_of_tables()) {
    Fail(*node, "'" + std::string(key) + "' must be an array of tables ([[" + std::string(key) + "]])");
    return nullptr;
  }
  return array;
}

const toml::table *MachineReader::Table(const toml::table &table, std::string_view key) {
  const toml::node *node = table.get(key);
  if (!node) return nullptr;
  const auto *sub = node->as_table();
  // as_table gave null here, so the fault is recorded and that null is returned, as for an absent
  // key.
  if (!sub) Fail(*node, "'" + std::string(key) + "' must be a table");
  return sub;
}

}  // namespace host
