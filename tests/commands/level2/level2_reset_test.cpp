// reset: the reset type and data handed to ResetSystem, and the refusals.

#include "tests/commands/level2/level2_fixture.h"

namespace level2_files_test {
namespace {

// Runs reset and reads back what reached ResetSystem from the host's record, since the host notes
// the call and returns instead of restarting. Accepted forms are compared by type, status and
// data; refused ones must leave the record empty. The record outlives a run, so it is cleared
// before each case.
class Level2ResetTest : public Level2Fixture {
 protected:
  void SetUp() override {
    Level2Fixture::SetUp();
    host::ClearReset();
  }
  // Builds the expected reset data: each character as two bytes, low byte first, with the
  // terminator included. "lowbattery" gives (10 + 1) * 2 = 22 bytes.
  static std::vector<UINT8> Bytes(const std::u16string &text) {
    std::vector<UINT8> bytes;
    for (char16_t c : text + u'\0') {
      bytes.push_back(static_cast<UINT8>(c & 0xFF));
      bytes.push_back(static_cast<UINT8>(c >> 8));
    }
    return bytes;
  }
};

TEST_F(Level2ResetTest, TypesAndData) {
  struct Case {
    std::vector<std::u16string> Args;
    EFI_RESET_TYPE Type;
    std::u16string Data;  // empty: no data
  };
  const Case cases[] = {
      {{u"reset"}, EfiResetCold, u""},
      {{u"reset", u"-c"}, EfiResetCold, u""},
      {{u"reset", u"-c", u"lowbattery"}, EfiResetCold, u"lowbattery"},
      {{u"reset", u"-w"}, EfiResetWarm, u""},
      {{u"reset", u"-W", u"again"}, EfiResetWarm, u"again"},
      {{u"reset", u"-s", u"off"}, EfiResetShutdown, u"off"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Narrow(c.Args.back()));
    host::ClearReset();
    EXPECT_EQ(Run(CommandReset, c.Args), SHELL_SUCCESS);
    const host::ResetRecord &reset = host::LastReset();
    // Stops the test here if no reset was made, as the other fields would then mean nothing.
    ASSERT_TRUE(reset.Happened);
    EXPECT_EQ(reset.Type, c.Type);
    EXPECT_EQ(reset.Status, EFI_SUCCESS);
    // No text must mean no data at all; Bytes of an empty string would still give the two bytes of
    // the terminator.
    EXPECT_EQ(reset.Data, c.Data.empty() ? std::vector<UINT8>{} : Bytes(c.Data));
  }
  EXPECT_EQ(Bytes(u"lowbattery").size(), 22u);
}

TEST_F(Level2ResetTest, ShutdownSaysWhy) {
  EXPECT_EQ(Run(CommandReset, {u"reset", u"-s", u"lowbattery"}), SHELL_SUCCESS);
  EXPECT_EQ(Out(), "Reset with lowbattery (22 bytes)");
  EXPECT_EQ(Run(CommandReset, {u"reset", u"-s"}), SHELL_SUCCESS);
  // With no text the place for it is left empty, hence the two spaces.
  EXPECT_EQ(Out(), "Reset with  (0 bytes)");
}

TEST_F(Level2ResetTest, RefusedWithoutResetting) {
  // The first element spells out its type so that the list has one to deduce; bare braces alone
  // would not give it.
  for (std::vector<std::u16string> args : {std::vector<std::u16string>{u"reset", u"-w", u"-c"},
                                           {u"reset", u"-s", u"-c"},
                                           {u"reset", u"now"},
                                           {u"reset", u"-x"}}) {
    SCOPED_TRACE(Narrow(args.back()));
    host::ClearReset();
    EXPECT_EQ(Run(CommandReset, args), SHELL_INVALID_PARAMETER);
    EXPECT_FALSE(host::LastReset().Happened);
  }
}

}  // namespace
}  // namespace level2_files_test
