// The help-file reader on any ".man" data, read through the shell's file
// layer for a command that has no built-in page, and on any built-in page text.
//
// Input: a flag byte (bits 0-2 the sections asked for, bits 3-4 the command
// name, bit 5 the data is also read as a built-in page, bit 6 through the
// help command), then the file's bytes.

#include <cstdint>
#include <string>

#include "core/command_line.h"
#include "core/help_reader.h"
#include "fuzz/common/machine.h"
#include "utility/pool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > 16384) return 0;
  static const CHAR16 *const sections[] = {nullptr,         u"NAME",    u"SYNOPSIS", u"DESCRIPTION,OPTIONS",
                                           u"NAME,EXAMPLES", u"",        u"name",     u"EXAMPLES,,NAME"};
  static const CHAR16 *const names[] = {u"f", u"F", u"other", u"f.man"};
  const uint8_t flags = data[0];
  const CHAR16 *section = sections[flags & 7];
  const CHAR16 *name = names[(flags >> 3) & 3];
  const std::string bytes(reinterpret_cast<const char *>(data + 1), size - 1);

  fuzz::MachineOptions options;
  options.AllocationBudget = 20000;
  fuzz::Machine machine(options);
  machine.WriteFile("f.man", bytes);
  machine.Run([&] {
    fuzz::CoreSession session(machine);
    if (!session.Ready()) fuzz::Fail("the shell core did not come up");
    machine.BudgetStart();
    CHAR16 *brief = nullptr, *text = nullptr;
    EFI_STATUS status = HelpTextGet(u"f", name, section, &brief, &text);
    if (EFI_ERROR(status) && brief != nullptr) fuzz::Fail("a failed lookup left a brief");
    if (brief != nullptr) PoolRelease(brief);
    if (text != nullptr) PoolRelease(text);

    if (flags & 32) {
      std::u16string page = fuzz::Wide(data + 1, size - 1);
      const CHAR16 *cursor = page.c_str();
      CHAR16 *title = nullptr, *body = nullptr;
      UINTN titleSize = 0, bodySize = 0;
      if (!EFI_ERROR(BuiltInHelpTitle(&cursor, name, &title, &titleSize))) {
        if (cursor < page.c_str() || cursor > page.c_str() + page.size()) fuzz::Fail("the title cursor left the page");
        (void)BuiltInHelpSections(cursor, section, &body, &bodySize);
      }
      if (title != nullptr) PoolRelease(title);
      if (body != nullptr) PoolRelease(body);
    }
    if (flags & 64) {
      std::u16string line = u"help f";
      if (section != nullptr) line += u" -section " + std::u16string(section);
      (void)CommandLineRun(line.c_str());
    }
  });
  return 0;
}
