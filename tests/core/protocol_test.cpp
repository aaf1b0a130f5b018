// The shell protocol instance: installation over other shells and removal.

#include "core/protocol.h"

#include <memory>
#include <vector>

#include "host/console/console.h"
#include "tests/core/core_fixture.h"

namespace core_test {
namespace {

// Runs each test with a host console in place, and offers two helpers that ask the boot services
// which handles carry the shell protocol and which instance a handle has.
class ProtocolTest : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    Console = host::Console::Install({});
  }
  void TearDown() override {
    // Released before the base teardown, the reverse of SetUp. Left to the destructor, the console
    // would outlive the core state it was installed on.
    Console.reset();
    CoreFixture::TearDown();
  }

  static std::vector<EFI_HANDLE> ShellHandles() {
    UINTN size = 0;
    // The first call passes a zero size and is expected to fail with the size needed; any other
    // status is taken to mean that no handle has the protocol.
    if (LibBootServices->LocateHandle(ByProtocol, &EFI_SHELL_PROTOCOL_GUID, nullptr, &size, nullptr) !=
        EFI_BUFFER_TOO_SMALL)
      return {};
    std::vector<EFI_HANDLE> handles(size / sizeof(EFI_HANDLE));
    LibBootServices->LocateHandle(ByProtocol, &EFI_SHELL_PROTOCOL_GUID, nullptr, &size, handles.data());
    return handles;
  }
  static VOID *On(EFI_HANDLE handle) {
    // Stays null when the handle lacks the protocol, so the status need not be checked.
    VOID *found = nullptr;
    LibBootServices->HandleProtocol(handle, &EFI_SHELL_PROTOCOL_GUID, &found);
    return found;
  }

  std::unique_ptr<host::Console> Console;
};

TEST_F(ProtocolTest, InstallsOnTheImageHandleAndRemoves) {
  EXPECT_EQ(ShellProtocolInstall(nullptr), EFI_INVALID_PARAMETER);
  EFI_SHELL_PROTOCOL *protocol = nullptr;
  ASSERT_EQ(ShellProtocolInstall(&protocol), EFI_SUCCESS);
  ASSERT_EQ(protocol, &ShellProtocolInstance);
  EXPECT_EQ(protocol->MajorVersion, 2u);
  EXPECT_EQ(protocol->MinorVersion, 0u);
  EXPECT_NE(protocol->ExecutionBreak, nullptr);
  EXPECT_EQ(On(ImageHandle), protocol);
  EXPECT_EQ(ShellHandles().size(), 1u);
  // Every slot is served.
  auto **slots = reinterpret_cast<VOID **>(protocol);
  // Reads the structure as an array of pointers, so a member left unset is reported by its
  // position.
  for (int slot = 0; slot < 39; ++slot) EXPECT_NE(slots[slot], nullptr) << "slot " << slot;

  EXPECT_EQ(LibBootServices->SignalEvent(protocol->ExecutionBreak), EFI_SUCCESS);
  // CheckEvent succeeds only for a signalled event, which proves the signal arrived.
  EXPECT_EQ(LibBootServices->CheckEvent(protocol->ExecutionBreak), EFI_SUCCESS);
  EXPECT_EQ(ShellProtocolUninstall(protocol), EFI_SUCCESS);
  // The instance is a global, so it can still be read after removal; its event must no longer be
  // there.
  EXPECT_EQ(protocol->ExecutionBreak, nullptr);
  EXPECT_TRUE(ShellHandles().empty());
}

// When other shells exist, the new instance takes their place on their own handles and the image
// handle gets none. Removal has to put each original interface back on its own handle.
TEST_F(ProtocolTest, DisplacesEveryOtherShellAndRestoresThem) {
  // Static because the protocol database keeps these pointers beyond the function's scope.
  static EFI_SHELL_PROTOCOL first{}, second{};
  EFI_HANDLE a = host::InstallProtocols(nullptr, {{&EFI_SHELL_PROTOCOL_GUID, &first}});
  EFI_HANDLE b = host::InstallProtocols(nullptr, {{&EFI_SHELL_PROTOCOL_GUID, &second}});
  EFI_SHELL_PROTOCOL *protocol = nullptr;
  ASSERT_EQ(ShellProtocolInstall(&protocol), EFI_SUCCESS);
  EXPECT_EQ(On(a), protocol);
  EXPECT_EQ(On(b), protocol);
  EXPECT_EQ(On(ImageHandle), nullptr);
  EXPECT_EQ(ShellProtocolUninstall(protocol), EFI_SUCCESS);
  EXPECT_EQ(On(a), &first);
  EXPECT_EQ(On(b), &second);
  // Entries left here would be restored a second time by a later removal.
  EXPECT_TRUE(ListHasNoEntries(&ShellCoreState.Displaced));
}

// The members are called straight on the global instance, since the flags live in ShellCoreState
// and need no installation.
TEST_F(ProtocolTest, FlagMembers) {
  ShellCoreState.RootShell = TRUE;
  EXPECT_TRUE(ShellProtocolInstance.IsRootShell());
  ShellCoreState.RootShell = FALSE;
  EXPECT_FALSE(ShellProtocolInstance.IsRootShell());
  ShellProtocolInstance.EnablePageBreak();
  EXPECT_TRUE(ShellCoreState.PageBreak);
  EXPECT_TRUE(ShellProtocolInstance.GetPageBreak());
  ShellProtocolInstance.DisablePageBreak();
  EXPECT_FALSE(ShellProtocolInstance.GetPageBreak());
  CHAR16 *text = nullptr;
  EXPECT_EQ(ShellProtocolInstance.GetHelpText(nullptr, nullptr, &text), EFI_INVALID_PARAMETER);
}

}  // namespace
}  // namespace core_test
