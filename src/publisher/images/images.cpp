/*
** Raster images fitted to a reading device (images.h): the pipeline that
** decides, from the header and the rules, whether an image is copied,
** kept as a GIF or decoded (imagedecode.h, gif.h), changed (raster.h) and
** written again (imageencode.h).
*/
#include "publisher/images/images.h"

#include <algorithm>

#include "publisher/images/gif.h"
#include "publisher/images/imagedecode.h"
#include "publisher/images/imageencode.h"
#include "publisher/images/jpeglossless.h"
#include "publisher/images/raster.h"

namespace pub {

void FitInside(int w, int h, int max_w, int max_h, int* out_w, int* out_h) {
  *out_w = w, *out_h = h;
  if (max_w <= 0 || max_h <= 0 || (w <= max_w && h <= max_h)) return;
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
  if (!ReadRasterHeader(data, media_type, &r, why)) return false;
  bool swap = r.orientation >= 5;
  h->width = swap ? r.h : r.w;
  h->height = swap ? r.w : r.h;
  h->orientation = r.orientation;
  h->decoder_bytes = r.decoder_bytes;
  why->clear();
  return true;
}

namespace {

/* ProcessImage's work, its stages timed into cost and checked against
   clock; *why may be set on the way even when it succeeds. */
bool Process(const std::string& data, const std::string& type, const ImageRules& rules,
             WrittenImage* out, std::string* why, WorkClock* clock, ImageCost* cost) {
  Raster r;
  if (!ReadRasterHeader(data, type, &r, why)) return false;
  bool swap = r.orientation >= 5;
  int dw = swap ? r.h : r.w, dh = swap ? r.w : r.h, tw, th;
  FitInside(dw, dh, rules.max_width, rules.max_height, &tw, &th);
  bool scale = tw != dw || th != dh;
  int sw = swap ? th : tw, sh = swap ? tw : th; /* the target as stored */
  bool grey_src = r.channels == 1 && !r.cmyk;
  /* a JPEG that needs no pixel change but its orientation is copied or
     turned without decoding its pixels */
  if (type == "image/jpeg" && !scale && !r.cmyk && (grey_src || !rules.greyscale) &&
      (r.icc.empty() || grey_src || IsSrgbProfile(r.icc))) {
    out->media_type = type, out->width = dw, out->height = dh;
    if (r.orientation == 1) {
      bool ok = JpegCopy(data, &out->data, why, clock);
      cost->encode += clock->Lap();
      return ok;
    }
    Turn turn = JpegTurn(data, r.orientation, &out->data, &out->width, &out->height, why, clock);
    cost->orient += clock->Lap();
    if (turn == Turn::kRefused) return false;
    if (turn == Turn::kTurned) {
      if (out->width != dw || out->height != dh)
        out->notes.push_back("turned without loss, its partial edge blocks cut (" +
                             std::to_string(dw) + " x " + std::to_string(dh) + " to " +
                             std::to_string(out->width) + " x " + std::to_string(out->height) +
                             ")");
      return true;
    }
    out->data.clear();
  }
  bool flat = false, few = false; /* few: at most 256 colours before scaling */
  GifImage gif;
  if (type == "image/gif") {
    int frames = 0;
    bool keep = rules.keep_gif && !scale && !rules.greyscale;
    if (!GifDecode(data, keep, &gif, &frames, why, clock)) return false;
    if (keep) {
      out->media_type = type, out->width = gif.w, out->height = gif.h;
      cost->decode += clock->Lap();
      bool ok = GifWrite(gif, &out->data);
      cost->encode += clock->Lap();
      return ok || (*why = "it cannot be written again as a GIF", false);
    }
    if (frames > 1) out->notes.push_back("an animated GIF, written as its first frame");
    if (!GifCanvas(gif, sw, sh, &r)) {
      *why = "it cannot be scaled";
      return false;
    }
    flat = few = true;
  } else {
    DecodeWish wish{sw, sh, rules.greyscale, clock, true};
    if (!DecodeRaster(data, type, &wish, &r, why)) return false;
    if (type == "image/webp" && r.frames > 1)
      out->notes.push_back("an animated WebP image, written as its first frame");
    /* a decoder that reduced the pixels while decoding counted the colours
       of the source */
    std::vector<uint32_t> colours;
    few = type != "image/jpeg" && (r.colours >= 0 ? r.colours <= 256 : FewColours(r, &colours));
    flat = rules.convert_to_jpeg && few;
  }
  cost->decode += clock->Lap();
  if (clock->Over()) return *why = clock->Why(), false;
  if ((r.w != sw || r.h != sh || !r.px16.empty()) && !Resize(&r, sw, sh)) {
    *why = "it cannot be scaled";
    return false;
  }
  cost->resize += clock->Lap();
  Orient(&r);
  cost->orient += clock->Lap();
  ToSrgb(&r, &out->notes);
  if (rules.greyscale) ToGrey(&r);
  cost->colour += clock->Lap();
  if (clock->Over()) return *why = clock->Why(), false;
  if (!EncodeRaster(&r, type, rules.convert_to_jpeg, flat, out, few && scale)) {
    *why = "it cannot be written again";
    return false;
  }
  cost->encode += clock->Lap();
  GiveBuffer(&r.px);
  if (out->media_type != type)
    out->notes.push_back(std::string("converted from ") + ImageTypeName(type) + " to " +
                         ImageTypeName(out->media_type));
  return true;
}

}  // namespace

bool ProcessImage(const std::string& data, const std::string& type, const ImageRules& rules,
                  WrittenImage* out, std::string* why, ImageCost* cost) {
  WorkClock clock(rules.max_seconds);
  ImageCost unused;
  bool ok = Process(data, type, rules, out, why, &clock, cost ? cost : &unused);
  if (ok) why->clear();
  if (!ok && why->empty()) *why = "it does not decode";
  return ok;
}

}  // namespace pub
