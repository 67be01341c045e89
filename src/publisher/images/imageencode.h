/*
** Image encoding for images.h: which format the final pixels are written
** in (the ConvertToJPEG rules), JPEG and PNG writing with no metadata.
*/
#ifndef QV_PUBLISHER_IMAGEENCODE_H
#define QV_PUBLISHER_IMAGEENCODE_H

#include <string>

#include "publisher/images/images.h"
#include "publisher/images/raster.h"

namespace pub {

/* The least quality (libimagequant's 0-100 scale) a palette made for a
   scaled image may have: below it the image stays RGB. */
constexpr int kMinPaletteQuality = 80;

/* Writes the final pixels into out (type, data and size): a JPEG source
   (type) stays JPEG; otherwise JPEG when convert is set and the image is
   neither transparent nor flat, else PNG: a palette PNG when it has at
   most 256 colours, or when the source had (few_colours) and a palette of
   256 made for it gives a smaller file. False when the encoder fails. */
bool EncodeRaster(Raster* r, const std::string& type, bool convert, bool flat, WrittenImage* out,
                  bool few_colours = false);

/* The name of an image type for the log: "JPEG", "PNG", "GIF", ... */
const char* ImageTypeName(const std::string& type);

}  // namespace pub

#endif /* QV_PUBLISHER_IMAGEENCODE_H */
