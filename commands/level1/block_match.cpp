// The block matcher and the script helpers every level-1 handler shares.

#include "commands/level1/level1.h"
#include "strings/level1_strings.h"
#include "support/binding.h"
#include "support/registry.h"
#include "support/text.h"
#include "utility/pool.h"
#include "utility/string.h"

BOOLEAN Level1ScriptRunning() {
  EFI_SHELL_PROTOCOL *shell = ShellBinding.Shell;
  if (shell == NULL || shell->BatchIsActive == NULL) return FALSE;
  return shell->BatchIsActive() && ScriptStackTop() != NULL;
}

ActiveScript *Level1Script() { return ScriptStackTop(); }

UINTN Level1Argc() {
  EFI_SHELL_PARAMETERS_PROTOCOL *parameters = ShellBinding.Parameters;
  if (parameters == NULL || parameters->Argv == NULL) return 0;
  return parameters->Argc;
}

CHAR16 *Level1Arg(UINTN Index) {
  if (Index >= Level1Argc()) return NULL;
  return ShellBinding.Parameters->Argv[Index];
}

INT32 Level1LineNumber() {
  ActiveScript *script = ScriptStackTop();
  if (script == NULL || script->CurrentLine == NULL || ScriptIsPastEnd(script)) return 0;
  return (INT32)script->CurrentLine->LineNumber;
}

[[nodiscard]] UINT32 Level1NotInScript(const CHAR16 *Word) {
  CommandMessage(Level1Group, STR_L1_NOT_IN_SCRIPT, Word);
  return SHELL_UNSUPPORTED;
}

BOOLEAN ScriptLineFirstWordIs(const ScriptStatement *Line, const CHAR16 *Expected) {
  if (Line->Text == NULL || Expected == NULL) return FALSE;
  CHAR16 *start = Line->Text;
  while (*start == u' ') ++start;
  CHAR16 *end = start;
  while (*end != 0 && *end != u' ') ++end;
  // Cut in place and put back: a copy could fail, and a search must not skip a line.
  CHAR16 saved = *end;
  *end = 0;
  BOOLEAN same = Level1WordIs(start, Expected);
  *end = saved;
  return same;
}

BOOLEAN Level1WordIs(const CHAR16 *Word, const CHAR16 *Expected) {
  return Word != NULL && Expected != NULL && RegistryNameCompare(Word, Expected) == 0;
}

BOOLEAN BlockSearchTest(ListStep Step, const CHAR16 *CloseWord, const CHAR16 *OpenWord, const CHAR16 *Label,
                        ActiveScript *Script, BOOLEAN MoveAfter, BOOLEAN FindOnly, ScriptStatement *Line,
                        UINTN *Depth) {
  if (Line->Text == NULL) return FALSE;
  if (ScriptLineFirstWordIs(Line, OpenWord)) {
    ++*Depth;
  } else if (ScriptLineFirstWordIs(Line, CloseWord) && *Depth > 0) {
    --*Depth;
  }

  // A label inside a block that the search entered does not count.
  BOOLEAN found = Label == NULL ? *Depth == 0 : (*Depth == 0 && ScriptLineFirstWordIs(Line, Label));
  if (found && !FindOnly) {
    Script->CurrentLine =
        MoveAfter ? reinterpret_cast<ScriptStatement *>(Step(&Script->Lines, &Line->Link)) : Line;
  }
  return found;
}

namespace {

struct BlockPair {
  const CHAR16 *Open;
  const CHAR16 *Close;
};

// The index of a pair is that of its Blocks in every line.
constexpr BlockPair BlockPairs[] = {{u"if", u"endif"}, {u"if", u"else"}, {u"for", u"endfor"}};
static_assert(sizeof(BlockPairs) / sizeof(BlockPairs[0]) == ScriptBlockPairCount);

// Longer than any word of a pair.
constexpr UINTN BlockWordMax = 8;

enum BlockRole : UINT8 { BlockRoleNone, BlockRoleOpen, BlockRoleClose };

// As BlockSearchTest reads a line, without a copy that could fail.
BlockRole BlockRoleOf(const ScriptStatement *Line, const BlockPair &Pair) {
  if (Line->Text == NULL) return BlockRoleNone;
  const CHAR16 *start = Line->Text;
  while (*start == u' ') ++start;
  CHAR16 word[BlockWordMax + 1] = {};
  for (UINTN length = 0; start[length] != 0 && start[length] != u' '; ++length) {
    if (length == BlockWordMax) return BlockRoleNone;
    word[length] = start[length];
  }
  if (Level1WordIs(word, Pair.Open)) return BlockRoleOpen;
  if (Level1WordIs(word, Pair.Close)) return BlockRoleClose;
  return BlockRoleNone;
}

// One pass over the script links every line of the pair to its block: the
// matcher then answers each search at once instead of walking to the match.
VOID BlockPairLink(ActiveScript *Script, UINTN Pair) {
  ListLink *head = &Script->Lines;
  ScriptStatement *open = NULL;
  for (ListLink *link = ListFirst(head); !ListIsHead(head, link); link = ListNext(head, link)) {
    auto *line = reinterpret_cast<ScriptStatement *>(link);
    line->Blocks[Pair] = {open, NULL};
    BlockRole role = BlockRoleOf(line, BlockPairs[Pair]);
    if (role == BlockRoleOpen) {
      open = line;
    } else if (role == BlockRoleClose && open != NULL) {
      open->Blocks[Pair].Close = line;
      open = open->Blocks[Pair].Enclosing;
    }
  }
  // Outside every block a search ends at the next closing line that closes none.
  ScriptStatement *stray = NULL;
  // From the last line up.
  for (ListLink *link = ListPrev(head, head); !ListIsHead(head, link); link = ListPrev(head, link)) {
    auto *line = reinterpret_cast<ScriptStatement *>(link);
    BlockRole role = BlockRoleOf(line, BlockPairs[Pair]);
    if (role == BlockRoleOpen) continue;
    line->Blocks[Pair].Close = stray;
    if (role == BlockRoleClose && line->Blocks[Pair].Enclosing == NULL) stray = line;
  }
  Script->BlocksLinked |= 1u << Pair;
}

// The pair a search without a label walks, or ScriptBlockPairCount for none.
UINTN BlockPairFind(ListStep Step, const CHAR16 *CloseWord, const CHAR16 *OpenWord) {
  const CHAR16 *open = Step == ListPrev ? CloseWord : OpenWord;
  const CHAR16 *close = Step == ListPrev ? OpenWord : CloseWord;
  for (UINTN pair = 0; pair < ScriptBlockPairCount; ++pair)
    if (WStrCompare(BlockPairs[pair].Open, open) == 0 && WStrCompare(BlockPairs[pair].Close, close) == 0) return pair;
  return ScriptBlockPairCount;
}

// Searching backward finds the block open before the current line; forward,
// the end of the block open after it.
ScriptStatement *BlockLinkedTarget(ActiveScript *Script, ListStep Step, UINTN Pair) {
  if ((Script->BlocksLinked & (1u << Pair)) == 0) BlockPairLink(Script, Pair);
  ScriptStatement *line = Script->CurrentLine;
  const ScriptBlockLinks &links = line->Blocks[Pair];
  if (Step == ListPrev) return links.Enclosing;
  ScriptStatement *open = links.Enclosing;
  BlockRole role = BlockRoleOf(line, BlockPairs[Pair]);
  if (role == BlockRoleOpen) open = line;
  if (role == BlockRoleClose && open != NULL) open = open->Blocks[Pair].Enclosing;
  return open != NULL ? open->Blocks[Pair].Close : links.Close;
}

}  // namespace

BOOLEAN BlockSearch(ListStep Step, const CHAR16 *CloseWord, const CHAR16 *OpenWord, const CHAR16 *Label,
                    ActiveScript *Script, BOOLEAN MoveAfter, BOOLEAN FindOnly, BOOLEAN Wrap) {
  UINTN depth = Label == NULL ? 1 : 0;
  if (Script == NULL || Script->CurrentLine == NULL || ScriptIsPastEnd(Script)) return FALSE;
  ListLink *head = &Script->Lines;
  if (UINTN pair = Label == NULL && !Wrap ? BlockPairFind(Step, CloseWord, OpenWord) : ScriptBlockPairCount;
      pair < ScriptBlockPairCount) {
    ScriptStatement *target = BlockLinkedTarget(Script, Step, pair);
    if (target == NULL) return FALSE;
    if (!FindOnly) Script->CurrentLine = MoveAfter ? reinterpret_cast<ScriptStatement *>(Step(head, &target->Link)) : target;
    return TRUE;
  }
  ListLink *current = &Script->CurrentLine->Link;
  BOOLEAN found = FALSE;

  for (ListLink *line = Step(head, current); !found && !ListIsHead(head, line); line = Step(head, line))
    found = BlockSearchTest(Step, CloseWord, OpenWord, Label, Script, MoveAfter, FindOnly,
                            reinterpret_cast<ScriptStatement *>(line), &depth);

  // The second pass keeps the depth the first one left.
  if (Wrap && !found) {
    for (ListLink *line = ListFirst(head); !found && line != current && !ListIsHead(head, line);
         line = Step(head, line))
      found = BlockSearchTest(Step, CloseWord, OpenWord, Label, Script, MoveAfter, FindOnly,
                              reinterpret_cast<ScriptStatement *>(line), &depth);
  }
  return found;
}
