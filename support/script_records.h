#pragma once
// The records of a running script. The core builds them, the flow-control
// commands move through them, and the registry frees them (ActiveScriptFree),
// so they live here where all three can see them.

#include "uefi/base.h"
#include "utility/list.h"

struct ScriptStatement;

// The pairs of words whose blocks the flow-control commands match.
inline constexpr UINTN ScriptBlockPairCount = 3;

// Where a line stands among the blocks of one pair of words.
struct ScriptBlockLinks {
  ScriptStatement *Enclosing;  // the innermost block open before this line; NULL when none
  // Of a line that opens a block: the line that closes it. Of any other: the
  // next line after it that closes no block. NULL when none.
  ScriptStatement *Close;
};

// One non-empty line of a script file.
struct ScriptStatement {
  ListLink Link;
  UINTN LineNumber;  // counted from 1; empty lines count but have no record
  CHAR16 *Text;      // pool text of the line, without its line end
  VOID *Data;        // the ForLoopState of a "for" line; NULL otherwise
  BOOLEAN Reset;     // the runner stepped onto this line from above
  // Filled by the block matcher for every line at its first use of a pair.
  ScriptBlockLinks Blocks[ScriptBlockPairCount];
};

struct ActiveScript {
  CHAR16 *Name;    // pool copy
  CHAR16 **Argv;   // pool array of Argc slots (only 0-9 filled); NULL when Argc is 0
  UINTN Argc;
  ListLink Lines;  // ScriptStatement, in file order
  // The line that runs now; the Lines head itself once past the last line.
  ScriptStatement *CurrentLine;
  ListLink IndexVariables;  // IndexVariable of the running loops
  UINT32 BlocksLinked;      // a bit per pair whose Blocks every line holds
};

// The Lines head seen as a statement pointer: the CurrentLine value meaning
// "past the end". Only its Link may be touched.
inline ScriptStatement *ScriptLinesEnd(ActiveScript *Script) {
  return reinterpret_cast<ScriptStatement *>(&Script->Lines);
}
inline BOOLEAN ScriptIsPastEnd(ActiveScript *Script) {
  return &Script->CurrentLine->Link == &Script->Lines;
}

// 'S' 'F' 'I' 's': a set-form loop.
inline constexpr UINT32 ForLoopSetSignature = 0x73494653;

// A running "for" loop, attached to its line's Data. One pool allocation: the
// texts (set text, then variable name) follow the fixed fields.
struct ForLoopState {
  UINT32 Signature;       // ForLoopSetSignature in the set form; 0 in the run form
  INT64 Current;          // run form: this pass's value
  INT64 End;              // run form: the last value
  INT64 Step;             // run form: added before each pass but the first; 0 in the set form
  CHAR16 *VariableName;   // "%a", inside the record's text
  CHAR16 *Cursor;         // set form: where the next item begins
  BOOLEAN VariableIsNew;  // the loop made the variable and removes it at its end
};

// A loop variable of the running script and its current value.
struct IndexVariable {
  ListLink Link;
  CHAR16 *Value;  // pool copy
  CHAR16 *Name;   // pool copy, "%a"; compared case-sensitively
};
