/*
** Number and boolean texts of the VARIANT coercions: parsing text the way
** VariantChangeType reads it, and the shortest round-trip text of reals.
*/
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

/*
** Parses digits [, digits...] [. digits] [exponent] at text[i]; the end in
** *end. A ',' (thousands separator) may follow any digit of the integer
** part and is skipped without checking the grouping, as oleaut32 does; it
** may not start the number nor stand in the fraction or the exponent.
*/
static HRESULT ParseDecimal(const OLECHAR* text, UINT len, UINT i, UINT* end, NumberText* out) {
  int seen = 0;
  for (; i < len; i++) {
    if (IsDigit(text[i])) {
      AddDigit(out, (char)text[i], false);
      seen++;
    } else if (text[i] != u',' || seen == 0) {
      break;
    }
  }
  if (i < len && text[i] == u'.') {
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

/* The bit of a symbol in front of a number ('(' opens), or 0. */
static unsigned LeadingSymbol(OLECHAR c) {
  return c == u'+' ? kPlus : c == u'-' ? kMinus : c == u'$' ? kCurrency : c == u'(' ? kParen : 0;
}

/* The bit of a symbol behind a number (')' closes), or 0. */
static unsigned TrailingSymbol(OLECHAR c) {
  return c == u'+' ? kPlus : c == u'-' ? kMinus : c == u'$' ? kCurrency : c == u')' ? kParen : 0;
}

/* Skips blanks and the symbols in front of a number from text[i], each
   symbol once, in any order; their bits into *lead. Returns the index of
   the first other character. */
static UINT SkipLeading(const OLECHAR* text, UINT len, UINT i, unsigned* lead) {
  for (; i < len; i++) {
    if (IsBlank(text[i])) continue;
    unsigned s = LeadingSymbol(text[i]);
    if (s == 0 || (*lead & s) != 0) break;
    *lead |= s;
  }
  return i;
}

/* Skips blanks and the symbols behind a number from text[i], each once: a
   sign only when none was given in front, ')' only after a '('. Their bits
   into *trail; returns the index of the first other character. */
static UINT SkipTrailing(const OLECHAR* text, UINT len, UINT i, unsigned lead, unsigned* trail) {
  for (; i < len; i++) {
    if (IsBlank(text[i])) continue;
    unsigned s = TrailingSymbol(text[i]);
    unsigned taken = *trail | (lead & (kPlus | kMinus));
    if (s == 0 || (taken & s) != 0 || (s == kParen && (lead & kParen) == 0)) break;
    *trail |= s;
  }
  return i;
}

/*
** Reads a number the way oleaut32 does with the standard parse flags for
** US English: blanks and, in any order, at most one each of '+', '-', '$'
** and '(' in front ("- 5", "-$1.50", "$(5)"); the digits with ','
** thousands separators in the integer part ("1,234,567.5", "1,0"), a '.'
** fraction and an "e" exponent; then blanks and at most one each of '+'
** or '-' (when that sign was not given in front), '$' and ')' (only after
** a '(') behind ("5-", "(5)", "5$"). A minus or a pair of parentheses
** makes the number negative; both together still do ("(-5)"). "&H" hex and
** "&O" octal digits take blanks around them only: a sign there would be
** dropped by oleaut32, so it is refused here.
*/
HRESULT ParseNumberText(const OLECHAR* text, UINT len, NumberText* out) {
  out->neg = false;
  out->count = 0;
  out->exp = 0;
  out->sticky = false;
  unsigned lead = 0;
  unsigned trail = 0;
  UINT i = SkipLeading(text, len, 0, &lead);
  UINT end = i;
  HRESULT hr;
  if (lead == 0 && i < len && text[i] == u'&') {
    hr = ParseRadix(text, len, i, &end, out);
    end = SkipBlanks(text, len, end);
  } else {
    hr = ParseDecimal(text, len, i, &end, out);
    end = SkipTrailing(text, len, end, lead, &trail);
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

/* Whether text[from..to) equals the lower-case ASCII word, ignoring case. */
static bool EqualsWord(const OLECHAR* text, UINT from, UINT to, const char* word) {
  UINT n = (UINT)strlen(word);
  if (to - from != n) return false;
  for (UINT k = 0; k < n; k++) {
    if (Lower(text[from + k]) != (OLECHAR)word[k]) return false;
  }
  return true;
}

bool ParseBoolWord(const OLECHAR* text, UINT len, bool* value) {
  /* The words stand alone: oleaut32 compares the whole text, so " True "
     is no boolean word (and no number either). */
  if (EqualsWord(text, 0, len, "true")) {
    *value = true;
    return true;
  }
  if (EqualsWord(text, 0, len, "false")) {
    *value = false;
    return true;
  }
  return false;
}

/* Whether the digits of n read back as x (as a float when isFloat). */
static bool ReadsBack(const NumberText& n, double x, bool isFloat) {
  if (isFloat) return NumberTextToFloat(n) == (float)x;
  return NumberTextToDouble(n) == x;
}

/* Writes n's digits in fixed notation; lead is the power of ten of the
   first digit. */
static char* WriteFixed(const NumberText& n, int lead, char* p) {
  if (lead < 0) {
    *p++ = '0';
    *p++ = '.';
    for (int k = -1; k > lead; k--) *p++ = '0';
    memcpy(p, n.digits, (size_t)n.count);
    return p + n.count;
  }
  for (int k = 0; k <= lead; k++) *p++ = k < n.count ? n.digits[k] : '0';
  if (n.count > lead + 1) {
    *p++ = '.';
    memcpy(p, n.digits + lead + 1, (size_t)(n.count - lead - 1));
    p += n.count - lead - 1;
  }
  return p;
}

/* Writes n's digits as d.dddE+xx (at least two exponent digits). */
static char* WriteScientific(const NumberText& n, int lead, char* p) {
  *p++ = n.digits[0];
  if (n.count > 1) {
    *p++ = '.';
    memcpy(p, n.digits + 1, (size_t)(n.count - 1));
    p += n.count - 1;
  }
  p += sprintf(p, "E%c%02d", lead < 0 ? '-' : '+', lead < 0 ? -lead : lead);
  return p;
}

/*
** Formats x with the fewest significant digits, from 15 (R8) or 7 (R4) up
** to 17 or 9, that read back exactly; fixed notation for powers of ten from
** -5 (exclusive) up to the base digit count, else "1.5E+21" style.
*/
void FormatReal(double x, bool isFloat, char* buf) {
  if (x != x) {
    strcpy(buf, "1.#QNAN");
    return;
  }
  if (x == 0) {
    strcpy(buf, "0");
    return;
  }
  if (x - x != 0) {
    strcpy(buf, x < 0 ? "-1.#INF" : "1.#INF");
    return;
  }
  int base = isFloat ? 7 : 15;
  NumberText n;
  for (int digits = base; digits <= base + 2; digits++) {
    NumberTextFromDouble(x, digits, &n);
    if (ReadsBack(n, x, isFloat)) break;
  }
  int lead = n.exp + n.count - 1;
  char* p = buf;
  if (n.neg) *p++ = '-';
  p = lead > -5 && lead < base ? WriteFixed(n, lead, p) : WriteScientific(n, lead, p);
  *p = 0;
}

void FormatDec(const Dec96& d, char* buf) {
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
    *p++ = '.';
    strcpy(p, digits + count - scale);
    return;
  }
  *p++ = '0';
  *p++ = '.';
  for (int k = count; k < scale; k++) *p++ = '0';
  strcpy(p, digits);
}

}  // namespace plat
