/*
** GIF to PNG: the first frame decoded with giflib onto the logical screen,
** written with libpng's simplified API. Output depends only on the input.
*/
#include "publisher/imageconv.h"

#include <gif_lib.h>
#include <png.h>
#include <string.h>

#include <vector>

namespace pub {
namespace {

constexpr int kMaxSide = 16384;
constexpr long kMaxPixels = 64L << 20;

struct Input {
  const std::string* data;
  size_t pos;
};

int ReadInput(GifFileType* gif, GifByteType* buf, int want) {
  Input* in = static_cast<Input*>(gif->UserData);
  size_t left = in->data->size() - in->pos;
  size_t n = size_t(want) < left ? size_t(want) : left;
  memcpy(buf, in->data->data() + in->pos, n);
  in->pos += n;
  return int(n);
}

/* Paints the first frame onto an RGBA canvas of the GIF's screen size.
   False when the frame has no colour map or the sizes are out of range. */
bool Paint(GifFileType* g, std::vector<unsigned char>* rgba) {
  const SavedImage* im = &g->SavedImages[0];
  const GifImageDesc& d = im->ImageDesc;
  const ColorMapObject* cmap = d.ColorMap ? d.ColorMap : g->SColorMap;
  int w = g->SWidth, h = g->SHeight;
  if (!cmap || w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide || long(w) * h > kMaxPixels)
    return false;
  GraphicsControlBlock gcb;
  int transparent = DGifSavedExtensionToGCB(g, 0, &gcb) == GIF_OK ? gcb.TransparentColor : -1;
  rgba->assign(size_t(w) * h * 4, 0);
  for (int y = 0; y < d.Height; y++) {
    for (int x = 0; x < d.Width; x++) {
      int cx = d.Left + x, cy = d.Top + y;
      int index = im->RasterBits[size_t(y) * d.Width + x];
      if (cx >= w || cy >= h || index == transparent || index >= cmap->ColorCount) continue;
      unsigned char* px = &(*rgba)[(size_t(cy) * w + cx) * 4];
      px[0] = cmap->Colors[index].Red;
      px[1] = cmap->Colors[index].Green;
      px[2] = cmap->Colors[index].Blue;
      px[3] = 255;
    }
  }
  return true;
}

bool WritePng(const std::vector<unsigned char>& rgba, int w, int h, std::string* png) {
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(w);
  image.height = png_uint_32(h);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) return false;
  png->assign(size, '\0');
  bool ok = png_image_write_to_memory(&image, png->data(), &size, 0, rgba.data(), 0, nullptr);
  png->resize(size);
  png_image_free(&image);
  return ok;
}

}  // namespace

bool GifToPng(const std::string& gif, std::string* png) {
  Input in{&gif, 0};
  int err = 0;
  GifFileType* g = DGifOpen(&in, ReadInput, &err);
  if (!g) return false;
  std::vector<unsigned char> rgba;
  bool ok = DGifSlurp(g) == GIF_OK && g->ImageCount > 0 && Paint(g, &rgba) &&
            WritePng(rgba, g->SWidth, g->SHeight, png);
  DGifCloseFile(g, &err);
  return ok;
}

}  // namespace pub
