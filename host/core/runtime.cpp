// Runtime services other than variables: the time-of-day clock over the
// virtual clock, reset, the high monotonic count, and the services the host
// does not provide.

#include "host/core/internal.h"

namespace host {
namespace core {
namespace {

// The virtual clock ticks every 100 ns, so the remainder of this division times 100 gives
// nanoseconds.
constexpr UINT64 kTicksPerSecond = 10000000;

// GetTime reports gStart plus gOffsetSeconds plus the virtual clock's whole seconds. SetTime
// leaves gStart alone and changes the offset, zone and daylight flags.
EFI_TIME gStart{};
INT64 gOffsetSeconds = 0;  // what SetTime moved the clock by
INT16 gTimeZone = EFI_UNSPECIFIED_TIMEZONE;
UINT8 gDaylight = 0;
bool gClockSettable = true;
ResetRecord gReset;

bool Leap(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned DaysIn(unsigned year, unsigned month) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && Leap(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
INT64 DaysFromCivil(INT64 y, unsigned m, unsigned d) {
  // Years are counted from March, so the leap day falls last. For 1970-01-01, y becomes 1969, era
  // 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const INT64 era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<INT64>(doe) - 719468;
}

void CivilFromDays(INT64 z, INT64 *y, unsigned *m, unsigned *d) {
  z += 719468;
  // Division truncates towards zero, so a negative count is shifted first to round down, which
  // keeps doe within 0 to 146096. Day 0 gives era 4, doe 135080, yoe 369, doy 306 and mp 10, hence
  // 1 January, and the year goes up by one to 1970.
  const INT64 era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<INT64>(yoe) + era * 400 + (*m <= 2);
}

INT64 Seconds(const EFI_TIME &t) {
  return DaysFromCivil(t.Year, t.Month, t.Day) * 86400 + t.Hour * 3600 + t.Minute * 60 + t.Second;
}

bool ValidTime(const EFI_TIME &t) {
  if (t.Year < 1900 || t.Year > 9999 || t.Month < 1 || t.Month > 12) return false;
  // The month must have passed the test above, because DaysIn uses it to index its table.
  if (t.Day < 1 || t.Day > DaysIn(t.Year, t.Month)) return false;
  if (t.Hour > 23 || t.Minute > 59 || t.Second > 59 || t.Nanosecond > 999999999) return false;
  // EFI_UNSPECIFIED_TIMEZONE lies outside the range of 1440 minutes either way, so it needs its
  // own test.
  if (t.TimeZone != EFI_UNSPECIFIED_TIMEZONE && (t.TimeZone < -1440 || t.TimeZone > 1440))
    return false;
  return (t.Daylight & ~(EFI_TIME_ADJUST_DAYLIGHT | EFI_TIME_IN_DAYLIGHT)) == 0;
}

}  // namespace

void RuntimeStart(const PlatformOptions &options) {
  gStart = options.StartTime;
  // An invalid start time gives way to the PlatformOptions default before the zone and daylight
  // flags are taken from it.
  if (!ValidTime(gStart)) gStart = PlatformOptions{}.StartTime;
  gOffsetSeconds = 0;
  gTimeZone = gStart.TimeZone;
  gDaylight = gStart.Daylight;
  gClockSettable = options.ClockSettable;
  EventsStart(options);
}

void RuntimeStop() {}

ResetRecord &MutableLastReset() { return gReset; }

namespace rt {

EFI_STATUS EFIAPI GetTime(EFI_TIME *Time, EFI_TIME_CAPABILITIES *Capabilities) {
  if (!Time) return EFI_INVALID_PARAMETER;
  const UINT64 now = ClockNow();
  const INT64 seconds = Seconds(gStart) + gOffsetSeconds + static_cast<INT64>(now / kTicksPerSecond);
  INT64 days = seconds / 86400, rest = seconds % 86400;
  // Times before 1970 leave a negative remainder. One second before the epoch gives days 0 and
  // rest -1, which become day -1 and rest 86399, or 23:59:59 on 31 December 1969.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  INT64 year;
  unsigned month, day;
  CivilFromDays(days, &year, &month, &day);
  *Time = EFI_TIME{};
  Time->Year = static_cast<UINT16>(year);
  Time->Month = static_cast<UINT8>(month);
  Time->Day = static_cast<UINT8>(day);
  Time->Hour = static_cast<UINT8>(rest / 3600);
  Time->Minute = static_cast<UINT8>(rest / 60 % 60);
  Time->Second = static_cast<UINT8>(rest % 60);
  Time->Nanosecond = static_cast<UINT32>(now % kTicksPerSecond * 100);
  Time->TimeZone = gTimeZone;
  Time->Daylight = gDaylight;
  if (Capabilities) {
    Capabilities->Resolution = 1;
    Capabilities->Accuracy = 50000000;  // 50 ppm
    Capabilities->SetsToZero = FALSE;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetTime(const EFI_TIME *Time) {
  if (!Time || !ValidTime(*Time)) return EFI_INVALID_PARAMETER;
  if (!gClockSettable) return EFI_UNSUPPORTED;
  // Makes GetTime's sum equal Time at this moment. With the virtual clock at 10 s, setting gStart
  // plus 100 s stores 90, so at 15 s GetTime reports gStart plus 105 s.
  gOffsetSeconds = Seconds(*Time) - Seconds(gStart) -
                   static_cast<INT64>(ClockNow() / kTicksPerSecond);
  gTimeZone = Time->TimeZone;
  gDaylight = Time->Daylight;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetWakeupTime(BOOLEAN *Enabled, BOOLEAN *Pending, EFI_TIME *Time) {
  if (!Enabled || !Pending || !Time) return EFI_INVALID_PARAMETER;
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI SetWakeupTime(BOOLEAN Enable, const EFI_TIME *Time) {
  if (Enable && !Time) return EFI_INVALID_PARAMETER;
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI SetVirtualAddressMap(UINTN, UINTN, UINT32, EFI_MEMORY_DESCRIPTOR *) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI ConvertPointer(UINTN, VOID **Address) {
  if (!Address) return EFI_INVALID_PARAMETER;
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI GetNextHighMonotonicCount(UINT32 *HighCount) {
  if (!HighCount) return EFI_INVALID_PARAMETER;
  MonotonicHighBump(HighCount);
  return EFI_SUCCESS;
}

VOID EFIAPI ResetSystem(EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus, UINTN DataSize,
                        const VOID *ResetData) {
  gReset.Happened = true;
  gReset.Type = ResetType;
  gReset.Status = ResetStatus;
  // Data from an earlier reset must not linger when this one brings none; a null pointer counts as
  // none whatever DataSize says.
  gReset.Data.clear();
  if (ResetData && DataSize) {
    const UINT8 *p = static_cast<const UINT8 *>(ResetData);
    gReset.Data.assign(p, p + DataSize);
  }
  // The record is complete before the unwind starts. When no image is running, the call returns to
  // its caller with only the record made.
  if (ImageRunning()) UnwindForReset();
}

EFI_STATUS EFIAPI UpdateCapsule(EFI_CAPSULE_HEADER **CapsuleHeaderArray, UINTN CapsuleCount,
                                EFI_PHYSICAL_ADDRESS) {
  if (!CapsuleHeaderArray || CapsuleCount == 0) return EFI_INVALID_PARAMETER;
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI QueryCapsuleCapabilities(EFI_CAPSULE_HEADER **CapsuleHeaderArray,
                                           UINTN CapsuleCount, UINT64 *MaximumCapsuleSize,
                                           EFI_RESET_TYPE *ResetType) {
  if (!CapsuleHeaderArray || CapsuleCount == 0 || !MaximumCapsuleSize || !ResetType)
    return EFI_INVALID_PARAMETER;
  return EFI_UNSUPPORTED;
}

}  // namespace rt
}  // namespace core

const ResetRecord &LastReset() { return core::gReset; }
// Assigns in place, so a reference taken from LastReset stays valid and then shows the cleared
// record.
void ClearReset() { core::gReset = ResetRecord{}; }

}  // namespace host
