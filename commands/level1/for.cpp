// for and endfor: loops over a set of texts or file names and over a range of
// numbers, with the script's index variables.

#include "commands/level1/level1.h"
#include "strings/level1_strings.h"
#include "support/binding.h"
#include "support/env.h"
#include "support/number.h"
#include "support/registry.h"
#include "support/text.h"
#include "utility/memory.h"
#include "utility/pool.h"
#include "utility/print.h"
#include "utility/string.h"

namespace {

// A range number has at most this many characters (its '-' not counted).
constexpr UINTN ForRangeNumberMax = 6;
// Bytes of the buffer a run loop's value is formatted into.
constexpr UINTN ForValueBufferBytes = 100;

IndexVariable *IndexVariableFind(const CHAR16 *Name, ListLink *List) {
  for (ListLink *node = ListFirst(List); !ListIsHead(List, node); node = ListNext(List, node)) {
    auto *variable = reinterpret_cast<IndexVariable *>(node);
    if (WStrCompare(variable->Name, Name) == 0) return variable;
  }
  return NULL;
}

BOOLEAN ForWordHasWildCard(const CHAR16 *Word) {
  for (; *Word != 0; ++Word)
    if (*Word == u'*' || *Word == u'?' || *Word == u'[' || *Word == u']') return TRUE;
  return FALSE;
}

// Each item goes in as  item"  first, then as  blank " item ".
BOOLEAN ForSetAppend(CHAR16 **Text, UINTN *Size, const CHAR16 *Item) {
  if (*Size != 0 && WStrGrowAppend(Text, Size, u" \"", 0) == NULL) return FALSE;
  if (*Item != 0 && WStrGrowAppend(Text, Size, Item, 0) == NULL) return FALSE;
  return WStrGrowAppend(Text, Size, u"\"", 0) != NULL;
}

// The set text of Argv[3] on; a wild-carded word that matches files stands
// for their full names.
CHAR16 *ForSetTextBuild(UINTN Argc) {
  CHAR16 *text = NULL;
  UINTN size = 0;
  for (UINTN index = 3; index < Argc; ++index) {
    const CHAR16 *word = Level1Arg(index);
    EFI_SHELL_FILE_INFO *files = NULL;
    BOOLEAN expanded = FALSE;
    BOOLEAN ok = TRUE;
    if (ForWordHasWildCard(word) && !EFI_ERROR(ShellExpandFileArg(word, EFI_FILE_MODE_READ, &files)) &&
        files != NULL) {
      for (LIST_ENTRY *node = files->Link.ForwardLink; ok && node != &files->Link; node = node->ForwardLink) {
        ok = ForSetAppend(&text, &size, reinterpret_cast<EFI_SHELL_FILE_INFO *>(node)->FullName);
        expanded = TRUE;
      }
    }
    if (files != NULL) (void)ShellExpandedListFree(&files);
    if (ok && !expanded) ok = ForSetAppend(&text, &size, word);
    if (!ok) {
      if (text != NULL) PoolRelease(text);
      return NULL;
    }
  }
  return text;
}

// A zeroed record with room for Texts characters (terminators included) behind it.
ForLoopState *ForRecordMake(UINTN TextChars) {
  return static_cast<ForLoopState *>(PoolAllocCleared(sizeof(ForLoopState) + TextChars * sizeof(CHAR16)));
}

CHAR16 *ForRecordText(ForLoopState *Record) { return reinterpret_cast<CHAR16 *>(Record + 1); }

BOOLEAN ForVariableNameValid(const CHAR16 *Name) {
  if (Name == NULL || Name[0] != u'%' || Name[1] == 0 || Name[2] != 0) return FALSE;
  return (Name[1] >= u'a' && Name[1] <= u'z') || (Name[1] >= u'A' && Name[1] <= u'Z');
}

const CHAR16 *ForSkipBlanks(const CHAR16 *Text) {
  while (*Text == u' ') ++Text;
  return Text;
}

const CHAR16 *ForNextWord(const CHAR16 *Text) {
  while (*Text != 0 && *Text != u' ') ++Text;
  return ForSkipBlanks(Text);
}

// Text passed ForRangeNumberCheck. The number is read alone: the scanner skips
// leading zeros and then blanks, so "0 4" as a whole would read as 4.
INT64 ForRangeNumberValue(const CHAR16 *Text) {
  BOOLEAN negative = *Text == u'-';
  if (negative) ++Text;
  CHAR16 number[ForRangeNumberMax + 1] = {};
  for (UINTN length = 0; length < ForRangeNumberMax && Text[length] != 0 && Text[length] != u' '; ++length)
    number[length] = Text[length];
  INT64 value = (INT64)ShellNumberValue(number);
  return negative ? -value : value;
}

// Reads "(start end [step])" into Record; FALSE for any malformed range.
BOOLEAN ForRangeParse(CHAR16 *Range, ForLoopState *Record) {
  if (Range[0] != u'(') return FALSE;
  CHAR16 *close = NULL;
  for (CHAR16 *p = Range; *p != 0; ++p) {
    if (*p == u')') {
      close = p;
      break;
    }
  }
  if (close == NULL || *ForSkipBlanks(close + 1) != 0) return FALSE;
  *close = 0;

  const CHAR16 *cursor = ForSkipBlanks(Range + 1);
  if (!ForRangeNumberCheck(cursor)) return FALSE;
  Record->Current = ForRangeNumberValue(cursor);

  cursor = ForNextWord(cursor);
  if (!ForRangeNumberCheck(cursor)) return FALSE;
  Record->End = ForRangeNumberValue(cursor);
  Record->Step = Record->Current < Record->End ? 1 : -1;

  cursor = ForNextWord(cursor);
  if (*cursor == 0) return TRUE;
  if (!ForRangeNumberCheck(cursor)) return FALSE;
  for (const CHAR16 *p = cursor; *p != 0; ++p)
    if (*p == u' ') return FALSE;
  Record->Step = ForRangeNumberValue(cursor);
  // A zero step would never reach the end.
  return Record->Step != 0;
}

// The run form's record, or NULL with the status in *Result.
ForLoopState *ForRunStart(UINTN Argc, const CHAR16 *Name, UINT32 *Result) {
  CHAR16 *range = NULL;
  UINTN size = 0;
  for (UINTN index = 3; index < Argc; ++index) {
    if ((index > 3 && WStrGrowAppend(&range, &size, u" ", 0) == NULL) ||
        WStrGrowAppend(&range, &size, Level1Arg(index), 0) == NULL) {
      if (range != NULL) PoolRelease(range);
      *Result = SHELL_OUT_OF_RESOURCES;
      return NULL;
    }
  }
  ForLoopState *record = ForRecordMake(WStrLength(Name) + 1);
  if (record == NULL || range == NULL) {
    if (record != NULL) PoolRelease(record);
    if (range != NULL) PoolRelease(range);
    *Result = SHELL_OUT_OF_RESOURCES;
    return NULL;
  }
  record->VariableName = WStrCopy(ForRecordText(record), Name);
  record->Cursor = NULL;

  // The message shows the range as typed, before it was cut.
  CHAR16 *shown = NULL;
  (void)WStrGrowAppend(&shown, NULL, range, 0);  // without memory the message shows the cut range
  if (!ForRangeParse(range, record)) {
    CommandMessage(Level1Group, STR_L1_ARG_INCORRECT_LINE, shown != NULL ? shown : range, Level1LineNumber());
    PoolRelease(record);
    record = NULL;
    *Result = SHELL_INVALID_PARAMETER;
  }
  if (shown != NULL) PoolRelease(shown);
  PoolRelease(range);
  return record;
}

// The set form's record, or NULL with the status in *Result.
ForLoopState *ForSetStart(UINTN Argc, const CHAR16 *Name, UINT32 *Result) {
  PoolPtr<CHAR16> set(ForSetTextBuild(Argc));
  if (!set) {
    *Result = SHELL_OUT_OF_RESOURCES;
    return NULL;
  }
  UINTN setChars = WStrLength(set.Get()) + 1;
  ForLoopState *record = ForRecordMake(setChars + WStrLength(Name) + 1);
  if (record == NULL) {
    *Result = SHELL_OUT_OF_RESOURCES;
    return NULL;
  }
  record->Signature = ForLoopSetSignature;
  WStrCopy(ForRecordText(record), set.Get());
  record->VariableName = WStrCopy(ForRecordText(record) + setChars, Name);
  record->Cursor = ForRecordText(record);
  return record;
}

// The first visit of a for line: checks the loop and makes its record.
[[nodiscard]] UINT32 ForLoopStart(ActiveScript *Script, UINTN Argc) {
  if (!BlockSearch(ListNext, u"endfor", u"for", NULL, Script, TRUE, TRUE, FALSE)) {
    CommandMessage(Level1Group, STR_L1_NO_MATCH, u"EndFor", u"For", Level1LineNumber());
    return SHELL_DEVICE_ERROR;
  }
  const CHAR16 *name = Level1Arg(1);
  if (!ForVariableNameValid(name)) {
    CommandMessage(Level1Group, STR_L1_BAD_INDEXVAR, name);
    return SHELL_INVALID_PARAMETER;
  }
  UINT32 result = SHELL_SUCCESS;
  ForLoopState *record = NULL;
  if (Level1WordIs(Level1Arg(2), u"in")) {
    record = ForSetStart(Argc, name, &result);
  } else if (Level1WordIs(Level1Arg(2), u"run")) {
    record = ForRunStart(Argc, name, &result);
  } else {
    CommandMessage(Level1Group, STR_L1_ARG_INCORRECT_LINE, Level1Arg(2), Level1LineNumber());
    result = SHELL_INVALID_PARAMETER;
  }
  if (record == NULL) return result;
  record->VariableIsNew = !IndexVariableExists(record->VariableName, &Script->IndexVariables);
  Script->CurrentLine->Data = record;
  return SHELL_SUCCESS;
}

// Sets the variable for this pass; FALSE when the loop is used up.
BOOLEAN ForRunPass(ActiveScript *Script, ForLoopState *Record, BOOLEAN FirstPass, UINT32 *Result) {
  if (!FirstPass) Record->Current += Record->Step;
  // The variable keeps a copy: the number needs no pool of its own.
  CHAR16 value[ForValueBufferBytes / sizeof(CHAR16)];
  WStrFormat(value, sizeof(value), u"%d", (INT32)Record->Current);
  if (EFI_ERROR(IndexVariableSet(Record->VariableName, value, &Script->IndexVariables)))
    *Result = SHELL_OUT_OF_RESOURCES;
  // The variable now holds the first value past the end.
  if (Record->Step > 0) return Record->Current <= Record->End;
  return Record->Current >= Record->End;
}

BOOLEAN ForSetPass(ActiveScript *Script, ForLoopState *Record, UINT32 *Result) {
  if (Record->Cursor == NULL || *Record->Cursor == 0) return FALSE;
  if (*Record->Cursor == u'"') ++Record->Cursor;
  if (*Record->Cursor == u'"') ++Record->Cursor;

  CHAR16 *item = NULL;
  if (WStrGrowAppend(&item, NULL, Record->Cursor, 0) == NULL) {
    *Result = SHELL_OUT_OF_RESOURCES;
    return TRUE;
  }
  CHAR16 *separator = WStrFind(item, u"\" \"");
  if (separator != NULL) *separator = 0;
  for (UINTN length = WStrLength(item); length > 0 && item[length - 1] == u'"'; --length) item[length - 1] = 0;

  if (EFI_ERROR(IndexVariableSet(Record->VariableName, item, &Script->IndexVariables)))
    *Result = SHELL_OUT_OF_RESOURCES;
  Record->Cursor += WStrLength(item);
  if (*Record->Cursor == u'"') ++Record->Cursor;
  while (*Record->Cursor == u' ') ++Record->Cursor;
  if (*Record->Cursor == u'"') ++Record->Cursor;
  PoolRelease(item);
  return TRUE;
}

// The loop is used up: leave it past its endfor and drop what it made.
[[nodiscard]] UINT32 ForLoopEnd(ActiveScript *Script, ForLoopState *Record) {
  Script->CurrentLine->Data = NULL;
  UINT32 result = SHELL_SUCCESS;
  if (!BlockSearch(ListNext, u"endfor", u"for", NULL, Script, TRUE, FALSE, FALSE)) {
    CommandMessage(Level1Group, STR_L1_NO_MATCH, u"EndFor", u"For", Level1LineNumber());
    result = SHELL_DEVICE_ERROR;
  }
  if (Record->VariableIsNew) (void)IndexVariableRemove(Record->VariableName, &Script->IndexVariables);
  PoolRelease(Record);
  return result;
}

}  // namespace

[[nodiscard]] EFI_STATUS IndexVariableSet(const CHAR16 *Name, const CHAR16 *Value, ListLink *List) {
  CHAR16 *copy = NULL;
  if (WStrGrowAppend(&copy, NULL, Value, 0) == NULL) return EFI_OUT_OF_RESOURCES;
  IndexVariable *variable = IndexVariableFind(Name, List);
  if (variable != NULL) {
    if (variable->Value != NULL) PoolRelease(variable->Value);
    variable->Value = copy;
    return EFI_SUCCESS;
  }
  variable = static_cast<IndexVariable *>(PoolAllocCleared(sizeof(IndexVariable)));
  CHAR16 *name = NULL;
  if (variable == NULL || WStrGrowAppend(&name, NULL, Name, 0) == NULL) {
    if (variable != NULL) PoolRelease(variable);
    PoolRelease(copy);
    return EFI_OUT_OF_RESOURCES;
  }
  variable->Name = name;
  variable->Value = copy;
  ListPushBack(List, &variable->Link);
  return EFI_SUCCESS;
}

BOOLEAN IndexVariableExists(const CHAR16 *Name, ListLink *List) { return IndexVariableFind(Name, List) != NULL; }

BOOLEAN IndexVariableRemove(const CHAR16 *Name, ListLink *List) {
  IndexVariable *variable = IndexVariableFind(Name, List);
  if (variable == NULL) return FALSE;
  ListUnlink(&variable->Link);
  if (variable->Name != NULL) PoolRelease(variable->Name);
  if (variable->Value != NULL) PoolRelease(variable->Value);
  PoolRelease(variable);
  return TRUE;
}

BOOLEAN ForRangeNumberCheck(const CHAR16 *Text) {
  if (Text == NULL || *Text == 0) return FALSE;
  if (*Text == u'-') ++Text;
  if (!WCharIsDigit(*Text)) return FALSE;
  // The whole number up to the next blank, not only its first digit.
  CHAR16 number[ForRangeNumberMax + 1] = {};
  UINTN length = 0;
  for (; Text[length] != 0 && Text[length] != u' '; ++length) {
    if (length == ForRangeNumberMax) return FALSE;
    number[length] = Text[length];
  }
  return ShellScanNumberCheck(number, FALSE, FALSE);
}

[[nodiscard]] UINT32 CommandFor(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandProtocolsBind();
  if (!Level1ScriptRunning()) return Level1NotInScript(u"For");
  UINTN argc = Level1Argc();
  if (argc <= 3) {
    CommandMessage(Level1Group, STR_L1_TOO_FEW);
    return SHELL_INVALID_PARAMETER;
  }

  ActiveScript *script = Level1Script();
  ScriptStatement *line = script->CurrentLine;
  BOOLEAN firstPass = FALSE;
  if (line->Data == NULL) {
    firstPass = TRUE;
    UINT32 result = ForLoopStart(script, argc);
    if (result != SHELL_SUCCESS) return result;
  }

  auto *record = static_cast<ForLoopState *>(line->Data);
  // Entered again from above: a set starts over, a range repeats its value.
  if (line->Reset) {
    record->Cursor = record->Step == 0 ? ForRecordText(record) : NULL;
    firstPass = TRUE;
    line->Reset = FALSE;
  }

  UINT32 result = SHELL_SUCCESS;
  BOOLEAN pass = record->Step != 0 ? ForRunPass(script, record, firstPass, &result)
                                   : ForSetPass(script, record, &result);
  if (result != SHELL_SUCCESS) return result;
  if (!pass) return ForLoopEnd(script, record);
  return SHELL_SUCCESS;
}

[[nodiscard]] UINT32 CommandEndfor(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandProtocolsBind();
  if (!Level1ScriptRunning()) return Level1NotInScript(u"EndFor");
  if (Level1Argc() > 1) {
    CommandMessage(Level1Group, STR_L1_TOO_MANY);
    return SHELL_INVALID_PARAMETER;
  }
  // The for line runs next and starts the next pass or ends the loop.
  if (!BlockSearch(ListPrev, u"for", u"endfor", NULL, Level1Script(), FALSE, FALSE, FALSE)) {
    CommandMessage(Level1Group, STR_L1_NO_MATCH, u"For", u"EndFor", Level1LineNumber());
    return SHELL_NOT_FOUND;
  }
  return SHELL_SUCCESS;
}
