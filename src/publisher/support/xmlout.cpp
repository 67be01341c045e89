/*
** XML output with libxml2 (xmlout.h).
*/
#include "publisher/support/xmlout.h"

#include <libxml/tree.h>
#include <string.h>

#include "publisher/support/xml.h"

namespace pub {

std::string DumpXml(xmlDocPtr doc) {
  XmlDoc owned(doc);
  return DocXml(doc);
}

/* The length of the well-formed UTF-8 sequence at p (n bytes left), and
   its code point in *cp; 0 when the bytes there are not one. */
static size_t Utf8Sequence(const unsigned char* p, size_t n, unsigned long* cp) {
  static const unsigned long kMin[5] = {0, 0, 0x80, 0x800, 0x10000}; /* below: overlong */
  size_t len = p[0] < 0x80         ? 1
               : (p[0] >> 5) == 6  ? 2
               : (p[0] >> 4) == 14 ? 3
               : (p[0] >> 3) == 30 ? 4
                                   : 0;
  if (len == 0 || len > n) return 0;
  unsigned long v = len == 1 ? p[0] : (p[0] & (0x7f >> len));
  for (size_t k = 1; k < len; k++) {
    if ((p[k] & 0xc0) != 0x80) return 0;
    v = (v << 6) | (p[k] & 0x3f);
  }
  if (v < kMin[len] || v > 0x10ffff || (v >= 0xd800 && v <= 0xdfff)) return 0;
  *cp = v;
  return len;
}

std::string XmlText(std::string_view text) {
  /* the kept bytes go out in runs: a run ends where a character is left
     out or replaced */
  std::string out;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size(), run = 0, i = 0;
  while (i < n) {
    unsigned char b = p[i];
    if ((b >= 0x20 && b < 0x7f) || b == '\t' || b == '\n' || b == '\r') {
      i++;
      continue;
    }
    unsigned long cp = b;
    size_t len = b < 0x80 ? 1 : Utf8Sequence(p + i, n - i, &cp);
    bool control = (cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') ||
                   (cp >= 0x7f && cp <= 0x9f) || cp == 0xfffe || cp == 0xffff;
    if (len != 0 && !control) {
      i += len;
      continue;
    }
    if (run == 0) out.reserve(n);
    out.append(text.data() + run, i - run);
    if (len == 0) out += "\xEF\xBF\xBD";
    i += len == 0 ? 1 : len;
    run = i;
  }
  if (run == 0) return std::string(text);
  out.append(text.data() + run, n - run);
  return out;
}

/* Appends element name in namespace ns to parent, with text. */
static xmlNodePtr AddText(xmlNodePtr parent, xmlNsPtr ns, const char* name,
                          const std::string& text) {
  xmlNodePtr n = xmlNewChild(parent, ns, BAD_CAST name, nullptr);
  std::string clean = XmlText(text);
  if (!clean.empty()) xmlNodeAddContent(n, BAD_CAST clean.c_str());
  return n;
}

xmlNodePtr AddElement(xmlNodePtr parent, const char* name, const std::string& text) {
  return AddText(parent, parent->ns, name, text);
}

void Prop(xmlNodePtr n, const char* name, const std::string& value) {
  xmlSetProp(n, BAD_CAST name, BAD_CAST XmlText(value).c_str());
}

xmlNodePtr AddDc(xmlNodePtr meta, xmlNsPtr dc, const char* name, const std::string& text) {
  return AddText(meta, dc, name, text);
}

bool Named(xmlNodePtr n, const char* name) {
  return n->type == XML_ELEMENT_NODE && strcmp(reinterpret_cast<const char*>(n->name), name) == 0;
}

}  // namespace pub
