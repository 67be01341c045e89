/*
** Page furniture (furniture.h): the marks an element carries on its own,
** heading self-links, and the search for blocks repeated across documents.
*/
#include "publisher/furniture.h"

#include <string.h>

#include <functional>
#include <map>
#include <set>

#include "publisher/elements.h"
#include "publisher/paths.h"
#include "publisher/text.h"

namespace pub {

const char* const kFurnitureNames[kFurnitureKinds] = {"navigation element(s)", "hidden element(s)",
                                                      "heading self-link(s)",
                                                      "block(s) repeated across documents"};

namespace {

/* Blocks with more text than this are content, whatever repeats. */
constexpr size_t kMaxBlockText = 4000;

/* A block without a link or an image repeats as furniture only with at
   least this much text: short labels ("Exercises", "Summary") that open a
   part of every chapter are content. */
constexpr size_t kMinPlainText = 60;

bool IsTrue(const char* v, const char* want) { return v && Lower(Trim(v)) == want; }

/* Everything FingerprintBlock reads from a block. */
struct Print {
  std::string text;  /* white space collapsed */
  std::string hrefs; /* link targets and image sources as written, one a line */
  std::string skel;  /* the block elements' names, nested with parentheses */
  std::vector<std::string> links;
  size_t link_chars = 0;
  size_t plain_alnum = 0; /* letters and digits outside links */
  int blocks = 0;         /* block elements, the block itself included */
  bool media = false;     /* an image or a link */
};

void Walk(const GumboNode* n, int depth, Print* p, std::string* link) {
  if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE ||
      n->type == GUMBO_NODE_CDATA) {
    size_t before = p->text.size();
    AppendText(n, depth, &p->text);
    if (link) {
      *link += p->text.substr(before);
    } else {
      for (size_t i = before; i < p->text.size(); i++) p->plain_alnum += IsAlnum(p->text[i]);
    }
    return;
  }
  if (!IsElement(n) || depth > kMaxDepth) return;
  const GumboElement* el = &n->v.element;
  const Rule& r = RuleOf(el);
  if (r.kind == kDrop || MarkedFurniture(el) >= 0 || p->text.size() > kMaxBlockText) return;
  std::string own;
  const char* href = el->tag == GUMBO_TAG_A ? Attr(el, "href") : nullptr;
  if (href) {
    p->hrefs += Trim(href) + "\n";
    p->media = true;
    link = &own;
  }
  if (const char* src = el->tag == GUMBO_TAG_IMG ? Attr(el, "src") : nullptr) {
    p->hrefs += "img " + Trim(src) + "\n";
    p->media = true;
  }
  bool block = r.kind == kBlock || r.kind == kText;
  if (block) {
    p->skel += std::string(gumbo_normalized_tagname(el->tag)) + "(";
    p->blocks++;
  }
  for (unsigned i = 0; i < el->children.length; i++)
    Walk(static_cast<const GumboNode*>(el->children.data[i]), depth + 1, p, link);
  if (block) p->skel += ")";
  if (href) {
    std::string words = Lower(Trim(own));
    p->link_chars += words.size();
    p->links.push_back(std::move(words));
  }
}

/* The documents a fingerprint occurs in, for a count of them. */
using DocSets = std::map<size_t, std::set<int>>;

/* True when more than half of the book's n documents, and at least two,
   hold it. */
bool Most(const std::set<int>& docs, size_t n) { return docs.size() >= 2 && docs.size() * 2 > n; }

/* A bar of links repeats when most documents hold a block of its shape and
   at least two thirds of its link words recur in the blocks of that shape
   of another document: "Prev", "Up", "Next" and "Home" do, the titles of
   the chapters they lead to need not. */
bool RepeatedBar(const Block& b, int doc,
                 const std::map<size_t, std::map<std::string, std::set<int>>>& words) {
  auto it = words.find(b.shape);
  if (it == words.end()) return false;
  size_t shared = 0;
  for (const std::string& w : b.links) {
    auto docs = it->second.find(w);
    if (docs != it->second.end() && (docs->second.size() > 1 || !docs->second.count(doc))) shared++;
  }
  return !b.links.empty() && shared * 3 >= b.links.size() * 2;
}

/* Drops from d what lies inside its repeated blocks: their headings, the
   anchors they define and the images they show. */
void Forget(SourceDoc* d, const std::vector<bool>& gone) {
  auto inside = [&gone](int block) { return block >= 0 && gone[block]; };
  std::vector<Heading> kept;
  for (Heading& h : d->headings)
    if (!inside(h.block)) kept.push_back(std::move(h));
  d->headings = std::move(kept);
  for (const auto& [block, id] : d->block_ids)
    if (inside(block)) d->ids.erase(id);
  std::set<size_t> dropped;
  for (const auto& [image, block] : d->image_blocks)
    if (inside(block)) dropped.insert(image);
  std::vector<std::string> images;
  for (size_t i = 0; i < d->images.size(); i++)
    if (!dropped.count(i)) images.push_back(std::move(d->images[i]));
  d->images = std::move(images);
  d->image_blocks.clear();
}

}  // namespace

int MarkedFurniture(const GumboElement* el) {
  if (el->tag_namespace != GUMBO_NAMESPACE_HTML) return -1;
  if (el->tag == GUMBO_TAG_NAV || IsTrue(Attr(el, "role"), "navigation")) return kNavigation;
  if (Attr(el, "hidden") || IsTrue(Attr(el, "aria-hidden"), "true")) return kHidden;
  return -1;
}

bool IsSelfLink(const GumboNode* a) {
  const char* href = Attr(&a->v.element, "href");
  if (a->v.element.tag != GUMBO_TAG_A || !href) return false;
  std::string h = Trim(href);
  if (h.size() < 2 || h[0] != '#') return false;
  std::string id = PercentDecode(h.substr(1));
  bool in_heading = false;
  for (const GumboNode* p = a->parent; p && IsElement(p); p = p->parent) {
    GumboTag t = p->v.element.tag;
    in_heading |= t == GUMBO_TAG_H1 || t == GUMBO_TAG_H2 || t == GUMBO_TAG_H3 ||
                  t == GUMBO_TAG_H4 || t == GUMBO_TAG_H5 || t == GUMBO_TAG_H6;
    if (in_heading && RawId(&p->v.element) == id) return true;
  }
  return false;
}

bool IsMarkLink(const GumboNode* a) {
  std::string text;
  const GumboVector& kids = a->v.element.children;
  for (unsigned i = 0; i < kids.length; i++)
    AppendText(static_cast<const GumboNode*>(kids.data[i]), 0, &text);
  text = Trim(text);
  if (text.size() > 8) return false;
  for (char c : text)
    if (IsAlnum(c)) return false;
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

Block FingerprintBlock(const GumboNode* n, int parent) {
  Block b;
  b.offset = n->v.element.start_pos.offset;
  b.parent = parent;
  Print p;
  Walk(n, 0, &p, nullptr);
  std::string text = Trim(p.text);
  if (text.size() > kMaxBlockText || (text.empty() && p.hrefs.empty())) return b;
  std::hash<std::string> hash;
  if (p.media || text.size() >= kMinPlainText) b.exact = hash(text + '\0' + p.hrefs) | 1;
  /* a bar of links: little text besides its links, and either parts
     (cells, items) or no words at all between the links, which tells a
     bar from a sentence with links in it */
  size_t plain = text.size() > p.link_chars ? text.size() - p.link_chars : 0;
  bool bar = p.blocks > 1 || p.plain_alnum <= 3;
  if (!p.links.empty() && bar && plain <= std::max<size_t>(80, 2 * p.link_chars)) {
    b.shape = hash(p.skel) | 1;
    b.links = std::move(p.links);
  }
  return b;
}

void FindRepeatedBlocks(Book* book) {
  size_t n = book->docs.size();
  if (n < 2) return;
  DocSets exact, shape;
  std::map<size_t, std::map<std::string, std::set<int>>> words; /* shape -> word -> docs */
  for (int i = 0; i < int(n); i++) {
    for (const Block& b : book->docs[i].blocks) {
      if (b.exact) exact[b.exact].insert(i);
      if (!b.shape) continue;
      shape[b.shape].insert(i);
      for (const std::string& w : b.links) words[b.shape][w].insert(i);
    }
  }
  for (auto it = words.begin(); it != words.end();)
    it = Most(shape[it->first], n) ? std::next(it) : words.erase(it);
  for (int i = 0; i < int(n); i++) {
    SourceDoc& d = book->docs[i];
    std::vector<bool> gone(d.blocks.size());
    for (size_t k = 0; k < d.blocks.size(); k++) {
      const Block& b = d.blocks[k];
      bool outer_gone = b.parent >= 0 && gone[b.parent];
      bool repeated = (b.exact && Most(exact[b.exact], n)) || (b.shape && RepeatedBar(b, i, words));
      gone[k] = outer_gone || repeated;
      if (repeated && !outer_gone) d.furniture.insert(b.offset);
    }
    if (!d.furniture.empty()) Forget(&d, gone);
  }
}

}  // namespace pub
