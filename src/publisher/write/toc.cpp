/*
** The table of contents and the documents' titles (toc.h).
*/
#include "publisher/write/toc.h"

#include <ctype.h>

#include <algorithm>
#include <map>
#include <set>

#include "publisher/support/text.h"

namespace pub {

namespace {

/* The sources of the book in order: each one's first document and the
   documents of its later parts (a split source's parts follow it). */
std::vector<std::vector<int>> Sources(const Book& book) {
  std::vector<std::vector<int>> sources;
  for (int i = 0; i < int(book.docs.size()); i++) {
    if (book.docs[i].part == 0 || sources.empty()) sources.emplace_back();
    sources.back().push_back(i);
  }
  return sources;
}

/* The depth of each source's entries from the first source's own table
   of contents: the nesting of the first link to each, when those links
   follow the reading order and, with the rel="up" links of the sources
   they do not name, place at least half of the other sources. A page may
   hold several such lists (a site's menu of the top sections, then the
   nested contents), and a list may link back to an earlier source in
   passing: a link back starts a further candidate list while the earlier
   ones go on without it, and the candidate that names the most sources
   is taken. A source it does not name sits one below the earlier source
   its rel="up" names, else beside the one before it. Empty when it says
   nothing. */
std::vector<int> DepthsFromOutline(const Book& book, const std::vector<std::vector<int>>& sources) {
  constexpr size_t kMaxCandidates = 8; /* a page of many back-links costs no more */
  struct Candidate {
    std::vector<int> depth;
    size_t named = 0;
    int last = 0;
  };
  size_t n = sources.size();
  if (n < 3) return {};
  std::vector<Candidate> lists;
  for (const auto& [d, src] : book.docs[0].outline) {
    if (src <= 0 || size_t(src) >= n) continue;
    bool back = lists.empty();
    for (Candidate& c : lists) {
      if (src < c.last) back = true;
      if (src <= c.last) continue; /* a link back, or again */
      c.last = src;
      c.depth[size_t(src)] = d;
      c.named++;
    }
    if (back && lists.size() < kMaxCandidates) {
      lists.push_back({std::vector<int>(n, -1), 1, src});
      lists.back().depth[size_t(src)] = d;
    }
  }
  const Candidate* best = nullptr;
  for (const Candidate& c : lists)
    if (!best || c.named > best->named) best = &c;
  if (!best || best->named < 2) return {};
  std::vector<int> depth = best->depth;
  depth[0] = 0;
  size_t placed = best->named; /* named, or below a source their rel="up" names */
  for (size_t s = 1; s < n; s++) {
    if (depth[s] >= 0) continue;
    int up = book.docs[size_t(sources[s][0])].up;
    bool below = up > 0 && size_t(up) < s;
    depth[s] = below ? depth[size_t(up)] + 1 : depth[s - 1];
    placed += below;
  }
  if (placed * 2 < n - 1) return {};
  return depth;
}

/* The depth of each source from the rel="up" links of the sources, when at
   least half of them have one: one below the source it names, the first
   source's children at the top beside it. Empty when they say nothing. */
std::vector<int> DepthsFromUp(const Book& book, const std::vector<std::vector<int>>& sources) {
  size_t n = sources.size(), ups = 0;
  std::vector<int> depth(n, 0);
  for (size_t s = 1; s < n; s++) {
    int up = book.docs[sources[s][0]].up;
    if (up < 0) continue;
    ups++;
    depth[s] = up > 0 && size_t(up) < s ? depth[up] + 1 : 0;
  }
  if (n < 3 || ups * 2 < n - 1) return {};
  return depth;
}

/* The rank a title's numbering gives its section: 0 for a part ("Part
   II"), 1 for a chapter or appendix ("Chapter 3", "3. Usage", "A.
   Notes"), 2 for "3.1", 3 for "3.1.2" and so on; -1 when it has none. */
int TitleRank(const std::string& title) {
  std::string t = Lower(Trim(title));
  auto starts = [&t](const char* w) { return t.rfind(w, 0) == 0; };
  if (starts("part ")) return 0;
  if (starts("chapter ") || starts("appendix ")) return 1;
  size_t i = 0, dots = 0;
  while (i < t.size() && (isdigit(static_cast<unsigned char>(t[i])) || t[i] == '.')) {
    dots += t[i] == '.' && i + 1 < t.size() && isdigit(static_cast<unsigned char>(t[i + 1]));
    i++;
  }
  if (i == 0 || i >= t.size() || t[i] != ' ') return -1;
  return 1 + int(dots);
}

/* The depth of each source from the ranks of the titles of those whose
   only heading level is h1: under the nearest earlier source of a higher
   rank. Empty when fewer than half of the sources are ranked. */
std::vector<int> DepthsFromRanks(const Book& book, const std::vector<std::vector<int>>& sources) {
  size_t n = sources.size(), ranked = 0;
  std::vector<int> rank(n, -1), depth(n, 0);
  for (size_t s = 0; s < n; s++) {
    const std::vector<Heading>& hs = book.docs[sources[s][0]].headings;
    bool h1_only = !hs.empty();
    for (const Heading& h : hs) h1_only &= h.level == 1;
    if (!h1_only) continue;
    rank[s] = TitleRank(hs[0].text);
    ranked += rank[s] >= 0;
  }
  if (n < 3 || ranked * 2 < n) return {};
  for (size_t s = 0; s < n; s++) {
    if (rank[s] < 0) continue;
    for (size_t e = s; e-- > 0;)
      if (rank[e] >= 0 && rank[e] < rank[s]) {
        depth[s] = depth[e] + 1;
        break;
      }
  }
  return depth;
}

/* The heading texts that most sources open with: a site's header on
   every page ("Project 1.0 documentation"), no entry of the book's. */
std::set<std::string> SiteHeaders(const Book& book, const std::vector<std::vector<int>>& sources) {
  std::map<std::string, size_t> first;
  for (const std::vector<int>& src : sources)
    for (const Heading& h : book.docs[src[0]].headings)
      if (!h.id.empty() && h.listed) {
        first[h.text]++;
        break;
      }
  std::set<std::string> site;
  for (const auto& [text, count] : first)
    if (count >= 3 && count * 2 > sources.size()) site.insert(text);
  return site;
}

}  // namespace

std::vector<NavEntry> TableOfContents(const Book& book) {
  std::vector<std::vector<int>> sources = Sources(book);
  std::vector<int> base = book.docs.empty() ? std::vector<int>() : DepthsFromOutline(book, sources);
  if (base.empty()) base = DepthsFromUp(book, sources);
  if (base.empty()) base = DepthsFromRanks(book, sources);
  std::set<std::string> site = SiteHeaders(book, sources);
  std::vector<NavEntry> toc;
  std::vector<int> levels; /* levels of the open headings, outermost first */
  for (size_t s = 0; s < sources.size(); s++) {
    /* with the book's hierarchy known, each source's headings nest below
       its own place; else by level across the sources */
    int from = base.empty() ? 0 : base[s];
    if (!base.empty()) levels.clear();
    for (int i : sources[s]) {
      const SourceDoc& d = book.docs[i];
      int deepest = toc.empty() ? 0 : toc.back().depth + 1; /* no level skipped */
      bool any = false;
      for (const Heading& h : d.headings) {
        if (h.id.empty() || !h.listed || site.count(h.text)) continue;
        while (!levels.empty() && levels.back() >= h.level) levels.pop_back();
        int depth = std::min(from + int(levels.size()), deepest);
        toc.push_back({depth, h.text, d.out_name + "#" + h.id});
        deepest = depth + 1;
        levels.push_back(h.level);
        any = true;
      }
      /* a source whose first part has no entry is one under its title; a
         later part without one continues the entry before it */
      if (!any && d.part == 0) {
        levels.clear();
        toc.push_back({std::min(from, deepest), DocTitle(book, i), d.out_name});
      }
    }
  }
  return toc;
}

std::string DocTitle(const Book& book, int doc) {
  const SourceDoc& d = book.docs[doc];
  for (const Heading& h : d.headings)
    if (h.level <= 1 && !h.text.empty()) return h.text;
  const std::string& suffix = book.facts.title_suffix;
  const std::string& title = d.title;
  if (!title.empty() && title.size() > suffix.size() &&
      title.compare(title.size() - suffix.size(), suffix.size(), suffix) == 0)
    return Trim(title.substr(0, title.size() - suffix.size()));
  if (!title.empty()) return title;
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
  if (!book.naming.cover_page_name.empty())
    marks.push_back({"cover", oeb ? nullptr : "cover", book.naming.cover_page_name, "Cover"});
  if (oeb && book.front.cover >= 0)
    marks.push_back({nullptr, "other.ms-coverimage-standard",
                     book.resources[size_t(book.front.cover)].out_name, "Cover image"});
  if (!book.naming.title_page_name.empty())
    marks.push_back({"titlepage", "title-page", book.naming.title_page_name, "Title page"});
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

std::string CommonTitleSuffix(const std::vector<SourceDoc>& docs) {
  const std::string* first = nullptr;
  size_t common = 0, titled = 0; /* the bytes every title ends with */
  for (const SourceDoc& d : docs) {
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
    for (const SourceDoc& d : docs)
      if (!d.title.empty() && Trim(d.title->substr(0, d.title.size() - suffix.size())).empty())
        return "";
    return suffix;
  }
  return "";
}

}  // namespace pub
