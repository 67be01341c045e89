/*
** Loading a book: reading and decoding the project's sources, the first
** pass over them, their images, the output names and the package metadata.
*/
#ifndef QV_PUBLISHER_LOAD_H
#define QV_PUBLISHER_LOAD_H

#include <string>

#include "publisher/book.h"
#include "publisher/buildlog.h"

namespace pub {

/* Reads and decodes every source, scans them (in parallel) for anchors,
   headings, links and images, reads the images, chooses output names and
   fills in the package metadata. False with *error set when a source
   cannot be read or the output would replace a folder that is not ours. */
bool LoadBook(const Project& project, Flavor flavor, bool flat, Book* book, BuildLog* log,
              std::string* error);

}  // namespace pub

#endif /* QV_PUBLISHER_LOAD_H */
