// time: shows the time of day with its zone and daylight state, or sets them.

#include "commands/level2/level2.h"
#include "strings/level2_strings.h"
#include "support/digit_groups.h"
#include "support/number.h"
#include "support/registry.h"
#include "utility/library.h"

namespace {

// Shows or changes the clock's time, zone and daylight state. CommandTime first handles the two
// forms that only show: no arguments, and -d without a value. Anything else is a change, refused
// at support level 2 and otherwise parsed and given to TimeSetFromText. That function reads the
// whole clock, replaces the fields it was given and writes everything back, so the date and the
// other fields survive.
constexpr ParamTableRow TimeParamsLevel2[] = {{u"-d", ParamRowValue}, {NULL, ParamRowEnd}};
constexpr ParamTableRow TimeParams[] = {{u"-d", ParamRowValue}, {u"-tz", ParamRowValue}, {NULL, ParamRowEnd}};

// Indexed directly by EFI_TIME.Daylight, so the order must follow the values 0 to 3; CommandTime
// rejects larger values before the lookup.
constexpr EFI_STRING_ID DaylightTexts[] = {STR_TIME_DST_NONE, STR_TIME_DST_AFFECTED, STR_TIME_DST_ADJUSTED,
                                           STR_TIME_DST_BOTH};

VOID TimePrint(const EFI_TIME &Time) {
  const CHAR16 *sign = NULL;
  INT32 hours = 0, minutes = 0;
  TimeZoneParts(Time.TimeZone, &sign, &hours, &minutes);
  CommandMessage(Level2Group, STR_TIME_LINE, (INT32)Time.Hour, (INT32)Time.Minute, (INT32)Time.Second, sign, hours,
                 minutes);
}

// "-tz" text: an optional "-" and a number; FALSE for anything else.
BOOLEAN TimeZoneValueRead(const CHAR16 *Text, INT16 *Zone) {
  if (Text == NULL) return FALSE;
  BOOLEAN negative = *Text == u'-';
  if (negative) ++Text;
  if (*Text == 0) return FALSE;
  UINT64 value = 0;
  if (EFI_ERROR(ShellScanNumber(Text, &value, FALSE, FALSE))) return FALSE;
  // 2047 is UEFI's unspecified zone, outside the minute range and so tested first. "-2047" falls
  // through to the range check and is refused.
  if (value == 2047 && !negative) {
    *Zone = EFI_UNSPECIFIED_TIMEZONE;
    return TRUE;
  }
  // Bounding the value here also keeps the cast to INT16 exact.
  if (value > 1440) return FALSE;
  *Zone = (INT16)(negative ? -(INT32)value : (INT32)value);
  return TRUE;
}

BOOLEAN DaylightValueRead(const CHAR16 *Text, UINT8 *Daylight) {
  if (Text == NULL) return FALSE;
  UINT64 value = 0;
  if (EFI_ERROR(ShellScanNumber(Text, &value, FALSE, FALSE))) return FALSE;
  // 2 is refused: it would mark the time as adjusted for daylight saving without the bit that says
  // daylight saving applies.
  if (value != 0 && value != 1 && value != 3) return FALSE;
  *Daylight = (UINT8)value;
  return TRUE;
}

BOOLEAN ZoneIsSettable(INT16 Zone) { return (Zone >= -1440 && Zone <= 1440) || Zone == EFI_UNSPECIFIED_TIMEZONE; }

}  // namespace

// UEFI counts the zone in minutes from local time to UTC, so the sign shown is the reverse of the
// stored one: 300 gives "-", 5, 0 and -330 gives "+", 5, 30. Zero gets "+".
VOID TimeZoneParts(INT16 TimeZone, const CHAR16 **Sign, INT32 *Hours, INT32 *Minutes) {
  // Must come before the division, which would turn 2047 into 34 hours and 7 minutes.
  if (TimeZone == EFI_UNSPECIFIED_TIMEZONE) {
    *Sign = u" ";
    *Hours = 0;
    *Minutes = 0;
    return;
  }
  INT32 magnitude = TimeZone < 0 ? -(INT32)TimeZone : (INT32)TimeZone;
  *Sign = TimeZone > 0 ? u"-" : u"+";
  *Hours = magnitude / 60;
  *Minutes = magnitude % 60;
}

// Text may be NULL to leave the time of day alone. Shown is used just for the error message. Every
// check comes before the write, so a refused argument changes nothing.
[[nodiscard]] UINT32 TimeSetFromText(const CHAR16 *Text, INT16 TimeZone, UINT8 Daylight, const CHAR16 *Shown) {
  if (Text != NULL && !DigitGroupsCheck(Text, u':', 1, 2, FALSE)) return Level2ArgIncorrect(Shown);
  if (Daylight != DaylightKeep && Daylight > 3) return Level2ArgIncorrect(Shown);
  EFI_TIME time = {};
  if (EFI_ERROR(Level2ClockRead(&time))) return SHELL_DEVICE_ERROR;

  if (Text != NULL) {
    UINT32 hour = 0, minute = 0, second = 0;
    BOOLEAN hasHour = FALSE, hasMinute = FALSE, hasSecond = FALSE;
    // Each read starts where the one before stopped. "9:05" gives hour 9 and minute 5 without a
    // second, and the clock's own seconds are kept.
    Text = DigitGroupRead(Text, u':', &hour, &hasHour);
    Text = DigitGroupRead(Text, u':', &minute, &hasMinute);
    (void)DigitGroupRead(Text, u':', &second, &hasSecond);
    // Checked here so that no field is ever stored as its low bits.
    if (!hasHour || !hasMinute || hour > 23 || minute > 59) return Level2ArgIncorrect(Shown);
    if (hasSecond && second > 59) return Level2ArgIncorrect(Shown);
    time.Hour = (UINT8)hour;
    time.Minute = (UINT8)minute;
    if (hasSecond) time.Second = (UINT8)second;
  }
  // A zone outside the settable range is no error here; the clock keeps the one it has.
  if (ZoneIsSettable(TimeZone)) time.TimeZone = TimeZone;
  if (Daylight != DaylightKeep) time.Daylight = Daylight;
  return Level2ClockWrite(&time);
}

[[nodiscard]] UINT32 CommandTime(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  const ParamTableRow *table = ShellSupportLevel == 2 ? TimeParamsLevel2 : TimeParams;
  if (!CommandStart(Level2Group, table, TRUE, &params, &result)) return result;
  if (params.Has(u"-?")) return SHELL_SUCCESS;
  if (params.Count() > 2) {
    CommandMessage(Level2Group, STR_L2_TOO_MANY);
    return SHELL_INVALID_PARAMETER;
  }

  BOOLEAN hasDaylight = params.Has(u"-d"), hasZone = params.Has(u"-tz");
  const CHAR16 *daylightText = params.Value(u"-d");
  if (params.Count() == 1 && !hasDaylight && !hasZone) {
    EFI_TIME time = {};
    if (EFI_ERROR(Level2ClockRead(&time))) return SHELL_DEVICE_ERROR;
    TimePrint(time);
    CommandMessage(Level2Group, STR_TIME_LINE_END);
    return SHELL_SUCCESS;
  }
  // Tested ahead of the setting path, so a bare -d shows the state even when a time or -tz is also
  // given.
  if (hasDaylight && daylightText == NULL) {
    EFI_TIME time = {};
    if (EFI_ERROR(Level2ClockRead(&time))) return SHELL_DEVICE_ERROR;
    TimePrint(time);
    if (time.Daylight > 3) {
      CommandMessage(Level2Group, STR_TIME_BAD_RETURN, u"gRT->GetTime", u"TheTime.Daylight", (UINT32)time.Daylight);
      return SHELL_DEVICE_ERROR;
    }
    CommandMessage(Level2Group, DaylightTexts[time.Daylight]);
    return SHELL_SUCCESS;
  }
  if (ShellSupportLevel == 2) {
    CommandMessage(Level2Group, STR_L2_TOO_MANY);
    return SHELL_INVALID_PARAMETER;
  }

  INT16 zone = TimeZoneKeep;
  // A -tz without a value ends here too, since TimeZoneValueRead refuses NULL.
  if (hasZone && !TimeZoneValueRead(params.Value(u"-tz"), &zone)) {
    CommandMessage(Level2Group, STR_L2_BAD_VALUE, u"-tz");
    return SHELL_INVALID_PARAMETER;
  }
  UINT8 daylight = DaylightKeep;
  if (hasDaylight && !DaylightValueRead(daylightText, &daylight)) {
    CommandMessage(Level2Group, STR_L2_BAD_VALUE, u"-d");
    return SHELL_INVALID_PARAMETER;
  }
  const CHAR16 *text = params.Positional(1);
  // An error names the time text if there is one, then the -tz value, then the -d value.
  return TimeSetFromText(text, zone, daylight, text != NULL ? text : hasZone ? params.Value(u"-tz") : daylightText);
}
