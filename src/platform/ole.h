/*
** The one header through which the library and the program reach COM, OLE
** Automation and the Win32 services: the system headers on Windows, the
** portable layer elsewhere. Code written against it uses the Windows names.
*/
#ifndef QV_PLATFORM_OLE_H
#define QV_PLATFORM_OLE_H

/* C programs need C11: the layer's types use char16_t, anonymous unions
   and static_assert. An older C stops here with one message. */
#if !defined(__cplusplus) && (!defined(__STDC_VERSION__) || __STDC_VERSION__ < 201112L)
#error "platform/ole.h needs C11 or later (for example -std=c11)"
#elif defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <objbase.h>
#include <io.h>
#include <stdlib.h>
#else
#include "platform/oleapi.h"
#endif

#endif /* QV_PLATFORM_OLE_H */
