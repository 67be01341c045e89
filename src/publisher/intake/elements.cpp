/*
** The element table (elements.h): one row per HTML tag the book keeps or
** unwraps, with the element written for EPUB and for Open eBook.
*/
#include "publisher/intake/elements.h"

#include <stddef.h>
#include <string.h>

#include <array>

#include "publisher/css/classes.h"
#include "publisher/intake/furniture.h"
#include "publisher/support/text.h"
#include "publisher/support/xmlout.h"

namespace pub {
namespace {

// Decides what becomes of each HTML element of a source and answers small questions about gumbo's
// tree and about written element names. The rows below are copied once into an array indexed by
// tag, so their order does not matter, and RuleOf answers from it after setting foreign elements
// apart. Questions on parsed nodes go through Attr, RuleOf and IsElement, while those on written
// names first turn the name into a tag with WrittenTag. AppendText joins the two halves: it walks
// a subtree, asks the rules and the furniture marks what to skip, and collects the remaining text.
const Rule kRules[] = {
    {GUMBO_TAG_P, kText, "p", "p", nullptr},
    {GUMBO_TAG_H1, kText, "h1", "h1", nullptr},
    {GUMBO_TAG_H2, kText, "h2", "h2", nullptr},
    {GUMBO_TAG_H3, kText, "h3", "h3", nullptr},
    {GUMBO_TAG_H4, kText, "h4", "h4", nullptr},
    {GUMBO_TAG_H5, kText, "h5", "h5", nullptr},
    {GUMBO_TAG_H6, kText, "h6", "h6", nullptr},
    {GUMBO_TAG_PRE, kText, "pre", "pre", nullptr},
    {GUMBO_TAG_LISTING, kText, "pre", "pre", nullptr},
    {GUMBO_TAG_XMP, kText, "pre", "pre", nullptr},
    {GUMBO_TAG_PLAINTEXT, kText, "pre", "pre", nullptr},
    {GUMBO_TAG_ADDRESS, kText, "address", "address", nullptr},
    {GUMBO_TAG_DT, kText, "dt", "dt", nullptr},
    {GUMBO_TAG_CAPTION, kText, "caption", "caption", nullptr},
    {GUMBO_TAG_DIV, kBlock, "div", "div", nullptr},
    {GUMBO_TAG_BLOCKQUOTE, kBlock, "blockquote", "blockquote", nullptr},
    {GUMBO_TAG_CENTER, kBlock, "div", "div", kCenterClass},
    {GUMBO_TAG_UL, kBlock, "ul", "ul", nullptr},
    {GUMBO_TAG_OL, kBlock, "ol", "ol", nullptr},
    {GUMBO_TAG_DIR, kBlock, "ul", "ul", nullptr},
    {GUMBO_TAG_MENU, kBlock, "ul", "ul", nullptr},
    {GUMBO_TAG_LI, kBlock, "li", "li", nullptr},
    {GUMBO_TAG_DL, kBlock, "dl", "dl", nullptr},
    {GUMBO_TAG_DD, kBlock, "dd", "dd", nullptr},
    {GUMBO_TAG_TABLE, kBlock, "table", "table", nullptr},
    {GUMBO_TAG_THEAD, kBlock, "thead", "thead", nullptr},
    {GUMBO_TAG_TBODY, kBlock, "tbody", "tbody", nullptr},
    {GUMBO_TAG_TFOOT, kBlock, "tfoot", "tfoot", nullptr},
    {GUMBO_TAG_TR, kBlock, "tr", "tr", nullptr},
    {GUMBO_TAG_TD, kBlock, "td", "td", nullptr},
    {GUMBO_TAG_TH, kBlock, "th", "th", nullptr},
    {GUMBO_TAG_COLGROUP, kBlock, "colgroup", "colgroup", nullptr},
    {GUMBO_TAG_ARTICLE, kBlock, "article", "div", "article"},
    {GUMBO_TAG_SECTION, kBlock, "section", "div", "section"},
    {GUMBO_TAG_NAV, kBlock, "nav", "div", "nav"},
    {GUMBO_TAG_ASIDE, kBlock, "aside", "div", "aside"},
    {GUMBO_TAG_HGROUP, kBlock, "div", "div", "hgroup"},
    {GUMBO_TAG_HEADER, kBlock, "header", "div", "header"},
    {GUMBO_TAG_FOOTER, kBlock, "footer", "div", "footer"},
    {GUMBO_TAG_MAIN, kBlock, "main", "div", "main"},
    {GUMBO_TAG_FIGURE, kBlock, "figure", "div", "figure"},
    {GUMBO_TAG_FIGCAPTION, kBlock, "figcaption", "div", "figcaption"},
    {GUMBO_TAG_DETAILS, kBlock, "details", "div", "details"},
    {GUMBO_TAG_SUMMARY, kText, "summary", "div", "summary"},
    {GUMBO_TAG_FIELDSET, kBlock, "div", "div", "fieldset"},
    {GUMBO_TAG_LEGEND, kBlock, "div", "div", "legend"},
    {GUMBO_TAG_MULTICOL, kBlock, "div", "div", nullptr},
    {GUMBO_TAG_EM, kInline, "em", "em", nullptr},
    {GUMBO_TAG_STRONG, kInline, "strong", "strong", nullptr},
    {GUMBO_TAG_B, kInline, "b", "b", nullptr},
    {GUMBO_TAG_I, kInline, "i", "i", nullptr},
    {GUMBO_TAG_SMALL, kInline, "small", "small", nullptr},
    {GUMBO_TAG_BIG, kInline, "span", "big", kBigClass},
    {GUMBO_TAG_TT, kInline, "span", "tt", kTypewriterClass},
    {GUMBO_TAG_CITE, kInline, "cite", "cite", nullptr},
    {GUMBO_TAG_Q, kInline, "q", "q", nullptr},
    {GUMBO_TAG_DFN, kInline, "dfn", "dfn", nullptr},
    {GUMBO_TAG_ABBR, kInline, "abbr", "abbr", nullptr},
    {GUMBO_TAG_ACRONYM, kInline, "abbr", "acronym", nullptr},
    {GUMBO_TAG_CODE, kInline, "code", "code", nullptr},
    {GUMBO_TAG_VAR, kInline, "var", "var", nullptr},
    {GUMBO_TAG_SAMP, kInline, "samp", "samp", nullptr},
    {GUMBO_TAG_KBD, kInline, "kbd", "kbd", nullptr},
    {GUMBO_TAG_SUB, kInline, "sub", "sub", nullptr},
    {GUMBO_TAG_SUP, kInline, "sup", "sup", nullptr},
    {GUMBO_TAG_SPAN, kInline, "span", "span", nullptr},
    {GUMBO_TAG_TIME, kInline, "time", "span", "time"},
    {GUMBO_TAG_MARK, kInline, "mark", "span", kMarkClass},
    {GUMBO_TAG_BDI, kInline, "span", "span", nullptr},
    {GUMBO_TAG_BDO, kInline, "span", "span", nullptr},
    {GUMBO_TAG_RUBY, kInline, "ruby", "span", nullptr},
    {GUMBO_TAG_RT, kInline, "rt", "span", nullptr},
    {GUMBO_TAG_RP, kInline, "rp", "span", nullptr},
    {GUMBO_TAG_A, kSpanLike, "a", "a", nullptr},
    {GUMBO_TAG_INS, kSpanLike, "ins", "ins", nullptr},
    {GUMBO_TAG_DEL, kSpanLike, "del", "del", nullptr},
    {GUMBO_TAG_FONT, kSpanLike, "span", "span", nullptr},
    {GUMBO_TAG_U, kSpanLike, "span", "span", kUnderlineClass},
    {GUMBO_TAG_S, kSpanLike, "span", "span", kStrikeClass},
    {GUMBO_TAG_STRIKE, kSpanLike, "span", "span", kStrikeClass},
    {GUMBO_TAG_BLINK, kSpanLike, "span", "span", nullptr},
    {GUMBO_TAG_MARQUEE, kSpanLike, "span", "span", nullptr},
    {GUMBO_TAG_NOBR, kSpanLike, "span", "span", kNoBreakClass},
    {GUMBO_TAG_BR, kVoid, "br", "br", nullptr},
    {GUMBO_TAG_HR, kVoid, "hr", "hr", nullptr},
    {GUMBO_TAG_IMG, kVoid, "img", "img", nullptr},
    {GUMBO_TAG_IMAGE, kVoid, "img", "img", nullptr},
    {GUMBO_TAG_COL, kVoid, "col", "col", nullptr},
    {GUMBO_TAG_FORM, kUnwrap, nullptr, nullptr, nullptr},
    {GUMBO_TAG_LABEL, kUnwrap, nullptr, nullptr, nullptr},
    {GUMBO_TAG_NOFRAMES, kUnwrap, nullptr, nullptr, nullptr},
    {GUMBO_TAG_DATA, kUnwrap, nullptr, nullptr, nullptr},
    {GUMBO_TAG_RB, kUnwrap, nullptr, nullptr, nullptr},
    {GUMBO_TAG_RTC, kUnwrap, nullptr, nullptr, nullptr},
    /* empty in the HTML they come from, but parsed today as containers of
       whatever follows them: keep that content */
    {GUMBO_TAG_SPACER, kUnwrap, nullptr, nullptr, nullptr},
    {GUMBO_TAG_NEXTID, kUnwrap, nullptr, nullptr, nullptr},
    {GUMBO_TAG_BODY, kUnwrap, nullptr, nullptr, nullptr},
    {GUMBO_TAG_HTML, kUnwrap, nullptr, nullptr, nullptr},
    {GUMBO_TAG_UNKNOWN, kUnwrap, nullptr, nullptr, nullptr},
};

/* The block containers a split may repeat around a run of their children
   (IsRepeatableWrapper). */
const GumboTag kRepeatable[] = {
    GUMBO_TAG_BODY,  GUMBO_TAG_DIV,    GUMBO_TAG_SECTION, GUMBO_TAG_ARTICLE, GUMBO_TAG_MAIN,
    GUMBO_TAG_ASIDE, GUMBO_TAG_HEADER, GUMBO_TAG_FOOTER,  GUMBO_TAG_NAV,     GUMBO_TAG_BLOCKQUOTE,
    GUMBO_TAG_UL,    GUMBO_TAG_TABLE,  GUMBO_TAG_TBODY};

/* The rule for a tag; tags not in the table are dropped with their content. */
const Rule& RuleFor(GumboTag tag) {
  // Built on the first call and kept for the life of the program, so a returned Rule reference
  // stays valid. It has one slot for each tag value.
  static const std::array<Rule, GUMBO_TAG_LAST + 1> table = [] {
    std::array<Rule, GUMBO_TAG_LAST + 1> t{};
    // The default must be laid down before the rows are copied in: a tag without a row then stays
    // kDrop, with null element names.
    for (size_t i = 0; i < t.size(); i++) t[i] = {GumboTag(i), kDrop, nullptr, nullptr, nullptr};
    for (const Rule& r : kRules) t[r.tag] = r;
    return t;
  }();
  // A value past the last real tag is read as GUMBO_TAG_UNKNOWN, whose row is kUnwrap: an
  // unrecognised HTML element loses its tag but keeps its content.
  return table[tag < GUMBO_TAG_LAST ? tag : GUMBO_TAG_UNKNOWN];
}

}  // namespace

bool IsElement(const GumboNode* n) {
  // Both node types keep their data in v.element, so a true result is what allows a caller to read
  // that member. Text, comment and document nodes use other members of the union.
  return n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE;
}

const Rule& RuleOf(const GumboElement* el) {
  // A rule apart from the table's row for GUMBO_TAG_UNKNOWN, which would unwrap: an svg must go
  // with its content, not spill its text into the page.
  static const Rule foreign = {GUMBO_TAG_UNKNOWN, kDrop, nullptr, nullptr, nullptr};
  return el->tag_namespace == GUMBO_NAMESPACE_HTML ? RuleFor(el->tag) : foreign;
}

const char* Attr(const GumboElement* el, const char* name) {
  const GumboAttribute* a = gumbo_get_attribute(&el->attributes, name);
  // The pointer belongs to gumbo's tree and lives as long as it does. Null means that the
  // attribute is absent; one written without a value gives an empty string, which is how a bare
  // hidden still counts.
  return a ? a->value : nullptr;
}

/* 1 to 6 for the heading tags, else 0. */
static int LevelOf(GumboTag tag) {
  // The position gives the level, so the order matters: h3 is at index 2 and yields 3.
  static const GumboTag kHeadings[] = {GUMBO_TAG_H1, GUMBO_TAG_H2, GUMBO_TAG_H3,
                                       GUMBO_TAG_H4, GUMBO_TAG_H5, GUMBO_TAG_H6};
  for (int k = 0; k < 6; k++)
    if (tag == kHeadings[k]) return k + 1;
  return 0;
}

/* True when the blank-separated words of value hold word. */
static bool HasWord(const char* value, std::string_view word) {
  // A missing attribute reads as no words, so callers may pass the result of Attr unchecked.
  std::string_view v = value ? value : "";
  for (size_t i = 0; i < v.size();) {
    while (i < v.size() && IsSpace(v[i])) i++;
    size_t end = i;
    while (end < v.size() && !IsSpace(v[end])) end++;
    // Whole words are compared, so "headertitle" does not hold "title". After trailing blanks the
    // piece is empty, which matches no word as long as callers ask for a non-empty one.
    if (v.substr(i, end - i) == word) return true;
    i = end;
  }
  return false;
}

/* A page title written as a division of its own in a header's title
   block (<div class="headertitle"><div class="title">), as a reference
   generator writes each page's title instead of a heading. */
static bool IsTitleDivision(const GumboElement* el) {
  if (el->tag != GUMBO_TAG_DIV || !HasWord(Attr(el, "class"), "title")) return false;
  /* the element is the v member of its node */
  const GumboNode* node = reinterpret_cast<const GumboNode*>(reinterpret_cast<const char*>(el) -
                                                             offsetof(GumboNode, v));
  // The parent is null for a node without one, and may be the document node, which has no
  // v.element; hence both tests before its tag is read.
  const GumboNode* p = node->parent;
  return p && p->type == GUMBO_NODE_ELEMENT && p->v.element.tag == GUMBO_TAG_DIV &&
         HasWord(Attr(&p->v.element, "class"), "headertitle");
}

int NavLevel(const GumboElement* el) {
  if (el->tag_namespace != GUMBO_NAMESPACE_HTML) return 0;
  // Asked before the tag's own level, since a div has level 0 and the title would be lost to the
  // navigation.
  if (IsTitleDivision(el)) return 1;
  int level = LevelOf(el->tag);
  // An h4 has level 4 and becomes 0 here, whereas HeadingLevel returns 4 for the same name.
  return level <= 3 ? level : 0;
}

/* The tag written as name: XHTML's names are lower case, so "H1" is none. */
static GumboTag WrittenTag(std::string_view name) {
  // The length is passed because a string_view need not end in a null byte.
  GumboTag tag = gumbo_tagn_enum(name.data(), unsigned(name.size()));
  // Gumbo's lookup ignores case, so "H1" finds the h1 tag; comparing with the normalized name "h1"
  // is what turns it away.
  return tag != GUMBO_TAG_UNKNOWN && name == gumbo_normalized_tagname(tag) ? tag
                                                                           : GUMBO_TAG_UNKNOWN;
}

int HeadingLevel(std::string_view name) { return LevelOf(WrittenTag(name)); }

bool IsRepeatableWrapper(const char* name) {
  // The name must not be null. One that is not a lower-case HTML name becomes GUMBO_TAG_UNKNOWN,
  // which is not in kRepeatable, so the answer is false.
  GumboTag tag = WrittenTag(name);
  for (GumboTag t : kRepeatable)
    if (tag == t) return true;
  return false;
}

bool IsBlank(std::string_view text) {
  // Works byte by byte: a UTF-8 no-break space is two bytes, neither of them white space, and so
  // counts as text. Empty text is blank.
  for (char c : text)
    if (!IsSpace(c)) return false;
  return true;
}

std::string RawId(const GumboElement* el) {
  const char* id = Attr(el, "id");
  // The name counts only when there is no id attribute at all; an empty id still hides it, and the
  // result is then "".
  if (!id && el->tag == GUMBO_TAG_A) id = Attr(el, "name");
  return id ? id : "";
}

void AppendText(const GumboNode* n, int depth, std::string* out) {
  if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE ||
      n->type == GUMBO_NODE_CDATA) {
    for (char ch : XmlText(n->v.text.text)) {
      if (IsSpace(ch)) {
        // Looking at the end of *out rather than at this node collapses blanks across nodes and
        // calls: "a " followed by " b" gives "a b". Blanks before the first character are dropped.
        // Nothing is added between elements, so two adjoining cells "a" and "b" give "ab".
        if (!out->empty() && out->back() != ' ') out->push_back(' ');
      } else {
        out->push_back(ch);
      }
    }
    return;
  }
  // Comments end here, as they are not elements. Text nodes have returned above, so text directly
  // inside an element at depth 200 is still taken, while an element at depth 201 is skipped whole.
  if (!IsElement(n) || depth > kMaxDepth || RuleOf(&n->v.element).kind == kDrop) return;
  if (MarkedFurniture(&n->v.element) >= 0) return;
  // Both tests are needed: a self-link with words in it is part of the heading. In <h2
  // id="x">Intro <a href="#x">¶</a></h2> the link is skipped and "Intro " remains. IsMarkLink
  // calls AppendText in turn, but on the link's children, so the recursion always moves down the
  // tree.
  if (n->v.element.tag == GUMBO_TAG_A && IsSelfLink(n) && IsMarkLink(n)) return;
  const GumboVector& kids = n->v.element.children;
  for (unsigned i = 0; i < kids.length; i++)
    AppendText(static_cast<const GumboNode*>(kids.data[i]), depth + 1, out);
}

std::string TextOf(const GumboNode* n, int depth) {
  std::string s;
  AppendText(n, depth, &s);
  // AppendText can leave one space at the end, as in "Intro ", which goes here.
  return Trim(s);
}

std::string SourceLang(const GumboNode* html) {
  const char* lang = Attr(&html->v.element, "lang");
  // Reached only when lang is absent: an empty lang is taken as it stands, giving "". The node
  // must be an element, for its type is not checked.
  if (!lang) lang = Attr(&html->v.element, "xml:lang");
  return lang ? Trim(lang) : "";
}

const GumboNode* Child(const GumboNode* root, GumboTag tag) {
  const GumboVector& kids = root->v.element.children;
  for (unsigned i = 0; i < kids.length; i++) {
    const GumboNode* k = static_cast<const GumboNode*>(kids.data[i]);
    // Only direct children are looked at, in document order, so a match deeper down is not found.
    // The type test comes first because text children have no v.element.
    if (IsElement(k) && k->v.element.tag == tag) return k;
  }
  return nullptr;
}

}  // namespace pub
