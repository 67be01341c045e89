/*
** Helpers shared by the tests that run the coercion table of
** variant_cases.h: on the portable layer and against the system's oleaut32.
*/
#ifndef QV_PLATFORM_VARIANT_CASES_UTIL_H
#define QV_PLATFORM_VARIANT_CASES_UTIL_H

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "platform/ole.h"
#include "platform/variant_cases.h"

namespace variant_cases {

/* A string of UTF-16 code units (OLECHAR is wchar_t on Windows). */
typedef std::basic_string<OLECHAR> OleString;

/* The UTF-16 code units of UTF-8 text (characters of the basic plane). */
inline OleString Utf16(const char* text) {
  OleString out;
  for (const unsigned char* p = (const unsigned char*)text; *p != 0; p++) {
    char32_t c = *p;
    int more = c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    c &= more == 2 ? 0x0F : more == 1 ? 0x1F : 0x7F;
    for (; more > 0 && (p[1] & 0xC0) == 0x80; more--) c = (c << 6) | (*++p & 0x3F);
    out += (OLECHAR)c;
  }
  return out;
}

/* A BSTR of UTF-8 text; null for a null text. */
inline BSTR TextBstr(const char* text) {
  if (text == nullptr) return nullptr;
  OleString units = Utf16(text);
  return SysAllocStringLen(units.data(), (UINT)units.size());
}

/* The code units of a BSTR as a narrow string, non-ASCII ones as "\\u" and four hex digits. */
inline std::string Narrow(BSTR s) {
  std::string out;
  for (UINT i = 0; i < SysStringLen(s); i++) {
    char esc[8];
    snprintf(esc, sizeof esc, "\\u%04x", (unsigned)s[i]);
    out += s[i] < 0x80 ? std::string(1, (char)s[i]) : std::string(esc);
  }
  return out;
}

/* A VARIANT holding the described value (a new BSTR for VT_BSTR). */
inline VARIANT Make(const Value& v) {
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
      out.bstrVal = TextBstr(v.s);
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
inline std::string Describe(const VARIANT& v) {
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

/* A row as text: input, flags, target type and the locale when it is not
   en-US. Rows are named by it. */
inline std::string RowText(const Case& c) {
  VARIANT in = Make(c.in);
  std::string text =
      Describe(in) + " flags " + std::to_string(c.flags) + " -> vt " + std::to_string(c.to);
  if (c.lcid != kEnUS) {
    char lcid[16];
    snprintf(lcid, sizeof lcid, " lcid %04lx", (unsigned long)c.lcid);
    text += lcid;
  }
  VariantClear(&in);
  return text;
}

/* Doubles equal bit for bit in meaning: NaN matches NaN, -0 only -0. */
inline bool SameDouble(double a, double b) {
  return (isnan(a) && isnan(b)) || (a == b && signbit(a) == signbit(b));
}

/* Whether v holds exactly the described value. */
inline bool Holds(const VARIANT& v, const Value& e) {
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
      return v.bstrVal != nullptr &&
             OleString(v.bstrVal, SysStringLen(v.bstrVal)) == Utf16(e.s);
    case VT_DECIMAL:
      return v.decVal.Lo64 == e.u && v.decVal.Hi32 == e.hi && v.decVal.scale == e.scale &&
             v.decVal.sign == (e.neg ? DECIMAL_NEG : 0);
    case VT_DISPATCH:
    case VT_UNKNOWN:
      return v.punkVal == nullptr; /* the table's objects are null ones */
    default:
      return false;
  }
}

}  // namespace variant_cases

#endif /* QV_PLATFORM_VARIANT_CASES_UTIL_H */
