// Counts the words of a text with a Scripting.Dictionary, from C++: Exists,
// an indexed property put (".Item(%s) = %d"), Count, then the keys by
// enumeration with the count of each. The class is the system's on Windows
// and the layer's own on Linux.
#include <cstdio>
#include <sstream>
#include <string>

#include "autocall/autocall.h"

int main() {
  const std::string text = "the cat saw the dog and the dog saw the cat run";
  IDispatch* counts = nullptr;
  IEnumVARIANT* words = nullptr;
  LONG distinct = 0;

  dhStartup(TRUE, FALSE);
  HRESULT hr = dhCreateObject(OLESTR("Scripting.Dictionary"), nullptr, &counts);
  std::istringstream in(text);
  for (std::string word; SUCCEEDED(hr) && in >> word;) {
    BOOL seen = FALSE;
    LONG n = 0;
    hr = dhGetValue(OLESTR("%b"), &seen, counts, OLESTR(".Exists(%s)"), word.c_str());
    if (SUCCEEDED(hr) && seen) {
      hr = dhGetValue(OLESTR("%d"), &n, counts, OLESTR(".Item(%s)"), word.c_str());
    }
    if (SUCCEEDED(hr)) hr = dhPutValue(counts, OLESTR(".Item(%s) = %d"), word.c_str(), n + 1);
  }
  if (SUCCEEDED(hr)) hr = dhGetValue(OLESTR("%d"), &distinct, counts, OLESTR(".Count"));
  if (SUCCEEDED(hr)) {
    std::printf("%ld distinct words\n", static_cast<long>(distinct));
    hr = dhEnumBegin(&words, counts, nullptr);  // a dictionary enumerates its keys
  }
  if (SUCCEEDED(hr)) {
    VARIANT word;
    VariantInit(&word);
    while ((hr = dhEnumNextVariant(words, &word)) == S_OK) {
      LONG n = 0;
      if (SUCCEEDED(dhGetValue(OLESTR("%d"), &n, counts, OLESTR(".Item(%v)"), &word))) {
        char* ansi = nullptr;
        if (SUCCEEDED(dhBstrToAnsi(word.bstrVal, &ansi))) {
          std::printf("  %-4s %ld\n", ansi, static_cast<long>(n));
        }
        SysFreeString(reinterpret_cast<BSTR>(ansi));
      }
      VariantClear(&word);
    }
    if (hr == S_FALSE) hr = S_OK;
    words->Release();
  }
  if (counts != nullptr) counts->Release();

  if (FAILED(hr)) {
    char report[1024];
    dhFormatErrorA(nullptr, report, sizeof report, TRUE);
    std::fprintf(stderr, "%s\n", report);
  }
  dhShutdown(TRUE);
  return FAILED(hr) ? 1 : 0;
}
