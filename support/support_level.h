#pragma once
// The names of the support levels, as the banner and "ver" show them.

#include "uefi/base.h"
#include "support/registry.h"

// Indexed by the support level.
inline constexpr const CHAR16 *SupportLevelNames[] = {u"Minimal", u"Scripting", u"Basic", u"Interactive"};
static_assert(ShellSupportLevel < sizeof(SupportLevelNames) / sizeof(SupportLevelNames[0]));
