/*
** A recording in-process server for "SBPublisher.Project" and
** "SBPublisher.Builder" on Windows: a hand-written IDispatch per class that
** appends each call to the log file named by QV_RECORDER_LOG.
*/
#define WIN32_LEAN_AND_MEAN
#include <ole2.h>
#include <oleauto.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

#include <string>

/*
** The log and the failure switches are those of the POSIX recording
** publisher of the command-line tests. QV_RECORDER_FAIL names one call to
** fail: "Project.Compress" fails that member with an automation exception,
** "create SBPublisher.Builder" fails the creation of that class with
** E_FAIL. Every log line is one event: "create Project", "Project.Zoom = 2",
** "Builder.Build(project)", "release Project" (the object's last release),
** with " -> failed" after a call failed on request and " -> wrong type"
** after an argument of the wrong kind. Log lines are UTF-8, ended by LF.
*/

namespace {

/* What a member takes: a put value of one kind, or method arguments. */
enum ArgKind { kText, kLong, kBool, kNoArgs, kTextArg, kObjectArg, kObjectBoolArgs };

struct MemberSpec {
  const wchar_t* name;
  ArgKind kind;
};

const MemberSpec kProjectSpecs[] = {
    {L"ClearAll", kNoArgs},
    {L"AddSourceFile", kTextArg},
    {L"Save", kTextArg},
    {L"AuthorFirstName", kText},
    {L"AuthorFileAs", kText},
    {L"BookTitle", kText},
    {L"Category", kText},
    {L"BookFileName", kText},
    {L"OutputDirectory", kText},
    {L"ErrorDirectory", kText},
    {L"ISBN", kText},
    {L"Publisher", kText},
    {L"PublishDate", kText},
    {L"Language", kText},
    {L"Zoom", kLong},
    {L"BuildTarget", kLong},
    {L"ErrorFeedback", kBool},
    {L"Compress", kBool},
    {L"UnderlineLinks", kBool},
    {L"ConvertToJPEG", kBool},
    {L"PreScaleImages", kBool},
    {L"KeepAnchors", kBool},
    {L"Encrypt", kBool},
    {L"RequireISBN", kBool},
};
const MemberSpec kBuilderSpecs[] = {
    {L"ValidateManifest", kObjectArg},
    {L"Build", kObjectArg},
    {L"GenerateOEBFF", kObjectBoolArgs},
};

/* One recording class: its names and its member table (DISPID n + 1 for
   member n). */
struct ClassSpec {
  const char* className;
  const wchar_t* progId;
  CLSID clsid;
  const MemberSpec* members;
  UINT count;
};

const ClassSpec kClasses[] = {
    {"Project",
     L"SBPublisher.Project",
     {0x6b1f0c21, 0x3d7a, 0x4e59, {0x9a, 0x11, 0x52, 0x0c, 0x7e, 0x41, 0xa0, 0x01}},
     kProjectSpecs,
     sizeof kProjectSpecs / sizeof kProjectSpecs[0]},
    {"Builder",
     L"SBPublisher.Builder",
     {0x6b1f0c21, 0x3d7a, 0x4e59, {0x9a, 0x11, 0x52, 0x0c, 0x7e, 0x41, 0xa0, 0x02}},
     kBuilderSpecs,
     sizeof kBuilderSpecs / sizeof kBuilderSpecs[0]},
};
constexpr UINT kClassCount = sizeof kClasses / sizeof kClasses[0];

HMODULE g_module;
LONG g_liveObjects;   /* objects and server locks keeping the DLL loaded */
IDispatch* g_project; /* the live project, to recognise it as an argument */

std::string Utf8(const wchar_t* text) {
  if (text == nullptr) return "(null)";
  char buffer[4096];
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, sizeof buffer, nullptr, nullptr);
  return n > 0 ? std::string(buffer) : std::string("(unconvertible)");
}

/* The value of an environment variable; empty when it is not set. */
std::wstring Env(const wchar_t* name) {
  wchar_t buffer[4096];
  DWORD n = GetEnvironmentVariableW(name, buffer, sizeof buffer / sizeof buffer[0]);
  return n > 0 && n < sizeof buffer / sizeof buffer[0] ? std::wstring(buffer, n) : std::wstring();
}

void Log(const std::string& line) {
  std::wstring path = Env(L"QV_RECORDER_LOG");
  if (path.empty()) return;
  FILE* log = _wfopen(path.c_str(), L"ab");
  if (log == nullptr) return;
  fprintf(log, "%s\n", line.c_str());
  fclose(log);
}

bool FailRequested(const std::string& what) {
  std::wstring fail = Env(L"QV_RECORDER_FAIL");
  return !fail.empty() && what == Utf8(fail.c_str());
}

/* ASCII case folding: member names are ASCII. */
wchar_t Fold(wchar_t c) { return (c >= L'A' && c <= L'Z') ? c + (L'a' - L'A') : c; }

bool SameName(const wchar_t* a, const wchar_t* b) {
  while (*a != 0 && Fold(*a) == Fold(*b)) {
    a++;
    b++;
  }
  return Fold(*a) == Fold(*b);
}

bool IsPutKind(ArgKind kind) { return kind == kText || kind == kLong || kind == kBool; }

/* The raw VARIANT of method argument i (call order) or of the put value. */
const VARIANT* RawArg(const DISPPARAMS* p, bool put, UINT i) {
  if (put) return p->cArgs > 0 ? &p->rgvarg[0] : nullptr;
  return i < p->cArgs ? &p->rgvarg[p->cArgs - 1 - i] : nullptr;
}

bool HasType(const DISPPARAMS* p, bool put, UINT i, VARTYPE vt) {
  const VARIANT* v = RawArg(p, put, i);
  return v != nullptr && V_VT(v) == vt;
}

std::string ObjectText(const VARIANT* v) {
  return V_DISPATCH(v) != nullptr && V_DISPATCH(v) == g_project ? "project" : "other object";
}

std::string BoolText(VARIANT_BOOL b) { return b == VARIANT_TRUE ? "true" : "false"; }

/* The logged form of the call's arguments; false when one has the wrong
   type or count for the member. */
bool DescribeArgs(const DISPPARAMS* p, ArgKind kind, std::string* text) {
  bool put = IsPutKind(kind);
  UINT count = put ? 0 : p->cArgs;
  const VARIANT* first = RawArg(p, put, 0);
  switch (kind) {
    case kText:
      if (!HasType(p, put, 0, VT_BSTR)) return false;
      *text = std::string(" = ") + Utf8(V_BSTR(first));
      return true;
    case kLong:
      if (!HasType(p, put, 0, VT_I4)) return false;
      *text = std::string(" = ") + std::to_string(V_I4(first));
      return true;
    case kBool:
      if (!HasType(p, put, 0, VT_BOOL)) return false;
      *text = std::string(" = ") + BoolText(V_BOOL(first));
      return V_BOOL(first) == VARIANT_TRUE || V_BOOL(first) == VARIANT_FALSE;
    case kNoArgs:
      *text = "()";
      return count == 0;
    case kTextArg:
      if (count != 1 || !HasType(p, put, 0, VT_BSTR)) return false;
      *text = std::string("(") + Utf8(V_BSTR(first)) + ")";
      return true;
    case kObjectArg:
      if (count != 1 || !HasType(p, put, 0, VT_DISPATCH)) return false;
      *text = std::string("(") + ObjectText(first) + ")";
      return true;
    case kObjectBoolArgs:
      if (count != 2 || !HasType(p, put, 0, VT_DISPATCH) || !HasType(p, put, 1, VT_BOOL)) {
        return false;
      }
      *text =
          std::string("(") + ObjectText(first) + ", " + BoolText(V_BOOL(RawArg(p, put, 1))) + ")";
      return true;
  }
  return false;
}

/* Fills the EXCEPINFO (when given) as a server raising an error with only
   an scode does; returns DISP_E_EXCEPTION. */
HRESULT Raise(EXCEPINFO* info, const wchar_t* source, const wchar_t* description) {
  if (info != nullptr) {
    memset(info, 0, sizeof *info);
    info->bstrSource = SysAllocString(source);
    info->bstrDescription = SysAllocString(description);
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

class Recorder : public IDispatch {
 public:
  explicit Recorder(const ClassSpec* klass) : klass_(klass) {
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
      Log(std::string("release ") + klass_->className);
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
      if (SameName(klass_->members[m].name, names[0])) {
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
    const MemberSpec& member = klass_->members[id - 1];
    bool put = IsPutKind(member.kind);
    if ((flags & (put ? DISPATCH_PROPERTYPUT : DISPATCH_METHOD)) == 0) {
      return DISP_E_MEMBERNOTFOUND;
    }
    HRESULT hr = CheckNamedArgs(put, params);
    if (FAILED(hr)) return hr;
    if (result != nullptr) VariantInit(result);

    std::string name = std::string(klass_->className) + "." + Utf8(member.name);
    std::string args;
    if (!DescribeArgs(params, member.kind, &args)) {
      Log(name + " -> wrong type");
      return DISP_E_TYPEMISMATCH;
    }
    if (FailRequested(name)) {
      Log(name + args + " -> failed");
      return Raise(excepInfo, L"Recorder", L"Failed on request.");
    }
    Log(name + args);
    return S_OK;
  }

 private:
  virtual ~Recorder() = default;

  const ClassSpec* klass_;
  LONG refs_ = 1;
};

/* The class object of one recording class; static, never deleted. */
class Factory : public IClassFactory {
 public:
  explicit Factory(const ClassSpec* klass) : klass_(klass) {}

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
    if (FailRequested(std::string("create ") + Utf8(klass_->progId))) {
      Log(std::string("create ") + klass_->className + " -> failed");
      return E_FAIL;
    }
    Recorder* object = new Recorder(klass_);
    Log(std::string("create ") + klass_->className);
    HRESULT hr = object->QueryInterface(riid, ppv);
    if (SUCCEEDED(hr) && klass_ == &kClasses[0]) g_project = object;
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
  const ClassSpec* klass_;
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
HRESULT RegisterClassKeys(const ClassSpec& klass, const std::wstring& dllPath) {
  std::wstring clsid = ClsidText(klass.clsid);
  std::wstring clsidKey = L"CLSID\\" + clsid;
  HRESULT hr = SetClassValue(klass.progId, nullptr, klass.progId);
  if (SUCCEEDED(hr)) hr = SetClassValue(std::wstring(klass.progId) + L"\\CLSID", nullptr, clsid);
  if (SUCCEEDED(hr)) hr = SetClassValue(clsidKey, nullptr, klass.progId);
  if (SUCCEEDED(hr)) hr = SetClassValue(clsidKey + L"\\ProgID", nullptr, klass.progId);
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
    HRESULT one = DeleteClassKey(kClasses[c].progId);
    HRESULT two = DeleteClassKey(L"CLSID\\" + ClsidText(kClasses[c].clsid));
    if (SUCCEEDED(hr)) hr = FAILED(one) ? one : two;
  }
  return hr;
}

}  // extern "C"
