// What every fuzz target stands on: a fresh simulated machine per input, the
// image's library globals bound to it, and a shell core brought up in-process
// the way the image brings itself up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "uefi/uefi.h"

namespace fuzz {

// Reports a fault the sanitizers cannot see and aborts, so libFuzzer keeps the input.
[[noreturn]] void Fail(const std::string &why);

// Bytes as characters, one byte each (values 0x80-0xFF as Latin-1); a zero
// byte ends the text.
std::u16string Narrow(const uint8_t *data, size_t size);
// Bytes as little-endian UCS-2 (an odd last byte is dropped); a zero ends it.
std::u16string Wide(const uint8_t *data, size_t size);

struct MachineOptions {
  bool Console = true;       // a console with a key script (waits for keys get them)
  bool Volume = true;        // a fresh host folder published as a volume
  bool StandardFiles = true; // a few files and folders on the volume
  // Allocations allowed after BudgetStart; the rest fail. The bound that ends
  // scripts that loop: once memory runs out, every flow-control command fails
  // and the script runs to its end.
  unsigned AllocationBudget = 0;  // 0: no bound
};

// PlatformStart in the constructor, PlatformStop in the destructor (leaked
// pool is a failure unless the run ended for lack of input).
class Machine {
 public:
  explicit Machine(const MachineOptions &options);
  ~Machine();
  Machine(const Machine &) = delete;
  Machine &operator=(const Machine &) = delete;

  // Runs the body; false when it ended early because the machine waited for
  // input with none left (the key script ran out).
  bool Run(const std::function<void()> &body);

  // Inside Run: from now on, AllocationBudget allocations succeed.
  void BudgetStart();
  void WriteFile(const std::string &name, const std::string &bytes);
  // The image handle: a loaded-image protocol whose device is the volume.
  EFI_HANDLE Image() const { return ImageHandle; }
  EFI_HANDLE VolumeHandle() const { return Volume; }
  const std::filesystem::path &Folder() const { return VolumeFolder; }
  // Set the image handle's load options (the text is copied into pool).
  void SetLoadOptions(const std::u16string &options);

 private:
  MachineOptions Options;
  EFI_HANDLE ImageHandle = nullptr;
  EFI_HANDLE Volume = nullptr;
  std::filesystem::path VolumeFolder;
  bool EndedEarly = false;
};

// The image's library globals (boot and runtime services, HII) on the machine.
void LibraryGlobalsBind(EFI_HANDLE image);

// A shell core brought up in-process as the image's start-up does (every
// command group registered, the shell and parameters protocols installed, FS0:
// mapped to the volume and current). Must live inside Machine::Run.
class CoreSession {
 public:
  explicit CoreSession(Machine &machine);
  ~CoreSession();
  bool Ready() const { return Up; }

 private:
  EFI_HANDLE Image;
  bool Up = false;
};

// The state the image starts with (it is zero at load).
void ShellStateReset();

}  // namespace fuzz
