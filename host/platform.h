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
  UINT32 SystemTableRevision = EFI_2_70_SYSTEM_TABLE_REVISION;
  // PlatformLang/PlatformLangCodes/Lang/LangCodes, as real firmware has them
  // (created only when the variables file does not hold them already).
  bool StandardVariables = true;
  // The time-of-day clock at clock tick 0 (GetTime adds the virtual clock).
  EFI_TIME StartTime = {2025, 1, 1, 0, 0, 0, 0, 0, EFI_UNSPECIFIED_TIMEZONE, 0, 0};
  // False: SetTime returns EFI_UNSUPPORTED, as U-Boot's does (the clock reads on).
  bool ClockSettable = true;
  // A WaitForEvent whose events cannot end by themselves (none is an armed
  // timer) fails the run once the virtual clock ran this long inside it.
  UINT64 WaitLimit = 36000000000ull;  // one hour in 100 ns units
};

void PlatformStart(const PlatformOptions &options = {});
// Frees everything the platform made. Returns the number of pool/page
// allocations the images leaked (tests assert 0 where it matters).
size_t PlatformStop();
bool PlatformRunning();

// Hooks run by PlatformStop before the core frees its state (console and
// storage drop their records here). Cleared by PlatformStop.
void AddStopHook(std::function<void()> hook);

EFI_SYSTEM_TABLE *SystemTable();
EFI_BOOT_SERVICES *BootServices();
EFI_RUNTIME_SERVICES *RuntimeServices();
// Recomputes the system table's header CRC (after a fixture changes a pointer).
// The standard CRC-32 (firmware table headers, GPT headers and entries).
UINT32 Crc32(const void *data, size_t size);
void SystemTableUpdateCrc();
bool SystemTableCrcValid();

// Console pointers of the system table (set by the console module).
void SetConsole(EFI_HANDLE inHandle, EFI_SIMPLE_TEXT_INPUT_PROTOCOL *in, EFI_HANDLE outHandle,
                EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out, EFI_HANDLE errHandle,
                EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *err);
void AddConfigurationTable(const EFI_GUID &guid, void *table);

// Handle database views for fixtures and other modules.
bool HandleIsValid(EFI_HANDLE handle);
std::vector<EFI_HANDLE> Handles();  // creation order

// Installs protocols on a handle (nullptr: a new handle); fails the run on error.
EFI_HANDLE InstallProtocols(EFI_HANDLE handle,
                            std::initializer_list<std::pair<const EFI_GUID *, void *>> protocols);

// Installs every firmware-wide piece (device paths, collation, HII,
// decompression; the list is in host/pieces.cpp), each on handles of its own.
void InstallStandardProtocols();

// --- Virtual clock (100 ns units). Stall and timed waits advance it; nothing sleeps.
UINT64 ClockNow();
// Moves the clock on, firing the timers that fall due on the way.
void ClockAdvance(UINT64 ticks);
// When the earliest armed timer falls due (false: none armed). A front end that
// blocks for real input can bound its wait with this.
bool NextTimerDue(UINT64 *when);

// Called by WaitForEvent each time it finds none of its events signalled,
// before it moves the virtual clock to the next timer. A hook returns true when
// it made progress (for example the console delivered a scripted key). When no
// hook makes progress and no timer is armed (or the events cannot end by
// themselves and PlatformOptions::WaitLimit has passed), the wait can never end
// and the run fails through Fatal.
using IdleHook = std::function<bool()>;
int AddIdleHook(IdleHook hook);
void RemoveIdleHook(int id);
// Called by CheckEvent when it finds an event that is no key wait unsignalled:
// a busy program still gets the keys typed meanwhile, as a firmware's periodic
// console poll gives them (CTRL-C during a long copy). The result is unused.
int AddBusyHook(IdleHook hook);
void RemoveBusyHook(int id);

// Ends the run with a clear message. The default prints to stderr and exits the
// process with status 3; tests may install a handler (it must not return; it may
// throw when no image code is on the stack, e.g. a test calling a service
// directly). An empty handler restores the default.
[[noreturn]] void Fatal(const std::string &why);
void SetFatalHandler(std::function<void(const std::string &)> handler);

// --- Memory: allocation-failure injection and leak accounting.
// The n-th pool or page allocation from now fails with OUT_OF_RESOURCES (n >= 1;
// 0 turns it off). With andLater, every allocation from the n-th on fails.
void FailAllocationAfter(unsigned n, bool andLater = false);
// Pool and page allocations made since PlatformStart (for sweeping n over a run).
unsigned AllocationCount();
// Pool buffers plus page ranges not yet freed.
size_t PoolAllocationsOutstanding();
// One line per outstanding allocation: sequence number, kind, memory type, size.
std::string LeakReport();
// Bytes of pool and of pages in use now, and the most in use at once since
// PlatformStart: of pool alone, and of pool plus pages.
struct MemoryUse {
  size_t PoolBytes = 0, PageBytes = 0, PoolPeakBytes = 0, PeakBytes = 0;
};
MemoryUse MemoryInUse();

// --- The memory map: the ranges the machine publishes. Each is host memory
// at its own address that the image may read and write (the firmware's table
// block from PlatformStart on, the machine's ranges once installed); nothing
// else is in the map, so a command that checks an address against it never
// touches memory the platform does not own. PlatformStop forgets them.
struct MemoryRange {
  UINT32 Type = EfiConventionalMemory;
  UINT64 Start = 0;  // page-aligned
  UINT64 Pages = 0;
  UINT64 Attribute = 0;
};
inline constexpr UINT64 kMemoryCacheable = EFI_MEMORY_UC | EFI_MEMORY_WC | EFI_MEMORY_WT | EFI_MEMORY_WB;
void PublishMemory(const MemoryRange &range);
// The published ranges by address.
std::vector<MemoryRange> PublishedMemory();
// The DescriptorSize GetMemoryMap reports, at least the record's size
// (PlatformStart sets the default, larger than the record, as real firmware has it).
void SetMemoryDescriptorSize(UINTN size);
inline constexpr UINTN kDefaultDescriptorSize = sizeof(EFI_MEMORY_DESCRIPTOR) + 8;

// --- Images.
// Loads a PE32+ x64 file from the host file system as an image (its loaded-image
// protocol's FilePath is a file-path node with the given device path text, or the
// file's name). Returns the image handle, or nullptr with the status in *status.
EFI_HANDLE LoadImageFile(const std::string &path, const std::u16string &loadOptions,
                         EFI_STATUS *status = nullptr, EFI_HANDLE deviceHandle = nullptr);
// Loads an image from memory (nullptr with *status on failure).
EFI_HANDLE LoadImageBuffer(const std::vector<UINT8> &file, const std::u16string &fileName,
                           const std::u16string &loadOptions, EFI_STATUS *status = nullptr,
                           EFI_HANDLE deviceHandle = nullptr);
// A resident image the machine made itself (a driver with its loaded-image
// protocol on the handle): UnloadImage calls the protocol's Unload.
void AddFirmwareImage(EFI_HANDLE handle);
// Starts an image; returns its exit status. Exit data, if any, goes to
// *exitData (when given) and is freed. After ResetSystem the run unwinds to the
// outermost StartImage, which returns the reset status (see LastReset).
[[nodiscard]] EFI_STATUS StartImage(EFI_HANDLE image, std::u16string *exitData = nullptr);

// --- Reset: ResetSystem records what it was asked and ends the run.
struct ResetRecord {
  bool Happened = false;
  EFI_RESET_TYPE Type = EfiResetCold;
  EFI_STATUS Status = EFI_SUCCESS;
  std::vector<UINT8> Data;
};
const ResetRecord &LastReset();
void ClearReset();
// A simulated reboot: volatile variables are lost, non-volatile ones kept.
void VariablesReboot();

}  // namespace host
