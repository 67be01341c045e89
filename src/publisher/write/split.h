/*
** Content documents too large for reading systems, split into several:
** at their headings, else at block boundaries, with every link into a
** part still reaching its fragment.
*/
#ifndef QV_PUBLISHER_SPLIT_H
#define QV_PUBLISHER_SPLIT_H

#include <stddef.h>

#include <string>
#include <vector>

#include "publisher/book.h"
#include "publisher/write/buildlog.h"

namespace pub {

/* The largest content document a book keeps whole, in bytes of XHTML:
   many reading systems refuse or choke on larger ones. */
constexpr size_t kMaxDocBytes = 256 * 1024;

/* Splits each converted document ((*xhtml)[i] is book->docs[i]) larger
   than limit into parts of at most limit bytes. A part starts at a heading
   (h1-h6, or a wrapper that opens with one) where the text has headings,
   else at a block boundary; a wrapper too large for one part (div,
   section, article, a list, a table...) is gone down into and repeated,
   without its id, around its content in each later part. A single block
   larger than the limit stays whole in its part. The first part keeps the
   document's name, so links without a fragment still lead to its start;
   each later part gets a claimed name "<name>-part<n>" and follows it in
   book->docs and *xhtml with the headings it holds (SourceDoc::part
   numbers it), so the spine, manifest and navigation list it. Every link
   whose fragment now lies in another part, in any document, is rewritten
   to that part. A note per split document goes to log (may be null). */
void SplitLargeDocuments(Book* book, std::vector<std::string>* xhtml, BuildLog* log,
                         size_t limit = kMaxDocBytes);

/* The nodes the last SplitLargeDocuments on this thread visited to measure
   them: each node once, however deep the documents nest (for tests). */
size_t LastSplitMeasureVisits();

}  // namespace pub

#endif /* QV_PUBLISHER_SPLIT_H */
