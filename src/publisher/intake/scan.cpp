/*
** The first pass (scan.h): one walk over gumbo's tree of a source, which
** records what the conversion and the other sources need to know of it.
*/
#include "publisher/intake/scan.h"

#include <gumbo.h>
#include <string.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "publisher/automation/validate.h"
#include "publisher/css/presentation.h"
#include "publisher/css/stylesheets.h"
#include "publisher/intake/elements.h"
#include "publisher/intake/furniture.h"
#include "publisher/intake/parse.h"
#include "publisher/intake/tree.h"
#include "publisher/support/ids.h"
#include "publisher/support/paths.h"
#include "publisher/support/text.h"
#include "publisher/write/mathml.h"

namespace pub {
namespace {

/* The first pass's state: the source scanned and where its notes go. It
   keeps no counters; what it finds goes into d, the source's own document
   (book.docs[doc]), and the rest of the book is only read. */
struct Scanner {
  const Book* book;
  int doc;
  SourceDoc* d;
  BuildLog* log;
  int block = -1; /* the innermost candidate furniture block open, in blocks */
  /* where the main content is; with keep set, no furniture is left out */
  PageOutline page;
  /* what the walk finds, given to d's shared facts when it ends */
  std::vector<Heading> headings;
  std::vector<std::pair<int, std::string>> targets;
  std::set<std::string> own_targets;
  std::vector<std::string> images;
  std::vector<std::pair<size_t, int>> image_blocks;
  std::vector<Block> blocks;
  std::vector<std::pair<int, std::string>> block_ids;
  std::vector<StyleRef> style_refs;
};

void ScanImage(Scanner* s, const char* src) {
  const SourceDoc& d = *s->d;
  Href h = ResolveResource(*s->book, s->doc, src);
  std::string why = h.why;
  if (h.kind == Href::kFile) {
    s->images.push_back(h.url);
    if (s->block >= 0) s->image_blocks.push_back({s->images.size() - 1, s->block});
    return;
  }
  if (h.kind == Href::kExternal) why = "remote images are not fetched";
  if (h.kind == Href::kDoc) why = "it is an HTML document, not an image";
  s->log->note(d.path() + ": image " + LogQuote(src) + " left out: " + why);
}

/* The blank-separated words of an attribute value, in lower case. */
std::vector<std::string> Words(const char* value) {
  std::vector<std::string> words(1);
  for (const char* p = value ? value : ""; *p; p++) {
    if (!IsSpace(*p))
      words.back().push_back(*p);
    else if (!words.back().empty())
      words.emplace_back();
  }
  if (words.back().empty()) words.pop_back();
  for (std::string& w : words) w = Lower(w);
  return words;
}

/* Whether a media attribute lets a sheet apply on a reading system's
   screen: none, or a query for all media or screens. */
bool ForScreen(const char* media) {
  if (!media || Trim(media).empty()) return true;
  std::string list = Lower(media) + ",";
  for (size_t p = 0, comma; (comma = list.find(',', p)) != std::string::npos; p = comma + 1) {
    std::vector<std::string> w = Words(list.substr(p, comma - p).c_str());
    size_t k = !w.empty() && w[0] == "only" ? 1 : 0;
    if (k < w.size() && (w[k] == "all" || w[k] == "screen" || w[k][0] == '(')) return true;
  }
  return false;
}

/* Records a <style> or <link rel=stylesheet> of the source, in document
   order; alternate sheets and sheets for other media than screens are not
   the source's look and are left out. */
void ScanStyleElement(Scanner* s, const GumboNode* n) {
  const GumboElement* el = &n->v.element;
  SourceDoc& d = *s->d;
  if (!ForScreen(Attr(el, "media"))) return;
  if (el->tag == GUMBO_TAG_STYLE) {
    std::string type = Lower(Trim(Attr(el, "type") ? Attr(el, "type") : ""));
    std::string text;
    for (unsigned i = 0; i < el->children.length; i++) {
      const GumboNode* k = static_cast<const GumboNode*>(el->children.data[i]);
      if (k->type == GUMBO_NODE_TEXT || k->type == GUMBO_NODE_WHITESPACE) text += k->v.text.text;
    }
    if ((type.empty() || type == "text/css") && !Trim(text).empty())
      s->style_refs.push_back({true, text, ""});
    return;
  }
  std::vector<std::string> rel = Words(Attr(el, "rel"));
  const char* href = Attr(el, "href");
  bool sheet = false, alternate = false;
  for (const std::string& r : rel) {
    sheet |= r == "stylesheet";
    alternate |= r == "alternate";
  }
  if (!sheet || alternate || !href) return;
  Href h = ResolveResource(*s->book, s->doc, href);
  std::string scheme = UrlScheme(Trim(href));
  if (h.kind == Href::kExternal) {
    s->log->note(d.path() + ": stylesheet " + LogQuote(href) +
                 " left out: remote stylesheets are not fetched");
  } else if (h.kind == Href::kDropped && !scheme.empty() && scheme != "file") {
    s->log->note(d.path() + ": stylesheet " + LogQuote(href) + " left out: " + h.why);
  } else {
    /* a local file, found or not: the collection judges and logs it alike */
    const char* type = Attr(el, "type");
    s->style_refs.push_back(
        {false, h.kind == Href::kFile ? h.url : "", href, CssType(type ? type : "")});
  }
}

/* The anchors of a formula that an EPUB keeps as MathML: those of the
   elements the conversion writes (mathml.h). */
void ScanMathIds(Scanner* s, const GumboNode* n, int depth) {
  const GumboElement* el = &n->v.element;
  if (depth > kMaxDepth || el->tag_namespace != GUMBO_NAMESPACE_MATHML ||
      !IsKeptMathmlElement(ElementName(el)))
    return;
  SourceDoc& d = *s->d;
  std::string id = SanitizeId(RawId(el));
  if (!id.empty() && d.ids.insert(id).second && s->block >= 0)
    s->block_ids.push_back({s->block, id});
  for (unsigned i = 0; i < el->children.length; i++) {
    const GumboNode* k = static_cast<const GumboNode*>(el->children.data[i]);
    if (IsElement(k)) ScanMathIds(s, k, depth + 1);
  }
}

/* True when n is its parent's first or last child element. */
bool AtAnEnd(const GumboNode* n) {
  const GumboVector& kids = n->parent->v.element.children;
  int first = -1, last = -1;
  for (unsigned i = 0; i < kids.length; i++)
    if (IsElement(static_cast<const GumboNode*>(kids.data[i]))) {
      if (first < 0) first = int(i);
      last = int(i);
    }
  return int(n->index_within_parent) == first || int(n->index_within_parent) == last;
}

/* The id a heading takes from the sign of its self-link ("<h2>File
   system<a href="#fs" id="fs">#</a></h2>"), which goes with the sign: its
   links must still land. "" when it has none, or ids holds it already. */
std::string HeadingLinkId(const GumboNode* n, int depth, IdSet& ids) {
  if (depth > kMaxDepth || !IsElement(n)) return "";
  const GumboElement* el = &n->v.element;
  if (el->tag == GUMBO_TAG_A && IsSelfLink(n) && IsMarkLink(n)) {
    std::string id = SanitizeId(RawId(el));
    return !id.empty() && ids.insert(id).second ? id : "";
  }
  for (unsigned i = 0; i < el->children.length; i++) {
    std::string id =
        HeadingLinkId(static_cast<const GumboNode*>(el->children.data[i]), depth + 1, ids);
    if (!id.empty()) return id;
  }
  return "";
}

/* The text of n outside the blocks it holds: a title division's own line,
   without the groups listed below it. */
std::string OwnLine(const GumboNode* n, int depth) {
  std::string text;
  const GumboVector& kids = n->v.element.children;
  for (unsigned i = 0; i < kids.length; i++) {
    const GumboNode* k = static_cast<const GumboNode*>(kids.data[i]);
    if (IsElement(k) && RuleOf(&k->v.element).kind == kBlock) continue;
    AppendText(k, depth + 1, &text);
  }
  return Trim(text);
}

/* True for the title of a page whose sections are h1 themselves: an h1
   of class "title" in the page's title block (<header
   id="title-block-header">, as pandoc writes a man page). */
bool IsTitleBlockHeading(const GumboNode* n) {
  const GumboElement* el = &n->v.element;
  const GumboNode* p = n->parent;
  if (el->tag != GUMBO_TAG_H1 || !p || !IsElement(p)) return false;
  bool title = false;
  for (const std::string& c : Words(Attr(el, "class"))) title |= c == "title";
  const char* id = Attr(&p->v.element, "id");
  return title && p->v.element.tag == GUMBO_TAG_HEADER && id &&
         std::string(id) == "title-block-header";
}

/* True for the title of a book's notes ("Notes", "Footnotes"). */
bool IsNotesTitle(const std::string& text) {
  std::string t = Lower(Trim(text));
  while (!t.empty() && (t.back() == ':' || t.back() == '.')) t.pop_back();
  return t == "notes" || t == "footnotes" || t == "endnotes" || t == "foot notes";
}

/* True for a title page's lines below its title (subtitle, authors,
   editors, legal notice, dates), by the classes the generators give them
   or the elements around them. */
bool IsTitlePageLine(const GumboNode* n) {
  static const char* const kClasses[] = {"subtitle",    "author",      "authorgroup", "corpauthor",
                                         "editor",      "othercredit", "copyright",   "legalnotice",
                                         "releaseinfo", "pubdate",     "revhistory"};
  int up = 0;
  for (const GumboNode* p = n; p && IsElement(p) && up < 4; p = p->parent, up++) {
    for (const std::string& c : Words(Attr(&p->v.element, "class")))
      for (const char* k : kClasses)
        if (c == k) return true;
  }
  return false;
}

void ScanNode(Scanner* s, const GumboNode* n, int depth) {
  if (!IsElement(n)) return;
  const GumboElement* el = &n->v.element;
  if (depth > kMaxDepth) return;
  bool style = el->tag == GUMBO_TAG_STYLE || el->tag == GUMBO_TAG_LINK;
  if (style && el->tag_namespace == GUMBO_NAMESPACE_HTML) return ScanStyleElement(s, n);
  if (el->tag_namespace == GUMBO_NAMESPACE_MATHML && s->book->flavor != Flavor::kOeb)
    return ScanMathIds(s, n, depth);
  bool keep = s->page.keep; /* the page would be emptied: its furniture stays */
  if (RuleOf(el).kind == kDrop || (!keep && MarkedFurniture(el, &s->page.content_navs) >= 0))
    return;
  if (!keep && el->tag == GUMBO_TAG_A && IsSelfLink(n) && IsMarkLink(n)) return;
  SourceDoc& d = *s->d;
  if (depth == 1 && !d.nav_bars.empty() && el->original_tag.data &&
      d.nav_bars->count(el->start_pos.offset))
    return; /* a bar of inline links */
  int outer = s->block;
  if (depth >= 1 && depth <= kBlockDepth && IsBlockCandidate(el)) {
    s->blocks.push_back(FingerprintBlock(*s->book, s->doc, n, outer, s->page));
    s->block = int(s->blocks.size()) - 1;
  } else if (depth > kBlockDepth && depth <= kBarDepth && IsBlockCandidate(el) && AtAnEnd(n)) {
    /* deeper, only a bar at the start or end of its section (a node's
       header) is a candidate, for its role alone */
    Block b = FingerprintBlock(*s->book, s->doc, n, outer, s->page);
    if (b.bar) {
      b.exact = b.shape = b.site = 0;
      b.links.clear();
      b.targets.clear();
      s->blocks.push_back(std::move(b));
      s->block = int(s->blocks.size()) - 1;
    }
  }
  if (const char* css = Attr(el, "style")) StyleAttrImages(*s->book, s->doc, css, &s->images);
  std::string id = SanitizeId(RawId(el));
  bool fresh = !id.empty() && d.ids.insert(id).second;
  if (fresh && s->block >= 0) s->block_ids.push_back({s->block, id});
  if (int level = NavLevel(el)) {
    if (!fresh) id = HeadingLinkId(n, depth, d.ids);
    std::string text = el->tag == GUMBO_TAG_DIV ? OwnLine(n, depth) : TextOf(n, depth);
    bool listed = !IsTitlePageLine(n);
    if (IsTitleBlockHeading(n)) level = 0; /* above the page's h1 sections */
    s->headings.push_back({level, std::move(text), id, s->block, listed});
  }
  const char* href = el->tag == GUMBO_TAG_A ? Attr(el, "href") : nullptr;
  if (href) {
    Href h = ResolveHref(*s->book, s->doc, href);
    if (h.kind == Href::kDoc && !h.fragment.empty()) {
      /* a link to the document itself is the same from each of its
         file's names, and so shared with them */
      if (h.doc == s->doc)
        s->own_targets.insert(h.fragment);
      else
        s->targets.push_back({h.doc, h.fragment});
    }
  }
  const char* src = Attr(el, "src");
  if (src && (el->tag == GUMBO_TAG_IMG || el->tag == GUMBO_TAG_IMAGE)) ScanImage(s, src);
  if (const char* bg = BackgroundAttr(el, s->book->flavor == Flavor::kOeb)) ScanImage(s, bg);
  for (unsigned i = 0; i < el->children.length; i++)
    ScanNode(s, static_cast<const GumboNode*>(el->children.data[i]), depth + 1);
  s->block = outer;
}

/* The first source's links to other sources from inside lists, with the
   lists' nesting depth (from 0): its own table of contents. */
void ScanOutline(const Book& book, int doc, const GumboNode* n, int depth, int lists,
                 SourceDoc* d) {
  if (!IsElement(n) || depth > kMaxDepth) return;
  const GumboElement* el = &n->v.element;
  if (el->tag == GUMBO_TAG_UL || el->tag == GUMBO_TAG_OL || el->tag == GUMBO_TAG_DL) lists++;
  const char* href = el->tag == GUMBO_TAG_A ? Attr(el, "href") : nullptr;
  if (href && lists > 0) {
    Href h = ResolveHref(book, doc, href);
    if (h.kind == Href::kDoc && h.doc != doc) d->outline.Edit().push_back({lists - 1, h.doc});
  }
  for (unsigned i = 0; i < el->children.length; i++)
    ScanOutline(book, doc, static_cast<const GumboNode*>(el->children.data[i]), depth + 1, lists,
                d);
}

/* The source a <link rel="up"> of the head names, -1 for none. */
int UpLink(const Book& book, int doc, const GumboNode* head) {
  const GumboVector& kids = head->v.element.children;
  for (unsigned i = 0; i < kids.length; i++) {
    const GumboNode* k = static_cast<const GumboNode*>(kids.data[i]);
    if (!IsElement(k) || k->v.element.tag != GUMBO_TAG_LINK) continue;
    bool up = false;
    for (const std::string& r : Words(Attr(&k->v.element, "rel"))) up |= r == "up" || r == "parent";
    const char* href = Attr(&k->v.element, "href");
    if (!up || !href) continue;
    Href h = ResolveHref(book, doc, href);
    if (h.kind == Href::kDoc && h.doc != doc) return h.doc;
  }
  return -1;
}

/* The source the first link of body with access key U leads to (a site's
   breadcrumbs name the page's parent so), -1 for none. */
int AccessKeyUp(const Book& book, int doc, const GumboNode* body) {
  std::vector<std::pair<const GumboNode*, int>> stack = {{body, 0}};
  while (!stack.empty()) {
    auto [n, depth] = stack.back();
    stack.pop_back();
    if (!IsElement(n) || depth > kMaxDepth) continue;
    const GumboElement* el = &n->v.element;
    const char* key = el->tag == GUMBO_TAG_A ? Attr(el, "accesskey") : nullptr;
    const char* href = key ? Attr(el, "href") : nullptr;
    if (href && (strcmp(key, "U") == 0 || strcmp(key, "u") == 0)) {
      Href h = ResolveHref(book, doc, href);
      if (h.kind == Href::kDoc && h.doc != doc) return h.doc;
    }
    for (unsigned i = el->children.length; i-- > 0;)
      stack.push_back({static_cast<const GumboNode*>(el->children.data[i]), depth + 1});
  }
  return -1;
}

/* Gives every heading with text but without an anchor a fresh one, and
   marks them targeted: the navigation links to them. */
void NameHeadings(Scanner* s) {
  SourceDoc& d = *s->d;
  int n = 0; /* the last number tried for "h-<n>" */
  for (Heading& h : s->headings) {
    if (h.text.empty()) {
      h.id.clear();
      continue;
    }
    while (h.id.empty()) {
      std::string id = "h-" + std::to_string(++n);
      if (d.ids.insert(id).second) h.id = id;
    }
    s->own_targets.insert(h.id);
  }
}

/* Records the stylesheets of the source's head (those of its body are met
   by ScanNode). */
void ScanHead(Scanner* s, const GumboNode* head) {
  const GumboVector& kids = head->v.element.children;
  for (unsigned i = 0; i < kids.length; i++) {
    const GumboNode* k = static_cast<const GumboNode*>(kids.data[i]);
    if (IsElement(k) && (k->v.element.tag == GUMBO_TAG_STYLE || k->v.element.tag == GUMBO_TAG_LINK))
      ScanStyleElement(s, k);
  }
}

/* The first pass over doc from its parsed tree out. */
void ScanTree(const Book& book, int doc, SourceDoc* own, const GumboOutput* out, BuildLog* log) {
  SourceDoc& d = *own;
  Scanner s{&book, doc, own, log};
  std::string lang = SourceLang(out->root);
  if (IsLanguageTag(lang)) d.lang = lang; /* else the conversion logs it */
  if (const GumboNode* head = Child(out->root, GUMBO_TAG_HEAD)) {
    if (const GumboNode* title = Child(head, GUMBO_TAG_TITLE)) {
      const GumboVector& kids = title->v.element.children;
      std::string text;
      for (unsigned i = 0; i < kids.length; i++)
        AppendText(static_cast<const GumboNode*>(kids.data[i]), 0, &text);
      d.title = Trim(text);
    }
    ScanHead(&s, head);
    d.up = UpLink(book, doc, head);
  }
  if (const GumboNode* body = Child(out->root, GUMBO_TAG_BODY)) {
    if (d.up < 0) d.up = AccessKeyUp(book, doc, body);
    s.page = OutlinePage(body);
    s.page.up = d.up;
    d.content = s.page.content;
    d.keep_furniture = s.page.keep;
    d.content_navs = s.page.content_navs;
    if (!d.keep_furniture) FindInlineBars(book, doc, body, s.page, &d.nav_bars.Edit());
    if (doc == 0) ScanOutline(book, doc, body, 0, 0, &d);
    ScanNode(&s, body, 0);
  }
  /* the notes that end a document are no entry: a section of a manual
     page that happens to be called so, with more after it, is */
  if (!s.headings.empty() && IsNotesTitle(s.headings.back().text)) s.headings.back().listed = false;
  NameHeadings(&s);
  d.headings = std::move(s.headings);
  d.targets = std::move(s.targets);
  d.own_targets = std::move(s.own_targets);
  d.images = std::move(s.images);
  d.image_blocks = std::move(s.image_blocks);
  d.blocks = std::move(s.blocks);
  d.block_ids = std::move(s.block_ids);
  d.style_refs = std::move(s.style_refs);
}

std::atomic<long> parses{0};

}  // namespace

std::string ScanFile(const Book& book, const std::vector<int>& docs,
                     std::span<SourceDoc* const> own, BuildLog* logs) {
  SourceDoc& first = *own[0];
  ParsedHtml parsed = ParseHtml(first.text.str());
  parses++;
  if (!parsed.output()) return parsed.problem();
  ScanTree(book, docs[0], own[0], parsed.output(), &logs[docs[0]]);
  std::shared_ptr<const StoredTree> tree =
      std::make_shared<const StoredTree>(parsed.output(), first.text);
  first.tree = tree;
  if (docs.size() > 1) {
    RebuiltTree again(*tree);
    for (size_t k = 1; k < docs.size(); k++) {
      ScanTree(book, docs[k], own[k], again.output(), &logs[docs[k]]);
      own[k]->tree = tree;
    }
  }
  return "";
}

long SourceParses() { return parses; }

}  // namespace pub
