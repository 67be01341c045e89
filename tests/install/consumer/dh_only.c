/*
** A program that calls the library's dh* functions and nothing of the
** layer, so that a linker with --as-needed keeps only libautocall.so and
** the loader must find the layer from the library's own run path.
** Prints "dh only: ok" and exits 0 when the layer's dictionary answers.
*/
#include <stdio.h>

#include "autocall/autocall.h"

int main(void) {
  IDispatch* dict = NULL;
  LONG count = 0;
  HRESULT hr;
  dhStartup(TRUE, FALSE);
  hr = dhCreateObject(OLESTR("Scripting.Dictionary"), NULL, &dict);
  if (SUCCEEDED(hr)) hr = dhCallMethod(dict, OLESTR(".Add(%s, %d)"), "one", 1);
  if (SUCCEEDED(hr)) hr = dhGetValue(OLESTR("%d"), &count, dict, OLESTR(".Count"));
  if (dict != NULL) dict->lpVtbl->Release(dict);
  dhShutdown(TRUE);
  printf("dh only: %s\n", SUCCEEDED(hr) && count == 1 ? "ok" : "FAILED");
  return SUCCEEDED(hr) && count == 1 ? 0 : 1;
}
