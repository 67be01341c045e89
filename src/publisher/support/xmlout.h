/*
** XML output with libxml2: the few tree-building helpers the writers share,
** and serialisation of a finished document as UTF-8.
*/
#ifndef QV_PUBLISHER_XMLOUT_H
#define QV_PUBLISHER_XMLOUT_H

#include <string>
#include <string_view>

struct _xmlDoc;
struct _xmlNode;
struct _xmlNs;

namespace pub {

/* Whether n is an element called name. */
bool Named(_xmlNode* n, const char* name);

/* Serialises an XML document as UTF-8 with its declaration, then frees it.
   Throws std::bad_alloc when libxml2 (or the string) runs out of memory,
   so that no output cut short is ever taken for a document. */
std::string DumpXml(_xmlDoc* doc);

/* text as XML 1.0 can hold it: the characters it forbids (C0 controls but
   tab and line ends, U+FFFE and U+FFFF) and those HTML forbids besides
   (DEL and the C1 controls) removed, a byte that is not part of well-formed
   UTF-8 replaced by U+FFFD. Every text the engine writes into an XML
   document, element content and attribute values alike, passes through
   here, so a hostile source or project cannot make a document that is not
   well-formed. */
std::string XmlText(std::string_view text);

/* Appends element name (in parent's namespace) with text content
   (XmlText). */
_xmlNode* AddElement(_xmlNode* parent, const char* name, const std::string& text = "");

/* Sets attribute name of n to value (XmlText). */
void Prop(_xmlNode* n, const char* name, const std::string& value);

/* Appends a Dublin Core element name (namespace dc) with text (XmlText)
   to meta. */
_xmlNode* AddDc(_xmlNode* meta, _xmlNs* dc, const char* name, const std::string& text);

}  // namespace pub

#endif /* QV_PUBLISHER_XMLOUT_H */
