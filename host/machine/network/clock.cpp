// The network's work on the virtual clock: one firmware timer, armed for the
// earliest entry, runs whatever fell due (token completions, replies, DHCP).

#include "host/machine/network/network_internal.h"

namespace host::network::detail {

struct Action {
  UINT64 Due;
  UINT64 Order;
  std::function<void()> Run;
};

namespace {

std::vector<Action> gActions;
UINT64 gActionOrder = 0;
EFI_EVENT gActionTimer = nullptr;

void ArmActions() {
  if (gActions.empty() || !gActionTimer) return;
  UINT64 due = UINT64_MAX;
  for (const Action &a : gActions) due = std::min(due, a.Due);
  const UINT64 now = ClockNow();
  (void)Bs()->SetTimer(gActionTimer, TimerRelative, due > now ? due - now : 0);  // our own live timer
}

void EFIAPI ActionsDue(EFI_EVENT, VOID *) {
  for (;;) {
    const UINT64 now = ClockNow();
    auto next = gActions.end();
    for (auto it = gActions.begin(); it != gActions.end(); ++it)
      if (it->Due <= now && (next == gActions.end() || it->Due < next->Due ||
                             (it->Due == next->Due && it->Order < next->Order)))
        next = it;
    if (next == gActions.end()) break;
    std::function<void()> run = std::move(next->Run);
    gActions.erase(next);
    run();
  }
  ArmActions();
}

}  // namespace

void Schedule(UINT64 delay, std::function<void()> run) {
  gActions.push_back({ClockNow() + delay, gActionOrder++, std::move(run)});
  ArmActions();
}

void Dispatch() {
  const EFI_TPL old = Bs()->RaiseTPL(TPL_HIGH_LEVEL);
  Bs()->RestoreTPL(old);
}

bool ActionsStart() {
  gActions.clear();
  return !EFI_ERROR(Bs()->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_NOTIFY, ActionsDue, nullptr, &gActionTimer));
}

void ActionsClear() {
  gActions.clear();
  gActionTimer = nullptr;  // the platform closes its events when it stops
}

}  // namespace host::network::detail
