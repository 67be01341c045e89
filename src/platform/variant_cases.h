/*
** The coercion table of VariantChangeType: one row per conversion (input,
** flags, target type, expected HRESULT and value). Plain data so that any
** build, with this layer or the system's OLE Automation, can run the rows.
*/
#ifndef QV_PLATFORM_VARIANT_CASES_H
#define QV_PLATFORM_VARIANT_CASES_H

#include <limits>

#include "platform/ole.h"

namespace variant_cases {

/* A VARIANT described without pointers: the field that vt selects holds the
   value. Texts are UTF-8; a null s with VT_BSTR is a null BSTR. */
struct Value {
  // Decides which of the other fields counts; the rest stay zero or null. Rows also use codes that
  // no field serves: VT_DISPATCH and VT_UNKNOWN stand for null references, while 15, VT_VOID and
  // VT_VARIANT exercise the type checks alone.
  VARTYPE vt;
  // Wide enough for every signed type, so whoever builds the VARIANT narrows it to the field vt
  // names. For VT_BOOL it holds -1 or 0, and for VT_CY the scaled count, so 1.5 is stored as
  // 15000.
  long long i;          /* I1..I8, INT, BOOL, ERROR (scode), CY (units of 1/10000) */
  // Kept apart from i because 18446744073709551615, the largest UI8, does not fit a signed 64-bit
  // integer. The largest DECIMAL, 79228162514264337593543950335, has this field at
  // 18446744073709551615 and hi at 4294967295.
  unsigned long long u; /* UI1..UI8, UINT; DECIMAL: low 64 bits of the mantissa */
  // A float widens to double without loss, so narrowing it back for VT_R4 gives the same float. A
  // DATE is a day count with the time of day as its fraction: 38046.5 is noon on 2004-02-29.
  double r;             /* R4 (as float), R8, DATE */
  // Points at a string literal, so nobody frees it. Non-ASCII characters are written as escaped
  // UTF-8 bytes, which must be converted to UTF-16 for the BSTR, not widened byte by byte. A
  // literal is split after an escape where the next character could be read as another hex digit.
  const char* s;        /* BSTR */
  // Weighs 2^64. The text 1.2345678901234567890123456789 has the mantissa 669260594 * 2^64 +
  // 5097733592125636885, so hi is 669260594. The value must stay within 32 bits even where
  // unsigned long is wider.
  unsigned long hi;     /* DECIMAL: high 32 bits of the mantissa */
  // Count of decimal places, valid from 0 to 28. One row passes 29 on purpose: NumberOf hands the
  // value to DecFromDecimal, and the malformed DECIMAL must come back as E_INVALIDARG rather than
  // as a number.
  unsigned char scale;  /* DECIMAL */
  // The sign is held beside the magnitude, not in two's complement: the currency -1.2345 becomes
  // mantissa 12345, scale 4, neg true. A negative text that rounds away to zero is expected with
  // neg false and scale 0.
  bool neg;             /* DECIMAL */
};

// Initializes by position, as the other makers do, so the order here must follow the declaration
// order of Value's fields. With VT_DISPATCH or VT_UNKNOWN the result stands for a null object
// reference.
constexpr Value Typed(VARTYPE vt) { return {vt, 0, 0, 0, nullptr, 0, 0, false}; }
// As an input it counts as zero: NumberOf turns VT_EMPTY into an exact 0, so it converts to I4,
// R8, CY, DATE and DECIMAL. It does not convert to an object type or to VT_ERROR.
constexpr Value Empty() { return Typed(VT_EMPTY); }
// Unlike VT_EMPTY, this has no numeric or text reading. Coerce accepts it only when the target is
// VT_NULL too, through the same-type copy; a conversion to VT_EMPTY is DISP_E_TYPEMISMATCH.
constexpr Value Null() { return Typed(VT_NULL); }
// Nothing here checks that v fits vt, so a row must pass a value within the type's range. I1(200)
// would compile, yet describe no real VT_I1 value.
constexpr Value Signed(VARTYPE vt, long long v) { return {vt, v, 0, 0, nullptr, 0, 0, false}; }
// The unsigned twin of Signed. The parameter type matters: passing a UI8 above 9223372036854775807
// through long long would change its value before it reached the table.
constexpr Value Unsigned(VARTYPE vt, unsigned long long v) {
  // The value goes in the third place, u, and i stays 0. Swapping the two would still compile for
  // small constants, but a reader that picks the field by vt would then see 0.
  return {vt, 0, v, 0, nullptr, 0, 0, false};
}
// Rows probe the ends of the range, -128 and 127. I1(-1) into VT_UI2 overflows because ToInteger
// rejects a negative number with a nonzero magnitude for an unsigned target; the bits are not
// reinterpreted as 65535.
constexpr Value I1(long long v) { return Signed(VT_I1, v); }
// The negative limit reaches one further than the positive. For I4(-32768) into VT_I2, ToInteger
// compares the magnitude 32768 with the negated minimum, also 32768, and accepts it; -32769 has
// the magnitude 32769 and overflows.
constexpr Value I2(long long v) { return Signed(VT_I2, v); }
// The usual source and target of the rounding rows. Halves go to the even neighbour, so 2.5 gives
// I4(2), 3.5 gives I4(4) and -2.5 gives I4(-2).
constexpr Value I4(long long v) { return Signed(VT_I4, v); }
// The minimum is written as -9223372036854775807LL - 1, because 9223372036854775808 on its own
// does not fit a long long and the minus sign is applied only afterwards.
constexpr Value I8(long long v) { return Signed(VT_I8, v); }
// VT_INT has the range of VT_I4 but is a different VARTYPE. I4(-5) into VT_INT therefore misses
// the same-type copy in Coerce and goes through NumberOf and StoreNumber, which set the new type.
constexpr Value Int(long long v) { return Signed(VT_INT, v); }
// The limit applies after rounding: 254.5 rounds to the even 254 and fits, 255.5 rounds to 256 and
// overflows. Below zero, -0.5 rounds to 0 and fits, while -0.6 rounds to -1 and overflows.
constexpr Value UI1(unsigned long long v) { return Unsigned(VT_UI1, v); }
// Used with the grouped text "1,000", which en-US reads as 1000. That fits the 65535 limit here,
// while the same text into VT_I1 overflows its limit of 127.
constexpr Value UI2(unsigned long long v) { return Unsigned(VT_UI2, v); }
// Hexadecimal text is read as an unsigned magnitude, so "&HFFFFFFFF" gives UI4(4294967295) but
// overflows VT_I4; it does not become -1.
constexpr Value UI4(unsigned long long v) { return Unsigned(VT_UI4, v); }
// The largest value converts to the double 18446744073709551616.0, since a double has 53 bits of
// precision and rounds up to 2^64. Going back, that double overflows, while 18446744073709549568,
// the next double below 2^64, fits.
constexpr Value UI8(unsigned long long v) { return Unsigned(VT_UI8, v); }
// Has the limits of UI4 under its own VARTYPE. 4000000000 lies between the signed and unsigned
// 32-bit maxima, so it overflows into VT_I4 but is a valid VT_UINT.
constexpr Value Uint(unsigned long long v) { return Unsigned(VT_UINT, v); }
// True is -1, the value of VARIANT_TRUE, not 1. Hence Bool(true) converts to I4(-1) and R8(-1.0),
// and overflows in VT_UI1. In the other direction any nonzero number gives true.
constexpr Value Bool(bool b) { return Signed(VT_BOOL, b ? -1 : 0); }
// A failure HRESULT is negative as a 32-bit value, and the sign carries over into long long; it
// must be narrowed back when the VARIANT is filled. Coerce lets an error through only to VT_ERROR,
// as a copy.
constexpr Value Error(long long scode) { return Signed(VT_ERROR, scode); }
/* A currency value given in units of 1/10000. */
constexpr Value Cy(long long units) { return Signed(VT_CY, units); }
// For the types whose value is a double or is widened to one: VT_R4, VT_R8 and VT_DATE. v is
// stored as given, so negative zero, infinities and NaN reach the conversion unchanged.
constexpr Value Real(VARTYPE vt, double v) { return {vt, 0, 0, v, nullptr, 0, 0, false}; }
// The float parameter rounds the constant to single precision first. R4(0.1f) therefore converts
// to the R8 0.100000001490116119384765625, yet to the DECIMAL 0.1, because ToDecimal takes only
// the 7 significant digits that NumberOf assigns to VT_R4.
constexpr Value R4(float v) { return Real(VT_R4, v); }
// Text and DECIMAL results carry 15 significant digits: 0.1 + 0.2 comes out as "0.3", and
// 123456789012345678.0 becomes the DECIMAL 123456789012346000. Conversions to integers use the
// full double instead.
constexpr Value R8(double v) { return Real(VT_R8, v); }
// Day 0 is 1899-12-30. Before it the fraction still counts forward from midnight, so -1.25 is
// 12/29/1899 at 6:00 AM, not 6 PM on the day before. Rows cover both ends of the range, -657434
// (year 100) and 2958465 (year 9999).
constexpr Value Date(double v) { return Real(VT_DATE, v); }
// Keeps the pointer without copying, which lets the table stay constexpr; the text must outlive
// the table, as a literal does. A null pointer is a case of its own: a null BSTR copied to VT_BSTR
// stays null, and as a number it is a type mismatch.
constexpr Value Str(const char* s) { return {VT_BSTR, 0, 0, 0, s, 0, 0, false}; }
/* A DECIMAL: (-1)^neg * (hi * 2^64 + lo) / 10^scale. */
constexpr Value Dec(unsigned long long lo, unsigned long hi, unsigned char scale, bool neg) {
  // The parameter lo lands in u, and i stays 0. No trailing zeros are removed here: Dec(1500, 0,
  // 3, false) is 1.500 as an input and prints as "1.5". The expected result for the text "1.50" is
  // written already reduced, as Dec(15, 0, 1, false).
  return {VT_DECIMAL, 0, lo, 0, nullptr, hi, scale, neg};
}
/* The value a failing row leaves: none (the destination stays as it was). */
constexpr Value None() { return Typed(VT_EMPTY); }

// ToInteger has to test for NaN by itself, since NaN compares false with both limits and would
// slip past the range check. It appears in inputs only, with a text or an overflow as the result,
// so no row needs a comparison with NaN, which equals nothing, itself included.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Has no DECIMAL form: ToDecimal rejects it with DISP_E_OVERFLOW before any digits are produced.
// As text it becomes "INF" or "-INF", for R4 and R8 alike.
constexpr double kInf = std::numeric_limits<double>::infinity();
/* Seconds of the day as a DATE fraction. */
constexpr double Secs(int s) { return (double)s / 86400.0; }
/* DATE serial of 2004-02-29. */
constexpr double kLeapDay = 38046.0;

/* The locales of the rows. */
constexpr LCID kEnUS = 0x0409;
// Shares the separators of en-US but puts the day first: "4/7/2004" is 38172 (4 July) here and
// 38084 (7 April) in en-US. It takes the pound sign before or after the number and refuses "$5".
constexpr LCID kEnGB = 0x0809;
// The comma is the decimal sign and the dot groups digits, so "1.5" reads as 15 and "1,5" into
// VT_I4 is 1.5, rounded to 2. Rows built on an en-US assumption give wrong numbers here rather
// than errors.
constexpr LCID kDeDE = 0x0407;
// Digits may be grouped by a plain space or a no-break space, as in "1 234 567,25". The dot has no
// role in numbers, so "1.5" fails here, where de-DE reads 15.
constexpr LCID kFrFR = 0x040c;
// The date is padded but the hour is not: 38172 plus 32709 seconds prints as "04/07/2004 9:05:09".
// Compare it-IT, which prints "09:05:09" for the same value.
constexpr LCID kEsES = 0x0c0a;
// Covers the decimal comma for R4 output and for currency input, where "1,5" becomes 15000 units.
constexpr LCID kItIT = 0x0410;
// Writes dates with dashes and no padding but pads the hour: "4-7-2004 09:05:09". On input
// "29-2-2004" is accepted and "29.2.2004" refused, though de-DE accepts the dotted form.
constexpr LCID kNlNL = 0x0413;
// The currency symbol is the two-character "R$", accepted before or after the number. Part of it
// is not enough: "R5" is a type mismatch.
constexpr LCID kPtBR = 0x0416;
// The year comes first, so "04/7/4" is 4 July 2004 (38172). The comma groups digits as in en-US,
// making "1,5" equal to 15. The local day-half words after "6:00" select 0.25 or 0.75, and en-US
// refuses the same text.
constexpr LCID kJaJP = 0x0411;

/* One conversion: VariantChangeTypeEx(in, lcid, flags, to) gives hr and,
   when it succeeds, out. */
struct Case {
  // A pointer-free description, so a runner must first build a VARIANT from it, allocating the
  // BSTR for a text. VT_VARIANT as the source type is let past the entry check and then fails as a
  // type mismatch, while an unknown code such as 15 gives DISP_E_BADVARTYPE.
  Value in;
  // Passed on as they are, alone or combined. With both boolean flags set the local word wins,
  // because ToText tests VARIANT_LOCALBOOL first: de-DE gives "Wahr", not "True". The VAR_ date
  // flags must leave the result unchanged.
  USHORT flags;
  // Not limited to types that can be produced. A known but unsupported target such as VT_BYREF |
  // VT_I4 or VT_RECORD expects DISP_E_TYPEMISMATCH; one that is not recognized, such as 15 or
  // VT_VOID, expects DISP_E_BADVARTYPE.
  VARTYPE to;
  // The exact code matters, not just failure. Text that is a number but too large is
  // DISP_E_OVERFLOW ("2147483648" into VT_I4); text that is no number is DISP_E_TYPEMISMATCH
  // ("42abc"). The DATE 3e6 into text is E_INVALIDARG, but the R8 3e6 into VT_DATE is an overflow.
  HRESULT hr;
  // Meaningful only when hr is S_OK, and its vt then equals the target type. Failing rows fill it
  // with None(), which has the same contents as Empty(), so a runner must look at hr before
  // comparing values.
  Value out;
  // Stays the last member so that rows can leave it out and get en-US; a member placed after it
  // would force every row to spell the locale. It affects results only where text is read or
  // written: "1,5" is 15 in en-US and 1.5 in de-DE.
  LCID lcid = kEnUS;
};

// Acts only when a boolean is written as text, where it replaces "-1" and "0" with English words
// in any locale. FromText ignores it, so "Wahr" with this flag is still a type mismatch in de-DE.
constexpr USHORT kAlpha = VARIANT_ALPHABOOL;
// Works in both directions. When reading, it adds the locale's words to the English ones: de-DE
// then accepts "Wahr" and still accepts "True", but not the French "Vrai".
constexpr USHORT kLocal = VARIANT_LOCALBOOL;
// Forbids reading an object's default property. Coerce tests it before the null check, so a null
// VT_DISPATCH into VT_I4 gives DISP_E_TYPEMISMATCH with the flag and DISP_E_BADVARTYPE without it.
// Sources that are not objects ignore it, as does a conversion from one object type to the other.
constexpr USHORT kNoValue = VARIANT_NOVALUEPROP;

// Being inline, the table is one object however many sources include it. Each row stands alone, so
// rows can be added or moved freely. Limits are tested from both sides, after rounding:
// 2147483647.4 fits VT_I4, while 2147483647.5 rounds to the even 2147483648 and overflows;
// -2147483648.5 rounds to -2147483648 and fits, while -2147483648.6 does not.
inline constexpr Case kCases[] = {
    /* integer ranges */
    {I4(5), 0, VT_I2, S_OK, I2(5)},
    {I4(32767), 0, VT_I2, S_OK, I2(32767)},
    {I4(32768), 0, VT_I2, DISP_E_OVERFLOW, None()},
    {I4(-32768), 0, VT_I2, S_OK, I2(-32768)},
    {I4(-32769), 0, VT_I2, DISP_E_OVERFLOW, None()},
    {I2(-1), 0, VT_UI1, DISP_E_OVERFLOW, None()},
    {I4(255), 0, VT_UI1, S_OK, UI1(255)},
    {I4(256), 0, VT_UI1, DISP_E_OVERFLOW, None()},
    {UI1(200), 0, VT_I1, DISP_E_OVERFLOW, None()},
    {I1(-128), 0, VT_I4, S_OK, I4(-128)},
    {I1(-1), 0, VT_UI2, DISP_E_OVERFLOW, None()},
    {I4(-1), 0, VT_UI4, DISP_E_OVERFLOW, None()},
    {UI4(4294967295u), 0, VT_I4, DISP_E_OVERFLOW, None()},
    {UI4(4294967295u), 0, VT_I8, S_OK, I8(4294967295LL)},
    {I8(-9223372036854775807LL - 1), 0, VT_I4, DISP_E_OVERFLOW, None()},
    {I8(-9223372036854775807LL - 1), 0, VT_R8, S_OK, R8(-9223372036854775808.0)},
    {I8(-1), 0, VT_UI8, DISP_E_OVERFLOW, None()},
    {UI8(18446744073709551615ull), 0, VT_I8, DISP_E_OVERFLOW, None()},
    {UI8(18446744073709551615ull), 0, VT_R8, S_OK, R8(18446744073709551616.0)},
    {I4(-5), 0, VT_INT, S_OK, Int(-5)},
    {Uint(4000000000u), 0, VT_I4, DISP_E_OVERFLOW, None()},
    {Int(-7), 0, VT_UINT, DISP_E_OVERFLOW, None()},
    {I4(7), 0, VT_I4, S_OK, I4(7)},

    /* reals to integers round half to even */
    {R8(2.5), 0, VT_I4, S_OK, I4(2)},
    {R8(3.5), 0, VT_I4, S_OK, I4(4)},
    {R8(-2.5), 0, VT_I4, S_OK, I4(-2)},
    {R8(-3.5), 0, VT_I4, S_OK, I4(-4)},
    {R8(0.5), 0, VT_I4, S_OK, I4(0)},
    {R8(1.5), 0, VT_I2, S_OK, I2(2)},
    {R8(2.4999999), 0, VT_I4, S_OK, I4(2)},
    {R8(2.5000001), 0, VT_I4, S_OK, I4(3)},
    {R8(2147483647.4), 0, VT_I4, S_OK, I4(2147483647)},
    {R8(2147483647.5), 0, VT_I4, DISP_E_OVERFLOW, None()},
    {R8(-2147483648.5), 0, VT_I4, S_OK, I4(-2147483647LL - 1)},
    {R8(-2147483648.6), 0, VT_I4, DISP_E_OVERFLOW, None()},
    {R8(254.5), 0, VT_UI1, S_OK, UI1(254)},
    {R8(255.5), 0, VT_UI1, DISP_E_OVERFLOW, None()},
    {R8(-0.5), 0, VT_UI1, S_OK, UI1(0)},
    {R8(-0.6), 0, VT_UI1, DISP_E_OVERFLOW, None()},
    {R4(2.5f), 0, VT_I2, S_OK, I2(2)},
    {R4(1e10f), 0, VT_I4, DISP_E_OVERFLOW, None()},
    {R8(kNaN), 0, VT_I4, DISP_E_OVERFLOW, None()},
    {R8(9223372036854775808.0), 0, VT_I8, DISP_E_OVERFLOW, None()},
    {R8(-9223372036854775808.0), 0, VT_I8, S_OK, I8(-9223372036854775807LL - 1)},
    {R8(18446744073709551616.0), 0, VT_UI8, DISP_E_OVERFLOW, None()},
    {R8(18446744073709549568.0), 0, VT_UI8, S_OK, UI8(18446744073709549568ull)},
    {Date(38046.5), 0, VT_I4, S_OK, I4(38046)},

    /* currency: four decimals, half to even */
    {R8(1.23456), 0, VT_CY, S_OK, Cy(12346)},
    {R8(2.5), 0, VT_CY, S_OK, Cy(25000)},
    {R8(1e15), 0, VT_CY, DISP_E_OVERFLOW, None()},
    {R8(9e14), 0, VT_CY, S_OK, Cy(9000000000000000000LL)},
    {I8(9223372036854775807LL), 0, VT_CY, DISP_E_OVERFLOW, None()},
    {I4(5), 0, VT_CY, S_OK, Cy(50000)},
    {Cy(12345), 0, VT_I4, S_OK, I4(1)},
    {Cy(15000), 0, VT_I4, S_OK, I4(2)},
    {Cy(25000), 0, VT_I4, S_OK, I4(2)},
    {Cy(-25000), 0, VT_I4, S_OK, I4(-2)},
    {Cy(35000), 0, VT_I4, S_OK, I4(4)},
    {Cy(12345), 0, VT_R8, S_OK, R8(1.2345)},
    {Cy(12345), 0, VT_BSTR, S_OK, Str("1.2345")},
    {Cy(10000), 0, VT_BSTR, S_OK, Str("1")},
    {Cy(15000), 0, VT_BSTR, S_OK, Str("1.5")},
    {Cy(-5), 0, VT_BSTR, S_OK, Str("-0.0005")},
    {Cy(9223372036854775807LL), 0, VT_BSTR, S_OK, Str("922337203685477.5807")},
    {Str("0.00005"), 0, VT_CY, S_OK, Cy(0)},
    {Str("0.00015"), 0, VT_CY, S_OK, Cy(2)},
    {Str("-0.00025"), 0, VT_CY, S_OK, Cy(-2)},
    {Str("1.5"), 0, VT_CY, S_OK, Cy(15000)},
    {Str("922337203685477.5807"), 0, VT_CY, S_OK, Cy(9223372036854775807LL)},
    {Str("922337203685477.5808"), 0, VT_CY, DISP_E_OVERFLOW, None()},
    {Dec(123455, 0, 5, false), 0, VT_CY, S_OK, Cy(12346)},
    {Dec(123465, 0, 5, false), 0, VT_CY, S_OK, Cy(12346)},
    {Date(38046.5), 0, VT_CY, S_OK, Cy(380465000)},

    /* DECIMAL */
    {Dec(12345, 0, 2, false), 0, VT_BSTR, S_OK, Str("123.45")},
    {Dec(12345, 0, 2, false), 0, VT_R8, S_OK, R8(123.45)},
    {Dec(12345, 0, 2, false), 0, VT_I4, S_OK, I4(123)},
    {Dec(125, 0, 1, false), 0, VT_I4, S_OK, I4(12)},
    {Dec(135, 0, 1, false), 0, VT_I4, S_OK, I4(14)},
    {Dec(125, 0, 1, true), 0, VT_I4, S_OK, I4(-12)},
    {Dec(1, 0, 28, true), 0, VT_BSTR, S_OK, Str("-0.0000000000000000000000000001")},
    {Dec(1500, 0, 3, false), 0, VT_BSTR, S_OK, Str("1.5")},
    {Dec(18446744073709551615ull, 4294967295ul, 0, false), 0, VT_BSTR, S_OK,
     Str("79228162514264337593543950335")},
    {Dec(18446744073709551615ull, 4294967295ul, 0, false), 0, VT_I8, DISP_E_OVERFLOW, None()},
    {Dec(18446744073709551615ull, 4294967295ul, 0, false), 0, VT_R8, S_OK,
     R8(79228162514264337593543950335.0)},
    {Dec(1, 0, 29, false), 0, VT_I4, E_INVALIDARG, None()},
    {Str("79228162514264337593543950335"), 0, VT_DECIMAL, S_OK,
     Dec(18446744073709551615ull, 4294967295ul, 0, false)},
    {Str("79228162514264337593543950336"), 0, VT_DECIMAL, DISP_E_OVERFLOW, None()},
    {Str("0.1"), 0, VT_DECIMAL, S_OK, Dec(1, 0, 1, false)},
    {Str("1.50"), 0, VT_DECIMAL, S_OK, Dec(15, 0, 1, false)},
    {Str("-0.0000000000000000000000000001"), 0, VT_DECIMAL, S_OK, Dec(1, 0, 28, true)},
    {Str("1.2345678901234567890123456789"), 0, VT_DECIMAL, S_OK,
     Dec(5097733592125636885ull, 669260594ul, 28, false)},
    {Str("123456789.0123456789012345678901"), 0, VT_DECIMAL, S_OK,
     Dec(5097733592125636885ull, 669260594ul, 20, false)},
    {R8(0.1), 0, VT_DECIMAL, S_OK, Dec(1, 0, 1, false)},
    {R8(1.0 / 3.0), 0, VT_DECIMAL, S_OK, Dec(333333333333333ull, 0, 15, false)},
    {R8(123456789012345678.0), 0, VT_DECIMAL, S_OK, Dec(123456789012346000ull, 0, 0, false)},
    {R8(-2.5), 0, VT_DECIMAL, S_OK, Dec(25, 0, 1, true)},
    {R8(1e29), 0, VT_DECIMAL, DISP_E_OVERFLOW, None()},
    {R8(kInf), 0, VT_DECIMAL, DISP_E_OVERFLOW, None()},
    {R8(4e-29), 0, VT_DECIMAL, S_OK, Dec(0, 0, 0, false)},
    {R8(6e-29), 0, VT_DECIMAL, S_OK, Dec(1, 0, 28, false)},
    {Str("-0.00000000000000000000000000005"), 0, VT_DECIMAL, S_OK, Dec(0, 0, 0, false)},
    {Str("0.00000000000000000000000000015"), 0, VT_DECIMAL, S_OK, Dec(2, 0, 28, false)},
    {R4(0.1f), 0, VT_DECIMAL, S_OK, Dec(1, 0, 1, false)},
    {I8(-9223372036854775807LL - 1), 0, VT_DECIMAL, S_OK, Dec(9223372036854775808ull, 0, 0, true)},
    {Cy(-12345), 0, VT_DECIMAL, S_OK, Dec(12345, 0, 4, true)},

    /* text to numbers */
    {Str(" 42 "), 0, VT_I4, S_OK, I4(42)},
    {Str("\t7\n"), 0, VT_I4, S_OK, I4(7)},
    {Str("+42"), 0, VT_I4, S_OK, I4(42)},
    {Str("-42"), 0, VT_I2, S_OK, I2(-42)},
    {Str("-0"), 0, VT_I4, S_OK, I4(0)},
    {Str("4 2"), 0, VT_I4, DISP_E_TYPEMISMATCH, None()},
    {Str(""), 0, VT_I4, DISP_E_TYPEMISMATCH, None()},
    {Str(nullptr), 0, VT_I4, DISP_E_TYPEMISMATCH, None()},
    {Str("   "), 0, VT_R8, DISP_E_TYPEMISMATCH, None()},
    {Str("abc"), 0, VT_I4, DISP_E_TYPEMISMATCH, None()},
    {Str("42abc"), 0, VT_I4, DISP_E_TYPEMISMATCH, None()},
    {Str("--5"), 0, VT_I4, DISP_E_TYPEMISMATCH, None()},
    {Str("1e3"), 0, VT_I4, S_OK, I4(1000)},
    {Str("1.5E-2"), 0, VT_R8, S_OK, R8(0.015)},
    {Str("2.5"), 0, VT_I4, S_OK, I4(2)},
    {Str("3.5"), 0, VT_I4, S_OK, I4(4)},
    {Str("-2.5"), 0, VT_I4, S_OK, I4(-2)},
    {Str("2.50000000000000000000000000000000001"), 0, VT_I4, S_OK, I4(3)},
    {Str("&H1F"), 0, VT_I4, S_OK, I4(31)},
    {Str(" &h1f "), 0, VT_I4, S_OK, I4(31)},
    {Str("&O17"), 0, VT_I4, S_OK, I4(15)},
    {Str("&HFFFFFFFF"), 0, VT_I4, DISP_E_OVERFLOW, None()},
    {Str("&HFFFFFFFF"), 0, VT_UI4, S_OK, UI4(4294967295u)},
    {Str("&HFFFFFFFFFFFFFFFF"), 0, VT_UI8, S_OK, UI8(18446744073709551615ull)},
    {Str("&H10000000000000000"), 0, VT_R8, DISP_E_OVERFLOW, None()},
    {Str("&H"), 0, VT_I4, DISP_E_TYPEMISMATCH, None()},
    {Str("&X1"), 0, VT_I4, DISP_E_TYPEMISMATCH, None()},
    {Str("&O8"), 0, VT_I4, DISP_E_TYPEMISMATCH, None()},
    {Str("1e"), 0, VT_I4, DISP_E_TYPEMISMATCH, None()},
    {Str("1e+"), 0, VT_R8, DISP_E_TYPEMISMATCH, None()},
    {Str(".5"), 0, VT_R8, S_OK, R8(0.5)},
    {Str("5."), 0, VT_R8, S_OK, R8(5.0)},
    {Str("."), 0, VT_R8, DISP_E_TYPEMISMATCH, None()},
    {Str("-"), 0, VT_R8, DISP_E_TYPEMISMATCH, None()},
    {Str("2147483648"), 0, VT_I4, DISP_E_OVERFLOW, None()},
    {Str("-2147483648"), 0, VT_I4, S_OK, I4(-2147483647LL - 1)},
    {Str("18446744073709551615"), 0, VT_UI8, S_OK, UI8(18446744073709551615ull)},
    {Str("99999999999999999999"), 0, VT_I8, DISP_E_OVERFLOW, None()},
    {Str("99999999999999999999"), 0, VT_R8, S_OK, R8(1e20)},
    {Str("123456789012345678901234567890"), 0, VT_R8, S_OK, R8(1.2345678901234568e29)},
    {Str("1e400"), 0, VT_R8, DISP_E_OVERFLOW, None()},
    {Str("1e-400"), 0, VT_R8, S_OK, R8(0.0)},
    {Str("0.1"), 0, VT_R8, S_OK, R8(0.1)},
    {Str("3.4028235e38"), 0, VT_R4, S_OK, R4(3.4028235e38f)},
    {Str("3.5e38"), 0, VT_R4, DISP_E_OVERFLOW, None()},
    {Str("0.1"), 0, VT_R4, S_OK, R4(0.1f)},
    {Str("1e99999999999"), 0, VT_I4, DISP_E_OVERFLOW, None()},
    {Str("1e-99999999999"), 0, VT_I4, S_OK, I4(0)},

    /* thousands separators, parentheses, trailing signs and '$' in number texts */
    {Str("1,000"), 0, VT_I4, S_OK, I4(1000)},
    {Str("1,234,567.5"), 0, VT_R8, S_OK, R8(1234567.5)},
    {Str(" 1,000 "), 0, VT_DECIMAL, S_OK, Dec(1000, 0, 0, false)},
    {Str("1,0"), 0, VT_I4, S_OK, I4(10)},
    {Str("1,,000"), 0, VT_I4, S_OK, I4(1000)},
    {Str("5,"), 0, VT_I4, S_OK, I4(5)},
    {Str("1,.5"), 0, VT_R8, S_OK, R8(1.5)},
    {Str("1,5e2"), 0, VT_I4, S_OK, I4(1500)},
    {Str("1,000.5"), 0, VT_R4, S_OK, R4(1000.5f)},
    {Str("1,000"), 0, VT_UI2, S_OK, UI2(1000)},
    {Str("4,000,000,000"), 0, VT_UINT, S_OK, Uint(4000000000u)},
    {Str("9,223,372,036,854,775,807"), 0, VT_I8, S_OK, I8(9223372036854775807LL)},
    {Str("1,000"), 0, VT_I1, DISP_E_OVERFLOW, None()},
    {Str("(5)"), 0, VT_I4, S_OK, I4(-5)},
    {Str("( 5 )"), 0, VT_R8, S_OK, R8(-5.0)},
    {Str("(100)"), 0, VT_I1, S_OK, I1(-100)},
    {Str("(7)"), 0, VT_INT, S_OK, Int(-7)},
    {Str("(1,000)"), 0, VT_CY, S_OK, Cy(-10000000)},
    {Str("(-5)"), 0, VT_I4, S_OK, I4(-5)},
    {Str("-(5)"), 0, VT_I4, S_OK, I4(-5)},
    {Str("(5-)"), 0, VT_I4, S_OK, I4(-5)},
    {Str("(5)-"), 0, VT_I4, S_OK, I4(-5)},
    {Str("(.5)"), 0, VT_CY, S_OK, Cy(-5000)},
    {Str("(5)"), 0, VT_UI1, DISP_E_OVERFLOW, None()},
    {Str("5-"), 0, VT_I4, S_OK, I4(-5)},
    {Str("5+"), 0, VT_I4, S_OK, I4(5)},
    {Str("5 -"), 0, VT_R8, S_OK, R8(-5.0)},
    {Str("- 5"), 0, VT_I4, S_OK, I4(-5)},
    {Str("+5-"), 0, VT_I4, S_OK, I4(-5)},
    {Str("-5+"), 0, VT_I2, S_OK, I2(-5)},
    {Str("+-5"), 0, VT_I4, S_OK, I4(-5)},
    {Str("1,000-"), 0, VT_I2, S_OK, I2(-1000)},
    {Str("1.5e2-"), 0, VT_R8, S_OK, R8(-150.0)},
    {Str("5-"), 0, VT_UI8, DISP_E_OVERFLOW, None()},
    {Str("$5"), 0, VT_I4, S_OK, I4(5)},
    {Str("$ 5"), 0, VT_I4, S_OK, I4(5)},
    {Str("5$"), 0, VT_I4, S_OK, I4(5)},
    {Str("-$1.50"), 0, VT_CY, S_OK, Cy(-15000)},
    {Str("$-1.50"), 0, VT_R8, S_OK, R8(-1.5)},
    {Str("($5)"), 0, VT_DECIMAL, S_OK, Dec(5, 0, 0, true)},
    {Str("$(5)"), 0, VT_I4, S_OK, I4(-5)},
    {Str("$1,234,567.89"), 0, VT_CY, S_OK, Cy(12345678900LL)},
    {Str("$.5"), 0, VT_R8, S_OK, R8(0.5)},
    {Str(",5"), 0, VT_I4, DISP_E_TYPEMISMATCH, None()},
    {Str(","), 0, VT_R8, DISP_E_TYPEMISMATCH, None()},
    {Str("-,5"), 0, VT_I4, DISP_E_TYPEMISMATCH, None()},
    {Str("1, 000"), 0, VT_I4, DISP_E_TYPEMISMATCH, None()},
    {Str("1 ,000"), 0, VT_I4, DISP_E_TYPEMISMATCH, None()},
    {Str("1.000,5"), 0, VT_R8, DISP_E_TYPEMISMATCH, None()},
    {Str("1e3,0"), 0, VT_R8, DISP_E_TYPEMISMATCH, None()},
    {Str("(5"), 0, VT_I4, DISP_E_TYPEMISMATCH, None()},
    {Str("5)"), 0, VT_I4, DISP_E_TYPEMISMATCH, None()},
    {Str("5-)"), 0, VT_I4, DISP_E_TYPEMISMATCH, None()},
    {Str("()"), 0, VT_I4, DISP_E_TYPEMISMATCH, None()},
    {Str("((5))"), 0, VT_I4, DISP_E_TYPEMISMATCH, None()},
    {Str("(5))"), 0, VT_I4, DISP_E_TYPEMISMATCH, None()},
    {Str("(5)("), 0, VT_I4, DISP_E_TYPEMISMATCH, None()},
    {Str("-5-"), 0, VT_I4, DISP_E_TYPEMISMATCH, None()},
    {Str("+5+"), 0, VT_I4, DISP_E_TYPEMISMATCH, None()},
    {Str("- -5"), 0, VT_I4, DISP_E_TYPEMISMATCH, None()},
    {Str("5-e2"), 0, VT_R8, DISP_E_TYPEMISMATCH, None()},
    {Str("$"), 0, VT_I4, DISP_E_TYPEMISMATCH, None()},
    {Str("$$5"), 0, VT_I4, DISP_E_TYPEMISMATCH, None()},
    {Str("$-$5"), 0, VT_I4, DISP_E_TYPEMISMATCH, None()},
    {Str("$&H10"), 0, VT_I4, DISP_E_TYPEMISMATCH, None()},
    {Str("&H10$"), 0, VT_I4, DISP_E_TYPEMISMATCH, None()},
    {Str("&H1,0"), 0, VT_I4, DISP_E_TYPEMISMATCH, None()},
    {Str("-&H10"), 0, VT_I4, DISP_E_TYPEMISMATCH, None()},
    {Str("(&H10)"), 0, VT_I4, DISP_E_TYPEMISMATCH, None()},
    {Str("&H1F-"), 0, VT_I4, DISP_E_TYPEMISMATCH, None()},

    /* booleans */
    {Str("True"), 0, VT_BOOL, S_OK, Bool(true)},
    {Str("false"), 0, VT_BOOL, S_OK, Bool(false)},
    {Str(" TRUE "), 0, VT_BOOL, DISP_E_TYPEMISMATCH, None()},
    {Str("TRUE"), 0, VT_BOOL, S_OK, Bool(true)},
    {Str(" 1 "), 0, VT_BOOL, S_OK, Bool(true)},
    {Str("1,000"), 0, VT_BOOL, S_OK, Bool(true)},
    {Str("(5)"), 0, VT_BOOL, S_OK, Bool(true)},
    {Str("$0.00"), 0, VT_BOOL, S_OK, Bool(false)},
    {Str("(x)"), 0, VT_BOOL, DISP_E_TYPEMISMATCH, None()},
    {Str("True"), kLocal, VT_BOOL, S_OK, Bool(true)},
    {Str("0"), 0, VT_BOOL, S_OK, Bool(false)},
    {Str("5"), 0, VT_BOOL, S_OK, Bool(true)},
    {Str("0.0"), 0, VT_BOOL, S_OK, Bool(false)},
    {Str("-1"), 0, VT_BOOL, S_OK, Bool(true)},
    {Str("yes"), 0, VT_BOOL, DISP_E_TYPEMISMATCH, None()},
    {Str("Truex"), 0, VT_BOOL, DISP_E_TYPEMISMATCH, None()},
    {Str("True"), 0, VT_I4, DISP_E_TYPEMISMATCH, None()},
    {Bool(true), 0, VT_BSTR, S_OK, Str("-1")},
    {Bool(false), 0, VT_BSTR, S_OK, Str("0")},
    {Bool(true), kAlpha, VT_BSTR, S_OK, Str("True")},
    {Bool(false), kLocal, VT_BSTR, S_OK, Str("False")},
    {Bool(true), 0, VT_I4, S_OK, I4(-1)},
    {Bool(true), 0, VT_R8, S_OK, R8(-1.0)},
    {Bool(true), 0, VT_UI1, DISP_E_OVERFLOW, None()},
    {I4(5), 0, VT_BOOL, S_OK, Bool(true)},
    {I4(0), 0, VT_BOOL, S_OK, Bool(false)},
    {R8(0.1), 0, VT_BOOL, S_OK, Bool(true)},
    {Dec(0, 0, 3, false), 0, VT_BOOL, S_OK, Bool(false)},

    /* numbers to text */
    {I4(-42), 0, VT_BSTR, S_OK, Str("-42")},
    {I1(-5), 0, VT_BSTR, S_OK, Str("-5")},
    {UI8(18446744073709551615ull), 0, VT_BSTR, S_OK, Str("18446744073709551615")},
    {I8(-9223372036854775807LL - 1), 0, VT_BSTR, S_OK, Str("-9223372036854775808")},
    {R8(0.1), 0, VT_BSTR, S_OK, Str("0.1")},
    {R8(1e21), 0, VT_BSTR, S_OK, Str("1E+21")},
    {R8(1e-5), 0, VT_BSTR, S_OK, Str("1E-05")},
    {R8(0.0001), 0, VT_BSTR, S_OK, Str("0.0001")},
    {R8(123456789012345.0), 0, VT_BSTR, S_OK, Str("123456789012345")},
    {R8(1e15), 0, VT_BSTR, S_OK, Str("1E+15")},
    {R8(0.1 + 0.2), 0, VT_BSTR, S_OK, Str("0.3")},
    {R8(1.0 / 3.0), 0, VT_BSTR, S_OK, Str("0.333333333333333")},
    {R8(2.0 / 3.0), 0, VT_BSTR, S_OK, Str("0.666666666666667")},
    {R8(123456789012345678.0), 0, VT_BSTR, S_OK, Str("1.23456789012346E+17")},
    {R8(123456789012345.6), 0, VT_BSTR, S_OK, Str("123456789012346")},
    {R8(999999999999999.9), 0, VT_BSTR, S_OK, Str("1E+15")},
    {R8(0.000012345), 0, VT_BSTR, S_OK, Str("1.2345E-05")},
    {R8(0.00012345), 0, VT_BSTR, S_OK, Str("0.00012345")},
    {R8(1.7976931348623157e308), 0, VT_BSTR, S_OK, Str("1.79769313486232E+308")},
    {R8(-2.5), 0, VT_BSTR, S_OK, Str("-2.5")},
    {R8(100.0), 0, VT_BSTR, S_OK, Str("100")},
    {R8(1.5e300), 0, VT_BSTR, S_OK, Str("1.5E+300")},
    {R8(123456.789), 0, VT_BSTR, S_OK, Str("123456.789")},
    {R8(5e-324), 0, VT_BSTR, S_OK, Str("4.94065645841247E-324")},
    {R8(-0.0), 0, VT_BSTR, S_OK, Str("0")},
    {R8(kInf), 0, VT_BSTR, S_OK, Str("INF")},
    {R8(-kInf), 0, VT_BSTR, S_OK, Str("-INF")},
    {R8(kNaN), 0, VT_BSTR, S_OK, Str("NAN")},
    {R8(-kNaN), 0, VT_BSTR, S_OK, Str("-NAN(IND)")},
    {R4((float)kNaN), 0, VT_BSTR, S_OK, Str("NAN")},
    {R4((float)-kInf), 0, VT_BSTR, S_OK, Str("-INF")},
    {R4(0.1f), 0, VT_BSTR, S_OK, Str("0.1")},
    {R4(1234567.0f), 0, VT_BSTR, S_OK, Str("1234567")},
    {R4(1e7f), 0, VT_BSTR, S_OK, Str("1E+07")},
    {R4(16777216.0f), 0, VT_BSTR, S_OK, Str("1.677722E+07")},
    {R4(12345678.0f), 0, VT_BSTR, S_OK, Str("1.234568E+07")},
    {R4(3.14159265358979f), 0, VT_BSTR, S_OK, Str("3.141593")},
    {R4(1.0f / 3.0f), 0, VT_BSTR, S_OK, Str("0.3333333")},
    {R4(0.1f), 0, VT_R8, S_OK, R8(0.100000001490116119384765625)},
    {R8(3.5e38), 0, VT_R4, DISP_E_OVERFLOW, None()},
    {R8(0.1), 0, VT_R4, S_OK, R4(0.1f)},

    /* dates */
    {Date(kLeapDay), 0, VT_BSTR, S_OK, Str("2/29/2004")},
    {Date(kLeapDay + Secs(49530)), 0, VT_BSTR, S_OK, Str("2/29/2004 1:45:30 PM")},
    {Date(Secs(49500)), 0, VT_BSTR, S_OK, Str("1:45:00 PM")},
    {Date(0.0), 0, VT_BSTR, S_OK, Str("12:00:00 AM")},
    {Date(0.75), 0, VT_BSTR, S_OK, Str("6:00:00 PM")},
    {Date(1.0), 0, VT_BSTR, S_OK, Str("12/31/1899")},
    {Date(-1.25), 0, VT_BSTR, S_OK, Str("12/29/1899 6:00:00 AM")},
    {Date(2958465.0), 0, VT_BSTR, S_OK, Str("12/31/9999")},
    {Date(-657434.0), 0, VT_BSTR, S_OK, Str("1/1/0100")},
    {Date(kLeapDay + 0.99999999), 0, VT_BSTR, S_OK, Str("3/1/2004")},
    {Date(3e6), 0, VT_BSTR, E_INVALIDARG, None()},
    {Str("2004-02-29"), 0, VT_DATE, S_OK, Date(kLeapDay)},
    {Str("2/29/2004"), 0, VT_DATE, S_OK, Date(kLeapDay)},
    {Str(" 2004-02-29  13:45:30 "), 0, VT_DATE, S_OK, Date(kLeapDay + Secs(49530))},
    {Str("2/29/2004 1:45:30 PM"), 0, VT_DATE, S_OK, Date(kLeapDay + Secs(49530))},
    {Str("13:45"), 0, VT_DATE, S_OK, Date(Secs(49500))},
    {Str("1:45:30 PM"), 0, VT_DATE, S_OK, Date(Secs(49530))},
    {Str("1:45:30pm"), 0, VT_DATE, S_OK, Date(Secs(49530))},
    {Str("12:00 AM"), 0, VT_DATE, S_OK, Date(0.0)},
    {Str("12/29/1899 6:00 AM"), 0, VT_DATE, S_OK, Date(-1.25)},
    {Str("1/1/30"), 0, VT_DATE, S_OK, Date(10959.0)},
    {Str("1/1/29"), 0, VT_DATE, S_OK, Date(47119.0)},
    {Str("2003-02-29"), 0, VT_DATE, DISP_E_TYPEMISMATCH, None()},
    {Str("2/30/2004"), 0, VT_DATE, DISP_E_TYPEMISMATCH, None()},
    {Str("13/1/2004"), 0, VT_DATE, DISP_E_TYPEMISMATCH, None()},
    {Str("25:00"), 0, VT_DATE, DISP_E_TYPEMISMATCH, None()},
    {Str("13:45 PM"), 0, VT_DATE, DISP_E_TYPEMISMATCH, None()},
    {Str("13:60"), 0, VT_DATE, DISP_E_TYPEMISMATCH, None()},
    {Str("2004-02-29 x"), 0, VT_DATE, DISP_E_TYPEMISMATCH, None()},
    {Str("hello"), 0, VT_DATE, DISP_E_TYPEMISMATCH, None()},
    {Str("3.5"), 0, VT_DATE, DISP_E_TYPEMISMATCH, None()},
    {Str(""), 0, VT_DATE, DISP_E_TYPEMISMATCH, None()},
    {Date(38046.5), 0, VT_R8, S_OK, R8(38046.5)},
    {R8(3e6), 0, VT_DATE, DISP_E_OVERFLOW, None()},
    {R8(-657434.0), 0, VT_DATE, S_OK, Date(-657434.0)},
    {R8(-657435.0), 0, VT_DATE, DISP_E_OVERFLOW, None()},
    {I4(2958466), 0, VT_DATE, DISP_E_OVERFLOW, None()},
    {I4(2958465), 0, VT_DATE, S_OK, Date(2958465.0)},

    /* VT_EMPTY and VT_NULL */
    {Empty(), 0, VT_I4, S_OK, I4(0)},
    {Empty(), 0, VT_BSTR, S_OK, Str("")},
    {Empty(), 0, VT_BOOL, S_OK, Bool(false)},
    {Empty(), 0, VT_R8, S_OK, R8(0.0)},
    {Empty(), 0, VT_DATE, S_OK, Date(0.0)},
    {Empty(), 0, VT_CY, S_OK, Cy(0)},
    {Empty(), 0, VT_DECIMAL, S_OK, Dec(0, 0, 0, false)},
    {Empty(), 0, VT_NULL, S_OK, Null()},
    {Empty(), 0, VT_EMPTY, S_OK, Empty()},
    {Empty(), 0, VT_DISPATCH, DISP_E_TYPEMISMATCH, None()},
    {Empty(), 0, VT_ERROR, DISP_E_TYPEMISMATCH, None()},
    {Null(), 0, VT_I4, DISP_E_TYPEMISMATCH, None()},
    {Null(), 0, VT_BSTR, DISP_E_TYPEMISMATCH, None()},
    {Null(), 0, VT_BOOL, DISP_E_TYPEMISMATCH, None()},
    {Null(), 0, VT_NULL, S_OK, Null()},
    {Null(), 0, VT_EMPTY, DISP_E_TYPEMISMATCH, None()},
    {I4(3), 0, VT_EMPTY, S_OK, Empty()},
    {I4(3), kNoValue, VT_EMPTY, S_OK, Empty()},
    {Str("x"), 0, VT_EMPTY, S_OK, Empty()},
    {Error(5), 0, VT_EMPTY, DISP_E_TYPEMISMATCH, None()},
    {Typed(VT_DISPATCH), 0, VT_EMPTY, S_OK, Empty()},
    {Typed(VT_DISPATCH), kNoValue, VT_EMPTY, DISP_E_TYPEMISMATCH, None()},

    /* every value but an error converts to VT_NULL */
    {I4(3), 0, VT_NULL, S_OK, Null()},
    {Str("x"), 0, VT_NULL, S_OK, Null()},
    {R8(1.5), 0, VT_NULL, S_OK, Null()},
    {Bool(true), 0, VT_NULL, S_OK, Null()},
    {Cy(15000), 0, VT_NULL, S_OK, Null()},
    {Dec(15, 0, 1, false), 0, VT_NULL, S_OK, Null()},
    {Date(kLeapDay), 0, VT_NULL, S_OK, Null()},
    {UI8(7), 0, VT_NULL, S_OK, Null()},
    {Typed(VT_UNKNOWN), 0, VT_NULL, S_OK, Null()},
    {Typed(VT_DISPATCH), 0, VT_NULL, S_OK, Null()},
    {Typed(VT_DISPATCH), kNoValue, VT_NULL, DISP_E_TYPEMISMATCH, None()},
    {Error(5), 0, VT_NULL, DISP_E_TYPEMISMATCH, None()},

    /* objects and errors */
    {I4(3), 0, VT_DISPATCH, DISP_E_TYPEMISMATCH, None()},
    {I4(3), 0, VT_UNKNOWN, DISP_E_TYPEMISMATCH, None()},
    {Str("x"), 0, VT_DISPATCH, DISP_E_TYPEMISMATCH, None()},
    {Error((long long)DISP_E_PARAMNOTFOUND), 0, VT_ERROR, S_OK,
     Error((long long)DISP_E_PARAMNOTFOUND)},
    {Error((long long)DISP_E_PARAMNOTFOUND), 0, VT_I4, DISP_E_TYPEMISMATCH, None()},
    {Error(5), 0, VT_BSTR, DISP_E_TYPEMISMATCH, None()},
    {I4(5), 0, VT_ERROR, DISP_E_TYPEMISMATCH, None()},
    {Str("5"), 0, VT_ERROR, DISP_E_TYPEMISMATCH, None()},

    /* a null IDispatch has no value: a bad variant type to a scalar or text */
    {Typed(VT_DISPATCH), 0, VT_I4, DISP_E_BADVARTYPE, None()},
    {Typed(VT_DISPATCH), 0, VT_UI1, DISP_E_BADVARTYPE, None()},
    {Typed(VT_DISPATCH), 0, VT_R8, DISP_E_BADVARTYPE, None()},
    {Typed(VT_DISPATCH), 0, VT_BSTR, DISP_E_BADVARTYPE, None()},
    {Typed(VT_DISPATCH), 0, VT_BOOL, DISP_E_BADVARTYPE, None()},
    {Typed(VT_DISPATCH), 0, VT_DATE, DISP_E_BADVARTYPE, None()},
    {Typed(VT_DISPATCH), 0, VT_CY, DISP_E_BADVARTYPE, None()},
    {Typed(VT_DISPATCH), 0, VT_DECIMAL, DISP_E_BADVARTYPE, None()},
    {Typed(VT_DISPATCH), 0, VT_ERROR, DISP_E_TYPEMISMATCH, None()},
    {Typed(VT_DISPATCH), kNoValue, VT_I4, DISP_E_TYPEMISMATCH, None()},
    {Typed(VT_DISPATCH), kNoValue, VT_BSTR, DISP_E_TYPEMISMATCH, None()},
    {Typed(VT_DISPATCH), 0, VT_UNKNOWN, S_OK, Typed(VT_UNKNOWN)},
    {Typed(VT_UNKNOWN), 0, VT_I4, DISP_E_TYPEMISMATCH, None()},
    {Typed(VT_UNKNOWN), 0, VT_BSTR, DISP_E_TYPEMISMATCH, None()},

    /* same type */
    {Str("abc"), 0, VT_BSTR, S_OK, Str("abc")},
    {Str(nullptr), 0, VT_BSTR, S_OK, Str(nullptr)},
    {Dec(7, 0, 3, true), 0, VT_DECIMAL, S_OK, Dec(7, 0, 3, true)},

    /* types known but not coerced to, and VT_VARIANT as a value */
    {I4(1), 0, VT_VARIANT, DISP_E_TYPEMISMATCH, None()},
    {Str("1"), 0, VT_VARIANT, DISP_E_TYPEMISMATCH, None()},
    {Empty(), 0, VT_VARIANT, DISP_E_TYPEMISMATCH, None()},
    {Null(), 0, VT_VARIANT, DISP_E_TYPEMISMATCH, None()},
    {Typed(VT_DISPATCH), 0, VT_VARIANT, DISP_E_TYPEMISMATCH, None()},
    {I4(1), 0, VT_BYREF | VT_I4, DISP_E_TYPEMISMATCH, None()},
    {I4(1), 0, VT_ARRAY | VT_I4, DISP_E_TYPEMISMATCH, None()},
    {I4(1), 0, VT_RECORD, DISP_E_TYPEMISMATCH, None()},
    {Typed(VT_VARIANT), 0, VT_I4, DISP_E_TYPEMISMATCH, None()},
    {Typed(VT_VARIANT), 0, VT_BSTR, DISP_E_TYPEMISMATCH, None()},
    {Typed(VT_VARIANT), 0, VT_DISPATCH, DISP_E_TYPEMISMATCH, None()},
    {Typed(VT_VARIANT), 0, VT_EMPTY, DISP_E_TYPEMISMATCH, None()},
    {Typed(VT_VARIANT), 0, VT_NULL, DISP_E_TYPEMISMATCH, None()},

    /* unknown types */
    {I4(1), 0, 15, DISP_E_BADVARTYPE, None()},
    {I4(1), 0, 0x7FF, DISP_E_BADVARTYPE, None()},
    {I4(1), 0, VT_VOID, DISP_E_BADVARTYPE, None()},
    {Typed(15), 0, VT_I4, DISP_E_BADVARTYPE, None()},
    {Typed(VT_VOID), 0, VT_I4, DISP_E_BADVARTYPE, None()},
    {Typed(VT_HRESULT), 0, VT_BSTR, DISP_E_BADVARTYPE, None()},

    /* "#TRUE#" and "#FALSE#": exact case, the whole text, booleans only */
    {Str("#TRUE#"), 0, VT_BOOL, S_OK, Bool(true)},
    {Str("#FALSE#"), 0, VT_BOOL, S_OK, Bool(false)},
    {Str("#true#"), 0, VT_BOOL, DISP_E_TYPEMISMATCH, None()},
    {Str(" #TRUE# "), 0, VT_BOOL, DISP_E_TYPEMISMATCH, None()},
    {Str("#TRUE"), 0, VT_BOOL, DISP_E_TYPEMISMATCH, None()},
    {Str("#-1#"), 0, VT_BOOL, DISP_E_TYPEMISMATCH, None()},
    {Str("#TRUE#"), 0, VT_I4, DISP_E_TYPEMISMATCH, None()},
    {Str("#TRUE#"), kLocal, VT_BOOL, S_OK, Bool(true), kDeDE},

    /* locales: decimal and thousands separators, currency symbols */
    {R8(1234567.5), 0, VT_BSTR, S_OK, Str("1234567,5"), kDeDE},
    {R8(-0.25), 0, VT_BSTR, S_OK, Str("-0,25"), kFrFR},
    {R8(1.5e20), 0, VT_BSTR, S_OK, Str("1,5E+20"), kDeDE},
    {R4(0.5f), 0, VT_BSTR, S_OK, Str("0,5"), kItIT},
    {R8(0.5), 0, VT_BSTR, S_OK, Str("0.5"), kJaJP},
    {R8(0.5), 0, VT_BSTR, S_OK, Str("0.5"), kEnGB},
    {Cy(15000), 0, VT_BSTR, S_OK, Str("1,5"), kEsES},
    {Dec(12345, 0, 2, false), 0, VT_BSTR, S_OK, Str("123,45"), kPtBR},
    {I4(-1234567), 0, VT_BSTR, S_OK, Str("-1234567"), kDeDE},
    {Str("1,5"), 0, VT_R8, S_OK, R8(1.5), kDeDE},
    {Str("1.5"), 0, VT_R8, S_OK, R8(15.0), kDeDE},
    {Str("1.234.567,5"), 0, VT_R8, S_OK, R8(1234567.5), kDeDE},
    {Str("1,234"), 0, VT_R8, S_OK, R8(1.234), kDeDE},
    {Str("1,2,3"), 0, VT_R8, DISP_E_TYPEMISMATCH, None(), kDeDE},
    {Str(",5"), 0, VT_R8, S_OK, R8(0.5), kDeDE},
    {Str("1,5e3"), 0, VT_R8, S_OK, R8(1500.0), kDeDE},
    {Str("1,5E+20"), 0, VT_R8, S_OK, R8(1.5e20), kDeDE},
    {Str("1,5"), 0, VT_I4, S_OK, I4(2), kDeDE},
    {Str("2,5"), 0, VT_I4, S_OK, I4(2), kNlNL},
    {Str("1,5"), 0, VT_CY, S_OK, Cy(15000), kItIT},
    {Str("1,5"), 0, VT_DECIMAL, S_OK, Dec(15, 0, 1, false), kPtBR},
    {Str("1.234,5"), 0, VT_R8, S_OK, R8(1234.5), kEsES},
    {Str("1\xc2\xa0"
         "234,5"),
     0, VT_R8, S_OK, R8(1234.5), kFrFR},
    {Str("1 234 567,25"), 0, VT_R8, S_OK, R8(1234567.25), kFrFR},
    {Str("1.5"), 0, VT_R8, DISP_E_TYPEMISMATCH, None(), kFrFR},
    {Str("1,234.5"), 0, VT_R8, S_OK, R8(1234.5), kEnGB},
    {Str("1,234.5"), 0, VT_R8, S_OK, R8(1234.5), kJaJP},
    {Str("1,5"), 0, VT_R8, S_OK, R8(15.0), kJaJP},
    {Str("5 \xe2\x82\xac"), 0, VT_I4, S_OK, I4(5), kDeDE},
    {Str("\xe2\x82\xac"
         "5"),
     0, VT_I4, S_OK, I4(5), kNlNL},
    {Str("-5 \xe2\x82\xac"), 0, VT_R8, S_OK, R8(-5.0), kFrFR},
    {Str("(5 \xe2\x82\xac)"), 0, VT_R8, S_OK, R8(-5.0), kDeDE},
    {Str("$5"), 0, VT_I4, DISP_E_TYPEMISMATCH, None(), kDeDE},
    {Str("\xc2\xa3"
         "5"),
     0, VT_I4, S_OK, I4(5), kEnGB},
    {Str("5\xc2\xa3"), 0, VT_I4, S_OK, I4(5), kEnGB},
    {Str("$5"), 0, VT_I4, DISP_E_TYPEMISMATCH, None(), kEnGB},
    {Str("R$ 5"), 0, VT_I4, S_OK, I4(5), kPtBR},
    {Str("5 R$"), 0, VT_I4, S_OK, I4(5), kPtBR},
    {Str("R5"), 0, VT_I4, DISP_E_TYPEMISMATCH, None(), kPtBR},
    {Str("\xef\xbf\xa5"
         "5"),
     0, VT_I4, S_OK, I4(5), kJaJP},
    {Str("\xe2\x82\xac"
         "5"),
     0, VT_I4, DISP_E_TYPEMISMATCH, None(), kEnUS},
    {Str("&H10"), 0, VT_I4, S_OK, I4(16), kDeDE},

    /* locales: boolean words under VARIANT_LOCALBOOL, in any case */
    {Bool(true), kLocal, VT_BSTR, S_OK, Str("Wahr"), kDeDE},
    {Bool(false), kLocal, VT_BSTR, S_OK, Str("Falsch"), kDeDE},
    {Bool(true), kAlpha, VT_BSTR, S_OK, Str("True"), kDeDE},
    {Bool(true), kAlpha | kLocal, VT_BSTR, S_OK, Str("Wahr"), kDeDE},
    {Bool(true), 0, VT_BSTR, S_OK, Str("-1"), kDeDE},
    {Bool(true), kLocal, VT_BSTR, S_OK, Str("Vrai"), kFrFR},
    {Bool(false), kLocal, VT_BSTR, S_OK, Str("Faux"), kFrFR},
    {Bool(true), kLocal, VT_BSTR, S_OK, Str("Verdadero"), kEsES},
    {Bool(false), kLocal, VT_BSTR, S_OK, Str("Falso"), kEsES},
    {Bool(true), kLocal, VT_BSTR, S_OK, Str("Vero"), kItIT},
    {Bool(true), kLocal, VT_BSTR, S_OK, Str("Waar"), kNlNL},
    {Bool(false), kLocal, VT_BSTR, S_OK, Str("Onwaar"), kNlNL},
    {Bool(true), kLocal, VT_BSTR, S_OK, Str("Verdadeiro"), kPtBR},
    {Bool(true), kLocal, VT_BSTR, S_OK, Str("True"), kEnGB},
    {Bool(false), kLocal, VT_BSTR, S_OK, Str("False"), kJaJP},
    {Str("WAHR"), kLocal, VT_BOOL, S_OK, Bool(true), kDeDE},
    {Str("falsch"), kLocal, VT_BOOL, S_OK, Bool(false), kDeDE},
    {Str("Wahr"), 0, VT_BOOL, DISP_E_TYPEMISMATCH, None(), kDeDE},
    {Str("Wahr"), kAlpha, VT_BOOL, DISP_E_TYPEMISMATCH, None(), kDeDE},
    {Str(" Wahr "), kLocal, VT_BOOL, DISP_E_TYPEMISMATCH, None(), kDeDE},
    {Str("True"), kLocal, VT_BOOL, S_OK, Bool(true), kDeDE},
    {Str("false"), 0, VT_BOOL, S_OK, Bool(false), kDeDE},
    {Str("Wahr"), kLocal, VT_BOOL, DISP_E_TYPEMISMATCH, None(), kEnUS},
    {Str("Vrai"), kLocal, VT_BOOL, DISP_E_TYPEMISMATCH, None(), kDeDE},
    {Str("faux"), kLocal, VT_BOOL, S_OK, Bool(false), kFrFR},
    {Str("VERDADERO"), kLocal, VT_BOOL, S_OK, Bool(true), kEsES},
    {Str("onwaar"), kLocal, VT_BOOL, S_OK, Bool(false), kNlNL},
    {Str("verdadeiro"), kLocal, VT_BOOL, S_OK, Bool(true), kPtBR},

    /* locales: date and time texts */
    {Date(kLeapDay), 0, VT_BSTR, S_OK, Str("29.02.2004"), kDeDE},
    {Date(kLeapDay + Secs(49530)), 0, VT_BSTR, S_OK, Str("29.02.2004 13:45:30"), kDeDE},
    {Date(Secs(3909)), 0, VT_BSTR, S_OK, Str("01:05:09"), kDeDE},
    {Date(0.0), 0, VT_BSTR, S_OK, Str("00:00:00"), kDeDE},
    {Date(kLeapDay + Secs(49530)), 0, VT_BSTR, S_OK, Str("29/02/2004 13:45:30"), kEnGB},
    {Date(38172.0 + Secs(32709)), 0, VT_BSTR, S_OK, Str("04/07/2004 09:05:09"), kEnGB},
    {Date(38172.0 + Secs(32709)), 0, VT_BSTR, S_OK, Str("04/07/2004 09:05:09"), kFrFR},
    {Date(38172.0 + Secs(32709)), 0, VT_BSTR, S_OK, Str("04/07/2004 09:05:09"), kPtBR},
    {Date(38172.0 + Secs(32709)), 0, VT_BSTR, S_OK, Str("4-7-2004 09:05:09"), kNlNL},
    {Date(38172.0 + Secs(32709)), 0, VT_BSTR, S_OK, Str("04/07/2004 9:05:09"), kEsES},
    {Date(38172.0 + Secs(32709)), 0, VT_BSTR, S_OK, Str("04/07/2004 09:05:09"), kItIT},
    {Date(38172.0 + Secs(32709)), 0, VT_BSTR, S_OK, Str("2004/07/04 9:05:09"), kJaJP},
    {Date(38172.0 + Secs(32709)), 0, VT_BSTR, S_OK, Str("7/4/2004 9:05:09 AM"), kEnUS},
    {Date(Secs(3909)), 0, VT_BSTR, S_OK, Str("1:05:09"), kEsES},
    {Date(Secs(3909)), 0, VT_BSTR, S_OK, Str("01:05:09"), kNlNL},
    {Str("29.02.2004 13:45:30"), 0, VT_DATE, S_OK, Date(kLeapDay + Secs(49530)), kDeDE},
    {Str("4.7.2004"), 0, VT_DATE, S_OK, Date(38172.0), kDeDE},
    {Str("29.2.04"), 0, VT_DATE, S_OK, Date(kLeapDay), kDeDE},
    {Str("4/7/2004"), 0, VT_DATE, S_OK, Date(38172.0), kDeDE},
    {Str("29.2.2004 1:45 PM"), 0, VT_DATE, S_OK, Date(kLeapDay + Secs(49500)), kDeDE},
    {Str("2004-02-29 13:45:30"), 0, VT_DATE, S_OK, Date(kLeapDay + Secs(49530)), kDeDE},
    {Str("4.7.2004"), 0, VT_DATE, DISP_E_TYPEMISMATCH, None(), kEnUS},
    {Str("4/7/2004"), 0, VT_DATE, S_OK, Date(38084.0), kEnUS},
    {Str("4-7-2004"), 0, VT_DATE, S_OK, Date(38084.0), kEnUS},
    {Str("2004/07/04"), 0, VT_DATE, S_OK, Date(38172.0), kEnUS},
    {Str("4/7/2004"), 0, VT_DATE, S_OK, Date(38172.0), kEnGB},
    {Str("31/12/1999"), 0, VT_DATE, S_OK, Date(36525.0), kEnGB},
    {Str("29/02/2004 13:45:30"), 0, VT_DATE, S_OK, Date(kLeapDay + Secs(49530)), kFrFR},
    {Str("29-02-2004"), 0, VT_DATE, S_OK, Date(kLeapDay), kFrFR},
    {Str("29/2/2004"), 0, VT_DATE, S_OK, Date(kLeapDay), kEsES},
    {Str("29/2/2004"), 0, VT_DATE, S_OK, Date(kLeapDay), kItIT},
    {Str("29-2-2004"), 0, VT_DATE, S_OK, Date(kLeapDay), kNlNL},
    {Str("29.2.2004"), 0, VT_DATE, DISP_E_TYPEMISMATCH, None(), kNlNL},
    {Str("29/02/2004"), 0, VT_DATE, S_OK, Date(kLeapDay), kPtBR},
    {Str("2004/2/29 13:45"), 0, VT_DATE, S_OK, Date(kLeapDay + Secs(49500)), kJaJP},
    {Str("04/7/4"), 0, VT_DATE, S_OK, Date(38172.0), kJaJP},
    {Str("6:00 \xe5\x8d\x88\xe5\xbe\x8c"), 0, VT_DATE, S_OK, Date(0.75), kJaJP},
    {Str("6:00 \xe5\x8d\x88\xe5\x89\x8d"), 0, VT_DATE, S_OK, Date(0.25), kJaJP},
    {Str("6:00 \xe5\x8d\x88\xe5\xbe\x8c"), 0, VT_DATE, DISP_E_TYPEMISMATCH, None(), kEnUS},

    /* the date flags of VarBstrFromDate do not cut VariantChangeType's text */
    {Date(kLeapDay + Secs(49530)), (USHORT)VAR_TIMEVALUEONLY, VT_BSTR, S_OK,
     Str("2/29/2004 1:45:30 PM")},
    {Date(kLeapDay + Secs(49530)), (USHORT)VAR_DATEVALUEONLY, VT_BSTR, S_OK,
     Str("2/29/2004 1:45:30 PM")},
    {Str("2/29/2004 1:45:30 PM"), (USHORT)VAR_DATEVALUEONLY, VT_DATE, S_OK,
     Date(kLeapDay + Secs(49530))},
};

}  // namespace variant_cases

#endif /* QV_PLATFORM_VARIANT_CASES_H */
