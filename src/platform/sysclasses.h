/*
** The classes the layer serves itself, as a system serves its own: found
** by CLSIDFromProgID, ProgIDFromCLSID and CoGetClassObject (in process)
** when the class registry holds no entry of that name or CLSID, so that a
** program's own registration of the same name wins. Private to the layer.
*/
#ifndef QV_PLATFORM_SYSCLASSES_H
#define QV_PLATFORM_SYSCLASSES_H

#include <stddef.h>

#include "platform/registry.h"

namespace plat {

struct SystemClass {
  const CLSID* clsid;
  const OLECHAR* progId;
  PlatCreateInstanceFn create;
};

extern const CLSID CLSID_Dictionary; /* "Scripting.Dictionary" (dictionary.cpp) */
extern const SystemClass kSystemClasses[];
extern const size_t kSystemClassCount;

}  // namespace plat

#endif /* QV_PLATFORM_SYSCLASSES_H */
