/*
** The table of contents and the documents' titles (toc.h).
*/
#include "publisher/toc.h"

namespace pub {

std::vector<NavEntry> TableOfContents(const Book& book) {
  std::vector<NavEntry> toc;
  std::vector<int> levels; /* levels of the open headings, outermost first */
  for (int i = 0; i < int(book.docs.size()); i++) {
    const SourceDoc& d = book.docs[i];
    bool any = false;
    for (const Heading& h : d.headings) {
      // A heading without an id has no anchor to link to; if every one is skipped, the document
      // gets the single entry below.
      if (h.id.empty()) continue;
      while (!levels.empty() && levels.back() >= h.level) levels.pop_back();
      // Depth counts the open headings, so skipped levels leave no gap: h1, h3, h2 give 0, 1, 1.
      toc.push_back({int(levels.size()), h.text, d.out_name + "#" + h.id});
      levels.push_back(h.level);
      any = true;
    }
    if (!any) {
      // Open headings otherwise carry over into the next document; clearing them keeps its
      // headings from nesting under ones before this entry.
      levels.clear();
      toc.push_back({0, DocTitle(book, i), d.out_name});
    }
  }
  return toc;
}

std::string DocTitle(const Book& book, int doc) {
  const SourceDoc& d = book.docs[doc];
  // Headings without an id count here too.
  for (const Heading& h : d.headings)
    if (!h.text.empty()) return h.text;
  if (!d.title.empty()) return d.title;
  return book.project->book_title.empty() ? d.out_name : book.project->book_title;
}

}  // namespace pub
