/*
** The first pass over a source: its anchors, h1-h3 headings, language,
** title, the anchors its links target and the images it references.
*/
#ifndef QV_PUBLISHER_SCAN_H
#define QV_PUBLISHER_SCAN_H

#include <string>

#include "publisher/book.h"
#include "publisher/write/buildlog.h"

namespace pub {

/* First pass over source doc: records in book->docs[doc] its anchors, h1-h3
   headings (giving an id to those without one), its lang and title, the
   anchors its links and its navigation entries target, and the images it
   references (logging those it cannot take). Writes nothing else, so that
   sources can be scanned in parallel. Returns why the parse refused the
   source (ParsedHtml::problem), "" when it was scanned. */
std::string ScanSource(Book* book, int doc, BuildLog* log);

}  // namespace pub

#endif /* QV_PUBLISHER_SCAN_H */
