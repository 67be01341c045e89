/*
** Photos whose colour profiles or orientation ask for care, through the
** program: a linear-gamma profile that calls itself "sRGB" is converted,
** a real sRGB profile lets the JPEG be copied with its own scans, and a
** JPEG that needs only its orientation is turned without loss (its
** partial edge cut, as the log says). The book passes epubcheck.
*/

#include <lcms2.h>

#include "hostile.h"
#include "publisher/testing/imagefixtures.h"

namespace hostile {
namespace {

/* From the first scan to the end of the image. */
std::string Scans(const std::string& jpeg) {
  size_t at = jpeg.find("\xFF\xDA");
  return at == std::string::npos ? "" : jpeg.substr(at);
}

void Photos(const Scene& s) {
  s.Write("linear.jpg",
          imgtest::Jpeg(96, 64, imgtest::Photo, "",
                        imgtest::RgbProfile(cmsBuildGamma(nullptr, 1.0), "sRGB IEC61966-2.1")));
  s.Write("srgb.jpg",
          imgtest::Jpeg(120, 90, imgtest::Photo, imgtest::ExifBlock(1), imgtest::SrgbProfile()));
  s.Write("turned.jpg", imgtest::Jpeg(1608, 808, imgtest::Photo, imgtest::ExifBlock(6)));
  s.Write(
      "ch.html",
      "<h1>Photos</h1><p><img src=\"linear.jpg\" alt=\"linear\"></p>"
      "<p><img src=\"srgb.jpg\" alt=\"srgb\"></p><p><img src=\"turned.jpg\" alt=\"turned\"></p>");
}

void PhotosKept(const Scene& s, const Outcome& run) {
  EXPECT_EQ(run.out, "");
  std::map<std::string, std::string> book = pubtest::ZipMap(s.Path("o/ebook.epub"));
  std::string log = s.Read("o/ebook.log");
  const std::string &linear = book["EPUB/linear.jpg"], &srgb = book["EPUB/srgb.jpg"],
                    &turned = book["EPUB/turned.jpg"];
  ASSERT_FALSE(linear.empty()) << log;
  ASSERT_FALSE(srgb.empty()) << log;
  ASSERT_FALSE(turned.empty()) << log;
  for (const std::string* jpeg : {&linear, &srgb, &turned}) {
    EXPECT_FALSE(Contains(*jpeg, "ICC_PROFILE"));
    EXPECT_FALSE(Contains(*jpeg, "Exif"));
    EXPECT_FALSE(Contains(*jpeg, "SECRET-COMMENT"));
  }
  /* linear light shown as sRGB is darker: converted, the mid-tones rise */
  imgtest::Decoded before = imgtest::Read(s.Read("linear.jpg")), after = imgtest::Read(linear);
  ASSERT_EQ(after.rgb.size(), before.rgb.size());
  double rise = 0;
  for (size_t i = 0; i < after.rgb.size(); i++) rise += double(after.rgb[i]) - before.rgb[i];
  EXPECT_GT(rise / double(after.rgb.size()), 20) << "mean rise in levels";
  EXPECT_EQ(Scans(srgb), Scans(s.Read("srgb.jpg")));
  imgtest::Decoded t = imgtest::Read(turned);
  EXPECT_EQ(t.w, 800) << "808 rows, the last 8 a partial MCU, turned to columns and cut";
  EXPECT_EQ(t.h, 1608);
  EXPECT_TRUE(Contains(log, "turned without loss")) << log;
  EXPECT_TRUE(Contains(book["EPUB/ch.xhtml"], "width=\"800\"")) << book["EPUB/ch.xhtml"];
  ExpectWholeEpub(s, "o/ebook.epub");
}

const Row kRows[] = {
    {"photos_converted_copied_and_turned_by_what_they_need",
     Photos,
     {"--1200", "--no-img-scale", "-l", "-d", "o", "ch.html"},
     {},
     0,
     PhotosKept},
};

}  // namespace

QV_HOSTILE_ROWS(ImageColour, kRows);

}  // namespace hostile
