/*
** Tests of the class registry, COM initialisation, activation by class
** context and server info, the running object table and CoGetObject.
*/
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/dispatch.h"
#include "platform/ole.h"
#include "platform/registry.h"
#include "platform/testhooks.h"

namespace {

// The ids differ in their last byte alone. The text forms in the "clsid:" tests repeat them digit
// by digit, ending in 1 for this one and 3 for kUnknownClass, so a change here must be made there
// too. kUnknownClass must stay unregistered, since tests use it to provoke a failed lookup.
const CLSID kDocClass = {0x6C1E0F00, 0x1111, 0x4A2B, {0x9C, 0x01, 0, 0, 0, 0, 0, 0x01}};
const CLSID kOtherClass = {0x6C1E0F00, 0x1111, 0x4A2B, {0x9C, 0x01, 0, 0, 0, 0, 0, 0x02}};
const CLSID kUnknownClass = {0x6C1E0F00, 0x1111, 0x4A2B, {0x9C, 0x01, 0, 0, 0, 0, 0, 0x03}};
const HRESULT kRpcUnavailable = (HRESULT)0x800706BA;
// The top bit is clear, so SUCCEEDED holds for this value: it reports a duplicate registration
// that nevertheless took effect.
const HRESULT kAlreadyRegistered = (HRESULT)0x000401E7;

// Raised by DocObject's constructor and lowered by its destructor, so zero means every document
// was released. It is atomic because the last test creates documents on four threads at once. It
// is never reset, so one leaked document also fails the tests that follow.
std::atomic<int> g_liveDocs{0};

/* A document class: IDispatch with a "Path" property, IPersistFile through
   QueryExtra. Loading a file whose name contains "broken" fails. */
class DocObject : public plat::DispatchObject, public IPersistFile {
 public:
  // The 1 is the length of kMembers and has to change with it.
  DocObject() : DispatchObject(kMembers, 1) { g_liveDocs++; }

  // DispatchObject and IPersistFile each bring their own IUnknown methods. These three overrides
  // send both to DispatchObject, so a caller holding either interface pointer works on the same
  // reference count.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return DispatchObject::QueryInterface(riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return DispatchObject::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return DispatchObject::Release(); }
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* id) override {
    *id = kDocClass;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsDirty() override { return S_FALSE; }
  // The name is tested before anything is stored, so a refused load leaves path_ and mode_ as they
  // were. The file itself is not opened; "/tmp/xbroken.qvdoc" fails on its name alone.
  HRESULT STDMETHODCALLTYPE Load(LPCOLESTR name, DWORD mode) override {
    if (std::u16string(name).find(u"broken") != std::u16string::npos) return STG_E_ACCESSDENIED;
    path_ = name;
    mode_ = mode;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Save(LPCOLESTR, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SaveCompleted(LPCOLESTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR*) override { return E_NOTIMPL; }

  // Starts at a value other than the 2 that the bind options test passes, so a mode that never
  // reached Load shows up there.
  DWORD mode_ = 0xFFFF;

 protected:
  // Protected, so outside code can neither delete a document nor put one on the stack; its life
  // ends through Release.
  ~DocObject() override { g_liveDocs--; }
  // The cast matters: the IPersistFile part lies at a different address from the DispatchObject
  // part, and the caller must get the former. IPersist is a base of IPersistFile, so the same
  // pointer answers for both ids. The reference added here belongs to the caller.
  HRESULT QueryExtra(REFIID riid, void** ppv) override {
    if (riid == IID_IPersistFile || riid == IID_IPersist) {
      *ppv = static_cast<IPersistFile*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }

 private:
  // The downcast holds because this handler is listed in DocObject's own table, which DocObject's
  // constructor passes to the base. Before a successful Load the property reads as an empty
  // string.
  static HRESULT GetPath(plat::DispatchObject* self, plat::DispCall& call) {
    return call.ReturnBstr(static_cast<DocObject*>(self)->path_.c_str());
  }
  static const plat::DispMember kMembers[1];
  std::u16string path_;
};
// The id 1 is the one PathOf passes to Invoke; the two must agree.
const plat::DispMember DocObject::kMembers[1] = {
    {u"Path", 1, DISPATCH_PROPERTYGET, &DocObject::GetPath}};

// The creation function the tests register. A new document starts with one reference, and a
// successful query adds the caller's, so the count goes 1, 2, 1. When the query fails, the Release
// takes it from 1 to 0 and the document is destroyed, which is why no failure path needs its own
// cleanup.
HRESULT CreateDoc(REFIID riid, void** ppv) {
  DocObject* doc = new DocObject();
  HRESULT hr = static_cast<IDispatch*>(doc)->QueryInterface(riid, ppv);
  static_cast<IDispatch*>(doc)->Release();
  return hr;
}

/* Each test starts with an empty registry and COM initialised on the
   test's thread, and leaves both as it found them. */
class ComTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatResetRegistry();
    // S_OK rather than S_FALSE is required: S_FALSE would mean an earlier test left this thread
    // initialised.
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
  }
  void TearDown() override {
    CoUninitialize();
    PlatResetRegistry();
    // Checked after both cleanup calls, so references held by the registry are already gone and
    // what remains is a missing Release in the test.
    EXPECT_EQ(g_liveDocs.load(), 0);
  }
};

TEST_F(ComTest, ProgIdsMapToClassesWithoutRegardToCase) {
  ASSERT_EQ(PlatRegisterClass(kDocClass, u"Quorvane.TestDoc", CLSCTX_INPROC_SERVER, CreateDoc),
            S_OK);
  CLSID clsid = CLSID_NULL;
  EXPECT_EQ(CLSIDFromProgID(u"quorvane.testdoc", &clsid), S_OK);
  EXPECT_TRUE(clsid == kDocClass);
  /* CLSIDFromString accepts a ProgID too, as on Windows. */
  clsid = CLSID_NULL;
  EXPECT_EQ(CLSIDFromString(u"QUORVANE.TESTDOC", &clsid), S_OK);
  EXPECT_TRUE(clsid == kDocClass);

  // Preset to a valid id, so the null id expected below proves that a failed lookup clears its
  // output.
  clsid = kDocClass;
  EXPECT_EQ(CLSIDFromProgID(u"Quorvane.Missing", &clsid), CO_E_CLASSSTRING);
  EXPECT_TRUE(clsid == CLSID_NULL);
  EXPECT_EQ(CLSIDFromProgID(u"", &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(CLSIDFromProgID(nullptr, &clsid), E_INVALIDARG);
  EXPECT_EQ(CLSIDFromProgID(u"Quorvane.TestDoc", nullptr), E_INVALIDARG);

  // The returned string belongs to the caller and is freed with CoTaskMemFree. The pointer is left
  // dangling after that, so the null check further down shows that the failing call overwrote it.
  LPOLESTR progId = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(kDocClass, &progId), S_OK);
  EXPECT_EQ(std::u16string(progId), u"Quorvane.TestDoc");
  CoTaskMemFree(progId);
  EXPECT_EQ(ProgIDFromCLSID(kUnknownClass, &progId), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(progId, nullptr);
  EXPECT_EQ(ProgIDFromCLSID(kDocClass, nullptr), E_INVALIDARG);
  // Armed just before the call that must run out of memory and set back to 0 right after, so that
  // the failure does not spill into TearDown or later tests.
  PlatFailAllocation(1, FALSE);
  EXPECT_EQ(ProgIDFromCLSID(kDocClass, &progId), E_OUTOFMEMORY);
  PlatFailAllocation(0, FALSE);
}

TEST_F(ComTest, RegisteringAgainReplacesAndUnregisterRemoves) {
  ASSERT_EQ(PlatRegisterClass(kDocClass, u"Quorvane.A", CLSCTX_INPROC_SERVER, CreateDoc), S_OK);
  /* The ProgID moves to the other class; the first keeps its entry. */
  ASSERT_EQ(PlatRegisterClass(kOtherClass, u"quorvane.a", CLSCTX_INPROC_SERVER, CreateDoc), S_OK);
  CLSID clsid;
  ASSERT_EQ(CLSIDFromProgID(u"Quorvane.A", &clsid), S_OK);
  EXPECT_TRUE(clsid == kOtherClass);
  /* The same CLSID again: new ProgID and context. */
  ASSERT_EQ(PlatRegisterClass(kDocClass, u"Quorvane.B", CLSCTX_LOCAL_SERVER, CreateDoc), S_OK);
  ASSERT_EQ(CLSIDFromProgID(u"Quorvane.B", &clsid), S_OK);
  EXPECT_TRUE(clsid == kDocClass);
  IUnknown* unk = nullptr;
  // The second registration replaced the in-process context with the local one instead of adding
  // to it, so an in-process request now finds nothing.
  EXPECT_EQ(CoCreateInstance(kDocClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&unk)),
            REGDB_E_CLASSNOTREG);

  EXPECT_EQ(PlatUnregisterClass(kDocClass), S_OK);
  // Removing the class takes its ProgID with it, and a second removal reports that the class is
  // not there.
  EXPECT_EQ(CLSIDFromProgID(u"Quorvane.B", &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(PlatUnregisterClass(kDocClass), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(PlatRegisterClass(kDocClass, nullptr, CLSCTX_INPROC_SERVER, nullptr), E_INVALIDARG);
  EXPECT_EQ(PlatRegisterClassFactory(kDocClass, nullptr, CLSCTX_INPROC_SERVER, nullptr),
            E_INVALIDARG);
}

// A class is served when the contexts asked for and those registered share a bit: in-process
// against in-process plus local succeeds, in-process against local fails, and asking for 0 matches
// nothing. A remote request without a machine name gives the RPC error instead of "not
// registered", but a remote bit does no harm when another bit matches, as the CLSCTX_SERVER row
// shows.
TEST_F(ComTest, ClassContextDecidesWhetherAClassIsServed) {
  struct Row {
    DWORD registered;
    DWORD asked;
    HRESULT expected;
  };
  const Row rows[] = {
      {CLSCTX_INPROC_SERVER, CLSCTX_INPROC_SERVER, S_OK},
      {CLSCTX_INPROC_SERVER, CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG},
      {CLSCTX_INPROC_SERVER, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, S_OK},
      {CLSCTX_INPROC_SERVER, CLSCTX_INPROC_HANDLER, REGDB_E_CLASSNOTREG},
      {CLSCTX_INPROC_SERVER, 0, REGDB_E_CLASSNOTREG},
      {CLSCTX_LOCAL_SERVER, CLSCTX_LOCAL_SERVER, S_OK},
      {CLSCTX_LOCAL_SERVER, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
      {CLSCTX_LOCAL_SERVER, CLSCTX_SERVER, S_OK},
      {CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, CLSCTX_LOCAL_SERVER, S_OK},
      {CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, CLSCTX_ALL, S_OK},
      {CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, CLSCTX_REMOTE_SERVER, kRpcUnavailable},
  };
  for (const Row& row : rows) {
    // Each row registers the same CLSID again, which replaces the previous row's contexts, so rows
    // do not affect one another.
    ASSERT_EQ(PlatRegisterClass(kDocClass, u"Quorvane.TestDoc", row.registered, CreateDoc), S_OK);
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(kDocClass, row.asked, nullptr, IID_IClassFactory,
                                  reinterpret_cast<void**>(&factory));
    EXPECT_EQ(hr, row.expected) << "registered " << row.registered << " asked " << row.asked;
    EXPECT_EQ(factory != nullptr, SUCCEEDED(hr));
    if (factory != nullptr) factory->Release();
  }
  IClassFactory* factory = nullptr;
  EXPECT_EQ(CoGetClassObject(kUnknownClass, CLSCTX_ALL, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CoGetClassObject(kDocClass, CLSCTX_ALL, nullptr, IID_IClassFactory, nullptr),
            E_INVALIDARG);
  // The last row left kDocClass registered for both contexts, so this request gets past the
  // context check and fails on the interface: the class object is not an IDispatch.
  IDispatch* disp = nullptr;
  EXPECT_EQ(CoGetClassObject(kDocClass, CLSCTX_ALL, nullptr, IID_IDispatch,
                             reinterpret_cast<void**>(&disp)),
            E_NOINTERFACE);
  EXPECT_EQ(disp, nullptr);
}

// A foreign machine name fails whatever contexts are asked for, even though the class is
// registered here for both. A name for this machine turns a remote request into a local one. A
// null name counts as no name, so the remote request fails and the in-process one works.
TEST_F(ComTest, ServerInfoNamingAnotherMachineHasNoTransport) {
  ASSERT_EQ(
      PlatRegisterClass(kDocClass, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, CreateDoc),
      S_OK);
  // Zero filled and passed one byte short, so the name ends in a null even if gethostname cuts it
  // off.
  char host[256] = {0};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  // Widens byte by byte, which is right for ASCII host names. The string has to outlive the table
  // below, which keeps a pointer into it.
  std::u16string hostName(host, host + strlen(host));
  struct Row {
    const char16_t* machine;
    DWORD asked;
    HRESULT expected;
  };
  const Row rows[] = {
      {u"far.example.org", CLSCTX_REMOTE_SERVER, kRpcUnavailable},
      {u"far.example.org", CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, kRpcUnavailable},
      {u"localhost", CLSCTX_REMOTE_SERVER, S_OK}, /* this machine: a local server */
      {u"LOCALHOST", CLSCTX_REMOTE_SERVER, S_OK},
      {u"127.0.0.1", CLSCTX_REMOTE_SERVER, S_OK},
      {hostName.c_str(), CLSCTX_REMOTE_SERVER, S_OK},
      {nullptr, CLSCTX_REMOTE_SERVER, kRpcUnavailable},
      {nullptr, CLSCTX_INPROC_SERVER, S_OK},
  };
  for (const Row& row : rows) {
    COSERVERINFO info = {};
    info.pwszName = const_cast<LPWSTR>(row.machine);
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(kDocClass, row.asked, &info, IID_IClassFactory,
                                  reinterpret_cast<void**>(&factory));
    EXPECT_EQ(hr, row.expected) << (row.machine ? std::string(row.machine, row.machine + 3) : "");
    if (factory != nullptr) factory->Release();
  }
}

TEST_F(ComTest, CreateInstanceHandsOutOneReferenceAndRefusesAggregation) {
  ASSERT_EQ(PlatRegisterClass(kDocClass, nullptr, CLSCTX_INPROC_SERVER, CreateDoc), S_OK);
  IDispatch* disp = nullptr;
  ASSERT_EQ(CoCreateInstance(kDocClass, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&disp)),
            S_OK);
  EXPECT_EQ(g_liveDocs.load(), 1);
  // AddRef returning 2 proves that creation left exactly one reference with the caller; the
  // Release undoes the probe.
  EXPECT_EQ(disp->AddRef(), 2u);
  EXPECT_EQ(disp->Release(), 1u);

  IUnknown* inner = nullptr;
  // Any non-null outer object will do to ask for aggregation; the document just made serves.
  EXPECT_EQ(CoCreateInstance(kDocClass, disp, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&inner)),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(inner, nullptr);
  IEnumVARIANT* wrong = nullptr;
  // A document is built before its interface is queried, so this failure must also destroy it. The
  // zero count at the end of the test confirms that.
  EXPECT_EQ(CoCreateInstance(kDocClass, nullptr, CLSCTX_INPROC_SERVER, IID_IEnumVARIANT,
                             reinterpret_cast<void**>(&wrong)),
            E_NOINTERFACE);
  // A null output pointer gives E_POINTER here, whereas CoGetClassObject and CoGetObject answer
  // E_INVALIDARG.
  EXPECT_EQ(CoCreateInstance(kDocClass, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, nullptr),
            E_POINTER);
  EXPECT_EQ(disp->Release(), 0u);
  EXPECT_EQ(g_liveDocs.load(), 0);
}

/* A caller's own factory, counting its references. */
class CountingFactory : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (riid != IID_IUnknown && riid != IID_IClassFactory) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    *ppv = this;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
    return CreateDoc(riid, ppv);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
  ULONG refs = 1;
};

// The count goes from 1 to 2 on registration and is back at 2 after an activation. Registering the
// same factory again adds one reference and drops the old entry's, so it stays at 2.
TEST_F(ComTest, RegistryHoldsOneReferenceOfACallersFactory) {
  CountingFactory factory;
  ASSERT_EQ(PlatRegisterClassFactory(kDocClass, u"Quorvane.Own", CLSCTX_LOCAL_SERVER, &factory),
            S_OK);
  EXPECT_EQ(factory.refs, 2u);
  IDispatch* disp = nullptr;
  ASSERT_EQ(CoCreateInstance(kDocClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&disp)),
            S_OK);
  disp->Release();
  EXPECT_EQ(factory.refs, 2u);
  ASSERT_EQ(PlatRegisterClassFactory(kDocClass, u"Quorvane.Own", CLSCTX_LOCAL_SERVER, &factory),
            S_OK);
  EXPECT_EQ(factory.refs, 2u); /* the replaced entry's reference was released */
  // Needed here and not just in TearDown: the factory is a local variable, gone by the time
  // TearDown runs, and the registry would then release a dead object.
  PlatResetRegistry();
  EXPECT_EQ(factory.refs, 1u);
}

// Traces the count: 1 after creation, 3 after two registrations, 2 once the test lets go. The weak
// registration holds a reference as well. From there on disp is valid only through the table,
// until the second revoke destroys the document.
TEST_F(ComTest, RunningObjectTableHoldsStrongReferences) {
  IDispatch* disp = nullptr;
  ASSERT_EQ(CreateDoc(IID_IDispatch, reinterpret_cast<void**>(&disp)), S_OK);
  DWORD cookie = 0;
  ASSERT_EQ(RegisterActiveObject(disp, kDocClass, ACTIVEOBJECT_STRONG, &cookie), S_OK);
  EXPECT_NE(cookie, 0u);
  DWORD second = 0;
  // A second registration for the class still succeeds and gets a cookie of its own, which must be
  // revoked separately.
  EXPECT_EQ(RegisterActiveObject(disp, kDocClass, ACTIVEOBJECT_WEAK, &second), kAlreadyRegistered);
  EXPECT_NE(second, cookie);
  EXPECT_EQ(disp->Release(), 2u); /* the table keeps the object alive */

  IUnknown* found = nullptr;
  ASSERT_EQ(GetActiveObject(kDocClass, nullptr, &found), S_OK);
  // Compared as IUnknown pointers, since COM guarantees object identity for that interface alone.
  EXPECT_EQ(static_cast<void*>(found), static_cast<void*>(static_cast<IUnknown*>(disp)));
  EXPECT_EQ(found->Release(), 2u);
  EXPECT_EQ(GetActiveObject(kOtherClass, nullptr, &found), MK_E_UNAVAILABLE);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(GetActiveObject(kDocClass, nullptr, nullptr), E_INVALIDARG);

  EXPECT_EQ(RevokeActiveObject(cookie, nullptr), S_OK);
  // A cookie works once. The document survives this point because the second registration still
  // holds it.
  EXPECT_EQ(RevokeActiveObject(cookie, nullptr), E_INVALIDARG);
  EXPECT_EQ(g_liveDocs.load(), 1);
  EXPECT_EQ(RevokeActiveObject(second, nullptr), S_OK);
  EXPECT_EQ(g_liveDocs.load(), 0);
  EXPECT_EQ(GetActiveObject(kDocClass, nullptr, &found), MK_E_UNAVAILABLE);
  EXPECT_EQ(RegisterActiveObject(nullptr, kDocClass, 0, &cookie), E_INVALIDARG);
}

/* A temporary file that removes itself. */
class TempFile {
 public:
  // mkstemp needs its X characters at the end of the pattern, so the suffix is added by a rename:
  // "/tmp/qv_comtest_Ab12Cd" becomes "/tmp/qv_comtest_Ab12Cd.txt". If the rename fails, path_
  // falls back to the first name so that the destructor still removes the file.
  explicit TempFile(const char* suffix) {
    char pattern[] = "/tmp/qv_comtest_XXXXXX";
    int fd = mkstemp(pattern);
    if (fd >= 0) close(fd);
    base_ = pattern;
    path_ = base_ + suffix;
    if (rename(base_.c_str(), path_.c_str()) != 0) path_ = base_;
  }
  ~TempFile() { unlink(path_.c_str()); }
  std::u16string Wide() const { return std::u16string(path_.begin(), path_.end()); }

 private:
  std::string base_;
  std::string path_;
};

/* The document's "Path" property through IDispatch. */
std::u16string PathOf(IDispatch* disp) {
  DISPPARAMS none = {};
  VARIANT result;
  VariantInit(&result);
  std::u16string path;
  if (disp->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr) ==
          S_OK &&
      result.vt == VT_BSTR) {
    path = result.bstrVal;
  }
  VariantClear(&result);
  return path;
}

TEST_F(ComTest, CoGetObjectOpensAFileWithTheClassOfItsExtension) {
  ASSERT_EQ(PlatRegisterClass(kDocClass, nullptr, CLSCTX_INPROC_SERVER, CreateDoc), S_OK);
  ASSERT_EQ(PlatRegisterFileExtension(u".qvdoc", kDocClass), S_OK);
  // The case differs from the registered ".qvdoc" on purpose: extensions must match regardless of
  // case.
  TempFile file(".QVDoc");
  IDispatch* disp = nullptr;
  ASSERT_EQ(
      CoGetObject(file.Wide().c_str(), nullptr, IID_IDispatch, reinterpret_cast<void**>(&disp)),
      S_OK);
  EXPECT_EQ(PathOf(disp), file.Wide());
  // Zero shows that CoGetObject kept no reference of its own after loading.
  EXPECT_EQ(disp->Release(), 0u);

  /* Bind options carry the mode given to Load. */
  BIND_OPTS opts = {sizeof(BIND_OPTS), 0, 2, 0};
  IPersistFile* pf = nullptr;
  ASSERT_EQ(
      CoGetObject(file.Wide().c_str(), &opts, IID_IPersistFile, reinterpret_cast<void**>(&pf)),
      S_OK);
  // The cast back to the class works because activation is in-process and pf points into the real
  // DocObject, not a proxy.
  EXPECT_EQ(static_cast<DocObject*>(pf)->mode_, 2u);
  pf->Release();
  EXPECT_EQ(g_liveDocs.load(), 0);
}

TEST_F(ComTest, CoGetObjectFailures) {
  ASSERT_EQ(PlatRegisterClass(kDocClass, nullptr, CLSCTX_INPROC_SERVER, CreateDoc), S_OK);
  ASSERT_EQ(PlatRegisterFileExtension(u".qvdoc", kDocClass), S_OK);
  ASSERT_EQ(PlatRegisterFileExtension(u".qvlocal", kOtherClass), S_OK);
  ASSERT_EQ(PlatRegisterClass(kOtherClass, nullptr, CLSCTX_LOCAL_SERVER, CreateDoc), S_OK);
  // These files have to exist, since a path that cannot be opened fails first: the missing
  // book.qvdoc gives MK_E_CANTOPENFILE although its extension is registered. The ".txt" and
  // suffixless files then fail on their extension, and the ".qvlocal" file on its class's context.
  TempFile doc(".qvdoc");
  TempFile broken("broken.qvdoc");
  TempFile unknown(".txt");
  TempFile bare("");
  TempFile local(".qvlocal");
  struct Row {
    std::u16string name;
    REFIID riid;
    HRESULT expected;
  };
  const Row rows[] = {
      {u"/nonexistent/dir/book.qvdoc", IID_IDispatch, MK_E_CANTOPENFILE},
      {u"/tmp", IID_IDispatch, MK_E_CANTOPENFILE},
      {unknown.Wide(), IID_IDispatch, MK_E_INVALIDEXTENSION},
      {bare.Wide(), IID_IDispatch, MK_E_INVALIDEXTENSION},
      {broken.Wide(), IID_IDispatch, STG_E_ACCESSDENIED}, /* Load's own failure */
      {local.Wide(), IID_IDispatch, REGDB_E_CLASSNOTREG}, /* not served in-process */
      {doc.Wide(), IID_IEnumVARIANT, E_NOINTERFACE},
      {u"", IID_IDispatch, MK_E_SYNTAX},
      {u"winmgmts:root", IID_IDispatch, MK_E_SYNTAX},
      {u"clsid:not-a-clsid", IID_IDispatch, MK_E_SYNTAX},
      {u"clsid:6C1E0F00-1111-4A2B-9C01-000000000001::", IID_IClassFactory, MK_E_SYNTAX},
  };
  for (const Row& row : rows) {
    // Points at itself just to be non-null, so the check below proves that each failure clears the
    // output.
    IUnknown* unk = reinterpret_cast<IUnknown*>(&unk);
    EXPECT_EQ(CoGetObject(row.name.c_str(), nullptr, row.riid, reinterpret_cast<void**>(&unk)),
              row.expected)
        << std::string(row.name.begin(), row.name.end());
    EXPECT_EQ(unk, nullptr);
    // Matters most for the rows that fail after a document exists, when Load refuses or the
    // interface is missing: that document must be destroyed.
    EXPECT_EQ(g_liveDocs.load(), 0);
  }
  IUnknown* unk = nullptr;
  EXPECT_EQ(CoGetObject(nullptr, nullptr, IID_IUnknown, reinterpret_cast<void**>(&unk)),
            E_INVALIDARG);
  EXPECT_EQ(CoGetObject(doc.Wide().c_str(), nullptr, IID_IUnknown, nullptr), E_INVALIDARG);
}

TEST_F(ComTest, CoGetObjectWithAClassNameGivesTheClassObject) {
  ASSERT_EQ(PlatRegisterClass(kDocClass, nullptr, CLSCTX_INPROC_SERVER, CreateDoc), S_OK);
  // Accepted spellings: either letter case, one optional trailing colon, and braces or none. Two
  // trailing colons are a syntax error, as the failure table shows.
  const char16_t* names[] = {
      u"clsid:6C1E0F00-1111-4A2B-9C01-000000000001",
      u"CLSID:6c1e0f00-1111-4a2b-9c01-000000000001:",
      u"clsid:{6C1E0F00-1111-4A2B-9C01-000000000001}",
  };
  for (const char16_t* name : names) {
    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoGetObject(name, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    IDispatch* disp = nullptr;
    // What came back is the factory itself, so a document still has to be created from it.
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&disp)),
              S_OK);
    disp->Release();
    factory->Release();
  }
  IUnknown* unk = nullptr;
  // Well-formed but unregistered, so the failure comes from the class lookup and not from parsing.
  EXPECT_EQ(CoGetObject(u"clsid:6C1E0F00-1111-4A2B-9C01-000000000003", nullptr, IID_IUnknown,
                        reinterpret_cast<void**>(&unk)),
            REGDB_E_CLASSNOTREG);
}

/* COM initialisation is counted per thread: a fresh thread is not
   initialised, whatever other threads did. */
TEST(ComInitThreadTest, CountsArePerThreadAndBalanced) {
  ASSERT_EQ(PlatRegisterClass(kDocClass, nullptr, CLSCTX_INPROC_SERVER, CreateDoc), S_OK);
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  // S_FALSE still counts and needs its own CoUninitialize. The refused mode change after it does
  // not count, so two calls balance this thread at the end.
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);

  auto classObjectResult = [] {
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(kDocClass, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                  reinterpret_cast<void**>(&factory));
    if (factory != nullptr) factory->Release();
    return hr;
  };
  HRESULT before = S_OK, during = S_OK, after = S_OK, first = S_OK, second = S_OK;
  // Non-null at first, so the later check proves that GetActiveObject clears it even on an
  // uninitialised thread.
  IUnknown* active = reinterpret_cast<IUnknown*>(&active);
  // The thread stores its results and the checks run after join, when the variables can be read
  // without a race. It may choose the multithreaded mode although the main thread did not, since
  // the mode belongs to each thread.
  std::thread other([&] {
    before = classObjectResult();
    GetActiveObject(kDocClass, nullptr, &active);
    first = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    second = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    during = classObjectResult();
    CoUninitialize();
    CoUninitialize();
    after = classObjectResult();
    CoUninitialize(); /* unbalanced: ignored */
  });
  other.join();
  EXPECT_EQ(before, CO_E_NOTINITIALIZED);
  EXPECT_EQ(active, nullptr);
  EXPECT_EQ(first, S_OK);
  EXPECT_EQ(second, S_FALSE);
  EXPECT_EQ(during, S_OK);
  EXPECT_EQ(after, CO_E_NOTINITIALIZED);

  // The other thread's three CoUninitialize calls, the surplus one included, must not have lowered
  // this thread's count of 2.
  EXPECT_EQ(classObjectResult(), S_OK); /* this thread is still initialised */
  CoUninitialize();
  EXPECT_EQ(classObjectResult(), S_OK);
  CoUninitialize();
  EXPECT_EQ(classObjectResult(), CO_E_NOTINITIALIZED);
  IUnknown* unk = nullptr;
  EXPECT_EQ(CoGetObject(u"clsid:6C1E0F00-1111-4A2B-9C01-000000000001", nullptr, IID_IUnknown,
                        reinterpret_cast<void**>(&unk)),
            CO_E_NOTINITIALIZED);
  EXPECT_EQ(CoCreateInstance(kDocClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&unk)),
            CO_E_NOTINITIALIZED);
  PlatResetRegistry();
}

/* Many threads creating objects of one class while another re-registers it. */
TEST(ComRegistryThreadTest, ConcurrentActivationAndRegistration) {
  PlatResetRegistry();
  ASSERT_EQ(PlatRegisterClass(kDocClass, u"Quorvane.TestDoc", CLSCTX_INPROC_SERVER, CreateDoc),
            S_OK);
  std::atomic<int> failures{0};
  std::thread threads[4];
  for (std::thread& t : threads) {
    t = std::thread([&] {
      // Initialisation is per thread, so each worker does its own; the main thread just registers
      // and needs none.
      CoInitialize(nullptr);
      for (int i = 0; i < 500; i++) {
        CLSID clsid;
        IDispatch* disp = nullptr;
        // The order counts: clsid is uninitialised until the lookup succeeds, and the short
        // circuit keeps it from being used before that.
        if (CLSIDFromProgID(u"Quorvane.TestDoc", &clsid) != S_OK ||
            CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&disp)) != S_OK) {
          failures++;
        } else {
          disp->Release();
        }
      }
      CoUninitialize();
    });
  }
  for (int i = 0; i < 200; i++) {
    PlatRegisterClass(kDocClass, u"Quorvane.TestDoc", CLSCTX_INPROC_SERVER, CreateDoc);
  }
  // Joining first makes the document count meaningful; while workers run, documents are
  // legitimately alive.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(g_liveDocs.load(), 0);
  PlatResetRegistry();
}

}  // namespace
