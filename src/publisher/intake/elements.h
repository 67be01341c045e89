/*
** What becomes of each HTML element in a book, and the few questions about
** gumbo's tree that the first pass and the conversion both ask.
*/
#ifndef QV_PUBLISHER_ELEMENTS_H
#define QV_PUBLISHER_ELEMENTS_H

#include <gumbo.h>

#include <string>
#include <string_view>

namespace pub {

/* Elements nested deeper than this are left out, in both passes alike, so
   that hostile input cannot exhaust the stack. */
constexpr int kMaxDepth = 200;

/* What becomes of an HTML element. */
enum Kind : unsigned char {
  kDrop,     /* element and content left out */
  kUnwrap,   /* content kept, element left out */
  kBlock,    /* block element with flow content */
  kText,     /* block element with phrasing content: p, h1-h6, pre, ... */
  kInline,   /* phrasing element; a div when it holds blocks */
  kSpanLike, /* presentational or transparent: inline or div by content */
  kVoid,     /* br, hr, img, col */
};

/* epub/oeb: the element written for each flavour; cls: a class that keeps
   the presentational meaning (styled by the book's stylesheet) or the
   element's name where another element stands for it (in EPUB, an element
   written as itself needs none). */
struct Rule {
  GumboTag tag;
  Kind kind;
  const char* epub;
  const char* oeb;
  const char* cls;
};

/* The element's rule: kDrop for foreign (SVG, MathML) elements and for the
   tags the table leaves out (head elements, scripts, embedded objects,
   forms' controls). */
const Rule& RuleOf(const GumboElement* el);

/* An element or a template (which gumbo gives a node type of its own). */
bool IsElement(const GumboNode* n);

/* The value of attribute name of el, nullptr when it has none. */
const char* Attr(const GumboElement* el, const char* name);

/* 1, 2 or 3 for an HTML h1, h2 or h3 (the headings the navigation lists),
   1 for a page title written as <div class="title"> inside <div
   class="headertitle">, else 0. */
int NavLevel(const GumboElement* el);

/* The anchor an element defines: its id, else an <a>'s name; "" for none. */
std::string RawId(const GumboElement* el);

/* Appends the text of n (at nesting depth) as XML may hold it (XmlText)
   with white space collapsed, skipping what the conversion leaves out
   (page furniture marked as such, the permalink signs of headings). */
void AppendText(const GumboNode* n, int depth, std::string* out);

/* The text of n as AppendText gives it, trimmed. */
std::string TextOf(const GumboNode* n, int depth);

/* The language an <html> element declares (lang, else xml:lang), trimmed;
   "" when it declares none. */
std::string SourceLang(const GumboNode* html);

/* The first child element of root with tag, nullptr for none. */
const GumboNode* Child(const GumboNode* root, GumboTag tag);

/* The same knowledge, asked by element name: of the written XHTML, which
   the split reads back, and of any HTML element name. */

/* 1 to 6 for h1 to h6 (in lower case, as XHTML writes them), else 0. */
int HeadingLevel(std::string_view name);

/* Whether a block container of this name lets a split go down into it and
   repeat it around any run of its children: its content model allows any
   run of them (not an ol, whose numbers would restart in each part, nor a
   dl, whose dt and dd must stay together, nor a table's rows). */
bool IsRepeatableWrapper(const char* name);

/* Whether text is white space only, as HTML counts it (IsSpace): space,
   tab, line feed, form feed and carriage return. */
bool IsBlank(std::string_view text);

}  // namespace pub

#endif /* QV_PUBLISHER_ELEMENTS_H */
