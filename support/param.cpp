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
  if (Arg->Kind == ParamRowPrefix) return StartsWith(Arg->Name, Key);
  return EqualsNoCase(Arg->Name, Key);
}

const ParsedArg *FindOption(const ParsedArgList *List, const CHAR16 *Key) {
  if (List == NULL || Key == NULL) return NULL;
  for (ListLink *node = ListFirst(&List->Head); !ListIsHead(&List->Head, node); node = ListNext(&List->Head, node)) {
    const auto *arg = reinterpret_cast<const ParsedArg *>(node);
    if (RecordMatches(arg, Key)) return arg;
  }
  return NULL;
}

CHAR16 *CopyText(const CHAR16 *Text) { return static_cast<CHAR16 *>(PoolDuplicate(WStrBytes(Text), Text)); }

ParsedArg *NewRecord() { return static_cast<ParsedArg *>(PoolAllocCleared(sizeof(ParsedArg))); }

void FreeRecord(ParsedArg *Arg) {
  if (Arg->Name != NULL) PoolRelease(Arg->Name);
  if (Arg->Value != NULL) PoolRelease(Arg->Value);
  PoolRelease(Arg);
}

// Appends one value to an option: the first is copied, later ones follow a blank.
BOOLEAN ValueJoin(ParsedArg *Arg, const CHAR16 *Text) {
  if (Arg->Value == NULL) {
    Arg->Value = CopyText(Text);
    return Arg->Value != NULL;
  }
  UINTN oldSize = WStrBytes(Arg->Value);
  auto *joined = static_cast<CHAR16 *>(PoolResize(oldSize, oldSize + WStrBytes(Text) + sizeof(CHAR16), Arg->Value));
  if (joined == NULL) return FALSE;
  WStrAppend(joined, u" ");
  WStrAppend(joined, Text);
  Arg->Value = joined;
  return TRUE;
}

}  // namespace

BOOLEAN ParamTableMatch(const CHAR16 *Arg, const ParamTableRow *Table, ParamRowKind *Kind) {
  if (WStrCompare(Arg, u"-?") == 0 || WStrCompare(Arg, u"-b") == 0) {
    *Kind = ParamRowFlag;
    return TRUE;
  }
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
  if (AlwaysAllowNumbers && sign && WCharIsHexDigit(Arg[1])) return FALSE;
  return sign || Arg[0] == u'/';
}

[[nodiscard]] EFI_STATUS ParamParseArgv(const ParamTableRow *Table, ParsedArgList **List, CHAR16 **ProblemArg,
                                        BOOLEAN AutoPageBreak, CHAR16 *const *Argv, UINTN Argc,
                                        BOOLEAN AlwaysAllowNumbers) {
  *List = NULL;
  if (Argc == 0) return EFI_SUCCESS;
  auto *list = static_cast<ParsedArgList *>(PoolAllocCleared(sizeof(ParsedArgList)));
  if (list == NULL) return EFI_OUT_OF_RESOURCES;
  ListInit(&list->Head);

  ParsedArg *pending = NULL;
  UINTN expected = 0;
  UINTN position = 0;
  EFI_STATUS status = EFI_SUCCESS;
  for (UINTN i = 0; i < Argc && status == EFI_SUCCESS; ++i) {
    const CHAR16 *arg = Argv[i];
    if (arg == NULL) continue;
    ParamRowKind kind = ParamRowFlag;
    if (ParamTableMatch(arg, Table, &kind)) {
      if (pending != NULL) ListPushFront(&list->Head, &pending->Link);
      pending = NULL;
      expected = 0;
      ParsedArg *record = NewRecord();
      if (record == NULL) {
        status = EFI_OUT_OF_RESOURCES;
        break;
      }
      record->Kind = kind;
      record->OriginalPosition = NoPosition;
      record->Name = CopyText(arg);
      if (record->Name == NULL) {
        FreeRecord(record);
        status = EFI_OUT_OF_RESOURCES;
        break;
      }
      expected = kind == ParamRowValue ? 1 : kind == ParamRowTwoValues ? 2 : kind == ParamRowAllValues ? Unlimited : 0;
      if (expected != 0)
        pending = record;
      else
        ListPushFront(&list->Head, &record->Link);
    } else if (expected != 0 && !ParamIsFlagLike(arg, AlwaysAllowNumbers)) {
      if (!ValueJoin(pending, arg)) {
        status = EFI_OUT_OF_RESOURCES;
        break;
      }
      if (expected != Unlimited && --expected == 0) {
        ListPushFront(&list->Head, &pending->Link);
        pending = NULL;
      }
    } else if (ParamIsFlagLike(arg, AlwaysAllowNumbers)) {
      if (ProblemArg != NULL) *ProblemArg = CopyText(arg);
      status = EFI_VOLUME_CORRUPTED;
    } else {
      if (arg[0] == u'^' && (arg[1] == u'-' || arg[1] == u'/' || arg[1] == u'+')) ++arg;
      ParsedArg *record = NewRecord();
      if (record == NULL || (record->Value = CopyText(arg)) == NULL) {
        if (record != NULL) FreeRecord(record);
        status = EFI_OUT_OF_RESOURCES;
        break;
      }
      record->Kind = ParamRowPositional;
      record->OriginalPosition = position++;
      ListPushFront(&list->Head, &record->Link);
    }
  }
  if (pending != NULL) {
    if (status == EFI_SUCCESS)
      ListPushFront(&list->Head, &pending->Link);
    else
      FreeRecord(pending);
  }
  if (status != EFI_SUCCESS) {
    ParamListFree(list);
    return status;
  }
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
  if (arg->Kind == ParamRowPrefix) return arg->Name + WStrLength(Key);
  return arg->Value;
}

CHAR16 *ParamPositionalGet(const ParsedArgList *List, UINTN Index) {
  if (List == NULL) return NULL;
  for (ListLink *node = ListFirst(&List->Head); !ListIsHead(&List->Head, node); node = ListNext(&List->Head, node)) {
    const auto *arg = reinterpret_cast<const ParsedArg *>(node);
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
  if (List == NULL) return;
  while (!ListHasNoEntries(&List->Head)) {
    ListLink *node = ListFirst(&List->Head);
    ListUnlink(node);
    FreeRecord(reinterpret_cast<ParsedArg *>(node));
  }
  PoolRelease(List);
}
