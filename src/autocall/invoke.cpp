/*
** The call engine: call strings turned into IDispatch look-ups and
** invocations (member-path walk, argument specifiers, result coercion),
** object creation from a ProgID or CLSID text, and ANSI text to BSTR.
*/
#include <stdarg.h>
#include <stdint.h>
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

/* ---- argument specifiers ----------------------------------------------- */

/* Fills the value of a slot whose vt is already set from the table, taking
   its argument through the cursor; returns the conversion's outcome. */
typedef HRESULT (*FillSlot)(VARIANT* slot, va_list* cursor);

static HRESULT FillI4(VARIANT* slot, va_list* cursor) {
  slot->lVal = va_arg(*cursor, int);
  return S_OK;
}

static HRESULT FillUI4(VARIANT* slot, va_list* cursor) {
  slot->ulVal = va_arg(*cursor, unsigned int);
  return S_OK;
}

/* A pointer-sized integer: VT_I4 when it fits in 32 signed bits (always on
   32-bit targets), VT_I8 otherwise, so no value is cut. */
static HRESULT FillPointer(VARIANT* slot, va_list* cursor) {
  intptr_t value = va_arg(*cursor, intptr_t);
  if (value >= INT32_MIN && value <= INT32_MAX) {
    slot->lVal = (LONG)value;
  } else {
    slot->vt = VT_I8;
    slot->llVal = (LONGLONG)value;
  }
  return S_OK;
}

static HRESULT FillBool(VARIANT* slot, va_list* cursor) {
  slot->boolVal = va_arg(*cursor, int) != 0 ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

static HRESULT FillDouble(VARIANT* slot, va_list* cursor) {
  slot->dblVal = va_arg(*cursor, double);
  return S_OK;
}

static HRESULT FillAnsi(VARIANT* slot, va_list* cursor) {
  return dhAnsiToBstr(va_arg(*cursor, const char*), &slot->bstrVal);
}

static HRESULT FillWide(VARIANT* slot, va_list* cursor) {
  const OLECHAR* text = va_arg(*cursor, const OLECHAR*);
  slot->bstrVal = SysAllocString(text);
  return (text != nullptr && slot->bstrVal == nullptr) ? E_OUTOFMEMORY : S_OK;
}

static HRESULT FillBstr(VARIANT* slot, va_list* cursor) {
  slot->bstrVal = va_arg(*cursor, BSTR);
  return S_OK;
}

static HRESULT FillDispatch(VARIANT* slot, va_list* cursor) {
  slot->pdispVal = va_arg(*cursor, IDispatch*);
  return S_OK;
}

static HRESULT FillUnknown(VARIANT* slot, va_list* cursor) {
  slot->punkVal = va_arg(*cursor, IUnknown*);
  return S_OK;
}

/* A byte copy of the caller's VARIANT; a null pointer is refused. */
static HRESULT FillVariant(VARIANT* slot, va_list* cursor) {
  const VARIANT* source = va_arg(*cursor, const VARIANT*);
  if (source == nullptr) return E_INVALIDARG;
  *slot = *source;
  return S_OK;
}

static HRESULT FillMissing(VARIANT* slot, va_list*) {
  slot->scode = DISP_E_PARAMNOTFOUND;
  return S_OK;
}

static HRESULT FillSystemTime(VARIANT* slot, va_list* cursor) {
  return dhSystemTimeToDate(va_arg(*cursor, const SYSTEMTIME*), &slot->date);
}

static HRESULT FillFileTime(VARIANT* slot, va_list* cursor) {
  return dhFileTimeToDate(va_arg(*cursor, const FILETIME*), &slot->date);
}

static HRESULT FillTimeT(VARIANT* slot, va_list* cursor) {
  return dhTimeTToDate(va_arg(*cursor, time_t), &slot->date);
}

/* The specifier letters: the VARIANT type each makes, whether the call owns
   (and clears) what it made, and how the value is taken. T is resolved to S
   or s before the look-up. */
static const struct {
  OLECHAR letter;
  VARTYPE vt;
  BOOL owned;
  FillSlot fill;
} kSpecifiers[] = {
    {'d', VT_I4, FALSE, FillI4},           {'u', VT_UI4, FALSE, FillUI4},
    {'p', VT_I4, FALSE, FillPointer},      {'b', VT_BOOL, FALSE, FillBool},
    {'e', VT_R8, FALSE, FillDouble},       {'D', VT_DATE, FALSE, FillDouble},
    {'s', VT_BSTR, TRUE, FillAnsi},        {'S', VT_BSTR, TRUE, FillWide},
    {'B', VT_BSTR, FALSE, FillBstr},       {'o', VT_DISPATCH, FALSE, FillDispatch},
    {'O', VT_UNKNOWN, FALSE, FillUnknown}, {'v', VT_EMPTY, FALSE, FillVariant},
    {'m', VT_ERROR, FALSE, FillMissing},   {'W', VT_DATE, FALSE, FillSystemTime},
    {'f', VT_DATE, FALSE, FillFileTime},   {'t', VT_DATE, FALSE, FillTimeT},
};

/*
** Fills slot for the specifier letter, taking its argument through cursor,
** and sets *owned for the letters whose value the call frees. E_INVALIDARG
** for a letter the table does not hold; otherwise the conversion's outcome.
*/
static HRESULT FillSpecifier(OLECHAR letter, VARIANT* slot, BOOL* owned, va_list* cursor) {
  if (letter == 'T') letter = ac::WideTextFlag() ? 'S' : 's';
  for (const auto& entry : kSpecifiers) {
    if (entry.letter != letter) continue;
    slot->vt = entry.vt;
    *owned = entry.owned;
    return entry.fill(slot, cursor);
  }
  return E_INVALIDARG;
}

/* Clears the owned slots among slots[first .. kArgumentSlots - 1]. */
static void ClearOwnedSlots(VARIANT* slots, const BOOL* owned, UINT first) {
  for (UINT i = first; i < kArgumentSlots; i++) {
    if (owned[i]) VariantClear(&slots[i]);
  }
}

/*
** Parses one segment in place: ends the member name with a NUL at its first
** '(', ' ', '=' or '%', and fills a slot for each specifier, from slot 24
** down. Stores the number of slots filled. On failure (26th specifier,
** unknown letter, failed conversion) the owned slots filled before are
** cleared and nothing is left to clear.
*/
static HRESULT CreateArgumentArray(OLECHAR* segment, va_list* cursor, VARIANT* slots, BOOL* owned,
                                   UINT* filled) {
  dhBeginCall();
  HRESULT hr = S_OK;
  bool nameEnded = false;
  UINT count = 0;
  OLECHAR* p = segment;
  while (*p != 0) {
    if (*p == '%') {
      if (!nameEnded) *p = 0;
      nameEnded = true;
      if (count == kArgumentSlots) {
        hr = E_INVALIDARG;
        break;
      }
      UINT index = kArgumentSlots - 1 - count;
      owned[index] = FALSE;
      hr = FillSpecifier(p[1], &slots[index], &owned[index], cursor);
      if (FAILED(hr)) break;
      count++;
      p += 2;
      continue;
    }
    if (!nameEnded && (*p == '(' || *p == ' ' || *p == '=')) {
      *p = 0;
      nameEnded = true;
    }
    p++;
  }
  if (FAILED(hr)) {
    ClearOwnedSlots(slots, owned, kArgumentSlots - count);
    count = 0;
  }
  *filled = count;
  return EndPlain(hr, p, kCreateArgumentArray);
}

/* ---- one segment ------------------------------------------------------- */

/*
** Invokes one segment on object: parses its arguments, invokes the member,
** frees what the call made, and converts the result to resultType (clearing
** it when that fails). Returns the first failure of these steps.
*/
static HRESULT InternalInvokeV(int invokeType, VARTYPE resultType, VARIANT* result,
                               IDispatch* object, OLECHAR* segment, va_list* cursor) {
  dhBeginCall();
  VARIANT slots[kArgumentSlots];
  BOOL owned[kArgumentSlots];
  UINT count = 0;
  HRESULT hr = CreateArgumentArray(segment, cursor, slots, owned, &count);
  if (SUCCEEDED(hr)) {
    VARIANT* args = count != 0 ? &slots[kArgumentSlots - count] : nullptr;
    hr = dhInvokeArray(invokeType, result, count, object, segment, args);
    ClearOwnedSlots(slots, owned, kArgumentSlots - count);
    if (result != nullptr && SUCCEEDED(hr) && resultType != VT_EMPTY && resultType != result->vt) {
      hr = VariantChangeType(result, result, VARIANT_LOCALBOOL, resultType);
      if (FAILED(hr)) VariantClear(result);
    }
  }
  return EndPlain(hr, segment, kInternalInvokeV);
}

/* ---- the member path --------------------------------------------------- */

/*
** Walks text (the working copy) to the object that owns the last segment:
** each segment followed by a '.' is fetched as an object, holding one
** reference at a time. On success *held has one reference and *last points
** at the last segment; on failure every reference taken is released and
** *held is null. E_NOINTERFACE when a member yields a null object.
*/
static HRESULT TraverseSubObjects(OLECHAR* text, IDispatch* object, va_list* cursor,
                                  IDispatch** held, OLECHAR** last) {
  dhBeginCall();
  HRESULT hr = S_OK;
  OLECHAR* segment = text[0] == '.' ? text + 1 : text;
  object->AddRef();
  for (OLECHAR* dot = ac::WideFindChar(segment, '.'); dot != nullptr;
       dot = ac::WideFindChar(segment, '.')) {
    *dot = 0;
    VARIANT sub;
    VariantInit(&sub);
    hr = InternalInvokeV(DISPATCH_METHOD | DISPATCH_PROPERTYGET, VT_DISPATCH, &sub, object, segment,
                         cursor);
    if (SUCCEEDED(hr) && sub.pdispVal == nullptr) hr = E_NOINTERFACE;
    object->Release();
    object = SUCCEEDED(hr) ? sub.pdispVal : nullptr;
    if (FAILED(hr)) break;
    segment = dot + 1;
  }
  *held = object;
  *last = segment;
  return EndPlain(hr, segment, kTraverseSubObjects);
}

/* Copies callString with its terminator into copy (kWorkingCopyLength
   characters); false when it does not fit. */
static bool CopyCallString(OLECHAR* copy, const OLECHAR* callString) {
  for (UINT i = 0; i < kWorkingCopyLength; i++) {
    copy[i] = callString[i];
    if (copy[i] == 0) return true;
  }
  return false;
}

HRESULT dhInvokeV(int invokeType, VARTYPE resultType, VARIANT* result, IDispatch* object,
                  LPCOLESTR callString, va_list* argCursor) {
  dhBeginCall();
  OLECHAR copy[kWorkingCopyLength];
  if (object == nullptr || callString == nullptr || argCursor == nullptr ||
      !CopyCallString(copy, callString)) {
    return EndPlain(E_INVALIDARG, callString, kInvokeV);
  }
  IDispatch* held = nullptr;
  OLECHAR* segment = nullptr;
  HRESULT hr = TraverseSubObjects(copy, object, argCursor, &held, &segment);
  if (SUCCEEDED(hr)) {
    hr = InternalInvokeV(invokeType, resultType, result, held, segment, argCursor);
    held->Release();
  }
  return EndPlain(hr, callString, kInvokeV);
}

/* ---- one member with prepared arguments -------------------------------- */

HRESULT dhInvokeArray(int invokeType, VARIANT* result, UINT argCount, IDispatch* object,
                      LPCOLESTR memberName, VARIANT* args) {
  dhBeginCall();
  DISPPARAMS params = {};
  EXCEPINFO excepInfo = {};
  UINT argError = 0;
  DISPID putId = DISPID_PROPERTYPUT;
  DISPID member = DISPID_UNKNOWN;
  if (object == nullptr || memberName == nullptr || (argCount != 0 && args == nullptr)) {
    return EndPlain(E_INVALIDARG, memberName, kInvokeArray);
  }
  LPOLESTR name = const_cast<LPOLESTR>(memberName);
  HRESULT hr = object->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &member);
  if (FAILED(hr)) return dhEndCall(hr, TRUE, memberName, memberName, nullptr, 0, kInvokeArray);
  if (result != nullptr) VariantInit(result);
  params.rgvarg = args;
  params.cArgs = argCount;
  if (invokeType & kPutTypes) {
    params.cNamedArgs = 1;
    params.rgdispidNamedArgs = &putId;
  }
  hr = object->Invoke(member, IID_NULL, LOCALE_USER_DEFAULT, (WORD)(invokeType & 0xFFFF), &params,
                      result, &excepInfo, &argError);
  return dhEndCall(hr, TRUE, memberName, memberName, &excepInfo, argError, kInvokeArray);
}

/* ---- the call and put families ----------------------------------------- */

HRESULT dhCallMethodV(IDispatch* object, LPCOLESTR callString, va_list* argCursor) {
  dhBeginCall();
  HRESULT hr = dhInvokeV(DISPATCH_METHOD, VT_EMPTY, nullptr, object, callString, argCursor);
  return EndPlain(hr, callString, kCallMethodV);
}

HRESULT dhPutValueV(IDispatch* object, LPCOLESTR callString, va_list* argCursor) {
  dhBeginCall();
  HRESULT hr = dhInvokeV(DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, object, callString, argCursor);
  return EndPlain(hr, callString, kPutValueV);
}

HRESULT dhPutRefV(IDispatch* object, LPCOLESTR callString, va_list* argCursor) {
  dhBeginCall();
  HRESULT hr = dhInvokeV(DISPATCH_PROPERTYPUTREF, VT_EMPTY, nullptr, object, callString, argCursor);
  return EndPlain(hr, callString, kPutRefV);
}

HRESULT dhCallMethod(IDispatch* object, LPCOLESTR callString, ...) {
  dhBeginCall();
  va_list ap;
  va_start(ap, callString);
  HRESULT hr = dhCallMethodV(object, callString, &ap);
  va_end(ap);
  return EndPlain(hr, callString, kCallMethod);
}

HRESULT dhPutValue(IDispatch* object, LPCOLESTR callString, ...) {
  dhBeginCall();
  va_list ap;
  va_start(ap, callString);
  HRESULT hr = dhPutValueV(object, callString, &ap);
  va_end(ap);
  return EndPlain(hr, callString, kPutValue);
}

HRESULT dhPutRef(IDispatch* object, LPCOLESTR callString, ...) {
  dhBeginCall();
  va_list ap;
  va_start(ap, callString);
  HRESULT hr = dhPutRefV(object, callString, &ap);
  va_end(ap);
  return EndPlain(hr, callString, kPutRef);
}

HRESULT dhInvoke(int invokeType, VARTYPE resultType, VARIANT* result, IDispatch* object,
                 LPCOLESTR callString, ...) {
  dhBeginCall();
  va_list ap;
  va_start(ap, callString);
  HRESULT hr = dhInvokeV(invokeType, resultType, result, object, callString, &ap);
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

HRESULT dhAnsiToBstr(LPCSTR text, BSTR* out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  if (text == nullptr) return S_OK;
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
