/*
** The call library's cost per call against the raw calls it makes (name
** look-up, then Invoke with hand-built DISPPARAMS) and against Invoke alone
** with a DISPID resolved once, on an in-process object and on the built-in
** engine's Project; allocations counted. Also the dispatch helper's name
** look-up on member tables of 10 and 1000 members.
*/
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "autocall/autocall.h"
#include "platform/dispatch.h"
#include "platform/testhooks.h"
#include "publisher/automation/classes.h"

namespace {

// Times COM automation calls made three ways: through the dh functions, through look-up plus
// Invoke, and through Invoke with an id found beforehand. The in-process benchmarks build a pair
// of books, note the allocation count, run the loop, report the count and then release the book;
// that order keeps set-up and tear-down out of the figures. Handlers reached through a static
// member table do the work behind Invoke. Comparing the three forms of one call separates the
// library's share from the look-up's and the handler's. The last group swaps the book for a
// generated table, to see how look-up grows with its size.
enum { kIdZoom = 1, kIdAddSourceFile = 2, kIdChild = 3 };

/* A small book-like object: Zoom (put/get), AddSourceFile(name), Child. */
class BookObject : public plat::DispatchObject {
 public:
  BookObject();
  LONG zoom = 0;
  UINT files = 0;
  // An owned reference, given back in the destructor. It stays null in the inner book, since
  // NewBook fills it only on the outer one.
  BookObject* child = nullptr;

 protected:
  // Protected, so outside code ends a book with Release and not with delete. Dropping the child
  // here lets one Release of the outer book end the pair, provided no other reference to the child
  // is left.
  ~BookObject() override {
    if (child != nullptr) child->Release();
  }
};

// One handler serves both directions, because the table lists Zoom with the get and the put flag;
// IsPut tells them apart.
HRESULT Zoom(plat::DispatchObject* self, plat::DispCall& call) {
  BookObject* book = static_cast<BookObject*>(self);
  if (call.IsPut()) {
    VARIANT* value = &call.params->rgvarg[0];
    // A VT_I4 value skips this and is stored directly, which is the path the raw benchmarks take
    // with their 2. Other types are left to PutLong.
    if (value->vt != VT_I4) return call.PutLong(&book->zoom);
    book->zoom = value->lVal;
    return S_OK;
  }
  return call.ReturnLong(book->zoom);
}

HRESULT AddSourceFile(plat::DispatchObject* self, plat::DispCall& call) {
  // The count is tested first, so rgvarg[0] is not read when the call has no arguments.
  if (call.ArgCount() != 1 || call.params->rgvarg[0].vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
  // Adds the result of the comparison, not the length: "ch1.html" has 8 characters and raises
  // files by 1, while an empty or null BSTR adds 0.
  static_cast<BookObject*>(self)->files += SysStringLen(call.params->rgvarg[0].bstrVal) != 0;
  return S_OK;
}

HRESULT Child(plat::DispatchObject* self, plat::DispCall& call) {
  return call.ReturnDispatch(static_cast<BookObject*>(self)->child);
}

const plat::DispMember kMembers[] = {
    {OLESTR("Zoom"), kIdZoom, DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT, Zoom},
    {OLESTR("AddSourceFile"), kIdAddSourceFile, DISPATCH_METHOD, AddSourceFile},
    {OLESTR("Child"), kIdChild, DISPATCH_METHOD | DISPATCH_PROPERTYGET, Child},
};

// Defined below the table because it needs kMembers. The 3 must follow the number of rows there
// when a member is added or removed.
BookObject::BookObject() : plat::DispatchObject(kMembers, 3) {}

/* A book whose Child is another book. */
BookObject* NewBook() {
  BookObject* book = new BookObject();
  book->child = new BookObject();
  return book;
}

/* Reports the platform allocations per call. */
void CountAllocations(benchmark::State& state, unsigned long before) {
  // kAvgIterations divides by the iteration count, so 3000 allocations over 1000 iterations show
  // as 3.
  state.counters["allocs"] = benchmark::Counter((double)(PlatAllocationCount() - before),
                                                benchmark::Counter::kAvgIterations);
}

DISPID Resolve(IDispatch* object, const OLECHAR* name) {
  LPOLESTR names[1] = {const_cast<LPOLESTR>(name)};
  // Preset so that the caller gets a defined id even if the look-up writes nothing.
  DISPID id = DISPID_UNKNOWN;
  object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  return id;
}

/* Invoke as the library does it: named DISPID_PROPERTYPUT on a put. */
HRESULT InvokeWith(IDispatch* object, DISPID id, WORD flags, VARIANT* args, UINT count,
                   VARIANT* result) {
  DISPID putId = DISPID_PROPERTYPUT;
  DISPPARAMS params = {args, nullptr, count, 0};
  // A put marks its new value as a named argument. For Zoom = 2 both cArgs and cNamedArgs are 1,
  // since named arguments are counted among cArgs too. putId is a local, which suffices because
  // params is used only during the Invoke below.
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    params.rgdispidNamedArgs = &putId;
    params.cNamedArgs = 1;
  }
  EXCEPINFO info = {};
  UINT argError = 0;
  return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, &info,
                        &argError);
}

/* ---- .Zoom = %d ---------------------------------------------------------- */

void BM_PutZoom_Library(benchmark::State& state) {
  BookObject* book = NewBook();
  unsigned long before = PlatAllocationCount();
  for (auto _ : state) benchmark::DoNotOptimize(dhPutValue(book, OLESTR(".Zoom = %d"), 2));
  CountAllocations(state, before);
  book->Release();
}

void BM_PutZoom_Raw(benchmark::State& state) {
  BookObject* book = NewBook();
  unsigned long before = PlatAllocationCount();
  for (auto _ : state) {
    VARIANT arg;
    arg.vt = VT_I4;
    arg.lVal = 2;
    // Looked up inside the loop on purpose: this form pays for the name in each iteration.
    DISPID id = Resolve(book, OLESTR("Zoom"));
    benchmark::DoNotOptimize(InvokeWith(book, id, DISPATCH_PROPERTYPUT, &arg, 1, nullptr));
  }
  CountAllocations(state, before);
  book->Release();
}

void BM_PutZoom_InvokeOnly(benchmark::State& state) {
  BookObject* book = NewBook();
  // Resolved before the count is taken and the loop starts, so neither the time nor the
  // allocations include the look-up.
  DISPID id = Resolve(book, OLESTR("Zoom"));
  unsigned long before = PlatAllocationCount();
  for (auto _ : state) {
    VARIANT arg;
    arg.vt = VT_I4;
    arg.lVal = 2;
    benchmark::DoNotOptimize(InvokeWith(book, id, DISPATCH_PROPERTYPUT, &arg, 1, nullptr));
  }
  CountAllocations(state, before);
  book->Release();
}

/* ---- .AddSourceFile(%s) --------------------------------------------------- */

void BM_AddSource_Library(benchmark::State& state) {
  BookObject* book = NewBook();
  unsigned long before = PlatAllocationCount();
  for (auto _ : state) {
    benchmark::DoNotOptimize(dhCallMethod(book, OLESTR(".AddSourceFile(%s)"), "ch1.html"));
  }
  CountAllocations(state, before);
  book->Release();
}

/* The raw form makes its BSTR from the ANSI text the same way. */
void BM_AddSource_Raw(benchmark::State& state) {
  BookObject* book = NewBook();
  unsigned long before = PlatAllocationCount();
  for (auto _ : state) {
    // A length of -1 counts the terminator too, so needed is 9 for "ch1.html". SysAllocStringLen
    // gets 8 and adds room for a terminator itself, so the second conversion can write all 9
    // units.
    int needed = MultiByteToWideChar(CP_ACP, 0, "ch1.html", -1, nullptr, 0);
    VARIANT arg;
    arg.vt = VT_BSTR;
    arg.bstrVal = SysAllocStringLen(nullptr, (UINT)needed - 1);
    MultiByteToWideChar(CP_ACP, 0, "ch1.html", -1, arg.bstrVal, needed);
    DISPID id = Resolve(book, OLESTR("AddSourceFile"));
    benchmark::DoNotOptimize(InvokeWith(book, id, DISPATCH_METHOD, &arg, 1, nullptr));
    // Arguments stay the caller's after Invoke, so the string made in this iteration is freed
    // here.
    SysFreeString(arg.bstrVal);
  }
  CountAllocations(state, before);
  book->Release();
}

/* The raw form with the library's own conversion: once, into a buffer on
   the stack, then the BSTR made from it. */
void BM_AddSource_RawOnePass(benchmark::State& state) {
  BookObject* book = NewBook();
  unsigned long before = PlatAllocationCount();
  for (auto _ : state) {
    OLECHAR text[256];
    int n = MultiByteToWideChar(CP_ACP, 0, "ch1.html", -1, text, 256);
    VARIANT arg;
    arg.vt = VT_BSTR;
    // n includes the terminator, 9 here, so the BSTR is made from the 8 characters before it.
    arg.bstrVal = SysAllocStringLen(text, (UINT)n - 1);
    DISPID id = Resolve(book, OLESTR("AddSourceFile"));
    benchmark::DoNotOptimize(InvokeWith(book, id, DISPATCH_METHOD, &arg, 1, nullptr));
    SysFreeString(arg.bstrVal);
  }
  CountAllocations(state, before);
  book->Release();
}

void BM_AddSource_InvokeOnly(benchmark::State& state) {
  BookObject* book = NewBook();
  DISPID id = Resolve(book, OLESTR("AddSourceFile"));
  VARIANT arg;
  arg.vt = VT_BSTR;
  // One string serves the whole run, as Invoke does not take it over. It is made before the count
  // starts and freed after the count is reported.
  arg.bstrVal = SysAllocString(OLESTR("ch1.html"));
  unsigned long before = PlatAllocationCount();
  for (auto _ : state) {
    benchmark::DoNotOptimize(InvokeWith(book, id, DISPATCH_METHOD, &arg, 1, nullptr));
  }
  CountAllocations(state, before);
  SysFreeString(arg.bstrVal);
  book->Release();
}

/* ---- .Child.Zoom = %d ------------------------------------------------------ */

void BM_ChildZoom_Library(benchmark::State& state) {
  BookObject* book = NewBook();
  unsigned long before = PlatAllocationCount();
  for (auto _ : state) {
    benchmark::DoNotOptimize(dhPutValue(book, OLESTR(".Child.Zoom = %d"), 2));
  }
  CountAllocations(state, before);
  book->Release();
}

void BM_ChildZoom_Raw(benchmark::State& state) {
  BookObject* book = NewBook();
  unsigned long before = PlatAllocationCount();
  for (auto _ : state) {
    VARIANT sub;
    VariantInit(&sub);
    InvokeWith(book, Resolve(book, OLESTR("Child")), DISPATCH_METHOD | DISPATCH_PROPERTYGET,
               nullptr, 0, &sub);
    VARIANT arg;
    arg.vt = VT_I4;
    arg.lVal = 2;
    DISPID id = Resolve(sub.pdispVal, OLESTR("Zoom"));
    benchmark::DoNotOptimize(InvokeWith(sub.pdispVal, id, DISPATCH_PROPERTYPUT, &arg, 1, nullptr));
    // The returned object carries a reference that belongs to the caller. Without this Release the
    // child would gain one per iteration and outlive the book.
    sub.pdispVal->Release();
  }
  CountAllocations(state, before);
  book->Release();
}

void BM_ChildZoom_InvokeOnly(benchmark::State& state) {
  BookObject* book = NewBook();
  DISPID childId = Resolve(book, OLESTR("Child"));
  // Asked of the child directly, which is the same object that the Child call hands back in the
  // loop, so the id holds there.
  DISPID zoomId = Resolve(book->child, OLESTR("Zoom"));
  unsigned long before = PlatAllocationCount();
  for (auto _ : state) {
    VARIANT sub;
    VariantInit(&sub);
    InvokeWith(book, childId, DISPATCH_METHOD | DISPATCH_PROPERTYGET, nullptr, 0, &sub);
    VARIANT arg;
    arg.vt = VT_I4;
    arg.lVal = 2;
    benchmark::DoNotOptimize(
        InvokeWith(sub.pdispVal, zoomId, DISPATCH_PROPERTYPUT, &arg, 1, nullptr));
    sub.pdispVal->Release();
  }
  CountAllocations(state, before);
  book->Release();
}

/* One call bracket that succeeds: every library call nests several. */
void BM_Bracket(benchmark::State& state) {
  static const OLECHAR kName[] = OLESTR("CallMethod");
  for (auto _ : state) {
    // Begin and end must stay paired within an iteration; S_OK takes the end call down its success
    // path.
    dhBeginCall();
    benchmark::DoNotOptimize(dhEndCall(S_OK, FALSE, nullptr, nullptr, nullptr, 0, kName));
  }
}

/* ---- the engine's Project: .Zoom = %d ------------------------------------ */

/* A new engine Project (one reference); null when the engine cannot make one. */
IDispatch* NewProject() {
  // Runs once, on the first call, and registers the classes only if start-up succeeded. A failure
  // is remembered, so later engine benchmarks are skipped as well.
  static bool ready = dhStartup(TRUE, FALSE) == S_OK && PublisherRegisterClasses() == S_OK;
  IDispatch* project = nullptr;
  if (!ready || FAILED(dhCreateObject(OLESTR("SBPublisher.Project"), nullptr, &project))) {
    return nullptr;
  }
  return project;
}

void BM_EngineZoom_Library(benchmark::State& state) {
  IDispatch* project = NewProject();
  if (project == nullptr) return state.SkipWithError("no engine Project");
  for (auto _ : state) benchmark::DoNotOptimize(dhPutValue(project, OLESTR(".Zoom = %d"), 2));
  project->Release();
}

void BM_EngineZoom_Raw(benchmark::State& state) {
  IDispatch* project = NewProject();
  if (project == nullptr) return state.SkipWithError("no engine Project");
  for (auto _ : state) {
    VARIANT arg;
    arg.vt = VT_I4;
    arg.lVal = 2;
    DISPID id = Resolve(project, OLESTR("Zoom"));
    benchmark::DoNotOptimize(InvokeWith(project, id, DISPATCH_PROPERTYPUT, &arg, 1, nullptr));
  }
  project->Release();
}

void BM_EngineZoom_InvokeOnly(benchmark::State& state) {
  IDispatch* project = NewProject();
  if (project == nullptr) return state.SkipWithError("no engine Project");
  DISPID id = Resolve(project, OLESTR("Zoom"));
  for (auto _ : state) {
    VARIANT arg;
    arg.vt = VT_I4;
    arg.lVal = 2;
    benchmark::DoNotOptimize(InvokeWith(project, id, DISPATCH_PROPERTYPUT, &arg, 1, nullptr));
  }
  project->Release();
}

/* ---- name look-up against the size of the member table --------------------- */

HRESULT NoHandler(plat::DispatchObject*, plat::DispCall&) { return S_OK; }

/* A member table of n members "Member0" ... (built once per size, kept). */
struct WideTable {
  std::vector<std::u16string> names;
  std::vector<plat::DispMember> members;
  explicit WideTable(int n) {
    for (int i = 0; i < n; i++) {
      char name[32];
      snprintf(name, sizeof name, "Member%d", i);
      names.emplace_back(name, name + std::char_traits<char>::length(name));
    }
    // A second loop, because names must have stopped growing before c_str() is taken: a
    // reallocation moves the strings, and short ones may hold their text inside the string object.
    // Ids start at 100, so "Member7" gets 107.
    for (int i = 0; i < n; i++) {
      members.push_back({names[i].c_str(), 100 + i, DISPATCH_METHOD, NoHandler});
    }
  }
};

class WideObject : public plat::DispatchObject {
 public:
  // Passes a pointer into the table's vector, so the table has to outlive the object; the static
  // tables below do.
  explicit WideObject(const WideTable& table)
      : plat::DispatchObject(table.members.data(), (UINT)table.members.size()) {}
};

/* GetIDsOfNames of the last member of an n-member table, as written and with
   its case changed. */
void BM_GetIDsOfNames(benchmark::State& state) {
  // Static, because the library may call this function several times per configuration, and
  // building 1000 members again each time would be wasted work.
  static WideTable small(10), large(1000);
  const WideTable& table = state.range(0) == 10 ? small : large;
  WideObject* object = new WideObject(table);
  std::u16string exact = table.names.back();
  std::u16string folded = exact;
  // Only a to z are shifted, so "Member999" becomes "MEMBER999" and the digits stay as they are.
  for (char16_t& c : folded) c = (c >= u'a' && c <= u'z') ? c - (u'a' - u'A') : c;
  const OLECHAR* name = state.range(1) == 0 ? exact.c_str() : folded.c_str();
  for (auto _ : state) benchmark::DoNotOptimize(Resolve(object, name));
  object->Release();
}

BENCHMARK(BM_Bracket);
BENCHMARK(BM_PutZoom_Library);
BENCHMARK(BM_PutZoom_Raw);
BENCHMARK(BM_PutZoom_InvokeOnly);
BENCHMARK(BM_AddSource_Library);
BENCHMARK(BM_AddSource_Raw);
BENCHMARK(BM_AddSource_RawOnePass);
BENCHMARK(BM_AddSource_InvokeOnly);
BENCHMARK(BM_ChildZoom_Library);
BENCHMARK(BM_ChildZoom_Raw);
BENCHMARK(BM_ChildZoom_InvokeOnly);
BENCHMARK(BM_EngineZoom_Library);
BENCHMARK(BM_EngineZoom_Raw);
BENCHMARK(BM_EngineZoom_InvokeOnly);
// The product gives four runs: 10 and 1000 members, each with the exact name (0) and the
// upper-case one (1). A size other than 10 selects the large table, so a new size here needs its
// own table too.
BENCHMARK(BM_GetIDsOfNames)->ArgNames({"members", "folded"})->ArgsProduct({{10, 1000}, {0, 1}});

}  // namespace

BENCHMARK_MAIN();
