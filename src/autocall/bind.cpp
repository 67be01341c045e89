/*
** Binding to objects that exist already: by display name, by a document
** file opened with a given class, or as the running instance of a class.
*/
#include "autocall/autocall.h"

static const OLECHAR kGetObject[] = OLESTR("GetObject");
static const OLECHAR kGetObjectEx[] = OLESTR("GetObjectEx");

/* The CLSID of a braced CLSID text or of a ProgID. */
static HRESULT ClassIdOf(LPCOLESTR className, CLSID* clsid) {
  if (className[0] == '{') return CLSIDFromString(className, clsid);
  return CLSIDFromProgID(className, clsid);
}

/*
** Creates className for IPersistFile in clsContext, loads fileName read
** only and hands out riid. The IPersistFile reference is always released.
*/
static HRESULT OpenFileWithClass(LPCOLESTR fileName, LPCOLESTR className, const IID* riid,
                                 DWORD clsContext, void** object) {
  IPersistFile* file = nullptr;
  HRESULT hr = dhCreateObjectEx(className, &IID_IPersistFile, clsContext, nullptr, (void**)&file);
  if (SUCCEEDED(hr)) hr = file->Load(fileName, STGM_READ);
  if (SUCCEEDED(hr)) hr = file->QueryInterface(*riid, object);
  if (file != nullptr) file->Release();
  return hr;
}

/*
** The running instance of className, asked for riid. The reference that
** the running object table hands out is always released.
*/
static HRESULT BindRunningInstance(LPCOLESTR className, const IID* riid, void** object) {
  CLSID clsid;
  IUnknown* running = nullptr;
  HRESULT hr = ClassIdOf(className, &clsid);
  if (SUCCEEDED(hr)) hr = GetActiveObject(clsid, nullptr, &running);
  if (SUCCEEDED(hr)) hr = running->QueryInterface(*riid, object);
  if (running != nullptr) running->Release();
  return hr;
}

/*
** Binds to an existing object for riid (one reference in *object): a
** file or display name alone goes to CoGetObject; with a class name the
** file is opened by that class; a class name alone names the running
** instance. E_INVALIDARG when both names, riid or object is null or
** reserved is set; platform failures are returned unchanged.
*/
HRESULT dhGetObjectEx(LPCOLESTR fileName, LPCOLESTR className, const IID* riid, DWORD clsContext,
                      LPVOID reserved, void** object) {
  dhBeginCall();
  HRESULT hr = E_INVALIDARG;
  bool valid = (fileName != nullptr || className != nullptr) && riid != nullptr &&
               object != nullptr && reserved == nullptr;
  if (valid && className == nullptr) {
    hr = CoGetObject(fileName, nullptr, *riid, object);
  } else if (valid && fileName != nullptr) {
    hr = OpenFileWithClass(fileName, className, riid, clsContext, object);
  } else if (valid) {
    hr = BindRunningInstance(className, riid, object);
  }
  return dhEndCall(hr, FALSE, nullptr, className, nullptr, 0, kGetObjectEx);
}

/* dhGetObjectEx for IDispatch in the in-process and local contexts. */
HRESULT dhGetObject(LPCOLESTR fileName, LPCOLESTR className, IDispatch** object) {
  dhBeginCall();
  HRESULT hr = dhGetObjectEx(fileName, className, &IID_IDispatch,
                             CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, nullptr, (void**)object);
  return dhEndCall(hr, FALSE, nullptr, className, nullptr, 0, kGetObject);
}
