/*
** Fills a Scripting.Dictionary (the system's on Windows, the layer's own on
** Linux) and reads it back: Add, Count, Item and
** Exists, then an enumeration of its keys, then Remove.
*/
#define COBJMACROS
#include <stdio.h>

#include "autocall/autocall.h"

/* A single HRESULT steers the run: a step starts only while the earlier ones succeeded, so the
   first failure falls through to the release, the error report and exit code 1. */
int main(void) {
  static const char* const kKeys[] = {"apple", "pear", "plum"};
  static const int kPrices[] = {120, 95, 240};
  IDispatch* dict = NULL;
  IEnumVARIANT* keys = NULL;
  VARIANT key;
  LONG count = 0, price = 0;
  BOOL exists = FALSE;
  HRESULT hr;

  dhStartup(TRUE, FALSE);
  hr = dhCreateObject(OLESTR("Scripting.Dictionary"), NULL, &dict);
  for (int i = 0; i < 3 && SUCCEEDED(hr); i++) {
    hr = dhCallMethod(dict, OLESTR(".Add(%s, %d)"), kKeys[i], kPrices[i]);
  }
  if (SUCCEEDED(hr)) hr = dhGetValue(OLESTR("%d"), &count, dict, OLESTR(".Count"));
  if (SUCCEEDED(hr)) hr = dhGetValue(OLESTR("%d"), &price, dict, OLESTR(".Item(%s)"), "pear");
  if (SUCCEEDED(hr)) hr = dhGetValue(OLESTR("%b"), &exists, dict, OLESTR(".Exists(%s)"), "fig");
  if (SUCCEEDED(hr)) {
    /* With the table above this reports 3 entries, 95 for pear and no fig. */
    printf("%ld entries; pear costs %ld; fig %s\n", (long)count, (long)price,
           exists ? "is there" : "is not there");
    hr = dhEnumBegin(&keys, dict, NULL); /* a dictionary enumerates its keys */
  }
  if (SUCCEEDED(hr)) {
    VariantInit(&key);
    while ((hr = dhEnumNextVariant(keys, &key)) == S_OK) {
      char* text = NULL;
      LONG value = 0;
      /* Failures here stay out of hr, so a key that is no string or can't be read back is skipped
         and the walk goes on. */
      if (key.vt == VT_BSTR && SUCCEEDED(dhBstrToAnsi(key.bstrVal, &text)) &&
          SUCCEEDED(dhGetValue(OLESTR("%d"), &value, dict, OLESTR(".Item(%s)"), text))) {
        printf("  %-6s %ld\n", text, (long)value);
      }
      /* Runs on the skipped path too, where text may still be NULL, which SysFreeString accepts. */
      SysFreeString((BSTR)text);
      VariantClear(&key);
    }
    /* S_FALSE is the normal end of the enumeration; a real failure code is kept and reported
       below. */
    if (hr == S_FALSE) hr = S_OK;
    IEnumVARIANT_Release(keys);
  }
  if (SUCCEEDED(hr)) hr = dhCallMethod(dict, OLESTR(".Remove(%s)"), "plum");
  /* Reads 2 now, as plum has gone. */
  if (SUCCEEDED(hr)) hr = dhGetValue(OLESTR("%d"), &count, dict, OLESTR(".Count"));
  if (SUCCEEDED(hr)) printf("after Remove: %ld entries\n", (long)count);
  if (dict != NULL) IDispatch_Release(dict);

  if (FAILED(hr)) {
    char report[1024];
    dhFormatErrorA(NULL, report, sizeof report, TRUE);
    fprintf(stderr, "%s\n", report);
  }
  dhShutdown(TRUE);
  return FAILED(hr) ? 1 : 0;
}
