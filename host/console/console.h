#pragma once
// The simulated console: a cell grid behind simple text output, keys behind
// simple text input and input-ex, a pointer, and three front ends (a real
// terminal, plain standard streams, or a key script for tests).
//
// Front ends:
// - Script: keys come from ConsoleOptions::KeyScript and QueueKeys (format and
//   timing in host/console/key_script.h); nothing touches the real terminal.
// - Terminal: the grid is drawn on the terminal at OutputFd with ANSI
//   positioning and colours, keys are read raw from InputFd (CTRL-C, CTRL-S and
//   CTRL-Q arrive as keys); the terminal is put back on every way out.
// - Plain: no terminal control. Output goes to OutputFd as a serial log shows
//   it (CR, BS and other control characters dropped, LF kept, cursor moves
//   ignored); bytes from InputFd are decoded like terminal input and typed like
//   a key script. When input has ended and the machine waits for a key (or
//   polls IdlePollLimit times), the run ends through InputEnded (default: the
//   process exits with status 0).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "uefi/uefi.h"
#include "uefi/simple_pointer.h"

namespace host {

enum class ConsoleFrontEnd { Terminal, Plain, Script };

struct ConsoleOptions {
  ConsoleFrontEnd FrontEnd = ConsoleFrontEnd::Script;
  unsigned Columns = 80, Rows = 25;  // the mode the console starts in (added to the mode list if new)
  std::string KeyScript;             // Script front end: keys to feed (see key_script.h for the format)
  bool CtrlReportsShiftState = true; // control keys carry EFI_LEFT_CONTROL_PRESSED in input-ex
  bool ControlAsLetter = true;       // ...and then report the letter ('c'), not the code (0x03)
  bool InputEx = true;               // install simple text input-ex
  enum class Pointer { Absent, OnConsoleIn, OwnHandle } PointerPlace = Pointer::Absent;
  UINT64 PointerResolutionX = 4, PointerResolutionY = 4, PointerResolutionZ = 0;  // counts per mm
  unsigned IdlePollLimit = 10000;    // NOT_READY reads in a row with no key left before the run fails
  unsigned PollsPerKey = 64;         // empty reads in a row before a polling reader gets the next key
  int InputFd = 0, OutputFd = 1;     // Terminal and Plain front ends
  unsigned EscapeTimeoutMs = 50;     // a lone ESC byte is the Esc key after this long
  // Plain front end: called when input has ended and the machine still wants
  // keys. Must not return (when it does, or when empty, the process flushes its
  // output and exits with status 0).
  std::function<void()> InputEnded;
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
  // table's console pointers. Needs a running platform; one console at a time.
  // The console lets go of the machine at PlatformStop; destroying it while the
  // machine runs uninstalls its protocols and clears the system table's pointers.
  static std::unique_ptr<Console> Install(const ConsoleOptions &options);

  virtual EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out() = 0;
  virtual EFI_SIMPLE_TEXT_INPUT_PROTOCOL *In() = 0;
  virtual EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *InEx() = 0;  // nullptr when absent
  virtual EFI_SIMPLE_POINTER_PROTOCOL *Pointer() = 0;     // nullptr when absent
  virtual EFI_HANDLE InHandle() const = 0;
  virtual EFI_HANDLE OutHandle() const = 0;
  virtual EFI_HANDLE PointerHandle() const = 0;            // nullptr when absent

  // The grid as text: one line per row, trailing blanks kept (Columns wide).
  virtual std::vector<std::u16string> Screen() const = 0;
  virtual std::vector<std::vector<Cell>> Cells() const = 0;
  // Rows in UTF-8 with trailing blanks trimmed, each ended by '\n'; blank rows
  // at the bottom are left out (an empty screen is "").
  virtual std::string ScreenUtf8() const = 0;
  // ScreenUtf8 with colours: each row as "| text"; a row with any cell not in
  // attribute 0x07 is followed by "f " + one foreground hex digit per cell and
  // "b " + one background digit per cell.
  virtual std::string ScreenWithAttributes() const = 0;
  // Everything ever written through OutputString, raw.
  virtual const std::u16string &Transcript() const = 0;
  virtual void ClearTranscript() = 0;
  // Snapshots taken by the key script's {Snap} ({SnapAttr}) markers, in order:
  // ScreenUtf8 (ScreenWithAttributes) at that moment.
  virtual const std::vector<std::string> &Snapshots() const = 0;

  // Feeds keys (same format as ConsoleOptions::KeyScript) to the Script and
  // Plain front ends (the Terminal types only what the user types); a mistake
  // in the script fails the run (host::Fatal).
  virtual void QueueKeys(const std::string &keyScript) = 0;
  // Types a key at once (it runs the matching notifications now).
  virtual void QueueKey(const EFI_KEY_DATA &key) = 0;
  // Pointer movement for the simple pointer protocol, at once.
  virtual void QueuePointer(INT32 dx, INT32 dy, bool left, bool right) = 0;
  // True when every scripted key has been typed.
  virtual bool ScriptDone() const = 0;
  // Keys typed but not read yet.
  virtual size_t KeysBuffered() const = 0;
};

}  // namespace host
