/*
** Raster images fitted to a reading device (images.h). Decoding: libjpeg
** (libjpeg-turbo, scaled while decoding), libpng, giflib, libtiff, libwebp
** and stb_image (BMP); EXIF orientation with libexif; colour profiles with
** lcms2; resampling with stb_image_resize (Catmull-Rom). Library code here
** prints nothing: every library's messages are caught.
*/
#include "publisher/images.h"

#include <gif_lib.h>
#include <jerror.h>
#include <jpeglib.h>
#include <lcms2.h>
#include <libexif/exif-data.h>
#include <png.h>
#include <setjmp.h>
#include <stb_image.h>
#include <stb_image_resize.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <mutex>
#include <unordered_set>

namespace pub {
namespace {

/* Decoded pixels, 8 bits a sample: 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA or
   CMYK; with what the file says about them. */
struct Raster {
  // px holds w * h * channels bytes, rows from the top down with no padding. w and h are the size
  // as stored until Orient runs. After a header-only read px is empty, and channels is set just
  // for JPEG.
  int w = 0, h = 0, channels = 0;
  bool cmyk = false;          /* four channels are CMYK, not RGBA */
  bool cmyk_inverted = false; /* Adobe's CMYK JPEGs store 255 - ink */
  int orientation = 1;        /* EXIF orientation, 1-8 */
  int frames = 1;             /* GIF: more than 1 when animated */
  std::string icc;            /* embedded colour profile, "" when none */
  std::vector<unsigned char> px;
};

/* What a decoder is asked for: the smallest size (as stored) that the
   pixels will be scaled to, so a JPEG can shrink while it decodes, and
   whether grey is enough. */
struct Wish {
  // Given in stored orientation. A photo with orientation 6 that will be shown at 600 x 800 is
  // wished for at 800 x 600. JpegDecode is the one decoder that uses the values; the others just
  // take a non-null Wish as a request for pixels.
  int min_w = 0, min_h = 0; /* 0: full size */
  bool grey = false;
};

// Takes long long so that the product of two int sides cannot overflow. The limit itself still
// passes: 10000 x 10000 is accepted, 10001 x 10000 is not.
bool TooMany(long long w, long long h) { return w <= 0 || h <= 0 || w * h > kMaxImagePixels; }

std::string Size(long long w, long long h) { return std::to_string(w) + " x " + std::to_string(h); }

/* The EXIF orientation in an EXIF block ("Exif\0\0" then TIFF data, or the
   TIFF data alone); 1 when there is none or it is out of range. */
int ExifOrientation(const unsigned char* data, size_t len) {
  // Declared outside the if because data may point into it until libexif has parsed the block.
  std::string block;
  if (len < 6 || memcmp(data, "Exif\0\0", 6) != 0) {
    // libexif expects the "Exif" prefix, which a WebP EXIF chunk usually lacks. The length is
    // passed because the literal holds NUL bytes.
    block.assign("Exif\0\0", 6);
    block.append(reinterpret_cast<const char*>(data), len);
    data = reinterpret_cast<const unsigned char*>(block.data());
    len = block.size();
  }
  ExifData* ed = exif_data_new_from_data(data, unsigned(len));
  if (!ed) return 1;
  int o = 1;
  ExifEntry* e = exif_data_get_entry(ed, EXIF_TAG_ORIENTATION);
  // Format and count are checked first because exif_get_short reads two bytes from e->data without
  // looking at either.
  if (e && e->format == EXIF_FORMAT_SHORT && e->components >= 1)
    o = exif_get_short(e->data, exif_data_get_byte_order(ed));
  // Frees the entry e along with ed, so the value has to be read out before this.
  exif_data_unref(ed);
  return o >= 1 && o <= 8 ? o : 1;
}

/* ---- JPEG (libjpeg) ---- */

struct JpegErr {
  // libjpeg reports failure through a callback that must not return. JpegExit therefore jumps back
  // to the setjmp in the calling function, which destroys its libjpeg objects and returns false.
  // The casts from c->err back to JpegErr rely on mgr being the first member.
  jpeg_error_mgr mgr; /* first: libjpeg sees only this */
  jmp_buf jmp;
  char msg[JMSG_LENGTH_MAX];
};

void JpegExit(j_common_ptr c) {
  JpegErr* e = reinterpret_cast<JpegErr*>(c->err);
  // Formats the text while the libjpeg object still holds the error's code and parameters; the
  // code after setjmp puts msg into its reason.
  c->err->format_message(c, e->msg);
  longjmp(e->jmp, 1);
}

/* Warnings are silent, except the end of the data before the image is
   complete: libjpeg would fill in grey, and a truncated image is refused. */
void JpegEmit(j_common_ptr c, int level) {
  // libjpeg passes -1 for warnings and 0 or more for trace messages.
  if (level >= 0 || c->err->msg_code != JWRN_JPEG_EOF) return;
  JpegErr* e = reinterpret_cast<JpegErr*>(c->err);
  snprintf(e->msg, sizeof e->msg, "it is truncated");
  longjmp(e->jmp, 1);
}

void JpegErrInit(JpegErr* e) {
  // Fills in the whole table, so the two handlers below have to be replaced after it.
  jpeg_std_error(&e->mgr);
  e->mgr.error_exit = JpegExit;
  e->mgr.emit_message = JpegEmit;
  e->msg[0] = '\0';
}

/* The markers read from a JPEG header into r: orientation, colour
   profile, CMYK. */
void JpegMarkers(j_decompress_ptr d, Raster* r) {
  // APP1 also carries other data such as XMP, hence the test for the Exif prefix. If there are
  // several EXIF blocks the last one decides.
  for (jpeg_saved_marker_ptr m = d->marker_list; m; m = m->next)
    if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 && !memcmp(m->data, "Exif\0\0", 6))
      r->orientation = ExifOrientation(m->data, m->data_length);
  JOCTET* icc = nullptr;
  unsigned int icc_len = 0;
  // Joins the pieces of a profile split over several APP2 markers, which works only if those
  // markers were saved before the header was read. The result comes from malloc and belongs to the
  // caller.
  if (jpeg_read_icc_profile(d, &icc, &icc_len)) {
    r->icc.assign(reinterpret_cast<char*>(icc), icc_len);
    free(icc);
  }
  // YCCK is CMYK in a transformed colour space; libjpeg turns it back into CMYK when that is the
  // requested output.
  r->cmyk = d->jpeg_color_space == JCS_CMYK || d->jpeg_color_space == JCS_YCCK;
  r->cmyk_inverted = r->cmyk && d->saw_Adobe_marker;
  r->w = int(d->image_width);
  r->h = int(d->image_height);
  // The number of components in the file. Process relies on it after a header read to recognise a
  // grey JPEG; JpegDecode replaces it with the output's count once it decodes pixels.
  r->channels = d->num_components;
}

/* Reads a JPEG's header into r and, unless wish is null, its pixels,
   scaled by the largest reduction M/8 that stays at least wish's size. */
bool JpegDecode(const std::string& data, const Wish* wish, Raster* r, std::string* why) {
  jpeg_decompress_struct d;
  // Zeroed before setjmp, so that jpeg_destroy_decompress finds null pointers, not garbage, if
  // jpeg_create_decompress itself fails.
  memset(&d, 0, sizeof d);
  JpegErr err;
  JpegErrInit(&err);
  d.err = &err.mgr;
  if (setjmp(err.jmp)) {
    *why = std::string("it does not decode as a JPEG image (") + err.msg + ")";
    jpeg_destroy_decompress(&d);
    return false;
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  // Must come before jpeg_read_header: libjpeg drops markers it was not told to keep. APP1 holds
  // EXIF, APP2 the colour profile, and 0xFFFF keeps them at full length.
  jpeg_save_markers(&d, JPEG_APP0 + 1, 0xFFFF);
  jpeg_save_markers(&d, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&d, TRUE);
  JpegMarkers(&d, r);
  // Success here means that the header was read. For an image over the limit px stays empty;
  // Process has already had such a size refused by Header before it asks for pixels.
  if (!wish || TooMany(r->w, r->h)) {
    jpeg_destroy_decompress(&d);
    return true;
  }
  // Grey is decoded directly only without a colour profile. With one, the image is read as RGB so
  // that ToSrgb can apply the profile before ToGrey.
  d.out_color_space = r->cmyk ? JCS_CMYK : wish->grey && r->icc.empty() ? JCS_GRAYSCALE : JCS_RGB;
  if (r->channels == 1 && !r->cmyk) d.out_color_space = JCS_GRAYSCALE;
  d.scale_denom = 8;
  // Tries 1/8, 2/8 and so on until both sides are large enough. For 4000 x 3000 and a wish of 1000
  // x 750, 1/8 gives 500 x 375, too small, and 2/8 gives 1000 x 750 and stops. If 7/8 is still too
  // small the loop ends at 8/8, full size. Resize does the rest of the scaling.
  for (d.scale_num = 1; d.scale_num < 8; d.scale_num++) {
    jpeg_calc_output_dimensions(&d);
    if (int(d.output_width) >= wish->min_w && int(d.output_height) >= wish->min_h) break;
  }
  jpeg_start_decompress(&d);
  // The size changes here from the file's to the reduced one; Process compares it with its target
  // to see whether Resize is still needed.
  r->w = int(d.output_width);
  r->h = int(d.output_height);
  r->channels = d.output_components;
  r->px.resize(size_t(r->w) * r->h * r->channels);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = &r->px[size_t(d.output_scanline) * r->w * r->channels];
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return true;
}

/* Copies a JPEG's coefficients into a new JPEG without any of its markers
   (EXIF, GPS, comments, thumbnails, profiles): no loss of quality. */
bool JpegCopy(const std::string& data, std::string* out, std::string* why) {
  jpeg_decompress_struct d;
  jpeg_compress_struct c;
  // Both are zeroed before setjmp, because the error path destroys both, even when the failure
  // came before one of them was created.
  memset(&d, 0, sizeof d);
  memset(&c, 0, sizeof c);
  JpegErr err;
  JpegErrInit(&err);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  // One error manager serves reader and writer, so a failure on either side lands in the same
  // setjmp.
  d.err = c.err = &err.mgr;
  if (setjmp(err.jmp)) {
    *why = std::string("it does not decode as a JPEG image (") + err.msg + ")";
    jpeg_destroy_compress(&c);
    jpeg_destroy_decompress(&d);
    free(buf);
    return false;
  }
  jpeg_create_decompress(&d);
  jpeg_create_compress(&c);
  jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  // No jpeg_save_markers call comes before this, and nothing below copies markers to c. That is
  // what strips the metadata.
  jpeg_read_header(&d, TRUE);
  jvirt_barray_ptr* coefs = jpeg_read_coefficients(&d);
  jpeg_mem_dest(&c, &buf, &size);
  jpeg_copy_critical_parameters(&d, &c);
  // Has to follow jpeg_copy_critical_parameters, which resets c to defaults. It builds Huffman
  // tables for this image, making the file smaller without touching the coefficients. As no scan
  // script is set, a progressive source comes out sequential.
  c.optimize_coding = TRUE;
  jpeg_write_coefficients(&c, coefs);
  // The coefficients are really written here, not in jpeg_write_coefficients, and their arrays
  // belong to d. So c must be finished before d. buf and size are final only after this call.
  jpeg_finish_compress(&c);
  jpeg_finish_decompress(&d);
  out->assign(reinterpret_cast<char*>(buf), size);
  jpeg_destroy_compress(&c);
  jpeg_destroy_decompress(&d);
  free(buf);
  return true;
}

/* Writes grey or RGB pixels as a baseline JPEG of kJpegQuality. */
bool JpegWrite(const Raster& r, std::string* out) {
  jpeg_compress_struct c;
  memset(&c, 0, sizeof c);
  JpegErr err;
  JpegErrInit(&err);
  c.err = &err.mgr;
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  // There is no reason string here: Process gives a general one when encoding fails.
  if (setjmp(err.jmp)) {
    jpeg_destroy_compress(&c);
    free(buf);
    return false;
  }
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = JDIMENSION(r.w);
  // Needs 1 or 3 channels and no CMYK; Encode has dropped an opaque alpha channel and ToSrgb has
  // removed CMYK by now.
  c.image_height = JDIMENSION(r.h);
  c.input_components = r.channels;
  // Set before jpeg_set_defaults, which chooses the file's colour space from it.
  c.in_color_space = r.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, kJpegQuality, TRUE);
  c.optimize_coding = TRUE;
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    // libjpeg's row type is not const, but the compressor just reads the rows.
    JSAMPROW row = const_cast<JSAMPROW>(&r.px[size_t(c.next_scanline) * r.w * r.channels]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  out->assign(reinterpret_cast<char*>(buf), size);
  jpeg_destroy_compress(&c);
  free(buf);
  return true;
}

/* ---- PNG (libpng) ---- */

struct PngIn {
  const std::string* data;
  size_t pos;
  bool rows; /* reading pixel rows: a warning now means damaged data */
  bool damaged;
};

void PngRead(png_structp p, png_bytep out, size_t n) {
  PngIn* in = static_cast<PngIn*>(png_get_io_ptr(p));
  // Written as a subtraction so that a huge n cannot overflow. pos stays within the data, and
  // png_error does not return.
  if (n > in->data->size() - in->pos) png_error(p, "truncated");
  memcpy(out, in->data->data() + in->pos, n);
  in->pos += n;
}

// libpng requires that an error handler does not return. The message is dropped, as PngDecode
// gives one reason for all failures.
void PngError(png_structp p, png_const_charp) { png_longjmp(p, 1); }

void PngWarning(png_structp p, png_const_charp) {
  // The pointer can be null, because libpng may warn while the read struct is being created,
  // before png_set_read_fn has stored it. Warnings ahead of the pixel rows are ignored.
  PngIn* in = static_cast<PngIn*>(png_get_io_ptr(p));
  if (in && in->rows) in->damaged = true;
}

bool PngDecode(const std::string& data, bool pixels, Raster* r, std::string* why) {
  // in and rows are declared before setjmp, so a jump out of libpng does not skip their
  // construction or destruction and the rows' memory is still released.
  PngIn in{&data, 0, false, false};
  std::vector<png_bytep> rows;
  png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  png_infop info = p ? png_create_info_struct(p) : nullptr;
  // setjmp runs only once both structs exist. The block below thus serves failed creation as well
  // as every later libpng error, including the "damaged" one raised at the end.
  if (!info || setjmp(png_jmpbuf(p))) {
    /* a header alone is enough to learn the size: data may end after it */
    bool header = !pixels && info && png_get_image_width(p, info) > 0;
    // The width is above 0 only when the image header chunk has been parsed, so the size is known
    // even if a later chunk failed.
    if (header) r->w = int(png_get_image_width(p, info)), r->h = int(png_get_image_height(p, info));
    *why = "it does not decode as a PNG image (damaged or truncated)";
    png_destroy_read_struct(&p, &info, nullptr);
    return header;
  }
  png_set_read_fn(p, &in, PngRead);
  // Raises libpng's own limit on a side to the largest that PNG allows, so that an oversized image
  // reaches TooMany and is refused with its size in the reason.
  png_set_user_limits(p, 0x7FFFFFFF, 0x7FFFFFFF);
  png_read_info(p, info);
  r->w = int(png_get_image_width(p, info));
  r->h = int(png_get_image_height(p, info));
  png_charp name;
  int compression;
  png_bytep profile;
  png_uint_32 profile_len;
  // The profile belongs to info and is copied before info is destroyed.
  if (png_get_iCCP(p, info, &name, &compression, &profile, &profile_len))
    r->icc.assign(reinterpret_cast<char*>(profile), profile_len);
  if (pixels && !TooMany(r->w, r->h)) {
    // Turns palettes into RGB, a transparent colour into alpha and low-depth grey into 8 bits; the
    // next call cuts 16-bit samples to 8. A palette image with transparency thus comes out with 4
    // channels instead of 1.
    png_set_expand(p);
    png_set_strip_16(p);
    png_set_interlace_handling(p);
    // Applies the transformations requested above, so it must follow them and precede the channel
    // count and the buffer size, which depend on the result.
    png_read_update_info(p, info);
    r->channels = png_get_channels(p, info);
    r->px.resize(size_t(r->w) * r->h * r->channels);
    rows.resize(size_t(r->h));
    for (int y = 0; y < r->h; y++) rows[y] = &r->px[size_t(y) * r->w * r->channels];
    in.rows = true;
    png_read_image(p, rows.data());
    // Goes through the error path above, so damaged rows get the same clean-up and reason as any
    // other failure.
    if (in.damaged) png_error(p, "damaged");
  }
  png_destroy_read_struct(&p, &info, nullptr);
  return true;
}

/* Writes r as a PNG: with a palette when its colours (RGB or RGBA) are
   given in palette, else as grey, grey+alpha, RGB or RGBA. */
bool PngWrite(const Raster& r, const std::vector<uint32_t>* palette, std::string* out) {
  // Indexed by the number of channels, hence the unused entry 0. CMYK has no place here: ToSrgb
  // must have run.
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
    // The palette must be sorted, hold every colour in the pixels and have at most 256 entries, as
    // FewColours delivers it. Otherwise the binary search below would give a wrong index or one
    // that does not fit a byte.
    image.colormap_entries = png_uint_32(palette->size());
    std::vector<uint32_t> sorted(*palette);
    // Unpacks each colour into the byte order R, G, B, A: 0x11223344 becomes 11 22 33 44.
    for (uint32_t c : sorted)
      for (int k = 0; k < 4; k++) cmap.push_back((c >> (24 - 8 * k)) & 0xFF);
    index.resize(size_t(r.w) * r.h);
    for (size_t i = 0; i < index.size(); i++) {
      const unsigned char* px = &r.px[i * r.channels];
      // Must pack exactly as FewColours does, with 255 for a missing alpha, or the colour would
      // not be found.
      uint32_t c = uint32_t(px[0]) << 24 | uint32_t(px[1]) << 16 | uint32_t(px[2]) << 8 |
                   (r.channels == 4 ? px[3] : 255u);
      index[i] =
          (unsigned char)(std::lower_bound(sorted.begin(), sorted.end(), c) - sorted.begin());
    }
    buf = index.data();
  }
  png_alloc_size_t size = 0;
  const void* map = palette ? cmap.data() : nullptr;
  // With no buffer this call only works out the size; the second one writes, and sets size to the
  // bytes used.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, buf, 0, map)) return false;
  out->assign(size, '\0');
  bool ok = png_image_write_to_memory(&image, out->data(), &size, 0, buf, 0, map);
  out->resize(size);
  png_image_free(&image);
  return ok;
}

/* ---- GIF (giflib) ---- */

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

struct GifIn {
  const std::string* data;
  size_t pos;
};

int GifRead(GifFileType* g, GifByteType* buf, int want) {
  GifIn* in = static_cast<GifIn*>(g->UserData);
  // At the end of the data this returns fewer bytes than asked for, which giflib takes as a read
  // error.
  size_t n = std::min(size_t(want), in->data->size() - in->pos);
  memcpy(buf, in->data->data() + in->pos, n);
  in->pos += n;
  return int(n);
}

// Copies the table, since giflib owns the original and frees it with the file or when the next
// frame brings its own.
std::vector<GifColorType> Colours(const ColorMapObject* m) {
  if (!m) return {};
  return std::vector<GifColorType>(m->Colors, m->Colors + m->ColorCount);
}

/* Reads a frame's pixel rows, de-interlaced. */
bool GifRows(GifFileType* g, GifFrame* f) {
  f->bits.resize(size_t(f->w) * f->h);
  // Interlaced rows are stored in four passes. For 10 rows these are 0 8, then 4, then 2 6, then 1
  // 3 5 7 9. Each is put at its final place, so the frame can be written again without
  // interlacing.
  static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
  int passes = g->Image.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; pass++) {
    int start = passes == 1 ? 0 : kStart[pass], step = passes == 1 ? 1 : kStep[pass];
    for (int y = start; y < f->h; y += step)
      if (DGifGetLine(g, &f->bits[size_t(y) * f->w], f->w) != GIF_OK) return false;
  }
  return true;
}

/* Reads the extension at hand: keeps the graphics control block for the
   next frame and the looping block; skips comments and the rest. */
bool GifExtension(GifFileType* g, GifImage* im, std::vector<unsigned char>* gce) {
  int code = 0;
  GifByteType* ext = nullptr;
  if (DGifGetExtension(g, &code, &ext) != GIF_OK) return false;
  // Extension data comes in sub-blocks whose first byte is the length; the application's name is
  // an 11-byte block ahead of its data.
  bool loop = code == APPLICATION_EXT_FUNC_CODE && ext && ext[0] == 11 &&
              !memcmp(ext + 1, "NETSCAPE2.0", 11);
  if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] == 4) gce->assign(ext + 1, ext + 5);
  // Reads on to the end of the extension even when nothing is kept, because the next record can be
  // read only from there. The first block after the name holds the loop count; later looping
  // blocks are ignored.
  while (ext) {
    if (DGifGetExtensionNext(g, &ext) != GIF_OK) return false;
    if (loop && ext && im->loop.empty()) im->loop.assign(ext + 1, ext + 1 + ext[0]);
  }
  return true;
}

/* Reads a GIF: the first frame only (noting whether more follow), or all
   of them. False when it does not decode or its frames hold more than
   kMaxImagePixels pixels. */
bool GifDecode(const std::string& data, bool all, GifImage* im, int* frames, std::string* why) {
  GifIn in{&data, 0};
  int err = 0;
  GifFileType* g = DGifOpen(&in, GifRead, &err);
  *why = "it does not decode as a GIF image (damaged or truncated)";
  if (!g) return false;
  im->w = g->SWidth;
  im->h = g->SHeight;
  im->color_res = g->SColorResolution;
  im->bg = g->SBackGroundColor;
  im->cmap = Colours(g->SColorMap);
  std::vector<unsigned char> gce;
  long long area = 0;
  bool ok = !TooMany(im->w, im->h), done = false;
  *frames = 0;
  while (ok && !done) {
    GifRecordType t;
    // Data that breaks off between two records ends the loop with ok still true, so frames read
    // completely before that point still count.
    if (DGifGetRecordType(g, &t) != GIF_OK) break;
    if (t == EXTENSION_RECORD_TYPE) {
      ok = GifExtension(g, im, &gce);
    } else if (t == IMAGE_DESC_RECORD_TYPE) {
      // A second image descriptor is enough to know that the GIF is animated. In this mode 2 means
      // "more than one", not a count.
      if (!all && *frames == 1) {
        *frames = 2;
        break;
      }
      ok = DGifGetImageDesc(g) == GIF_OK;
      GifFrame f;
      if (ok) {
        f.left = g->Image.Left, f.top = g->Image.Top, f.w = g->Image.Width, f.h = g->Image.Height;
        // Summed over all frames and checked before GifRows allocates anything. A 1000 x 1000 GIF
        // with full-size frames is refused at its 101st.
        area += (long long)f.w * f.h;
        ok = f.w > 0 && f.h > 0 && area <= kMaxImagePixels;
        if (!ok) *why = "its frames hold more than 100 million pixels";
      }
      f.cmap = Colours(g->Image.ColorMap);
      // Hands the pending control block to this frame and leaves gce empty, so that a later frame
      // without one does not inherit it.
      f.gce.swap(gce);
      // A frame with neither its own colour table nor the screen's cannot be painted and fails the
      // whole image.
      ok = ok && (!f.cmap.empty() || !im->cmap.empty()) && GifRows(g, &f);
      if (ok) im->frames.push_back(std::move(f));
      ++*frames;
    } else if (t == TERMINATE_RECORD_TYPE) {
      done = true;
    }
  }
  DGifCloseFile(g, &err);
  return ok && !im->frames.empty();
}

/* The first frame painted on the GIF's screen, RGBA, transparent where it
   paints nothing. */
void GifCanvas(const GifImage& im, Raster* r) {
  // Needs at least one frame, which a successful GifDecode guarantees.
  const GifFrame& f = im.frames[0];
  const std::vector<GifColorType>& cmap = f.cmap.empty() ? im.cmap : f.cmap;
  // Bit 0 of the block's first byte says whether a transparent colour is set, and the last byte is
  // its index. -1 matches no index.
  int transparent = f.gce.size() == 4 && (f.gce[0] & 1) ? f.gce[3] : -1;
  r->w = im.w, r->h = im.h, r->channels = 4;
  r->px.assign(size_t(r->w) * r->h * 4, 0);
  for (int y = 0; y < f.h; y++) {
    for (int x = 0; x < f.w; x++) {
      int cx = f.left + x, cy = f.top + y, index = f.bits[size_t(y) * f.w + x];
      // A frame may reach past the screen, and an index past the colour table; such pixels are
      // left out and stay transparent.
      if (cx >= r->w || cy >= r->h || index == transparent || index >= int(cmap.size())) continue;
      unsigned char* px = &r->px[(size_t(cy) * r->w + cx) * 4];
      px[0] = cmap[index].Red, px[1] = cmap[index].Green, px[2] = cmap[index].Blue, px[3] = 255;
    }
  }
}

int GifWriteOut(GifFileType* g, const GifByteType* buf, int n) {
  // UserData is the output string that GifWrite passed to EGifOpen.
  static_cast<std::string*>(g->UserData)->append(reinterpret_cast<const char*>(buf), size_t(n));
  return n;
}

ColorMapObject* MapOf(const std::vector<GifColorType>& c) {
  // giflib accepts only powers of two as the count, which tables read from a GIF satisfy.
  return c.empty() ? nullptr : GifMakeMapObject(int(c.size()), c.data());
}

/* Writes the GIF again: its frames, their timing and transparency and its
   looping, nothing else (no comments, no application data). */
bool GifWrite(const GifImage& im, std::string* out) {
  int err = 0;
  GifFileType* g = EGifOpen(out, GifWriteOut, &err);
  if (!g) return false;
  // Selects GIF89a, which the extensions below need. It has to be set before the screen
  // descriptor, which writes the file's header.
  EGifSetGifVersion(g, true);
  ColorMapObject* screen = MapOf(im.cmap);
  bool ok = EGifPutScreenDesc(g, im.w, im.h, im.color_res, im.bg, screen) == GIF_OK;
  // giflib has made its own copy of the table by now; the same goes for each frame's table below.
  GifFreeMapObject(screen);
  if (ok && !im.loop.empty()) {
    ok = EGifPutExtensionLeader(g, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(g, 11, "NETSCAPE2.0") == GIF_OK &&
         EGifPutExtensionBlock(g, int(im.loop.size()), im.loop.data()) == GIF_OK &&
         EGifPutExtensionTrailer(g) == GIF_OK;
  }
  for (const GifFrame& f : im.frames) {
    if (!ok) break;
    // Written directly before its frame, because a control block applies to the image that follows
    // it.
    if (f.gce.size() == 4)
      ok = EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, f.gce.data()) == GIF_OK;
    ColorMapObject* map = MapOf(f.cmap);
    ok = ok && EGifPutImageDesc(g, f.left, f.top, f.w, f.h, false, map) == GIF_OK;
    GifFreeMapObject(map);
    for (int y = 0; ok && y < f.h; y++)
      ok = EGifPutLine(g, const_cast<GifPixelType*>(&f.bits[size_t(y) * f.w]), f.w) == GIF_OK;
  }
  // The close comes first in the expression so that it runs, and frees g, even when an earlier
  // step failed.
  return EGifCloseFile(g, &err) == GIF_OK && ok;
}

/* ---- TIFF (libtiff), WebP (libwebp), BMP (stb_image) ---- */

struct TiffIn {
  const std::string* data;
  toff_t pos;
};

tsize_t TiffRead(thandle_t h, tdata_t buf, tsize_t n) {
  TiffIn* in = static_cast<TiffIn*>(h);
  // libtiff may seek past the end of the data; reading from there gives 0 bytes.
  toff_t left = in->pos < in->data->size() ? in->data->size() - in->pos : 0;
  tsize_t got = tsize_t(std::min<toff_t>(toff_t(n), left));
  memcpy(buf, in->data->data() + in->pos, size_t(got));
  in->pos += toff_t(got);
  return got;
}
tsize_t TiffWrite(thandle_t, tdata_t, tsize_t) { return -1; }
toff_t TiffSeek(thandle_t h, toff_t off, int whence) {
  TiffIn* in = static_cast<TiffIn*>(h);
  toff_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? in->pos : in->data->size();
  return in->pos = base + off;
}
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t h) { return static_cast<TiffIn*>(h)->data->size(); }
// Refuses memory mapping, so that libtiff gets everything through TiffRead and TiffSeek.
int TiffMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void TiffUnmap(thandle_t, tdata_t, toff_t) {}

/* libtiff reports through process-wide handlers, which would print. */
void TiffQuiet() {
  static std::once_flag once;
  // Runs once even when several threads decode at the same time.
  std::call_once(once, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  });
}

bool TiffDecode(const std::string& data, bool pixels, Raster* r, std::string* why) {
  TiffQuiet();
  *why = "it does not decode as a TIFF image";
  TiffIn in{&data, 0};
  TIFF* t = TIFFClientOpen("image", "rm", &in, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize,
                           TiffMap, TiffUnmap);
  if (!t) return false;
  uint32_t w = 0, h = 0, icc_len = 0;
  uint16_t orientation = ORIENTATION_TOPLEFT;
  void* icc = nullptr;
  bool ok = TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w) && TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  // Capped so that a side above the int range stays a large positive number and TooMany refuses
  // it, instead of turning negative.
  r->w = int(std::min<uint32_t>(w, 0x7FFFFFFF));
  r->h = int(std::min<uint32_t>(h, 0x7FFFFFFF));
  if (TIFFGetField(t, TIFFTAG_ORIENTATION, &orientation) && orientation >= 1 && orientation <= 8)
    r->orientation = orientation;
  // The profile belongs to t and is copied before TIFFClose.
  if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &icc_len, &icc) && icc)
    r->icc.assign(static_cast<char*>(icc), icc_len);
  if (ok && pixels && !TooMany(r->w, r->h)) {
    /* Read as stored; the orientation is applied with the other formats'. */
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // w and h match r's size here: a side that was capped above is over the pixel limit by itself.
    std::vector<uint32_t> abgr(size_t(w) * h);
    // The last argument stops at the first error, so a damaged strip or tile fails the image
    // instead of leaving a gap in it.
    ok = TIFFReadRGBAImageOriented(t, w, h, abgr.data(), ORIENTATION_TOPLEFT, 1) == 1;
    r->channels = 4;
    r->px.resize(abgr.size() * 4);
    for (size_t i = 0; ok && i < abgr.size(); i++) {
      r->px[i * 4] = TIFFGetR(abgr[i]), r->px[i * 4 + 1] = TIFFGetG(abgr[i]);
      r->px[i * 4 + 2] = TIFFGetB(abgr[i]), r->px[i * 4 + 3] = TIFFGetA(abgr[i]);
    }
  }
  TIFFClose(t);
  return ok;
}

bool WebpDecode(const std::string& data, bool pixels, Raster* r, std::string* why) {
  *why = "it does not decode as a WebP image";
  WebPData wd = {reinterpret_cast<const uint8_t*>(data.data()), data.size()};
  WebPDemuxer* dmx = WebPDemux(&wd);
  if (!dmx) return false;
  r->w = int(WebPDemuxGetI(dmx, WEBP_FF_CANVAS_WIDTH));
  r->h = int(WebPDemuxGetI(dmx, WEBP_FF_CANVAS_HEIGHT));
  // Counts all frames, though just the first is decoded; Process adds a note when there are more.
  r->frames = int(WebPDemuxGetI(dmx, WEBP_FF_FRAME_COUNT));
  WebPChunkIterator chunk;
  if (WebPDemuxGetChunk(dmx, "ICCP", 1, &chunk))
    r->icc.assign(reinterpret_cast<const char*>(chunk.chunk.bytes), chunk.chunk.size);
  WebPDemuxReleaseChunkIterator(&chunk);
  if (WebPDemuxGetChunk(dmx, "EXIF", 1, &chunk))
    r->orientation = ExifOrientation(chunk.chunk.bytes, chunk.chunk.size);
  WebPDemuxReleaseChunkIterator(&chunk);
  bool ok = r->w > 0 && r->h > 0;
  WebPIterator frame;
  // The frame is fetched last in the condition, so the iterator is released below exactly when it
  // was filled.
  if (ok && pixels && !TooMany(r->w, r->h) && (ok = WebPDemuxGetFrame(dmx, 1, &frame))) {
    int fw = 0, fh = 0;
    uint8_t* rgba = WebPDecodeRGBA(frame.fragment.bytes, frame.fragment.size, &fw, &fh);
    ok = rgba != nullptr;
    r->channels = 4;
    // A frame can be smaller than the canvas; what it does not cover stays transparent.
    r->px.assign(size_t(r->w) * r->h * 4, 0);
    for (int y = 0; ok && y < fh && frame.y_offset + y < r->h; y++) {
      // Cuts the row at the canvas edge: with a canvas 100 wide, an offset of 80 and a frame 30
      // wide, 20 pixels are copied.
      int n = std::min(fw, r->w - frame.x_offset);
      memcpy(&r->px[(size_t(frame.y_offset + y) * r->w + frame.x_offset) * 4],
             &rgba[size_t(y) * fw * 4], size_t(std::max(n, 0)) * 4);
    }
    WebPFree(rgba);
    WebPDemuxReleaseIterator(&frame);
  }
  WebPDemuxDelete(dmx);
  return ok;
}

/* BMP through stb_image, which fills a short file with zeros: an
   uncompressed BMP must hold all the rows its header announces. */
bool BmpDecode(const std::string& data, bool pixels, Raster* r, std::string* why) {
  *why = "it does not decode as a BMP image (damaged or truncated)";
  const unsigned char* p = reinterpret_cast<const unsigned char*>(data.data());
  int comp = 0;
  // 54 bytes are the 14-byte file header and the 40-byte info header, so the fields read below lie
  // within the data.
  if (data.size() < 54 || !stbi_info_from_memory(p, int(data.size()), &r->w, &r->h, &comp))
    return false;
  auto u32 = [p](int at) {
    return uint32_t(p[at]) | p[at + 1] << 8 | p[at + 2] << 16 | uint32_t(p[at + 3]) << 24;
  };
  uint32_t offset = u32(10), compression = u32(30), bits = uint32_t(p[28]) | p[29] << 8;
  // Rows are padded to a multiple of 4 bytes. At 30 pixels of 24 bits, (720 + 31) / 32 * 4 gives
  // 92 bytes for 90 bytes of colour.
  uint64_t stride = (uint64_t(r->w) * bits + 31) / 32 * 4;
  if (compression == 0 && offset + stride * uint64_t(r->h) > data.size()) return false;
  if (!pixels || TooMany(r->w, r->h)) return true;
  int w = 0, h = 0;
  // The final 0 asks for the file's own number of channels, returned in comp.
  unsigned char* px = stbi_load_from_memory(p, int(data.size()), &w, &h, &comp, 0);
  if (!px) return false;
  r->channels = comp;
  r->px.assign(px, px + size_t(w) * h * comp);
  stbi_image_free(px);
  return true;
}

/* ---- pixel operations ---- */

/* Applies EXIF orientation o (2-8) to the pixels. */
void Orient(Raster* r) {
  int o = r->orientation, w = r->w, h = r->h, n = r->channels;
  if (o <= 1 || o > 8) return;
  // Orientations 5 to 8 exchange rows and columns, so width and height change places.
  bool swap = o >= 5;
  int ow = swap ? h : w, oh = swap ? w : h;
  std::vector<unsigned char> out(r->px.size());
  for (int y = 0; y < oh; y++) {
    for (int x = 0; x < ow; x++) {
      // sx and sy say which stored pixel goes to x, y. For orientation 6 and a stored 4 x 3 image,
      // the result is 3 x 4 and its top left pixel comes from sx 0, sy 2, the stored bottom left.
      int sx = x, sy = y;
      switch (o) {
        case 2:
          sx = w - 1 - x;
          break;
        case 3:
          sx = w - 1 - x, sy = h - 1 - y;
          break;
        case 4:
          sy = h - 1 - y;
          break;
        case 5:
          sx = y, sy = x;
          break;
        case 6:
          sx = y, sy = h - 1 - x;
          break;
        case 7:
          sx = w - 1 - y, sy = h - 1 - x;
          break;
        case 8:
          sx = w - 1 - y, sy = x;
          break;
      }
      memcpy(&out[(size_t(y) * ow + x) * n], &r->px[(size_t(sy) * w + sx) * n], size_t(n));
    }
  }
  r->px.swap(out);
  // Resetting the orientation keeps a second call from turning the image again.
  r->w = ow, r->h = oh, r->orientation = 1;
}

/* Scales the pixels to w x h with Catmull-Rom, alpha premultiplied. */
bool Resize(Raster* r, int w, int h) {
  std::vector<unsigned char> out(size_t(w) * h * r->channels);
  // The index of the alpha channel, or -1 for none. CMYK also has four channels, but its fourth is
  // black ink and must be scaled like the others.
  int alpha = r->cmyk ? -1 : r->channels == 2 ? 1 : r->channels == 4 ? 3 : -1;
  if (!stbir_resize_uint8_generic(r->px.data(), r->w, r->h, 0, out.data(), w, h, 0, r->channels,
                                  alpha, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_CATMULLROM,
                                  STBIR_COLORSPACE_LINEAR, nullptr))
    return false;
  r->px.swap(out);
  r->w = w, r->h = h;
  return true;
}

/* Whether an embedded profile describes sRGB itself (nothing to do). */
bool IsSrgb(cmsHPROFILE prof) {
  // Starts empty, so a profile whose description cannot be read counts as not sRGB and is applied.
  char desc[256] = "";
  cmsGetProfileInfoASCII(prof, cmsInfoDescription, "en", "US", desc, sizeof desc);
  return strstr(desc, "sRGB") != nullptr;
}

/* Converts the pixels to sRGB: through their colour profile when they
   have one (RGB or CMYK), CMYK without one by the usual ink formula. A
   profile that cannot be used is ignored, with a note. */
void ToSrgb(Raster* r, std::vector<std::string>* notes) {
  cmsHPROFILE in = r->icc.empty()
                       ? nullptr
                       : cmsOpenProfileFromMem(r->icc.data(), cmsUInt32Number(r->icc.size()));
  if (!r->icc.empty() && !in) notes->push_back("its colour profile cannot be read and was ignored");
  cmsColorSpaceSignature space = in ? cmsGetColorSpace(in) : cmsSigRgbData;
  // The profile is used only if its colour space matches the pixels. Grey pixels are left as they
  // are, and CMYK pixels with a profile for another space fall through to the ink formula.
  bool rgb = !r->cmyk && r->channels >= 3 && space == cmsSigRgbData && in && !IsSrgb(in);
  bool cmyk = r->cmyk && in && space == cmsSigCmykData;
  size_t count = size_t(r->w) * r->h;
  if (rgb || cmyk) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    bool alpha = rgb && r->channels == 4;
    cmsUInt32Number fin = cmyk    ? (r->cmyk_inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8)
                          : alpha ? TYPE_RGBA_8
                                  : TYPE_RGB_8;
    cmsUInt32Number fout = alpha ? TYPE_RGBA_8 : TYPE_RGB_8;
    // lcms2 skips alpha unless told to copy it; without the flag the alpha bytes in out would stay
    // 0, fully transparent.
    cmsHTRANSFORM t =
        cmsCreateTransform(in, fin, srgb, fout, INTENT_PERCEPTUAL, alpha ? cmsFLAGS_COPY_ALPHA : 0);
    if (t) {
      std::vector<unsigned char> out(count * (alpha ? 4 : 3));
      cmsDoTransform(t, r->px.data(), out.data(), cmsUInt32Number(count));
      cmsDeleteTransform(t);
      r->px.swap(out);
      r->channels = alpha ? 4 : 3;
      // Keeps the ink formula below from running on converted pixels. When no transform could be
      // made cmyk stays true, and the formula takes over.
      r->cmyk = false;
    } else {
      notes->push_back("its colour profile cannot be used and was ignored");
    }
    cmsCloseProfile(srgb);
  }
  if (in) cmsCloseProfile(in);
  if (r->cmyk) {
    std::vector<unsigned char> out(count * 3);
    for (size_t i = 0; i < count; i++) {
      const unsigned char* p = &r->px[i * 4];
      // k and ink are both 255 minus the stored ink amount, so 255 means no ink. Their product
      // over 255, rounded, is the colour: 200 and 128 give (25600 + 127) / 255 = 100.
      int k = r->cmyk_inverted ? p[3] : 255 - p[3];
      for (int c = 0; c < 3; c++) {
        int ink = r->cmyk_inverted ? p[c] : 255 - p[c];
        out[i * 3 + c] = (unsigned char)((ink * k + 127) / 255);
      }
    }
    r->px.swap(out);
    r->channels = 3;
    r->cmyk = false;
  }
}

/* RGB to grey by the luma weights JPEG uses, alpha kept. */
void ToGrey(Raster* r) {
  if (r->channels < 3) return;
  size_t count = size_t(r->w) * r->h;
  int n = r->channels;
  // Three channels become one and four become two, hence n - 2.
  std::vector<unsigned char> out(count * (n - 2));
  for (size_t i = 0; i < count; i++) {
    const unsigned char* p = &r->px[i * n];
    // The weights add up to 1000 and the 500 rounds: pure red gives (76245 + 500) / 1000 = 76, and
    // white stays 255.
    out[i * (n - 2)] = (unsigned char)((299 * p[0] + 587 * p[1] + 114 * p[2] + 500) / 1000);
    if (n == 4) out[i * 2 + 1] = p[3];
  }
  r->px.swap(out);
  r->channels = n - 2;
}

bool HasAlpha(const Raster& r) {
  if (r.channels != 2 && r.channels != 4) return false;
  // Looks at the last sample of each pixel. An alpha channel that is 255 throughout counts as no
  // transparency. Not meant for CMYK, whose fourth sample is ink.
  for (size_t i = size_t(r.channels) - 1; i < r.px.size(); i += size_t(r.channels))
    if (r.px[i] != 255) return true;
  return false;
}

void DropAlpha(Raster* r) {
  int n = r->channels;
  size_t count = size_t(r->w) * r->h;
  // Works in place from the front: a pixel's new position is never past its old one, so no unread
  // pixel is overwritten. The two ranges can overlap, which is why this is memmove.
  for (size_t i = 0; i < count; i++) memmove(&r->px[i * (n - 1)], &r->px[i * n], size_t(n - 1));
  r->px.resize(count * (n - 1));
  r->channels = n - 1;
}

/* The colours of RGB or RGBA pixels, sorted, when there are at most 256;
   false as soon as there are more. */
bool FewColours(const Raster& r, std::vector<uint32_t>* colours) {
  // Grey images return false, so they are written as plain grey, not with a palette.
  if (r.channels < 3) return false;
  std::unordered_set<uint32_t> seen;
  for (size_t i = 0; i < r.px.size(); i += size_t(r.channels)) {
    const unsigned char* p = &r.px[i];
    seen.insert(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 |
                (r.channels == 4 ? p[3] : 255u));
    if (seen.size() > 256) return false;
  }
  colours->assign(seen.begin(), seen.end());
  // PngWrite finds its palette indexes by binary search and depends on this order.
  std::sort(colours->begin(), colours->end());
  return true;
}

/* Reads the header (pixels false) or the whole image into r. */
bool Decode(const std::string& data, const std::string& type, const Wish* wish, Raster* r,
            std::string* why) {
  // A null wish means header only. GIF is not listed because Header and Process read it through
  // giflib themselves.
  bool px = wish != nullptr;
  if (type == "image/jpeg") return JpegDecode(data, wish, r, why);
  if (type == "image/png") return PngDecode(data, px, r, why);
  if (type == "image/tiff") return TiffDecode(data, px, r, why);
  if (type == "image/webp") return WebpDecode(data, px, r, why);
  if (type == "image/bmp") return BmpDecode(data, px, r, why);
  *why = "it is not an image type that is decoded here";
  return false;
}

const char* TypeName(const std::string& type) {
  return type == "image/png"    ? "PNG"
         : type == "image/gif"  ? "GIF"
         : type == "image/bmp"  ? "BMP"
         : type == "image/tiff" ? "TIFF"
         : type == "image/webp" ? "WebP"
                                : "JPEG";
}

/* Writes the final pixels: a JPEG source stays JPEG; otherwise JPEG when
   asked and the image is neither transparent nor flat, else PNG. */
bool Encode(Raster* r, const std::string& type, bool convert, bool flat, WrittenImage* out) {
  // Expects pixels that ToSrgb has taken out of CMYK, since four channels are read here as RGBA.
  bool alpha = HasAlpha(*r);
  // An opaque alpha channel is removed, which also leaves the 1 or 3 channels that JpegWrite
  // needs.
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

bool Header(const std::string& data, const std::string& type, Raster* r, GifImage* gif,
            std::string* why) {
  if (type == "image/gif") {
    GifIn in{&data, 0};
    int err = 0;
    // Opening reads just the screen descriptor, so the size is checked before any frame is
    // decoded.
    GifFileType* g = DGifOpen(&in, GifRead, &err);
    *why = "it does not decode as a GIF image";
    if (!g) return false;
    r->w = gif->w = g->SWidth, r->h = gif->h = g->SHeight;
    DGifCloseFile(g, &err);
  } else if (!Decode(data, type, nullptr, r, why)) {
    return false;
  }
  if (r->w <= 0 || r->h <= 0) {
    *why = "its header gives no size";
    return false;
  }
  if (TooMany(r->w, r->h)) {
    *why = "its header claims " + Size(r->w, r->h) + " pixels, more than 100 million";
    return false;
  }
  return true;
}

}  // namespace

void FitInside(int w, int h, int max_w, int max_h, int* out_w, int* out_h) {
  *out_w = w, *out_h = h;
  // Images are not enlarged, and a limit of 0 or less on either side turns fitting off.
  if (max_w <= 0 || max_h <= 0 || (w <= max_w && h <= max_h)) return;
  // Compares the two aspect ratios by cross-multiplying, without rounding. For 4000 x 3000 inside
  // 1072 x 1448 the width decides: it becomes 1072 and the height 804. The other side is rounded
  // to nearest and kept at 1 or more, so a very thin image does not vanish.
  if ((long long)w * max_h >= (long long)h * max_w) {
    *out_w = max_w;
    *out_h = int(std::max(1LL, ((long long)h * max_w * 2 + w) / (2LL * w)));
  } else {
    *out_h = max_h;
    *out_w = int(std::max(1LL, ((long long)w * max_h * 2 + h) / (2LL * h)));
  }
}

bool ReadImageHeader(const std::string& data, const std::string& media_type, ImageHeader* h,
                     std::string* why) {
  Raster r;
  GifImage gif;
  if (!Header(data, media_type, &r, &gif, why)) return false;
  // The size is reported as the image is shown, so orientations 5 to 8 swap it.
  bool swap = r.orientation >= 5;
  h->width = swap ? r.h : r.w;
  h->height = swap ? r.w : r.h;
  h->orientation = r.orientation;
  // Decoders set a reason before they start, so it has to be cleared on success.
  why->clear();
  return true;
}

namespace {

/* ProcessImage's work; *why may be set on the way even when it succeeds. */
bool Process(const std::string& data, const std::string& type, const ImageRules& rules,
             WrittenImage* out, std::string* why) {
  Raster r;
  GifImage gif;
  if (!Header(data, type, &r, &gif, why)) return false;
  bool swap = r.orientation >= 5;
  // The limits apply to the image as shown, while decoding and scaling work on it as stored.
  // Stored 4000 x 3000 with orientation 6 is shown as 3000 x 4000; limits of 1072 x 1448 give 1072
  // x 1429, so sw is 1429 and sh 1072.
  int dw = swap ? r.h : r.w, dh = swap ? r.w : r.h, tw, th;
  FitInside(dw, dh, rules.max_width, rules.max_height, &tw, &th);
  bool scale = tw != dw || th != dh;
  int sw = swap ? th : tw, sh = swap ? tw : th; /* the target as stored */
  bool grey_src = r.channels == 1 && !r.cmyk;
  // The lossless copy drops EXIF and profile, so it is taken only when neither is needed to show
  // the image properly. A grey image may have a profile, because ToSrgb would not apply it to grey
  // pixels anyway.
  if (type == "image/jpeg" && !scale && r.orientation == 1 && !r.cmyk &&
      (grey_src || !rules.greyscale) && (r.icc.empty() || grey_src)) {
    out->media_type = type, out->width = r.w, out->height = r.h;
    return JpegCopy(data, &out->data, why);
  }
  bool flat = false;
  if (type == "image/gif") {
    int frames = 0;
    // Scaling or greying means new pixels, and GifWrite only repeats the frames as read. All
    // frames are decoded just when the GIF is kept.
    bool keep = rules.keep_gif && !scale && !rules.greyscale;
    if (!GifDecode(data, keep, &gif, &frames, why)) return false;
    if (keep) {
      out->media_type = type, out->width = gif.w, out->height = gif.h;
      return GifWrite(gif, &out->data) || (*why = "it cannot be written again as a GIF", false);
    }
    if (frames > 1) out->notes.push_back("an animated GIF, written as its first frame");
    GifCanvas(gif, &r);
    // Keeps Encode from choosing JPEG, so a GIF that is not kept becomes a PNG.
    flat = true;
  } else {
    Wish wish{sw, sh, rules.greyscale};
    if (!Decode(data, type, &wish, &r, why)) return false;
    if (type == "image/webp" && r.frames > 1)
      out->notes.push_back("an animated WebP image, written as its first frame");
    std::vector<uint32_t> colours;
    // Must be judged before Resize, whose blended edges would add colours and make a flat drawing
    // look like a photo.
    flat = type != "image/jpeg" && rules.convert_to_jpeg && FewColours(r, &colours);
  }
  // A JPEG may have been reduced while decoding and still be larger than the target; this makes up
  // the difference.
  if ((r.w != sw || r.h != sh) && !Resize(&r, sw, sh)) {
    *why = "it cannot be scaled";
    return false;
  }
  // Comes after Resize, since sw and sh are in stored orientation. ToSrgb then has to precede
  // ToGrey, whose weights assume RGB, and Encode, which cannot take CMYK.
  Orient(&r);
  ToSrgb(&r, &out->notes);
  if (rules.greyscale) ToGrey(&r);
  if (!Encode(&r, type, rules.convert_to_jpeg, flat, out)) {
    *why = "it cannot be written again";
    return false;
  }
  if (out->media_type != type)
    out->notes.push_back(std::string("converted from ") + TypeName(type) + " to " +
                         TypeName(out->media_type));
  return true;
}

}  // namespace

bool ProcessImage(const std::string& data, const std::string& type, const ImageRules& rules,
                  WrittenImage* out, std::string* why) {
  bool ok = Process(data, type, rules, out, why);
  // Gives callers an empty reason on success and a non-empty one on failure, whatever the decoders
  // left in it.
  if (ok) why->clear();
  if (!ok && why->empty()) *why = "it does not decode";
  return ok;
}

}  // namespace pub
