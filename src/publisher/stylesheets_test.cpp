/*
** Tests of the sources' stylesheets in a book: what a DocBook-like and a
** Sphinx-like source keep of their styling, how classes that collide stay
** right per document, and that the books pass epubcheck and the OEB DTDs.
*/
#include "publisher/stylesheets.h"

#include <gtest/gtest.h>

#include "publisher/testing/booktest.h"
#include "publisher/testing/sheettest.h"

namespace {

using pubtest::Contains;
using pubtest::LogHas;
using pubtest::ReadFile;
using pubtest::StylesheetTest;
using pubtest::WriteFile;

/* A WOFF2 font as far as its signature goes. */
const std::string kWoff2("wOF2\0\1\0\0\0\0\0\0\0\0\0\0", 16);

/* DocBook's output: every chapter links one stylesheet that styles the
   admonition divs by class, with an icon beside the stylesheet. */
TEST_F(StylesheetTest, DocBookAdmonitionsKeepTheirStyle) {
  // Three rules for three outcomes: plain declarations that both formats keep, a url() that must
  // follow its image into the book, and a class used inside the admonition.
  WriteFile(src_ / "docbook.css",
            "div.note, div.warning { border: 1px solid #888; padding: 0.5em; }\n"
            "div.note { background: url(images/note.png) no-repeat; }\n"
            ".title { font-weight: bold }\n");
  WriteFile(src_ / "images/note.png", pubtest::SampleImage("roof.png"));
  const char* const kPage =
      "<html><head><title>%s</title><link rel=\"stylesheet\" type=\"text/css\" "
      "href=\"docbook.css\"></head><body><div class=\"chapter\"><h1>%s</h1>"
      "<div class=\"note\"><h3 class=\"title\">Note</h3><p>Mind the gap.</p></div>"
      "<div class=\"warning\" style=\"margin-left: 2em\"><p>Hot.</p></div></div></body></html>";
  // The pages differ only in title and heading, so both links resolve to the same real path and
  // the second finds the sheet already collected.
  for (const char* ch : {"ch01", "ch02"}) {
    char page[1024];
    // kPage has two %s, title then h1, and both take the chapter name; a third placeholder would
    // need a third argument here.
    snprintf(page, sizeof page, kPage, ch, ch);
    WriteFile(src_ / (std::string(ch) + ".html"), page);
  }
  auto epub = Epub({"ch01.html", "ch02.html"});
  const std::string& css = epub["EPUB/docbook.css"];
  EXPECT_TRUE(Contains(css, "div.note, div.warning { border: 1px solid #888; padding: 0.5em; }"))
      << css;
  // The source's images/note.png loses its folder: sheet and image both land directly in EPUB/,
  // and the marker left for the url becomes the href from one to the other.
  EXPECT_TRUE(Contains(css, "background: url(\"note.png\") no-repeat;")) << css;
  EXPECT_TRUE(epub.count("EPUB/note.png"));
  for (const char* doc : {"EPUB/ch01.xhtml", "EPUB/ch02.xhtml"}) {
    const std::string& x = epub[doc];
    // Neither heading has an id, so NameHeadings numbers them in document order: the h1 takes h-1
    // and the note's h3 takes h-2.
    EXPECT_TRUE(Contains(x, "<div class=\"note\"><h3 id=\"h-2\" class=\"title\">Note</h3>")) << x;
    // The attribute is filtered and written anew rather than copied, hence the semicolon the
    // source does not have.
    EXPECT_TRUE(Contains(x, "<div class=\"warning\" style=\"margin-left: 2em;\">")) << x;
    /* the source's sheet, then the engine's, whose switches then win */
    EXPECT_TRUE(Contains(x,
                         "href=\"docbook.css\"/><link rel=\"stylesheet\" type=\"text/css\" "
                         "href=\"style.css\"/></head>"))
        << x;
  }
  /* written once, listed once */
  const std::string& opf = epub["EPUB/package.opf"];
  // The name starts 6 characters into the match and ends before character 17, so searching again
  // from first + 20 skips this entry and finds only a second mention.
  size_t first = opf.find("href=\"docbook.css\" media-type=\"text/css\"");
  EXPECT_NE(first, std::string::npos) << opf;
  EXPECT_EQ(opf.find("docbook.css", first + 20), std::string::npos);
  // ScanHead logs this phrase for a source whose sheets are replaced by the book's own; here they
  // are kept, so it must not appear.
  EXPECT_FALSE(LogHas(log_, "style sheets are not used"));
  EXPECT_EQ(Check().substr(0, 3), "OK\n") << Check();
  EXPECT_EQ(OebValid({"ch01.html", "ch02.html"}), "");
  std::string oeb_css = ReadFile(out_ / "docbook.css");
  EXPECT_TRUE(Contains(oeb_css, "div.note, div.warning { border: 1px solid #888;")) << oeb_css;
  EXPECT_FALSE(Contains(oeb_css, "background")); /* not in the OEB 1.2 subset */
  // CollectSheet picks the media type by flavor: the same sheet is text/css in the EPUB and
  // text/x-oeb1-css here.
  EXPECT_TRUE(
      Contains(ReadFile(out_ / "book.opf"), "href=\"docbook.css\" media-type=\"text/x-oeb1-css\""));
}

/* Sphinx's layout: pages in a folder, the sheets one folder up in
   _static/, a sheet that imports a web font and a local one. */
TEST_F(StylesheetTest, SphinxImportsKeepLocalFontsOnly) {
  // One remote import and one local import, so the test can tell that dropping the first leaves
  // the second and the rules after it in place.
  WriteFile(src_ / "_static/basic.css",
            "@import url(\"https://fonts.googleapis.com/css?family=Lato\");\n"
            "@import 'fonts.css';\n"
            "a.headerlink { visibility: hidden; }\n"
            "body { font-family: Lato, Local, sans-serif; }\n");
  // The first @font-face mixes a local and a remote source and must survive with the local one
  // alone; the second has only a remote source and must go whole.
  WriteFile(src_ / "_static/fonts.css",
            "@font-face { font-family: Local; src: url(fonts/local.woff2) format('woff2'), "
            "url(https://fonts.gstatic.com/x.woff2) format('woff2'); }\n"
            "@font-face { font-family: Lato; src: url(https://fonts.gstatic.com/lato.woff2); }\n");
  WriteFile(src_ / "_static/fonts/local.woff2", kWoff2);
  // The page sits in text/ and reaches its sheet through "..", while fonts.css and local.woff2 are
  // named relative to the sheets that reference them, not to the page.
  WriteFile(
      src_ / "text/intro.html",
      "<html><head><title>Intro</title><link rel=\"stylesheet\" "
      "href=\"../_static/basic.css\"></head><body><div class=\"body\"><h1>Intro<a "
      "class=\"headerlink\" href=\"#intro\">\xC2\xB6</a></h1><p>Text.</p></div></body></html>");
  auto epub = Epub({"text/intro.html"});
  const std::string& basic = epub["EPUB/basic.css"];
  EXPECT_FALSE(Contains(basic, "googleapis")) << basic;
  // The import is written back in url() form, and its target is the name fonts.css has in the
  // book, where both sheets share a folder.
  EXPECT_TRUE(Contains(basic, "@import url(\"fonts.css\");")) << basic;
  EXPECT_TRUE(Contains(basic, "a.headerlink { visibility: hidden; }")) << basic;
  const std::string& fonts = epub["EPUB/fonts.css"];
  EXPECT_TRUE(Contains(fonts,
                       "@font-face { font-family: Local; src: url(\"local.woff2\") "
                       "format('woff2'); }"))
      << fonts;
  EXPECT_FALSE(Contains(fonts, "gstatic")) << fonts;
  // Only the @font-face for Lato is gone. The body rule in basic.css may still name the family,
  // since the reader then falls back to the next one listed.
  EXPECT_FALSE(Contains(fonts, "Lato")) << fonts;
  EXPECT_EQ(epub["EPUB/local.woff2"], kWoff2);
  EXPECT_TRUE(Contains(epub["EPUB/package.opf"], "href=\"local.woff2\" media-type=\"font/woff2\""));
  // The log shows a linked sheet by the href as the source wrote it, not by its real path. The
  // count is 1 because basic.css holds a single remote import.
  EXPECT_TRUE(LogHas(log_, "stylesheet \"../_static/basic.css\": left out 1 remote url(s)"));
  EXPECT_TRUE(LogHas(log_, "1 @font-face rule(s) without a local font"));
  EXPECT_EQ(Check().substr(0, 3), "OK\n") << Check();
}

/* Two sources give one class different rules; a third uses a class the
   engine writes itself. Each document keeps its own meaning. */
TEST_F(StylesheetTest, CollidingClassesStayRightPerDocument) {
  // Both folders hold a site.css. Sheets are collected by real path, so these stay two sheets
  // although their base names are equal.
  WriteFile(src_ / "a/site.css", ".note { color: red; }\n#side { float: right; }\n");
  WriteFile(src_ / "a/one.html",
            "<html><head><link rel=stylesheet href=site.css></head><body><p class=note>red</p>"
            "<div id=side>s</div></body></html>");
  WriteFile(src_ / "b/site.css", ".note { color: blue; }\n");
  WriteFile(src_ / "b/two.html",
            "<html><head><link rel=stylesheet href=site.css></head><body><p "
            "class=note>blue</p></body></html>");
  WriteFile(src_ / "c/three.html",
            "<html><head><style>.big { font-size: 3em } .src-x { color: red }</style></head>"
            "<body><p class=\"big src-x\">big</p><p><big>engine's</big></p></body></html>");
  // The order of the sources matters to the names expected below: a/site.css comes first and keeps
  // site.css, so b/site.css becomes site-2.css.
  auto epub = Epub({"a/one.html", "b/two.html", "c/three.html"});
  const std::string& one = epub["EPUB/one.xhtml"];
  const std::string& two = epub["EPUB/two.xhtml"];
  EXPECT_TRUE(Contains(one, "href=\"site.css\"")) << one;
  // Each page is checked for its own sheet and against the other's, because linking both would let
  // one .note rule override the other.
  EXPECT_FALSE(Contains(one, "site-2.css")) << one;
  EXPECT_TRUE(Contains(two, "href=\"site-2.css\"")) << two;
  EXPECT_FALSE(Contains(two, "href=\"site.css\"")) << two;
  EXPECT_TRUE(Contains(epub["EPUB/site.css"], "color: red")) << epub["EPUB/site.css"];
  EXPECT_TRUE(Contains(epub["EPUB/site-2.css"], "color: blue")) << epub["EPUB/site-2.css"];
  /* an id a sheet selects is kept though no link targets it */
  EXPECT_TRUE(Contains(one, "<div id=\"side\">")) << one;
  /* the engine's own class names are its own */
  const std::string& three = epub["EPUB/three.xhtml"];
  // "big" is a class the engine writes, so it gains the prefix. "src-x" gains it too, so that a
  // source's own "src-big" could never meet a renamed "big".
  EXPECT_TRUE(Contains(three, "<p class=\"src-big src-src-x\">")) << three;
  EXPECT_TRUE(Contains(three, "<span class=\"big\">engine's</span>")) << three;
  // A <style> becomes a file named after its source, three.html giving three-style.css, and its
  // selectors are renamed just as the class attributes are, so they still match.
  EXPECT_TRUE(Contains(epub["EPUB/three-style.css"], ".src-big { font-size: 3em; }"));
  EXPECT_TRUE(Contains(epub["EPUB/three-style.css"], ".src-src-x { color: red; }"));
  EXPECT_EQ(Check().substr(0, 3), "OK\n") << Check();
}

/* Sheets that import each other, a sheet that is an image, an empty and
   an identical <style> in two documents. */
TEST_F(StylesheetTest, ImportCyclesAndSharedStyles) {
  // a.css is still open when its import leads to b.css, so the import back to a.css yields
  // nothing: a.css keeps its @import and b.css loses its own.
  WriteFile(src_ / "a.css", "@import 'b.css';\n.one { color: red }\n");
  WriteFile(src_ / "b.css", "@import 'a.css';\n.two { color: blue }\n");
  // PNG bytes under a .css name: ReadSheet goes by content and refuses the file as not text.
  WriteFile(src_ / "pic.css", pubtest::SampleImage("roof.png"));
  // Besides a.css and the image, the head links b.css twice, as an alternate sheet and for print.
  // Neither gives the page a link of its own; b.css is in the book through the import.
  const std::string head =
      "<html><head><link rel=stylesheet href=a.css><link rel=stylesheet href=pic.css>"
      "<link rel=\"alternate stylesheet\" href=b.css title=alt><link rel=stylesheet "
      "media=print href=b.css><style> </style><style>.s { margin: 0 }</style></head><body>";
  WriteFile(src_ / "one.html", head + "<p class=a>1</p></body></html>");
  WriteFile(src_ / "two.html", head + "<p class=b>2</p></body></html>");
  auto epub = Epub({"one.html", "two.html"});
  EXPECT_TRUE(Contains(epub["EPUB/a.css"], "@import url(\"b.css\");")) << epub["EPUB/a.css"];
  EXPECT_FALSE(Contains(epub["EPUB/b.css"], "@import")) << epub["EPUB/b.css"];
  EXPECT_TRUE(Contains(epub["EPUB/b.css"], ".two { color: blue; }"));
  EXPECT_FALSE(epub.count("EPUB/pic.css"));
  EXPECT_TRUE(LogHas(log_, "stylesheet \"pic.css\" left out: it is not a text file"));
  // An inline sheet is keyed by folder and text, so the same <style> in two.html finds the one
  // made for one.html. The blank <style> before it uses up no name, or this would be
  // one-style-2.css.
  EXPECT_TRUE(epub.count("EPUB/one-style.css"));
  EXPECT_FALSE(epub.count("EPUB/two-style.css"));
  // The order of links is the cascade: the linked sheet, the inline one, then the engine's
  // style.css last.
  const std::string kLinks =
      "<link rel=\"stylesheet\" type=\"text/css\" href=\"a.css\"/><link rel=\"stylesheet\" "
      "type=\"text/css\" href=\"one-style.css\"/><link rel=\"stylesheet\" type=\"text/css\" "
      "href=\"style.css\"/></head>";
  EXPECT_TRUE(Contains(epub["EPUB/one.xhtml"], kLinks)) << epub["EPUB/one.xhtml"];
  EXPECT_TRUE(Contains(epub["EPUB/two.xhtml"], kLinks)) << epub["EPUB/two.xhtml"];
  EXPECT_EQ(Check().substr(0, 3), "OK\n") << Check();
}

// The list is split at white space and each name judged alone, then joined with single spaces.
// Matching is exact: "Section" is not the engine's "section", and "srcx" lacks the hyphen that
// would make it a "src-" name. A name with a control character is dropped whole, while the "ok"
// after it stays.
TEST(BookClassTest, RenamesOnlyWhatTheEngineWrites) {
  struct {
    const char* in;
    const char* out;
  } const kCases[] = {
      {"note", "note"},     {"section", "src-section"},  {"Section", "Section"},
      {"grid", "src-grid"}, {"src-x", "src-src-x"},      {"srcx", "srcx"},
      {"title", "title"},   {"  x\tbig  ", "x src-big"}, {"", ""},
      {"a\x01b ok", "ok"},
  };
  for (const auto& c : kCases) EXPECT_EQ(pub::BookClassList(c.in), c.out) << c.in;
}

}  // namespace
