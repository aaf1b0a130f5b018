// The script loader and runner: a script file run by the whole shell (its
// entry point called in-process, as the firmware starts it) with three
// arguments. Memory is bounded, which also bounds loops: once it runs out,
// every flow-control command fails and the script runs to its end.
//
// Input: any bytes are the script file as it stands; an input that starts
// with 0xA5 is a generated script instead, each further byte choosing one
// line from a table of flow-control and command lines (nested blocks, jumps,
// loops, recursion into the script itself).

#include <cstdint>
#include <string>

#include "core/entry.h"
#include "fuzz/common/machine.h"
#include "host/platform.h"

namespace {

constexpr uint8_t kGenerated = 0xA5;

const char *const kLines[] = {
    "if %a% == 1 then",          "if not %a% == 2 then",      "if /i %a% == A then",     "if %a% gt 0x1 then",
    "if exist o.txt then",       "if %1 == one then",         "else",                    "endif",
    "for %i in a b c",           "for %j run (1 3)",          "for %k run (5 1 -2)",     "for %i in *.txt",
    "endfor",                    "goto L1",                   ":L1",                     "goto L2",
    ":L2",                       "set a 1",                   "set -v a %i",             "set a %j%i",
    "set a",                     "echo %i %j %a% %1 %2",      "echo ^%a^% ^| ^# # cut",  "@echo -off",
    "echo -on",                  "shift",                     "exit /b 3",               "exit /b %a%",
    "stall 10",                  "echo x > o.txt",            "echo y >> o.txt",         "type o.txt | echo",
    "type o.txt >v got",         "echo %got%",                "fs0:\\small.nsh %i",      "fs0:\\f.nsh %a%",
    "alias e echo",              "e %lasterror% %Lasterror%", "cd sub",                  "cd ..",
    "fs0:",                      "ls",                        "mkdir d%i",               "rm -q d%i",
    "cp o.txt p%j.txt",          "pause",                     "help if",                 "echo \"quoted %i\"",
    "%a%",                       "",                          "if %a% == 1 and %i% == a then",
    "if %a% == 1 or exist %i then",
};

std::string Generate(const uint8_t *data, size_t size) {
  std::string script;
  for (size_t i = 0; i < size; ++i) {
    script += kLines[data[i] % (sizeof(kLines) / sizeof(kLines[0]))];
    script += "\r\n";
  }
  return script;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 16384) return 0;
  const bool generated = size > 0 && data[0] == kGenerated;
  fuzz::MachineOptions options;
  options.AllocationBudget = 40000;
  fuzz::Machine machine(options);
  machine.WriteFile("f.nsh", generated ? Generate(data + 1, size - 1)
                                       : std::string(reinterpret_cast<const char *>(data), size));
  machine.SetLoadOptions(u"Shell.efi -nomap -noversion -noconsolein fs0:\\f.nsh one \"two words\" 3");
  machine.Run([&] {
    machine.BudgetStart();
    (void)ImageEntry(machine.Image(), host::SystemTable());
  });
  return 0;
}
