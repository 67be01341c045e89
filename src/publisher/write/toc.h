/*
** The table of contents and the documents' titles, from the headings the
** first pass found: what the navigation documents and the <title>s show.
*/
#ifndef QV_PUBLISHER_TOC_H
#define QV_PUBLISHER_TOC_H

#include <string>
#include <vector>

#include "publisher/book.h"

namespace pub {

/* One entry of the table of contents: nesting depth from 0, label, href. */
struct NavEntry {
  int depth;
  std::string label;
  std::string href;
};

/* The table of contents: every h1-h3 heading that has an id and is an
   entry (not a notes title or a title page's line, nor the site's header
   that most sources open with), in source order. It nests as the book
   does: each source's headings nest by level below the source's own
   place, taken from the first source's nested table of contents when it
   links the sources in reading order, else from the sources' rel="up",
   else from the numbering of the titles of sources with h1 alone ("Part
   I", "Chapter 2", "2.1"); without any of these, headings nest by level
   across the sources. A source without an entry is one under its title. */
std::vector<NavEntry> TableOfContents(const Book& book);

/* A place of the book that reading systems lead to: the cover, the title
   page, the contents, the start of the text. epub_type is its landmark in
   an EPUB navigation document, guide_type its reference type in a
   package's guide (nullptr: it has none there). */
struct Landmark {
  const char* epub_type;
  const char* guide_type;
  std::string href; /* relative to the content root */
  std::string label;
};

/* The book's landmarks in reading order: the cover page (in an Open eBook
   guide the cover image instead), the title page, the contents (when
   contents, its href, is set) and the first document. */
std::vector<Landmark> Landmarks(const Book& book, const std::string& contents);

/* The title of content document doc: its first h1 with text, else its own
   <title> without the site's suffix (book.facts.title_suffix), else its first
   heading with text, else the book title, else its output name. Headings
   inside page furniture are not the document's. */
std::string DocTitle(const Book& book, int doc);

/* The suffix that every document's <title> shares and that a site adds
   to each page ("Intro - Project 1.0 documentation"): it starts with a
   blank and a punctuation mark (" - ", " | ", " :: ", a dash or a guillemet) and leaves
   some text before it in each title. "" when there is none, or fewer than
   two documents have a title. */
std::string CommonTitleSuffix(const std::vector<SourceDoc>& docs);

}  // namespace pub

#endif /* QV_PUBLISHER_TOC_H */
