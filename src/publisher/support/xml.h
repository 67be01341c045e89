/*
** libxml2 trees in the engine's terms: a document that frees itself,
** attribute and text values read as std::string, and serialisation that
** leaves the tree with its owner.
*/
#ifndef QV_PUBLISHER_XML_H
#define QV_PUBLISHER_XML_H

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <string>
#include <string_view>

namespace pub {

struct XmlDocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

/* A libxml2 document, freed with its holder. */
using XmlDoc = std::unique_ptr<xmlDoc, XmlDocFree>;

/* How the engine reads back the XML it wrote: no network, no size limit
   of libxml2's own (the engine bounds its documents). */
constexpr int kXmlReadBack = XML_PARSE_NONET | XML_PARSE_HUGE;

/* text parsed as an XML document (in encoding, null for what the text
   declares); null when it is not one. */
XmlDoc ReadXml(std::string_view text, int options = kXmlReadBack, const char* encoding = "UTF-8");

/* The value of n's attribute name in no namespace; "" when it has none. */
std::string Attr(const xmlNode* n, const char* name);

/* The value of n's first attribute called name, in any namespace; "" when
   it has none. */
std::string AttrAnyNs(const xmlNode* n, const char* name);

/* The value of attribute a, entities and character references resolved. */
std::string AttrValue(const xmlAttr* a);

/* The text of n and of everything under it. */
std::string TextContent(const xmlNode* n);

/* n and everything under it as XML, without formatting; the tree stays as
   it was. Throws std::bad_alloc when libxml2 runs out of memory. */
std::string NodeXml(xmlDoc* doc, xmlNode* n);

/* doc as UTF-8 with its XML declaration; doc stays with its owner. Throws
   std::bad_alloc when libxml2 (or the string) runs out of memory, so that
   no output cut short is ever taken for a document. */
std::string DocXml(xmlDoc* doc);

}  // namespace pub

#endif /* QV_PUBLISHER_XML_H */
