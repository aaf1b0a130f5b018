// The level-2 commands over the real shell core with three volumes: fs0: (the
// fixture's folder), fs1: and fs2: (2500 bytes of room).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "commands/level2/level2_files.h"
#include "commands/groups.h"
#include "host/platform.h"
#include "host/storage/storage.h"
#include "support/registry.h"
#include "tests/commands/core_shell_fixture.h"
#include "utility/file.h"
#include "utility/list.h"
#include "utility/pool.h"
#include "tests/common/text.h"

namespace level2_files_test {

using test_text::Narrow;
using test_text::Widen;

class Level2FilesFixture : public commands_test::CoreShellFixture {
 protected:
  void SetUp() override {
    commands_test::CoreShellFixture::SetUp();
    Second = ExtraFolder("fs1");
    Third = ExtraFolder("fs2");
    host::VolumeOptions small;
    small.SizeLimit = 2500;
    MapVolume(u"fs1:", Second);
    MapVolume(u"fs2:", Third, small);
    ASSERT_EQ(CommandGroupRegister(Level2Group, ImageHandle), EFI_SUCCESS);
  }

  void TearDown() override {
    (void)CommandGroupUnregister(Level2Group);
    commands_test::CoreShellFixture::TearDown();
  }

  // Runs a handler with Args (Args[0] the command name); clears the outputs first.
  UINT32 Run(CommandHandler handler, std::vector<std::u16string> args) { return RunHandler(handler, std::move(args)); }

  std::string Out() const { return Narrow(StdOutText); }

  // The host folder behind a mapping.
  std::filesystem::path HostOf(const std::string &map) const {
    if (map == "fs1") return Second;
    if (map == "fs2") return Third;
    return Folder;
  }
  void Write(const std::string &map, const std::string &name, const std::string &bytes) {
    std::filesystem::create_directories((HostOf(map) / name).parent_path());
    std::ofstream(HostOf(map) / name, std::ios::binary) << bytes;
  }
  void MakeDir(const std::string &map, const std::string &name) {
    std::filesystem::create_directories(HostOf(map) / name);
  }
  std::string Read(const std::string &map, const std::string &name) const {
    std::ifstream in(HostOf(map) / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(const std::string &map, const std::string &name) const {
    return std::filesystem::exists(HostOf(map) / name);
  }
  void ReadOnly(const std::string &map, const std::string &name) {
    std::filesystem::permissions(HostOf(map) / name, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
  }
  // Makes Map current with Dir ("\work\") as its directory.
  void Cd(const std::u16string &map, const std::u16string &dir) { CoreShellFixture::Cd(map + dir); }

  std::filesystem::path Second, Third;
};

}  // namespace level2_files_test
