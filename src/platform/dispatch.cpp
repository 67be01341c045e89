/*
** The dispatch helper: IDispatch over a member table, with argument fetch,
** results and automation exceptions for the members' handlers.
*/
#include "platform/dispatch.h"

namespace plat {

/* ---- DispCall: arguments -------------------------------------------- */

/* Named arguments come first in rgvarg; only a put has one. */
static UINT NamedCount(const DISPPARAMS* params) { return params->cNamedArgs; }

UINT DispCall::ArgCount() const {
  if (params == nullptr) return 0;
  return params->cArgs - NamedCount(params);
}

HRESULT DispCall::ExpectArgs(UINT minCount, UINT maxCount) const {
  UINT n = ArgCount();
  return (n < minCount || n > maxCount) ? DISP_E_BADPARAMCOUNT : S_OK;
}

/* True when v is the marker of an omitted optional argument. */
static bool IsOmitted(const VARIANT* v) {
  return v->vt == VT_ERROR && v->scode == DISP_E_PARAMNOTFOUND;
}

/*
** A shallow view of what a by-reference VARIANT points to, in *view (which
** owns nothing). VT_BYREF|VT_VARIANT is followed to the VARIANT it names.
** DISP_E_BADVARTYPE for a null reference or a type that has no scalar value.
*/
static HRESULT Dereference(const VARIANT* v, VARIANT* view) {
  for (int depth = 0; (v->vt & VT_BYREF) && (v->vt & ~VT_BYREF) == VT_VARIANT; depth++) {
    if (v->pvarVal == nullptr || depth > 8) return DISP_E_BADVARTYPE;
    v = v->pvarVal;
  }
  if ((v->vt & VT_BYREF) == 0) {
    *view = *v;
    return S_OK;
  }
  if (v->byref == nullptr) return DISP_E_BADVARTYPE;
  VARTYPE base = v->vt & ~VT_BYREF;
  VariantInit(view);
  switch (base) {
    case VT_I1:
    case VT_UI1:
      view->bVal = *v->pbVal;
      break;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      view->iVal = *v->piVal;
      break;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR:
    case VT_R4:
      view->lVal = *v->plVal;
      break;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
      view->llVal = *v->pllVal;
      break;
    case VT_BSTR:
      view->bstrVal = *v->pbstrVal;
      break;
    case VT_DISPATCH:
      view->pdispVal = *v->ppdispVal;
      break;
    case VT_UNKNOWN:
      view->punkVal = *v->ppunkVal;
      break;
    case VT_DECIMAL:
      view->decVal = *v->pdecVal;
      break;
    default:
      return DISP_E_BADVARTYPE;
  }
  view->vt = base;
  return S_OK;
}

/* Stores the rgvarg index of a bad argument where the caller asked for it. */
static HRESULT ArgFailure(UINT* argErr, UINT index, HRESULT hr) {
  if (argErr != nullptr) *argErr = index;
  return hr;
}

/*
** Coerces rgvarg[index] to vt into *out (a new copy the caller clears).
** An omitted argument gives DISP_E_PARAMNOTFOUND; failures set *argErr.
*/
static HRESULT FetchArg(const DispCall& call, UINT index, VARTYPE vt, VARIANT* out) {
  VARIANT view;
  HRESULT hr = Dereference(&call.params->rgvarg[index], &view);
  if (SUCCEEDED(hr) && IsOmitted(&view)) hr = DISP_E_PARAMNOTFOUND;
  if (SUCCEEDED(hr)) {
    hr = vt == VT_VARIANT ? VariantCopy(out, &view) : VariantChangeType(out, &view, 0, vt);
  }
  return FAILED(hr) ? ArgFailure(call.argErr, index, hr) : S_OK;
}

/*
** Argument i in call order. Positional arguments stand behind the named
** ones in rgvarg, last argument first. An argument the caller did not pass
** at all gives DISP_E_PARAMNOTFOUND with *argErr untouched: it has no
** place in rgvarg.
*/
HRESULT DispCall::Arg(UINT i, VARTYPE vt, VARIANT* out) const {
  if (out == nullptr) return E_INVALIDARG;
  VariantInit(out);
  if (i >= ArgCount()) return DISP_E_PARAMNOTFOUND;
  return FetchArg(*this, params->cArgs - 1 - i, vt, out);
}

bool DispCall::HasArg(UINT i) const {
  if (i >= ArgCount()) return false;
  VARIANT view;
  if (FAILED(Dereference(&params->rgvarg[params->cArgs - 1 - i], &view))) return true;
  return !IsOmitted(&view);
}

/* The typed forms of Arg and PutValue; E_INVALIDARG, with nothing fetched, for
   a null out. */
HRESULT DispCall::ArgBstr(UINT i, BSTR* out) const {
  if (out == nullptr) return E_INVALIDARG;
  VARIANT v;
  HRESULT hr = Arg(i, VT_BSTR, &v);
  *out = SUCCEEDED(hr) ? v.bstrVal : nullptr;
  return hr;
}

HRESULT DispCall::ArgLong(UINT i, LONG* out) const {
  if (out == nullptr) return E_INVALIDARG;
  VARIANT v;
  HRESULT hr = Arg(i, VT_I4, &v);
  *out = SUCCEEDED(hr) ? v.lVal : 0;
  return hr;
}

HRESULT DispCall::ArgBool(UINT i, bool* out) const {
  if (out == nullptr) return E_INVALIDARG;
  VARIANT v;
  HRESULT hr = Arg(i, VT_BOOL, &v);
  *out = SUCCEEDED(hr) && v.boolVal != VARIANT_FALSE;
  return hr;
}

HRESULT DispCall::ArgDispatch(UINT i, IDispatch** out) const {
  if (out == nullptr) return E_INVALIDARG;
  VARIANT v;
  HRESULT hr = Arg(i, VT_DISPATCH, &v);
  *out = SUCCEEDED(hr) ? v.pdispVal : nullptr;
  return hr;
}

/* The value of a put is the one named argument, rgvarg[0]. */
HRESULT DispCall::PutValue(VARTYPE vt, VARIANT* out) const {
  if (out == nullptr) return E_INVALIDARG;
  VariantInit(out);
  if (params == nullptr || params->cArgs == 0 || !IsPut()) return DISP_E_PARAMNOTFOUND;
  return FetchArg(*this, 0, vt, out);
}

HRESULT DispCall::PutBstr(BSTR* out) const {
  if (out == nullptr) return E_INVALIDARG;
  VARIANT v;
  HRESULT hr = PutValue(VT_BSTR, &v);
  *out = SUCCEEDED(hr) ? v.bstrVal : nullptr;
  return hr;
}

HRESULT DispCall::PutLong(LONG* out) const {
  if (out == nullptr) return E_INVALIDARG;
  VARIANT v;
  HRESULT hr = PutValue(VT_I4, &v);
  *out = SUCCEEDED(hr) ? v.lVal : 0;
  return hr;
}

HRESULT DispCall::PutBool(bool* out) const {
  if (out == nullptr) return E_INVALIDARG;
  VARIANT v;
  HRESULT hr = PutValue(VT_BOOL, &v);
  *out = SUCCEEDED(hr) && v.boolVal != VARIANT_FALSE;
  return hr;
}

/* ---- DispCall: results ---------------------------------------------- */

/* The result VARIANT emptied for a new value, or null when none is wanted.
   Invoke hands handlers an initialised result, so clearing is safe. */
static VARIANT* FreshResult(const DispCall& call) {
  if (call.result != nullptr) VariantClear(call.result);
  return call.result;
}

HRESULT DispCall::ReturnBstr(const OLECHAR* text) const {
  if (result == nullptr) return S_OK;
  BSTR copy = SysAllocString(text);
  if (copy == nullptr && text != nullptr) return E_OUTOFMEMORY;
  return ReturnBstrOwned(copy);
}

HRESULT DispCall::ReturnBstrOwned(BSTR text) const {
  VARIANT* out = FreshResult(*this);
  if (out == nullptr) {
    SysFreeString(text);
    return S_OK;
  }
  out->vt = VT_BSTR;
  out->bstrVal = text;
  return S_OK;
}

HRESULT DispCall::ReturnLong(LONG value) const {
  VARIANT* out = FreshResult(*this);
  if (out != nullptr) {
    out->vt = VT_I4;
    out->lVal = value;
  }
  return S_OK;
}

HRESULT DispCall::ReturnBool(bool value) const {
  VARIANT* out = FreshResult(*this);
  if (out != nullptr) {
    out->vt = VT_BOOL;
    out->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  }
  return S_OK;
}

HRESULT DispCall::ReturnDouble(double value) const {
  VARIANT* out = FreshResult(*this);
  if (out != nullptr) {
    out->vt = VT_R8;
    out->dblVal = value;
  }
  return S_OK;
}

HRESULT DispCall::ReturnDispatch(IDispatch* object) const {
  VARIANT* out = FreshResult(*this);
  if (out != nullptr) {
    if (object != nullptr) object->AddRef();
    out->vt = VT_DISPATCH;
    out->pdispVal = object;
  }
  return S_OK;
}

HRESULT DispCall::ReturnVariant(const VARIANT* value) const {
  if (value == nullptr) return E_INVALIDARG;
  VARIANT* out = FreshResult(*this);
  return out != nullptr ? VariantCopy(out, value) : S_OK;
}

/* ---- DispCall: exceptions ------------------------------------------- */

/* Fills the EXCEPINFO (zeroed first) with copies of the texts and one of
   wCode or scode; returns DISP_E_EXCEPTION. */
static HRESULT FillException(EXCEPINFO* info, const OLECHAR* source, const OLECHAR* description,
                             WORD wCode, SCODE scode) {
  if (info != nullptr) {
    *info = EXCEPINFO{};
    info->bstrSource = SysAllocString(source);
    info->bstrDescription = SysAllocString(description);
    info->wCode = wCode;
    info->scode = wCode != 0 ? 0 : scode;
  }
  return DISP_E_EXCEPTION;
}

/* An EXCEPINFO carries a code: an scode of 0 is reported as E_FAIL. */
HRESULT DispCall::Raise(const OLECHAR* source, const OLECHAR* description, SCODE scode) const {
  return FillException(excepInfo, source, description, 0, scode != 0 ? scode : E_FAIL);
}

/* A wCode of 0 would leave the EXCEPINFO without a code: E_FAIL then. */
HRESULT DispCall::RaiseCode(const OLECHAR* source, const OLECHAR* description, WORD wCode) const {
  return FillException(excepInfo, source, description, wCode, E_FAIL);
}

/* ---- DispatchObject ------------------------------------------------- */

DispatchObject::DispatchObject(const DispMember* members, UINT count)
    : members_(members), count_(count) {}

DispatchObject::~DispatchObject() = default;

HRESULT DispatchObject::QueryExtra(REFIID, void** ppv) {
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT DispatchObject::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (riid == IID_IUnknown || riid == IID_IDispatch) {
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT hr = QueryExtra(riid, ppv);
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}

ULONG DispatchObject::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG DispatchObject::Release() {
  ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

HRESULT DispatchObject::GetTypeInfoCount(UINT* pctinfo) {
  if (pctinfo == nullptr) return E_INVALIDARG;
  *pctinfo = 0;
  return S_OK;
}

/* The helper has no type information: every index is out of range. */
HRESULT DispatchObject::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) {
  if (ppTInfo == nullptr) return E_INVALIDARG;
  *ppTInfo = nullptr;
  return DISP_E_BADINDEX;
}

/* ASCII case folding: member names are ASCII. */
static OLECHAR Fold(OLECHAR c) { return (c >= u'A' && c <= u'Z') ? c + (u'a' - u'A') : c; }

static bool SameName(const OLECHAR* a, const OLECHAR* b) {
  while (*a != 0 && Fold(*a) == Fold(*b)) {
    a++;
    b++;
  }
  return Fold(*a) == Fold(*b);
}

/*
** The first name is the member; further names would be its parameters,
** which the table does not describe, so they stay DISPID_UNKNOWN and the
** call fails with DISP_E_UNKNOWNNAME (the member's DISPID is still filled).
*/
HRESULT DispatchObject::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID,
                                      DISPID* rgDispId) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  if (rgszNames == nullptr || rgDispId == nullptr || cNames == 0) return E_INVALIDARG;
  HRESULT hr = S_OK;
  for (UINT n = 0; n < cNames; n++) rgDispId[n] = DISPID_UNKNOWN;
  if (cNames > 1) hr = DISP_E_UNKNOWNNAME;
  if (rgszNames[0] != nullptr) {
    for (UINT m = 0; m < count_; m++) {
      if (SameName(members_[m].name, rgszNames[0])) {
        rgDispId[0] = members_[m].id;
        return hr;
      }
    }
  }
  return DISP_E_UNKNOWNNAME;
}

/* The one kind of access to serve out of wFlags: method before get (callers
   often ask for both), then put, then put by reference; 0 for none. */
static WORD ChooseKind(WORD wFlags, WORD served) {
  static const WORD kOrder[] = {DISPATCH_METHOD, DISPATCH_PROPERTYGET, DISPATCH_PROPERTYPUT,
                                DISPATCH_PROPERTYPUTREF};
  for (WORD kind : kOrder) {
    if (wFlags & served & kind) return kind;
  }
  return 0;
}

/* DISP_E_PARAMNOTFOUND unless a put has exactly the named argument
   DISPID_PROPERTYPUT; DISP_E_NONAMEDARGS for named arguments elsewhere. */
static HRESULT CheckNamedArgs(WORD kind, const DISPPARAMS* params) {
  if (kind & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    bool ok = params->cNamedArgs == 1 && params->rgdispidNamedArgs[0] == DISPID_PROPERTYPUT;
    return ok ? S_OK : DISP_E_PARAMNOTFOUND;
  }
  return params->cNamedArgs == 0 ? S_OK : DISP_E_NONAMEDARGS;
}

/* E_INVALIDARG for DISPPARAMS whose counts and arrays do not agree. */
static HRESULT CheckParams(const DISPPARAMS* params) {
  if (params == nullptr) return E_INVALIDARG;
  if (params->cArgs > 0 && params->rgvarg == nullptr) return E_INVALIDARG;
  if (params->cNamedArgs > params->cArgs) return E_INVALIDARG;
  if (params->cNamedArgs > 0 && params->rgdispidNamedArgs == nullptr) return E_INVALIDARG;
  return S_OK;
}

HRESULT DispatchObject::Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags,
                               DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                               UINT* puArgErr) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  HRESULT hr = CheckParams(pDispParams);
  if (FAILED(hr)) return hr;
  const DispMember* member = nullptr;
  for (UINT m = 0; m < count_ && member == nullptr; m++) {
    if (members_[m].id == dispIdMember) member = &members_[m];
  }
  WORD kind = member != nullptr ? ChooseKind(wFlags, member->kinds) : 0;
  if (kind == 0) return DISP_E_MEMBERNOTFOUND;
  hr = CheckNamedArgs(kind, pDispParams);
  if (FAILED(hr)) return hr;
  if (pVarResult != nullptr) VariantInit(pVarResult);
  DispCall call;
  call.flags = wFlags;
  call.kind = kind;
  call.params = pDispParams;
  call.result = pVarResult;
  call.excepInfo = pExcepInfo;
  call.argErr = puArgErr;
  return member->handler(this, call);
}

}  // namespace plat
