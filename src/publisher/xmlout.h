/*
** XML output with libxml2: the few tree-building helpers the writers share,
** and serialisation of a finished document as UTF-8.
*/
#ifndef QV_PUBLISHER_XMLOUT_H
#define QV_PUBLISHER_XMLOUT_H

#include <string>

struct _xmlDoc;
struct _xmlNode;
struct _xmlNs;

namespace pub {

/* Serialises an XML document as UTF-8 with its declaration, then frees it.
   "" when libxml2 runs out of memory. */
std::string DumpXml(_xmlDoc* doc);

/* Appends element name (in parent's namespace) with text content. */
_xmlNode* AddElement(_xmlNode* parent, const char* name, const std::string& text = "");

/* Sets attribute name of n to value. */
void Prop(_xmlNode* n, const char* name, const std::string& value);

/* Appends a Dublin Core element name (namespace dc) with text to meta. */
_xmlNode* AddDc(_xmlNode* meta, _xmlNs* dc, const char* name, const std::string& text);

}  // namespace pub

#endif /* QV_PUBLISHER_XMLOUT_H */
