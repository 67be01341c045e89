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
#include "platform/variant_cases.h"

namespace {

using variant_cases::Value;

/* A BSTR of ASCII text; null for a null text. */
BSTR AsciiBstr(const char* text) {
  if (text == nullptr) return nullptr;
  size_t n = strlen(text);
  BSTR s = SysAllocStringLen(nullptr, (UINT)n);
  for (size_t i = 0; i < n; i++) s[i] = (OLECHAR)(unsigned char)text[i];
  return s;
}

/* The code units of a BSTR as a narrow string (non-ASCII as '?'). */
std::string Narrow(BSTR s) {
  std::string out;
  for (UINT i = 0; i < SysStringLen(s); i++) out += s[i] < 0x80 ? (char)s[i] : '?';
  return out;
}

/* A VARIANT holding the described value (a new BSTR for VT_BSTR). */
VARIANT Make(const Value& v) {
  VARIANT out;
  memset(&out, 0, sizeof out);
  switch (v.vt) {
    case VT_I1:
      out.cVal = (CHAR)v.i;
      break;
    case VT_I2:
      out.iVal = (SHORT)v.i;
      break;
    case VT_BOOL:
      out.boolVal = (VARIANT_BOOL)v.i;
      break;
    case VT_I4:
      out.lVal = (LONG)v.i;
      break;
    case VT_INT:
      out.intVal = (INT)v.i;
      break;
    case VT_ERROR:
      out.scode = (SCODE)v.i;
      break;
    case VT_I8:
    case VT_CY:
      out.llVal = v.i;
      break;
    case VT_UI1:
      out.bVal = (BYTE)v.u;
      break;
    case VT_UI2:
      out.uiVal = (USHORT)v.u;
      break;
    case VT_UI4:
      out.ulVal = (ULONG)v.u;
      break;
    case VT_UINT:
      out.uintVal = (UINT)v.u;
      break;
    case VT_UI8:
      out.ullVal = v.u;
      break;
    case VT_R4:
      out.fltVal = (float)v.r;
      break;
    case VT_R8:
    case VT_DATE:
      out.dblVal = v.r;
      break;
    case VT_BSTR:
      out.bstrVal = AsciiBstr(v.s);
      break;
    case VT_DECIMAL:
      out.decVal.Lo64 = v.u;
      out.decVal.Hi32 = (ULONG)v.hi;
      out.decVal.scale = v.scale;
      out.decVal.sign = v.neg ? DECIMAL_NEG : 0;
      break;
    default:
      break;
  }
  out.vt = v.vt;
  return out;
}

/* Readable text of a VARIANT (doubles with %.17g). */
std::string Describe(const VARIANT& v) {
  char buf[160];
  switch (v.vt) {
    case VT_R4:
      snprintf(buf, sizeof buf, "R4 %.9g", v.fltVal);
      break;
    case VT_R8:
      snprintf(buf, sizeof buf, "R8 %.17g", v.dblVal);
      break;
    case VT_DATE:
      snprintf(buf, sizeof buf, "DATE %.17g", v.date);
      break;
    case VT_BSTR:
      snprintf(buf, sizeof buf, "BSTR %s\"%s\"", v.bstrVal ? "" : "(null) ",
               Narrow(v.bstrVal).c_str());
      break;
    case VT_DECIMAL:
      snprintf(buf, sizeof buf, "DECIMAL hi=%lu lo=%llu scale=%u sign=%u",
               (unsigned long)v.decVal.Hi32, (unsigned long long)v.decVal.Lo64, v.decVal.scale,
               v.decVal.sign);
      break;
    default:
      snprintf(buf, sizeof buf, "vt %u bits 0x%llx", v.vt, (unsigned long long)v.ullVal);
      break;
  }
  return buf;
}

bool SameDouble(double a, double b) {
  return (isnan(a) && isnan(b)) || (a == b && signbit(a) == signbit(b));
}

/* Whether v holds exactly the described value. */
bool Holds(const VARIANT& v, const Value& e) {
  if (v.vt != e.vt) return false;
  switch (e.vt) {
    case VT_EMPTY:
    case VT_NULL:
      return true;
    case VT_I1:
      return (signed char)v.cVal == e.i;
    case VT_I2:
      return v.iVal == e.i;
    case VT_BOOL:
      return v.boolVal == e.i;
    case VT_I4:
      return v.lVal == e.i;
    case VT_INT:
      return v.intVal == e.i;
    case VT_ERROR:
      return v.scode == e.i;
    case VT_I8:
    case VT_CY:
      return v.llVal == e.i;
    case VT_UI1:
      return v.bVal == e.u;
    case VT_UI2:
      return v.uiVal == e.u;
    case VT_UI4:
      return v.ulVal == e.u;
    case VT_UINT:
      return v.uintVal == e.u;
    case VT_UI8:
      return v.ullVal == e.u;
    case VT_R4:
      return SameDouble(v.fltVal, (float)e.r);
    case VT_R8:
    case VT_DATE:
      return SameDouble(v.dblVal, e.r);
    case VT_BSTR:
      if (e.s == nullptr) return v.bstrVal == nullptr;
      return v.bstrVal != nullptr && Narrow(v.bstrVal) == e.s &&
             SysStringLen(v.bstrVal) == strlen(e.s);
    case VT_DECIMAL:
      return v.decVal.Lo64 == e.u && v.decVal.Hi32 == e.hi && v.decVal.scale == e.scale &&
             v.decVal.sign == (e.neg ? DECIMAL_NEG : 0);
    default:
      return false;
  }
}

/* A row as text: input, flags and target type. Rows are named by it. */
std::string RowText(const variant_cases::Case& c) {
  VARIANT in = Make(c.in);
  std::string text =
      Describe(in) + " flags " + std::to_string(c.flags) + " -> vt " + std::to_string(c.to);
  VariantClear(&in);
  return text;
}

/* What the system made of a row; empty when it matches the table. */
std::string Difference(const variant_cases::Case& c) {
  VARIANT src = Make(c.in);
  VARIANT dest;
  VariantInit(&dest);
  HRESULT hr = VariantChangeTypeEx(&dest, &src, LOCALE_USER_DEFAULT, c.flags, c.to);
  std::string diff;
  char code[16];
  snprintf(code, sizeof code, "%08lx", (unsigned long)hr);
  if (hr != c.hr) {
    diff = std::string("hr ") + code;
    if (SUCCEEDED(hr)) diff += ", " + Describe(dest);
  } else if (SUCCEEDED(hr) && !Holds(dest, c.out)) {
    diff = "got " + Describe(dest);
  }
  VariantClear(&dest);
  VariantClear(&src);
  return diff;
}

/* Why Wine's results differ. */
const char kSameSize[] =
    "Wine copies the bits between integer types of one size (and BOOL into UI1) without a "
    "range check; the layer reports DISP_E_OVERFLOW for every value out of the target's range";
const char kNaN[] = "Wine turns NaN into 0x7FFFFFFF; the layer reports DISP_E_OVERFLOW";
const char kMinI8[] = "Wine reports -2^63 as an overflow of VT_I8; the layer converts it exactly";
const char kCyText[] =
    "Wine reads currency text through a double (rounding off the last digits, overflowing at "
    "the top of the range); the layer reads it exactly and rounds half to even";
const char kCyDec[] = "Wine rounds a DECIMAL half up into currency; the layer half to even";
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
const char kHexText[] =
    "Wine reads &H text as the bit pattern of the target's size; the layer reads it as a "
    "value and checks the range";
const char kLongText[] =
    "Wine reads long digit strings into a double with a rounding error; the layer rounds "
    "correctly";
const char kRealText[] =
    "Wine writes 15 (R8) or 7 (R4) significant digits; the layer writes the shortest text "
    "that reads back to the same value";
const char kInfText[] = "Wine writes infinity as \"INF\", the layer as \"1.#INF\"";
const char kDateText[] =
    "Wine writes a year below 1000 without leading zeros and shows 12:00:00 AM when the time "
    "rounds up to midnight; the layer writes four-digit years and a date alone then";
const char kTwoDigitYear[] =
    "Wine reads the two-digit year 30 as 2030; the layer's window is 1930-2029";
const char kLenientDate[] =
    "Wine's date parser swaps day and month when the month is over 12, takes 13:45 PM and "
    "reads 3.5 as a time; the layer refuses them";
const char kNullEmpty[] =
    "Wine refuses VT_NULL into VT_EMPTY and accepts a number into VT_NULL; the layer does "
    "the opposite";
const char kNullBstr[] = "Wine turns a null BSTR into an empty one; the layer keeps it null";
const char kBadTarget[] =
    "Wine reports DISP_E_TYPEMISMATCH for VT_VARIANT, by-reference, array and record "
    "types; the layer reports DISP_E_BADVARTYPE";

/*
** Rows where this system's OLE Automation gives another result than the
** table, which follows Windows, with the reason. A row listed here must
** still differ, so the list stays true when the system changes.
*/
struct KnownDifference {
  const char* row; /* RowText of the row */
  const char* reason;
};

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
    {"R8 0.30000000000000004 flags 0 -> vt 8", kRealText},
    {"R8 0.33333333333333331 flags 0 -> vt 8", kRealText},
    {"R8 inf flags 0 -> vt 8", kInfText},
    {"R4 16777216 flags 0 -> vt 8", kRealText},
    {"R4 3.14159274 flags 0 -> vt 8", kRealText},
    {"DATE -657434 flags 0 -> vt 8", kDateText},
    {"DATE 38046.999999990003 flags 0 -> vt 8", kDateText},
    {"BSTR \"1/1/30\" flags 0 -> vt 7", kTwoDigitYear},
    {"BSTR \"13/1/2004\" flags 0 -> vt 7", kLenientDate},
    {"BSTR \"13:45 PM\" flags 0 -> vt 7", kLenientDate},
    {"BSTR \"3.5\" flags 0 -> vt 7", kLenientDate},
    {"vt 1 bits 0x0 flags 0 -> vt 0", kNullEmpty},
    {"vt 3 bits 0x3 flags 0 -> vt 1", kNullEmpty},
    {"BSTR (null) \"\" flags 0 -> vt 8", kNullBstr},
    {"vt 3 bits 0x1 flags 0 -> vt 12", kBadTarget},
    {"vt 3 bits 0x1 flags 0 -> vt 16387", kBadTarget},
    {"vt 3 bits 0x1 flags 0 -> vt 8195", kBadTarget},
    {"vt 3 bits 0x1 flags 0 -> vt 36", kBadTarget},
    {"vt 12 bits 0x0 flags 0 -> vt 3", kBadTarget},
};

const char* KnownReason(const std::string& row) {
  for (const KnownDifference& d : kKnownDifferences) {
    if (row == d.row) return d.reason;
  }
  return nullptr;
}

TEST(SystemCoercionTest, TableHoldsOrDifferenceIsKnown) {
  size_t index = 0;
  for (const variant_cases::Case& c : variant_cases::kCases) {
    std::string row = RowText(c);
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
  for (const KnownDifference& d : kKnownDifferences) {
    bool found = false;
    for (const variant_cases::Case& c : variant_cases::kCases) found = found || RowText(c) == d.row;
    EXPECT_TRUE(found) << d.row;
  }
}

}  // namespace
