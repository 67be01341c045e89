/*
** Loading a book: reading and decoding the project's sources, the first
** pass over them, their images, the output names and the package metadata.
*/
#ifndef QV_PUBLISHER_LOAD_H
#define QV_PUBLISHER_LOAD_H

#include <stddef.h>

#include <string>

#include "publisher/book.h"
#include "publisher/support/status.h"
#include "publisher/write/buildlog.h"

namespace pub {

/* Sources larger than this are refused: parsing costs about thirty times
   the text in memory. */
constexpr size_t kMaxSourceBytes = 16u << 20;

/* The text the parses running at one time may hold together, across all
   threads (a source larger than this is parsed alone). */
constexpr size_t kParseBudgetBytes = 32u << 20;

/* Reads and decodes every source, parses each file once and scans it (in
   parallel, once for all the names of a file) for anchors, headings, links
   and images, reads the images, chooses output names and fills in the
   package metadata. A failed status when a source cannot be read, the
   parser refuses it, or the output would replace a folder that is not
   ours. */
Status LoadBook(const Project& project, Flavor flavor, bool flat, Book* book, BuildLog* log);

/* Chooses the output names of a loaded book again, as LoadBook does (after
   the caller changed what names are free, such as book->reusable). */
void RenameFiles(Book* book);

}  // namespace pub

#endif /* QV_PUBLISHER_LOAD_H */
