/*
** libxml2 trees in the engine's terms (xml.h).
*/
#include "publisher/support/xml.h"

#include <libxml/globals.h>
#include <libxml/xmlerror.h>
#include <limits.h>

#include <new>

namespace pub {
namespace {

/* Takes libxml2's errors without printing them: its last error keeps them. */
void KeepQuiet(void*, xmlErrorPtr) {}

/* A string libxml2 allocated, taken and freed; "" for null. */
std::string Take(xmlChar* s) {
  if (!s) return "";
  try {
    std::string out = reinterpret_cast<const char*>(s);
    xmlFree(s);
    return out;
  } catch (...) {
    xmlFree(s);
    throw;
  }
}

}  // namespace

XmlDoc ReadXml(std::string_view text, int options, const char* encoding) {
  if (text.size() > size_t(INT_MAX)) return nullptr;
  return XmlDoc(xmlReadMemory(text.data(), int(text.size()), nullptr, encoding, options));
}

std::string Attr(const xmlNode* n, const char* name) {
  return Take(xmlGetNoNsProp(n, BAD_CAST name));
}

std::string AttrAnyNs(const xmlNode* n, const char* name) {
  return Take(xmlGetProp(n, BAD_CAST name));
}

std::string AttrValue(const xmlAttr* a) {
  return Take(xmlNodeListGetString(a->doc, a->children, 1));
}

std::string TextContent(const xmlNode* n) { return Take(xmlNodeGetContent(n)); }

std::string NodeXml(xmlDoc* doc, xmlNode* n) {
  std::unique_ptr<xmlBuffer, void (*)(xmlBufferPtr)> buf(xmlBufferCreate(), xmlBufferFree);
  if (!buf || xmlNodeDump(buf.get(), doc, n, 0, 0) < 0) throw std::bad_alloc();
  return std::string(reinterpret_cast<const char*>(xmlBufferContent(buf.get())),
                     size_t(xmlBufferLength(buf.get())));
}

/* libxml2 reports a buffer it could not grow only through its last error
   (the output is then cut short), and a buffer it could not allocate at
   all by leaving mem null: both are out of memory. Its error handler is
   the thread's own, so the quiet one is set for this thread only. */
std::string DocXml(xmlDoc* doc) {
  xmlChar* mem = nullptr;
  int size = 0;
  xmlStructuredErrorFunc handler = xmlStructuredError;
  void* context = xmlStructuredErrorContext;
  xmlSetStructuredErrorFunc(nullptr, KeepQuiet);
  xmlResetLastError();
  xmlDocDumpMemoryEnc(doc, &mem, &size, "UTF-8");
  xmlSetStructuredErrorFunc(context, handler);
  const xmlError* last = xmlGetLastError();
  bool failed = mem == nullptr || (last != nullptr && last->code == XML_ERR_NO_MEMORY);
  std::unique_ptr<xmlChar, void (*)(void*)> held(mem, [](void* p) { xmlFree(p); });
  if (failed) throw std::bad_alloc();
  return std::string(reinterpret_cast<char*>(mem), size_t(size));
}

}  // namespace pub
