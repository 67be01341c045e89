/*
** The layer's class registry: what the system registry and the class
** loader do on Windows. A program registers its own classes here, and
** dhCreateObject, CoCreateInstance, CLSIDFromProgID and CoGetObject find
** them: a ProgID maps to a CLSID, a CLSID to a class factory and the class
** contexts it serves; a file extension maps to the CLSID that CoGetObject
** uses for files of that kind. POSIX builds only; C11 or C++11.
*/
#ifndef QV_PLATFORM_REGISTRY_H
#define QV_PLATFORM_REGISTRY_H

#include "langcheck.h"
#ifdef QV_LANGUAGE_OK

#include "ole.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Creates one new object of a registered class for riid (one reference in
 *ppv); E_NOINTERFACE when the object has no such interface. */
typedef HRESULT (*PlatCreateInstanceFn)(REFIID riid, void** ppv);

/* Registers clsid, served in the contexts clsctx (CLSCTX_INPROC_SERVER,
   CLSCTX_LOCAL_SERVER or both), under progId (may be null) and a class
   factory of the layer that calls create. Registering a CLSID or ProgID
   again replaces the earlier entry. E_INVALIDARG for a null create. */
HRESULT PlatRegisterClass(REFCLSID clsid, LPCOLESTR progId, DWORD clsctx,
                          PlatCreateInstanceFn create);

/* As PlatRegisterClass with the caller's own class factory (AddRef'ed). */
HRESULT PlatRegisterClassFactory(REFCLSID clsid, LPCOLESTR progId, DWORD clsctx,
                                 IClassFactory* factory);

/* Files whose name ends in extension (with its dot, case-insensitive) are
   opened by CoGetObject with an object of clsid and IPersistFile::Load. */
HRESULT PlatRegisterFileExtension(LPCOLESTR extension, REFCLSID clsid);

/* Removes clsid and the ProgIDs and extensions that name it (the registry
   releases its factory); REGDB_E_CLASSNOTREG when it is not registered. */
HRESULT PlatUnregisterClass(REFCLSID clsid);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QV_LANGUAGE_OK */
#endif /* QV_PLATFORM_REGISTRY_H */
