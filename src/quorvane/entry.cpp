/*
** The process entry: usage for a bare command line, the option scan, then
** the build script between the automation library's start and shutdown.
*/
#include <stdio.h>

#include "autocall/autocall.h"
#include "quorvane/quorvane.h"
#include "quorvane/register.h"

static BuildSettings settings;

int quorvane_main(int argc, char** argv) {
  if (argc <= 1) {
    PrintUsage();
    return kStatusSuccess;
  }
  int first_file = argc;
  int status = ParseOptions(argc, argv, &settings, &first_file);
  if (status != QV_CONTINUE) return status;
  /* A failed start or registration shows as the first creation's failure. */
  dhStartup(TRUE, FALSE);
  quorvane_register_classes();
  status = RunBuildScript(&settings, argc - first_file, argv + first_file);
  quorvane_unregister_classes();
  dhShutdown(TRUE);
  return status;
}
