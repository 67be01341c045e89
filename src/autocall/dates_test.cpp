/*
** Tests of the six DATE conversions: reference values bit for bit, the
** range limits and what a failure leaves, the time_t rules in three zones,
** and the date specifiers of call strings.
*/
#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "autocall/autocall.h"
#include "autocall/testing/recorder.h"

namespace {

const char kZoneUtc[] = "UTC0";
/* Five hours west, daylight saving from the first Sunday in April to the last in October. */
const char kZoneWest[] = "EST5EDT,M4.1.0,M10.5.0";
const char kZoneEast[] = "CET-1"; /* one hour east, no daylight saving */

/* Sets TZ for the test process and restores the former value afterwards. */
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) {
    const char* old = getenv("TZ");
    hadOld_ = old != nullptr;
    if (hadOld_) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedZone() {
    if (hadOld_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool hadOld_ = false;
  std::string old_;
};

std::string Digits(double value) {
  char text[64];
  snprintf(text, sizeof text, "%.17g", value);
  return text;
}

/* Bit-for-bit comparison of two doubles, with 17 digits in the message. */
::testing::AssertionResult SameBits(double expected, double actual) {
  if (memcmp(&expected, &actual, sizeof(double)) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "expected " << Digits(expected) << ", got " << Digits(actual);
}

FILETIME MakeFileTime(uint64_t ticks) {
  FILETIME ft;
  ft.dwLowDateTime = (DWORD)ticks;
  ft.dwHighDateTime = (DWORD)(ticks >> 32);
  return ft;
}

uint64_t Ticks(const FILETIME& ft) {
  return ((uint64_t)ft.dwHighDateTime << 32) | ft.dwLowDateTime;
}

SYSTEMTIME MakeSystemTime(WORD y, WORD mo, WORD d, WORD h, WORD mi, WORD s, WORD ms) {
  SYSTEMTIME st = {};
  st.wYear = y;
  st.wMonth = mo;
  st.wDay = d;
  st.wHour = h;
  st.wMinute = mi;
  st.wSecond = s;
  st.wMilliseconds = ms;
  return st;
}

const DATE kUntouchedDate = 12345.678;

struct FileTimeToDateCase {
  uint64_t ticks;
  HRESULT hr;
  DATE date; /* on success */
};

TEST(DateConversionTest, FileTimeToDateTable) {
  const FileTimeToDateCase cases[] = {
      {94353120000000000ull, S_OK, 5.787037037037037e-10}, /* day 0 plus the bias */
      {116444736000000000ull, S_OK, 25569.00000000058},    /* 1970-01-01 */
      {94352904000000000ull, S_OK, -1.7500000005787038},   /* 1899-12-29 18:00 */
      {0ull, S_OK, -109205.00000000058},                   /* 1601-01-01 */
      {94353336000000000ull, S_OK, 0.2500000005787037},    /* 1899-12-30 06:00 */
      {2650467743999999499ull, S_OK, 2958466.0},           /* the ceiling less the bias */
      {2650467743999999500ull, E_INVALIDARG, 0},
      {2650467743999999999ull, E_INVALIDARG, 0},
      {0x8000000000000000ull, E_INVALIDARG, 0},
      {UINT64_MAX, E_INVALIDARG, 0},
  };
  for (const FileTimeToDateCase& c : cases) {
    SCOPED_TRACE(c.ticks);
    FILETIME ft = MakeFileTime(c.ticks);
    DATE date = kUntouchedDate;
    EXPECT_EQ(c.hr, dhFileTimeToDate(&ft, &date));
    EXPECT_TRUE(SameBits(c.hr == S_OK ? c.date : kUntouchedDate, date));
  }
}

/*
** From day 0 on, the DATE is exactly the tick count since day 0 (bias
** added) converted to double and divided by the ticks of a day: stored DATEs
** compare equal with what that formula gives. Random FILETIMEs from
** 1899-12-30 to the ceiling, and from 1601 to day 0, where the mapping of
** negative counts may differ from the formula in the last place at most.
*/
TEST(DateConversionTest, FileTimeToDateFollowsTheDivision) {
  const uint64_t dayZero = 94353120000000000ull;
  const uint64_t bias = 500;
  const uint64_t lastAccepted = 2650467743999999499ull;
  std::mt19937_64 random(20240229);
  std::uniform_int_distribution<uint64_t> afterDayZero(dayZero - bias, lastAccepted);
  std::uniform_int_distribution<uint64_t> beforeDayZero(0, dayZero - bias - 1);
  int mismatches = 0;
  for (int i = 0; i < 200000 && mismatches < 5; i++) {
    uint64_t ticks = afterDayZero(random);
    FILETIME ft = MakeFileTime(ticks);
    DATE date = 0;
    ASSERT_EQ(S_OK, dhFileTimeToDate(&ft, &date));
    double expected = (double)(int64_t)(ticks + bias - dayZero) / 864000000000.0;
    if (memcmp(&expected, &date, sizeof date) != 0) {
      ADD_FAILURE() << "FILETIME " << ticks << ": expected " << Digits(expected) << ", got "
                    << Digits(date);
      mismatches++;
    }
  }
  for (int i = 0; i < 50000 && mismatches < 5; i++) {
    uint64_t ticks = beforeDayZero(random);
    FILETIME ft = MakeFileTime(ticks);
    DATE date = 0;
    ASSERT_EQ(S_OK, dhFileTimeToDate(&ft, &date));
    double count = (double)(int64_t)(ticks + bias - dayZero) / 864000000000.0;
    double formula = 2.0 * floor(count) - count;
    if (!(date == formula || date == nextafter(formula, -INFINITY) ||
          date == nextafter(formula, INFINITY))) {
      ADD_FAILURE() << "FILETIME " << ticks << ": " << Digits(date) << " is more than one ulp from "
                    << Digits(formula);
      mismatches++;
    }
  }
}

struct DateToFileTimeCase {
  DATE date;
  HRESULT hr;
  uint64_t ticks; /* on success */
};

TEST(DateConversionTest, DateToFileTimeTable) {
  const uint64_t untouched = 0x1122334455667788ull;
  const DateToFileTimeCase cases[] = {
      {0.0, S_OK, 94353120000000000ull},
      {-0.0, S_OK, 94353120000000000ull},
      {25569.0, S_OK, 116444736000000000ull},
      {36526.5, S_OK, 125912016000000000ull},
      {-1.0, S_OK, 94352256000000000ull},
      {-1.75, S_OK, 94352904000000000ull},
      {-2.5, S_OK, 94351824000000000ull},
      {-0.25, S_OK, 94353336000000000ull},
      {0.25, S_OK, 94353336000000000ull},
      {-0.5, S_OK, 94353552000000000ull},
      {-109205.0, S_OK, 0ull},
      {-109205.5, S_OK, 432000000000ull},
      {38046.57326678299, S_OK, 127225359302500496ull}, /* 16-tick steps, truncated */
      {-109206.0, E_INVALIDARG, 0},
      {-1e300, E_INVALIDARG, 0},
      {NAN, E_INVALIDARG, 0},
      {INFINITY, E_INVALIDARG, 0},
      {21350398.0, E_INVALIDARG, 0}, /* beyond 2^64 ticks */
  };
  for (const DateToFileTimeCase& c : cases) {
    SCOPED_TRACE(Digits(c.date));
    FILETIME ft = MakeFileTime(untouched);
    EXPECT_EQ(c.hr, dhDateToFileTime(c.date, &ft));
    EXPECT_EQ(c.hr == S_OK ? c.ticks : untouched, Ticks(ft));
  }
}

TEST(DateConversionTest, NegativeTwinComesBackPositive) {
  FILETIME ft;
  ASSERT_EQ(S_OK, dhDateToFileTime(-0.25, &ft));
  DATE date = 0;
  ASSERT_EQ(S_OK, dhFileTimeToDate(&ft, &date));
  EXPECT_TRUE(SameBits(0.2500000005787037, date));
}

struct SystemTimeCase {
  SYSTEMTIME st;
  HRESULT hr;
  DATE date; /* on success */
};

TEST(DateConversionTest, SystemTimeToDateTable) {
  const SystemTimeCase cases[] = {
      {MakeSystemTime(2004, 2, 29, 13, 45, 30, 250), S_OK, 38046.57326678299},
      {MakeSystemTime(1850, 7, 4, 6, 30, 0, 0), S_OK, -18076.27083333391},
      {MakeSystemTime(9999, 12, 31, 23, 59, 59, 999), S_OK, 2958465.999999989},
      {MakeSystemTime(1601, 1, 1, 0, 0, 0, 0), S_OK, -109205.00000000058},
      {MakeSystemTime(10000, 1, 1, 0, 0, 0, 0), E_INVALIDARG, 0}, /* past the FILETIME ceiling */
      {MakeSystemTime(30827, 12, 31, 0, 0, 0, 0), E_INVALIDARG, 0},
      /* fields the layer refuses: ERROR_INVALID_PARAMETER as an HRESULT */
      {MakeSystemTime(2003, 2, 29, 0, 0, 0, 0), HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER), 0},
      {MakeSystemTime(1600, 12, 31, 0, 0, 0, 0), HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER), 0},
      {MakeSystemTime(2000, 13, 1, 0, 0, 0, 0), HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER), 0},
      {MakeSystemTime(2000, 1, 1, 24, 0, 0, 0), HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER), 0},
      {MakeSystemTime(2000, 1, 1, 0, 0, 0, 1000), HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER), 0},
  };
  for (const SystemTimeCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.st.wYear << "-" << c.st.wMonth << "-" << c.st.wDay);
    DATE date = kUntouchedDate;
    EXPECT_EQ(c.hr, dhSystemTimeToDate(&c.st, &date));
    EXPECT_TRUE(SameBits(c.hr == S_OK ? c.date : kUntouchedDate, date));
  }
}

TEST(DateConversionTest, DateToSystemTimeFillsEveryField) {
  SYSTEMTIME st;
  memset(&st, 0xAB, sizeof st);
  ASSERT_EQ(S_OK, dhDateToSystemTime(38046.57326678299, &st));
  EXPECT_EQ(2004, st.wYear);
  EXPECT_EQ(2, st.wMonth);
  EXPECT_EQ(29, st.wDay);
  EXPECT_EQ(0, st.wDayOfWeek); /* a Sunday */
  EXPECT_EQ(13, st.wHour);
  EXPECT_EQ(45, st.wMinute);
  EXPECT_EQ(30, st.wSecond);
  EXPECT_EQ(250, st.wMilliseconds);

  ASSERT_EQ(S_OK, dhDateToSystemTime(-1.75, &st)); /* 1899-12-29 18:00, a Friday */
  EXPECT_EQ(1899, st.wYear);
  EXPECT_EQ(12, st.wMonth);
  EXPECT_EQ(29, st.wDay);
  EXPECT_EQ(5, st.wDayOfWeek);
  EXPECT_EQ(18, st.wHour);
  EXPECT_EQ(0, st.wMinute);
}

TEST(DateConversionTest, DateToSystemTimeFailures) {
  const SYSTEMTIME sentinel = MakeSystemTime(1, 2, 3, 4, 5, 6, 7);
  SYSTEMTIME st = sentinel;
  /* before 1601: dhDateToFileTime's refusal, the SYSTEMTIME untouched */
  EXPECT_EQ(E_INVALIDARG, dhDateToSystemTime(-109206.0, &st));
  EXPECT_EQ(0, memcmp(&sentinel, &st, sizeof st));
  /* a FILETIME of 2^63 ticks or more: FileTimeToSystemTime refuses it */
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER), dhDateToSystemTime(11000000.0, &st));
  EXPECT_EQ(E_INVALIDARG, dhDateToSystemTime(0.0, nullptr));
}

TEST(DateConversionTest, NullPointers) {
  FILETIME ft = MakeFileTime(0);
  SYSTEMTIME st = MakeSystemTime(2000, 1, 1, 0, 0, 0, 0);
  DATE date;
  EXPECT_EQ(E_INVALIDARG, dhFileTimeToDate(nullptr, &date));
  EXPECT_EQ(E_INVALIDARG, dhFileTimeToDate(&ft, nullptr));
  EXPECT_EQ(E_INVALIDARG, dhDateToFileTime(0.0, nullptr));
  EXPECT_EQ(E_INVALIDARG, dhSystemTimeToDate(nullptr, &date));
  EXPECT_EQ(E_INVALIDARG, dhSystemTimeToDate(&st, nullptr));
  EXPECT_EQ(E_INVALIDARG, dhDateToSystemTime(0.0, nullptr));
  EXPECT_EQ(E_INVALIDARG, dhTimeTToDate(0, nullptr));
  EXPECT_EQ(E_INVALIDARG, dhDateToTimeT(30000.0, nullptr));
}

struct DateToTimeTCase {
  const char* zone;
  DATE date;
  HRESULT hr;
  time_t timeT; /* what the output holds afterwards */
};

TEST(DateConversionTest, DateToTimeTTable) {
  const time_t untouched = 777;
  const DateToTimeTCase cases[] = {
      {kZoneUtc, 25569.0, S_OK, 0},
      {kZoneUtc, 36526.5, S_OK, 946728000},
      {kZoneUtc, 50424.1348, S_OK, 2147483647},
      {kZoneUtc, 25569.00001, S_OK, 1},  /* 0.864 s rounds up */
      {kZoneUtc, 25569.000004, S_OK, 0}, /* 0.3456 s rounds down */
      {kZoneUtc, 25568.99999, E_INVALIDARG, untouched},
      {kZoneUtc, 50424.13481, E_INVALIDARG, untouched},
      {kZoneUtc, NAN, E_INVALIDARG, untouched},
      {kZoneWest, 36526.5, S_OK, 946746000},           /* standard time */
      {kZoneWest, 36708.5, S_OK, 962467200},           /* daylight saving */
      {kZoneWest, 50424.1348, E_FAIL, -1},             /* past 2038-01-19 03:14:07 UTC */
      {kZoneEast, 36526.5, S_OK, 946724400},           /* 11:00 UTC */
      {kZoneEast, 25569.0, S_OK, -3600},               /* local midnight is before the epoch */
      {kZoneEast, 25569.0 + 3599.0 / 86400, S_OK, -1}, /* a real -1, not mktime's failure */
  };
  for (const DateToTimeTCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.zone << " " << Digits(c.date));
    ScopedZone zone(c.zone);
    time_t out = untouched;
    EXPECT_EQ(c.hr, dhDateToTimeT(c.date, &out));
    EXPECT_EQ(c.timeT, out);
  }
}

struct TimeTToDateCase {
  const char* zone;
  time_t timeT;
  HRESULT hr;
  DATE date; /* on success */
};

TEST(DateConversionTest, TimeTToDateTable) {
  const TimeTToDateCase cases[] = {
      {kZoneUtc, 0, S_OK, 25569.0},
      {kZoneUtc, 86400, S_OK, 25570.0},
      {kZoneUtc, 946728000, S_OK, 36526.5},
      {kZoneUtc, 2147483647, S_OK, 50424.13480324074},
      {kZoneUtc, -1, S_OK, 25569.0 - 1.0 / 86400}, /* mktime's -1 here is a real time */
      {kZoneWest, 946746000, S_OK, 36526.5},
      {kZoneWest, 962467200, S_OK, 36708.5},
      {kZoneEast, 946728000, S_OK, 36526.541666666664},
      {kZoneEast, 2147483647, S_OK, 50424.17646990741}, /* local count beyond the span */
      /* the 32-bit time_t span */
      {kZoneUtc, (time_t)INT32_MIN, S_OK, (double)INT32_MIN / 86400 + 25569.0},
      {kZoneUtc, (time_t)INT32_MAX + 1, E_INVALIDARG, 0},
      {kZoneUtc, (time_t)INT32_MIN - 1, E_INVALIDARG, 0},
      /* UTC fields of the last second read as local time five hours west: no 32-bit time_t */
      {kZoneWest, 2147483647, E_FAIL, 0},
  };
  for (const TimeTToDateCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.zone << " " << (long long)c.timeT);
    ScopedZone zone(c.zone);
    DATE date = kUntouchedDate;
    EXPECT_EQ(c.hr, dhTimeTToDate(c.timeT, &date));
    EXPECT_TRUE(SameBits(c.hr == S_OK ? c.date : kUntouchedDate, date));
  }
}

/* time_t -> DATE -> time_t gives the value back, in every zone, outside the repeated hour. */
TEST(DateConversionTest, TimeTRoundTrip) {
  const char* zones[] = {kZoneUtc, kZoneWest, kZoneEast};
  for (const char* name : zones) {
    ScopedZone zone(name);
    for (time_t t = 0; t < 2147483647 - 86400 * 400; t += 86400 * 37 + 3607) {
      DATE date = 0;
      ASSERT_EQ(S_OK, dhTimeTToDate(t, &date)) << name << " " << (long long)t;
      if (date < 25569.0 || date > 50424.1348) continue;
      time_t back = 0;
      ASSERT_EQ(S_OK, dhDateToTimeT(date, &back)) << name << " " << (long long)t;
      EXPECT_EQ(t, back) << name << " " << Digits(date);
    }
  }
}

/* The date specifiers pass VT_DATE arguments, converted as above. */
TEST(DateSpecifierTest, ArgumentsReachTheMemberAsDates) {
  ScopedZone zone(kZoneUtc);
  actest::Recorder* recorder = actest::Recorder::New();
  FILETIME dayZero = MakeFileTime(94353120000000000ull);
  SYSTEMTIME leapDay = MakeSystemTime(2004, 2, 29, 13, 45, 30, 250);
  ASSERT_EQ(S_OK, dhCallMethod(recorder, u".Method(%f, %D, %t, %W)", &dayZero, -1.75, (time_t)0,
                               &leapDay));
  actest::RecordedCall call = recorder->LastInvocation();
  ASSERT_EQ(4u, call.args.size());
  const DATE expected[4] = {38046.57326678299, 25569.0, -1.75, 5.787037037037037e-10};
  for (size_t i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(VT_DATE, call.args[i].vt());
    EXPECT_TRUE(SameBits(expected[i], call.args[i].value.date));
  }
  recorder->Release();
}

/* A failed conversion fails the call with its own HRESULT, and nothing is invoked. */
TEST(DateSpecifierTest, FailedConversionInvokesNothing) {
  actest::Recorder* recorder = actest::Recorder::New();
  FILETIME tooLate = MakeFileTime(2650467743999999500ull);
  SYSTEMTIME noSuchDay = MakeSystemTime(2003, 2, 29, 0, 0, 0, 0);
  struct {
    const OLECHAR* callString;
    const void* pointer;
    HRESULT hr;
  } cases[] = {
      {u".Method(%d, %W)", nullptr, E_INVALIDARG},
      {u".Method(%d, %f)", nullptr, E_INVALIDARG},
      {u".Method(%d, %f)", &tooLate, E_INVALIDARG},
      {u".Method(%d, %W)", &noSuchDay, HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER)},
  };
  for (const auto& c : cases) {
    dhClearErrorRecord();
    EXPECT_EQ(c.hr, dhCallMethod(recorder, c.callString, 1, c.pointer));
    ErrorRecord* record = nullptr;
    ASSERT_EQ(S_OK, dhGetErrorRecord(&record));
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(std::u16string(u"CreateArgumentArray"), record->failingFunction);
  }
  EXPECT_TRUE(recorder->Invocations().empty());
  {
    ScopedZone zone(kZoneUtc); /* a time_t outside the 32-bit span */
    EXPECT_EQ(E_INVALIDARG, dhCallMethod(recorder, u".Method(%t)", (time_t)INT32_MAX + 1));
  }
  EXPECT_TRUE(recorder->Invocations().empty());
  recorder->Release();
  dhClearErrorRecord();
}

/* The conversions share no buffer: concurrent time_t conversions agree with one thread's. */
TEST(DateConversionThreadTest, ConcurrentTimeTConversions) {
  ScopedZone zone(kZoneWest);
  const int kThreads = 4;
  const int kSteps = 2000;
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int n = 0; n < kThreads; n++) {
    threads.emplace_back([n, &mismatches] {
      for (int i = 0; i < kSteps; i++) {
        time_t t = (time_t)(86400 + n * 86400 * 91 + i * 3607);
        DATE date = 0;
        time_t back = 0;
        if (dhTimeTToDate(t, &date) != S_OK || dhDateToTimeT(date, &back) != S_OK) {
          mismatches[n]++;
        } else if (back != t && back != t + 3600 && back != t - 3600) {
          mismatches[n]++;
        }
        FILETIME ft;
        SYSTEMTIME st;
        if (dhDateToFileTime(date, &ft) != S_OK || dhDateToSystemTime(date, &st) != S_OK) {
          mismatches[n]++;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int n = 0; n < kThreads; n++) EXPECT_EQ(0, mismatches[n]) << "thread " << n;
}

}  // namespace
