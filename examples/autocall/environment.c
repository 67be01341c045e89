/*
** Reads the environment through WScript.Shell: one variable of the
** process's environment, and a text with variables expanded.
**
**   environment [NAME]        (default: PATH)
*/
#define COBJMACROS
#include <stdio.h>

#include "autocall/autocall.h"

int main(int argc, char** argv) {
  const char* name = argc > 1 ? argv[1] : "PATH";
  IDispatch* shell = NULL;
  char* value = NULL;
  char* expanded = NULL;
  HRESULT hr;

  dhStartup(TRUE, FALSE);
  hr = dhCreateObject(OLESTR("WScript.Shell"), NULL, &shell);
  /* Environment("PROCESS") is a collection; Item(name) one of its values */
  if (SUCCEEDED(hr)) {
    hr = dhGetValue(OLESTR("%s"), &value, shell, OLESTR(".Environment(%S).Item(%s)"),
                    OLESTR("PROCESS"), name);
  }
  if (SUCCEEDED(hr)) {
    hr = dhGetValue(OLESTR("%s"), &expanded, shell, OLESTR(".ExpandEnvironmentStrings(%S)"),
                    OLESTR("The system folder is %SystemRoot%"));
  }
  if (SUCCEEDED(hr)) printf("%s=%s\n%s\n", name, value, expanded);
  SysFreeString((BSTR)value);
  SysFreeString((BSTR)expanded);
  if (shell != NULL) IDispatch_Release(shell);

  if (FAILED(hr)) {
    char report[1024];
    dhFormatErrorA(NULL, report, sizeof report, TRUE);
    fprintf(stderr, "%s\n", report);
  }
  dhShutdown(TRUE);
  return FAILED(hr) ? 1 : 0;
}
