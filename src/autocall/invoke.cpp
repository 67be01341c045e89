/*
** The call engine: call strings turned into IDispatch look-ups and
** invocations (member-path walk, argument specifiers, result coercion),
** object creation from a ProgID or CLSID text, and ANSI text to BSTR.
*/
#include <stdarg.h>
#include <stdint.h>
#include <string.h>
#include <time.h>

#include "autocall/autocall.h"
#include "autocall/autocall_int.h"

/* Recorded function names. */
static const OLECHAR kCallMethod[] = OLESTR("CallMethod");
static const OLECHAR kCallMethodV[] = OLESTR("CallMethodV");
static const OLECHAR kPutValue[] = OLESTR("PutValue");
static const OLECHAR kPutValueV[] = OLESTR("PutValueV");
static const OLECHAR kPutRef[] = OLESTR("PutRef");
static const OLECHAR kPutRefV[] = OLESTR("PutRefV");
static const OLECHAR kInvoke[] = OLESTR("Invoke");
static const OLECHAR kInvokeV[] = OLESTR("InvokeV");
static const OLECHAR kInvokeArray[] = OLESTR("InvokeArray");
static const OLECHAR kInternalInvokeV[] = OLESTR("InternalInvokeV");
static const OLECHAR kCreateArgumentArray[] = OLESTR("CreateArgumentArray");
static const OLECHAR kTraverseSubObjects[] = OLESTR("TraverseSubObjects");
static const OLECHAR kCreateObject[] = OLESTR("CreateObject");
static const OLECHAR kCreateObjectEx[] = OLESTR("CreateObjectEx");

enum {
  kWorkingCopyLength = 512, /* characters, terminator included */
  kArgumentSlots = 25,
  kPutTypes = DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF,
};

/* Ends a bracket that records no IDispatch details. */
static HRESULT EndPlain(HRESULT hr, LPCWSTR callText, LPCWSTR functionName) {
  return dhEndCall(hr, FALSE, nullptr, callText, nullptr, 0, functionName);
}

/*
** The end of an internal step. The steps of a call run inside the bracket of
** the public operation that the application called and open none of their
** own; a failure is recorded as the step's own (nested) end would record it,
** and a success costs one test.
*/
static inline HRESULT EndStep(HRESULT hr, LPCWSTR functionName) {
  if (FAILED(hr)) return ac::NoteStepFailure(hr, FALSE, nullptr, nullptr, 0, functionName);
  return hr;
}

/* ---- argument specifiers ----------------------------------------------- */

/* A pointer-sized integer: VT_I4 when it fits in 32 signed bits (always on
   32-bit targets), VT_I8 otherwise, so no value is cut. */
static void FillPointer(VARIANT* slot, va_list* cursor) {
  intptr_t value = va_arg(*cursor, intptr_t);
  if (value >= INT32_MIN && value <= INT32_MAX) {
    slot->vt = VT_I4;
    slot->lVal = (LONG)value;
  } else {
    slot->vt = VT_I8;
    slot->llVal = (LONGLONG)value;
  }
}

/* A BSTR copy of wide text; a null text gives a null BSTR. */
static HRESULT FillWide(VARIANT* slot, va_list* cursor) {
  const OLECHAR* text = va_arg(*cursor, const OLECHAR*);
  slot->vt = VT_BSTR;
  slot->bstrVal = SysAllocString(text);
  return (text != nullptr && slot->bstrVal == nullptr) ? E_OUTOFMEMORY : S_OK;
}

/* A byte copy of the caller's VARIANT; a null pointer is refused. */
static HRESULT FillVariant(VARIANT* slot, va_list* cursor) {
  const VARIANT* source = va_arg(*cursor, const VARIANT*);
  if (source == nullptr) return E_INVALIDARG;
  *slot = *source;
  return S_OK;
}

/*
** Fills slot for the specifier letter, taking its argument through cursor.
** Sets *owned for the letters whose value the call frees (s, S, T) when the
** conversion succeeded; a failed conversion leaves nothing to free.
** E_INVALIDARG for a letter that is no specifier (the terminator included);
** otherwise the conversion's outcome.
*/
static HRESULT FillSpecifier(OLECHAR letter, VARIANT* slot, bool* owned, va_list* cursor) {
  HRESULT hr = S_OK;
  if (letter == 'T') letter = ac::WideTextFlag() ? 'S' : 's';
  switch (letter) {
    case 'd':
      slot->vt = VT_I4;
      slot->lVal = va_arg(*cursor, int);
      return S_OK;
    case 'u':
      slot->vt = VT_UI4;
      slot->ulVal = va_arg(*cursor, unsigned int);
      return S_OK;
    case 'p':
      FillPointer(slot, cursor);
      return S_OK;
    case 'b':
      slot->vt = VT_BOOL;
      slot->boolVal = va_arg(*cursor, int) != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    case 'e':
      slot->vt = VT_R8;
      slot->dblVal = va_arg(*cursor, double);
      return S_OK;
    case 'D':
      slot->vt = VT_DATE;
      slot->date = va_arg(*cursor, double);
      return S_OK;
    case 's':
      slot->vt = VT_BSTR;
      hr = dhAnsiToBstr(va_arg(*cursor, const char*), &slot->bstrVal);
      *owned = SUCCEEDED(hr);
      return hr;
    case 'S':
      hr = FillWide(slot, cursor);
      *owned = SUCCEEDED(hr);
      return hr;
    case 'B':
      slot->vt = VT_BSTR;
      slot->bstrVal = va_arg(*cursor, BSTR);
      return S_OK;
    case 'o':
      slot->vt = VT_DISPATCH;
      slot->pdispVal = va_arg(*cursor, IDispatch*);
      return S_OK;
    case 'O':
      slot->vt = VT_UNKNOWN;
      slot->punkVal = va_arg(*cursor, IUnknown*);
      return S_OK;
    case 'v':
      return FillVariant(slot, cursor);
    case 'm':
      slot->vt = VT_ERROR;
      slot->scode = DISP_E_PARAMNOTFOUND;
      return S_OK;
    case 'W':
      slot->vt = VT_DATE;
      return dhSystemTimeToDate(va_arg(*cursor, const SYSTEMTIME*), &slot->date);
    case 'f':
      slot->vt = VT_DATE;
      return dhFileTimeToDate(va_arg(*cursor, const FILETIME*), &slot->date);
    case 't':
      slot->vt = VT_DATE;
      return dhTimeTToDate(va_arg(*cursor, time_t), &slot->date);
    default:
      return E_INVALIDARG;
  }
}

/* Clears the slots whose bits are set in owned (bit i: slot i). */
static void ClearOwnedSlots(VARIANT* slots, UINT owned) {
  for (UINT i = 0; owned != 0; i++, owned >>= 1) {
    if (owned & 1u) VariantClear(&slots[i]);
  }
}

/* True for the characters that end a member name: the terminator, '%',
   and '(', ' ' and '=', which are cut. One compare passes letters. */
static inline bool EndsName(OLECHAR c) {
  return c <= u'=' && (c == 0 || c == '%' || c == '(' || c == ' ' || c == '=');
}

/*
** Parses one segment in place, in one pass: ends the member name with a NUL
** at its first '(', ' ', '=' or '%', and fills a slot for each specifier,
** from slot 24 down. Stores the number of slots filled, the bits of the
** owned ones (bit i: slot i) and where the segment ends (its terminator).
** On failure (26th specifier, unknown letter, failed conversion) the owned
** slots filled before are cleared and nothing is left to clear.
*/
static HRESULT CreateArgumentArray(OLECHAR* segment, va_list* cursor, VARIANT* slots,
                                   UINT* ownedSlots, UINT* filled, OLECHAR** end) {
  HRESULT hr = S_OK;
  UINT count = 0, owned = 0;
  OLECHAR* p = segment;
  while (!EndsName(*p)) p++;
  bool atSpecifier = *p == '%';
  if (*p != 0) *p++ = 0;
  for (;;) {
    if (!atSpecifier) {
      while (*p != 0 && *p != '%') p++;
      if (*p == 0) break;
      p++;
    }
    atSpecifier = false;
    /* p is at the specifier letter. */
    if (count == kArgumentSlots) {
      hr = E_INVALIDARG;
      break;
    }
    UINT index = kArgumentSlots - 1 - count;
    bool slotOwned = false;
    hr = FillSpecifier(*p, &slots[index], &slotOwned, cursor);
    if (slotOwned) owned |= 1u << index;
    if (FAILED(hr)) break;
    count++;
    p++;
  }
  *end = p;
  if (FAILED(hr)) {
    ClearOwnedSlots(slots, owned);
    owned = 0;
    count = 0;
  }
  *filled = count;
  *ownedSlots = owned;
  return EndStep(hr, kCreateArgumentArray);
}

/* ---- one member with prepared arguments -------------------------------- */

/* What an invocation of one member leaves for its end: whether it reached
   IDispatch, and the exception information and argument index that
   IDispatch::Invoke filled (the EXCEPINFO only once Invoke ran). */
struct MemberCall {
  BOOL fromDispatch = FALSE;
  EXCEPINFO* excepInfo = nullptr;
  EXCEPINFO filled; /* zeroed just before Invoke, only when Invoke runs */
  UINT argError = 0;
};

/* Resolves memberName on object and invokes it with the arguments (last
   argument first); what dhInvokeArray does inside its bracket. */
static HRESULT InvokeMember(int invokeType, VARIANT* result, UINT argCount, IDispatch* object,
                            LPCOLESTR memberName, VARIANT* args, MemberCall* call) {
  if (object == nullptr || memberName == nullptr || (argCount != 0 && args == nullptr)) {
    return E_INVALIDARG;
  }
  DISPPARAMS params = {};
  DISPID putId = DISPID_PROPERTYPUT;
  DISPID member = DISPID_UNKNOWN;
  LPOLESTR name = const_cast<LPOLESTR>(memberName);
  call->fromDispatch = TRUE;
  HRESULT hr = object->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &member);
  if (FAILED(hr)) return hr;
  if (result != nullptr) VariantInit(result);
  params.rgvarg = args;
  params.cArgs = argCount;
  if (invokeType & kPutTypes) {
    params.cNamedArgs = 1;
    params.rgdispidNamedArgs = &putId;
  }
  /* A fixed-size memset of the 64 bytes is a few vector stores; zeroing
     the whole MemberCall at its declaration made the compiler emit a
     string store (rep stos), whose start-up cost a sixth of a put. */
  memset(&call->filled, 0, sizeof call->filled);
  call->excepInfo = &call->filled;
  return object->Invoke(member, IID_NULL, LOCALE_USER_DEFAULT, (WORD)(invokeType & 0xFFFF), &params,
                        result, call->excepInfo, &call->argError);
}

/* dhInvokeArray as a step of a call string's segment. */
static HRESULT InvokeArrayStep(int invokeType, VARIANT* result, UINT argCount, IDispatch* object,
                               LPCOLESTR memberName, VARIANT* args) {
  MemberCall call;
  HRESULT hr = InvokeMember(invokeType, result, argCount, object, memberName, args, &call);
  if (FAILED(hr)) {
    ac::NoteStepFailure(hr, call.fromDispatch, call.fromDispatch ? memberName : nullptr,
                        call.excepInfo, call.argError, kInvokeArray);
  }
  return hr;
}

HRESULT dhInvokeArray(int invokeType, VARIANT* result, UINT argCount, IDispatch* object,
                      LPCOLESTR memberName, VARIANT* args) {
  dhBeginCall();
  MemberCall call;
  HRESULT hr = InvokeMember(invokeType, result, argCount, object, memberName, args, &call);
  return dhEndCall(hr, call.fromDispatch, call.fromDispatch ? memberName : nullptr, memberName,
                   call.excepInfo, call.argError, kInvokeArray);
}

/* ---- one segment ------------------------------------------------------- */

/*
** Invokes one segment on object: parses its arguments, invokes the member,
** frees what the call made, and converts the result to resultType (clearing
** it when that fails). Stores where the segment ends. Returns the first
** failure of these steps.
*/
static HRESULT InternalInvokeV(int invokeType, VARTYPE resultType, VARIANT* result,
                               IDispatch* object, OLECHAR* segment, va_list* cursor,
                               OLECHAR** end) {
  VARIANT slots[kArgumentSlots];
  UINT owned = 0, count = 0;
  HRESULT hr = CreateArgumentArray(segment, cursor, slots, &owned, &count, end);
  if (SUCCEEDED(hr)) {
    VARIANT* args = count != 0 ? &slots[kArgumentSlots - count] : nullptr;
    hr = InvokeArrayStep(invokeType, result, count, object, segment, args);
    if (owned != 0) ClearOwnedSlots(slots, owned);
    if (result != nullptr && SUCCEEDED(hr) && resultType != VT_EMPTY && resultType != result->vt) {
      hr = VariantChangeType(result, result, VARIANT_LOCALBOOL, resultType);
      if (FAILED(hr)) VariantClear(result);
    }
  }
  return EndStep(hr, kInternalInvokeV);
}

/* ---- the member path --------------------------------------------------- */

/*
** Walks the working copy, whose segments are already cut apart (cuts of
** them are followed by another), to the object that owns the last segment:
** each segment but the last is fetched as an object, holding one reference
** at a time. On success *held has one reference and *last points at the
** last segment; on failure every reference taken is released and *held is
** null. E_NOINTERFACE when a member yields a null object.
*/
static HRESULT TraverseSubObjects(OLECHAR* segment, UINT cuts, IDispatch* object, va_list* cursor,
                                  IDispatch** held, OLECHAR** last) {
  HRESULT hr = S_OK;
  object->AddRef();
  for (; cuts != 0; cuts--) {
    VARIANT sub;
    VariantInit(&sub);
    OLECHAR* end = segment;
    hr = InternalInvokeV(DISPATCH_METHOD | DISPATCH_PROPERTYGET, VT_DISPATCH, &sub, object, segment,
                         cursor, &end);
    if (SUCCEEDED(hr) && sub.pdispVal == nullptr) hr = E_NOINTERFACE;
    object->Release();
    object = SUCCEEDED(hr) ? sub.pdispVal : nullptr;
    if (FAILED(hr)) break;
    segment = end + 1;
  }
  *held = object;
  *last = segment;
  return EndStep(hr, kTraverseSubObjects);
}

/*
** Copies callString with its terminator into copy (kWorkingCopyLength
** characters), cutting it into segments on the way: every '.' but a leading
** one becomes a NUL. Stores the number of cuts; false when the call string
** does not fit.
*/
static bool CopyCallString(OLECHAR* copy, const OLECHAR* callString, UINT* cuts) {
  UINT n = 0;
  /* Unrolled: the copy's length (a multiple of 4) is tested once per four
     characters, not per character. */
#pragma GCC unroll 4
  for (UINT i = 0; i < kWorkingCopyLength; i++) {
    OLECHAR c = callString[i];
    copy[i] = c;
    if (c > u'.') continue; /* one compare passes letters */
    if (c == 0) {
      *cuts = n;
      return true;
    }
    if (c == '.' && i != 0) {
      copy[i] = 0;
      n++;
    }
  }
  return false;
}

/* What dhInvokeV does inside its bracket. */
static HRESULT InvokeCallString(int invokeType, VARTYPE resultType, VARIANT* result,
                                IDispatch* object, LPCOLESTR callString, va_list* argCursor) {
  OLECHAR copy[kWorkingCopyLength];
  UINT cuts = 0;
  if (object == nullptr || callString == nullptr || argCursor == nullptr ||
      !CopyCallString(copy, callString, &cuts)) {
    return E_INVALIDARG;
  }
  IDispatch* held = nullptr;
  OLECHAR* segment = copy[0] == '.' ? copy + 1 : copy;
  HRESULT hr = TraverseSubObjects(segment, cuts, object, argCursor, &held, &segment);
  if (SUCCEEDED(hr)) {
    OLECHAR* end = nullptr;
    hr = InternalInvokeV(invokeType, resultType, result, held, segment, argCursor, &end);
    held->Release();
  }
  return hr;
}

namespace ac {

HRESULT InvokeVStep(int invokeType, VARTYPE resultType, VARIANT* result, IDispatch* object,
                    LPCOLESTR callString, va_list* argCursor) {
  return EndStep(InvokeCallString(invokeType, resultType, result, object, callString, argCursor),
                 kInvokeV);
}

}  // namespace ac

using ac::InvokeVStep;

HRESULT dhInvokeV(int invokeType, VARTYPE resultType, VARIANT* result, IDispatch* object,
                  LPCOLESTR callString, va_list* argCursor) {
  dhBeginCall();
  HRESULT hr = InvokeCallString(invokeType, resultType, result, object, callString, argCursor);
  return EndPlain(hr, callString, kInvokeV);
}

/* ---- the call and put families ----------------------------------------- */

/*
** Each public operation opens one bracket; the V form and dhInvokeV that it
** runs are steps inside it, whose failures are recorded under their own
** names as their nested brackets would record them.
*/
HRESULT dhCallMethodV(IDispatch* object, LPCOLESTR callString, va_list* argCursor) {
  dhBeginCall();
  HRESULT hr = InvokeVStep(DISPATCH_METHOD, VT_EMPTY, nullptr, object, callString, argCursor);
  return EndPlain(hr, callString, kCallMethodV);
}

HRESULT dhPutValueV(IDispatch* object, LPCOLESTR callString, va_list* argCursor) {
  dhBeginCall();
  HRESULT hr = InvokeVStep(DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, object, callString, argCursor);
  return EndPlain(hr, callString, kPutValueV);
}

HRESULT dhPutRefV(IDispatch* object, LPCOLESTR callString, va_list* argCursor) {
  dhBeginCall();
  HRESULT hr =
      InvokeVStep(DISPATCH_PROPERTYPUTREF, VT_EMPTY, nullptr, object, callString, argCursor);
  return EndPlain(hr, callString, kPutRefV);
}

HRESULT dhCallMethod(IDispatch* object, LPCOLESTR callString, ...) {
  dhBeginCall();
  va_list ap;
  va_start(ap, callString);
  HRESULT hr = InvokeVStep(DISPATCH_METHOD, VT_EMPTY, nullptr, object, callString, &ap);
  va_end(ap);
  return EndPlain(EndStep(hr, kCallMethodV), callString, kCallMethod);
}

HRESULT dhPutValue(IDispatch* object, LPCOLESTR callString, ...) {
  dhBeginCall();
  va_list ap;
  va_start(ap, callString);
  HRESULT hr = InvokeVStep(DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, object, callString, &ap);
  va_end(ap);
  return EndPlain(EndStep(hr, kPutValueV), callString, kPutValue);
}

HRESULT dhPutRef(IDispatch* object, LPCOLESTR callString, ...) {
  dhBeginCall();
  va_list ap;
  va_start(ap, callString);
  HRESULT hr = InvokeVStep(DISPATCH_PROPERTYPUTREF, VT_EMPTY, nullptr, object, callString, &ap);
  va_end(ap);
  return EndPlain(EndStep(hr, kPutRefV), callString, kPutRef);
}

HRESULT dhInvoke(int invokeType, VARTYPE resultType, VARIANT* result, IDispatch* object,
                 LPCOLESTR callString, ...) {
  dhBeginCall();
  va_list ap;
  va_start(ap, callString);
  HRESULT hr = InvokeVStep(invokeType, resultType, result, object, callString, &ap);
  va_end(ap);
  return EndPlain(hr, callString, kInvoke);
}

/* ---- object creation --------------------------------------------------- */

HRESULT dhCreateObjectEx(LPCOLESTR className, const IID* riid, DWORD clsContext,
                         COSERVERINFO* serverInfo, void** object) {
  dhBeginCall();
  if (className == nullptr || riid == nullptr || object == nullptr) {
    return EndPlain(E_INVALIDARG, className, kCreateObjectEx);
  }
  CLSID clsid;
  IClassFactory* factory = nullptr;
  HRESULT hr =
      className[0] == '{' ? CLSIDFromString(className, &clsid) : CLSIDFromProgID(className, &clsid);
  if (SUCCEEDED(hr)) {
    hr = CoGetClassObject(clsid, clsContext, serverInfo, IID_IClassFactory, (void**)&factory);
    if (FAILED(hr)) factory = nullptr;
  }
  if (SUCCEEDED(hr)) hr = factory->CreateInstance(nullptr, *riid, object);
  if (factory != nullptr) factory->Release();
  return EndPlain(hr, className, kCreateObjectEx);
}

HRESULT dhCreateObject(LPCOLESTR className, LPCWSTR machine, IDispatch** object) {
  dhBeginCall();
  COSERVERINFO serverInfo = {};
  serverInfo.pwszName = const_cast<LPWSTR>(machine);
  DWORD context = machine != nullptr ? (DWORD)CLSCTX_REMOTE_SERVER
                                     : (DWORD)(CLSCTX_LOCAL_SERVER | CLSCTX_INPROC_SERVER);
  HRESULT hr = dhCreateObjectEx(className, &IID_IDispatch, context,
                                machine != nullptr ? &serverInfo : nullptr, (void**)object);
  return EndPlain(hr, className, kCreateObject);
}

/* ---- ANSI text to BSTR ------------------------------------------------- */

/* Texts up to this many characters, terminator included, are converted
   once, on the stack; longer ones are measured first. */
enum { kShortAnsiText = 256 };

HRESULT dhAnsiToBstr(LPCSTR text, BSTR* out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  if (text == nullptr) return S_OK;
  /* Most arguments are short: one conversion into a stack buffer, then the
     BSTR made from it, costs half of measuring and converting. */
  OLECHAR small[kShortAnsiText];
  int converted = MultiByteToWideChar(CP_ACP, 0, text, -1, small, kShortAnsiText);
  if (converted > 0) {
    *out = SysAllocStringLen(small, (UINT)(converted - 1));
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return ac::LastErrorResult();
  int needed = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (needed == 0) return ac::LastErrorResult();
  BSTR bstr = SysAllocStringLen(nullptr, (UINT)(needed - 1));
  if (bstr == nullptr) return E_OUTOFMEMORY;
  if (MultiByteToWideChar(CP_ACP, 0, text, -1, bstr, needed) == 0) {
    HRESULT hr = ac::LastErrorResult();
    SysFreeString(bstr);
    return hr;
  }
  *out = bstr;
  return S_OK;
}
