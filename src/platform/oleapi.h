/*
** Interfaces and functions of COM, OLE Automation and Win32 for the POSIX
** build, with the Windows meaning of each as the reference. Included through
** platform/ole.h only.
*/
#ifndef QV_PLATFORM_OLEAPI_H
#define QV_PLATFORM_OLEAPI_H

#include <time.h>

#include "platform/wintypes.h"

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
#include "platform/interfaces.h"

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
LPVOID TlsGetValue(DWORD dwTlsIndex);
BOOL TlsSetValue(DWORD dwTlsIndex, LPVOID lpTlsValue);
LONG InterlockedIncrement(LONG volatile* addend);
LONG InterlockedDecrement(LONG volatile* addend);
LONG InterlockedExchange(LONG volatile* target, LONG value);
LONG InterlockedCompareExchange(LONG volatile* dest, LONG exchange, LONG comparand);
void Sleep(DWORD dwMilliseconds);
HANDLE GetProcessHeap(void);
LPVOID HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes);
BOOL HeapFree(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem);
BOOL IsBadCodePtr(FARPROC lpfn);
DWORD GetLastError(void);
void SetLastError(DWORD dwErrCode);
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

#endif /* QV_PLATFORM_OLEAPI_H */
