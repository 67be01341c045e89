/*
** Image conversion for targets that take fewer image types: GIF to PNG
** (giflib to decode, libpng to encode).
*/
#ifndef QV_PUBLISHER_IMAGECONV_H
#define QV_PUBLISHER_IMAGECONV_H

#include <string>

namespace pub {

/* Converts the first frame of a GIF image to a PNG image (RGBA, the GIF's
   transparent colour kept transparent). False when the GIF cannot be
   decoded or is larger than 16384 pixels a side or 64 million pixels. */
bool GifToPng(const std::string& gif, std::string* png);

}  // namespace pub

#endif /* QV_PUBLISHER_IMAGECONV_H */
