/*
** Class registration for the POSIX build: the built-in publishing engine
** serves "SBPublisher.Project" and "SBPublisher.Builder".
*/
#include "publisher/classes.h"
#include "quorvane/register.h"

HRESULT quorvane_register_classes(void) { return PublisherRegisterClasses(); }
