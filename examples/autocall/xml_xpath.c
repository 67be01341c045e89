/*
** Queries an XML document with MSXML2.DOMDocument and XPath: loads a
** catalogue from text, selects the titles of the books published after
** 2000 and walks the node list.
*/
#define COBJMACROS
#include <stdio.h>

#include "autocall/autocall.h"

/* Loads the text into a document object, switches it to XPath and runs one query, whose node list
   then serves both the count and the enumeration. The loading and the switch must come before the
   query. */
static const OLECHAR kCatalogue[] = OLESTR(
    "<catalogue>"
    "<book year='1998'><title>Stone Paths</title></book>"
    "<book year='2004'><title>The Glass River</title></book>"
    "<book year='2011'><title>Harbour Lights</title></book>"
    "</catalogue>");

int main(void) {
  IDispatch* doc = NULL;
  IDispatch* titles = NULL;
  IEnumVARIANT* nodes = NULL;
  IDispatch* node = NULL;
  BOOL loaded = FALSE;
  LONG count = 0;
  HRESULT hr;

  dhStartup(TRUE, FALSE);
  hr = dhCreateObject(OLESTR("MSXML2.DOMDocument"), NULL, &doc);
  if (SUCCEEDED(hr)) hr = dhPutValue(doc, OLESTR(".async = %b"), FALSE);
  if (SUCCEEDED(hr))
    hr = dhGetValue(OLESTR("%b"), &loaded, doc, OLESTR(".loadXML(%S)"), kCatalogue);
  /* Text that doesn't parse shows up as a false result, not as a failed call, so it is turned into
     an error here. */
  if (SUCCEEDED(hr) && !loaded) hr = E_FAIL;
  /* MSXML 3 reads XSL patterns unless told to use XPath */
  if (SUCCEEDED(hr)) {
    hr = dhCallMethod(doc, OLESTR(".setProperty(%S, %S)"), OLESTR("SelectionLanguage"),
                      OLESTR("XPath"));
  }
  if (SUCCEEDED(hr)) {
    /* XPath compares the year as a number: 1998 fails, 2004 and 2011 pass, so two titles are
       selected. */
    hr = dhGetValue(OLESTR("%o"), &titles, doc, OLESTR(".selectNodes(%S)"),
                    OLESTR("/catalogue/book[@year > 2000]/title"));
  }
  if (SUCCEEDED(hr)) hr = dhGetValue(OLESTR("%d"), &count, titles, OLESTR(".length"));
  if (SUCCEEDED(hr)) hr = dhEnumBegin(&nodes, titles, NULL);
  if (SUCCEEDED(hr)) {
    /* Each node arrives with its own reference, given back at the end of the pass, even when its
       text couldn't be read. */
    while ((hr = dhEnumNextObject(nodes, &node)) == S_OK) {
      char* text = NULL;
      if (SUCCEEDED(dhGetValue(OLESTR("%s"), &text, node, OLESTR(".text")))) {
        printf("  %s\n", text);
        SysFreeString((BSTR)text);
      }
      IDispatch_Release(node);
    }
    if (hr == S_FALSE) hr = S_OK;
    IEnumVARIANT_Release(nodes);
  }
  /* The count is the list's length, read before the walk, not a tally of printed lines. */
  if (SUCCEEDED(hr)) printf("%ld titles after 2000\n", (long)count);
  if (titles != NULL) IDispatch_Release(titles);
  if (doc != NULL) IDispatch_Release(doc);

  if (FAILED(hr)) {
    char report[1024];
    dhFormatErrorA(NULL, report, sizeof report, TRUE);
    fprintf(stderr, "%s\n", report);
  }
  dhShutdown(TRUE);
  return FAILED(hr) ? 1 : 0;
}
