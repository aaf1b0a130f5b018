// The list of command groups. Each record lives in its group's folder.

#include "commands/groups.h"

extern const CommandGroup Level1Group, Level2Group, Level3Group;
extern const CommandGroup Driver1Group, Debug1Group, InstallGroup, Network1Group;

constexpr const CommandGroup *const CommandGroups[] = {
    &Level2Group, &Level1Group, &Level3Group, &Driver1Group, &Debug1Group, &InstallGroup, &Network1Group,
};
constexpr UINTN CommandGroupCount = RowCount(CommandGroups);
