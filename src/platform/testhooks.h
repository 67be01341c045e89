/*
** Hooks through which tests steer and inspect the layer: allocation failure
** on demand, a replacement for the message box, the codes of the system
** message table, the emptying of the class registry. POSIX builds only.
*/
#ifndef QV_PLATFORM_TESTHOOKS_H
#define QV_PLATFORM_TESTHOOKS_H

#include "platform/ole.h"

extern "C" {

/* Every BSTR, heap and task-memory allocation of the layer counts; the
   allocation numbered n (1 = the next one) and, when repeat is set, every
   later one fails. n = 0 turns failure off. Counts are process-wide. */
void PlatFailAllocation(unsigned long n, BOOL repeat);
/* Allocations made since the process started (or the last reset). */
unsigned long PlatAllocationCount(void);
void PlatResetAllocationCount(void);

/* Replaces MessageBoxW; null restores the default (caption and text on
   standard error, IDOK returned). */
typedef int (*PlatMessageBoxHook)(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
void PlatSetMessageBoxHook(PlatMessageBoxHook hook);
/* The hook currently set, or null. */
PlatMessageBoxHook PlatGetMessageBoxHook(void);

/* The codes of the system message table, for tests that check every text:
   the code of entry n (0 = the first) into *id; FALSE past the last entry. */
BOOL PlatSystemMessageId(UINT n, DWORD* id);

/* Empties the class registry (platform/registry.h). */
void PlatResetRegistry(void);

} /* extern "C" */

#endif /* QV_PLATFORM_TESTHOOKS_H */
