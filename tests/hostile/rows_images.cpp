/*
** Hostile images: small files crafted so that decoding them costs far more
** than their size (a tile much larger than its image, a scan repeated
** thousands of times, headers claiming pixels the file does not hold, a
** one-pixel frame on a screen of 100 million). Each row checks what the
** build did with them and what the run cost: processor time and peak
** memory of the program, from getrusage of the test's children, read
** before anything else (epubcheck) runs as a child.
*/

#include "hostile.h"
#include "publisher/testing/imagefixtures.h"

namespace hostile {
namespace {

/* ch.html showing the images named, "p1.<ext>" ... "p<count>.<ext>", each
   a copy of data, with the alt text "alt <name>". */
void Pictures(const Scene& s, const std::string& data, const std::string& ext, int count) {
  std::string html = "<h1>Pictures</h1>";
  for (int i = 1; i <= count; i++) {
    std::string name = std::string("p").append(std::to_string(i)).append(".").append(ext);
    s.Write(name, data);
    html += "<p><img src=\"" + name + "\" alt=\"alt " + name + "\"></p>";
  }
  s.Write("ch.html", html);
}

/* The run cost at most cpu seconds and peak_mb of memory; the book holds
   the images of names, or, when they are left out (why set), none, their
   alt texts in their place and the log line saying why. */
void ExpectImages(const Scene& s, const Outcome& run, const Lines& names, const char* why,
                  double cpu, double peak_mb) {
  Usage c = ChildUsage();
  EXPECT_LT(c.cpu, cpu) << "processor seconds";
  EXPECT_LT(c.peak_kb / 1024.0, peak_mb) << "peak MB";
  EXPECT_EQ(run.out, "");
  std::map<std::string, std::string> book = pubtest::ZipMap(s.Path("o/ebook.epub"));
  std::string chapter = book["EPUB/ch.xhtml"], log = s.Read("o/ebook.log");
  int images = 0;
  for (const auto& [entry, data] : book)
    images += !Contains(entry, "/cover.") /* the drawn cover when none is left */ &&
              (Contains(entry, ".png") || Contains(entry, ".jpg") || Contains(entry, ".gif"));
  EXPECT_EQ(images, why ? 0 : int(names.size()));
  for (const std::string& name : names) {
    /* a left-out image's alt text stands in the text in its place */
    std::string alt = why ? ">alt " + name + "<" : "alt=\"alt " + name + "\"";
    EXPECT_TRUE(Contains(chapter, alt)) << name << "\n" << chapter;
    if (why) {
      EXPECT_TRUE(Contains(log, name + "\" left out: " + why)) << name << "\n" << log;
    }
  }
  ExpectWholeEpub(s, "o/ebook.epub");
}

Lines Named(const std::string& ext, int count) {
  Lines names;
  for (int i = 1; i <= count; i++)
    names.push_back(std::string("p").append(std::to_string(i)).append(".").append(ext));
  return names;
}

/* Eight TIFFs of 16 x 16 pixels, each in one deflated tile of 16384 x
   16384 (3.5 MB); before, 3.8 s and 3.1 GB. */
void TileTiffs16k(const Scene& s) {
  Pictures(s, imgtest::HugeTileTiff(s.base.string(), 16, 16, 16384), "tif", 8);
}
void TileTiffs16kLeftOut(const Scene& s, const Outcome& run) {
  ExpectImages(s, run, Named("tif", 8),
               "its tiles of 16384 x 16384 pixels are more than 100 million", 2, 300);
}

/* Four of them in tiles of 32768 x 32768 (14 MB each); before, 4 s and
   3.2 GB (what the address space allowed). */
void TileTiffs32k(const Scene& s) {
  Pictures(s, imgtest::HugeTileTiff(s.base.string(), 16, 16, 32768), "tif", 4);
}
void TileTiffs32kLeftOut(const Scene& s, const Outcome& run) {
  ExpectImages(s, run, Named("tif", 4),
               "its tiles of 32768 x 32768 pixels are more than 100 million", 2, 300);
}

/* A progressive JPEG of 10000 x 10000 whose smallest AC scan comes 8000
   times (923 KB); before, 26 s of processor time. */
void RepeatedScans(const Scene& s) {
  Pictures(s, imgtest::ProgressiveJpeg(10000, 10000, 8000), "jpg", 1);
}
void RepeatedScansLeftOut(const Scene& s, const Outcome& run) {
  ExpectImages(s, run, Named("jpg", 1), "it has more than 1000 scans", 2, 300);
}

/* Eight plain progressive JPEGs of 10000 x 10000 (587 KB each): each keeps
   300 MB of coefficients while it decodes; before, eight at once, 2.4 GB. */
void ProgressiveJpegs(const Scene& s) {
  Pictures(s, imgtest::ProgressiveJpeg(10000, 10000), "jpg", 8);
}
void ProgressiveJpegsInBudget(const Scene& s, const Outcome& run) {
  ExpectImages(s, run, Named("jpg", 8), nullptr, 40, 1200);
}

/* BMPs whose data cannot hold their pixels: ten 66-byte bitfields headers
   of 10000 x 10000 (before, 37 s and 606 MB, zero-filled), and files cut
   to a tenth, bitfields and uncompressed, and RLE, which is not read. */
void ShortBmps(const Scene& s) {
  Pictures(s, imgtest::ClaimingBmp(10000, 10000, 3, 0), "bmp", 10);
  s.Write("cut3.bmp", imgtest::ClaimingBmp(1000, 1000, 3, 400000));
  s.Write("cut0.bmp", imgtest::ClaimingBmp(1000, 1000, 0, 400000));
  s.Write("rle.bmp", imgtest::ClaimingBmp(100, 100, 1, 600));
  std::string html = s.Read("ch.html");
  for (const char* name : {"cut3.bmp", "cut0.bmp", "rle.bmp"})
    html += std::string("<p><img src=\"") + name + "\" alt=\"alt " + name + "\"></p>";
  s.Write("ch.html", html);
}
void ShortBmpsLeftOut(const Scene& s, const Outcome& run) {
  ExpectImages(
      s, run, Named("bmp", 10),
      "it does not decode as a BMP image: its data is shorter than its 10000 x 10000 pixels", 2,
      200);
  std::string log = s.Read("o/ebook.log");
  EXPECT_TRUE(Contains(log,
                       "cut3.bmp\" left out: it does not decode as a BMP image: its data is "
                       "shorter than its 1000 x 1000 pixels"))
      << log;
  EXPECT_TRUE(Contains(log,
                       "cut0.bmp\" left out: it does not decode as a BMP image: its data is "
                       "shorter than its 1000 x 1000 pixels"))
      << log;
  EXPECT_TRUE(Contains(log, "rle.bmp\" left out: it is an RLE-compressed BMP image")) << log;
  std::string chapter = s.Entry("o/ebook.epub", "EPUB/ch.xhtml");
  for (const char* name : {"cut3.bmp", "cut0.bmp", "rle.bmp"})
    EXPECT_TRUE(Contains(chapter, std::string(">alt ") + name + "<")) << chapter;
}

/* A 35-byte GIF: one pixel on a screen of 10000 x 10000. Only the frame is
   scaled to the device; before, 2.2 s and 406 MB. */
void PixelOnAHugeScreen(const Scene& s) { Pictures(s, imgtest::ScreenGif(10000, 10000), "gif", 1); }
void PixelOnAHugeScreenDrawn(const Scene& s, const Outcome& run) {
  ExpectImages(s, run, Named("gif", 1), nullptr, 1.5, 150);
}

/* A 30-byte lossless WebP of 10000 x 10000 pixels of one colour: it really
   decodes to that, scaled while it decodes; before, 3.2 s and 792 MB. */
void FlatWebp(const Scene& s) { Pictures(s, imgtest::FlatLosslessWebp(10000, 10000), "webp", 1); }
void FlatWebpDrawn(const Scene& s, const Outcome& run) {
  ExpectImages(s, run, Named("webp", 1), nullptr, 5, 600);
}

const Lines kBuild = {"--1200", "-l", "-d", "o", "ch.html"};

const Row kRows[] = {
    {"tiff_tiles_of_16384_left_out", TileTiffs16k, kBuild, {}, 0, TileTiffs16kLeftOut},
    {"tiff_tiles_of_32768_left_out", TileTiffs32k, kBuild, {}, 0, TileTiffs32kLeftOut},
    {"jpeg_scan_repeated_8000_times_left_out", RepeatedScans, kBuild, {}, 0, RepeatedScansLeftOut},
    {"progressive_jpegs_decoded_within_the_budget",
     ProgressiveJpegs,
     kBuild,
     {},
     0,
     ProgressiveJpegsInBudget},
    {"bmp_without_its_pixel_data_left_out", ShortBmps, kBuild, {}, 0, ShortBmpsLeftOut},
    {"gif_pixel_on_a_huge_screen_drawn_small",
     PixelOnAHugeScreen,
     kBuild,
     {},
     0,
     PixelOnAHugeScreenDrawn},
    {"webp_flat_lossless_drawn_small", FlatWebp, kBuild, {}, 0, FlatWebpDrawn},
};

}  // namespace

QV_HOSTILE_ROWS(Images, kRows);

}  // namespace hostile
