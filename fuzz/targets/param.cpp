// ParamParse over any Argv: against the shell's own start-up table, or a
// table made from the input (so every row kind is met).
//
// Input: a flag byte, then lines. With bit 2 set, the first line is the
// table: blank-separated words, each a kind digit (0-5) and the option name.
// The other lines are Argv[1..].

#include <cstdint>
#include <string>
#include <vector>

#include "core/entry.h"
#include "fuzz/common/machine.h"
#include "support/param.h"
#include "utility/pool.h"

namespace {

std::vector<std::u16string> Split(const std::u16string &text, char16_t separator) {
  std::vector<std::u16string> parts(1);
  for (char16_t c : text) {
    if (c == separator)
      parts.emplace_back();
    else
      parts.back() += c;
  }
  return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  const BOOLEAN autoPageBreak = data[0] & 1, allowNumbers = (data[0] & 2) != 0;
  const bool ownTable = data[0] & 4;
  std::vector<std::u16string> lines = Split(fuzz::Narrow(data + 1, size - 1), u'\n');

  std::vector<std::u16string> names;
  std::vector<ParamTableRow> table;
  size_t first = 0;
  if (ownTable) {
    for (const std::u16string &word : Split(lines[0], u' '))
      if (word.size() >= 2 && word[0] >= u'0' && word[0] <= u'5') names.push_back(word);
    for (const std::u16string &name : names)
      table.push_back({name.c_str() + 1, static_cast<ParamRowKind>(name[0] - u'0')});
    table.push_back({nullptr, ParamRowEnd});
    first = 1;
  }
  const ParamTableRow *rows = ownTable ? table.data() : StartupOptionTable;

  fuzz::MachineOptions options;
  options.Console = false;
  options.Volume = false;
  fuzz::Machine machine(options);
  machine.Run([&] {
    std::vector<const CHAR16 *> argv{u"cmd"};
    for (size_t i = first; i < lines.size(); ++i) argv.push_back(lines[i].c_str());
    ParsedArgList *list = nullptr;
    CHAR16 *problem = nullptr;
    EFI_STATUS status = ParamParseArgv(rows, &list, &problem, autoPageBreak,
                                       const_cast<CHAR16 *const *>(argv.data()), argv.size(), allowNumbers);
    if (status == EFI_VOLUME_CORRUPTED) {
      if (list != nullptr) fuzz::Fail("a refused Argv left a list");
      if (problem == nullptr) fuzz::Fail("a refused Argv named no problem argument");
    }
    if (problem != nullptr) PoolRelease(problem);
    if (EFI_ERROR(status)) {
      ParamListFree(list);
      return;
    }
    UINTN count = ParamPositionalCount(list);
    if (count > argv.size()) fuzz::Fail("more positionals than arguments");
    for (UINTN i = 0; i < count; ++i)
      if (ParamPositionalGet(list, i) == nullptr) fuzz::Fail("a counted positional is missing");
    if (ParamPositionalGet(list, count) != nullptr) fuzz::Fail("a positional past the count");
    for (const ParamTableRow *row = rows; row->Name != nullptr; ++row) {
      (void)ParamHasFlag(list, row->Name);
      (void)ParamValueGet(list, row->Name);
    }
    ParamListFree(list);
  });
  return 0;
}
