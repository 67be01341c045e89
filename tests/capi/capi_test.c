/*
** A plain C11 program against autocall.h: the library's interface is C, so
** it must compile, link and behave the same from C. Exits 0 on success.
*/
#include <stdio.h>
#include <string.h>

#include "autocall/autocall.h"

static const char kHead[] =
    "Member:   .AddSourceFile(%s)\r\nFunction: CallMethod\r\nError In: InvokeV\r\nError:    ";
static const char kTail[] = "\r\nCode:     80070057\r\nSource:   Application";

static int g_failures;
static int g_callbacks;

#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      g_failures++;                                                            \
    }                                                                          \
  } while (0)

static int SameText(LPCWSTR a, const char* b) {
  if (a == NULL) return 0;
  for (; *a != 0 && *b != 0; a++, b++) {
    if (*a != (OLECHAR)(unsigned char)*b) return 0;
  }
  return *a == 0 && *b == 0;
}

static void CountCallback(ErrorRecord* record) {
  if (record != NULL && record->completed) g_callbacks++;
}

int main(void) {
  ErrorRecord* record = (ErrorRecord*)&g_failures;
  char text[512];
  BSTR bstr = NULL;
  ErrorOptions options = {0};
  HRESULT hr;

  CHECK(dhStartup(FALSE, FALSE) == S_OK);
  CHECK(dhGetErrorRecord(&record) == S_OK && record == NULL);
  CHECK(dhFormatErrorA(NULL, text, sizeof text, TRUE) == S_OK);
  CHECK(strcmp(text, "No error information available.") == 0);

  options.errorCallback = CountCallback;
  CHECK(dhSetErrorOptions(&options) == S_OK);

  /* a variadic call from C, refused before any object is touched */
  hr = dhCallMethod(NULL, OLESTR(".AddSourceFile(%s)"), "ch1.html");
  CHECK(hr == E_INVALIDARG);
  CHECK(g_callbacks == 1);
  CHECK(dhGetErrorRecord(&record) == S_OK && record != NULL);
  CHECK(record->hresult == E_INVALIDARG && record->completed);
  CHECK(SameText(record->outerFunction, "CallMethod"));
  CHECK(SameText(record->failingFunction, "InvokeV"));
  CHECK(dhFormatErrorA(NULL, text, sizeof text, TRUE) == S_OK);
  /* the system's text for the code differs between systems: compare around it */
  CHECK(strncmp(text, kHead, strlen(kHead)) == 0);
  CHECK(strlen(text) > strlen(kTail) && strcmp(text + strlen(text) - strlen(kTail), kTail) == 0);
  CHECK(strstr(text, "\r\n\r\n") == NULL); /* the text's own line break is gone */

  CHECK(dhAnsiToBstr("abc", &bstr) == S_OK && bstr != NULL);
  CHECK(SameText(bstr, "abc"));
  SysFreeString(bstr);

  options.errorCallback = NULL;
  CHECK(dhSetErrorOptions(&options) == S_OK);
  dhShutdown(FALSE);
  CHECK(dhGetErrorRecord(&record) == S_OK && record == NULL);

  if (g_failures != 0) fprintf(stderr, "%d checks failed\n", g_failures);
  return g_failures == 0 ? 0 : 1;
}
