#pragma once
// Choosing a language out of a supported list (8-bit text): ISO 639-2 runs of
// three-letter codes ("engfra") or RFC 4646 lists separated by ';' ("en-US;fr-FR").

#include "uefi/base.h"

// The wanted languages (8-bit strings, the list ends with NULL) are tried in
// order; the first that matches gives a new pool copy of the matching entry
// of SupportedLanguages. An RFC 4646 wanted language counts up to its first
// ';' and is retried with its '-' suffixes cut one by one; an empty one never
// matches. NULL when nothing matches or no memory. Iso639Mode is TRUE or
// FALSE (a full-width parameter: the last one before the variable list).
CHAR8 *LanguageBestMatch(const CHAR8 *SupportedLanguages, UINTN Iso639Mode, ...);
