/*
** The conversion (convert.h): gumbo's tree of a source written again with
** libxml2, element by element through the table of elements.h, wrapping
** what the target's content models do not allow where it stands.
*/
#include "publisher/write/convert.h"

#include <gumbo.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <unordered_set>

#include "publisher/images/svg.h"
#include "publisher/intake/elements.h"
#include "publisher/intake/furniture.h"
#include "publisher/support/ids.h"
#include "publisher/intake/load.h"
#include "publisher/write/mathml.h"
#include "publisher/write/models.h"
#include "publisher/intake/tree.h"
#include "publisher/support/paths.h"
#include "publisher/css/presentation.h"
#include "publisher/css/stylesheets.h"
#include "publisher/support/text.h"
#include "publisher/support/threads.h"
#include "publisher/write/toc.h"
#include "publisher/automation/validate.h"
#include "publisher/support/xml.h"
#include "publisher/support/xmlout.h"
#include "publisher/write/xhtml.h"

namespace pub {
namespace {


/* How a container takes its children: as they come, or (for content the
   target does not allow there) with stray content wrapped. */
enum Mode { kFlow, kBlockOnly, kList, kDefList };

/* Where the children of an element go. */
struct Sink {
  xmlNodePtr box; /* the element written for it */
  Mode mode;
  xmlNodePtr wrap = nullptr; /* the open wrapper of stray content, if any */
};

/* The second pass's state while one source is written. */
struct Converter {
  const Book* book;
  int doc;  /* the source: book->docs[doc] */
  bool oeb; /* an Open eBook document, else EPUB XHTML */
  BuildLog* log;
  xmlDocPtr xdoc;                              /* the document written */
  xmlNsPtr ns;                                 /* its XHTML namespace */
  std::unordered_set<const GumboNode*> blocky; /* inline elements holding blocks */
  std::set<std::string> emitted;               /* ids written so far */
  /* ids of elements left out (unwrapped, dropped, furniture) that links
     target: the next elements written take them, one each */
  std::vector<std::string> pending;
  size_t pending_at = 0;  /* the first of pending not yet placed */
  std::string link_color; /* the colour the body's link attribute gives links */
  size_t heading = 0;     /* the next h1-h3 met, as an index of the source's headings: the
                             first pass recorded them in the order this pass meets them */
  int pre = 0;            /* how many pre elements hold the node being written */
  int js_urls = 0;        /* javascript: links removed */
  int foreign = 0;        /* SVG elements, and MathML beside its visual copy in OEB, left out */
  int deep = 0;           /* elements left out for lying deeper than kMaxDepth */
  DroppedAttrs dropped;   /* event handlers and language tags left out */
  int furniture[kFurnitureKinds] = {}; /* page furniture left out, by kind */
  CssDrops css;                        /* what the style attributes lost */
  int pre_images = 0; /* images an OEB pre cannot hold, written as their alt text */
  std::unordered_set<xmlNodePtr> wrappers;    /* the dd elements made for stray content */
  std::unordered_set<const GumboNode*> mathy; /* the nodes holding a MathML formula */
  int visual = 0;           /* formula groups with a visual copy in text around the node written */
  int visual_copies = 0;    /* visual copies left out beside the MathML kept */
  int formulas_as_text = 0; /* OEB: formulas written as their text */
  int math_elements = 0;    /* MathML elements left out */
  std::set<std::string> math_names; /* their names */
  int math_attrs = 0;               /* MathML attributes left out */
};

/* Marks the nodes holding a MathML math element; returns whether n does. */
bool MarkMath(Converter* c, const GumboNode* n, int depth) {
  if (!IsElement(n) || depth > kMaxDepth) return false;
  const GumboElement* el = &n->v.element;
  /* a formula whose written MathML would show nothing is no formula here:
     its visual copy stays */
  bool any = el->tag_namespace == GUMBO_NAMESPACE_MATHML && ElementName(el) == "math" &&
             HasKeptText(n, depth);
  if (!any && el->tag_namespace != GUMBO_NAMESPACE_SVG)
    for (unsigned i = 0; i < el->children.length; i++)
      any |= MarkMath(c, static_cast<const GumboNode*>(el->children.data[i]), depth + 1);
  if (any) c->mathy.insert(n);
  return any;
}

/* Marks the inline elements that hold block content; returns whether n
   puts block content into its parent. */
bool MarkBlocky(Converter* c, const GumboNode* n, int depth) {
  if (!IsElement(n) || depth > kMaxDepth) return false;
  const GumboElement* el = &n->v.element;
  const Rule& r = RuleOf(el);
  if (r.kind == kDrop) return false;
  bool any = false;
  for (unsigned i = 0; i < el->children.length; i++)
    any |= MarkBlocky(c, static_cast<const GumboNode*>(el->children.data[i]), depth + 1);
  if (any && (r.kind == kInline || r.kind == kSpanLike || r.kind == kText)) c->blocky.insert(n);
  switch (r.kind) {
    case kBlock:
    case kText:
      return true;
    case kVoid:
      return el->tag == GUMBO_TAG_HR;
    default:
      return any;
  }
}

xmlNodePtr NewElement(Converter* c, const char* name) {
  return xmlNewDocNode(c->xdoc, c->ns, BAD_CAST name, nullptr);
}

/* Adds node to the sink's container, wrapping content the container may
   not hold directly: inline content in an OEB body or blockquote goes into
   a p, anything but li in a list into an li, anything but dt/dd into a dd. */
void Put(Converter* c, Sink* s, xmlNodePtr node, bool block) {
  bool direct = s->mode == kFlow || (s->mode == kBlockOnly && block) ||
                (s->mode == kList && Named(node, "li")) ||
                (s->mode == kDefList && (Named(node, "dt") || Named(node, "dd")));
  if (direct || (!s->wrap && BlankText(node))) {
    if (direct) s->wrap = nullptr;
    xmlAddChild(s->box, node);
    return;
  }
  if (!s->wrap) {
    s->wrap = NewElement(c, s->mode == kBlockOnly ? "p" : s->mode == kList ? "li" : "dd");
    if (s->mode == kDefList) c->wrappers.insert(s->wrap);
    xmlAddChild(s->box, s->wrap);
  }
  xmlAddChild(s->wrap, node);
}

void PutText(Converter* c, Sink* s, const char* text) {
  std::string t = XmlText(text);
  if (t.empty()) return;
  Put(c, s, xmlNewDocTextLen(c->xdoc, BAD_CAST t.data(), int(t.size())), false);
}

Mode ModeFor(Converter* c, const char* name) {
  if (!strcmp(name, "ul") || !strcmp(name, "ol")) return kList;
  if (!strcmp(name, "dl")) return kDefList;
  if (c->oeb && (!strcmp(name, "body") || !strcmp(name, "blockquote"))) return kBlockOnly;
  return kFlow;
}

void EmitNode(Converter* c, const GumboNode* n, Sink* s, int depth);

/* True when el is the container of a formula as renderers write it: its
   children are elements only, one holding the MathML (not the math
   itself) and others its visual copy (IsFormulaVisualCopy). *text tells
   whether that copy has text. */
bool FormulaGroup(const Converter* c, const GumboElement* el, int depth, bool* text) {
  int holders = 0, copies = 0;
  *text = false;
  for (unsigned i = 0; i < el->children.length; i++) {
    const GumboNode* k = static_cast<const GumboNode*>(el->children.data[i]);
    if (k->type == GUMBO_NODE_WHITESPACE || k->type == GUMBO_NODE_COMMENT) continue;
    if (!IsElement(k)) return false;
    if (c->mathy.count(k)) {
      if (k->v.element.tag_namespace != GUMBO_NAMESPACE_HTML) return false;
      holders++;
    } else {
      copies += IsFormulaVisualCopy(&k->v.element);
    }
  }
  if (holders != 1 || !copies) return false;
  for (unsigned i = 0; i < el->children.length && !*text; i++) {
    const GumboNode* k = static_cast<const GumboNode*>(el->children.data[i]);
    if (IsElement(k) && !c->mathy.count(k) && IsFormulaVisualCopy(&k->v.element))
      *text = !TextOf(k, depth + 1).empty();
  }
  return true;
}

void EmitChildren(Converter* c, const GumboElement* el, Sink* s, int depth) {
  /* a formula's visual copy goes where its MathML is kept (EPUB), so that
     the reader does not show the formula twice; in OEB the copy stays,
     and stands for the MathML when it has text */
  bool text = false;
  bool group = !c->mathy.empty() && FormulaGroup(c, el, depth, &text);
  c->visual += group && text;
  for (unsigned i = 0; i < el->children.length; i++) {
    const GumboNode* k = static_cast<const GumboNode*>(el->children.data[i]);
    if (group && !c->oeb && IsElement(k) && !c->mathy.count(k) &&
        IsFormulaVisualCopy(&k->v.element)) {
      c->visual_copies++;
      continue;
    }
    EmitNode(c, k, s, depth + 1);
  }
  c->visual -= group && text;
}

/* The element's anchor when it is kept, "" when not: KeepAnchors keeps
   every anchor, otherwise only those a link (or the navigation) targets. A
   repeated id is dropped. A heading's id is its entry's (the first pass
   numbered the headings in the order met), counted when heading is set. */
std::string TakeId(Converter* c, const GumboElement* el, bool heading = true) {
  std::string id = SanitizeId(RawId(el));
  if (heading && NavLevel(el)) {
    const std::vector<Heading>& hs = c->book->docs[c->doc].headings;
    if (c->heading < hs.size() && !hs[c->heading].id.empty()) id = hs[c->heading].id;
    c->heading++;
  }
  if (id.empty() || c->emitted.count(id)) return "";
  if (!c->book->project->keep_anchors && !c->book->docs[c->doc].own_targets->count(id) &&
      !c->book->facts.targeted.count({c->doc, id}) && !c->book->sheet_ids.count(id))
    return "";
  c->emitted.insert(id);
  return id;
}

/* Sets the element's kept anchor on node, else the first id left pending
   by an element left out before it, so that links to that one land here.
   Returns whether an id was written. */
bool EmitId(Converter* c, const GumboElement* el, xmlNodePtr node) {
  std::string id = TakeId(c, el);
  if (id.empty() && c->pending_at < c->pending.size()) id = c->pending[c->pending_at++];
  if (id.empty()) return false;
  xmlSetProp(node, BAD_CAST "id", BAD_CAST id.c_str());
  return true;
}

/* Leaves the kept anchors of element n, left out of the book, and of the
   elements inside it, to the elements written next (ids only: a dropped
   subtree's headings are no headings of the book). */
void LeaveIds(Converter* c, const GumboNode* n, int depth) {
  if (!IsElement(n) || depth > kMaxDepth) return;
  std::string id = TakeId(c, &n->v.element, false);
  if (!id.empty()) c->pending.push_back(id);
  const GumboVector& kids = n->v.element.children;
  for (unsigned i = 0; i < kids.length; i++)
    LeaveIds(c, static_cast<const GumboNode*>(kids.data[i]), depth + 1);
}

/* The href a link gets in the book, "" when the link is removed (logged). */
std::string LinkHref(Converter* c, const char* raw) {
  const Book& b = *c->book;
  const SourceDoc& d = b.docs[c->doc];
  Href h = ResolveHref(b, c->doc, raw);
  if (h.kind == Href::kExternal) return h.url;
  if (h.kind == Href::kFile) h.why = "the file is not part of the book";
  if (h.kind != Href::kDoc) {
    if (h.why.compare(0, 10, "javascript") == 0) {
      c->js_urls++;
    } else {
      c->log->note(d.path() + ": link " + LogQuote(raw) + " removed: " + h.why);
    }
    return "";
  }
  const SourceDoc& t = b.docs[h.doc];
  if (!h.fragment.empty() && !t.ids.count(h.fragment)) {
    c->log->note(d.path() + ": link " + LogQuote(raw) + ": no anchor " + LogQuote(h.fragment) +
                 " in " + t.path() + "; it now leads to the start of that document");
    h.fragment.clear();
  }
  std::string frag = h.fragment.empty() ? "" : "#" + h.fragment;
  if (h.doc == c->doc && !frag.empty()) return frag;
  return RelativeHref(d.out_name, t.out_name) + frag;
}

/* The img's width and height follow the image written: its own size, or
   a smaller width (else height) in pixels that the source asked for, with
   the other side that keeps the image's aspect ratio. */
void SizeImage(xmlNodePtr img, const Resource& r) {
  if (r.width <= 0 || r.height <= 0) return;
  long long w = r.width, h = r.height, asked[2] = {0, 0};
  const char* names[2] = {"width", "height"};
  for (int i = 0; i < 2; i++) {
    std::string v = AttrAnyNs(img, names[i]);
    if (!v.empty()) asked[i] = strtoll(v.c_str(), nullptr, 10);
  }
  if (asked[0] > 0 && asked[0] < w) {
    h = std::max(1LL, (h * asked[0] + w / 2) / w), w = asked[0];
  } else if (asked[1] > 0 && asked[1] < h) {
    w = std::max(1LL, (w * asked[1] + h / 2) / h), h = asked[1];
  }
  xmlSetProp(img, BAD_CAST "width", BAD_CAST std::to_string(w).c_str());
  xmlSetProp(img, BAD_CAST "height", BAD_CAST std::to_string(h).c_str());
}

/* The source's own class and style attributes, after the engine's: the
   class names through BookClassList, the style made safe. */
void SourceStyling(Converter* c, const GumboElement* el, StyleAttrs* a) {
  if (const char* cls = Attr(el, "class")) {
    std::string list = BookClassList(cls);
    if (!list.empty()) a->add_class(list.c_str());
  }
  a->css("background-image", BackgroundImage(*c->book, c->doc, el)); /* the style may change it */
  if (const char* style = Attr(el, "style")) {
    std::string safe = SafeStyleAttr(*c->book, c->doc, style, &c->css);
    if (!safe.empty()) a->style += (a->style.empty() ? "" : " ") + safe;
  }
}

/* An image that is in the book, or its alt text when it is not. */
void EmitImage(Converter* c, const GumboElement* el, Sink* s) {
  const char* src = Attr(el, "src");
  const char* alt = Attr(el, "alt");
  int res = -1;
  if (src) {
    Href h = ResolveResource(*c->book, c->doc, src);
    if (h.kind == Href::kFile) res = c->book->resources.find_image(h.url);
  }
  /* an OEB pre holds no img: its alt text stands there (logged for the book) */
  if (res >= 0 && c->oeb && c->pre) {
    c->pre_images++;
    res = -1;
  }
  if (res < 0) {
    if (alt) PutText(c, s, alt);
    return;
  }
  xmlNodePtr img = NewElement(c, "img");
  xmlSetProp(img, BAD_CAST "src",
             BAD_CAST RelativeHref(c->book->docs[c->doc].out_name, c->book->resources[res].out_name)
                 .c_str());
  Prop(img, "alt", alt ? alt : "");
  StyleAttrs a;
  ConvertAttrs(el, c->oeb, img, &a, &c->dropped);
  SourceStyling(c, el, &a);
  SizeImage(img, c->book->resources[res]);
  EmitId(c, el, img);
  if (!a.cls.empty()) xmlSetProp(img, BAD_CAST "class", BAD_CAST a.cls.c_str());
  if (!a.style.empty()) xmlSetProp(img, BAD_CAST "style", BAD_CAST a.style.c_str());
  Put(c, s, img, false);
}

/* Copies the attributes of MathML element el to node by the allow-list:
   class and style as for every element, the id as EmitId keeps ids. */
void MathAttrs(Converter* c, const GumboElement* el, xmlNodePtr node) {
  for (unsigned i = 0; i < el->attributes.length; i++) {
    const GumboAttribute* a = static_cast<const GumboAttribute*>(el->attributes.data[i]);
    std::string name = a->name;
    if (a->attr_namespace == GUMBO_ATTR_NAMESPACE_XMLNS || name == "xmlns") continue;
    if (name == "id" || name == "class" || name == "style") continue;
    if (name.size() > 2 && Lower(name.substr(0, 2)) == "on") {
      c->dropped.handlers++;
      continue;
    }
    if (a->attr_namespace != GUMBO_ATTR_NAMESPACE_NONE || !IsKeptMathmlAttr(name, a->value)) {
      c->math_attrs++;
      continue;
    }
    Prop(node, name.c_str(), a->value);
  }
  StyleAttrs st;
  SourceStyling(c, el, &st);
  if (!st.cls.empty()) xmlSetProp(node, BAD_CAST "class", BAD_CAST st.cls.c_str());
  if (!st.style.empty()) xmlSetProp(node, BAD_CAST "style", BAD_CAST st.style.c_str());
  EmitId(c, el, node);
}

void LeaveOutMath(Converter* c, const std::string& name) {
  c->math_elements++;
  if (c->math_names.size() < 8) c->math_names.insert(name.empty() ? "?" : name);
}

/* Appends text to MathML element node: as it is in a token element, in an
   mtext elsewhere (the other elements hold no text). */
void MathText(Converter* c, xmlNodePtr node, bool token, const std::string& raw) {
  std::string t = XmlText(raw);
  if (t.empty()) return;
  xmlNodePtr text = xmlNewDocTextLen(c->xdoc, BAD_CAST t.data(), int(t.size()));
  if (!token && !BlankText(text)) {
    xmlNodePtr mtext = xmlNewDocNode(c->xdoc, node->ns, BAD_CAST "mtext", nullptr);
    xmlAddChild(mtext, text);
    text = mtext;
  }
  xmlAddChild(node, text);
}

/* The MathML element written for n under ns (nullptr when it is left out,
   logged), with its kept content; text only in an annotation, and the
   text of HTML that the parser let into a token. */
xmlNodePtr MathElement(Converter* c, const GumboNode* n, xmlNsPtr ns, int depth) {
  const GumboElement* el = &n->v.element;
  std::string name = ElementName(el);
  if (depth > kMaxDepth) {
    c->deep++;
    return nullptr;
  }
  if (el->tag_namespace != GUMBO_NAMESPACE_MATHML || !IsKeptMathmlElement(name)) {
    LeaveOutMath(c, name);
    return nullptr;
  }
  xmlNodePtr node = xmlNewDocNode(c->xdoc, ns, BAD_CAST name.c_str(), nullptr);
  if (!ns) {
    ns = xmlNewNs(node, BAD_CAST kMathmlNs, nullptr);
    xmlSetNs(node, ns);
  }
  MathAttrs(c, el, node);
  bool token = IsMathmlToken(name);
  for (unsigned i = 0; i < el->children.length; i++) {
    const GumboNode* k = static_cast<const GumboNode*>(el->children.data[i]);
    if (k->type == GUMBO_NODE_TEXT || k->type == GUMBO_NODE_WHITESPACE ||
        k->type == GUMBO_NODE_CDATA) {
      MathText(c, node, token, k->v.text.text);
    } else if (IsElement(k) &&
               (name == "annotation" || k->v.element.tag_namespace == GUMBO_NAMESPACE_HTML)) {
      MathText(c, node, token, TextOf(k, depth + 1));
    } else if (IsElement(k)) {
      if (xmlNodePtr kid = MathElement(c, k, ns, depth + 1)) xmlAddChild(node, kid);
    }
  }
  return node;
}

/* A formula: its MathML in EPUB; in OEB, which has none, nothing where its
   visual copy has text, else its text (FormulaText). */
void EmitMath(Converter* c, const GumboNode* n, Sink* s, int depth) {
  if (!c->oeb) {
    if (xmlNodePtr math = MathElement(c, n, nullptr, depth)) {
      RepairMathml(math);
      Put(c, s, math, false);
    }
    return;
  }
  if (c->visual) {
    c->foreign++;
    return;
  }
  std::string text = FormulaText(n, depth);
  if (!text.empty()) {
    c->formulas_as_text++;
    PutText(c, s, text.c_str());
  }
}

/* The markup of the SVG element n and what it holds, as an XML document
   for the SVG allow-list: names and attributes as SVG spells them, text
   escaped; elements of other namespaces inside it are left out. */
void SvgMarkup(const GumboNode* n, int depth, bool top, std::string* out) {
  const GumboElement* el = &n->v.element;
  if (depth > kMaxDepth || el->tag_namespace != GUMBO_NAMESPACE_SVG) return;
  std::string name = ElementName(el);
  GumboStringPiece piece = {name.data(), name.size()};
  if (const char* spelled = gumbo_normalize_svg_tagname(&piece)) name = spelled;
  *out += '<' + name;
  if (top) *out += " xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"";
  for (unsigned i = 0; i < el->attributes.length; i++) {
    const GumboAttribute* a = static_cast<const GumboAttribute*>(el->attributes.data[i]);
    const char* prefix = a->attr_namespace == GUMBO_ATTR_NAMESPACE_XLINK ? "xlink:"
                         : a->attr_namespace == GUMBO_ATTR_NAMESPACE_XML ? "xml:"
                                                                          : "";
    std::string attr = a->name;
    if (a->attr_namespace == GUMBO_ATTR_NAMESPACE_XMLNS || attr.find(':') != std::string::npos ||
        attr.rfind("xmlns", 0) == 0)
      continue;
    *out += ' ' + std::string(prefix) + attr + "=\"";
    AppendEscaped(out, a->value, true);
    *out += '"';
  }
  *out += '>';
  for (unsigned i = 0; i < el->children.length; i++) {
    const GumboNode* k = static_cast<const GumboNode*>(el->children.data[i]);
    if (k->type == GUMBO_NODE_TEXT || k->type == GUMBO_NODE_WHITESPACE ||
        k->type == GUMBO_NODE_CDATA)
      AppendEscaped(out, k->v.text.text, false);
    else if (IsElement(k))
      SvgMarkup(k, depth + 1, false, out);
  }
  *out += "</" + name + '>';
}

/* An SVG drawing in the page: in EPUB, what the SVG allow-list keeps of
   it, its ids made unique in the document; in OEB, which has no SVG, left
   out. True when it was written. */
bool EmitSvg(Converter* c, const GumboNode* n, Sink* s, int depth) {
  if (c->oeb) return false;
  std::string markup, clean, why;
  std::vector<std::string> removed;
  SvgMarkup(n, depth, true, &markup);
  const std::string& path = c->book->docs[c->doc].path();
  if (!SanitizeSvg(markup, &clean, &removed, &why)) {
    c->log->note(path + ": an inline SVG drawing left out: " + why);
    return true;
  }
  XmlDoc svg = ReadXml(clean);
  xmlNodePtr root = svg ? xmlDocGetRootElement(svg.get()) : nullptr;
  if (!root) return true;
  for (const std::string& line : removed) c->log->note(path + ": inline SVG: removed " + line);
  /* its ids are new to the document: renamed where an id of the page (or
     of an earlier drawing) has the name */
  MakeSvgIdsUnique(root, c->book->docs[c->doc].ids, &c->emitted);
  xmlNodePtr copy = xmlDocCopyNode(root, c->xdoc, 1);
  if (!copy) throw std::bad_alloc();
  Put(c, s, copy, false);
  return true;
}

/* Elements an OEB pre may hold; the others are unwrapped there. */
bool OebPreAllows(const char* name) {
  static const char* const kAllowed[] = {"a",    "abbr", "acronym", "b",  "br",  "cite",
                                         "code", "dfn",  "em",      "i",  "kbd", "q",
                                         "samp", "span", "strong",  "tt", "var"};
  for (const char* a : kAllowed)
    if (!strcmp(name, a)) return true;
  return false;
}

/* The element name written for el, nullptr to unwrap it. */
const char* OutName(Converter* c, const GumboNode* n, const Rule& r, const Sink* s) {
  const GumboElement* el = &n->v.element;
  const char* name = c->oeb ? r.oeb : r.epub;
  bool blocky = c->blocky.count(n) > 0;
  if (el->tag == GUMBO_TAG_LI && s->mode != kList) name = "div";
  if ((el->tag == GUMBO_TAG_DT || el->tag == GUMBO_TAG_DD) && s->mode != kDefList) name = "div";
  if (blocky && r.kind == kInline) name = "div";
  if (blocky && r.kind == kText && el->tag != GUMBO_TAG_CAPTION) name = "div";
  if (blocky && r.kind == kSpanLike && (el->tag != GUMBO_TAG_A || c->oeb) &&
      el->tag != GUMBO_TAG_INS && el->tag != GUMBO_TAG_DEL)
    name = "div";
  if (c->oeb && c->pre && !OebPreAllows(name)) return nullptr;
  return name;
}

/* A text area's text is content (a sample to edit, an example input): it
   stays as text, its line breaks with it, where the control stood. */
void EmitTextArea(Converter* c, const GumboNode* n, Sink* s) {
  const GumboElement* el = &n->v.element;
  std::string text;
  for (unsigned i = 0; i < el->children.length; i++) {
    const GumboNode* k = static_cast<const GumboNode*>(el->children.data[i]);
    if (k->type == GUMBO_NODE_TEXT || k->type == GUMBO_NODE_WHITESPACE) text += k->v.text.text;
  }
  text = XmlText(text);
  if (IsBlank(text)) return LeaveIds(c, n, 0);
  xmlNodePtr span = NewElement(c, "span");
  EmitId(c, el, span);
  xmlSetProp(span, BAD_CAST "style",
             BAD_CAST(c->oeb ? "white-space: pre;" : "white-space: pre-wrap;"));
  xmlAddChild(span, xmlNewDocTextLen(c->xdoc, BAD_CAST text.data(), int(text.size())));
  Put(c, s, span, false);
}

/* The kind of page furniture n is (furniture.h), -1 when it is content:
   marked as such, a heading's self-link, or a block that the search
   across documents found repeated. */
int FurnitureOf(const Converter* c, const GumboNode* n) {
  const GumboElement* el = &n->v.element;
  const SourceDoc& d = c->book->docs[c->doc];
  if (d.keep_furniture) return -1; /* it would be emptied */
  int kind = MarkedFurniture(el, &d.content_navs.get());
  if (kind >= 0) return kind;
  if (el->tag == GUMBO_TAG_A && IsSelfLink(n)) return kSelfLink;
  const std::set<unsigned>& repeated = d.furniture;
  if (!repeated.empty() && el->original_tag.data && repeated.count(el->start_pos.offset))
    return kRepeated;
  if (!d.nav_bars.empty() && el->original_tag.data && d.nav_bars->count(el->start_pos.offset))
    return kNavBar;
  return -1;
}

/* True when n is a node of a bar of inline links other than its first
   element: it goes with the bar, which counts once. */
bool InBarOfInlineLinks(const Converter* c, const GumboNode* n) {
  const SourceDoc& d = c->book->docs[c->doc];
  if (d.nav_bars.empty() || d.keep_furniture) return false;
  if (IsElement(n) && !n->v.element.original_tag.data) return false;
  unsigned at = IsElement(n) ? n->v.element.start_pos.offset : n->v.text.start_pos.offset;
  auto it = d.nav_bars->find(at);
  return it != d.nav_bars->end() && !it->second;
}

void EmitElement(Converter* c, const GumboNode* n, Sink* s, int depth) {
  const GumboElement* el = &n->v.element;
  const Rule& r = RuleOf(el);
  if (depth > kMaxDepth) {
    c->deep++;
    return;
  }
  if (el->tag_namespace == GUMBO_NAMESPACE_MATHML && ElementName(el) == "math")
    return EmitMath(c, n, s, depth);
  if (el->tag_namespace == GUMBO_NAMESPACE_SVG && ElementName(el) == "svg" &&
      EmitSvg(c, n, s, depth))
    return;
  if (el->tag_namespace != GUMBO_NAMESPACE_HTML) {
    /* an SVG image, or MathML the parser found outside a math element */
    if (el->tag_namespace == GUMBO_NAMESPACE_MATHML && !c->oeb)
      LeaveOutMath(c, ElementName(el));
    else
      c->foreign++;
  }
  if (el->tag == GUMBO_TAG_TEXTAREA) return EmitTextArea(c, n, s);
  if (r.kind == kDrop) return LeaveIds(c, n, depth);
  if (int kind = FurnitureOf(c, n); kind >= 0) {
    c->furniture[kind] += !InBarOfInlineLinks(c, n);
    /* a self-link made of the heading's words loses its link, not its words */
    if (kind == kSelfLink && !IsMarkLink(n)) {
      if (std::string id = TakeId(c, el, false); !id.empty()) c->pending.push_back(id);
      EmitChildren(c, el, s, depth);
    } else {
      LeaveIds(c, n, depth);
    }
    return;
  }
  if (el->tag == GUMBO_TAG_IMG || el->tag == GUMBO_TAG_IMAGE) return EmitImage(c, el, s);
  /* the renderers' wrapper of the MathML is clipped by their style sheets */
  bool unwrap = r.kind == kUnwrap || (!c->oeb && c->mathy.count(n) && IsMathmlWrapper(el));
  const char* name = unwrap ? nullptr : OutName(c, n, r, s);
  if (!name) {
    if (std::string id = TakeId(c, el); !id.empty()) c->pending.push_back(id);
    return EmitChildren(c, el, s, depth);
  }
  /* the element is the conversion's until it is put in the tree: freed if
     anything below throws */
  std::unique_ptr<xmlNode, decltype(&xmlFreeNode)> owned(NewElement(c, name), xmlFreeNode);
  xmlNodePtr node = owned.get();
  StyleAttrs a;
  /* written as another element (a div for inline content holding blocks,
     an li out of its list): the class keeps what it was */
  if (strcmp(name, c->oeb ? r.oeb : r.epub) != 0 && r.epub)
    a.add_class(r.cls ? r.cls : gumbo_normalized_tagname(el->tag));
  else if (c->oeb || strcmp(name, gumbo_normalized_tagname(el->tag)) != 0)
    a.add_class(r.cls);
  /* what the table's cellpadding and the body's link colour give, before
     the element's own styling, which wins */
  if (el->tag == GUMBO_TAG_TD || el->tag == GUMBO_TAG_TH) a.css("padding", CellPadding(n));
  ConvertAttrs(el, c->oeb, node, &a, &c->dropped);
  SourceStyling(c, el, &a);
  bool has_id = EmitId(c, el, node);
  if (el->tag == GUMBO_TAG_A) {
    const char* raw = Attr(el, "href");
    std::string href = raw ? LinkHref(c, raw) : "";
    if (!href.empty() && !strcmp(name, "a"))
      xmlSetProp(node, BAD_CAST "href", BAD_CAST href.c_str());
    if (!href.empty() && !c->link_color.empty())
      a.style = "color: " + c->link_color + ";" + (a.style.empty() ? "" : " " + a.style);
    if (href.empty() && !has_id && a.style.empty()) {
      owned.reset();
      return EmitChildren(c, el, s, depth);
    }
  }
  if (!a.cls.empty()) xmlSetProp(node, BAD_CAST "class", BAD_CAST a.cls.c_str());
  if (!a.style.empty()) xmlSetProp(node, BAD_CAST "style", BAD_CAST a.style.c_str());
  bool block = r.kind == kBlock || r.kind == kText || !strcmp(name, "div") || !strcmp(name, "hr") ||
               c->blocky.count(n);
  if (r.kind != kVoid) {
    Sink inner{node, ModeFor(c, name)};
    bool pre = !strcmp(name, "pre");
    c->pre += pre;
    EmitChildren(c, el, &inner, depth);
    c->pre -= pre;
    /* an empty paragraph (what a stray </p> makes) is left out */
    if (!strcmp(name, "p") && EmptyBox(node)) return;
  }
  Put(c, s, owned.release(), block);
  if (!strcmp(name, "dl")) FixDefList(node, c->oeb, c->wrappers);
}

void EmitNode(Converter* c, const GumboNode* n, Sink* s, int depth) {
  switch (n->type) {
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
    case GUMBO_NODE_CDATA:
      if (!InBarOfInlineLinks(c, n)) PutText(c, s, n->v.text.text);
      return;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
      EmitElement(c, n, s, depth);
      return;
    default:
      return;
  }
}

int CountScripts(const GumboNode* n, int depth) {
  if (!IsElement(n) || depth > kMaxDepth) return 0;
  int count = n->v.element.tag == GUMBO_TAG_SCRIPT;
  const GumboVector& kids = n->v.element.children;
  for (unsigned i = 0; i < kids.length; i++)
    count += CountScripts(static_cast<const GumboNode*>(kids.data[i]), depth + 1);
  return count;
}

void EmitHead(Converter* c, xmlNodePtr html) {
  const Book& b = *c->book;
  xmlNodePtr head = xmlNewChild(html, c->ns, BAD_CAST "head", nullptr);
  AddElement(head, "title", DocTitle(b, c->doc));
  /* the engine's sheet first, so that the source's own override its
     defaults; its Zoom and UnderlineLinks rules are important and win */
  std::vector<std::string> sheets = {b.naming.stylesheet};
  for (const std::string& real : b.docs[c->doc].sheets) {
    if (const Resource* r = b.resources.get(real)) sheets.push_back(r->out_name);
  }
  for (const std::string& sheet : sheets) {
    xmlNodePtr link = xmlNewChild(head, c->ns, BAD_CAST "link", nullptr);
    xmlSetProp(link, BAD_CAST "rel", BAD_CAST "stylesheet");
    xmlSetProp(link, BAD_CAST "type", BAD_CAST(c->oeb ? "text/x-oeb1-css" : "text/css"));
    std::string href = RelativeHref(b.docs[c->doc].out_name, sheet);
    xmlSetProp(link, BAD_CAST "href", BAD_CAST href.c_str());
  }
}

void LogRemovals(Converter* c, int scripts) {
  const std::string& path = c->book->docs[c->doc].path();
  struct {
    int count;
    const char* what;
  } const kRemoved[] = {{scripts, "script element(s)"},
                        {c->dropped.handlers, "event handler attribute(s)"},
                        {c->js_urls, "javascript: URL(s)"},
                        {c->foreign, "inline SVG or MathML element(s)"},
                        {c->math_elements, "MathML element(s) outside the kept set"},
                        {c->math_attrs, "MathML attribute(s) outside the kept set"},
                        {c->deep, "element(s) nested too deeply"}};
  for (const auto& r : kRemoved)
    if (r.count) c->log->note(path + ": removed " + std::to_string(r.count) + " " + r.what);
  if (c->math_elements) {
    std::string names;
    for (const std::string& n : c->math_names) names += (names.empty() ? "" : ", ") + LogQuote(n);
    c->log->note(path + ": MathML left out: " + names);
  }
  if (c->formulas_as_text)
    c->log->note(path + ": " + std::to_string(c->formulas_as_text) +
                 " formula(s) written as their text: an Open eBook document holds no MathML");
  if (c->visual_copies)
    c->log->note(path + ": " + std::to_string(c->visual_copies) +
                 " visual copy(ies) of formulas left out: their MathML is kept");
  if (c->css.any()) c->log->note(path + ": left out of style attributes " + c->css.Describe());
  for (const std::string& tag : c->dropped.langs)
    c->log->note(path + ": lang " + LogQuote(tag) + " left out: " +
                 (IsWellFormedLanguageTag(tag) ? "it names no language in ISO 639"
                                               : "it is not a well-formed language tag"));
}

/* One line for each kind of page furniture left out, and one for the
   images an OEB pre could not hold, for the whole book: a site's furniture
   is on every page, and a line per page would bury the other notes. */
void LogTallies(const std::vector<ConvertTally>& tallies, BuildLog* log) {
  for (int k = 0; k <= kFurnitureKinds; k++) {
    int total = 0, docs = 0;
    for (const ConvertTally& t : tallies) {
      int n = k < kFurnitureKinds ? t.furniture[k] : t.pre_images;
      total += n;
      docs += n > 0;
    }
    if (!total) continue;
    std::string in = " in " + std::to_string(docs) + " document(s)";
    if (k < kFurnitureKinds)
      log->note("page furniture left out: " + std::to_string(total) + " " + kFurnitureNames[k] +
                in);
    else
      log->note(std::to_string(total) + " image(s) inside <pre> written as their alt text" + in +
                ": an Open eBook pre holds no images");
  }
}

}  // namespace

std::string ConvertSource(const Book& book, int doc, BuildLog* log, ConvertTally* tally) {
  const SourceDoc& d = book.docs[doc];
  /* the tree the first pass parsed, made again for this walk and freed at
     its end; a document without one (its tree released) has no body */
  std::unique_ptr<RebuiltTree> tree = d.tree ? std::make_unique<RebuiltTree>(*d.tree) : nullptr;
  const GumboNode* root = tree ? tree->output()->root : nullptr;
  /* the written tree is freed however the conversion ends */
  XmlDoc written(xmlNewDoc(BAD_CAST "1.0"));
  if (!written) throw std::bad_alloc();
  Converter c{&book, doc, book.flavor == Flavor::kOeb, log, written.get(), nullptr};
  if (c.oeb)
    xmlCreateIntSubset(c.xdoc, BAD_CAST "html", BAD_CAST kOebDocPublic, BAD_CAST kOebDocSystem);
  else
    xmlCreateIntSubset(c.xdoc, BAD_CAST "html", nullptr, nullptr);
  xmlNodePtr html = xmlNewDocNode(c.xdoc, nullptr, BAD_CAST "html", nullptr);
  xmlDocSetRootElement(c.xdoc, html);
  c.ns = xmlNewNs(html, BAD_CAST kXhtmlNs, nullptr);
  xmlSetNs(html, c.ns);
  if (!c.oeb) xmlSetProp(html, BAD_CAST "lang", BAD_CAST book.meta.language.c_str());
  xmlNodeSetLang(html, BAD_CAST book.meta.language.c_str());
  EmitHead(&c, html);
  xmlNodePtr body = xmlNewChild(html, c.ns, BAD_CAST "body", nullptr);
  if (const GumboNode* gbody = root ? Child(root, GUMBO_TAG_BODY) : nullptr) {
    MarkBlocky(&c, gbody, 0);
    MarkMath(&c, gbody, 0);
    StyleAttrs a;
    c.link_color = LinkColor(&gbody->v.element);
    ConvertAttrs(&gbody->v.element, c.oeb, body, &a, &c.dropped);
    SourceStyling(&c, &gbody->v.element, &a);
    /* the body's anchor, else the html element's: the book's body stands
       for both */
    std::string id = TakeId(&c, &gbody->v.element);
    if (id.empty()) id = TakeId(&c, &root->v.element);
    if (!id.empty()) xmlSetProp(body, BAD_CAST "id", BAD_CAST id.c_str());
    if (!a.cls.empty()) xmlSetProp(body, BAD_CAST "class", BAD_CAST a.cls.c_str());
    if (!a.style.empty()) xmlSetProp(body, BAD_CAST "style", BAD_CAST a.style.c_str());
    Sink s{body, ModeFor(&c, "body")};
    EmitChildren(&c, &gbody->v.element, &s, 0);
    /* ids left out after the last element: an empty block at the end */
    for (; c.pending_at < c.pending.size(); c.pending_at++) {
      xmlNodePtr end = xmlNewChild(body, c.ns, BAD_CAST "div", nullptr);
      xmlSetProp(end, BAD_CAST "id", BAD_CAST c.pending[c.pending_at].c_str());
    }
  }
  if (!c.oeb) FixHtml5(body);
  if (c.oeb) {
    FixOebModels(body);
    bool any = false;
    for (xmlNodePtr k = body->children; k; k = k->next) any |= k->type == XML_ELEMENT_NODE;
    if (!any) xmlNewChild(body, c.ns, BAD_CAST "div", nullptr);
  }
  std::string lang = root ? SourceLang(root) : ""; /* the first pass took it when it is a tag */
  if (!lang.empty() && !IsLanguageTag(lang)) c.dropped.langs.insert(lang);
  LogRemovals(&c, root ? CountScripts(root, 0) : 0);
  tree.reset();
  for (int k = 0; tally && k < kFurnitureKinds; k++) tally->furniture[k] += c.furniture[k];
  if (tally) tally->pre_images += c.pre_images;
  return DocXml(written.get());
}

namespace {

thread_local int last_conversions = 0;

using TargetsOf = std::map<int, std::vector<std::string>>;

const std::vector<std::string>& Targets(const TargetsOf& targets, int doc) {
  static const std::vector<std::string> none;
  auto it = targets.find(doc);
  return it == targets.end() ? none : it->second;
}

/* Whether doc a's conversion is doc b's, byte for byte: the same file,
   neither of them its first name (whose self-links and targeted anchors
   are its own), and everything the conversion reads of a document that
   belongs to the name rather than the file the same: the folder of the
   output name (every relative href), the title, the headings' anchors,
   the furniture left out and the anchors links target. */
bool SameConversion(const Book& b, const TargetsOf& targets, int a, int j) {
  const SourceDoc &x = b.docs[a], &y = b.docs[j];
  auto dir = [](const std::string& name) { return name.substr(0, name.rfind('/') + 1); };
  auto ids = [](const std::vector<Heading>& hs, const std::vector<Heading>& ks) {
    if (hs.size() != ks.size()) return false;
    for (size_t k = 0; k < hs.size(); k++)
      if (hs[k].id != ks[k].id || hs[k].level != ks[k].level || hs[k].text != ks[k].text)
        return false;
    return true;
  };
  return x.file->real_path == y.real_path() && x.text.data() == y.text.data() && x.part == 0 &&
         y.part == 0 && dir(x.out_name) == dir(y.out_name) && x.lang == y.lang &&
         x.furniture == y.furniture && x.nav_bars == y.nav_bars &&
         x.content_navs == y.content_navs &&
         x.keep_furniture == y.keep_furniture && x.sheets == y.sheets &&
         ids(x.headings, y.headings) && x.own_targets == y.own_targets &&
         Targets(targets, a) == Targets(targets, j) && DocTitle(b, a) == DocTitle(b, j);
}

}  // namespace

int LastConvertAllConversions() { return last_conversions; }

std::vector<std::string> ConvertAll(const Book& book, BuildLog* log,
                                    std::vector<SourceDoc>* release, std::vector<int>* same_as) {
  int n = int(book.docs.size());
  /* the anchors links in other documents target, by document */
  TargetsOf targets;
  for (const auto& [doc, id] : book.facts.targeted)
    if (doc >= 0 && doc < n) targets[doc].push_back(id);
  /* a file's second and later names convert alike: the second is converted
     and the others take its output (and its log lines) */
  std::vector<int> shares(n, -1), work;
  std::map<std::string, std::vector<int>> converted; /* real path -> its later names converted */
  for (int i = 0; i < n; i++) {
    const SourceDoc& d = book.docs[i];
    auto first = book.doc_index.find(d.real_path());
    if (first != book.doc_index.end() && first->second != i && d.part == 0) {
      std::vector<int>& seen = converted[d.real_path()];
      for (int j : seen)
        if (SameConversion(book, targets, i, j)) {
          shares[i] = j;
          break;
        }
      if (shares[i] < 0 && seen.size() < 8) seen.push_back(i);
    }
    if (shares[i] < 0) work.push_back(i);
  }
  last_conversions = int(work.size());
  std::vector<std::string> docs(n);
  std::vector<BuildLog> logs(n);
  std::vector<ConvertTally> counts(n);
  xmlInitParser(); /* libxml2's globals, before the threads use it */
  std::atomic<bool> out_of_memory{false};
  ParallelFor(
      int(work.size()),
      [&book, release, &work, &docs, &logs, &counts, &out_of_memory](int w) {
        int i = work[size_t(w)];
        /* an exception must not leave a writer thread: it is thrown again
           on the calling thread once every call has returned */
        try {
          docs[i] = ConvertSource(book, i, &logs[i], &counts[i]);
        } catch (const std::bad_alloc&) {
          out_of_memory = true;
        }
        if (release) {
          (*release)[size_t(i)].text = std::string();
          (*release)[size_t(i)].tree.reset();
        }
      },
      [&book, &work](int w) { return book.docs[size_t(work[size_t(w)])].text.size(); },
      kParseBudgetBytes);
  if (out_of_memory) throw std::bad_alloc();
  if (release)
    for (SourceDoc& d : *release) {
      d.text = std::string();
      d.tree.reset();
    }
  for (int i = 0; i < n; i++) {
    int from = shares[i] < 0 ? i : shares[i];
    for (const std::string& line : logs[from].lines) log->note(std::string(line));
    if (from != i) counts[i] = counts[from];
  }
  LogTallies(counts, log);
  for (int i = 0; i < n; i++)
    if (shares[i] >= 0 && !same_as) docs[i] = docs[shares[i]];
  if (same_as) *same_as = std::move(shares);
  return docs;
}

}  // namespace pub
