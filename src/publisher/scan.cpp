/*
** The first pass (scan.h): one walk over gumbo's tree of a source, which
** records what the conversion and the other sources need to know of it.
*/
#include "publisher/scan.h"

#include <gumbo.h>

#include <string>

#include "publisher/elements.h"
#include "publisher/furniture.h"
#include "publisher/ids.h"
#include "publisher/paths.h"
#include "publisher/text.h"
#include "publisher/validate.h"

namespace pub {
namespace {

/* The first pass's state: the source scanned and where its notes go. It
   keeps no counters; what it finds goes into book->docs[doc]. */
struct Scanner {
  Book* book;
  int doc;
  BuildLog* log;
  int block = -1; /* the innermost candidate furniture block open, in docs[doc].blocks */
};

void ScanImage(Scanner* s, const char* src) {
  const SourceDoc& d = s->book->docs[s->doc];
  Href h = ResolveResource(*s->book, s->doc, src);
  std::string why = h.why;
  if (h.kind == Href::kFile) {
    SourceDoc& out = s->book->docs[s->doc];
    out.images.push_back(h.url);
    if (s->block >= 0) out.image_blocks.push_back({out.images.size() - 1, s->block});
    return;
  }
  if (h.kind == Href::kExternal) why = "remote images are not fetched";
  if (h.kind == Href::kDoc) why = "it is an HTML document, not an image";
  s->log->note(d.path + ": image " + LogQuote(src) + " left out: " + why);
}

void ScanNode(Scanner* s, const GumboNode* n, int depth) {
  if (!IsElement(n)) return;
  const GumboElement* el = &n->v.element;
  if (depth > kMaxDepth || RuleOf(el).kind == kDrop || MarkedFurniture(el) >= 0) return;
  if (el->tag == GUMBO_TAG_A && IsSelfLink(n) && IsMarkLink(n)) return;
  SourceDoc& d = s->book->docs[s->doc];
  int outer = s->block;
  if (depth >= 1 && depth <= kBlockDepth && IsBlockCandidate(el)) {
    d.blocks.push_back(FingerprintBlock(n, outer));
    s->block = int(d.blocks.size()) - 1;
  }
  std::string id = SanitizeId(RawId(el));
  bool fresh = !id.empty() && d.ids.insert(id).second;
  if (fresh && s->block >= 0) d.block_ids.push_back({s->block, id});
  if (int level = NavLevel(el))
    d.headings.push_back({level, TextOf(n, depth), fresh ? id : "", s->block});
  const char* href = el->tag == GUMBO_TAG_A ? Attr(el, "href") : nullptr;
  if (href) {
    Href h = ResolveHref(*s->book, s->doc, href);
    if (h.kind == Href::kDoc && !h.fragment.empty()) d.targets.push_back({h.doc, h.fragment});
  }
  const char* src = Attr(el, "src");
  if (src && (el->tag == GUMBO_TAG_IMG || el->tag == GUMBO_TAG_IMAGE)) ScanImage(s, src);
  for (unsigned i = 0; i < el->children.length; i++)
    ScanNode(s, static_cast<const GumboNode*>(el->children.data[i]), depth + 1);
  s->block = outer;
}

/* Gives every heading with text but without an anchor a fresh one, and
   marks them targeted: the navigation links to them. */
void NameHeadings(Book* book, int doc) {
  SourceDoc& d = book->docs[doc];
  int n = 0; /* the last number tried for "h-<n>" */
  for (Heading& h : d.headings) {
    if (h.text.empty()) {
      h.id.clear();
      continue;
    }
    while (h.id.empty()) {
      std::string id = "h-" + std::to_string(++n);
      if (d.ids.insert(id).second) h.id = id;
    }
    d.targets.push_back({doc, h.id});
  }
}

/* Notes a source's own stylesheets, which the book's stylesheet replaces. */
void ScanHead(Scanner* s, const GumboNode* head) {
  const GumboVector& kids = head->v.element.children;
  for (unsigned i = 0; i < kids.length; i++) {
    const GumboNode* k = static_cast<const GumboNode*>(kids.data[i]);
    if (!IsElement(k)) continue;
    const char* rel = Attr(&k->v.element, "rel");
    bool sheet = k->v.element.tag == GUMBO_TAG_STYLE ||
                 (k->v.element.tag == GUMBO_TAG_LINK && rel && Lower(rel) == "stylesheet");
    if (sheet) {
      s->log->note(s->book->docs[s->doc].path +
                   ": its own style sheets are not used; the book has one stylesheet");
      return;
    }
  }
}

}  // namespace

void ScanSource(Book* book, int doc, BuildLog* log) {
  SourceDoc& d = book->docs[doc];
  GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, d.text.data(), d.text.size());
  Scanner s{book, doc, log};
  std::string lang = SourceLang(out->root);
  if (IsWellFormedLanguageTag(lang)) d.lang = lang; /* else the conversion logs it */
  if (const GumboNode* head = Child(out->root, GUMBO_TAG_HEAD)) {
    if (const GumboNode* title = Child(head, GUMBO_TAG_TITLE)) {
      const GumboVector& kids = title->v.element.children;
      for (unsigned i = 0; i < kids.length; i++)
        AppendText(static_cast<const GumboNode*>(kids.data[i]), 0, &d.title);
      d.title = Trim(d.title);
    }
    ScanHead(&s, head);
  }
  if (const GumboNode* body = Child(out->root, GUMBO_TAG_BODY)) ScanNode(&s, body, 0);
  NameHeadings(book, doc);
  gumbo_destroy_output(&kGumboDefaultOptions, out);
}

}  // namespace pub
