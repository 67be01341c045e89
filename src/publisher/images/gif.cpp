/*
** GIF images (gif.h) through giflib.
*/
#include "publisher/images/gif.h"

#include <string.h>

#include <algorithm>

#include "publisher/images/imagedecode.h"

namespace pub {
namespace {

// Moves GIFs between strings in memory and GifImage through giflib, whose callbacks find their
// string through UserData. GifScreen only measures, skipping the compressed data, while GifDecode
// keeps each frame's palette indices, colour table and control block. From there GifCanvas paints
// the first frame as RGBA, or GifWrite encodes the frames again. GifCanvas takes frames[0]
// unchecked, so it needs a GifImage that GifDecode accepted, which has at least one.
struct GifIn {
  const std::string* data;
  size_t pos;
};

int GifRead(GifFileType* g, GifByteType* buf, int want) {
  GifIn* in = static_cast<GifIn*>(g->UserData);
  // Near the end fewer bytes than wanted are given: with 10 left and 16 wanted, 10 are copied and
  // returned, which giflib takes as a failed read. pos never passes the size, so the subtraction
  // cannot wrap.
  size_t n = std::min(size_t(want), in->data->size() - in->pos);
  memcpy(buf, in->data->data() + in->pos, n);
  in->pos += n;
  return int(n);
}

// The colours are copied because giflib frees its tables when it moves on or closes. An empty
// result means there was no table.
std::vector<GifColorType> Colours(const ColorMapObject* m) {
  if (!m) return {};
  return std::vector<GifColorType>(m->Colors, m->Colors + m->ColorCount);
}

/* Reads a frame's pixel rows, de-interlaced; false also once clock (may
   be null) is over. */
bool GifRows(GifFileType* g, GifFrame* f, WorkClock* clock) {
  f->bits.resize(size_t(f->w) * f->h);
  // Interlaced rows arrive in four passes. For a height of 10 they are 0 and 8, then 4, then 2 and
  // 6, then 1, 3, 5, 7 and 9; each is stored at its final place, so bits is always top to bottom.
  static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
  int passes = g->Image.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; pass++) {
    int start = passes == 1 ? 0 : kStart[pass], step = passes == 1 ? 1 : kStep[pass];
    for (int y = start; y < f->h; y += step)
      if ((clock && clock->Tick()) || DGifGetLine(g, &f->bits[size_t(y) * f->w], f->w) != GIF_OK)
        return false;
  }
  return true;
}

/* Reads the extension at hand: keeps the graphics control block for the
   next frame and the looping block; skips comments and the rest. */
bool GifExtension(GifFileType* g, GifImage* im, std::vector<unsigned char>* gce) {
  int code = 0;
  GifByteType* ext = nullptr;
  if (DGifGetExtension(g, &code, &ext) != GIF_OK) return false;
  // Each block giflib hands over starts with its length byte, so the data begins at ext + 1.
  bool loop = code == APPLICATION_EXT_FUNC_CODE && ext && ext[0] == 11 &&
              !memcmp(ext + 1, "NETSCAPE2.0", 11);
  if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] == 4) gce->assign(ext + 1, ext + 5);
  // Read until giflib gives null, or the next record would be looked for in the middle of this
  // extension. Only the first data block after the looping identifier is kept.
  while (ext) {
    if (DGifGetExtensionNext(g, &ext) != GIF_OK) return false;
    if (loop && ext && im->loop.empty()) im->loop.assign(ext + 1, ext + 1 + ext[0]);
  }
  return true;
}

}  // namespace

bool GifScreen(const std::string& data, int* w, int* h, long long* frame_pixels) {
  GifIn in{&data, 0};
  int err = 0;
  GifFileType* g = DGifOpen(&in, GifRead, &err);
  if (!g) return false;
  *w = g->SWidth, *h = g->SHeight;
  /* the frames' sizes, their pixel data skipped */
  *frame_pixels = 0;
  bool ok = true;
  GifRecordType t = UNDEFINED_RECORD_TYPE;
  // Damage met on the way only ends the count: the screen size is known by then, and the result is
  // still true.
  while (ok && *frame_pixels <= kMaxImagePixels && DGifGetRecordType(g, &t) == GIF_OK &&
         t != TERMINATE_RECORD_TYPE) {
    int code = 0;
    GifByteType* block = nullptr;
    if (t == IMAGE_DESC_RECORD_TYPE) {
      ok = DGifGetImageDesc(g) == GIF_OK && DGifGetCode(g, &code, &block) == GIF_OK;
      // Widened before multiplying: 65535 x 65535 is 4,294,836,225, too large for a 32-bit int.
      if (ok) *frame_pixels += (long long)g->Image.Width * g->Image.Height;
    } else if (t == EXTENSION_RECORD_TYPE) {
      ok = DGifGetExtension(g, &code, &block) == GIF_OK;
    }
    while (ok && block) ok = DGifGetCodeNext(g, &block) == GIF_OK;
  }
  DGifCloseFile(g, &err);
  return true;
}

bool GifDecode(const std::string& data, bool all, GifImage* im, int* frames, std::string* why,
               WorkClock* clock) {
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
  bool ok = !TooManyPixels(im->w, im->h), done = false;
  *frames = 0;
  while (ok && !done) {
    GifRecordType t;
    // A file that breaks off between records leaves ok true, so the frames read so far are kept.
    // Damage inside a record fails the whole image.
    if (DGifGetRecordType(g, &t) != GIF_OK) break;
    if (t == EXTENSION_RECORD_TYPE) {
      ok = GifExtension(g, im, &gce);
    } else if (t == IMAGE_DESC_RECORD_TYPE) {
      // The 2 means "more than one": the second frame is noticed by its record type and not read.
      if (!all && *frames == 1) {
        *frames = 2;
        break;
      }
      ok = DGifGetImageDesc(g) == GIF_OK;
      GifFrame f;
      if (ok) {
        f.left = g->Image.Left, f.top = g->Image.Top, f.w = g->Image.Width, f.h = g->Image.Height;
        area += (long long)f.w * f.h;
        // Checked before GifRows sizes its buffer from these numbers.
        ok = f.w > 0 && f.h > 0 && area <= kMaxImagePixels;
        if (!ok) *why = "its frames hold more than 100 million pixels";
      }
      f.cmap = Colours(g->Image.ColorMap);
      // The swap also empties gce, so a control block applies to one frame and is not inherited by
      // the next.
      f.gce.swap(gce);
      // A frame needs colours from its own table or the screen's.
      ok = ok && (!f.cmap.empty() || !im->cmap.empty()) && GifRows(g, &f, clock);
      if (clock && clock->Over()) *why = clock->Why();
      if (ok) im->frames.push_back(std::move(f));
      ++*frames;
    } else if (t == TERMINATE_RECORD_TYPE) {
      done = true;
    }
  }
  DGifCloseFile(g, &err);
  return ok && !im->frames.empty();
}

bool GifCanvas(const GifImage& im, int w, int h, Raster* r) {
  const GifFrame& f = im.frames[0];
  const std::vector<GifColorType>& cmap = f.cmap.empty() ? im.cmap : f.cmap;
  // Bit 0 of the control block's first byte says whether its last byte names a transparent index;
  // -1 matches no index.
  int transparent = f.gce.size() == 4 && (f.gce[0] & 1) ? f.gce[3] : -1;
  r->w = w, r->h = h, r->channels = 4;
  r->px.assign(size_t(w) * h * 4, 0);
  /* the part of the frame on the screen, and its place on a screen of
     w x h, at least a pixel */
  int pw = std::max(0, std::min(f.w, im.w - f.left)), ph = std::max(0, std::min(f.h, im.h - f.top));
  // A frame wholly off the screen leaves the canvas transparent, which counts as success.
  if (pw == 0 || ph == 0) return true;
  // Scales a coordinate, rounding to nearest with halves up: 50 of 100 on a width of 33 is 16.5
  // and gives 17.
  auto at = [](long long v, int to, int from) { return int((v * to * 2 + from) / (2LL * from)); };
  int x0 = std::min(at(f.left, w, im.w), w - 1), y0 = std::min(at(f.top, h, im.h), h - 1);
  // A thin frame can round to nothing: column 50, one wide, on a screen of 1000 drawn 100 wide
  // starts and ends at 5, so the end is moved to 6.
  int x1 = std::max(at(f.left + pw, w, im.w), x0 + 1);
  int y1 = std::max(at(f.top + ph, h, im.h), y0 + 1);
  /* the part painted row by row, reduced by a box on the way when it is
     much larger than its place */
  Raster part;
  part.channels = 4;
  int k = BoxFactor(pw, ph, x1 - x0, y1 - y0);
  /* every pixel opaque (no transparent index, none past the table): no
     weighing by alpha */
  bool hole[256], holes = false;
  for (int i = 0; i < 256; i++) hole[i] = i == transparent || i >= int(cmap.size());
  // Only a box reduction needs to know about holes, and the scan stops after the first row that
  // has one.
  for (int y = 0; k > 1 && !holes && y < ph; y++)
    for (int x = 0; x < pw; x++) holes |= hole[f.bits[size_t(y) * f.w + x]];
  BoxRows box(pw, ph, 4, holes, k, false);
  /* each index's RGBA bytes, a hole's all zero: a pixel is one copy */
  unsigned char rgba[256][4] = {};
  for (int i = 0; i < 256; i++)
    if (!hole[i])
      rgba[i][0] = cmap[size_t(i)].Red, rgba[i][1] = cmap[size_t(i)].Green,
      rgba[i][2] = cmap[size_t(i)].Blue, rgba[i][3] = 255;
  std::vector<unsigned char> row(size_t(pw) * 4);
  if (k == 1) part.px.resize(size_t(pw) * ph * 4);
  for (int y = 0; y < ph; y++) {
    // Without a box the rows go straight into part; with one, a single row buffer is reused.
    unsigned char* px = k == 1 ? &part.px[size_t(y) * pw * 4] : row.data();
    const unsigned char* bits = &f.bits[size_t(y) * f.w];
    for (int x = 0; x < pw; x++) memcpy(px + size_t(x) * 4, rgba[bits[x]], 4);
    if (k > 1) box.Add(row.data());
  }
  if (k > 1)
    box.Finish(&part);
  else
    part.w = pw, part.h = ph;
  // Pixels left in px16 go through Resize even when the size already fits, since the copy below
  // reads px.
  if ((x1 - x0 != part.w || y1 - y0 != part.h || !part.px16.empty()) &&
      !Resize(&part, x1 - x0, y1 - y0))
    return false;
  for (int y = 0; y < part.h; y++)
    memcpy(&r->px[(size_t(y0 + y) * w + x0) * 4], &part.px[size_t(y) * part.w * 4],
           size_t(part.w) * 4);
  return true;
}

namespace {

int GifWriteOut(GifFileType* g, const GifByteType* buf, int n) {
  static_cast<std::string*>(g->UserData)->append(reinterpret_cast<const char*>(buf), size_t(n));
  return n;
}

// The caller frees the map; null stands for no table.
ColorMapObject* MapOf(const std::vector<GifColorType>& c) {
  return c.empty() ? nullptr : GifMakeMapObject(int(c.size()), c.data());
}

}  // namespace

bool GifWrite(const GifImage& im, std::string* out) {
  int err = 0;
  GifFileType* g = EGifOpen(out, GifWriteOut, &err);
  if (!g) return false;
  // True selects GIF89a, the version that has the extensions written below.
  EGifSetGifVersion(g, true);
  ColorMapObject* screen = MapOf(im.cmap);
  bool ok = EGifPutScreenDesc(g, im.w, im.h, im.color_res, im.bg, screen) == GIF_OK;
  // giflib has made its own copy of the table by now, so this one is freed whether or not the call
  // succeeded.
  GifFreeMapObject(screen);
  if (ok && !im.loop.empty()) {
    ok = EGifPutExtensionLeader(g, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(g, 11, "NETSCAPE2.0") == GIF_OK &&
         EGifPutExtensionBlock(g, int(im.loop.size()), im.loop.data()) == GIF_OK &&
         EGifPutExtensionTrailer(g) == GIF_OK;
  }
  for (const GifFrame& f : im.frames) {
    if (!ok) break;
    // The control block has to come just before the image it applies to.
    if (f.gce.size() == 4)
      ok = EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, f.gce.data()) == GIF_OK;
    ColorMapObject* map = MapOf(f.cmap);
    // Written as not interlaced, because GifRows already put the rows in order.
    ok = ok && EGifPutImageDesc(g, f.left, f.top, f.w, f.h, false, map) == GIF_OK;
    GifFreeMapObject(map);
    for (int y = 0; ok && y < f.h; y++)
      ok = EGifPutLine(g, const_cast<GifPixelType*>(&f.bits[size_t(y) * f.w]), f.w) == GIF_OK;
  }
  // Closing comes first in the condition so that it runs, and releases g, even after an earlier
  // failure.
  return EGifCloseFile(g, &err) == GIF_OK && ok;
}

}  // namespace pub
