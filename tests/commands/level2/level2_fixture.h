// The level-2 commands whose rules need nothing of the shell's names (clock,
// reset, the group's tables, map's helpers): the stand-in shell without its
// name members, with the registry and the group set up.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/level2/level2_files.h"
#include "commands/groups.h"
#include "host/platform.h"
#include "support/registry.h"
#include "tests/support/shell_fixture.h"
#include "tests/common/text.h"

namespace level2_files_test {

using test_text::Narrow;
using test_text::Widen;

class Level2Fixture : public support_test::ShellFixture {
 protected:
  void SetUp() override {
    support_test::ShellFixture::SetUp();
    support_test::RemoveNames(State->Shell);
    ASSERT_EQ(ShellSupportEnsureBound(), EFI_SUCCESS);
    ASSERT_EQ(CommandRegistryInit(ImageHandle, host::SystemTable()), EFI_SUCCESS);
    ASSERT_EQ(CommandGroupRegister(Level2Group, ImageHandle), EFI_SUCCESS);
  }

  void TearDown() override {
    (void)CommandGroupUnregister(Level2Group);
    EXPECT_EQ(CommandRegistryTeardown(ImageHandle, host::SystemTable()), EFI_SUCCESS);
    support_test::ShellFixture::TearDown();
  }

  // Runs a handler with Args (Args[0] the command name); clears the outputs first.
  UINT32 Run(CommandHandler handler, std::vector<std::u16string> args) {
    State->StdOutText.clear();
    SetArgs(std::move(args));
    return handler(nullptr, host::SystemTable());
  }

  std::string Out() const { return Narrow(State->StdOutText); }
};

}  // namespace level2_files_test
