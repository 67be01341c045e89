/*
** Content models (models.h): the fix-ups of a written content document
** that make each element fit where it stands in the target's models.
*/
#include "publisher/write/models.h"

#include <libxml/tree.h>
#include <string.h>

#include <string>

#include "publisher/css/classes.h"
#include "publisher/support/text.h"
#include "publisher/support/xml.h"
#include "publisher/support/xmlout.h"

namespace pub {

bool BlankText(xmlNodePtr n) {
  if (n->type != XML_TEXT_NODE) return false;
  for (const xmlChar* p = n->content; p && *p; p++)
    if (!IsSpace(char(*p))) return false;
  return true;
}

bool EmptyBox(xmlNodePtr n) {
  for (xmlNodePtr k = n->children; k; k = k->next)
    if (k->type == XML_ELEMENT_NODE || (k->type == XML_TEXT_NODE && !BlankText(k))) return false;
  return !xmlHasProp(n, BAD_CAST "id");
}

namespace {

/* Writes n as a div (or, inline, a span) whose class keeps what it was. */
void Demote(xmlNodePtr n, const char* cls, const char* name = "div") {
  std::string list = cls;
  if (xmlHasProp(n, BAD_CAST "class")) {
    list += ' ';
    list += AttrAnyNs(n, "class");
  }
  xmlNodeSetName(n, BAD_CAST name);
  xmlSetProp(n, BAD_CAST "class", BAD_CAST list.c_str());
}

xmlNodePtr FirstElement(xmlNodePtr n) {
  for (n = n->children; n && n->type != XML_ELEMENT_NODE; n = n->next) {
  }
  return n;
}

xmlNodePtr LastElement(xmlNodePtr n) {
  for (n = n->last; n && n->type != XML_ELEMENT_NODE; n = n->prev) {
  }
  return n;
}

/* The first and the last child of n that a reader sees: an element or
   text that is not white space. */
xmlNodePtr FirstShown(xmlNodePtr n) {
  for (n = n->children;
       n && n->type != XML_ELEMENT_NODE && (BlankText(n) || n->type != XML_TEXT_NODE);
       n = n->next) {
  }
  return n;
}

xmlNodePtr LastShown(xmlNodePtr n) {
  for (n = n->last; n && n->type != XML_ELEMENT_NODE && (BlankText(n) || n->type != XML_TEXT_NODE);
       n = n->prev) {
  }
  return n;
}

/* Where the HTML5 elements of an EPUB document stand, as the open
   ancestors of the element looked at. */
enum Within : unsigned {
  kInHeaderFooter = 1, /* header or footer: no header or footer inside */
  kInLink = 2,         /* a: no interactive details inside */
  kInSectioning = 4,   /* article, aside, nav, header, footer: no main inside */
};

/* Whether element n of an EPUB document may stay the HTML5 element it is
   where it stands; false for those that become a div (or a span). A
   details whose summary is not first gets it moved there. */
bool PlacementOk(xmlNodePtr n, unsigned within, bool main_seen) {
  xmlNodePtr parent = n->parent;
  if (Named(n, "header") || Named(n, "footer")) return !(within & kInHeaderFooter);
  if (Named(n, "main")) return !(within & kInSectioning) && !main_seen;
  if (Named(n, "time")) return !FirstElement(n);
  if (Named(n, "summary")) return Named(parent, "details") && FirstShown(parent) == n;
  if (Named(n, "figcaption")) {
    if (!Named(parent, "figure")) return false;
    xmlNodePtr first = FirstShown(parent);
    return first == n || (LastShown(parent) == n && !Named(first, "figcaption"));
  }
  if (!Named(n, "details")) return true;
  if (within & kInLink) return false;
  if (Named(FirstShown(n), "summary")) return true;
  for (xmlNodePtr k = n->children; k; k = k->next) {
    if (Named(k, "summary")) {
      xmlUnlinkNode(k); /* other children stay: the first shown was not k */
      xmlAddPrevSibling(n->children, k);
      return true;
    }
  }
  return false;
}

/* Whether n holds an a element below it. */
bool HoldsLink(xmlNodePtr n) {
  for (xmlNodePtr k = n->children; k; k = k->next)
    if (k->type == XML_ELEMENT_NODE && (Named(k, "a") || HoldsLink(k))) return true;
  return false;
}

/* Whether n holds an element that is no phrasing content (a paragraph, a
   list, a table ...), so that it cannot become a span. */
bool HoldsBlock(xmlNodePtr n) {
  static const char* const kBlocks[] = {
      "address",  "article", "aside",  "blockquote", "details", "div",  "dl",
      "fieldset", "figure",  "footer", "form",       "h1",      "h2",   "h3",
      "h4",       "h5",      "h6",     "header",     "hr",      "main", "nav",
      "ol",       "p",       "pre",    "section",    "table",   "ul"};
  for (xmlNodePtr k = n->children; k; k = k->next) {
    if (k->type != XML_ELEMENT_NODE) continue;
    for (const char* b : kBlocks)
      if (Named(k, b)) return true;
    if (HoldsBlock(k)) return true;
  }
  return false;
}

/*
** An a that holds another a, which XHTML forbids. HTML parsers make one
** of an XHTML anchor written <a id="x"/> in an HTML file: the anchor stays
** open over the content that follows, links included. Such a target
** without href becomes what it was meant to be: an empty anchor with its
** id, followed by its content. Returns the anchor left (null when it had
** no id and went), or a when a has an href: its inner links are written
** as a span (a div around blocks) in FixHtml5Below.
*/
xmlNodePtr OpenAnchor(xmlNodePtr a) {
  if (xmlHasProp(a, BAD_CAST "href") || !HoldsLink(a)) return a;
  while (xmlNodePtr child = a->last) {
    xmlUnlinkNode(child);
    xmlAddNextSibling(a, child);
  }
  if (xmlHasProp(a, BAD_CAST "id")) return a;
  xmlNodePtr next = a->next;
  xmlUnlinkNode(a);
  xmlFreeNode(a);
  return next;
}

/* FixHtml5 below n, whose open ancestors are within; *main_seen tells
   whether a main element is kept already. */
void FixHtml5Below(xmlNodePtr n, unsigned within, bool* main_seen) {
  for (xmlNodePtr k = n->children; k; k = k->next) {
    if (k->type != XML_ELEMENT_NODE) continue;
    if (Named(k, "a") && !(within & kInLink) && !(k = OpenAnchor(k))) break;
    if (k->type != XML_ELEMENT_NODE) continue;
    if (Named(k, "a") && (within & kInLink)) {
      Demote(k, "a", HoldsBlock(k) ? "div" : "span");
      xmlUnsetProp(k, BAD_CAST "href");
    } else if (!PlacementOk(k, within, *main_seen)) {
      std::string was = reinterpret_cast<const char*>(k->name);
      Demote(k, was.c_str(), was == "time" ? "span" : "div");
    }
    unsigned inner = within;
    if (Named(k, "header") || Named(k, "footer")) inner |= kInHeaderFooter | kInSectioning;
    if (Named(k, "article") || Named(k, "aside") || Named(k, "nav")) inner |= kInSectioning;
    if (Named(k, "a")) inner |= kInLink;
    if (Named(k, "main")) *main_seen = true;
    FixHtml5Below(k, inner, main_seen);
  }
}

}  // namespace

void FixDefList(xmlNodePtr dl, bool oeb, const std::unordered_set<xmlNodePtr>& wrappers) {
  xmlNodePtr first = FirstElement(dl), last = LastElement(dl);
  if (oeb) {
    if (first && Named(first, "dd"))
      xmlAddPrevSibling(first, xmlNewDocNode(dl->doc, dl->ns, BAD_CAST "dt", nullptr));
    if (last && Named(last, "dt"))
      xmlAddNextSibling(last, xmlNewDocNode(dl->doc, dl->ns, BAD_CAST "dd", nullptr));
    return;
  }
  bool moved = false;
  for (xmlNodePtr k; (k = FirstElement(dl)) && Named(k, "dd"); moved = true) {
    xmlUnlinkNode(k);
    if (wrappers.count(k))
      xmlNodeSetName(k, BAD_CAST "div");
    else
      Demote(k, "dd");
    xmlAddPrevSibling(dl, k);
  }
  for (xmlNodePtr k; (k = LastElement(dl)) && Named(k, "dt"); moved = true) {
    xmlUnlinkNode(k);
    Demote(k, "dt");
    xmlAddNextSibling(dl, k);
  }
  if (moved && !FirstElement(dl) && !xmlHasProp(dl, BAD_CAST "id")) {
    xmlUnlinkNode(dl);
    xmlFreeNode(dl);
  }
}

void FixHtml5(xmlNodePtr body) {
  bool main_seen = false;
  FixHtml5Below(body, 0, &main_seen);
}

void FixOebModels(xmlNodePtr n) {
  for (xmlNodePtr k = n->children; k;) {
    xmlNodePtr next = k->next;
    if (k->type == XML_ELEMENT_NODE) FixOebModels(k);
    k = next;
  }
  if (n->type != XML_ELEMENT_NODE) return;
  static const char* const kNeedKids[] = {"ul",    "ol",    "dl",    "tr",      "thead",
                                          "tbody", "tfoot", "table", "colgroup"};
  bool kids = false;
  for (xmlNodePtr k = n->children; k; k = k->next)
    kids |= k->type == XML_ELEMENT_NODE && !Named(k, "caption") && !Named(k, "colgroup");
  for (const char* name : kNeedKids) {
    if (Named(n, name) && !kids && strcmp(name, "colgroup") != 0) {
      /* a table without rows keeps its caption's text as a paragraph */
      xmlNodePtr caption = n->children;
      while (caption && !Named(caption, "caption")) caption = caption->next;
      if (Named(n, "table") && caption) {
        xmlUnlinkNode(caption);
        xmlNodeSetName(caption, BAD_CAST "p");
        xmlSetProp(caption, BAD_CAST "class", BAD_CAST kCaptionClass);
        xmlAddPrevSibling(n, caption);
      }
      xmlUnlinkNode(n);
      xmlFreeNode(n);
      return;
    }
  }
  if (!Named(n, "table")) return;
  xmlNodePtr tfoot = nullptr, tbody = nullptr;
  for (xmlNodePtr k = n->children; k; k = k->next) {
    if (Named(k, "tfoot") && !tfoot) tfoot = k;
    if (Named(k, "tbody") && !tbody) tbody = k;
  }
  if (tfoot && tbody) xmlAddPrevSibling(tbody, tfoot);
  if (!tbody) {
    for (xmlNodePtr k = n->children; k; k = k->next)
      if (Named(k, "thead") || Named(k, "tfoot")) xmlNodeSetName(k, BAD_CAST "tbody");
  }
}

}  // namespace pub
