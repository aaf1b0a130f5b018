// The profiled command groups (Driver1, Debug1, Install, network1): their
// registration from the group list, and the profile name their commands carry.

#include <string>

#include "commands/groups.h"
#include "tests/core/core_fixture.h"
#include "utility/hii.h"

namespace core_test {
namespace {

struct Expected {
  const char16_t *Name;
  const char16_t *HelpFile;
  const char16_t *LanguageName;
};

const Expected ProfiledGroups[] = {
    {u"Driver1", u"Driver1Commands", u"english"},
    {u"Debug1", u"Debug1Commands", u"english"},
    {u"Install", u"ShellCommands", u"en-english"},  // the package's own tag, kept as it ships
    {u"network1", u"ShellCommands", u"english"},
};

const Expected *ExpectedFor(const CommandGroup &group) {
  for (const Expected &row : ProfiledGroups)
    if (std::u16string(row.Name) == group.Name) return &row;
  return nullptr;
}

std::string Label(const CommandGroup &group) {
  std::u16string name = group.Name;
  return std::string(name.begin(), name.end());
}

using ProfileGroupsTest = CoreFixture;

// A profiled group without a row is held to what every group does; every row
// must name a profiled group of the list.
TEST_F(ProfileGroupsTest, RegisterTheirPackageAndRemoveIt) {
  UINTN matched = 0;
  for (UINTN index = 0; index < CommandGroupCount; ++index) {
    const CommandGroup &group = *CommandGroups[index];
    if (group.ProfileBit == 0) continue;
    SCOPED_TRACE(Label(group));
    const Expected *expected = ExpectedFor(group);
    if (expected != nullptr) {
      ++matched;
      EXPECT_EQ(std::u16string(group.HelpFile()), expected->HelpFile);
    }
    EXPECT_EQ(group.HelpFile(), group.HelpFile());  // a constant, not a copy
    ASSERT_EQ(CommandGroupRegister(group, ImageHandle), EFI_SUCCESS);
    ASSERT_NE(*group.Package, nullptr);
    CHAR16 *name = HiiStringLookup(*group.Package, 1, "en-US");
    ASSERT_NE(name, nullptr);
    if (expected != nullptr) EXPECT_EQ(std::u16string(name), expected->LanguageName);
    PoolRelease(name);
    EFI_HII_HANDLE package = *group.Package;
    EXPECT_EQ(CommandGroupUnregister(group), EFI_SUCCESS);
    EXPECT_EQ(*group.Package, nullptr);
    EXPECT_EQ(HiiStringLookup(package, 1, "en-US"), nullptr);
    // A second destructor run has nothing left to remove.
    EXPECT_EQ(CommandGroupUnregister(group), EFI_SUCCESS);
  }
  EXPECT_EQ(matched, sizeof(ProfiledGroups) / sizeof(ProfiledGroups[0])) << "a row names no profiled group";
}

const CommandGroup *GroupNamed(const char16_t *name) {
  for (UINTN index = 0; index < CommandGroupCount; ++index)
    if (std::u16string(CommandGroups[index]->Name) == name) return CommandGroups[index];
  return nullptr;
}

TEST_F(ProfileGroupsTest, DebugGroupAddsTheMemAlias) {
  const CommandGroup *debug1 = GroupNamed(u"Debug1");
  ASSERT_NE(debug1, nullptr);
  ASSERT_EQ(CommandGroupRegister(*debug1, ImageHandle), EFI_SUCCESS);
  EXPECT_TRUE(AliasIsKnown(u"mem"));
  EXPECT_TRUE(AliasIsKnown(u"dmem"));
  EXPECT_EQ(CommandGroupUnregister(*debug1), EFI_SUCCESS);
}

TEST_F(ProfileGroupsTest, NoDatabaseIsADeviceError) {
  EFI_HII_DATABASE_PROTOCOL *database = LibHiiDatabase;
  LibHiiDatabase = nullptr;
  for (UINTN index = 0; index < CommandGroupCount; ++index) {
    const CommandGroup &group = *CommandGroups[index];
    if (group.ProfileBit == 0) continue;
    SCOPED_TRACE(Label(group));
    EXPECT_EQ(CommandGroupRegister(group, ImageHandle), EFI_DEVICE_ERROR);
    EXPECT_EQ(*group.Package, nullptr);
    EXPECT_EQ(CommandGroupUnregister(group), EFI_SUCCESS);
  }
  EXPECT_FALSE(AliasIsKnown(u"mem"));
  LibHiiDatabase = database;
}

UINT32 Nothing(EFI_HANDLE, EFI_SYSTEM_TABLE *) { return 0; }

// "profiles" lists the profiled groups that registered a command, by name;
// a level group's commands name no profile.
TEST_F(ProfileGroupsTest, CommandsCarryTheirGroupsProfileName) {
  const CommandGroup *debug1 = GroupNamed(u"Debug1");
  ASSERT_NE(debug1, nullptr);
  static const CommandGroupRow levelRows[] = {{u"levelcmd", Nothing, FALSE, 0}};
  static const CommandGroupRow debugRows[] = {{u"debugcmd", Nothing, FALSE, 0}};
  EFI_HII_HANDLE levelPackage = nullptr, debugPackage = nullptr;
  CommandGroup level = *debug1;
  level.Name = u"level9";
  level.ProfileBit = 0;
  level.MinLevel = 1;
  level.Package = &levelPackage;
  level.Commands = levelRows;
  level.CommandCount = 1;
  level.Aliases = nullptr;
  level.AliasCount = 0;
  CommandGroup debug = level;
  debug.Name = debug1->Name;
  debug.ProfileBit = debug1->ProfileBit;
  debug.MinLevel = 0;
  debug.Package = &debugPackage;
  debug.Commands = debugRows;

  ASSERT_EQ(CommandGroupRegister(level, ImageHandle), EFI_SUCCESS);
  EXPECT_TRUE(CommandIsRegistered(u"levelcmd"));
  EXPECT_EQ(CommandProfilesGet(), nullptr);
  ASSERT_EQ(CommandGroupRegister(debug, ImageHandle), EFI_SUCCESS);
  EXPECT_TRUE(CommandIsRegistered(u"debugcmd"));
  ASSERT_NE(CommandProfilesGet(), nullptr);
  EXPECT_EQ(std::u16string(CommandProfilesGet()), u";Debug1;");
  EXPECT_EQ(CommandGroupUnregister(debug), EFI_SUCCESS);
  EXPECT_EQ(CommandGroupUnregister(level), EFI_SUCCESS);
}

// A row another profile's group owns (Debug1's bcfg beside Install's) stays out
// of a build that has that profile; the rest of the group registers.
TEST_F(ProfileGroupsTest, RowLeftToAProfileInTheBuildIsNotRegistered) {
  const CommandGroup *debug1 = GroupNamed(u"Debug1");
  ASSERT_NE(debug1, nullptr);
  static const CommandGroupRow rows[] = {{u"ownrow", Nothing, FALSE, 0},
                                         {u"otherrow", Nothing, FALSE, 0, 0, 0x04}};
  EFI_HII_HANDLE package = nullptr;
  CommandGroup group = *debug1;
  group.Package = &package;
  group.Commands = rows;
  group.CommandCount = 2;
  group.Aliases = nullptr;
  group.AliasCount = 0;
  ASSERT_NE(ShellProfileMask & 0x04, 0u);
  ASSERT_EQ(CommandGroupRegister(group, ImageHandle), EFI_SUCCESS);
  EXPECT_TRUE(CommandIsRegistered(u"ownrow"));
  EXPECT_FALSE(CommandIsRegistered(u"otherrow"));
  EXPECT_EQ(CommandGroupUnregister(group), EFI_SUCCESS);
}

}  // namespace
}  // namespace core_test
