/*
** The cover page and the title page (frontmatter.h), built with libxml2
** like every document of the book.
*/
#include "publisher/write/frontmatter.h"

#include <libxml/tree.h>

#include "publisher/support/xmlout.h"
#include "publisher/write/xhtml.h"

namespace pub {
namespace {

/* A new content document with its head: the root html element, the title
   and, when sheet is set, the link to it. Returns the body. */
xmlNodePtr NewPage(xmlDocPtr* doc, const std::string& title, const std::string& sheet,
                   const std::string& lang, bool oeb, const char* body_type) {
  *doc = xmlNewDoc(BAD_CAST "1.0");
  if (oeb)
    xmlCreateIntSubset(*doc, BAD_CAST "html", BAD_CAST kOebDocPublic, BAD_CAST kOebDocSystem);
  else
    xmlCreateIntSubset(*doc, BAD_CAST "html", nullptr, nullptr);
  xmlNodePtr html = xmlNewDocNode(*doc, nullptr, BAD_CAST "html", nullptr);
  xmlDocSetRootElement(*doc, html);
  xmlSetNs(html, xmlNewNs(html, BAD_CAST kXhtmlNs, nullptr));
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
  xmlNodePtr body = AddElement(html, "body");
  if (ops) xmlSetNsProp(body, ops, BAD_CAST "type", BAD_CAST body_type);
  return body;
}

}  // namespace

std::string CoverPage(const std::string& href, int width, int height, const std::string& title,
                      const std::string& lang, bool oeb) {
  xmlDocPtr doc;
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
    return DumpXml(doc);
  }
  xmlNodePtr head = body->prev;
  xmlNodePtr style = AddElement(head, "style", "html,body{margin:0;padding:0;height:100%}"
                                               "svg{display:block;width:100%;height:100%}");
  Prop(style, "type", "text/css");
  Prop(body, "style", "margin:0;padding:0");
  /* the SVG wrapper scales the image to the page whatever its shape,
     keeping its proportions, as reading systems expect of a cover */
  xmlNodePtr svg = xmlNewChild(body, nullptr, BAD_CAST "svg", nullptr);
  xmlNsPtr svg_ns = xmlNewNs(svg, BAD_CAST kSvgNs, nullptr);
  xmlNsPtr xlink = xmlNewNs(svg, BAD_CAST kXlinkNs, BAD_CAST "xlink");
  xmlSetNs(svg, svg_ns);
  Prop(svg, "version", "1.1");
  Prop(svg, "width", "100%");
  Prop(svg, "height", "100%");
  Prop(svg, "viewBox", "0 0 " + w + " " + h);
  Prop(svg, "preserveAspectRatio", "xMidYMid meet");
  xmlNodePtr title_el = xmlNewChild(svg, svg_ns, BAD_CAST "title", nullptr);
  xmlNodeAddContent(title_el, BAD_CAST XmlText(title).c_str());
  xmlNodePtr image = xmlNewChild(svg, svg_ns, BAD_CAST "image", nullptr);
  Prop(image, "width", w);
  Prop(image, "height", h);
  xmlSetNsProp(image, xlink, BAD_CAST "href", BAD_CAST XmlText(href).c_str());
  return DumpXml(doc);
}

std::string TitlePageDocument(const TitlePage& page, const std::string& sheet_href,
                              const std::string& lang, bool oeb) {
  xmlDocPtr doc;
  xmlNodePtr body = NewPage(&doc, page.title, sheet_href, lang, oeb, "titlepage");
  xmlNodePtr div = AddElement(body, "div");
  Prop(div, "class", "qv-titlepage");
  AddElement(div, "h1", page.title);
  if (!page.author.empty()) Prop(AddElement(div, "p", page.author), "class", "qv-author");
  if (!page.publisher.empty())
    Prop(AddElement(div, "p", page.publisher), "class", "qv-publisher");
  if (!page.date.empty()) Prop(AddElement(div, "p", page.date), "class", "qv-date");
  if (!page.isbn.empty()) Prop(AddElement(div, "p", "ISBN " + page.isbn), "class", "qv-isbn");
  return DumpXml(doc);
}

}  // namespace pub
