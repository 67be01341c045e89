/*
** Image decoding for images.h: the header alone (size, EXIF orientation,
** colour profile) or the pixels of a JPEG, PNG, TIFF, WebP or BMP image,
** refused before any pixel is decoded when it claims too many.
*/
#ifndef QV_PUBLISHER_IMAGEDECODE_H
#define QV_PUBLISHER_IMAGEDECODE_H

#include <string>

#include "publisher/images/images.h"
#include "publisher/images/raster.h"

namespace pub {

/* What a decoder is asked for: the smallest size (as stored) that the
   pixels will be scaled to, so a JPEG can shrink while it decodes, and
   whether grey is enough; and the clock of the image's work limit. */
struct DecodeWish {
  int min_w = 0, min_h = 0; /* 0: full size */
  bool grey = false;
  WorkClock* clock = nullptr; /* null: no limit */
  /* a JPEG is scaled to exactly min_w x min_h while it decodes (its rows
     fed to the resampler: the decoded size is never held) when its DCT
     scale leaves less than four times that */
  bool scale = false;
};

/* A JPEG with more scans than this is left out, and so is one whose scans
   together go over its pixels more than kMaxJpegPasses times: a normal
   progressive JPEG has about ten scans that go over it five times. */
constexpr int kMaxJpegScans = 1000;
constexpr int kMaxJpegPasses = 32;

/* Whether w x h is no size or more than kMaxImagePixels pixels. */
inline bool TooManyPixels(long long w, long long h) {
  return w <= 0 || h <= 0 || w * h > kMaxImagePixels;
}

/* Reads the header (wish null) or the whole image of type (not GIF: see
   gif.h) into r; pixels are not decoded when there are too many. False,
   with *why set, when it does not decode. */
bool DecodeRaster(const std::string& data, const std::string& type, const DecodeWish* wish,
                  Raster* r, std::string* why);

/* Reads the header of an image of any type ReadImageHeader takes into r:
   false, with *why set, when it does not decode, gives no size or claims
   more than kMaxImagePixels pixels. */
bool ReadRasterHeader(const std::string& data, const std::string& type, Raster* r,
                      std::string* why);

}  // namespace pub

#endif /* QV_PUBLISHER_IMAGEDECODE_H */
