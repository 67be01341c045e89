/*
** Page furniture (furniture.h): the marks an element carries on its own,
** heading self-links, and the search for blocks repeated across documents.
*/
#include "publisher/intake/furniture.h"

#include <ctype.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "publisher/intake/elements.h"
#include "publisher/support/paths.h"
#include "publisher/support/text.h"

namespace pub {

const char* const kFurnitureNames[kFurnitureKinds] = {
    "navigation element(s)", "hidden element(s)", "heading self-link(s)",
    "block(s) repeated across documents", "navigation bar(s)"};

namespace {

/* Blocks with more text than this are content, whatever repeats. */
constexpr size_t kMaxBlockText = 4000;

/* A permalink sign has at most this many characters. */
constexpr size_t kMaxSignChars = 8;

/* Punctuation and symbols (Unicode 14's general categories P and S), each
   range merged over the marks, blanks, format and unassigned code points
   between two of them; made from the Unicode character database. */
struct Range {
  char32_t lo, hi;
};
const Range kSignRanges[] = {
    {0x21, 0x2F},       {0x3A, 0x40},       {0x5B, 0x60},       {0x7B, 0xA9},
    {0xAB, 0xB1},       {0xB4, 0xB4},       {0xB6, 0xB8},       {0xBB, 0xBB},
    {0xBF, 0xBF},       {0xD7, 0xD7},       {0xF7, 0xF7},       {0x2C2, 0x2C5},
    {0x2D2, 0x2DF},     {0x2E5, 0x2EB},     {0x2ED, 0x2ED},     {0x2EF, 0x2FF},
    {0x375, 0x375},     {0x37E, 0x37E},     {0x384, 0x385},     {0x387, 0x387},
    {0x3F6, 0x3F6},     {0x482, 0x482},     {0x55A, 0x55F},     {0x589, 0x5C6},
    {0x5F3, 0x61F},     {0x66A, 0x66D},     {0x6D4, 0x6D4},     {0x6DE, 0x6DE},
    {0x6E9, 0x6E9},     {0x6FD, 0x6FE},     {0x700, 0x70D},     {0x7F6, 0x7F9},
    {0x7FE, 0x7FF},     {0x830, 0x83E},     {0x85E, 0x85E},     {0x888, 0x888},
    {0x964, 0x965},     {0x970, 0x970},     {0x9F2, 0x9F3},     {0x9FA, 0x9FB},
    {0x9FD, 0x9FD},     {0xA76, 0xA76},     {0xAF0, 0xAF1},     {0xB70, 0xB70},
    {0xBF3, 0xBFA},     {0xC77, 0xC77},     {0xC7F, 0xC7F},     {0xC84, 0xC84},
    {0xD4F, 0xD4F},     {0xD79, 0xD79},     {0xDF4, 0xDF4},     {0xE3F, 0xE3F},
    {0xE4F, 0xE4F},     {0xE5A, 0xE5B},     {0xF01, 0xF1F},     {0xF34, 0xF3D},
    {0xF85, 0xF85},     {0xFBE, 0xFDA},     {0x104A, 0x104F},   {0x109E, 0x109F},
    {0x10FB, 0x10FB},   {0x1360, 0x1368},   {0x1390, 0x1399},   {0x1400, 0x1400},
    {0x166D, 0x166E},   {0x169B, 0x169C},   {0x16EB, 0x16ED},   {0x1735, 0x1736},
    {0x17D4, 0x17D6},   {0x17D8, 0x17DB},   {0x1800, 0x180A},   {0x1940, 0x1945},
    {0x19DE, 0x19FF},   {0x1A1E, 0x1A1F},   {0x1AA0, 0x1AA6},   {0x1AA8, 0x1AAD},
    {0x1B5A, 0x1B7E},   {0x1BFC, 0x1BFF},   {0x1C3B, 0x1C3F},   {0x1C7E, 0x1C7F},
    {0x1CC0, 0x1CD3},   {0x1FBD, 0x1FBD},   {0x1FBF, 0x1FC1},   {0x1FCD, 0x1FCF},
    {0x1FDD, 0x1FDF},   {0x1FED, 0x1FEF},   {0x1FFD, 0x205E},   {0x207A, 0x207E},
    {0x208A, 0x208E},   {0x20A0, 0x2101},   {0x2103, 0x2106},   {0x2108, 0x2109},
    {0x2114, 0x2114},   {0x2116, 0x2118},   {0x211E, 0x2123},   {0x2125, 0x2125},
    {0x2127, 0x2127},   {0x2129, 0x2129},   {0x212E, 0x212E},   {0x213A, 0x213B},
    {0x2140, 0x2144},   {0x214A, 0x214D},   {0x214F, 0x214F},   {0x218A, 0x244A},
    {0x249C, 0x24E9},   {0x2500, 0x2775},   {0x2794, 0x2BFF},   {0x2CE5, 0x2CEA},
    {0x2CF9, 0x2CFC},   {0x2CFE, 0x2CFF},   {0x2D70, 0x2D70},   {0x2E00, 0x2E2E},
    {0x2E30, 0x3004},   {0x3008, 0x3020},   {0x3030, 0x3030},   {0x3036, 0x3037},
    {0x303D, 0x303F},   {0x309B, 0x309C},   {0x30A0, 0x30A0},   {0x30FB, 0x30FB},
    {0x3190, 0x3191},   {0x3196, 0x319F},   {0x31C0, 0x31E3},   {0x3200, 0x321E},
    {0x322A, 0x3247},   {0x3250, 0x3250},   {0x3260, 0x327F},   {0x328A, 0x32B0},
    {0x32C0, 0x33FF},   {0x4DC0, 0x4DFF},   {0xA490, 0xA4C6},   {0xA4FE, 0xA4FF},
    {0xA60D, 0xA60F},   {0xA673, 0xA67E},   {0xA6F2, 0xA716},   {0xA720, 0xA721},
    {0xA789, 0xA78A},   {0xA828, 0xA82B},   {0xA836, 0xA839},   {0xA874, 0xA877},
    {0xA8CE, 0xA8CF},   {0xA8F8, 0xA8FA},   {0xA8FC, 0xA8FC},   {0xA92E, 0xA92F},
    {0xA95F, 0xA95F},   {0xA9C1, 0xA9CD},   {0xA9DE, 0xA9DF},   {0xAA5C, 0xAA5F},
    {0xAA77, 0xAA79},   {0xAADE, 0xAADF},   {0xAAF0, 0xAAF1},   {0xAB5B, 0xAB5B},
    {0xAB6A, 0xAB6B},   {0xABEB, 0xABEB},   {0xFB29, 0xFB29},   {0xFBB2, 0xFBC2},
    {0xFD3E, 0xFD4F},   {0xFDCF, 0xFDCF},   {0xFDFC, 0xFE6B},   {0xFF01, 0xFF0F},
    {0xFF1A, 0xFF20},   {0xFF3B, 0xFF40},   {0xFF5B, 0xFF65},   {0xFFE0, 0xFFFD},
    {0x10100, 0x10102}, {0x10137, 0x1013F}, {0x10179, 0x10189}, {0x1018C, 0x101FC},
    {0x1039F, 0x1039F}, {0x103D0, 0x103D0}, {0x1056F, 0x1056F}, {0x10857, 0x10857},
    {0x10877, 0x10878}, {0x1091F, 0x1091F}, {0x1093F, 0x1093F}, {0x10A50, 0x10A58},
    {0x10A7F, 0x10A7F}, {0x10AC8, 0x10AC8}, {0x10AF0, 0x10AF6}, {0x10B39, 0x10B3F},
    {0x10B99, 0x10B9C}, {0x10EAD, 0x10EAD}, {0x10F55, 0x10F59}, {0x10F86, 0x10F89},
    {0x11047, 0x1104D}, {0x110BB, 0x110C1}, {0x11140, 0x11143}, {0x11174, 0x11175},
    {0x111C5, 0x111CD}, {0x111DB, 0x111DB}, {0x111DD, 0x111DF}, {0x11238, 0x1123D},
    {0x112A9, 0x112A9}, {0x1144B, 0x1144F}, {0x1145A, 0x1145D}, {0x114C6, 0x114C6},
    {0x115C1, 0x115D7}, {0x11641, 0x11643}, {0x11660, 0x1166C}, {0x116B9, 0x116B9},
    {0x1173C, 0x1173F}, {0x1183B, 0x1183B}, {0x11944, 0x11946}, {0x119E2, 0x119E2},
    {0x11A3F, 0x11A46}, {0x11A9A, 0x11A9C}, {0x11A9E, 0x11AA2}, {0x11C41, 0x11C45},
    {0x11C70, 0x11C71}, {0x11EF7, 0x11EF8}, {0x11FD5, 0x11FFF}, {0x12470, 0x12474},
    {0x12FF1, 0x12FF2}, {0x16A6E, 0x16A6F}, {0x16AF5, 0x16AF5}, {0x16B37, 0x16B3F},
    {0x16B44, 0x16B45}, {0x16E97, 0x16E9A}, {0x16FE2, 0x16FE2}, {0x1BC9C, 0x1D245},
    {0x1D300, 0x1D356}, {0x1D6C1, 0x1D6C1}, {0x1D6DB, 0x1D6DB}, {0x1D6FB, 0x1D6FB},
    {0x1D715, 0x1D715}, {0x1D735, 0x1D735}, {0x1D74F, 0x1D74F}, {0x1D76F, 0x1D76F},
    {0x1D789, 0x1D789}, {0x1D7A9, 0x1D7A9}, {0x1D7C3, 0x1D7C3}, {0x1D800, 0x1DA8B},
    {0x1E14F, 0x1E14F}, {0x1E2FF, 0x1E2FF}, {0x1E95E, 0x1E95F}, {0x1ECAC, 0x1ECAC},
    {0x1ECB0, 0x1ECB0}, {0x1ED2E, 0x1ED2E}, {0x1EEF0, 0x1F0F5}, {0x1F10D, 0x1FBCA}};

/* The character of s at *i, moving *i past it; a byte that starts no
   well-formed UTF-8 character reads as U+FFFD. */
char32_t NextChar(const std::string& s, size_t* i) {
  unsigned char c = s[(*i)++];
  int more = c < 0x80 ? 0 : c < 0xC2 ? -1 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : c < 0xF5 ? 3 : -1;
  if (more < 0) return 0xFFFD;
  char32_t v = more ? c & (0x3F >> more) : c;
  for (int k = 0; k < more; k++) {
    if (*i >= s.size() || (s[*i] & 0xC0) != 0x80) return 0xFFFD;
    v = v << 6 | (s[(*i)++] & 0x3F);
  }
  bool bad = (more == 2 && v < 0x800) || (more == 3 && (v < 0x10000 || v > 0x10FFFF)) ||
             (v >= 0xD800 && v < 0xE000);
  return bad ? 0xFFFD : v;
}

/* Blanks, joiners and direction marks, the combining marks for symbols
   (a keycap), variation selectors, tags and private use (icon fonts):
   neither words nor signs of their own. */
bool IsNeutral(char32_t c) {
  return c <= 0x20 || c == 0xA0 || (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) ||
         (c >= 0x205F && c <= 0x206F) || (c >= 0x20D0 && c <= 0x20FF) || c == 0x3000 ||
         (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF ||
         (c >= 0xE0000 && c <= 0xE01EF) || c >= 0xF0000;
}

bool IsSign(char32_t c) {
  const Range* end = kSignRanges + sizeof kSignRanges / sizeof kSignRanges[0];
  const Range* r =
      std::upper_bound(kSignRanges, end, c, [](char32_t v, const Range& x) { return v < x.lo; });
  return r != kSignRanges && c <= r[-1].hi;
}

bool IsWordChar(char32_t c) { return !IsNeutral(c) && !IsSign(c); }

bool IsHeading(const GumboElement* el) {
  GumboTag t = el->tag;
  return el->tag_namespace == GUMBO_NAMESPACE_HTML &&
         (t == GUMBO_TAG_H1 || t == GUMBO_TAG_H2 || t == GUMBO_TAG_H3 || t == GUMBO_TAG_H4 ||
          t == GUMBO_TAG_H5 || t == GUMBO_TAG_H6);
}

bool IsTrue(const char* v, const char* want) { return v && Lower(Trim(v)) == want; }

/* The hidden attribute, but for hidden="until-found": that text is found by
   a search and shown, it is the page's. */
bool IsHiddenAttr(const GumboElement* el) {
  const char* h = Attr(el, "hidden");
  return h && Lower(Trim(h)) != "until-found";
}

/* Elements whose content the remover does not measure: dropped by the
   conversion, or hidden. */
bool Unread(const GumboNode* n, int depth) {
  return !IsElement(n) || depth > kMaxDepth || RuleOf(&n->v.element).kind == kDrop ||
         IsHiddenAttr(&n->v.element);
}

bool IsNavElement(const GumboElement* el) {
  return el->tag_namespace == GUMBO_NAMESPACE_HTML &&
         (el->tag == GUMBO_TAG_NAV || IsTrue(Attr(el, "role"), "navigation"));
}

/* The page's navigation elements with the prose of each (the letters and
   digits outside links and headings; a nested one's add to every one
   around it), and the page's text outside them all. */
struct NavProse {
  std::vector<std::pair<const GumboNode*, size_t>> navs;
  size_t outside = 0;
};

void MeasureNavs(const GumboNode* n, int depth, bool in_link, bool in_heading,
                 std::vector<size_t>* open, NavProse* m) {
  if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_CDATA) {
    size_t chars = WordChars(n->v.text.text);
    if (open->empty())
      m->outside += chars;
    else if (!in_link && !in_heading)
      for (size_t k : *open) m->navs[k].second += chars;
    return;
  }
  if (Unread(n, depth)) return;
  const GumboElement* el = &n->v.element;
  bool nav = IsNavElement(el);
  if (nav) {
    open->push_back(m->navs.size());
    m->navs.push_back({n, 0});
  }
  in_link |= el->tag == GUMBO_TAG_A && Attr(el, "href");
  in_heading |= IsHeading(el);
  for (unsigned i = 0; i < el->children.length; i++)
    MeasureNavs(static_cast<const GumboNode*>(el->children.data[i]), depth + 1, in_link, in_heading,
                open, m);
  if (nav) open->pop_back();
}

/* True when n holds text or an image outside skip. */
bool HasTextBesides(const GumboNode* n, const GumboNode* skip, int depth) {
  if (n == skip) return false;
  if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_CDATA)
    return !Trim(n->v.text.text).empty();
  if (Unread(n, depth)) return false;
  const GumboElement* el = &n->v.element;
  if (el->tag == GUMBO_TAG_IMG || el->tag == GUMBO_TAG_IMAGE) return true;
  for (unsigned i = 0; i < el->children.length; i++)
    if (HasTextBesides(static_cast<const GumboNode*>(el->children.data[i]), skip, depth + 1))
      return true;
  return false;
}

/* True for the elements around a page's own text that hold a site's
   furniture: nav and aside (and their roles, with search), a dialog the
   site opens on demand (role dialog or alertdialog: a search box, a list
   of shortcuts, whose title is no heading of the page), and header and
   footer (and their roles) unless they are those of an article, section
   or main. */
bool IsWrapper(const GumboNode* n) {
  const GumboElement* el = &n->v.element;
  if (el->tag_namespace != GUMBO_NAMESPACE_HTML) return false;
  std::string role = Lower(Trim(Attr(el, "role") ? Attr(el, "role") : ""));
  if (el->tag == GUMBO_TAG_NAV || el->tag == GUMBO_TAG_ASIDE || role == "navigation" ||
      role == "complementary" || role == "search" || role == "dialog" || role == "alertdialog")
    return true;
  if (el->tag != GUMBO_TAG_HEADER && el->tag != GUMBO_TAG_FOOTER && role != "banner" &&
      role != "contentinfo")
    return false;
  for (const GumboNode* p = n->parent; p && IsElement(p); p = p->parent) {
    GumboTag t = p->v.element.tag;
    if (t == GUMBO_TAG_ARTICLE || t == GUMBO_TAG_SECTION || t == GUMBO_TAG_MAIN) return false;
  }
  return true;
}

bool InsideWrapper(const GumboNode* n) {
  for (; n && IsElement(n); n = n->parent)
    if (IsWrapper(n)) return true;
  return false;
}

bool Holds(const GumboNode* outer, const GumboNode* n) {
  for (; n; n = n->parent)
    if (n == outer) return true;
  return false;
}

/* The headings of n outside wrappers and marked furniture, and the letters,
   digits and images outside marked furniture (*content) and in all
   (*total). */
void Survey(const GumboNode* n, int depth, bool marked, bool wrapped,
            const std::set<unsigned>* navs, std::vector<const GumboNode*>* headings,
            size_t* content, size_t* total) {
  if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_CDATA) {
    size_t w = WordChars(n->v.text.text);
    *total += w;
    if (!marked) *content += w;
    return;
  }
  if (!IsElement(n) || depth > kMaxDepth || RuleOf(&n->v.element).kind == kDrop) return;
  const GumboElement* el = &n->v.element;
  marked |= MarkedFurniture(el, navs) >= 0;
  wrapped |= marked || IsWrapper(n);
  if (el->tag == GUMBO_TAG_IMG || el->tag == GUMBO_TAG_IMAGE) {
    *total += 1;
    if (!marked) *content += 1;
  }
  if (!wrapped && (IsHeading(el) || NavLevel(el))) headings->push_back(n);
  for (unsigned i = 0; i < el->children.length; i++)
    Survey(static_cast<const GumboNode*>(el->children.data[i]), depth + 1, marked, wrapped, navs,
           headings, content, total);
}

/* The letters, digits and images of n outside wrappers and marked
   furniture, the page's own text; the sums of the elements in *sums are
   kept there. */
size_t OwnText(const GumboNode* n, int depth, const std::set<unsigned>* navs,
               std::map<const GumboNode*, size_t>* sums) {
  if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_CDATA) return WordChars(n->v.text.text);
  if (!IsElement(n) || depth > kMaxDepth || RuleOf(&n->v.element).kind == kDrop) return 0;
  const GumboElement* el = &n->v.element;
  if (MarkedFurniture(el, navs) >= 0 || IsWrapper(n)) return 0;
  size_t sum = el->tag == GUMBO_TAG_IMG || el->tag == GUMBO_TAG_IMAGE;
  for (unsigned i = 0; i < el->children.length; i++)
    sum += OwnText(static_cast<const GumboNode*>(el->children.data[i]), depth + 1, navs, sums);
  if (auto it = sums->find(n); it != sums->end()) it->second = sum;
  return sum;
}

/* Everything FingerprintBlock reads from a block. */
struct Print {
  std::string text;  /* white space collapsed */
  std::string hrefs; /* link targets and image sources as written, one a line */
  std::string skel;  /* the block elements' names, nested with parentheses */
  std::vector<std::string> links;
  std::vector<std::string> link_hrefs; /* the href of each of links */
  std::vector<std::string> link_keys;  /* the rel and accesskey words of each of links */
  std::vector<std::string> link_alts;  /* the alt text of the images of each of links */
  std::vector<size_t> cells;           /* one a block element: its links, then its words */
  std::vector<std::string> cell_text;  /* the text outside links of each of cells */
  size_t cell = 0;                     /* the innermost block element open, in cells */
  bool heading = false;                /* it holds a heading */
  size_t link_chars = 0;
  size_t plain_words = 0; /* letters and digits outside links */
  size_t images = 0;
  int blocks = 0;                           /* block elements, the block itself included */
  bool media = false;                       /* an image or a link */
  const std::set<unsigned>* navs = nullptr; /* the page's PageOutline::content_navs */
};

void Walk(const GumboNode* n, int depth, Print* p, std::string* link) {
  if (p->cells.empty()) {
    p->cells.push_back(0);
    p->cell_text.emplace_back();
  }
  if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE ||
      n->type == GUMBO_NODE_CDATA) {
    size_t before = p->text.size();
    AppendText(n, depth, &p->text);
    if (link) {
      link->append(p->text, before);
    } else {
      p->plain_words += WordChars(p->text.substr(before));
      std::string& cell = p->cell_text[p->cell];
      cell += ' ';
      cell.append(p->text, before);
    }
    return;
  }
  if (!IsElement(n) || depth > kMaxDepth) return;
  const GumboElement* el = &n->v.element;
  const Rule& r = RuleOf(el);
  if (r.kind == kDrop || MarkedFurniture(el, p->navs) >= 0 || p->text.size() > kMaxBlockText)
    return;
  if (el->tag == GUMBO_TAG_A && IsSelfLink(n) && IsMarkLink(n)) return;
  p->heading |= NavLevel(el) > 0 || IsHeading(el);
  std::string own;
  const char* href = el->tag == GUMBO_TAG_A && !link ? Attr(el, "href") : nullptr;
  if (href) {
    p->hrefs += Trim(href) + "\n";
    p->media = true;
    link = &own;
    p->cells[p->cell]++;
    const char* rel = Attr(el, "rel");
    const char* key = Attr(el, "accesskey");
    p->link_keys.push_back(Lower(std::string(rel ? rel : "") + " " + (key ? key : "")));
    p->link_alts.emplace_back();
  }
  if (const char* src = el->tag == GUMBO_TAG_IMG ? Attr(el, "src") : nullptr) {
    p->hrefs += "img " + Trim(src) + "\n";
    p->media = true;
  }
  if (el->tag == GUMBO_TAG_IMG || el->tag == GUMBO_TAG_IMAGE) {
    p->images++;
    const char* alt = Attr(el, "alt");
    if (link && alt && !p->link_alts.empty()) p->link_alts.back() += std::string(" ") + alt;
  }
  bool block = r.kind == kBlock || r.kind == kText;
  size_t outer = p->cell;
  if (block) {
    p->skel += std::string(gumbo_normalized_tagname(el->tag)) + "(";
    p->blocks++;
    p->cell = p->cells.size();
    p->cells.push_back(0);
    p->cell_text.emplace_back();
  }
  for (unsigned i = 0; i < el->children.length; i++)
    Walk(static_cast<const GumboNode*>(el->children.data[i]), depth + 1, p, link);
  if (block) p->skel += ")";
  p->cell = outer;
  if (href) {
    std::string words = Lower(Trim(own));
    p->link_chars += words.size();
    p->links.push_back(std::move(words));
    p->link_hrefs.push_back(Trim(href));
  }
}

/* The words of text (blank-separated, without punctuation around them),
   in lower case. */
std::vector<std::string> Tokens(const std::string& text) {
  std::vector<std::string> out;
  std::string w;
  auto flush = [&] {
    if (WordChars(w)) out.push_back(Lower(w));
    w.clear();
  };
  for (size_t i = 0; i < text.size();) {
    size_t at = i;
    char32_t c = NextChar(text, &i);
    if (IsWordChar(c))
      w += text.substr(at, i - at);
    else
      flush();
  }
  flush();
  return out;
}

/* The words a site writes around and in its navigation links ("Next:",
   "Up:", "Go to the next section or return to the index", "Links:"). */
bool IsNavWord(const std::string& w) {
  static const std::set<std::string> kWords = {
      "next",    "prev",   "previous", "up",         "home",     "top",       "contents",
      "content", "toc",    "index",    "back",       "forward",  "first",     "last",
      "links",   "link",   "go",       "to",         "the",      "section",   "chapter",
      "page",    "topic",  "or",       "return",     "parent",   "start",     "table",
      "of",      "main",   "menu",     "navigation", "suivant",  "précédent", "sommaire",
      "weiter",  "zurück", "inhalt",   "siguiente",  "anterior", "arriba",    "índice"};
  return kWords.count(w) > 0;
}

/* The words that name a link's role ("Next:", "Up:", "Links:"). */
bool IsRoleWord(const std::string& w) {
  static const std::set<std::string> kWords = {
      "next",      "prev",     "previous", "up",      "home",   "top",       "contents",
      "toc",       "index",    "back",     "forward", "links",  "parent",    "suivant",
      "précédent", "sommaire", "weiter",   "zurück",  "inhalt", "siguiente", "anterior"};
  return kWords.count(w) > 0;
}

/* True when a link's label says its role: nothing but words of
   navigation, or no words at all (an arrow), or a word of role before a
   colon ahead of the title it leads to ("Next: Appendices"). */
bool IsNavLabel(const std::string& label) {
  if (size_t colon = label.find(':'); colon != std::string::npos && colon > 0) {
    std::vector<std::string> before = Tokens(label.substr(0, colon));
    if (!before.empty() && before.size() <= 2 &&
        std::all_of(before.begin(), before.end(), IsRoleWord))
      return true;
  }
  /* a name in code ("page.next_page") says nothing of the link */
  for (size_t i = 0; i < label.size(); i++)
    if (label[i] == '_' || (label[i] == '.' && i > 0 && i + 1 < label.size() &&
                            isalpha(static_cast<unsigned char>(label[i - 1])) &&
                            isalpha(static_cast<unsigned char>(label[i + 1]))))
      return false;
  for (const std::string& w : Tokens(label))
    if (!IsNavWord(w)) return false;
  return true;
}

/* The rel words and accesskeys that name a link's role; with strong,
   those that lead away from the page (previous, next, up), not those that
   a page's own contents may give its entries (index, contents). */
bool IsNavKey(const std::string& keys, bool strong = false) {
  static const std::set<std::string> kAway = {"next",   "prev", "previous", "up",
                                              "parent", "n",    "p",        "u"};
  static const std::set<std::string> kKeys = {"contents", "toc",  "index", "start", "first",
                                              "last",     "home", "top",   "h",     "t"};
  for (const std::string& w : Tokens(keys))
    if (kAway.count(w) || (!strong && kKeys.count(w))) return true;
  return false;
}

/* True when link k of p says its role by its rel, accesskey or label. */
bool SaysItsRole(const Print& p, size_t k) {
  return IsNavKey(p.link_keys[k]) || IsNavLabel(p.links[k].empty() ? p.link_alts[k] : p.links[k]);
}

enum LinkRole { kContentLink, kPlaceLink, kRoleLink };

/* The role of link k of p, in document doc whose rel="up" names up: a link
   to the previous, next, first or parent document, or one whose rel,
   accesskey or label says so, is navigation (kRoleLink); one to a place
   on the page or out of the book to a file of no role counts for nothing
   (kPlaceLink). */
LinkRole RoleOfLink(const Book& book, int doc, int up, const Print& p, size_t k, bool* away) {
  const std::string& href = p.link_hrefs[k];
  bool named = IsNavKey(p.link_keys[k]);
  std::string label = p.links[k].empty() ? Lower(p.link_alts[k]) : p.links[k];
  bool says = IsNavLabel(label);
  Href h = ResolveHref(book, doc, href);
  *away = IsNavKey(p.link_keys[k], true) || (h.kind == Href::kDoc && h.doc != doc);
  if (named) return kRoleLink;
  if (h.kind == Href::kExternal) return says ? kRoleLink : kContentLink; /* a site's "Home" */
  if (!href.empty() && href[0] == '#') return says ? kRoleLink : kPlaceLink;
  if (h.kind != Href::kDoc) return says ? kRoleLink : kPlaceLink;
  int t = h.doc;
  if (t == doc) return says ? kRoleLink : kPlaceLink;
  if (t == doc - 1 || t == doc + 1 || t == 0 || (up >= 0 && t == up) || says) return kRoleLink;
  return kContentLink;
}

/* The text of what p read without the labels of its links that say
   their role: what a site's menu keeps from page to page, where its previous
   and next links come and go. */
std::string SiteText(const Print& p) {
  std::string text;
  for (const std::string& t : p.cell_text) text += t + "\n";
  for (size_t k = 0; k < p.links.size(); k++)
    if (!SaysItsRole(p, k)) text += p.links[k] + "\n";
  return text;
}

/* A caption beside a bar's links (a book's and a chapter's title) holds
   at most this many words. */
constexpr size_t kMaxCaptionWords = 40;

/* True when what p read is a navigation bar by the role of its links
   (FindRepeatedBlocks). */
bool RoleBar(const Book& book, int doc, int up, const Print& p) {
  if (p.heading || p.links.size() < 2) return false;
  size_t roles = 0, counted = 0, told = 0, away = 0; /* counted in halves */
  for (size_t k = 0; k < p.links.size(); k++) {
    bool leaves = false;
    LinkRole r = RoleOfLink(book, doc, up, p, k, &leaves);
    roles += r == kRoleLink;
    counted += r == kPlaceLink ? 1 : 2;
    away += r == kRoleLink && leaves;
    told += r == kRoleLink && SaysItsRole(p, k);
  }
  /* two of its links lead to other documents by their role, or say so
     with rel or accesskey (one when three say what they are): a page's
     own contents ("Index") is no bar */
  if (away < 2 && (away < 1 || told < 3)) return false;
  size_t caption = 0;
  for (size_t c = 0; c < p.cells.size(); c++) {
    std::vector<std::string> words = Tokens(p.cell_text[c]);
    if (!p.cells[c]) {
      caption += words.size();
      continue;
    }
    for (const std::string& w : words) {
      if (!IsNavWord(w)) return false;
      told += IsRoleWord(w);
    }
  }
  /* the position of its links alone does not make a bar: two of them, or
     the words beside them, must say what they are; two thirds of its
     links have a role, or half of them when three say so, a link to a
     place on the page counting half (a bar's "Top | Description", not a
     page's own contents) */
  bool most = roles * 3 >= counted || (told >= 3 && roles * 4 >= counted);
  return caption <= kMaxCaptionWords && told >= 2 && most;
}

/* The documents a fingerprint occurs in, for a count of them. */
using DocSets = std::map<size_t, std::set<int>>;

/* True when more than half of the book's n documents, and at least two,
   hold it. */
bool Most(const std::set<int>& docs, size_t n) { return docs.size() >= 2 && docs.size() * 2 > n; }

/* Where one label of a bar's shape leads, across the documents holding
   it. */
struct Label {
  std::set<int> docs;    /* the documents whose bars of the shape hold it */
  std::set<int> targets; /* the sources of the book it leads to */
};
using Labels = std::map<size_t, std::map<std::string, Label>>; /* shape -> words -> label */

/* True when block b of document doc is a navigation bar: at least two
   thirds of its links but those to doc itself lead, by their role, to
   other documents of the book. Outside the page's main content every link to another document
   has a role (previous, next, up, home, contents: what a site's chrome
   holds); inside it only a relative one does, a label that leads to
   different documents from different pages ("Next", "Up") and here to the
   next document or an earlier one. A label leading to one document from
   every page is a cross-reference there ("See also"). */
bool NavigationBar(const Block& b, int doc, const Labels& labels) {
  auto shape = labels.find(b.shape);
  if (shape == labels.end() || b.links.empty()) return false;
  size_t role = 0, self = 0;
  for (size_t k = 0; k < b.links.size(); k++) {
    int t = b.targets[k];
    auto it = shape->second.find(b.links[k]);
    self += t == doc; /* "Home" on the first page: neither way */
    if (t < 0 || t == doc || it == shape->second.end()) continue;
    const Label& l = it->second;
    bool relative = l.docs.size() > 1 && l.targets.size() > 1;
    role += !b.main || (relative && (t == doc + 1 || t < doc));
  }
  return role > 0 && role * 3 >= (b.links.size() - self) * 2;
}

/* Drops from d what lies inside its repeated blocks: their headings, the
   anchors they define and the images they show. */
void Forget(SourceDoc* d, const std::vector<bool>& gone) {
  auto inside = [&gone](int block) { return block >= 0 && gone[block]; };
  std::vector<Heading> kept;
  for (const Heading& h : d->headings)
    if (!inside(h.block)) kept.push_back(h);
  d->headings = std::move(kept);
  for (const auto& [block, id] : d->block_ids)
    if (inside(block)) d->ids.erase(id);
  std::set<size_t> dropped;
  for (const auto& [image, block] : d->image_blocks)
    if (inside(block)) dropped.insert(image);
  std::vector<std::string> images;
  for (size_t i = 0; i < d->images.size(); i++)
    if (!dropped.count(i)) images.push_back(d->images[i]);
  d->images = std::move(images);
  d->image_blocks.clear();
}

}  // namespace

bool IsSignText(const std::string& text) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size();) {
    char32_t c = NextChar(text, &i);
    if (IsWordChar(c)) return false;
    chars += !IsNeutral(c);
  }
  return chars <= kMaxSignChars;
}

size_t WordChars(const std::string& text) {
  /* the scan counts every text several times (the page, its blocks and the
     blocks around them): ASCII, most of any page, is read from a table */
  static const struct AsciiWords {
    bool word[128];
    AsciiWords() {
      for (char32_t c = 0; c < 128; c++) word[c] = IsWordChar(c);
    }
  } ascii;
  size_t n = 0;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      n += ascii.word[c];
      i++;
    } else {
      n += IsWordChar(NextChar(text, &i));
    }
  }
  return n;
}

int MarkedFurniture(const GumboElement* el, const std::set<unsigned>* content_navs) {
  if (el->tag_namespace != GUMBO_NAMESPACE_HTML) return -1;
  bool content = content_navs && el->original_tag.data && content_navs->count(el->start_pos.offset);
  if (IsNavElement(el) && !content) return kNavigation;
  if (IsHiddenAttr(el)) return kHidden;
  return -1;
}

bool IsSelfLink(const GumboNode* a) {
  const char* href = Attr(&a->v.element, "href");
  if (a->v.element.tag != GUMBO_TAG_A || !href) return false;
  std::string h = Trim(href);
  if (h.size() < 2 || h[0] != '#') return false;
  std::string id = PercentDecode(h.substr(1));
  bool in_heading = false;
  bool own = RawId(&a->v.element) == id;
  for (const GumboNode* p = a->parent; p && IsElement(p); p = p->parent) {
    if (own && IsHeading(&p->v.element)) return true;
    in_heading |= IsHeading(&p->v.element);
    if (in_heading && RawId(&p->v.element) == id) return true;
  }
  return false;
}

bool IsMarkLink(const GumboNode* a) {
  std::string text;
  const GumboVector& kids = a->v.element.children;
  for (unsigned i = 0; i < kids.length; i++)
    AppendText(static_cast<const GumboNode*>(kids.data[i]), 0, &text);
  if (!IsSignText(text)) return false;
  for (const GumboNode* p = a->parent; p && IsElement(p); p = p->parent)
    if (IsHeading(&p->v.element)) return HasTextBesides(p, a, 0);
  return true;
}

bool IsBlockCandidate(const GumboElement* el) {
  const Rule& r = RuleOf(el);
  if (r.kind != kBlock && r.kind != kText) return false;
  switch (el->tag) {
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_TFOOT:
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_COLGROUP:
    case GUMBO_TAG_PRE:
      return false;
    default:
      return el->original_tag.data != nullptr; /* written in the source: its offset is its own */
  }
}

PageOutline OutlinePage(const GumboNode* body) {
  PageOutline o;
  NavProse m;
  std::vector<size_t> open;
  MeasureNavs(body, 0, false, false, &open, &m);
  for (const auto& [nav, prose] : m.navs)
    if (prose > m.outside && nav->v.element.original_tag.data)
      o.content_navs.insert(nav->v.element.start_pos.offset);
  std::vector<const GumboNode*> headings;
  size_t total = 0;
  Survey(body, 0, false, false, &o.content_navs, &headings, &o.content, &total);
  o.keep = o.content == 0 && total > 0;
  if (headings.empty()) return o;
  /* the lowest common ancestor of the headings */
  const GumboNode* main = headings[0]->parent;
  for (const GumboNode* h : headings)
    while (main && !Holds(main, h)) main = main->parent;
  o.main = main;
  if (headings.size() > 1) return o;
  /* one heading alone: the first of its ancestors that holds half the
     page's own text (a title page of its own, the chapter's text beside
     it) */
  std::map<const GumboNode*, size_t> sums;
  for (const GumboNode* p = main; p && p != body; p = p->parent) sums[p] = 0;
  size_t own = OwnText(body, 0, &o.content_navs, &sums);
  while (main && main != body && sums[main] * 2 < own) main = main->parent;
  o.main = main;
  return o;
}

Block FingerprintBlock(const Book& book, int doc, const GumboNode* n, int parent,
                       const PageOutline& page) {
  const GumboNode* main = page.main;
  Block b;
  b.offset = n->v.element.start_pos.offset;
  b.parent = parent;
  b.main = !InsideWrapper(n) && (!main || Holds(main, n) || Holds(n, main));
  Print p;
  p.navs = &page.content_navs;
  Walk(n, 0, &p, nullptr);
  b.content = WordChars(p.text) + p.images;
  std::string text = Trim(p.text);
  /* only a block with links or images repeats as furniture: prose that
     recurs (a quotation, a refrain, a notice) is the text's */
  if (text.size() > kMaxBlockText || !p.media) return b;
  std::hash<std::string> hash;
  b.exact = hash(text + '\0' + p.hrefs) | 1;
  b.bar = RoleBar(book, doc, page.up, p);
  if (p.links.size() >= 2) b.site = hash(SiteText(p)) | 1;
  /* a bar of links: either parts (cells, items) or no words at all
     between the links, which tells a bar from a sentence with links in it;
     in the main content, besides, little text but its links, and a
     caption of a few words in cells of their own (outside it, the cells
     may name the chapters the links lead to at any length) */
  size_t plain = 0, caption = 0; /* the text beside its links; in cells of their own, words */
  for (size_t c = 0; c < p.cells.size(); c++)
    if (p.cells[c])
      plain += Trim(p.cell_text[c]).size();
    else
      caption += Tokens(p.cell_text[c]).size();
  bool bar = p.blocks > 1 || p.plain_words <= 3;
  bool wordy = plain > std::max<size_t>(80, 2 * p.link_chars) || caption > kMaxCaptionWords;
  if (!p.links.empty() && bar && !(b.main && wordy)) {
    b.shape = hash(p.skel) | 1;
    b.links = std::move(p.links);
    for (const std::string& href : p.link_hrefs) {
      Href h = ResolveHref(book, doc, href);
      b.targets.push_back(h.kind == Href::kDoc ? h.doc : -1);
    }
  }
  return b;
}

void FindInlineBars(const Book& book, int doc, const GumboNode* body, const PageOutline& page,
                    std::map<unsigned, bool>* bars) {
  const GumboVector& kids = body->v.element.children;
  std::map<unsigned, bool> found;
  size_t removed = 0;
  auto node = [&kids](size_t k) { return static_cast<const GumboNode*>(kids.data[k]); };
  /* the run of nodes [from, to) */
  auto run = [&](size_t from, size_t to) {
    Print p;
    p.navs = &page.content_navs;
    for (size_t k = from; k < to; k++) Walk(node(k), 1, &p, nullptr);
    if (p.text.size() > kMaxBlockText || !RoleBar(book, doc, page.up, p)) return;
    std::vector<std::pair<unsigned, bool>> nodes; /* offset, an element */
    for (size_t k = from; k < to; k++) {
      const GumboNode* x = node(k);
      if (IsElement(x)) {
        /* its offset must be its own: not a formatting element the parser
           made again or cloned, whose copies elsewhere share it */
        const unsigned copies = GUMBO_INSERTION_RECONSTRUCTED_FORMATTING_ELEMENT |
                                GUMBO_INSERTION_ADOPTION_AGENCY_CLONED |
                                GUMBO_INSERTION_ADOPTION_AGENCY_MOVED;
        if (!x->v.element.original_tag.data || (x->parse_flags & copies)) return;
        nodes.push_back({x->v.element.start_pos.offset, true});
      } else if (x->type == GUMBO_NODE_TEXT || x->type == GUMBO_NODE_WHITESPACE ||
                 x->type == GUMBO_NODE_CDATA) {
        nodes.push_back({x->v.text.start_pos.offset, false});
      }
    }
    /* the rules that frame it go with it */
    for (size_t k : {from - 1, to}) {
      const GumboNode* x = k < kids.length ? node(k) : nullptr;
      if (x && IsElement(x) && x->v.element.tag == GUMBO_TAG_HR && x->v.element.original_tag.data)
        nodes.push_back({x->v.element.start_pos.offset, false});
    }
    bool counted = false; /* the bar counts once, at its first element */
    for (const auto& [offset, element] : nodes) {
      found[offset] = element && !counted;
      counted |= element;
    }
    removed += WordChars(p.text) + p.images;
  };
  size_t from = 0;
  for (size_t k = 0; k < kids.length; k++) {
    const GumboNode* x = node(k);
    if (!IsElement(x)) continue;
    Kind kind = RuleOf(&x->v.element).kind;
    bool inline_node = (kind == kInline || kind == kSpanLike || kind == kVoid || kind == kDrop) &&
                       x->v.element.tag != GUMBO_TAG_HR;
    if (inline_node) continue;
    run(from, k);
    from = k + 1;
  }
  run(from, kids.length);
  /* a page is never emptied */
  if (found.empty() || removed >= page.content) return;
  bars->insert(found.begin(), found.end());
}

void FindRepeatedBlocks(std::vector<SourceDoc>* docs) {
  size_t n = docs->size();
  DocSets exact, shape, site;
  Labels labels;
  for (int i = 0; i < int(n); i++) {
    for (const Block& b : (*docs)[size_t(i)].blocks) {
      if (b.exact) exact[b.exact].insert(i);
      if (b.site) site[b.site].insert(i);
      if (!b.shape) continue;
      shape[b.shape].insert(i);
      for (size_t k = 0; k < b.links.size(); k++) {
        Label& l = labels[b.shape][b.links[k]];
        l.docs.insert(i);
        if (b.targets[k] >= 0) l.targets.insert(b.targets[k]); /* a missing one is none */
      }
    }
  }
  for (auto it = labels.begin(); it != labels.end();)
    it = Most(shape[it->first], n) ? std::next(it) : labels.erase(it);
  for (int i = 0; i < int(n); i++) {
    SourceDoc& d = (*docs)[size_t(i)];
    if (d.keep_furniture) continue;
    std::vector<bool> gone(d.blocks.size());
    std::vector<unsigned> bars; /* the blocks it leaves out as navigation bars */
    size_t removed = 0;
    for (size_t k = 0; k < d.blocks.size(); k++) {
      const Block& b = d.blocks[k];
      bool outer_gone = b.parent >= 0 && gone[b.parent];
      bool bar = b.bar || (b.shape && NavigationBar(b, i, labels));
      bool repeated = (b.exact && !b.main && Most(exact[b.exact], n)) ||
                      (b.site && !b.main && Most(site[b.site], n));
      gone[k] = outer_gone || repeated || bar;
      if (gone[k] && !outer_gone) {
        if (bar) {
          d.nav_bars.Edit()[b.offset] = true;
          bars.push_back(b.offset);
        } else {
          d.furniture.Edit().insert(b.offset);
        }
        removed += b.content;
      }
    }
    /* a page is never emptied: when all its content would go, all stays */
    bool any = !d.furniture.empty() || !d.nav_bars.empty();
    if (any && removed >= d.content && d.content > 0) {
      d.furniture.clear();
      for (unsigned offset : bars) d.nav_bars.Edit().erase(offset);
      continue;
    }
    if (any) Forget(&d, gone);
  }
}

}  // namespace pub
