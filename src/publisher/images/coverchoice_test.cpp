/*
** The cover the first document marks: by file name first, then by what
** the img element says, then a large upright first picture; nothing that
** only mentions the word inside another.
*/
#include "publisher/images/coverchoice.h"

#include <gtest/gtest.h>

namespace {

TEST(CoverChoiceTest, SaysCoverAsAWordOnly) {
  struct {
    const char* text;
    bool says;
  } const kCases[] = {
      {"cover", true},         {"Cover", true},           {"book-cover", true},
      {"cover_image", true},   {"coverimage", true},      {"Front cover", true},
      {"frontcover", true},    {"img cover big", true},   {"discovery", false},
      {"covered bridge", false}, {"recover", false},      {"", false},
      {"uncovered", false},    {"coverage", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(pub::SaysCover(c.text), c.says) << c.text;
}

TEST(CoverChoiceTest, OrderOfChoice) {
  using pub::ShownImage;
  const ShownImage logo{"/b/logo.png", "", "", "Logo", 200, 100};
  const ShownImage big{"/b/photo.jpg", "", "", "A river", 1200, 1800};
  const ShownImage wide{"/b/photo.jpg", "", "", "", 1800, 1200};
  const ShownImage named{"/b/img/Cover.JPG", "", "", "", 100, 100};
  const ShownImage by_class{"/b/x.png", "", "book-cover", "", 10, 10};
  const ShownImage by_alt{"/b/y.png", "", "", "Cover of the book", 10, 10};
  struct {
    std::vector<ShownImage> images;
    int cover;
  } const kCases[] = {
      {{}, -1},
      {{logo, by_class, named}, 2}, /* the file name wins */
      {{logo, by_alt}, 1},
      {{big, logo}, 0},              /* a large upright first picture */
      {{wide}, -1},                  /* not upright */
      {{logo, big}, -1},             /* not the first */
      {{ShownImage{"/b/p.jpg", "", "", "", 500, 599}}, -1}, /* too small */
      {{ShownImage{"/b/recover.png", "", "", "", 10, 10}}, -1},
  };
  for (size_t i = 0; i < std::size(kCases); i++)
    EXPECT_EQ(pub::MarkedCover(kCases[i].images), kCases[i].cover) << "case " << i;
}

}  // namespace
