/*
** The one header through which the library and the program reach COM, OLE
** Automation and the Win32 services: the system headers on Windows, the
** portable layer elsewhere. Code written against it uses the Windows names.
*/
#ifndef QV_PLATFORM_OLE_H
#define QV_PLATFORM_OLE_H

/* C11 or C++11: an older compile stops here with one message. */
#include "langcheck.h"
#ifndef QV_LANGUAGE_OK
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
#include "oleapi.h" /* beside this header, wherever it is installed */
#endif

#endif /* QV_PLATFORM_OLE_H */
