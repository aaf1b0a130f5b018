// The script loader and runner: any bytes as a script file, run by the whole
// shell (its entry point called in-process, as the firmware starts it) with
// three arguments. Memory is bounded, which also bounds loops: once it runs
// out, every flow-control command fails and the script runs to its end.

#include <cstdint>
#include <string>

#include "core/entry.h"
#include "fuzz/common/machine.h"
#include "host/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 16384) return 0;
  fuzz::MachineOptions options;
  options.AllocationBudget = 40000;
  fuzz::Machine machine(options);
  machine.WriteFile("f.nsh", std::string(reinterpret_cast<const char *>(data), size));
  machine.SetLoadOptions(u"Shell.efi -nomap -noversion -noconsolein fs0:\\f.nsh one \"two words\" 3");
  machine.Run([&] {
    machine.BudgetStart();
    (void)ImageEntry(machine.Image(), host::SystemTable());
  });
  return 0;
}
