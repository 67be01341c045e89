/*
** GUID text parsing shared by guid.cpp and com.cpp; private to the layer.
*/
#ifndef QV_PLATFORM_GUID_IMPL_H
#define QV_PLATFORM_GUID_IMPL_H

#include "platform/ole.h"

namespace plat {
/* Parses the 36 characters "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" at text
   (no braces; what follows is not looked at), hex digits in either case.
   False, with *out untouched, when the text is not of that form. */
bool ParseGuidBody(const OLECHAR* text, GUID* out);
}  // namespace plat

#endif /* QV_PLATFORM_GUID_IMPL_H */
