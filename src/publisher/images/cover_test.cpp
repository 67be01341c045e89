/*
** The drawn cover: the same text always gives the same pixels, the text
** lands where the page puts it, long titles wrap or end in an ellipsis,
** and characters the typeface lacks are drawn as boxes and counted.
*/
#include "publisher/images/cover.h"

#include <gtest/gtest.h>

namespace {

/* Pixels in rows [y0, y1) whose first channel is within 8 of value. */
int CountNear(const pub::Raster& r, int y0, int y1, int value) {
  int n = 0;
  for (int y = y0; y < y1; y++)
    for (int x = 0; x < r.w; x++) {
      int v = r.px[(size_t(y) * size_t(r.w) + size_t(x)) * size_t(r.channels)];
      n += v >= value - 8 && v <= value + 8;
    }
  return n;
}

TEST(CoverTest, SameTextSamePixelsAtEverySize) {
  const pub::CoverText text{"A Field Guide to Rivers", "Ann Author", "Example Press"};
  struct {
    int w, h;
    bool grey;
  } const kSizes[] = {{1072, 1448, false}, {758, 1024, true}, {600, 800, true}, {1600, 2400, false}};
  for (const auto& s : kSizes) {
    pub::Raster a = pub::DrawCover(text, s.w, s.h, s.grey), b = pub::DrawCover(text, s.w, s.h, s.grey);
    EXPECT_EQ(a.w, s.w);
    EXPECT_EQ(a.h, s.h);
    EXPECT_EQ(a.channels, s.grey ? 1 : 3);
    ASSERT_EQ(a.px.size(), size_t(s.w) * size_t(s.h) * size_t(a.channels));
    EXPECT_TRUE(a.px == b.px) << s.w << "x" << s.h;
  }
}

TEST(CoverTest, TitleInTheBandAuthorBelowIt) {
  pub::Raster r = pub::DrawCover({"Rivers", "Ann Author", ""}, 600, 800, false);
  int band_top = 800 * 18 / 100, band_bottom = 800 * 60 / 100;
  EXPECT_GT(CountNear(r, band_top, band_bottom, 255), 500) << "white title ink in the band";
  EXPECT_EQ(CountNear(r, 0, band_top, 255), 0) << "nothing white above the band";
  EXPECT_GT(CountNear(r, band_bottom + 10, 800 * 80 / 100, 35), 100) << "the author's ink";
  pub::Raster blank = pub::DrawCover({"", "", ""}, 600, 800, false);
  EXPECT_EQ(CountNear(blank, band_top, band_bottom, 255), 0);
}

TEST(CoverTest, LongTitlesWrapAndOverlongOnesEndInAnEllipsis) {
  std::string long_title;
  while (long_title.size() < 200) long_title += "Rivers and their valleys ";
  long_title.resize(200);
  struct {
    std::string title;
    bool cut;
  } const kCases[] = {
      {long_title, false},
      {std::string(3000, 'W'), true}, /* one word wider than every line */
      {[] {
         std::string s;
         for (int i = 0; i < 400; i++) s += "word ";
         return s;
       }(),
       true},
  };
  for (const auto& c : kCases) {
    pub::CoverNotes notes;
    pub::Raster r = pub::DrawCover({c.title, "", ""}, 600, 800, true, &notes);
    EXPECT_EQ(notes.title_cut, c.cut) << c.title.substr(0, 20);
    EXPECT_EQ(notes.missing_glyphs, 0);
    int band_bottom = 800 * 60 / 100;
    EXPECT_EQ(CountNear(r, band_bottom + 8, 800, 255), 0) << "the title stays in its band";
  }
}

TEST(CoverTest, CharactersTheTypefaceLacksAreBoxesAndCounted) {
  struct {
    const char* title;
    int missing;
  } const kCases[] = {
      {"\xCE\x9F\xCE\xB4\xCF\x8C\xCF\x82", 0},                     /* Greek */
      {"\xD0\x9A\xD0\xBD\xD0\xB8\xD0\xB3\xD0\xB0", 0},             /* Cyrillic */
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xE3\x81\xAE\xE6\x9C\xAC", 5}, /* CJK */
      {"Bad \xC3 byte", 0}, /* U+FFFD is in the typeface */
  };
  for (const auto& c : kCases) {
    pub::CoverNotes notes;
    pub::Raster r = pub::DrawCover({c.title, "", ""}, 600, 800, false, &notes);
    EXPECT_EQ(notes.missing_glyphs, c.missing) << c.title;
    EXPECT_GT(CountNear(r, 800 * 18 / 100, 800 * 60 / 100, 255), 100)
        << c.title << ": something is drawn";
  }
}

}  // namespace
