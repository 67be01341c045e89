/*
** Exact 96-bit decimal arithmetic for the VARIANT coercions: DECIMAL and CY
** values, rounding half to even, and exact conversion from number texts.
*/
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/variant_impl.h"

namespace plat {

/* Largest scale a DECIMAL carries. */
static const int kMaxDecScale = 28;

/* m = m * mul + add; false when the result needs more than 96 bits. */
static bool MulAdd(uint32_t m[3], uint32_t mul, uint32_t add) {
  uint64_t carry = add;
  for (int i = 0; i < 3; i++) {
    uint64_t t = (uint64_t)m[i] * mul + carry;
    m[i] = (uint32_t)t;
    carry = t >> 32;
  }
  return carry == 0;
}

/* m = m / div; returns the remainder. */
static uint32_t DivSmall(uint32_t m[3], uint32_t div) {
  uint64_t rem = 0;
  for (int i = 2; i >= 0; i--) {
    uint64_t cur = (rem << 32) | m[i];
    m[i] = (uint32_t)(cur / div);
    rem = cur % div;
  }
  return (uint32_t)rem;
}

bool DecIsZero(const Dec96& d) { return d.m[0] == 0 && d.m[1] == 0 && d.m[2] == 0; }

Dec96 DecFromU64(bool neg, uint64_t magnitude) {
  Dec96 d = {{(uint32_t)magnitude, (uint32_t)(magnitude >> 32), 0}, 0, neg && magnitude != 0};
  return d;
}

void DecRoundToScale(Dec96* d, int scale) {
  if (d->scale <= scale) return;
  uint32_t last = 0;
  bool sticky = false;
  while (d->scale > scale) {
    sticky = sticky || last != 0;
    last = DivSmall(d->m, 10);
    d->scale--;
  }
  bool odd = (d->m[0] & 1) != 0;
  if (last > 5 || (last == 5 && (sticky || odd))) MulAdd(d->m, 1, 1);
  if (DecIsZero(*d)) d->neg = false;
}

bool DecRaiseScale(Dec96* d, int scale) {
  Dec96 t = *d;
  while (t.scale < scale) {
    if (!MulAdd(t.m, 10, 0)) return false;
    t.scale++;
  }
  *d = t;
  return true;
}

bool DecMantissaU64(const Dec96& d, uint64_t* out) {
  if (d.m[2] != 0) return false;
  *out = ((uint64_t)d.m[1] << 32) | d.m[0];
  return true;
}

int DecMantissaDigits(const Dec96& d, char* buf) {
  uint32_t m[3] = {d.m[0], d.m[1], d.m[2]};
  char rev[32];
  int n = 0;
  do {
    rev[n++] = (char)('0' + DivSmall(m, 10));
  } while (m[0] != 0 || m[1] != 0 || m[2] != 0);
  for (int i = 0; i < n; i++) buf[i] = rev[n - 1 - i];
  buf[n] = 0;
  return n;
}

/*
** Builds the mantissa of n * 10^scale, rounded half to even at the last
** kept digit. Returns false when it needs more than 96 bits.
*/
static bool BuildScaled(const NumberText& n, int scale, uint32_t m[3]) {
  m[0] = m[1] = m[2] = 0;
  int shift = n.exp + scale;
  int keep = shift >= 0 ? n.count : n.count + shift;
  for (int i = 0; i < keep; i++) {
    if (!MulAdd(m, 10, (uint32_t)(n.digits[i] - '0'))) return false;
  }
  for (int i = 0; i < shift; i++) {
    if (!MulAdd(m, 10, 0)) return false;
  }
  if (shift >= 0 || keep < 0) return true;
  /* digits[keep] is the first dropped digit; the rest only break ties. */
  int first = n.digits[keep] - '0';
  bool rest = n.sticky;
  for (int i = keep + 1; i < n.count && !rest; i++) rest = n.digits[i] != '0';
  bool odd = (m[0] & 1) != 0;
  if (first > 5 || (first == 5 && (rest || odd))) return MulAdd(m, 1, 1);
  return true;
}

HRESULT DecFromNumberText(const NumberText& n, int maxScale, Dec96* out) {
  Dec96 d = {{0, 0, 0}, 0, false};
  if (n.count == 0) {
    *out = d;
    return S_OK;
  }
  /* 2^96 has 29 digits: a longer integer part cannot fit. */
  if (n.count + n.exp > 29) return DISP_E_OVERFLOW;
  int scale = n.exp < 0 ? -n.exp : 0;
  if (scale > maxScale) scale = maxScale;
  for (; scale >= 0; scale--) {
    if (BuildScaled(n, scale, d.m)) {
      /* A value that rounds away entirely is a plain zero. */
      d.scale = DecIsZero(d) ? 0 : scale;
      d.neg = n.neg && !DecIsZero(d);
      *out = d;
      return S_OK;
    }
  }
  return DISP_E_OVERFLOW;
}

HRESULT DecFromDecimal(const DECIMAL& in, Dec96* out) {
  if (in.scale > kMaxDecScale || (in.sign & ~DECIMAL_NEG) != 0) return E_INVALIDARG;
  Dec96 d = {{in.Lo32, in.Mid32, in.Hi32}, in.scale, in.sign == DECIMAL_NEG};
  if (DecIsZero(d)) d.neg = false;
  *out = d;
  return S_OK;
}

void DecToDecimal(const Dec96& d, DECIMAL* out) {
  out->wReserved = 0;
  out->scale = (BYTE)d.scale;
  out->sign = d.neg ? DECIMAL_NEG : 0;
  out->Hi32 = d.m[2];
  out->Lo32 = d.m[0];
  out->Mid32 = d.m[1];
}

/* "[-]digitsE-scale": a locale-independent text strtod reads exactly. */
static void DecScientific(const Dec96& d, char* buf, size_t size) {
  char digits[32];
  DecMantissaDigits(d, digits);
  snprintf(buf, size, "%s%se-%d", d.neg ? "-" : "", digits, d.scale);
}

double DecToDouble(const Dec96& d) {
  char buf[48];
  DecScientific(d, buf, sizeof buf);
  return strtod(buf, nullptr);
}

float DecToFloat(const Dec96& d) {
  char buf[48];
  DecScientific(d, buf, sizeof buf);
  return strtof(buf, nullptr);
}

void NumberTextFromDouble(double x, int digits, NumberText* out) {
  char buf[64];
  snprintf(buf, sizeof buf, "%.*e", digits - 1, x);
  out->neg = buf[0] == '-';
  out->count = 0;
  out->sticky = false;
  const char* p = buf;
  /* Digits up to the exponent; the radix character is skipped whatever the
     C locale makes it. */
  for (; *p != 0 && *p != 'e'; p++) {
    if (*p < '0' || *p > '9') continue;
    if (out->count == 0 && *p == '0') continue;
    out->digits[out->count++] = *p;
  }
  if (out->count == 0) {
    out->exp = 0;
    return;
  }
  /* %e writes one non-zero digit before the radix: the last of the `digits`
     digits sits at 10^(e - digits + 1). */
  int e = *p == 'e' ? atoi(p + 1) : 0;
  out->exp = e - (digits - 1);
  while (out->count > 0 && out->digits[out->count - 1] == '0') {
    out->count--;
    out->exp++;
  }
}

}  // namespace plat
