// The per-input machine for the fuzz targets.

#include "fuzz/common/machine.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include <sanitizer/common_interface_defs.h>

#include "core/entry.h"
#include "core/parameters.h"
#include "core/protocol.h"
#include "core/current_dir.h"
#include "core/shell_state.h"
#include "core/variables.h"
#include "host/console/console.h"
#include "host/platform.h"
#include "host/storage/storage.h"
#include "strings/core_strings.h"
#include "support/binding.h"
#include "support/map.h"
#include "support/registry.h"
#include "uefi/loaded_image.h"
#include "utility/hii.h"
#include "utility/library.h"
#include "utility/list.h"
#include "utility/pool.h"

namespace fuzz {
namespace {

// Keys for commands that wait (pause, page breaks, prompts): enough for any
// sane input, few enough that a command that reads keys for ever runs out.
std::string KeyScript() {
  // Comes to 64 rounds of the same four keys, so a command that keeps waiting drains the script
  // and reaches the host's fatal report, which Run turns into an early end.
  std::string keys;
  for (int i = 0; i < 64; ++i) keys += "y\nq{Esc}";
  return keys;
}

// Set only when Options.Console asks for a console. It is global so that ~Machine can still read
// its transcript and then drop it after the platform has stopped.
std::unique_ptr<host::Console> gConsole;
// TRUE only while Run executes its body. FatalHandler may throw only then, because nothing else
// here catches InputEnded.
bool gInRun = false;

// Thrown through the image's frames (built with unwind tables) back to Run, so
// the host's own frames on the way free what they hold.
struct InputEnded {};

// Tells the end of the key script from a real host failure by the wording of the message, so both
// phrases must match what the host prints. A reworded message would be reported through Fail
// instead.
bool NoInputLeft(const std::string &why) {
  return why.find("no keys left") != std::string::npos || why.find("no input is left") != std::string::npos;
}

// Does not return: it either throws to Run or aborts in Fail.
void FatalHandler(const std::string &why) {
  if (gInRun && NoInputLeft(why)) throw InputEnded{};
  Fail("host platform: " + why);
}

std::filesystem::path Scratch() {
  // Memory-backed when there is such a folder: every input makes a fresh volume.
  std::error_code error;
  // The overload with an error code keeps a missing /dev/shm from throwing; the system's temporary
  // folder is used then, and also when /dev/shm is not writable.
  std::filesystem::path root = std::filesystem::is_directory("/dev/shm", error) && access("/dev/shm", W_OK) == 0
                                   ? std::filesystem::path("/dev/shm")
                                   : std::filesystem::temp_directory_path();
  // The process id keeps fuzz processes running side by side out of each other's folder. Being
  // static, the path is fixed by the first call.
  static const std::filesystem::path base = root / ("shell-fuzz-" + std::to_string(getpid()));
  // Registered once, after base is constructed, so the handler runs before base is destroyed.
  // abort() skips it, so the folder stays behind when Fail ends the process.
  static const bool cleanup = atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(base, ignored);
  }) == 0;
  (void)cleanup;
  return base;
}

void Write(const std::filesystem::path &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void StandardFilesWrite(const std::filesystem::path &root) {
  Write(root / "readme.txt", "hello\r\nworld\r\n");
  Write(root / "empty.txt", "");
  // UTF-16 little-endian: the byte order mark FF FE, then each ASCII character followed by a zero
  // byte, so "w" is stored as 77 00.
  std::string wide = "\xFF\xFE";
  for (char c : std::string("wide text\r\n")) wide += std::string{c, '\0'};
  Write(root / "ucs.txt", wide);
  Write(root / "small.nsh", "echo small %1\r\n");
  // Must come before inner.txt is written, because an ofstream does not create folders.
  std::filesystem::create_directories(root / "sub" / "deeper");
  Write(root / "sub" / "inner.txt", "inner\n");
}

std::vector<UINT8> FilePathNode(const std::u16string &path) {
  std::vector<UINT8> bytes;
  // The length covers the 4-byte header and the text with its closing zero. For the 19 characters
  // of \EFI\BOOT\Shell.efi it is 4 + 20 * 2 = 44, stored as 2C 00. The end node added last is not
  // counted in it.
  UINT16 length = static_cast<UINT16>(4 + (path.size() + 1) * 2);
  bytes = {MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, static_cast<UINT8>(length & 0xff), static_cast<UINT8>(length >> 8)};
  for (char16_t c : path) {
    bytes.push_back(static_cast<UINT8>(c & 0xff));
    bytes.push_back(static_cast<UINT8>(c >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  bytes.insert(bytes.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
  return bytes;
}

// SHELL_FUZZ_TRAP=N: the stack of the pool allocation that makes the
// allocation count N (to find where a leaked "pool #N" came from);
// SHELL_FUZZ_TRAP=fail: the stack of the first allocation that fails.
EFI_ALLOCATE_POOL gAllocatePool = nullptr;
unsigned gTrap = 0;
bool gTrapFailure = false;

EFI_STATUS EFIAPI TrappingAllocatePool(EFI_MEMORY_TYPE type, UINTN size, VOID **buffer) {
  // The real call goes first, so the count compared below already includes this allocation.
  EFI_STATUS status = gAllocatePool(type, size, buffer);
  if (gTrapFailure && EFI_ERROR(status)) {
    // Cleared at once so that only the first failure prints a stack, even when a failing budget
    // refuses many more.
    gTrapFailure = false;
    fprintf(stderr, "fuzz: the first failing allocation (%zu bytes) was made here:\n", static_cast<size_t>(size));
    __sanitizer_print_stack_trace();
  }
  if (gTrap != 0 && host::AllocationCount() == gTrap) {
    fprintf(stderr, "fuzz: allocation %u (%zu bytes, status 0x%llx) made here:\n", gTrap, static_cast<size_t>(size),
            static_cast<unsigned long long>(status));
    __sanitizer_print_stack_trace();
  }
  return status;
}

// Owns the path and the options that Loaded points into. The vector and the string must not change
// without setting those pointers again.
struct ImageRecord {
  EFI_LOADED_IMAGE_PROTOCOL Loaded{};
  std::vector<UINT8> FilePath;
  std::u16string LoadOptions;
};
ImageRecord gImage;

}  // namespace

[[noreturn]] void Fail(const std::string &why) {
  fprintf(stderr, "fuzz: %s\n", why.c_str());
  fflush(stderr);
  abort();
}

std::u16string Narrow(const uint8_t *data, size_t size) {
  std::u16string text;
  for (size_t i = 0; i < size && data[i] != 0; ++i) text += static_cast<char16_t>(data[i]);
  return text;
}

// Reads little-endian pairs up to the first zero character and ignores an odd last byte: 41 00 42
// gives "A".
std::u16string Wide(const uint8_t *data, size_t size) {
  std::u16string text;
  for (size_t i = 0; i + 1 < size; i += 2) {
    char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (c == 0) break;
    text += c;
  }
  return text;
}

// Entries still linked are forgotten here, not released, so whoever filled the lists empties them
// first, as ~CoreSession does. The heads need ListInit again because the assignment has just
// overwritten their links.
void ShellStateReset() {
  ShellCoreState = {};
  ShellCoreState.InsertMode = TRUE;
  ListInit(&ShellCoreState.FreeList);
  ListInit(&ShellCoreState.History);
  ListInit(&ShellCoreState.Pipes);
  ListInit(&ShellCoreState.Displaced);
}

void LibraryGlobalsBind(EFI_HANDLE image) {
  EFI_SYSTEM_TABLE *table = host::SystemTable();
  BootServicesTableInit(image, table);
  RuntimeServicesTableInit(image, table);
  HiiProtocolsInit(image, table);
  EmptyLibraryInit(image, table);
}

Machine::Machine(const MachineOptions &options) : Options(options) {
  // Set before the platform starts, so a failure during setup already ends in Fail; gInRun is
  // still false at that point.
  host::SetFatalHandler(FatalHandler);
  host::PlatformOptions platform;
  platform.StandardVariables = false;
  host::PlatformStart(platform);
  host::InstallStandardProtocols();
  if (Options.Console) {
    host::ConsoleOptions console;
    console.KeyScript = KeyScript();
    console.IdlePollLimit = 2000;
    gConsole = host::Console::Install(console);
  }
  if (Options.Volume) {
    VolumeFolder = Scratch() / "vol";
    std::error_code ignored;
    // The folder name is the same for every input of this process, so what the previous one left
    // is removed first.
    std::filesystem::remove_all(VolumeFolder, ignored);
    std::filesystem::create_directories(VolumeFolder);
    if (Options.StandardFiles) StandardFilesWrite(VolumeFolder);
    Volume = host::AddVolume(VolumeFolder.string());
  }
  if (const char *trap = getenv("SHELL_FUZZ_TRAP")) {
    gTrapFailure = strcmp(trap, "fail") == 0;
    // Base 0 accepts decimal and hexadecimal, so 16 and 0x10 name the same allocation. Zero turns
    // the count trap off, which leaves only the failure trap in "fail" mode.
    gTrap = gTrapFailure ? 0 : static_cast<unsigned>(strtoul(trap, nullptr, 0));
    gAllocatePool = host::BootServices()->AllocatePool;
    host::BootServices()->AllocatePool = TrappingAllocatePool;
  }
  gImage = ImageRecord{};
  gImage.FilePath = FilePathNode(u"\\EFI\\BOOT\\Shell.efi");
  gImage.Loaded.Revision = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
  gImage.Loaded.SystemTable = host::SystemTable();
  gImage.Loaded.DeviceHandle = Volume;
  gImage.Loaded.FilePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(gImage.FilePath.data());
  gImage.Loaded.ImageCodeType = EfiLoaderCode;
  gImage.Loaded.ImageDataType = EfiLoaderData;
  ImageHandle = host::InstallProtocols(nullptr, {{&EFI_LOADED_IMAGE_PROTOCOL_GUID, &gImage.Loaded}});
  LibraryGlobalsBind(ImageHandle);
  ShellStateReset();
}

Machine::~Machine() {
  host::FailAllocationAfter(0);
  // SHELL_FUZZ_SHOW=1: the console's transcript on standard error (to see what an input does).
  if (gConsole && getenv("SHELL_FUZZ_SHOW") != nullptr) {
    std::string text;
    for (char16_t c : gConsole->Transcript()) text += c < 0x80 ? static_cast<char>(c) : '?';
    fprintf(stderr, "%s\n[allocations: %u]\n", text.c_str(), host::AllocationCount());
  }
  // Both are read before PlatformStop, while the platform they describe is still running. A
  // CoreSession has to be gone by now, or what it still holds would count as left behind.
  const size_t outstanding = host::PoolAllocationsOutstanding();
  const std::string leaks = host::LeakReport();
  ShellStateReset();
  host::PlatformStop();
  gConsole.reset();
  // An input that ended early was unwound by an exception through image code that had no chance to
  // release its pool, so leftovers prove nothing then.
  if (outstanding != 0 && !EndedEarly) Fail(std::to_string(outstanding) + " allocation(s) left behind:\n" + leaks);
}

void Machine::SetLoadOptions(const std::u16string &options) {
  gImage.LoadOptions = options;
  gImage.Loaded.LoadOptions = gImage.LoadOptions.data();
  // The size is in bytes and includes the closing zero: "ls" gives (2 + 1) * 2 = 6.
  gImage.Loaded.LoadOptionsSize = static_cast<UINT32>((gImage.LoadOptions.size() + 1) * sizeof(char16_t));
}

// Returns false when the body was cut short because the input ran out. EndedEarly stays set for
// the rest of the machine's life and switches off the leak check.
bool Machine::Run(const std::function<void()> &body) {
  gInRun = true;
  bool ended = true;
  try {
    body();
  } catch (const InputEnded &) {
    ended = false;
    EndedEarly = true;
  }
  // Lifts any limit BudgetStart set, so that cleanup after the body can allocate again.
  host::FailAllocationAfter(0);
  gInRun = false;
  return ended;
}

void Machine::BudgetStart() {
  // SHELL_FUZZ_FAIL_AT=N: only the N-th allocation from here fails (to replay
  // a case of the allocation-failure sweep with symbols and sanitizers).
  if (const char *failAt = getenv("SHELL_FUZZ_FAIL_AT")) {
    host::FailAllocationAfter(static_cast<unsigned>(strtoul(failAt, nullptr, 0)));
    return;
  }
  // Counting starts at this call, so setup that must succeed belongs before it. The environment
  // variable above takes precedence over the option, and a budget of 0 sets no limit.
  if (Options.AllocationBudget != 0) host::FailAllocationAfter(Options.AllocationBudget, true);
}

// The name has to be relative: joining an absolute path would replace VolumeFolder. The folder is
// set up only with Options.Volume.
void Machine::WriteFile(const std::string &name, const std::string &bytes) { Write(VolumeFolder / name, bytes); }

// Each failing step returns with Up unset, so callers check Up before using the shell. What was
// already made stays in ShellCoreState, where the destructor finds and releases it.
CoreSession::CoreSession(Machine &machine) : Image(machine.Image()) {
  EFI_SYSTEM_TABLE *table = host::SystemTable();
  ShellStateReset();
  LibraryConstructorsRun(Image, table);
  ShellCoreState.HiiHandle = HiiPackageListRegister(&ShellCorePackageGuid, Image, CoreStringPackageData, NULL);
  if (ShellCoreState.HiiHandle == NULL) return;
  if (EFI_ERROR(ParametersCreate(&ShellCoreState.Parameters, &ShellCoreState.RootShell))) return;
  if (EFI_ERROR(ShellProtocolInstall(&ShellCoreState.Protocol))) return;
  if (EFI_ERROR(ShellSupportEnsureBound())) return;
  VOID *path = nullptr;
  if (machine.VolumeHandle() != nullptr &&
      !EFI_ERROR(LibBootServices->HandleProtocol(machine.VolumeHandle(), &EFI_DEVICE_PATH_PROTOCOL_GUID, &path))) {
    // The map must exist before the current directory can be set on it. Without a volume or its
    // device path both steps are skipped and the session still comes up.
    if (EFI_ERROR(MapAdd(u"FS0:", static_cast<EFI_DEVICE_PATH_PROTOCOL *>(path), 0, FALSE))) return;
    if (EFI_ERROR(ShellSetCurDir(nullptr, u"fs0:\\"))) return;
  }
  Up = true;
}

CoreSession::~CoreSession() {
  // A budget still in force could make the cleanup calls below fail.
  host::FailAllocationAfter(0);
  EFI_SYSTEM_TABLE *table = host::SystemTable();
  BufferEntriesRelease(&ShellCoreState.FreeList);
  (void)ShellVariableStore(u"cwd", nullptr, TRUE);
  // The null checks let this run after a constructor that stopped halfway.
  if (ShellCoreState.Protocol != nullptr) ShellProtocolUninstall(ShellCoreState.Protocol);
  if (ShellCoreState.Parameters != nullptr) ParametersDestroy(ShellCoreState.Parameters);
  if (ShellCoreState.HiiHandle != nullptr) HiiPackageListUnregister(ShellCoreState.HiiHandle);
  MapListClear();
  BufferEntriesRelease(&ShellCoreState.History);
  // Runs after the releases above, which still use the library. The reset that follows clears the
  // pointers to what was just freed.
  LibraryDestructorsRun(Image, table);
  ShellStateReset();
}

}  // namespace fuzz
