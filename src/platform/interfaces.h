/*
** The layer's COM interfaces, declared once for C and C++. Each interface
** is one list of its methods in vtable order; C++ reads the list as an
** abstract class, C as the lpVtbl struct and its XVtbl of function pointers
** (the object pointer first), which is the same layout. Included through
** platform/ole.h only.
*/
#ifndef QV_PLATFORM_INTERFACES_H
#define QV_PLATFORM_INTERFACES_H

#include "langcheck.h"
#ifdef QV_LANGUAGE_OK

#include "wintypes.h"

typedef struct IClassFactory IClassFactory;
typedef struct IEnumVARIANT IEnumVARIANT;
typedef struct IPersist IPersist;
typedef struct IPersistFile IPersistFile;
typedef IUnknown* LPUNKNOWN;
typedef IDispatch* LPDISPATCH;

/*
** Method lists. M(I, type, name, parameters...) is a method with
** parameters, M0(I, type, name) one without; I is the interface whose
** vtable is being written, since in C every entry takes that interface's
** pointer first. Each list holds the interface's own methods only.
*/
#define QV_IUNKNOWN_METHODS(M, M0, I)                          \
  M(I, HRESULT, QueryInterface, REFIID riid, void** ppvObject) \
  M0(I, ULONG, AddRef)                                         \
  M0(I, ULONG, Release)

#define QV_IDISPATCH_METHODS(M, M0, I)                                                   \
  M(I, HRESULT, GetTypeInfoCount, UINT* pctinfo)                                         \
  M(I, HRESULT, GetTypeInfo, UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo)                \
  M(I, HRESULT, GetIDsOfNames, REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, \
    DISPID* rgDispId)                                                                    \
  M(I, HRESULT, Invoke, DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,        \
    DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr)

#define QV_ICLASSFACTORY_METHODS(M, M0, I)                                          \
  M(I, HRESULT, CreateInstance, IUnknown* pUnkOuter, REFIID riid, void** ppvObject) \
  M(I, HRESULT, LockServer, BOOL fLock)

#define QV_IENUMVARIANT_METHODS(M, M0, I)                              \
  M(I, HRESULT, Next, ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) \
  M(I, HRESULT, Skip, ULONG celt)                                      \
  M0(I, HRESULT, Reset)                                                \
  M(I, HRESULT, Clone, IEnumVARIANT** ppEnum)

#define QV_IPERSIST_METHODS(M, M0, I) M(I, HRESULT, GetClassID, CLSID* pClassID)

#define QV_IPERSISTFILE_METHODS(M, M0, I)                    \
  M0(I, HRESULT, IsDirty)                                    \
  M(I, HRESULT, Load, LPCOLESTR pszFileName, DWORD dwMode)   \
  M(I, HRESULT, Save, LPCOLESTR pszFileName, BOOL fRemember) \
  M(I, HRESULT, SaveCompleted, LPCOLESTR pszFileName)        \
  M(I, HRESULT, GetCurFile, LPOLESTR* ppszFileName)

/* A vtable entry: a function pointer taking the object first. */
#define QV_VTBL_ENTRY(I, type, name, ...) type(STDMETHODCALLTYPE* name)(I * This, __VA_ARGS__);
#define QV_VTBL_ENTRY0(I, type, name) type(STDMETHODCALLTYPE* name)(I * This);

/* The vtables, base methods first: the same in both languages, so that C++
   code can reach a C object's entries and the reverse. */
#define QV_VTBL(I, LISTS)                   \
  typedef struct I##Vtbl {                  \
    LISTS(QV_VTBL_ENTRY, QV_VTBL_ENTRY0, I) \
  } I##Vtbl;

#define QV_IUNKNOWN_ALL(M, M0, I) QV_IUNKNOWN_METHODS(M, M0, I)
#define QV_IDISPATCH_ALL(M, M0, I) QV_IUNKNOWN_ALL(M, M0, I) QV_IDISPATCH_METHODS(M, M0, I)
#define QV_ICLASSFACTORY_ALL(M, M0, I) QV_IUNKNOWN_ALL(M, M0, I) QV_ICLASSFACTORY_METHODS(M, M0, I)
#define QV_IENUMVARIANT_ALL(M, M0, I) QV_IUNKNOWN_ALL(M, M0, I) QV_IENUMVARIANT_METHODS(M, M0, I)
#define QV_IPERSIST_ALL(M, M0, I) QV_IUNKNOWN_ALL(M, M0, I) QV_IPERSIST_METHODS(M, M0, I)
#define QV_IPERSISTFILE_ALL(M, M0, I) QV_IPERSIST_ALL(M, M0, I) QV_IPERSISTFILE_METHODS(M, M0, I)

QV_VTBL(IUnknown, QV_IUNKNOWN_ALL)
QV_VTBL(IDispatch, QV_IDISPATCH_ALL)
QV_VTBL(IClassFactory, QV_ICLASSFACTORY_ALL)
QV_VTBL(IEnumVARIANT, QV_IENUMVARIANT_ALL)
QV_VTBL(IPersist, QV_IPERSIST_ALL)
QV_VTBL(IPersistFile, QV_IPERSISTFILE_ALL)

#ifdef __cplusplus
/* C++: abstract classes. The destructor is protected and not virtual, so the
   vtable holds the listed methods and nothing else. */
#define QV_CXX_METHOD(I, type, name, ...) virtual type STDMETHODCALLTYPE name(__VA_ARGS__) = 0;
#define QV_CXX_METHOD0(I, type, name) virtual type STDMETHODCALLTYPE name() = 0;
#define QV_INTERFACE(I, BASE, OWN)        \
  struct I BASE {                         \
    OWN(QV_CXX_METHOD, QV_CXX_METHOD0, I) \
                                          \
   protected:                             \
    ~I() = default;                       \
  };

QV_INTERFACE(IUnknown, , QV_IUNKNOWN_METHODS)
QV_INTERFACE(IDispatch, : public IUnknown, QV_IDISPATCH_METHODS)
QV_INTERFACE(IClassFactory, : public IUnknown, QV_ICLASSFACTORY_METHODS)
QV_INTERFACE(IEnumVARIANT, : public IUnknown, QV_IENUMVARIANT_METHODS)
QV_INTERFACE(IPersist, : public IUnknown, QV_IPERSIST_METHODS)
QV_INTERFACE(IPersistFile, : public IPersist, QV_IPERSISTFILE_METHODS)

#else /* C */
/* C: the object begins with its vtable pointer. */
#define CONST_VTBL const
struct IUnknown {
  const struct IUnknownVtbl* lpVtbl;
};
struct IDispatch {
  const struct IDispatchVtbl* lpVtbl;
};
struct IClassFactory {
  const struct IClassFactoryVtbl* lpVtbl;
};
struct IEnumVARIANT {
  const struct IEnumVARIANTVtbl* lpVtbl;
};
struct IPersist {
  const struct IPersistVtbl* lpVtbl;
};
struct IPersistFile {
  const struct IPersistFileVtbl* lpVtbl;
};

/* GUIDs compare through pointers in C (REFGUID is a pointer there). */
static inline int IsEqualGUID(REFGUID a, REFGUID b) {
  return __builtin_memcmp(a, b, sizeof(GUID)) == 0;
}

#ifdef COBJMACROS
/* Interface_Method(object, arguments...) calls through the object's vtable. */
#define QV_VCALL(This, name, ...) ((This)->lpVtbl->name((This), __VA_ARGS__))
#define QV_VCALL0(This, name) ((This)->lpVtbl->name(This))

#define IUnknown_QueryInterface(This, ...) QV_VCALL(This, QueryInterface, __VA_ARGS__)
#define IUnknown_AddRef(This) QV_VCALL0(This, AddRef)
#define IUnknown_Release(This) QV_VCALL0(This, Release)

#define IDispatch_QueryInterface(This, ...) QV_VCALL(This, QueryInterface, __VA_ARGS__)
#define IDispatch_AddRef(This) QV_VCALL0(This, AddRef)
#define IDispatch_Release(This) QV_VCALL0(This, Release)
#define IDispatch_GetTypeInfoCount(This, ...) QV_VCALL(This, GetTypeInfoCount, __VA_ARGS__)
#define IDispatch_GetTypeInfo(This, ...) QV_VCALL(This, GetTypeInfo, __VA_ARGS__)
#define IDispatch_GetIDsOfNames(This, ...) QV_VCALL(This, GetIDsOfNames, __VA_ARGS__)
#define IDispatch_Invoke(This, ...) QV_VCALL(This, Invoke, __VA_ARGS__)

#define IClassFactory_QueryInterface(This, ...) QV_VCALL(This, QueryInterface, __VA_ARGS__)
#define IClassFactory_AddRef(This) QV_VCALL0(This, AddRef)
#define IClassFactory_Release(This) QV_VCALL0(This, Release)
#define IClassFactory_CreateInstance(This, ...) QV_VCALL(This, CreateInstance, __VA_ARGS__)
#define IClassFactory_LockServer(This, ...) QV_VCALL(This, LockServer, __VA_ARGS__)

#define IEnumVARIANT_QueryInterface(This, ...) QV_VCALL(This, QueryInterface, __VA_ARGS__)
#define IEnumVARIANT_AddRef(This) QV_VCALL0(This, AddRef)
#define IEnumVARIANT_Release(This) QV_VCALL0(This, Release)
#define IEnumVARIANT_Next(This, ...) QV_VCALL(This, Next, __VA_ARGS__)
#define IEnumVARIANT_Skip(This, ...) QV_VCALL(This, Skip, __VA_ARGS__)
#define IEnumVARIANT_Reset(This) QV_VCALL0(This, Reset)
#define IEnumVARIANT_Clone(This, ...) QV_VCALL(This, Clone, __VA_ARGS__)

#define IPersist_QueryInterface(This, ...) QV_VCALL(This, QueryInterface, __VA_ARGS__)
#define IPersist_AddRef(This) QV_VCALL0(This, AddRef)
#define IPersist_Release(This) QV_VCALL0(This, Release)
#define IPersist_GetClassID(This, ...) QV_VCALL(This, GetClassID, __VA_ARGS__)

#define IPersistFile_QueryInterface(This, ...) QV_VCALL(This, QueryInterface, __VA_ARGS__)
#define IPersistFile_AddRef(This) QV_VCALL0(This, AddRef)
#define IPersistFile_Release(This) QV_VCALL0(This, Release)
#define IPersistFile_GetClassID(This, ...) QV_VCALL(This, GetClassID, __VA_ARGS__)
#define IPersistFile_IsDirty(This) QV_VCALL0(This, IsDirty)
#define IPersistFile_Load(This, ...) QV_VCALL(This, Load, __VA_ARGS__)
#define IPersistFile_Save(This, ...) QV_VCALL(This, Save, __VA_ARGS__)
#define IPersistFile_SaveCompleted(This, ...) QV_VCALL(This, SaveCompleted, __VA_ARGS__)
#define IPersistFile_GetCurFile(This, ...) QV_VCALL(This, GetCurFile, __VA_ARGS__)
#endif /* COBJMACROS */
#endif /* C */

#endif /* QV_LANGUAGE_OK */
#endif /* QV_PLATFORM_INTERFACES_H */
