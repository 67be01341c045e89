/*
** Tests of binding to existing objects: display names through CoGetObject,
** document files opened by a class, and running instances in the layer's
** running object table.
*/
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "autocall/autocall.h"
#include "autocall/testing/recorder.h"
#include "autocall/testing/records.h"
#include "platform/dispatch.h"
#include "platform/registry.h"

using actest::Record;

namespace {

// Checks dhGetObject and dhGetObjectEx end to end against two classes registered in this process,
// both served by CreateDocument. The fixture registers the classes and a file extension and makes
// a temporary file. The tests then bind by file, by class or by both, and compare the HRESULT, the
// object's reference count and the thread's error record. Document keeps what Load was given, so a
// test can look behind the returned IDispatch, and g_documentsMade shows whether a call created
// anything. SetUp resets that counter and the error record, which would otherwise carry over
// between tests.
const CLSID kDocumentClsid = {
    0x5a2d0c11, 0x7e41, 0x4b6e, {0x9a, 0x30, 0x1c, 0x52, 0x8d, 0x11, 0x6f, 0x02}};
// Must stay the text form of kDocumentClsid. The leading brace sends it through CLSIDFromString,
// while the ProgID below takes the CLSIDFromProgID path to the same class.
const OLECHAR kDocumentClsidText[] = u"{5A2D0C11-7E41-4B6E-9A30-1C528D116F02}";
const OLECHAR kDocumentProgId[] = u"QvBindTest.Document";
const CLSID kRunningClsid = {
    0x5a2d0c12, 0x7e41, 0x4b6e, {0x9a, 0x30, 0x1c, 0x52, 0x8d, 0x11, 0x6f, 0x03}};
const OLECHAR kRunningClsidText[] = u"{5A2D0C12-7E41-4B6E-9A30-1C528D116F03}";
const OLECHAR kRunningProgId[] = u"QvBindTest.Running";

int g_documentsMade = 0;

/*
** A document class: IDispatch without members, and IPersistFile whose Load
** remembers the path and mode and fails for a file that cannot be opened.
*/
class Document : public plat::DispatchObject, public IPersistFile {
 public:
  Document() : DispatchObject(nullptr, 0) { g_documentsMade++; }
  std::u16string path;
  // Starts at a value that Load is not given here. STGM_READ is 0, so a zero start could not tell
  // a read-only load from no load at all.
  DWORD mode = 0xFFFFFFFF;

  // IUnknown is inherited through both bases. Forwarding its three methods to DispatchObject gives
  // both interfaces one reference count and one identity.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return DispatchObject::QueryInterface(riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return DispatchObject::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return DispatchObject::Release(); }
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override {
    *clsid = kDocumentClsid;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsDirty() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE Load(LPCOLESTR fileName, DWORD dwMode) override;
  HRESULT STDMETHODCALLTYPE Save(LPCOLESTR, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SaveCompleted(LPCOLESTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR*) override { return E_NOTIMPL; }

 protected:
  ~Document() override = default;
  // Adds the persistence interfaces to those of the base. IPersist is answered with the
  // IPersistFile pointer because that interface derives from it. The cast matters: the
  // IPersistFile part lies at another address than the DispatchObject part. The AddRef is the
  // caller's reference.
  HRESULT QueryExtra(REFIID riid, void** ppv) override {
    if (riid != IID_IPersistFile && riid != IID_IPersist)
      return DispatchObject::QueryExtra(riid, ppv);
    *ppv = static_cast<IPersistFile*>(this);
    AddRef();
    return S_OK;
  }
};

// The length -1 makes the conversion include the terminator, so buffer can be read as a C string.
// Text needing more than 1024 bytes with its terminator fails to convert and gives an empty
// string.
std::string Narrow(const std::u16string& text) {
  char buffer[1024];
  int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, buffer, sizeof buffer, nullptr, nullptr);
  return n > 0 ? std::string(buffer) : std::string();
}

// Opens the file just to prove that it can be read; the content is not looked at. path and mode
// are set after that check, so a failed load leaves them as they were.
HRESULT Document::Load(LPCOLESTR fileName, DWORD dwMode) {
  FILE* file = fopen(Narrow(fileName).c_str(), "rb");
  if (file == nullptr) return STG_E_FILENOTFOUND;
  fclose(file);
  path = fileName;
  mode = dwMode;
  return S_OK;
}

// The reference held since construction is dropped after QueryInterface. On success the caller's
// reference is the one left; on failure the release destroys the document.
HRESULT CreateDocument(REFIID riid, void** ppv) {
  Document* doc = new Document;
  HRESULT hr = doc->QueryInterface(riid, ppv);
  doc->Release();
  return hr;
}

// An unchecked downcast: use it just on objects known to be a Document, not on the Recorder of the
// running-instance test.
Document* AsDocument(IDispatch* object) {
  return static_cast<Document*>(static_cast<plat::DispatchObject*>(object));
}

// Widens char by char, which is right for ASCII text such as the temporary path, but not for
// multi-byte characters.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

class BindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ASSERT_EQ(S_OK, PlatRegisterClass(kDocumentClsid, kDocumentProgId, CLSCTX_INPROC_SERVER,
                                      CreateDocument));
    ASSERT_EQ(S_OK, PlatRegisterClass(kRunningClsid, kRunningProgId, CLSCTX_INPROC_SERVER,
                                      CreateDocument));
    ASSERT_EQ(S_OK, PlatRegisterFileExtension(u".qvbind", kDocumentClsid));
    char name[] = "/tmp/bindtestXXXXXX.qvbind";
    // The 7 is the length of the suffix ".qvbind", which mkstemps keeps while it replaces the six
    // X in place; hence the writable array. A different suffix needs a different number.
    int fd = mkstemps(name, 7);
    ASSERT_GE(fd, 0);
    close(fd);
    file_ = name;
    g_documentsMade = 0;
    dhClearErrorRecord();
  }
  void TearDown() override {
    unlink(file_.c_str());
    PlatUnregisterClass(kDocumentClsid);
    PlatUnregisterClass(kRunningClsid);
    dhClearErrorRecord();
    CoUninitialize();
  }
  std::u16string File() const { return Wide(file_); }

  std::string file_;
};

// Each call breaks one rule: no name at all, null object, null riid, reserved set. The unchanged
// out pointers and the zero count show that validation comes before any work.
TEST_F(BindTest, InvalidArgumentsTouchNothing) {
  IDispatch* object = nullptr;
  void* out = nullptr;
  int reserved = 0;
  EXPECT_EQ(E_INVALIDARG, dhGetObject(nullptr, nullptr, &object));
  EXPECT_EQ(E_INVALIDARG, dhGetObject(File().c_str(), kDocumentProgId, nullptr));
  EXPECT_EQ(E_INVALIDARG, dhGetObjectEx(File().c_str(), kDocumentProgId, nullptr,
                                        CLSCTX_INPROC_SERVER, nullptr, &out));
  EXPECT_EQ(E_INVALIDARG, dhGetObjectEx(File().c_str(), kDocumentProgId, &IID_IDispatch,
                                        CLSCTX_INPROC_SERVER, &reserved, &out));
  EXPECT_EQ(nullptr, object);
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(0, g_documentsMade);
  ErrorRecord* record = Record();
  ASSERT_NE(nullptr, record);
  // The record describes the last of the four failures, since a completed record is reset by the
  // next one. That call entered dhGetObjectEx directly, so the failing and the outer function are
  // the same.
  EXPECT_EQ(std::u16string(u"GetObjectEx"), record->failingFunction);
  EXPECT_EQ(std::u16string(u"GetObjectEx"), record->outerFunction);
  EXPECT_EQ(std::u16string(kDocumentProgId), record->callText);
}

TEST_F(BindTest, FileWithClassIsLoadedReadOnly) {
  const OLECHAR* classNames[] = {kDocumentProgId, kDocumentClsidText};
  for (const OLECHAR* className : classNames) {
    IDispatch* object = nullptr;
    ASSERT_EQ(S_OK, dhGetObject(File().c_str(), className, &object));
    ASSERT_NE(nullptr, object);
    EXPECT_EQ(File(), AsDocument(object)->path);
    EXPECT_EQ((DWORD)STGM_READ, AsDocument(object)->mode);
    EXPECT_EQ(1u, AsDocument(object)->RefCount()) << "the IPersistFile reference was released";
    object->Release();
  }
  /* the class context is passed on: the class is served in-process only */
  void* out = nullptr;
  EXPECT_EQ(REGDB_E_CLASSNOTREG, dhGetObjectEx(File().c_str(), kDocumentProgId, &IID_IDispatch,
                                               CLSCTX_LOCAL_SERVER, nullptr, &out));
  EXPECT_EQ(nullptr, out);
}

TEST_F(BindTest, FileWithClassFailures) {
  IDispatch* object = nullptr;
  EXPECT_EQ(STG_E_FILENOTFOUND,
            dhGetObject(u"/nonexistent/dir/book.qvbind", kDocumentProgId, &object));
  EXPECT_EQ(nullptr, object);
  EXPECT_EQ(1, g_documentsMade); /* made, failed to load, released */
  ErrorRecord* record = Record();
  ASSERT_NE(nullptr, record);
  // dhGetObject opens the bracket at depth 1 and dhGetObjectEx one at depth 2. The inner end
  // records the failure first; the outer end keeps it and adds its own name as outerFunction.
  EXPECT_EQ(std::u16string(u"GetObjectEx"), record->failingFunction);
  EXPECT_EQ(std::u16string(u"GetObject"), record->outerFunction);

  EXPECT_TRUE(FAILED(dhGetObject(File().c_str(), u"QvBindTest.NoSuchClass", &object)));
  record = Record();
  ASSERT_NE(nullptr, record);
  // Here dhCreateObjectEx fails inside both brackets, so its name is the one kept: the first
  // failure wins.
  EXPECT_EQ(std::u16string(u"CreateObjectEx"), record->failingFunction);
  EXPECT_EQ(std::u16string(u"GetObject"), record->outerFunction);
  EXPECT_EQ(std::u16string(u"QvBindTest.NoSuchClass"), record->callText);

  /* the document offers no IEnumVARIANT: QueryInterface's error, nothing left behind */
  void* out = nullptr;
  EXPECT_EQ(E_NOINTERFACE, dhGetObjectEx(File().c_str(), kDocumentProgId, &IID_IEnumVARIANT,
                                         CLSCTX_INPROC_SERVER, nullptr, &out));
  EXPECT_EQ(nullptr, out);
}

TEST_F(BindTest, NameAloneGoesToCoGetObject) {
  IDispatch* object = nullptr;
  // With no class name given, the platform finds Document through the .qvbind extension registered
  // in SetUp.
  ASSERT_EQ(S_OK, dhGetObject(File().c_str(), nullptr, &object));
  EXPECT_EQ(File(), AsDocument(object)->path);
  object->Release();

  /* any display name the platform parses binds, not only a path */
  std::u16string moniker = std::u16string(u"clsid:") + kDocumentClsidText;
  void* factory = nullptr;
  // A context of 0 does no harm, because the CoGetObject branch does not use clsContext.
  ASSERT_EQ(S_OK,
            dhGetObjectEx(moniker.c_str(), nullptr, &IID_IClassFactory, 0, nullptr, &factory));
  ASSERT_NE(nullptr, factory);
  static_cast<IClassFactory*>(factory)->Release();

  EXPECT_EQ(MK_E_CANTOPENFILE, dhGetObject(u"/nonexistent/book.qvbind", nullptr, &object));
  EXPECT_EQ(MK_E_SYNTAX, dhGetObject(u"nosuchscheme:thing", nullptr, &object));
  ErrorRecord* record = Record();
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(std::u16string(u"GetObjectEx"), record->failingFunction);
  // A null class name is not copied, so callText stays as the zero-filled record had it.
  EXPECT_EQ(std::u16string(), record->callText); /* no class name */
}

TEST_F(BindTest, RunningInstance) {
  actest::Recorder* running = actest::Recorder::New();
  DWORD cookie = 0;
  ASSERT_EQ(S_OK, RegisterActiveObject(running, kRunningClsid, ACTIVEOBJECT_STRONG, &cookie));
  // Read after registration, so the count includes what the running object table holds and the
  // checks below need not know how much that is.
  ULONG refs = running->RefCount();

  const OLECHAR* classNames[] = {kRunningProgId, kRunningClsidText};
  for (const OLECHAR* className : classNames) {
    IDispatch* object = nullptr;
    ASSERT_EQ(S_OK, dhGetObject(nullptr, className, &object));
    EXPECT_EQ(static_cast<IDispatch*>(running), object);
    // GetActiveObject and QueryInterface each add a reference, and the first is released before
    // returning, which leaves one more than refs.
    EXPECT_EQ(refs + 1, running->RefCount());
    object->Release();
  }
  /* the context does not matter here */
  void* out = nullptr;
  ASSERT_EQ(S_OK, dhGetObjectEx(nullptr, kRunningProgId, &IID_IUnknown, CLSCTX_REMOTE_SERVER,
                                nullptr, &out));
  static_cast<IUnknown*>(out)->Release();
  EXPECT_EQ(0, g_documentsMade) << "nothing created";

  /* no such interface: the instance's reference is released */
  out = nullptr;
  EXPECT_EQ(E_NOINTERFACE, dhGetObjectEx(nullptr, kRunningProgId, &IID_IPersistFile,
                                         CLSCTX_INPROC_SERVER, nullptr, &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(refs, running->RefCount());

  ASSERT_EQ(S_OK, RevokeActiveObject(cookie, nullptr));
  IDispatch* object = nullptr;
  // The class is still registered and could be created, yet the call fails: a class name alone
  // does not start a new instance.
  EXPECT_EQ(MK_E_UNAVAILABLE, dhGetObject(nullptr, kRunningProgId, &object));
  EXPECT_EQ(nullptr, object);
  running->Release();
}

TEST_F(BindTest, ClassNameParsing) {
  /* a braced text is a CLSID string and is never looked up as a ProgID */
  ASSERT_EQ(S_OK, PlatRegisterClass(kRunningClsid, u"{QvBindTest.Braced}", CLSCTX_INPROC_SERVER,
                                    CreateDocument));
  IDispatch* object = nullptr;
  // This name is registered as a ProgID, so a ProgID lookup would succeed and the call would end
  // with MK_E_UNAVAILABLE instead. CO_E_CLASSSTRING proves that the leading brace chose
  // CLSIDFromString.
  EXPECT_EQ(CO_E_CLASSSTRING, dhGetObject(nullptr, u"{QvBindTest.Braced}", &object));
  EXPECT_EQ(CO_E_CLASSSTRING, dhGetObject(nullptr, u"{5A2D0C12-7E41-4B6E-9A30}", &object));
  CLSID ignored;
  // Asks the platform for its own error instead of fixing a code here, since the binding must
  // return platform failures unchanged.
  HRESULT unknownProgId = CLSIDFromProgID(u"QvBindTest.Unknown", &ignored);
  ASSERT_TRUE(FAILED(unknownProgId));
  EXPECT_EQ(unknownProgId, dhGetObject(nullptr, u"QvBindTest.Unknown", &object));
  EXPECT_EQ(nullptr, object);
  ErrorRecord* record = Record();
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(std::u16string(u"GetObjectEx"), record->failingFunction);
  EXPECT_EQ(std::u16string(u"GetObject"), record->outerFunction);
  EXPECT_EQ(std::u16string(u"QvBindTest.Unknown"), record->callText);
}

}  // namespace
