/*
** The resampler: interleaved pixels of 8 or 16 bits a sample scaled to
** another size by a separable Lanczos filter (three lobes), in single
** precision, written for the compiler's vectoriser (four samples of a
** pixel at once), alpha premultiplied. The scale's rows are made one at a
** time: it holds a few rows of the source's width, never an image.
*/
#ifndef QV_PUBLISHER_RESAMPLE_H
#define QV_PUBLISHER_RESAMPLE_H

#include <stdint.h>

namespace pub {

/* The pixels given to Resample: w x h of channels (1-4) samples, one of
   u8 or u16 set (u16: 65535 is white); alpha the index of the alpha
   channel, -1 for none. The last column and row may stand for part of a
   pixel only (what a box reduction leaves at the edges): edge_x and edge_y
   say how much of them the source covers. */
struct ResampleSource {
  const unsigned char* u8 = nullptr;
  const uint16_t* u16 = nullptr;
  int w = 0, h = 0, channels = 0, alpha = -1;
  double edge_x = 1, edge_y = 1;
};

/* Scales src to out_w x out_h pixels of src.channels bytes into out
   (out_w * out_h * channels bytes). Each output pixel's weights cover the
   source as the filter says, cut at the image's edges and made to sum to
   one, so a flat colour stays exactly that colour; a transparent pixel
   lends no colour. False when a size is not positive. */
bool Resample(const ResampleSource& src, int out_w, int out_h, unsigned char* out);

}  // namespace pub

#endif /* QV_PUBLISHER_RESAMPLE_H */
