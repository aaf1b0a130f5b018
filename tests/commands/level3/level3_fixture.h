// The level-3 commands over the stand-in shell without its name members: the
// registry and the group's string package set up, the core's help text member,
// and the members the group needs beyond the stand-in (aliases, scripts). The
// commands that open files by name (type, touch, help's pages) run on the real
// core: Level3CoreFixture.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "commands/level3/level3.h"
#include "commands/groups.h"
#include "core/protocol.h"
#include "support/registry.h"
#include "tests/commands/core_shell_fixture.h"
#include "tests/common/text.h"
#include "tests/support/shell_fixture.h"
#include "utility/pool.h"

namespace level3_test {

// UTF-8 of UCS-2 text, for messages.
using test_text::Utf8;

struct AliasRecord {
  std::u16string Command;
  bool Volatile = false;
};

// What the group's extra shell members work on.
struct Level3State {
  std::map<std::u16string, AliasRecord> Aliases;  // lower-case alias names
  std::vector<std::u16string> AliasOrder;          // lower-case, in creation order
  std::u16string AliasNames;                       // the last GetAlias(NULL) answer
  bool InScript = false;
};

inline Level3State *Extra = nullptr;

struct Level3Shell {
  static const CHAR16 *EFIAPI GetAlias(const CHAR16 *Alias, BOOLEAN *Volatile) {
    if (Alias == nullptr) {
      Extra->AliasNames.clear();
      for (const auto &name : Extra->AliasOrder) Extra->AliasNames += name + u";";
      return Extra->AliasNames.empty() ? nullptr : Extra->AliasNames.c_str();
    }
    auto it = Extra->Aliases.find(support_test::Lower(Alias));
    if (it == Extra->Aliases.end()) return nullptr;
    if (Volatile != nullptr) *Volatile = it->second.Volatile;
    return it->second.Command.c_str();
  }
  // As the shell's own store: built-in aliases are protected, nothing is
  // replaced without Replace, Alias NULL deletes the alias named Command.
  static EFI_STATUS EFIAPI SetAlias(const CHAR16 *Command, const CHAR16 *Alias, BOOLEAN Replace, BOOLEAN Volatile) {
    const CHAR16 *word = Alias != nullptr ? Alias : Command;
    if (AliasIsKnown(word)) return EFI_ACCESS_DENIED;
    std::u16string key = support_test::Lower(word);
    bool exists = Extra->Aliases.count(key) != 0;
    if (exists && !Replace) return EFI_ACCESS_DENIED;
    if (Alias == nullptr) {
      if (!exists) return EFI_NOT_FOUND;
      Extra->Aliases.erase(key);
      std::erase(Extra->AliasOrder, key);
      return EFI_SUCCESS;
    }
    if (!exists) Extra->AliasOrder.push_back(key);
    Extra->Aliases[key] = {Command, Volatile != FALSE};
    return EFI_SUCCESS;
  }
  static BOOLEAN EFIAPI BatchIsActive() { return Extra->InScript; }
};

class Level3Fixture : public support_test::ShellFixture {
 protected:
  void SetUp() override {
    support_test::ShellFixture::SetUp();
    Extra = &ExtraState;
    State->Shell.GetAlias = Level3Shell::GetAlias;
    State->Shell.SetAlias = Level3Shell::SetAlias;
    State->Shell.GetHelpText = ShellGetHelpText;  // the core's own
    State->Shell.BatchIsActive = Level3Shell::BatchIsActive;
    support_test::RemoveNames(State->Shell);
    ASSERT_EQ(ShellSupportEnsureBound(), EFI_SUCCESS);
    ASSERT_EQ(CommandRegistryInit(ImageHandle, host::SystemTable()), EFI_SUCCESS);
    ASSERT_EQ(CommandGroupRegister(Level3Group, ImageHandle), EFI_SUCCESS);
  }

  void TearDown() override {
    (void)CommandGroupUnregister(Level3Group);
    EXPECT_EQ(CommandRegistryTeardown(ImageHandle, host::SystemTable()), EFI_SUCCESS);
    Extra = nullptr;
    support_test::ShellFixture::TearDown();
  }

  // Runs a registered command; Args[0] is its name. Clears the outputs first.
  UINT32 Run(std::vector<std::u16string> Args) {
    State->StdOutText.clear();
    Console->ClearTranscript();
    SetArgs(Args);
    UINT32 status = 0xFFFFFFFF;
    EXPECT_EQ(CommandRun(Args[0].c_str(), &status, nullptr), EFI_SUCCESS) << "not registered";
    return status;
  }

  // What the command wrote to its standard output, in UTF-8 for messages.
  std::string Out() const { return Utf8(State->StdOutText); }
  // Everything that reached the console output (type writes there directly).
  std::u16string ConsoleText() const { return Console->Transcript(); }

  static std::string Utf8(const std::u16string &text) { return level3_test::Utf8(text); }

  Level3State ExtraState;
};

// The level-3 commands over the real shell core, fs0: the fixture's Folder.
class Level3CoreFixture : public commands_test::CoreShellFixture {
 protected:
  void SetUp() override {
    commands_test::CoreShellFixture::SetUp();
    ASSERT_EQ(CommandGroupRegister(Level3Group, ImageHandle), EFI_SUCCESS);
  }

  void TearDown() override {
    (void)CommandGroupUnregister(Level3Group);
    commands_test::CoreShellFixture::TearDown();
  }

  // Runs a registered command; Args[0] is its name. Clears the outputs first.
  UINT32 Run(std::vector<std::u16string> Args) {
    StdOutText.clear();
    Console->ClearTranscript();
    SetArgs(Args);
    UINT32 status = 0xFFFFFFFF;
    EXPECT_EQ(CommandRun(Args[0].c_str(), &status, nullptr), EFI_SUCCESS) << "not registered";
    ReleaseShellStrings();
    return status;
  }

  std::string Out() const { return Utf8(StdOutText); }
  std::u16string ConsoleText() const { return Console->Transcript(); }
  static std::string Utf8(const std::u16string &text) { return level3_test::Utf8(text); }
};

}  // namespace level3_test
