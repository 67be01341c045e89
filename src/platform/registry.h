/*
** The layer's class registry: what the system registry and the class
** loader do on Windows. A ProgID maps to a CLSID, a CLSID to a class factory
** and the class contexts it serves; a file extension maps to the CLSID that
** CoGetObject uses for files of that kind. POSIX builds only.
*/
#ifndef QV_PLATFORM_REGISTRY_H
#define QV_PLATFORM_REGISTRY_H

#include "platform/ole.h"

extern "C" {

/* Creates one new object of a registered class for riid (one reference). */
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

/* Removes clsid and the ProgIDs and extensions that name it;
   REGDB_E_CLASSNOTREG when it is not registered. */
HRESULT PlatUnregisterClass(REFCLSID clsid);

/* Empties the registry (tests). */
void PlatResetRegistry(void);

} /* extern "C" */

namespace plat {
/* Parses the 36 characters "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" at text
   (no braces; what follows is not looked at), hex digits in either case.
   False, with *out untouched, when the text is not of that form. */
bool ParseGuidBody(const OLECHAR* text, GUID* out);
}  // namespace plat

#endif /* QV_PLATFORM_REGISTRY_H */
