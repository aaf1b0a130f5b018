// Builds a one-language HII string package (with its size prefix) for tests.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "uefi/base.h"

namespace support_test {

// Strings get ids from 1 in order; the first should be the language's name.
inline std::vector<UINT8> StringPackage(const std::vector<std::u16string> &strings,
                                        const std::string &language = "en-US") {
  std::vector<UINT8> package(4 + 4 + 4 + 32 + 2);
  package.insert(package.end(), language.begin(), language.end());
  package.push_back(0);
  const UINT32 headerSize = (UINT32)package.size();
  std::memcpy(&package[4], &headerSize, 4);
  std::memcpy(&package[8], &headerSize, 4);
  const UINT16 nameId = 1;
  std::memcpy(&package[44], &nameId, 2);
  for (const auto &s : strings) {
    package.push_back(0x14);
    for (char16_t c : s) {
      package.push_back((UINT8)(c & 0xFF));
      package.push_back((UINT8)(c >> 8));
    }
    package.push_back(0);
    package.push_back(0);
  }
  package.push_back(0);
  const UINT32 header = (UINT32)package.size() | (0x04u << 24);
  std::memcpy(&package[0], &header, 4);
  std::vector<UINT8> prefixed(4);
  const UINT32 prefix = (UINT32)package.size() + 4;
  std::memcpy(&prefixed[0], &prefix, 4);
  prefixed.insert(prefixed.end(), package.begin(), package.end());
  return prefixed;
}

}  // namespace support_test
