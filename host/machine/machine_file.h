#pragma once
// What a machine piece sees of the machine file while it is checked: its own
// section (a TOML table or array of tables) and a reader that takes typed
// fields out of it and reports faults with the file's line. A piece keeps what
// it read in a description of its own and builds from that in Install.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

namespace host {

class MachineReader {
 public:
  explicit MachineReader(std::string file) : File(std::move(file)) {}

  // The first fault wins; later calls do nothing once one is recorded.
  void Fail(const toml::node &at, const std::string &reason);
  void FailAt(int line, const std::string &reason);
  bool Ok() const { return Error.empty(); }
  const std::string &Message() const { return Error; }

  // Refuses keys of the table that are not in the list (a misspelt field must
  // not silently keep its default).
  bool OnlyKeys(const toml::table &table, std::initializer_list<std::string_view> keys);

  // Typed fields. A missing field keeps *out unless required. False on a
  // fault (wrong type, out of range, missing and required).
  bool Uint(const toml::table &table, std::string_view key, uint64_t *out, bool required = false,
            uint64_t max = UINT64_MAX);
  template <typename T>
  bool UintAs(const toml::table &table, std::string_view key, T *out, bool required = false) {
    uint64_t value = *out;
    if (!Uint(table, key, &value, required, static_cast<uint64_t>(T(~T(0))))) return false;
    *out = static_cast<T>(value);
    return true;
  }
  bool String(const toml::table &table, std::string_view key, std::string *out, bool required = false);
  bool Bool(const toml::table &table, std::string_view key, bool *out, bool required = false);
  // Bytes written as an array of integers 0..255 or as a string of hex pairs
  // ("00 1f a0"; blanks are free).
  bool Bytes(const toml::table &table, std::string_view key, std::vector<uint8_t> *out, bool required = false);
  // An array of tables ([[name]] in the file); nullptr and no fault when absent.
  const toml::array *Tables(const toml::table &table, std::string_view key);
  // A sub-table; nullptr and no fault when absent.
  const toml::table *Table(const toml::table &table, std::string_view key);

  static int LineOf(const toml::node &node) { return static_cast<int>(node.source().begin.line); }

 private:
  std::string File;
  std::string Error;
};

// One kind of content a machine file can hold: the top-level key it owns,
// how it checks that key's value, and how it builds it in a running platform.
struct MachinePiece {
  const char *Key;
  // Checks and keeps the section (node is the key's value). Absent key: not called.
  bool (*Load)(const toml::node &section, MachineReader &reader);
  // Builds what was kept (called once per platform start; may be called with
  // nothing loaded when the file lacked the key).
  void (*Install)();
  // Drops what Load kept.
  void (*Clear)();
};

}  // namespace host
