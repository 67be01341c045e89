/*
** XML output with libxml2 (xmlout.h).
*/
#include "publisher/xmlout.h"

#include <libxml/tree.h>

namespace pub {

std::string DumpXml(xmlDocPtr doc) {
  xmlChar* mem = nullptr;
  int size = 0;
  xmlDocDumpMemoryEnc(doc, &mem, &size, "UTF-8");
  // The length comes from size, not from a terminator. mem stays null when the dump fails, which
  // gives "".
  std::string out = mem ? std::string(reinterpret_cast<char*>(mem), size_t(size)) : "";
  xmlFree(mem);
  xmlFreeDoc(doc);
  return out;
}

xmlNodePtr AddElement(xmlNodePtr parent, const char* name, const std::string& text) {
  xmlNodePtr n = xmlNewChild(parent, parent->ns, BAD_CAST name, nullptr);
  // Text goes in through xmlNodeAddContent because xmlNewChild would read an "&" in its content
  // argument as the start of an entity reference; here it stays plain text and is escaped on
  // output. Empty text adds no child, so the element is written as <empty/>.
  if (!text.empty()) xmlNodeAddContent(n, BAD_CAST text.c_str());
  return n;
}

void Prop(xmlNodePtr n, const char* name, const std::string& value) {
  xmlSetProp(n, BAD_CAST name, BAD_CAST value.c_str());
}

xmlNodePtr AddDc(xmlNodePtr meta, xmlNsPtr dc, const char* name, const std::string& text) {
  xmlNodePtr n = xmlNewChild(meta, dc, BAD_CAST name, nullptr);
  xmlNodeAddContent(n, BAD_CAST text.c_str());
  return n;
}

}  // namespace pub
