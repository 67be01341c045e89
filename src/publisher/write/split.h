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

/* One content document of the book after the split: a document kept
   whole, or one part of a split one. */
struct DocPart {
  int doc = -1; /* the book's document it comes from (Book::docs) */
  int part = 0; /* 0: the document itself, or its first part; 1, 2, ...: its later parts */
  std::string out_name;
  std::vector<Heading> headings; /* the document's headings that lie in it */
  std::string xhtml;
};

/* The book's content documents with each converted document (xhtml[i] is
   book.docs[i]) larger than limit split into parts of at most limit bytes.
   A part starts at a heading (h1-h6, or a wrapper that opens with one)
   where the text has headings, else at a block boundary; a wrapper too
   large for one part (div, section, article, a list, a table...,
   IsRepeatableWrapper) is gone down into and repeated, without its id,
   around its content in each later part. A single block larger than the
   limit stays whole in its part. White space and comments start no part;
   a part with less than limit / 64 bytes of content is not cut before a
   heading, and a heading never ends up alone in a part (it takes the unit
   after it, the part then exceeding the limit by the heading). The first
   part keeps the document's name, so links without a fragment still lead
   to its start; each later part gets a name claimed in names (for book),
   "<name>-part<n>", and follows it in the list with the headings it holds,
   so the spine, manifest and navigation list it. Every link whose fragment now lies in another part,
   in any document, is rewritten to that part. book is only read; a note
   per split document goes to log (may be null). Throws std::bad_alloc when
   libxml2 runs out of memory. */
std::vector<DocPart> SplitLargeDocuments(const Book& book, std::vector<std::string> xhtml,
                                         NameClaims* names, BuildLog* log,
                                         size_t limit = kMaxDocBytes);

/* The book's content documents after a split, and their XHTML: docs[i]'s
   is xhtml[i]. */
struct SplitDocs {
  std::vector<SourceDoc> docs;
  std::vector<std::string> xhtml;
};

/* Makes parts the content documents, from sources (the book's documents
   before the split): a part 0 is its document as it was, with the
   headings it holds; a later part is a document of its own with its
   document's title and lang, SourceDoc::part numbering it. */
SplitDocs TakeParts(std::vector<SourceDoc> sources, std::vector<DocPart> parts);

/* The nodes the last SplitLargeDocuments on this thread visited to measure
   them: each node once, however deep the documents nest (for tests). */
size_t LastSplitMeasureVisits();

}  // namespace pub

#endif /* QV_PUBLISHER_SPLIT_H */
