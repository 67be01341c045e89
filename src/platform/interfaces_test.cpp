/*
** The C declarations of the interfaces against the C++ ones: every vtable
** entry, called through the C vtable of a C++ object, reaches the C++
** method of that name with the arguments given, and every C++ method
** called on an object built from a C vtable reaches the C function of that
** slot. A slot out of order or a missing one fails here.
*/
#include <gtest/gtest.h>

#include <string>

#include "platform/ole.h"

namespace {

// Checks that the C vtable structs and the C++ abstract classes describe the same memory layout,
// by calling across the two in both directions. Each method or C function reached leaves its name
// and a number made from its arguments in this string and returns a code of its own; a table of
// cases then compares both. The first test reads a C++ object's vtable through the C structs, the
// second makes C++ virtual calls on objects built from C vtables. Both use the same names and
// codes. The string is shared, so it is cleared before each case and read right after the call.
std::string g_called; /* "Name:first argument" of the last method reached */

// Methods without parameters pass 0, and pointers are passed as their numeric address, so AddRef
// leaves "AddRef:0" and a pointer argument of 0x1000 leaves "...:4096".
void Called(const char* name, uintptr_t arg) {
  g_called = std::string(name) + ":" + std::to_string(arg);
}

/* One C++ object implementing every interface of the layer. */
class Probe : public IDispatch, public IClassFactory, public IEnumVARIANT, public IPersistFile {
 public:
  // Probe has four separate IUnknown bases, one under each interface it derives from, and this one
  // override fills the QueryInterface slot in all of their vtables. The same holds for AddRef and
  // Release below. The out pointer is only recorded, never written through, because the cases pass
  // an address that is not real memory.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
    Called("QueryInterface", (uintptr_t)ppv);
    return 1;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    Called("AddRef", 0);
    return 2;
  }
  ULONG STDMETHODCALLTYPE Release() override {
    Called("Release", 0);
    return 3;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    Called("GetTypeInfoCount", (uintptr_t)count);
    return 4;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo**) override {
    Called("GetTypeInfo", index);
    return 5;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID,
                                          DISPID* ids) override {
    // The sum takes in a middle argument and the last one, so both must arrive: 3 + 4096 gives
    // 4099.
    Called("GetIDsOfNames", count + (uintptr_t)ids);
    return 6;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT*,
                                   EXCEPINFO*, UINT* argErr) override {
    // The first, a middle and the last argument are added, which shows that the long parameter
    // list lines up from end to end: 25 + 4 + 4096 gives 4125.
    Called("Invoke", (uintptr_t)id + flags + (uintptr_t)argErr);
    return 7;
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID, void** ppv) override {
    Called("CreateInstance", (uintptr_t)ppv);
    return 8;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    Called("LockServer", (uintptr_t)lock);
    return 9;
  }
  HRESULT STDMETHODCALLTYPE Next(ULONG count, VARIANT*, ULONG* fetched) override {
    Called("Next", count + (uintptr_t)fetched);
    return 10;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    Called("Skip", count);
    return 11;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    Called("Reset", 0);
    return 12;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** out) override {
    Called("Clone", (uintptr_t)out);
    return 13;
  }
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* id) override {
    Called("GetClassID", (uintptr_t)id);
    return 14;
  }
  HRESULT STDMETHODCALLTYPE IsDirty() override {
    Called("IsDirty", 0);
    return 15;
  }
  HRESULT STDMETHODCALLTYPE Load(LPCOLESTR, DWORD mode) override {
    Called("Load", mode);
    return 16;
  }
  HRESULT STDMETHODCALLTYPE Save(LPCOLESTR, BOOL remember) override {
    Called("Save", (uintptr_t)remember);
    return 17;
  }
  // The name is recorded as an address and not read as text, which is why a case may pass a
  // made-up pointer here.
  HRESULT STDMETHODCALLTYPE SaveCompleted(LPCOLESTR name) override {
    Called("SaveCompleted", (uintptr_t)name);
    return 18;
  }
  HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR* name) override {
    Called("GetCurFile", (uintptr_t)name);
    return 19;
  }
};

/* The C view of a C++ interface pointer: its first word is the vtable. */
template <typename Vtbl, typename I>
const Vtbl* CVtbl(I* object) {
  // The pointer must have the interface's own type, not Probe*: each base of Probe sits at its own
  // address with its own vtable pointer, and the conversion to the base selects it. Nothing ties
  // Vtbl to I, so the caller has to name the matching pair.
  return *reinterpret_cast<const Vtbl* const*>(object);
}

// One call and what it must leave behind. The lambdas in the table capture nothing, so they
// convert to the plain function pointer. The result is checked as well as the text, and no two
// methods share a code.
struct SlotCase {
  const char* expected; /* "Name:argument" */
  HRESULT result;
  HRESULT (*call)(Probe* probe);
};

// A recognizable address, 4096 in decimal, that is passed along and compared but never
// dereferenced. Changing it changes the expected texts, including the sums such as 4099.
void* const kPtr = (void*)(uintptr_t)0x1000;
#define PTR(T) reinterpret_cast<T>(kPtr)

TEST(InterfaceLayoutTest, CVtableReachesTheCxxMethods) {
  const SlotCase cases[] = {
      {"QueryInterface:4096", 1,
       [](Probe* p) {
         IDispatch* d = p;
         return CVtbl<IDispatchVtbl>(d)->QueryInterface(d, IID_IDispatch, PTR(void**));
       }},
      {"AddRef:0", 2,
       [](Probe* p) {
         IDispatch* d = p;
         // AddRef and Release return ULONG; the cast gives the lambda the HRESULT return type that
         // the table's function pointer requires.
         return (HRESULT)CVtbl<IDispatchVtbl>(d)->AddRef(d);
       }},
      {"Release:0", 3,
       [](Probe* p) {
         IDispatch* d = p;
         return (HRESULT)CVtbl<IDispatchVtbl>(d)->Release(d);
       }},
      {"GetTypeInfoCount:4096", 4,
       [](Probe* p) {
         IDispatch* d = p;
         return CVtbl<IDispatchVtbl>(d)->GetTypeInfoCount(d, PTR(UINT*));
       }},
      {"GetTypeInfo:7", 5,
       [](Probe* p) {
         IDispatch* d = p;
         return CVtbl<IDispatchVtbl>(d)->GetTypeInfo(d, 7, 0, nullptr);
       }},
      {"GetIDsOfNames:4099", 6,
       [](Probe* p) {
         IDispatch* d = p;
         return CVtbl<IDispatchVtbl>(d)->GetIDsOfNames(d, IID_NULL, nullptr, 3, 0, PTR(DISPID*));
       }},
      {"Invoke:4125", 7,
       [](Probe* p) {
         IDispatch* d = p;
         return CVtbl<IDispatchVtbl>(d)->Invoke(d, 25, IID_NULL, 0, 4, nullptr, nullptr, nullptr,
                                                PTR(UINT*));
       }},
      {"Release:0", 3,
       [](Probe* p) {
         // Release is called again through a second base. The object pointer handed over is the
         // address of the IClassFactory part, and the entry in that part's vtable must still lead
         // to Probe's single override.
         IClassFactory* f = p;
         return (HRESULT)CVtbl<IClassFactoryVtbl>(f)->Release(f);
       }},
      {"CreateInstance:4096", 8,
       [](Probe* p) {
         IClassFactory* f = p;
         return CVtbl<IClassFactoryVtbl>(f)->CreateInstance(f, nullptr, IID_NULL, PTR(void**));
       }},
      {"LockServer:1", 9,
       [](Probe* p) {
         IClassFactory* f = p;
         return CVtbl<IClassFactoryVtbl>(f)->LockServer(f, TRUE);
       }},
      {"QueryInterface:4096", 1,
       [](Probe* p) {
         IEnumVARIANT* e = p;
         return CVtbl<IEnumVARIANTVtbl>(e)->QueryInterface(e, IID_NULL, PTR(void**));
       }},
      {"Next:4098", 10,
       [](Probe* p) {
         IEnumVARIANT* e = p;
         return CVtbl<IEnumVARIANTVtbl>(e)->Next(e, 2, nullptr, PTR(ULONG*));
       }},
      {"Skip:5", 11,
       [](Probe* p) {
         IEnumVARIANT* e = p;
         return CVtbl<IEnumVARIANTVtbl>(e)->Skip(e, 5);
       }},
      {"Reset:0", 12,
       [](Probe* p) {
         IEnumVARIANT* e = p;
         return CVtbl<IEnumVARIANTVtbl>(e)->Reset(e);
       }},
      {"Clone:4096", 13,
       [](Probe* p) {
         IEnumVARIANT* e = p;
         return CVtbl<IEnumVARIANTVtbl>(e)->Clone(e, PTR(IEnumVARIANT**));
       }},
      {"GetClassID:4096", 14,
       [](Probe* p) {
         // This reads GetClassID through the shorter IPersistVtbl, while a later case reads it
         // through IPersistFileVtbl. Both must find it in the fourth entry, since the IPersist
         // entries form the start of the longer table.
         IPersist* q = static_cast<IPersistFile*>(p);
         return CVtbl<IPersistVtbl>(q)->GetClassID(q, PTR(CLSID*));
       }},
      {"AddRef:0", 2,
       [](Probe* p) {
         IPersistFile* f = p;
         return (HRESULT)CVtbl<IPersistFileVtbl>(f)->AddRef(f);
       }},
      {"GetClassID:4096", 14,
       [](Probe* p) {
         IPersistFile* f = p;
         return CVtbl<IPersistFileVtbl>(f)->GetClassID(f, PTR(CLSID*));
       }},
      {"IsDirty:0", 15,
       [](Probe* p) {
         IPersistFile* f = p;
         return CVtbl<IPersistFileVtbl>(f)->IsDirty(f);
       }},
      {"Load:2", 16,
       [](Probe* p) {
         IPersistFile* f = p;
         return CVtbl<IPersistFileVtbl>(f)->Load(f, u"x", 2);
       }},
      {"Save:1", 17,
       [](Probe* p) {
         IPersistFile* f = p;
         return CVtbl<IPersistFileVtbl>(f)->Save(f, u"x", TRUE);
       }},
      {"SaveCompleted:4096", 18,
       [](Probe* p) {
         IPersistFile* f = p;
         return CVtbl<IPersistFileVtbl>(f)->SaveCompleted(f, PTR(LPCOLESTR));
       }},
      {"GetCurFile:4096", 19,
       [](Probe* p) {
         IPersistFile* f = p;
         return CVtbl<IPersistFileVtbl>(f)->GetCurFile(f, PTR(LPOLESTR*));
       }},
  };
  Probe probe;
  for (const SlotCase& c : cases) {
    SCOPED_TRACE(c.expected);
    // Without this, a call that reached no recording method could pass on the text left by the
    // case before it.
    g_called.clear();
    EXPECT_EQ(c.result, c.call(&probe));
    EXPECT_EQ(c.expected, g_called);
  }
}

/* A C-style object: only a vtable pointer, every entry a plain function. */
template <typename Vtbl>
struct CObject {
  // This has to be the first member, because a C++ virtual call takes the vtable pointer from the
  // start of the object.
  const Vtbl* lpVtbl;
};

TEST(InterfaceLayoutTest, CxxCallsReachTheCVtableEntries) {
  // Entries are matched by position, so they must stand in vtable order: the three of IUnknown,
  // then GetClassID, then the five of IPersistFile. A misplaced entry with a different signature
  // does not compile, but AddRef and Release have the same one, and only the recorded name and
  // code tell them apart. Each lambda states its return type, since a literal such as 1 would
  // otherwise make it int.
  static const IPersistFileVtbl kFileVtbl = {
      [](IPersistFile*, REFIID, void** ppv) -> HRESULT {
        Called("QueryInterface", (uintptr_t)ppv);
        return 1;
      },
      [](IPersistFile*) -> ULONG {
        Called("AddRef", 0);
        return 2;
      },
      [](IPersistFile*) -> ULONG {
        Called("Release", 0);
        return 3;
      },
      [](IPersistFile*, CLSID* id) -> HRESULT {
        Called("GetClassID", (uintptr_t)id);
        return 14;
      },
      [](IPersistFile*) -> HRESULT {
        Called("IsDirty", 0);
        return 15;
      },
      [](IPersistFile*, LPCOLESTR, DWORD mode) -> HRESULT {
        Called("Load", mode);
        return 16;
      },
      [](IPersistFile*, LPCOLESTR, BOOL remember) -> HRESULT {
        Called("Save", (uintptr_t)remember);
        return 17;
      },
      [](IPersistFile*, LPCOLESTR name) -> HRESULT {
        Called("SaveCompleted", (uintptr_t)name);
        return 18;
      },
      [](IPersistFile*, LPOLESTR* name) -> HRESULT {
        Called("GetCurFile", (uintptr_t)name);
        return 19;
      },
  };
  static const IDispatchVtbl kDispVtbl = {
      [](IDispatch*, REFIID, void** ppv) -> HRESULT {
        Called("QueryInterface", (uintptr_t)ppv);
        return 1;
      },
      [](IDispatch*) -> ULONG {
        Called("AddRef", 0);
        return 2;
      },
      [](IDispatch*) -> ULONG {
        Called("Release", 0);
        return 3;
      },
      [](IDispatch*, UINT* count) -> HRESULT {
        Called("GetTypeInfoCount", (uintptr_t)count);
        return 4;
      },
      [](IDispatch*, UINT index, LCID, ITypeInfo**) -> HRESULT {
        Called("GetTypeInfo", index);
        return 5;
      },
      [](IDispatch*, REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) -> HRESULT {
        Called("GetIDsOfNames", count + (uintptr_t)ids);
        return 6;
      },
      [](IDispatch*, DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT*, EXCEPINFO*,
         UINT* argErr) -> HRESULT {
        Called("Invoke", (uintptr_t)id + flags + (uintptr_t)argErr);
        return 7;
      },
  };
  CObject<IPersistFileVtbl> fileObject = {&kFileVtbl};
  CObject<IDispatchVtbl> dispObject = {&kDispVtbl};
  // From here the compiler treats the C object as a C++ one and finds each function by its slot
  // number. That rests on the platform's C++ ABI, which puts the vtable pointer first and the
  // first virtual method in slot 0, not on a promise of the language. The interfaces have no
  // virtual destructor, which would take up slots of its own.
  IPersistFile* file = reinterpret_cast<IPersistFile*>(&fileObject);
  IDispatch* disp = reinterpret_cast<IDispatch*>(&dispObject);

  // Both objects are passed to each call and the lambda uses the one it needs, so a single table
  // covers the two vtables.
  struct CxxCase {
    const char* expected;
    HRESULT result;
    HRESULT (*call)(IPersistFile* file, IDispatch* disp);
  };
  const CxxCase cases[] = {
      {"QueryInterface:4096", 1,
       [](IPersistFile* f, IDispatch*) { return f->QueryInterface(IID_NULL, PTR(void**)); }},
      {"AddRef:0", 2, [](IPersistFile* f, IDispatch*) { return (HRESULT)f->AddRef(); }},
      {"Release:0", 3, [](IPersistFile* f, IDispatch*) { return (HRESULT)f->Release(); }},
      {"GetClassID:4096", 14,
       [](IPersistFile* f, IDispatch*) { return f->GetClassID(PTR(CLSID*)); }},
      {"IsDirty:0", 15, [](IPersistFile* f, IDispatch*) { return f->IsDirty(); }},
      {"Load:2", 16, [](IPersistFile* f, IDispatch*) { return f->Load(u"x", 2); }},
      {"Save:1", 17, [](IPersistFile* f, IDispatch*) { return f->Save(u"x", TRUE); }},
      {"SaveCompleted:4096", 18,
       [](IPersistFile* f, IDispatch*) { return f->SaveCompleted(PTR(LPCOLESTR)); }},
      {"GetCurFile:4096", 19,
       [](IPersistFile* f, IDispatch*) { return f->GetCurFile(PTR(LPOLESTR*)); }},
      {"Release:0", 3, [](IPersistFile*, IDispatch* d) { return (HRESULT)d->Release(); }},
      {"GetTypeInfoCount:4096", 4,
       [](IPersistFile*, IDispatch* d) { return d->GetTypeInfoCount(PTR(UINT*)); }},
      {"GetTypeInfo:7", 5,
       [](IPersistFile*, IDispatch* d) { return d->GetTypeInfo(7, 0, nullptr); }},
      {"GetIDsOfNames:4099", 6,
       [](IPersistFile*, IDispatch* d) {
         return d->GetIDsOfNames(IID_NULL, nullptr, 3, 0, PTR(DISPID*));
       }},
      {"Invoke:4125", 7,
       [](IPersistFile*, IDispatch* d) {
         return d->Invoke(25, IID_NULL, 0, 4, nullptr, nullptr, nullptr, PTR(UINT*));
       }},
  };
  for (const CxxCase& c : cases) {
    SCOPED_TRACE(c.expected);
    g_called.clear();
    EXPECT_EQ(c.result, c.call(file, disp));
    EXPECT_EQ(c.expected, g_called);
  }
}

/* The vtables hold the listed entries and nothing else. */
static_assert(sizeof(IUnknownVtbl) == 3 * sizeof(void*), "IUnknown has 3 entries");
// Inherited entries count too: 3 from IUnknown and 4 of its own make 7 here, and IPersistFile has
// 4 from IPersist and 5 of its own, which makes 9. A method added to one of the lists needs a new
// count here, an override in Probe, which is otherwise abstract, and a case in the tables above.
static_assert(sizeof(IDispatchVtbl) == 7 * sizeof(void*), "IDispatch has 7 entries");
static_assert(sizeof(IClassFactoryVtbl) == 5 * sizeof(void*), "IClassFactory has 5 entries");
static_assert(sizeof(IEnumVARIANTVtbl) == 7 * sizeof(void*), "IEnumVARIANT has 7 entries");
static_assert(sizeof(IPersistVtbl) == 4 * sizeof(void*), "IPersist has 4 entries");
static_assert(sizeof(IPersistFileVtbl) == 9 * sizeof(void*), "IPersistFile has 9 entries");

}  // namespace
