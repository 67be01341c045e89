/*
** Walks a folder with Scripting.FileSystemObject: every file with its size,
** then the subfolders, each one an object released as soon as it is read.
**
**   folder_walk [folder]      (default: the current folder)
*/
#define COBJMACROS
#include <stdio.h>

#include "autocall/autocall.h"

/* Prints the Name of every element of the collection member of folder. */
static HRESULT ListItems(IDispatch* folder, LPCOLESTR member, int withSize, LONG* count) {
  IEnumVARIANT* items = NULL;
  IDispatch* item = NULL;
  HRESULT hr = dhEnumBegin(&items, folder, member);
  if (FAILED(hr)) return hr;
  while ((hr = dhEnumNextObject(items, &item)) == S_OK) {
    char* name = NULL;
    double size = 0;
    if (SUCCEEDED(dhGetValue(OLESTR("%s"), &name, item, OLESTR(".Name")))) {
      if (withSize && SUCCEEDED(dhGetValue(OLESTR("%e"), &size, item, OLESTR(".Size")))) {
        printf("  %-32s %12.0f bytes\n", name, size);
      } else {
        printf("  %s%s\n", name, withSize ? "" : "\\");
      }
      SysFreeString((BSTR)name);
    }
    IDispatch_Release(item);
    (*count)++;
  }
  IEnumVARIANT_Release(items);
  return hr == S_FALSE ? S_OK : hr;
}

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : ".";
  IDispatch* fso = NULL;
  IDispatch* folder = NULL;
  char* fullPath = NULL;
  LONG files = 0, folders = 0;
  HRESULT hr;

  dhStartup(TRUE, FALSE);
  hr = dhCreateObject(OLESTR("Scripting.FileSystemObject"), NULL, &fso);
  if (SUCCEEDED(hr)) hr = dhGetValue(OLESTR("%o"), &folder, fso, OLESTR(".GetFolder(%s)"), path);
  if (SUCCEEDED(hr)) hr = dhGetValue(OLESTR("%s"), &fullPath, folder, OLESTR(".Path"));
  if (SUCCEEDED(hr)) hr = ListItems(folder, OLESTR(".Files"), 1, &files);
  if (SUCCEEDED(hr)) hr = ListItems(folder, OLESTR(".SubFolders"), 0, &folders);
  if (SUCCEEDED(hr))
    printf("%ld files in %s, %ld subfolders\n", (long)files, fullPath, (long)folders);
  SysFreeString((BSTR)fullPath);
  if (folder != NULL) IDispatch_Release(folder);
  if (fso != NULL) IDispatch_Release(fso);

  if (FAILED(hr)) {
    char report[1024];
    dhFormatErrorA(NULL, report, sizeof report, TRUE);
    fprintf(stderr, "%s\n", report);
  }
  dhShutdown(TRUE);
  return FAILED(hr) ? 1 : 0;
}
