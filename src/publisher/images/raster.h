/*
** Decoded pixels and what is done to them before they are written again:
** orientation, scaling, conversion to sRGB, grey levels, alpha. The
** internal stage between the image decoders and encoders (images.h).
*/
#ifndef QV_PUBLISHER_RASTER_H
#define QV_PUBLISHER_RASTER_H

#include <stdint.h>

#include <string>
#include <vector>

namespace pub {

/* Decoded pixels, 8 bits a sample: 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA or
   CMYK; with what the file says about them. */
struct Raster {
  int w = 0, h = 0, channels = 0;
  bool cmyk = false;          /* four channels are CMYK, not RGBA */
  bool cmyk_inverted = false; /* Adobe's CMYK JPEGs store 255 - ink */
  int orientation = 1;        /* EXIF orientation, 1-8 */
  int frames = 1;             /* GIF: more than 1 when animated */
  std::string icc;            /* embedded colour profile, "" when none */
  /* What the decoder allocates for itself beyond the pixels it gives
     (a tile, coefficient buffers, a GIF's screen), in bytes, as its
     header tells */
  uint64_t decoder_bytes = 0;
  std::vector<unsigned char> px;
};

/* Applies the EXIF orientation (2-8) to the pixels; orientation becomes 1. */
void Orient(Raster* r);

/* Scales the pixels to w x h with Catmull-Rom, alpha premultiplied.
   False when the resampler fails. */
bool Resize(Raster* r, int w, int h);

/* Converts the pixels to sRGB: through their colour profile when they
   have one (RGB or CMYK), CMYK without one by the usual ink formula. A
   profile that cannot be used is ignored, with a note in *notes. */
void ToSrgb(Raster* r, std::vector<std::string>* notes);

/* RGB to grey by the luma weights JPEG uses, alpha kept. */
void ToGrey(Raster* r);

/* Whether the pixels have an alpha channel with any value but 255. */
bool HasAlpha(const Raster& r);

/* Removes the alpha channel (two or four channels). */
void DropAlpha(Raster* r);

/* The colours of RGB or RGBA pixels, sorted, when there are at most 256;
   false as soon as there are more. */
bool FewColours(const Raster& r, std::vector<uint32_t>* colours);

}  // namespace pub

#endif /* QV_PUBLISHER_RASTER_H */
