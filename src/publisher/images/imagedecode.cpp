/*
** Image decoding (imagedecode.h): libjpeg (libjpeg-turbo, scaled while
** decoding), libpng, libtiff, libwebp and stb_image (BMP); EXIF
** orientation with libexif. Every library's messages are caught.
*/
#include "publisher/images/imagedecode.h"

#include <libexif/exif-data.h>
#include <png.h>
#include <stb_image.h>
#include <stdlib.h>
#include <string.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "publisher/images/gif.h"
#include "publisher/images/jpegerr.h"
#include "publisher/images/resample.h"

namespace pub {
namespace {

std::string Size(long long w, long long h) { return std::to_string(w) + " x " + std::to_string(h); }

/* The EXIF orientation in an EXIF block ("Exif\0\0" then TIFF data, or the
   TIFF data alone); 1 when there is none or it is out of range. */
int ExifOrientation(const unsigned char* data, size_t len) {
  std::string block;
  if (len < 6 || memcmp(data, "Exif\0\0", 6) != 0) {
    block.assign("Exif\0\0", 6);
    block.append(reinterpret_cast<const char*>(data), len);
    data = reinterpret_cast<const unsigned char*>(block.data());
    len = block.size();
  }
  ExifData* ed = exif_data_new_from_data(data, unsigned(len));
  if (!ed) return 1;
  int o = 1;
  ExifEntry* e = exif_data_get_entry(ed, EXIF_TAG_ORIENTATION);
  if (e && e->format == EXIF_FORMAT_SHORT && e->components >= 1)
    o = exif_get_short(e->data, exif_data_get_byte_order(ed));
  exif_data_unref(ed);
  return o >= 1 && o <= 8 ? o : 1;
}

/* ---- JPEG (libjpeg) ---- */

/* The markers read from a JPEG header into r: orientation, colour
   profile, CMYK. */
void JpegMarkers(j_decompress_ptr d, Raster* r) {
  for (jpeg_saved_marker_ptr m = d->marker_list; m; m = m->next)
    if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 && !memcmp(m->data, "Exif\0\0", 6))
      r->orientation = ExifOrientation(m->data, m->data_length);
  JOCTET* icc = nullptr;
  unsigned int icc_len = 0;
  if (jpeg_read_icc_profile(d, &icc, &icc_len)) {
    r->icc.assign(reinterpret_cast<char*>(icc), icc_len);
    free(icc);
  }
  r->cmyk = d->jpeg_color_space == JCS_CMYK || d->jpeg_color_space == JCS_YCCK;
  r->cmyk_inverted = r->cmyk && d->saw_Adobe_marker;
  r->w = int(d->image_width);
  r->h = int(d->image_height);
  r->channels = d->num_components;
}

/* The blocks of 8 x 8 coefficients of the components in scan (all of
   them when all is set), as libjpeg keeps them: padded to whole MCUs. */
uint64_t JpegBlocks(j_decompress_ptr d, bool all) {
  uint64_t blocks = 0;
  int n = all ? d->num_components : d->comps_in_scan;
  for (int i = 0; i < n; i++) {
    const jpeg_component_info* c = all ? &d->comp_info[i] : d->cur_comp_info[i];
    uint64_t bw = c->width_in_blocks, bh = c->height_in_blocks;
    uint64_t hs = std::max(c->h_samp_factor, 1), vs = std::max(c->v_samp_factor, 1);
    blocks += (bw + hs - 1) / hs * hs * ((bh + vs - 1) / vs * vs);
  }
  return blocks;
}

/* The image's work limit, asked by libjpeg's progress monitor and between
   rows. */
void JpegClock(JpegErr* err, WorkClock* clock) {
  if (!clock || !clock->Tick()) return;
  snprintf(err->msg, sizeof err->msg, "%s", clock->Why().c_str());
  longjmp(err->jmp, 2);
}

/* The work a JPEG's scans may take: libjpeg calls the monitor once per
   row of blocks it reads, and a new scan is charged with all its blocks
   as soon as it starts. A progressive JPEG is read scan after scan into
   a buffer of the whole image's coefficients, so a file that repeats a
   small scan thousands of times costs a pass over the image each time. */
struct JpegWork {
  jpeg_progress_mgr mgr; /* first: libjpeg sees only this */
  JpegErr* err;
  WorkClock* clock;
  int scan = 0;
  uint64_t blocks = 0, max_blocks = 0;
};

void JpegMonitor(j_common_ptr c) {
  JpegWork* w = reinterpret_cast<JpegWork*>(c->progress);
  j_decompress_ptr d = reinterpret_cast<j_decompress_ptr>(c);
  JpegClock(w->err, w->clock);
  if (d->input_scan_number == w->scan) return;
  w->scan = d->input_scan_number;
  w->blocks += JpegBlocks(d, false);
  if (w->scan > kMaxJpegScans)
    snprintf(w->err->msg, sizeof w->err->msg, "it has more than %d scans", kMaxJpegScans);
  else if (w->blocks > w->max_blocks)
    snprintf(w->err->msg, sizeof w->err->msg, "its scans go over its pixels more than %d times",
             kMaxJpegPasses);
  else
    return;
  longjmp(w->err->jmp, 2);
}

/* Counts the scans of the JPEG data p[0, n) and, when its header d has
   been read, the blocks they go over, by walking its markers to the end of
   the image: the scans' entropy-coded data is skipped, not decoded, so a
   file is judged before anything decodes it (the lossless copy reads every
   scan too). */
void JpegScans(const unsigned char* p, size_t n, j_decompress_ptr d, int* scans, uint64_t* blocks) {
  size_t i = 2;
  *scans = 0, *blocks = 0;
  while (i + 4 <= n) {
    unsigned char m = p[i + 1];
    if (p[i] != 0xFF || m == 0xFF || m == 0) { /* bytes between markers, skipped as libjpeg does */
      i++;
      continue;
    }
    if (m == 0xD9) break; /* end of image */
    size_t len = size_t(p[i + 2]) << 8 | p[i + 3];
    if (m != 0xDA) {
      i += 2 + len;
      continue;
    }
    ++*scans;
    for (size_t k = 0; d && k < p[i + 4] && i + 6 + 2 * k < n; k++)
      for (int c = 0; c < d->num_components; c++)
        if (d->comp_info[c].component_id == p[i + 5 + 2 * k])
          *blocks += uint64_t(d->comp_info[c].width_in_blocks) * d->comp_info[c].height_in_blocks;
    for (i += 2 + len; i + 1 < n; i++) {
      const void* ff = memchr(p + i, 0xFF, n - 1 - i);
      if (!ff) return;
      i = size_t(static_cast<const unsigned char*>(ff) - p);
      if (p[i + 1] != 0 && (p[i + 1] < 0xD0 || p[i + 1] > 0xD7)) break;
    }
  }
}

/* Reads a JPEG's header into r and, unless wish is null, its pixels,
   scaled by the largest reduction of 1/8, 1/4 and 1/2 that stays at least
   wish's size. */
bool JpegDecode(const std::string& data, const DecodeWish* wish, Raster* r, std::string* why) {
  thread_local std::vector<unsigned char> line; /* a decoded row on its way to the resampler */
  jpeg_decompress_struct d;
  memset(&d, 0, sizeof d);
  JpegErr err;
  JpegErrInit(&err);
  d.err = &err.mgr;
  JpegWork work;
  memset(&work.mgr, 0, sizeof work.mgr);
  work.mgr.progress_monitor = JpegMonitor;
  work.err = &err;
  work.clock = wish ? wish->clock : nullptr;
  if (int jumped = setjmp(err.jmp)) {
    if (jumped == 2)
      *why = err.msg;
    else
      *why = std::string("it does not decode as a JPEG image (") + err.msg + ")";
    jpeg_destroy_decompress(&d);
    return false;
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  jpeg_save_markers(&d, JPEG_APP0 + 1, 0xFFFF);
  jpeg_save_markers(&d, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&d, TRUE);
  JpegMarkers(&d, r);
  /* more than one scan: the whole image's coefficients are kept, two
     bytes each, at full size whatever the output's scale */
  uint64_t blocks = JpegBlocks(&d, true);
  if (jpeg_has_multiple_scans(&d)) r->decoder_bytes = blocks * 64 * sizeof(JCOEF);
  work.max_blocks = blocks * kMaxJpegPasses;
  d.progress = &work.mgr;
  int scans = 0;
  uint64_t scanned = 0;
  JpegScans(reinterpret_cast<const unsigned char*>(data.data()), data.size(), &d, &scans, &scanned);
  if (scans > kMaxJpegScans || scanned > work.max_blocks) {
    snprintf(err.msg, sizeof err.msg,
             scans > kMaxJpegScans ? "it has more than %d scans"
                                   : "its scans go over its pixels more than %d times",
             scans > kMaxJpegScans ? kMaxJpegScans : kMaxJpegPasses);
    longjmp(err.jmp, 2);
  }
  if (!wish || TooManyPixels(r->w, r->h)) {
    jpeg_destroy_decompress(&d);
    return true;
  }
  d.out_color_space = r->cmyk ? JCS_CMYK : wish->grey && r->icc.empty() ? JCS_GRAYSCALE : JCS_RGB;
  if (r->channels == 1 && !r->cmyk) d.out_color_space = JCS_GRAYSCALE;
  /* only 1/8, 1/4, 1/2 and 1/1 have fast (SIMD) inverse DCTs in
     libjpeg-turbo: 3/8 costs more than 1/2 and 5/8 more than a whole
     decode, and the resampler does the rest better */
  d.scale_denom = 8;
  for (d.scale_num = 1; d.scale_num < 8; d.scale_num *= 2) {
    jpeg_calc_output_dimensions(&d);
    if (int(d.output_width) >= wish->min_w && int(d.output_height) >= wish->min_h) break;
  }
  jpeg_calc_output_dimensions(&d);
  /* asked for an exact size near the DCT's: each row goes to the
     resampler as it decodes, and only the scaled pixels are held */
  int dw = int(d.output_width), dh = int(d.output_height);
  bool stream = wish->scale && wish->min_w > 0 && wish->min_h > 0 &&
                (wish->min_w != dw || wish->min_h != dh) &&
                BoxFactor(dw, dh, wish->min_w, wish->min_h) == 1;
  /* rows that the resampler reduces: its Lanczos filters the chroma as
     well, so libjpeg's plain upsampling (merged with the colour
     conversion) is enough; its smoothing one costs more and gives no
     better picture once reduced (on photos reduced 1.1 to 1.9 times: a
     PSNR a tenth of a dB higher, an SSIM a few ten-thousandths lower) */
  if (stream && wish->min_w < dw && wish->min_h < dh) d.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&d);
  r->w = int(d.output_width);
  r->h = int(d.output_height);
  r->channels = d.output_components;
  RowScaler* scaler = ThreadRowScaler();
  if (stream) {
    ResampleSource src;
    src.w = r->w, src.h = r->h, src.channels = r->channels;
    r->px = TakeBuffer(size_t(wish->min_w) * wish->min_h * r->channels);
    stream = scaler->Start(src, wish->min_w, wish->min_h, r->px.data());
    line.resize(size_t(r->w) * r->channels);
  }
  if (!stream) r->px = TakeBuffer(size_t(r->w) * r->h * r->channels);
  while (d.output_scanline < d.output_height) {
    JpegClock(&err, work.clock);
    JSAMPROW row = stream ? line.data() : &r->px[size_t(d.output_scanline) * r->w * r->channels];
    jpeg_read_scanlines(&d, &row, 1);
    if (stream) scaler->Add(line.data());
  }
  if (stream) r->w = wish->min_w, r->h = wish->min_h;
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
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
  if (n > in->data->size() - in->pos) png_error(p, "truncated");
  memcpy(out, in->data->data() + in->pos, n);
  in->pos += n;
}

void PngError(png_structp p, png_const_charp) { png_longjmp(p, 1); }

void PngWarning(png_structp p, png_const_charp) {
  PngIn* in = static_cast<PngIn*>(png_get_io_ptr(p));
  if (in && in->rows) in->damaged = true;
}

/* Reads a PNG's header into r and, unless wish is null, its pixels; a
   large image that is not interlaced is read row by row into a box
   reduction toward wish's size (BoxRows), so it is never held whole. */
bool PngDecode(const std::string& data, const DecodeWish* wish, Raster* r, std::string* why) {
  PngIn in{&data, 0, false, false};
  /* what the rows are read into lives outside the jump's reach */
  std::vector<unsigned char> row;
  std::unique_ptr<BoxRows> box;
  png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  png_infop info = p ? png_create_info_struct(p) : nullptr;
  if (!info || setjmp(png_jmpbuf(p))) {
    /* a header alone is enough to learn the size: data may end after it */
    bool header = !wish && info && png_get_image_width(p, info) > 0;
    if (header) r->w = int(png_get_image_width(p, info)), r->h = int(png_get_image_height(p, info));
    *why = wish && wish->clock && wish->clock->Over()
               ? wish->clock->Why()
               : "it does not decode as a PNG image (damaged or truncated)";
    png_destroy_read_struct(&p, &info, nullptr);
    return header;
  }
  png_set_read_fn(p, &in, PngRead);
  png_set_user_limits(p, 0x7FFFFFFF, 0x7FFFFFFF);
  /* the chunks' CRCs, which libpng checks, cover the data the zlib
     checksum does: checking both costs a tenth of a large image's time */
  png_set_option(p, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
  png_read_info(p, info);
  r->w = int(png_get_image_width(p, info));
  r->h = int(png_get_image_height(p, info));
  png_charp name;
  int compression;
  png_bytep profile;
  png_uint_32 profile_len;
  if (png_get_iCCP(p, info, &name, &compression, &profile, &profile_len))
    r->icc.assign(reinterpret_cast<char*>(profile), profile_len);
  if (wish && !TooManyPixels(r->w, r->h)) {
    png_set_expand(p);
    png_set_strip_16(p);
    int passes = png_set_interlace_handling(p);
    png_read_update_info(p, info);
    r->channels = png_get_channels(p, info);
    size_t stride = size_t(r->w) * r->channels;
    int k = passes == 1 ? BoxFactor(r->w, r->h, wish->min_w, wish->min_h) : 1;
    in.rows = true;
    if (k > 1) {
      box = std::make_unique<BoxRows>(r->w, r->h, r->channels, true, k, true);
      row.resize(stride);
      for (int y = 0; y < r->h; y++) {
        if (wish->clock && wish->clock->Tick()) png_error(p, "too long");
        png_read_row(p, row.data(), nullptr);
        box->Add(row.data());
      }
      box->Finish(r);
    } else {
      r->px.resize(stride * r->h);
      for (int pass = 0; pass < passes; pass++) {
        for (int y = 0; y < r->h; y++) {
          if (wish->clock && wish->clock->Tick()) png_error(p, "too long");
          png_read_row(p, &r->px[y * stride], nullptr);
        }
      }
    }
    if (in.damaged) png_error(p, "damaged");
  }
  png_destroy_read_struct(&p, &info, nullptr);
  return true;
}

/* ---- TIFF (libtiff), WebP (libwebp), BMP (stb_image) ---- */

struct TiffIn {
  const std::string* data;
  toff_t pos;
};

tsize_t TiffRead(thandle_t h, tdata_t buf, tsize_t n) {
  TiffIn* in = static_cast<TiffIn*>(h);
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
int TiffMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void TiffUnmap(thandle_t, tdata_t, toff_t) {}

/* libtiff reports through process-wide handlers, which would print. */
void TiffQuiet() {
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  });
}

/* Whether a JPEG-compressed TIFF has a strip or tile of more than
   kMaxJpegPasses scans (each scan is a pass over its pixels): its raw
   data is walked as a JPEG file is, before anything decodes it. */
bool TiffScansTooMany(TIFF* t, bool tiled, size_t file_bytes) {
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
  if (compression != COMPRESSION_JPEG) return false;
  uint32_t chunks = tiled ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
  std::vector<unsigned char> raw;
  for (uint32_t c = 0; c < chunks; c++) {
    /* no more than the file holds, whatever the count claims */
    uint64_t size = std::min<uint64_t>(TIFFGetStrileByteCount(t, c), file_bytes);
    if (size == 0) continue;
    raw.resize(size_t(size));
    tmsize_t got = tiled ? TIFFReadRawTile(t, c, raw.data(), tmsize_t(size))
                         : TIFFReadRawStrip(t, c, raw.data(), tmsize_t(size));
    int scans = 0;
    uint64_t unused = 0;
    if (got > 0) JpegScans(raw.data(), size_t(got), nullptr, &scans, &unused);
    if (scans > kMaxJpegPasses) return true;
  }
  return false;
}

/* Reads a TIFF's pixels as RGBA, a strip (or a row of tiles) at a time,
   and gives each row, top first, to add; false when a strip or tile does
   not decode or the work limit is passed. */
template <typename AddRow>
bool TiffRows(TIFF* t, uint32_t w, uint32_t h, bool tiled, WorkClock* clock, AddRow add) {
  uint32_t tw = w, th = 0;
  if (tiled) {
    TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(t, TIFFTAG_TILELENGTH, &th);
  } else {
    TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &th);
  }
  th = std::max<uint32_t>(1, std::min(th, h));
  if (tw == 0) return false;
  /* a band of th rows of the image, and one tile (bottom row first) */
  std::vector<uint32_t> band(size_t(w) * th), tile(tiled ? size_t(tw) * th : 0);
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
  std::vector<unsigned char> row(size_t(w) * 4);
#endif
  for (uint32_t y0 = 0; y0 < h; y0 += th) {
    uint32_t n = std::min(th, h - y0);
    if (clock && clock->Over()) return false;
    if (!tiled && !TIFFReadRGBAStrip(t, y0, band.data())) return false;
    for (uint32_t x0 = 0; tiled && x0 < w; x0 += tw) {
      if (!TIFFReadRGBATile(t, x0, y0, tile.data())) return false;
      uint32_t cols = std::min(tw, w - x0);
      for (uint32_t i = 0; i < n; i++) /* the tile's row i, at th - 1 - i */
        memcpy(&band[size_t(n - 1 - i) * w + x0], &tile[size_t(th - 1 - i) * tw],
               cols * sizeof(uint32_t));
    }
    for (uint32_t i = 0; i < n; i++) { /* the band's row i, at n - 1 - i */
      const uint32_t* src = &band[size_t(n - 1 - i) * w];
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      /* libtiff packs R, G, B and A from the lowest byte up: in memory, the
         bytes of RGBA pixels */
      add(reinterpret_cast<const unsigned char*>(src));
#else
      for (uint32_t x = 0; x < w; x++) {
        row[x * 4] = TIFFGetR(src[x]), row[x * 4 + 1] = TIFFGetG(src[x]);
        row[x * 4 + 2] = TIFFGetB(src[x]), row[x * 4 + 3] = TIFFGetA(src[x]);
      }
      add(row.data());
#endif
    }
  }
  return true;
}

/* Reads a TIFF's header into r and, unless wish is null, the pixels of its
   first page, reduced by a box toward wish's size while they are read. */
bool TiffDecode(const std::string& data, const DecodeWish* wish, Raster* r, std::string* why) {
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
  r->w = int(std::min<uint32_t>(w, 0x7FFFFFFF));
  r->h = int(std::min<uint32_t>(h, 0x7FFFFFFF));
  if (TIFFGetField(t, TIFFTAG_ORIENTATION, &orientation) && orientation >= 1 && orientation <= 8)
    r->orientation = orientation;
  if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &icc_len, &icc) && icc)
    r->icc.assign(static_cast<char*>(icc), icc_len);
  /* the decoder reads a whole tile or strip at a time, however small the
     image: a tile counts against the pixel limit as an image does */
  uint32_t tw = 0, th = 0, rows = 0;
  bool tiled = TIFFIsTiled(t);
  if (ok && tiled && TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw) &&
      TIFFGetField(t, TIFFTAG_TILELENGTH, &th) && TooManyPixels(tw, th)) {
    *why = "its tiles of " + Size(tw, th) + " pixels are more than 100 million";
    ok = false;
  }
  uint64_t chunk = tiled ? TIFFTileSize64(t) : TIFFStripSize64(t);
  uint16_t planar = PLANARCONFIG_CONTIG, samples = 1;
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rows);
  if (planar == PLANARCONFIG_SEPARATE) chunk *= samples;
  if (ok && chunk == 0) ok = false;
  /* the tile or strip, the band of RGBA rows it is painted into (and a
     tile's own) */
  uint64_t band_rows = std::min<uint64_t>(tiled ? th : rows, h);
  r->decoder_bytes = chunk + uint64_t(w) * band_rows * 4 + (tiled ? uint64_t(tw) * th * 4 : 0);
  if (ok && wish && !TooManyPixels(r->w, r->h)) {
    if (TiffScansTooMany(t, tiled, data.size())) {
      *why =
          "a JPEG strip or tile in it has more than " + std::to_string(kMaxJpegPasses) + " scans";
      TIFFClose(t);
      return false;
    }
    /* Read as stored; the orientation is applied with the other formats'. */
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    r->channels = 4;
    int k = BoxFactor(r->w, r->h, wish->min_w, wish->min_h);
    uint16_t extra = 0, *kinds = nullptr;
    TIFFGetFieldDefaulted(t, TIFFTAG_EXTRASAMPLES, &extra, &kinds);
    if (k > 1) { /* without an alpha sample, every alpha is 255: no weighing */
      BoxRows box(r->w, r->h, 4, extra > 0, k, true);
      ok =
          TiffRows(t, w, h, tiled, wish->clock, [&box](const unsigned char* row) { box.Add(row); });
      if (ok) box.Finish(r);
    } else {
      r->px.resize(size_t(w) * h * 4);
      unsigned char* at = r->px.data();
      ok = TiffRows(t, w, h, tiled, wish->clock, [&at, w](const unsigned char* row) {
        memcpy(at, row, size_t(w) * 4);
        at += size_t(w) * 4;
      });
    }
    if (!ok && wish->clock && wish->clock->Over()) *why = wish->clock->Why();
  }
  TIFFClose(t);
  return ok;
}

/* Reads a WebP's header into r and, unless wish is null, the pixels of
   its first frame on its canvas; a frame that fills the canvas is scaled
   while it decodes to wish's size. */
bool WebpDecode(const std::string& data, const DecodeWish* wish, Raster* r, std::string* why) {
  *why = "it does not decode as a WebP image";
  WebPData wd = {reinterpret_cast<const uint8_t*>(data.data()), data.size()};
  WebPDemuxer* dmx = WebPDemux(&wd);
  if (!dmx) return false;
  r->w = int(WebPDemuxGetI(dmx, WEBP_FF_CANVAS_WIDTH));
  r->h = int(WebPDemuxGetI(dmx, WEBP_FF_CANVAS_HEIGHT));
  r->frames = int(WebPDemuxGetI(dmx, WEBP_FF_FRAME_COUNT));
  WebPChunkIterator chunk;
  if (WebPDemuxGetChunk(dmx, "ICCP", 1, &chunk))
    r->icc.assign(reinterpret_cast<const char*>(chunk.chunk.bytes), chunk.chunk.size);
  WebPDemuxReleaseChunkIterator(&chunk);
  if (WebPDemuxGetChunk(dmx, "EXIF", 1, &chunk))
    r->orientation = ExifOrientation(chunk.chunk.bytes, chunk.chunk.size);
  WebPDemuxReleaseChunkIterator(&chunk);
  WebPIterator frame;
  bool ok = r->w > 0 && r->h > 0 && WebPDemuxGetFrame(dmx, 1, &frame);
  WebPDecoderConfig config;
  ok = ok && WebPInitDecoderConfig(&config) &&
       WebPGetFeatures(frame.fragment.bytes, frame.fragment.size, &config.input) == VP8_STATUS_OK;
  if (ok) {
    /* a lossless frame is decoded whole into a buffer of its own, whatever
       the output's scale; a lossy one keeps a plane for its alpha */
    uint64_t frame_pixels = uint64_t(frame.width) * uint64_t(frame.height);
    r->decoder_bytes = config.input.format == 2 ? frame_pixels * 4
                       : config.input.has_alpha ? frame_pixels
                                                : 0;
  }
  if (ok && wish && !TooManyPixels(r->w, r->h)) {
    bool whole =
        frame.x_offset == 0 && frame.y_offset == 0 && frame.width == r->w && frame.height == r->h;
    if (whole && wish->min_w > 0 && wish->min_h > 0 && wish->min_w < r->w && wish->min_h < r->h) {
      config.options.use_scaling = 1;
      config.options.scaled_width = wish->min_w;
      config.options.scaled_height = wish->min_h;
      r->w = wish->min_w, r->h = wish->min_h;
    }
    r->channels = 4;
    r->px.assign(size_t(r->w) * r->h * 4, 0);
    size_t at = (size_t(frame.y_offset) * r->w + frame.x_offset) * 4;
    config.output.colorspace = MODE_RGBA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = r->px.data() + at;
    config.output.u.RGBA.stride = r->w * 4;
    config.output.u.RGBA.size = r->px.size() - at;
    ok = at < r->px.size() &&
         WebPDecode(frame.fragment.bytes, frame.fragment.size, &config) == VP8_STATUS_OK;
    WebPFreeDecBuffer(&config.output);
  }
  if (r->w > 0 && r->h > 0 && r->frames >= 1) WebPDemuxReleaseIterator(&frame);
  WebPDemuxDelete(dmx);
  return ok;
}

/* BMP through stb_image, which fills a short file with zeros: the pixel
   rows its header announces must all be there, in every compression it
   reads (none, bitfields); it reads no RLE-compressed BMP. */
bool BmpDecode(const std::string& data, const DecodeWish* wish, Raster* r, std::string* why) {
  *why = "it does not decode as a BMP image (damaged or truncated)";
  const unsigned char* p = reinterpret_cast<const unsigned char*>(data.data());
  if (data.size() < 26) return false;
  auto u16 = [p](int at) { return uint32_t(p[at]) | uint32_t(p[at + 1]) << 8; };
  auto u32 = [u16](int at) { return u16(at) | u16(at + 2) << 16; };
  /* the OS/2 header (12 bytes) has no compression field */
  bool core = u32(14) == 12;
  if (!core && data.size() < 54) return false;
  uint32_t offset = u32(10), bits = core ? u16(24) : u16(28), compression = core ? 0 : u32(30);
  if (compression == 1 || compression == 2) {
    *why = "it is an RLE-compressed BMP image, which is not read here";
    return false;
  }
  int comp = 0;
  if (!stbi_info_from_memory(p, int(data.size()), &r->w, &r->h, &comp)) return false;
  uint64_t stride = (uint64_t(r->w) * bits + 31) / 32 * 4;
  if ((compression != 0 && compression != 3) || offset + stride * uint64_t(r->h) > data.size()) {
    *why = "it does not decode as a BMP image: its data is shorter than its " + Size(r->w, r->h) +
           " pixels";
    return false;
  }
  r->decoder_bytes = uint64_t(r->w) * uint64_t(r->h) * 4; /* stb's own copy */
  if (!wish || TooManyPixels(r->w, r->h)) return true;
  int w = 0, h = 0;
  unsigned char* px = stbi_load_from_memory(p, int(data.size()), &w, &h, &comp, 0);
  if (!px) return false;
  r->channels = comp;
  /* reduced by a box straight from stb's pixels when it is large */
  int k = BoxFactor(w, h, wish->min_w, wish->min_h);
  if (k > 1) {
    BoxRows box(w, h, comp, true, k, true);
    for (int y = 0; y < h; y++) box.Add(px + size_t(y) * w * comp);
    box.Finish(r);
  } else {
    r->px.assign(px, px + size_t(w) * h * comp);
  }
  stbi_image_free(px);
  return true;
}

}  // namespace

bool DecodeRaster(const std::string& data, const std::string& type, const DecodeWish* wish,
                  Raster* r, std::string* why) {
  if (type == "image/jpeg") return JpegDecode(data, wish, r, why);
  if (type == "image/png") return PngDecode(data, wish, r, why);
  if (type == "image/tiff") return TiffDecode(data, wish, r, why);
  if (type == "image/webp") return WebpDecode(data, wish, r, why);
  if (type == "image/bmp") return BmpDecode(data, wish, r, why);
  *why = "it is not an image type that is decoded here";
  return false;
}

bool ReadRasterHeader(const std::string& data, const std::string& type, Raster* r,
                      std::string* why) {
  if (type == "image/gif") {
    *why = "it does not decode as a GIF image";
    long long frame_pixels = 0;
    if (!GifScreen(data, &r->w, &r->h, &frame_pixels)) return false;
    if (frame_pixels > kMaxImagePixels) {
      *why = "its frames hold more than 100 million pixels";
      return false;
    }
    r->decoder_bytes = uint64_t(frame_pixels); /* a byte a pixel */
  } else if (!DecodeRaster(data, type, nullptr, r, why)) {
    return false;
  }
  if (r->w <= 0 || r->h <= 0) {
    *why = "its header gives no size";
    return false;
  }
  if (TooManyPixels(r->w, r->h)) {
    *why = "its header claims " + Size(r->w, r->h) + " pixels, more than 100 million";
    return false;
  }
  return true;
}

}  // namespace pub
