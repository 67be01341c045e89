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

HRESULT dhFileTimeToDate(const FILETIME* fileTime, DATE* date);
HRESULT dhDateToFileTime(DATE date, FILETIME* fileTime);
HRESULT dhSystemTimeToDate(const SYSTEMTIME* systemTime, DATE* date);
HRESULT dhDateToSystemTime(DATE date, SYSTEMTIME* systemTime);
HRESULT dhTimeTToDate(time_t timeT, DATE* date);
HRESULT dhDateToTimeT(DATE date, time_t* timeT);

/* ---- typed results ------------------------------------------------------ */

HRESULT dhGetValue(LPCWSTR resultSpec, void* result, IDispatch* object, LPCOLESTR callString,
                   ...);
HRESULT dhGetValueV(LPCWSTR resultSpec, void* result, IDispatch* object, LPCOLESTR callString,
                    va_list* argCursor);
HRESULT dhBstrToAnsi(LPCOLESTR text, LPSTR* out);

/* ---- enumeration -------------------------------------------------------- */

HRESULT dhEnumBegin(IEnumVARIANT** enumerator, IDispatch* object, LPCOLESTR callString, ...);
HRESULT dhEnumBeginV(IEnumVARIANT** enumerator, IDispatch* object, LPCOLESTR callString,
                     va_list* argCursor);
HRESULT dhEnumNextObject(IEnumVARIANT* enumerator, IDispatch** object);
HRESULT dhEnumNextVariant(IEnumVARIANT* enumerator, VARIANT* element);

/* ---- binding to existing objects --------------------------------------- */

HRESULT dhGetObject(LPCOLESTR fileName, LPCOLESTR className, IDispatch** object);
HRESULT dhGetObjectEx(LPCOLESTR fileName, LPCOLESTR className, const IID* riid, DWORD clsContext,
                      LPVOID reserved, void** object);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QV_AUTOCALL_H */
