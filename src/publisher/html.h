/*
** HTML intake: decoding a source to UTF-8, parsing it with gumbo, and
** writing it out as a clean XHTML content document with libxml2.
*/
#ifndef QV_PUBLISHER_HTML_H
#define QV_PUBLISHER_HTML_H

#include <string>
#include <vector>

#include "publisher/book.h"
#include "publisher/buildlog.h"

namespace pub {

/* Decodes the bytes of an HTML source to UTF-8. The encoding is taken from
   a byte order mark, else from a <meta> charset in the first 1024 bytes,
   else UTF-8 when the bytes are valid UTF-8, else Windows-1252. *encoding
   names the one used (lower case). An unknown meta charset falls back to
   the last two rules. */
std::string DecodeHtml(const std::string& bytes, std::string* encoding);

/* First pass over source doc: records in book->docs[doc] its anchors, h1-h3
   headings (giving an id to those without one), its lang and title, the
   anchors its links and its navigation entries target, and the images it
   references (logging those it cannot take). Writes nothing else, so that
   sources can be scanned in parallel. */
void ScanSource(Book* book, int doc, BuildLog* log);

/* Second pass: the source as a content document of the book's flavour
   (XHTML for EPUB, an OEB 1.2 Basic document for OEB), serialised as UTF-8.
   Logs removed scripts, event handlers and javascript: URLs, and links to
   files outside the book or to anchors that do not exist. Returns "" when
   libxml2 runs out of memory. Only reads the book. */
std::string ConvertSource(const Book& book, int doc, BuildLog* log);

/* Converts every source (ConvertSource, in parallel), merges their log
   lines in source order and releases the sources' texts. Returns the
   documents in source order. */
std::vector<std::string> ConvertAll(Book* book, BuildLog* log);

}  // namespace pub

#endif /* QV_PUBLISHER_HTML_H */
