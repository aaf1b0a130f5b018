#pragma once
// The level-1 group (script flow control): handlers, the block matcher and
// the helpers its commands share.

#include "uefi/uefi.h"
#include "uefi/hii.h"
#include "support/command_group.h"
#include "support/print.h"
#include "support/shell_status.h"
#include "support/script_records.h"
#include "utility/list.h"

extern EFI_HII_HANDLE Level1StringPackage;
extern const CommandGroup Level1Group;

// --- Handlers ------------------------------------------------------------------

[[nodiscard]] UINT32 CommandStall(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandFor(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandGoto(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandIf(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandShift(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandExit(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandElse(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandEndif(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandEndfor(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// --- Shared frame --------------------------------------------------------------

// A script runs (BatchIsActive of the bound shell protocol).
BOOLEAN Level1ScriptRunning();
// The running script, or NULL when none runs.
ActiveScript *Level1Script();
// The running command's Argc and Argv, straight from the parameters instance.
UINTN Level1Argc();
CHAR16 *Level1Arg(UINTN Index);
// The line number shown in messages: that of the current line, else 0.
INT32 Level1LineNumber();
// Prints the outside-a-script message with Word and returns SHELL_UNSUPPORTED.
[[nodiscard]] UINT32 Level1NotInScript(const CHAR16 *Word);
// The line's first word (blanks skipped, cut at the next blank) is Expected,
// compared as Level1WordIs does.
BOOLEAN ScriptLineFirstWordIs(const ScriptStatement *Line, const CHAR16 *Expected);
// Case-insensitive whole-word comparison through the registry's collation.
BOOLEAN Level1WordIs(const CHAR16 *Word, const CHAR16 *Expected);

// --- Block matcher -------------------------------------------------------------

// ListNext (forward) or ListPrev (backward).
typedef ListLink *(*ListStep)(const ListLink *Head, const ListLink *Node);

BOOLEAN BlockSearch(ListStep Step, const CHAR16 *CloseWord, const CHAR16 *OpenWord, const CHAR16 *Label,
                    ActiveScript *Script, BOOLEAN MoveAfter, BOOLEAN FindOnly, BOOLEAN Wrap);
BOOLEAN BlockSearchTest(ListStep Step, const CHAR16 *CloseWord, const CHAR16 *OpenWord, const CHAR16 *Label,
                        ActiveScript *Script, BOOLEAN MoveAfter, BOOLEAN FindOnly, ScriptStatement *Line,
                        UINTN *Depth);

// --- if ------------------------------------------------------------------------

enum IfOperator : UINT32 {
  IfOperatorGt = 0,
  IfOperatorLt = 1,
  IfOperatorEq = 2,
  IfOperatorNe = 3,
  IfOperatorGe = 4,
  IfOperatorLe = 5,
  IfOperatorUgt = 6,
  IfOperatorUlt = 7,
  IfOperatorUge = 8,
  IfOperatorUle = 9,
};

enum IfConnector : UINT32 {
  IfConnectorOr = 0,
  IfConnectorAnd = 1,
  IfConnectorThen = 2,
  IfConnectorNone = 3,
};

BOOLEAN IfWordTake(const CHAR16 **Cursor, const CHAR16 *Word);
BOOLEAN IfConnectorFind(UINTN Start, UINTN *End, IfConnector *Connector);
[[nodiscard]] EFI_STATUS IfExpressionEvaluate(BOOLEAN *Result, UINTN Start, UINTN End, IfConnector Combine,
                                BOOLEAN CaseInsensitive, BOOLEAN ForceString);
BOOLEAN IfCompare(const CHAR16 *Left, const CHAR16 *Right, IfOperator Operator, BOOLEAN CaseInsensitive,
                  BOOLEAN ForceString);
// *Listed: Name is one of the ";"-entries of "profiles".
[[nodiscard]] EFI_STATUS IfProfileListed(const CHAR16 *Name, BOOLEAN *Listed);
BOOLEAN IfSkipToElseOrEndif(ActiveScript *Script);
[[nodiscard]] EFI_STATUS IfFalseSkip(BOOLEAN Value);

// --- for -----------------------------------------------------------------------

[[nodiscard]] EFI_STATUS IndexVariableSet(const CHAR16 *Name, const CHAR16 *Value, ListLink *List);
BOOLEAN IndexVariableExists(const CHAR16 *Name, ListLink *List);
BOOLEAN IndexVariableRemove(const CHAR16 *Name, ListLink *List);
BOOLEAN ForRangeNumberCheck(const CHAR16 *Text);
