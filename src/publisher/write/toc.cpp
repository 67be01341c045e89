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
  if (!d.title.empty() && d.title.size() > suffix.size() &&
      d.title.compare(d.title.size() - suffix.size(), suffix.size(), suffix) == 0)
    return Trim(d.title.substr(0, d.title.size() - suffix.size()));
  if (!d.title.empty()) return d.title;
  for (const Heading& h : d.headings)
    if (!h.text.empty()) return h.text;
  return book.project->book_title.empty() ? d.out_name : book.project->book_title;
}

std::vector<Landmark> Landmarks(const Book& book, const std::string& contents) {
  std::vector<Landmark> marks;
  bool oeb = book.flavor == Flavor::kOeb;
  /* an Open eBook guide names the cover image itself, with the type that
     reading systems look for (OEB 1.2 leaves covers to "other." types); a
     reference of type "cover" to the cover page would be taken for the
     image */
  if (!book.cover_page_name.empty())
    marks.push_back({"cover", oeb ? nullptr : "cover", book.cover_page_name, "Cover"});
  if (oeb && book.cover >= 0)
    marks.push_back({nullptr, "other.ms-coverimage-standard",
                     book.resources[size_t(book.cover)].out_name, "Cover image"});
  if (!book.title_page_name.empty())
    marks.push_back({"titlepage", "title-page", book.title_page_name, "Title page"});
  if (!contents.empty()) marks.push_back({"toc", "toc", contents, "Contents"});
  marks.push_back({"bodymatter", "text", book.docs[0].out_name, oeb ? DocTitle(book, 0) : "Start"});
  return marks;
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
    if (d.title.empty()) continue;
    titled++;
    if (!first) {
      first = &d.title;
      common = d.title.size();
      continue;
    }
    size_t n = 0;
    while (n < common && n < d.title.size() &&
           (*first)[first->size() - 1 - n] == d.title[d.title.size() - 1 - n])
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
      if (!d.title.empty() && Trim(d.title.substr(0, d.title.size() - suffix.size())).empty())
        return "";
    return suffix;
  }
  return "";
}

}  // namespace pub
