/*
** Identifiers: the content UUID follows every input and nothing else, the
** modification time honours SOURCE_DATE_EPOCH, anchor names.
*/
#include "publisher/support/ids.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>

#include "publisher/testing/scratch.h"

namespace {

pub::Book OneDocBook(const pub::Project* p, const std::string& text) {
  pub::Book b;
  b.project = p;
  b.docs.resize(1);
  b.docs[0].text = text;
  return b;
}

TEST(IdsTest, ContentUuidFollowsTheContent) {
  pub::Project p;
  p.book_title = "ab";
  pub::Book book = OneDocBook(&p, "<p>x</p>");
  std::string id = pub::ContentUuid(book, "en");
  ASSERT_EQ(id.size(), 45u) << id;
  EXPECT_EQ(id.substr(0, 9), "urn:uuid:");
  EXPECT_EQ(id[23], '5') << "version 5";
  EXPECT_NE(std::string("89ab").find(id[28]), std::string::npos) << "RFC 4122 variant";
  EXPECT_EQ(pub::ContentUuid(book, "en"), id) << "the same inputs, the same identifier";
  /* each change of an input changes it; fields cannot run into each other */
  pub::Project moved = p;
  moved.book_title = "a";
  moved.category = "b";
  pub::Book other = OneDocBook(&moved, "<p>x</p>");
  EXPECT_NE(pub::ContentUuid(other, "en"), id);
  other = OneDocBook(&p, "<p>y</p>");
  EXPECT_NE(pub::ContentUuid(other, "en"), id);
  other = OneDocBook(&p, "<p>x</p>");
  other.resources.add({"/x.png", "x.png", "image/png", "data"});
  EXPECT_NE(pub::ContentUuid(other, "en"), id);
  EXPECT_NE(pub::ContentUuid(other, "fr"), pub::ContentUuid(other, "en"));
}

TEST(IdsTest, ModifiedTime) {
  pubtest::ScratchDir dir;
  std::string a = pubtest::WriteFile(dir / "a.html", "a"),
              b = pubtest::WriteFile(dir / "b.png", "b");
  struct timeval times[2] = {{1600000000, 0}, {1600000000, 0}};
  ASSERT_EQ(utimes(a.c_str(), times), 0);
  times[0].tv_sec = times[1].tv_sec = 1700000000;
  ASSERT_EQ(utimes(b.c_str(), times), 0);
  pub::Book book;
  book.inputs = {a, b};
  struct {
    const char* epoch; /* nullptr: unset */
    const char* time;
  } const kCases[] = {
      {nullptr, "2023-11-14T22:13:20Z"}, /* the newest input */
      {"0", "1970-01-01T00:00:00Z"},
      {"1700000000", "2023-11-14T22:13:20Z"},
      {"86400", "1970-01-02T00:00:00Z"},
      {"", "2023-11-14T22:13:20Z"}, /* not a number: the inputs */
      {"12x", "2023-11-14T22:13:20Z"},
      {"-1", "2023-11-14T22:13:20Z"},
      {"1234567890123456", "2023-11-14T22:13:20Z"}, /* 16 digits: too long */
      {"253402300799", "9999-12-31T23:59:59Z"},     /* the last time with a 4-digit year */
      {"253402300800", "9999-12-31T23:59:59Z"},     /* year 10000: clamped */
      {"999999999999999", "9999-12-31T23:59:59Z"},  /* 15 digits: clamped */
  };
  for (const auto& c : kCases) {
    if (c.epoch)
      setenv("SOURCE_DATE_EPOCH", c.epoch, 1);
    else
      unsetenv("SOURCE_DATE_EPOCH");
    EXPECT_EQ(pub::ModifiedTime(book), c.time) << (c.epoch ? c.epoch : "unset");
  }
  unsetenv("SOURCE_DATE_EPOCH");
  /* an input whose time lies beyond the year 9999 is clamped alike, where
     the file system can hold such a time at all */
  times[0].tv_sec = times[1].tv_sec = 300000000000;
  struct stat st;
  if (utimes(b.c_str(), times) == 0 && stat(b.c_str(), &st) == 0 && st.st_mtime > 253402300799) {
    EXPECT_EQ(pub::ModifiedTime(book), "9999-12-31T23:59:59Z");
  }
}

TEST(IdsTest, SanitizedIds) {
  const char* const kCases[][2] = {
      {"plain", "plain"},
      {"with space", "with_space"},
      {"1st", "x1st"},
      {"a:b", "a_b"},
      {"\xC3\xA9t\xC3\xA9", "_c3_a9t_c3_a9"},
      {"", ""},
      {"-x", "x-x"},
      {"_ok.1", "_ok.1"},
      {"..", "x.."},
  };
  for (const auto& c : kCases) EXPECT_EQ(pub::SanitizeId(c[0]), c[1]) << c[0];
}

}  // namespace
