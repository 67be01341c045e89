/*
** SystemTimeToFileTime and FileTimeToSystemTime: calendar fields to and from
** 100-nanosecond ticks since 1601-01-01 on the proleptic Gregorian calendar.
*/
#include <stdint.h>

#include "platform/ole.h"

static const uint64_t kTicksPerMillisecond = 10000;
static const uint64_t kTicksPerDay = 86400ull * 1000 * kTicksPerMillisecond;
/* Days from 0000-03-01 (the civil epoch of DaysFromCivil) to 1601-01-01. */
static const int64_t kDaysTo1601 = 584694;
/* FileTimeToSystemTime refuses ticks from 2^63 on, as Windows does. */
static const uint64_t kFileTimeLimit = 0x8000000000000000ull;

static bool IsLeapYear(unsigned year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

static unsigned DaysInMonth(unsigned year, unsigned month) {
  static const unsigned char kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

/*
** Days of the date since 0000-03-01, counting years from March so that the
** leap day ends a year.
*/
static int64_t DaysFromCivil(unsigned year, unsigned month, unsigned day) {
  int64_t y = (int64_t)year - (month <= 2 ? 1 : 0);
  int64_t era = y / 400; /* y >= 1600 here, so no negative eras */
  int64_t yearOfEra = y - era * 400;
  int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra;
}

/* The date of a day count since 0000-03-01 (the inverse of DaysFromCivil). */
static void CivilFromDays(int64_t days, unsigned* year, unsigned* month, unsigned* day) {
  int64_t era = days / 146097;
  int64_t dayOfEra = days - era * 146097;
  int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  int64_t mp = (5 * dayOfYear + 2) / 153;
  *day = (unsigned)(dayOfYear - (153 * mp + 2) / 5 + 1);
  *month = (unsigned)(mp < 10 ? mp + 3 : mp - 9);
  *year = (unsigned)(yearOfEra + era * 400 + (*month <= 2 ? 1 : 0));
}

/* Whether every field is in the range Windows accepts; wDayOfWeek is ignored. */
static bool SystemTimeIsValid(const SYSTEMTIME* st) {
  if (st->wYear < 1601 || st->wYear > 30827) return false;
  if (st->wMonth < 1 || st->wMonth > 12) return false;
  if (st->wDay < 1 || st->wDay > DaysInMonth(st->wYear, st->wMonth)) return false;
  return st->wHour < 24 && st->wMinute < 60 && st->wSecond < 60 && st->wMilliseconds < 1000;
}

/*
** Converts calendar fields to ticks since 1601-01-01. FALSE with
** ERROR_INVALID_PARAMETER for a null pointer or a field out of range; the
** FILETIME is then left alone.
*/
extern "C" BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime) {
  if (lpSystemTime == nullptr || lpFileTime == nullptr || !SystemTimeIsValid(lpSystemTime)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const SYSTEMTIME* st = lpSystemTime;
  uint64_t days = (uint64_t)(DaysFromCivil(st->wYear, st->wMonth, st->wDay) - kDaysTo1601);
  uint64_t milliseconds =
      ((st->wHour * 60ull + st->wMinute) * 60ull + st->wSecond) * 1000ull + st->wMilliseconds;
  uint64_t ticks = days * kTicksPerDay + milliseconds * kTicksPerMillisecond;
  lpFileTime->dwLowDateTime = (DWORD)ticks;
  lpFileTime->dwHighDateTime = (DWORD)(ticks >> 32);
  return TRUE;
}

/*
** Converts ticks since 1601-01-01 to calendar fields, wDayOfWeek included
** (0 = Sunday); ticks below a millisecond are dropped. FALSE with
** ERROR_INVALID_PARAMETER for a null pointer or ticks from 2^63 on; the
** SYSTEMTIME is then left alone.
*/
extern "C" BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime) {
  if (lpFileTime == nullptr || lpSystemTime == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  uint64_t ticks = ((uint64_t)lpFileTime->dwHighDateTime << 32) | lpFileTime->dwLowDateTime;
  if (ticks >= kFileTimeLimit) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  uint64_t days = ticks / kTicksPerDay;
  uint64_t milliseconds = (ticks % kTicksPerDay) / kTicksPerMillisecond;
  unsigned year, month, day;
  CivilFromDays((int64_t)days + kDaysTo1601, &year, &month, &day);
  lpSystemTime->wYear = (WORD)year;
  lpSystemTime->wMonth = (WORD)month;
  lpSystemTime->wDay = (WORD)day;
  /* 1601-01-01 was a Monday. */
  lpSystemTime->wDayOfWeek = (WORD)((days + 1) % 7);
  lpSystemTime->wHour = (WORD)(milliseconds / 3600000);
  lpSystemTime->wMinute = (WORD)(milliseconds / 60000 % 60);
  lpSystemTime->wSecond = (WORD)(milliseconds / 1000 % 60);
  lpSystemTime->wMilliseconds = (WORD)(milliseconds % 1000);
  return TRUE;
}
