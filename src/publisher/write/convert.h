/*
** The conversion, the second pass: a source as a clean content document of
** the book's flavour, XHTML for EPUB or an OEB 1.2 Basic document.
*/
#ifndef QV_PUBLISHER_CONVERT_H
#define QV_PUBLISHER_CONVERT_H

#include <string>
#include <vector>

#include "publisher/book.h"
#include "publisher/write/buildlog.h"
#include "publisher/intake/furniture.h"

namespace pub {

/* What a conversion left out that the log reports once for the whole
   book rather than per document. */
struct ConvertTally {
  int furniture[kFurnitureKinds] = {}; /* page furniture, by kind (furniture.h) */
  int pre_images = 0; /* images inside an Open eBook pre, written as their alt text */
};

/* Source doc as a content document of the book's flavour, serialised as
   UTF-8, from the tree the first pass stored (doc's tree, made again for
   the walk: the source is not parsed again; a document whose tree was
   released has an empty body). Logs removed scripts, event handlers and
   javascript: URLs, and links to files outside the book or to anchors that
   do not exist.
   Throws std::bad_alloc when memory runs out. Only reads the book. Page
   furniture is left out; tally (when not null) gets what it left out
   added to it. */
std::string ConvertSource(const Book& book, int doc, BuildLog* log, ConvertTally* tally = nullptr);

/* Converts every source (ConvertSource, in parallel), merges their log
   lines in source order, logs the page furniture left out (one line a
   kind for the whole book) and the images an Open eBook pre could not
   hold (one line). With release set (the book's documents), releases
   each source's text and stored tree as soon as it is converted; a
   second conversion needs them kept. Returns the documents in source order;
   throws std::bad_alloc, on the calling thread, when a conversion ran out
   of memory. A file named many times is converted twice, not once a name:
   its first name (the one links to the file lead to) and its second,
   whose output every later name shares. With same_as null each document
   gets its own copy; else (*same_as)[i] is the earlier document whose
   output document i has, its own string left empty, or -1. */
std::vector<std::string> ConvertAll(const Book& book, BuildLog* log,
                                    std::vector<SourceDoc>* release = nullptr,
                                    std::vector<int>* same_as = nullptr);

/* How many documents the last ConvertAll on this thread converted (for
   tests). */
int LastConvertAllConversions();

}  // namespace pub

#endif /* QV_PUBLISHER_CONVERT_H */
