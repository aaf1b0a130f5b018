#pragma once
// What fixtures do on the host side of a machine: files in a volume's folder,
// keys typed at its console.

#include <filesystem>
#include <fstream>
#include <string>

#include "host/console/console.h"

namespace test_host {

// Writes the file below Folder, making its folders first.
inline void WriteHostFile(const std::filesystem::path &Folder, const std::string &name, const std::string &bytes) {
  std::filesystem::create_directories((Folder / name).parent_path());
  std::ofstream(Folder / name, std::ios::binary) << bytes;
}

// Keys as typed characters ('\r' for Enter).
inline void TypeKeys(host::Console &console, const std::u16string &keys) {
  for (char16_t c : keys) {
    EFI_KEY_DATA key{};
    key.Key.UnicodeChar = c;
    console.QueueKey(key);
  }
}

}  // namespace test_host
