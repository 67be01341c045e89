/*
** JPEGs written again without decoding their pixels: copied with their
** scans untouched and their metadata dropped, or turned to their EXIF
** orientation by moving their DCT coefficients (no loss of quality).
*/
#ifndef QV_PUBLISHER_JPEGLOSSLESS_H
#define QV_PUBLISHER_JPEGLOSSLESS_H

#include <string>

#include "publisher/images/raster.h"

namespace pub {

/* Copies a JPEG into out with every segment but the image's own dropped:
   APP1-APP15 (EXIF, XMP, ICC profiles, IPTC, thumbnails) and comments go,
   an APP0 that is JFIF stays, and so does Adobe's APP14, which says how
   the colours are coded; anything after the end of the image goes too.
   The tables, frame and scans are the source's bytes. The source is first
   read to its last coefficient, so a damaged or truncated one is refused
   (false, *why set). clock, when given, limits the reading. */
bool JpegCopy(const std::string& data, std::string* out, std::string* why,
              WorkClock* clock = nullptr);

/* The parts of the edges that JpegTurn drops: a turn moves whole blocks,
   so a partial block row or column (of the MCU: 8 or 16 pixels) that the
   turn would bring to the top or left edge is cut off. It is cut when it
   is at most one pixel in kMaxTrimShare of that side; otherwise the image
   is not turned here. */
constexpr int kMaxTrimShare = 100;

/* What JpegTurn did. */
enum class Turn {
  kTurned,  /* out holds the turned JPEG, *w x *h its size */
  kDecode,  /* it cannot be turned without loss: decode and re-encode it */
  kRefused, /* it does not decode (*why set) */
};

/* Applies EXIF orientation (2-8) to a JPEG's coefficients: flips, turns
   and transposes of the 8 x 8 blocks and of the coefficients inside them,
   the quantisation tables transposed with them, no metadata written
   (as JpegCopy). A partial edge that would move is cut as kMaxTrimShare
   says. */
Turn JpegTurn(const std::string& data, int orientation, std::string* out, int* w, int* h,
              std::string* why, WorkClock* clock = nullptr);

}  // namespace pub

#endif /* QV_PUBLISHER_JPEGLOSSLESS_H */
