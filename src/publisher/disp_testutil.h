/*
** Test helpers for the engine's tests: calling a member through IDispatch
** by name with arguments in call order, and a scratch folder per test.
*/
#ifndef QV_PUBLISHER_DISP_TESTUTIL_H
#define QV_PUBLISHER_DISP_TESTUTIL_H

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ole.h"

namespace pubtest {

/* The outcome of one invocation; the result and exception are cleared by
   the destructor. */
struct Outcome {
  HRESULT hr = S_OK;
  VARIANT result;
  EXCEPINFO excep{};
  UINT argErr = 0xFFFFFFFF;
  Outcome() { VariantInit(&result); }
  ~Outcome() {
    VariantClear(&result);
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrHelpFile);
  }
  Outcome(const Outcome&) = delete;
  Outcome& operator=(const Outcome&) = delete;
};

inline std::string Narrow(const OLECHAR* text) {
  std::string out;
  if (text == nullptr) return out;
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return out;
  out.resize((size_t)n);
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.pop_back();
  return out;
}

inline std::u16string Widen(const std::string& text) {
  std::u16string out;
  if (text.empty()) return out;
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), nullptr, 0);
  out.resize((size_t)n);
  MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), out.data(), n);
  return out;
}

/* Argument values; each owns what it holds (VariantClear in the caller). */
inline VARIANT Str(const std::string& text) {
  VARIANT v;
  VariantInit(&v);
  std::u16string wide = Widen(text);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocStringLen(wide.data(), (UINT)wide.size());
  return v;
}
inline VARIANT Long(LONG value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}
inline VARIANT Bool(bool value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BOOL;
  v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}
/* The object with a reference of its own (released with the VARIANT). */
inline VARIANT Obj(IDispatch* object) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_DISPATCH;
  v.pdispVal = object;
  if (object != nullptr) object->AddRef();
  return v;
}

/*
** Looks name up and invokes it with flags; args are in call order (they are
** reversed into rgvarg) and are cleared afterwards. A put passes its last
** argument as the named DISPID_PROPERTYPUT value. The look-up's failure is
** returned in out->hr when it fails.
*/
inline void Invoke(IDispatch* object, const char16_t* name, WORD flags, std::vector<VARIANT> args,
                   Outcome* out) {
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR names[1] = {const_cast<LPOLESTR>(name)};
  out->hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  std::vector<VARIANT> rg(args.rbegin(), args.rend());
  if (SUCCEEDED(out->hr)) {
    DISPID named = DISPID_PROPERTYPUT;
    bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    DISPPARAMS params = {rg.empty() ? nullptr : rg.data(), put ? &named : nullptr, (UINT)rg.size(),
                         put && !rg.empty() ? 1u : 0u};
    out->hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &out->result,
                             &out->excep, &out->argErr);
  }
  for (VARIANT& v : rg) VariantClear(&v);
}

inline HRESULT Call(IDispatch* object, const char16_t* name, std::vector<VARIANT> args = {}) {
  Outcome out;
  Invoke(object, name, DISPATCH_METHOD, std::move(args), &out);
  return out.hr;
}

inline HRESULT Put(IDispatch* object, const char16_t* name, VARIANT value) {
  Outcome out;
  Invoke(object, name, DISPATCH_PROPERTYPUT, {value}, &out);
  return out.hr;
}

/* The exception's description as UTF-8. */
inline std::string Description(const Outcome& out) { return Narrow(out.excep.bstrDescription); }
inline std::string Source(const Outcome& out) { return Narrow(out.excep.bstrSource); }

/* A fresh folder under the system's temporary folder, removed at the end. */
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qvpub-XXXXXX").string();
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string Sub(const std::string& name) const { return path_ + "/" + name; }
  /* Writes a file below the folder and returns its path. */
  std::string Write(const std::string& name, const std::string& content) const {
    std::string p = Sub(name);
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }

 private:
  std::string path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace pubtest

#endif /* QV_PUBLISHER_DISP_TESTUTIL_H */
