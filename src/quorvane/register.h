/*
** Registration of the publishing application's classes before the build
** script runs: the built-in engine on POSIX, nothing where the system's
** class registry already knows them.
*/
#ifndef QV_QUORVANE_REGISTER_H
#define QV_QUORVANE_REGISTER_H

#include "autocall/autocall.h"

/* Makes "SBPublisher.Project" and "SBPublisher.Builder" creatable. S_OK,
   or the registry's failure (which then shows as the failure of the first
   object creation). Prints nothing. */
HRESULT quorvane_register_classes(void);

/* Withdraws what quorvane_register_classes registered, once the build
   script is done with the classes. Prints nothing. */
void quorvane_unregister_classes(void);

#endif /* QV_QUORVANE_REGISTER_H */
