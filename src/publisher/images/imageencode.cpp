/*
** Image encoding (imageencode.h): libjpeg for JPEG, libpng's simplified
** writer for PNG. Every library's messages are caught.
*/
#include "publisher/images/imageencode.h"

#include <png.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "publisher/images/jpegerr.h"

namespace pub {
namespace {

/* Writes grey or RGB pixels as a baseline JPEG of kJpegQuality. */
bool JpegWrite(const Raster& r, std::string* out) {
  jpeg_compress_struct c;
  memset(&c, 0, sizeof c);
  JpegErr err;
  JpegErrInit(&err);
  c.err = &err.mgr;
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  if (setjmp(err.jmp)) {
    jpeg_destroy_compress(&c);
    free(buf);
    return false;
  }
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = JDIMENSION(r.w);
  c.image_height = JDIMENSION(r.h);
  c.input_components = r.channels;
  c.in_color_space = r.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, kJpegQuality, TRUE);
  c.optimize_coding = TRUE;
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&r.px[size_t(c.next_scanline) * r.w * r.channels]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  out->assign(reinterpret_cast<char*>(buf), size);
  jpeg_destroy_compress(&c);
  free(buf);
  return true;
}

/* Writes r as a PNG: with a palette when its colours (RGB or RGBA) are
   given in palette, else as grey, grey+alpha, RGB or RGBA. */
bool PngWrite(const Raster& r, const std::vector<uint32_t>* palette, std::string* out) {
  static const png_uint_32 kFormats[] = {0, PNG_FORMAT_GRAY, PNG_FORMAT_GA, PNG_FORMAT_RGB,
                                         PNG_FORMAT_RGBA};
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(r.w);
  image.height = png_uint_32(r.h);
  image.format = kFormats[r.channels];
  std::vector<unsigned char> index, cmap;
  const void* buf = r.px.data();
  if (palette) {
    image.format = PNG_FORMAT_RGBA_COLORMAP;
    image.colormap_entries = png_uint_32(palette->size());
    std::vector<uint32_t> sorted(*palette);
    for (uint32_t c : sorted)
      for (int k = 0; k < 4; k++) cmap.push_back((c >> (24 - 8 * k)) & 0xFF);
    index.resize(size_t(r.w) * r.h);
    for (size_t i = 0; i < index.size(); i++) {
      const unsigned char* px = &r.px[i * r.channels];
      uint32_t c = uint32_t(px[0]) << 24 | uint32_t(px[1]) << 16 | uint32_t(px[2]) << 8 |
                   (r.channels == 4 ? px[3] : 255u);
      index[i] =
          (unsigned char)(std::lower_bound(sorted.begin(), sorted.end(), c) - sorted.begin());
    }
    buf = index.data();
  }
  /* written once into room for the largest PNG it can make (asking for
     the size first would compress it twice) */
  const void* map = palette ? cmap.data() : nullptr;
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
  out->assign(size, '\0');
  bool ok = png_image_write_to_memory(&image, out->data(), &size, 0, buf, 0, map);
  out->resize(ok ? size : 0);
  png_image_free(&image);
  return ok;
}

}  // namespace

const char* ImageTypeName(const std::string& type) {
  return type == "image/png"    ? "PNG"
         : type == "image/gif"  ? "GIF"
         : type == "image/bmp"  ? "BMP"
         : type == "image/tiff" ? "TIFF"
         : type == "image/webp" ? "WebP"
                                : "JPEG";
}

/* Writes the final pixels: a JPEG source stays JPEG; otherwise JPEG when
   asked and the image is neither transparent nor flat, else PNG. */
bool EncodeRaster(Raster* r, const std::string& type, bool convert, bool flat, WrittenImage* out) {
  bool alpha = HasAlpha(*r);
  if (!alpha && (r->channels == 2 || r->channels == 4)) DropAlpha(r);
  out->width = r->w, out->height = r->h;
  if (type == "image/jpeg" || (convert && !alpha && !flat)) {
    out->media_type = "image/jpeg";
    return JpegWrite(*r, &out->data);
  }
  std::vector<uint32_t> colours;
  bool palette = FewColours(*r, &colours);
  out->media_type = "image/png";
  return PngWrite(*r, palette ? &colours : nullptr, &out->data);
}

}  // namespace pub
