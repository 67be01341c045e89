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

/* The book's own hierarchy: the first source's nested list, else
   rel="up", else the numbering of titles of sources with h1 alone; notes
   titles, title page lines and the site's header are no entries. */
TEST(TocTest, NestsAsTheBookDoes) {
  struct Src {
    std::vector<pub::Heading> headings;
    int up = -1;
  };
  struct Case {
    const char* name;
    std::vector<Src> docs;
    std::vector<std::pair<int, int>> outline; /* the first source's */
    std::vector<int> depths;                  /* of the entries, in order */
  };
  auto h1 = [](const char* t) { return pub::Heading{1, t, "h"}; };
  const Case kCases[] = {
      {"the index page's nested list",
       {{{h1("Book")}}, {{h1("Part")}}, {{h1("Chapter"), {2, "Sec", "s"}}}, {{h1("Next part")}}},
       {{0, 1}, {1, 2}, {0, 3}},
       {0, 0, 1, 2, 0}},
      {"a list out of reading order says nothing",
       {{{h1("Book")}}, {{h1("A")}}, {{h1("B")}}, {{h1("C")}}, {{h1("D")}}, {{h1("E")}}},
       {{0, 5}, {1, 1}, {0, 4}, {1, 2}, {0, 3}},
       {0, 0, 0, 0, 0, 0}},
      {"a link back in passing leaves the list standing",
       {{{h1("Book")}}, {{h1("A")}}, {{h1("A.1")}}, {{h1("B")}}, {{h1("B.1")}}},
       {{0, 1}, {1, 2}, {2, 1}, {0, 3}, {1, 4}},
       {0, 0, 1, 0, 1}},
      {"a site's menu, then the nested contents; rel=up places the rest",
       {{{h1("Book")}}, {{h1("A")}}, {{h1("A.1")}}, {{h1("A.1.1")}, 2}, {{h1("B")}}},
       {{0, 1}, {0, 4}, {0, 1}, {1, 2}, {0, 4}},
       {0, 0, 1, 2, 0}},
      {"rel=up",
       {{{h1("Top")}},
        {{{2, "Ch", "c"}}, 0},
        {{{2, "Sec", "s"}}, 1},
        {{{2, "Sub", "u"}}, 2},
        {{{2, "Ch 2", "c"}}, 0}},
       {},
       {0, 0, 1, 2, 0}},
      {"numbered titles of h1 alone",
       {{{h1("Part I. Start")}}, {{h1("1. Intro")}}, {{h1("1.1 Scope")}}, {{h1("2. Use")}}},
       {},
       {0, 1, 2, 1}},
      {"without any, by level across the sources",
       {{{h1("A")}}, {{{2, "B", "b"}}}, {{h1("C")}}},
       {},
       {0, 1, 0}},
      {"a page title above the page's h1 sections",
       {{{{0, "bup-add(1)", "t"}, h1("NAME"), h1("SYNOPSIS")}},
        {{{0, "bup-cat(1)", "t"}, h1("NAME")}}},
       {},
       {0, 1, 1, 0, 1}},
      {"notes, title page lines and the site's header",
       {{{h1("Title"), {2, "Subtitle", "s", -1, false}}},
        {{h1("Site docs"), {2, "One", "o"}, {3, "Notes", "n", -1, false}}},
        {{h1("Site docs"), {2, "Two", "t"}}},
        {{h1("Site docs"), {2, "Three", "t"}}}},
       {},
       {0, 1, 1, 1}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    pub::Project p;
    pub::Book book;
    book.project = &p;
    for (const Src& s : c.docs) {
      book.docs.emplace_back();
      book.docs.back().out_name = "d" + std::to_string(book.docs.size()) + ".xhtml";
      book.docs.back().headings = s.headings;
      book.docs.back().up = s.up;
    }
    book.docs[0].outline = c.outline;
    std::vector<pub::NavEntry> toc = pub::TableOfContents(book);
    std::vector<int> depths;
    for (const pub::NavEntry& e : toc) depths.push_back(e.depth);
    EXPECT_EQ(depths, c.depths);
    for (const pub::NavEntry& e : toc)
      for (const char* gone : {"Subtitle", "Notes", "Site docs"}) EXPECT_NE(e.label, gone);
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
  book.facts.title_suffix = " | Site";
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
    EXPECT_EQ(pub::CommonTitleSuffix(book.docs), c.suffix) << c.titles[0];
  }
}

}  // namespace
