/*
** VARIANTs of the portable layer: VariantInit, VariantClear, VariantCopy and
** the coercions of VariantChangeType(Ex) between the automation scalar types.
*/
#include <math.h>
#include <string.h>

#include "platform/ole.h"
#include "platform/variant_impl.h"

using plat::Dec96;

/* How many objects deep a coercion follows DISPID_VALUE members (an object
   whose value is an object, ...) before giving up. */
static const int kMaxValueDepth = 8;

/* The types a VARIANT may hold by value in this layer (no arrays, records). */
static const VARTYPE kValueTypes[] = {
    VT_EMPTY, VT_NULL, VT_I1,    VT_I2,       VT_I4,      VT_I8,      VT_UI1, VT_UI2,
    VT_UI4,   VT_UI8,  VT_INT,   VT_UINT,     VT_R4,      VT_R8,      VT_CY,  VT_DATE,
    VT_BSTR,  VT_BOOL, VT_ERROR, VT_DISPATCH, VT_UNKNOWN, VT_DECIMAL,
};

static bool IsValueType(VARTYPE vt) {
  for (VARTYPE t : kValueTypes) {
    if (t == vt) return true;
  }
  return false;
}

/* Whether vt is a VARTYPE a VARIANT may carry: a value type, or VT_BYREF
   with a value type other than VT_EMPTY/VT_NULL, or VT_BYREF|VT_VARIANT. */
static bool IsVariantType(VARTYPE vt) {
  if ((vt & VT_BYREF) == 0) return IsValueType(vt);
  VARTYPE base = vt & (VARTYPE)~VT_BYREF;
  if (base == VT_VARIANT) return true;
  return base != VT_EMPTY && base != VT_NULL && IsValueType(base);
}

static bool IsObjectType(VARTYPE vt) { return vt == VT_DISPATCH || vt == VT_UNKNOWN; }

/* Whether vt is a type oleaut32 knows but this layer does not coerce to:
   VT_VARIANT, VT_RECORD, and a reference to or an array of a value type
   or VT_VARIANT. A coercion to one is DISP_E_TYPEMISMATCH, as there. */
static bool IsOtherKnownType(VARTYPE vt) {
  if (vt == VT_VARIANT || vt == VT_RECORD) return true;
  VARTYPE base = vt & (VARTYPE) ~(VT_BYREF | VT_ARRAY);
  bool one = ((vt & VT_BYREF) != 0) != ((vt & VT_ARRAY) != 0);
  return one && (vt & (VARTYPE) ~(VT_BYREF | VT_ARRAY | VT_TYPEMASK)) == 0 &&
         (base == VT_VARIANT || (base != VT_EMPTY && base != VT_NULL && IsValueType(base)));
}

/* Bytes of the value a VT_BYREF pointer of base type `base` points to. */
static size_t ValueSize(VARTYPE base) {
  switch (base) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
      return 4;
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_UNKNOWN:
      return sizeof(void*);
    default:
      return 8;
  }
}

/*
** Fills view with a by-value shallow image of src, following VT_BYREF (and
** one VT_BYREF|VT_VARIANT level). E_INVALIDARG for a null reference,
** DISP_E_BADVARTYPE for a VARIANT reference to another VARIANT reference.
*/
static HRESULT Deref(const VARIANT* src, VARIANT* view, bool inner) {
  if ((src->vt & VT_BYREF) == 0) {
    *view = *src;
    return S_OK;
  }
  VARTYPE base = src->vt & (VARTYPE)~VT_BYREF;
  if (src->byref == nullptr) return E_INVALIDARG;
  if (base == VT_VARIANT) {
    const VARIANT* target = src->pvarVal;
    if (inner || !IsVariantType(target->vt) || target->vt == (VT_BYREF | VT_VARIANT)) {
      return DISP_E_BADVARTYPE;
    }
    return Deref(target, view, true);
  }
  VariantInit(view);
  if (base == VT_DECIMAL) {
    memcpy(&view->decVal, src->pdecVal, sizeof(DECIMAL));
  } else {
    memcpy(&view->llVal, src->byref, ValueSize(base));
  }
  view->vt = base;
  return S_OK;
}

/*
** Copies the value of a by-value VARIANT into dest (not cleared first): a
** new BSTR with the same bytes, an AddRef'ed interface. E_OUTOFMEMORY,
** dest left VT_EMPTY, when the string cannot be copied.
*/
static HRESULT CopyValue(VARIANT* dest, const VARIANT* src) {
  *dest = *src;
  if ((src->vt & VT_BYREF) != 0) return S_OK;
  if (src->vt == VT_BSTR && src->bstrVal != nullptr) {
    dest->bstrVal = SysAllocStringByteLen((LPCSTR)src->bstrVal, SysStringByteLen(src->bstrVal));
    if (dest->bstrVal == nullptr) {
      dest->vt = VT_EMPTY;
      return E_OUTOFMEMORY;
    }
  }
  if (IsObjectType(src->vt) && src->punkVal != nullptr) src->punkVal->AddRef();
  return S_OK;
}

/* ---- numbers -------------------------------------------------------- */

/* A numeric value on its way between types: a double (with the significant
   digits its type carries) or an exact decimal. */
struct Number {
  bool isReal;
  double real;
  int realDigits;
  Dec96 dec;
};

static Number ExactNumber(bool neg, uint64_t magnitude) {
  Number n = {false, 0, 0, plat::DecFromU64(neg, magnitude)};
  return n;
}

static Number SignedNumber(int64_t v) {
  return ExactNumber(v < 0, v < 0 ? 0 - (uint64_t)v : (uint64_t)v);
}

static Number RealNumber(double x, int digits) {
  Number n = {true, x, digits, {{0, 0, 0}, 0, false}};
  return n;
}

/* The numeric value of a by-value VARIANT of a numeric type (or VT_EMPTY,
   zero). E_INVALIDARG for a malformed DECIMAL. */
static HRESULT NumberOf(const VARIANT& v, Number* out) {
  switch (v.vt) {
    case VT_EMPTY:
      *out = ExactNumber(false, 0);
      return S_OK;
    case VT_I1:
      *out = SignedNumber((signed char)v.cVal);
      return S_OK;
    case VT_I2:
      *out = SignedNumber(v.iVal);
      return S_OK;
    case VT_BOOL:
      *out = SignedNumber(v.boolVal);
      return S_OK;
    case VT_I4:
      *out = SignedNumber(v.lVal);
      return S_OK;
    case VT_INT:
      *out = SignedNumber(v.intVal);
      return S_OK;
    case VT_I8:
      *out = SignedNumber(v.llVal);
      return S_OK;
    case VT_UI1:
      *out = ExactNumber(false, v.bVal);
      return S_OK;
    case VT_UI2:
      *out = ExactNumber(false, v.uiVal);
      return S_OK;
    case VT_UI4:
      *out = ExactNumber(false, v.ulVal);
      return S_OK;
    case VT_UINT:
      *out = ExactNumber(false, v.uintVal);
      return S_OK;
    case VT_UI8:
      *out = ExactNumber(false, v.ullVal);
      return S_OK;
    case VT_R4:
      *out = RealNumber(v.fltVal, 7);
      return S_OK;
    case VT_R8:
      *out = RealNumber(v.dblVal, 15);
      return S_OK;
    case VT_DATE:
      *out = RealNumber(v.date, 15);
      return S_OK;
    case VT_CY:
      *out = SignedNumber(v.cyVal.int64);
      out->dec.scale = 4;
      return S_OK;
    case VT_DECIMAL:
      *out = ExactNumber(false, 0);
      return plat::DecFromDecimal(v.decVal, &out->dec);
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

/* Range of an integer target type. */
struct IntRange {
  VARTYPE vt;
  bool isSigned;
  int64_t min;
  uint64_t max;
};

static const IntRange kIntRanges[] = {
    {VT_I1, true, INT8_MIN, INT8_MAX},   {VT_I2, true, INT16_MIN, INT16_MAX},
    {VT_I4, true, INT32_MIN, INT32_MAX}, {VT_INT, true, INT32_MIN, INT32_MAX},
    {VT_I8, true, INT64_MIN, INT64_MAX}, {VT_UI1, false, 0, UINT8_MAX},
    {VT_UI2, false, 0, UINT16_MAX},      {VT_UI4, false, 0, UINT32_MAX},
    {VT_UINT, false, 0, UINT32_MAX},     {VT_UI8, false, 0, UINT64_MAX},
};

static const IntRange* IntRangeOf(VARTYPE vt) {
  for (const IntRange& r : kIntRanges) {
    if (r.vt == vt) return &r;
  }
  return nullptr;
}

/* Writes the integer bits (two's complement) into the field of type vt. */
static void StoreInteger(VARIANT* out, VARTYPE vt, uint64_t bits) {
  switch (vt) {
    case VT_I1:
      out->cVal = (CHAR)(int8_t)bits;
      break;
    case VT_UI1:
      out->bVal = (BYTE)bits;
      break;
    case VT_I2:
      out->iVal = (SHORT)bits;
      break;
    case VT_UI2:
      out->uiVal = (USHORT)bits;
      break;
    case VT_I4:
      out->lVal = (LONG)bits;
      break;
    case VT_INT:
      out->intVal = (INT)bits;
      break;
    case VT_UI4:
      out->ulVal = (ULONG)bits;
      break;
    case VT_UINT:
      out->uintVal = (UINT)bits;
      break;
    default:
      out->ullVal = bits;
      break;
  }
  out->vt = vt;
}

/*
** Rounds n half to even to an integer and checks it against the range; the
** two's complement bits in *bits. DISP_E_OVERFLOW when it does not fit.
*/
static HRESULT ToInteger(const Number& n, const IntRange& r, uint64_t* bits) {
  if (n.isReal) {
    if (isnan(n.real)) return DISP_E_OVERFLOW;
    double x = nearbyint(n.real);
    if (x < (double)r.min || x >= (double)r.max + 1.0) return DISP_E_OVERFLOW;
    *bits = r.isSigned ? (uint64_t)(int64_t)x : (uint64_t)x;
    return S_OK;
  }
  Dec96 d = n.dec;
  plat::DecRoundToScale(&d, 0);
  uint64_t mag;
  if (!plat::DecMantissaU64(d, &mag)) return DISP_E_OVERFLOW;
  if (!d.neg) {
    if (mag > r.max) return DISP_E_OVERFLOW;
    *bits = mag;
    return S_OK;
  }
  if (!r.isSigned || mag > 0 - (uint64_t)r.min) return DISP_E_OVERFLOW;
  *bits = 0 - mag;
  return S_OK;
}

/* n as a currency count of 1/10000 units, rounded half to even. */
static HRESULT ToCurrency(const Number& n, int64_t* out) {
  static const IntRange kCyRange = {VT_I8, true, INT64_MIN, INT64_MAX};
  if (n.isReal) return ToInteger(RealNumber(n.real * 10000.0, 15), kCyRange, (uint64_t*)out);
  Dec96 d = n.dec;
  plat::DecRoundToScale(&d, 4);
  if (!plat::DecRaiseScale(&d, 4)) return DISP_E_OVERFLOW;
  d.scale = 0;
  Number scaled = {false, 0, 0, d};
  return ToInteger(scaled, kCyRange, (uint64_t*)out);
}

/* n as a DECIMAL; a real goes through its type's significant digits. */
static HRESULT ToDecimal(const Number& n, Dec96* out) {
  if (!n.isReal) {
    *out = n.dec;
    return S_OK;
  }
  if (!isfinite(n.real)) return DISP_E_OVERFLOW;
  plat::NumberText text;
  plat::NumberTextFromDouble(n.real, n.realDigits, &text);
  return plat::DecFromNumberText(text, 28, out);
}

static double ToDouble(const Number& n) { return n.isReal ? n.real : plat::DecToDouble(n.dec); }

/*
** Stores n as a value of the numeric type vt (an integer type, R4, R8,
** DATE, CY, DECIMAL or BOOL). DISP_E_OVERFLOW when it is out of range.
*/
static HRESULT StoreNumber(VARIANT* out, const Number& n, VARTYPE vt) {
  HRESULT hr = S_OK;
  if (const IntRange* r = IntRangeOf(vt)) {
    uint64_t bits = 0;
    hr = ToInteger(n, *r, &bits);
    if (SUCCEEDED(hr)) StoreInteger(out, vt, bits);
    return hr;
  }
  switch (vt) {
    case VT_BOOL:
      out->boolVal =
          (n.isReal ? n.real != 0 : !plat::DecIsZero(n.dec)) ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    case VT_R8:
      out->dblVal = ToDouble(n);
      break;
    case VT_R4: {
      float f = n.isReal ? (float)n.real : plat::DecToFloat(n.dec);
      if (isinf(f) && !isinf(n.real)) return DISP_E_OVERFLOW;
      out->fltVal = f;
      break;
    }
    case VT_DATE:
      out->date = ToDouble(n);
      if (!plat::DateInRange(out->date)) return DISP_E_OVERFLOW;
      break;
    case VT_CY:
      hr = ToCurrency(n, &out->cyVal.int64);
      break;
    case VT_DECIMAL: {
      Dec96 d;
      hr = ToDecimal(n, &d);
      if (SUCCEEDED(hr)) plat::DecToDecimal(d, &out->decVal);
      break;
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
  if (SUCCEEDED(hr)) out->vt = vt;
  return hr;
}

/* ---- text ----------------------------------------------------------- */

/* Code units of a BSTR up to its length or its first NUL. */
static UINT TextLength(BSTR s) {
  UINT len = SysStringLen(s);
  for (UINT i = 0; i < len; i++) {
    if (s[i] == 0) return i;
  }
  return len;
}

/* Parses the text of a BSTR in the locale into the numeric type vt (or
   BOOL, DATE); flags choose the boolean words. */
static HRESULT FromText(VARIANT* out, BSTR text, const plat::Locale& loc, USHORT flags,
                        VARTYPE vt) {
  UINT len = TextLength(text);
  if (vt == VT_DATE) {
    HRESULT hr = plat::ParseDateText(text, len, loc, &out->date);
    if (SUCCEEDED(hr)) out->vt = VT_DATE;
    return hr;
  }
  bool word;
  if (vt == VT_BOOL &&
      plat::ParseBoolWord(text, len, loc, (flags & VARIANT_LOCALBOOL) != 0, &word)) {
    out->boolVal = word ? VARIANT_TRUE : VARIANT_FALSE;
    out->vt = VT_BOOL;
    return S_OK;
  }
  plat::NumberText local;
  HRESULT hr = plat::ParseNumberText(text, len, loc, &local);
  if (FAILED(hr)) return hr;
  if (vt == VT_R8 || vt == VT_R4) {
    double x = vt == VT_R8 ? plat::NumberTextToDouble(local) : plat::NumberTextToFloat(local);
    if (isinf(x)) return DISP_E_OVERFLOW;
    return StoreNumber(out, RealNumber(x, 15), vt);
  }
  int maxScale = vt == VT_DECIMAL ? 28 : vt == VT_CY ? 4 : 0;
  Number n = ExactNumber(false, 0);
  hr = plat::DecFromNumberText(local, maxScale, &n.dec);
  if (FAILED(hr)) return hr;
  return StoreNumber(out, n, vt);
}

/* A new BSTR of the ASCII text; E_OUTOFMEMORY when it cannot be had. */
static HRESULT StoreText(VARIANT* out, const char* text) {
  UINT n = (UINT)strlen(text);
  BSTR s = SysAllocStringLen(nullptr, n);
  if (s == nullptr) return E_OUTOFMEMORY;
  for (UINT i = 0; i < n; i++) s[i] = (OLECHAR)(unsigned char)text[i];
  out->bstrVal = s;
  out->vt = VT_BSTR;
  return S_OK;
}

/* Formats a by-value scalar as text in the locale (flags choose the
   boolean words: the locale's under VARIANT_LOCALBOOL, else English ones
   under VARIANT_ALPHABOOL, else -1 and 0). */
static HRESULT ToText(VARIANT* out, const VARIANT& v, const plat::Locale& loc, USHORT flags) {
  char buf[64];
  HRESULT hr = S_OK;
  switch (v.vt) {
    case VT_EMPTY:
      buf[0] = 0;
      break;
    case VT_BOOL:
      if ((flags & VARIANT_LOCALBOOL) != 0) {
        strcpy(buf, v.boolVal != 0 ? loc.trueWord : loc.falseWord);
      } else if ((flags & VARIANT_ALPHABOOL) != 0) {
        strcpy(buf, v.boolVal != 0 ? "True" : "False");
      } else {
        strcpy(buf, v.boolVal != 0 ? "-1" : "0");
      }
      break;
    case VT_R4:
      plat::FormatReal(v.fltVal, true, loc, buf);
      break;
    case VT_R8:
      plat::FormatReal(v.dblVal, false, loc, buf);
      break;
    case VT_DATE:
      hr = plat::FormatDate(v.date, loc, buf);
      break;
    default: {
      Number n;
      hr = NumberOf(v, &n);
      if (SUCCEEDED(hr)) plat::FormatDec(n.dec, loc, buf);
      break;
    }
  }
  if (FAILED(hr)) return hr;
  return StoreText(out, buf);
}

/* ---- objects -------------------------------------------------------- */

/*
** An object as VT_DISPATCH or VT_UNKNOWN through QueryInterface; a null
** reference stays null. The QueryInterface failure (E_NOINTERFACE) as is.
*/
static HRESULT ToObject(VARIANT* out, const VARIANT& v, VARTYPE vt) {
  if (!IsObjectType(v.vt)) return DISP_E_TYPEMISMATCH;
  void* p = nullptr;
  if (v.punkVal != nullptr) {
    HRESULT hr = v.punkVal->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &p);
    if (FAILED(hr)) return hr;
  }
  out->punkVal = (IUnknown*)p;
  out->vt = vt;
  return S_OK;
}

/*
** Reads an object's DISPID_VALUE property (IDispatch::Invoke, property get,
** no arguments) into *value. DISP_E_TYPEMISMATCH for a null object, one
** without IDispatch or without that member; other Invoke failures as is.
*/
static HRESULT ObjectValue(const VARIANT& v, LCID lcid, VARIANT* value) {
  if (v.punkVal == nullptr) return DISP_E_TYPEMISMATCH;
  IDispatch* disp = nullptr;
  if (v.vt == VT_DISPATCH) {
    disp = v.pdispVal;
    disp->AddRef();
  } else if (FAILED(v.punkVal->QueryInterface(IID_IDispatch, (void**)&disp)) || disp == nullptr) {
    return DISP_E_TYPEMISMATCH;
  }
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  EXCEPINFO info;
  memset(&info, 0, sizeof info);
  VariantInit(value);
  HRESULT hr = disp->Invoke(DISPID_VALUE, IID_NULL, lcid, DISPATCH_PROPERTYGET, &none, value, &info,
                            nullptr);
  disp->Release();
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrHelpFile);
  if (FAILED(hr)) {
    VariantClear(value);
    return hr == DISP_E_MEMBERNOTFOUND ? DISP_E_TYPEMISMATCH : hr;
  }
  return S_OK;
}

/* ---- the coercion --------------------------------------------------- */

/*
** Every value but VT_ERROR (and VT_NULL into VT_EMPTY) becomes VT_EMPTY or
** VT_NULL, its value dropped; an object only when its value may be read
** (no VARIANT_NOVALUEPROP), though it is not read.
*/
static HRESULT ToEmptyOrNull(VARIANT* out, VARTYPE from, USHORT flags, VARTYPE vt) {
  if (from == VT_ERROR || (from == VT_NULL && vt == VT_EMPTY)) return DISP_E_TYPEMISMATCH;
  if (IsObjectType(from) && (flags & VARIANT_NOVALUEPROP) != 0) return DISP_E_TYPEMISMATCH;
  out->vt = vt;
  return S_OK;
}

/* Text to or from a value in the locale lcid names; DISP_E_UNKNOWNLCID when
   this layer does not know that locale. */
static HRESULT TextCoercion(VARIANT* out, const VARIANT& view, LCID lcid, USHORT flags,
                            VARTYPE vt) {
  const plat::Locale* loc = plat::FindLocale(lcid);
  if (loc == nullptr) return DISP_E_UNKNOWNLCID;
  if (vt == VT_BSTR) return ToText(out, view, *loc, flags);
  return FromText(out, view.bstrVal, *loc, flags, vt);
}

/*
** Converts src to type vt into out (VT_EMPTY on entry), leaving src alone.
** depth counts the DISPID_VALUE members followed so far.
*/
static HRESULT Coerce(VARIANT* out, const VARIANT* src, LCID lcid, USHORT flags, VARTYPE vt,
                      int depth) {
  VARIANT view;
  HRESULT hr = Deref(src, &view, false);
  if (FAILED(hr)) return hr;
  VARTYPE from = view.vt;
  if (from == VT_VARIANT || IsOtherKnownType(vt)) return DISP_E_TYPEMISMATCH;
  if (from == vt) return CopyValue(out, &view);
  if (vt == VT_EMPTY || vt == VT_NULL) return ToEmptyOrNull(out, from, flags, vt);
  if (IsObjectType(vt)) return ToObject(out, view, vt);
  if (IsObjectType(from)) {
    if ((flags & VARIANT_NOVALUEPROP) != 0 || depth >= kMaxValueDepth) return DISP_E_TYPEMISMATCH;
    /* A null IDispatch has no value to read: oleaut32 calls that a bad
       variant type, but for VT_ERROR, which no object converts to. */
    if (view.punkVal == nullptr && from == VT_DISPATCH && vt != VT_ERROR) return DISP_E_BADVARTYPE;
    VARIANT value;
    hr = ObjectValue(view, lcid, &value);
    if (FAILED(hr)) return hr;
    hr = Coerce(out, &value, lcid, flags, vt, depth + 1);
    VariantClear(&value);
    return hr;
  }
  if (from == VT_NULL || from == VT_ERROR || vt == VT_ERROR) return DISP_E_TYPEMISMATCH;
  if (vt == VT_BSTR || from == VT_BSTR) return TextCoercion(out, view, lcid, flags, vt);
  Number n;
  hr = NumberOf(view, &n);
  if (FAILED(hr)) return hr;
  return StoreNumber(out, n, vt);
}

extern "C" {

void VariantInit(VARIANTARG* pvarg) {
  if (pvarg == nullptr) return;
  pvarg->vt = VT_EMPTY;
  pvarg->wReserved1 = 0;
  pvarg->wReserved2 = 0;
  pvarg->wReserved3 = 0;
}

/*
** Frees what the VARIANT owns (a BSTR, an interface reference; nothing for
** VT_BYREF) and makes it VT_EMPTY. DISP_E_BADVARTYPE, leaving it alone, for
** a VARTYPE this layer does not know.
*/
HRESULT VariantClear(VARIANTARG* pvarg) {
  if (pvarg == nullptr) return E_INVALIDARG;
  if (!IsVariantType(pvarg->vt)) return DISP_E_BADVARTYPE;
  if (pvarg->vt == VT_BSTR) SysFreeString(pvarg->bstrVal);
  if (IsObjectType(pvarg->vt) && pvarg->punkVal != nullptr) pvarg->punkVal->Release();
  pvarg->vt = VT_EMPTY;
  return S_OK;
}

/*
** Clears pvargDest, then makes it a deep copy of pvargSrc. E_OUTOFMEMORY
** (destination VT_EMPTY) when a string cannot be copied.
*/
HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
  if (pvargDest == nullptr || pvargSrc == nullptr) return E_INVALIDARG;
  if (pvargDest == pvargSrc) return S_OK;
  if (!IsVariantType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
  HRESULT hr = VariantClear(pvargDest);
  if (FAILED(hr)) return hr;
  return CopyValue(pvargDest, pvargSrc);
}

HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags,
                          VARTYPE vt) {
  return VariantChangeTypeEx(pvargDest, pvarSrc, LOCALE_USER_DEFAULT, wFlags, vt);
}

/*
** Converts pvarSrc to vt into pvargDest (which may be pvarSrc). The
** destination is cleared only once the new value is ready; on failure both
** are left as they were. Texts are read and written in the locale lcid
** names (the README lists the locales this layer knows; another gives
** DISP_E_UNKNOWNLCID for a coercion to or from text).
*/
HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid,
                            USHORT wFlags, VARTYPE vt) {
  if (pvargDest == nullptr || pvarSrc == nullptr) return E_INVALIDARG;
  bool knownSource = IsVariantType(pvarSrc->vt) || pvarSrc->vt == VT_VARIANT;
  if (!knownSource || !(IsValueType(vt) || IsOtherKnownType(vt))) return DISP_E_BADVARTYPE;
  VARIANT out;
  VariantInit(&out);
  HRESULT hr = Coerce(&out, pvarSrc, lcid, wFlags, vt, 0);
  if (FAILED(hr)) return hr;
  hr = VariantClear(pvargDest);
  if (FAILED(hr)) {
    VariantClear(&out);
    return hr;
  }
  *pvargDest = out;
  return S_OK;
}

} /* extern "C" */
