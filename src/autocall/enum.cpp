/*
** Enumeration of automation collections: the enumerator behind a
** collection's DISPID_NEWENUM member, and one element per fetch.
*/
#include <string.h>

#include "autocall/autocall.h"

static const OLECHAR kEnumBegin[] = OLESTR("EnumBegin");
static const OLECHAR kEnumBeginV[] = OLESTR("EnumBeginV");
static const OLECHAR kEnumNextObject[] = OLESTR("EnumNextObject");
static const OLECHAR kEnumNextVariant[] = OLESTR("EnumNextVariant");
static const OLECHAR kEnumeratorText[] = OLESTR("Enumerator");
static const OLECHAR kNewEnumName[] = OLESTR("_NewEnum");

/*
** The IEnumVARIANT of a DISPID_NEWENUM result into *enumerator, then the
** result is cleared. E_NOINTERFACE unless the result is a non-null
** VT_DISPATCH or VT_UNKNOWN; otherwise what QueryInterface returns.
*/
static HRESULT EnumeratorFromResult(VARIANT* value, IEnumVARIANT** enumerator) {
  HRESULT hr = E_NOINTERFACE;
  if ((value->vt == VT_DISPATCH || value->vt == VT_UNKNOWN) && value->punkVal != nullptr) {
    hr = value->punkVal->QueryInterface(IID_IEnumVARIANT, (void**)enumerator);
  }
  VariantClear(value);
  return hr;
}

/*
** Gets the enumerator of object, or of the collection that callString
** reaches from it (read as "%o"). The collection reached is released
** before returning; object itself gains no reference. A failed
** DISPID_NEWENUM call is recorded as a dispatch error on "_NewEnum".
*/
HRESULT dhEnumBeginV(IEnumVARIANT** enumerator, IDispatch* object, LPCOLESTR callString,
                     va_list* argCursor) {
  dhBeginCall();
  if (enumerator == nullptr || object == nullptr) {
    return dhEndCall(E_INVALIDARG, FALSE, nullptr, callString, nullptr, 0, kEnumBeginV);
  }
  IDispatch* collection = object;
  HRESULT hr = S_OK;
  if (callString != nullptr)
    hr = dhGetValueV(OLESTR("%o"), &collection, object, callString, argCursor);
  if (FAILED(hr)) return dhEndCall(hr, FALSE, nullptr, callString, nullptr, 0, kEnumBeginV);

  DISPPARAMS params = {nullptr, nullptr, 0, 0};
  EXCEPINFO excepInfo;
  memset(&excepInfo, 0, sizeof excepInfo);
  VARIANT value;
  VariantInit(&value);
  hr = collection->Invoke(DISPID_NEWENUM, IID_NULL, LOCALE_USER_DEFAULT,
                          DISPATCH_METHOD | DISPATCH_PROPERTYGET, &params, &value, &excepInfo,
                          nullptr);
  if (callString != nullptr) collection->Release();
  if (FAILED(hr)) {
    return dhEndCall(hr, TRUE, kNewEnumName, callString, &excepInfo, 0, kEnumBeginV);
  }
  hr = EnumeratorFromResult(&value, enumerator);
  return dhEndCall(hr, FALSE, nullptr, callString, nullptr, 0, kEnumBeginV);
}

/* dhEnumBeginV over this call's own variable arguments. */
HRESULT dhEnumBegin(IEnumVARIANT** enumerator, IDispatch* object, LPCOLESTR callString, ...) {
  dhBeginCall();
  va_list args;
  va_start(args, callString);
  HRESULT hr = dhEnumBeginV(enumerator, object, callString, &args);
  va_end(args);
  return dhEndCall(hr, FALSE, nullptr, callString, nullptr, 0, kEnumBegin);
}

/*
** Fetches the next element as an object (one reference for the caller).
** S_FALSE at the end, with *object untouched. An element that is no
** object is coerced to VT_DISPATCH; when that fails the element is
** cleared and the coercion's error returned.
*/
HRESULT dhEnumNextObject(IEnumVARIANT* enumerator, IDispatch** object) {
  dhBeginCall();
  HRESULT hr = E_INVALIDARG;
  if (enumerator != nullptr && object != nullptr) {
    VARIANT element;
    VariantInit(&element);
    hr = enumerator->Next(1, &element, nullptr);
    if (hr == S_OK && element.vt != VT_DISPATCH) {
      hr = VariantChangeType(&element, &element, 0, VT_DISPATCH);
      if (FAILED(hr)) VariantClear(&element);
    }
    if (hr == S_OK) *object = element.pdispVal;
  }
  return dhEndCall(hr, FALSE, nullptr, kEnumeratorText, nullptr, 0, kEnumNextObject);
}

/*
** Fetches the next element into the caller's VARIANT; S_FALSE at the end.
** The element is fetched into an initialised VARIANT of our own and handed
** over only on S_OK: enumerators that VariantCopy into the array they are
** given fail on the caller's uninitialised one.
*/
HRESULT dhEnumNextVariant(IEnumVARIANT* enumerator, VARIANT* element) {
  dhBeginCall();
  HRESULT hr = E_INVALIDARG;
  if (enumerator != nullptr && element != nullptr) {
    VARIANT fetched;
    VariantInit(&fetched);
    hr = enumerator->Next(1, &fetched, nullptr);
    if (hr == S_OK) *element = fetched;
  }
  return dhEndCall(hr, FALSE, nullptr, kEnumeratorText, nullptr, 0, kEnumNextVariant);
}
