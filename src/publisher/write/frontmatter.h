/*
** The documents the engine writes before the sources: the cover page,
** which shows the cover image filling the screen, and the title page,
** which sets the book's title, author, publisher, date and ISBN.
*/
#ifndef QV_PUBLISHER_FRONTMATTER_H
#define QV_PUBLISHER_FRONTMATTER_H

#include <string>
#include <vector>

#include "publisher/book.h"
#include "publisher/support/status.h"
#include "publisher/write/buildlog.h"
#include "publisher/write/outfile.h"

namespace pub {

/* What the title page shows; empty fields are left out. */
struct TitlePage {
  std::string title;
  std::string author;
  std::string publisher;
  std::string date;
  std::string isbn; /* as the project gives it */
};

/* The cover page: the image at href (relative to the document), width x
   height pixels, scaled to the page without margins. EPUB: an XHTML
   document whose body is an SVG wrapper (its manifest item needs the
   "svg" property); Open eBook: an OEB 1.2 document with the image alone.
   lang is the book's language. Throws std::bad_alloc. */
std::string CoverPage(const std::string& href, int width, int height, const std::string& title,
                      const std::string& lang, bool oeb);

/* The title page, linked to the book's stylesheet at sheet_href. */
std::string TitlePageDocument(const TitlePage& page, const std::string& sheet_href,
                              const std::string& lang, bool oeb);

/* The cover page and the title page the book has (Naming::cover_page_name,
   title_page_name), named relative to the content root. */
std::vector<OutFile> FrontMatterFiles(const Book& book);

/* Whether the book's first source is a title page of its own: its first
   heading is the book's title, and every other line of its text is the
   author, the publisher, the date or a legal line (copyright, rights,
   licence, edition, printing, ISBN). */
bool OpensWithTitlePage(const Book& book);

/* The front matter of the book, chosen once its images are processed: the
   cover (images/coverimage.h) and whether a title page is written (unless
   the first source is one), into *front; a cover that is none of the
   book's images joins *resources. Fails only when CoverImage cannot be
   used. */
Status AddFrontMatter(const Book& book, ResourceSet* resources, FrontMatter* front,
                      BuildLog* log);

}  // namespace pub

#endif /* QV_PUBLISHER_FRONTMATTER_H */
