/*
** Class registration for builds where the system's class registry serves
** the publishing application: nothing to do.
*/
#include "quorvane/register.h"

HRESULT quorvane_register_classes(void) { return S_OK; }

void quorvane_unregister_classes(void) {}
