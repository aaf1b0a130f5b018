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
#include <cstdio>
#include <cstdlib>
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

// With the console shown: whether some command left a non-zero Lasterror,
// as the allocation-failure sweep asks.
EFI_SET_VARIABLE gSetVariable = nullptr;
bool gErrorReported = false;

EFI_STATUS EFIAPI WatchingSetVariable(const CHAR16 *name, const EFI_GUID *guid, UINT32 attributes, UINTN size,
                                      const VOID *data) {
  static const char16_t kName[] = u"Lasterror";
  if (name != nullptr && data != nullptr && std::char_traits<char16_t>::compare(name, kName, 10) == 0) {
    const auto *text = static_cast<const char16_t *>(data);
    for (size_t i = 0; i < size / 2 && text[i] != 0; ++i)
      if (text[i] != u'0' && text[i] != u'x') gErrorReported = true;
  }
  return gSetVariable(name, guid, attributes, size, data);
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
  const bool show = getenv("SHELL_FUZZ_SHOW") != nullptr;
  gErrorReported = false;
  if (show) {
    gSetVariable = host::RuntimeServices()->SetVariable;
    host::RuntimeServices()->SetVariable = WatchingSetVariable;
  }
  machine.Run([&] {
    machine.BudgetStart();
    EFI_STATUS status = ImageEntry(machine.Image(), host::SystemTable());
    // With the console shown, how the run ended too (a failure must not end as a success).
    if (show)
      fprintf(stderr, "[status: 0x%llx, Lasterror set: %d]\n", static_cast<unsigned long long>(status), gErrorReported);
  });
  return 0;
}
