/*
** Fuzz target: the SVG sanitiser. The input is one SVG document; when it is
** accepted, what comes out must be well-formed, within the attribute bound,
** and already clean: a second pass accepts it, removes nothing and changes
** nothing.
*/
#include <libxml/parser.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "publisher/images/svg.h"

namespace {

void Fail(const char* what, const std::string& detail) {
  fprintf(stderr, "%s\n%s\n", what, detail.c_str());
  abort();
}

bool WellFormed(const std::string& xml) {
  xmlDocPtr doc = xmlReadMemory(xml.data(), int(xml.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  xmlFreeDoc(doc);
  return doc != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  xmlInitParser();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string in(reinterpret_cast<const char*>(data), size), out, why;
  std::vector<std::string> removed;
  if (!pub::SanitizeSvg(in, &out, &removed, &why)) {
    if (why.empty()) Fail("refused without a reason", in);
    return 0;
  }
  if (!WellFormed(out)) Fail("the image written is not well-formed", out);
  if (pub::MostAttributes(out) > pub::kMaxAttributes) Fail("a tag above the bound", out);
  std::string again, why_again;
  std::vector<std::string> removed_again;
  if (!pub::SanitizeSvg(out, &again, &removed_again, &why_again))
    Fail(("the image written is refused: " + why_again).c_str(), out);
  if (!removed_again.empty()) Fail(("a second pass removes " + removed_again[0]).c_str(), out);
  if (again != out) Fail("a second pass changes the image", out + "\n----\n" + again);
  return 0;
}
