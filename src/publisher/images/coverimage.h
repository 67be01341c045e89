/*
** The book's cover image, chosen and made one of the book's images: the
** image the project names (CoverImage), else the one its first document
** marks (coverchoice.h), else one the engine draws (cover.h) unless
** GenerateCover is off. It is written like every image of the book: fitted
** to the device profile, converted to JPEG by the same rules, with no
** metadata.
*/
#ifndef QV_PUBLISHER_COVERIMAGE_H
#define QV_PUBLISHER_COVERIMAGE_H

#include <string>
#include <vector>

#include "publisher/book.h"
#include "publisher/images/cover.h"
#include "publisher/images/coverchoice.h"
#include "publisher/support/status.h"
#include "publisher/write/buildlog.h"

namespace pub {

/* The raster images the first document shows with an img element, in
   document order, as the book writes them (images it leaves out are not
   among them). */
std::vector<ShownImage> FirstDocumentImages(const Book& book);

/* What the drawn cover of the book shows, and its size: the device
   profile's screen when an EPUB's images are fitted to it, else
   kCoverWidth x kCoverHeight; grey on a profile that shows grey only. */
struct DrawnCoverPlan {
  CoverText text;
  int width = kCoverWidth, height = kCoverHeight;
  bool grey = false;
};
DrawnCoverPlan PlanDrawnCover(const Book& book);

/* Chooses the cover and sets *cover to its index in *resources (the
   book's; -1 when the book has none: no image given or marked and
   GenerateCover off), adding it there when it is not one of them. A given
   image that is also one the sources show is that image; a drawn one has
   no real path. Fails only when CoverImage is set and cannot be made an
   image of the book. Runs once the images are processed. */
Status AddCover(const Book& book, ResourceSet* resources, int* cover, BuildLog* log);

}  // namespace pub

#endif /* QV_PUBLISHER_COVERIMAGE_H */
