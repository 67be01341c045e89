/*
** Interfaces and functions of COM, OLE Automation and Win32 for the POSIX
** build, with the Windows meaning of each as the reference. Included through
** platform/ole.h only.
*/
#ifndef QV_PLATFORM_OLEAPI_H
#define QV_PLATFORM_OLEAPI_H

#include "langcheck.h"
#ifdef QV_LANGUAGE_OK

#include <time.h>

#include "wintypes.h"

/* ---- interface ids -------------------------------------------------- */
QV_EXTERN_C const IID IID_NULL;
QV_EXTERN_C const IID IID_IUnknown;
QV_EXTERN_C const IID IID_IDispatch;
QV_EXTERN_C const IID IID_IClassFactory;
QV_EXTERN_C const IID IID_IEnumVARIANT;
QV_EXTERN_C const IID IID_IPersist;
QV_EXTERN_C const IID IID_IPersistFile;
#define GUID_NULL IID_NULL
#define CLSID_NULL IID_NULL

/* IUnknown, IDispatch, IClassFactory, IEnumVARIANT, IPersist, IPersistFile
   for C and C++. */
#include "interfaces.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- BSTR ----------------------------------------------------------- */
BSTR SysAllocString(const OLECHAR* psz);
BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui);
BSTR SysAllocStringByteLen(LPCSTR psz, UINT len);
void SysFreeString(BSTR bstrString);
UINT SysStringLen(BSTR pbstr);
UINT SysStringByteLen(BSTR bstr);
INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz);

/* ---- VARIANT -------------------------------------------------------- */
void VariantInit(VARIANTARG* pvarg);
HRESULT VariantClear(VARIANTARG* pvarg);
HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc);
HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags,
                          VARTYPE vt);
HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid,
                            USHORT wFlags, VARTYPE vt);

/* ---- GUIDs and classes ---------------------------------------------- */
HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);
HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid);
int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid);
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID);
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, COSERVERINFO* pServerInfo,
                         REFIID riid, LPVOID* ppv);
HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                         LPVOID* ppv);
HRESULT CoInitialize(LPVOID pvReserved);
HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
void CoUninitialize(void);
LPVOID CoTaskMemAlloc(SIZE_T cb);
void CoTaskMemFree(LPVOID pv);
HRESULT CoGetObject(LPCWSTR pszName, BIND_OPTS* pBindOptions, REFIID riid, void** ppv);

/* ---- running object table ------------------------------------------- */
#define ACTIVEOBJECT_STRONG 0x0
#define ACTIVEOBJECT_WEAK 0x1
HRESULT RegisterActiveObject(IUnknown* punk, REFCLSID rclsid, DWORD dwFlags, DWORD* pdwRegister);
HRESULT RevokeActiveObject(DWORD dwRegister, void* pvReserved);
HRESULT GetActiveObject(REFCLSID rclsid, void* pvReserved, IUnknown** ppunk);

/* ---- Win32 services ------------------------------------------------- */
/* Constants of these services beyond the shared ones in wintypes.h. */
#define CP_OEMCP 1
#define CP_THREAD_ACP 3
#define MB_PRECOMPOSED 0x00000001
#define MB_COMPOSITE 0x00000002
#define MB_USEGLYPHCHARS 0x00000004
#define WC_NO_BEST_FIT_CHARS 0x00000400
#define ERROR_NO_MORE_ITEMS 259L
typedef HANDLE HLOCAL;

DWORD TlsAlloc(void);
BOOL TlsFree(DWORD dwTlsIndex);
LONG InterlockedIncrement(LONG volatile* addend);
LONG InterlockedDecrement(LONG volatile* addend);
LONG InterlockedExchange(LONG volatile* target, LONG value);
LONG InterlockedCompareExchange(LONG volatile* dest, LONG exchange, LONG comparand);
void Sleep(DWORD dwMilliseconds);
HANDLE GetProcessHeap(void);
LPVOID HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes);
BOOL HeapFree(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem);
BOOL IsBadCodePtr(FARPROC lpfn);
int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar);
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                        LPBOOL lpUsedDefaultChar);
DWORD FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                     LPSTR lpBuffer, DWORD nSize, va_list* Arguments);
DWORD FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                     LPWSTR lpBuffer, DWORD nSize, va_list* Arguments);
/* Frees the buffer FormatMessageA/W allocate for FORMAT_MESSAGE_ALLOCATE_BUFFER;
   null on success, as on Windows. */
HLOCAL LocalFree(HLOCAL hMem);
int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);
BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime);
BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime);

/* ---- thread-local slots and the last error ------------------------- */
/*
** The call library reads and writes its slots on every call, so these four
** are inline over the calling thread's PlatThread, which win32.cpp defines
** and exports with the in-use flags: an index check, one load of the slot's
** flag and one thread-local access each, with the Windows meaning.
** TlsGetValue clears the last error on success, as on Windows, so that a
** stored null can be told from a failure; TlsSetValue leaves it alone. An
** index that is not allocated fails with ERROR_INVALID_PARAMETER (Windows
** checks only the range). TlsFree zeroes the slot in every thread, so that
** its next owner reads zero everywhere.
*/
#define PLAT_TLS_SLOTS 1088 /* as many as Windows guarantees a process */

/* C and C++ name the same thread-local object; neither needs a dynamic
   initialisation, so C++ reaches it without a wrapper call. */
#if defined(__cplusplus) && __cplusplus >= 202002L
#define PLAT_THREAD_LOCAL constinit thread_local
#elif defined(__cplusplus)
#define PLAT_THREAD_LOCAL __thread
#else
#define PLAT_THREAD_LOCAL _Thread_local
#endif

/* What the layer keeps per thread; zero in a fresh thread. */
typedef struct PlatThreadState {
  DWORD lastError;
  BOOL listed; /* on the list of threads whose slots TlsFree zeroes */
  LPVOID slots[PLAT_TLS_SLOTS];
} PlatThreadState;

extern PLAT_THREAD_LOCAL PlatThreadState PlatThread;
/* Non-zero for an allocated slot; read and written atomically. */
extern unsigned char PlatTlsInUse[PLAT_TLS_SLOTS];
/* TlsSetValue of a thread not yet listed: lists it, then stores. */
BOOL PlatTlsSetFirstValue(DWORD dwTlsIndex, LPVOID lpTlsValue);

static inline DWORD GetLastError(void) { return PlatThread.lastError; }

static inline void SetLastError(DWORD dwErrCode) { PlatThread.lastError = dwErrCode; }

static inline BOOL PlatTlsLive(DWORD dwTlsIndex) {
  return dwTlsIndex < PLAT_TLS_SLOTS &&
         __atomic_load_n(&PlatTlsInUse[dwTlsIndex], __ATOMIC_RELAXED) != 0;
}

/* The calling thread's value of an allocated slot (null when it stored
   none), with the last error 0; null with ERROR_INVALID_PARAMETER. */
static inline LPVOID TlsGetValue(DWORD dwTlsIndex) {
  if (!PlatTlsLive(dwTlsIndex)) {
    PlatThread.lastError = ERROR_INVALID_PARAMETER;
    return NULL;
  }
  PlatThread.lastError = ERROR_SUCCESS;
  return PlatThread.slots[dwTlsIndex];
}

/* Stores the calling thread's value of an allocated slot; FALSE with
   ERROR_INVALID_PARAMETER. */
static inline BOOL TlsSetValue(DWORD dwTlsIndex, LPVOID lpTlsValue) {
  if (!PlatTlsLive(dwTlsIndex)) {
    PlatThread.lastError = ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  if (!PlatThread.listed) return PlatTlsSetFirstValue(dwTlsIndex, lpTlsValue);
  PlatThread.slots[dwTlsIndex] = lpTlsValue;
  return TRUE;
}

/* ---- C runtime (the Windows runtime's own on Windows) ---------------- */
/* Absolute, normalised path of relPath against the current directory; the
   path need not exist. NULL when the result does not fit maxLength bytes
   (terminator included) or relPath is NULL. absPath NULL: a malloc'ed buffer. */
char* _fullpath(char* absPath, const char* relPath, size_t maxLength);
/* 0 when path exists and allows mode (0 exists, 2 write, 4 read, 6 both);
   -1 with errno otherwise. */
int _access(const char* path, int mode);
/* Thread-safe breakdowns of *seconds into *out, in UTC and in local time (the
   zone TZ names now): 0 on success, else an errno value (EINVAL for a null
   pointer or a time the runtime cannot break down). */
int gmtime_s(struct tm* out, const time_t* seconds);
int localtime_s(struct tm* out, const time_t* seconds);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QV_LANGUAGE_OK */
#endif /* QV_PLATFORM_OLEAPI_H */
