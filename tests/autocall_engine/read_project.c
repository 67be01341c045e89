/*
** Reads a saved publishing project back: opens the project file with
** dhGetObject (the class comes from the file's extension), prints some of
** its properties and walks its SourceFiles collection.
**
**   read_project book.sbproj
*/
#define COBJMACROS
#include <stdio.h>

#include "autocall/autocall.h"

#ifndef _WIN32
/* On Linux the built-in engine serves "SBPublisher.Project": its library
   registers the classes with the process's class registry, where they stay
   until they are unregistered. */
HRESULT PublisherRegisterClasses(void);
HRESULT PlatUnregisterClass(REFCLSID clsid);
extern const CLSID CLSID_SBPublisherProject;
extern const CLSID CLSID_SBPublisherBuilder;
#endif

/* Prints one text property of project, or the failure. */
static void PrintText(IDispatch* project, const char* label, LPCOLESTR member) {
  char* text = NULL;
  if (SUCCEEDED(dhGetValue(OLESTR("%s"), &text, project, member))) {
    printf("%-10s %s\n", label, text);
    SysFreeString((BSTR)text);
  }
}

int main(int argc, char** argv) {
  OLECHAR path[1024];
  IDispatch* project = NULL;
  IEnumVARIANT* sources = NULL;
  VARIANT source;
  LONG zoom = 0, count = 0;
  BOOL compress = FALSE;
  HRESULT hr;

  if (argc != 2) {
    fprintf(stderr, "usage: read_project <file.sbproj>\n");
    return 2;
  }
  if (MultiByteToWideChar(CP_ACP, 0, argv[1], -1, path, 1024) == 0) return 2;
  dhStartup(TRUE, FALSE);
#ifndef _WIN32
  PublisherRegisterClasses();
#endif

  hr = dhGetObject(path, NULL, &project);
  if (SUCCEEDED(hr)) {
    PrintText(project, "Title:", OLESTR(".BookTitle"));
    PrintText(project, "Author:", OLESTR(".AuthorFirstName"));
    PrintText(project, "Language:", OLESTR(".Language"));
    if (SUCCEEDED(dhGetValue(OLESTR("%d"), &zoom, project, OLESTR(".Zoom")))) {
      printf("%-10s %ld\n", "Zoom:", (long)zoom);
    }
    if (SUCCEEDED(dhGetValue(OLESTR("%b"), &compress, project, OLESTR(".Compress")))) {
      printf("%-10s %s\n", "Compress:", compress ? "yes" : "no");
    }
    hr = dhGetValue(OLESTR("%d"), &count, project, OLESTR(".SourceFiles.Count"));
  }
  if (SUCCEEDED(hr)) {
    printf("%ld sources:\n", (long)count);
    hr = dhEnumBegin(&sources, project, OLESTR(".SourceFiles"));
  }
  if (SUCCEEDED(hr)) {
    VariantInit(&source);
    while ((hr = dhEnumNextVariant(sources, &source)) == S_OK) {
      char* text = NULL;
      if (source.vt == VT_BSTR && SUCCEEDED(dhBstrToAnsi(source.bstrVal, &text))) {
        printf("  %s\n", text);
        SysFreeString((BSTR)text);
      }
      VariantClear(&source);
    }
    IEnumVARIANT_Release(sources);
  }
  if (project != NULL) IDispatch_Release(project);

  if (FAILED(hr)) {
    char report[1024];
    dhFormatErrorA(NULL, report, sizeof report, TRUE);
    fprintf(stderr, "%s\n", report);
  }
  dhShutdown(TRUE);
#ifndef _WIN32
  PlatUnregisterClass(&CLSID_SBPublisherProject);
  PlatUnregisterClass(&CLSID_SBPublisherBuilder);
#endif
  return FAILED(hr) ? 1 : 0;
}
