/*
** Internal helpers shared by the library's sources: portable wide-text
** primitives on OLECHAR (16-bit on every platform, unlike wchar_t), a small
** wide formatter, the last-error outcome and the process-wide %T flag.
*/
#ifndef QV_AUTOCALL_AUTOCALL_INT_H
#define QV_AUTOCALL_AUTOCALL_INT_H

#include <stddef.h>

#include "autocall/autocall.h"

namespace ac {

/* Number of characters before the terminator. */
size_t WideLength(const OLECHAR* text);

/* The first occurrence of c in text (the terminator itself when c is 0), or
   null when text holds none. */
OLECHAR* WideFindChar(OLECHAR* text, OLECHAR c);
const OLECHAR* WideFindChar(const OLECHAR* text, OLECHAR c);

/*
** Copies source into dest until the source's terminator has been copied or
** cchDest - 1 characters have been, and always terminates dest. cchDest must
** be greater than zero: a zero capacity stops the process by assertion.
*/
void CopyWideText(OLECHAR* dest, UINT cchDest, const OLECHAR* source);

/*
** A bounded wide printf with three conversions: %s (wide text; null is
** written as nothing), %d (int, signed decimal) and %x (unsigned int,
** lower-case hexadecimal, no prefix, no leading zeros); %% writes '%'.
** Writes at most cchBuffer characters, the terminator included when it fits.
** Returns the number of characters written before the terminator, or -1
** when the text did not fit with its terminator (the buffer then holds the
** first cchBuffer characters and no terminator).
*/
int WideFormat(OLECHAR* buffer, size_t cchBuffer, const OLECHAR* format, ...);

/* HRESULT_FROM_WIN32 of the thread's last error; S_OK when it is 0. */
HRESULT LastErrorResult(void);

/* The process-wide flag stored by dhStartup: TRUE when %T means wide text. */
BOOL WideTextFlag(void);

/*
** The failing end of an internal step that opens no bracket of its own
** because it runs inside a public operation's bracket: records hr (negative)
** with the step's name, member name and exception information exactly as
** dhEndCall does for a nested bracket (the first failure wins; strings not
** kept are freed), without touching the depth or completing the record.
** Call it only inside an open bracket. Returns hr.
*/
HRESULT NoteStepFailure(HRESULT hr, BOOL fromDispatch, LPCWSTR memberName, EXCEPINFO* excepInfo,
                        UINT argErrorIndex, LPCWSTR functionName);

/*
** dhInvokeV as a step of another public operation, inside that operation's
** bracket: opens none of its own and, on failure, records under "InvokeV"
** as NoteStepFailure does. Returns what dhInvokeV would.
*/
HRESULT InvokeVStep(int invokeType, VARTYPE resultType, VARIANT* result, IDispatch* object,
                    LPCOLESTR callString, va_list* argCursor);

}  // namespace ac

#endif /* QV_AUTOCALL_AUTOCALL_INT_H */
