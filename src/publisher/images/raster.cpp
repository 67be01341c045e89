/*
** Pixel operations on decoded images (raster.h): resampling with
** stb_image_resize (Catmull-Rom), colour profiles with lcms2.
*/
#include "publisher/images/raster.h"

#include <lcms2.h>
#include <stb_image_resize.h>
#include <string.h>

#include <algorithm>
#include <unordered_set>

namespace pub {

/* Applies EXIF orientation o (2-8) to the pixels. */
void Orient(Raster* r) {
  int o = r->orientation, w = r->w, h = r->h, n = r->channels;
  if (o <= 1 || o > 8) return;
  bool swap = o >= 5;
  int ow = swap ? h : w, oh = swap ? w : h;
  std::vector<unsigned char> out(r->px.size());
  for (int y = 0; y < oh; y++) {
    for (int x = 0; x < ow; x++) {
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
  r->w = ow, r->h = oh, r->orientation = 1;
}

/* Scales the pixels to w x h with Catmull-Rom, alpha premultiplied. */
bool Resize(Raster* r, int w, int h) {
  std::vector<unsigned char> out(size_t(w) * h * r->channels);
  int alpha = r->cmyk ? -1 : r->channels == 2 ? 1 : r->channels == 4 ? 3 : -1;
  if (!stbir_resize_uint8_generic(r->px.data(), r->w, r->h, 0, out.data(), w, h, 0, r->channels,
                                  alpha, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_CATMULLROM,
                                  STBIR_COLORSPACE_LINEAR, nullptr))
    return false;
  r->px.swap(out);
  r->w = w, r->h = h;
  return true;
}

namespace {

/* Whether an embedded profile describes sRGB itself (nothing to do). */
bool IsSrgb(cmsHPROFILE prof) {
  char desc[256] = "";
  cmsGetProfileInfoASCII(prof, cmsInfoDescription, "en", "US", desc, sizeof desc);
  return strstr(desc, "sRGB") != nullptr;
}

}  // namespace

/* Converts the pixels to sRGB: through their colour profile when they
   have one (RGB or CMYK), CMYK without one by the usual ink formula. A
   profile that cannot be used is ignored, with a note. */
void ToSrgb(Raster* r, std::vector<std::string>* notes) {
  cmsHPROFILE in = r->icc.empty()
                       ? nullptr
                       : cmsOpenProfileFromMem(r->icc.data(), cmsUInt32Number(r->icc.size()));
  if (!r->icc.empty() && !in) notes->push_back("its colour profile cannot be read and was ignored");
  cmsColorSpaceSignature space = in ? cmsGetColorSpace(in) : cmsSigRgbData;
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
    cmsHTRANSFORM t =
        cmsCreateTransform(in, fin, srgb, fout, INTENT_PERCEPTUAL, alpha ? cmsFLAGS_COPY_ALPHA : 0);
    if (t) {
      std::vector<unsigned char> out(count * (alpha ? 4 : 3));
      cmsDoTransform(t, r->px.data(), out.data(), cmsUInt32Number(count));
      cmsDeleteTransform(t);
      r->px.swap(out);
      r->channels = alpha ? 4 : 3;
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
  std::vector<unsigned char> out(count * (n - 2));
  for (size_t i = 0; i < count; i++) {
    const unsigned char* p = &r->px[i * n];
    out[i * (n - 2)] = (unsigned char)((299 * p[0] + 587 * p[1] + 114 * p[2] + 500) / 1000);
    if (n == 4) out[i * 2 + 1] = p[3];
  }
  r->px.swap(out);
  r->channels = n - 2;
}

bool HasAlpha(const Raster& r) {
  if (r.channels != 2 && r.channels != 4) return false;
  for (size_t i = size_t(r.channels) - 1; i < r.px.size(); i += size_t(r.channels))
    if (r.px[i] != 255) return true;
  return false;
}

void DropAlpha(Raster* r) {
  int n = r->channels;
  size_t count = size_t(r->w) * r->h;
  for (size_t i = 0; i < count; i++) memmove(&r->px[i * (n - 1)], &r->px[i * n], size_t(n - 1));
  r->px.resize(count * (n - 1));
  r->channels = n - 1;
}

/* The colours of RGB or RGBA pixels, sorted, when there are at most 256;
   false as soon as there are more. */
bool FewColours(const Raster& r, std::vector<uint32_t>* colours) {
  if (r.channels < 3) return false;
  std::unordered_set<uint32_t> seen;
  for (size_t i = 0; i < r.px.size(); i += size_t(r.channels)) {
    const unsigned char* p = &r.px[i];
    seen.insert(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 |
                (r.channels == 4 ? p[3] : 255u));
    if (seen.size() > 256) return false;
  }
  colours->assign(seen.begin(), seen.end());
  std::sort(colours->begin(), colours->end());
  return true;
}

}  // namespace pub
