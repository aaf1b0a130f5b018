// if, else and endif: conditional blocks of a script, and the condition evaluator.

#include "commands/level1/level1.h"
#include "strings/level1_strings.h"
#include "support/binding.h"
#include "support/env.h"
#include "support/number.h"
#include "support/path.h"
#include "support/registry.h"
#include "support/text.h"
#include "utility/pool.h"
#include "utility/print.h"
#include "utility/sort.h"
#include "utility/string.h"

namespace {

// A probe's answer as a condition's value; a probe that could not be made
// for want of memory fails the condition instead of making it false.
[[nodiscard]] EFI_STATUS IfProbeTake(EFI_STATUS Probe, BOOLEAN *Value) {
  // Any other failure counts as a plain FALSE with a successful return, so only a lack of memory
  // stops the evaluation.
  if (Probe == EFI_OUT_OF_RESOURCES) return Probe;
  *Value = Probe == EFI_SUCCESS;
  return EFI_SUCCESS;
}

struct IfOperatorWord {
  const CHAR16 *Word;
  IfOperator Code;
};

// Tried in this order, each as a prefix of the item.
constexpr IfOperatorWord IfOperatorWords[] = {
    {u"gt", IfOperatorGt},   {u"lt", IfOperatorLt},   {u"eq", IfOperatorEq},   {u"ne", IfOperatorNe},
    {u"ge", IfOperatorGe},   {u"le", IfOperatorLe},   {u"==", IfOperatorEq},   {u"ugt", IfOperatorUgt},
    {u"ult", IfOperatorUlt}, {u"uge", IfOperatorUge}, {u"ule", IfOperatorUle},
};

struct IfConnectorWord {
  const CHAR16 *Word;
  IfConnector Kind;
};

// These are compared with whole items through IfArgIs, unlike the operators above, which match as
// prefixes.
constexpr IfConnectorWord IfConnectorWords[] = {
    {u"or", IfConnectorOr},
    {u"and", IfConnectorAnd},
    {u"then", IfConnectorThen},
};

// Operand functions that turn a status number into its text.
constexpr const CHAR16 *IfErrorFunctions[] = {u"efierror", u"pierror", u"oemerror"};

// The longest keyword IfWordTake is asked for, with room to spare.
constexpr UINTN IfWordMax = 16;

// A number for if: one leading '-' is allowed.
BOOLEAN IfIsNumber(const CHAR16 *Text) {
  if (*Text == u'-') ++Text;
  return ShellScanNumberCheck(Text, FALSE, FALSE);
}

// Two's-complement negation for a leading '-'. Text must pass IfIsNumber.
UINT64 IfNumberValue(const CHAR16 *Text) {
  // The sign is applied modulo 2^64: "-1" becomes 0xFFFFFFFFFFFFFFFF, which IfCompare takes as -1
  // for gt and as the largest value for ugt.
  BOOLEAN negative = *Text == u'-';
  UINT64 value = 0;
  (void)ShellScanNumber(negative ? Text + 1 : Text, &value, FALSE, FALSE);  // checked by IfIsNumber
  return negative ? (UINT64)0 - value : value;
}

// "(" text ")" at Cursor: *Inner gets a pool copy of text.
[[nodiscard]] EFI_STATUS IfParenthesised(const CHAR16 *Cursor, CHAR16 **Inner) {
  *Inner = NULL;
  // Cursor is this function's own copy, so the caller's cursor stays put on failure.
  // IfFunctionEvaluate needs that to see whether the item ended right after the keyword.
  if (!IfWordTake(&Cursor, u"(")) return EFI_NOT_FOUND;
  UINTN length = WStrLength(Cursor);
  // The closing mark must be the last character, so inner parentheses survive: "(a(1))" gives
  // "a(1)".
  if (length == 0 || Cursor[length - 1] != u')') return EFI_NOT_FOUND;
  if (WStrGrowAppend(Inner, NULL, Cursor, 0) == NULL) return EFI_OUT_OF_RESOURCES;
  (*Inner)[length - 1] = 0;
  return EFI_SUCCESS;
}

// An operand: a plain item (copied) or efierror/pierror/oemerror(n), which
// becomes "0x" and the hexadecimal digits of the number's low 32 bits.
// *IsFunction tells which form the item had.
[[nodiscard]] EFI_STATUS IfOperandMake(const CHAR16 *Item, CHAR16 **Operand, BOOLEAN *IsFunction) {
  *Operand = NULL;
  *IsFunction = FALSE;
  const CHAR16 *cursor = Item;
  const CHAR16 *function = NULL;
  // The names match as prefixes, so an item that merely begins with one is also taken as a
  // function and then has to be followed by a parenthesised number.
  for (const CHAR16 *name : IfErrorFunctions) {
    if (IfWordTake(&cursor, name)) {
      function = name;
      break;
    }
  }
  if (function == NULL) return WStrGrowAppend(Operand, NULL, Item, 0) == NULL ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;

  *IsFunction = TRUE;
  CHAR16 *inner = NULL;
  BOOLEAN shaped = IfWordTake(&cursor, u"(") && WStrGrowAppend(&inner, NULL, cursor, 0) != NULL;
  CHAR16 *close = NULL;
  if (shaped) {
    // The number ends at the first ')', not at the last character as in IfParenthesised.
    for (CHAR16 *p = inner; *p != 0; ++p) {
      if (*p == u')') {
        close = p;
        break;
      }
    }
  }
  UINT64 value = 0;
  if (close != NULL) {
    *close = 0;
    shaped = ShellScanNumberCheck(inner, FALSE, FALSE) && !EFI_ERROR(ShellScanNumber(inner, &value, FALSE, FALSE));
  } else {
    shaped = FALSE;
  }
  if (inner != NULL) PoolRelease(inner);
  if (!shaped) {
    CommandMessage(Level1Group, STR_L1_SYNTAX_ANALYZING, function);
    return EFI_INVALID_PARAMETER;
  }
  *Operand = static_cast<CHAR16 *>(PoolAllocCleared(32 * sizeof(CHAR16)));
  if (*Operand == NULL) return EFI_OUT_OF_RESOURCES;
  // The longest text is "0x", eight digits and the terminator, 11 of the 32 characters.
  WStrFormat(*Operand, 32 * sizeof(CHAR16), u"0x%x", (UINT32)value);
  return EFI_SUCCESS;
}

// The boolean functions; EFI_NOT_FOUND when Cursor starts none of them.
[[nodiscard]] EFI_STATUS IfFunctionEvaluate(const CHAR16 *Cursor, UINTN Start, UINTN End, BOOLEAN *Value) {
  CHAR16 *inner = NULL;
  // Holds EFI_NOT_FOUND only when the parentheses are missing. IfProbeTake and IfProfileListed
  // return just success or lack of memory, so a file or profile that is absent cannot be mistaken
  // for bad syntax.
  EFI_STATUS shape = EFI_SUCCESS;

  if (IfWordTake(&Cursor, u"isint")) {
    shape = IfParenthesised(Cursor, &inner);
    if (shape == EFI_SUCCESS) *Value = IfIsNumber(inner);
    else if (shape == EFI_NOT_FOUND) CommandMessage(Level1Group, STR_L1_SYNTAX_ANALYZING, u"isint");
  } else if (IfWordTake(&Cursor, u"exists") || IfWordTake(&Cursor, u"exist")) {
    // The longer "exists" is tried first: "exist" would also match "exists(a)" and leave "s(a)",
    // which has no opening parenthesis.
    shape = IfParenthesised(Cursor, &inner);
    if (shape == EFI_SUCCESS) {
      shape = IfProbeTake(ShellPatternProbe(inner), Value);
    } else if (shape == EFI_NOT_FOUND && *Cursor == 0 && Start + 1 == End) {
      // "exist" as a word of its own, with the pattern as the next item.
      shape = IfProbeTake(ShellPatternProbe(Level1Arg(Start + 1)), Value);
    } else if (shape == EFI_NOT_FOUND) {
      CommandMessage(Level1Group, STR_L1_SYNTAX_ANALYZING, u"exist(s)");
    }
  } else if (IfWordTake(&Cursor, u"available")) {
    shape = IfParenthesised(Cursor, &inner);
    if (shape == EFI_SUCCESS) shape = IfProbeTake(ShellFileProbeWithSearch(inner), Value);
    else if (shape == EFI_NOT_FOUND) CommandMessage(Level1Group, STR_L1_SYNTAX_ANALYZING, u"available");
  } else if (IfWordTake(&Cursor, u"profile")) {
    shape = IfParenthesised(Cursor, &inner);
    if (shape == EFI_SUCCESS) shape = IfProfileListed(inner, Value);
    else if (shape == EFI_NOT_FOUND) CommandMessage(Level1Group, STR_L1_SYNTAX_ANALYZING, u"profile");
  } else {
    return EFI_NOT_FOUND;
  }
  if (inner != NULL) PoolRelease(inner);
  // To the caller EFI_NOT_FOUND means that no function was named and a comparison should be tried,
  // so a malformed function must leave with another status.
  if (shape == EFI_NOT_FOUND) return EFI_INVALID_PARAMETER;
  return shape;
}

// item operator item. Every part is examined, even after one has failed.
[[nodiscard]] EFI_STATUS IfComparisonEvaluate(UINTN Start, UINTN End, BOOLEAN CaseInsensitive, BOOLEAN ForceString,
                                BOOLEAN *Value) {
  // The first error stays in status while part takes the result of each step, so a good right
  // operand cannot hide an earlier failure.
  EFI_STATUS status = EFI_SUCCESS;
  CHAR16 *left = NULL;
  BOOLEAN isFunction = FALSE;
  EFI_STATUS part = IfOperandMake(Level1Arg(Start), &left, &isFunction);
  if (EFI_ERROR(part)) {
    status = part;
  } else if (!isFunction && End - Start > 2) {
    // With a plain left operand the term must be exactly three items. In "if a eq b c then" Start
    // is 1 and End is 4, the difference is 3, and the message names "b", the item before the
    // surplus one.
    CommandMessage(Level1Group, STR_L1_SYNTAX_AFTER, Level1Arg(Start + 2));
    status = EFI_INVALID_PARAMETER;
  }

  const IfOperatorWord *found = NULL;
  // No word in the table is a prefix of another, so the order does not affect the match. A new
  // word that begins with an existing one would have to stand before it.
  for (const IfOperatorWord &row : IfOperatorWords) {
    const CHAR16 *cursor = Level1Arg(Start + 1);
    if (IfWordTake(&cursor, row.Word)) {
      found = &row;
      break;
    }
  }
  if (found == NULL) {
    CommandMessage(Level1Group, STR_L1_NO_OPERATOR, Level1Arg(Start + 1));
    status = EFI_INVALID_PARAMETER;
  }

  CHAR16 *right = NULL;
  part = IfOperandMake(Level1Arg(Start + 2), &right, &isFunction);
  if (EFI_ERROR(part)) status = part;

  // Without an error both operands and the operator row are set, so this is the one place where
  // they may be used unchecked.
  if (!EFI_ERROR(status)) *Value = IfCompare(left, right, found->Code, CaseInsensitive, ForceString);
  if (left != NULL) PoolRelease(left);
  if (right != NULL) PoolRelease(right);
  return status;
}

// A settled or finished condition: false skips the block.
[[nodiscard]] UINT32 IfConclude(BOOLEAN Result, const CHAR16 *Item) {
  // A TRUE result moves nothing and the script goes on with the line after the if. The error
  // arises only when a FALSE one finds no else or endif to skip to.
  if (IfFalseSkip(Result) == EFI_NOT_FOUND) {
    CommandMessage(Level1Group, STR_L1_SYNTAX_AFTER_INCORRECT, Item);
    return SHELL_INVALID_PARAMETER;
  }
  return SHELL_SUCCESS;
}

// Argv[Index] is Word (whole item, any case).
BOOLEAN IfArgIs(UINTN Index, const CHAR16 *Word) { return Level1WordIs(Level1Arg(Index), Word); }

}  // namespace

// Matches Word as a prefix, then moves the cursor past it and the blanks behind it: taking "exist"
// from "exist (a)" leaves "(a)". On failure the cursor is unchanged, so callers can try several
// words in a row on the same one.
BOOLEAN IfWordTake(const CHAR16 **Cursor, const CHAR16 *Word) {
  UINTN length = WStrLength(Word);
  // The buffer also holds the terminator, so a keyword can have 15 characters at most. A longer
  // one would never match until IfWordMax is raised.
  if (length == 0 || length >= IfWordMax) return FALSE;
  CHAR16 prefix[IfWordMax] = {};
  for (UINTN index = 0; index < length; ++index) {
    // Stops at the end of a short item, before anything behind its terminator is read.
    if ((*Cursor)[index] == 0) return FALSE;
    prefix[index] = (*Cursor)[index];
  }
  if (RegistryNameCompare(prefix, Word) != 0) return FALSE;
  *Cursor += length;
  while (**Cursor == u' ') ++*Cursor;
  return TRUE;
}

// Finds the first connector at or after Start and sets *End to the item before it, the last one of
// the term. For "if exist a then" with Start 1, "then" is item 3 and *End becomes 2. Without a
// connector *End is left as it was.
BOOLEAN IfConnectorFind(UINTN Start, UINTN *End, IfConnector *Connector) {
  for (UINTN index = Start; index < Level1Argc(); ++index) {
    for (const IfConnectorWord &row : IfConnectorWords) {
      if (IfArgIs(index, row.Word)) {
        *End = index - 1;
        *Connector = row.Kind;
        return TRUE;
      }
    }
  }
  *Connector = IfConnectorNone;
  return FALSE;
}

// Evaluates one term, the items Start to End, and merges it into *Result. Combine is the connector
// that stood before the term; for the first term it is none, and the value simply replaces
// *Result. On an error *Result keeps its old value.
[[nodiscard]] EFI_STATUS IfExpressionEvaluate(BOOLEAN *Result, UINTN Start, UINTN End, IfConnector Combine,
                                BOOLEAN CaseInsensitive, BOOLEAN ForceString) {
  BOOLEAN value = FALSE;
  BOOLEAN negate = FALSE;
  const CHAR16 *cursor = Level1Arg(Start);
  // Whatever follows "not" in its own item is ignored.
  if (IfWordTake(&cursor, u"not")) {
    negate = TRUE;
    // The term now begins at the next item, and the function and comparison checks count their
    // items from there.
    ++Start;
    cursor = Level1Arg(Start);
  }
  if (cursor == NULL) return EFI_INVALID_PARAMETER;

  EFI_STATUS status = IfFunctionEvaluate(cursor, Start, End, &value);
  if (status == EFI_NOT_FOUND) {
    // A comparison reads Start + 1 and Start + 2, so End must be at least Start + 2.
    // IfComparisonEvaluate relies on this test and does not repeat it.
    if (Start + 1 >= End) {
      CommandMessage(Level1Group, STR_L1_SYNTAX_ANALYZING, Level1Arg(Start));
      status = EFI_INVALID_PARAMETER;
    } else {
      status = IfComparisonEvaluate(Start, End, CaseInsensitive, ForceString, &value);
    }
  }
  if (EFI_ERROR(status)) return status;

  // Negation comes before the merge, so "not" applies to its own term and never to the result
  // gathered so far.
  if (negate) value = !value;
  switch (Combine) {
    case IfConnectorOr: *Result = *Result || value; break;
    case IfConnectorAnd: *Result = *Result && value; break;
    default: *Result = value; break;
  }
  return EFI_SUCCESS;
}

// Compares as numbers only if both sides are numbers and text is not forced; one side that is not
// a number makes it a text comparison. The plain order operators are signed and the u forms
// unsigned: -1 gt 1 is FALSE, but -1 ugt 1 is TRUE. Equality needs no second form, as the bits are
// the same either way.
BOOLEAN IfCompare(const CHAR16 *Left, const CHAR16 *Right, IfOperator Operator, BOOLEAN CaseInsensitive,
                  BOOLEAN ForceString) {
  if (!ForceString && IfIsNumber(Left) && IfIsNumber(Right)) {
    UINT64 left = IfNumberValue(Left);
    UINT64 right = IfNumberValue(Right);
    switch (Operator) {
      case IfOperatorGt: return (INT64)left > (INT64)right;
      case IfOperatorLt: return (INT64)left < (INT64)right;
      case IfOperatorEq: return left == right;
      case IfOperatorNe: return left != right;
      case IfOperatorGe: return (INT64)left >= (INT64)right;
      case IfOperatorLe: return (INT64)left <= (INT64)right;
      case IfOperatorUgt: return left > right;
      case IfOperatorUlt: return left < right;
      case IfOperatorUge: return left >= right;
      case IfOperatorUle: return left <= right;
      default: return FALSE;
    }
  }

  // Both comparators take the address of a string pointer. Letter case matters only here, and
  // signed and unsigned operators mean the same for text.
  INTN r = CaseInsensitive ? WStrPtrCollate(&Left, &Right) : WStrPtrCompare(&Left, &Right);
  switch (Operator) {
    case IfOperatorGt:
    case IfOperatorUgt: return r > 0;
    case IfOperatorLt:
    case IfOperatorUlt: return r < 0;
    case IfOperatorEq: return r == 0;
    case IfOperatorNe: return r != 0;
    case IfOperatorGe:
    case IfOperatorUge: return r >= 0;
    case IfOperatorLe:
    case IfOperatorUle: return r <= 0;
    default: return FALSE;
  }
}

// A name counts as listed only with a ';' on both sides. In "a;b;" the name b is listed, but a is
// not, because nothing stands before it.
[[nodiscard]] EFI_STATUS IfProfileListed(const CHAR16 *Name, BOOLEAN *Listed) {
  *Listed = FALSE;
  const CHAR16 *profiles = NULL;
  EFI_STATUS status = ShellEnvRead(u"profiles", &profiles);
  if (status == EFI_OUT_OF_RESOURCES) return status;  // not the same as none listed
  if (profiles == NULL || Name == NULL || *Name == 0) return EFI_SUCCESS;
  // Only the first occurrence counts.
  const CHAR16 *found = WStrFind(profiles, Name);
  // A match at the very start has no character before it, and this test keeps found[-1] inside the
  // string.
  if (found == NULL || found == profiles) return EFI_SUCCESS;
  *Listed = found[-1] == u';' && found[WStrLength(Name)] == u';';
  return EFI_SUCCESS;
}

// Moves the script behind the else or endif that belongs to the current if. Depth starts at 1 for
// that if, and each nested if adds one until its endif. An else counts only at depth 1, so a
// nested else is passed over. If nothing matches, CurrentLine stays where it was.
BOOLEAN IfSkipToElseOrEndif(ActiveScript *Script) {
  if (Script == NULL || Script->CurrentLine == NULL || ScriptIsPastEnd(Script)) return FALSE;
  ListLink *head = &Script->Lines;
  UINTN depth = 1;
  for (ListLink *line = ListNext(head, &Script->CurrentLine->Link); !ListIsHead(head, line);
       line = ListNext(head, line)) {
    // The cast from link to statement works only while the link is the first member of
    // ScriptStatement.
    const auto *statement = reinterpret_cast<const ScriptStatement *>(line);
    if (statement->Text == NULL) continue;
    if (ScriptLineFirstWordIs(statement, u"if")) {
      ++depth;
    } else if (depth == 1 && ScriptLineFirstWordIs(statement, u"else")) {
      --depth;
    } else if (ScriptLineFirstWordIs(statement, u"endif")) {
      --depth;
    }
    if (depth == 0) {
      // The line after the match runs next, so the else or endif itself is not executed. If the
      // match was the last line, ListNext gives the list head, which is no real statement and must
      // not be read as one.
      Script->CurrentLine = reinterpret_cast<ScriptStatement *>(ListNext(head, line));
      return TRUE;
    }
  }
  return FALSE;
}

[[nodiscard]] EFI_STATUS IfFalseSkip(BOOLEAN Value) {
  if (Value) return EFI_SUCCESS;
  return IfSkipToElseOrEndif(ScriptStackTop()) ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// Works through the items term by term: IfConnectorFind marks where a term ends,
// IfExpressionEvaluate merges its value into result, and "then" or an early settled result hands
// over to IfConclude, which moves the script if the condition is FALSE. Errors set status and
// continue, and the loop condition then ends the loop.
[[nodiscard]] UINT32 CommandIf(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandProtocolsBind();
  if (!Level1ScriptRunning()) return Level1NotInScript(u"If");
  UINTN argc = Level1Argc();
  if (argc < 3) {
    CommandMessage(Level1Group, STR_L1_TOO_FEW);
    return SHELL_INVALID_PARAMETER;
  }
  // This comes before the condition is looked at, so an unclosed block is reported even if the
  // condition would be TRUE.
  if (!BlockSearch(ListNext, u"endif", u"if", NULL, Level1Script(), TRUE, TRUE, FALSE)) {
    // NOTE: "EnfIf" is deliberate: the message has always named it so, kept for compatibility.
    CommandMessage(Level1Group, STR_L1_NO_MATCH, u"EnfIf", u"If", Level1LineNumber());
    return SHELL_DEVICE_ERROR;
  }

  // The flags belong first; one found later still moves the start by one only.
  UINTN index = 1;
  // Items 1 and 2 exist because argc is at least 3; item 3 needs its own check. With "/i /s" in
  // front, index ends up at 3, the first item of the condition.
  BOOLEAN caseInsensitive = IfArgIs(1, u"/i") || IfArgIs(2, u"/i") || (argc > 3 && IfArgIs(3, u"/i"));
  if (caseInsensitive) ++index;
  BOOLEAN forceString = IfArgIs(1, u"/s") || IfArgIs(2, u"/s") || (argc > 3 && IfArgIs(3, u"/s"));
  if (forceString) ++index;

  BOOLEAN result = FALSE;
  IfConnector connector = IfConnectorNone;
  UINT32 status = SHELL_SUCCESS;
  for (; index < argc && status == SHELL_SUCCESS; ++index) {
    if (IfArgIs(index, u"then")) {
      if (index + 1 != argc) {
        CommandMessage(Level1Group, STR_L1_THEN_FOLLOWED);
        status = SHELL_INVALID_PARAMETER;
      } else {
        status = IfConclude(result, Level1Arg(index));
      }
      continue;
    }
    // IfConnectorFind overwrites connector with the one after this term, while the merge needs the
    // one before it.
    IfConnector previous = connector;
    UINTN end = 0;
    if (!IfConnectorFind(index, &end, &connector)) {
      CommandMessage(Level1Group, STR_L1_NO_MATCH, u"Then", u"If", Level1LineNumber());
      status = SHELL_INVALID_PARAMETER;
      continue;
    }
    EFI_STATUS evaluated = IfExpressionEvaluate(&result, index, end, previous, caseInsensitive, forceString);
    if (EFI_ERROR(evaluated)) {
      status = evaluated == EFI_OUT_OF_RESOURCES ? SHELL_OUT_OF_RESOURCES : SHELL_INVALID_PARAMETER;
      continue;
    }
    // Left to right without precedence: an "or" after TRUE or an "and" after FALSE settles it.
    if ((connector == IfConnectorOr && result) || (connector == IfConnectorAnd && !result))
      return IfConclude(result, Level1Arg(index));
    // In "if a eq b or isint(5) then" the first term ends at item 3. If it is FALSE, index becomes
    // 3, then 4 to pass "or", and the loop steps to 5. After the second term it steps to 6, where
    // "then" concludes. "then" is not passed here, because the loop must still meet it.
    index = end;
    if (connector == IfConnectorOr || connector == IfConnectorAnd) ++index;
  }
  return status;
}

// A FALSE condition lands behind the else line, so a script running straight down gets here only
// at the end of a taken if branch.
[[nodiscard]] UINT32 CommandElse(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  if (Level1Argc() > 1) {
    CommandMessage(Level1Group, STR_L1_TOO_MANY);
    return SHELL_INVALID_PARAMETER;
  }
  if (!Level1ScriptRunning()) return Level1NotInScript(u"Else");
  ActiveScript *script = Level1Script();
  // An "if" must open the block, and no other "else" may stand above this one.
  if (!BlockSearch(ListPrev, u"if", u"endif", NULL, script, FALSE, TRUE, FALSE) ||
      !BlockSearch(ListPrev, u"if", u"else", NULL, script, FALSE, TRUE, FALSE)) {
    CommandMessage(Level1Group, STR_L1_NO_MATCH, u"If", u"Else", Level1LineNumber());
    return SHELL_DEVICE_ERROR;
  }
  // The if branch ran: go to the endif, which runs next.
  if (!BlockSearch(ListNext, u"endif", u"if", NULL, script, FALSE, FALSE, FALSE)) {
    CommandMessage(Level1Group, STR_L1_NO_MATCH, u"EndIf", u"Else", Level1LineNumber());
    return SHELL_DEVICE_ERROR;
  }
  return SHELL_SUCCESS;
}

// Only checks that an if stands above. CommandIf stores nothing on its line, so there is no state
// to drop here, and a FALSE if without an else skips this line altogether.
[[nodiscard]] UINT32 CommandEndif(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  if (Level1Argc() > 1) {
    CommandMessage(Level1Group, STR_L1_TOO_MANY);
    return SHELL_INVALID_PARAMETER;
  }
  if (!Level1ScriptRunning()) return Level1NotInScript(u"Endif");
  if (!BlockSearch(ListPrev, u"if", u"endif", NULL, Level1Script(), FALSE, TRUE, FALSE)) {
    CommandMessage(Level1Group, STR_L1_NO_MATCH, u"If", u"EndIf", Level1LineNumber());
    return SHELL_DEVICE_ERROR;
  }
  return SHELL_SUCCESS;
}
