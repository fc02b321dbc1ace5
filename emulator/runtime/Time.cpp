// The emulated real-time clock: the start time plus the virtual clock's elapsed time, moved by
// SetTime; and the wake-up alarm (UEFI 2.x section 8.3).
#include "emulator/core/Clock.h"
#include "emulator/core/Trace.h"
#include "emulator/runtime/RuntimeInternal.h"

namespace emu::runtime {
namespace {

// Nanoseconds since 1970: years up to 9999 do not fit 64 bits.
using Ns = __int128;
// Models the clock as a fixed offset added to the virtual clock, so time passes without any
// ticking here. Setting the time recomputes the offset; reading it adds the elapsed time and
// converts the sum to a calendar date. The alarm is a stored date, compared with the current time
// when it is queried. All of this lives in gRtc, which TimeStart must fill before the other
// services are used.
constexpr Ns kNsPerSecond = 1'000'000'000;

struct Rtc {
  Ns offsetNs = 0;  // local time in ns since 1970-01-01 at virtual time 0
  INT16 timeZone = EFI_UNSPECIFIED_TIMEZONE;
  UINT8 daylight = 0;
  BOOLEAN wakeEnabled = FALSE;
  BOOLEAN wakePending = FALSE;
  EFI_TIME wakeTime = {};
};
Rtc gRtc;

bool IsLeap(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, as it indexes the table; callers check it first.
unsigned DaysInMonth(unsigned year, unsigned month) {
  static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the year's end.
  y -= m <= 2;
  // An era is 400 years, or 146097 days, after which the calendar repeats. The adjustment rounds
  // negative years down instead of toward zero.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Months count from March = 0, and (153 * month + 2) / 5 gives the days before each: 0, 31, 61
  // and so on.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the distance from 0000-03-01 to 1970-01-01. For that date: era 4, year 369 of the
  // era, day 306 of the year, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t &y, unsigned &m, unsigned &d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Removes the leap days before dividing by 365. On the era's last day, 146096, this gives
  // (146096 - 100 + 4 - 1) / 365 = 399; without the last term it would be 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Reverses the month formula: day 306 gives 1532 / 153 = 10, which is January, and then day 1.
  // The year goes up by one again for January and February.
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

// Time zone and daylight flags take no part: the result is local time as written.
Ns ToNs(const EFI_TIME &t) {
  const int64_t days = DaysFromCivil(t.Year, t.Month, t.Day);
  const int64_t seconds = days * 86400 + t.Hour * 3600 + t.Minute * 60 + t.Second;
  // Widened before the multiplication, which would overflow 64 bits for dates after 2262.
  return Ns(seconds) * kNsPerSecond + t.Nanosecond;
}

EFI_TIME FromNs(Ns ns) {
  int64_t seconds = static_cast<int64_t>(ns / kNsPerSecond);
  int64_t rest = static_cast<int64_t>(ns % kNsPerSecond);
  // Division truncates toward zero, so times before 1970 need a borrow: -1 ns becomes second -1
  // with 999999999 ns, and below that day -1 at 23:59:59.
  if (rest < 0) rest += kNsPerSecond, --seconds;
  int64_t days = seconds / 86400;
  int64_t inDay = seconds % 86400;
  if (inDay < 0) inDay += 86400, --days;
  int64_t y;
  unsigned m, d;
  CivilFromDays(days, y, m, d);
  EFI_TIME t = {};
  t.Year = static_cast<UINT16>(y);
  t.Month = static_cast<UINT8>(m);
  t.Day = static_cast<UINT8>(d);
  t.Hour = static_cast<UINT8>(inDay / 3600);
  t.Minute = static_cast<UINT8>(inDay / 60 % 60);
  t.Second = static_cast<UINT8>(inDay % 60);
  t.Nanosecond = static_cast<UINT32>(rest);
  return t;
}

Ns NowNs() { return gRtc.offsetNs + Ns(Clock::NowNs()); }

}  // namespace

bool IsValidTime(const EFI_TIME &t) {
  if (t.Year < 1900 || t.Year > 9999) return false;
  if (t.Month < 1 || t.Month > 12) return false;
  // Relies on the month test above, because DaysInMonth indexes its table with it.
  if (t.Day < 1 || t.Day > DaysInMonth(t.Year, t.Month)) return false;
  if (t.Hour > 23 || t.Minute > 59 || t.Second > 59) return false;
  if (t.Nanosecond > 999'999'999) return false;
  if (t.TimeZone != EFI_UNSPECIFIED_TIMEZONE && (t.TimeZone < -1440 || t.TimeZone > 1440)) return false;
  if (t.Daylight & ~(EFI_TIME_ADJUST_DAYLIGHT | EFI_TIME_IN_DAYLIGHT)) return false;
  return true;
}

namespace detail {

void TimeStart(const EFI_TIME &startTime) {
  gRtc = Rtc{};
  EFI_TIME start = startTime;
  if (!IsValidTime(start)) {
    Trace("time", "start time is not valid; using 2026-12-27 12:00:00");
    start = {2026, 12, 27, 12, 0, 0, 0, 0, EFI_UNSPECIFIED_TIMEZONE, 0, 0};
  }
  // Subtracting the elapsed time makes the clock read the start time now. With 5 s elapsed and a
  // start of 12:00:00, the offset stands for 11:59:55.
  gRtc.offsetNs = ToNs(start) - Ns(Clock::NowNs());
  gRtc.timeZone = start.TimeZone;
  gRtc.daylight = start.Daylight;
  // Gives GetWakeupTime a valid date to return before an alarm is set.
  gRtc.wakeTime = start;
}

EFI_STATUS EFIAPI GetTime(EFI_TIME *Time, EFI_TIME_CAPABILITIES *Capabilities) {
  if (!Time) return EFI_INVALID_PARAMETER;
  *Time = FromNs(NowNs());
  // FromNs leaves zone and flags at zero, which would mean UTC, so the stored values are put back.
  Time->TimeZone = gRtc.timeZone;
  Time->Daylight = gRtc.daylight;
  if (Capabilities) {
    Capabilities->Resolution = 1;         // counts once a second, as a PC's RTC
    Capabilities->Accuracy = 50'000'000;  // 50 ppm, in units of 1E-6 ppm
    Capabilities->SetsToZero = FALSE;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetTime(EFI_TIME *Time) {
  if (!Time || !IsValidTime(*Time)) return EFI_INVALID_PARAMETER;
  // The alarm's date is not moved; a clock set past it makes an enabled alarm pending at the next
  // query.
  gRtc.offsetNs = ToNs(*Time) - Ns(Clock::NowNs());
  gRtc.timeZone = Time->TimeZone;
  gRtc.daylight = Time->Daylight;
  Trace("time", "set %04u-%02u-%02u %02u:%02u:%02u tz=%d daylight=%u", Time->Year, Time->Month, Time->Day,
        Time->Hour, Time->Minute, Time->Second, Time->TimeZone, Time->Daylight);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetWakeupTime(BOOLEAN *Enabled, BOOLEAN *Pending, EFI_TIME *Time) {
  if (!Enabled || !Pending || !Time) return EFI_INVALID_PARAMETER;
  // The alarm fires once the clock passes it; it stays pending until it is set again.
  if (gRtc.wakeEnabled && NowNs() >= ToNs(gRtc.wakeTime)) gRtc.wakePending = TRUE;
  *Enabled = gRtc.wakeEnabled;
  *Pending = gRtc.wakePending;
  *Time = gRtc.wakeTime;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetWakeupTime(BOOLEAN Enable, EFI_TIME *Time) {
  // Enabling needs a valid time. Disabling may store a new one or, with null, keep the old. Both
  // refusals come before the first write, so the alarm stays as it was.
  if (Enable) {
    if (!Time || !IsValidTime(*Time)) return EFI_INVALID_PARAMETER;
    gRtc.wakeTime = *Time;
  } else if (Time) {
    if (!IsValidTime(*Time)) return EFI_INVALID_PARAMETER;
    gRtc.wakeTime = *Time;
  }
  gRtc.wakeEnabled = Enable ? TRUE : FALSE;
  gRtc.wakePending = FALSE;
  Trace("time", "wake-up %s %04u-%02u-%02u %02u:%02u:%02u", Enable ? "enabled" : "disabled", gRtc.wakeTime.Year,
        gRtc.wakeTime.Month, gRtc.wakeTime.Day, gRtc.wakeTime.Hour, gRtc.wakeTime.Minute, gRtc.wakeTime.Second);
  return EFI_SUCCESS;
}

}  // namespace detail
}  // namespace emu::runtime
