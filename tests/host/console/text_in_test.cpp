// Keys through simple text input and input-ex: scripted sessions, key
// notifications, the poll and wait bounds, snapshots.

#include <vector>

#include "console_fixture.h"

namespace consoletest {
namespace {

// Exercises the keyboard side of the console through simple text input and input-ex, which read
// from one shared buffer. A script is not typed at the start: its next item arrives when the
// program waits on the key event, has polled often enough, reaches a set time or has written
// enough output. Registered notifications run on arrival, before the key is read, and RecordNotify
// stores them in the two globals here, which SetUp must clear for each run. Tests call Start
// themselves, since each needs its own script or options.
std::vector<EFI_KEY_DATA> gNotified;
unsigned gNotifyCalls = 0;

// The protocol passes no context pointer to the callback, so the results have to go to globals.
// The key data is copied, as it need not outlive the call.
EFI_STATUS EFIAPI RecordNotify(EFI_KEY_DATA *key) {
  ++gNotifyCalls;
  gNotified.push_back(*key);
  return EFI_SUCCESS;
}

class TextInTest : public ConsoleTest {
 protected:
  void SetUp() override {
    gNotified.clear();
    gNotifyCalls = 0;
  }
  // The four CTRL-C registrations the shell makes.
  void RegisterCtrlC() {
    // Both spellings of the key, the letter and the code 0x03, each with left control (8) and
    // right control (4).
    const EFI_KEY_DATA keys[] = {{{0, u'c'}, {0x80000008, 0}},
                                 {{0, u'c'}, {0x80000004, 0}},
                                 {{0, 0x03}, {0x80000008, 0}},
                                 {{0, 0x03}, {0x80000004, 0}}};
    // Taken by value because RegisterKeyNotify wants a pointer to data that isn't const.
    for (EFI_KEY_DATA key : keys) {
      VOID *handle = nullptr;
      ASSERT_EQ(inEx->RegisterKeyNotify(inEx, &key, RecordNotify, &handle), EFI_SUCCESS);
      ASSERT_NE(handle, nullptr);
    }
  }
  std::string FatalOf(const std::function<void()> &action) {
    try {
      action();
    } catch (const FatalError &e) {
      return e.what();
    }
    // No error gives an empty string, in which the callers' searches find nothing, so a missing
    // FatalError fails the test.
    return "";
  }
};

TEST_F(TextInTest, CtrlCNotificationFiresOnceAndTheKeyIsStillDelivered) {
  Start("a{Ctrl-C}b");
  RegisterCtrlC();
  EXPECT_EQ(WaitKeyEx().Key.UnicodeChar, u'a');
  EXPECT_EQ(gNotifyCalls, 0u);

  UINTN index;
  // The wait makes the script type Ctrl-C and thereby runs the callback, but leaves the key in the
  // buffer for the read below.
  ASSERT_EQ(bs->WaitForEvent(1, &in->WaitForKey, &index), EFI_SUCCESS);
  EXPECT_EQ(gNotifyCalls, 1u);  // when the key arrived, before anyone read it
  EFI_KEY_DATA key{};
  ASSERT_EQ(inEx->ReadKeyStrokeEx(inEx, &key), EFI_SUCCESS);
  EXPECT_EQ(key.Key.UnicodeChar, u'c');
  EXPECT_EQ(key.Key.ScanCode, 0);
  EXPECT_EQ(key.KeyState.KeyShiftState, 0x80000008u);
  ASSERT_EQ(gNotified.size(), 1u);
  EXPECT_EQ(gNotified[0].Key.UnicodeChar, u'c');

  EXPECT_EQ(WaitKey().UnicodeChar, u'b');
  EXPECT_EQ(gNotifyCalls, 1u);
  EXPECT_TRUE(console->ScriptDone());
}

TEST_F(TextInTest, PlainReadSeesTheControlCode) {
  // The plain protocol has no shift state, so Ctrl-S can be told only by its code, 0x13. A newline
  // in the script arrives as a carriage return.
  Start("{Ctrl-C}{Ctrl-S}{Up}\n");
  EXPECT_EQ(WaitKey().UnicodeChar, 0x03);
  EXPECT_EQ(WaitKey().UnicodeChar, 0x13);
  EFI_INPUT_KEY up = WaitKey();
  EXPECT_EQ(up.ScanCode, SCAN_UP);
  EXPECT_EQ(up.UnicodeChar, 0);
  EXPECT_EQ(WaitKey().UnicodeChar, CHAR_CARRIAGE_RETURN);
}

TEST_F(TextInTest, ControlReportingChoicesDecideWhichRegistrationsMatch) {
  struct Case {
    bool ShiftState, AsLetter;
    CHAR16 Char;
    UINT32 Shift;
    unsigned Calls;  // of the shell's four registrations
  };
  const Case cases[] = {
      {true, true, u'c', 0x80000008, 1},
      {true, false, 0x03, 0x80000008, 1},
      {false, true, 0x03, 0x80000000, 0},  // a firmware without CTRL state: CTRL-C is inert
  };
  for (const Case &c : cases) {
    // Called by hand because gtest runs it once per test, and the call count must start at 0 for
    // each case.
    SetUp();
    host::ConsoleOptions options;
    options.KeyScript = "{Ctrl-C}";
    options.CtrlReportsShiftState = c.ShiftState;
    options.ControlAsLetter = c.AsLetter;
    Start(options);
    RegisterCtrlC();
    EFI_KEY_DATA key = WaitKeyEx();
    EXPECT_EQ(key.Key.UnicodeChar, c.Char);
    EXPECT_EQ(key.KeyState.KeyShiftState, c.Shift);
    EXPECT_EQ(gNotifyCalls, c.Calls);
    TearDown();
  }
}

TEST_F(TextInTest, EmptyReadIsNotReadyAndThePollBoundEndsTheRun) {
  host::ConsoleOptions options;
  options.IdlePollLimit = 5;
  Start(options);
  EFI_INPUT_KEY key{};
  for (int i = 0; i < 5; ++i) ASSERT_EQ(in->ReadKeyStroke(in, &key), EFI_NOT_READY);
  // Five empty reads are within the limit; the sixth ends the run, so a program that polls forever
  // can't hang the tests.
  const std::string why = FatalOf([&] { in->ReadKeyStroke(in, &key); });
  EXPECT_NE(why.find("key script has no keys left"), std::string::npos) << why;
  EXPECT_NE(why.find("5 times"), std::string::npos) << why;
}

TEST_F(TextInTest, WaitingWithNoKeyLeftEndsTheRunWithTheScreen) {
  Start("x");
  Print(u"Shell> ");
  EXPECT_EQ(WaitKey().UnicodeChar, u'x');
  UINTN index;
  // The x was the last key and nothing else is waited for, so this wait could never end. The error
  // carries the screen to show where the program stood.
  const std::string why = FatalOf([&] { bs->WaitForEvent(1, &in->WaitForKey, &index); });
  EXPECT_NE(why.find("waits for a key"), std::string::npos) << why;
  EXPECT_NE(why.find("Shell>"), std::string::npos) << why;
}

TEST_F(TextInTest, PollingReaderGetsAKeyAfterPollsPerKeyEmptyReads) {
  host::ConsoleOptions options;
  options.PollsPerKey = 3;
  options.KeyScript = "xy{Now}z{Wait 1}{Now}w";
  Start(options);
  std::vector<CHAR16> seen;
  EFI_INPUT_KEY key{};
  // Read by read: x and y come at reads 3 and 6, z at read 7, nothing at read 8, and w at read 9.
  for (int i = 0; i < 9; ++i)
    seen.push_back(in->ReadKeyStroke(in, &key) == EFI_SUCCESS ? key.UnicodeChar : u'.');
  // Two empty reads before each key; {Now} types at the first; {Wait 1} lets one read pass.
  EXPECT_EQ(std::u16string(seen.begin(), seen.end()), u"..x..yz.w");
}

TEST_F(TextInTest, KeyAtAVirtualTime) {
  // A polling reader gets the key at its first read once the clock reached
  // the time, not before; a wait for a key moves the clock there.
  host::ConsoleOptions options;
  options.KeyScript = "{At 30}a{At 500}b";
  Start(options);
  EFI_INPUT_KEY key{};
  int reads = 0;
  while (in->ReadKeyStroke(in, &key) != EFI_SUCCESS) {
    ++reads;
    bs->Stall(1000);  // 1 ms
  }
  EXPECT_EQ(key.UnicodeChar, u'a');
  // Reads at 0 to 29 ms find nothing, and the one at 30 ms gets the key.
  EXPECT_EQ(reads, 30);
  // The clock counts units of 100 ns: 30 ms is 300000.
  EXPECT_EQ(host::ClockNow(), 300000u);
  EXPECT_EQ(WaitKey().UnicodeChar, u'b');
  // Times count from the start, not from the previous key: 500 ms is 5000000, where a relative
  // time would give 5300000.
  EXPECT_EQ(host::ClockNow(), 5000000u);
}

TEST_F(TextInTest, CountdownStylePollingDoesNotEatTheScriptUnlessToldTo) {
  // Fifty polls with a stall between them, as a countdown that polls does.
  auto countdown = [&] {
    EFI_INPUT_KEY key{};
    for (int tick = 0; tick < 50; ++tick) {
      bs->Stall(100000);
      if (in->ReadKeyStroke(in, &key) == EFI_SUCCESS) return key;
    }
    // No key in the test has scan code 0xffff, so it marks a countdown that ran out.
    return EFI_INPUT_KEY{0xffff, 0};
  };
  Start("ls\n");
  // With default options fifty empty reads type nothing, so l is still there for the prompt that
  // really waits.
  EXPECT_EQ(countdown().ScanCode, 0xffff);
  EXPECT_EQ(WaitKey().UnicodeChar, u'l');
  TearDown();
  // Now lifts the poll count for the key after it, so Esc arrives at the first poll.
  Start("{Now}{Esc}");
  EXPECT_EQ(countdown().ScanCode, SCAN_ESC);
}

TEST_F(TextInTest, SnapshotsAreTakenWhenTheMachineLooksForTheNextKey) {
  // A snapshot is due only at the next look for a key. The first therefore holds the text printed
  // before WaitKey, and the second waits, past the output of two, for the empty read.
  Start("{Snap}a{SnapAttr}");
  Print(u"one\r\n");
  EXPECT_EQ(WaitKey().UnicodeChar, u'a');
  out->SetAttribute(out, 0x0e);
  Print(u"two");
  EXPECT_EQ(console->Snapshots().size(), 1u);
  EFI_INPUT_KEY key;
  EXPECT_EQ(in->ReadKeyStroke(in, &key), EFI_NOT_READY);
  ASSERT_EQ(console->Snapshots().size(), 2u);
  EXPECT_EQ(console->Snapshots()[0], "one\n");
  EXPECT_EQ(console->Snapshots()[1], "| one\n| two\nf eee\nb 000\n");
}

TEST_F(TextInTest, KeyTypedDuringOutput) {
  // Out counts output calls, so the key arrives inside the third Print, as if someone pressed
  // Ctrl-C while text scrolls by. No read is needed for the notification to run.
  Start("{Out 3}{Ctrl-C}");
  RegisterCtrlC();
  Print(u"1");
  Print(u"2");
  EXPECT_EQ(gNotifyCalls, 0u);
  Print(u"3");
  EXPECT_EQ(gNotifyCalls, 1u);
  EXPECT_EQ(console->KeysBuffered(), 1u);
  EXPECT_EQ(WaitKeyEx().Key.UnicodeChar, u'c');
}

TEST_F(TextInTest, TimerWaitsDoNotTypeKeys) {
  Start("a");
  EFI_EVENT timer;
  ASSERT_EQ(bs->CreateEvent(EVT_TIMER, TPL_CALLBACK, nullptr, nullptr, &timer), EFI_SUCCESS);
  ASSERT_EQ(bs->SetTimer(timer, TimerRelative, 10000000), EFI_SUCCESS);
  UINTN index = 9;
  // The key event is not among those waited on, so the script stays untouched while the clock runs
  // the full second.
  ASSERT_EQ(bs->WaitForEvent(1, &timer, &index), EFI_SUCCESS);
  EXPECT_EQ(console->KeysBuffered(), 0u);
  EXPECT_FALSE(console->ScriptDone());
  // A wait on the key and a timer together types at once.
  ASSERT_EQ(bs->SetTimer(timer, TimerRelative, 10000000), EFI_SUCCESS);
  EFI_EVENT both[] = {timer, in->WaitForKey};
  ASSERT_EQ(bs->WaitForEvent(2, both, &index), EFI_SUCCESS);
  // The timer stands first in the array, but the key is typed before time moves on, so the key's
  // index is returned.
  EXPECT_EQ(index, 1u);
  bs->CloseEvent(timer);
}

TEST_F(TextInTest, WaitForKeyIsSignalledOnlyWithAKey) {
  Start();
  EXPECT_EQ(bs->CheckEvent(in->WaitForKey), EFI_NOT_READY);
  // Puts a key straight into the buffer, without a script or any polling.
  console->QueueKey({{0, u'q'}, {0, 0}});
  EXPECT_EQ(bs->CheckEvent(in->WaitForKey), EFI_SUCCESS);
  // Checking doesn't use up the key, so both events report the same one.
  EXPECT_EQ(bs->CheckEvent(inEx->WaitForKeyEx), EFI_SUCCESS);
  ASSERT_EQ(in->Reset(in, FALSE), EFI_SUCCESS);  // drops the typed key
  EXPECT_EQ(bs->CheckEvent(in->WaitForKey), EFI_NOT_READY);
  EFI_KEY_DATA key;
  EXPECT_EQ(inEx->ReadKeyStrokeEx(inEx, &key), EFI_NOT_READY);
}

TEST_F(TextInTest, NotificationRegistrations) {
  Start();
  EFI_KEY_DATA f1{{SCAN_F1, 0}, {0, 0}};
  VOID *first = nullptr, *again = nullptr;
  ASSERT_EQ(inEx->RegisterKeyNotify(inEx, &f1, RecordNotify, &first), EFI_SUCCESS);
  ASSERT_EQ(inEx->RegisterKeyNotify(inEx, &f1, RecordNotify, &again), EFI_SUCCESS);
  EXPECT_EQ(first, again);  // the same registration
  console->QueueKeys("{F1}{Shift-F1}");
  WaitKeyEx();
  WaitKeyEx();
  // The two registrations count as one: two keys give two calls, not four.
  EXPECT_EQ(gNotifyCalls, 2u);  // no shift state registered: any matches
  ASSERT_EQ(inEx->UnregisterKeyNotify(inEx, first), EFI_SUCCESS);
  // The handle is spent after the first removal, and a single removal was enough although F1 was
  // registered twice.
  EXPECT_EQ(inEx->UnregisterKeyNotify(inEx, first), EFI_INVALID_PARAMETER);
  console->QueueKeys("{F1}");
  WaitKeyEx();
  EXPECT_EQ(gNotifyCalls, 2u);

  VOID *handle;
  EXPECT_EQ(inEx->RegisterKeyNotify(inEx, nullptr, RecordNotify, &handle), EFI_INVALID_PARAMETER);
  EXPECT_EQ(inEx->RegisterKeyNotify(inEx, &f1, nullptr, &handle), EFI_INVALID_PARAMETER);
  EXPECT_EQ(inEx->RegisterKeyNotify(inEx, &f1, RecordNotify, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(inEx->UnregisterKeyNotify(inEx, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(TextInTest, ToggleStateAndBadArguments) {
  Start("k");
  EFI_KEY_TOGGLE_STATE toggle = EFI_TOGGLE_STATE_VALID | EFI_NUM_LOCK_ACTIVE;
  ASSERT_EQ(inEx->SetState(inEx, &toggle), EFI_SUCCESS);
  EXPECT_EQ(WaitKeyEx().KeyState.KeyToggleState, toggle);
  EFI_KEY_TOGGLE_STATE invalid = EFI_NUM_LOCK_ACTIVE;
  // Lock bits are accepted only together with the valid bit.
  EXPECT_EQ(inEx->SetState(inEx, &invalid), EFI_UNSUPPORTED);
  EXPECT_EQ(inEx->SetState(inEx, nullptr), EFI_INVALID_PARAMETER);

  EFI_SIMPLE_TEXT_INPUT_PROTOCOL foreignIn = *in;
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL foreignEx = *inEx;
  EFI_INPUT_KEY key;
  EFI_KEY_DATA data;
  EXPECT_EQ(in->ReadKeyStroke(in, nullptr), EFI_INVALID_PARAMETER);
  // Copies with the same contents are refused, because the instance is told by its address.
  EXPECT_EQ(in->ReadKeyStroke(&foreignIn, &key), EFI_INVALID_PARAMETER);
  EXPECT_EQ(inEx->ReadKeyStrokeEx(inEx, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(inEx->ReadKeyStrokeEx(&foreignEx, &data), EFI_INVALID_PARAMETER);
  EXPECT_EQ(in->Reset(nullptr, FALSE), EFI_INVALID_PARAMETER);
  EXPECT_EQ(inEx->Reset(&foreignEx, FALSE), EFI_INVALID_PARAMETER);
}

TEST_F(TextInTest, InputExCanBeLeftOut) {
  host::ConsoleOptions options;
  options.InputEx = false;
  Start(options);
  EXPECT_EQ(console->InEx(), nullptr);
  void *found = nullptr;
  EXPECT_EQ(bs->HandleProtocol(st->ConsoleInHandle, &EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID, &found),
            EFI_UNSUPPORTED);
  ASSERT_EQ(bs->HandleProtocol(st->ConsoleInHandle, &EFI_SIMPLE_TEXT_INPUT_PROTOCOL_GUID, &found),
            EFI_SUCCESS);
  EXPECT_EQ(found, st->ConIn);
}

TEST_F(TextInTest, ScriptMistakeFailsTheRun) {
  Start();
  // QueueKeys takes script text, so a misspelt name ends the run at once and isn't typed as
  // characters.
  const std::string why = FatalOf([&] { console->QueueKeys("{Bogus}"); });
  EXPECT_NE(why.find("unknown key {Bogus}"), std::string::npos) << why;
}

}  // namespace
}  // namespace consoletest
