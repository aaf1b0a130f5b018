// The block matcher and the script helpers every level-1 handler shares.

#include "commands/level1/level1.h"
#include "strings/level1_strings.h"
#include "support/binding.h"
#include "support/registry.h"
#include "support/text.h"
#include "utility/pool.h"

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

CHAR16 *ScriptLineFirstWord(const ScriptStatement *Line) {
  if (Line->Text == NULL) return NULL;
  const CHAR16 *start = Line->Text;
  while (*start == u' ') ++start;
  CHAR16 *word = NULL;
  if (WStrGrowAppend(&word, NULL, start, 0) == NULL) return NULL;
  for (CHAR16 *p = word; *p != 0; ++p) {
    if (*p == u' ') {
      *p = 0;
      break;
    }
  }
  return word;
}

BOOLEAN Level1WordIs(const CHAR16 *Word, const CHAR16 *Expected) {
  return Word != NULL && Expected != NULL && RegistryNameCompare(Word, Expected) == 0;
}

BOOLEAN BlockSearchTest(ListStep Step, const CHAR16 *CloseWord, const CHAR16 *OpenWord, const CHAR16 *Label,
                        ActiveScript *Script, BOOLEAN MoveAfter, BOOLEAN FindOnly, ScriptStatement *Line,
                        UINTN *Depth) {
  PoolPtr<CHAR16> word(ScriptLineFirstWord(Line));
  if (!word) return FALSE;

  if (Level1WordIs(word.Get(), OpenWord)) {
    ++*Depth;
  } else if (Level1WordIs(word.Get(), CloseWord) && *Depth > 0) {
    --*Depth;
  }

  // A label inside a block that the search entered does not count.
  BOOLEAN found = Label == NULL ? *Depth == 0 : (*Depth == 0 && Level1WordIs(word.Get(), Label));
  if (found && !FindOnly) {
    Script->CurrentLine =
        MoveAfter ? reinterpret_cast<ScriptStatement *>(Step(&Script->Lines, &Line->Link)) : Line;
  }
  return found;
}

BOOLEAN BlockSearch(ListStep Step, const CHAR16 *CloseWord, const CHAR16 *OpenWord, const CHAR16 *Label,
                    ActiveScript *Script, BOOLEAN MoveAfter, BOOLEAN FindOnly, BOOLEAN Wrap) {
  UINTN depth = Label == NULL ? 1 : 0;
  if (Script == NULL || Script->CurrentLine == NULL || ScriptIsPastEnd(Script)) return FALSE;
  ListLink *head = &Script->Lines;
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
