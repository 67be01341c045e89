// Builds one EPUB with the engine directly, for the image-heavy book
// benchmark: the device profile, PreScaleImages and the thread count are
// arguments, which the command line does not offer. Also measures one
// image's pipeline, stage by stage, on large generated images.
// Usage: imagebook OUTDIR TARGET PRESCALE(0|1) THREADS(0 = all) SOURCE...
//        imagebook --make DIR            writes the large images (100 MP)
//        imagebook --stages FILE...      CPU ms of each stage, 1200 profile
//        imagebook --psnr                the resize against Catmull-Rom alone
//        imagebook --photos OUTDIR FILE... CPU ms of one pass over each photo
//                                        (1200 profile), its output written
//        imagebook --parts FILE...       where a JPEG photo's time goes: the
//                                        Huffman decode, the decode at the
//                                        engine's scale in several settings,
//                                        the resize and the encode
#include <math.h>
#include <stb_image_resize.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* after stdio.h: jpeglib.h uses FILE and size_t without including them */
#include <jpeglib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "publisher/images/images.h"
#include "publisher/images/raster.h"
#include "publisher/images/resample.h"
#include "publisher/images/resources.h"
#include "publisher/support/threads.h"
#include "publisher/testing/imagefixtures.h"
#include "publisher/write/writers.h"

namespace {

void Save(const std::string& path, const std::string& data) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f || fwrite(data.data(), 1, data.size(), f) != data.size()) {
    fprintf(stderr, "imagebook: cannot write %s\n", path.c_str());
    exit(1);
  }
  fclose(f);
  printf("%-40s %8.1f MB\n", path.c_str(), double(data.size()) / 1048576);
  fflush(stdout);
}

/* The large images of every format, 10000 x 10000 and 8000 x 12000. */
int Make(const std::string& dir) {
  const int sizes[][2] = {{10000, 10000}, {8000, 12000}};
  for (const auto& s : sizes) {
    int w = s[0], h = s[1];
    std::string tag = dir + "/" + std::to_string(w) + "x" + std::to_string(h);
    Save(tag + "-flat.png", imgtest::Png(w, h, 3, imgtest::Flat(w, h, 3)));
    Save(tag + "-photo.png", imgtest::Png(w, h, 3, imgtest::Photo(w, h, 3)));
    Save(tag + "-noise.png", imgtest::Png(w, h, 3, imgtest::Noise(w, h, 3)));
    Save(tag + "-alpha.png", imgtest::TransparentPng(w, h));
    Save(tag + "-baseline.jpg", imgtest::Jpeg(w, h, imgtest::Photo));
    Save(tag + "-progressive.jpg", imgtest::ProgressiveJpeg(w, h, 0, imgtest::Photo));
    Save(tag + "-lossless.webp", imgtest::LosslessWebp(w, h, imgtest::Photo));
    Save(tag + "-flat.webp", imgtest::FlatLosslessWebp(w, h));
    Save(tag + "-deflate.tif", imgtest::Tiff(dir, w, h, COMPRESSION_ADOBE_DEFLATE, imgtest::Photo));
    Save(tag + "-jpeg.tif", imgtest::Tiff(dir, w, h, COMPRESSION_JPEG, imgtest::Photo));
    Save(tag + ".gif", imgtest::Gif(w, h, 1));
    Save(tag + ".bmp", imgtest::Bmp(w, h, imgtest::Photo));
  }
  return 0;
}

/* One image through ProcessImage for the 1200 profile, stage by stage. */
int Stages(int argc, char** argv) {
  printf("%-34s %7s %7s %7s %7s %7s %7s %8s  %s\n", "image", "decode", "resize", "orient", "colour",
         "encode", "total", "written", "(CPU ms, one thread)");
  for (int i = 0; i < argc; i++) {
    std::string data = pubtest::ReadFile(argv[i]), type = pub::SniffImage(data), why;
    pub::ImageRules rules;
    rules.max_width = 1072, rules.max_height = 1448, rules.max_seconds = 0;
    rules.convert_to_jpeg = true, rules.keep_gif = false; /* the book's defaults */
    pub::WrittenImage out;
    pub::ImageCost cost;
    double start = pub::ThreadSeconds();
    bool ok = pub::ProcessImage(data, type, rules, &out, &why, &cost);
    double total = pub::ThreadSeconds() - start;
    const char* name = strrchr(argv[i], '/') ? strrchr(argv[i], '/') + 1 : argv[i];
    printf("%-34s %7.0f %7.0f %7.0f %7.0f %7.0f %7.0f %8s  %s\n", name, cost.decode * 1e3,
           cost.resize * 1e3, cost.orient * 1e3, cost.colour * 1e3, cost.encode * 1e3, total * 1e3,
           ok ? (std::to_string(out.width) + "x" + std::to_string(out.height)).c_str() : "-",
           ok ? out.media_type.c_str() : why.c_str());
    fflush(stdout);
  }
  return 0;
}

/* Each photo once through ProcessImage for the 1200 profile: the CPU ms
   it took and its output, written to OUTDIR under its own name. The
   quality bench calls it once a round, between PIL's rounds. */
int Photos(const std::string& dir, int argc, char** argv) {
  for (int i = 0; i < argc; i++) {
    std::string data = pubtest::ReadFile(argv[i]), type = pub::SniffImage(data), why;
    pub::ImageRules rules;
    rules.max_width = 1072, rules.max_height = 1448, rules.max_seconds = 0;
    rules.convert_to_jpeg = true, rules.keep_gif = false;
    pub::WrittenImage out;
    double start = pub::ThreadSeconds();
    bool ok = pub::ProcessImage(data, type, rules, &out, &why);
    double total = pub::ThreadSeconds() - start;
    const char* name = strrchr(argv[i], '/') ? strrchr(argv[i], '/') + 1 : argv[i];
    if (!ok) {
      fprintf(stderr, "imagebook: %s: %s\n", name, why.c_str());
      return 1;
    }
    FILE* f = fopen((dir + "/" + name).c_str(), "wb");
    if (!f || fwrite(out.data.data(), 1, out.data.size(), f) != out.data.size()) return 1;
    fclose(f);
    printf("%s %.2f\n", name, total * 1e3);
  }
  return 0;
}

/* The median CPU ms of rounds calls of f. */
template <typename F>
double Median(int rounds, F f) {
  std::vector<double> t;
  for (int i = 0; i < rounds; i++) {
    double start = pub::ThreadSeconds();
    f();
    t.push_back((pub::ThreadSeconds() - start) * 1e3);
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

/* A JPEG decoded at scale_num / 8 into r (RGB or the colour space asked),
   with the IDCT and upsampling asked; coefficients_only stops after the
   Huffman decode. libjpeg's errors end the program (the bench's own
   photos). */
void DecodeJpeg(const std::string& data, int scale_num, J_COLOR_SPACE space, J_DCT_METHOD dct,
                bool fancy, bool coefficients_only, pub::Raster* r) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  jpeg_read_header(&d, TRUE);
  if (coefficients_only) {
    jpeg_read_coefficients(&d);
  } else {
    d.scale_num = scale_num, d.scale_denom = 8;
    d.out_color_space = space, d.dct_method = dct, d.do_fancy_upsampling = fancy;
    jpeg_start_decompress(&d);
    r->w = int(d.output_width), r->h = int(d.output_height), r->channels = d.output_components;
    r->px.resize(size_t(r->w) * r->h * r->channels);
    while (d.output_scanline < d.output_height) {
      JSAMPROW row = &r->px[size_t(d.output_scanline) * r->w * r->channels];
      jpeg_read_scanlines(&d, &row, 1);
    }
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
}

/* r (RGB) as a JPEG of quality 85: its size in bytes. */
size_t EncodeJpeg(const pub::Raster& r, bool optimize, J_DCT_METHOD dct) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = JDIMENSION(r.w), c.image_height = JDIMENSION(r.h);
  c.input_components = r.channels, c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, pub::kJpegQuality, TRUE);
  c.optimize_coding = optimize, c.dct_method = dct;
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&r.px[size_t(c.next_scanline) * r.w * r.channels]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  free(buf);
  return size;
}

/* Each JPEG's time by part, the median of 9 runs each, for the 1200
   profile's target (1072 x 1448) at the DCT scale the engine takes. */
int Parts(int argc, char** argv) {
  const int rounds = 9;
  for (int i = 0; i < argc; i++) {
    std::string data = pubtest::ReadFile(argv[i]);
    pub::Raster r;
    DecodeJpeg(data, 8, JCS_RGB, JDCT_ISLOW, true, false, &r);
    int tw, th, scale = 1;
    pub::FitInside(r.w, r.h, 1072, 1448, &tw, &th);
    while (scale < 8 && (r.w * scale + 7) / 8 < tw) scale *= 2;
    printf("%s: %d x %d to %d x %d, decoded at %d/8 (CPU ms, median of %d)\n", argv[i], r.w, r.h,
           tw, th, scale, rounds);
    printf("  %-44s %7.1f\n", "Huffman decode (coefficients only)",
           Median(rounds, [&] { DecodeJpeg(data, 8, JCS_RGB, JDCT_ISLOW, true, true, &r); }));
    const struct {
      const char* name;
      J_COLOR_SPACE space;
      J_DCT_METHOD dct;
      bool fancy;
    } decodes[] = {{"decode RGB, islow, fancy upsampling", JCS_RGB, JDCT_ISLOW, true},
                   {"decode RGB, islow, plain upsampling", JCS_RGB, JDCT_ISLOW, false},
                   {"decode RGB, ifast, fancy upsampling", JCS_RGB, JDCT_IFAST, true},
                   {"decode YCbCr, islow, fancy upsampling", JCS_YCbCr, JDCT_ISLOW, true}};
    for (const auto& d : decodes)
      printf("  %-44s %7.1f\n", d.name,
             Median(rounds, [&] { DecodeJpeg(data, scale, d.space, d.dct, d.fancy, false, &r); }));
    DecodeJpeg(data, scale, JCS_RGB, JDCT_ISLOW, true, false, &r);
    std::vector<unsigned char> out(size_t(tw) * th * 3);
    pub::ResampleSource src;
    src.u8 = r.px.data(), src.w = r.w, src.h = r.h, src.channels = 3;
    printf("  %-44s %7.1f\n",
           ("resample " + std::to_string(r.w) + " x " + std::to_string(r.h) + " to " +
            std::to_string(tw) + " x " + std::to_string(th))
               .c_str(),
           Median(rounds, [&] { pub::Resample(src, tw, th, out.data()); }));
    pub::Raster small;
    small.w = tw, small.h = th, small.channels = 3, small.px = out;
    size_t bytes[2];
    for (int optimize = 0; optimize < 2; optimize++) {
      double ms =
          Median(rounds, [&] { bytes[optimize] = EncodeJpeg(small, optimize, JDCT_ISLOW); });
      printf(
          "  %-44s %7.1f  %zu bytes\n",
          optimize ? "encode q85, islow, optimized Huffman" : "encode q85, islow, standard Huffman",
          ms, bytes[optimize]);
    }
    size_t fast = 0;
    double ms = Median(rounds, [&] { fast = EncodeJpeg(small, true, JDCT_IFAST); });
    printf("  %-44s %7.1f  %zu bytes\n", "encode q85, ifast, optimized Huffman", ms, fast);
    fflush(stdout);
  }
  return 0;
}

/* The PSNR of b against a, colour premultiplied by alpha when there are
   four channels (a transparent pixel's colour shows nowhere). */
double Psnr(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b, int n) {
  double se = 0;
  for (size_t i = 0; i < a.size(); i++) {
    double x = a[i], y = b[i];
    if (n == 4 && i % 4 != 3) x *= a[i / 4 * 4 + 3] / 255.0, y *= b[i / 4 * 4 + 3] / 255.0;
    se += (x - y) * (x - y);
  }
  double mse = se / double(a.size());
  return mse == 0 ? INFINITY : 10 * log10(255.0 * 255.0 / mse);
}

std::vector<unsigned char> Stb(const pub::Raster& r, int w, int h, stbir_filter filter) {
  std::vector<unsigned char> out(size_t(w) * h * r.channels);
  stbir_resize_uint8_generic(r.px.data(), r.w, r.h, 0, out.data(), w, h, 0, r.channels,
                             r.channels == 4 ? 3 : -1, 0, STBIR_EDGE_CLAMP, filter,
                             STBIR_COLORSPACE_LINEAR, nullptr);
  return out;
}

/* pub::Resize against stb_image_resize's Catmull-Rom on the whole image
   (what Resize did before it reduced by a box first), and both against
   the area average of the whole image (stb's box filter). */
int PsnrTable() {
  struct {
    int w, h, tw, th, channels;
    imgtest::Paint paint;
    const char* name;
  } cases[] = {{10000, 10000, 1072, 1072, 3, imgtest::Photo, "photo"},
               {8000, 12000, 965, 1448, 3, imgtest::Photo, "photo"},
               {10000, 10000, 1072, 1072, 3, imgtest::Noise, "noise"},
               {4000, 3000, 1072, 804, 3, imgtest::Photo, "photo"},
               {3000, 4000, 600, 800, 3, imgtest::Photo, "photo"},
               {5000, 5000, 1072, 1072, 4, imgtest::Noise, "alpha"},
               {7001, 5003, 1072, 766, 4, imgtest::Noise, "alpha"}};
  printf("%-6s %-12s %-10s %9s %9s %9s %10s %10s\n", "image", "source", "target", "old (ms)",
         "now (ms)", "now:old", "old:area", "now:area");
  for (const auto& c : cases) {
    pub::Raster r;
    r.w = c.w, r.h = c.h, r.channels = c.channels;
    r.px = c.paint(c.w, c.h, c.channels);
    if (c.channels == 4)
      for (size_t i = 3; i < r.px.size(); i += 4)
        r.px[i] = (unsigned char)(i / 4 % c.w * 255 / c.w);
    std::vector<unsigned char> area = Stb(r, c.tw, c.th, STBIR_FILTER_BOX);
    double t0 = pub::ThreadSeconds();
    std::vector<unsigned char> old = Stb(r, c.tw, c.th, STBIR_FILTER_CATMULLROM);
    double t1 = pub::ThreadSeconds();
    pub::Resize(&r, c.tw, c.th);
    double t2 = pub::ThreadSeconds();
    printf("%-6s %5dx%-6d %4dx%-5d %9.0f %9.0f %9.2f %10.2f %10.2f\n", c.name, c.w, c.h, c.tw, c.th,
           (t1 - t0) * 1e3, (t2 - t1) * 1e3, Psnr(old, r.px, c.channels),
           Psnr(area, old, c.channels), Psnr(area, r.px, c.channels));
    fflush(stdout);
  }
  printf("PSNR in dB; with alpha, of the colour premultiplied.\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && !strcmp(argv[1], "--make")) return Make(argv[2]);
  if (argc >= 2 && !strcmp(argv[1], "--stages")) return Stages(argc - 2, argv + 2);
  if (argc >= 2 && !strcmp(argv[1], "--psnr")) return PsnrTable();
  if (argc >= 3 && !strcmp(argv[1], "--photos")) return Photos(argv[2], argc - 3, argv + 3);
  if (argc >= 2 && !strcmp(argv[1], "--parts")) return Parts(argc - 2, argv + 2);
  if (argc < 6) {
    fprintf(stderr, "usage: imagebook OUTDIR TARGET PRESCALE THREADS SOURCE...\n");
    return 2;
  }
  pub::Project p;
  p.book_title = "Image benchmark";
  p.author_first_name = "Bench";
  p.book_file_name = "images";
  p.language = "en";
  p.output_directory = argv[1];
  p.build_target = atoi(argv[2]);
  p.prescale_images = atoi(argv[3]) != 0;
  pub::SetWriterThreads(atoi(argv[4]));
  for (int i = 5; i < argc; i++) p.sources.push_back(argv[i]);
  pub::BuildLog log;
  pub::Status written = pub::WriteEpub(p, &log);
  if (!written.ok()) {
    fprintf(stderr, "imagebook: %s\n", written.message().c_str());
    return 1;
  }
  return 0;
}
