/*
** VARIANT makers for tests of the layer and of everything written on it.
** Each returns a VARIANT that owns what it holds: VariantClear frees it.
*/
#ifndef QV_PLATFORM_TESTING_VARIANTS_H
#define QV_PLATFORM_TESTING_VARIANTS_H

#include <string.h>

#include <string>

#include "platform/ole.h"

namespace vtest {

/* A VARIANT of type vt whose value bytes are all zero. */
inline VARIANT OfType(VARTYPE vt) {
  VARIANT v;
  memset(&v, 0, sizeof v);
  v.vt = vt;
  return v;
}

inline VARIANT I2(SHORT n) {
  VARIANT v = OfType(VT_I2);
  v.iVal = n;
  return v;
}

inline VARIANT I4(LONG n) {
  VARIANT v = OfType(VT_I4);
  v.lVal = n;
  return v;
}

/* A double of type vt: VT_R8 (the default) or VT_DATE. */
inline VARIANT R8(double d, VARTYPE vt = VT_R8) {
  VARIANT v = OfType(vt);
  v.dblVal = d;
  return v;
}

inline VARIANT Bool(bool b) {
  VARIANT v = OfType(VT_BOOL);
  v.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}

/* A VT_BSTR copy of text; a null text gives a null BSTR. */
inline VARIANT Bstr(const OLECHAR* text) {
  VARIANT v = OfType(VT_BSTR);
  v.bstrVal = text ? SysAllocString(text) : nullptr;
  return v;
}

/* UTF-8 text as UTF-16 (the layer's and Windows' conversion). */
inline std::u16string Widen(const std::string& text) {
  std::u16string out;
  if (text.empty()) return out;
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  out.resize(size_t(n > 0 ? n : 0));
  if (n > 0)
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()),
                        reinterpret_cast<LPWSTR>(out.data()), n);
  return out;
}

/* A VT_BSTR of UTF-8 text. */
inline VARIANT Bstr(const std::string& utf8) {
  std::u16string wide = Widen(utf8);
  VARIANT v = OfType(VT_BSTR);
  v.bstrVal = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(wide.data()), UINT(wide.size()));
  return v;
}

/* VT_DISPATCH with a reference of its own: the caller keeps its own. */
inline VARIANT Object(IDispatch* object) {
  VARIANT v = OfType(VT_DISPATCH);
  v.pdispVal = object;
  if (object) object->AddRef();
  return v;
}

/* VT_DISPATCH that takes over the caller's reference. */
inline VARIANT ObjectTaken(IDispatch* object) {
  VARIANT v = OfType(VT_DISPATCH);
  v.pdispVal = object;
  return v;
}

/* An optional argument left out: VT_ERROR with DISP_E_PARAMNOTFOUND. */
inline VARIANT Missing() {
  VARIANT v = OfType(VT_ERROR);
  v.scode = DISP_E_PARAMNOTFOUND;
  return v;
}

inline VARIANT Null() { return OfType(VT_NULL); }

}  // namespace vtest

#endif /* QV_PLATFORM_TESTING_VARIANTS_H */
