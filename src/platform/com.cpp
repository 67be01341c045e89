/*
** COM of the portable layer: the class registry, per-thread initialisation,
** class objects and instances, the running object table and CoGetObject.
*/
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/alloc.h"
#include "platform/guid_impl.h"
#include "platform/ole.h"
#include "platform/registry.h"
#include "platform/sysclasses.h"
#include "platform/testhooks.h"

#ifndef MK_S_MONIKERALREADYREGISTERED
#define MK_S_MONIKERALREADYREGISTERED _HRESULT_TYPEDEF_(0x000401E7L)
#endif

namespace {

/* One registered class. progId may be empty. */
struct ClassEntry {
  CLSID clsid;
  std::u16string progId;
  DWORD clsctx;
  IClassFactory* factory; /* one reference held by the registry */
};

struct ExtensionEntry {
  std::u16string extension; /* with its dot */
  CLSID clsid;
};

/* One registration in the running object table. */
struct ActiveEntry {
  DWORD cookie;
  CLSID clsid;
  IUnknown* object; /* one reference held by the table */
};

std::mutex g_registryLock;
std::vector<ClassEntry> g_classes;
std::vector<ExtensionEntry> g_extensions;

std::mutex g_activeLock;
std::vector<ActiveEntry> g_active;
DWORD g_nextCookie = 1;

/* COM initialisation of this thread: a count and the mode of the first call. */
thread_local ULONG t_initCount = 0;
thread_local DWORD t_initMode = 0;

/* The class factory that PlatRegisterClass puts around a create function. */
class LayerFactory final : public IClassFactory {
 public:
  explicit LayerFactory(PlatCreateInstanceFn create) : create_(create) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return refs_.fetch_add(1) + 1; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
      this->~LayerFactory();
      plat::Free(this);
    }
    return left;
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    return create_(riid, ppv);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 protected:
  ~LayerFactory() = default;

 private:
  PlatCreateInstanceFn create_;
  std::atomic<ULONG> refs_{1};
};

}  // namespace

/* ASCII case folding: ProgIDs, extensions and host names are ASCII. */
static char16_t FoldCase(char16_t c) { return (c >= u'A' && c <= u'Z') ? c + (u'a' - u'A') : c; }

static bool EqualNoCase(const char16_t* a, const char16_t* b) {
  while (*a != 0 && FoldCase(*a) == FoldCase(*b)) {
    a++;
    b++;
  }
  return FoldCase(*a) == FoldCase(*b);
}

/* Case-insensitive prefix test; returns the rest of text, or null. */
static const char16_t* SkipPrefixNoCase(const char16_t* text, const char16_t* prefix) {
  for (; *prefix != 0; prefix++, text++) {
    if (FoldCase(*text) != FoldCase(*prefix)) return nullptr;
  }
  return text;
}

/* The entry of clsid, or null. Caller holds g_registryLock. */
static ClassEntry* FindClass(REFCLSID clsid) {
  for (ClassEntry& entry : g_classes) {
    if (entry.clsid == clsid) return &entry;
  }
  return nullptr;
}

/* Removes clsid's entry and its extensions; returns its factory (the
   caller releases it outside the lock) or null. Caller holds the lock. */
static IClassFactory* RemoveClassLocked(REFCLSID clsid) {
  IClassFactory* factory = nullptr;
  for (size_t i = 0; i < g_classes.size(); i++) {
    if (g_classes[i].clsid == clsid) {
      factory = g_classes[i].factory;
      g_classes.erase(g_classes.begin() + (ptrdiff_t)i);
      break;
    }
  }
  for (size_t i = g_extensions.size(); i-- > 0;) {
    if (g_extensions[i].clsid == clsid) g_extensions.erase(g_extensions.begin() + (ptrdiff_t)i);
  }
  return factory;
}

/*
** Registers clsid with the caller's factory (AddRef'ed). A later
** registration of the same CLSID replaces the entry; a ProgID taken by
** another class moves to this one.
*/
HRESULT PlatRegisterClassFactory(REFCLSID clsid, LPCOLESTR progId, DWORD clsctx,
                                 IClassFactory* factory) {
  if (factory == nullptr) return E_INVALIDARG;
  factory->AddRef();
  IClassFactory* old = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_registryLock);
    ClassEntry* entry = FindClass(clsid);
    if (entry != nullptr) {
      old = entry->factory;
    } else {
      g_classes.push_back(ClassEntry{clsid, std::u16string(), 0, nullptr});
      entry = &g_classes.back();
    }
    entry->factory = factory;
    entry->clsctx = clsctx;
    entry->progId = progId != nullptr ? progId : u"";
    if (!entry->progId.empty()) {
      for (ClassEntry& other : g_classes) {
        if (&other != entry && EqualNoCase(other.progId.c_str(), progId)) other.progId.clear();
      }
    }
  }
  if (old != nullptr) old->Release();
  return S_OK;
}

HRESULT PlatRegisterClass(REFCLSID clsid, LPCOLESTR progId, DWORD clsctx,
                          PlatCreateInstanceFn create) {
  if (create == nullptr) return E_INVALIDARG;
  void* block = plat::Alloc(sizeof(LayerFactory));
  if (block == nullptr) return E_OUTOFMEMORY;
  LayerFactory* factory = new (block) LayerFactory(create);
  HRESULT hr = PlatRegisterClassFactory(clsid, progId, clsctx, factory);
  factory->Release();
  return hr;
}

/* Binds an extension (with its dot) to clsid; a second binding replaces. */
HRESULT PlatRegisterFileExtension(LPCOLESTR extension, REFCLSID clsid) {
  if (extension == nullptr || extension[0] != u'.' || extension[1] == 0) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(g_registryLock);
  for (ExtensionEntry& entry : g_extensions) {
    if (EqualNoCase(entry.extension.c_str(), extension)) {
      entry.clsid = clsid;
      return S_OK;
    }
  }
  g_extensions.push_back(ExtensionEntry{extension, clsid});
  return S_OK;
}

HRESULT PlatUnregisterClass(REFCLSID clsid) {
  IClassFactory* factory = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_registryLock);
    if (FindClass(clsid) == nullptr) return REGDB_E_CLASSNOTREG;
    factory = RemoveClassLocked(clsid);
  }
  if (factory != nullptr) factory->Release();
  return S_OK;
}

void PlatResetRegistry(void) {
  std::vector<ClassEntry> classes;
  {
    std::lock_guard<std::mutex> lock(g_registryLock);
    classes.swap(g_classes);
    g_extensions.clear();
  }
  for (ClassEntry& entry : classes) entry.factory->Release();
}

/* The layer's own class of clsid, or of progId (case-insensitive); null
   when it serves none. */
static const plat::SystemClass* SystemClassOf(REFCLSID clsid) {
  for (size_t i = 0; i < plat::kSystemClassCount; i++) {
    if (*plat::kSystemClasses[i].clsid == clsid) return &plat::kSystemClasses[i];
  }
  return nullptr;
}

static const plat::SystemClass* SystemClassNamed(const OLECHAR* progId) {
  for (size_t i = 0; i < plat::kSystemClassCount; i++) {
    if (EqualNoCase(plat::kSystemClasses[i].progId, progId)) return &plat::kSystemClasses[i];
  }
  return nullptr;
}

/* A new factory of a system class (one reference), or null without memory. */
static IClassFactory* SystemFactory(const plat::SystemClass* cls) {
  void* block = plat::Alloc(sizeof(LayerFactory));
  if (block == nullptr) return nullptr;
  return new (block) LayerFactory(cls->create);
}

/* ProgID to CLSID, case-insensitive: the registry first, then the layer's
   own classes. Unknown: CO_E_CLASSSTRING, CLSID_NULL. */
HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid) {
  if (lpszProgID == nullptr || lpclsid == nullptr) return E_INVALIDARG;
  *lpclsid = CLSID_NULL;
  if (lpszProgID[0] == 0) return CO_E_CLASSSTRING;
  std::lock_guard<std::mutex> lock(g_registryLock);
  for (const ClassEntry& entry : g_classes) {
    if (EqualNoCase(entry.progId.c_str(), lpszProgID)) {
      *lpclsid = entry.clsid;
      return S_OK;
    }
  }
  if (const plat::SystemClass* cls = SystemClassNamed(lpszProgID)) {
    *lpclsid = *cls->clsid;
    return S_OK;
  }
  return CO_E_CLASSSTRING;
}

/* CLSID to its ProgID as task memory. REGDB_E_CLASSNOTREG when the class is
   unknown or has no ProgID; E_OUTOFMEMORY when the copy fails. */
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID) {
  if (lplpszProgID == nullptr) return E_INVALIDARG;
  *lplpszProgID = nullptr;
  std::lock_guard<std::mutex> lock(g_registryLock);
  const ClassEntry* entry = FindClass(clsid);
  const plat::SystemClass* system = entry == nullptr ? SystemClassOf(clsid) : nullptr;
  std::u16string progId = entry != nullptr    ? entry->progId
                          : system != nullptr ? std::u16string(system->progId)
                                              : std::u16string();
  if (progId.empty()) return REGDB_E_CLASSNOTREG;
  size_t bytes = (progId.size() + 1) * sizeof(OLECHAR);
  OLECHAR* copy = static_cast<OLECHAR*>(CoTaskMemAlloc(bytes));
  if (copy == nullptr) return E_OUTOFMEMORY;
  __builtin_memcpy(copy, progId.c_str(), bytes);
  *lplpszProgID = copy;
  return S_OK;
}

/* ---- initialisation ------------------------------------------------- */

/*
** Initialises COM on this thread. S_OK the first time, S_FALSE when already
** initialised in the same mode (the count grows either way and each call
** needs its CoUninitialize), RPC_E_CHANGED_MODE for the other mode (no
** count). pvReserved is ignored, as on Windows.
*/
HRESULT CoInitializeEx(LPVOID, DWORD dwCoInit) {
  DWORD mode = dwCoInit & COINIT_APARTMENTTHREADED;
  if (t_initCount > 0) {
    if (mode != t_initMode) return RPC_E_CHANGED_MODE;
    t_initCount++;
    return S_FALSE;
  }
  t_initMode = mode;
  t_initCount = 1;
  return S_OK;
}

HRESULT CoInitialize(LPVOID pvReserved) {
  return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED);
}

/* Balances one successful CoInitialize(Ex); without one it does nothing. */
void CoUninitialize(void) {
  if (t_initCount > 0) t_initCount--;
}

/* ---- class objects -------------------------------------------------- */

/* True when name stands for this machine. */
static bool IsLocalMachine(const OLECHAR* name) {
  static const char16_t* const kLocalNames[] = {u"", u".", u"localhost", u"127.0.0.1", u"::1"};
  for (const char16_t* local : kLocalNames) {
    if (EqualNoCase(name, local)) return true;
  }
  char host[256];
  if (gethostname(host, sizeof host - 1) != 0) return false;
  host[sizeof host - 1] = 0;
  size_t i = 0;
  for (; host[i] != 0 && name[i] != 0; i++) {
    if (FoldCase((char16_t)(unsigned char)host[i]) != FoldCase(name[i])) return false;
  }
  return host[i] == 0 && name[i] == 0;
}

/*
** Class object of rclsid for riid. The class must be registered for one of
** the contexts asked (CLSCTX_INPROC_SERVER, CLSCTX_LOCAL_SERVER; a remote
** request for this machine counts as local server); otherwise
** REGDB_E_CLASSNOTREG, as Windows reports a class not served in the
** context. A remote machine, or CLSCTX_REMOTE_SERVER alone without one,
** has no transport here: HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE).
** CO_E_NOTINITIALIZED before CoInitialize on this thread.
*/
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, COSERVERINFO* pServerInfo,
                         REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_INVALIDARG;
  *ppv = nullptr;
  if (t_initCount == 0) return CO_E_NOTINITIALIZED;
  DWORD wanted = dwClsContext & (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER);
  const OLECHAR* machine = pServerInfo != nullptr ? pServerInfo->pwszName : nullptr;
  if (machine != nullptr && !IsLocalMachine(machine)) {
    return HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);
  }
  if (dwClsContext & CLSCTX_REMOTE_SERVER) {
    if (machine != nullptr) {
      wanted |= CLSCTX_LOCAL_SERVER;
    } else if (wanted == 0) {
      return HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);
    }
  }
  IClassFactory* factory = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_registryLock);
    ClassEntry* entry = FindClass(rclsid);
    if (entry != nullptr) {
      if ((entry->clsctx & wanted) == 0) return REGDB_E_CLASSNOTREG;
      factory = entry->factory;
      factory->AddRef();
    }
  }
  if (factory == nullptr) {
    /* the layer's own classes are served in process */
    const plat::SystemClass* system = SystemClassOf(rclsid);
    if (system == nullptr || (wanted & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
    factory = SystemFactory(system);
    if (factory == nullptr) return E_OUTOFMEMORY;
  }
  HRESULT hr = factory->QueryInterface(riid, ppv);
  factory->Release();
  return hr;
}

/* A new instance through the class object; the factory decides on
   aggregation (the layer's factories refuse it). */
HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                         LPVOID* ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory,
                                reinterpret_cast<void**>(&factory));
  if (SUCCEEDED(hr)) {
    hr = factory->CreateInstance(pUnkOuter, riid, ppv);
    factory->Release();
  }
  return hr;
}

/* ---- running object table ------------------------------------------- */

/*
** Registers punk as the running object of rclsid; the table holds a strong
** reference whatever dwFlags say. A second registration of the same class
** succeeds with MK_S_MONIKERALREADYREGISTERED, as on Windows.
*/
HRESULT RegisterActiveObject(IUnknown* punk, REFCLSID rclsid, DWORD, DWORD* pdwRegister) {
  if (punk == nullptr || pdwRegister == nullptr) return E_INVALIDARG;
  *pdwRegister = 0;
  if (t_initCount == 0) return CO_E_NOTINITIALIZED;
  HRESULT hr = S_OK;
  punk->AddRef();
  std::lock_guard<std::mutex> lock(g_activeLock);
  for (const ActiveEntry& entry : g_active) {
    if (entry.clsid == rclsid) hr = MK_S_MONIKERALREADYREGISTERED;
  }
  DWORD cookie = g_nextCookie++;
  if (g_nextCookie == 0) g_nextCookie = 1;
  g_active.push_back(ActiveEntry{cookie, rclsid, punk});
  *pdwRegister = cookie;
  return hr;
}

/* Ends a registration and releases its reference; E_INVALIDARG for a cookie
   that is not registered. */
HRESULT RevokeActiveObject(DWORD dwRegister, void*) {
  IUnknown* object = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_activeLock);
    for (size_t i = 0; i < g_active.size(); i++) {
      if (g_active[i].cookie == dwRegister) {
        object = g_active[i].object;
        g_active.erase(g_active.begin() + (ptrdiff_t)i);
        break;
      }
    }
  }
  if (object == nullptr) return E_INVALIDARG;
  object->Release();
  return S_OK;
}

/* The earliest running object of rclsid (one reference); MK_E_UNAVAILABLE
   when none is registered. */
HRESULT GetActiveObject(REFCLSID rclsid, void*, IUnknown** ppunk) {
  if (ppunk == nullptr) return E_INVALIDARG;
  *ppunk = nullptr;
  if (t_initCount == 0) return CO_E_NOTINITIALIZED;
  std::lock_guard<std::mutex> lock(g_activeLock);
  for (const ActiveEntry& entry : g_active) {
    if (entry.clsid == rclsid) {
      entry.object->AddRef();
      *ppunk = entry.object;
      return S_OK;
    }
  }
  return MK_E_UNAVAILABLE;
}

/* ---- CoGetObject ---------------------------------------------------- */

/*
** Parses the rest of a "clsid:" display name: the 36-character CLSID, with
** or without braces, optionally followed by one ':'. False otherwise.
*/
static bool ParseClassMonikerName(const OLECHAR* text, CLSID* out) {
  bool braced = text[0] == u'{';
  if (braced) text++;
  if (!plat::ParseGuidBody(text, out)) return false;
  text += 36;
  if (braced && *text++ != u'}') return false;
  if (*text == u':') text++;
  return *text == 0;
}

/* True when name starts with a scheme of two or more characters and a ':'
   ("foo:..."), which no file name binding here understands. */
static bool HasScheme(const OLECHAR* name) {
  size_t i = 0;
  while ((name[i] >= u'a' && name[i] <= u'z') || (name[i] >= u'A' && name[i] <= u'Z') ||
         (i > 0 && ((name[i] >= u'0' && name[i] <= u'9') || name[i] == u'.' || name[i] == u'+' ||
                    name[i] == u'-'))) {
    i++;
  }
  return i >= 2 && name[i] == u':';
}

/* The CLSID registered for the extension of path's last component;
   MK_E_INVALIDEXTENSION when it has none or none is registered. */
static HRESULT ClassOfFile(const OLECHAR* path, CLSID* out) {
  const OLECHAR* dot = nullptr;
  for (const OLECHAR* p = path; *p != 0; p++) {
    if (*p == u'/') dot = nullptr;
    if (*p == u'.') dot = p;
  }
  if (dot == nullptr || dot[1] == 0) return MK_E_INVALIDEXTENSION;
  std::lock_guard<std::mutex> lock(g_registryLock);
  for (const ExtensionEntry& entry : g_extensions) {
    if (EqualNoCase(entry.extension.c_str(), dot)) {
      *out = entry.clsid;
      return S_OK;
    }
  }
  return MK_E_INVALIDEXTENSION;
}

/* MK_E_CANTOPENFILE unless path names an existing regular file. */
static HRESULT CheckFileExists(const OLECHAR* path) {
  int bytes = WideCharToMultiByte(CP_UTF8, 0, path, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return MK_E_CANTOPENFILE;
  std::string narrow((size_t)bytes, '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, path, -1, narrow.data(), bytes, nullptr, nullptr) <= 0) {
    return MK_E_CANTOPENFILE;
  }
  struct stat st;
  if (stat(narrow.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return MK_E_CANTOPENFILE;
  return S_OK;
}

/*
** Binds a file: the class registered for its extension is created
** in-process, loads the file through IPersistFile::Load and is asked for
** riid. Returns the first failure (MK_E_CANTOPENFILE, MK_E_INVALIDEXTENSION,
** the creation's, Load's or QueryInterface's HRESULT).
*/
static HRESULT BindFile(const OLECHAR* path, DWORD mode, REFIID riid, void** ppv) {
  HRESULT hr = CheckFileExists(path);
  CLSID clsid = CLSID_NULL;
  if (SUCCEEDED(hr)) hr = ClassOfFile(path, &clsid);
  IPersistFile* file = nullptr;
  if (SUCCEEDED(hr)) {
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPersistFile,
                          reinterpret_cast<void**>(&file));
  }
  if (SUCCEEDED(hr)) hr = file->Load(path, mode);
  if (SUCCEEDED(hr)) hr = file->QueryInterface(riid, ppv);
  if (file != nullptr) file->Release();
  return FAILED(hr) ? hr : S_OK;
}

/*
** Object of a display name: "clsid:<CLSID>[:]" gives the class object (as a
** class moniker does), any other name without a scheme is a file path.
** MK_E_SYNTAX for an empty name or an unknown scheme.
*/
HRESULT CoGetObject(LPCWSTR pszName, BIND_OPTS* pBindOptions, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_INVALIDARG;
  *ppv = nullptr;
  if (pszName == nullptr) return E_INVALIDARG;
  if (t_initCount == 0) return CO_E_NOTINITIALIZED;
  const OLECHAR* rest = SkipPrefixNoCase(pszName, u"clsid:");
  if (rest != nullptr) {
    CLSID clsid = CLSID_NULL;
    if (!ParseClassMonikerName(rest, &clsid)) return MK_E_SYNTAX;
    return CoGetClassObject(clsid, CLSCTX_ALL, nullptr, riid, ppv);
  }
  if (pszName[0] == 0 || HasScheme(pszName)) return MK_E_SYNTAX;
  DWORD mode = pBindOptions != nullptr ? pBindOptions->grfMode : (DWORD)STGM_READ;
  return BindFile(pszName, mode, riid, ppv);
}
