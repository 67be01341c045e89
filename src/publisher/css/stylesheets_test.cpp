/*
** Tests of the sources' stylesheets in a book: what a DocBook-like and a
** Sphinx-like source keep of their styling, how classes that collide stay
** right per document, and that the books pass epubcheck and the OEB DTDs.
*/
#include "publisher/css/stylesheets.h"

#include <gtest/gtest.h>
#include <unistd.h>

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
  for (const char* ch : {"ch01", "ch02"}) {
    char page[1024];
    snprintf(page, sizeof page, kPage, ch, ch);
    WriteFile(src_ / (std::string(ch) + ".html"), page);
  }
  auto epub = Epub({"ch01.html", "ch02.html"});
  const std::string& css = epub["EPUB/docbook.css"];
  EXPECT_TRUE(Contains(css, "div.note, div.warning { border: 1px solid #888; padding: 0.5em; }"))
      << css;
  EXPECT_TRUE(Contains(css, "background: url(\"note.png\") no-repeat;")) << css;
  EXPECT_TRUE(epub.count("EPUB/note.png"));
  for (const char* doc : {"EPUB/ch01.xhtml", "EPUB/ch02.xhtml"}) {
    const std::string& x = epub[doc];
    EXPECT_TRUE(Contains(x, "<div class=\"note\"><h3 id=\"h-2\" class=\"title\">Note</h3>")) << x;
    EXPECT_TRUE(Contains(x, "<div class=\"warning\" style=\"margin-left: 2em;\">")) << x;
    /* the engine's sheet, then the source's, which overrides its defaults */
    EXPECT_TRUE(Contains(x,
                         "href=\"style.css\"/><link rel=\"stylesheet\" type=\"text/css\" "
                         "href=\"docbook.css\"/></head>"))
        << x;
  }
  /* written once, listed once */
  const std::string& opf = epub["EPUB/package.opf"];
  size_t first = opf.find("href=\"docbook.css\" media-type=\"text/css\"");
  EXPECT_NE(first, std::string::npos) << opf;
  EXPECT_EQ(opf.find("docbook.css", first + 20), std::string::npos);
  EXPECT_FALSE(LogHas(log_, "style sheets are not used"));
  EXPECT_EQ(Check().substr(0, 3), "OK\n") << Check();
  EXPECT_EQ(OebValid({"ch01.html", "ch02.html"}), "");
  std::string oeb_css = ReadFile(out_ / "docbook.css");
  EXPECT_TRUE(Contains(oeb_css, "div.note, div.warning { border: 1px solid #888;")) << oeb_css;
  EXPECT_FALSE(Contains(oeb_css, "background")); /* not in the OEB 1.2 subset */
  EXPECT_TRUE(
      Contains(ReadFile(out_ / "book.opf"), "href=\"docbook.css\" media-type=\"text/x-oeb1-css\""));
}

/* Sphinx's layout: pages in a folder, the sheets one folder up in
   _static/, a sheet that imports a web font and a local one. */
TEST_F(StylesheetTest, SphinxImportsKeepLocalFontsOnly) {
  WriteFile(src_ / "_static/basic.css",
            "@import url(\"https://fonts.googleapis.com/css?family=Lato\");\n"
            "@import 'fonts.css';\n"
            "a.headerlink { visibility: hidden; }\n"
            "body { font-family: Lato, Local, sans-serif; }\n");
  WriteFile(src_ / "_static/fonts.css",
            "@font-face { font-family: Local; src: url(fonts/local.woff2) format('woff2'), "
            "url(https://fonts.gstatic.com/x.woff2) format('woff2'); }\n"
            "@font-face { font-family: Lato; src: url(https://fonts.gstatic.com/lato.woff2); }\n");
  WriteFile(src_ / "_static/fonts/local.woff2", kWoff2);
  WriteFile(
      src_ / "text/intro.html",
      "<html><head><title>Intro</title><link rel=\"stylesheet\" "
      "href=\"../_static/basic.css\"></head><body><div class=\"body\"><h1>Intro<a "
      "class=\"headerlink\" href=\"#intro\">\xC2\xB6</a></h1><p>Text.</p></div></body></html>");
  auto epub = Epub({"text/intro.html"});
  const std::string& basic = epub["EPUB/basic.css"];
  EXPECT_FALSE(Contains(basic, "googleapis")) << basic;
  EXPECT_TRUE(Contains(basic, "@import url(\"fonts.css\");")) << basic;
  EXPECT_TRUE(Contains(basic, "a.headerlink { visibility: hidden; }")) << basic;
  const std::string& fonts = epub["EPUB/fonts.css"];
  EXPECT_TRUE(Contains(fonts,
                       "@font-face { font-family: Local; src: url(\"local.woff2\") "
                       "format('woff2'); }"))
      << fonts;
  EXPECT_FALSE(Contains(fonts, "gstatic")) << fonts;
  EXPECT_FALSE(Contains(fonts, "Lato")) << fonts;
  EXPECT_EQ(epub["EPUB/local.woff2"], kWoff2);
  EXPECT_TRUE(Contains(epub["EPUB/package.opf"], "href=\"local.woff2\" media-type=\"font/woff2\""));
  EXPECT_TRUE(LogHas(log_, "stylesheet \"../_static/basic.css\": left out 1 remote url(s)"));
  EXPECT_TRUE(LogHas(log_, "1 @font-face rule(s) without a local font"));
  EXPECT_EQ(Check().substr(0, 3), "OK\n") << Check();
}

/* Two sources give one class different rules; a third uses a class the
   engine writes itself. Each document keeps its own meaning. */
TEST_F(StylesheetTest, CollidingClassesStayRightPerDocument) {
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
  auto epub = Epub({"a/one.html", "b/two.html", "c/three.html"});
  const std::string& one = epub["EPUB/one.xhtml"];
  const std::string& two = epub["EPUB/two.xhtml"];
  EXPECT_TRUE(Contains(one, "href=\"site.css\"")) << one;
  EXPECT_FALSE(Contains(one, "site-2.css")) << one;
  EXPECT_TRUE(Contains(two, "href=\"site-2.css\"")) << two;
  EXPECT_FALSE(Contains(two, "href=\"site.css\"")) << two;
  EXPECT_TRUE(Contains(epub["EPUB/site.css"], "color: red")) << epub["EPUB/site.css"];
  EXPECT_TRUE(Contains(epub["EPUB/site-2.css"], "color: blue")) << epub["EPUB/site-2.css"];
  /* an id a sheet selects is kept though no link targets it */
  EXPECT_TRUE(Contains(one, "<div id=\"side\">")) << one;
  /* the engine's own class names are its own */
  const std::string& three = epub["EPUB/three.xhtml"];
  EXPECT_TRUE(Contains(three, "<p class=\"src-big src-src-x\">")) << three;
  EXPECT_TRUE(Contains(three, "<span class=\"big\">engine's</span>")) << three;
  EXPECT_TRUE(Contains(epub["EPUB/three-style.css"], ".src-big { font-size: 3em; }"));
  EXPECT_TRUE(Contains(epub["EPUB/three-style.css"], ".src-src-x { color: red; }"));
  EXPECT_EQ(Check().substr(0, 3), "OK\n") << Check();
}

/* Sheets that import each other, a sheet that is an image, an empty and
   an identical <style> in two documents. */
TEST_F(StylesheetTest, ImportCyclesAndSharedStyles) {
  WriteFile(src_ / "a.css", "@import 'b.css';\n.one { color: red }\n");
  WriteFile(src_ / "b.css", "@import 'a.css';\n.two { color: blue }\n");
  WriteFile(src_ / "pic.css", pubtest::SampleImage("roof.png"));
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
  EXPECT_TRUE(LogHas(log_, "stylesheet \"pic.css\" left out: not a stylesheet"));
  EXPECT_TRUE(epub.count("EPUB/one-style.css"));
  EXPECT_FALSE(epub.count("EPUB/two-style.css"));
  const std::string kLinks =
      "<link rel=\"stylesheet\" type=\"text/css\" href=\"style.css\"/><link rel=\"stylesheet\" "
      "type=\"text/css\" href=\"a.css\"/><link rel=\"stylesheet\" type=\"text/css\" "
      "href=\"one-style.css\"/></head>";
  EXPECT_TRUE(Contains(epub["EPUB/one.xhtml"], kLinks)) << epub["EPUB/one.xhtml"];
  EXPECT_TRUE(Contains(epub["EPUB/two.xhtml"], kLinks)) << epub["EPUB/two.xhtml"];
  EXPECT_EQ(Check().substr(0, 3), "OK\n") << Check();
}

/* How the log says that a linked sheet is left out, whatever the reason. */
const std::string kLeftOut =
    "left out: not a stylesheet with a rule to keep (missing, unreadable, not named or typed as "
    "CSS, not CSS, or empty after filtering)";

/* The log lines that hold part, in order. */
std::vector<std::string> LinesWith(const pub::BuildLog& log, const std::string& part) {
  std::vector<std::string> out;
  for (const std::string& l : log.lines)
    if (Contains(l, part)) out.push_back(l);
  return out;
}

/* Sheets that keep nothing once filtered: a comment only (Sphinx's
   custom.css), no byte at all, only position: fixed, an empty <style>,
   and a sheet whose only rule imports an empty one. Each is left out of
   the book with every link and @import of it, one log line per use; the
   book passes epubcheck and the OEB DTDs. */
TEST_F(StylesheetTest, EmptySheetsLeaveNoLinkBehind) {
  WriteFile(src_ / "_static/custom.css", "/* This file intentionally left blank. */\n");
  WriteFile(src_ / "_static/zero.css", "");
  WriteFile(src_ / "_static/fixed.css", "div.bar { position: fixed }\n");
  WriteFile(src_ / "_static/importer.css", "@import 'custom.css';\n");
  WriteFile(src_ / "_static/main.css", "@import url(zero.css);\n.body { margin: 1em }\n");
  auto page = [](const std::string& up) {
    std::string links;
    for (const char* sheet : {"custom", "zero", "fixed", "importer", "main"})
      links += "<link rel=stylesheet href=" + up + "_static/" + sheet + ".css>";
    return "<html><head><title>P</title>" + links +
           "<style>/* x */</style><style>p { position: fixed }</style></head><body><div "
           "class=body><h1>P</h1><p>t</p></div></body></html>";
  };
  WriteFile(src_ / "one.html", page(""));
  WriteFile(src_ / "two.html", page(""));
  WriteFile(src_ / "text/three.html", page("../"));
  const std::vector<std::string> kSources = {"one.html", "two.html", "text/three.html"};
  auto epub = Epub(kSources);
  std::vector<std::string> css;
  for (const auto& [name, data] : epub)
    if (name.size() > 4 && name.substr(name.size() - 4) == ".css") css.push_back(name);
  EXPECT_EQ(css, (std::vector<std::string>{"EPUB/main.css", "EPUB/style.css"}));
  EXPECT_EQ(epub["EPUB/main.css"], ".body { margin: 1em; }\n");
  const std::string kLinks =
      "<title>P</title><link rel=\"stylesheet\" type=\"text/css\" href=\"style.css\"/><link "
      "rel=\"stylesheet\" type=\"text/css\" href=\"main.css\"/></head>";
  for (const char* doc : {"EPUB/one.xhtml", "EPUB/two.xhtml", "EPUB/three.xhtml"})
    EXPECT_TRUE(Contains(epub[doc], kLinks)) << epub[doc];
  /* one line per folder and href: two.html's are one.html's */
  for (const char* sheet : {"custom", "zero", "fixed", "importer"}) {
    std::string shown = "_static/" + std::string(sheet) + ".css\" " + kLeftOut;
    EXPECT_EQ(LinesWith(log_, "one.html: stylesheet \"" + shown).size(), 1u) << sheet;
    EXPECT_EQ(LinesWith(log_, "three.html: stylesheet \"../" + shown).size(), 1u) << sheet;
    EXPECT_EQ(LinesWith(log_, "/" + std::string(sheet) + ".css").size(), 2u) << sheet;
  }
  for (const char* doc : {"one.html", "three.html"}) {
    std::string style = std::string(doc) + ": stylesheet \"<style> ";
    EXPECT_EQ(LinesWith(log_, style + "1\" left out: it is empty after filtering").size(), 1u);
    EXPECT_EQ(
        LinesWith(log_, style + "2\" left out: it is empty after filtering (1 position: fixed)")
            .size(),
        1u);
  }
  EXPECT_FALSE(LogHas(log_, "two.html"));
  EXPECT_EQ(Check().substr(0, 3), "OK\n") << Check();
  EXPECT_EQ(OebValid(kSources), "");
  EXPECT_FALSE(pubtest::Exists(out_ / "custom.css"));
  EXPECT_TRUE(Contains(ReadFile(out_ / "book.opf"), "href=\"main.css\""));
}

/* What may be a stylesheet: text named .css, or linked as text/css, that
   keeps a rule. Everything else that a link or an @import names is left
   out, and the log reads the same whether the file exists or not. */
TEST_F(StylesheetTest, OnlyCssFilesBecomeSheets) {
  const std::string kSecret =
      "const config = { apikey: \"AKIA-SECRET-123\"; dbpassword: "
      "\"hunter2\"; }\n";
  WriteFile(src_ / "outside/config.js", kSecret);
  WriteFile(src_ / "outside/notes.txt", ".notes { color: red }\n");
  WriteFile(src_ / "book/served.txt", ".served { color: green }\n");
  WriteFile(src_ / "book/UPPER.CSS", ".upper { color: blue }\n");
  WriteFile(src_ / "book/pic.css", pubtest::SampleImage("roof.png"));
  WriteFile(src_ / "book/nul.css", std::string(".a { color: red }\0\n", 19));
  WriteFile(src_ / "book/dir.css/x", "");
  WriteFile(src_ / "book/main.css",
            "@import '../outside/notes.txt';\n@import 'gone.css';\n.page { margin: 0 }\n"
            "@font-face { font-family: A; src: url(../outside/config.js) }\n"
            "@font-face { font-family: B; src: url(gone.woff2) }\n"
            ".x { background: url(../outside/config.js) }\n.y { background: url(gone.png) }\n");
  ASSERT_EQ(symlink("../outside/config.js", (src_ / "book/link.css").c_str()), 0);
  struct {
    const char* href;
    const char* type;
    bool kept;
  } const kLinks[] = {
      {"../outside/config.js", "", false},
      {"../outside/config.js", "text/javascript", false},
      {"nope.css", "", false},
      {"nope.css", "text/css", false},
      {"link.css", "", false}, /* named .css, but the file read is not */
      {"pic.css", "", false},
      {"nul.css", "", false},
      {"dir.css", "", false},
      {"file:///nowhere/at/all.css", "", false},
      {"../outside/notes.txt", "", false},
      {"served.txt", "Text/CSS; charset=utf-8", true},
      {"UPPER.CSS", "", true},
      {"main.css", "", true},
  };
  std::string head;
  for (const auto& l : kLinks)
    head += "<link rel=stylesheet type=\"" + std::string(l.type) + "\" href=\"" + l.href + "\">";
  WriteFile(src_ / "book/ch.html",
            "<html><head><title>C</title>" + head + "</head><body><p>x</p></body></html>");
  auto epub = Epub({"book/ch.html"});
  for (const auto& [name, data] : epub) {
    EXPECT_FALSE(Contains(data, "AKIA-SECRET-123")) << name;
    EXPECT_FALSE(Contains(data, "hunter2")) << name;
    EXPECT_FALSE(Contains(data, ".notes")) << name;
  }
  const std::string& doc = epub["EPUB/ch.xhtml"];
  for (const auto& l : kLinks) {
    std::vector<std::string> lines = LinesWith(log_, "stylesheet \"" + std::string(l.href) + "\"");
    if (l.kept) {
      EXPECT_FALSE(LogHas(log_, "stylesheet \"" + std::string(l.href) + "\" left out")) << l.href;
      continue;
    }
    ASSERT_FALSE(lines.empty()) << l.href;
    for (const std::string& line : lines)
      EXPECT_EQ(line, src_ / "book/ch.html" + ": stylesheet \"" + l.href + "\" " + kLeftOut);
  }
  EXPECT_TRUE(Contains(epub["EPUB/served.css"], ".served { color: green; }"));
  EXPECT_TRUE(Contains(epub["EPUB/UPPER.css"], ".upper { color: blue; }"));
  EXPECT_EQ(epub["EPUB/main.css"], ".page { margin: 0; }\n");
  /* imports, fonts and images that are not there, or are of another kind,
     are counted alike, and named nowhere */
  EXPECT_TRUE(LogHas(log_,
                     "stylesheet \"main.css\": left out 6 url(s) to files that are not "
                     "embedded, 2 @font-face rule(s) without a local font"));
  EXPECT_FALSE(LogHas(log_, "gone")) << log_.lines.back();
  EXPECT_EQ(LinesWith(log_, "config.js").size(), 1u); /* linked twice from one folder */
  EXPECT_TRUE(Contains(doc,
                       "href=\"style.css\"/><link rel=\"stylesheet\" type=\"text/css\" "
                       "href=\"served.css\"/><link rel=\"stylesheet\" type=\"text/css\" "
                       "href=\"UPPER.css\"/><link rel=\"stylesheet\" type=\"text/css\" "
                       "href=\"main.css\"/></head>"))
      << doc;
  EXPECT_EQ(Check().substr(0, 3), "OK\n") << Check();
}

/* The sheets of a source's <style>s are named after it, each number once:
   a name that a file beside the source already has is passed over, and a
   <style> that keeps nothing takes no name. */
TEST_F(StylesheetTest, StyleElementsNamedInTurn) {
  WriteFile(src_ / "doc-style-2.css", ".x { color: red }\n");
  std::string styles;
  for (const char* rule : {".alpha { color: red }", "/* none */", ".beta { color: red }",
                           ".gamma { color: red }", ".alpha { color: red }"})
    styles += "<style>" + std::string(rule) + "</style>";
  WriteFile(src_ / "doc.html",
            "<html><head><title>D</title>" + styles + "</head><body><p>x</p></body></html>");
  auto epub = Epub({"doc.html"});
  EXPECT_TRUE(Contains(epub["EPUB/doc-style.css"], ".alpha {"));
  EXPECT_TRUE(Contains(epub["EPUB/doc-style-3.css"], ".beta {"));
  EXPECT_TRUE(Contains(epub["EPUB/doc-style-4.css"], ".gamma {"));
  EXPECT_FALSE(epub.count("EPUB/doc-style-2.css"));
  EXPECT_FALSE(epub.count("EPUB/doc-style-5.css")); /* the same text is the same sheet */
  EXPECT_TRUE(Contains(epub["EPUB/doc.xhtml"],
                       "href=\"style.css\"/><link rel=\"stylesheet\" type=\"text/css\" "
                       "href=\"doc-style.css\"/><link rel=\"stylesheet\" type=\"text/css\" "
                       "href=\"doc-style-3.css\"/><link rel=\"stylesheet\" type=\"text/css\" "
                       "href=\"doc-style-4.css\"/></head>"))
      << epub["EPUB/doc.xhtml"];
  EXPECT_EQ(Check().substr(0, 3), "OK\n") << Check();
}

TEST(CssTypeTest, TextCssWithOrWithoutParameters) {
  struct {
    const char* type;
    bool css;
  } const kCases[] = {
      {"text/css", true},    {" TEXT/CSS ", true}, {"text/css; charset=utf-8", true},
      {"text/css ;x", true}, {"text/cssx", false}, {"text/plain", false},
      {"", false},           {"text/c", false},    {"application/css", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(pub::CssType(c.type), c.css) << c.type;
}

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
  /* the classes of the documents the engine writes itself */
  for (const char* own : {"qv-author", "qv-titlepage", "qv-"})
    EXPECT_EQ(pub::BookClassList(own), std::string("src-") + own);
  EXPECT_EQ(pub::BookClassList("qvx QV-x"), "qvx QV-x");
}

}  // namespace
