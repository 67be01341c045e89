/*
** Presentational attributes to CSS (presentation.h). Each attribute is one
** row of kAttrRules: its name, the elements it applies to, and its handler.
*/
#include "publisher/css/presentation.h"

#include <libxml/tree.h>
#include <string.h>

#include "publisher/automation/languages.h"
#include "publisher/css/classes.h"
#include "publisher/css/cssparse.h"
#include "publisher/intake/elements.h"
#include "publisher/support/paths.h"
#include "publisher/support/text.h"
#include "publisher/support/xmlout.h"

namespace pub {

void StyleAttrs::css(const char* prop, const std::string& value) {
  if (value.empty()) return;
  if (!style.empty()) style += ' ';
  style += prop;
  style += ": ";
  style += value;
  style += ';';
}

void StyleAttrs::add_class(const char* c) {
  if (!c) return;
  if (!cls.empty()) cls += ' ';
  cls += c;
}

namespace {

/* ---- HTML values to CSS values ---- */

bool AllDigits(const std::string& v) {
  return !v.empty() && v.size() < 7 && v.find_first_not_of("0123456789") == std::string::npos;
}

/* A whole number of at least min, as digits; "" when v is none. */
std::string Count(const std::string& v, int min) {
  std::string t = Trim(v);
  return AllDigits(t) && std::stoi(t) >= min ? t : "";
}

/* A CSS colour from an HTML colour attribute, "" when it is none. */
std::string CssColor(const std::string& raw) {
  std::string v = Trim(raw);
  std::string hex = v[0] == '#' ? v.substr(1) : v;
  bool is_hex = (hex.size() == 3 || hex.size() == 6) &&
                hex.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
  if (is_hex) return "#" + hex;
  bool word = !v.empty() && v.size() < 24;
  for (char ch : v) word = word && IsAlpha(ch);
  return word ? Lower(v) : "";
}

/* A CSS length from an HTML length ("120", "50%"), "" when it is none. */
std::string CssLength(const std::string& raw) {
  std::string v = Trim(raw);
  if (AllDigits(v)) return v + "px";
  if (v.size() > 1 && v.back() == '%' && AllDigits(v.substr(0, v.size() - 1))) return v;
  return "";
}

/* Font names of a face list, each quoted; characters other than letters,
   digits, blanks and '-' are left out. */
std::string CssFontFamily(const std::string& raw) {
  std::string out, name;
  for (size_t i = 0; i <= raw.size(); i++) {
    char ch = i < raw.size() ? raw[i] : ',';
    if (ch == ',') {
      name = Trim(name);
      if (!name.empty()) out += (out.empty() ? "" : ", ") + ("'" + name + "'");
      name.clear();
    } else if (IsAlnum(ch) || ch == ' ' || ch == '-') {
      name.push_back(ch);
    }
  }
  return out;
}

/* <font size>: 1 to 7, or relative to the default 3. */
std::string CssFontSize(const std::string& raw) {
  static const char* const kSizes[] = {"0.63em", "0.82em", "1em", "1.13em", "1.5em", "2em", "3em"};
  std::string v = Trim(raw);
  if (v.empty()) return "";
  int sign = v[0] == '+' ? 1 : v[0] == '-' ? -1 : 0;
  std::string digits = sign ? v.substr(1) : v;
  if (!AllDigits(digits) || digits.size() > 2) return "";
  int n = std::stoi(digits);
  n = sign ? 3 + sign * n : n;
  n = n < 1 ? 1 : n > 7 ? 7 : n;
  return kSizes[n - 1];
}

std::string CssAlign(const std::string& raw) {
  std::string v = Lower(Trim(raw));
  if (v == "left" || v == "right" || v == "center" || v == "justify") return v;
  if (v == "middle") return "center";
  return "";
}

std::string CssVAlign(const std::string& raw) {
  std::string v = Lower(Trim(raw));
  if (v == "top" || v == "middle" || v == "bottom" || v == "baseline") return v;
  return "";
}

std::string ListStyle(const std::string& raw) {
  static const char* const kTypes[][2] = {
      {"1", "decimal"},     {"a", "lower-alpha"}, {"A", "upper-alpha"}, {"i", "lower-roman"},
      {"I", "upper-roman"}, {"disc", "disc"},     {"circle", "circle"}, {"square", "square"}};
  std::string v = Trim(raw);
  for (const auto& t : kTypes)
    if (v == t[0] || (strlen(t[0]) > 1 && Lower(v) == t[0])) return t[1];
  return "";
}

/* ---- the table ---- */

/* One attribute being converted. */
struct AttrCall {
  const GumboElement* el;
  bool oeb;
  xmlNodePtr node;
  StyleAttrs* a;
  DroppedAttrs* dropped;
  const std::string& name;  /* lower case */
  const std::string& value; /* control characters removed */
};

bool IsImage(const GumboElement* el) {
  return el->tag == GUMBO_TAG_IMG || el->tag == GUMBO_TAG_IMAGE;
}

void SetAttr(const AttrCall& c, const char* name, const std::string& value) {
  if (!value.empty()) xmlSetProp(c.node, BAD_CAST name, BAD_CAST value.c_str());
}

void Title(const AttrCall& c) { SetAttr(c, "title", c.value); }

void Lang(const AttrCall& c) {
  std::string tag = Trim(c.value);
  if (!IsLanguageTag(tag)) {
    if (!tag.empty()) c.dropped->langs.insert(tag);
    return;
  }
  if (!c.oeb) SetAttr(c, "lang", tag);
  xmlNodeSetLang(c.node, BAD_CAST tag.c_str());
}

void Dir(const AttrCall& c) {
  std::string v = Lower(c.value);
  if (!c.oeb && (v == "ltr" || v == "rtl")) SetAttr(c, "dir", v);
}

/* Images and tables float; other elements align their text. */
void Align(const AttrCall& c) {
  bool img = IsImage(c.el);
  if (!img && c.el->tag != GUMBO_TAG_TABLE) return c.a->css("text-align", CssAlign(c.value));
  std::string al = Lower(Trim(c.value));
  if (al == "left" || al == "right") c.a->css("float", al);
  if (al == "center" && !img) c.a->css("margin", "0 auto");
  if (img && (al == "top" || al == "middle" || al == "bottom")) c.a->css("vertical-align", al);
}

void VAlign(const AttrCall& c) { c.a->css("vertical-align", CssVAlign(c.value)); }
void BgColor(const AttrCall& c) { c.a->css("background-color", CssColor(c.value)); }
void Color(const AttrCall& c) { c.a->css("color", CssColor(c.value)); }
void Face(const AttrCall& c) { c.a->css("font-family", CssFontFamily(c.value)); }
void FontSize(const AttrCall& c) { c.a->css("font-size", CssFontSize(c.value)); }

/* An image keeps a size in pixels as its attribute; any other size is CSS. */
void Dimension(const AttrCall& c) {
  if (IsImage(c.el) && AllDigits(Trim(c.value))) return SetAttr(c, c.name.c_str(), Trim(c.value));
  c.a->css(c.name.c_str(), CssLength(c.value));
}

void NoWrap(const AttrCall& c) { c.a->css("white-space", "nowrap"); }

/* colspan, rowspan, span: a count of at least 1, kept as it is. */
void Span(const AttrCall& c) { SetAttr(c, c.name.c_str(), Count(c.value, 1)); }

/* A table's border frames it and (the grid class) each cell; an image's
   frames the image alone. */
void Border(const AttrCall& c) {
  std::string width = Count(c.value, 1);
  if (width.empty()) return;
  c.a->css("border", width + "px solid");
  if (!IsImage(c.el)) c.a->add_class(kGridClass);
}

/* An image's space beside (hspace) or above and below it (vspace). */
void Space(const AttrCall& c) {
  std::string px = Count(c.value, 0);
  if (px.empty()) return;
  bool h = c.name == "hspace";
  c.a->css(h ? "margin-left" : "margin-top", px + "px");
  c.a->css(h ? "margin-right" : "margin-bottom", px + "px");
}

/* The space between a table's cells; Open eBook's CSS has no
   border-spacing. */
void CellSpacing(const AttrCall& c) {
  std::string px = Count(c.value, 0);
  if (px.empty() || c.oeb) return;
  c.a->css("border-collapse", "separate");
  c.a->css("border-spacing", px + "px");
}

void ListType(const AttrCall& c) { c.a->css("list-style-type", ListStyle(c.value)); }

/* start and value: list numbers, which Open eBook documents do not have. */
void ListNumber(const AttrCall& c) {
  if (!c.oeb) SetAttr(c, c.name.c_str(), Count(c.value, 0));
}

void Scope(const AttrCall& c) {
  std::string sc = Lower(Trim(c.value));
  if (!c.oeb && (sc == "row" || sc == "col" || sc == "rowgroup" || sc == "colgroup"))
    SetAttr(c, "scope", sc);
}

/* The elements an attribute applies to. */
enum Where {
  kAll,
  kNotHr,
  kBody,
  kFont,
  kCell,
  kCol,
  kTable,
  kFrame,
  kImage,
  kList,
  kOl,
  kLi,
  kTh
};

bool Applies(Where where, GumboTag t) {
  switch (where) {
    case kAll:
      return true;
    case kNotHr:
      return t != GUMBO_TAG_HR;
    case kBody:
      return t == GUMBO_TAG_BODY;
    case kFont:
      return t == GUMBO_TAG_FONT;
    case kCell:
      return t == GUMBO_TAG_TD || t == GUMBO_TAG_TH;
    case kCol:
      return t == GUMBO_TAG_COL || t == GUMBO_TAG_COLGROUP;
    case kTable:
      return t == GUMBO_TAG_TABLE;
    case kFrame:
      return t == GUMBO_TAG_TABLE || t == GUMBO_TAG_IMG || t == GUMBO_TAG_IMAGE;
    case kImage:
      return t == GUMBO_TAG_IMG || t == GUMBO_TAG_IMAGE;
    case kList:
      return t == GUMBO_TAG_OL || t == GUMBO_TAG_UL || t == GUMBO_TAG_LI;
    case kOl:
      return t == GUMBO_TAG_OL;
    case kLi:
      return t == GUMBO_TAG_LI;
    case kTh:
      return t == GUMBO_TAG_TH;
  }
  return false;
}

struct AttrRule {
  const char* name;
  Where where;
  void (*apply)(const AttrCall& c);
};

const AttrRule kAttrRules[] = {
    {"title", kAll, Title},     {"lang", kAll, Lang},         {"dir", kAll, Dir},
    {"align", kAll, Align},     {"valign", kAll, VAlign},     {"bgcolor", kAll, BgColor},
    {"color", kAll, Color},     {"text", kBody, Color},       {"face", kFont, Face},
    {"size", kFont, FontSize},  {"width", kNotHr, Dimension}, {"height", kNotHr, Dimension},
    {"nowrap", kCell, NoWrap},  {"colspan", kCell, Span},     {"rowspan", kCell, Span},
    {"span", kCol, Span},       {"border", kFrame, Border},   {"type", kList, ListType},
    {"hspace", kImage, Space},  {"vspace", kImage, Space},    {"cellspacing", kTable, CellSpacing},
    {"start", kOl, ListNumber}, {"value", kLi, ListNumber},   {"scope", kTh, Scope},
};

/* A length of a table's cellpadding as CSS, "" when it is none. */
std::string Padding(const GumboNode* table) {
  const GumboAttribute* a = gumbo_get_attribute(&table->v.element.attributes, "cellpadding");
  return a ? CssLength(XmlText(a->value)) : "";
}

}  // namespace

std::string CellPadding(const GumboNode* cell) {
  /* the parser puts a cell in a row of a row group of its table */
  const GumboNode* n = cell;
  for (int up = 0; up < 3 && n->parent; up++) {
    n = n->parent;
    if (n->type == GUMBO_NODE_ELEMENT && n->v.element.tag == GUMBO_TAG_TABLE) return Padding(n);
  }
  return "";
}

const char* BackgroundAttr(const GumboElement* el, bool oeb) {
  if (oeb || el->tag_namespace != GUMBO_NAMESPACE_HTML) return nullptr;
  switch (el->tag) {
    case GUMBO_TAG_BODY:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_TFOOT:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
      break;
    default:
      return nullptr;
  }
  const char* v = Attr(el, "background");
  return v && !Trim(v).empty() ? v : nullptr;
}

std::string BackgroundImage(const Book& book, int doc, const GumboElement* el) {
  const char* src = BackgroundAttr(el, book.flavor == Flavor::kOeb);
  if (!src) return "";
  Href h = ResolveResource(book, doc, src);
  int found = h.kind == Href::kFile ? book.resources.find_image(h.url) : -1;
  if (found < 0) return "";
  const Resource& r = book.resources[size_t(found)];
  std::string css;
  css::AppendUrl(RelativeHref(book.docs[doc].out_name, r.out_name), &css);
  return css;
}

std::string LinkColor(const GumboElement* body) {
  const GumboAttribute* a = gumbo_get_attribute(&body->attributes, "link");
  return a ? CssColor(XmlText(a->value)) : "";
}

void ConvertAttrs(const GumboElement* el, bool oeb, xmlNodePtr node, StyleAttrs* a,
                  DroppedAttrs* dropped) {
  for (unsigned i = 0; i < el->attributes.length; i++) {
    const GumboAttribute* at = static_cast<const GumboAttribute*>(el->attributes.data[i]);
    std::string name = Lower(at->name), value = XmlText(at->value);
    if (name.compare(0, 2, "on") == 0) {
      dropped->handlers++;
      continue;
    }
    AttrCall call{el, oeb, node, a, dropped, name, value};
    for (const AttrRule& r : kAttrRules) {
      if (name == r.name && Applies(r.where, el->tag)) {
        r.apply(call);
        break;
      }
    }
  }
}

}  // namespace pub
