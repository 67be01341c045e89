/*
** The first pass over a source: its anchors, h1-h3 headings, language,
** title, the anchors its links target and the images it references.
*/
#ifndef QV_PUBLISHER_SCAN_H
#define QV_PUBLISHER_SCAN_H

#include <span>
#include <string>
#include <vector>

#include "publisher/book.h"
#include "publisher/write/buildlog.h"

namespace pub {

/* First pass over the sources docs, which all name one file: parses its
   text once and records in own[k], the document docs[k] (book.docs[docs[k]]),
   its anchors,
   h1-h3 headings (giving an id to those without one), its lang and title,
   the anchors its links and its navigation entries target, and the images
   it references (logging those it cannot take in logs[d]); then keeps the
   parsed tree compactly in each one's tree for the conversion. Writes
   nothing else (the book is only read), so that files can be scanned in
   parallel. Returns why the
   parser refused the file (ParsedHtml::problem), "" when it was scanned. */
std::string ScanFile(const Book& book, const std::vector<int>& docs,
                     std::span<SourceDoc* const> own, BuildLog* logs);

/* How many times this process has parsed a source (for tests). */
long SourceParses();

}  // namespace pub

#endif /* QV_PUBLISHER_SCAN_H */
