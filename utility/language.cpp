/*
 * Picks one entry out of a supported-language list and hands it back as a pool copy that the
 * caller must free. LanguageBestMatch takes the wanted languages in order of preference and gives
 * each to one of two matchers, chosen by the list format. A matcher's return value says whether an
 * entry fitted, while the copy travels through Result, so the two outcomes stay separate.
 */
#include "utility/language.h"

#include "utility/memory.h"
#include "utility/pool.h"
#include "utility/print.h"
#include "utility/string.h"

namespace {

constexpr UINTN Iso639CodeLength = 3;

// A zeroed pool string holding Length characters of Source.
CHAR8 *CopyEntry(const CHAR8 *Source, UINTN Length) {
  auto *copy = static_cast<CHAR8 *>(PoolAllocCleared(Length + 1));
  if (copy != NULL) MemCopyBytes(copy, Source, Length);
  return copy;
}

// Wanted is cut to three characters and compared as a prefix, so "en" takes "eng" out of "fraeng".
BOOLEAN Iso639Match(const CHAR8 *Supported, const CHAR8 *Wanted, CHAR8 **Result) {
  UINTN length = Str8Length(Wanted);
  if (length > Iso639CodeLength) length = Iso639CodeLength;
  if (length == 0) return FALSE;
  for (const CHAR8 *code = Supported; *code != 0;) {
    // A short last code ends at the terminator, never past it.
    UINTN codeLength = 0;
    while (codeLength < Iso639CodeLength && code[codeLength] != 0) ++codeLength;
    if (codeLength >= length && Str8CompareN(code, Wanted, length) == 0) {
      *Result = CopyEntry(code, codeLength);
      return TRUE;
    }
    code += codeLength;
  }
  return FALSE;
}

BOOLEAN Rfc4646Match(const CHAR8 *Supported, const CHAR8 *Wanted, CHAR8 **Result) {
  UINTN length = 0;
  while (Wanted[length] != 0 && Wanted[length] != ';') ++length;
  while (length != 0) {
    for (const CHAR8 *entry = Supported; *entry != 0;) {
      if (*entry == ';') {
        ++entry;
        continue;
      }
      UINTN entryLength = 0;
      while (entry[entryLength] != 0 && entry[entryLength] != ';') ++entryLength;
      // Only the first length characters are compared, so a wanted "fr" takes "fr-FR".
      if (entryLength >= length && Str8CompareN(entry, Wanted, length) == 0) {
        *Result = CopyEntry(entry, entryLength);
        return TRUE;
      }
      entry += entryLength;
    }
    // en-US-x, then en-US, then en.
    do {
      --length;
    } while (length != 0 && Wanted[length] != '-');
  }
  return FALSE;
}

}  // namespace

CHAR8 *LanguageBestMatch(const CHAR8 *SupportedLanguages, UINTN Iso639Mode, ...) {
  VA_LIST args;
  VA_START(args, Iso639Mode);
  CHAR8 *result = NULL;
  for (const CHAR8 *wanted = VA_ARG(args, const CHAR8 *); wanted != NULL; wanted = VA_ARG(args, const CHAR8 *)) {
    const BOOLEAN matched = Iso639Mode ? Iso639Match(SupportedLanguages, wanted, &result)
                                       : Rfc4646Match(SupportedLanguages, wanted, &result);
    // Tests the match and not result: a failed copy ends the search with NULL, and no less
    // preferred language is tried.
    if (matched) break;
  }
  VA_END(args);
  return result;
}
