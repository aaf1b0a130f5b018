/*
 * Turns a command's Argv into a ParsedArgList and answers questions about it. ParamParseArgv tests
 * an argument against the option table first, then as a value of the option still open, then as an
 * unknown option, and last takes it as a positional. Head, records and texts share one pool block,
 * so the strings the queries return die with ParamListFree. Finished records go to the front of
 * the list, and FindOption returns the first match, which is the newest.
 */
#include "support/param.h"

#include "support/binding.h"
#include "support/env.h"
#include "support/number.h"
#include "utility/memory.h"
#include "utility/pool.h"
#include "utility/sort.h"
#include "utility/string.h"

namespace {

constexpr UINTN NoPosition = ~(UINTN)0;
constexpr UINTN Unlimited = ~(UINTN)0;

BOOLEAN EqualsNoCase(const CHAR16 *A, const CHAR16 *B) { return WStrPtrCollate(&A, &B) == 0; }

// Whether Text begins with Prefix: exactly, or else without regard to case.
BOOLEAN StartsWith(const CHAR16 *Text, const CHAR16 *Prefix) {
  UINTN n = WStrLength(Prefix);
  if (WStrCompareN(Text, Prefix, n) == 0) return TRUE;
  if (WStrLength(Text) < n) return FALSE;
  CHAR16 local[64];
  CHAR16 *head = n < 64 ? local : static_cast<CHAR16 *>(PoolAlloc((n + 1) * sizeof(CHAR16)));
  if (head == NULL) return FALSE;
  MemCopyBytes(head, Text, n * sizeof(CHAR16));
  head[n] = 0;
  BOOLEAN equal = EqualsNoCase(head, Prefix);
  if (head != local) PoolRelease(head);
  return equal;
}

BOOLEAN RecordMatches(const ParsedArg *Arg, const CHAR16 *Key) {
  if (Arg->Name == NULL) return FALSE;
  // The typed name may be longer than the key: "-aHS" has to be found under "-a".
  if (Arg->Kind == ParamRowPrefix) return StartsWith(Arg->Name, Key);
  return EqualsNoCase(Arg->Name, Key);
}

const ParsedArg *FindOption(const ParsedArgList *List, const CHAR16 *Key) {
  if (List == NULL || Key == NULL) return NULL;
  for (ListLink *node = ListFirst(&List->Head); !ListIsHead(&List->Head, node); node = ListNext(&List->Head, node)) {
    // The cast holds only while Link is the first member of ParsedArg.
    const auto *arg = reinterpret_cast<const ParsedArg *>(node);
    if (RecordMatches(arg, Key)) return arg;
  }
  return NULL;
}

CHAR16 *CopyText(const CHAR16 *Text) { return static_cast<CHAR16 *>(PoolDuplicate(WStrBytes(Text), Text)); }

// A parsed list is one pool block: the head, a record per argument at most,
// then the texts (a pool call per piece costs a page allocation on some
// firmware).
struct ListArena {
  ParsedArg *NextRecord;
  CHAR16 *NextText;
};

ParsedArg *NewRecord(ListArena *Arena) {
  ParsedArg *record = Arena->NextRecord++;
  // RecordMatches reads a NULL Name as a positional and ValueJoin a NULL Value as no value yet, so
  // a record has to start out zeroed.
  MemFillZero(record, sizeof(*record));
  return record;
}

CHAR16 *TextAdd(ListArena *Arena, const CHAR16 *Text) {
  CHAR16 *copy = Arena->NextText;
  UINTN bytes = WStrBytes(Text);
  MemCopyBytes(copy, Text, bytes);
  Arena->NextText += bytes / sizeof(CHAR16);
  return copy;
}

// Appends one value to an option: the first is copied, later ones follow a
// blank. An option's values are consecutive arguments, so its text is the
// newest in the block and grows in place over its terminator.
VOID ValueJoin(ListArena *Arena, ParsedArg *Arg, const CHAR16 *Text) {
  if (Arg->Value == NULL) {
    Arg->Value = TextAdd(Arena, Text);
    return;
  }
  // NextText[-1] is the terminator of the value so far: "a" then "b" becomes "a b", and Arg->Value
  // keeps pointing at its start.
  Arena->NextText[-1] = u' ';
  (void)TextAdd(Arena, Text);  // continues the value
}

}  // namespace

BOOLEAN ParamTableMatch(const CHAR16 *Arg, const ParamTableRow *Table, ParamRowKind *Kind) {
  if (WStrCompare(Arg, u"-?") == 0 || WStrCompare(Arg, u"-b") == 0) {
    *Kind = ParamRowFlag;
    return TRUE;
  }
  // The first matching row wins, so a prefix row "-a" placed above "-all" would take that option
  // too.
  for (const ParamTableRow *row = Table; row->Name != NULL; ++row) {
    BOOLEAN match = row->Kind == ParamRowPrefix ? StartsWith(Arg, row->Name) : EqualsNoCase(Arg, row->Name);
    if (match) {
      *Kind = row->Kind;
      return TRUE;
    }
  }
  return FALSE;
}

BOOLEAN ParamIsFlagLike(const CHAR16 *Arg, BOOLEAN AlwaysAllowNumbers) {
  BOOLEAN sign = Arg[0] == u'-' || Arg[0] == u'+';
  // Only the character after the sign is looked at, and hex letters count, so "-f" is an argument
  // here like "-5". The parser matches table options before it asks.
  if (AlwaysAllowNumbers && sign && WCharIsHexDigit(Arg[1])) return FALSE;
  return sign || Arg[0] == u'/';
}

[[nodiscard]] EFI_STATUS ParamParseArgv(const ParamTableRow *Table, ParsedArgList **List, CHAR16 **ProblemArg,
                                        BOOLEAN AutoPageBreak, CHAR16 *const *Argv, UINTN Argc,
                                        BOOLEAN AlwaysAllowNumbers) {
  *List = NULL;
  if (Argc == 0) return EFI_SUCCESS;
  // Every text is an argument's, or values joined by blanks in place of their
  // terminators: the arguments' sizes bound them.
  UINTN textBytes = 0;
  for (UINTN i = 0; i < Argc; ++i)
    if (Argv[i] != NULL) textBytes += WStrBytes(Argv[i]);
  // Rounded up to the records' alignment: a head of 20 bytes and an alignment of 8 would give 24.
  // The texts need no rounding, as they follow whole records.
  UINTN recordsOffset = (sizeof(ParsedArgList) + alignof(ParsedArg) - 1) / alignof(ParsedArg) * alignof(ParsedArg);
  UINTN textOffset = recordsOffset + Argc * sizeof(ParsedArg);
  auto *block = static_cast<UINT8 *>(PoolAlloc(textOffset + textBytes));
  if (block == NULL) return EFI_OUT_OF_RESOURCES;
  auto *list = reinterpret_cast<ParsedArgList *>(block);
  ListInit(&list->Head);
  ListArena arena = {reinterpret_cast<ParsedArg *>(block + recordsOffset), reinterpret_cast<CHAR16 *>(block + textOffset)};

  // Set exactly while expected is not 0: the option still collecting values, kept out of the list
  // until it has them.
  ParsedArg *pending = NULL;
  UINTN expected = 0;
  UINTN position = 0;
  EFI_STATUS status = EFI_SUCCESS;
  for (UINTN i = 0; i < Argc && status == EFI_SUCCESS; ++i) {
    const CHAR16 *arg = Argv[i];
    if (arg == NULL) continue;
    ParamRowKind kind = ParamRowFlag;
    // The table comes before the open option's values, so a matching argument ends the collecting:
    // in "-s -b", with -s taking a value, -s is listed with a NULL Value.
    if (ParamTableMatch(arg, Table, &kind)) {
      if (pending != NULL) ListPushFront(&list->Head, &pending->Link);
      pending = NULL;
      ParsedArg *record = NewRecord(&arena);
      record->Kind = kind;
      record->OriginalPosition = NoPosition;
      record->Name = TextAdd(&arena, arg);
      expected = kind == ParamRowValue ? 1 : kind == ParamRowTwoValues ? 2 : kind == ParamRowAllValues ? Unlimited : 0;
      if (expected != 0)
        pending = record;
      else
        ListPushFront(&list->Head, &record->Link);
    } else if (expected != 0 && !ParamIsFlagLike(arg, AlwaysAllowNumbers)) {
      ValueJoin(&arena, pending, arg);
      // For two values expected runs 2, 1, 0 and the record is listed on the second; Unlimited
      // never counts down.
      if (expected != Unlimited && --expected == 0) {
        ListPushFront(&list->Head, &pending->Link);
        pending = NULL;
      }
    } else if (ParamIsFlagLike(arg, AlwaysAllowNumbers)) {
      // A pool copy of its own, because the block is released below and the caller still needs the
      // text.
      if (ProblemArg != NULL) *ProblemArg = CopyText(arg);
      status = EFI_VOLUME_CORRUPTED;
    } else {
      // The caret lets a positional begin like an option: "^-x" is stored as "-x".
      if (arg[0] == u'^' && (arg[1] == u'-' || arg[1] == u'/' || arg[1] == u'+')) ++arg;
      ParsedArg *record = NewRecord(&arena);
      record->Value = TextAdd(&arena, arg);
      record->Kind = ParamRowPositional;
      record->OriginalPosition = position++;
      ListPushFront(&list->Head, &record->Link);
    }
  }
  if (status != EFI_SUCCESS) {
    PoolRelease(block);
    return status;
  }
  // An option at the end of Argv is still open if values are missing or unlimited; without this it
  // would be lost.
  if (pending != NULL) ListPushFront(&list->Head, &pending->Link);
  if (AutoPageBreak && ParamHasFlag(list, u"-b")) ShellPageBreakSet(TRUE);
  *List = list;
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS ParamParse(const ParamTableRow *Table, ParsedArgList **List, CHAR16 **ProblemArg,
                                    BOOLEAN AutoPageBreak, BOOLEAN AlwaysAllowNumbers) {
  if (ShellBinding.Parameters == NULL) {
    *List = NULL;
    return EFI_UNSUPPORTED;
  }
  return ParamParseArgv(Table, List, ProblemArg, AutoPageBreak, ShellBinding.Parameters->Argv,
                        ShellBinding.Parameters->Argc, AlwaysAllowNumbers);
}

BOOLEAN ParamHasFlag(const ParsedArgList *List, const CHAR16 *Key) { return FindOption(List, Key) != NULL; }

CHAR16 *ParamValueGet(const ParsedArgList *List, const CHAR16 *Key) {
  const ParsedArg *arg = FindOption(List, Key);
  if (arg == NULL) return NULL;
  // "-aHS" asked for "-a" gives "HS", and a bare "-a" gives an empty text, not NULL.
  if (arg->Kind == ParamRowPrefix) return arg->Name + WStrLength(Key);
  return arg->Value;
}

CHAR16 *ParamPositionalGet(const ParsedArgList *List, UINTN Index) {
  if (List == NULL) return NULL;
  for (ListLink *node = ListFirst(&List->Head); !ListIsHead(&List->Head, node); node = ListNext(&List->Head, node)) {
    const auto *arg = reinterpret_cast<const ParsedArg *>(node);
    // The list runs newest first, so the stored position is compared rather than the place in the
    // list.
    if (arg->Name == NULL && arg->OriginalPosition == Index) return arg->Value;
  }
  return NULL;
}

UINTN ParamPositionalCount(const ParsedArgList *List) {
  if (List == NULL) return 0;
  UINTN count = 0;
  for (ListLink *node = ListFirst(&List->Head); !ListIsHead(&List->Head, node); node = ListNext(&List->Head, node))
    if (reinterpret_cast<const ParsedArg *>(node)->Name == NULL) ++count;
  return count;
}

VOID ParamListFree(ParsedArgList *List) {
  if (List != NULL) PoolRelease(List);  // the records and texts share its block
}
