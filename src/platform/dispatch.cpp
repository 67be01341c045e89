/*
** The dispatch helper: IDispatch over a member table, with argument fetch,
** results and automation exceptions for the members' handlers.
*/
#include "platform/dispatch.h"

#include <stdint.h>

#include <mutex>
#include <new>
#include <unordered_map>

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

/* True for the types whose value a VARIANT holds by itself, owning nothing,
   so that a byte copy is a copy. */
static bool IsPlainValue(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BOOL:
    case VT_ERROR:
    case VT_DECIMAL:
      return true;
    default:
      return false;
  }
}

/*
** Coerces rgvarg[index] to vt into *out (a new copy the caller clears).
** A value that has the type asked for already is copied without a
** coercion: a byte copy when it owns nothing, VariantCopy otherwise (the
** same result VariantChangeType gives). An omitted argument gives
** DISP_E_PARAMNOTFOUND; failures set *argErr.
*/
static HRESULT FetchArg(const DispCall& call, UINT index, VARTYPE vt, VARIANT* out) {
  VARIANT view;
  HRESULT hr = Dereference(&call.params->rgvarg[index], &view);
  if (SUCCEEDED(hr) && IsOmitted(&view)) hr = DISP_E_PARAMNOTFOUND;
  if (SUCCEEDED(hr)) {
    if (view.vt == vt && IsPlainValue(vt)) {
      *out = view;
    } else if (vt == VT_VARIANT ||
               (view.vt == vt && (vt == VT_BSTR || vt == VT_DISPATCH || vt == VT_UNKNOWN))) {
      hr = VariantCopy(out, &view);
    } else {
      hr = VariantChangeType(out, &view, 0, vt);
    }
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
HRESULT DispCall::ReturnNewEnum(const VARIANT* items, ULONG count) const {
  IEnumVARIANT* enumerator = nullptr;
  HRESULT hr = CreateEnumVariant(items, count, &enumerator);
  if (FAILED(hr)) return hr;
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_UNKNOWN;
  value.punkVal = enumerator;
  hr = ReturnVariant(&value);
  enumerator->Release();
  return hr;
}

HRESULT DispCall::Raise(const OLECHAR* source, const OLECHAR* description, SCODE scode) const {
  return FillException(excepInfo, source, description, 0, scode != 0 ? scode : E_FAIL);
}

/* A wCode of 0 would leave the EXCEPINFO without a code: E_FAIL then. */
HRESULT DispCall::RaiseCode(const OLECHAR* source, const OLECHAR* description, WORD wCode) const {
  return FillException(excepInfo, source, description, wCode, E_FAIL);
}

/* ---- member look-up ---------------------------------------------------- */

/* ASCII case folding: member names are ASCII. */
static inline OLECHAR Fold(OLECHAR c) {
  return (OLECHAR)(c - u'A') < 26u ? (OLECHAR)(c + (u'a' - u'A')) : c;
}

/* Whether a and b are the same name without regard to case. Out of line:
   the look-up calls it only when the exact text differs. */
[[gnu::noinline]] static bool SameName(const OLECHAR* a, const OLECHAR* b) {
  while (*a != 0 && Fold(*a) == Fold(*b)) {
    a++;
    b++;
  }
  return Fold(*a) == Fold(*b);
}

/* True when a and b are the same text, character for character. */
static inline bool SameText(const OLECHAR* a, const OLECHAR* b) {
  while (*a != 0 && *a == *b) {
    a++;
    b++;
  }
  return *a == *b;
}

/* FNV-1a over the characters of name with bit 5 set: the same for every
   case of a name (a few other characters share a value, which only costs a
   compare). */
static uint32_t NameHash(const OLECHAR* name) {
  uint32_t hash = 2166136261u;
  for (; *name != 0; name++) hash = (hash ^ (uint32_t)(*name | 0x20u)) * 16777619u;
  return hash;
}

static inline uint32_t IdHash(DISPID id) { return (uint32_t)id * 2654435761u; }

/*
** The look-up index of one member table: two open-addressed hash tables,
** names (case-folded) and DISPIDs, each slot holding the position of a
** member plus one (0: empty). Where a table holds the same name or DISPID
** twice, the first member wins, as a scan from the start would find it.
*/
struct DispatchObject::Index {
  struct NameSlot {
    uint32_t hash;
    UINT member; /* position + 1 */
  };
  struct IdSlot {
    DISPID id;
    UINT member; /* position + 1 */
  };
  UINT mask = 0; /* slots - 1, a power of two minus one */
  NameSlot* names = nullptr;
  IdSlot* ids = nullptr;

  ~Index() {
    delete[] names;
    delete[] ids;
  }

  /* Builds the index of members[0 .. count-1]; false when memory runs out. */
  bool Build(const DispMember* members, UINT count) {
    UINT slots = 4;
    while (slots < 2 * count) slots *= 2;
    mask = slots - 1;
    names = new (std::nothrow) NameSlot[slots]();
    ids = new (std::nothrow) IdSlot[slots]();
    if (names == nullptr || ids == nullptr) return false;
    for (UINT m = 0; m < count; m++) {
      if (members[m].name != nullptr) AddName(members, m);
      AddId(members, m);
    }
    return true;
  }

  void AddName(const DispMember* members, UINT m) {
    uint32_t hash = NameHash(members[m].name);
    for (UINT i = hash & mask;; i = (i + 1) & mask) {
      if (names[i].member == 0) {
        names[i] = {hash, m + 1};
        return;
      }
      if (names[i].hash == hash && SameName(members[names[i].member - 1].name, members[m].name)) {
        return;
      }
    }
  }

  void AddId(const DispMember* members, UINT m) {
    for (UINT i = IdHash(members[m].id) & mask;; i = (i + 1) & mask) {
      if (ids[i].member == 0) {
        ids[i] = {members[m].id, m + 1};
        return;
      }
      if (ids[i].id == members[m].id) return;
    }
  }

  /* The member named name (case-insensitively), or null. The exact text is
     compared first; case is folded only when it differs. */
  const DispMember* FindName(const DispMember* members, const OLECHAR* name) const {
    uint32_t hash = NameHash(name);
    for (UINT i = hash & mask; names[i].member != 0; i = (i + 1) & mask) {
      if (names[i].hash != hash) continue;
      const DispMember* member = &members[names[i].member - 1];
      if (SameText(member->name, name) || SameName(member->name, name)) return member;
    }
    return nullptr;
  }

  const DispMember* FindId(const DispMember* members, DISPID id) const {
    for (UINT i = IdHash(id) & mask; ids[i].member != 0; i = (i + 1) & mask) {
      if (ids[i].id == id) return &members[ids[i].member - 1];
    }
    return nullptr;
  }
};

/*
** The index of a member table, built at the first object made on it and
** kept for the life of the process (tables are static). Keyed by the
** table's address and its member count, since objects may serve a prefix of
** a table. Null for an empty table or when memory runs out: look-ups then
** scan the table.
*/
const DispatchObject::Index* DispatchObject::IndexOf(const DispMember* members, UINT count) {
  struct Key {
    const DispMember* members;
    UINT count;
    bool operator==(const Key& other) const {
      return members == other.members && count == other.count;
    }
  };
  struct KeyHash {
    size_t operator()(const Key& key) const {
      return std::hash<const void*>()(key.members) ^ ((size_t)key.count * 0x9E3779B97F4A7C15ull);
    }
  };
  /* Never destroyed: objects may outlive static destruction. */
  static std::mutex* lock = new std::mutex;
  static auto* indexes = new std::unordered_map<Key, Index*, KeyHash>;
  if (members == nullptr || count == 0) return nullptr;
  std::lock_guard<std::mutex> guard(*lock);
  Index*& index = (*indexes)[Key{members, count}];
  if (index == nullptr) {
    Index* built = new (std::nothrow) Index;
    if (built != nullptr && !built->Build(members, count)) {
      delete built;
      built = nullptr;
    }
    index = built;
  }
  return index;
}

/* The member named name: through the index, or by a scan without one. */
const DispMember* DispatchObject::FindName(const OLECHAR* name) const {
  if (index_ != nullptr) return index_->FindName(members_, name);
  for (UINT m = 0; m < count_; m++) {
    if (members_[m].name != nullptr && SameName(members_[m].name, name)) return &members_[m];
  }
  return nullptr;
}

/* The member with DISPID id: through the index, or by a scan without one. */
const DispMember* DispatchObject::FindId(DISPID id) const {
  if (index_ != nullptr) return index_->FindId(members_, id);
  for (UINT m = 0; m < count_; m++) {
    if (members_[m].id == id) return &members_[m];
  }
  return nullptr;
}

/* ---- DispatchObject ------------------------------------------------- */

DispatchObject::DispatchObject(const DispMember* members, UINT count)
    : members_(members), count_(count), index_(IndexOf(members, count)) {}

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
  rgDispId[0] = DISPID_UNKNOWN;
  for (UINT n = 1; n < cNames; n++) rgDispId[n] = DISPID_UNKNOWN;
  if (cNames > 1) hr = DISP_E_UNKNOWNNAME;
  const DispMember* member = rgszNames[0] != nullptr ? FindName(rgszNames[0]) : nullptr;
  if (member == nullptr) return DISP_E_UNKNOWNNAME;
  rgDispId[0] = member->id;
  return hr;
}

/* The one kind of access to serve out of wFlags: method before get (callers
   often ask for both), then put, then put by reference; 0 for none. */
static WORD ChooseKind(WORD wFlags, WORD served) {
  /* The kinds are the bits 1, 2, 4 and 8 in that order: the lowest set bit
     of the kinds asked for and served is the one. */
  WORD both =
      wFlags & served &
      (DISPATCH_METHOD | DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
  return (WORD)(both & (0u - both));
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
  const DispMember* member = FindId(dispIdMember);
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
