// Events, timers and TPL on the virtual clock.

#include <string>
#include <vector>

#include "tests/host/core/core_fixture.h"

namespace {

using coretest::CoreTest;
using coretest::FatalError;

// Checks events, timers and priority levels on a clock that moves only inside the simulated
// machine, so elapsed times can be compared exactly. Notifications append their context string to
// a shared log, which is emptied before each test. At application level a signalled notification
// has run by the time SignalEvent returns; tests that need it to stay queued raise the TPL first
// and restore it later. Waits are ended by a timer, by another event's function or by an idle
// hook.
std::vector<std::string> gLog;

// The context must be a C string. Events created with a null context are therefore never signalled
// in these tests.
void EFIAPI LogNotify(EFI_EVENT, void *context) { gLog.push_back(static_cast<const char *>(context)); }

struct SignalOther {
  EFI_BOOT_SERVICES *Bs;
  EFI_EVENT Target;
  int Calls = 0;
};
void EFIAPI SignalOtherNotify(EFI_EVENT, void *context) {
  auto *s = static_cast<SignalOther *>(context);
  // Equality rather than at least three, so the target is signalled once however long the polling
  // goes on.
  if (++s->Calls == 3) s->Bs->SignalEvent(s->Target);
}

class Events : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    gLog.clear();
  }
  EFI_EVENT Make(UINT32 type, EFI_TPL tpl = TPL_CALLBACK, const char *name = "x") {
    EFI_EVENT e = nullptr;
    // A function is passed only for the types that notify. The name travels as the context
    // pointer, so it must outlive the event.
    EFI_EVENT_NOTIFY fn = (type & (EVT_NOTIFY_SIGNAL | EVT_NOTIFY_WAIT)) ? LogNotify : nullptr;
    EXPECT_EQ(bs->CreateEvent(type, tpl, fn, const_cast<char *>(name), &e), EFI_SUCCESS);
    return e;
  }
};

TEST_F(Events, CreateChecksTypeTplAndFunction) {
  EFI_EVENT e = nullptr;
  EXPECT_EQ(bs->CreateEvent(EVT_NOTIFY_SIGNAL | EVT_NOTIFY_WAIT, TPL_CALLBACK, LogNotify, nullptr, &e),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, nullptr, nullptr, &e), EFI_INVALID_PARAMETER);
  // Level 3 lies just below TPL_APPLICATION (4), and 32 on the next check lies just above
  // TPL_HIGH_LEVEL (31).
  EXPECT_EQ(bs->CreateEvent(EVT_NOTIFY_SIGNAL, 3, LogNotify, nullptr, &e), EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs->CreateEvent(EVT_NOTIFY_SIGNAL, 32, LogNotify, nullptr, &e), EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs->CreateEvent(0x00000400, TPL_CALLBACK, nullptr, nullptr, &e), EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs->CreateEvent(EVT_TIMER, TPL_CALLBACK, nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
  // Every TPL between application and high level is accepted for notifications.
  for (EFI_TPL tpl : {TPL_APPLICATION, EFI_TPL(7), TPL_CALLBACK, TPL_NOTIFY, TPL_HIGH_LEVEL}) {
    ASSERT_EQ(bs->CreateEvent(EVT_NOTIFY_SIGNAL, tpl, LogNotify, nullptr, &e), EFI_SUCCESS) << tpl;
    bs->CloseEvent(e);
  }
  // The variable still holds the event that the last pass of the loop closed.
  EXPECT_EQ(bs->CloseEvent(e), EFI_INVALID_PARAMETER);  // closed already
  EXPECT_EQ(bs->SignalEvent(e), EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs->CheckEvent(&gLog), EFI_INVALID_PARAMETER);  // never an event
}

TEST_F(Events, SignalCheckClears) {
  EFI_EVENT e = Make(0);
  EXPECT_EQ(bs->CheckEvent(e), EFI_NOT_READY);
  EXPECT_EQ(bs->SignalEvent(e), EFI_SUCCESS);
  // A successful check consumes the signal, which is why the same call right after it reports not
  // ready.
  EXPECT_EQ(bs->CheckEvent(e), EFI_SUCCESS);
  EXPECT_EQ(bs->CheckEvent(e), EFI_NOT_READY);
  EFI_EVENT s = Make(EVT_NOTIFY_SIGNAL);
  EXPECT_EQ(bs->CheckEvent(s), EFI_INVALID_PARAMETER);
  bs->CloseEvent(e);
  bs->CloseEvent(s);
}

TEST_F(Events, NotifyRunsAtItsTplWhenTheTplAllows) {
  EFI_EVENT callback = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "callback");
  EFI_EVENT notify = Make(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, "notify");
  // A notification runs only when its level is above the current one, so at TPL_NOTIFY even the
  // event of that same level has to wait.
  EFI_TPL old = bs->RaiseTPL(TPL_NOTIFY);
  EXPECT_EQ(old, TPL_APPLICATION);
  bs->SignalEvent(callback);
  bs->SignalEvent(notify);
  EXPECT_TRUE(gLog.empty());
  bs->RestoreTPL(old);
  // Higher TPL first.
  EXPECT_EQ(gLog, (std::vector<std::string>{"notify", "callback"}));
  bs->CloseEvent(callback);
  bs->CloseEvent(notify);
  EXPECT_THROW(bs->RaiseTPL(TPL_APPLICATION - 1), FatalError);
  bs->RaiseTPL(TPL_CALLBACK);
  // The current level is TPL_CALLBACK, and restoring may only lower it, so going up to TPL_NOTIFY
  // is fatal.
  EXPECT_THROW(bs->RestoreTPL(TPL_NOTIFY), FatalError);
  bs->RestoreTPL(TPL_APPLICATION);
}

TEST_F(Events, GroupSignalsEveryMember) {
  constexpr EFI_GUID kGroup = {0x1234, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
  EFI_EVENT a = nullptr, b = nullptr;
  ASSERT_EQ(bs->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, LogNotify, "a", &kGroup, &a), EFI_SUCCESS);
  ASSERT_EQ(bs->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, LogNotify, "b", &kGroup, &b), EFI_SUCCESS);
  // Signalling b also signals a, and the log follows creation order, not which member was
  // signalled.
  bs->SignalEvent(b);
  EXPECT_EQ(gLog, (std::vector<std::string>{"a", "b"}));
  bs->CloseEvent(a);
  bs->CloseEvent(b);
}

TEST_F(Events, TimersOnTheVirtualClock) {
  EFI_EVENT once = Make(EVT_TIMER);
  EFI_EVENT tick = Make(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "tick");
  ASSERT_EQ(bs->SetTimer(once, TimerRelative, 5000000), EFI_SUCCESS);  // 0.5 s
  ASSERT_EQ(bs->SetTimer(tick, TimerPeriodic, 1000000), EFI_SUCCESS);  // 0.1 s
  const UINT64 start = host::ClockNow();
  UINTN index = 99;
  ASSERT_EQ(bs->WaitForEvent(1, &once, &index), EFI_SUCCESS);
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(host::ClockNow() - start, 5000000u);
  // Ticks fall at 0.1, 0.2, 0.3, 0.4 and 0.5 s; the fifth is due at the same instant as the
  // one-shot timer and still counts.
  EXPECT_EQ(gLog.size(), 5u);
  // Stall takes microseconds while timers take units of 100 ns, so 250000 here moves the clock by
  // 2500000.
  ASSERT_EQ(bs->Stall(250000), EFI_SUCCESS);  // 0.25 s: two more ticks
  EXPECT_EQ(gLog.size(), 7u);
  EXPECT_EQ(host::ClockNow() - start, 7500000u);
  ASSERT_EQ(bs->SetTimer(tick, TimerCancel, 0), EFI_SUCCESS);
  host::ClockAdvance(10000000);
  EXPECT_EQ(gLog.size(), 7u);
  EXPECT_EQ(bs->SetTimer(Make(0), TimerRelative, 1), EFI_INVALID_PARAMETER);  // not a timer
  EXPECT_EQ(bs->SetTimer(once, static_cast<EFI_TIMER_DELAY>(3), 1), EFI_INVALID_PARAMETER);
  UINT64 due = 0;
  // The one-shot timer has fired and the periodic one is cancelled, so nothing is armed.
  EXPECT_FALSE(host::NextTimerDue(&due));
  bs->SetTimer(once, TimerRelative, 10);
  ASSERT_TRUE(host::NextTimerDue(&due));
  EXPECT_EQ(due, host::ClockNow() + 10);
}

TEST_F(Events, WaitReturnsTheSignalledIndexAndChecksItsArguments) {
  EFI_EVENT e[2] = {Make(0), Make(EVT_TIMER)};
  bs->SetTimer(e[1], TimerRelative, 100);
  UINTN index = 9;
  ASSERT_EQ(bs->WaitForEvent(2, e, &index), EFI_SUCCESS);
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(bs->WaitForEvent(0, e, &index), EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs->WaitForEvent(2, e, nullptr), EFI_INVALID_PARAMETER);
  EFI_EVENT withSignal[2] = {e[0], Make(EVT_NOTIFY_SIGNAL)};
  // Events of type EVT_NOTIFY_SIGNAL cannot be waited on, and entry 1 of this list is one.
  EXPECT_EQ(bs->WaitForEvent(2, withSignal, &index), EFI_INVALID_PARAMETER);
  EXPECT_EQ(index, 1u);
  // Waiting is allowed only at TPL_APPLICATION.
  EFI_TPL old = bs->RaiseTPL(TPL_CALLBACK);
  EXPECT_EQ(bs->WaitForEvent(1, e, &index), EFI_UNSUPPORTED);
  bs->RestoreTPL(old);
}

TEST_F(Events, NotifyWaitFunctionRunsWhileWaiting) {
  EFI_EVENT target = Make(0);
  SignalOther other{bs, target};
  EFI_EVENT poll = nullptr;
  ASSERT_EQ(bs->CreateEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, SignalOtherNotify, &other, &poll), EFI_SUCCESS);
  // The wait on 'poll' checks it (running its function) until the function
  // signals 'target', which then ends the wait on both.
  EFI_EVENT both[2] = {poll, target};
  EFI_EVENT timer = Make(EVT_TIMER);
  // A period of 10000 units is 1 ms. The timer is not in the wait list, so it cannot end the wait
  // itself.
  bs->SetTimer(timer, TimerPeriodic, 10000);
  UINTN index = 9;
  ASSERT_EQ(bs->WaitForEvent(2, both, &index), EFI_SUCCESS);
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(other.Calls, 3);
}

TEST_F(Events, AWaitThatCanNeverEndFails) {
  EFI_EVENT e = Make(0);
  UINTN index;
  // EXPECT_THROW would not give access to the message, and its text is checked here.
  try {
    bs->WaitForEvent(1, &e, &index);
    FAIL() << "the wait returned";
  } catch (const FatalError &error) {
    EXPECT_NE(std::string(error.what()).find("can never end"), std::string::npos) << error.what();
  }
  // A periodic timer elsewhere does not keep it alive for ever.
  EFI_EVENT tick = Make(EVT_TIMER);
  bs->SetTimer(tick, TimerPeriodic, 10000000);
  EXPECT_THROW(bs->WaitForEvent(1, &e, &index), FatalError);
}

TEST_F(Events, IdleHooksRunBeforeTheClockMoves) {
  EFI_EVENT e = Make(0);
  int calls = 0;
  // Returning true reports progress, so the hook is asked again instead of the clock being moved
  // to a timer.
  int id = host::AddIdleHook([&]() {
    if (++calls < 3) return true;  // progress, but nothing signalled yet
    bs->SignalEvent(e);
    return true;
  });
  const UINT64 start = host::ClockNow();
  UINTN index;
  ASSERT_EQ(bs->WaitForEvent(1, &e, &index), EFI_SUCCESS);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(host::ClockNow(), start);
  // The hook captures locals by reference and must be gone before they are.
  host::RemoveIdleHook(id);
}

TEST_F(Events, CloseRemovesPendingNotification) {
  EFI_EVENT e = Make(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "closed");
  // Without the raise the notification would run inside SignalEvent, leaving nothing pending for
  // the close to remove.
  EFI_TPL old = bs->RaiseTPL(TPL_NOTIFY);
  bs->SignalEvent(e);
  bs->CloseEvent(e);
  bs->RestoreTPL(old);
  EXPECT_TRUE(gLog.empty());
}

TEST_F(Events, MonotonicCountAndWatchdog) {
  UINT64 a = 0, b = 0;
  ASSERT_EQ(bs->GetNextMonotonicCount(&a), EFI_SUCCESS);
  ASSERT_EQ(bs->GetNextMonotonicCount(&b), EFI_SUCCESS);
  EXPECT_EQ(b, a + 1);
  UINT32 high = 0;
  ASSERT_EQ(rt->GetNextHighMonotonicCount(&high), EFI_SUCCESS);
  ASSERT_EQ(bs->GetNextMonotonicCount(&b), EFI_SUCCESS);
  // The call above moved the upper 32 bits on, and counts handed out afterwards carry that new
  // half.
  EXPECT_EQ(b >> 32, high);
  EXPECT_EQ(bs->GetNextMonotonicCount(nullptr), EFI_INVALID_PARAMETER);

  // A timeout of zero switches the watchdog off, so the ten minutes that follow must not cause a
  // reset.
  ASSERT_EQ(bs->SetWatchdogTimer(0, 0, 0, nullptr), EFI_SUCCESS);
  host::ClockAdvance(10ull * 60 * 10000000);
  EXPECT_FALSE(host::LastReset().Happened);
  ASSERT_EQ(bs->SetWatchdogTimer(5, 0x10000, 0, nullptr), EFI_SUCCESS);
  bs->Stall(4 * 1000000);
  EXPECT_FALSE(host::LastReset().Happened);
  // The stalls add up to 6 s, past the 5 s timeout; after the first 4 s the watchdog was still
  // waiting.
  bs->Stall(2 * 1000000);
  EXPECT_TRUE(host::LastReset().Happened);
  EXPECT_EQ(host::LastReset().Status, EFI_TIMEOUT);
}

}  // namespace
