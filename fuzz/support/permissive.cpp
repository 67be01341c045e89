/*
** The permissive automation object of the fuzz targets and its class
** registration under the publishing application's two ProgIDs.
*/
#include "support/permissive.h"

#include <stdlib.h>

#include <atomic>

#include "platform/registry.h"

namespace qvfuzz {

/* Stops the process: the library broke the IDispatch contract. */
[[noreturn]] static void ContractBroken(void) { abort(); }

static OLECHAR LowerAscii(OLECHAR c) { return (c >= 'A' && c <= 'Z') ? OLECHAR(c - 'A' + 'a') : c; }

static bool SameNameIgnoringCase(const std::u16string& a, const char16_t* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != 0; i++) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return i == a.size() && b[i] == 0;
}

static std::atomic<long> g_live{0};

Permissive::Permissive() : plat::DispatchObject(nullptr, 0) { g_live++; }

Permissive::~Permissive() { g_live--; }

Permissive* Permissive::New() { return new Permissive(); }

long Permissive::Live() { return g_live.load(); }

HRESULT Permissive::GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID,
                                  DISPID* rgDispId) {
  if (rgszNames == nullptr || rgDispId == nullptr || cNames == 0) return E_INVALIDARG;
  for (UINT i = 1; i < cNames; i++) rgDispId[i] = DISPID_UNKNOWN;
  if (rgszNames[0] == nullptr) return E_INVALIDARG;
  std::u16string name(rgszNames[0]);
  if (!name.empty() && LowerAscii(name[0]) == 'q') {
    rgDispId[0] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  size_t index = 0;
  while (index < names_.size() && names_[index] != name) index++;
  if (index == names_.size()) names_.push_back(name);
  rgDispId[0] = DISPID(index + 1);
  return cNames == 1 ? S_OK : DISP_E_UNKNOWNNAME;
}

/*
** Aborts when the parameters break what IDispatch::Invoke may expect: a
** put names exactly its value as DISPID_PROPERTYPUT, nothing else names
** arguments, and the arrays are there when their counts say so.
*/
static void CheckContract(WORD flags, const DISPPARAMS* params) {
  if (params->cArgs != 0 && params->rgvarg == nullptr) ContractBroken();
  bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
  if (!put && params->cNamedArgs != 0) ContractBroken();
  if (put && (params->cNamedArgs != 1 || params->rgdispidNamedArgs == nullptr ||
              params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)) {
    ContractBroken();
  }
}

/* Reads every argument in full: a BSTR through its length prefix, any value
   through a coercion to text (which calls back into objects). */
static void ReadArguments(const DISPPARAMS* params) {
  volatile unsigned sum = 0;
  for (UINT i = 0; i < params->cArgs; i++) {
    VARIANT* arg = &params->rgvarg[i];
    if (arg->vt == VT_BSTR && arg->bstrVal != nullptr) {
      UINT n = SysStringLen(arg->bstrVal);
      for (UINT k = 0; k <= n; k++) sum = sum + arg->bstrVal[k];
    }
    VARIANT text;
    VariantInit(&text);
    if (SUCCEEDED(VariantChangeType(&text, arg, 0, VT_BSTR)) && text.bstrVal != nullptr) {
      UINT n = SysStringLen(text.bstrVal);
      for (UINT k = 0; k < n; k++) sum = sum + text.bstrVal[k];
    }
    VariantClear(&text);
  }
}

/* The first string argument of a call, as AddedSources records it. */
static std::u16string FirstText(const DISPPARAMS* params) {
  if (params->cArgs == 0) return u"";
  const VARIANT* first = &params->rgvarg[params->cArgs - 1];
  if (first->vt != VT_BSTR) return u"";
  if (first->bstrVal == nullptr) return u"\uFFFF";
  return std::u16string(first->bstrVal, SysStringLen(first->bstrVal));
}

static HRESULT ReturnText(const char16_t* text, VARIANT* result) {
  if (result == nullptr) return S_OK;
  result->bstrVal = SysAllocString(text);
  if (result->bstrVal == nullptr) return E_OUTOFMEMORY;
  result->vt = VT_BSTR;
  return S_OK;
}

/* An automation exception whose description is long enough to be cut by
   every renderer (the name three times over, then filler). */
static HRESULT Raise(const std::u16string& name, EXCEPINFO* excepInfo) {
  if (excepInfo == nullptr) return DISP_E_EXCEPTION;
  std::u16string description = name + u" failed: " + name + u" / " + name + u" ";
  description.append(300, u'~');
  excepInfo->bstrSource = SysAllocString(u"Permissive");
  excepInfo->bstrDescription = SysAllocString(description.c_str());
  if (name.size() % 2 == 0) {
    excepInfo->wCode = WORD(1000 + name.size());
  } else {
    excepInfo->scode = E_FAIL;
  }
  return DISP_E_EXCEPTION;
}

HRESULT Permissive::Behave(const std::u16string& name, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO* excepInfo, UINT* argErr) {
  OLECHAR first = name.empty() ? 0 : LowerAscii(name[0]);
  switch (first) {
    case 'n':
      if (result != nullptr) {
        result->vt = VT_DISPATCH;
        result->pdispVal = nullptr;
      }
      return S_OK;
    case 'i':
      if (result != nullptr) {
        result->vt = VT_I4;
        result->lVal = 7;
      }
      return S_OK;
    case 's':
      return ReturnText(name.c_str(), result);
    case 'e':
      return S_OK;
    case 'x':
      return Raise(name, excepInfo);
    case 'm':
      if (params->cArgs <= params->cNamedArgs) return DISP_E_BADPARAMCOUNT;
      if (argErr != nullptr) *argErr = params->cArgs - 1;
      return DISP_E_TYPEMISMATCH;
    case 'f':
      return DISP_E_MEMBERNOTFOUND;
    default:
      if (result != nullptr) {
        result->vt = VT_DISPATCH;
        result->pdispVal = New(); /* the caller's reference */
      }
      return S_OK;
  }
}

HRESULT Permissive::Invoke(DISPID dispIdMember, REFIID, LCID, WORD wFlags, DISPPARAMS* pDispParams,
                           VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) {
  if (pDispParams == nullptr) return E_INVALIDARG;
  CheckContract(wFlags, pDispParams);
  if (pDispParams->cNamedArgs > pDispParams->cArgs) return DISP_E_BADPARAMCOUNT;
  if (dispIdMember == DISPID_VALUE) return ReturnText(u"value", pVarResult);
  /* The library empties the result just before it invokes. */
  if (pVarResult != nullptr && pVarResult->vt != VT_EMPTY) ContractBroken();
  if (dispIdMember < 1 || size_t(dispIdMember) > names_.size()) return DISP_E_MEMBERNOTFOUND;
  ReadArguments(pDispParams);
  const std::u16string& name = names_[dispIdMember - 1];
  if (SameNameIgnoringCase(name, u"AddSourceFile")) added_.push_back(FirstText(pDispParams));
  return Behave(name, pDispParams, pVarResult, pExcepInfo, puArgErr);
}

/* ---- class registration ------------------------------------------------ */

/* Class ids of the fuzz targets' own: not those of the built-in engine. */
static const CLSID kProjectClsid = {
    0x6b1f3c2a, 0x51d4, 0x4e7e, {0x9a, 0x43, 0x0c, 0x2e, 0x71, 0x58, 0xaa, 0x01}};
static const CLSID kBuilderClsid = {
    0x6b1f3c2a, 0x51d4, 0x4e7e, {0x9a, 0x43, 0x0c, 0x2e, 0x71, 0x58, 0xaa, 0x02}};

static Permissive* g_lastProject = nullptr;

static HRESULT CreateProject(REFIID riid, void** ppv) {
  Permissive* object = Permissive::New();
  HRESULT hr = object->QueryInterface(riid, ppv);
  if (g_lastProject != nullptr) g_lastProject->Release();
  g_lastProject = object; /* keeps the creator's reference */
  return hr;
}

static HRESULT CreateBuilder(REFIID riid, void** ppv) {
  Permissive* object = Permissive::New();
  HRESULT hr = object->QueryInterface(riid, ppv);
  object->Release();
  return hr;
}

HRESULT RegisterPermissiveClasses(void) {
  HRESULT hr =
      PlatRegisterClass(kProjectClsid, u"SBPublisher.Project", CLSCTX_INPROC_SERVER, CreateProject);
  if (SUCCEEDED(hr)) {
    hr = PlatRegisterClass(kBuilderClsid, u"SBPublisher.Builder", CLSCTX_INPROC_SERVER,
                           CreateBuilder);
  }
  return hr;
}

void UnregisterPermissiveClasses(void) {
  PlatUnregisterClass(kProjectClsid);
  PlatUnregisterClass(kBuilderClsid);
  if (g_lastProject != nullptr) g_lastProject->Release();
  g_lastProject = nullptr;
}

Permissive* LastProject(void) {
  if (g_lastProject != nullptr) g_lastProject->AddRef();
  return g_lastProject;
}

}  // namespace qvfuzz
