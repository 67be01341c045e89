/*
** The table of contents nests h1-h3 by level across sources; a source
** without headings is one entry under its title.
*/
#include "publisher/write/toc.h"

#include <gtest/gtest.h>

namespace {

TEST(TocTest, HeadingsNestByLevel) {
  pub::Project p;
  p.book_title = "Book";
  pub::Book book;
  book.project = &p;
  book.docs.resize(4);
  book.docs[0].out_name = "a.xhtml";
  book.docs[0].headings = {{1, "One", "h-1"}, {3, "Deep", "d"}, {2, "Two", "t"}, {2, "", ""}};
  book.docs[1].out_name = "b.xhtml";
  book.docs[1].title = "Bee";
  book.docs[2].out_name = "c.xhtml";
  book.docs[2].headings = {{3, "Low", "l"}, {1, "Top", "top"}};
  book.docs[3].out_name = "d.xhtml";
  std::vector<pub::NavEntry> toc = pub::TableOfContents(book);
  struct {
    int depth;
    const char *label, *href;
  } const kWant[] = {
      {0, "One", "a.xhtml#h-1"}, {1, "Deep", "a.xhtml#d"}, {1, "Two", "a.xhtml#t"},
      {0, "Bee", "b.xhtml"},     {0, "Low", "c.xhtml#l"},  {0, "Top", "c.xhtml#top"},
      {0, "Book", "d.xhtml"},
  };
  ASSERT_EQ(toc.size(), sizeof kWant / sizeof kWant[0]);
  for (size_t i = 0; i < toc.size(); i++) {
    EXPECT_EQ(toc[i].depth, kWant[i].depth) << i;
    EXPECT_EQ(toc[i].label, kWant[i].label) << i;
    EXPECT_EQ(toc[i].href, kWant[i].href) << i;
  }
}

/* A document's title: its first h1, else its <title> without the site's
   suffix, else its first heading, else the book's title or its name. */
TEST(TocTest, DocumentTitles) {
  pub::Project p;
  pub::Book book;
  book.project = &p;
  book.docs.resize(1);
  pub::SourceDoc& d = book.docs[0];
  d.out_name = "x.xhtml";
  EXPECT_EQ(pub::DocTitle(book, 0), "x.xhtml");
  p.book_title = "Book";
  EXPECT_EQ(pub::DocTitle(book, 0), "Book");
  d.headings = {{2, "", ""}, {3, "Heading", "h"}};
  EXPECT_EQ(pub::DocTitle(book, 0), "Heading") << "the first heading with text";
  d.title = "Own | Site";
  EXPECT_EQ(pub::DocTitle(book, 0), "Own | Site");
  book.title_suffix = " | Site";
  EXPECT_EQ(pub::DocTitle(book, 0), "Own") << "the <title> wins over an h2 or h3";
  d.headings.Edit().push_back({1, "Top", "t"});
  EXPECT_EQ(pub::DocTitle(book, 0), "Top") << "an h1 wins over everything";
}

/* The site's suffix is what every <title> ends with, from a blank and a
   mark on, leaving text before it in each. */
TEST(TocTest, CommonTitleSuffix) {
  struct {
    std::vector<std::string> titles;
    const char* suffix;
  } const kCases[] = {
      {{"Usage \xE2\x80\x94 W 1.0 documentation", "Install \xE2\x80\x94 W 1.0 documentation"},
       " \xE2\x80\x94 W 1.0 documentation"},
      {{"A | Site", "", "B | Site"}, " | Site"},
      {{"Home | Site", "Home | Site"}, " | Site"},
      {{"Intro - My Book", "Setup - My Book"}, " - My Book"},
      {{"Home \xC2\xBB Guide", "API \xC2\xBB Guide"}, " \xC2\xBB Guide"},
      {{"Install", "Uninstall"}, ""},               /* no separator */
      {{"Chapter 1. Intro", "Chapter 2. Use"}, ""}, /* nothing in common at the end */
      {{"Caf\xC3\xA9 Bar", "Th\xC3\xA9 Bar"}, ""},  /* a letter, not a mark */
      {{"Only - Site"}, ""},                        /* one title */
      {{"- Site", "A - Site"}, ""},                 /* it would leave a title empty */
  };
  for (const auto& c : kCases) {
    pub::Book book;
    for (const std::string& t : c.titles) {
      book.docs.emplace_back();
      book.docs.back().title = t;
    }
    EXPECT_EQ(pub::CommonTitleSuffix(book), c.suffix) << c.titles[0];
  }
}

}  // namespace
