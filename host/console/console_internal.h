#pragma once
// The console's record, shared by the files of host/console. The protocol
// members find it through the one installed console and refuse any other
// interface pointer.

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "host/console/console.h"
#include "host/console/key_decoder.h"
#include "host/console/key_script.h"
#include "host/console/keys.h"
#include "host/console/terminal.h"
#include "host/console/text_grid.h"

namespace host::console {

// The protocol instances the image holds pointers to. They live outside the
// console's record, so that a call through a stale pointer after the console is
// gone still reads valid memory (and is refused).
struct ProtocolBlock {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL Out;
  SIMPLE_TEXT_OUTPUT_MODE OutMode;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL In;
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL InEx;
  EFI_SIMPLE_POINTER_PROTOCOL Pointer;
  EFI_SIMPLE_POINTER_MODE PointerMode;
};
ProtocolBlock &Protocols();

struct NotifyRecord {
  EFI_KEY_DATA Key;
  EFI_KEY_NOTIFY_FUNCTION Function;
};

class ConsoleImpl final : public Console {
 public:
  explicit ConsoleImpl(const ConsoleOptions &options);
  ~ConsoleImpl() override;

  void Attach();
  void Detach();

  // --- Console
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out() override { return &OutProtocol; }
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *In() override { return &InProtocol; }
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *InEx() override {
    return Options.InputEx ? &InExProtocol : nullptr;
  }
  EFI_SIMPLE_POINTER_PROTOCOL *Pointer() override {
    return PointerPresent() ? &PointerProtocol : nullptr;
  }
  EFI_HANDLE InHandle() const override { return InHandleValue; }
  EFI_HANDLE OutHandle() const override { return OutHandleValue; }
  EFI_HANDLE PointerHandle() const override { return PointerHandleValue; }
  std::vector<std::u16string> Screen() const override { return Grid.Screen(); }
  std::vector<std::vector<Cell>> Cells() const override { return Grid.Cells(); }
  std::string ScreenUtf8() const override { return Grid.Text(); }
  std::string ScreenWithAttributes() const override { return Grid.TextWithAttributes(); }
  const std::u16string &Transcript() const override { return Grid.Transcript(); }
  void ClearTranscript() override { Grid.ClearTranscript(); }
  const std::vector<std::string> &Snapshots() const override { return Snaps; }
  void QueueKeys(const std::string &keyScript) override;
  void QueueKey(const EFI_KEY_DATA &key) override;
  void QueuePointer(INT32 dx, INT32 dy, bool left, bool right) override;
  bool ScriptDone() const override { return !ItemLeft(); }
  size_t KeysBuffered() const override { return Buffer.size(); }

  // --- Used by the protocol members
  bool PointerPresent() const { return Options.PointerPlace != ConsoleOptions::Pointer::Absent; }
  // After anything that changed the screen: draw (terminal), type a key
  // waiting for output ({Out N}), pick up keys typed meanwhile (terminal).
  void AfterOutput(bool wasString);
  // A read of the key buffer: a key, or EFI_NOT_READY after a look.
  [[nodiscard]] EFI_STATUS Read(TypedKey *key);
  // A pointer read that found nothing new.
  void PointerLook();
  void KeyEventChecked();
  bool IdleLook();
  bool BusyLook();

  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL &OutProtocol = Protocols().Out;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL &InProtocol = Protocols().In;
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL &InExProtocol = Protocols().InEx;
  EFI_SIMPLE_POINTER_PROTOCOL &PointerProtocol = Protocols().Pointer;
  EFI_SIMPLE_POINTER_MODE &PointerMode = Protocols().PointerMode;

  ConsoleOptions Options;
  KeyReporting Reporting;
  TextGrid Grid;

  std::deque<TypedKey> Buffer;  // typed, not read yet
  EFI_KEY_TOGGLE_STATE Toggle = 0;
  std::vector<std::unique_ptr<NotifyRecord>> Notifies;

  INT32 PointerX = 0, PointerY = 0, PointerZ = 0;
  bool PointerLeft = false, PointerRight = false, PointerChanged = false;

 private:
  enum class LookResult { Typed, Held, Nothing };
  LookResult Look(bool waiting);
  void RunMarkers(bool atLook);
  bool ItemLeft() const;
  void TypeNextItem();
  void TypeKey(const TypedKey &key);
  void MovePointer(INT32 dx, INT32 dy, bool left, bool right);
  // Terminal: reads and types what came within timeoutMs. False at end of input.
  bool PumpTerminal(int timeoutMs);
  // Plain: reads what came within timeoutMs into the script.
  void PumpPlain(int timeoutMs);
  void DecodeBytes(int fd, std::string bytes, std::vector<KeyStroke> *keys, bool *ended);
  void Draw();
  [[noreturn]] void EndOfInput();
  [[noreturn]] void ScriptRanOut(const std::string &what);

  std::vector<ScriptItem> Items;
  size_t NextItem = 0;
  unsigned HoldLooks = 0, OutCountdown = 0;
  bool TypeNow = false;
  bool TypeAtSet = false;
  UINT64 TypeAt = 0;  // virtual clock, 100 ns units
  unsigned EmptyReads = 0, ReadsWithNothingLeft = 0;
  bool KeyWaitSeen = false;
  std::vector<std::string> Snaps;

  EFI_HANDLE InHandleValue = nullptr, OutHandleValue = nullptr, PointerHandleValue = nullptr;
  EFI_EVENT KeyEvent = nullptr, KeyExEvent = nullptr, PointerEvent = nullptr;
  int IdleHookId = 0;
  int BusyHookId = 0;
  bool Attached = false;

  std::unique_ptr<Terminal> Term;
  KeyDecoder Decoder;
  bool InputClosed = false;
  std::chrono::steady_clock::time_point LastDraw{}, LastPump{}, LastReadReal{};
  UINT64 LastReadClock = 0;
};

ConsoleImpl *LiveConsole();
inline ConsoleImpl *FromOut(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) {
  ConsoleImpl *c = LiveConsole();
  return c && This == &c->OutProtocol ? c : nullptr;
}
inline ConsoleImpl *FromIn(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This) {
  ConsoleImpl *c = LiveConsole();
  return c && This == &c->InProtocol ? c : nullptr;
}
inline ConsoleImpl *FromInEx(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This) {
  ConsoleImpl *c = LiveConsole();
  return c && c->Options.InputEx && This == &c->InExProtocol ? c : nullptr;
}
inline ConsoleImpl *FromPointer(EFI_SIMPLE_POINTER_PROTOCOL *This) {
  ConsoleImpl *c = LiveConsole();
  return c && c->PointerPresent() && This == &c->PointerProtocol ? c : nullptr;
}

// The member tables (text_out.cpp, text_in.cpp, pointer.cpp).
void FillTextOut(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out, SIMPLE_TEXT_OUTPUT_MODE *mode);
void FillTextIn(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *in, EFI_EVENT waitForKey);
void FillTextInEx(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *in, EFI_EVENT waitForKey);
void FillPointer(EFI_SIMPLE_POINTER_PROTOCOL *pointer, EFI_SIMPLE_POINTER_MODE *mode,
                 EFI_EVENT waitForInput);
VOID EFIAPI KeyWaitNotify(EFI_EVENT Event, VOID *Context);
VOID EFIAPI PointerWaitNotify(EFI_EVENT Event, VOID *Context);

}  // namespace host::console
