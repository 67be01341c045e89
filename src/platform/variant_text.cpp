/*
** Number and boolean texts of the VARIANT coercions: parsing text the way
** VariantChangeType reads it in a locale, and the texts of reals and
** decimals as oleaut32 writes them.
*/
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/variant_impl.h"

namespace plat {

/* Exponents beyond this are clamped; they over- or underflow every type. */
static const int kExponentClamp = 1000000;

/* The blanks allowed around a number or a date. */
static bool IsBlank(OLECHAR c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

static bool IsDigit(OLECHAR c) { return c >= u'0' && c <= u'9'; }

/* Value of c as a digit of base 8 or 16, or -1. */
static int DigitValue(OLECHAR c, int base) {
  int v = -1;
  if (c >= u'0' && c <= u'9') v = c - u'0';
  if (c >= u'a' && c <= u'f') v = c - u'a' + 10;
  if (c >= u'A' && c <= u'F') v = c - u'A' + 10;
  return v < base ? v : -1;
}

/* ASCII lower case of c. */
static OLECHAR Lower(OLECHAR c) { return c >= u'A' && c <= u'Z' ? (OLECHAR)(c + 32) : c; }

/* Index of the first non-blank at or after i. */
static UINT SkipBlanks(const OLECHAR* text, UINT len, UINT i) {
  while (i < len && IsBlank(text[i])) i++;
  return i;
}

/* Records one decimal digit of the integer part (fraction = false) or the
   fraction. Leading zeros are not kept; digits past the cap set sticky. */
static void AddDigit(NumberText* n, char d, bool fraction) {
  if (n->count == 0 && d == '0') {
    if (fraction) n->exp--;
    return;
  }
  if (n->count < kMaxNumberDigits) {
    n->digits[n->count++] = d;
    if (fraction) n->exp--;
    return;
  }
  if (!fraction) n->exp++;
  if (d != '0') n->sticky = true;
}

/* Removes trailing zeros of the kept digits into the exponent (only when no
   dropped digit follows them). */
static void TrimTrailingZeros(NumberText* n) {
  if (n->sticky) return;
  while (n->count > 0 && n->digits[n->count - 1] == '0') {
    n->count--;
    n->exp++;
  }
  if (n->count == 0) n->exp = 0;
}

/*
** Parses "&H" / "&O" digits at text[i] (i at the '&'). Returns the index
** after the digits in *end, DISP_E_TYPEMISMATCH for a malformed form and
** DISP_E_OVERFLOW above 64 bits.
*/
static HRESULT ParseRadix(const OLECHAR* text, UINT len, UINT i, UINT* end, NumberText* out) {
  if (i + 1 >= len) return DISP_E_TYPEMISMATCH;
  OLECHAR tag = Lower(text[i + 1]);
  int base = tag == u'h' ? 16 : tag == u'o' ? 8 : 0;
  if (base == 0) return DISP_E_TYPEMISMATCH;
  uint64_t value = 0;
  bool overflow = false;
  UINT j = i + 2;
  for (; j < len && DigitValue(text[j], base) >= 0; j++) {
    uint64_t d = (uint64_t)DigitValue(text[j], base);
    if (value > (UINT64_MAX - d) / (uint64_t)base) overflow = true;
    value = value * (uint64_t)base + d;
  }
  if (j == i + 2) return DISP_E_TYPEMISMATCH;
  *end = j;
  if (overflow) return DISP_E_OVERFLOW;
  char buf[24];
  snprintf(buf, sizeof buf, "%llu", (unsigned long long)value);
  for (const char* p = buf; *p != 0; p++) AddDigit(out, *p, false);
  return S_OK;
}

/* Parses an optional exponent at text[*i]; false when 'e' has no digits. */
static bool ParseExponent(const OLECHAR* text, UINT len, UINT* i, NumberText* out) {
  UINT j = *i;
  if (j >= len || Lower(text[j]) != u'e') return true;
  j++;
  bool neg = false;
  if (j < len && (text[j] == u'+' || text[j] == u'-')) neg = text[j++] == u'-';
  if (j >= len || !IsDigit(text[j])) return false;
  int e = 0;
  for (; j < len && IsDigit(text[j]); j++) {
    if (e < kExponentClamp) e = e * 10 + (text[j] - u'0');
  }
  out->exp += neg ? -e : e;
  *i = j;
  return true;
}

/* Whether c separates thousands in the locale's number texts. */
static bool IsThousands(OLECHAR c, const Locale& loc) {
  return c == loc.thousands || (loc.thousandsAlt != 0 && c == loc.thousandsAlt);
}

/*
** Parses digits [sep digits...] [dec digits] [exponent] at text[i]; the
** end in *end. A thousands separator may follow any digit of the integer
** part and is skipped without checking the grouping, as oleaut32 does; it
** may not start the number nor stand in the fraction or the exponent.
*/
static HRESULT ParseDecimal(const OLECHAR* text, UINT len, UINT i, const Locale& loc, UINT* end,
                            NumberText* out) {
  int seen = 0;
  for (; i < len; i++) {
    if (IsDigit(text[i])) {
      AddDigit(out, (char)text[i], false);
      seen++;
    } else if (!IsThousands(text[i], loc) || seen == 0) {
      break;
    }
  }
  if (i < len && text[i] == loc.decimal) {
    for (i++; i < len && IsDigit(text[i]); i++, seen++) AddDigit(out, (char)text[i], true);
  }
  if (seen == 0) return DISP_E_TYPEMISMATCH;
  if (!ParseExponent(text, len, &i, out)) return DISP_E_TYPEMISMATCH;
  *end = i;
  return S_OK;
}

/* The symbols around a number, as bits: each may be given once in front
   and once behind. */
static const unsigned kPlus = 1;
static const unsigned kMinus = 2;
static const unsigned kCurrency = 4;
static const unsigned kParen = 8;

/*
** The bit of the symbol at text[i] ('(' opens in front, ')' closes
** behind), or 0; its length in code units into *width (the currency
** symbol may be longer than one).
*/
static unsigned SymbolAt(const OLECHAR* text, UINT len, UINT i, bool behind, const Locale& loc,
                         UINT* width) {
  *width = 1;
  OLECHAR c = text[i];
  if (c == u'+') return kPlus;
  if (c == u'-') return kMinus;
  if (c == (behind ? u')' : u'(')) return kParen;
  UINT n = 0;
  while (loc.currency[n] != 0 && i + n < len && text[i + n] == loc.currency[n]) n++;
  if (n == 0 || loc.currency[n] != 0) return 0;
  *width = n;
  return kCurrency;
}

/* Skips blanks and the symbols in front of a number from text[i], each
   symbol once, in any order; their bits into *lead. Returns the index of
   the first other character. */
static UINT SkipLeading(const OLECHAR* text, UINT len, UINT i, const Locale& loc, unsigned* lead) {
  while (i < len) {
    UINT width = 1;
    if (!IsBlank(text[i])) {
      unsigned s = SymbolAt(text, len, i, false, loc, &width);
      if (s == 0 || (*lead & s) != 0) break;
      *lead |= s;
    }
    i += width;
  }
  return i;
}

/* Skips blanks and the symbols behind a number from text[i], each once: a
   sign only when none was given in front, ')' only after a '('. Their bits
   into *trail; returns the index of the first other character. */
static UINT SkipTrailing(const OLECHAR* text, UINT len, UINT i, const Locale& loc, unsigned lead,
                         unsigned* trail) {
  while (i < len) {
    UINT width = 1;
    if (!IsBlank(text[i])) {
      unsigned s = SymbolAt(text, len, i, true, loc, &width);
      unsigned taken = *trail | (lead & (kPlus | kMinus));
      if (s == 0 || (taken & s) != 0 || (s == kParen && (lead & kParen) == 0)) break;
      *trail |= s;
    }
    i += width;
  }
  return i;
}

/*
** Reads a number the way oleaut32 does with the standard parse flags, in
** the locale's separators and currency symbol (US English below): blanks
** and, in any order, at most one each of '+', '-', the currency symbol and
** '(' in front ("- 5", "-$1.50", "$(5)"); the digits with thousands
** separators in the integer part ("1,234,567.5", "1,0"), a fraction after
** the decimal separator and an "e" exponent; then blanks and at most one
** each of '+' or '-' (when that sign was not given in front), the currency
** symbol and ')' (only after a '(') behind ("5-", "(5)", "5$"). A minus or
** a pair of parentheses makes the number negative; both together still do
** ("(-5)"). "&H" hex and "&O" octal digits take blanks around them only: a
** sign there would be dropped by oleaut32, so it is refused here.
*/
HRESULT ParseNumberText(const OLECHAR* text, UINT len, const Locale& loc, NumberText* out) {
  out->neg = false;
  out->count = 0;
  out->exp = 0;
  out->sticky = false;
  unsigned lead = 0;
  unsigned trail = 0;
  UINT i = SkipLeading(text, len, 0, loc, &lead);
  UINT end = i;
  HRESULT hr;
  if (lead == 0 && i < len && text[i] == u'&') {
    hr = ParseRadix(text, len, i, &end, out);
    end = SkipBlanks(text, len, end);
  } else {
    hr = ParseDecimal(text, len, i, loc, &end, out);
    end = SkipTrailing(text, len, end, loc, lead, &trail);
  }
  if (hr == DISP_E_TYPEMISMATCH) return hr;
  /* Trailing text decides first: "&HFFFFFFFFFFFFFFFFF x" is no number at all. */
  if (end != len || (lead & kParen) != (trail & kParen)) return DISP_E_TYPEMISMATCH;
  if (FAILED(hr)) return hr;
  out->neg = ((lead | trail) & (kMinus | kParen)) != 0;
  TrimTrailingZeros(out);
  return S_OK;
}

/* "[-]digits[1]e<exp>" for strtod/strtof; no radix character, so the C
   locale cannot change its meaning. The extra '1' stands for dropped digits. */
static void ScientificText(const NumberText& n, char* buf, size_t size) {
  size_t k = 0;
  if (n.neg) buf[k++] = '-';
  if (n.count == 0) buf[k++] = '0';
  memcpy(buf + k, n.digits, (size_t)n.count);
  k += (size_t)n.count;
  int exp = n.exp;
  if (n.sticky) {
    buf[k++] = '1';
    exp--;
  }
  snprintf(buf + k, size - k, "e%d", exp);
}

double NumberTextToDouble(const NumberText& n) {
  char buf[kMaxNumberDigits + 32];
  ScientificText(n, buf, sizeof buf);
  return strtod(buf, nullptr);
}

float NumberTextToFloat(const NumberText& n) {
  char buf[kMaxNumberDigits + 32];
  ScientificText(n, buf, sizeof buf);
  return strtof(buf, nullptr);
}

/* Whether the whole text is the ASCII word, in any case when folded. */
static bool EqualsWord(const OLECHAR* text, UINT len, const char* word, bool folded) {
  UINT n = (UINT)strlen(word);
  if (len != n) return false;
  for (UINT k = 0; k < n; k++) {
    OLECHAR a = folded ? Lower(text[k]) : text[k];
    OLECHAR b = folded ? Lower((OLECHAR)word[k]) : (OLECHAR)word[k];
    if (a != b) return false;
  }
  return true;
}

bool ParseBoolWord(const OLECHAR* text, UINT len, const Locale& loc, bool local, bool* value) {
  /* The words stand alone: oleaut32 compares the whole text, so " True "
     is no boolean word (and no number either). */
  struct Word {
    const char* text;
    bool folded;
    bool value;
  } words[] = {
      {"#TRUE#", false, true},
      {"#FALSE#", false, false},
      {"True", true, true},
      {"False", true, false},
      {local ? loc.trueWord : "True", true, true},
      {local ? loc.falseWord : "False", true, false},
  };
  for (const Word& w : words) {
    if (EqualsWord(text, len, w.text, w.folded)) {
      *value = w.value;
      return true;
    }
  }
  return false;
}

/*
** Formats x as oleaut32 does: rounded to 15 (R8) or 7 (R4) significant
** digits, fixed notation while the rounded power of ten is from -5
** (exclusive) to the digit count (exclusive), else "1.5E+21" style with at
** least two exponent digits; no trailing zeros, the locale's decimal
** separator, "0" for both zeros. NaN is "NAN" ("-NAN(IND)" with the sign
** bit, the indefinite NaN of x86 arithmetic), infinities "INF" and "-INF".
*/
void FormatReal(double x, bool isFloat, const Locale& loc, char* buf) {
  if (x != x) {
    strcpy(buf, signbit(x) ? "-NAN(IND)" : "NAN");
    return;
  }
  if (x - x != 0) {
    strcpy(buf, x < 0 ? "-INF" : "INF");
    return;
  }
  if (x == 0) {
    strcpy(buf, "0");
    return;
  }
  /* %G is that rule exactly; only the radix character is the locale's. */
  snprintf(buf, 40, "%.*G", isFloat ? 7 : 15, x);
  char* point = strpbrk(buf, ".,");
  if (point != nullptr) *point = (char)loc.decimal;
}

void FormatDec(const Dec96& d, const Locale& loc, char* buf) {
  char digits[32];
  int count = DecMantissaDigits(d, digits);
  int scale = d.scale;
  while (scale > 0 && count > 1 && digits[count - 1] == '0') {
    digits[--count] = 0;
    scale--;
  }
  if (count == 1 && digits[0] == '0') scale = 0;
  char* p = buf;
  if (d.neg && !DecIsZero(d)) *p++ = '-';
  if (scale == 0) {
    strcpy(p, digits);
    return;
  }
  if (count > scale) {
    memcpy(p, digits, (size_t)(count - scale));
    p += count - scale;
    *p++ = (char)loc.decimal;
    strcpy(p, digits + count - scale);
    return;
  }
  *p++ = '0';
  *p++ = (char)loc.decimal;
  for (int k = count; k < scale; k++) *p++ = '0';
  strcpy(p, digits);
}

}  // namespace plat
