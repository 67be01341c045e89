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
#include <math.h>
#include <stb_image_resize.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "publisher/images/images.h"
#include "publisher/images/raster.h"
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
