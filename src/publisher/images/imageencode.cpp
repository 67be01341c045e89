/*
** Image encoding (imageencode.h): libjpeg for JPEG, libpng's simplified
** writer for PNG, libimagequant for a scaled diagram's palette. Every library's messages are
*caught.
*/
#include "publisher/images/imageencode.h"

#include <libimagequant.h>
#include <png.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "publisher/images/jpegerr.h"

namespace pub {
namespace {

/* Writes grey or RGB pixels as a baseline JPEG of kJpegQuality. */
bool JpegWrite(const Raster& r, std::string* out) {
  /* the thread's output buffer, kept from JPEG to JPEG (libjpeg would
     grow its own from 4 KB, doubling, each time) */
  thread_local std::vector<unsigned char> kept;
  if (kept.size() < (size_t(1) << 18)) kept.resize(size_t(1) << 18);
  jpeg_compress_struct c;
  memset(&c, 0, sizeof c);
  JpegErr err;
  JpegErrInit(&err);
  c.err = &err.mgr;
  unsigned char* buf = kept.data();
  unsigned long size = (unsigned long)kept.size();
  if (setjmp(err.jmp)) {
    jpeg_destroy_compress(&c);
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
  /* the standard Huffman tables: tables made for the photo save about 1 %
     of its bytes and cost a second pass, a tenth of the photo's time */
  c.optimize_coding = FALSE;
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&r.px[size_t(c.next_scanline) * r.w * r.channels]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  out->assign(reinterpret_cast<char*>(buf), size);
  jpeg_destroy_compress(&c);
  if (buf != kept.data()) { /* it grew into a buffer of libjpeg's: the next one is as large */
    free(buf);
    kept.resize(size_t(size) + size / 4);
  }
  return true;
}

/* Writes w x h pixels as a PNG: of format (grey, grey+alpha, RGB, RGBA),
   or palette indexes into cmap (entries RGBA colours) when cmap is given. */
bool PngEncode(int w, int h, png_uint_32 format, const void* px, const unsigned char* cmap,
               int entries, std::string* out) {
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(w);
  image.height = png_uint_32(h);
  image.format = cmap ? PNG_FORMAT_RGBA_COLORMAP : format;
  image.colormap_entries = png_uint_32(entries);
  /* written once into room for the largest PNG it can make (asking for
     the size first would compress it twice) */
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
  out->assign(size, '\0');
  bool ok = png_image_write_to_memory(&image, out->data(), &size, 0, px, 0, cmap);
  out->resize(ok ? size : 0);
  png_image_free(&image);
  return ok;
}

/* Writes r as a PNG: with a palette when its colours (RGB or RGBA) are
   given in palette, else as grey, grey+alpha, RGB or RGBA. */
bool PngWrite(const Raster& r, const std::vector<uint32_t>* palette, std::string* out) {
  static const png_uint_32 kFormats[] = {0, PNG_FORMAT_GRAY, PNG_FORMAT_GA, PNG_FORMAT_RGB,
                                         PNG_FORMAT_RGBA};
  if (!palette) return PngEncode(r.w, r.h, kFormats[r.channels], r.px.data(), nullptr, 0, out);
  std::vector<unsigned char> index(size_t(r.w) * r.h), cmap;
  for (uint32_t c : *palette)
    for (int k = 0; k < 4; k++) cmap.push_back((c >> (24 - 8 * k)) & 0xFF);
  for (size_t i = 0; i < index.size(); i++) {
    const unsigned char* px = &r.px[i * r.channels];
    uint32_t c = uint32_t(px[0]) << 24 | uint32_t(px[1]) << 16 | uint32_t(px[2]) << 8 |
                 (r.channels == 4 ? px[3] : 255u);
    index[i] =
        (unsigned char)(std::lower_bound(palette->begin(), palette->end(), c) - palette->begin());
  }
  return PngEncode(r.w, r.h, 0, index.data(), cmap.data(), int(palette->size()), out);
}

/* RGB or RGBA pixels (more than 256 colours: a scaled diagram's edges)
   reduced to a palette of at most 256 by libimagequant, without
   dithering (a diagram's flat areas stay flat), as a PNG. False when the
   palette would fall below kMinPaletteQuality or the library fails. */
bool QuantizedPng(const Raster& r, std::string* out) {
  if (r.channels < 3) return false;
  std::vector<unsigned char> rgba;
  const unsigned char* px = r.px.data();
  if (r.channels == 3) {
    rgba.resize(size_t(r.w) * r.h * 4);
    for (size_t i = 0, n = size_t(r.w) * r.h; i < n; i++) {
      memcpy(&rgba[i * 4], &r.px[i * 3], 3);
      rgba[i * 4 + 3] = 255;
    }
    px = rgba.data();
  }
  liq_attr* attr = liq_attr_create();
  if (!attr) return false;
  liq_set_max_colors(attr, 256);
  liq_set_quality(attr, kMinPaletteQuality, 100);
  liq_image* image = liq_image_create_rgba(attr, px, r.w, r.h, 0);
  liq_result* result = nullptr;
  bool ok = image && liq_image_quantize(image, attr, &result) == LIQ_OK;
  if (ok) {
    liq_set_dithering_level(result, 0);
    std::vector<unsigned char> index(size_t(r.w) * r.h);
    ok = liq_write_remapped_image(result, image, index.data(), index.size()) == LIQ_OK;
    const liq_palette* pal = ok ? liq_get_palette(result) : nullptr;
    if (pal) {
      std::vector<unsigned char> cmap;
      for (unsigned i = 0; i < pal->count; i++)
        cmap.insert(cmap.end(),
                    {pal->entries[i].r, pal->entries[i].g, pal->entries[i].b, pal->entries[i].a});
      ok = PngEncode(r.w, r.h, 0, index.data(), cmap.data(), int(pal->count), out);
    }
    ok = ok && pal;
  }
  if (result) liq_result_destroy(result);
  if (image) liq_image_destroy(image);
  liq_attr_destroy(attr);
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
bool EncodeRaster(Raster* r, const std::string& type, bool convert, bool flat, WrittenImage* out,
                  bool few_colours) {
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
  if (!PngWrite(*r, palette ? &colours : nullptr, &out->data)) return false;
  std::string quantized;
  if (!palette && few_colours && QuantizedPng(*r, &quantized) &&
      quantized.size() < out->data.size())
    out->data.swap(quantized);
  return true;
}

}  // namespace pub
