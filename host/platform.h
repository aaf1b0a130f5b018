#pragma once
// The simulated firmware's core: one machine at a time, created with
// PlatformStart and torn down with PlatformStop. Everything the image sees goes
// through the system table; the functions here are for fixtures, tests and
// shell-host.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "uefi/uefi.h"

namespace host {

struct PlatformOptions {
  std::string VariablesFile;        // empty: variables live in memory only
  UINT32 FirmwareRevision = 0x0002001F;
  std::u16string FirmwareVendor = u"Host Platform";
  UINT32 FirmwareVendorRevision = 0x00010000;
};

void PlatformStart(const PlatformOptions &options = {});
// Frees everything the platform made. Returns the number of pool/page
// allocations the images leaked (tests assert 0 where it matters).
size_t PlatformStop();
bool PlatformRunning();

EFI_SYSTEM_TABLE *SystemTable();
EFI_BOOT_SERVICES *BootServices();
EFI_RUNTIME_SERVICES *RuntimeServices();
// Recomputes the system table's header CRC (after a fixture changes a pointer).
void SystemTableUpdateCrc();
bool SystemTableCrcValid();

// Console pointers of the system table (set by the console module).
void SetConsole(EFI_HANDLE inHandle, EFI_SIMPLE_TEXT_INPUT_PROTOCOL *in, EFI_HANDLE outHandle,
                EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out, EFI_HANDLE errHandle,
                EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *err);
void AddConfigurationTable(const EFI_GUID &guid, void *table);

// Installs protocols on a handle (nullptr: a new handle); fails the run on error.
EFI_HANDLE InstallProtocols(EFI_HANDLE handle,
                            std::initializer_list<std::pair<const EFI_GUID *, void *>> protocols);

// --- Virtual clock (100 ns units). Stall and timed waits advance it; nothing sleeps.
UINT64 ClockNow();
void ClockAdvance(UINT64 ticks);

// Called when a wait finds nothing left to do (no event signalled, no timer
// pending). A hook returns true when it made progress (for example the console
// delivered a scripted key). When no hook makes progress, the wait can never end
// and the run fails through Fatal.
using IdleHook = std::function<bool()>;
int AddIdleHook(IdleHook hook);
void RemoveIdleHook(int id);

// Ends the run with a clear message. The default prints to stderr and exits the
// process with status 3; tests may install a handler (it must not return).
[[noreturn]] void Fatal(const std::string &why);
void SetFatalHandler(std::function<void(const std::string &)> handler);

// --- Memory: allocation-failure injection and leak accounting.
// The n-th pool or page allocation from now fails with OUT_OF_RESOURCES (n >= 1; 0 turns it off).
void FailAllocationAfter(unsigned n);
size_t PoolAllocationsOutstanding();

// --- Images.
// Loads a PE32+ x64 file from the host file system as an image (its loaded-image
// protocol's FilePath is a file-path node with the given device path text, or the
// file's name). Returns the image handle, or nullptr with the status in *status.
EFI_HANDLE LoadImageFile(const std::string &path, const std::u16string &loadOptions,
                         EFI_STATUS *status = nullptr, EFI_HANDLE deviceHandle = nullptr);
// Starts an image; returns its exit status (and exit data, if any, is freed).
EFI_STATUS StartImage(EFI_HANDLE image);

// --- Reset: ResetSystem records what it was asked and ends the run.
struct ResetRecord {
  bool Happened = false;
  EFI_RESET_TYPE Type = EfiResetCold;
  EFI_STATUS Status = EFI_SUCCESS;
  std::vector<UINT8> Data;
};
const ResetRecord &LastReset();
// A simulated reboot: volatile variables are lost, non-volatile ones kept.
void VariablesReboot();

}  // namespace host
