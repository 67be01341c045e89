/*
** Tests of SystemTimeToFileTime and FileTimeToSystemTime: reference values,
** round trips, the computed day of the week and every refused field.
*/
#include <gtest/gtest.h>
#include <string.h>

#include "platform/ole.h"

namespace {

// Checks both time conversions against fixed tick counts, against the calendar day by day, and at
// the limits where they must refuse. Dates are built field by field with the day of the week left
// 0, and a FILETIME is handled as one 64-bit count that two small helpers join and split. Tests of
// refusals fill the output with a known pattern and clear the last error before the call, then
// check that the pattern survived and the error was set.
SYSTEMTIME Make(WORD y, WORD mo, WORD d, WORD h = 0, WORD mi = 0, WORD s = 0, WORD ms = 0) {
  SYSTEMTIME st = {};
  st.wYear = y, st.wMonth = mo, st.wDay = d;
  st.wHour = h, st.wMinute = mi, st.wSecond = s, st.wMilliseconds = ms;
  return st;
}

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
uint64_t Ticks(const FILETIME& ft) {
  return ((uint64_t)ft.dwHighDateTime << 32) | ft.dwLowDateTime;
}

FILETIME FromTicks(uint64_t ticks) {
  FILETIME ft;
  ft.dwLowDateTime = (DWORD)ticks;
  ft.dwHighDateTime = (DWORD)(ticks >> 32);
  return ft;
}

// The weekday (0 = Sunday) stands apart from the time because it is a result of the conversion
// from ticks, not an input to the other one.
struct Reference {
  SYSTEMTIME time;
  WORD dayOfWeek;
  uint64_t ticks;
};

// The ticks can be checked by hand: 1899-12-30 is 109205 days after 1601-01-01, times 864000000000
// ticks a day. Its weekday is (109205 + 1) % 7 = 6, a Saturday.
const Reference kReferences[] = {
    {Make(1601, 1, 1), 1, 0},
    {Make(1899, 12, 30), 6, 94353120000000000ull},
    {Make(1970, 1, 1), 4, 116444736000000000ull},
    {Make(2004, 2, 29, 13, 45, 30, 250), 0, 127225359302500000ull},
    {Make(2000, 2, 29, 23, 59, 59, 999), 2, 125963423999990000ull},
    {Make(9999, 12, 31, 23, 59, 59, 999), 5, 2650467743999990000ull},
    {Make(30827, 12, 31, 23, 59, 59, 999), 5, 0x7FFF35F4F06C58F0ull},
};

TEST(SystemTimeTest, ReferenceValuesBothWays) {
  for (const Reference& r : kReferences) {
    FILETIME ft = {};
    SYSTEMTIME in = r.time;
    in.wDayOfWeek = 3; /* ignored on input */
    ASSERT_TRUE(SystemTimeToFileTime(&in, &ft)) << r.time.wYear;
    EXPECT_EQ(Ticks(ft), r.ticks) << r.time.wYear;
    SYSTEMTIME out;
    // Filling with 0xFF makes a field the function fails to write show up in the comparison.
    memset(&out, 0xFF, sizeof out);
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &out)) << r.time.wYear;
    SYSTEMTIME expected = r.time;
    expected.wDayOfWeek = r.dayOfWeek;
    // Comparing bytes works because SYSTEMTIME is eight WORDs with no padding.
    EXPECT_EQ(memcmp(&out, &expected, sizeof out), 0)
        << out.wYear << "-" << out.wMonth << "-" << out.wDay << " " << out.wHour << ":"
        << out.wMinute << ":" << out.wSecond << "." << out.wMilliseconds << " dow "
        << out.wDayOfWeek;
  }
}

TEST(SystemTimeTest, FileTimeDropsTicksBelowAMillisecond) {
  // A millisecond is 10000 ticks, so 9999 more is one tick short of the next: the result must stay
  // at 250, not round to 251.
  FILETIME ft = FromTicks(127225359302500000ull + 9999);
  SYSTEMTIME out;
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &out));
  EXPECT_EQ(out.wSecond, 30);
  EXPECT_EQ(out.wMilliseconds, 250);
}

TEST(SystemTimeTest, DaysOfAYearAreConsecutiveAndRoundTrip) {
  /* Within a year the accepted dates are consecutive days: each must lie one
     day after the previous one, with the next day of the week. */
  const uint64_t kDay = 864000000000ull;
  SYSTEMTIME st = Make(1601, 1, 1, 12, 30, 15, 500);
  FILETIME ft;
  // The years cover the leap rules: 1700, 1900 and 2100 are centuries without a leap day, 2000 and
  // 2400 have one, and 1601 and 30827 are the first and last accepted years.
  for (int year : {1601, 1700, 1899, 1900, 2000, 2001, 2100, 2400, 9999, 30827}) {
    uint64_t previous = 0;
    WORD previousDow = 0;
    int accepted = 0;
    for (WORD month = 1; month <= 12; month++) {
      for (WORD day = 1; day <= 31; day++) {
        st.wYear = (WORD)year, st.wMonth = month, st.wDay = day;
        // The function under test decides which of the 372 month and day pairs exist; the checks
        // below and the final count judge its choice.
        if (!SystemTimeToFileTime(&st, &ft)) {
          // Days up to 28 exist in each month, so a refusal before day 29 is an error.
          ASSERT_GE(day, 29) << year << "-" << month << "-" << day;
          continue;
        }
        SYSTEMTIME back;
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
        ASSERT_EQ(back.wYear, st.wYear);
        ASSERT_EQ(back.wMonth, month);
        ASSERT_EQ(back.wDay, day);
        ASSERT_EQ(back.wHour, 12);
        ASSERT_EQ(back.wMilliseconds, 500);
        // The first accepted date has no predecessor to compare with; the increment comes after
        // the test.
        if (accepted++ > 0) {
          // The time of day is fixed, so neighbouring dates differ by exactly one day of ticks,
          // across month ends too.
          ASSERT_EQ(Ticks(ft) - previous, kDay) << year << "-" << month << "-" << day;
          ASSERT_EQ(back.wDayOfWeek, (previousDow + 1) % 7) << year << "-" << month << "-" << day;
        }
        previous = Ticks(ft);
        previousDow = back.wDayOfWeek;
      }
    }
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // In a common year seven pairs are refused: February 29 to 31 and the 31st of four months, and
    // 372 - 7 = 365.
    EXPECT_EQ(accepted, leap ? 366 : 365) << year;
  }
}

struct RefusedCase {
  const char* name;
  SYSTEMTIME time;
};

// Each entry breaks one limit. The first two are the days just outside the accepted span,
// 1601-01-01 to 30827-12-31.
const RefusedCase kRefused[] = {
    {"year 1600", Make(1600, 12, 31)},
    {"year 30828", Make(30828, 1, 1)},
    {"year 0", Make(0, 1, 1)},
    {"month 0", Make(2004, 0, 1)},
    {"month 13", Make(2004, 13, 1)},
    {"day 0", Make(2004, 1, 0)},
    {"January 32", Make(2004, 1, 32)},
    {"April 31", Make(2004, 4, 31)},
    {"February 29 of 2003", Make(2003, 2, 29)},
    {"February 29 of 1900", Make(1900, 2, 29)},
    {"February 30 of 2000", Make(2000, 2, 30)},
    {"hour 24", Make(2004, 1, 1, 24)},
    {"minute 60", Make(2004, 1, 1, 0, 60)},
    {"second 60", Make(2004, 1, 1, 0, 0, 60)},
    {"millisecond 1000", Make(2004, 1, 1, 0, 0, 0, 1000)},
};

TEST(SystemTimeTest, EveryFieldOutOfRangeIsRefused) {
  for (const RefusedCase& c : kRefused) {
    // Both halves of the pattern are non-zero, so a write to either one is noticed.
    FILETIME ft = FromTicks(0x1122334455667788ull);
    SetLastError(0);
    EXPECT_FALSE(SystemTimeToFileTime(&c.time, &ft)) << c.name;
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER) << c.name;
    EXPECT_EQ(Ticks(ft), 0x1122334455667788ull) << c.name << ": output untouched";
  }
  /* The accepted neighbours of the limits. */
  FILETIME ft;
  for (SYSTEMTIME ok : {Make(2000, 2, 29), Make(2004, 4, 30), Make(2004, 1, 1, 23, 59, 59, 999)}) {
    EXPECT_TRUE(SystemTimeToFileTime(&ok, &ft));
  }
}

TEST(SystemTimeTest, FileTimeFromTwoToTheSixtyThirdIsRefused) {
  SYSTEMTIME out = Make(1234, 5, 6, 7, 8, 9, 10);
  const SYSTEMTIME before = out;
  // The first refused count and the largest possible one.
  for (uint64_t ticks : {0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull}) {
    FILETIME ft = FromTicks(ticks);
    SetLastError(0);
    EXPECT_FALSE(FileTimeToSystemTime(&ft, &out));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    EXPECT_EQ(memcmp(&out, &before, sizeof out), 0) << "output untouched";
  }
  /* The last accepted tick lies in 30828, past what SystemTimeToFileTime takes. */
  FILETIME last = FromTicks(0x7FFFFFFFFFFFFFFFull);
  // The count 9223372036854775807 is 10675199 whole days and 10085.477 seconds, which gives the
  // 02:48:05.477 expected below.
  ASSERT_TRUE(FileTimeToSystemTime(&last, &out));
  EXPECT_EQ(out.wYear, 30828);
  EXPECT_EQ(out.wMonth, 9);
  EXPECT_EQ(out.wDay, 14);
  EXPECT_EQ(out.wHour, 2);
  EXPECT_EQ(out.wMinute, 48);
  EXPECT_EQ(out.wSecond, 5);
  EXPECT_EQ(out.wMilliseconds, 477);
}

// Each call pairs one null with a usable pointer, so the null alone causes the refusal; a zero
// FILETIME is valid and means 1601-01-01.
TEST(SystemTimeTest, NullPointersAreRefused) {
  SYSTEMTIME st = Make(2004, 2, 29);
  FILETIME ft = {};
  SetLastError(0);
  EXPECT_FALSE(SystemTimeToFileTime(nullptr, &ft));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(SystemTimeToFileTime(&st, nullptr));
  EXPECT_FALSE(FileTimeToSystemTime(nullptr, &st));
  EXPECT_FALSE(FileTimeToSystemTime(&ft, nullptr));
}

}  // namespace
