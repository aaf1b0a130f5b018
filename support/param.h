#pragma once
// The command-line parameter parser: a command's Argv against its option table.

#include "uefi/base.h"
#include "utility/list.h"

enum ParamRowKind : UINT32 {
  ParamRowFlag = 0,        // the option alone
  ParamRowValue = 1,       // the next argument is its value
  ParamRowPositional = 2,  // made by the parser for plain arguments
  ParamRowPrefix = 3,      // the rest of the same argument is its value ("-aHS")
  ParamRowTwoValues = 4,   // the next two arguments, joined by a blank
  ParamRowAllValues = 5,   // every following non-option argument, joined by blanks
  ParamRowEnd = 6,
};

struct ParamTableRow {
  const CHAR16 *Name;  // NULL in the end row
  ParamRowKind Kind;
};

// The table of a command without options.
inline constexpr ParamTableRow EmptyParamTable[] = {{NULL, ParamRowEnd}};

struct ParsedArg {
  ListLink Link;
  CHAR16 *Name;   // the option as typed; NULL for a positional argument
  ParamRowKind Kind;
  CHAR16 *Value;  // values joined by blanks, the positional text, or NULL
  UINTN OriginalPosition;  // index among positionals (command name 0); all ones for options
};

// Newest record first, so a repeated option is found at its later place.
struct ParsedArgList {
  ListLink Head;
};

// Parses the running command's Argv. EFI_VOLUME_CORRUPTED: an option-like
// argument that is in no row; *ProblemArg (when given) is a pool copy of it
// (the caller frees it) and *List is NULL. "-?" and "-b" always match; "-b"
// turns page break on when AutoPageBreak is set. AlwaysAllowNumbers lets "-5"
// and "+1F" through as arguments.
[[nodiscard]] EFI_STATUS ParamParse(const ParamTableRow *Table, ParsedArgList **List, CHAR16 **ProblemArg,
                                    BOOLEAN AutoPageBreak, BOOLEAN AlwaysAllowNumbers);
[[nodiscard]] EFI_STATUS ParamParseArgv(const ParamTableRow *Table, ParsedArgList **List, CHAR16 **ProblemArg,
                                        BOOLEAN AutoPageBreak, CHAR16 *const *Argv, UINTN Argc,
                                        BOOLEAN AlwaysAllowNumbers);
BOOLEAN ParamTableMatch(const CHAR16 *Arg, const ParamTableRow *Table, ParamRowKind *Kind);
BOOLEAN ParamIsFlagLike(const CHAR16 *Arg, BOOLEAN AlwaysAllowNumbers);

// Queries; the strings stay owned by the list. A NULL list answers FALSE, NULL or 0.
BOOLEAN ParamHasFlag(const ParsedArgList *List, const CHAR16 *Key);
CHAR16 *ParamValueGet(const ParsedArgList *List, const CHAR16 *Key);
CHAR16 *ParamPositionalGet(const ParsedArgList *List, UINTN Index);
// The command name included.
UINTN ParamPositionalCount(const ParsedArgList *List);
// NULL allowed.
VOID ParamListFree(ParsedArgList *List);
