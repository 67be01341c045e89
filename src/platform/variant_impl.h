/*
** Private pieces shared by the VARIANT coercion files: exact 96-bit decimal
** values, parsed number texts, and the text forms of numbers and dates.
*/
#ifndef QV_PLATFORM_VARIANT_IMPL_H
#define QV_PLATFORM_VARIANT_IMPL_H

#include "platform/ole.h"

namespace plat {

/* An exact value (-1)^neg * mantissa / 10^scale, mantissa 96 bits wide
   (m[0] lowest), scale 0..28: the value range of DECIMAL. */
struct Dec96 {
  uint32_t m[3];
  int scale;
  bool neg;
};

/* Significant digits a parsed number keeps; later digits only count as
   "something non-zero follows" (enough for correct rounding of any target). */
constexpr int kMaxNumberDigits = 800;

/* A number text reduced to value = (-1)^neg * digits * 10^exp, where digits
   are ASCII '0'..'9' without leading zeros (count 0 means zero) and sticky
   says that non-zero digits were dropped after the last kept one. */
struct NumberText {
  bool neg;
  int count;
  int exp;
  bool sticky;
  char digits[kMaxNumberDigits];
};

/* ---- 96-bit decimal arithmetic (variant_dec.cpp) -------------------- */
bool DecIsZero(const Dec96& d);
/* The integer (-1)^neg * magnitude, scale 0. */
Dec96 DecFromU64(bool neg, uint64_t magnitude);
/* Rounds d half to even to at most `scale` decimals (no change when d has
   fewer). */
void DecRoundToScale(Dec96* d, int scale);
/* Multiplies d by 10 until it has `scale` decimals; false on overflow. */
bool DecRaiseScale(Dec96* d, int scale);
/* The mantissa as a uint64; false when it needs more than 64 bits. */
bool DecMantissaU64(const Dec96& d, uint64_t* out);
/* Decimal digits of the mantissa into buf (at least 30 bytes), NUL-ended;
   returns their count ("0" for zero). */
int DecMantissaDigits(const Dec96& d, char* buf);
/*
** Converts a parsed number to a Dec96 rounded half to even to at most
** maxScale decimals, dropping further decimals when the mantissa would not
** fit 96 bits. Returns DISP_E_OVERFLOW when the integer part does not fit.
*/
HRESULT DecFromNumberText(const NumberText& n, int maxScale, Dec96* out);
/* DECIMAL <-> Dec96; E_INVALIDARG for a scale above 28 or a bad sign byte. */
HRESULT DecFromDecimal(const DECIMAL& in, Dec96* out);
void DecToDecimal(const Dec96& d, DECIMAL* out);
/* The value as the nearest double / float. */
double DecToDouble(const Dec96& d);
float DecToFloat(const Dec96& d);
/* The digits of x in scientific form with `digits` significant digits, as a
   NumberText (x finite). */
void NumberTextFromDouble(double x, int digits, NumberText* out);

/* ---- locales (variant_locale.cpp) ----------------------------------- */
/* The order of day, month and year in a date text of three numbers whose
   first is not a four-digit year. */
enum DateOrder { kMonthDayYear, kDayMonthYear, kYearMonthDay };

/* What the number, date and boolean texts of one locale need. The texts
   the coercions write (patterns, words) are ASCII. */
struct Locale {
  LCID lcid;               /* the locale's own LCID, such as 0x0407 */
  const char* tag;         /* "de-DE"; empty for the invariant locale */
  OLECHAR decimal;         /* decimal separator */
  OLECHAR thousands;       /* thousands separator */
  OLECHAR thousandsAlt;    /* another one read in number texts, or 0 */
  const OLECHAR* currency; /* currency symbol read in number texts */
  DateOrder order;
  const char* datePattern; /* d, dd, M, MM, yyyy and literal separators */
  const char* timePattern; /* h, hh, H, HH, mm, ss, tt (AM/PM) and literals */
  const OLECHAR* am;       /* designators read after a time besides AM/PM, */
  const OLECHAR* pm;       /* or null */
  const char* trueWord;    /* the VARIANT_LOCALBOOL words */
  const char* falseWord;
};

/*
** The locale an LCID names: the sort id is ignored, LOCALE_USER_DEFAULT,
** LOCALE_SYSTEM_DEFAULT and LOCALE_NEUTRAL are the environment's locale, a
** language without a sublanguage its first locale. Null for a locale this
** layer does not know.
*/
const Locale* FindLocale(LCID lcid);

/* ---- number texts (variant_text.cpp) -------------------------------- */
/*
** Parses a number the way VariantChangeType reads text in the locale:
** blanks, signs, the currency symbol and parentheses around digits with
** thousands separators, an optional fraction after the decimal separator
** and an optional exponent; or "&H" hex / "&O" octal digits between blanks
** (the full rules are at the definition). Returns DISP_E_TYPEMISMATCH when
** the text is no number, DISP_E_OVERFLOW when a hex or octal number
** exceeds 64 bits.
*/
HRESULT ParseNumberText(const OLECHAR* text, UINT len, const Locale& loc, NumberText* out);
/* The nearest double / float of a parsed number (may be infinite). */
double NumberTextToDouble(const NumberText& n);
float NumberTextToFloat(const NumberText& n);
/* Whether the whole text is a boolean word; sets *value. The words are
   "#TRUE#" and "#FALSE#" (exact case), "True" and "False" in any case and,
   when local, the locale's own words in any case. */
bool ParseBoolWord(const OLECHAR* text, UINT len, const Locale& loc, bool local, bool* value);
/* Text of x with 15 (R8) or 7 (R4, isFloat) significant digits, as
   oleaut32 writes it, into buf (at least 40 bytes). */
void FormatReal(double x, bool isFloat, const Locale& loc, char* buf);
/* Text of a Dec96 without trailing zeros, into buf (at least 40 bytes). */
void FormatDec(const Dec96& d, const Locale& loc, char* buf);

/* ---- dates (variant_date.cpp) --------------------------------------- */
/* Parses a date and/or time text of the locale; DISP_E_TYPEMISMATCH when
   it is none. */
HRESULT ParseDateText(const OLECHAR* text, UINT len, const Locale& loc, DATE* out);
/* Text of a date in the locale's short date and long time patterns
   ("2/29/2004 1:45:30 PM") into buf (at least 40 bytes); E_INVALIDARG when
   the DATE is outside 100-01-01..9999-12-31. */
HRESULT FormatDate(DATE date, const Locale& loc, char* buf);
/* Whether a DATE lies in the range VariantChangeType accepts. */
bool DateInRange(double date);

}  // namespace plat

#endif /* QV_PLATFORM_VARIANT_IMPL_H */
