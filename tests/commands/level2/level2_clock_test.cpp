// date, time and timezone against the platform clock.

#include <string>
#include <vector>

#include "commands/level2/level2.h"
#include "tests/commands/level2/level2_fixture.h"
#include "utility/library.h"

namespace level2_files_test {
namespace {

// Runs date, time and timezone against the clock in the runtime services table and reads the
// result back through the same table. The fixture keeps the table's GetTime and SetTime pointers,
// starts each test at 2021-07-04 12:34:56 and puts the pointers back at the end. In between, a
// test may install one of the replacement functions to see how a command reports a clock that
// cannot be read, cannot be set, or gives an impossible value.
EFI_STATUS EFIAPI FailingGetTime(EFI_TIME *, EFI_TIME_CAPABILITIES *) { return EFI_DEVICE_ERROR; }
// As U-Boot's: the clock can be read, not set.
EFI_STATUS EFIAPI UnsupportedSetTime(const EFI_TIME *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI FailingSetTime(const EFI_TIME *) { return EFI_DEVICE_ERROR; }

// A clock that reports a daylight state no firmware may give.
EFI_STATUS EFIAPI BadDaylightGetTime(EFI_TIME *Time, EFI_TIME_CAPABILITIES *) {
  *Time = {2021, 7, 4, 12, 34, 56, 0, 0, 0, 7, 0};
  // Daylight, the tenth field, is 7, while UEFI defines only its two lowest bits. The call still
  // reports success, so the value alone is at fault.
  return EFI_SUCCESS;
}

// The runtime services table is shared by all tests, so a replaced pointer would leak into the
// next one if it were not restored. The pointers are saved before the clock is first set.
class Level2ClockTest : public Level2Fixture {
 protected:
  void SetUp() override {
    Level2Fixture::SetUp();
    SavedGetTime = LibRuntimeServices->GetTime;
    SavedSetTime = LibRuntimeServices->SetTime;
    SetClock({2021, 7, 4, 12, 34, 56, 0, 0, 0, 0, 0});
  }
  void TearDown() override {
    LibRuntimeServices->GetTime = SavedGetTime;
    LibRuntimeServices->SetTime = SavedSetTime;
    Level2Fixture::TearDown();
  }

  // Goes through the table, so it works only while a SetTime that succeeds is installed.
  void SetClock(EFI_TIME time) { ASSERT_EQ(LibRuntimeServices->SetTime(&time), EFI_SUCCESS); }
  EFI_TIME Clock() {
    EFI_TIME time{};
    EXPECT_EQ(LibRuntimeServices->GetTime(&time, nullptr), EFI_SUCCESS);
    return time;
  }
  // Reads the clock, changes two fields and writes it back, so the date and time of day stay as
  // they were. Leaving out the second argument resets the daylight state to 0.
  void SetZone(INT16 zone, UINT8 daylight = 0) {
    EFI_TIME time = Clock();
    time.TimeZone = zone;
    time.Daylight = daylight;
    SetClock(time);
  }
  static std::string Ymd(const EFI_TIME &t) {
    return std::to_string(t.Year) + "-" + std::to_string(t.Month) + "-" + std::to_string(t.Day);
  }
  static std::string Hms(const EFI_TIME &t) {
    return std::to_string(t.Hour) + ":" + std::to_string(t.Minute) + ":" + std::to_string(t.Second);
  }

  EFI_GET_TIME SavedGetTime = nullptr;
  EFI_SET_TIME SavedSetTime = nullptr;
};

// --- date ------------------------------------------------------------------------------

TEST_F(Level2ClockTest, DateShowsTheDateAndItsRecord) {
  EXPECT_EQ(Run(CommandDate, {u"date"}), SHELL_SUCCESS);
  EXPECT_EQ(Out(), "07/04/2021\r\n");
  EXPECT_EQ(Run(CommandDate, {u"date", u"-sfo"}), SHELL_SUCCESS);
  EXPECT_EQ(Out(), "Date, \"07\", \"04\", \"2021\"\r\n");
}

TEST_F(Level2ClockTest, DateSetsTheDateAndKeepsTheTime) {
  struct Case {
    const char16_t *Text;
    const char *Expected;
  };
  // Years below 100 are completed around a fixed turning point: 97 becomes 2097, but 98 becomes
  // 1998. The value counts and not the number of digits, so 000097 also gives 2097.
  const Case cases[] = {
      {u"8/4/97", "2097-8-4"},   {u"8/4/98", "1998-8-4"},    {u"12/31/99", "1999-12-31"},
      {u"1/2/0", "2000-1-2"},    {u"2/29/2024", "2024-2-29"}, {u"0000008/000004/000097", "2097-8-4"},
      {u"12/31/9999", "9999-12-31"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Narrow(c.Text));
    EXPECT_EQ(Run(CommandDate, {u"date", c.Text}), SHELL_SUCCESS);
    EXPECT_EQ(Out(), "");
    EFI_TIME now = Clock();
    EXPECT_EQ(Ymd(now), c.Expected);
    // Only the date may change; the time of day set by the fixture has to survive.
    EXPECT_EQ(Hms(now), "12:34:56");
  }
}

TEST_F(Level2ClockTest, DateRefusesBadTextsAndFieldsOutOfRange) {
  // 1/257/2021 would be January 1 and 1/1/67505 the year 1969 if only the
  // low bits were kept.
  const char16_t *texts[] = {u"8/4",       u"8-4-97",     u"1//2/3",    u"1//2021",    u"13/1/2021",
                             u"0/1/2021",  u"2/29/2021",  u"4/31/2021", u"1/257/2021", u"256/1/2021",
                             u"1/1/67505", u"1/1/1899",   u"1/1/100",   u"1/1/99999999999"};
  // Further edges: 2/29 fails because 2021 is no leap year, 1899 lies just below the accepted
  // range, and 100 is too large for a short year but too small for a full one. Each refusal has to
  // leave the clock untouched.
  for (const char16_t *text : texts) {
    SCOPED_TRACE(Narrow(text));
    EXPECT_EQ(Run(CommandDate, {u"date", text}), SHELL_INVALID_PARAMETER);
    EXPECT_EQ(Out(), "Error. The argument '" + Narrow(text) + "' is incorrect.\r\n");
    EXPECT_EQ(Ymd(Clock()), "2021-7-4");
  }
  EXPECT_EQ(Run(CommandDate, {u"date", u"1/1/2020", u"x"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out(), "Error. Too many arguments specified.\r\n");
}

TEST_F(Level2ClockTest, FailingGetTimeIsReportedNotShown) {
  LibRuntimeServices->GetTime = FailingGetTime;
  // One text serves all the calls below, because each of them fails at the same read of the clock.
  const std::string warning = "Warning. UEFI function 'gRT->GetTime' returned: Device Error.\r\n";
  EXPECT_EQ(Run(CommandDate, {u"date"}), SHELL_DEVICE_ERROR);
  EXPECT_EQ(Out(), warning);
  EXPECT_EQ(Run(CommandTime, {u"time"}), SHELL_DEVICE_ERROR);
  EXPECT_EQ(Out(), warning);
  EXPECT_EQ(Run(CommandTime, {u"time", u"-d"}), SHELL_DEVICE_ERROR);
  EXPECT_EQ(Out(), warning);
  EXPECT_EQ(Run(CommandTimezone, {u"timezone"}), SHELL_DEVICE_ERROR);
  EXPECT_EQ(Out(), warning);
  // Setting reads the clock first: the failed read is the whole story, not the text.
  EXPECT_EQ(Run(CommandDate, {u"date", u"1/2/2020"}), SHELL_DEVICE_ERROR);
  EXPECT_EQ(Out(), warning);
}

TEST_F(Level2ClockTest, RefusedSetTimeIsReportedWithItsStatusNotAsABadArgument) {
  struct Refusal {
    EFI_SET_TIME SetTime;
    UINT32 Result;
    const char *Warning;
  };
  const Refusal refusals[] = {
      {UnsupportedSetTime, SHELL_UNSUPPORTED, "Warning. UEFI function 'gRT->SetTime' returned: Unsupported.\r\n"},
      {FailingSetTime, SHELL_DEVICE_ERROR, "Warning. UEFI function 'gRT->SetTime' returned: Device Error.\r\n"},
  };
  struct Line {
    CommandHandler Handler;
    std::vector<std::u16string> Argv;
  };
  // Every line here has valid arguments and covers another way of writing the clock, so each has
  // to reach SetTime and pass on its status. None may blame the argument.
  const Line lines[] = {
      {CommandDate, {u"date", u"01/02/2025"}},
      {CommandTime, {u"time", u"10:11"}},
      {CommandTime, {u"time", u"-tz", u"60"}},
      {CommandTime, {u"time", u"-d", u"1"}},
      {CommandTimezone, {u"timezone", u"-s", u"-5:00"}},
  };
  for (const Refusal &refusal : refusals) {
    LibRuntimeServices->SetTime = refusal.SetTime;
    for (const Line &line : lines) {
      SCOPED_TRACE(test_text::Ascii(line.Argv.back()));
      EXPECT_EQ(Run(line.Handler, line.Argv), refusal.Result);
      EXPECT_EQ(Out(), refusal.Warning);
    }
  }
  // A wrong text is still told as one, before the firmware is asked.
  LibRuntimeServices->SetTime = UnsupportedSetTime;
  EXPECT_EQ(Run(CommandDate, {u"date", u"13/1/2021"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out(), "Error. The argument '13/1/2021' is incorrect.\r\n");
}

// --- time ------------------------------------------------------------------------------

TEST_F(Level2ClockTest, TimeShowsTheZoneAndDaylightState) {
  struct Case {
    INT16 Zone;
    UINT8 Daylight;
    const char *Plain;
    const char *WithDaylight;
  };
  // UEFI stores the zone as the minutes to add to local time to get UTC, so the sign shown is the
  // opposite: 480 is UTC-08:00, and -330, five and a half hours, is UTC+05:30. An unspecified zone
  // is shown with a blank in place of the sign. Daylight is a pair of bits: 1 is affected, 2 is
  // adjusted, 3 is both.
  const Case cases[] = {
      {480, 0, "12:34:56 (UTC-08:00)\r\n", "12:34:56 (UTC-08:00) DST: Not Affected\r\n"},
      {-330, 1, "12:34:56 (UTC+05:30)\r\n", "12:34:56 (UTC+05:30) DST: Affected\r\n"},
      {0, 2, "12:34:56 (UTC+00:00)\r\n", "12:34:56 (UTC+00:00) DST: Adjusted\r\n"},
      {EFI_UNSPECIFIED_TIMEZONE, 3, "12:34:56 (UTC 00:00)\r\n",
       "12:34:56 (UTC 00:00) DST: Affected and Adjusted\r\n"},
  };
  for (const Case &c : cases) {
    SetZone(c.Zone, c.Daylight);
    EXPECT_EQ(Run(CommandTime, {u"time"}), SHELL_SUCCESS);
    EXPECT_EQ(Out(), c.Plain);
    EXPECT_EQ(Run(CommandTime, {u"time", u"-d"}), SHELL_SUCCESS);
    EXPECT_EQ(Out(), c.WithDaylight);
  }
}

TEST_F(Level2ClockTest, TimeSetsHourMinuteAndKeepsTheSecondsUnlessGiven) {
  EXPECT_EQ(Run(CommandTime, {u"time", u"17:23"}), SHELL_SUCCESS);
  // The text gave no seconds, so the 56 from the fixture stays.
  EXPECT_EQ(Hms(Clock()), "17:23:56");
  EXPECT_EQ(Run(CommandTime, {u"time", u"09:05:07"}), SHELL_SUCCESS);
  // Hms does not pad its numbers, hence 9:5:7 for 09:05:07.
  EXPECT_EQ(Hms(Clock()), "9:5:7");
  EXPECT_EQ(Ymd(Clock()), "2021-7-4");
}

TEST_F(Level2ClockTest, TimeSetsZoneAndDaylightTogether) {
  // The value after -tz is stored as given, in the clock's own sign, unlike the offset taken by
  // timezone -s. "-480" has to be read as the value of -tz and not as another option.
  EXPECT_EQ(Run(CommandTime, {u"time", u"9:51:30", u"-tz", u"-480", u"-d", u"1"}), SHELL_SUCCESS);
  EFI_TIME now = Clock();
  EXPECT_EQ(Hms(now), "9:51:30");
  EXPECT_EQ(now.TimeZone, -480);
  EXPECT_EQ(now.Daylight, 1);
  // 2047 is UEFI's number for an unspecified zone. It is accepted although it lies beyond the
  // limit of 1440 minutes that other values have to keep.
  EXPECT_EQ(Run(CommandTime, {u"time", u"-tz", u"2047"}), SHELL_SUCCESS);
  EXPECT_EQ(Clock().TimeZone, EFI_UNSPECIFIED_TIMEZONE);
  // Setting the zone alone keeps the daylight state from the command before.
  EXPECT_EQ(Clock().Daylight, 1);
  EXPECT_EQ(Run(CommandTime, {u"time", u"-d", u"3"}), SHELL_SUCCESS);
  EXPECT_EQ(Clock().Daylight, 3);
  EXPECT_EQ(Hms(Clock()), "9:51:30");
}

TEST_F(Level2ClockTest, TimeRefusesTextsAndValuesOutOfRange) {
  // 256:00 would be midnight if only the low bits were kept.
  const char16_t *texts[] = {u"17", u"24:00", u"23:60", u"23:59:60", u"1:2:3:4", u"256:00", u"12:", u"a:b"};
  for (const char16_t *text : texts) {
    SCOPED_TRACE(Narrow(text));
    EXPECT_EQ(Run(CommandTime, {u"time", text}), SHELL_INVALID_PARAMETER);
    EXPECT_EQ(Out(), "Error. The argument '" + Narrow(text) + "' is incorrect.\r\n");
    EXPECT_EQ(Hms(Clock()), "12:34:56");
  }
  struct Bad {
    const char16_t *Option, *Value;
  };
  // 1441 is one minute past a full day in either direction. Daylight 2 is refused as a setting,
  // although time -d can show it when the clock reports it.
  const Bad bad[] = {{u"-tz", u"1441"}, {u"-tz", u"-1441"}, {u"-tz", u"x"}, {u"-d", u"2"}, {u"-d", u"4"}};
  for (const Bad &b : bad) {
    SCOPED_TRACE(Narrow(b.Option) + " " + Narrow(b.Value));
    // The time 1:00 is valid, so this also shows that the options are checked before anything is
    // written: the clock still reads 12:34:56.
    EXPECT_EQ(Run(CommandTime, {u"time", u"1:00", b.Option, b.Value}), SHELL_INVALID_PARAMETER);
    EXPECT_EQ(Out(), "Error. The argument '" + Narrow(b.Option) + "' has incorrect value.\r\n");
    EXPECT_EQ(Hms(Clock()), "12:34:56");
  }
  EXPECT_EQ(Run(CommandTime, {u"time", u"1:00", u"2:00"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out(), "Error. Too many arguments specified.\r\n");
}

TEST_F(Level2ClockTest, TimeReportsAnImpossibleDaylightValue) {
  LibRuntimeServices->GetTime = BadDaylightGetTime;
  // Time and zone are already printed when the daylight state is examined, so the error follows
  // them on the same line.
  EXPECT_EQ(Run(CommandTime, {u"time", u"-d"}), SHELL_DEVICE_ERROR);
  EXPECT_EQ(Out(), "12:34:56 (UTC+00:00)Error. The UEFI function 'gRT->GetTime' returned an incorrect value for: "
                   "TheTime.Daylight (7).\r\n");
}

// --- timezone --------------------------------------------------------------------------

TEST_F(Level2ClockTest, TimezoneSetsOnlyZonesOfTheTable) {
  struct Case {
    const char16_t *Text;
    INT16 Zone;
  };
  // The text is an offset from UTC and the clock stores the opposite sign: -7:00 becomes 420, and
  // 5:45 becomes -(5 * 60 + 45) = -345.
  const Case good[] = {{u"-7:00", 420}, {u"5:45", -345}, {u"-3:30", 210}, {u"0:00", 0}, {u"14:00", -840},
                       {u"-12:00", 720}};
  for (const Case &c : good) {
    SCOPED_TRACE(Narrow(c.Text));
    EXPECT_EQ(Run(CommandTimezone, {u"timezone", u"-s", c.Text}), SHELL_SUCCESS);
    EXPECT_EQ(Out(), "");
    EXPECT_EQ(Clock().TimeZone, c.Zone);
  }
  // 5:10 is well formed but no zone of the table has that offset; -13:00 lies beyond the first
  // row, at -12:00. "5" lacks its minutes and "1:2:3" has a part too many.
  for (const char16_t *text : {u"5:10", u"5", u"99:00", u"-13:00", u"1:2:3", u"x:00"}) {
    SCOPED_TRACE(Narrow(text));
    EXPECT_EQ(Run(CommandTimezone, {u"timezone", u"-s", text}), SHELL_INVALID_PARAMETER);
    EXPECT_EQ(Out(), "Error. The argument '" + Narrow(text) + "' is incorrect.\r\n");
    // 720 is what the last accepted text, -12:00, left in the clock.
    EXPECT_EQ(Clock().TimeZone, 720);
  }
}

TEST_F(Level2ClockTest, TimezoneShowsTheOffsetOrThePlaces) {
  SetZone(420);
  EXPECT_EQ(Run(CommandTimezone, {u"timezone"}), SHELL_SUCCESS);
  EXPECT_EQ(Out(), "UTC-07:00\r\n");
  EXPECT_EQ(Run(CommandTimezone, {u"timezone", u"-f"}), SHELL_SUCCESS);
  EXPECT_EQ(Out(), "UTC-07:00, Arizona, Chihuahua, La Paz, Mazatlan, Mountain Time (US & Canada)\r\n");
  // 100 minutes is 1:40, an offset without a row in the table. The offset is still shown, followed
  // by a note in place of the places.
  SetZone(100);
  EXPECT_EQ(Run(CommandTimezone, {u"timezone", u"-f"}), SHELL_SUCCESS);
  EXPECT_EQ(Out(), "UTC-01:40\r\nNo additional information known.");
  // With an unspecified zone there is no offset to show, so the command succeeds and prints
  // nothing.
  SetZone(EFI_UNSPECIFIED_TIMEZONE);
  EXPECT_EQ(Run(CommandTimezone, {u"timezone", u"-f"}), SHELL_SUCCESS);
  EXPECT_EQ(Out(), "");
}

TEST_F(Level2ClockTest, TimezoneListsEveryRow) {
  EXPECT_EQ(Run(CommandTimezone, {u"timezone", u"-l"}), SHELL_SUCCESS);
  std::string out = Out();
  size_t lines = 0;
  // Counts line ends; adding 2 steps over the one just found, or the search would stay on it.
  for (size_t at = out.find("\r\n"); at != std::string::npos; at = out.find("\r\n", at + 2)) ++lines;
  EXPECT_EQ(lines, 35u);
  EXPECT_EQ(out.substr(0, out.find("\r\n")), "UTC-12:00, International Date Line West");
  EXPECT_NE(out.find("\r\nUTC      , Greenwich Mean Time, Casablanca, Monrovia, Dublin, London\r\n"),
            std::string::npos);
  EXPECT_EQ(out.substr(out.rfind("UTC")), "UTC+14:00, Line Islands\r\n");

  UINTN count = 0;
  const TimeZoneRow *rows = TimeZoneRows(&count);
  ASSERT_EQ(count, 35u);
  // The minutes have to fall strictly from row to row, which also rules out two rows for one
  // offset. Falling minutes mean rising offsets, in line with the list running from UTC-12:00 to
  // UTC+14:00.
  for (UINTN i = 1; i < count; ++i) EXPECT_GT(rows[i - 1].Minutes, rows[i].Minutes);
}

TEST_F(Level2ClockTest, TimezoneRefusesConflictsAndMissingValues) {
  // Setting and listing exclude each other, even though the zone given is a valid one.
  EXPECT_EQ(Run(CommandTimezone, {u"timezone", u"-s", u"1:00", u"-l"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out(), "Error. The argument '-l or -f' is incorrect.\r\n");
  EXPECT_EQ(Run(CommandTimezone, {u"timezone", u"-s"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out(), "Error. The argument '-s' requires a value.\r\n");
  // timezone takes its zone only through -s, so a bare word counts as one argument too many.
  EXPECT_EQ(Run(CommandTimezone, {u"timezone", u"x"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Out(), "Error. Too many arguments specified.\r\n");
}

}  // namespace
}  // namespace level2_files_test
