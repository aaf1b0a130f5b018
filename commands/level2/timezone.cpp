// timezone: shows the time zone (as an offset or with its places), lists the
// zones that can be set, or sets one.

#include "commands/level2/level2.h"
#include "strings/level2_strings.h"
#include "support/digit_groups.h"
#include "support/registry.h"
#include "utility/library.h"

namespace {

// Maps zone offsets to their texts and uses that one table for listing, showing and setting.
// CommandTimezone handles -s first, then -l, and otherwise reads the clock and calls TimeZoneShow.
// Setting goes through TimeZoneSetFromText, which accepts an offset only if TimeZoneRowOf finds it
// here. Minutes follow UEFI's sign, local time to UTC, so zones west of UTC are positive: 480 is
// eight hours behind.
constexpr TimeZoneRow TimeZoneTable[] = {
    {720, STR_TIMEZONE_M12},   {660, STR_TIMEZONE_M11},   {600, STR_TIMEZONE_M10},   {540, STR_TIMEZONE_M9},
    {480, STR_TIMEZONE_M8},    {420, STR_TIMEZONE_M7},    {360, STR_TIMEZONE_M6},    {300, STR_TIMEZONE_M5},
    {270, STR_TIMEZONE_M430},  {240, STR_TIMEZONE_M4},    {210, STR_TIMEZONE_M330},  {180, STR_TIMEZONE_M3},
    {120, STR_TIMEZONE_M2},    {60, STR_TIMEZONE_M1},     {0, STR_TIMEZONE_0},       {-60, STR_TIMEZONE_P1},
    {-120, STR_TIMEZONE_P2},   {-180, STR_TIMEZONE_P3},   {-210, STR_TIMEZONE_P330}, {-240, STR_TIMEZONE_P4},
    {-270, STR_TIMEZONE_P430}, {-300, STR_TIMEZONE_P5},   {-330, STR_TIMEZONE_P530}, {-345, STR_TIMEZONE_P545},
    {-360, STR_TIMEZONE_P6},   {-390, STR_TIMEZONE_P630}, {-420, STR_TIMEZONE_P7},   {-480, STR_TIMEZONE_P8},
    {-540, STR_TIMEZONE_P9},   {-570, STR_TIMEZONE_P930}, {-600, STR_TIMEZONE_P10},  {-660, STR_TIMEZONE_P11},
    {-720, STR_TIMEZONE_P12},  {-780, STR_TIMEZONE_P13},  {-840, STR_TIMEZONE_P14},
};
// Stops the build when a row is added or lost without this count being changed too.
static_assert(sizeof(TimeZoneTable) / sizeof(TimeZoneTable[0]) == 35);

constexpr ParamTableRow TimeZoneParamsLevel2[] = {{u"-l", ParamRowFlag}, {u"-f", ParamRowFlag}, {NULL, ParamRowEnd}};
constexpr ParamTableRow TimeZoneParams[] = {
    {u"-l", ParamRowFlag}, {u"-f", ParamRowFlag}, {u"-s", ParamRowValue}, {NULL, ParamRowEnd}};

// An unspecified zone prints nothing. With Full, a zone in the table prints its text alone, while
// one that is missing there prints the plain offset and then a note.
VOID TimeZoneShow(INT16 Zone, BOOLEAN Full) {
  if (Zone == EFI_UNSPECIFIED_TIMEZONE) return;
  const TimeZoneRow *row = TimeZoneRowOf(Zone);
  if (row != NULL && Full) {
    CommandMessage(Level2Group, row->Text);
    return;
  }
  const CHAR16 *sign = NULL;
  INT32 hours = 0, minutes = 0;
  TimeZoneParts(Zone, &sign, &hours, &minutes);
  CommandMessage(Level2Group, STR_TIMEZONE_LINE, sign, hours, minutes);
  if (row == NULL && Full) CommandMessage(Level2Group, STR_TIMEZONE_NO_INFO);
}

}  // namespace

// Hands out the static table itself, so the caller must not free it.
const TimeZoneRow *TimeZoneRows(UINTN *Count) {
  *Count = sizeof(TimeZoneTable) / sizeof(TimeZoneTable[0]);
  return TimeZoneTable;
}

// Matches exact minutes, with no rounding to a near zone; NULL means the offset is not in the
// table.
const TimeZoneRow *TimeZoneRowOf(INT16 Minutes) {
  for (const TimeZoneRow &row : TimeZoneTable)
    if (row.Minutes == Minutes) return &row;
  return NULL;
}

[[nodiscard]] UINT32 TimeZoneSetFromText(const CHAR16 *Text) {
  if (!DigitGroupsCheck(Text, u':', 1, 1, TRUE)) return Level2ArgIncorrect(Text);
  EFI_TIME time = {};
  // The clock is written back as a whole, so it is read first to keep the date and time of day.
  if (EFI_ERROR(Level2ClockRead(&time))) return SHELL_DEVICE_ERROR;

  BOOLEAN west = Text[0] == u'-';
  UINT32 hours = 0, minutes = 0;
  BOOLEAN hasHours = FALSE, hasMinutes = FALSE;
  const CHAR16 *rest = DigitGroupRead(west ? Text + 1 : Text, u':', &hours, &hasHours);
  (void)DigitGroupRead(rest, u':', &minutes, &hasMinutes);
  // Only the table's zones are accepted; bigger numbers cannot match one.
  if (hours > 14 || minutes > 59) return Level2ArgIncorrect(Text);
  // The typed sign is the reverse of the stored one: "-8:00" becomes 480 and "5:30" starts as
  // -300.
  INT32 value = (INT32)hours * 60;
  if (!west) value = -value;
  // Minutes extend the offset away from zero, so -300 with 30 minutes becomes -330, not -270.
  value = value < 0 ? value - (INT32)minutes : value + (INT32)minutes;

  // The limits above keep the value within 899 either way, so the cast loses nothing.
  const TimeZoneRow *row = TimeZoneRowOf((INT16)value);
  if (row == NULL) return Level2ArgIncorrect(Text);
  time.TimeZone = row->Minutes;
  return Level2ClockWrite(&time);
}

[[nodiscard]] UINT32 CommandTimezone(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  BOOLEAN level2 = ShellSupportLevel == 2;
  if (!CommandStart(Level2Group, level2 ? TimeZoneParamsLevel2 : TimeZoneParams, !level2, &params, &result))
    return result;
  if (params.Count() > 1) {
    CommandMessage(Level2Group, STR_L2_TOO_MANY);
    return SHELL_INVALID_PARAMETER;
  }
  if (params.Has(u"-?")) return SHELL_SUCCESS;

  if (params.Has(u"-s")) {
    // Setting cannot be combined with either display flag, and this is settled before the value is
    // looked at.
    if (params.Has(u"-l") || params.Has(u"-f")) {
      CommandMessage(Level2Group, STR_L2_ARG_INCORRECT, u"-l or -f");
      return SHELL_INVALID_PARAMETER;
    }
    const CHAR16 *value = params.Value(u"-s");
    if (value == NULL) {
      CommandMessage(Level2Group, STR_L2_NO_VALUE, u"-s");
      return SHELL_INVALID_PARAMETER;
    }
    return TimeZoneSetFromText(value);
  }
  // Listing needs no clock read, and it wins over -f when both are given.
  if (params.Has(u"-l")) {
    for (const TimeZoneRow &row : TimeZoneTable) CommandMessage(Level2Group, row.Text);
    return SHELL_SUCCESS;
  }
  EFI_TIME time = {};
  if (EFI_ERROR(Level2ClockRead(&time))) return SHELL_DEVICE_ERROR;
  TimeZoneShow(time.TimeZone, params.Has(u"-f"));
  return SHELL_SUCCESS;
}
