/*
** The MathML allow-lists and the formula helpers (mathml.h).
*/
#include "publisher/write/mathml.h"

#include <string.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <vector>

#include "publisher/intake/elements.h"
#include "publisher/support/text.h"
#include "publisher/support/xml.h"
#include "publisher/support/xmlout.h"

namespace pub {
namespace {

// The match is exact and case-sensitive, so name must already be in lower case. The arrays carry
// no end mark; n must be their number of entries.
bool InList(const char* const* list, size_t n, const std::string& name) {
  return std::any_of(list, list + n, [&](const char* s) { return name == s; });
}

/* True when value, trimmed and case folded, is one of the words in words
   (blank-separated). */
bool OneOf(const std::string& value, const char* words) {
  std::istringstream in(words);
  // Only value is folded, so words must be written in lower case. The value is compared whole:
  // "left right" matches neither "left" nor "right".
  std::string v = Lower(Trim(value)), w;
  while (in >> w)
    if (v == w) return true;
  return false;
}

/* True when every blank-separated word of value is one of words (the
   table attributes take a word per row or column). */
bool AllOf(const std::string& value, const char* words) {
  std::istringstream in(value);
  std::string w;
  // Keeps an empty or blank value from passing: with no word to reject, the loop alone would
  // accept it.
  bool any = false;
  while (in >> w) {
    if (!OneOf(w, words)) return false;
    any = true;
  }
  return any;
}

// Compares whole blank-separated words with case kept: class "katex-mathml big" has
// "katex-mathml", "katex-mathml2" does not. No class attribute gives false.
bool HasClass(const GumboElement* el, const char* cls) {
  const char* v = Attr(el, "class");
  if (!v) return false;
  std::istringstream in(v);
  std::string w;
  while (in >> w)
    if (w == cls) return true;
  return false;
}

// Runs of blanks shrink to one even across calls, because the test looks at the end of *out: "a "
// followed by " b" gives "a b". Blanks at the start are dropped while *out is empty; one may
// remain at the end, so the callers trim.
void AppendCollapsed(const char* text, std::string* out) {
  for (char ch : XmlText(text)) {
    if (IsSpace(ch)) {
      if (!out->empty() && out->back() != ' ') out->push_back(' ');
    } else {
      out->push_back(ch);
    }
  }
}

/* The text of a formula's tokens, annotations left out. */
void TokenText(const GumboNode* n, int depth, std::string* out) {
  if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_CDATA ||
      n->type == GUMBO_NODE_WHITESPACE) {
    AppendCollapsed(n->v.text.text, out);
    return;
  }
  // Whatever lies deeper than kMaxDepth adds no text, which bounds the recursion on deeply nested
  // input.
  if (!IsElement(n) || depth > kMaxDepth) return;
  const GumboElement* el = &n->v.element;
  if (el->tag_namespace == GUMBO_NAMESPACE_HTML) return AppendText(n, depth, out);
  std::string name = ElementName(el);
  if (name == "annotation" || name == "annotation-xml") return;
  for (unsigned i = 0; i < el->children.length; i++)
    TokenText(static_cast<const GumboNode*>(el->children.data[i]), depth + 1, out);
}

}  // namespace

// Whitespace nodes count for nothing, and an element outside the allow-list hides all that is
// inside it. An annotation is on that list but is refused here, so a formula with only an
// annotation has no kept text.
bool HasKeptText(const GumboNode* n, int depth) {
  if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_CDATA)
    return !Trim(n->v.text.text).empty();
  if (!IsElement(n) || depth > kMaxDepth) return false;
  const GumboElement* el = &n->v.element;
  if (el->tag_namespace == GUMBO_NAMESPACE_HTML) {
    std::string t;
    AppendText(n, depth, &t);
    return !Trim(t).empty();
  }
  std::string name = ElementName(el);
  if (name == "annotation" || !IsKeptMathmlElement(name)) return false;
  for (unsigned i = 0; i < el->children.length; i++)
    if (HasKeptText(static_cast<const GumboNode*>(el->children.data[i]), depth + 1)) return true;
  return false;
}

namespace {

/* The TeX of a formula's annotation, "" for none. */
std::string TexAnnotation(const GumboNode* n, int depth) {
  // Searches depth first and returns the first annotation that yields text; an empty one does not
  // end the search. Elements of other namespaces are not entered.
  if (!IsElement(n) || depth > kMaxDepth) return "";
  const GumboElement* el = &n->v.element;
  if (el->tag_namespace != GUMBO_NAMESPACE_MATHML) return "";
  if (ElementName(el) == "annotation") {
    const char* enc = Attr(el, "encoding");
    if (!enc || Lower(Trim(enc)).find("tex") == std::string::npos) return "";
    std::string t;
    // The children are read one by one because TokenText returns nothing when it is handed the
    // annotation element itself.
    for (unsigned i = 0; i < el->children.length; i++)
      TokenText(static_cast<const GumboNode*>(el->children.data[i]), depth + 1, &t);
    return Trim(t);
  }
  for (unsigned i = 0; i < el->children.length; i++) {
    std::string t = TexAnnotation(static_cast<const GumboNode*>(el->children.data[i]), depth + 1);
    if (!t.empty()) return t;
  }
  return "";
}

bool Is(xmlNodePtr n, const char* name) {
  return n && n->type == XML_ELEMENT_NODE && !strcmp(reinterpret_cast<const char*>(n->name), name);
}

// The list is a snapshot of the element children, text and comments skipped, so callers can wrap,
// move or insert nodes while they loop over it. After such a change they must call this again to
// see the new children.
std::vector<xmlNodePtr> Elements(xmlNodePtr n) {
  std::vector<xmlNodePtr> out;
  for (xmlNodePtr k = n->children; k; k = k->next)
    if (k->type == XML_ELEMENT_NODE) out.push_back(k);
  return out;
}

// The new element shares n's document and namespace but is not yet in the tree; the caller must
// link it.
xmlNodePtr NewLike(xmlNodePtr n, const char* name) {
  return xmlNewDocNode(n->doc, n->ns, BAD_CAST name, nullptr);
}

/* Puts node into a new element name at its place; returns the new one. */
xmlNodePtr WrapIn(xmlNodePtr node, const char* name) {
  xmlNodePtr w = NewLike(node, name);
  // The wrapper goes in before node is unlinked, since afterwards node no longer marks the place.
  xmlAddPrevSibling(node, w);
  xmlUnlinkNode(node);
  xmlAddChild(w, node);
  return w;
}

/* The number of arguments of the elements that take a fixed number. */
size_t Arity(xmlNodePtr n) {
  // Elements not listed give 0, which lets Repair go on to its next case.
  static const struct {
    const char* name;
    size_t args;
  } kArity[] = {{"mfrac", 2},  {"msub", 2},  {"msup", 2},    {"mroot", 2},
                {"munder", 2}, {"mover", 2}, {"msubsup", 3}, {"munderover", 3}};
  for (const auto& a : kArity)
    if (Is(n, a.name)) return a.args;
  return 0;
}

bool IsTableRow(xmlNodePtr n) { return Is(n, "mtr") || Is(n, "mlabeledtr"); }

/* The elements that stand only inside a given parent. */
bool IsPlaced(xmlNodePtr n) {
  return Is(n, "mtd") || IsTableRow(n) || Is(n, "none") || Is(n, "mprescripts") ||
         Is(n, "annotation");
}

/* Fixes the name of child k of element n for where it stands. */
void FitChild(xmlNodePtr n, xmlNodePtr k) {
  // A misplaced child is renamed where it stands and keeps its content, so pointers to it stay
  // valid. An mtd inside an mfrac, for example, becomes an mrow.
  if (!IsPlaced(k)) return;
  if (Is(k, "mtd") && IsTableRow(n)) return;
  if (IsTableRow(k) && Is(n, "mtable")) return;
  if ((Is(k, "none") || Is(k, "mprescripts")) && Is(n, "mmultiscripts")) return;
  // The first child of semantics is its expression, so an annotation there does not count as
  // placed and becomes an mtext.
  if (Is(k, "annotation") && Is(n, "semantics") && k != Elements(n).front()) return;
  xmlNodeSetName(k, BAD_CAST(Is(k, "annotation") ? "mtext" : "mrow"));
}

/* Puts an empty mrow first in n, whose element children are ks: the base
   that an element of fixed arity lacks. */
void PutRowFirst(xmlNodePtr n, const std::vector<xmlNodePtr>& ks) {
  // The caller's ks does not include the new row, so it has to read the children again.
  xmlNodePtr row = NewLike(n, "mrow");
  if (ks.empty())
    xmlAddChild(n, row);
  else
    xmlAddPrevSibling(ks[0], row);
}

// Works from the top down: the children are renamed to suit n, then n's own shape is mended, then
// each child is repaired in turn.
void Repair(xmlNodePtr n, int depth) {
  if (depth > kMaxDepth) return;
  if (IsMathmlToken(reinterpret_cast<const char*>(n->name)) || Is(n, "mspace") || Is(n, "none") ||
      Is(n, "mprescripts") || Is(n, "malignmark") || Is(n, "maligngroup")) {
    /* text only, or nothing: markup inside becomes its text */
    if (!Elements(n).empty()) {
      // The text has to be copied out before the loop frees the nodes that hold it.
      // xmlNodeAddContent takes raw text, so an ampersand in it needs no escaping.
      std::string text = TextContent(n);
      while (n->children) {
        xmlNodePtr k = n->children;
        xmlUnlinkNode(k);
        xmlFreeNode(k);
      }
      if (!text.empty()) xmlNodeAddContent(n, BAD_CAST text.c_str());
    }
    // An element meant to be empty, such as mspace, turns into an mtext when it has content, so
    // its text is kept.
    if (n->children && !IsMathmlToken(reinterpret_cast<const char*>(n->name)))
      xmlNodeSetName(n, BAD_CAST "mtext");
    return;
  }
  for (xmlNodePtr k : Elements(n)) FitChild(n, k);
  if (Is(n, "mtable")) {
    for (xmlNodePtr k : Elements(n)) {
      if (IsTableRow(k)) continue;
      // A bare mi in a table ends as mtr, mtd, mi. A stray mtd was renamed mrow by FitChild, so it
      // ends as mtr, mtd, mrow.
      if (!Is(k, "mtd")) k = WrapIn(k, "mtd");
      WrapIn(k, "mtr");
    }
  } else if (IsTableRow(n)) {
    for (xmlNodePtr k : Elements(n))
      if (!Is(k, "mtd")) WrapIn(k, "mtd");
  } else if (size_t args = Arity(n)) {
    std::vector<xmlNodePtr> ks = Elements(n);
    if (ks.size() > args) {
      // The last argument takes in the surplus: an mfrac of a, b and c becomes a over an mrow of b
      // and c. With too few, the loop below adds empty mrows at the end.
      xmlNodePtr row = WrapIn(ks[args - 1], "mrow");
      for (size_t i = args; i < ks.size(); i++) {
        xmlUnlinkNode(ks[i]);
        xmlAddChild(row, ks[i]);
      }
    }
    for (size_t i = ks.size(); i < args; i++) xmlAddChild(n, NewLike(n, "mrow"));
  } else if (Is(n, "semantics")) {
    std::vector<xmlNodePtr> ks = Elements(n);
    if (ks.empty() || Is(ks[0], "annotation")) PutRowFirst(n, ks);
    /* one expression, then annotations: a later expression joins the first's row */
    ks = Elements(n);
    for (size_t i = 1; i < ks.size(); i++) {
      if (Is(ks[i], "annotation")) continue;
      // ks[0] is replaced by its wrapper so that further expressions join the same row: x,
      // annotation, y becomes an mrow of x and y, then the annotation.
      if (!Is(ks[0], "mrow")) ks[0] = WrapIn(ks[0], "mrow");
      xmlUnlinkNode(ks[i]);
      xmlAddChild(ks[0], ks[i]);
    }
  } else if (Is(n, "mmultiscripts")) {
    std::vector<xmlNodePtr> ks = Elements(n);
    if (ks.empty() || Is(ks[0], "mprescripts") || Is(ks[0], "none")) PutRowFirst(n, ks);
    /* scripts in pairs before and after the (first) mprescripts */
    ks = Elements(n);
    // run counts the scripts since the base or the mprescripts; an odd count is evened with a
    // none. Base, a, mprescripts, b, c, d becomes base, a, none, mprescripts, b, c, d, none.
    size_t run = 0;
    bool pre = false;
    for (size_t i = 1; i < ks.size(); i++) {
      if (Is(ks[i], "mprescripts") && !pre) {
        if (run % 2) xmlAddPrevSibling(ks[i], NewLike(n, "none"));
        pre = true;
        run = 0;
        continue;
      }
      // A second mprescripts becomes an empty script and is counted as one.
      if (Is(ks[i], "mprescripts")) xmlNodeSetName(ks[i], BAD_CAST "none");
      run++;
    }
    if (run % 2) xmlAddChild(n, NewLike(n, "none"));
  }
  // The children are read afresh, so wrappers and rows added above are repaired too.
  for (xmlNodePtr k : Elements(n)) Repair(k, depth + 1);
}

}  // namespace

// Changes the tree in place. The math element itself is neither renamed nor wrapped and takes any
// number of children, so only their placing is checked before Repair goes into each.
void RepairMathml(xmlNodePtr math) {
  for (xmlNodePtr k : Elements(math)) FitChild(math, k);
  for (xmlNodePtr k : Elements(math)) Repair(k, 1);
}

std::string ElementName(const GumboElement* el) {
  if (el->tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(el->tag);
  // The tag as written in the source is cut down to its name, so an unknown tag with attributes
  // still compares equal to a list entry. An element with no tag in the source gives "".
  GumboStringPiece piece = el->original_tag;
  if (!piece.data || !piece.length) return "";
  gumbo_tag_from_original_text(&piece);
  return Lower(std::string(piece.data, piece.length));
}

bool IsKeptMathmlElement(const std::string& name) {
  static const char* const kKept[] = {
      "math",        "mrow",       "mi",        "mn",        "mo",         "ms",
      "mtext",       "mspace",     "msub",      "msup",      "msubsup",    "mfrac",
      "msqrt",       "mroot",      "mstyle",    "merror",    "mpadded",    "mphantom",
      "mfenced",     "menclose",   "munder",    "mover",     "munderover", "mmultiscripts",
      "mprescripts", "none",       "mtable",    "mtr",       "mlabeledtr", "mtd",
      "maligngroup", "malignmark", "semantics", "annotation"};
  return InList(kKept, sizeof kKept / sizeof *kKept, name);
}

// annotation is listed because it too holds only text here: Repair flattens any markup inside
// these elements.
bool IsMathmlToken(const std::string& name) {
  static const char* const kTokens[] = {"mi", "mn", "mo", "ms", "mtext", "annotation"};
  return InList(kTokens, sizeof kTokens / sizeof *kTokens, name);
}

// Names are matched in lower case and an unknown one is refused. The value is only judged, not
// changed: "TRUE" passes for a boolean, and columnalign takes "left center" but not "left middle".
bool IsKeptMathmlAttr(const std::string& name, const std::string& value) {
  static const char* const kBooleans[] = {
      "displaystyle",  "fence",  "separator",   "stretchy", "symmetric", "largeop",
      "movablelimits", "accent", "accentunder", "bevelled", "equalrows", "equalcolumns"};
  static const char* const kFree[] = {
      "alttext",    "mathsize",     "mathcolor", "mathbackground", "scriptlevel", "lspace",
      "rspace",     "minsize",      "maxsize",   "linethickness",  "open",        "close",
      "separators", "width",        "height",    "depth",          "voffset",     "columnspacing",
      "rowspacing", "framespacing", "rowspan",   "columnspan",     "encoding"};
  if (InList(kBooleans, sizeof kBooleans / sizeof *kBooleans, name))
    return OneOf(value, "true false");
  if (InList(kFree, sizeof kFree / sizeof *kFree, name)) return true;
  if (name == "display") return OneOf(value, "block inline");
  if (name == "dir") return OneOf(value, "ltr rtl");
  if (name == "form") return OneOf(value, "prefix infix postfix");
  if (name == "mathvariant")
    return OneOf(value,
                 "normal bold italic bold-italic double-struck bold-fraktur script bold-script "
                 "fraktur sans-serif bold-sans-serif sans-serif-italic sans-serif-bold-italic "
                 "monospace initial tailed looped stretched");
  if (name == "numalign" || name == "denomalign") return OneOf(value, "left center right");
  if (name == "notation")
    return AllOf(value,
                 "longdiv actuarial phasorangle radical box roundedbox circle left right top "
                 "bottom updiagonalstrike downdiagonalstrike verticalstrike horizontalstrike "
                 "northeastarrow madruwb updiagonalarrow");
  if (name == "columnalign") return AllOf(value, "left center right");
  if (name == "rowalign") return AllOf(value, "top bottom center baseline axis");
  if (name == "columnlines" || name == "rowlines") return AllOf(value, "none solid dashed");
  if (name == "frame") return OneOf(value, "none solid dashed");
  // Any value that is not blank passes, so a table's "axis 3", a word with a row number, is
  // accepted.
  if (name == "align") return !Trim(value).empty();
  return false;
}

bool IsFormulaVisualCopy(const GumboElement* el) {
  const char* hidden = Attr(el, "aria-hidden");
  return (hidden && Lower(Trim(hidden)) == "true") || HasClass(el, "MathJax_Preview");
}

bool IsMathmlWrapper(const GumboElement* el) {
  // These classes mark the HTML elements in which KaTeX and MathJax put the MathML form of a
  // formula.
  return el->tag_namespace == GUMBO_NAMESPACE_HTML &&
         (HasClass(el, "katex-mathml") || HasClass(el, "MJX_Assistive_MathML"));
}

// Takes the first that is not blank: the TeX annotation, the alttext, then the text of the tokens,
// where x, + and 1 with no blanks between give "x+1". math must be an element, as its attributes
// are read unchecked; the result may be "".
std::string FormulaText(const GumboNode* math, int depth) {
  std::string tex = TexAnnotation(math, depth);
  if (!tex.empty()) return tex;
  if (const char* alt = Attr(&math->v.element, "alttext"))
    if (!Trim(alt).empty()) return Trim(XmlText(alt));
  std::string t;
  TokenText(math, depth, &t);
  return Trim(t);
}

}  // namespace pub
