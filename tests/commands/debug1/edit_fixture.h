// The text editor over the real shell core on a scripted console: the
// Debug1 group registered, keys typed from a key script, screens taken at
// its {Snap} marks and the files' bytes read back from the host folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "commands/debug1/debug1.h"
#include "tests/commands/core_shell_fixture.h"
#include "tests/common/text.h"

namespace debug1_test {

class EditFixture : public commands_test::CoreShellFixture {
 protected:
  void SetUp() override {
    commands_test::CoreShellFixture::SetUp();
    ASSERT_EQ(CommandGroupRegister(Debug1Group, ImageHandle), EFI_SUCCESS);
  }
  void TearDown() override {
    EXPECT_EQ(CommandGroupUnregister(Debug1Group), EFI_SUCCESS);
    commands_test::CoreShellFixture::TearDown();
  }

  // Runs edit with Args after the command name, the keys of Script typed.
  UINT32 Edit(std::vector<std::u16string> args, const std::string &script) {
    SnapBase = Console->Snapshots().size();
    Console->QueueKeys(script);
    args.insert(args.begin(), u"edit");
    UINT32 status = RunHandler(CommandEdit, args);
    EXPECT_TRUE(Console->ScriptDone()) << "keys left untyped";
    return status;
  }

  size_t SnapBase = 0;

  std::string HostFile(const std::string &name) {
    std::ifstream in(Folder / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool HostExists(const std::string &name) { return std::filesystem::exists(Folder / name); }
  std::vector<std::string> HostNames() {
    std::vector<std::string> names;
    for (auto &entry : std::filesystem::directory_iterator(Folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Row Index (0-based) of snapshot Snap of the last Edit, trailing blanks
  // trimmed ("" past the end).
  std::string SnapRow(size_t Snap, size_t Index) {
    const auto &snaps = Console->Snapshots();
    Snap += SnapBase;
    if (Snap >= snaps.size()) return "<no snapshot " + std::to_string(Snap - SnapBase) + ">";
    std::istringstream rows(snaps[Snap]);
    std::string row;
    for (size_t i = 0; std::getline(rows, row); ++i)
      if (i == Index) return row;
    return "";
  }
  // The bottom row (24 on the fixture's 80 x 25 console).
  std::string StatusRow(size_t Snap) { return SnapRow(Snap, 24); }
  // The number of snapshots the last Edit took.
  size_t SnapCount() const { return Console->Snapshots().size() - SnapBase; }
  const std::string &Snap(size_t Index) const { return Console->Snapshots().at(SnapBase + Index); }
  std::string Out() const { return test_text::Narrow(StdOutText); }
};

}  // namespace debug1_test
