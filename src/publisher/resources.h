/*
** The book's embedded resources: images its sources reference, taken when
** they are regular files (inside ResourceFolder when it is set) whose
** content is an image of a type the target takes.
*/
#ifndef QV_PUBLISHER_RESOURCES_H
#define QV_PUBLISHER_RESOURCES_H

#include <stddef.h>

#include <string>

#include "publisher/book.h"
#include "publisher/buildlog.h"

namespace pub {

/* Images larger than this are left out: no e-book needs one. */
constexpr size_t kMaxImageBytes = 64u << 20;

/* The image type from a file's first bytes (JPEG, PNG, GIF, or SVG for
   markup holding "<svg"), "" when it is none we take. */
std::string SniffImage(const std::string& data);

/* The usual extension of an image type SniffImage returns. */
const char* ImageExtension(const std::string& media_type);

/* Registers the image at real path (found in source doc) as a resource.
   Returns its index, or -1 with the reason logged (not a regular file,
   outside ResourceFolder, unreadable, not a supported image); Open eBook books get
   their GIFs as PNG and no SVG. */
int AddImage(Book* book, int doc, const std::string& real_path, BuildLog* log);

}  // namespace pub

#endif /* QV_PUBLISHER_RESOURCES_H */
