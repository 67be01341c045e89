/*
** The documents the engine writes before the sources: the cover page,
** which shows the cover image filling the screen, and the title page,
** which sets the book's title, author, publisher, date and ISBN.
*/
#ifndef QV_PUBLISHER_FRONTMATTER_H
#define QV_PUBLISHER_FRONTMATTER_H

#include <string>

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

}  // namespace pub

#endif /* QV_PUBLISHER_FRONTMATTER_H */
