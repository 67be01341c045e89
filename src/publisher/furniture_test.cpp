/*
** Page furniture left out of real documentation's pages: DocBook-like
** pages with their navigation tables on every page, Sphinx-like pages
** with sidebars, permalink signs and a footer; the titles and the table of
** contents that remain; epubcheck over both books.
*/
#include "publisher/furniture.h"

#include <gtest/gtest.h>

#include "publisher/testing/booktest.h"

namespace {

using pubtest::Contains;
using pubtest::LogHas;
using pubtest::WriteFile;

/* A DocBook-like page: a navigation header and footer table around the
   chapter, the first page without "Prev" and "Up", the last without
   "Next". */
std::string DocBookPage(int n, int last) {
  std::string title = n == 0 ? "The Widget Manual"
                             : "Chapter " + std::to_string(n) + ". Topic " + std::to_string(n);
  // Page 1 leads back to index.html, later pages to the chapter before: page 3 gets ch02.html.
  // Page 0 has no previous page and the last page no next one.
  std::string prev = n == 0 ? "" : n == 1 ? "index.html" : "ch0" + std::to_string(n - 1) + ".html";
  std::string next = n == last ? "" : "ch0" + std::to_string(n + 1) + ".html";
  // A missing target leaves a no-break space in the cell, so the first and last page have fewer
  // links but the same nesting of table cells as the pages between them. The search for bars
  // compares that nesting.
  auto link = [](const std::string& href, const char* key, const char* text) {
    return href.empty()
               ? std::string("&nbsp;")
               : "<a accesskey=\"" + std::string(key) + "\" href=\"" + href + "\">" + text + "</a>";
  };
  return "<html><head><title>" + title +
         "</title></head><body>"
         "<div class=\"navheader\"><table width=\"100%\" summary=\"Navigation header\">"
         "<tr><th colspan=\"3\" align=\"center\">" +
         title +
         "</th></tr>"
         "<tr><td width=\"20%\" align=\"left\">" +
         link(prev, "p", "Prev") +
         "</td><th width=\"60%\" align=\"center\">&nbsp;</th><td width=\"20%\" align=\"right\">" +
         link(next, "n", "Next") +
         "</td></tr></table><hr></div>"
         "<div class=\"chapter\"><div class=\"titlepage\"><div><div><h1 class=\"title\">"
         "<a name=\"c" +
         std::to_string(n) + "\"></a>" + title +
         "</h1></div></div></div>"
         "<p>The text of " +
         title +
         ", which says what the chapter is about.</p>"
         "<h2>Details of part " +
         std::to_string(n) +
         "</h2><p>More text.</p></div>"
         "<div class=\"navfooter\"><hr><table width=\"100%\" summary=\"Navigation footer\">"
         "<tr><td width=\"40%\" align=\"left\">" +
         link(prev, "p", "Prev") + "</td><td width=\"20%\" align=\"center\">" +
         link(n ? "index.html" : "", "u", "Up") + "</td><td width=\"40%\" align=\"right\">" +
         link(next, "n", "Next") +
         "</td></tr>"
         "<tr><td width=\"40%\" align=\"left\" valign=\"top\">Previous topic </td>"
         "<td width=\"20%\" align=\"center\">" +
         link(n ? "index.html" : "", "h", "Home") +
         "</td><td width=\"40%\" align=\"right\" valign=\"top\"> Next topic</td></tr>"
         "</table></div></body></html>";
}

/* A Sphinx-like page in api/: related bars and a sidebar marked as
   navigation, "¶" permalinks in every heading, a footer on every page and
   an image in _static/, one folder up. */
std::string SphinxPage(const std::string& name, const std::string& title, bool h1) {
  // With h1 false the page title is an h2 and the document has no h1 at all; the config page uses
  // this to test the title taken from the head.
  std::string h = h1 ? "h1" : "h2";
  // Two self-links of different form: the first is a bare mark after the title, the second wraps
  // all the words of its heading. Both point at the id of the section around the heading, as the
  // headings carry no id themselves.
  return "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + title +
         " &#8212; Widget 1.0 documentation</title></head><body>"
         "<div class=\"related\" role=\"navigation\" aria-label=\"related navigation\">"
         "<h3>Navigation</h3><ul><li><a href=\"../index.html\">Widget 1.0 documentation</a> "
         "&#187;</li></ul></div>"
         "<div class=\"document\"><div class=\"documentwrapper\"><div class=\"bodywrapper\">"
         "<div class=\"body\" role=\"main\"><section id=\"" +
         name + "\"><" + h + ">" + title + "<a class=\"headerlink\" href=\"#" + name +
         "\" title=\"Permalink to this heading\">"
         "\xC2\xB6</a></" +
         h + "><p>About " + title +
         ". <img src=\"../_static/diagram.png\" "
         "alt=\"diagram\"><span hidden>secret note</span><span aria-hidden=\"true\">icon</span></p>"
         "<section id=\"" +
         name + "-more\"><h2><a class=\"reference\" href=\"#" + name + "-more\">More on " + title +
         "</a></h2><p>Details.</p></section></section></div></div></div>"
         "<div class=\"sphinxsidebar\" role=\"navigation\" aria-label=\"main navigation\">"
         "<div class=\"sphinxsidebarwrapper\"><p class=\"logo\"><img "
         "src=\"../_static/logo.png\"></p>"
         "<h3>Table of Contents</h3><ul><li><a href=\"#" +
         name + "\">" + title +
         "</a></li></ul>"
         "<div role=\"note\"><h3>This Page</h3><ul><li><a href=\"../_sources/api/" +
         name +
         ".rst.txt\">Show Source</a></li></ul></div></div></div><div class=\"clearer\"></div></div>"
         "<div class=\"footer\">&#169; Copyright 2024, the Widget authors. Created using "
         "<a href=\"https://www.sphinx-doc.org/\">Sphinx</a> 7.2.6.</div></body></html>";
}

// Each test gets fresh source and output folders. log_ holds the lines of the last Build, so the
// log helpers are of use only after it.
class FurnitureTest : public ::testing::Test {
 protected:
  // Writes the sources, named relative to src_, into one EPUB and returns its entries by name. A
  // failed build is reported with EXPECT_TRUE because the fatal ASSERT macros need a function
  // returning void.
  std::map<std::string, std::string> Build(const std::vector<std::string>& sources) {
    pub::Project p = pubtest::MakeProject(out_.path(), {});
    for (const std::string& s : sources) p.sources.push_back(src_ / s);
    std::string error;
    // Emptied so that counts after a second Build do not include the first one's lines.
    log_ = {};
    EXPECT_TRUE(pub::WriteEpub(p, &log_, &error)) << error;
    return pubtest::ZipMap(out_ / "book.epub");
  }
  // Counts lines, not occurrences, which lets a test tell one summary line from a line per page.
  int LogLines(const std::string& part) {
    int n = 0;
    for (const std::string& l : log_.lines) n += Contains(l, part);
    return n;
  }
  pubtest::ScratchDir src_, out_;
  pub::BuildLog log_;
};

// The bars here are not exact copies, since titles, targets or the links present differ from page
// to page. They can be found only by their common structure and recurring link words.
TEST_F(FurnitureTest, DocBookNavigationTablesLeaveEveryPage) {
  std::vector<std::string> names = {"index.html"};
  for (int n = 1; n <= 4; n++) names.push_back("ch0" + std::to_string(n) + ".html");
  for (int n = 0; n <= 4; n++) WriteFile(src_ / names[n], DocBookPage(n, 4));
  std::map<std::string, std::string> m = Build(names);
  for (const char* doc : {"index", "ch01", "ch02", "ch03", "ch04"}) {
    // operator[] yields an empty string for a missing entry, and the absence checks would pass on
    // that; the checks for the chapter's text and its h2 are what fail then.
    const std::string& x = m["EPUB/" + std::string(doc) + ".xhtml"];
    SCOPED_TRACE(doc);
    for (const char* bar : {">Prev<", ">Next<", ">Home<", ">Up<", "Previous topic", "<hr"})
      EXPECT_FALSE(Contains(x, bar)) << bar << "\n" << x;
    EXPECT_TRUE(Contains(x, "which says what the chapter is about.")) << x;
    EXPECT_TRUE(Contains(x, "<h2")) << "the chapter's own headings stay";
  }
  EXPECT_TRUE(Contains(m["EPUB/ch02.xhtml"], "<title>Chapter 2. Topic 2</title>"));
  const std::string& nav = m["EPUB/nav.xhtml"];
  // The h1 has no id of its own, as the anchor sits on the a inside it, so the generated ids run
  // h-1 for the h1 and h-2 for the h2.
  EXPECT_TRUE(Contains(
      nav, ">Chapter 3. Topic 3</a><ol><li><a href=\"ch03.xhtml#h-2\">Details of part 3</a>"))
      << nav;
  EXPECT_FALSE(Contains(nav, "Prev")) << nav;
  EXPECT_EQ(LogLines("page furniture left out"), 1) << "one line for the kind, not one a page";
  // Two bars on each of five pages make 10. The table inside a bar is a block as well, but only
  // the outermost repeated block is counted.
  EXPECT_TRUE(LogHas(log_,
                     "page furniture left out: 10 block(s) repeated across documents in 5 "
                     "document(s)"));
}

TEST_F(FurnitureTest, SphinxSidebarsPermalinksAndFooterLeaveTheBook) {
  WriteFile(src_ / "_static/diagram.png", pubtest::SampleImage("roof.png"));
  WriteFile(src_ / "_static/logo.png", pubtest::SampleImage("sky.jpg"));
  WriteFile(src_ / "api/usage.html", SphinxPage("usage", "Usage", true));
  WriteFile(src_ / "api/install.html", SphinxPage("install", "Installing", true));
  WriteFile(src_ / "api/config.html", SphinxPage("config", "Configuration", false));
  std::map<std::string, std::string> m =
      Build({"api/usage.html", "api/install.html", "api/config.html"});
  for (const char* doc : {"usage", "install", "config"}) {
    const std::string& x = m["EPUB/" + std::string(doc) + ".xhtml"];
    SCOPED_TRACE(doc);
    for (const char* gone : {"\xC2\xB6", "This Page", "Show Source", "Navigation",
                             "Table of Contents", "Copyright", "secret note", "icon", "logo"})
      EXPECT_FALSE(Contains(x, gone)) << gone << "\n" << x;
    EXPECT_TRUE(Contains(x, "<img src=\"diagram.png\" alt=\"diagram\"")) << x;
    EXPECT_TRUE(Contains(x, ">More on ")) << "a self-link of words keeps them, unlinked\n" << x;
    // Each fragment link in these pages is a self-link or lies in the sidebar, so none may remain,
    // not even around the words that were kept.
    EXPECT_FALSE(Contains(x, "href=\"#")) << x;
  }
  // The logo is shown only in the sidebar, the diagram in the text. The name checked ends in .jpg
  // because the bytes written to logo.png come from sky.jpg.
  EXPECT_TRUE(m.count("EPUB/diagram.png") && !m.count("EPUB/logo.jpg"))
      << "the sidebar's logo stays out";
  EXPECT_TRUE(Contains(m["EPUB/usage.xhtml"], "<title>Usage</title>"));
  EXPECT_TRUE(Contains(m["EPUB/config.xhtml"], "<title>Configuration</title>"))
      << "no h1: the <title> without the site's suffix";
  const std::string& nav = m["EPUB/nav.xhtml"];
  for (const char* label :
       {">Usage</a>", ">More on Usage</a>", ">Installing</a>", ">Configuration</a>"})
    EXPECT_TRUE(Contains(nav, label)) << label << "\n" << nav;
  for (const char* gone : {"This Page", "Navigation</a>", "Table of Contents", "\xC2\xB6"})
    EXPECT_FALSE(Contains(nav, gone)) << gone;
  EXPECT_TRUE(Contains(nav, "epub:type=\"landmarks\"")) << nav;
  EXPECT_TRUE(Contains(nav, "<a epub:type=\"bodymatter\" href=\"usage.xhtml\">")) << nav;
  EXPECT_FALSE(Contains(m["EPUB/toc.ncx"], "This Page"));
  // Each page has the related bar and the sidebar, two hidden spans, two self-links and one
  // footer, times three pages. The contents link inside the sidebar is not counted as a self-link,
  // since it goes with the sidebar.
  const char* const kLines[] = {
      "page furniture left out: 6 navigation element(s) in 3 document(s)",
      "page furniture left out: 6 hidden element(s) in 3 document(s)",
      "page furniture left out: 6 heading self-link(s) in 3 document(s)",
      "page furniture left out: 3 block(s) repeated across documents in 3 document(s)"};
  for (const char* line : kLines) EXPECT_TRUE(LogHas(log_, line)) << line;
  EXPECT_EQ(LogLines("page furniture left out"), 4);
}

/* Blocks that recur but are content stay: a chapter's short label, a
   sentence whose links recur, a block that only one document of many
   holds, a list of different links. */
TEST_F(FurnitureTest, RepeatedContentStays) {
  std::vector<std::string> names;
  for (int n = 1; n <= 4; n++) {
    names.push_back("c" + std::to_string(n) + ".html");
    // The pages form a ring: 1 to 4 link to c2, c3, c4 and c1. The sentence thus has different
    // targets on each page and is no exact repeat, although its link words recur.
    std::string other = "c" + std::to_string(n % 4 + 1) + ".html";
    // Each block stays for its own reason. "Exercises" has no link and fewer than 60 characters;
    // the sentence is one block with more than three letters outside its links; "Reading 1" occurs
    // in one document; the "Next" block is on page 1 alone, short of more than half of four.
    WriteFile(src_ / names.back(),
              "<h1>Part " + std::to_string(n) + "</h1><p>Exercises</p><p>To <a href=\"" + other +
                  "\">next</a> and <a href=\"c1.html\">back</a>.</p><ul><li><a href=\"" + other +
                  "\">Reading " + std::to_string(n) + "</a></li></ul>" +
                  (n == 1 ? "<div><a href=\"c2.html\">Next</a></div>" : ""));
  }
  std::map<std::string, std::string> m = Build(names);
  EXPECT_TRUE(Contains(m["EPUB/c3.xhtml"], "<p>Exercises</p>"));
  EXPECT_TRUE(Contains(m["EPUB/c3.xhtml"], ">Reading 3</a>"));
  EXPECT_TRUE(Contains(m["EPUB/c3.xhtml"], ">back</a>.</p>")) << "a sentence with links is no bar";
  EXPECT_TRUE(Contains(m["EPUB/c1.xhtml"], ">Next</a>"));
  EXPECT_EQ(LogLines("page furniture"), 0);
}

TEST_F(FurnitureTest, BooksPassEpubcheck) {
  if (!pubtest::HaveEpubcheck()) GTEST_SKIP() << "epubcheck not installed";
  std::vector<std::string> names = {"index.html"};
  for (int n = 1; n <= 4; n++) names.push_back("ch0" + std::to_string(n) + ".html");
  for (int n = 0; n <= 4; n++) WriteFile(src_ / names[n], DocBookPage(n, 4));
  // logo.png is not written in this test: only the sidebar refers to it.
  WriteFile(src_ / "_static/diagram.png", pubtest::SampleImage("roof.png"));
  WriteFile(src_ / "api/usage.html", SphinxPage("usage", "Usage", true));
  WriteFile(src_ / "api/config.html", SphinxPage("config", "Configuration", false));
  pubtest::ScratchDir out2;
  pub::Project p = pubtest::MakeProject(out_.path(), {});
  for (const std::string& s : names) p.sources.push_back(src_ / s);
  std::string error;
  ASSERT_TRUE(pub::WriteEpub(p, &log_, &error)) << error;
  // The second book needs its own folder, as both are called book.epub. The project is reused with
  // new sources, and log_ gathers the notes of both runs.
  p.output_directory = out2.path();
  p.sources = {src_ / "api/usage.html", src_ / "api/config.html"};
  ASSERT_TRUE(pub::WriteEpub(p, &log_, &error)) << error;
  // Both books are checked in one call, and each result must begin with a line that is just OK.
  for (const std::string& r : pubtest::Epubcheck({out_ / "book.epub", out2 / "book.epub"}))
    EXPECT_EQ(r.substr(0, 3), "OK\n") << r;
}

}  // namespace
