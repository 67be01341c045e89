/*
** autocall: late-bound calls on automation objects through printf-like call
** strings, with a per-thread record of the last failure. Plain C interface;
** wide text is OLECHAR (UTF-16). Write call strings with OLESTR("...").
*/
#ifndef QV_AUTOCALL_H
#define QV_AUTOCALL_H

#include <stdarg.h>
#include <time.h>

#include "platform/ole.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- error records --------------------------------------------------- */

/* The record of the last failed library call of one thread. */
typedef struct ErrorRecord {
  LPCWSTR outerFunction;   /* outermost call, set at completion (static text) */
  LPCWSTR failingFunction; /* the call whose end recorded the failure (static text) */
  HRESULT hresult;         /* 0 while the record holds no failure */
  WCHAR memberName[64];    /* member whose look-up or invocation failed */
  WCHAR callText[256];     /* what the outermost call was given */
  DWORD exceptionCode;     /* wCode (widened) when non-zero, else scode */
  BSTR description;        /* owned */
  BSTR source;             /* owned */
  BSTR helpFile;           /* owned */
  DWORD helpContext;
  UINT argErrorIndex;
  BOOL fromDispatch;       /* failure arose in GetIDsOfNames or Invoke */
  BOOL completed;          /* the outermost call has ended since */
} ErrorRecord;

typedef void (*DH_ERROR_CALLBACK)(ErrorRecord* record);

/* Process-wide error reporting options; all zero at start. */
typedef struct ErrorOptions {
  HWND ownerWindow;
  LPCWSTR appName; /* pointer stored, text kept alive by the caller */
  BOOL showOnError;
  BOOL disableRecording;
  DH_ERROR_CALLBACK errorCallback;
} ErrorOptions;

void dhBeginCall(void);
HRESULT dhEndCall(HRESULT hr, BOOL fromDispatch, LPCWSTR memberName, LPCWSTR callText,
                  EXCEPINFO* excepInfo, UINT argErrorIndex, LPCWSTR functionName);
HRESULT dhGetErrorRecord(ErrorRecord** record);
void dhClearErrorRecord(void);
HRESULT dhFormatErrorW(ErrorRecord* record, LPWSTR buffer, UINT cchBuffer, BOOL fixedFont);
HRESULT dhFormatErrorA(ErrorRecord* record, LPSTR buffer, UINT cbBuffer, BOOL fixedFont);
HRESULT dhShowError(ErrorRecord* record);
HRESULT dhShowErrors(BOOL show);
HRESULT dhSetErrorOptions(const ErrorOptions* options);
HRESULT dhGetErrorOptions(ErrorOptions* options);
HRESULT dhStartup(BOOL initializeCom, BOOL wideT);
void dhShutdown(BOOL uninitializeCom);

/* ---- calls and object creation ---------------------------------------- */

HRESULT dhCreateObject(LPCOLESTR className, LPCWSTR machine, IDispatch** object);
HRESULT dhCreateObjectEx(LPCOLESTR className, const IID* riid, DWORD clsContext,
                         COSERVERINFO* serverInfo, void** object);

HRESULT dhCallMethod(IDispatch* object, LPCOLESTR callString, ...);
HRESULT dhPutValue(IDispatch* object, LPCOLESTR callString, ...);
HRESULT dhPutRef(IDispatch* object, LPCOLESTR callString, ...);
HRESULT dhInvoke(int invokeType, VARTYPE resultType, VARIANT* result, IDispatch* object,
                 LPCOLESTR callString, ...);

HRESULT dhCallMethodV(IDispatch* object, LPCOLESTR callString, va_list* argCursor);
HRESULT dhPutValueV(IDispatch* object, LPCOLESTR callString, va_list* argCursor);
HRESULT dhPutRefV(IDispatch* object, LPCOLESTR callString, va_list* argCursor);
HRESULT dhInvokeV(int invokeType, VARTYPE resultType, VARIANT* result, IDispatch* object,
                  LPCOLESTR callString, va_list* argCursor);
HRESULT dhInvokeArray(int invokeType, VARIANT* result, UINT argCount, IDispatch* object,
                      LPCOLESTR memberName, VARIANT* args);

HRESULT dhAnsiToBstr(LPCSTR text, BSTR* out);

/* ---- dates -------------------------------------------------------------- */

/*
** Conversions between DATE (days since 1899-12-30, the time of day as the
** fraction; below zero the fraction counts forward from that day's
** midnight) and the native time types. Plain functions: no call bracket,
** nothing recorded, no COM; they work without dhStartup. The input comes
** first, the output second; E_INVALIDARG leaves the output untouched.
**
** FILETIME and SYSTEMTIME apply no time zone. dhFileTimeToDate adds a bias
** of 500 ticks and refuses FILETIMEs above 2,650,467,743,999,999,499;
** dhDateToFileTime truncates (no bias) and refuses dates before 1601-01-01,
** and also a NaN and dates whose tick count no FILETIME holds (2^64 ticks,
** the year 60,056, and beyond). SYSTEMTIME goes through the platform's
** SystemTimeToFileTime / FileTimeToSystemTime; their refusal is returned as
** HRESULT_FROM_WIN32 of the last error.
**
** time_t: the DATE is local wall-clock time, the time_t seconds since 1970
** in UTC. The interface takes and gives the platform's time_t, but the
** values stay those of a signed 32-bit time_t: dhTimeTToDate refuses a
** time_t outside -2,147,483,648..2,147,483,647 with E_INVALIDARG, and
** dhDateToTimeT accepts DATEs from 25,569 to 50,424.1348 only (a NaN is
** refused) and gives E_FAIL, with -1 stored, when the local time has no
** 32-bit time_t. In both, a mktime result that leaves the 32-bit span
** counts as mktime's failure (E_FAIL), while the genuine time_t -1
** (1969-12-31 23:59:59 UTC) is converted like any other.
*/
HRESULT dhFileTimeToDate(const FILETIME* fileTime, DATE* date);
HRESULT dhDateToFileTime(DATE date, FILETIME* fileTime);
HRESULT dhSystemTimeToDate(const SYSTEMTIME* systemTime, DATE* date);
HRESULT dhDateToSystemTime(DATE date, SYSTEMTIME* systemTime);
HRESULT dhTimeTToDate(time_t timeT, DATE* date);
HRESULT dhDateToTimeT(DATE date, time_t* timeT);

/* ---- typed results ------------------------------------------------------ */

/*
** Reads the member callString names (DISPATCH_METHOD | DISPATCH_PROPERTYGET)
** and stores it through result as the type of the result letter. The
** specifier is one optional '%' and the letter; text after the letter is
** ignored. The call coerces the value to the result type (VariantChangeType,
** VARIANT_LOCALBOOL); a failed call or coercion stores nothing.
**
**   letter  asked for    *result receives (type)             caller frees with
**   B, S    VT_BSTR      the BSTR (BSTR)                      SysFreeString
**   T       VT_BSTR      as S when dhStartup set wideT, else as s
**   s       VT_BSTR      new ANSI text from dhBstrToAnsi      SysFreeString
**                        (LPSTR); the BSTR itself is freed
**   d, p    VT_I4        32-bit signed (LONG); p is 4 bytes too, not a pointer
**   u       VT_UI4       32-bit unsigned (ULONG)
**   b       VT_BOOL      BOOL: the VARIANT_BOOL sign-extended, true is -1
**   e       VT_R8        double
**   D       VT_DATE      DATE
**   W       VT_DATE      SYSTEMTIME via dhDateToSystemTime
**   f       VT_DATE      FILETIME via dhDateToFileTime
**   t       VT_DATE      time_t (the platform's type) via dhDateToTimeT
**   o       VT_DISPATCH  IDispatch* with its reference           Release
**   O       VT_UNKNOWN   IUnknown* with its reference            Release
**   v       (no coercion) the VARIANT as returned, byte for byte  VariantClear
**
** Any other character (argument-only letters such as m included), an empty
** specifier, "%" or "%%" gives E_INVALIDARG with nothing invoked and the
** argument cursor not advanced. An empty object for o/O stores null and
** gives E_NOINTERFACE ("Object required"); a failed date or ANSI conversion
** gives that conversion's HRESULT and leaves what it left (s, T: null).
*/
HRESULT dhGetValue(LPCWSTR resultSpec, void* result, IDispatch* object, LPCOLESTR callString,
                   ...);
HRESULT dhGetValueV(LPCWSTR resultSpec, void* result, IDispatch* object, LPCOLESTR callString,
                    va_list* argCursor);
/* A new CP_ACP copy of text in a byte-length BSTR (SysAllocStringByteLen),
   freed with SysFreeString. Null text: null and S_OK. E_INVALIDARG for a
   null out, E_OUTOFMEMORY, or the last error of the conversion as an
   HRESULT; *out is null whenever no string is returned. Records nothing. */
HRESULT dhBstrToAnsi(LPCOLESTR text, LPSTR* out);

/* ---- enumeration -------------------------------------------------------- */

/*
** dhEnumBegin/V: the IEnumVARIANT behind DISPID_NEWENUM (invoked as method
** or property get) of object, or, when callString is not null, of the
** collection that callString reaches from object (read as "%o" and
** released before returning). One reference for the caller; object gains
** none. The argument cursor is used only with a call string. A failed
** DISPID_NEWENUM call is recorded as a dispatch error on "_NewEnum"; a
** result that is no non-null VT_DISPATCH/VT_UNKNOWN gives E_NOINTERFACE.
** dhEnumNextObject/Variant fetch one element: S_OK, S_FALSE at the end
** (output untouched, never recorded), or a failure. NextObject coerces an
** element that is no object to VT_DISPATCH (flags 0); when that fails the
** element is cleared and the coercion's error returned. An empty object
** element gives S_OK with null.
*/

HRESULT dhEnumBegin(IEnumVARIANT** enumerator, IDispatch* object, LPCOLESTR callString, ...);
HRESULT dhEnumBeginV(IEnumVARIANT** enumerator, IDispatch* object, LPCOLESTR callString,
                     va_list* argCursor);
HRESULT dhEnumNextObject(IEnumVARIANT* enumerator, IDispatch** object);
HRESULT dhEnumNextVariant(IEnumVARIANT* enumerator, VARIANT* element);

/* ---- binding to existing objects --------------------------------------- */

/*
** dhGetObjectEx: fileName alone is bound by CoGetObject (any display name
** the platform parses); fileName with className creates the class in
** clsContext for IPersistFile, loads the file read-only (mode 0) and asks
** for riid; className alone ("{...}" parsed as a CLSID, else a ProgID) asks
** the running object table (GetActiveObject) and ignores clsContext.
** E_INVALIDARG when both names, riid or object is null or reserved is not
** null. Platform failures are returned unchanged; no intermediate reference
** outlives the call. dhGetObject: IID_IDispatch in the context
** CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER.
*/

HRESULT dhGetObject(LPCOLESTR fileName, LPCOLESTR className, IDispatch** object);
HRESULT dhGetObjectEx(LPCOLESTR fileName, LPCOLESTR className, const IID* riid, DWORD clsContext,
                      LPVOID reserved, void** object);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QV_AUTOCALL_H */
