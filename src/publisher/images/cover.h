/*
** The cover the engine draws when a book has none of its own: the title,
** the author and the publisher set in the typeface built into the engine,
** word-wrapped and centred on a plain page with a band and a rule. The
** same text and size always give the same pixels.
*/
#ifndef QV_PUBLISHER_COVER_H
#define QV_PUBLISHER_COVER_H

#include <string>

#include "publisher/images/raster.h"

namespace pub {

/* What the drawn cover shows; empty fields are left out. */
struct CoverText {
  std::string title;
  std::string author;
  std::string publisher;
};

/* What drawing a cover tells the log. */
struct CoverNotes {
  int missing_glyphs = 0; /* characters the typeface lacks, drawn as boxes */
  bool title_cut = false; /* the title did not fit and ends in an ellipsis */
};

/* The size of the drawn cover when the book has no device profile. */
constexpr int kCoverWidth = 1600;
constexpr int kCoverHeight = 2400;

/* Draws the cover at w x h pixels (each at least 16), RGB, or one grey
   channel when grey. The text is UTF-8 (ill-formed bytes are drawn as
   U+FFFD). Never fails for sizes within the pixel limit. */
Raster DrawCover(const CoverText& text, int w, int h, bool grey, CoverNotes* notes = nullptr);

}  // namespace pub

#endif /* QV_PUBLISHER_COVER_H */
