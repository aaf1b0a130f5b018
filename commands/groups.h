#pragma once
// Every command group of the shell, in start-up order. Adding a group is one
// record in its folder and one entry in commands/groups.cpp.

#include "support/command_group.h"

// The core registers them in this order and removes them in reverse.
extern const CommandGroup *const CommandGroups[];
extern const UINTN CommandGroupCount;
