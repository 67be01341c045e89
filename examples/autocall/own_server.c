/*
** A program's own automation class, in C, on Linux: a counter with a Value
** property and an Add method, registered under the ProgID "Example.Counter"
** with the layer's class registry (autocall/platform/registry.h), created
** with dhCreateObject, called through call strings, then published in the
** running object table and bound again with dhGetObject.
**
** Windows has no registry.h: there a class is registered with the system
** (regsvr32, or CoRegisterClassObject for a running program).
*/
#define COBJMACROS
#include <stdio.h>
#include <stdlib.h>

#include "autocall/autocall.h"
#include "autocall/platform/registry.h"

/* {6A1C2F10-5B2E-4C4B-9F1E-3D2A7C5B8E01} */
static const CLSID CLSID_ExampleCounter = {
    0x6A1C2F10, 0x5B2E, 0x4C4B, {0x9F, 0x1E, 0x3D, 0x2A, 0x7C, 0x5B, 0x8E, 0x01}};

enum { DISPID_COUNTER_VALUE = 1, DISPID_COUNTER_ADD = 2 };

typedef struct Counter {
  IDispatchVtbl* lpVtbl; /* first, as COM lays out an object */
  LONG refs;
  LONG value;
} Counter;

static HRESULT STDMETHODCALLTYPE CounterQueryInterface(IDispatch* self, REFIID riid, void** ppv) {
  if (ppv == NULL) return E_POINTER;
  if (IsEqualIID(riid, &IID_IUnknown) || IsEqualIID(riid, &IID_IDispatch)) {
    *ppv = self;
    IDispatch_AddRef(self);
    return S_OK;
  }
  *ppv = NULL;
  return E_NOINTERFACE;
}

static ULONG STDMETHODCALLTYPE CounterAddRef(IDispatch* self) {
  return (ULONG)InterlockedIncrement(&((Counter*)self)->refs);
}

static ULONG STDMETHODCALLTYPE CounterRelease(IDispatch* self) {
  LONG left = InterlockedDecrement(&((Counter*)self)->refs);
  if (left == 0) free(self);
  return (ULONG)left;
}

static HRESULT STDMETHODCALLTYPE CounterGetTypeInfoCount(IDispatch* self, UINT* count) {
  (void)self;
  *count = 0; /* no type information: names are resolved by GetIDsOfNames */
  return S_OK;
}

static HRESULT STDMETHODCALLTYPE CounterGetTypeInfo(IDispatch* self, UINT index, LCID lcid,
                                                    ITypeInfo** info) {
  (void)self, (void)index, (void)lcid;
  *info = NULL;
  return E_NOTIMPL;
}

/* Compares a member name with an ASCII name, without regard to case. */
static int SameName(const OLECHAR* name, const char* ascii) {
  for (; *name != 0 && *ascii != 0; name++, ascii++) {
    OLECHAR a = *name >= 'A' && *name <= 'Z' ? (OLECHAR)(*name + 32) : *name;
    char b = *ascii >= 'A' && *ascii <= 'Z' ? (char)(*ascii + 32) : *ascii;
    if (a != (OLECHAR)b) return 0;
  }
  return *name == 0 && *ascii == 0;
}

static HRESULT STDMETHODCALLTYPE CounterGetIDsOfNames(IDispatch* self, REFIID riid, LPOLESTR* names,
                                                      UINT count, LCID lcid, DISPID* ids) {
  (void)self, (void)riid, (void)lcid;
  HRESULT hr = S_OK;
  for (UINT i = 0; i < count; i++) {
    ids[i] = SameName(names[i], "Value") ? DISPID_COUNTER_VALUE
             : SameName(names[i], "Add") ? DISPID_COUNTER_ADD
                                         : DISPID_UNKNOWN;
    if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

/* Value (get and put) and Add(n), which adds n and returns the new value.
   Arguments arrive last first in rgvarg; a put's value is the named
   argument DISPID_PROPERTYPUT. */
static HRESULT STDMETHODCALLTYPE CounterInvoke(IDispatch* self, DISPID member, REFIID riid,
                                               LCID lcid, WORD flags, DISPPARAMS* params,
                                               VARIANT* result, EXCEPINFO* excep, UINT* argErr) {
  Counter* counter = (Counter*)self;
  VARIANT number;
  HRESULT hr;
  (void)riid, (void)lcid, (void)excep;
  if (params->cArgs != 1 && (member == DISPID_COUNTER_ADD || (flags & DISPATCH_PROPERTYPUT))) {
    return DISP_E_BADPARAMCOUNT;
  }
  VariantInit(&number);
  if (member == DISPID_COUNTER_VALUE && (flags & DISPATCH_PROPERTYPUT)) {
    hr = VariantChangeType(&number, &params->rgvarg[0], 0, VT_I4);
    if (SUCCEEDED(hr)) counter->value = number.lVal;
  } else if (member == DISPID_COUNTER_VALUE && (flags & DISPATCH_PROPERTYGET)) {
    hr = params->cArgs == 0 ? S_OK : DISP_E_BADPARAMCOUNT;
  } else if (member == DISPID_COUNTER_ADD && (flags & DISPATCH_METHOD)) {
    hr = VariantChangeType(&number, &params->rgvarg[0], 0, VT_I4);
    if (SUCCEEDED(hr)) counter->value += number.lVal;
  } else {
    return DISP_E_MEMBERNOTFOUND;
  }
  if (FAILED(hr)) {
    if (argErr != NULL) *argErr = 0;
    return hr;
  }
  if (result != NULL && !(flags & DISPATCH_PROPERTYPUT)) {
    VariantInit(result);
    result->vt = VT_I4;
    result->lVal = counter->value;
  }
  return S_OK;
}

static IDispatchVtbl g_counterVtbl = {
    CounterQueryInterface, CounterAddRef,        CounterRelease, CounterGetTypeInfoCount,
    CounterGetTypeInfo,    CounterGetIDsOfNames, CounterInvoke,
};

/* The class's create function: a new counter at 0, one reference. */
static HRESULT CreateCounter(REFIID riid, void** ppv) {
  Counter* counter = (Counter*)calloc(1, sizeof *counter);
  HRESULT hr;
  if (counter == NULL) return E_OUTOFMEMORY;
  counter->lpVtbl = &g_counterVtbl;
  counter->refs = 1;
  hr = CounterQueryInterface((IDispatch*)counter, riid, ppv);
  CounterRelease((IDispatch*)counter);
  return hr;
}

int main(void) {
  IDispatch* counter = NULL;
  IDispatch* bound = NULL;
  DWORD cookie = 0;
  LONG value = 0, seen = 0;
  HRESULT hr;

  dhStartup(TRUE, FALSE);
  hr = PlatRegisterClass(&CLSID_ExampleCounter, OLESTR("Example.Counter"), CLSCTX_INPROC_SERVER,
                         CreateCounter);
  if (SUCCEEDED(hr)) hr = dhCreateObject(OLESTR("Example.Counter"), NULL, &counter);
  if (SUCCEEDED(hr)) hr = dhPutValue(counter, OLESTR(".Value = %d"), 40);
  if (SUCCEEDED(hr)) hr = dhGetValue(OLESTR("%d"), &value, counter, OLESTR(".Add(%d)"), 2);
  if (SUCCEEDED(hr)) printf("counter: %ld\n", (long)value);

  /* publish the object, then bind to it by its class as another part of
     the program would: the same object, so the same value */
  if (SUCCEEDED(hr)) {
    hr = RegisterActiveObject((IUnknown*)counter, &CLSID_ExampleCounter, ACTIVEOBJECT_STRONG,
                              &cookie);
  }
  if (SUCCEEDED(hr)) hr = dhGetObject(NULL, OLESTR("Example.Counter"), &bound);
  if (SUCCEEDED(hr)) hr = dhGetValue(OLESTR("%d"), &seen, bound, OLESTR(".Value"));
  if (SUCCEEDED(hr)) printf("running object: %ld\n", (long)seen);
  if (bound != NULL) IDispatch_Release(bound);
  if (cookie != 0) RevokeActiveObject(cookie, NULL);
  if (counter != NULL) IDispatch_Release(counter);
  PlatUnregisterClass(&CLSID_ExampleCounter);

  if (FAILED(hr)) {
    char report[1024];
    dhFormatErrorA(NULL, report, sizeof report, TRUE);
    fprintf(stderr, "%s\n", report);
  }
  dhShutdown(TRUE);
  return FAILED(hr) ? 1 : 0;
}
