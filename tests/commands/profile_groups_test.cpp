// The constructors and destructors of the Driver1, Debug1, Install and
// network1 command groups.

#include <string>

#include "commands/debug1/debug_groups.h"
#include "commands/driver1/driver_groups.h"
#include "commands/network1/network_groups.h"
#include "tests/core/core_fixture.h"
#include "utility/hii.h"

namespace core_test {
namespace {

struct GroupRow {
  const char *Label;
  EFI_STATUS (*Register)(EFI_HANDLE, EFI_SYSTEM_TABLE *);
  EFI_STATUS (*Unregister)(EFI_HANDLE, EFI_SYSTEM_TABLE *);
  EFI_HII_HANDLE *Package;
  const CHAR16 *(*HelpFileName)();
  const char16_t *HelpFile;
  const char16_t *LanguageName;
};

const GroupRow Groups[] = {
    {"Driver1", Driver1CommandsRegister, Driver1CommandsUnregister, &Driver1StringPackage, Driver1HelpFileName,
     u"Driver1Commands", u"english"},
    {"Debug1", Debug1CommandsRegister, Debug1CommandsUnregister, &Debug1StringPackage, Debug1HelpFileName,
     u"Debug1Commands", u"english"},
    {"Install", InstallCommandsRegister, InstallCommandsUnregister, &InstallStringPackage, InstallHelpFileName,
     u"ShellCommands", u"en-english"},
    {"network1", Network1CommandsRegister, Network1CommandsUnregister, &Network1StringPackage, Network1HelpFileName,
     u"ShellCommands", u"english"},
};

using ProfileGroupsTest = CoreFixture;

TEST_F(ProfileGroupsTest, RegisterTheirPackageAndRemoveIt) {
  for (const GroupRow &group : Groups) {
    SCOPED_TRACE(group.Label);
    EXPECT_EQ(std::u16string(group.HelpFileName()), group.HelpFile);
    EXPECT_EQ(group.HelpFileName(), group.HelpFileName());  // a constant, not a copy
    ASSERT_EQ(group.Register(ImageHandle, host::SystemTable()), EFI_SUCCESS);
    ASSERT_NE(*group.Package, nullptr);
    CHAR16 *name = HiiStringLookup(*group.Package, 1, "en-US");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::u16string(name), group.LanguageName);
    PoolRelease(name);
    EFI_HII_HANDLE package = *group.Package;
    EXPECT_EQ(group.Unregister(ImageHandle, host::SystemTable()), EFI_SUCCESS);
    EXPECT_EQ(*group.Package, nullptr);
    EXPECT_EQ(HiiStringLookup(package, 1, "en-US"), nullptr);
    // A second destructor run has nothing left to remove.
    EXPECT_EQ(group.Unregister(ImageHandle, host::SystemTable()), EFI_SUCCESS);
  }
}

TEST_F(ProfileGroupsTest, DebugGroupAddsTheMemAlias) {
  ASSERT_EQ(Debug1CommandsRegister(ImageHandle, host::SystemTable()), EFI_SUCCESS);
  EXPECT_TRUE(AliasIsKnown(u"mem"));
  EXPECT_TRUE(AliasIsKnown(u"dmem"));
  Debug1CommandsUnregister(ImageHandle, host::SystemTable());
}

TEST_F(ProfileGroupsTest, NoDatabaseIsADeviceError) {
  EFI_HII_DATABASE_PROTOCOL *database = LibHiiDatabase;
  LibHiiDatabase = nullptr;
  for (const GroupRow &group : Groups) {
    SCOPED_TRACE(group.Label);
    EXPECT_EQ(group.Register(ImageHandle, host::SystemTable()), EFI_DEVICE_ERROR);
    EXPECT_EQ(*group.Package, nullptr);
    EXPECT_EQ(group.Unregister(ImageHandle, host::SystemTable()), EFI_SUCCESS);
  }
  EXPECT_FALSE(AliasIsKnown(u"mem"));
  LibHiiDatabase = database;
}

}  // namespace
}  // namespace core_test
