/*
** Date texts of the VARIANT coercions: US English formatting of a DATE and
** parsing of the common date and time texts.
*/
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "platform/variant_impl.h"

namespace plat {

/* DATE serial of 1970-01-01 (day 0 is 1899-12-30). */
static const int64_t kUnixEpochSerial = 25569;
/* Open bounds of the DATE range: 100-01-01 is -657434, 9999-12-31 is 2958465. */
static const double kDateLow = -657435.0;
static const double kDateHigh = 2958466.0;
static const int kSecondsPerDay = 86400;

bool DateInRange(double date) { return date > kDateLow && date < kDateHigh; }

/* Days from 1970-01-01 to the proleptic Gregorian date y-m-d. */
static int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

/* The date `days` after 1970-01-01. */
static void CivilFromDays(int64_t days, int* year, int* month, int* day) {
  days += 719468;
  int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  int64_t doe = days - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  *day = (int)(doy - (153 * mp + 2) / 5 + 1);
  *month = (int)(mp < 10 ? mp + 3 : mp - 9);
  *year = (int)(yoe + era * 400 + (*month <= 2));
}

static bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

static int DaysInMonth(int y, int m) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

/* Writes "h:mm:ss AM" for a second of the day. */
static char* WriteTime(int secs, char* p) {
  int h = secs / 3600;
  int h12 = h % 12 == 0 ? 12 : h % 12;
  return p + sprintf(p, "%d:%02d:%02d %s", h12, secs / 60 % 60, secs % 60, h < 12 ? "AM" : "PM");
}

/*
** Formats as "M/D/YYYY h:mm:ss AM": the date alone when there is no time of
** day, the time alone on day 0 (1899-12-30). The time is rounded to the
** second; a negative DATE counts its fraction forward from its day, as
** automation dates do. E_INVALIDARG outside the DATE range.
*/
HRESULT FormatDate(DATE date, char* buf) {
  if (!DateInRange(date)) return E_INVALIDARG;
  double whole = trunc(date);
  int64_t day = (int64_t)whole;
  int secs = (int)llround(fabs(date - whole) * kSecondsPerDay);
  if (secs >= kSecondsPerDay) {
    secs -= kSecondsPerDay;
    day++;
  }
  int y, m, d;
  CivilFromDays(day - kUnixEpochSerial, &y, &m, &d);
  if (y > 9999) return E_INVALIDARG;
  char* p = buf;
  if (day == 0) {
    WriteTime(secs, p);
    return S_OK;
  }
  p += sprintf(p, "%d/%d/%04d", m, d, y);
  if (secs != 0) {
    *p++ = ' ';
    p = WriteTime(secs, p);
  }
  *p = 0;
  return S_OK;
}

/* A cursor over an ASCII copy of the text being parsed. */
struct DateCursor {
  const char* p;
};

/* Reads 1..maxDigits decimal digits; false when there are none or more. */
static bool ReadNumber(DateCursor* c, int maxDigits, int* value, int* digits) {
  int n = 0, v = 0;
  while (c->p[n] >= '0' && c->p[n] <= '9') {
    if (n == maxDigits) return false;
    v = v * 10 + (c->p[n] - '0');
    n++;
  }
  if (n == 0) return false;
  c->p += n;
  *value = v;
  *digits = n;
  return true;
}

static bool Accept(DateCursor* c, char ch) {
  if (*c->p != ch) return false;
  c->p++;
  return true;
}

static void SkipSpaces(DateCursor* c) {
  while (*c->p == ' ') c->p++;
}

/* Two-digit years 00..29 are 2000..2029, 30..99 are 1930..1999. */
static int WidenYear(int year, int digits) {
  if (digits > 2) return year;
  return year < 30 ? 2000 + year : 1900 + year;
}

/* Reads "YYYY-MM-DD" or "M/D/YYYY" (also two-digit years); false when the
   text is neither or names no real day. */
static bool ReadDate(DateCursor* c, int64_t* serial) {
  int a, b, y, na, nb, ny;
  int m, d;
  if (!ReadNumber(c, 4, &a, &na)) return false;
  if (na == 4 && Accept(c, '-')) {
    if (!ReadNumber(c, 2, &m, &nb) || !Accept(c, '-') || !ReadNumber(c, 2, &d, &ny)) return false;
    y = a;
  } else if (na <= 2 && Accept(c, '/')) {
    if (!ReadNumber(c, 2, &b, &nb) || !Accept(c, '/') || !ReadNumber(c, 4, &y, &ny)) return false;
    m = a;
    d = b;
    y = WidenYear(y, ny);
  } else {
    return false;
  }
  if (y < 100 || y > 9999 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) return false;
  *serial = DaysFromCivil(y, m, d) + kUnixEpochSerial;
  return true;
}

/* Reads "H:MM", "H:MM:SS", either with an optional "AM"/"PM"; the second
   of the day in *secs. */
static bool ReadTime(DateCursor* c, int* secs) {
  int h, mi, s = 0, n;
  if (!ReadNumber(c, 2, &h, &n) || !Accept(c, ':') || !ReadNumber(c, 2, &mi, &n)) return false;
  if (Accept(c, ':') && !ReadNumber(c, 2, &s, &n)) return false;
  SkipSpaces(c);
  char a = (char)(*c->p | 0x20);
  if ((a == 'a' || a == 'p') && (c->p[1] | 0x20) == 'm') {
    if (h < 1 || h > 12) return false;
    h = h % 12 + (a == 'p' ? 12 : 0);
    c->p += 2;
  }
  if (h > 23 || mi > 59 || s > 59) return false;
  *secs = h * 3600 + mi * 60 + s;
  return true;
}

/*
** Accepted, with blanks around: "YYYY-MM-DD", "M/D/YYYY" or "M/D/YY" (00-29
** are 2000-2029), optionally followed by blanks and a time; or a time alone
** (day 0): "H:MM", "H:MM:SS", each optionally followed by "AM" or "PM" (any
** case, blanks allowed before it; hours 1-12 then, else 0-23). Years
** 100-9999; the day must exist. Anything else is DISP_E_TYPEMISMATCH.
*/
HRESULT ParseDateText(const OLECHAR* text, UINT len, DATE* out) {
  char buf[64];
  UINT n = 0;
  for (UINT i = 0; i < len; i++) {
    OLECHAR ch = text[i];
    if (ch > 0x7E) return DISP_E_TYPEMISMATCH;
    bool blank =
        ch == u' ' || ch == u'\t' || ch == u'\n' || ch == u'\r' || ch == u'\v' || ch == u'\f';
    if (blank && (n == 0 || buf[n - 1] == ' ')) continue;
    if (n + 1 >= sizeof buf) return DISP_E_TYPEMISMATCH;
    buf[n++] = blank ? ' ' : (char)ch;
  }
  if (n > 0 && buf[n - 1] == ' ') n--;
  buf[n] = 0;
  DateCursor c = {buf};
  int64_t serial = 0;
  int secs = 0;
  bool hasTime = true;
  if (ReadDate(&c, &serial)) {
    hasTime = Accept(&c, ' ');
  } else {
    c.p = buf;
  }
  if (hasTime && !ReadTime(&c, &secs)) return DISP_E_TYPEMISMATCH;
  if (*c.p != 0) return DISP_E_TYPEMISMATCH;
  double t = (double)secs / kSecondsPerDay;
  *out = serial >= 0 ? (double)serial + t : (double)serial - t;
  return S_OK;
}

}  // namespace plat
