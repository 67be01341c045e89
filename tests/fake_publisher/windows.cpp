/*
** The fake publisher on Windows: an in-process server (qv_fake_publisher.dll)
** for "SBPublisher.Project" and "SBPublisher.Builder", a hand-written
** IDispatch per class that logs every call as protocol.h says.
*/
#include <stdio.h>
#include <string.h>

#include <string>

#include "protocol.h"

namespace {

/* Log text is UTF-8, whatever the ANSI code page. */
constexpr UINT kLogCodePage = CP_UTF8;

using fakepub::kClassCount;
using fakepub::kClasses;

HMODULE g_module;
LONG g_liveObjects;   /* objects and server locks keeping the DLL loaded */
IDispatch* g_project; /* the live project, to recognise it as an argument */

/* The value of an environment variable; empty when it is not set. */
std::wstring Env(const char* name) {
  wchar_t buffer[4096];
  DWORD n = GetEnvironmentVariableW(fakepub::Widen(name).c_str(), buffer,
                                    sizeof buffer / sizeof buffer[0]);
  return n > 0 && n < sizeof buffer / sizeof buffer[0] ? std::wstring(buffer, n) : std::wstring();
}

void Log(const std::string& line) {
  std::wstring path = Env(fakepub::kLogVariable);
  if (path.empty()) return;
  FILE* log = _wfopen(path.c_str(), L"ab");
  if (log == nullptr) return;
  fprintf(log, "%s\n", line.c_str());
  fclose(log);
}

bool FailRequested(const std::string& what) {
  std::wstring fail = Env(fakepub::kFailVariable);
  return !fail.empty() && what == fakepub::Narrow(fail.c_str(), CP_UTF8);
}

/* Fills the EXCEPINFO (when given) as a server raising an error with only
   an scode does; returns DISP_E_EXCEPTION. */
HRESULT Raise(EXCEPINFO* info, const char* source, const char* description) {
  if (info != nullptr) {
    memset(info, 0, sizeof *info);
    info->bstrSource = SysAllocString(fakepub::Widen(source).c_str());
    info->bstrDescription = SysAllocString(fakepub::Widen(description).c_str());
    info->scode = E_FAIL;
  }
  return DISP_E_EXCEPTION;
}

/* False for DISPPARAMS whose counts and arrays do not agree. */
bool ParamsAgree(const DISPPARAMS* p) {
  if (p == nullptr || (p->cArgs > 0 && p->rgvarg == nullptr)) return false;
  if (p->cNamedArgs > p->cArgs) return false;
  return p->cNamedArgs == 0 || p->rgdispidNamedArgs != nullptr;
}

/* DISP_E_PARAMNOTFOUND unless a put has exactly the named argument
   DISPID_PROPERTYPUT; DISP_E_NONAMEDARGS for named arguments elsewhere. */
HRESULT CheckNamedArgs(bool put, const DISPPARAMS* p) {
  if (put) {
    bool ok = p->cNamedArgs == 1 && p->rgdispidNamedArgs[0] == DISPID_PROPERTYPUT;
    return ok ? S_OK : DISP_E_PARAMNOTFOUND;
  }
  return p->cNamedArgs == 0 ? S_OK : DISP_E_NONAMEDARGS;
}

class FakeObject : public IDispatch {
 public:
  explicit FakeObject(const fakepub::Class* klass) : klass_(klass) {
    InterlockedIncrement(&g_liveObjects);
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    LONG left = InterlockedDecrement(&refs_);
    if (left == 0) {
      if (this == g_project) g_project = nullptr;
      Log(fakepub::ReleaseLine(*klass_));
      delete this;
      InterlockedDecrement(&g_liveObjects);
    }
    return left;
  }

  /* No type information: members are found by name only. */
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_INVALIDARG;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info == nullptr) return E_INVALIDARG;
    *info = nullptr;
    return DISP_E_BADINDEX;
  }

  /* Case-insensitive look-up of the member; names of parameters are not
     known, so more than one name fails with DISP_E_UNKNOWNNAME. */
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override {
    if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    if (names == nullptr || ids == nullptr || count == 0) return E_INVALIDARG;
    for (UINT n = 0; n < count; n++) ids[n] = DISPID_UNKNOWN;
    for (UINT m = 0; names[0] != nullptr && m < klass_->count; m++) {
      if (fakepub::SameName(names[0], klass_->members[m].name)) {
        ids[0] = DISPID(m + 1);
        return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
      }
    }
    return DISP_E_UNKNOWNNAME;
  }

  /* Serves each member in its one kind (put or method), logs the call,
     then fails it when asked to. */
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* excepInfo, UINT*) override {
    if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    if (!ParamsAgree(params)) return E_INVALIDARG;
    if (id < 1 || UINT(id) > klass_->count) return DISP_E_MEMBERNOTFOUND;
    const fakepub::Member& member = klass_->members[id - 1];
    bool put = fakepub::IsPutKind(member.kind);
    if ((flags & (put ? DISPATCH_PROPERTYPUT : DISPATCH_METHOD)) == 0) {
      return DISP_E_MEMBERNOTFOUND;
    }
    HRESULT hr = CheckNamedArgs(put, params);
    if (FAILED(hr)) return hr;
    if (result != nullptr) VariantInit(result);

    std::string name = fakepub::CallName(*klass_, member);
    std::string args;
    if (!fakepub::DescribeArgs(params, member.kind, g_project, kLogCodePage, &args)) {
      Log(name + fakepub::kWrongTypeSuffix);
      return DISP_E_TYPEMISMATCH;
    }
    if (FailRequested(name)) {
      Log(name + args + fakepub::kFailedSuffix);
      return Raise(excepInfo, fakepub::kFailSource, fakepub::kFailDescription);
    }
    Log(name + args);
    return S_OK;
  }

 private:
  virtual ~FakeObject() = default;

  const fakepub::Class* klass_;
  LONG refs_ = 1;
};

/* The class object of one class; static, never deleted. */
class Factory : public IClassFactory {
 public:
  explicit Factory(const fakepub::Class* klass) : klass_(klass) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  /* One new object unless its creation is to fail (E_FAIL then). */
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    if (FailRequested(fakepub::CreateFailName(*klass_))) {
      Log(fakepub::CreateLine(*klass_) + fakepub::kFailedSuffix);
      return E_FAIL;
    }
    FakeObject* object = new FakeObject(klass_);
    Log(fakepub::CreateLine(*klass_));
    HRESULT hr = object->QueryInterface(riid, ppv);
    if (SUCCEEDED(hr) && klass_ == &kClasses[fakepub::kProject]) g_project = object;
    object->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock) {
      InterlockedIncrement(&g_liveObjects);
    } else {
      InterlockedDecrement(&g_liveObjects);
    }
    return S_OK;
  }

 private:
  const fakepub::Class* klass_;
};

Factory g_factories[kClassCount] = {Factory(&kClasses[0]), Factory(&kClasses[1])};

/* The registry text of a CLSID, "{...}". */
std::wstring ClsidText(const CLSID& clsid) {
  wchar_t text[40];
  StringFromGUID2(clsid, text, 40);
  return text;
}

/* Sets the default value (name null) or a named value of a key below
   HKCU\Software\Classes, creating the key; an HRESULT. */
HRESULT SetClassValue(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  std::wstring path = L"Software\\Classes\\" + key;
  HKEY handle;
  LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                            &handle, nullptr);
  if (rc == ERROR_SUCCESS) {
    rc = RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        DWORD((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
  }
  return HRESULT_FROM_WIN32(rc);
}

/* Removes a key below HKCU\Software\Classes with all it holds; a key that
   is not there is no failure. */
HRESULT DeleteClassKey(const std::wstring& key) {
  std::wstring path = L"Software\\Classes\\" + key;
  LONG rc = RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
  return rc == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(rc);
}

/* The keys of one class: ProgID\CLSID, CLSID\{...}\ProgID and
   CLSID\{...}\InprocServer32 with this DLL and its threading model. */
HRESULT RegisterClassKeys(const fakepub::Class& klass, const std::wstring& dllPath) {
  std::wstring progId = fakepub::Widen(klass.progId);
  std::wstring clsid = ClsidText(klass.clsid);
  std::wstring clsidKey = L"CLSID\\" + clsid;
  HRESULT hr = SetClassValue(progId, nullptr, progId);
  if (SUCCEEDED(hr)) hr = SetClassValue(progId + L"\\CLSID", nullptr, clsid);
  if (SUCCEEDED(hr)) hr = SetClassValue(clsidKey, nullptr, progId);
  if (SUCCEEDED(hr)) hr = SetClassValue(clsidKey + L"\\ProgID", nullptr, progId);
  if (SUCCEEDED(hr)) hr = SetClassValue(clsidKey + L"\\InprocServer32", nullptr, dllPath);
  if (SUCCEEDED(hr)) {
    hr = SetClassValue(clsidKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment");
  }
  return hr;
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_module = instance;
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

/* The class object for one of the two CLSIDs; CLASS_E_CLASSNOTAVAILABLE for
   any other. */
STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  for (UINT c = 0; c < kClassCount; c++) {
    if (IsEqualCLSID(clsid, kClasses[c].clsid)) return g_factories[c].QueryInterface(riid, ppv);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow(void) { return g_liveObjects == 0 ? S_OK : S_FALSE; }

/* Per-user registration of both classes (no administrator rights needed). */
STDAPI DllRegisterServer(void) {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(g_module, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return HRESULT_FROM_WIN32(GetLastError());
  HRESULT hr = S_OK;
  for (UINT c = 0; c < kClassCount && SUCCEEDED(hr); c++) hr = RegisterClassKeys(kClasses[c], path);
  return hr;
}

STDAPI DllUnregisterServer(void) {
  HRESULT hr = S_OK;
  for (UINT c = 0; c < kClassCount; c++) {
    HRESULT one = DeleteClassKey(fakepub::Widen(kClasses[c].progId));
    HRESULT two = DeleteClassKey(L"CLSID\\" + ClsidText(kClasses[c].clsid));
    if (SUCCEEDED(hr)) hr = FAILED(one) ? one : two;
  }
  return hr;
}

}  // extern "C"
