/*
** The cover page and the title page (frontmatter.h), built with libxml2
** like every document of the book.
*/
#include "publisher/write/frontmatter.h"

#include <libxml/tree.h>

#include "publisher/css/classes.h"
#include "publisher/images/coverimage.h"
#include "publisher/intake/elements.h"
#include "publisher/intake/tree.h"
#include "publisher/support/paths.h"
#include "publisher/support/text.h"
#include "publisher/support/xml.h"
#include "publisher/support/xmlout.h"
#include "publisher/write/xhtml.h"

namespace pub {
namespace {

/* A new content document with its head: the root html element, the title
   and, when sheet is set, the link to it. Returns the body. */
xmlNodePtr NewPage(XmlDoc* owned, const std::string& title, const std::string& sheet,
                   const std::string& lang, bool oeb, const char* body_type) {
  owned->reset(xmlNewDoc(BAD_CAST "1.0"));
  xmlDocPtr doc = owned->get();
  if (oeb)
    xmlCreateIntSubset(doc, BAD_CAST "html", BAD_CAST kOebDocPublic, BAD_CAST kOebDocSystem);
  else
    xmlCreateIntSubset(doc, BAD_CAST "html", nullptr, nullptr);
  xmlNodePtr html = xmlNewDocNode(doc, nullptr, BAD_CAST "html", nullptr);
  xmlDocSetRootElement(doc, html);
  xmlSetNs(html, xmlNewNs(html, BAD_CAST kXhtmlNs, nullptr));
  // The epub prefix is declared only for EPUB. In an Open eBook document ops stays null, which
  // also leaves the type attribute off the body below.
  xmlNsPtr ops = oeb ? nullptr : xmlNewNs(html, BAD_CAST kOpsNs, BAD_CAST "epub");
  if (!oeb) Prop(html, "lang", lang);
  xmlNodeSetLang(html, BAD_CAST XmlText(lang).c_str());
  xmlNodePtr head = AddElement(html, "head");
  AddElement(head, "title", title);
  if (!sheet.empty()) {
    xmlNodePtr link = AddElement(head, "link");
    Prop(link, "rel", "stylesheet");
    Prop(link, "type", oeb ? "text/x-oeb1-css" : "text/css");
    Prop(link, "href", sheet);
  }
  // The body follows the head with nothing between them; CoverPage relies on this when it takes
  // body->prev for the head.
  xmlNodePtr body = AddElement(html, "body");
  if (ops) xmlSetNsProp(body, ops, BAD_CAST "type", BAD_CAST body_type);
  return body;
}

}  // namespace

std::string CoverPage(const std::string& href, int width, int height, const std::string& title,
                      const std::string& lang, bool oeb) {
  XmlDoc doc; /* freed if the building throws */
  xmlNodePtr body = NewPage(&doc, title, "", lang, oeb, "cover");
  std::string w = std::to_string(width), h = std::to_string(height);
  if (oeb) {
    /* an Open eBook document has no SVG: the image alone, as wide as the page */
    Prop(body, "style", "margin:0;padding:0;text-align:center");
    xmlNodePtr div = AddElement(body, "div");
    xmlNodePtr img = AddElement(div, "img");
    Prop(img, "src", href);
    Prop(img, "alt", title);
    Prop(img, "style", "height:100%;max-width:100%");
    return DumpXml(doc.release());
  }
  xmlNodePtr head = body->prev;
  xmlNodePtr style = AddElement(head, "style",
                                "html,body{margin:0;padding:0;height:100%}"
                                "svg{display:block;width:100%;height:100%}");
  Prop(style, "type", "text/css");
  Prop(body, "style", "margin:0;padding:0");
  /* the SVG wrapper scales the image to the page whatever its shape,
     keeping its proportions, as reading systems expect of a cover */
  xmlNodePtr svg = xmlNewChild(body, nullptr, BAD_CAST "svg", nullptr);
  xmlNsPtr svg_ns = xmlNewNs(svg, BAD_CAST kSvgNs, nullptr);
  xmlNsPtr xlink = xmlNewNs(svg, BAD_CAST kXlinkNs, BAD_CAST "xlink");
  // Created without a namespace, svg inherits XHTML's from the body, and its own can be declared
  // only once the node exists; this line then moves it over. The children below are given svg_ns
  // directly.
  xmlSetNs(svg, svg_ns);
  Prop(svg, "version", "1.1");
  Prop(svg, "width", "100%");
  Prop(svg, "height", "100%");
  // The image's width and height become the coordinate system: 600 by 800 gives "0 0 600 800",
  // which the image element below fills exactly.
  Prop(svg, "viewBox", "0 0 " + w + " " + h);
  Prop(svg, "preserveAspectRatio", "xMidYMid meet");
  xmlNodePtr title_el = xmlNewChild(svg, svg_ns, BAD_CAST "title", nullptr);
  // Added separately because xmlNewChild reads its content for entities, where a bare ampersand in
  // a title would break; xmlNodeAddContent takes plain text.
  xmlNodeAddContent(title_el, BAD_CAST XmlText(title).c_str());
  xmlNodePtr image = xmlNewChild(svg, svg_ns, BAD_CAST "image", nullptr);
  Prop(image, "width", w);
  Prop(image, "height", h);
  xmlSetNsProp(image, xlink, BAD_CAST "href", BAD_CAST XmlText(href).c_str());
  return DumpXml(doc.release());
}

// The heading is written for any input, while an empty author, publisher, date or ISBN leaves out
// its paragraph. The ISBN is printed as given, hyphens included.
std::string TitlePageDocument(const TitlePage& page, const std::string& sheet_href,
                              const std::string& lang, bool oeb) {
  XmlDoc doc; /* freed if the building throws */
  xmlNodePtr body = NewPage(&doc, page.title, sheet_href, lang, oeb, "titlepage");
  xmlNodePtr div = AddElement(body, "div");
  Prop(div, "class", kTitlePageClass);
  AddElement(div, "h1", page.title);
  if (!page.author.empty()) Prop(AddElement(div, "p", page.author), "class", kAuthorClass);
  if (!page.publisher.empty()) Prop(AddElement(div, "p", page.publisher), "class", kPublisherClass);
  if (!page.date.empty()) Prop(AddElement(div, "p", page.date), "class", kDateClass);
  if (!page.isbn.empty()) Prop(AddElement(div, "p", "ISBN " + page.isbn), "class", kIsbnClass);
  return DumpXml(doc.release());
}

namespace {

/* A first source longer than this is more than a title page. */
constexpr size_t kMaxTitlePageText = 4000;

/* The lines of a document's text: what its blocks hold, white space
   collapsed, lower case (ASCII). */
struct Lines {
  const SourceDoc* doc = nullptr; /* whose furniture is left out */
  // Starts with one empty line, and no method removes a line, so lines.back() is valid at any
  // time.
  std::vector<std::string> lines = std::vector<std::string>(1);
  size_t bytes = 0;

  // Does nothing on an empty line, so nested blocks that open or close together make a single
  // break.
  void Break() {
    if (!lines.back().empty()) lines.emplace_back();
  }
  void Add(const char* text) {
    // Stops one byte past the limit, so that bytes > kMaxTitlePageText tells the caller the text
    // was too long; blanks are not counted. On an empty line, "  Ann   Lee" loses its leading
    // blanks and becomes "ann lee", with one blank for the whole run.
    for (const char* p = text; *p && bytes <= kMaxTitlePageText; p++) {
      std::string& line = lines.back();
      if (IsSpace(*p)) {
        if (!line.empty() && line.back() != ' ') line += ' ';
        continue;
      }
      line += *p >= 'A' && *p <= 'Z' ? char(*p - 'A' + 'a') : *p;
      bytes++;
    }
  }
  void Walk(const GumboNode* n, int depth) {
    if (depth > kMaxDepth || bytes > kMaxTitlePageText) return;
    if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_CDATA) return Add(n->v.text.text);
    if (!IsElement(n)) return;
    const GumboElement* el = &n->v.element;
    if (doc && doc->furniture->count(el->start_pos.offset)) return;
    Kind kind = RuleOf(el).kind;
    // A dropped element takes its whole subtree with it. html is excepted, or the walk from the
    // root could end before it reached any text.
    if (kind == kDrop && el->tag != GUMBO_TAG_HTML) return;
    bool block = kind == kBlock || kind == kText || el->tag == GUMBO_TAG_BR;
    if (block) Break();
    for (unsigned i = 0; i < el->children.length; i++)
      Walk(static_cast<const GumboNode*>(el->children.data[i]), depth + 1);
    if (block) Break();
  }
};

// Runs a value through the same Add as the document's text, so the two can be compared directly: "
// My  BOOK " becomes "my book". Add leaves at most one blank at the end, so one pop_back is
// enough.
std::string Normal(const std::string& text) {
  Lines l;
  l.Add(text.c_str());
  std::string& s = l.lines.back();
  if (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// An empty part must not match: find would place it at 0, and a project without a publisher would
// then excuse any line.
bool Has(const std::string& line, const std::string& part) {
  return !part.empty() && line.find(part) != std::string::npos;
}

/* A line of a title page's small print. */
bool IsLegalLine(const std::string& line) {
  static const char* const kWords[] = {"\xc2\xa9",  "(c)",       "copyright", "rights",
                                       "licen",     "isbn",      "edition",   "printed",
                                       "published", "permission"};
  for (const char* w : kWords)
    if (Has(line, w)) return true;
  return false;
}

std::string BookTitle(const Project& p) {
  return p.book_title.empty() ? p.book_file_name : p.book_title;
}

}  // namespace

// The first heading must be the book's title; after that, one line that is not the title, holds no
// author, publisher or date and has no small-print word is enough for false. With title My Book
// and author Ann Lee, the lines "my book", "by ann lee" and "all rights reserved" pass, while
// "chapter one" fails.
bool OpensWithTitlePage(const Book& book) {
  if (book.docs.empty() || !book.docs[0].tree || book.docs[0].headings.empty()) return false;
  const Project& p = *book.project;
  const SourceDoc& d = book.docs[0];
  std::string title = Normal(BookTitle(p));
  if (title.empty() || Normal(d.headings[0].text) != title) return false;
  Lines text;
  text.doc = &d;
  RebuiltTree tree(*d.tree);
  text.Walk(tree.output()->root, 0);
  // Checked before the lines, because past the limit the walk stopped early and they are
  // incomplete.
  if (text.bytes > kMaxTitlePageText) return false;
  const std::string author = Normal(p.author_first_name), publisher = Normal(p.publisher),
                    date = Normal(p.publish_date);
  for (std::string line : text.lines) {
    // Add may leave a blank at the end, and "my book " would not equal the title.
    if (!line.empty() && line.back() == ' ') line.pop_back();
    if (line.empty() || line == title || Has(line, author) || Has(line, publisher) ||
        Has(line, date) || IsLegalLine(line))
      continue;
    return false;
  }
  return true;
}

// The cover comes before the title page. An empty name in naming leaves out its page, and a
// negative cover index means there is no image to show. Each link is relative to the page that
// holds it.
std::vector<OutFile> FrontMatterFiles(const Book& book) {
  std::vector<OutFile> files;
  const Project& p = *book.project;
  bool oeb = book.flavor == Flavor::kOeb;
  std::string title = BookTitle(p);
  if (!book.naming.cover_page_name.empty() && book.front.cover >= 0) {
    const Resource& r = book.resources[size_t(book.front.cover)];
    files.push_back(
        {book.naming.cover_page_name, CoverPage(RelativeHref(book.naming.cover_page_name, r.out_name), r.width,
                                         r.height, title, book.meta.language, oeb)});
  }
  if (!book.naming.title_page_name.empty())
    files.push_back({book.naming.title_page_name,
                     TitlePageDocument(
                         {title, p.author_first_name, p.publisher, p.publish_date, p.isbn},
                         RelativeHref(book.naming.title_page_name, book.naming.stylesheet), book.meta.language, oeb)});
  return files;
}

Status AddFrontMatter(const Book& book, ResourceSet* resources, FrontMatter* front,
                      BuildLog* log) {
  Status done = AddCover(book, resources, &front->cover, log);
  // The title page is wanted only when the cover step succeeded and the first source does not open
  // with one already, so the book does not get two.
  front->title_page = done.ok() && !OpensWithTitlePage(book);
  return done;
}

}  // namespace pub
