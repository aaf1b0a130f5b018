// The group list as a whole: what one group registers never hides another's.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "commands/groups.h"

namespace {

std::string Folded(const CHAR16 *name) {
  std::string text;
  for (const CHAR16 *c = name; *c != 0; ++c) text.push_back((char)(*c >= u'A' && *c <= u'Z' ? *c - u'A' + u'a' : *c));
  return text;
}

std::string Label(const CommandGroup &group) { return Folded(group.Name); }

// The registry keeps the first of two names that differ only in case (and the
// alias list answers the first alias), so a second one would silently go.
TEST(CommandGroups, NoCommandOrAliasNameIsRegisteredTwice) {
  std::map<std::string, std::string> owner;  // folded name -> group that registers it
  auto claim = [&owner](const CHAR16 *name, const CommandGroup &group, const char *kind) {
    auto [at, added] = owner.emplace(Folded(name), Label(group));
    EXPECT_TRUE(added) << kind << " '" << Folded(name) << "' of " << Label(group) << " is already registered by "
                       << at->second;
  };
  for (UINTN index = 0; index < CommandGroupCount; ++index) {
    const CommandGroup &group = *CommandGroups[index];
    for (UINTN row = 0; row < group.CommandCount; ++row)
      if ((ShellProfileMask & group.Commands[row].UnlessProfile) == 0)
        claim(group.Commands[row].Name, group, "command");
    for (UINTN row = 0; row < group.AliasCount; ++row) claim(group.Aliases[row].Alias, group, "alias");
  }
  EXPECT_FALSE(owner.empty());
}

// Every group with commands refuses an unknown option with a message of its own.
TEST(CommandGroups, GroupsWithCommandsHaveTheirIncorrectMessage) {
  for (UINTN index = 0; index < CommandGroupCount; ++index) {
    const CommandGroup &group = *CommandGroups[index];
    if (group.CommandCount != 0) EXPECT_NE(group.IncorrectId, 0) << Label(group);
  }
}

}  // namespace
