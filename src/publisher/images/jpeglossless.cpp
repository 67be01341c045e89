/*
** JPEGs written again without decoding their pixels (jpeglossless.h):
** libjpeg reads the coefficients; the copy splices the source's own
** segments, the turn moves the coefficients into arrays of the turned
** size and libjpeg writes them.
*/
#include "publisher/images/jpeglossless.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "publisher/images/jpegerr.h"

namespace pub {
namespace {

/* The work limit asked by libjpeg's progress monitor while it reads. */
struct LosslessWork {
  jpeg_progress_mgr mgr; /* first: libjpeg sees only this */
  JpegErr* err;
  WorkClock* clock;
};

void LosslessMonitor(j_common_ptr c) {
  LosslessWork* w = reinterpret_cast<LosslessWork*>(c->progress);
  if (!w->clock || !w->clock->Tick()) return;
  snprintf(w->err->msg, sizeof w->err->msg, "%s", w->clock->Why().c_str());
  longjmp(w->err->jmp, 2);
}

/* Whether the segment of marker m with payload p[0, len) stays in a copy:
   everything but APPn and comments; of those, JFIF's APP0 and Adobe's
   APP14 (its colour transform flag decides how the samples decode). */
bool KeepSegment(unsigned char m, const unsigned char* p, size_t len) {
  if (m == 0xFE) return false;
  if (m == 0xE0) return len >= 5 && !memcmp(p, "JFIF\0", 5);
  if (m == 0xEE) return len >= 5 && !memcmp(p, "Adobe", 5);
  return m < 0xE0 || m > 0xEF;
}

/* The segments of the JPEG p[0, n) that KeepSegment keeps, with their
   scans' entropy-coded data, from the start of image to its end. False
   when the markers do not lead to an end of image. */
bool Splice(const unsigned char* p, size_t n, std::string* out) {
  out->clear();
  if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return false;
  out->append("\xFF\xD8", 2);
  size_t i = 2;
  while (i + 2 <= n) {
    if (p[i] != 0xFF) { /* bytes between segments, skipped as libjpeg does */
      i++;
      continue;
    }
    unsigned char m = p[i + 1];
    if (m == 0xFF) { /* fill byte before a marker */
      i++;
      continue;
    }
    if (m == 0xD9) {
      out->append("\xFF\xD9", 2);
      return true;
    }
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) { /* markers without a length */
      out->append(reinterpret_cast<const char*>(p + i), 2);
      i += 2;
      continue;
    }
    if (i + 4 > n) return false;
    size_t len = size_t(p[i + 2]) << 8 | p[i + 3];
    if (len < 2 || i + 2 + len > n) return false;
    size_t end = i + 2 + len;
    if (m == 0xDA) { /* the scan's data runs to the next marker but RSTn */
      while (end + 1 < n) {
        const void* ff = memchr(p + end, 0xFF, n - 1 - end);
        if (!ff) return false;
        end = size_t(static_cast<const unsigned char*>(ff) - p);
        unsigned char next = p[end + 1];
        if (next != 0 && next != 0xFF && (next < 0xD0 || next > 0xD7)) break;
        end += next == 0xFF ? 1 : 2;
      }
    }
    if (m == 0xDA || KeepSegment(m, p + i + 4, len - 2))
      out->append(reinterpret_cast<const char*>(p + i), end - i);
    i = end;
  }
  return false;
}

/* A decompressor reading data, with its errors and work limit. */
struct Reader {
  jpeg_decompress_struct d;
  JpegErr err;
  LosslessWork work;
  Reader(const std::string& data, WorkClock* clock) {
    memset(&d, 0, sizeof d);
    JpegErrInit(&err);
    d.err = &err.mgr;
    memset(&work.mgr, 0, sizeof work.mgr);
    work.mgr.progress_monitor = LosslessMonitor;
    work.err = &err;
    work.clock = clock;
    jpeg_create_decompress(&d);
    d.progress = &work.mgr;
    jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  }
  ~Reader() { jpeg_destroy_decompress(&d); }
  std::string Why(int jumped) const {
    return jumped == 2 ? std::string(err.msg)
                       : std::string("it does not decode as a JPEG image (") + err.msg + ")";
  }
};

/* Where the block (x, y) of a turned component comes from in the source
   and how its coefficients move: orientation o, the source's blocks that
   are kept being bw x bh. */
struct BlockMap {
  int o, bw, bh;
  bool transpose() const { return o >= 5; }
  void Source(int x, int y, int* sx, int* sy) const {
    switch (o) {
      case 2:
        *sx = bw - 1 - x, *sy = y;
        break;
      case 3:
        *sx = bw - 1 - x, *sy = bh - 1 - y;
        break;
      case 4:
        *sx = x, *sy = bh - 1 - y;
        break;
      case 5:
        *sx = y, *sy = x;
        break;
      case 6:
        *sx = y, *sy = bh - 1 - x;
        break;
      case 7:
        *sx = bw - 1 - y, *sy = bh - 1 - x;
        break;
      case 8:
        *sx = bw - 1 - y, *sy = x;
        break;
      default:
        *sx = x, *sy = y;
        break;
    }
  }
  /* The source's flips, in its own coordinates: mirrored across, down. */
  bool flip_x() const { return o == 2 || o == 3 || o == 7 || o == 8; }
  bool flip_y() const { return o == 3 || o == 4 || o == 6 || o == 7; }
};

/* One block turned: the source block's flips negate its odd horizontal
   (across) or vertical (down) frequencies, then a transpose swaps them. */
void TurnBlock(const JCOEF* in, JCOEF* out, const BlockMap& m) {
  for (int v = 0; v < DCTSIZE; v++)
    for (int u = 0; u < DCTSIZE; u++) {
      int c = in[v * DCTSIZE + u];
      if ((m.flip_x() && (u & 1)) != (m.flip_y() && (v & 1))) c = -c;
      if (m.transpose())
        out[u * DCTSIZE + v] = JCOEF(c);
      else
        out[v * DCTSIZE + u] = JCOEF(c);
    }
}

}  // namespace

bool JpegCopy(const std::string& data, std::string* out, std::string* why, WorkClock* clock) {
  std::vector<unsigned char> row; /* outside the jump's reach */
  {
    Reader r(data, clock);
    if (int jumped = setjmp(r.err.jmp)) {
      *why = r.Why(jumped);
      return false;
    }
    /* read at 1/8: every coefficient is decoded, but a one-scan JPEG needs
       no buffer of the whole image's coefficients for it */
    jpeg_read_header(&r.d, TRUE);
    r.d.scale_num = 1, r.d.scale_denom = 8;
    jpeg_start_decompress(&r.d);
    row.resize(size_t(r.d.output_width) * r.d.output_components);
    while (r.d.output_scanline < r.d.output_height) {
      JSAMPROW p = row.data();
      jpeg_read_scanlines(&r.d, &p, 1);
    }
    jpeg_finish_decompress(&r.d);
  }
  if (!Splice(reinterpret_cast<const unsigned char*>(data.data()), data.size(), out)) {
    *why = "it does not decode as a JPEG image (its markers are damaged)";
    return false;
  }
  return true;
}

Turn JpegTurn(const std::string& data, int o, std::string* out, int* w, int* h, std::string* why,
              WorkClock* clock) {
  Reader r(data, clock);
  jpeg_compress_struct c;
  memset(&c, 0, sizeof c);
  c.err = &r.err.mgr;
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  if (int jumped = setjmp(r.err.jmp)) {
    *why = r.Why(jumped);
    jpeg_destroy_compress(&c);
    free(buf);
    return Turn::kRefused;
  }
  jpeg_create_compress(&c);
  jpeg_read_header(&r.d, TRUE);
  jpeg_decompress_struct& d = r.d;
  BlockMap map{o, 0, 0};
  /* the source's size kept: a partial MCU at an edge that moves is cut */
  int mcu_w = d.max_h_samp_factor * DCTSIZE, mcu_h = d.max_v_samp_factor * DCTSIZE;
  int sw = int(d.image_width), sh = int(d.image_height);
  int kw = map.flip_x() ? sw / mcu_w * mcu_w : sw, kh = map.flip_y() ? sh / mcu_h * mcu_h : sh;
  if (kw == 0 || kh == 0 || int64_t(sw - kw) * kMaxTrimShare > sw ||
      int64_t(sh - kh) * kMaxTrimShare > sh || d.num_components > MAX_COMPONENTS || o < 2 ||
      o > 8) {
    jpeg_destroy_compress(&c);
    return Turn::kDecode;
  }
  bool tr = map.transpose();
  int tw = tr ? kh : kw, th = tr ? kw : kh;
  /* the turned image's arrays, padded to its MCUs, requested before the
     source's are made */
  int max_h = tr ? d.max_v_samp_factor : d.max_h_samp_factor;
  int max_v = tr ? d.max_h_samp_factor : d.max_v_samp_factor;
  int mcus_x = (tw + max_h * DCTSIZE - 1) / (max_h * DCTSIZE);
  int mcus_y = (th + max_v * DCTSIZE - 1) / (max_v * DCTSIZE);
  jvirt_barray_ptr turned[MAX_COMPONENTS];
  for (int ci = 0; ci < d.num_components; ci++) {
    const jpeg_component_info& s = d.comp_info[ci];
    int hs = tr ? s.v_samp_factor : s.h_samp_factor, vs = tr ? s.h_samp_factor : s.v_samp_factor;
    turned[ci] = d.mem->request_virt_barray(reinterpret_cast<j_common_ptr>(&d), JPOOL_IMAGE, TRUE,
                                            JDIMENSION(mcus_x * hs), JDIMENSION(mcus_y * vs),
                                            JDIMENSION(vs));
  }
  jvirt_barray_ptr* source = jpeg_read_coefficients(&d);
  for (int ci = 0; ci < d.num_components; ci++) {
    const jpeg_component_info& s = d.comp_info[ci];
    /* the source's arrays hold whole MCUs of blocks */
    int sbw = (int(s.width_in_blocks) + s.h_samp_factor - 1) / s.h_samp_factor * s.h_samp_factor;
    int sbh = (int(s.height_in_blocks) + s.v_samp_factor - 1) / s.v_samp_factor * s.v_samp_factor;
    BlockMap m{o, kw / (mcu_w / s.h_samp_factor), kh / (mcu_h / s.v_samp_factor)};
    int hs = tr ? s.v_samp_factor : s.h_samp_factor, vs = tr ? s.h_samp_factor : s.v_samp_factor;
    int bw = mcus_x * hs, bh = mcus_y * vs;
    for (int y = 0; y < bh; y++) {
      JBLOCKROW row = d.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&d), turned[ci],
                                                JDIMENSION(y), 1, TRUE)[0];
      for (int x = 0; x < bw; x++) {
        int sx, sy;
        m.Source(x, y, &sx, &sy);
        if (sx < 0 || sy < 0 || sx >= sbw || sy >= sbh) {
          memset(row[x], 0, sizeof(JBLOCK));
          continue;
        }
        JBLOCKROW from = d.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&d), source[ci],
                                                   JDIMENSION(sy), 1, FALSE)[0];
        TurnBlock(from[sx], row[x], m);
      }
    }
  }
  jpeg_mem_dest(&c, &buf, &size);
  jpeg_copy_critical_parameters(&d, &c);
  c.image_width = JDIMENSION(tw), c.image_height = JDIMENSION(th);
  if (tr) {
    for (int ci = 0; ci < c.num_components; ci++)
      std::swap(c.comp_info[ci].h_samp_factor, c.comp_info[ci].v_samp_factor);
    for (int q = 0; q < NUM_QUANT_TBLS; q++) {
      JQUANT_TBL* t = c.quant_tbl_ptrs[q];
      if (!t) continue;
      for (int v = 0; v < DCTSIZE; v++)
        for (int u = 0; u < v; u++)
          std::swap(t->quantval[v * DCTSIZE + u], t->quantval[u * DCTSIZE + v]);
    }
  }
  c.optimize_coding = TRUE;
  jpeg_write_coefficients(&c, turned);
  jpeg_finish_compress(&c);
  jpeg_finish_decompress(&d);
  out->assign(reinterpret_cast<char*>(buf), size);
  jpeg_destroy_compress(&c);
  free(buf);
  *w = tw, *h = th;
  return Turn::kTurned;
}

}  // namespace pub
