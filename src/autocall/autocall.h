/*
** autocall: late-bound calls on automation objects through printf-like call
** strings, with a per-thread record of the last failure. Plain C interface;
** wide text is OLECHAR (UTF-16). Write call strings with OLESTR("...").
** C programs need C11 or later; C++ programs C++11 or later.
*/
#ifndef QV_AUTOCALL_H
#define QV_AUTOCALL_H

#include "platform/ole.h" /* C11 or C++11, else one #error and nothing more */
#ifdef QV_LANGUAGE_OK

#include <stdarg.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- error records --------------------------------------------------- */

/*
** Every operation returns an HRESULT and, on failure, leaves an account of
** it in the calling thread's ErrorRecord. Operations nest (dhCallMethod runs
** dhCallMethodV, which runs dhInvokeV, ...), each inside a dhBeginCall /
** dhEndCall bracket; a per-thread depth tells the outermost call. The first
** failure within an outermost call is recorded by the innermost step that
** met it (failingFunction, hresult, memberName, the server's exception
** information); the outermost call completes the record with its own name
** (outerFunction) and its call text when it returns a failure. Successful
** calls leave the record alone. The record stays readable until the
** thread's next recorded failure or dhClearErrorRecord.
*/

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

/* Process-wide error reporting options; all zero at start. Plain values
   without a lock: set them before other threads make calls. */
typedef struct ErrorOptions {
  HWND ownerWindow;
  LPCWSTR appName; /* pointer stored, text kept alive by the caller */
  BOOL showOnError;
  BOOL disableRecording;
  DH_ERROR_CALLBACK errorCallback;
} ErrorOptions;

/*
** dhBeginCall opens a bracket: the first call of the process (from any
** thread) allocates the two thread-local slots, then the thread's depth
** goes up by one. dhEndCall closes it and returns hr unchanged: the depth
** goes down; a failure (unless disableRecording) is recorded when the
** record holds none yet; at the end of the outermost call (depth 1) the
** record is completed with functionName and callText (cut to 255
** characters), shown with dhShowError when showOnError is set, and handed to
** errorCallback. memberName is cut to 63 characters. With DISP_E_EXCEPTION,
** dhEndCall owns the three strings of excepInfo: it moves them into the
** record (after running a callable pfnDeferredFillIn) or frees them, and
** leaves the EXCEPINFO's string pointers null. functionName is stored as a
** pointer: pass static text. When no memory is left for a new record the
** failure goes unrecorded.
*/
void dhBeginCall(void);
HRESULT dhEndCall(HRESULT hr, BOOL fromDispatch, LPCWSTR memberName, LPCWSTR callText,
                  EXCEPINFO* excepInfo, UINT argErrorIndex, LPCWSTR functionName);
/* Stores the calling thread's record (null when it has none); E_INVALIDARG
   for a null out pointer. The record stays the library's: free nothing. */
HRESULT dhGetErrorRecord(ErrorRecord** record);
/* Frees the calling thread's record and its strings. */
void dhClearErrorRecord(void);
/*
** Renders record (null: the calling thread's) into buffer, at most
** cchBuffer characters with the terminator (longer text is cut), S_OK.
** fixedFont chooses the layout aligned with spaces (consoles) or the one
** set with tabs (message boxes); six lines, CR LF between them, none after
** (the fixed-font form shown):
**   Member:   <callText>
**   Function: <outerFunction>
**   Error In: <failingFunction>
**   Error:    <description>
**   Code:     <code in lower-case hex, no prefix>
**   Source:   <source>
** The code is exceptionCode for DISP_E_EXCEPTION when that is non-zero, else
** hresult. Where the server gave none, rendering stores a default source
** ("IDispatch Interface" for dispatch failures, else "Application") and a
** default description in the record: "Object required" (E_NOINTERFACE),
** "Object doesn't support this property or method: '<member>'"
** (DISP_E_MEMBERNOTFOUND, DISP_E_UNKNOWNNAME), "Type mismatch: '<member>'.
** Argument Index: <n>" (DISP_E_TYPEMISMATCH with a member), else the
** system's text for the code or "Unknown runtime error". Each rendering
** removes one trailing line break from the description. A null text (a
** record never completed, a default that found no memory) renders as
** nothing. No record: "No error information available.". cchBuffer 0 only
** stores the defaults; a null buffer with a non-zero cchBuffer is
** E_INVALIDARG and touches nothing.
*/
HRESULT dhFormatErrorW(ErrorRecord* record, LPWSTR buffer, UINT cchBuffer, BOOL fixedFont);
/*
** As dhFormatErrorW (cut to 1023 characters), converted to the ANSI code
** page into cbBuffer bytes with the terminator. S_OK, or the conversion's
** failure as HRESULT_FROM_WIN32 of the last error: E_INVALIDARG for a null
** buffer with a non-zero cbBuffer, HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_
** BUFFER) when the text does not fit; the buffer then holds the longest
** beginning of the text that fits, terminated. cbBuffer 0 writes nothing.
*/
HRESULT dhFormatErrorA(ErrorRecord* record, LPSTR buffer, UINT cbBuffer, BOOL fixedFont);
/* Shows the record (null: the thread's), rendered with tabs and cut to 511
   characters, in a modal MessageBoxW (ownerWindow, caption appName,
   MB_SETFOREGROUND | MB_ICONERROR); S_OK. */
HRESULT dhShowError(ErrorRecord* record);
/* showOnError <- show; a non-zero show also turns recording back on. S_OK. */
HRESULT dhShowErrors(BOOL show);
/* Copy all five options in or out; E_INVALIDARG for a null pointer. */
HRESULT dhSetErrorOptions(const ErrorOptions* options);
HRESULT dhGetErrorOptions(ErrorOptions* options);
/* Stores wideT (process-wide: %T then means wide text, else ANSI) and, when
   initializeCom, returns CoInitialize's result for the calling thread. */
HRESULT dhStartup(BOOL initializeCom, BOOL wideT);
/* Frees the calling thread's record; CoUninitialize when uninitializeCom. */
void dhShutdown(BOOL uninitializeCom);

/* ---- calls and object creation ---------------------------------------- */

/*
** dhCreateObjectEx creates className (a ProgID, or a CLSID in braces) through
** its class factory in clsContext, on serverInfo's machine when given, for
** riid; only IClassFactory::CreateInstance writes *object. E_INVALIDARG for
** a null className, riid or object; platform failures are returned as they
** are. dhCreateObject: IID_IDispatch, in CLSCTX_LOCAL_SERVER |
** CLSCTX_INPROC_SERVER, or on machine (CLSCTX_REMOTE_SERVER) when given.
** The caller releases the new reference.
*/
HRESULT dhCreateObject(LPCOLESTR className, LPCWSTR machine, IDispatch** object);
HRESULT dhCreateObjectEx(LPCOLESTR className, const IID* riid, DWORD clsContext,
                         COSERVERINFO* serverInfo, void** object);

/*
** Call strings. At most 511 characters (E_INVALIDARG beyond): an optional
** leading '.', then segments separated by '.'. Every segment but the last
** names a member that yields an object (fetched with DISPATCH_METHOD |
** DISPATCH_PROPERTYGET and coerced to VT_DISPATCH; a null object is
** E_NOINTERFACE); the last one is invoked. A segment's member name ends at
** its first '(', ' ', '=' or '%'; behind it each '%' and the letter after it
** take one argument, everything else is skipped. At most 25 specifiers per
** segment. The library never writes into the caller's call string.
**
**   %d  int                   VT_I4
**   %u  unsigned int          VT_UI4
**   %p  intptr_t              VT_I4 when the value fits in 32 signed bits
**                             (always on 32-bit targets), else VT_I8: no
**                             value is cut
**   %b  BOOL                  VT_BOOL (non-zero: VARIANT_TRUE)
**   %e  double                VT_R8
**   %D  DATE                  VT_DATE, unchanged
**   %s  const char* (ANSI)    VT_BSTR, new (dhAnsiToBstr), freed after the call
**   %S  const OLECHAR*        VT_BSTR, new (SysAllocString), freed after the call
**   %T  as %S when dhStartup set wideT, else as %s
**   %B  BSTR                  VT_BSTR, the caller's own, neither copied nor freed
**   %o  IDispatch*            VT_DISPATCH, no AddRef, no Release
**   %O  IUnknown*             VT_UNKNOWN, no AddRef, no Release
**   %v  const VARIANT*        a byte copy (what it holds stays the caller's);
**                             a null pointer is E_INVALIDARG
**   %m  (nothing taken)       VT_ERROR DISP_E_PARAMNOTFOUND: omitted argument
**   %W  const SYSTEMTIME*     VT_DATE via dhSystemTimeToDate
**   %f  const FILETIME*       VT_DATE via dhFileTimeToDate
**   %t  time_t (by value)     VT_DATE via dhTimeTToDate
**
** A null text for %s/%S/%T passes a null BSTR. Any other letter, a '%' at
** the end or "%%" is E_INVALIDARG; a failed conversion fails the call with
** its HRESULT; nothing is invoked then. The last argument written is
** rgvarg[0]; a put passes it as the named argument DISPID_PROPERTYPUT.
**
** The variadic forms build a va_list over their own arguments and call the
** V form with its address. The V forms take a pointer to the caller's
** va_list (it may be an array type): each argument taken advances the
** caller's list, in call-string order across all segments; after a refused
** specifier the arguments behind it are not taken.
**
** dhInvokeV runs invokeType (DISPATCH_* flags) and, when resultType is not
** VT_EMPTY and result is given, coerces the result in place to resultType
** (VariantChangeType, VARIANT_LOCALBOOL); a failed coercion leaves result
** VT_EMPTY. result is made VT_EMPTY once the last member is resolved, and
** is the caller's to VariantClear. E_INVALIDARG for a null object, call
** string or cursor. dhCallMethod: DISPATCH_METHOD; dhPutValue:
** DISPATCH_PROPERTYPUT; dhPutRef: DISPATCH_PROPERTYPUTREF; none of them
** asks for a result. A call leaves the object's reference count as it found
** it, frees every BSTR it made and releases every object the walk fetched,
** on every path.
*/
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
/*
** Resolves memberName (used as it is) on object and invokes it with argCount
** prepared arguments, last argument first (args may be null when argCount
** is 0); the low 16 bits of invokeType are the flags. Failures of the
** look-up or the invocation are recorded with the member name, the
** server's exception information and the argument index. E_INVALIDARG for
** a null object or member name, or a non-zero count without arguments.
*/
HRESULT dhInvokeArray(int invokeType, VARIANT* result, UINT argCount, IDispatch* object,
                      LPCOLESTR memberName, VARIANT* args);

/* A new BSTR from ANSI (CP_ACP) text, freed with SysFreeString. Null text:
   null and S_OK. E_INVALIDARG for a null out, E_OUTOFMEMORY, or the last
   error of the conversion as an HRESULT (null out). Records nothing. */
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

#endif /* C11 or later */
#endif /* QV_AUTOCALL_H */
