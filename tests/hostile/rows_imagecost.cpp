/*
** Hostile rows of what genuine large images cost: a book of images of 100
** million pixels in every format that fits the 64 MB file limit builds in
** bounded processor time (each image reduced by a box while it decodes,
** then filtered), and a JPEG-compressed TIFF whose strip repeats a scan
** thousands of times is left out before libtiff decodes it.
*/

#include "hostile.h"
#include "publisher/testing/imagefixtures.h"

namespace hostile {
namespace {

/* 100 million pixels (fewer under the sanitizers, whose build is many
   times slower), as 10000 x 10000 and, upright, 8000 x 12000. */
const int kSide = kSanitized ? 2000 : 10000;
const int kUprightW = kSanitized ? 1600 : 8000, kUprightH = kSanitized ? 2400 : 12000;

struct Picture {
  const char* name;
  std::string (*make)(const std::string& dir);
};

const Picture kPictures[] = {
    {"flat.png",
     [](const std::string&) {
       return imgtest::Png(kSide, kSide, 3, imgtest::Flat(kSide, kSide, 3));
     }},
    {"photo.jpg", [](const std::string&) { return imgtest::Jpeg(kSide, kSide, imgtest::Photo); }},
    {"upright.jpg",
     [](const std::string&) {
       return imgtest::ProgressiveJpeg(kUprightW, kUprightH, 0, imgtest::Photo);
     }},
    {"photo.tif",
     [](const std::string& dir) {
       return imgtest::Tiff(dir, kSide, kSide, COMPRESSION_JPEG, imgtest::Photo);
     }},
    {"bands.gif", [](const std::string&) { return imgtest::Gif(kSide, kSide, 1); }},
    {"flat.webp", [](const std::string&) { return imgtest::FlatLosslessWebp(kSide, kSide); }},
};

void LargePictures(const Scene& s) {
  std::string html = "<h1>Large pictures</h1>";
  for (const Picture& p : kPictures) {
    s.Write(p.name, p.make(s.base.string()));
    html += std::string("<p><img src=\"") + p.name + "\" alt=\"alt " + p.name + "\"></p>";
  }
  s.Write("ch.html", html);
  StartMeasuring();
}

/* Six images of 100 million pixels: about 5 s of processor time together
   (each a second or less, the GIF a little over) and about 420 MB at the
   peak; before, 11 s and 830 MB. Every image is in the book, fitted to the
   1200's screen. */
void LargePicturesBuilt(const Scene& s, const Outcome& run) {
  ExpectCostBelow(30, 1500);
  EXPECT_EQ(run.out, "");
  std::map<std::string, std::string> book = pubtest::ZipMap(s.Path("o/ebook.epub"));
  std::string chapter = book["EPUB/ch.xhtml"], log = s.Read("o/ebook.log");
  EXPECT_FALSE(Contains(log, "left out")) << log;
  int images = 0;
  for (const auto& [entry, data] : book) {
    if (!Contains(entry, ".png") && !Contains(entry, ".jpg")) continue;
    images += entry != "EPUB/cover.jpg"; /* the drawn cover, checked below all the same */
    imgtest::Decoded d = imgtest::Read(data);
    EXPECT_TRUE(d.w > 0 && d.w <= 1072 && d.h <= 1448) << entry << " " << d.w << "x" << d.h;
  }
  EXPECT_EQ(images, int(std::size(kPictures)));
  ExpectWholeEpub(s, "o/ebook.epub");
}

/* A TIFF of 10000 x 10000 in one JPEG-compressed strip whose smallest AC
   scan comes 8000 times (923 KB): libtiff would decode every scan. */
void RepeatedScanTiff(const Scene& s) {
  std::string jpeg = imgtest::ProgressiveJpeg(kSide, kSide, 8000);
  s.Write("scans.tif", imgtest::JpegStripTiff(s.base.string(), kSide, kSide, jpeg));
  s.Write("ch.html", "<h1>Scans</h1><p><img src=\"scans.tif\" alt=\"alt scans.tif\"></p>");
  StartMeasuring();
}

void RepeatedScanTiffLeftOut(const Scene& s, const Outcome& run) {
  ExpectCostBelow(3, 300);
  EXPECT_EQ(run.out, "");
  std::string log = s.Read("o/ebook.log");
  EXPECT_TRUE(Contains(log,
                       "scans.tif\" left out: a JPEG strip or tile in it has more than 32 "
                       "scans"))
      << log;
  EXPECT_TRUE(Contains(s.Entry("o/ebook.epub", "EPUB/ch.xhtml"), ">alt scans.tif<"));
  ExpectWholeEpub(s, "o/ebook.epub");
}

const Lines kBuild = {"--1200", "-l", "-d", "o", "ch.html"};

const Row kRows[] = {
    {"images_of_100_megapixels_in_every_format_built",
     LargePictures,
     kBuild,
     {},
     0,
     LargePicturesBuilt},
    {"jpeg_tiff_scan_repeated_8000_times_left_out",
     RepeatedScanTiff,
     kBuild,
     {},
     0,
     RepeatedScanTiffLeftOut},
};

}  // namespace

QV_HOSTILE_ROWS(ImageCost, kRows);

}  // namespace hostile
