/*
** Images for the engine's image tests, drawn with the same libraries the
** engine reads with (JPEG with EXIF and a profile, PNG, GIF, BMP, TIFF,
** WebP, damaged and oversized ones), and read back with stb_image.
*/
#ifndef QV_PUBLISHER_TESTING_IMAGEFIXTURES_H
#define QV_PUBLISHER_TESTING_IMAGEFIXTURES_H

#include <gif_lib.h>
#include <lcms2.h>
#include <libexif/exif-data.h>
#include <math.h>
#include <png.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <zlib.h>

/* after stdio.h: jpeglib.h uses FILE and size_t without including them */
#include <jpeglib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "publisher/testing/scratch.h"

namespace imgtest {

/* Pixels of a test picture: a colour function of (x, y). */
using Paint = std::vector<unsigned char> (*)(int w, int h, int channels);

inline std::vector<unsigned char> Noise(int w, int h, int channels) {
  std::vector<unsigned char> px(size_t(w) * h * channels);
  uint32_t s = 12345;
  for (size_t i = 0; i < px.size(); i++) {
    s = s * 1103515245u + 12345u;
    int x = int(i / channels % w), y = int(i / channels / w);
    px[i] = (unsigned char)((x * 255 / w + y * 255 / h) / 2 + ((s >> 16) & 31));
  }
  return px;
}

/* One colour everywhere. */
inline std::vector<unsigned char> Flat(int w, int h, int channels) {
  return std::vector<unsigned char>(size_t(w) * h * channels, 140);
}

/* Like a photograph: smooth light and shade, a fine texture in places and
   a little grain (two bits), different in each channel. */
inline std::vector<unsigned char> Photo(int w, int h, int channels) {
  std::vector<unsigned char> px(size_t(w) * h * channels);
  std::vector<float> tx(size_t(w) * channels), ty(size_t(h) * channels), fine(1024);
  for (int c = 0; c < channels; c++) {
    for (int x = 0; x < w; x++)
      tx[size_t(x) * channels + c] =
          50 * sinf(float(x) * (5.0f + c) / float(w)) + 12 * sinf(float(x) * 0.05f + float(c));
    for (int y = 0; y < h; y++)
      ty[size_t(y) * channels + c] =
          128 + 45 * cosf(float(y) * (4.0f + c) / float(h)) + 8 * sinf(float(y) * 0.09f);
  }
  for (int i = 0; i < 1024; i++) fine[i] = 20 * sinf(float(i) * 0.7f);
  uint32_t s = 99;
  for (int y = 0; y < h; y++) {
    bool textured = (y / 512) % 3 == 1;
    for (int x = 0; x < w; x++) {
      s = s * 1103515245u + 12345u;
      for (int c = 0; c < channels; c++) {
        float v = tx[size_t(x) * channels + c] + ty[size_t(y) * channels + c] +
                  float((s >> (16 + 2 * c)) & 3);
        if (textured && x % 2048 < 1024) v += fine[(x + 3 * y) & 1023];
        px[(size_t(y) * w + x) * channels + c] = (unsigned char)std::clamp(v, 0.0f, 255.0f);
      }
    }
  }
  return px;
}

/* Left half red, right half blue. */
inline std::vector<unsigned char> Halves(int w, int h, int channels) {
  std::vector<unsigned char> px(size_t(w) * h * channels);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      unsigned char* p = &px[(size_t(y) * w + x) * channels];
      p[0] = x < w / 2 ? 230 : 20, p[1] = 20, p[2] = x < w / 2 ? 20 : 230;
    }
  return px;
}

/* An EXIF block ("Exif\0\0" ...) with an orientation and a GPS position. */
inline std::string ExifBlock(int orientation) {
  ExifData* ed = exif_data_new();
  exif_data_set_byte_order(ed, EXIF_BYTE_ORDER_INTEL);
  ExifEntry* e = exif_entry_new();
  exif_content_add_entry(ed->ifd[EXIF_IFD_0], e);
  exif_entry_initialize(e, EXIF_TAG_ORIENTATION);
  exif_set_short(e->data, EXIF_BYTE_ORDER_INTEL, ExifShort(orientation));
  exif_entry_unref(e);
  ExifEntry* g = exif_entry_new();
  g->tag = ExifTag(EXIF_TAG_GPS_LATITUDE_REF);
  g->format = EXIF_FORMAT_ASCII;
  g->components = g->size = 2;
  g->data = static_cast<unsigned char*>(calloc(1, 2));
  g->data[0] = 'N';
  exif_content_add_entry(ed->ifd[EXIF_IFD_GPS], g);
  exif_entry_unref(g);
  ExifEntry* m = exif_entry_new();
  exif_content_add_entry(ed->ifd[EXIF_IFD_0], m);
  exif_entry_initialize(m, EXIF_TAG_MAKE);
  m->format = EXIF_FORMAT_ASCII;
  free(m->data);
  m->data = reinterpret_cast<unsigned char*>(strdup("WHERE-CAMERA"));
  m->components = m->size = 13;
  exif_entry_unref(m);
  unsigned char* buf = nullptr;
  unsigned int len = 0;
  exif_data_save_data(ed, &buf, &len);
  std::string block(reinterpret_cast<char*>(buf), len);
  free(buf);
  exif_data_unref(ed);
  return block;
}

inline std::string Jpeg(int w, int h, Paint paint, const std::string& exif = "",
                        const std::string& icc = "") {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = JDIMENSION(w), c.image_height = JDIMENSION(h);
  c.input_components = 3, c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  if (!exif.empty())
    jpeg_write_marker(&c, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.data()),
                      unsigned(exif.size()));
  if (!icc.empty())
    jpeg_write_icc_profile(&c, reinterpret_cast<const JOCTET*>(icc.data()), unsigned(icc.size()));
  jpeg_write_marker(&c, JPEG_COM, reinterpret_cast<const JOCTET*>("SECRET-COMMENT"), 14);
  std::vector<unsigned char> px = paint(w, h, 3);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = &px[size_t(c.next_scanline) * w * 3];
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string out(reinterpret_cast<char*>(buf), size);
  free(buf);
  return out;
}

inline std::string Png(int w, int h, int channels, const std::vector<unsigned char>& px) {
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(w), image.height = png_uint_32(h);
  image.format = channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, px.data(), 0, nullptr);
  std::string out(size, '\0');
  png_image_write_to_memory(&image, out.data(), &size, 0, px.data(), 0, nullptr);
  out.resize(size);
  return out;
}

/* A PNG of transparent pixels over a gradient: many colours, with alpha. */
inline std::string TransparentPng(int w, int h) {
  std::vector<unsigned char> px = Noise(w, h, 4);
  for (size_t i = 3; i < px.size(); i += 4) px[i] = (unsigned char)(i / 4 % w * 255 / w);
  return Png(w, h, 4, px);
}

/* A PNG whose header claims w x h pixels (and holds none). */
inline std::string ClaimingPng(uint32_t w, uint32_t h) {
  unsigned char ihdr[17] = {'I',
                            'H',
                            'D',
                            'R',
                            (unsigned char)(w >> 24),
                            (unsigned char)(w >> 16),
                            (unsigned char)(w >> 8),
                            (unsigned char)w,
                            (unsigned char)(h >> 24),
                            (unsigned char)(h >> 16),
                            (unsigned char)(h >> 8),
                            (unsigned char)h,
                            8,
                            2,
                            0,
                            0,
                            0};
  uint32_t crc = uint32_t(crc32(0, ihdr, 17));
  std::string s("\x89PNG\r\n\x1A\n\0\0\0\x0D", 12);
  s.append(reinterpret_cast<char*>(ihdr), 17);
  for (int k = 3; k >= 0; k--) s += char(crc >> (8 * k));
  return s;
}

inline int GifOut(GifFileType* g, const GifByteType* b, int n) {
  static_cast<std::string*>(g->UserData)->append(reinterpret_cast<const char*>(b), size_t(n));
  return n;
}

/* A GIF of frames w x h with a four-colour palette, each frame a band of
   another colour, with a comment. */
inline std::string Gif(int w, int h, int frames) {
  std::string out;
  int err = 0;
  GifFileType* g = EGifOpen(&out, GifOut, &err);
  EGifSetGifVersion(g, true);
  GifColorType colours[4] = {{255, 255, 255}, {0, 128, 0}, {200, 0, 0}, {0, 0, 200}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  EGifPutScreenDesc(g, w, h, 8, 0, map);
  EGifPutComment(g, "SECRET-COMMENT");
  std::vector<GifPixelType> row = std::vector<GifPixelType>(size_t(w));
  for (int f = 0; f < frames; f++) {
    unsigned char gce[4] = {0, 10, 0, 0};
    EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, gce);
    EGifPutImageDesc(g, 0, 0, w, h, false, nullptr);
    for (int y = 0; y < h; y++) {
      for (int x = 0; x < w; x++) row[x] = GifPixelType(x < w / 2 ? 1 + f % 3 : 0);
      EGifPutLine(g, row.data(), w);
    }
  }
  EGifCloseFile(g, &err);
  GifFreeMapObject(map);
  return out;
}

inline void StbOut(void* ctx, void* data, int size) {
  static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size_t(size));
}

inline std::string Bmp(int w, int h, Paint paint = Noise) {
  std::string out;
  std::vector<unsigned char> px = paint(w, h, 3);
  stbi_write_bmp_to_func(StbOut, &out, w, h, 3, px.data());
  return out;
}

/* An RGB TIFF in strips of 16 rows or in tiles of tile x tile pixels (a
   multiple of 16), uncompressed or in another compression (deflate,
   JPEG). */
inline std::string Tiff(const std::string& dir, int w, int h, int compression = COMPRESSION_NONE,
                        Paint paint = Noise, int tile = 0) {
  std::string path = dir + "/fixture.tif";
  TIFF* t = TIFFOpen(path.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(w));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(h));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  if (tile == 0) TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  if (compression == COMPRESSION_JPEG) {
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    TIFFSetField(t, TIFFTAG_JPEGQUALITY, 90);
  }
  std::vector<unsigned char> px = paint(w, h, 3);
  if (tile > 0) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, uint32_t(tile));
    TIFFSetField(t, TIFFTAG_TILELENGTH, uint32_t(tile));
    std::vector<unsigned char> buf(size_t(tile) * tile * 3);
    for (int y0 = 0; y0 < h; y0 += tile)
      for (int x0 = 0; x0 < w; x0 += tile) {
        std::fill(buf.begin(), buf.end(), 0);
        for (int y = y0; y < std::min(h, y0 + tile); y++)
          memcpy(&buf[size_t(y - y0) * tile * 3], &px[(size_t(y) * w + x0) * 3],
                 size_t(std::min(tile, w - x0)) * 3);
        TIFFWriteTile(t, buf.data(), uint32_t(x0), uint32_t(y0), 0, 0);
      }
  } else {
    for (int y = 0; y < h; y++) TIFFWriteScanline(t, &px[size_t(y) * w * 3], uint32_t(y), 0);
  }
  TIFFClose(t);
  std::string data = pubtest::ReadFile(path);
  remove(path.c_str());
  return data;
}

inline std::string Webp(int w, int h) {
  std::vector<unsigned char> px = Noise(w, h, 3);
  uint8_t* out = nullptr;
  size_t size = WebPEncodeRGB(px.data(), w, h, w * 3, 80, &out);
  std::string data(reinterpret_cast<char*>(out), size);
  WebPFree(out);
  return data;
}

/* A TIFF of w x h pixels in one JPEG-compressed strip whose data is jpeg,
   a whole JPEG stream (a progressive one of many scans, say). */
inline std::string JpegStripTiff(const std::string& dir, int w, int h, const std::string& jpeg) {
  std::string path = dir + "/fixture-jpeg.tif";
  TIFF* t = TIFFOpen(path.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(w));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(h));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(h));
  TIFFWriteRawStrip(t, 0, const_cast<char*>(jpeg.data()), tmsize_t(jpeg.size()));
  TIFFClose(t);
  std::string data = pubtest::ReadFile(path);
  remove(path.c_str());
  return data;
}

/* A lossless WebP, written at the encoder's fastest setting. */
inline std::string LosslessWebp(int w, int h, Paint paint) {
  std::vector<unsigned char> px = paint(w, h, 3);
  WebPConfig config;
  WebPConfigInit(&config);
  config.lossless = 1, config.method = 0, config.quality = 0;
  WebPPicture pic;
  WebPPictureInit(&pic);
  pic.use_argb = 1, pic.width = w, pic.height = h;
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  pic.writer = WebPMemoryWrite, pic.custom_ptr = &writer;
  WebPPictureImportRGB(&pic, px.data(), w * 3);
  WebPEncode(&config, &pic);
  WebPPictureFree(&pic);
  std::string data(reinterpret_cast<char*>(writer.mem), writer.size);
  WebPMemoryWriterClear(&writer);
  return data;
}

/* The bytes of colour profile p, which it closes. */
inline std::string ProfileBytes(cmsHPROFILE p) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(p, nullptr, &size);
  std::string data(size, '\0');
  cmsSaveProfileToMem(p, data.data(), &size);
  cmsCloseProfile(p);
  return data;
}

/* An RGB colour profile whose red and blue primaries are sRGB's swapped:
   what it calls red, sRGB shows as blue. */
inline std::string SwappedProfile() {
  cmsCIExyY white = {0.3127, 0.3290, 1.0};
  cmsCIExyYTRIPLE primaries = {{0.15, 0.06, 1.0}, {0.30, 0.60, 1.0}, {0.64, 0.33, 1.0}};
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  std::string data = ProfileBytes(cmsCreateRGBProfile(&white, &primaries, curves));
  cmsFreeToneCurve(gamma);
  return data;
}

/* An RGB profile of sRGB's primaries and white with tone curve curve
   (which it frees) and the description given: a profile's name says
   nothing of what it does. */
inline std::string RgbProfile(cmsToneCurve* curve, const char* description) {
  cmsCIExyY white = {0.3127, 0.3290, 1.0};
  cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(mlu, "en", "US", description);
  cmsWriteTag(p, cmsSigProfileDescriptionTag, mlu);
  cmsMLUfree(mlu);
  cmsFreeToneCurve(curve);
  return ProfileBytes(p);
}

/* lcms2's own sRGB profile. */
inline std::string SrgbProfile() { return ProfileBytes(cmsCreate_sRGBProfile()); }

/* ---- crafted images: small files that cost much to decode ---- */

/* A tiled TIFF of w x h RGB pixels in one deflated tile of tile x tile
   pixels, all zero: the decoder's tile buffer is tile * tile * 3 bytes
   however small the image. The tile is deflated piece by piece, so that
   making it costs no such buffer here. */
inline std::string HugeTileTiff(const std::string& dir, int w, int h, uint32_t tile) {
  std::string zipped;
  z_stream z;
  memset(&z, 0, sizeof z);
  deflateInit(&z, Z_BEST_SPEED);
  std::vector<unsigned char> zeros(1 << 20), out(1 << 16);
  uint64_t left = uint64_t(tile) * tile * 3;
  int flush = Z_NO_FLUSH;
  do {
    if (z.avail_in == 0 && left > 0) {
      z.next_in = zeros.data();
      z.avail_in = uInt(std::min<uint64_t>(left, zeros.size()));
      left -= z.avail_in;
    }
    flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    z.next_out = out.data(), z.avail_out = uInt(out.size());
    int rc = deflate(&z, flush);
    zipped.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
    if (rc == Z_STREAM_END) break;
  } while (true);
  deflateEnd(&z);
  std::string path = dir + "/fixture-tile.tif";
  TIFF* t = TIFFOpen(path.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(w));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(h));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(t, TIFFTAG_TILEWIDTH, tile);
  TIFFSetField(t, TIFFTAG_TILELENGTH, tile);
  TIFFWriteRawTile(t, 0, zipped.data(), tmsize_t(zipped.size()));
  TIFFClose(t);
  std::string data = pubtest::ReadFile(path);
  remove(path.c_str());
  return data;
}

/* A progressive JPEG of w x h flat grey pixels, or painted by paint
   (libjpeg's standard scan script); with repeats > 0 its smallest AC scan
   follows itself that many times more, as a file crafted to cost a decoder
   one pass per scan. */
inline std::string ProgressiveJpeg(int w, int h, int repeats = 0, Paint paint = nullptr) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = JDIMENSION(w), c.image_height = JDIMENSION(h);
  c.input_components = 3, c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<unsigned char> row(size_t(w) * 3, 128), px;
  if (paint) px = paint(w, h, 3);
  while (c.next_scanline < c.image_height) {
    JSAMPROW rows[1] = {paint ? &px[size_t(c.next_scanline) * w * 3] : row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string out(reinterpret_cast<char*>(buf), size);
  free(buf);
  if (repeats <= 0) return out;
  /* the scans: from each SOS marker to the next marker that is no
     restart marker and no stuffed 0xFF */
  size_t best = 0, best_len = 0;
  for (size_t i = 2; i + 4 < out.size();) {
    unsigned char m = (unsigned char)out[i + 1];
    size_t len = (unsigned char)out[i + 2] << 8 | (unsigned char)out[i + 3];
    if (m != 0xDA) {
      i += 2 + len;
      continue;
    }
    size_t end = i + 2 + len;
    while (end + 1 < out.size() &&
           !((unsigned char)out[end] == 0xFF && out[end + 1] != 0 &&
             ((unsigned char)out[end + 1] < 0xD0 || (unsigned char)out[end + 1] > 0xD7)))
      end++;
    bool ac = out[i + 5 + 2 * (unsigned char)out[i + 4]] != 0; /* Ss */
    if (ac && (best_len == 0 || end - i < best_len)) best = i, best_len = end - i;
    i = end;
  }
  std::string scan = out.substr(best, best_len), more;
  more.reserve(scan.size() * size_t(repeats));
  for (int k = 0; k < repeats; k++) more += scan;
  return out.insert(best + best_len, more);
}

/* A BMP header of w x h pixels, 32 bits each, with the given compression
   (0 uncompressed, 1/2 RLE, 3 bitfields), followed by data_bytes of pixel
   data: 0 for a file that holds only its header. */
inline std::string ClaimingBmp(int w, int h, int compression, size_t data_bytes) {
  auto le = [](std::string* s, uint32_t v, int n) {
    for (int k = 0; k < n; k++) *s += char(v >> (8 * k));
  };
  bool masks = compression == 3;
  uint32_t offset = 14 + 40 + (masks ? 12 : 0);
  int bits = compression == 1 ? 8 : compression == 2 ? 4 : 32;
  std::string b = "BM";
  le(&b, offset + uint32_t(data_bytes), 4), le(&b, 0, 4), le(&b, offset, 4);
  le(&b, 40, 4), le(&b, uint32_t(w), 4), le(&b, uint32_t(h), 4), le(&b, 1, 2), le(&b, bits, 2);
  le(&b, uint32_t(compression), 4), le(&b, uint32_t(data_bytes), 4);
  le(&b, 2835, 4), le(&b, 2835, 4), le(&b, 0, 4), le(&b, 0, 4);
  if (masks) le(&b, 0x00FF0000, 4), le(&b, 0x0000FF00, 4), le(&b, 0x000000FF, 4);
  for (size_t i = 0; i < data_bytes; i++) b += char(i * 7);
  return b;
}

/* A GIF whose logical screen is w x h and whose one frame is one pixel. */
inline std::string ScreenGif(int w, int h) {
  std::string g = "GIF89a";
  g += char(w), g += char(w >> 8), g += char(h), g += char(h >> 8);
  g += std::string("\x80\0\0", 3); /* a colour table of 2, background 0 */
  g += std::string("\0\0\0\xFF\xFF\xFF", 6);
  g += std::string(",\0\0\0\0\1\0\1\0\0", 10); /* the frame: 1 x 1 at 0,0 */
  g += std::string("\x02\x02\x44\x01\0;", 6);  /* LZW: clear, 0, end */
  return g;
}

/* A lossless WebP of w x h pixels of one colour, in a few bytes: every
   prefix code has a single symbol, so a pixel takes no bit at all. */
inline std::string FlatLosslessWebp(int w, int h) {
  std::string bits;
  uint64_t acc = 0;
  int n = 0;
  auto put = [&](uint32_t v, int count) {
    acc |= uint64_t(v) << n, n += count;
    while (n >= 8) bits += char(acc & 0xFF), acc >>= 8, n -= 8;
  };
  put(0x2F, 8), put(uint32_t(w - 1), 14), put(uint32_t(h - 1), 14), put(0, 1), put(0, 3);
  put(0, 1), put(0, 1), put(0, 1);       /* no transform, no colour cache, one code group */
  for (int code = 0; code < 5; code++) { /* green, red, blue, alpha, distance */
    put(1, 1), put(0, 1);                /* a simple code of one symbol */
    if (code == 3)
      put(1, 1), put(255, 8); /* alpha 255 */
    else
      put(0, 1), put(0, 1); /* symbol 0 */
  }
  if (n > 0) bits += char(acc);
  if (bits.size() % 2) bits += '\0';
  std::string chunk = "VP8L";
  for (int k = 0; k < 4; k++) chunk += char(uint32_t(bits.size()) >> (8 * k));
  std::string riff = "RIFF";
  uint32_t size = uint32_t(4 + chunk.size() + bits.size());
  for (int k = 0; k < 4; k++) riff += char(size >> (8 * k));
  return riff + "WEBP" + chunk + bits;
}

/* ---- reading the written images back, with stb_image (another decoder) ---- */

struct Decoded {
  int w = 0, h = 0, channels = 0; /* channels as stored in the file */
  std::vector<unsigned char> rgb; /* decoded to RGB */
  const unsigned char* at(int x, int y) const { return &rgb[(size_t(y) * w + x) * 3]; }
};

inline Decoded Read(const std::string& data) {
  Decoded d;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(data.data());
  unsigned char* px = stbi_load_from_memory(p, int(data.size()), &d.w, &d.h, &d.channels, 3);
  if (px) d.rgb.assign(px, px + size_t(d.w) * d.h * 3);
  stbi_image_free(px);
  return d;
}

inline std::string TypeOf(const std::string& data) {
  if (data.compare(0, 3, "\xFF\xD8\xFF") == 0) return "image/jpeg";
  if (data.compare(0, 4, "\x89PNG") == 0) return "image/png";
  if (data.compare(0, 3, "GIF") == 0) return "image/gif";
  return "?";
}

}  // namespace imgtest

#endif /* QV_PUBLISHER_TESTING_IMAGEFIXTURES_H */
