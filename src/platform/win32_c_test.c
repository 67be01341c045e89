/*
** The layer's inline thread-local slots and last error as a C program
** compiles them, called by win32_test.cpp: C and C++ code must reach the
** same per-thread state.
*/
#include "platform/ole.h"

void* CTlsGetValue(DWORD index) { return TlsGetValue(index); }

BOOL CTlsSetValue(DWORD index, void* value) { return TlsSetValue(index, value); }

DWORD CGetLastError(void) { return GetLastError(); }

void CSetLastError(DWORD error) { SetLastError(error); }
