/*
** The table of contents and the documents' titles (toc.h).
*/
#include "publisher/write/toc.h"

#include <ctype.h>

#include "publisher/support/text.h"

namespace pub {

std::vector<NavEntry> TableOfContents(const Book& book) {
  std::vector<NavEntry> toc;
  std::vector<int> levels; /* levels of the open headings, outermost first */
  for (int i = 0; i < int(book.docs.size()); i++) {
    const SourceDoc& d = book.docs[i];
    bool any = false;
    for (const Heading& h : d.headings) {
      if (h.id.empty()) continue;
      while (!levels.empty() && levels.back() >= h.level) levels.pop_back();
      toc.push_back({int(levels.size()), h.text, d.out_name + "#" + h.id});
      levels.push_back(h.level);
      any = true;
    }
    /* a later part of a split document without headings continues the
       entry before it */
    if (!any && d.part == 0) {
      levels.clear();
      toc.push_back({0, DocTitle(book, i), d.out_name});
    }
  }
  return toc;
}

std::string DocTitle(const Book& book, int doc) {
  const SourceDoc& d = book.docs[doc];
  for (const Heading& h : d.headings)
    if (h.level == 1 && !h.text.empty()) return h.text;
  const std::string& suffix = book.title_suffix;
  const std::string& title = d.title;
  if (!title.empty() && title.size() > suffix.size() &&
      title.compare(title.size() - suffix.size(), suffix.size(), suffix) == 0)
    return Trim(title.substr(0, title.size() - suffix.size()));
  if (!title.empty()) return title;
  for (const Heading& h : d.headings)
    if (!h.text.empty()) return h.text;
  return book.project->book_title.empty() ? d.out_name : book.project->book_title;
}

/* True when s holds at i a punctuation mark: ASCII punctuation, or a
   UTF-8 character of U+00A0-U+00BF (guillemets, the middle dot) or of
   U+2000-U+2FFF (dashes, bullets, arrows). */
static bool IsMark(const std::string& s, size_t i) {
  unsigned char c = s[i], next = i + 1 < s.size() ? s[i + 1] : 0;
  if (c < 0x80) return ispunct(c) != 0;
  return c == 0xE2 || (c == 0xC2 && next >= 0xA0);
}

std::string CommonTitleSuffix(const Book& book) {
  const std::string* first = nullptr;
  size_t common = 0, titled = 0; /* the bytes every title ends with */
  for (const SourceDoc& d : book.docs) {
    const std::string& title = d.title;
    if (title.empty()) continue;
    titled++;
    if (!first) {
      first = &title;
      common = title.size();
      continue;
    }
    size_t n = 0;
    while (n < common && n < title.size() &&
           (*first)[first->size() - 1 - n] == title[title.size() - 1 - n])
      n++;
    common = n;
  }
  if (titled < 2) return "";
  std::string tail = first->substr(first->size() - common);
  /* the suffix starts at the first blank followed by a mark that is no
     letter or digit, and leaves text before it in every title */
  for (size_t i = 0; i + 1 < tail.size(); i++) {
    if (tail[i] != ' ' || !IsMark(tail, i + 1)) continue;
    std::string suffix = tail.substr(i);
    for (const SourceDoc& d : book.docs)
      if (!d.title.empty() && Trim(d.title->substr(0, d.title.size() - suffix.size())).empty())
        return "";
    return suffix;
  }
  return "";
}

}  // namespace pub
