/*
** Raster images fitted to a reading device: decoded (JPEG, PNG, GIF, BMP,
** TIFF, WebP), oriented, fitted to a screen, made grey, converted to sRGB
** and written again as JPEG, PNG or GIF with no metadata. The codecs, the
** colour management and the resampler are libraries; this file decides.
*/
#ifndef QV_PUBLISHER_IMAGES_H
#define QV_PUBLISHER_IMAGES_H

#include <stdint.h>

#include <string>
#include <vector>

namespace pub {

/* Images whose header claims more pixels than this are left out before
   any pixel is decoded: a decompression bomb costs no memory. */
constexpr long long kMaxImagePixels = 100000000;

/* The processor time one image may take on its thread, from reading its
   header to writing it again: past it, the image is left out. A genuine
   image of kMaxImagePixels takes about a second. */
constexpr double kMaxImageSeconds = 5;

/* The JPEG quality of every JPEG written (libjpeg's 0-100 scale). */
constexpr int kJpegQuality = 85;

/* What an image's header says, read without decoding pixels. */
struct ImageHeader {
  int width = 0;       /* as displayed, after the EXIF orientation */
  int height = 0;      /* as displayed */
  int orientation = 1; /* EXIF orientation 1-8 (1 when there is none) */
  /* what its decoder allocates beyond the pixels it gives (tiles, strips,
     coefficient buffers, a GIF's screen), in bytes */
  uint64_t decoder_bytes = 0;
};

/* Reads the header of data, an image of media_type (image/jpeg, image/png,
   image/gif, image/bmp, image/tiff or image/webp). False, with *why set to
   a reason for the log, when the header cannot be read or claims more than
   kMaxImagePixels pixels. */
bool ReadImageHeader(const std::string& data, const std::string& media_type, ImageHeader* h,
                     std::string* why);

/* How an image is to be written. */
struct ImageRules {
  int max_width = 0; /* fit inside max_width x max_height; 0: keep the size */
  int max_height = 0;
  bool greyscale = false;       /* write grey levels only */
  bool convert_to_jpeg = false; /* non-JPEG images become JPEG unless flat or transparent */
  bool keep_gif = true;         /* a GIF that needs no pixel change stays a GIF */
  double max_seconds = kMaxImageSeconds; /* the work limit; 0: none */
};

/* The processor seconds an image's stages took on its thread. */
struct ImageCost {
  double decode = 0; /* including the reduction done while decoding */
  double orient = 0, colour = 0, resize = 0, encode = 0;
};

/* An image as written into the book. */
struct WrittenImage {
  std::string media_type; /* image/jpeg, image/png or image/gif */
  std::string data;
  int width = 0;
  int height = 0;
  std::vector<std::string> notes; /* what was changed that the log should say */
};

/* The size that w x h gets to fit inside max_w x max_h, aspect ratio kept
   (each side rounded, at least 1); never larger than w x h. */
void FitInside(int w, int h, int max_w, int max_h, int* out_w, int* out_h);

/* Decodes data (media_type as for ReadImageHeader), applies its EXIF
   orientation, fits it to the rules, converts an embedded colour profile
   to sRGB, makes it grey when asked, and writes it with no metadata into
   *out. JPEGs are scaled while they are decoded; a JPEG that needs no
   pixel change is copied without loss of quality, its metadata dropped.
   False, with *why set, when it does not decode (corrupt, truncated), is
   too large or takes more than rules.max_seconds of processor time. With
   cost given, the time of each stage is added to it. */
bool ProcessImage(const std::string& data, const std::string& media_type, const ImageRules& rules,
                  WrittenImage* out, std::string* why, ImageCost* cost = nullptr);

}  // namespace pub

#endif /* QV_PUBLISHER_IMAGES_H */
