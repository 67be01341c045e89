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

#include <vector>

namespace pub {

/* Four samples of a pixel, one vector register (GCC's and Clang's vector
   types). */
typedef float Float4 __attribute__((vector_size(16)));

/* The taps of one axis: output i takes the source from first[i], count[i]
   samples, weights at weight[i * width ...] (zero past count[i]). */
struct FilterTaps {
  int width = 0; /* the most taps of any output */
  std::vector<int> first, count;
  std::vector<float> weight;
  /* the horizontal pass's weights, each in the four lanes of a pixel,
     output i's at [i * 2 * pairs ...) where pairs = (width + 1) / 2 */
  std::vector<Float4> pairs;
};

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

/* The same, fed row by row as a decoder gives them: after Start, each of
   the source's h rows is given to Add in order, and every output row is
   written into out as soon as the rows it takes have come, so the source
   is never held whole (a few rows of it are). */
class RowScaler {
 public:
  /* src's size, channels, alpha and edges (its pixels are not read). */
  bool Start(const ResampleSource& src, int out_w, int out_h, unsigned char* out);
  void Add(const unsigned char* row); /* w * channels samples */
  void Add(const uint16_t* row);

 private:
  void Across(bool level);
  int w_ = 0, h_ = 0, n_ = 0, alpha_ = -1, out_w_ = 0, out_h_ = 0, slots_ = 0;
  int rows_in_ = 0, next_ = 0;
  unsigned char* out_ = nullptr;
  FilterTaps across_, down_;
  std::vector<Float4> wide_, ring_, sum_;
  std::vector<const Float4*> rows_;
};

/* The calling thread's RowScaler, its buffers kept from image to image. */
RowScaler* ThreadRowScaler();

}  // namespace pub

#endif /* QV_PUBLISHER_RESAMPLE_H */
