/*
** The call library's cost per call on Windows against Scripting.Dictionary,
** beside the raw calls it makes (GetIDsOfNames, then Invoke) and Invoke
** alone with the DISPID kept. Timed with QueryPerformanceCounter.
*/
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include "autocall/autocall.h"

namespace {

constexpr int kCalls = 100000; /* per run */
constexpr int kRuns = 7;       /* the median is reported */

typedef bool (*CallFn)(IDispatch* object);

/* Nanoseconds per call of one run of fn; -1 when a call failed. */
double TimeRun(CallFn fn, IDispatch* object) {
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  for (int i = 0; i < kCalls; i++) {
    if (!fn(object)) return -1;
  }
  QueryPerformanceCounter(&end);
  return double(end.QuadPart - start.QuadPart) * 1e9 / double(frequency.QuadPart) / kCalls;
}

/* The median nanoseconds per call of each of fns[0..2], their runs
   interleaved so that a slow spell of a shared machine hits all three. */
bool TimeThree(const CallFn fns[3], IDispatch* object, double medians[3]) {
  double runs[3][kRuns];
  for (int r = 0; r < kRuns; r++) {
    for (int f = 0; f < 3; f++) {
      runs[f][r] = TimeRun(fns[f], object);
      if (runs[f][r] < 0) return false;
    }
  }
  for (int f = 0; f < 3; f++) {
    std::sort(runs[f], runs[f] + kRuns);
    medians[f] = runs[f][kRuns / 2];
  }
  return true;
}

/* The DISPID of name on object; DISPID_UNKNOWN when it has none. */
DISPID IdOf(IDispatch* object, const wchar_t* name) {
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  return id;
}

DISPID g_count, g_compareMode, g_exists; /* kept for the Invoke-alone rows */

/* ---- Count: property get ---------------------------------------------- */

bool LibCount(IDispatch* d) {
  LONG n = 0;
  return dhGetValue(L"%d", &n, d, L".Count") == S_OK && n == 2;
}

bool InvokeCount(IDispatch* d, DISPID id) {
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  VARIANT result;
  VariantInit(&result);
  HRESULT hr = d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                         &none, &result, nullptr, nullptr);
  bool ok = hr == S_OK && result.vt == VT_I4 && result.lVal == 2;
  VariantClear(&result);
  return ok;
}

bool RawCount(IDispatch* d) { return InvokeCount(d, IdOf(d, L"Count")); }
bool AloneCount(IDispatch* d) { return InvokeCount(d, g_count); }

/* ---- CompareMode: property put ------------------------------------------ */

bool LibCompareMode(IDispatch* d) { return dhPutValue(d, L".CompareMode = %d", 1) == S_OK; }

bool InvokeCompareMode(IDispatch* d, DISPID id) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_I4;
  value.lVal = 1;
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params = {&value, &named, 1, 1};
  return d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr,
                   nullptr, nullptr) == S_OK;
}

bool RawCompareMode(IDispatch* d) { return InvokeCompareMode(d, IdOf(d, L"CompareMode")); }
bool AloneCompareMode(IDispatch* d) { return InvokeCompareMode(d, g_compareMode); }

/* ---- Exists(string): method call with a result ---------------------------- */

bool LibExists(IDispatch* d) {
  BOOL found = FALSE;
  return dhGetValue(L"%b", &found, d, L".Exists(%S)", L"plum") == S_OK && found;
}

/* As the library does: a new BSTR for the argument, freed after the call. */
bool InvokeExists(IDispatch* d, DISPID id) {
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_BSTR;
  arg.bstrVal = SysAllocString(L"plum");
  DISPPARAMS params = {&arg, nullptr, 1, 0};
  VARIANT result;
  VariantInit(&result);
  HRESULT hr = d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                         &params, &result, nullptr, nullptr);
  bool ok = hr == S_OK && result.vt == VT_BOOL && result.boolVal == VARIANT_TRUE;
  VariantClear(&result);
  SysFreeString(arg.bstrVal);
  return ok;
}

bool RawExists(IDispatch* d) { return InvokeExists(d, IdOf(d, L"Exists")); }
bool AloneExists(IDispatch* d) { return InvokeExists(d, g_exists); }

struct Row {
  const char* call;
  CallFn library, raw, alone;
  bool emptyDictionary; /* CompareMode can only be set while it is empty */
};

const Row kRows[] = {
    {"dhGetValue(\"%d\", &n, dict, \".Count\")", LibCount, RawCount, AloneCount, false},
    {"dhPutValue(dict, \".CompareMode = %d\", 1)", LibCompareMode, RawCompareMode, AloneCompareMode,
     true},
    {"dhGetValue(\"%b\", &found, dict, \".Exists(%S)\", L\"plum\")", LibExists, RawExists,
     AloneExists, false},
};

}  // namespace

int main() {
  if (FAILED(dhStartup(TRUE, FALSE))) return 1;
  IDispatch* full = nullptr;
  IDispatch* empty = nullptr;
  if (dhCreateObject(L"Scripting.Dictionary", nullptr, &full) != S_OK ||
      dhCreateObject(L"Scripting.Dictionary", nullptr, &empty) != S_OK ||
      dhCallMethod(full, L".Add(%s, %d)", "apple", 1) != S_OK ||
      dhCallMethod(full, L".Add(%s, %d)", "plum", 2) != S_OK) {
    fprintf(stderr, "windows_bench: Scripting.Dictionary is not usable\n");
    return 1;
  }
  g_count = IdOf(full, L"Count");
  g_compareMode = IdOf(empty, L"CompareMode");
  g_exists = IdOf(full, L"Exists");

  int status = 0;
  printf("ns per call, median of %d runs of %d calls\n", kRuns, kCalls);
  printf("| Call | library | raw GetIDsOfNames + Invoke | Invoke alone | library / raw |\n");
  printf("|---|---|---|---|---|\n");
  for (const Row& row : kRows) {
    IDispatch* d = row.emptyDictionary ? empty : full;
    const CallFn fns[3] = {row.library, row.raw, row.alone};
    double ns[3];
    if (!TimeThree(fns, d, ns)) {
      fprintf(stderr, "windows_bench: a call failed in %s\n", row.call);
      status = 1;
      continue;
    }
    double lib = ns[0], raw = ns[1], alone = ns[2];
    printf("| `%s` | %.0f | %.0f | %.0f | %.2f |\n", row.call, lib, raw, alone, lib / raw);
  }
  full->Release();
  empty->Release();
  dhShutdown(TRUE);
  return status;
}
