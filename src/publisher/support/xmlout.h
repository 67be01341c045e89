/*
** XML output: the few libxml2 tree-building helpers the writers share,
** serialisation of a finished document as UTF-8, and XmlStream, which
** writes a document as text without building a tree.
*/
#ifndef QV_PUBLISHER_XMLOUT_H
#define QV_PUBLISHER_XMLOUT_H

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

/* Appends text to *out as XML character data (XmlText, then '&', '<', '>'
   escaped); in an attribute value also '"', and tab and line ends as
   character references, so that they read back as they were. */
void AppendEscaped(std::string* out, std::string_view text, bool attribute);

/*
** A document written as UTF-8 text as it goes, in the order of its
** elements, one element a line, indented by its depth: the package,
** navigation and NCX of a book with a great many documents are written
** without a tree of a node per element and attribute. Elements hold
** either elements or one text, never both. Names are the caller's
** literals; every text and attribute value passes through XmlText and is
** escaped.
**
**   XmlStream x;
**   x.Open("package").Attr("version", "3.0");
**   x.Leaf("title", title);
**   x.Close();
**   std::string xml = x.Take();
*/
class XmlStream {
 public:
  /* Starts with the XML declaration, then doctype (a whole line, e.g.
     "<!DOCTYPE html>") when it is not empty. */
  explicit XmlStream(std::string_view doctype = "");

  /* Starts element name inside the open one. */
  XmlStream& Open(const char* name);
  /* Adds an attribute to the element just opened (before its content). */
  XmlStream& Attr(const char* name, std::string_view value);
  /* Sets the text of the element just opened (its only content). */
  XmlStream& Text(std::string_view text);
  /* Ends the innermost open element. */
  XmlStream& Close();
  /* An element with text (none when empty) and no attributes. */
  XmlStream& Leaf(const char* name, std::string_view text = "");
  /* Open, and Attr for each (name, value) of attrs, then Close. */
  XmlStream& Empty(const char* name,
                   std::initializer_list<std::pair<const char*, std::string_view>> attrs);

  /* The document, every element closed. */
  std::string Take();

 private:
  void EndStartTag();
  std::string out_;
  std::vector<const char*> open_; /* the open elements, outermost first */
  bool in_start_ = false;         /* the innermost element's start tag is not yet ended */
  bool has_text_ = false;         /* the innermost element has its text */
  bool has_children_ = false;     /* the innermost element holds elements */
};

}  // namespace pub

#endif /* QV_PUBLISHER_XMLOUT_H */
