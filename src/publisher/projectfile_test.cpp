/*
** The project file on its own: every text survives a save and a parse,
** editors' line ends are taken, and a malformed file names its line.
*/
#include "publisher/projectfile.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Saves a project as text, parses it into a fresh one and compares, so AppendEscaped and Unescape
// must stay exact inverses.
TEST(ProjectFileTest, EveryByteOfTextRoundTrips) {
  pub::Project p;
  for (int c = 0; c < 256; c++) {
    // Only 00 to 7F go in singly: a lone byte from 80 up is not UTF-8, and the parser would refuse
    // the whole text.
    if (c < 0x80) p.book_title += (char)c;
  }
  p.book_title += "\xc3\xa9\xf0\x9f\x8e\x89";
  // The length is given because a plain C string would end at the NUL; the file holds it as \x00.
  p.author_first_name = std::string("nul\0inside", 10);
  p.sources = {" a b ", "c\\d", "\xe6\x97\xa5.html"};
  // Zoom takes 0 to 2 and BuildTarget 0 to 3, so these are a lowest and a highest accepted value.
  p.zoom = 0;
  p.build_target = 3;
  p.keep_anchors = true;
  p.underline_links = false;
  pub::Project q;
  std::string error;
  ASSERT_TRUE(pub::ParseProjectFile(pub::FormatProjectFile(p), &q, &error)) << error;
  EXPECT_EQ(q.book_title, p.book_title);
  EXPECT_EQ(q.author_first_name, p.author_first_name);
  EXPECT_EQ(q.sources, p.sources);
  EXPECT_EQ(q.zoom, 0);
  EXPECT_EQ(q.build_target, 3);
  EXPECT_TRUE(q.keep_anchors);
  EXPECT_FALSE(q.underline_links);
  // Comparing the whole texts also covers the properties not checked one by one above.
  EXPECT_EQ(pub::FormatProjectFile(q), pub::FormatProjectFile(p));
}

TEST(ProjectFileTest, CarriageReturnLineEndsAndMissingKeysAreAccepted) {
  pub::Project p;
  std::string error;
  // The third line is empty once its carriage return is dropped, and is skipped.
  std::string text = std::string(pub::kProjectFileHeader) + "\r\nBookTitle=T\r\n\r\nSource=a\r\n";
  ASSERT_TRUE(pub::ParseProjectFile(text, &p, &error)) << error;
  EXPECT_EQ(p.book_title, "T");
  EXPECT_EQ(p.sources, std::vector<std::string>{"a"});
  EXPECT_EQ(p.zoom, 2);
}

TEST(ProjectFileTest, MalformedTextsAreRefusedWithTheirLine) {
  const std::string h = std::string(pub::kProjectFileHeader) + "\n";
  struct Case {
    std::string text;
    const char* expected;
  };
  // 99999999999 has 11 digits and is refused by its length, before any arithmetic; \xa0 fails
  // because its first digit, 10, is above 7.
  const Case kCases[] = {
      {"", "empty"},
      {"BookTitle=x\n", "not a project file"},
      {h + "BookTitle\n", "Line 2 of the project file is not of the form Key=value"},
      {h + "Colour=red\n", "Line 2 of the project file has the unknown key \"Colour\""},
      {h + "Zoom=1\nZoom=2\n", "Line 3 of the project file sets Zoom a second time"},
      {h + "Zoom=3\n", "needs a whole number from 0 to 2"},
      {h + "Zoom=1x\n", "needs a whole number"},
      {h + "Zoom=\n", "needs a whole number"},
      {h + "BuildTarget=99999999999\n", "needs a whole number from 0 to 3"},
      {h + "Compress=yes\n", "needs true or false"},
      {h + "BookTitle=a\\q\n", "bad escape"},
      {h + "BookTitle=a\\\n", "bad escape"},
      {h + "BookTitle=a\\x4\n", "bad escape"},
      {h + "BookTitle=a\\xa0\n", "bad escape"},
      {h + "Source=\\xc3\\xa9\n", "bad escape"},
      {h + "BookTitle=a\tb\n", "control character"},
      {h + "Source=\n", "names no source path"},
      {h + "BookTitle=\xc3\x28\n", "not UTF-8"},
      {h + "BookTitle=\xed\xa0\x80\n", "not UTF-8"},
  };
  for (const Case& c : kCases) {
    pub::Project p;
    // The parser fills a project of its own and moves it out only on success, so this title must
    // survive every failure.
    p.book_title = "unchanged";
    std::string error;
    EXPECT_FALSE(pub::ParseProjectFile(c.text, &p, &error)) << c.text;
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.text << " -> " << error;
    EXPECT_EQ(p.book_title, "unchanged");
  }
}

}  // namespace
