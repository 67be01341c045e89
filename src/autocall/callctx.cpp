/*
** The call context: the per-thread call depth and error record behind the
** dhBeginCall/dhEndCall brackets, rendering of a record, the error options,
** start-up and shut-down, and the library's wide-text helpers.
*/
#include <stdarg.h>
#include <string.h>

#include <atomic>

#include "autocall/autocall.h"
#include "autocall/autocall_int.h"

/* The bounded copy's capacity check stops the process in every build. */
#undef NDEBUG
#include <assert.h>

/* ---- process-wide state ------------------------------------------------ */

/* Set-up of the two thread-local slots: the thread whose increment of
   g_setupCount yields 0 allocates them; g_setupPending clears afterwards. */
static LONG g_setupCount = -1;
static LONG g_setupPending = -1;
static DWORD g_depthSlot;
static DWORD g_recordSlot;

/* Written by dhSetErrorOptions and dhShowErrors, read at every failure;
   each field is one relaxed atomic access (Option, SetOption), so that a
   thread changing them while another fails reads one value or the other. */
static ErrorOptions g_options;
static BOOL g_wideT; /* as the options: Option and SetOption only */

template <typename T>
static T Option(T& field) {
  return std::atomic_ref<T>(field).load(std::memory_order_relaxed);
}

template <typename T>
static void SetOption(T& field, T value) {
  std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}

static const OLECHAR kNoRecordText[] = OLESTR("No error information available.");
static const OLECHAR kDispatchSource[] = OLESTR("IDispatch Interface");
static const OLECHAR kApplicationSource[] = OLESTR("Application");
static const OLECHAR kUnknownError[] = OLESTR("Unknown runtime error");

static const OLECHAR kFixedLayout[] =
    OLESTR("Member:   %s\r\nFunction: %s\r\nError In: %s\r\nError:    %s\r\nCode:     %x\r\n")
        OLESTR("Source:   %s");
static const OLECHAR kTabbedLayout[] =
    OLESTR("Member:\t  %s\r\nFunction:\t  %s\t\t\r\nError In:\t  %s\r\nError:\t  %s\r\n")
        OLESTR("Code:\t  %x\r\nSource:\t  %s");

enum {
  kMemberNameCapacity = 64,
  kCallTextCapacity = 256,
  kDescriptionLength = 255,
  kAnsiRenderCapacity = 1024,
  kShowErrorCapacity = 512,
};

/* ---- wide-text helpers ------------------------------------------------- */

namespace ac {

size_t WideLength(const OLECHAR* text) {
  size_t n = 0;
  while (text[n] != 0) n++;
  return n;
}

const OLECHAR* WideFindChar(const OLECHAR* text, OLECHAR c) {
  for (;; text++) {
    if (*text == c) return text;
    if (*text == 0) return nullptr;
  }
}

OLECHAR* WideFindChar(OLECHAR* text, OLECHAR c) {
  return const_cast<OLECHAR*>(WideFindChar(static_cast<const OLECHAR*>(text), c));
}

void CopyWideText(OLECHAR* dest, UINT cchDest, const OLECHAR* source) {
  assert(cchDest > 0);
  UINT n = 0;
  while (n + 1 < cchDest && source[n] != 0) {
    dest[n] = source[n];
    n++;
  }
  dest[n] = 0;
}

/* Output position of WideFormat: writes go nowhere once the buffer is full. */
struct FormatSink {
  OLECHAR* buffer;
  size_t capacity;
  size_t length;
};

static void Put(FormatSink* sink, OLECHAR c) {
  if (sink->length < sink->capacity) sink->buffer[sink->length] = c;
  sink->length++;
}

static void PutText(FormatSink* sink, const OLECHAR* text) {
  if (text == nullptr) return;
  while (*text != 0) Put(sink, *text++);
}

/* Writes value in the given base (10 or 16, lower-case digits). */
static void PutUnsigned(FormatSink* sink, unsigned long long value, unsigned base) {
  static const char kDigits[] = "0123456789abcdef";
  OLECHAR digits[24];
  int n = 0;
  do {
    digits[n++] = (OLECHAR)kDigits[value % base];
    value /= base;
  } while (value != 0);
  while (n > 0) Put(sink, digits[--n]);
}

int WideFormat(OLECHAR* buffer, size_t cchBuffer, const OLECHAR* format, ...) {
  FormatSink sink = {buffer, cchBuffer, 0};
  va_list ap;
  va_start(ap, format);
  for (const OLECHAR* f = format; *f != 0; f++) {
    if (*f != '%' || f[1] == 0) {
      Put(&sink, *f);
      continue;
    }
    f++;
    if (*f == 's') {
      PutText(&sink, va_arg(ap, const OLECHAR*));
    } else if (*f == 'd') {
      int value = va_arg(ap, int);
      if (value < 0) Put(&sink, '-');
      PutUnsigned(&sink, value < 0 ? 0ull - (unsigned long long)value : (unsigned long long)value,
                  10);
    } else if (*f == 'x') {
      PutUnsigned(&sink, va_arg(ap, unsigned int), 16);
    } else {
      Put(&sink, *f);
    }
  }
  va_end(ap);
  size_t length = sink.length;
  Put(&sink, 0);
  return length < cchBuffer ? (int)length : -1;
}

HRESULT LastErrorResult(void) {
  DWORD error = GetLastError();
  if (error == 0) return S_OK;
  return (HRESULT)(0x80070000u | (error & 0xFFFFu));
}

BOOL WideTextFlag(void) { return Option(g_wideT); }

}  // namespace ac

/* ---- thread-local slots ------------------------------------------------ */

/*
** Allocates the depth and record slots once per process. The first thread
** through the interlocked counter allocates both and then clears the pending
** flag (release); every other thread polls the flag (acquire) every 5 ms.
*/
static void AllocateSlots(void) {
  std::atomic_ref<LONG> pending(g_setupPending);
  if (InterlockedIncrement(&g_setupCount) == 0) {
    g_depthSlot = TlsAlloc();
    g_recordSlot = TlsAlloc();
    pending.store(0, std::memory_order_release);
    return;
  }
  while (pending.load(std::memory_order_acquire) != 0) Sleep(5);
}

static void EnsureSlots(void) {
  std::atomic_ref<LONG> pending(g_setupPending);
  if (pending.load(std::memory_order_acquire) != 0) AllocateSlots();
}

static ErrorRecord* ThreadRecord(void) { return (ErrorRecord*)TlsGetValue(g_recordSlot); }

/* ---- recording --------------------------------------------------------- */

static void FreeExceptionStrings(EXCEPINFO* excepInfo) {
  SysFreeString(excepInfo->bstrSource);
  SysFreeString(excepInfo->bstrDescription);
  SysFreeString(excepInfo->bstrHelpFile);
  excepInfo->bstrSource = nullptr;
  excepInfo->bstrDescription = nullptr;
  excepInfo->bstrHelpFile = nullptr;
}

static void FreeRecordStrings(ErrorRecord* record) {
  SysFreeString(record->description);
  SysFreeString(record->source);
  SysFreeString(record->helpFile);
}

/*
** The thread's record ready to receive a failure: a new zero-filled one when
** the thread has none, a completed one reset, an uncompleted one as found.
** Null when a new record cannot be allocated.
*/
static ErrorRecord* RecordForFailure(void) {
  ErrorRecord* record = ThreadRecord();
  if (record == nullptr) {
    record = (ErrorRecord*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(ErrorRecord));
    if (record != nullptr) TlsSetValue(g_recordSlot, record);
  } else if (record->completed) {
    FreeRecordStrings(record);
    memset(record, 0, sizeof *record);
  }
  return record;
}

/*
** Takes the server's exception information over into the record: runs a
** callable deferred fill-in first, then moves the three strings (the
** EXCEPINFO is left without them) and the codes.
*/
static void TakeException(ErrorRecord* record, EXCEPINFO* excepInfo) {
  if (excepInfo->pfnDeferredFillIn != nullptr &&
      !IsBadCodePtr((FARPROC)(void*)excepInfo->pfnDeferredFillIn)) {
    excepInfo->pfnDeferredFillIn(excepInfo);
  }
  FreeRecordStrings(record);
  record->description = excepInfo->bstrDescription;
  record->source = excepInfo->bstrSource;
  record->helpFile = excepInfo->bstrHelpFile;
  excepInfo->bstrDescription = nullptr;
  excepInfo->bstrSource = nullptr;
  excepInfo->bstrHelpFile = nullptr;
  record->helpContext = excepInfo->dwHelpContext;
  record->exceptionCode = excepInfo->wCode != 0 ? (DWORD)excepInfo->wCode : (DWORD)excepInfo->scode;
}

/* Ends the outermost call: completes the record, then shows it and calls
   the application back, as the options ask. The callback pointer is read
   once: another thread may clear it between a test and a second read. */
static void CompleteRecord(ErrorRecord* record, LPCWSTR functionName, LPCWSTR callText) {
  record->completed = TRUE;
  record->outerFunction = functionName;
  if (callText != nullptr) ac::CopyWideText(record->callText, kCallTextCapacity, callText);
  if (Option(g_options.showOnError)) dhShowError(record);
  DH_ERROR_CALLBACK callback = Option(g_options.errorCallback);
  if (callback != nullptr) callback(record);
}

/* ---- brackets ---------------------------------------------------------- */

void dhBeginCall(void) {
  EnsureSlots();
  INT_PTR depth = (INT_PTR)TlsGetValue(g_depthSlot);
  TlsSetValue(g_depthSlot, (LPVOID)(depth + 1));
}

/* Lowers the thread's depth by one; returns the depth before. */
static INT_PTR LowerDepth(void) {
  INT_PTR depth = (INT_PTR)TlsGetValue(g_depthSlot);
  TlsSetValue(g_depthSlot, (LPVOID)(depth - 1));
  return depth;
}

/*
** Records a failure (hr negative) unless recording is off or the record
** holds one already, and frees the exception strings it does not keep.
** Returns the thread's record, or null when recording is off or no record
** could be allocated.
*/
static ErrorRecord* RecordFailure(HRESULT hr, BOOL fromDispatch, LPCWSTR memberName,
                                  EXCEPINFO* excepInfo, UINT argErrorIndex, LPCWSTR functionName) {
  bool exception = hr == DISP_E_EXCEPTION && excepInfo != nullptr;
  ErrorRecord* record = Option(g_options.disableRecording) ? nullptr : RecordForFailure();
  if (record == nullptr) {
    if (exception) FreeExceptionStrings(excepInfo);
    return nullptr;
  }
  if (record->hresult == 0) {
    record->argErrorIndex = argErrorIndex;
    record->failingFunction = functionName;
    record->hresult = hr;
    record->fromDispatch = fromDispatch;
    if (memberName != nullptr) {
      ac::CopyWideText(record->memberName, kMemberNameCapacity, memberName);
    }
    if (exception) TakeException(record, excepInfo);
  } else if (exception) {
    FreeExceptionStrings(excepInfo);
  }
  return record;
}

/*
** The failing end of a bracket (hr negative): lowers the depth, records the
** failure as RecordFailure does, and completes the record at depth 1.
** Returns hr. Kept out of line so that a successful end stays a few
** instructions.
*/
[[gnu::noinline]] static HRESULT EndFailedCall(HRESULT hr, BOOL fromDispatch, LPCWSTR memberName,
                                               LPCWSTR callText, EXCEPINFO* excepInfo,
                                               UINT argErrorIndex, LPCWSTR functionName) {
  INT_PTR depth = LowerDepth();
  ErrorRecord* record =
      RecordFailure(hr, fromDispatch, memberName, excepInfo, argErrorIndex, functionName);
  if (record != nullptr && depth == 1) CompleteRecord(record, functionName, callText);
  return hr;
}

namespace ac {

HRESULT NoteStepFailure(HRESULT hr, BOOL fromDispatch, LPCWSTR memberName, EXCEPINFO* excepInfo,
                        UINT argErrorIndex, LPCWSTR functionName) {
  RecordFailure(hr, fromDispatch, memberName, excepInfo, argErrorIndex, functionName);
  return hr;
}

}  // namespace ac

/*
** Closes a bracket: lowers the depth, records the first failure of the
** outermost call (with member name and exception information), completes
** the record when this ends the outermost call. Returns hr unchanged. A
** success touches nothing but the depth (exception strings come only with
** DISP_E_EXCEPTION, a failure), so it takes the short way.
*/
HRESULT dhEndCall(HRESULT hr, BOOL fromDispatch, LPCWSTR memberName, LPCWSTR callText,
                  EXCEPINFO* excepInfo, UINT argErrorIndex, LPCWSTR functionName) {
  if (FAILED(hr)) {
    return EndFailedCall(hr, fromDispatch, memberName, callText, excepInfo, argErrorIndex,
                         functionName);
  }
  LowerDepth();
  return hr;
}

/* ---- the record -------------------------------------------------------- */

HRESULT dhGetErrorRecord(ErrorRecord** record) {
  if (record == nullptr) return E_INVALIDARG;
  EnsureSlots();
  *record = ThreadRecord();
  return S_OK;
}

void dhClearErrorRecord(void) {
  EnsureSlots();
  ErrorRecord* record = ThreadRecord();
  if (record == nullptr) return;
  FreeRecordStrings(record);
  HeapFree(GetProcessHeap(), 0, record);
  TlsSetValue(g_recordSlot, nullptr);
}

/* ---- rendering --------------------------------------------------------- */

/* The system's text for code converted into description (255 characters and
   a terminator), or "Unknown runtime error" when the system has none. */
static void SystemText(HRESULT code, OLECHAR* description) {
  char text[kDescriptionLength];
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                (DWORD)code, LANG_USER_DEFAULT, text, kDescriptionLength, nullptr);
  if (length == 0) {
    ac::CopyWideText(description, kDescriptionLength + 1, kUnknownError);
    return;
  }
  if (MultiByteToWideChar(CP_ACP, 0, text, -1, description, kDescriptionLength) == 0) {
    description[0] = 0;
  }
}

/* Fills a new 255-character description for the shown code. */
static void DefaultDescription(const ErrorRecord* record, HRESULT shown, OLECHAR* description) {
  if (shown == E_NOINTERFACE) {
    ac::WideFormat(description, kDescriptionLength, OLESTR("Object required"));
  } else if (shown == DISP_E_MEMBERNOTFOUND || shown == DISP_E_UNKNOWNNAME) {
    ac::WideFormat(description, kDescriptionLength,
                   OLESTR("Object doesn't support this property or method: '%s'"),
                   record->memberName);
  } else if (shown == DISP_E_TYPEMISMATCH && record->memberName[0] != 0) {
    ac::WideFormat(description, kDescriptionLength,
                   OLESTR("Type mismatch: '%s'. Argument Index: %d"), record->memberName,
                   (int)record->argErrorIndex);
  } else {
    SystemText(shown, description);
  }
}

/* Removes one trailing CR LF (or the last two characters after a CR in the
   next-to-last place), or else one trailing LF. */
static void TrimLineBreak(OLECHAR* text) {
  size_t n = ac::WideLength(text);
  if (n > 1 && text[n - 2] == '\r') {
    text[n - 2] = 0;
  } else if (n > 0 && text[n - 1] == '\n') {
    text[n - 1] = 0;
  }
}

/* Stores the default source and description in the record where the server
   gave none; the code shown decides the description. */
static void StoreDefaults(ErrorRecord* record, HRESULT shown) {
  if (record->source == nullptr) {
    record->source = SysAllocString(record->fromDispatch ? kDispatchSource : kApplicationSource);
  }
  if (record->description == nullptr) {
    record->description = SysAllocStringLen(nullptr, kDescriptionLength);
    if (record->description != nullptr) DefaultDescription(record, shown, record->description);
  }
  if (record->description != nullptr) TrimLineBreak(record->description);
}

HRESULT dhFormatErrorW(ErrorRecord* record, LPWSTR buffer, UINT cchBuffer, BOOL fixedFont) {
  if (buffer == nullptr && cchBuffer != 0) return E_INVALIDARG;
  if (record == nullptr) dhGetErrorRecord(&record);
  if (record == nullptr) {
    if (cchBuffer != 0) ac::CopyWideText(buffer, cchBuffer, kNoRecordText);
    return S_OK;
  }
  bool useException = record->hresult == DISP_E_EXCEPTION && record->exceptionCode != 0;
  HRESULT shown = useException ? (HRESULT)record->exceptionCode : record->hresult;
  StoreDefaults(record, shown);
  if (cchBuffer == 0) return S_OK;
  ac::WideFormat(buffer, cchBuffer, fixedFont ? kFixedLayout : kTabbedLayout, record->callText,
                 record->outerFunction, record->failingFunction, record->description,
                 (unsigned int)shown, record->source);
  buffer[cchBuffer - 1] = 0;
  return S_OK;
}

/*
** After a failed conversion, leaves in buffer the longest beginning of text
** whose ANSI form fits with its terminator (found by halving), so that the
** caller can still print what fits.
*/
static void FillTruncated(const OLECHAR* text, LPSTR buffer, UINT cbBuffer) {
  int low = 0, high = (int)ac::WideLength(text);
  while (low < high) {
    int mid = (low + high + 1) / 2;
    if (WideCharToMultiByte(CP_ACP, 0, text, mid, nullptr, 0, nullptr, nullptr) < (int)cbBuffer) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  int written = low > 0 ? WideCharToMultiByte(CP_ACP, 0, text, low, buffer, (int)cbBuffer - 1,
                                              nullptr, nullptr)
                        : 0;
  buffer[written > 0 ? written : 0] = 0;
}

HRESULT dhFormatErrorA(ErrorRecord* record, LPSTR buffer, UINT cbBuffer, BOOL fixedFont) {
  OLECHAR wide[kAnsiRenderCapacity];
  dhFormatErrorW(record, wide, kAnsiRenderCapacity, fixedFont);
  if (WideCharToMultiByte(CP_ACP, 0, wide, -1, buffer, (int)cbBuffer, nullptr, nullptr) != 0) {
    return S_OK;
  }
  HRESULT hr = ac::LastErrorResult();
  if (buffer != nullptr && cbBuffer != 0) FillTruncated(wide, buffer, cbBuffer);
  return hr;
}

HRESULT dhShowError(ErrorRecord* record) {
  OLECHAR text[kShowErrorCapacity];
  dhFormatErrorW(record, text, kShowErrorCapacity, FALSE);
  MessageBoxW(Option(g_options.ownerWindow), text, Option(g_options.appName),
              MB_SETFOREGROUND | MB_ICONERROR);
  return S_OK;
}

/* ---- options, start-up, shut-down -------------------------------------- */

HRESULT dhShowErrors(BOOL show) {
  SetOption(g_options.showOnError, show);
  if (show) SetOption(g_options.disableRecording, (BOOL)FALSE);
  return S_OK;
}

HRESULT dhSetErrorOptions(const ErrorOptions* options) {
  if (options == nullptr) return E_INVALIDARG;
  SetOption(g_options.ownerWindow, options->ownerWindow);
  SetOption(g_options.appName, options->appName);
  SetOption(g_options.showOnError, options->showOnError);
  SetOption(g_options.disableRecording, options->disableRecording);
  SetOption(g_options.errorCallback, options->errorCallback);
  return S_OK;
}

HRESULT dhGetErrorOptions(ErrorOptions* options) {
  if (options == nullptr) return E_INVALIDARG;
  options->ownerWindow = Option(g_options.ownerWindow);
  options->appName = Option(g_options.appName);
  options->showOnError = Option(g_options.showOnError);
  options->disableRecording = Option(g_options.disableRecording);
  options->errorCallback = Option(g_options.errorCallback);
  return S_OK;
}

HRESULT dhStartup(BOOL initializeCom, BOOL wideT) {
  SetOption(g_wideT, wideT);
  if (initializeCom) return CoInitialize(nullptr);
  return S_OK;
}

void dhShutdown(BOOL uninitializeCom) {
  dhClearErrorRecord();
  if (uninitializeCom) CoUninitialize();
}
