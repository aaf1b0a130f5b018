// The console's life on the machine, and when keys are typed: the script (or
// plain standard input) types at the machine's looks for a key, the terminal
// types as the user does.

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "host/console/console_internal.h"
#include "host/platform.h"

namespace host {

namespace console {

namespace {

// The attached console, or null. Attach sets it and Detach clears it; the hooks reach the console
// through it and not through a captured pointer, so one that fires after Detach finds null.
ConsoleImpl *gLive = nullptr;
ProtocolBlock gProtocols;

// Real time between redraws during output, and between the input polls made from BusyLook and
// AfterOutput.
constexpr auto kDrawInterval = std::chrono::milliseconds(20);
// The longest a single Read of an empty buffer waits for the user while pacing the virtual clock.
constexpr int kMaxPaceMs = 100;

KeyReporting ReportingOf(const ConsoleOptions &options) {
  return {options.CtrlReportsShiftState, options.ControlAsLetter};
}

// Both computed on their own: the order in which the two constructor arguments
// are evaluated is unspecified.
std::vector<TextModeSize> ModesOf(const ConsoleOptions &options, unsigned *startMode) {
  // A zero in either option selects the default for that dimension, so 0 by 50 asks for 80 by 50.
  return StandardModes(options.Columns ? options.Columns : 80, options.Rows ? options.Rows : 25, startMode);
}
std::vector<TextModeSize> ModesOf(const ConsoleOptions &options) {
  unsigned startMode = 0;
  return ModesOf(options, &startMode);
}
unsigned StartModeOf(const ConsoleOptions &options) {
  unsigned startMode = 0;
  ModesOf(options, &startMode);
  return startMode;
}

// Milliseconds until the earliest timer, in virtual time; -1 when none.
int TimerTimeoutMs() {
  UINT64 due = 0;
  if (!NextTimerDue(&due)) return -1;
  const UINT64 now = ClockNow();
  if (due <= now) return 0;
  // The clock counts 100 ns units, 10000 to the millisecond. The division rounds down (15000 gives
  // 1, 9999 gives 0), and the cap of one hour keeps the result within an int.
  return static_cast<int>(std::min<UINT64>((due - now) / 10000, 1000 * 60 * 60));
}

}  // namespace

ConsoleImpl *LiveConsole() { return gLive; }
ProtocolBlock &Protocols() { return gProtocols; }

// Builds the state and nothing more: events, protocols and hooks come with Attach, which Install
// calls next.
ConsoleImpl::ConsoleImpl(const ConsoleOptions &options)
    : Options(options),
      Reporting(ReportingOf(options)),
      Grid(ModesOf(options), StartModeOf(options), &gProtocols.OutMode) {}

// Harmless after an earlier Detach, from the stop hook for instance, because Attached is false by
// then.
ConsoleImpl::~ConsoleImpl() { Detach(); }

void ConsoleImpl::Attach() {
  std::string error;
  // Parsed first, so that a bad script stops the run before any event, protocol or hook exists.
  if (!ParseKeyScript(Options.KeyScript, &Items, &error)) Fatal("console: " + error);
  EFI_BOOT_SERVICES *bs = BootServices();
  auto makeEvent = [&](EFI_EVENT_NOTIFY notify, EFI_EVENT *event) {
    if (EFI_ERROR(bs->CreateEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, notify, nullptr, event)))
      Fatal("console: cannot create its wait events");
  };
  makeEvent(KeyWaitNotify, &KeyEvent);
  if (Options.InputEx) makeEvent(KeyWaitNotify, &KeyExEvent);
  if (PointerPresent()) makeEvent(PointerWaitNotify, &PointerEvent);

  // The protocol structures are filled after the events they carry are created and before any is
  // installed, since an installed protocol can be found and called at once.
  FillTextOut(&OutProtocol, Grid.ModeRecord());
  FillTextIn(&InProtocol, KeyEvent);
  FillTextInEx(&InExProtocol, KeyExEvent);
  PointerMode.ResolutionX = Options.PointerResolutionX;
  PointerMode.ResolutionY = Options.PointerResolutionY;
  PointerMode.ResolutionZ = Options.PointerResolutionZ;
  PointerMode.LeftButton = TRUE;
  PointerMode.RightButton = TRUE;
  FillPointer(&PointerProtocol, &PointerMode, PointerEvent);

  gLive = this;
  Attached = true;
  // A null handle asks for a new one. The extended input protocol, and the pointer when it is
  // placed on the console input, then join that same handle.
  InHandleValue = InstallProtocols(nullptr, {{&EFI_SIMPLE_TEXT_INPUT_PROTOCOL_GUID, &InProtocol}});
  if (Options.InputEx)
    InstallProtocols(InHandleValue, {{&EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID, &InExProtocol}});
  if (Options.PointerPlace == ConsoleOptions::Pointer::OnConsoleIn) {
    InstallProtocols(InHandleValue, {{&EFI_SIMPLE_POINTER_PROTOCOL_GUID, &PointerProtocol}});
    PointerHandleValue = InHandleValue;
  }
  OutHandleValue = InstallProtocols(nullptr, {{&EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID, &OutProtocol}});
  if (Options.PointerPlace == ConsoleOptions::Pointer::OwnHandle)
    PointerHandleValue =
        InstallProtocols(nullptr, {{&EFI_SIMPLE_POINTER_PROTOCOL_GUID, &PointerProtocol}});
  // The output handle and protocol are passed twice, so both output roles end up on the same grid.
  SetConsole(InHandleValue, &InProtocol, OutHandleValue, &OutProtocol, OutHandleValue, &OutProtocol);

  IdleHookId = AddIdleHook([] { return gLive ? gLive->IdleLook() : false; });
  BusyHookId = AddBusyHook([] { return gLive ? gLive->BusyLook() : false; });
  // No id is kept for this hook and Detach does not remove it, so it may run when no console is
  // live and has to test gLive.
  AddStopHook([] {
    if (gLive) gLive->Detach();
  });

  if (Options.FrontEnd == ConsoleFrontEnd::Terminal) {
    Term = std::make_unique<Terminal>(Options.InputFd, Options.OutputFd);
    Draw();
  }
  // The starting point for the pacing in Read, which compares how far real and virtual time have
  // moved since these two values.
  LastReadReal = std::chrono::steady_clock::now();
  LastReadClock = ClockNow();
  // Arms the markers that stand before the first key. A snapshot among them stays in place until
  // the machine looks.
  RunMarkers(false);
}

void ConsoleImpl::Detach() {
  // Reached from both the destructor and the stop hook; the flag is cleared before any work so the
  // teardown runs once.
  if (!Attached) return;
  Attached = false;
  if (Term) {
    Draw();  // the last output stays on the terminal
    Term->Restore();
  }
  // Once the platform has stopped, its services are not called any more; the code below then just
  // forgets the events and the live pointer.
  if (PlatformRunning()) {
    EFI_BOOT_SERVICES *bs = BootServices();
    RemoveIdleHook(IdleHookId);
    RemoveBusyHook(BusyHookId);
    EFI_SYSTEM_TABLE *st = SystemTable();
    // Takes the console out of the system table before its protocols go, so the table does not
    // keep pointing at them. If something else has replaced both ConIn and ConOut, the table is
    // left alone.
    if (st->ConIn == &InProtocol || st->ConOut == &OutProtocol)
      SetConsole(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    auto uninstall = [&](EFI_HANDLE handle, const EFI_GUID &guid, void *interface) {
      // Teardown: the console forgets its handles whatever the uninstall says.
      if (handle) (void)bs->UninstallProtocolInterface(handle, &guid, interface);
    };
    if (Options.PointerPlace != ConsoleOptions::Pointer::Absent)
      uninstall(PointerHandleValue, EFI_SIMPLE_POINTER_PROTOCOL_GUID, &PointerProtocol);
    if (Options.InputEx) uninstall(InHandleValue, EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID, &InExProtocol);
    uninstall(InHandleValue, EFI_SIMPLE_TEXT_INPUT_PROTOCOL_GUID, &InProtocol);
    uninstall(OutHandleValue, EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID, &OutProtocol);
    // Closed after the protocols that hand these events out are uninstalled. An optional event
    // that was not created is null and skipped.
    for (EFI_EVENT event : {KeyEvent, KeyExEvent, PointerEvent})
      if (event) (void)bs->CloseEvent(event);  // the console's own, still open
  }
  KeyEvent = KeyExEvent = PointerEvent = nullptr;
  if (gLive == this) gLive = nullptr;
}

// --- The script ------------------------------------------------------------------------

bool ConsoleImpl::ItemLeft() const {
  // Markers do not count: a script with nothing but a snapshot or a wait left has no input to
  // offer.
  for (size_t i = NextItem; i < Items.size(); ++i)
    if (Items[i].What == ScriptItem::Kind::Key || Items[i].What == ScriptItem::Kind::Pointer)
      return true;
  return false;
}

// Markers before the next key take effect now; snapshots only at a look.
void ConsoleImpl::RunMarkers(bool atLook) {
  // Stops with NextItem on the first key or pointer item, or on a snapshot when this is not a
  // look, so the next call resumes there. A repeated marker replaces the earlier value: waits of 2
  // and then 3 hold 3 looks, not 5.
  while (NextItem < Items.size()) {
    const ScriptItem &item = Items[NextItem];
    switch (item.What) {
      case ScriptItem::Kind::Wait:
        HoldLooks = item.Count;
        break;
      case ScriptItem::Kind::Now:
        TypeNow = true;
        break;
      case ScriptItem::Kind::Out:
        OutCountdown = item.Count;
        break;
      case ScriptItem::Kind::At:
        TypeAtSet = true;
        // Milliseconds to the clock's 100 ns units, as a point on the virtual clock and not a
        // delay: 250 becomes 2500000.
        TypeAt = static_cast<UINT64>(item.Count) * 10000;
        break;
      case ScriptItem::Kind::Snap:
      case ScriptItem::Kind::SnapAttr:
        if (!atLook) return;
        Snaps.push_back(item.What == ScriptItem::Kind::Snap ? Grid.Text()
                                                             : Grid.TextWithAttributes());
        break;
      case ScriptItem::Kind::Key:
      case ScriptItem::Kind::Pointer:
        return;
    }
    ++NextItem;
  }
}

void ConsoleImpl::TypeNextItem() {
  // Needs an item at NextItem. It is copied, and the index moved on, before typing: a key
  // notification may lead back into the console, where Items can grow and reallocate or another
  // item be typed.
  const ScriptItem item = Items[NextItem++];
  // The pacing of the item being typed is cleared before RunMarkers arms that of the next one;
  // done afterwards, it would wipe the new markers.
  HoldLooks = OutCountdown = EmptyReads = 0;
  TypeNow = TypeAtSet = false;
  if (item.What == ScriptItem::Kind::Key)
    TypeKey(MakeTypedKey(item.Key, Reporting));
  else
    MovePointer(item.Dx, item.Dy, item.Left, item.Right);
  RunMarkers(false);
}

// One chance for the script to type. A set time decides alone, then holds are used up, then polls
// are counted; waiting means the machine is idle in a wait, where no polls need counting.
ConsoleImpl::LookResult ConsoleImpl::Look(bool waiting) {
  RunMarkers(true);
  if (NextItem >= Items.size()) return LookResult::Nothing;
  if (TypeAtSet) {
    const UINT64 now = ClockNow();
    if (now < TypeAt) {
      if (!waiting) return LookResult::Held;
      ClockAdvance(TypeAt - now);  // nothing else would happen before the key
    }
    TypeNextItem();
    return LookResult::Typed;
  }
  if (HoldLooks > 0) {
    --HoldLooks;
    return LookResult::Held;
  }
  // With PollsPerKey at 3, two polls are held and the third types. A wait or a Now marker
  // short-circuits the test, so EmptyReads does not move.
  if (!waiting && !TypeNow && ++EmptyReads < Options.PollsPerKey) return LookResult::Held;
  TypeNextItem();
  return LookResult::Typed;
}

void ConsoleImpl::QueueKeys(const std::string &keyScript) {
  std::string error;
  if (!ParseKeyScript(keyScript, &Items, &error)) Fatal("console: " + error);
  RunMarkers(false);
}

// --- Typing -------------------------------------------------------------------------------

void ConsoleImpl::TypeKey(const TypedKey &key) {
  TypedKey typed = key;
  // A key that brings its own toggle state keeps it; the console's current one fills in for zero.
  if (typed.Ex.KeyState.KeyToggleState == 0) typed.Ex.KeyState.KeyToggleState = Toggle;
  // Buffered before the notifications run, so the key is already there if one of them reads the
  // console.
  Buffer.push_back(typed);
  ReadsWithNothingLeft = 0;
  // A notification may unregister others (or itself): each is looked up again.
  std::vector<NotifyRecord *> due;
  for (const auto &record : Notifies)
    if (KeyMatches(record->Key, typed.Ex)) due.push_back(record.get());
  for (NotifyRecord *record : due) {
    // Compares addresses without following them, since the record may have been freed by an
    // earlier notification.
    const bool present = std::any_of(Notifies.begin(), Notifies.end(),
                                     [&](const auto &r) { return r.get() == record; });
    if (!present) continue;
    // A fresh copy per call, so a function that alters its key affects neither the next function
    // nor the buffered key.
    EFI_KEY_DATA copy = typed.Ex;
    (void)record->Function(&copy);  // a notification's status has no one to go to
  }
}

void ConsoleImpl::QueueKey(const EFI_KEY_DATA &key) { TypeKey(TypedKeyFromData(key)); }

void ConsoleImpl::MovePointer(INT32 dx, INT32 dy, bool left, bool right) {
  // Motion adds up while the buttons take the latest state: moves of 5 and -2 leave X 3 higher.
  PointerX += dx;
  PointerY += dy;
  PointerLeft = left;
  PointerRight = right;
  PointerChanged = true;
}

void ConsoleImpl::QueuePointer(INT32 dx, INT32 dy, bool left, bool right) {
  MovePointer(dx, dy, left, right);
}

// --- Looks ------------------------------------------------------------------------------------

EFI_STATUS ConsoleImpl::Read(TypedKey *key) {
  // Keys already buffered are handed out first, without a look, so they cost the script no poll.
  if (Buffer.empty()) {
    switch (Options.FrontEnd) {
      case ConsoleFrontEnd::Terminal: {
        // Keep the virtual clock from running far ahead of the user, so that a
        // polling loop with Stall (a countdown) takes about its real time.
        Draw();
        const auto now = std::chrono::steady_clock::now();
        const long long realMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - LastReadReal).count();
        const UINT64 clock = ClockNow();
        const long long virtualMs =
            clock > LastReadClock ? static_cast<long long>((clock - LastReadClock) / 10000) : 0;
        // Waits out the virtual clock's lead over real time: 1000 ms virtual against 200 ms real
        // is a lead of 800, cut to 100. With no lead it still waits 1 ms, which keeps a polling
        // loop from spinning.
        const int wait = static_cast<int>(std::clamp<long long>(virtualMs - realMs, 1, kMaxPaceMs));
        if (!PumpTerminal(wait)) EndOfInput();
        LastReadReal = std::chrono::steady_clock::now();
        LastReadClock = ClockNow();
        break;
      }
      case ConsoleFrontEnd::Plain:
        // Standard input is taken without blocking and becomes script items, so Look paces piped
        // keys just as it does scripted ones.
        if (!InputClosed) PumpPlain(0);
        Look(false);
        break;
      case ConsoleFrontEnd::Script:
        Look(false);
        break;
    }
  }
  if (Buffer.empty()) {
    // Does not hold for the terminal, where a user may still type, nor for plain input that is
    // still open.
    const bool nothingLeft =
        !ItemLeft() && (Options.FrontEnd == ConsoleFrontEnd::Script ||
                        (Options.FrontEnd == ConsoleFrontEnd::Plain && InputClosed));
    // With a limit of 3 the fourth empty read in a row ends the run, and the message subtracts one
    // to report 3. A typed key resets the count.
    if (nothingLeft && ++ReadsWithNothingLeft > Options.IdlePollLimit) {
      // Ends the process, so the report below is for the key script.
      if (Options.FrontEnd == ConsoleFrontEnd::Plain) EndOfInput();
      ScriptRanOut("read for a key " + std::to_string(ReadsWithNothingLeft - 1) +
                   " times in a row");
    }
    return EFI_NOT_READY;
  }
  ReadsWithNothingLeft = 0;
  *key = Buffer.front();
  Buffer.pop_front();
  return EFI_SUCCESS;
}

// A pointer poll moves the same script as a key read and shares its poll count, so the item it
// types may be a key.
void ConsoleImpl::PointerLook() {
  if (Options.FrontEnd != ConsoleFrontEnd::Terminal) Look(false);
}

// Marks that the program is waiting on the console, which IdleLook requires and then clears. On a
// terminal, keys already typed are fetched so that this check can see them.
void ConsoleImpl::KeyEventChecked() {
  KeyWaitSeen = true;
  if (Term && Buffer.empty()) PumpTerminal(0);
}

// A program busy with something else checked an event. Keys typed meanwhile
// arrive (their notifications run) at most once per draw interval of real time;
// a key script's next key counts this as a poll.
bool ConsoleImpl::BusyLook() {
  switch (Options.FrontEnd) {
    case ConsoleFrontEnd::Terminal:
    case ConsoleFrontEnd::Plain: {
      const auto now = std::chrono::steady_clock::now();
      // PumpTerminal stamps LastPump as well, so recent pumps from elsewhere count. For plain
      // input the early return also skips Look, so checks within the interval are not polls; a key
      // script has no such limit.
      if (now - LastPump < kDrawInterval) return false;
      LastPump = now;
      if (Options.FrontEnd == ConsoleFrontEnd::Terminal) {
        if (Term) PumpTerminal(0);
        return false;
      }
      if (!ItemLeft() && !InputClosed) PumpPlain(0);
      break;
    }
    case ConsoleFrontEnd::Script:
      break;
  }
  return Look(false) == LookResult::Typed;
}

// A wait found nothing signalled. Only waits that check the console's own
// events get keys typed: a timer wait elsewhere is not the user's moment.
bool ConsoleImpl::IdleLook() {
  // Cleared on use: another idle look gets past this point after a new check of the key event.
  if (!KeyWaitSeen) return false;
  KeyWaitSeen = false;
  const int timerMs = TimerTimeoutMs();
  switch (Options.FrontEnd) {
    case ConsoleFrontEnd::Terminal: {
      Draw();
      const size_t before = Buffer.size();
      const bool pointerBefore = PointerChanged;
      // Bytes that make no key (an unknown sequence) are no reason to give up.
      do {
        // With a timer pending, one bounded pump is enough and the wait goes back to its timer.
        // Without one, the loop goes on until a key or pointer change arrives or the input ends.
        if (!PumpTerminal(timerMs)) EndOfInput();
      } while (timerMs < 0 && Buffer.size() == before && PointerChanged == pointerBefore);
      // Restarts the pacing, so the time spent in this wait is not held against the next Read.
      LastReadReal = std::chrono::steady_clock::now();
      LastReadClock = ClockNow();
      return Buffer.size() != before || PointerChanged != pointerBefore;
    }
    case ConsoleFrontEnd::Plain:
      // A pending timer must be able to fire, so input is just polled. With no timer, blocking is
      // fine, and the loop covers bytes that yield no key.
      if (timerMs >= 0) {
        if (!ItemLeft() && !InputClosed) PumpPlain(0);
      } else {
        while (!ItemLeft() && !InputClosed) PumpPlain(-1);
      }
      break;
    case ConsoleFrontEnd::Script:
      break;
  }
  switch (Look(true)) {
    case LookResult::Typed:
      return true;
    case LookResult::Held:
      return timerMs < 0;  // a hold lets a timer fall due when there is one
    case LookResult::Nothing:
      break;
  }
  // Nothing is left to type, but a timer can still wake the program, so this is not the end of the
  // run.
  if (timerMs >= 0) return false;
  if (Options.FrontEnd == ConsoleFrontEnd::Plain) {
    if (InputClosed) EndOfInput();
    return false;
  }
  // Does not return: Fatal ends the run, which is why no value follows.
  ScriptRanOut("waits for a key");
}

void ConsoleImpl::ScriptRanOut(const std::string &what) {
  Fatal("console: the key script has no keys left and the machine " + what +
        "; the screen ends with:\n" + Grid.LastLines(6));
}

// The terminal is restored before the callback runs. _exit skips destructors and stdio's own
// flushing, hence the explicit flushes.
void ConsoleImpl::EndOfInput() {
  if (Term) {
    Draw();
    Term->Restore();
  }
  if (Options.InputEnded) Options.InputEnded();
  fflush(stdout);
  fflush(stderr);
  _exit(0);
}

// --- Front ends -------------------------------------------------------------------------------

void ConsoleImpl::DecodeBytes(int fd, std::string bytes, std::vector<KeyStroke> *keys,
                              bool *ended) {
  Decoder.Feed(bytes, keys);
  // An ESC may start a sequence: give the rest a moment to come.
  while (Decoder.Pending() && !*ended) {
    std::string more;
    // Each further read gets the full escape timeout. If nothing comes, Flush turns what is held
    // into keys, so a lone ESC is delivered; the loop relies on Flush leaving nothing pending.
    const ReadResult r = ReadBytes(fd, static_cast<int>(Options.EscapeTimeoutMs), &more);
    if (r == ReadResult::Data) {
      Decoder.Feed(more, keys);
    } else {
      if (r == ReadResult::End) *ended = true;
      Decoder.Flush(keys);
    }
  }
}

// False means the input ended and gave no keys. Keys that came with the end are typed first and
// reported as true, which leaves the end for a later call to find.
bool ConsoleImpl::PumpTerminal(int timeoutMs) {
  LastPump = std::chrono::steady_clock::now();
  std::string bytes;
  const ReadResult r = ReadBytes(Options.InputFd, timeoutMs, &bytes);
  if (r == ReadResult::Timeout) return true;
  bool ended = r == ReadResult::End;
  std::vector<KeyStroke> keys;
  DecodeBytes(Options.InputFd, bytes, &keys, &ended);
  if (ended) Decoder.Flush(&keys);
  for (const KeyStroke &key : keys) TypeKey(MakeTypedKey(key, Reporting));
  return !ended || !keys.empty();
}

// Unlike PumpTerminal, this queues keys as script items instead of typing them, so a whole piped
// file does not land in the buffer at once.
void ConsoleImpl::PumpPlain(int timeoutMs) {
  std::string bytes;
  const ReadResult r = ReadBytes(Options.InputFd, timeoutMs, &bytes);
  if (r == ReadResult::Timeout) return;
  bool ended = r == ReadResult::End;
  std::vector<KeyStroke> keys;
  DecodeBytes(Options.InputFd, bytes, &keys, &ended);
  if (ended) {
    Decoder.Flush(&keys);
    InputClosed = true;
  }
  for (const KeyStroke &key : keys) Items.push_back({ScriptItem::Kind::Key, key});
  RunMarkers(false);
}

void ConsoleImpl::Draw() {
  if (!Term) return;
  Term->Draw(Grid);
  LastDraw = std::chrono::steady_clock::now();
}

void ConsoleImpl::AfterOutput(bool wasString) {
  // Only string output counts down: an Out marker of 2 types at the second string, whatever holds
  // or polls remain. Markers run first so that a snapshot catches this output, and they may use up
  // the last item, hence the check.
  if (wasString && OutCountdown > 0 && --OutCountdown == 0) {
    RunMarkers(true);
    if (NextItem < Items.size()) TypeNextItem();
  }
  if (Term) {
    const auto now = std::chrono::steady_clock::now();
    // Throttled, so a program printing many short strings does not redraw for each. The result of
    // the pump is ignored; an ended input is dealt with by the next read or wait.
    if (now - LastDraw >= kDrawInterval) Draw();
    // CTRL-C typed while a command prints.
    if (now - LastPump >= kDrawInterval) PumpTerminal(0);
  }
}

}  // namespace console

// One console at a time, because the hooks and shared protocol block serve a single live one. The
// caller owns the result, and destroying it detaches the console.
std::unique_ptr<Console> Console::Install(const ConsoleOptions &options) {
  if (!PlatformRunning()) Fatal("console: Install needs a running platform");
  if (console::LiveConsole()) Fatal("console: a console is installed already");
  auto console = std::make_unique<console::ConsoleImpl>(options);
  console->Attach();
  return console;
}

}  // namespace host
