/*
** Calls for the engine's tests: a member invoked through IDispatch by name,
** arguments in call order (made with platform/testing/variants.h).
*/
#ifndef QV_PUBLISHER_TESTING_DISP_TESTUTIL_H
#define QV_PUBLISHER_TESTING_DISP_TESTUTIL_H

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
/* A new object of the class registered for progId, through its IDispatch. */
inline HRESULT Create(const char16_t* progId, IDispatch** out) {
  CLSID clsid;
  HRESULT hr = CLSIDFromProgID(progId, &clsid);
  if (FAILED(hr)) return hr;
  return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                          reinterpret_cast<void**>(out));
}

inline std::string Description(const Outcome& out) { return Narrow(out.excep.bstrDescription); }
inline std::string Source(const Outcome& out) { return Narrow(out.excep.bstrSource); }

}  // namespace pubtest

#endif /* QV_PUBLISHER_TESTING_DISP_TESTUTIL_H */
