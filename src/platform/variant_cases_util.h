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

/* A BSTR of ASCII text; null for a null text. */
inline BSTR AsciiBstr(const char* text) {
  if (text == nullptr) return nullptr;
  size_t n = strlen(text);
  BSTR s = SysAllocStringLen(nullptr, (UINT)n);
  for (size_t i = 0; i < n; i++) s[i] = (OLECHAR)(unsigned char)text[i];
  return s;
}

/* The code units of a BSTR as a narrow string (non-ASCII as '?'). */
inline std::string Narrow(BSTR s) {
  std::string out;
  for (UINT i = 0; i < SysStringLen(s); i++) out += s[i] < 0x80 ? (char)s[i] : '?';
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
      return v.bstrVal != nullptr && Narrow(v.bstrVal) == e.s &&
             SysStringLen(v.bstrVal) == strlen(e.s);
    case VT_DECIMAL:
      return v.decVal.Lo64 == e.u && v.decVal.Hi32 == e.hi && v.decVal.scale == e.scale &&
             v.decVal.sign == (e.neg ? DECIMAL_NEG : 0);
    default:
      return false;
  }
}

}  // namespace variant_cases

#endif /* QV_PLATFORM_VARIANT_CASES_UTIL_H */
