/*
** Class registration for the POSIX build: the built-in publishing engine
** serves "SBPublisher.Project" and "SBPublisher.Builder".
*/
#include "platform/registry.h"
#include "publisher/automation/classes.h"
#include "quorvane/register.h"

HRESULT quorvane_register_classes(void) { return PublisherRegisterClasses(); }

void quorvane_unregister_classes(void) {
  PlatUnregisterClass(CLSID_SBPublisherProject);
  PlatUnregisterClass(CLSID_SBPublisherBuilder);
}
