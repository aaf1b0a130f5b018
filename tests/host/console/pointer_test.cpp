// The simple pointer: where it is installed, its state and its wait event.

#include "console_fixture.h"

namespace consoletest {
namespace {

using Place = host::ConsoleOptions::Pointer;

// Checks the simple pointer protocol in each place the console can install it. StartWith brings up
// a console with the chosen place and script and keeps its protocol pointer, which is null when
// there is none. Movement then comes either straight from QueuePointer or from script items that
// arrive when a program looks, and GetState and the WaitForInput event must agree on whether there
// is any.
class PointerTest : public ConsoleTest {
 protected:
  void StartWith(Place place, const std::string &script = "") {
    host::ConsoleOptions options;
    options.PointerPlace = place;
    options.KeyScript = script;
    options.PointerResolutionX = 8;
    // One empty look is enough to bring in the next script item, so tests need no run of polls.
    options.PollsPerKey = 1;
    Start(options);
    pointer = console->Pointer();
  }
  EFI_SIMPLE_POINTER_PROTOCOL *pointer = nullptr;
};

TEST_F(PointerTest, Placement) {
  struct Case { Place Where; bool OnConsoleIn; bool Present; };
  for (const Case &c : {Case{Place::Absent, false, false}, Case{Place::OnConsoleIn, true, true},
                        Case{Place::OwnHandle, false, true}}) {
    StartWith(c.Where);
    UINTN count = 0;
    EFI_HANDLE *handles = nullptr;
    EFI_STATUS status =
        bs->LocateHandleBuffer(ByProtocol, &EFI_SIMPLE_POINTER_PROTOCOL_GUID, nullptr, &count, &handles);
    if (!c.Present) {
      EXPECT_EQ(status, EFI_NOT_FOUND);
      EXPECT_EQ(pointer, nullptr);
      EXPECT_EQ(console->PointerHandle(), nullptr);
    } else {
      ASSERT_EQ(status, EFI_SUCCESS);
      ASSERT_EQ(count, 1u);
      EXPECT_EQ(handles[0], console->PointerHandle());
      EXPECT_EQ(handles[0] == st->ConsoleInHandle, c.OnConsoleIn);
      void *found = nullptr;
      ASSERT_EQ(bs->HandleProtocol(handles[0], &EFI_SIMPLE_POINTER_PROTOCOL_GUID, &found), EFI_SUCCESS);
      EXPECT_EQ(found, pointer);
      bs->FreePool(handles);
    }
    // Each round needs a new machine, while gtest itself calls TearDown just once, after the whole
    // body.
    TearDown();
  }
}

TEST_F(PointerTest, StateGathersMovementSinceTheLastRead) {
  StartWith(Place::OnConsoleIn);
  EXPECT_EQ(pointer->Mode->ResolutionX, 8u);
  EXPECT_EQ(pointer->Mode->ResolutionY, 4u);
  EXPECT_EQ(pointer->Mode->ResolutionZ, 0u);
  EXPECT_TRUE(pointer->Mode->LeftButton);
  EFI_SIMPLE_POINTER_STATE state{};
  EXPECT_EQ(pointer->GetState(pointer, &state), EFI_NOT_READY);
  EXPECT_EQ(bs->CheckEvent(pointer->WaitForInput), EFI_NOT_READY);
  // Movements add up until read: 5 + 2 = 7 and -3 + 1 = -2. Buttons are levels, not sums.
  console->QueuePointer(5, -3, true, false);
  console->QueuePointer(2, 1, true, false);
  EXPECT_EQ(bs->CheckEvent(pointer->WaitForInput), EFI_SUCCESS);
  ASSERT_EQ(pointer->GetState(pointer, &state), EFI_SUCCESS);
  EXPECT_EQ(state.RelativeMovementX, 7);
  EXPECT_EQ(state.RelativeMovementY, -2);
  EXPECT_TRUE(state.LeftButton);
  EXPECT_FALSE(state.RightButton);
  EXPECT_EQ(pointer->GetState(pointer, &state), EFI_NOT_READY);
  console->QueuePointer(1, 1, false, true);
  ASSERT_EQ(pointer->Reset(pointer, FALSE), EFI_SUCCESS);
  EXPECT_EQ(pointer->GetState(pointer, &state), EFI_NOT_READY);
  EXPECT_EQ(pointer->GetState(pointer, nullptr), EFI_INVALID_PARAMETER);
  // The instance is known by its address, so even an exact copy is refused.
  EFI_SIMPLE_POINTER_PROTOCOL foreign = *pointer;
  EXPECT_EQ(pointer->GetState(&foreign, &state), EFI_INVALID_PARAMETER);
}

TEST_F(PointerTest, ScriptedMovementArrivesAtALook) {
  StartWith(Place::OwnHandle, "{Ptr 10 -4 L}k{Ptr 0 0}");
  EFI_SIMPLE_POINTER_STATE state{};
  ASSERT_EQ(pointer->GetState(pointer, &state), EFI_SUCCESS);  // the empty read typed it
  EXPECT_EQ(state.RelativeMovementX, 10);
  EXPECT_EQ(state.RelativeMovementY, -4);
  EXPECT_TRUE(state.LeftButton);
  EXPECT_EQ(WaitKey().UnicodeChar, u'k');
  UINTN index;
  // Zero movement still signals the event, because the report carries a button change: left was
  // down and is now up.
  ASSERT_EQ(bs->WaitForEvent(1, &pointer->WaitForInput, &index), EFI_SUCCESS);
  ASSERT_EQ(pointer->GetState(pointer, &state), EFI_SUCCESS);
  EXPECT_FALSE(state.LeftButton);  // released
  EXPECT_TRUE(console->ScriptDone());
}

}  // namespace
}  // namespace consoletest
