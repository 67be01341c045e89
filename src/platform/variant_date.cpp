/*
** Date texts of the VARIANT coercions: a DATE written in a locale's short
** date and long time patterns, and the common date and time texts read.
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

/* The fields of a date and a second of its day. */
struct DateParts {
  int year, month, day;
  int secs;
};

/*
** Writes the fields through a pattern: a run of d, M, y, h, H, m, s or t
** stands for a field, its length for the width ("d" 1..31, "dd" 01..31,
** "yyyy" four digits, "tt" AM/PM); any other character is copied.
*/
static char* WritePattern(const char* pattern, const DateParts& t, char* p) {
  int hour = t.secs / 3600;
  while (*pattern != 0) {
    char c = *pattern;
    int run = 1;
    while (pattern[run] == c) run++;
    int width = run > 2 ? 2 : run;
    switch (c) {
      case 'd':
        p += sprintf(p, "%0*d", width, t.day);
        break;
      case 'M':
        p += sprintf(p, "%0*d", width, t.month);
        break;
      case 'y':
        p += run > 2 ? sprintf(p, "%04d", t.year) : sprintf(p, "%0*d", width, t.year % 100);
        break;
      case 'h':
        p += sprintf(p, "%0*d", width, hour % 12 == 0 ? 12 : hour % 12);
        break;
      case 'H':
        p += sprintf(p, "%0*d", width, hour);
        break;
      case 'm':
        p += sprintf(p, "%0*d", width, t.secs / 60 % 60);
        break;
      case 's':
        p += sprintf(p, "%0*d", width, t.secs % 60);
        break;
      case 't':
        p += sprintf(p, "%.*s", width, hour < 12 ? "AM" : "PM");
        break;
      default:
        memset(p, c, (size_t)run);
        p += run;
        break;
    }
    pattern += run;
  }
  return p;
}

/*
** Formats in the locale's patterns ("2/29/2004 1:45:30 PM" in en-US): the
** date alone when there is no time of day, the time alone on day 0
** (1899-12-30). The time is rounded to the second; a negative DATE counts
** its fraction forward from its day, as automation dates do. E_INVALIDARG
** outside the DATE range.
*/
HRESULT FormatDate(DATE date, const Locale& loc, char* buf) {
  if (!DateInRange(date)) return E_INVALIDARG;
  double whole = trunc(date);
  int64_t day = (int64_t)whole;
  DateParts t;
  t.secs = (int)llround(fabs(date - whole) * kSecondsPerDay);
  if (t.secs >= kSecondsPerDay) {
    t.secs -= kSecondsPerDay;
    day++;
  }
  CivilFromDays(day - kUnixEpochSerial, &t.year, &t.month, &t.day);
  if (t.year > 9999) return E_INVALIDARG;
  char* p = buf;
  if (day != 0) p = WritePattern(loc.datePattern, t, p);
  if (day != 0 && t.secs != 0) *p++ = ' ';
  if (day == 0 || t.secs != 0) p = WritePattern(loc.timePattern, t, p);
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

/* The separator of the locale's short date pattern ('/' in "M/d/yyyy"). */
static char DateSeparator(const Locale& loc) {
  for (const char* p = loc.datePattern; *p != 0; p++) {
    if (strchr("dMy", *p) == nullptr) return *p;
  }
  return '/';
}

/*
** Reads three numbers with one separator between them ('/', '-' or the
** locale's own): year, month and day when the first has four digits, else
** in the locale's order (two-digit years widened). False when the text is
** no such date or names no real day.
*/
static bool ReadDate(DateCursor* c, const Locale& loc, int64_t* serial) {
  int v[3], n[3];
  if (!ReadNumber(c, 4, &v[0], &n[0])) return false;
  char sep = *c->p;
  if (sep != '/' && sep != '-' && sep != DateSeparator(loc)) return false;
  c->p++;
  if (!ReadNumber(c, 4, &v[1], &n[1]) || !Accept(c, sep) || !ReadNumber(c, 4, &v[2], &n[2])) {
    return false;
  }
  DateOrder order = n[0] == 4 ? kYearMonthDay : loc.order;
  int yi = order == kYearMonthDay ? 0 : 2;
  int mi = order == kDayMonthYear ? 1 : order == kMonthDayYear ? 0 : 1;
  int di = order == kDayMonthYear ? 0 : order == kMonthDayYear ? 1 : 2;
  if (n[mi] > 2 || n[di] > 2) return false;
  int y = WidenYear(v[yi], n[yi]), m = v[mi], d = v[di];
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

/* Length of the designator at text[i] (whole, null: none), or 0. */
static UINT DesignatorAt(const OLECHAR* text, UINT len, UINT i, const OLECHAR* word) {
  UINT n = 0;
  if (word == nullptr) return 0;
  while (word[n] != 0 && i + n < len && text[i + n] == word[n]) n++;
  return word[n] == 0 ? n : 0;
}

/*
** Accepted, with blanks around: a date of three numbers ("2004-02-29",
** "2004/2/29", and in the locale's order "2/29/2004", "29.02.2004",
** "29/2/04"; two-digit years 00-29 are 2000-2029), optionally followed by
** blanks and a time; or a time alone (day 0): "H:MM", "H:MM:SS", each
** optionally followed by "AM" or "PM" or the locale's own designators (any
** case, blanks allowed before it; hours 1-12 then, else 0-23). Years
** 100-9999; the day must exist. Anything else is DISP_E_TYPEMISMATCH.
*/
HRESULT ParseDateText(const OLECHAR* text, UINT len, const Locale& loc, DATE* out) {
  char buf[64];
  UINT n = 0;
  for (UINT i = 0; i < len; i++) {
    OLECHAR ch = text[i];
    UINT am = DesignatorAt(text, len, i, loc.am);
    UINT pm = DesignatorAt(text, len, i, loc.pm);
    if ((am != 0 || pm != 0) && n + 3 < sizeof buf) {
      memcpy(buf + n, am != 0 ? "AM" : "PM", 2);
      n += 2;
      i += (am != 0 ? am : pm) - 1;
      continue;
    }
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
  if (ReadDate(&c, loc, &serial)) {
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
