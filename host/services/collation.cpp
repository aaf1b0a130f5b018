// EFI_UNICODE_COLLATION2_PROTOCOL for English.

#include "host/services/collation.h"

#include "host/platform.h"

namespace host::services {

namespace {

// Latin Extended-A pairs: mostly upper case on even code points, but two runs
// put it on odd ones. A few letters there have no single-letter partner.
bool ExtendedAUpperIsOdd(char16_t c) {
  return (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
}
bool ExtendedAUnpaired(char16_t c) {
  return c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F;
}

}  // namespace

char16_t CollationUpper(char16_t c) {
  if (c >= u'a' && c <= u'z') return c - 0x20;
  if (c < 0x80) return c;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F && !ExtendedAUnpaired(c)) {
    bool odd = c % 2 == 1;
    bool isLower = ExtendedAUpperIsOdd(c) ? !odd : odd;
    return isLower ? c - 1 : c;
  }
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

char16_t CollationLower(char16_t c) {
  if (c >= u'A' && c <= u'Z') return c + 0x20;
  if (c < 0x80) return c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  if (c == 0x178) return 0xFF;
  if (c >= 0x100 && c <= 0x17F && !ExtendedAUnpaired(c)) {
    bool odd = c % 2 == 1;
    bool isUpper = ExtendedAUpperIsOdd(c) ? odd : !odd;
    // The last letter of each run has its partner on the far side of the run's end.
    char16_t lower = c + 1;
    if (isUpper && CollationUpper(lower) == c) return lower;
    return c;
  }
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  return c;
}

namespace {

const CHAR16 *OrEmpty(const CHAR16 *s) { return s != nullptr ? s : u""; }

bool InRange(char16_t c, char16_t lo, char16_t hi) {
  if (c >= lo && c <= hi) return true;
  char16_t up = CollationUpper(c);
  if (up >= CollationUpper(lo) && up <= CollationUpper(hi)) return true;
  char16_t down = CollationLower(c);
  return down >= CollationLower(lo) && down <= CollationLower(hi);
}

// Matches one character against the pattern element at p ("?", a "[...]" set,
// or a literal). Returns the element's length when it matches, 0 when not,
// and -1 for a set that never closes.
int MatchElement(char16_t c, const CHAR16 *p) {
  if (*p == u'?') return 1;
  if (*p != u'[') return CollationUpper(c) == CollationUpper(*p) ? 1 : 0;
  const CHAR16 *q = p + 1;
  bool matched = false;
  while (*q != u']') {
    if (*q == 0) return -1;
    // A '-' between two members makes a range; first or last it is literal.
    if (q[1] == u'-' && q[2] != u']' && q[2] != 0) {
      if (InRange(c, q[0], q[2])) matched = true;
      q += 3;
    } else {
      if (CollationUpper(c) == CollationUpper(*q)) matched = true;
      q += 1;
    }
  }
  return matched ? static_cast<int>(q + 1 - p) : 0;
}

// '*' runs are matched by backtracking to the last star only: every other
// element takes exactly one character, so that is enough and never exponential.
bool WildMatch(const CHAR16 *s, const CHAR16 *p) {
  const CHAR16 *starPattern = nullptr;
  const CHAR16 *starString = nullptr;
  for (;;) {
    if (*p == u'*') {
      while (*p == u'*') ++p;
      if (*p == 0) return true;
      starPattern = p;
      starString = s;
      continue;
    }
    if (*s == 0) return *p == 0;
    int taken = *p == 0 ? 0 : MatchElement(*s, p);
    if (taken < 0) return false;
    if (taken > 0) {
      ++s;
      p += taken;
      continue;
    }
    if (starPattern == nullptr) return false;
    p = starPattern;
    s = ++starString;
  }
}

bool FatValid(CHAR16 c) {
  if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) return true;
  for (const CHAR16 *v = u"$%'-_@~`!(){}^#&"; *v != 0; ++v)
    if (*v == c) return true;
  return false;
}

INTN EFIAPI StriColl(EFI_UNICODE_COLLATION_PROTOCOL *This, const CHAR16 *Str1, const CHAR16 *Str2) {
  const CHAR16 *a = OrEmpty(Str1);
  const CHAR16 *b = OrEmpty(Str2);
  while (*a != 0 && CollationUpper(*a) == CollationUpper(*b)) ++a, ++b;
  return static_cast<INTN>(CollationUpper(*a)) - static_cast<INTN>(CollationUpper(*b));
}

BOOLEAN EFIAPI MetaiMatch(EFI_UNICODE_COLLATION_PROTOCOL *This, const CHAR16 *String,
                          const CHAR16 *Pattern) {
  return WildMatch(OrEmpty(String), OrEmpty(Pattern)) ? TRUE : FALSE;
}

VOID EFIAPI StrLwr(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *Str) {
  for (; Str != nullptr && *Str != 0; ++Str) *Str = CollationLower(*Str);
}

VOID EFIAPI StrUpr(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *Str) {
  for (; Str != nullptr && *Str != 0; ++Str) *Str = CollationUpper(*Str);
}

// FAT names hold OEM bytes; the ones above 0x7F are taken as Latin-1.
VOID EFIAPI FatToStr(EFI_UNICODE_COLLATION_PROTOCOL *This, UINTN FatSize, const CHAR8 *Fat,
                     CHAR16 *String) {
  if (String == nullptr) return;
  UINTN i = 0;
  for (; Fat != nullptr && i < FatSize && Fat[i] != 0; ++i)
    String[i] = static_cast<unsigned char>(Fat[i]);
  String[i] = 0;
}

// Upper-cases into at most FatSize bytes, dropping '.' and ' ' and putting '_'
// for anything a short name cannot hold; TRUE when something was replaced.
// The field is not terminated: short-name fields are padded by the caller.
BOOLEAN EFIAPI StrToFat(EFI_UNICODE_COLLATION_PROTOCOL *This, const CHAR16 *String, UINTN FatSize,
                        CHAR8 *Fat) {
  if (String == nullptr || Fat == nullptr) return FALSE;
  BOOLEAN replaced = FALSE;
  for (; *String != 0 && FatSize != 0; ++String) {
    if (*String == u'.' || *String == u' ') continue;
    if (FatValid(*String)) {
      *Fat = static_cast<CHAR8>(CollationUpper(*String));
    } else {
      *Fat = '_';
      replaced = TRUE;
    }
    ++Fat;
    --FatSize;
  }
  return replaced;
}

char gLanguages[] = "en";

EFI_UNICODE_COLLATION2_PROTOCOL gCollation = {StriColl, MetaiMatch, StrLwr,    StrUpr,
                                              FatToStr, StrToFat,   gLanguages};

}  // namespace

EFI_UNICODE_COLLATION2_PROTOCOL *CollationProtocol() { return &gCollation; }

}  // namespace host::services

namespace host {

void InstallCollation() {
  InstallProtocols(nullptr,
                   {{&EFI_UNICODE_COLLATION_PROTOCOL2_GUID, services::CollationProtocol()}});
}

}  // namespace host
