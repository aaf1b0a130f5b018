// The command-line processor on any lines: alias and variable expansion, the
// pipe split, redirection, Argv splitting with quotes and '^', and dispatch to
// the real built-in commands, in a shell core brought up in-process.
//
// Input: a flag byte (bit 0: the lines are UCS-2), then up to eight lines run
// one after another (so one line can set what the next expands).

#include <cstdint>
#include <string>
#include <vector>

#include "core/command_line.h"
#include "core/parameters.h"
#include "fuzz/common/machine.h"
#include "utility/pool.h"
#include "utility/string.h"

namespace {

constexpr size_t kMaxLines = 8;

// Letters, digits and single blanks between words only (blanks in a row or at
// an end may make an empty argument, as "Shell.efi -nomap" followed by two
// blanks does).
bool PlainWords(const std::u16string &line) {
  if (line.empty() || line.front() == u' ' || line.back() == u' ' || line.find(u"  ") != std::u16string::npos)
    return false;
  for (char16_t c : line)
    if (!(c == u' ' || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')))
      return false;
  return true;
}

std::vector<std::u16string> Words(const std::u16string &line) {
  std::vector<std::u16string> words;
  std::u16string word;
  for (char16_t c : line + u" ") {
    if (c != u' ') {
      word += c;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  return words;
}

void LowerLevels(const std::u16string &line) {
  const CHAR16 *text = line.c_str();
  INTN bar = PipeSplitFind(text);
  if (bar != -1 && (bar < 0 || static_cast<size_t>(bar) >= line.size() || line[bar] != u'|'))
    fuzz::Fail("PipeSplitFind gave a place that holds no bar");
  CHAR16 **argv = nullptr;
  UINTN argc = 0;
  if (!EFI_ERROR(ArgvBuild(text, &argv, &argc))) {
    std::vector<std::u16string> got;
    for (UINTN i = 0; i < argc; ++i) {
      if (argv[i] == nullptr) fuzz::Fail("ArgvBuild left a hole");
      got.emplace_back(argv[i]);
    }
    // Plain words and blanks split at the blanks, nothing else.
    if (PlainWords(line) && got != Words(line))
      fuzz::Fail("ArgvBuild split plain words differently");
  }
  ArgvFree(argv, argc);
  if (CHAR16 *expanded = LineVariablesExpand(text)) PoolRelease(expanded);
  if (CHAR16 *copy = BarsProtectedCopy(text)) {
    ProtectedBarsRestore(copy);
    if (std::u16string(copy) != line) fuzz::Fail("protected bars did not come back");
    PoolRelease(copy);
  }
  std::u16string scratch = line;
  (void)QuotedTextBlank(scratch.data());
  scratch = line;
  (void)RedirectTargetClean(scratch.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  std::u16string text = (data[0] & 1) ? fuzz::Wide(data + 1, size - 1) : fuzz::Narrow(data + 1, size - 1);
  std::vector<std::u16string> lines(1);
  for (char16_t c : text) {
    if (c == u'\n') {
      if (lines.size() == kMaxLines) break;
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }

  fuzz::MachineOptions options;
  options.AllocationBudget = 20000;
  fuzz::Machine machine(options);
  machine.Run([&] {
    fuzz::CoreSession session(machine);
    if (!session.Ready()) fuzz::Fail("the shell core did not come up");
    machine.BudgetStart();
    for (const std::u16string &line : lines) {
      LowerLevels(line);
      (void)CommandLineRun(line.c_str());
    }
  });
  return 0;
}
