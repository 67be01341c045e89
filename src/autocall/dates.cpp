/*
** The six conversions between the automation DATE and FILETIME, SYSTEMTIME
** and time_t. Plain functions: no call bracket, no error record, no COM.
*/
#include <math.h>
#include <stdint.h>
#include <time.h>

#include "autocall/autocall.h"
#include "autocall/autocall_int.h"

static const double kTicksPerDay = 864000000000.0;
static const uint64_t kFileTimeOfDayZero = 94353120000000000ull; /* 1899-12-30 00:00 */
static const double kEarliestDayCount = -109205.0;               /* 1601-01-01 00:00 */
static const uint64_t kFileTimeBias = 500;                       /* 50 microseconds */
static const uint64_t kFileTimeCeiling = 2650467743999999999ull; /* last tick of 9999 */
static const double kTimeTEpoch = 25569.0;                       /* 1970-01-01 */
static const double kTimeTCeiling = 50424.1348;
static const double kSecondsPerDay = 86400.0;
/* 2^64: the first tick count that no FILETIME holds. */
static const double kFileTimeSpan = 18446744073709551616.0;

/*
** The time_t of these conversions is a signed 32-bit count, whatever width
** the runtime's time_t has: values outside that span are refused.
*/
static bool FitsTimeT32(int64_t seconds) { return seconds >= INT32_MIN && seconds <= INT32_MAX; }

/*
** Breaks seconds down into UTC (utc true) or local calendar fields in the
** caller's own record, so that concurrent conversions share no buffer.
** False when the runtime gives no breakdown.
*/
static bool BreakDown(time_t seconds, bool utc, struct tm* out) {
  return (utc ? gmtime_s(out, &seconds) : localtime_s(out, &seconds)) == 0;
}

/*
** mktime of the fields read as local time into *out, held to the 32-bit
** time_t span. False, with -1 in *out, when mktime fails or its result
** leaves that span. A genuine result of -1 (one second before the epoch)
** is told apart from the failure by mktime's rewriting of tm_wday.
*/
static bool MakeLocalTime(struct tm* fields, time_t* out) {
  fields->tm_wday = -1; /* mktime sets it on success */
  time_t made = mktime(fields);
  if ((made == (time_t)-1 && fields->tm_wday == -1) || !FitsTimeT32((int64_t)made)) {
    *out = (time_t)-1;
    return false;
  }
  *out = made;
  return true;
}

/*
** Ticks since day 0 to DATE. A count at or after day 0 is converted to
** double and divided by the ticks of a day. A negative count is split into
** whole days (rounded down) and the ticks within that day, so that floor(d)
** is exact and the mapping 2*floor(d) - d = floor(d) - fraction rounds only
** once; the division followed by that mapping rounds twice, and gives
** -109205.00000000057 for the FILETIME 0 where -109205.00000000058 is right.
*/
static DATE TicksToDate(int64_t ticks) {
  if (ticks >= 0) return (double)ticks / kTicksPerDay;
  const int64_t perDay = (int64_t)kTicksPerDay;
  int64_t days = ticks / perDay;
  int64_t within = ticks % perDay;
  if (within < 0) {
    within += perDay;
    days -= 1;
  }
  return (double)days - (double)within / kTicksPerDay;
}

/* DATE to linear day count, the inverse mapping through ceil(a). */
static double DateToDayCount(DATE date) {
  if (date < 0) return 2.0 * ceil(date) - date;
  return date;
}

/*
** FILETIME to DATE: the 500-tick bias is added before the division.
** E_INVALIDARG for a null pointer or a FILETIME above the ceiling less the
** bias; the DATE is then left alone.
*/
HRESULT dhFileTimeToDate(const FILETIME* fileTime, DATE* date) {
  if (fileTime == nullptr || date == nullptr) return E_INVALIDARG;
  uint64_t ticks = ((uint64_t)fileTime->dwHighDateTime << 32) | fileTime->dwLowDateTime;
  if (ticks > kFileTimeCeiling - kFileTimeBias) return E_INVALIDARG;
  *date = TicksToDate((int64_t)(ticks + kFileTimeBias - kFileTimeOfDayZero));
  return S_OK;
}

/*
** DATE to FILETIME, truncating the tick count (no bias in this direction).
** E_INVALIDARG for a null pointer, a date before 1601-01-01, a NaN, or a
** date whose tick count no FILETIME holds (from the year 60,056 on); the
** FILETIME is then left alone.
*/
HRESULT dhDateToFileTime(DATE date, FILETIME* fileTime) {
  if (fileTime == nullptr) return E_INVALIDARG;
  double count = DateToDayCount(date);
  if (isnan(count) || count < kEarliestDayCount) return E_INVALIDARG;
  double ticks = count * kTicksPerDay + (double)kFileTimeOfDayZero;
  if (ticks >= kFileTimeSpan) return E_INVALIDARG;
  uint64_t whole = ticks <= 0 ? 0 : (uint64_t)ticks;
  fileTime->dwLowDateTime = (DWORD)whole;
  fileTime->dwHighDateTime = (DWORD)(whole >> 32);
  return S_OK;
}

/*
** SYSTEMTIME to DATE through the layer's SystemTimeToFileTime. E_INVALIDARG
** for a null pointer or a time after 9999-12-31; the last error as an
** HRESULT when the fields are refused (the DATE is not written then).
*/
HRESULT dhSystemTimeToDate(const SYSTEMTIME* systemTime, DATE* date) {
  if (systemTime == nullptr || date == nullptr) return E_INVALIDARG;
  FILETIME fileTime;
  if (!SystemTimeToFileTime(systemTime, &fileTime)) return ac::LastErrorResult();
  return dhFileTimeToDate(&fileTime, date);
}

/*
** DATE to SYSTEMTIME through a FILETIME; wDayOfWeek is filled. The failure
** of dhDateToFileTime unchanged, or the last error as an HRESULT when
** FileTimeToSystemTime refuses the ticks.
*/
HRESULT dhDateToSystemTime(DATE date, SYSTEMTIME* systemTime) {
  if (systemTime == nullptr) return E_INVALIDARG;
  FILETIME fileTime;
  HRESULT hr = dhDateToFileTime(date, &fileTime);
  if (FAILED(hr)) return hr;
  if (!FileTimeToSystemTime(&fileTime, systemTime)) return ac::LastErrorResult();
  return S_OK;
}

/*
** DATE, read as local wall-clock time, to a time_t. E_INVALIDARG (output
** untouched) outside 25,569 to 50,424.1348 or for a NaN; E_FAIL when the
** runtime gives no UTC breakdown (the output then holds the rounded
** seconds) or the local time has no 32-bit time_t (the output holds -1).
*/
HRESULT dhDateToTimeT(DATE date, time_t* timeT) {
  if (timeT == nullptr) return E_INVALIDARG;
  if (!(date >= kTimeTEpoch && date <= kTimeTCeiling)) return E_INVALIDARG;
  time_t seconds = (time_t)trunc((date - kTimeTEpoch) * kSecondsPerDay + 0.5);
  *timeT = seconds;
  struct tm fields;
  if (!BreakDown(seconds, true, &fields)) return E_FAIL;
  fields.tm_isdst = -1; /* the runtime decides whether daylight saving applies */
  return MakeLocalTime(&fields, timeT) ? S_OK : E_FAIL;
}

/*
** time_t to DATE in local wall-clock time. The local clock's distance from
** UTC is found by reading both breakdowns back as standard time, so that
** daylight saving is part of it. E_INVALIDARG (DATE untouched) for a null
** pointer or a value outside the 32-bit time_t span; E_FAIL when a
** breakdown or mktime fails.
*/
HRESULT dhTimeTToDate(time_t timeT, DATE* date) {
  if (date == nullptr || !FitsTimeT32((int64_t)timeT)) return E_INVALIDARG;
  struct tm local;
  struct tm utc;
  if (!BreakDown(timeT, false, &local)) return E_FAIL;
  if (!BreakDown(timeT, true, &utc)) return E_FAIL;
  local.tm_isdst = 0;
  utc.tm_isdst = 0;
  time_t localAsStandard;
  time_t utcAsStandard;
  if (!MakeLocalTime(&local, &localAsStandard)) return E_FAIL;
  if (!MakeLocalTime(&utc, &utcAsStandard)) return E_FAIL;
  int64_t offset = (int64_t)localAsStandard - (int64_t)utcAsStandard;
  int64_t localSeconds = (int64_t)timeT + offset;
  *date = (double)localSeconds / kSecondsPerDay + kTimeTEpoch;
  return S_OK;
}
