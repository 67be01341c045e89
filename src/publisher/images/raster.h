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
  /* The distinct colours of the source's pixels when its decoder counted
     them (RGB or RGBA; 257 meaning more than 256), -1 when not counted */
  int colours = -1;
  /* After a reduction by a box (BoxRows): how much of the last column and
     row the source covers (1 when it covers them whole) */
  double edge_x = 1, edge_y = 1;
  std::vector<unsigned char> px;
  /* After a reduction by a box: the pixels with 16 bits a sample (v * 257),
     px empty, until Resize filters them to their size */
  std::vector<uint16_t> px16;
};

/* Pixel buffers of the calling thread, reused from image to image: a
   buffer of size bytes (zeros where it grew), its storage taken from one
   given back before when one is large enough, so that a thread going
   through photos of one size maps its memory once rather than once a
   photo. At most kKeptBuffers are kept; ReleaseBuffers frees them (a
   thread's are freed when it ends too). */
constexpr int kKeptBuffers = 3;
std::vector<unsigned char> TakeBuffer(size_t size);
void GiveBuffer(std::vector<unsigned char>* buffer);
void ReleaseBuffers();

/* The processor time the calling thread has used, in seconds. */
double ThreadSeconds();

/* The work limit of one image: the processor time its thread has spent
   since the clock started, asked between stages and, through Tick, between
   rows of the decoders (the clock is a system call: Tick reads it once
   every few calls). Once over, it stays over. */
class WorkClock {
 public:
  explicit WorkClock(double limit_seconds = 0);
  /* Whether more than the limit has been spent (never with no limit). */
  bool Over();
  /* Over, read only every 16th call. */
  bool Tick() { return over_ || (++ticks_ % 16 == 0 && Over()); }
  /* The seconds spent since the last lap (or the start). */
  double Lap();
  double limit() const { return limit_; }
  /* The reason an image left out for its time is given in the log. */
  std::string Why() const;

 private:
  double limit_, start_, lap_;
  unsigned ticks_ = 0;
  bool over_ = false;
};

/* Applies the EXIF orientation (2-8) to the pixels; orientation becomes 1. */
void Orient(Raster* r);

/* The factor of the box that BoxRows reduces a w x h image by before it is
   scaled to tw x th: the integer part of the reduction that leaves about
   two to three times the target (1: none, the target is near). */
int BoxFactor(int w, int h, int tw, int th);

/* The distinct colours of RGB or RGBA pixels, counted up to 256: a small
   table of its own, and a run of one colour costs one comparison a pixel. */
class ColourCount {
 public:
  ColourCount() : seen_(1024), used_(1024) {}
  /* Counts count pixels of channels (3 or 4) at px; stops once over 256. */
  void Add(const unsigned char* px, size_t count, int channels);
  bool over() const { return size_ > 256; }
  /* The number of colours, 257 when there are more than 256. */
  int size() const { return size_; }
  /* The colours (RGBA, alpha 255 for RGB), sorted. */
  std::vector<uint32_t> Sorted() const;

 private:
  std::vector<uint32_t> seen_;
  std::vector<unsigned char> used_;
  int size_ = 0;
  uint32_t last_ = 0;
  bool have_last_ = false;
};

/* Area averaging by an integer factor k, fed row by row, so that a large
   image need never be held whole: each pixel written is the mean of a
   k x k block (of what is left at the right and bottom edges), its colour
   weighted by alpha when there is alpha, as the resampler weighs it. The
   distinct colours of the rows fed may be counted on the way (RGB, RGBA). */
class BoxRows {
 public:
  /* For w x h pixels of channels (alpha last when 2 or 4 and alpha set),
     k at least 1. */
  BoxRows(int w, int h, int channels, bool alpha, int k, bool count_colours);
  /* The next row, w * channels bytes. */
  void Add(const unsigned char* row);
  /* Once all h rows were added: the reduced pixels into r (its size,
     channels, px16 with px emptied, colours and edges; the rest of r is
     kept), for Resize to finish. */
  void Finish(Raster* r);

 private:
  void Flush();
  int w_, h_, n_, k_, ow_, rows_ = 0, band_ = 0;
  bool alpha_, count_;
  std::vector<uint32_t> sum_; /* a band's sums, per pixel written and channel */
  std::vector<uint16_t> out_;
  ColourCount colours_;
};

/* Scales the pixels to w x h: by a box first when they are at least four
   times as large (BoxFactor), then with a Lanczos filter (resample.h),
   alpha premultiplied;
   pixels a box reduced already (px16) are filtered, whatever their size.
   False when the resampler fails. */
bool Resize(Raster* r, int w, int h);

/* Converts the pixels to sRGB: through their colour profile when they
   have one (RGB or CMYK), CMYK without one by the usual ink formula. A
   profile that cannot be used is ignored, with a note in *notes. */
void ToSrgb(Raster* r, std::vector<std::string>* notes);

/* Whether an embedded RGB profile does what sRGB does, judged by test
   colours sent through it (never by its name): such pixels need no
   conversion. False for a profile that cannot be read or is not RGB. */
bool IsSrgbProfile(const std::string& icc);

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
