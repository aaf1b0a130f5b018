// The machine: start and stop, the system table with its CRC, configuration
// tables, tokens for handles and events, and the run-ending Fatal.

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/core/internal.h"

namespace host {
namespace core {
namespace {

// Reserved once per process at a fixed hint so that handle values repeat from
// run to run; readable so that a stray read through a handle does not fault.
constexpr size_t kTokenSpacing = 16;
// At 16 bytes each this reserves 16 MB of address space. Index 0 is not handed out, which leaves
// 1,048,575 tokens per run.
constexpr size_t kTokenCount = 1u << 20;
UINT8 *gTokenBlock = nullptr;
size_t gNextToken = 1;

// A deque, because push_back leaves existing elements where they are and the pointers from
// InternGuid must stay valid. It is not cleared on a restart either.
std::deque<EFI_GUID> gGuids;

}  // namespace

void *NewToken() {
  if (!gTokenBlock) {
    const size_t size = kTokenSpacing * kTokenCount;
    void *hint = reinterpret_cast<void *>(0x7a0000000000ull);
    void *block = mmap(hint, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE |
                       MAP_FIXED_NOREPLACE, -1, 0);
    // If the fixed address is taken, any address will do: the run still works, but handle values
    // may then differ between runs.
    if (block == MAP_FAILED)
      block = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (block == MAP_FAILED) Fatal("cannot reserve the handle block");
    gTokenBlock = static_cast<UINT8 *>(block);
  }
  if (gNextToken >= kTokenCount) Fatal("more than a million handles and events in one run");
  return gTokenBlock + kTokenSpacing * gNextToken++;
}

// Token values start over, so handles from an earlier machine can equal new ones. PlatformStart
// resets handles and events along with this.
void ResetTokens() { gNextToken = 1; }

// Equal GUIDs yield the same pointer, found by a linear search; a new one is copied, so the
// argument need not outlive the call.
const EFI_GUID *InternGuid(const EFI_GUID &guid) {
  for (const EFI_GUID &g : gGuids)
    if (g == guid) return &g;
  gGuids.push_back(guid);
  return &gGuids.back();
}

std::string GuidText(const EFI_GUID &g) {
  char text[40];
  snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", g.Data1, g.Data2,
           g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5],
           g.Data4[6], g.Data4[7]);
  return text;
}

UINT16 NodeLength(const EFI_DEVICE_PATH_PROTOCOL *node) {
  // The length is stored low byte first: bytes 0x2C and 0x01 give 0x012C, or 300.
  return static_cast<UINT16>(node->Length[0] | (node->Length[1] << 8));
}

bool IsEndNode(const EFI_DEVICE_PATH_PROTOCOL *node) {
  // Both fields must match. A node that ends just one instance of a multi-instance path has
  // another subtype, so DevicePathSize walks on past it.
  return node->Type == END_DEVICE_PATH_TYPE && node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE;
}

// Adds up node lengths through the end node: a 12-byte node followed by the 4-byte end node gives
// 16. A null path gives 0, the same result as a malformed one.
size_t DevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *path) {
  if (!path) return 0;
  size_t size = 0;
  const UINT8 *p = reinterpret_cast<const UINT8 *>(path);
  for (;;) {
    auto *node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(p + size);
    UINT16 length = NodeLength(node);
    // A length shorter than the node header is malformed, and a length of 0 would keep the loop on
    // the same node for ever.
    if (length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) return 0;
    size += length;
    if (IsEndNode(node)) return size;
    if (size > (1u << 20)) return 0;  // no sane path is this long
  }
}

namespace {

// The firmware's own tables live in a block of pages at a fixed address,
// reserved once per process: the memory map publishes it (the tables as
// runtime data, the rest as free memory), so the image may read them as it
// reads any firmware memory, and their addresses repeat from run to run.
struct FirmwareTables {
  EFI_SYSTEM_TABLE System;
  EFI_BOOT_SERVICES Boot;
  EFI_RUNTIME_SERVICES Runtime;
};
// Sixteen pages from here end exactly at 0x10000000, where the gap search in AllocatePages begins.
constexpr UINT64 kFirmwareBlockHint = 0x0FFF0000;
constexpr UINT64 kFirmwareBlockPages = 16;
constexpr UINT64 kFirmwareTablePages = EFI_SIZE_TO_PAGES(sizeof(FirmwareTables));
FirmwareTables *gFirmware = nullptr;

// Maps the block on first use and keeps it for the life of the process, so restarts reuse the same
// table addresses. If the fixed address is taken, the kernel chooses one.
FirmwareTables *FirmwareBlock() {
  if (!gFirmware) {
    const size_t size = EFI_PAGES_TO_SIZE(kFirmwareBlockPages);
    void *block = mmap(reinterpret_cast<void *>(kFirmwareBlockHint), size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (block == MAP_FAILED) block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) Fatal("cannot reserve the firmware's table block");
    gFirmware = static_cast<FirmwareTables *>(block);
  }
  return gFirmware;
}

// The three tables are reached through accessors because they live in the firmware block; this
// object holds the host-side state behind them.
struct Machine {
  bool Running = false;
  PlatformOptions Options;
  EFI_SYSTEM_TABLE &System() { return FirmwareBlock()->System; }
  EFI_BOOT_SERVICES &Boot() { return FirmwareBlock()->Boot; }
  EFI_RUNTIME_SERVICES &Runtime() { return FirmwareBlock()->Runtime; }
  // Backs the FirmwareVendor pointer in the system table, so it must not change while the machine
  // runs.
  std::u16string Vendor;
  std::vector<EFI_CONFIGURATION_TABLE> Tables;
  std::vector<std::function<void()>> StopHooks;
};
Machine gMachine;

std::function<void(const std::string &)> gFatalHandler;


// The checksum covers its own field, which has to be zero during the calculation. HeaderSize must
// already be set, as it decides how many bytes are covered.
void UpdateTableCrc(EFI_TABLE_HEADER &header) {
  header.CRC32 = 0;
  header.CRC32 = Crc32(&header, header.HeaderSize);
}

// Reads the revision from gMachine.Options, so the options must be stored first. The CRC comes
// last; a service pointer replaced afterwards needs it computed again.
void FillBootServices(EFI_BOOT_SERVICES &b) {
  b.Hdr.Signature = EFI_BOOT_SERVICES_SIGNATURE;
  b.Hdr.Revision = gMachine.Options.SystemTableRevision;
  b.Hdr.HeaderSize = sizeof(EFI_BOOT_SERVICES);
  b.RaiseTPL = bs::RaiseTPL;
  b.RestoreTPL = bs::RestoreTPL;
  b.AllocatePages = bs::AllocatePages;
  b.FreePages = bs::FreePages;
  b.GetMemoryMap = bs::GetMemoryMap;
  b.AllocatePool = bs::AllocatePool;
  b.FreePool = bs::FreePool;
  b.CreateEvent = bs::CreateEvent;
  b.SetTimer = bs::SetTimer;
  b.WaitForEvent = bs::WaitForEvent;
  b.SignalEvent = bs::SignalEvent;
  b.CloseEvent = bs::CloseEvent;
  b.CheckEvent = bs::CheckEvent;
  b.InstallProtocolInterface = bs::InstallProtocolInterface;
  b.ReinstallProtocolInterface = bs::ReinstallProtocolInterface;
  b.UninstallProtocolInterface = bs::UninstallProtocolInterface;
  b.HandleProtocol = bs::HandleProtocol;
  b.Reserved = nullptr;
  b.RegisterProtocolNotify = bs::RegisterProtocolNotify;
  b.LocateHandle = bs::LocateHandle;
  b.LocateDevicePath = bs::LocateDevicePath;
  b.InstallConfigurationTable = bs::InstallConfigurationTable;
  b.LoadImage = bs::LoadImage;
  b.StartImage = bs::StartImage;
  b.Exit = bs::Exit;
  b.UnloadImage = bs::UnloadImage;
  b.ExitBootServices = bs::ExitBootServices;
  b.GetNextMonotonicCount = bs::GetNextMonotonicCount;
  b.Stall = bs::Stall;
  b.SetWatchdogTimer = bs::SetWatchdogTimer;
  b.ConnectController = bs::ConnectController;
  b.DisconnectController = bs::DisconnectController;
  b.OpenProtocol = bs::OpenProtocol;
  b.CloseProtocol = bs::CloseProtocol;
  b.OpenProtocolInformation = bs::OpenProtocolInformation;
  b.ProtocolsPerHandle = bs::ProtocolsPerHandle;
  b.LocateHandleBuffer = bs::LocateHandleBuffer;
  b.LocateProtocol = bs::LocateProtocol;
  b.InstallMultipleProtocolInterfaces = bs::InstallMultipleProtocolInterfaces;
  b.UninstallMultipleProtocolInterfaces = bs::UninstallMultipleProtocolInterfaces;
  b.CalculateCrc32 = bs::CalculateCrc32;
  b.CopyMem = bs::CopyMem;
  b.SetMem = bs::SetMem;
  b.CreateEventEx = bs::CreateEventEx;
  UpdateTableCrc(b.Hdr);
}

void FillRuntimeServices(EFI_RUNTIME_SERVICES &r) {
  r.Hdr.Signature = EFI_RUNTIME_SERVICES_SIGNATURE;
  r.Hdr.Revision = gMachine.Options.SystemTableRevision;
  r.Hdr.HeaderSize = sizeof(EFI_RUNTIME_SERVICES);
  r.GetTime = rt::GetTime;
  r.SetTime = rt::SetTime;
  r.GetWakeupTime = rt::GetWakeupTime;
  r.SetWakeupTime = rt::SetWakeupTime;
  r.SetVirtualAddressMap = rt::SetVirtualAddressMap;
  r.ConvertPointer = rt::ConvertPointer;
  r.GetVariable = rt::GetVariable;
  r.GetNextVariableName = rt::GetNextVariableName;
  r.SetVariable = rt::SetVariable;
  r.GetNextHighMonotonicCount = rt::GetNextHighMonotonicCount;
  r.ResetSystem = rt::ResetSystem;
  r.UpdateCapsule = rt::UpdateCapsule;
  r.QueryCapsuleCapabilities = rt::QueryCapsuleCapabilities;
  r.QueryVariableInfo = rt::QueryVariableInfo;
  UpdateTableCrc(r.Hdr);
}

// The vector may move when it grows, so the pointer is refreshed along with the count after each
// change. Both lie in the system table, hence the new CRC.
void PublishTables() {
  gMachine.System().NumberOfTableEntries = gMachine.Tables.size();
  gMachine.System().ConfigurationTable = gMachine.Tables.empty() ? nullptr : gMachine.Tables.data();
  SystemTableUpdateCrc();
}

}  // namespace

namespace bs {

// One entry per GUID: a non-null Table adds or replaces it in place, and null removes it. Removing
// a GUID that is not present returns EFI_NOT_FOUND.
EFI_STATUS EFIAPI InstallConfigurationTable(const EFI_GUID *Guid, VOID *Table) {
  if (!Guid) return EFI_INVALID_PARAMETER;
  auto &tables = gMachine.Tables;
  for (size_t i = 0; i < tables.size(); ++i) {
    if (tables[i].VendorGuid != *Guid) continue;
    if (Table)
      tables[i].VendorTable = Table;
    else
      tables.erase(tables.begin() + i);
    PublishTables();
    return EFI_SUCCESS;
  }
  if (!Table) return EFI_NOT_FOUND;
  tables.push_back({*Guid, Table});
  PublishTables();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CalculateCrc32(const VOID *Data, UINTN DataSize, UINT32 *Crc32Out) {
  if (!Data || !Crc32Out || DataSize == 0) return EFI_INVALID_PARAMETER;
  *Crc32Out = Crc32(Data, DataSize);
  return EFI_SUCCESS;
}

VOID EFIAPI CopyMem(VOID *Destination, const VOID *Source, UINTN Length) {
  // memmove, so overlapping source and destination are copied correctly. A null pointer or zero
  // length makes the call do nothing.
  if (Length && Destination && Source) memmove(Destination, Source, Length);
}

VOID EFIAPI SetMem(VOID *Buffer, UINTN Size, UINT8 Value) {
  if (Size && Buffer) memset(Buffer, Value, Size);
}

EFI_STATUS EFIAPI ExitBootServices(EFI_HANDLE ImageHandle, UINTN MapKey) {
  // The shell never leaves boot services; a host run cannot go on without them.
  if (!IsImageHandle(ImageHandle)) return EFI_INVALID_PARAMETER;
  // Fatal does not return, so no status is needed after it. Only a bad image handle gets an
  // ordinary error back.
  Fatal("ExitBootServices called: the host platform cannot run without boot services");
}

}  // namespace bs
}  // namespace core

using namespace core;

void SetFatalHandler(std::function<void(const std::string &)> handler) {
  gFatalHandler = std::move(handler);
}

[[noreturn]] void Fatal(const std::string &why) {
  if (gFatalHandler) {
    // Called through a copy, so a handler that installs another one does not destroy the function
    // object it is running in.
    auto handler = gFatalHandler;
    handler(why);
    // A handler is expected to leave by other means, such as an exception or a jump. If it
    // returns, the process still ends below, because callers rely on Fatal not coming back.
    fprintf(stderr, "host platform: the fatal handler returned\n");
  }
  // _exit does not flush stdio buffers, so pending output would be lost without this. It also
  // skips destructors and atexit handlers, which could trip over the broken state.
  fflush(stdout);
  fprintf(stderr, "host platform: fatal: %s\n", why.c_str());
  fflush(stderr);
  _exit(3);
}

// Starting while a machine runs stops the old one first, and its leak count is discarded.
void PlatformStart(const PlatformOptions &options) {
  if (gMachine.Running) PlatformStop();
  gMachine.Running = true;
  gMachine.Options = options;
  gMachine.Vendor = options.FirmwareVendor;
  gMachine.Tables.clear();
  // Up to 16 configuration tables can be added without moving the array that the system table
  // points to.
  gMachine.Tables.reserve(16);
  ResetTokens();
  ResetHandles();
  ResetMemory();
  ResetEvents();
  ResetImages();
  MutableLastReset() = ResetRecord{};
  // The block outlives each machine, so contents left by the previous one are cleared here.
  memset(FirmwareBlock(), 0, EFI_PAGES_TO_SIZE(kFirmwareBlockPages));
  const UINT64 block = reinterpret_cast<uintptr_t>(FirmwareBlock());
  // Must follow ResetMemory, which empties the published list. If the tables need one page, the 16
  // pages are published as one of runtime data and 15 of free memory.
  PublishMemory({EfiRuntimeServicesData, block, kFirmwareTablePages, kMemoryCacheable | EFI_MEMORY_RUNTIME});
  PublishMemory({EfiConventionalMemory, block + EFI_PAGES_TO_SIZE(kFirmwareTablePages),
                 kFirmwareBlockPages - kFirmwareTablePages, kMemoryCacheable});

  EFI_SYSTEM_TABLE &st = gMachine.System();
  st = EFI_SYSTEM_TABLE{};
  st.Hdr.Signature = EFI_SYSTEM_TABLE_SIGNATURE;
  st.Hdr.Revision = options.SystemTableRevision;
  st.Hdr.HeaderSize = sizeof(EFI_SYSTEM_TABLE);
  st.FirmwareVendor = gMachine.Vendor.data();
  st.FirmwareRevision = options.FirmwareVendorRevision;
  gMachine.Boot() = EFI_BOOT_SERVICES{};
  gMachine.Runtime() = EFI_RUNTIME_SERVICES{};
  FillBootServices(gMachine.Boot());
  FillRuntimeServices(gMachine.Runtime());
  st.BootServices = &gMachine.Boot();
  st.RuntimeServices = &gMachine.Runtime();
  RuntimeStart(options);
  VariablesStart(options);
  // Comes last because it computes the system table's CRC over all the fields set above. Later
  // writes to the table need SystemTableUpdateCrc.
  PublishTables();
}

// Returns the number of pool and page allocations still held, or 0 if no machine was running.
size_t PlatformStop() {
  if (!gMachine.Running) return 0;
  // Moved out first, so a hook that calls AddStopHook does not disturb the loop; what it adds
  // waits for the next stop.
  auto hooks = std::move(gMachine.StopHooks);
  gMachine.StopHooks.clear();
  // The last hook added runs first, so a module is taken down before those it was built on. The
  // machine still counts as running, and its tables are usable.
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) (*it)();
  ResetImages();
  ResetEvents();
  ResetHandles();
  // Counted after images, events and handles are gone, so what their teardown frees is not
  // reported as a leak, and before ResetMemory empties the records.
  size_t leaks = MemoryOutstanding();
  ResetMemory();
  VariablesStop();
  RuntimeStop();
  gMachine.Tables.clear();
  gMachine.System() = EFI_SYSTEM_TABLE{};
  gMachine.Running = false;
  return leaks;
}

bool PlatformRunning() { return gMachine.Running; }

void AddStopHook(std::function<void()> hook) { gMachine.StopHooks.push_back(std::move(hook)); }

// The tables stay mapped after a stop, so these three return null to show that no machine is
// running.
EFI_SYSTEM_TABLE *SystemTable() { return gMachine.Running ? &gMachine.System() : nullptr; }
EFI_BOOT_SERVICES *BootServices() { return gMachine.Running ? &gMachine.Boot() : nullptr; }
EFI_RUNTIME_SERVICES *RuntimeServices() { return gMachine.Running ? &gMachine.Runtime() : nullptr; }

void SystemTableUpdateCrc() { UpdateTableCrc(gMachine.System().Hdr); }

bool SystemTableCrcValid() {
  // Works on a copy, because the CRC field has to be zeroed for the calculation and the live table
  // must stay untouched.
  EFI_SYSTEM_TABLE copy = gMachine.System();
  UINT32 stored = copy.Hdr.CRC32;
  copy.Hdr.CRC32 = 0;
  return Crc32(&copy, copy.Hdr.HeaderSize) == stored;
}

// All six console fields are covered by the table's CRC, so it is recomputed once after they are
// set.
void SetConsole(EFI_HANDLE inHandle, EFI_SIMPLE_TEXT_INPUT_PROTOCOL *in, EFI_HANDLE outHandle,
                EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out, EFI_HANDLE errHandle,
                EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *err) {
  EFI_SYSTEM_TABLE &st = gMachine.System();
  st.ConsoleInHandle = inHandle;
  st.ConIn = in;
  st.ConsoleOutHandle = outHandle;
  st.ConOut = out;
  st.StandardErrorHandle = errHandle;
  st.StdErr = err;
  SystemTableUpdateCrc();
}

// Passing a null table removes the entry, and is fatal if the GUID was not there.
void AddConfigurationTable(const EFI_GUID &guid, void *table) {
  EFI_STATUS status = bs::InstallConfigurationTable(&guid, table);
  if (EFI_ERROR(status)) Fatal("cannot add configuration table " + GuidText(guid));
}

EFI_HANDLE InstallProtocols(EFI_HANDLE handle,
                            std::initializer_list<std::pair<const EFI_GUID *, void *>> protocols) {
  // The handle is passed by address, so a null one is replaced by the handle the first install
  // creates, and the remaining protocols join it.
  for (const auto &[guid, interface] : protocols) {
    EFI_STATUS status =
        bs::InstallProtocolInterface(&handle, guid, EFI_NATIVE_INTERFACE, interface);
    // The top bit only marks an error; masking it off prints the small code, for example 9 for
    // EFI_OUT_OF_RESOURCES.
    if (EFI_ERROR(status))
      Fatal("cannot install protocol " + GuidText(*guid) + " (status " +
            std::to_string(status & ~EFI_MAX_BIT) + ")");
  }
  return handle;
}

UINT32 Crc32(const void *data, size_t size) {
  static UINT32 table[256];
  static bool ready = false;
  if (!ready) {
    for (UINT32 i = 0; i < 256; ++i) {
      UINT32 c = i;
      // Handles one bit per step, lowest first. Entry 128 is shifted down to 1 in seven steps, and
      // the eighth turns it into 0xEDB88320.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    ready = true;
  }
  // Starting from all ones and inverting at the end is the usual CRC-32 convention: the nine
  // characters 123456789 give 0xCBF43926, and empty input gives 0.
  UINT32 crc = ~0u;
  const UINT8 *p = static_cast<const UINT8 *>(data);
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ p[i]) & 0xff] ^ (crc >> 8);
  return ~crc;
}

}  // namespace host
