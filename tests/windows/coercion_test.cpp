/*
** The layer's coercion table run against the system's VariantChangeTypeEx
** (oleaut32): every row holds there too, or is listed below with the reason
** the system differs.
*/
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "platform/ole.h"
#include "platform/variant_cases_util.h"

namespace {

using variant_cases::Describe;
using variant_cases::Holds;
using variant_cases::Make;
using variant_cases::RowText;
using variant_cases::Value;

/* What the system made of a row; empty when it matches the table. */
std::string Difference(const variant_cases::Case& c) {
  VARIANT src = Make(c.in);
  VARIANT dest;
  // VariantChangeTypeEx clears the destination before it writes, so dest must hold a valid type by
  // then; stack garbage in vt could make it free a wild pointer.
  VariantInit(&dest);
  HRESULT hr = VariantChangeTypeEx(&dest, &src, c.lcid, c.flags, c.to);
  std::string diff;
  char code[16];
  snprintf(code, sizeof code, "%08lx", (unsigned long)hr);
  // The code is compared first, and the value only when both sides succeeded. A row that expects a
  // failure and gets that same code matches without a look at dest.
  if (hr != c.hr) {
    diff = std::string("hr ") + code;
    // A conversion that succeeded with an unexpected code also shows its value, since the code
    // alone would not tell what came out.
    if (SUCCEEDED(hr)) diff += ", " + Describe(dest);
  } else if (SUCCEEDED(hr) && !Holds(dest, c.out)) {
    diff = "got " + Describe(dest);
  }
  // Both variants may own a BSTR, so they are cleared only after Describe and Holds have read
  // dest.
  VariantClear(&dest);
  VariantClear(&src);
  return diff;
}

/* Why Wine's results differ. */
const char kSameSize[] =
    "Wine copies the bits between integer types of one size (and BOOL into UI1) without a "
    "range check; the layer reports DISP_E_OVERFLOW for every value out of the target's range";
const char kNaN[] = "Wine turns NaN into 0x7FFFFFFF; the layer reports DISP_E_OVERFLOW";
// -2^63 is a power of two, so the double holds it exactly, and it is the lowest VT_I8 value rather
// than one past it.
const char kMinI8[] = "Wine reports -2^63 as an overflow of VT_I8; the layer converts it exactly";
// Currency is a 64-bit count of ten-thousandths. "0.00015" is 1.5 units and rounds to the even 2
// (0.0002), while "0.00005" is half a unit and rounds to 0. "922337203685477.5807" is the largest
// value, with 19 digits where a double keeps about 16.
const char kCyText[] =
    "Wine reads currency text through a double (rounding off the last digits, overflowing at "
    "the top of the range); the layer reads it exactly and rounds half to even";
// The listed row is 123465 at scale 5, or 1.23465: half to even gives 1.2346, half up 1.2347.
const char kCyDec[] = "Wine rounds a DECIMAL half up into currency; the layer half to even";
// For example, R8 1.2345678901234568e+17 becomes 123456789012346000 when cut to 15 digits.
const char kDecimal[] =
    "Wine keeps other digits in a DECIMAL (16 digits from a double, scale 29 from text, "
    "overflow on 31 digits); the layer keeps 15 digits of a double and at most 28 decimals";
const char kSignedRadix[] =
    "Wine takes a sign or parentheses around &H / &O text and drops them; the layer refuses "
    "the text";
const char kLateSeparator[] =
    "Wine skips a thousands separator in the fraction and reads one in the exponent as a "
    "digit of the number; the layer takes separators in the integer part only";
const char kExtraParen[] = "Wine takes more than one closing parenthesis; the layer one only";
// "&HFFFFFFFF" into VT_I4 is -1 as a bit pattern, but 4294967295 as a value, which is above the
// maximum of 2147483647.
const char kHexText[] =
    "Wine reads &H text as the bit pattern of the target's size; the layer reads it as a "
    "value and checks the range";
// The double nearest to "99999999999999999999" is exactly 1e20.
const char kLongText[] =
    "Wine reads long digit strings into a double with a rounding error; the layer rounds "
    "correctly";
// Under lcid 0407 the '.' in "1.5E+20" is a thousands separator, so the text reads back as 15E+20.
const char kExponentText[] =
    "Wine keeps '.' in the exponent form of a real (\"1.5E+20\") whatever the locale, text "
    "that reads back ten times larger where '.' separates thousands; the layer writes the "
    "locale's decimal separator there too";
// DATE 38172 is 4 July 2004, where day and month both show the missing zero: 4.7.2004 against
// 04.07.2004.
const char kShortDate[] =
    "Wine 8's locale data writes the short date of de-DE, es-ES, it-IT and ja-JP without "
    "leading zeros (29.2.2004); the layer writes the Windows defaults dd.MM.yyyy, dd/MM/yyyy "
    "and yyyy/MM/dd";
// DATE -657434 is 1 January of the year 100. DATE 38046.999999990003 lies under a millisecond
// before midnight, so rounding to seconds carries it into 1 March 2004.
const char kDateText[] =
    "Wine writes a year below 1000 without leading zeros and shows 12:00:00 AM when the time "
    "rounds up to midnight; the layer writes four-digit years and a date alone then";
const char kTwoDigitYear[] =
    "Wine reads the two-digit year 30 as 2030; the layer's window is 1930-2029";
const char kLenientDate[] =
    "Wine's date parser swaps day and month when the month is over 12, takes 13:45 PM and "
    "reads 3.5 as a time; the layer refuses them";
const char kVariantValue[] =
    "Wine converts a VARIANT of type VT_VARIANT (which holds no value) into VT_EMPTY and "
    "VT_NULL; the layer refuses it with DISP_E_TYPEMISMATCH as for every other target";
// SysStringLen gives 0 for both, so only the pointer tells them apart.
const char kNullBstr[] = "Wine turns a null BSTR into an empty one; the layer keeps it null";

/*
** Rows where this system's OLE Automation gives another result than the
** table, which follows Windows, with the reason. A row listed here must
** still differ, so the list stays true when the system changes.
*/
struct KnownDifference {
  // Matched as a whole string, so a change to the format of RowText, even in how it prints a
  // double, means updating these entries.
  const char* row; /* RowText of the row */
  const char* reason;
};

// The numbers after "vt" are VARTYPE values, source first. In the first row 0xc8 is 200 as VT_UI1
// (17), beyond the 127 that VT_I1 (16) can hold; the copied bits would read as -56.
const KnownDifference kKnownDifferences[] = {
    {"vt 17 bits 0xc8 flags 0 -> vt 16", kSameSize},
    {"vt 3 bits 0xffffffff flags 0 -> vt 19", kSameSize},
    {"vt 19 bits 0xffffffff flags 0 -> vt 3", kSameSize},
    {"vt 20 bits 0xffffffffffffffff flags 0 -> vt 21", kSameSize},
    {"vt 21 bits 0xffffffffffffffff flags 0 -> vt 20", kSameSize},
    {"vt 23 bits 0xee6b2800 flags 0 -> vt 3", kSameSize},
    {"vt 22 bits 0xfffffff9 flags 0 -> vt 23", kSameSize},
    {"R8 nan flags 0 -> vt 3", kNaN},
    {"R8 -9.2233720368547758e+18 flags 0 -> vt 20", kMinI8},
    {"BSTR \"0.00005\" flags 0 -> vt 6", kCyText},
    {"BSTR \"0.00015\" flags 0 -> vt 6", kCyText},
    {"BSTR \"-0.00025\" flags 0 -> vt 6", kCyText},
    {"BSTR \"922337203685477.5807\" flags 0 -> vt 6", kCyText},
    {"DECIMAL hi=0 lo=123465 scale=5 sign=0 flags 0 -> vt 6", kCyDec},
    {"BSTR \"123456789.0123456789012345678901\" flags 0 -> vt 14", kDecimal},
    {"R8 0.33333333333333331 flags 0 -> vt 14", kDecimal},
    {"R8 1.2345678901234568e+17 flags 0 -> vt 14", kDecimal},
    {"R8 6.0000000000000005e-29 flags 0 -> vt 14", kDecimal},
    {"BSTR \"-0.00000000000000000000000000005\" flags 0 -> vt 14", kDecimal},
    {"BSTR \"0.00000000000000000000000000015\" flags 0 -> vt 14", kDecimal},
    {"BSTR \"1.000,5\" flags 0 -> vt 5", kLateSeparator},
    {"BSTR \"1e3,0\" flags 0 -> vt 5", kLateSeparator},
    {"BSTR \"(5))\" flags 0 -> vt 3", kExtraParen},
    {"BSTR \"-&H10\" flags 0 -> vt 3", kSignedRadix},
    {"BSTR \"(&H10)\" flags 0 -> vt 3", kSignedRadix},
    {"BSTR \"&H1F-\" flags 0 -> vt 3", kSignedRadix},
    {"BSTR \"&HFFFFFFFF\" flags 0 -> vt 3", kHexText},
    {"BSTR \"&HFFFFFFFFFFFFFFFF\" flags 0 -> vt 21", kHexText},
    {"BSTR \"99999999999999999999\" flags 0 -> vt 5", kLongText},
    {"BSTR \"123456789012345678901234567890\" flags 0 -> vt 5", kLongText},
    {"vt 11 bits 0xffff flags 0 -> vt 17", kSameSize},
    {"DATE -657434 flags 0 -> vt 8", kDateText},
    {"DATE 38046.999999990003 flags 0 -> vt 8", kDateText},
    {"BSTR \"1/1/30\" flags 0 -> vt 7", kTwoDigitYear},
    {"BSTR \"13/1/2004\" flags 0 -> vt 7", kLenientDate},
    {"BSTR \"13:45 PM\" flags 0 -> vt 7", kLenientDate},
    {"BSTR \"3.5\" flags 0 -> vt 7", kLenientDate},
    {"BSTR (null) \"\" flags 0 -> vt 8", kNullBstr},
    {"vt 12 bits 0x0 flags 0 -> vt 0", kVariantValue},
    {"vt 12 bits 0x0 flags 0 -> vt 1", kVariantValue},
    {"R8 1.5e+20 flags 0 -> vt 8 lcid 0407", kExponentText},
    {"DATE 38046 flags 0 -> vt 8 lcid 0407", kShortDate},
    {"DATE 38046.573263888888 flags 0 -> vt 8 lcid 0407", kShortDate},
    {"DATE 38172.378576388888 flags 0 -> vt 8 lcid 0c0a", kShortDate},
    {"DATE 38172.378576388888 flags 0 -> vt 8 lcid 0410", kShortDate},
    {"DATE 38172.378576388888 flags 0 -> vt 8 lcid 0411", kShortDate},
};

// Returns null for a row that is not listed, which the table test takes as "must match". The first
// entry with the same text wins, so a second one for that row would have no effect.
const char* KnownReason(const std::string& row) {
  for (const KnownDifference& d : kKnownDifferences) {
    if (row == d.row) return d.reason;
  }
  return nullptr;
}

// Checks both directions: an unlisted row must give an empty difference, a listed one a non-empty
// difference. The EXPECT macros let the loop go on, so one run reports every row that breaks this.
TEST(SystemCoercionTest, TableHoldsOrDifferenceIsKnown) {
  size_t index = 0;
  for (const variant_cases::Case& c : variant_cases::kCases) {
    std::string row = RowText(c);
    // The trace lasts for one pass of the loop and adds the row's index and text to a failure
    // below, which would otherwise show only the difference.
    SCOPED_TRACE("row " + std::to_string(index++) + ": " + row);
    std::string diff = Difference(c);
    const char* reason = KnownReason(row);
    if (reason == nullptr) {
      EXPECT_EQ(diff, "") << "expected hr " << std::hex << c.hr;
    } else {
      EXPECT_NE(diff, "") << "listed as differing (" << reason << ") but matches now";
    }
  }
}

/* Every listed row is still in the table. */
TEST(SystemCoercionTest, KnownDifferencesNameTableRows) {
  // The test above walks the table and looks up the list, so an entry whose row was removed or
  // reworded would never be visited there. This one walks the list instead.
  for (const KnownDifference& d : kKnownDifferences) {
    bool found = false;
    // Once found is true the || skips RowText for the remaining rows.
    for (const variant_cases::Case& c : variant_cases::kCases) found = found || RowText(c) == d.row;
    EXPECT_TRUE(found) << d.row;
  }
}

}  // namespace
