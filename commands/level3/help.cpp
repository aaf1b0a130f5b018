// help: prints the help of the commands that match a name, a pattern or an
// alias, or the table of the command line's special characters.

#include "commands/level3/level3.h"
#include "strings/level3_strings.h"
#include "support/binding.h"
#include "support/registry.h"
#include "utility/hii.h"
#include "utility/list.h"
#include "utility/pool.h"
#include "utility/string.h"

namespace {

constexpr ParamTableRow HelpParams[] = {
    {u"-usage", ParamRowFlag},
    {u"-section", ParamRowAllValues},
    {u"-verbose", ParamRowFlag},
    {u"-v", ParamRowFlag},
    {NULL, ParamRowEnd},
};

constexpr const CHAR16 *UsageSections = u"NAME,SYNOPSIS";
constexpr const CHAR16 *NameSection = u"NAME";

// Name matches Pattern with wild cards, without regard to case.
BOOLEAN HelpNameMatches(const CHAR16 *Name, const CHAR16 *Pattern) {
  EFI_UNICODE_COLLATION2_PROTOCOL *collation = CollationProtocol;
  if (collation == NULL) return RegistryNameCompare(Name, Pattern) == 0;
  return collation->MetaiMatch(collation, Name, Pattern);
}

BOOLEAN HelpHasWildCards(const CHAR16 *Pattern) {
  for (const CHAR16 *c = Pattern; *c != 0; ++c)
    if (*c == u'*' || *c == u'?' || *c == u'[') return TRUE;
  return FALSE;
}

// The page's text without its trailing line ends and blanks.
VOID HelpTextTrim(CHAR16 *Text) {
  UINTN length = WStrLength(Text);
  while (length > 0 && (Text[length - 1] == u'\r' || Text[length - 1] == u'\n' || Text[length - 1] == u' '))
    Text[--length] = 0;
}

// One command's help. TRUE when it was printed; *Status is left alone then.
BOOLEAN HelpOnePrint(const CHAR16 *Name, const CHAR16 *Sections, EFI_STATUS *Status) {
  CHAR16 *text = NULL;
  *Status = ShellBinding.Shell->GetHelpText(Name, Sections, &text);
  if (EFI_ERROR(*Status) || text == NULL) {
    if (text != NULL) PoolRelease(text);
    return FALSE;
  }
  HelpTextTrim(text);
  CommandMessage(Level3Group, STR_L3_HELP_LINE, Name, text);
  PoolRelease(text);
  return TRUE;
}

[[nodiscard]] UINT32 HelpSpecialPrint() {
  CommandMessage(Level3Group, STR_L3_HELP_SPECIAL_HEADING);
  PoolPtr<CHAR16> table(HiiStringLookup(Level3StringPackage, STR_L3_HELP_SPECIAL_TABLE, NULL));
  if (!table) return SHELL_OUT_OF_RESOURCES;
  (void)StdOutPrintAt(-1, -1, u"%s", table.Get());  // best effort, as every group message
  return SHELL_SUCCESS;
}

// Every registered command that matches Pattern, in registration order.
[[nodiscard]] UINT32 HelpCommandsPrint(const CHAR16 *Pattern, const CHAR16 *Sections) {
  // An alias stands for the command it names.
  const CHAR16 *aliased = ShellBinding.Shell->GetAlias(Pattern, NULL);
  UINT32 result = SHELL_SUCCESS;
  BOOLEAN printed = FALSE;
  ListLink *head = CommandListHead();
  for (ListLink *node = ListFirst(head); !ListIsHead(head, node); node = ListNext(head, node)) {
    const auto *command = reinterpret_cast<const CommandEntry *>(node);
    if (!HelpNameMatches(command->Name, Pattern) && (aliased == NULL || !HelpNameMatches(command->Name, aliased)))
      continue;
    EFI_STATUS status = EFI_SUCCESS;
    if (HelpOnePrint(command->Name, Sections, &status)) {
      printed = TRUE;
      continue;
    }
    if (status == EFI_OUT_OF_RESOURCES) return Level3NoMemory();  // the page is there, memory is not
    CommandMessage(Level3Group, status == EFI_DEVICE_ERROR ? STR_L3_HELP_BAD_FORMAT : STR_L3_HELP_NONE, command->Name);
    result = SHELL_NOT_FOUND;
  }
  if (printed || result != SHELL_SUCCESS) return result;

  // No built-in command matched: a command of its own may have a help file
  // named after it.
  EFI_STATUS status = EFI_NOT_FOUND;
  if (!HelpHasWildCards(Pattern) && HelpOnePrint(Pattern, Sections, &status)) return SHELL_SUCCESS;
  if (status == EFI_OUT_OF_RESOURCES) return Level3NoMemory();
  CommandMessage(Level3Group, status == EFI_DEVICE_ERROR ? STR_L3_HELP_BAD_FORMAT : STR_L3_HELP_NONE, Pattern);
  return SHELL_NOT_FOUND;
}

}  // namespace

[[nodiscard]] UINT32 CommandHelp(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  if (!CommandStart(Level3Group, HelpParams, FALSE, &params, &result)) return result;

  const BOOLEAN usage = params.Has(u"-usage"), section = params.Has(u"-section");
  const BOOLEAN verbose = params.Has(u"-verbose") || params.Has(u"-v");
  if (usage && section && verbose) {
    CommandMessage(Level3Group, STR_L3_PARAM_CONFLICT);
    return SHELL_INVALID_PARAMETER;
  }
  if (params.Positional(2) != NULL) {
    CommandMessage(Level3Group, STR_L3_TOO_MANY);
    return SHELL_INVALID_PARAMETER;
  }

  const CHAR16 *pattern = params.Positional(1);
  const CHAR16 *sections = NameSection;
  if (pattern == NULL && !params.Has(u"-?")) {
    pattern = u"*";
  } else {
    if (pattern == NULL) pattern = u"help";
    if (section)
      sections = params.Value(u"-section");
    else if (usage)
      sections = UsageSections;
    else if (verbose)
      sections = NULL;
  }

  if (RegistryNameCompare(pattern, u"special") == 0) return HelpSpecialPrint();
  return HelpCommandsPrint(pattern, sections);
}
