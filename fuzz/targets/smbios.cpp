// Any bytes as the SMBIOS structure table behind a 3.x entry point, shown by
// smbiosview: the walk, the copies by handle, the string lookups and every
// decoder must stay inside the table (a heap buffer of exactly its size) and
// inside each structure, and a type-15 log is read only where the memory map
// says there is memory.
//
// Input: a mode byte (bits 0-1 pick the command line), then the table.

#include <cstdint>
#include <cstring>
#include <memory>

#include "core/command_line.h"
#include "fuzz/common/machine.h"
#include "host/platform.h"
#include "uefi/smbios.h"

namespace {

constexpr size_t kMaxTable = 8 * 1024;

constexpr const CHAR16 *kLines[] = {u"smbiosview", u"smbiosview -a", u"smbiosview -s", u"smbiosview -t 15"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > kMaxTable + 1) return 0;
  const size_t tableSize = size - 1;
  std::unique_ptr<UINT8[]> table(new UINT8[tableSize == 0 ? 1 : tableSize]);
  if (tableSize != 0) std::memcpy(table.get(), data + 1, tableSize);

  SMBIOS_TABLE_3_0_ENTRY_POINT entry = {};
  std::memcpy(entry.AnchorString, "_SM3_", 5);
  entry.EntryPointLength = sizeof entry;
  entry.MajorVersion = 3;
  entry.MinorVersion = static_cast<UINT8>(data[0] >> 4);
  entry.TableMaximumSize = static_cast<UINT32>(tableSize);
  entry.TableAddress = reinterpret_cast<uintptr_t>(table.get());

  fuzz::MachineOptions options;
  options.Volume = false;
  options.StandardFiles = false;
  options.AllocationBudget = 20000;
  fuzz::Machine machine(options);
  machine.Run([&] {
    fuzz::CoreSession session(machine);
    if (!session.Ready()) fuzz::Fail("the shell core did not come up");
    host::AddConfigurationTable(SMBIOS3_TABLE_GUID, &entry);
    machine.BudgetStart();
    (void)CommandLineRun(kLines[data[0] & 3]);
  });
  return 0;
}
