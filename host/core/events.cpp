// Events, timers and task priority on a virtual clock: Stall and waits move
// the clock, nothing sleeps. Also the watchdog and the monotonic counter.

#include <algorithm>

#include "host/core/internal.h"

namespace host {
namespace core {
namespace {

// Keeps events in a map and runs their notify functions from one queue, on a clock that the code
// moves itself. Signalling marks a record and, for EVT_NOTIFY_SIGNAL events, queues it;
// DispatchNotifies then runs what the current TPL lets through. Timers fire inside AdvanceTo,
// which Stall, ClockAdvance and WaitForEvent drive. Notify functions and hooks may close events or
// move the clock, so records are looked up again after they run.
struct EventRecord {
  UINT32 Type;
  EFI_TPL NotifyTpl;
  EFI_EVENT_NOTIFY Notify;
  void *Context;
  const EFI_GUID *Group;
  bool Signalled = false;
  // True while the event sits in gQueue, which keeps it from being queued twice.
  bool Queued = false;
  bool Armed = false;
  // Absolute tick on the virtual clock, with meaning only while Armed is set.
  UINT64 Due = 0;
  // Zero marks a one-shot timer.
  UINT64 Period = 0;
};

std::map<EFI_EVENT, EventRecord> gEvents;  // token order = creation order
std::vector<EFI_EVENT> gQueue;             // notifications waiting for a lower TPL
EFI_TPL gTpl = TPL_APPLICATION;
UINT64 gNow = 0;
UINT64 gWaitLimit = 0;
bool gWatchdogArmed = false;
UINT64 gWatchdogDue = 0;
UINT64 gMonotonic = 0;
// Never destroyed: a console torn down by a static destructor still removes its hook.
std::map<int, IdleHook> &gIdleHooks = *new std::map<int, IdleHook>;
std::map<int, IdleHook> &gBusyHooks = *new std::map<int, IdleHook>;
// Shared by both hook maps and not set back by ResetEvents, so an old id cannot remove a newer
// hook.
int gNextHookId = 1;

// One tick is 100 ns, the unit SetTimer uses.
constexpr UINT64 kTicksPerSecond = 10000000;
constexpr UINT64 kMinimumPeriod = 10000;  // 1 ms: a zero period still ticks

EventRecord *Find(EFI_EVENT event) {
  if (!event) return nullptr;
  auto it = gEvents.find(event);
  return it == gEvents.end() ? nullptr : &it->second;
}

void Queue(EFI_EVENT event, EventRecord &e) {
  if (e.Queued) return;
  e.Queued = true;
  gQueue.push_back(event);
}

// An event that is already signalled is not queued again, so repeated signals before dispatch
// merge into one notification.
void SignalOne(EFI_EVENT event, EventRecord &e) {
  if (e.Signalled) return;
  e.Signalled = true;
  if (e.Type & EVT_NOTIFY_SIGNAL) Queue(event, e);
}

void Signal(EFI_EVENT event) {
  EventRecord *e = Find(event);
  if (!e) return;
  if (e->Group) {
    const EFI_GUID group = *e->Group;
    // SignalOne only marks and queues; no notify function can change the map during this walk.
    // Members run later, from DispatchNotifies.
    for (auto &[h, rec] : gEvents)
      if (rec.Group && *rec.Group == group) SignalOne(h, rec);
  } else {
    SignalOne(event, *e);
  }
}

// The armed timer that falls due first (ties: the one created first).
EFI_EVENT NextTimer() {
  EFI_EVENT best = nullptr;
  UINT64 due = 0;
  for (auto &[h, e] : gEvents)
    if (e.Armed && (!best || e.Due < due)) {
      best = h;
      due = e.Due;
    }
  return best;
}

// Moves the clock to the target, firing due timers in order on the way. With a period of 10000, an
// advance of 50000 ticks fires five times.
void AdvanceTo(UINT64 target) {
  for (;;) {
    EFI_EVENT timer = NextTimer();
    EventRecord *e = Find(timer);
    if (!e || e->Due > target) break;
    // A watchdog due before the next timer, or at the same tick, goes first.
    if (gWatchdogArmed && gWatchdogDue <= e->Due) break;
    // A notify function may itself have moved the clock past this due time; max keeps time from
    // running backwards.
    gNow = std::max(gNow, e->Due);
    // The timer is moved on or disarmed before its notify function runs, so a SetTimer call made
    // there stays in force.
    if (e->Period)
      e->Due += e->Period;
    else
      e->Armed = false;
    Signal(timer);
    DispatchNotifies();
  }
  if (gWatchdogArmed && gWatchdogDue <= target) {
    gNow = std::max(gNow, gWatchdogDue);
    // Disarmed before the reset call, so clock movement during that call cannot fire it again.
    gWatchdogArmed = false;
    rt::ResetSystem(EfiResetCold, EFI_TIMEOUT, 0, nullptr);
  }
  gNow = std::max(gNow, target);
}

// Works on a copy because hooks may add or remove hooks; their results are ignored here.
void RunBusyHooks() {
  std::vector<IdleHook> hooks;
  for (auto &[id, hook] : gBusyHooks) hooks.push_back(hook);
  for (auto &hook : hooks)
    if (hook) (void)hook();
}

bool RunIdleHooks() {
  // Copy: a hook may add or remove hooks.
  std::vector<IdleHook> hooks;
  for (auto &[id, hook] : gIdleHooks) hooks.push_back(hook);
  bool progress = false;
  // All hooks run even after one reports progress.
  for (auto &hook : hooks)
    if (hook && hook()) progress = true;
  return progress;
}

[[nodiscard]] EFI_STATUS Create(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                const void *NotifyContext, const EFI_GUID *group, EFI_EVENT *Event) {
  if (!Event) return EFI_INVALID_PARAMETER;
  const UINT32 known = EVT_TIMER | EVT_RUNTIME | EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL;
  // These two types are compared as whole values before the mask check, because they carry bits
  // outside the known set. Each implies its own group, so a caller's group is refused.
  if (Type == EVT_SIGNAL_EXIT_BOOT_SERVICES || Type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE) {
    if (group) return EFI_INVALID_PARAMETER;
    group = Type == EVT_SIGNAL_EXIT_BOOT_SERVICES ? &EFI_EVENT_GROUP_EXIT_BOOT_SERVICES
                                                  : &EFI_EVENT_GROUP_VIRTUAL_ADDRESS_CHANGE;
  } else if (Type & ~known) {
    return EFI_INVALID_PARAMETER;
  }
  const bool waits = Type & EVT_NOTIFY_WAIT;
  const bool signals = Type & EVT_NOTIFY_SIGNAL;
  // One notify function cannot serve both kinds: wait functions run when the event is checked,
  // signal functions when it is signalled.
  if (waits && signals) return EFI_INVALID_PARAMETER;
  if (waits || signals) {
    if (!NotifyFunction) return EFI_INVALID_PARAMETER;
    if (NotifyTpl < TPL_APPLICATION || NotifyTpl > TPL_HIGH_LEVEL) return EFI_INVALID_PARAMETER;
  }
  EFI_EVENT event = NewToken();
  EventRecord &e = gEvents[event];
  e.Type = Type;
  e.NotifyTpl = NotifyTpl;
  // A function passed without a notify bit is dropped, so it neither runs nor counts in
  // CloseEventsInRange.
  e.Notify = (waits || signals) ? NotifyFunction : nullptr;
  e.Context = const_cast<void *>(NotifyContext);
  e.Group = group ? InternGuid(*group) : nullptr;
  *Event = event;
  return EFI_SUCCESS;
}

}  // namespace

bool EventValid(EFI_EVENT event) { return Find(event) != nullptr; }

// Closes events whose notify function lies in the half-open range from lo to hi. They are
// collected first because CloseEvent erases from the map being walked.
void CloseEventsInRange(uintptr_t lo, uintptr_t hi) {
  std::vector<EFI_EVENT> doomed;
  for (auto &[h, e] : gEvents) {
    const uintptr_t fn = reinterpret_cast<uintptr_t>(e.Notify);
    if (fn >= lo && fn < hi) doomed.push_back(h);
  }
  for (EFI_EVENT event : doomed) (void)bs::CloseEvent(event);  // each was just found open
}

EFI_TPL CurrentTpl() { return gTpl; }
void SetTpl(EFI_TPL tpl) { gTpl = tpl; }

void EventsStart(const PlatformOptions &options) { gWaitLimit = options.WaitLimit; }

void ResetEvents() {
  gEvents.clear();
  gQueue.clear();
  gTpl = TPL_APPLICATION;
  gNow = 0;
  gWatchdogArmed = false;
  gMonotonic = 0;
  gIdleHooks.clear();
  gBusyHooks.clear();
}

// Runs queued notifications above the current TPL, highest first. The queue is scanned afresh each
// round because a notify function may queue, close or signal events.
void DispatchNotifies() {
  for (;;) {
    auto pick = gQueue.end();
    EFI_TPL pickTpl = gTpl;
    for (auto it = gQueue.begin(); it != gQueue.end(); ++it) {
      EventRecord *e = Find(*it);
      // The strict comparison keeps the earliest entry among equals. At TPL 8, queued levels 8,
      // 16, 16 run the first 16, then the second, and the 8 stays queued.
      if (e && e->NotifyTpl > pickTpl) {
        pick = it;
        pickTpl = e->NotifyTpl;
      }
    }
    if (pick == gQueue.end()) return;
    EFI_EVENT event = *pick;
    gQueue.erase(pick);
    EventRecord *e = Find(event);
    e->Queued = false;
    // Cleared before the call, so a signal raised inside the notify function queues a new run.
    if (e->Type & EVT_NOTIFY_SIGNAL) e->Signalled = false;
    EFI_EVENT_NOTIFY notify = e->Notify;
    void *context = e->Context;
    const EFI_TPL saved = gTpl;
    gTpl = e->NotifyTpl;
    notify(event, context);  // may close the event
    // The record may be gone by now, so only the saved local is used.
    gTpl = saved;
  }
}

void SignalGroup(const EFI_GUID &group) {
  for (auto &[h, rec] : gEvents)
    if (rec.Group && *rec.Group == group) SignalOne(h, rec);
  DispatchNotifies();
}

// Moves to the next high half and clears the low one: 0x100000005 becomes 0x200000000, and high is
// 2.
void MonotonicHighBump(UINT32 *high) {
  gMonotonic = ((gMonotonic >> 32) + 1) << 32;
  *high = static_cast<UINT32>(gMonotonic >> 32);
}

namespace bs {

EFI_TPL EFIAPI RaiseTPL(EFI_TPL NewTpl) {
  if (NewTpl > TPL_HIGH_LEVEL) Fatal("RaiseTPL to " + std::to_string(NewTpl) + ", above TPL_HIGH_LEVEL");
  // Raising to the current level is allowed and changes nothing.
  if (NewTpl < gTpl)
    Fatal("RaiseTPL to " + std::to_string(NewTpl) + " below the current " + std::to_string(gTpl));
  EFI_TPL old = gTpl;
  gTpl = NewTpl;
  return old;
}

VOID EFIAPI RestoreTPL(EFI_TPL OldTpl) {
  if (OldTpl > gTpl)
    Fatal("RestoreTPL to " + std::to_string(OldTpl) + " above the current " + std::to_string(gTpl));
  // The level drops before dispatch, so notifications held back by the old level can run before
  // this returns.
  gTpl = OldTpl;
  DispatchNotifies();
}

EFI_STATUS EFIAPI CreateEvent(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                              VOID *NotifyContext, EFI_EVENT *Event) {
  return Create(Type, NotifyTpl, NotifyFunction, NotifyContext, nullptr, Event);
}

EFI_STATUS EFIAPI CreateEventEx(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                const VOID *NotifyContext, const EFI_GUID *EventGroup,
                                EFI_EVENT *Event) {
  return Create(Type, NotifyTpl, NotifyFunction, NotifyContext, EventGroup, Event);
}

EFI_STATUS EFIAPI SetTimer(EFI_EVENT Event, EFI_TIMER_DELAY Type, UINT64 TriggerTime) {
  EventRecord *e = Find(Event);
  if (!e || !(e->Type & EVT_TIMER) || Type > TimerRelative) return EFI_INVALID_PARAMETER;
  // Cancelling leaves a signal that has already been raised in place.
  if (Type == TimerCancel) {
    e->Armed = false;
    return EFI_SUCCESS;
  }
  e->Armed = true;
  if (Type == TimerPeriodic) {
    e->Period = std::max(TriggerTime, kMinimumPeriod);
    e->Due = gNow + e->Period;
  } else {
    e->Period = 0;
    // A relative time of zero is due at once but fires only when the clock is next advanced.
    e->Due = gNow + TriggerTime;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SignalEvent(EFI_EVENT Event) {
  if (!Find(Event)) return EFI_INVALID_PARAMETER;
  Signal(Event);
  DispatchNotifies();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CheckEvent(EFI_EVENT Event) {
  EventRecord *e = Find(Event);
  if (!e || (e->Type & EVT_NOTIFY_SIGNAL)) return EFI_INVALID_PARAMETER;
  // The notify function gets its chance to signal the event within this check. If the current TPL
  // is too high it stays queued and the check answers EFI_NOT_READY.
  if (!e->Signalled && (e->Type & EVT_NOTIFY_WAIT)) {
    Queue(Event, *e);
    DispatchNotifies();
    e = Find(Event);
    if (!e) return EFI_INVALID_PARAMETER;  // the notify function closed it
  } else if (!e->Signalled) {
    // A plain event gives the busy hooks a turn, so a caller that polls without waiting can still
    // see new input.
    RunBusyHooks();
    e = Find(Event);
    if (!e) return EFI_INVALID_PARAMETER;  // a key notification closed it
  }
  if (!e->Signalled) return EFI_NOT_READY;
  // A successful check consumes the signal; the next check needs a new one.
  e->Signalled = false;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI WaitForEvent(UINTN NumberOfEvents, EFI_EVENT *Event, UINTN *Index) {
  if (NumberOfEvents == 0 || !Event || !Index) return EFI_INVALID_PARAMETER;
  if (gTpl != TPL_APPLICATION) return EFI_UNSUPPORTED;
  const UINT64 start = gNow;
  for (;;) {
    for (UINTN i = 0; i < NumberOfEvents; ++i) {
      // Anything but EFI_NOT_READY ends the wait, errors included, and Index then names the event
      // at fault. When several are signalled, the lowest index wins and the others stay signalled.
      EFI_STATUS status = CheckEvent(Event[i]);
      if (status != EFI_NOT_READY) {
        *Index = i;
        return status;
      }
    }
    // Progress may have signalled an event, so check again before moving the clock.
    if (RunIdleHooks()) continue;
    UINT64 due;
    if (!NextTimerDue(&due))
      Fatal("WaitForEvent on " + std::to_string(NumberOfEvents) +
            " event(s) can never end: none is signalled, no timer is armed and no input is left");
    bool selfEnding = false;
    // An armed timer among the awaited events will end the wait by itself, so the limit does not
    // apply.
    for (UINTN i = 0; i < NumberOfEvents; ++i)
      if (EventRecord *e = Find(Event[i]); e && e->Armed) selfEnding = true;
    if (!selfEnding && gNow - start > gWaitLimit)
      Fatal("WaitForEvent on " + std::to_string(NumberOfEvents) + " event(s) waited " +
            std::to_string((gNow - start) / kTicksPerSecond) +
            " virtual seconds: none of them is an armed timer and no input is left");
    // A timer can be overdue when a notify function moved the clock; max avoids a target in the
    // past.
    AdvanceTo(std::max(due, gNow));
  }
}

EFI_STATUS EFIAPI CloseEvent(EFI_EVENT Event) {
  if (!Find(Event)) return EFI_INVALID_PARAMETER;
  // The queue entry and protocol registrations go before the record, so no token is left pointing
  // at a closed event.
  gQueue.erase(std::remove(gQueue.begin(), gQueue.end(), Event), gQueue.end());
  DropNotifyRegistrations(Event);
  gEvents.erase(Event);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Stall(UINTN Microseconds) {
  // Ten ticks make a microsecond: a stall of 50 advances 500 ticks.
  AdvanceTo(gNow + static_cast<UINT64>(Microseconds) * 10);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetWatchdogTimer(UINTN Timeout, UINT64 WatchdogCode, UINTN DataSize,
                                   const CHAR16 *WatchdogData) {
  if (DataSize && !WatchdogData) return EFI_INVALID_PARAMETER;
  // A timeout of zero disarms the watchdog; any other restarts it from the current time, so 300
  // seconds is 3000000000 ticks ahead.
  gWatchdogArmed = Timeout != 0;
  gWatchdogDue = gNow + static_cast<UINT64>(Timeout) * kTicksPerSecond;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetNextMonotonicCount(UINT64 *Count) {
  if (!Count) return EFI_INVALID_PARAMETER;
  *Count = gMonotonic++;
  return EFI_SUCCESS;
}

}  // namespace bs
}  // namespace core

using namespace core;

UINT64 ClockNow() { return gNow; }
// Fires due timers and the watchdog on the way, just as Stall does.
void ClockAdvance(UINT64 ticks) { AdvanceTo(gNow + ticks); }

// The answer may lie before ClockNow when a timer is overdue.
bool NextTimerDue(UINT64 *when) {
  EFI_EVENT timer = NextTimer();
  if (!timer) return false;
  if (when) *when = Find(timer)->Due;
  return true;
}

int AddIdleHook(IdleHook hook) {
  int id = gNextHookId++;
  gIdleHooks[id] = std::move(hook);
  return id;
}

void RemoveIdleHook(int id) { gIdleHooks.erase(id); }

int AddBusyHook(IdleHook hook) {
  int id = gNextHookId++;
  gBusyHooks[id] = std::move(hook);
  return id;
}

void RemoveBusyHook(int id) { gBusyHooks.erase(id); }

}  // namespace host
