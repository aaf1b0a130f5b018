#pragma once
// The simulated console: a cell grid behind simple text output, keys behind
// simple text input and input-ex, a pointer, and three front ends (a real
// terminal, plain standard streams, or a key script for tests).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "uefi/uefi.h"

namespace host {

enum class ConsoleFrontEnd { Terminal, Plain, Script };

struct ConsoleOptions {
  ConsoleFrontEnd FrontEnd = ConsoleFrontEnd::Script;
  unsigned Columns = 80, Rows = 25;  // the mode the console starts in (added to the mode list if new)
  std::string KeyScript;             // Script front end: keys to feed (see key_script.h for the format)
  bool CtrlReportsShiftState = true; // control keys carry EFI_LEFT_CONTROL_PRESSED in input-ex
  bool InputEx = true;               // install simple text input-ex
  enum class Pointer { Absent, OnConsoleIn, OwnHandle } PointerPlace = Pointer::Absent;
  unsigned IdlePollLimit = 10000;    // NOT_READY reads in a row with no key left before the run fails
};

struct Cell {
  char16_t Char = u' ';
  UINT8 Attribute = 0x07;
};

class Console {
 public:
  virtual ~Console() = default;
  // Installs the protocols (console-in handle with input and input-ex, console-out
  // handle with output, standard error sharing the output) and sets the system
  // table's console pointers. Needs a running platform.
  static std::unique_ptr<Console> Install(const ConsoleOptions &options);

  virtual EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out() = 0;
  virtual EFI_SIMPLE_TEXT_INPUT_PROTOCOL *In() = 0;
  virtual EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *InEx() = 0;  // nullptr when absent

  // The grid as text: one line per row, trailing blanks kept (Columns wide).
  virtual std::vector<std::u16string> Screen() const = 0;
  virtual std::vector<std::vector<Cell>> Cells() const = 0;
  virtual std::string ScreenUtf8() const = 0;  // rows joined with '\n', trailing blanks trimmed
  // Everything ever written through OutputString, raw.
  virtual const std::u16string &Transcript() const = 0;
  // Snapshots taken by the key script's snapshot marker, in order.
  virtual const std::vector<std::string> &Snapshots() const = 0;

  // Feeds keys (same format as ConsoleOptions::KeyScript).
  virtual void QueueKeys(const std::string &keyScript) = 0;
  virtual void QueueKey(const EFI_KEY_DATA &key) = 0;
  // Pointer movement for the simple pointer protocol.
  virtual void QueuePointer(INT32 dx, INT32 dy, bool left, bool right) = 0;
};

}  // namespace host
