/*
** A program of another project, written against the installed autocall.h:
** dates, text and an error record, through the library and the layer.
** Prints "autocall consumer: ok" and exits 0 when all is as expected.
*/
#include <stdio.h>
#include <string.h>

#include "autocall/autocall.h"

int main(void) {
  FILETIME epoch = {0xD53E8000u, 0x019DB1DEu}; /* 1970-01-01 00:00 */
  DATE date = 0;
  BSTR text = NULL;
  IDispatch* object = NULL;
  char report[512] = "";
  int ok = 1;

  ok &= dhStartup(TRUE, FALSE) == S_OK;
  ok &= dhFileTimeToDate(&epoch, &date) == S_OK && date > 25569.0 && date < 25569.000001;
  ok &= dhAnsiToBstr("consumer", &text) == S_OK && SysStringLen(text) == 8;
  SysFreeString(text);
  /* no class is registered under this name: a failure with a record */
  ok &= FAILED(dhCreateObject(OLESTR("Autocall.Consumer.NoSuchClass"), NULL, &object));
  ok &= object == NULL;
  ok &= dhFormatErrorA(NULL, report, sizeof report, TRUE) == S_OK;
  ok &= strstr(report, "Function: CreateObject") != NULL;
  dhShutdown(TRUE);
  printf("autocall consumer: %s\n", ok ? "ok" : "FAILED");
  if (!ok) printf("%s\n", report);
  return ok ? 0 : 1;
}
