// date: shows the calendar date, or sets it from mm/dd/yy or mm/dd/yyyy.

#include "commands/level2/level2.h"
#include "strings/level2_strings.h"
#include "support/digit_groups.h"
#include "support/registry.h"
#include "utility/library.h"

namespace {

// Prints the clock's date or changes it. CommandDate goes by the argument count: none prints the
// date, one goes to DateSetFromText. That function checks the text, reads the clock, replaces
// year, month and day and writes the whole EFI_TIME back. The read has to come first, because the
// time of day and the zone that are written back come from it.
constexpr ParamTableRow DateParams[] = {{u"-sfo", ParamRowFlag}, {NULL, ParamRowEnd}};

BOOLEAN IsLeapYear(UINT32 Year) { return (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0; }

// A day that exists in the range EFI_TIME can hold.
BOOLEAN DateIsValid(UINT32 Year, UINT32 Month, UINT32 Day) {
  constexpr UINT8 DaysIn[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is checked before it serves as an index: DaysIn[Month - 1] holds only for 1 to 12.
  if (Year < 1900 || Year > 9999 || Month < 1 || Month > 12 || Day < 1) return FALSE;
  UINT32 last = DaysIn[Month - 1] + (Month == 2 && IsLeapYear(Year) ? 1 : 0);
  return Day <= last;
}

}  // namespace

[[nodiscard]] UINT32 DateSetFromText(const CHAR16 *Text) {
  const CHAR16 *shown = Text;
  if (!DigitGroupsCheck(Text, u'/', 2, 2, FALSE)) return Level2ArgIncorrect(shown);
  EFI_TIME time = {};
  if (EFI_ERROR(Level2ClockRead(&time))) return SHELL_DEVICE_ERROR;

  UINT32 month = 0, day = 0, year = 0;
  BOOLEAN hasMonth = FALSE, hasDay = FALSE, hasYear = FALSE;
  Text = DigitGroupRead(Text, u'/', &month, &hasMonth);
  Text = DigitGroupRead(Text, u'/', &day, &hasDay);
  (void)DigitGroupRead(Text, u'/', &year, &hasYear);
  if (!hasMonth || !hasDay || !hasYear) return Level2ArgIncorrect(shown);
  // 97 becomes 2097, 98 becomes 1998 and 0 becomes 2000; a year from 100 to 1899 stays as typed
  // and fails the range check below.
  if (year <= 99) year += year >= 98 ? 1900 : 2000;
  // Checked here so that no field is ever stored as its low bits.
  if (!DateIsValid(year, month, day)) return Level2ArgIncorrect(shown);

  time.Year = (UINT16)year;
  time.Month = (UINT8)month;
  time.Day = (UINT8)day;
  return Level2ClockWrite(&time);
}

[[nodiscard]] UINT32 CommandDate(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  if (!CommandStart(Level2Group, DateParams, FALSE, &params, &result)) return result;
  if (params.Has(u"-?")) return SHELL_SUCCESS;
  // Count takes in the command's own name, so 2 means one argument.
  if (params.Count() > 2) {
    CommandMessage(Level2Group, STR_L2_TOO_MANY);
    return SHELL_INVALID_PARAMETER;
  }
  if (params.Count() == 1) {
    EFI_TIME time = {};
    if (EFI_ERROR(Level2ClockRead(&time))) return SHELL_DEVICE_ERROR;
    CommandMessage(Level2Group, params.Has(u"-sfo") ? STR_DATE_SFO : STR_DATE_LINE, (INT32)time.Month, (INT32)time.Day,
                   (INT32)time.Year);
    return SHELL_SUCCESS;
  }
  // At support level 2 the command only shows the date, so even a single argument is one too many.
  if (ShellSupportLevel == 2) {
    CommandMessage(Level2Group, STR_L2_TOO_MANY);
    return SHELL_INVALID_PARAMETER;
  }
  return DateSetFromText(params.Positional(1));
}
