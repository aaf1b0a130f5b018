// A machine with the firmware's standard protocols, the library globals and
// the command registry, for tests of the shell core's own operations.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/shell_state.h"
#include "host/platform.h"
#include "host/storage/storage.h"
#include "support/binding.h"
#include "support/registry.h"
#include "tests/utility/library_fixture.h"
#include "uefi/uefi.h"
#include "utility/library.h"
#include "utility/list.h"
#include "utility/pool.h"

namespace core_test {

// A fresh core state with its lists ready.
inline void CoreStateStart() {
  ShellCoreState = {};
  ListInit(&ShellCoreState.FreeList);
  ListInit(&ShellCoreState.History);
  ListInit(&ShellCoreState.Pipes);
  ListInit(&ShellCoreState.Displaced);
}

class CoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    StartMachineWithoutVariables();
    host::InstallStandardProtocols();
    static int imageMarker;
    ImageHandle = host::InstallProtocols(nullptr, {{&Marker, &imageMarker}});
    RunLibraryConstructors(ImageHandle);
    EFI_SYSTEM_TABLE *table = host::SystemTable();
    ASSERT_EQ(CommandRegistryInit(ImageHandle, table), EFI_SUCCESS);
    CoreStateStart();
    ShellCoreState.InsertMode = TRUE;
  }

  void TearDown() override {
    host::FailAllocationAfter(0);
    BufferEntriesRelease(&ShellCoreState.FreeList);
    EXPECT_EQ(CommandRegistryTeardown(ImageHandle, host::SystemTable()), EFI_SUCCESS);
    ShellCoreState = {};
    EXPECT_EQ(host::PlatformStop(), 0u) << "pool allocations leaked";
  }

  static constexpr EFI_GUID Marker = {0x1e5c0a11, 0x3a7b, 0x4c1d, {0x9e, 0x01, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
  EFI_HANDLE ImageHandle = nullptr;
};

// Reads a firmware variable directly: its attributes and UCS-2 text (without
// the terminator). False when it does not exist.
inline bool ReadVariable(const char16_t *name, const EFI_GUID &guid, UINT32 *attributes, std::u16string *text,
                         UINTN *bytes = nullptr) {
  UINTN size = 0;
  UINT32 attr = 0;
  if (LibRuntimeServices->GetVariable(name, &guid, &attr, &size, nullptr) != EFI_BUFFER_TOO_SMALL) return false;
  std::vector<char16_t> data(size / 2 + 1);
  if (LibRuntimeServices->GetVariable(name, &guid, &attr, &size, data.data()) != EFI_SUCCESS) return false;
  if (attributes) *attributes = attr;
  if (bytes) *bytes = size;
  if (text) {
    text->assign(data.data(), size / 2);
    while (!text->empty() && text->back() == 0) text->pop_back();
  }
  return true;
}

}  // namespace core_test
