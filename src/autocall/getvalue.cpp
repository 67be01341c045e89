/*
** Typed results: a property or method result read through a call string
** and delivered as the native type a result letter names; and the
** conversion of wide text into a new ANSI string.
*/
#include <string.h>

#include "autocall/autocall.h"
#include "autocall/autocall_int.h"

static const OLECHAR kGetValue[] = OLESTR("GetValue");
static const OLECHAR kGetValueV[] = OLESTR("GetValueV");

/* Moves a coerced result out of value into the caller's variable. */
typedef HRESULT (*StoreFn)(VARIANT* value, void* result);

static HRESULT StoreBstr(VARIANT* value, void* result) {
  *(BSTR*)result = value->bstrVal;
  return S_OK;
}

/* The ANSI form of the BSTR; the BSTR is freed whatever the outcome. */
static HRESULT StoreAnsi(VARIANT* value, void* result) {
  HRESULT hr = dhBstrToAnsi(value->bstrVal, (LPSTR*)result);
  SysFreeString(value->bstrVal);
  return hr;
}

/* %T: wide or ANSI text as the process-wide flag says at this moment. */
static HRESULT StoreText(VARIANT* value, void* result) {
  return ac::WideTextFlag() ? StoreBstr(value, result) : StoreAnsi(value, result);
}

static HRESULT StoreLong(VARIANT* value, void* result) {
  *(LONG*)result = value->lVal;
  return S_OK;
}

static HRESULT StoreUlong(VARIANT* value, void* result) {
  *(ULONG*)result = value->ulVal;
  return S_OK;
}

/* The 16-bit VARIANT_BOOL sign-extended: true arrives as -1. */
static HRESULT StoreBool(VARIANT* value, void* result) {
  *(BOOL*)result = (BOOL)value->boolVal;
  return S_OK;
}

static HRESULT StoreDouble(VARIANT* value, void* result) {
  *(double*)result = value->dblVal;
  return S_OK;
}

static HRESULT StoreDate(VARIANT* value, void* result) {
  *(DATE*)result = value->date;
  return S_OK;
}

static HRESULT StoreSystemTime(VARIANT* value, void* result) {
  return dhDateToSystemTime(value->date, (SYSTEMTIME*)result);
}

static HRESULT StoreFileTime(VARIANT* value, void* result) {
  return dhDateToFileTime(value->date, (FILETIME*)result);
}

static HRESULT StoreTimeT(VARIANT* value, void* result) {
  return dhDateToTimeT(value->date, (time_t*)result);
}

/* The reference passes to the caller; an empty object is E_NOINTERFACE. */
static HRESULT StoreDispatch(VARIANT* value, void* result) {
  *(IDispatch**)result = value->pdispVal;
  return value->pdispVal != nullptr ? S_OK : E_NOINTERFACE;
}

static HRESULT StoreUnknown(VARIANT* value, void* result) {
  *(IUnknown**)result = value->punkVal;
  return value->punkVal != nullptr ? S_OK : E_NOINTERFACE;
}

/* The whole VARIANT, byte for byte: what it holds is the caller's now. */
static HRESULT StoreVariant(VARIANT* value, void* result) {
  memcpy(result, value, sizeof(VARIANT));
  return S_OK;
}

/* The result letters: what each asks of the call and how it is stored. */
static const struct ResultLetter {
  OLECHAR letter;
  VARTYPE resultType;
  StoreFn store;
} kResultLetters[] = {
    {'B', VT_BSTR, StoreBstr},       {'S', VT_BSTR, StoreBstr},
    {'T', VT_BSTR, StoreText},       {'s', VT_BSTR, StoreAnsi},
    {'d', VT_I4, StoreLong},         {'p', VT_I4, StoreLong},
    {'u', VT_UI4, StoreUlong},       {'b', VT_BOOL, StoreBool},
    {'e', VT_R8, StoreDouble},       {'D', VT_DATE, StoreDate},
    {'W', VT_DATE, StoreSystemTime}, {'f', VT_DATE, StoreFileTime},
    {'t', VT_DATE, StoreTimeT},      {'o', VT_DISPATCH, StoreDispatch},
    {'O', VT_UNKNOWN, StoreUnknown}, {'v', VT_EMPTY, StoreVariant},
};

/* The entry of the specifier's letter (one leading '%' skipped), or null. */
static const ResultLetter* FindResultLetter(LPCWSTR resultSpec) {
  OLECHAR letter = resultSpec[0] == '%' ? resultSpec[1] : resultSpec[0];
  for (const ResultLetter& entry : kResultLetters) {
    if (entry.letter == letter) return &entry;
  }
  return nullptr;
}

/*
** What dhGetValueV does inside a bracket that is already open: reads the
** member that callString names (method or property get) as the type
** resultSpec names into *result. E_INVALIDARG, with nothing invoked, for a
** null specifier or result or no result letter; the call's failure
** unchanged with nothing stored; otherwise the store's result. A failure is
** recorded under "GetValueV" (and the call's under "InvokeV") as their own
** nested brackets would record it: the first failure wins.
*/
static HRESULT GetValueStep(LPCWSTR resultSpec, void* result, IDispatch* object,
                            LPCOLESTR callString, va_list* argCursor) {
  const ResultLetter* entry = nullptr;
  if (resultSpec != nullptr && result != nullptr) entry = FindResultLetter(resultSpec);
  HRESULT hr = E_INVALIDARG;
  if (entry != nullptr) {
    VARIANT value;
    VariantInit(&value);
    hr = ac::InvokeVStep(DISPATCH_METHOD | DISPATCH_PROPERTYGET, entry->resultType, &value, object,
                         callString, argCursor);
    if (SUCCEEDED(hr)) hr = entry->store(&value, result);
  }
  if (FAILED(hr)) return ac::NoteStepFailure(hr, FALSE, nullptr, nullptr, 0, kGetValueV);
  return hr;
}

/* One bracket per public call: dhGetValueV's own, or dhGetValue's with
   dhGetValueV as a step inside it. */
HRESULT dhGetValueV(LPCWSTR resultSpec, void* result, IDispatch* object, LPCOLESTR callString,
                    va_list* argCursor) {
  dhBeginCall();
  HRESULT hr = GetValueStep(resultSpec, result, object, callString, argCursor);
  return dhEndCall(hr, FALSE, nullptr, callString, nullptr, 0, kGetValueV);
}

HRESULT dhGetValue(LPCWSTR resultSpec, void* result, IDispatch* object, LPCOLESTR callString, ...) {
  dhBeginCall();
  va_list args;
  va_start(args, callString);
  HRESULT hr = GetValueStep(resultSpec, result, object, callString, &args);
  va_end(args);
  return dhEndCall(hr, FALSE, nullptr, callString, nullptr, 0, kGetValue);
}

/*
** A new ANSI (CP_ACP) copy of text, allocated as a byte-length BSTR that
** the caller frees with SysFreeString. A null text gives a null string and
** S_OK. E_INVALIDARG for a null out; E_OUTOFMEMORY; the conversion's last
** error as an HRESULT. *out is null whenever no string is returned.
*/
HRESULT dhBstrToAnsi(LPCOLESTR text, LPSTR* out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  if (text == nullptr) return S_OK;
  int bytes = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (bytes == 0) return ac::LastErrorResult();
  *out = (LPSTR)SysAllocStringByteLen(nullptr, (UINT)(bytes - 1));
  if (*out == nullptr) return E_OUTOFMEMORY;
  if (WideCharToMultiByte(CP_ACP, 0, text, -1, *out, bytes, nullptr, nullptr) != 0) return S_OK;
  SysFreeString((BSTR)*out);
  *out = nullptr;
  return ac::LastErrorResult();
}
