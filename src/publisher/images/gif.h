/*
** GIF images for images.h: read frame by frame with their timing,
** transparency and looping, written again with nothing else, or the first
** frame painted for the other encoders.
*/
#ifndef QV_PUBLISHER_GIF_H
#define QV_PUBLISHER_GIF_H

#include <gif_lib.h>

#include <string>
#include <vector>

#include "publisher/images/raster.h"

namespace pub {

struct GifFrame {
  int left = 0, top = 0, w = 0, h = 0;
  std::vector<GifColorType> cmap; /* the frame's own colour table, if any */
  std::vector<unsigned char> bits;
  std::vector<unsigned char> gce; /* graphics control block (4 bytes), if any */
};

struct GifImage {
  int w = 0, h = 0, color_res = 8, bg = 0;
  std::vector<GifColorType> cmap;  /* the screen's colour table */
  std::vector<unsigned char> loop; /* the looping block's data, if any */
  std::vector<GifFrame> frames;
};

/* Reads a GIF's screen size into *w and *h, and the pixels of all its
   frames together into *frame_pixels (their data skipped; the count stops
   once it passes kMaxImagePixels); false when it does not open as a GIF. */
bool GifScreen(const std::string& data, int* w, int* h, long long* frame_pixels);

/* Reads a GIF: the first frame only (noting whether more follow), or all
   of them. False when it does not decode, its frames hold more than
   kMaxImagePixels pixels or clock (when given) is over. */
bool GifDecode(const std::string& data, bool all, GifImage* im, int* frames, std::string* why,
               WorkClock* clock = nullptr);

/* The first frame painted on the GIF's screen drawn w x h pixels large,
   RGBA, transparent where it paints nothing. Only the frame is scaled, so
   a small frame on a large screen costs the pixels of the frame and of the
   drawing, never those of the screen; a frame much larger than its place
   is reduced by a box while it is painted. False when scaling fails. */
bool GifCanvas(const GifImage& im, int w, int h, Raster* r);

/* Writes the GIF again: its frames, their timing and transparency and its
   looping, nothing else (no comments, no application data). */
bool GifWrite(const GifImage& im, std::string* out);

}  // namespace pub

#endif /* QV_PUBLISHER_GIF_H */
