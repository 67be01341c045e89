/*
** Hostile rows for books that stay valid and look as their sources do:
** what generators of real documentation write (SVG drawings with ids that
** are no XML names, ids on elements the book drops, legacy presentational
** attributes, big documents whose heading opens a wrapper, author names)
** built into books that epubcheck passes with no error and no warning.
*/

#include <map>

#include "hostile/hostile.h"

namespace hostile {
namespace {

const char kBook[] = "o/ebook.epub";

/* The book's entries whose names contain part, joined. */
std::string Entries(const Scene& s, const std::string& part) {
  std::string all;
  for (const auto& [name, data] : pubtest::ZipMap(s.Path(kBook)))
    if (Contains(name, part)) all += data;
  return all;
}

/* ---- an SVG image as drawing programs write it ---- */

void DrawnSvg(const Scene& s) {
  s.Write("ch.html", "<h1>Logo</h1><p><img src=\"logo.svg\" alt=\"logo\"></p>");
  s.Write("logo.svg",
          "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
          "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"40\" height=\"20\">"
          "<defs><linearGradient id=\"a-&gt;b\"><stop offset=\"0\" stop-color=\"red\"/>"
          "</linearGradient><linearGradient id=\"2\" xlink:href=\"#a-&gt;b\" x1=\"0\" x2=\"1\"/>"
          "<path id=\"p 1\" d=\"M0 0 L9 9\"/></defs>"
          "<ellipse d=\"M0 0 L1 1\" cx=\"5\" cy=\"5\" rx=\"4\" ry=\"2\" fill=\"url(#2)\"/>"
          "<path d=\"M1 1 L5 5\" xlink:href=\"#p 1\" stroke=\"url(#a-&gt;b)\"/>"
          "<use xlink:href=\"#p 1\"/></svg>");
}

void DrawnSvgValid(const Scene& s, const Outcome& run) {
  EXPECT_EQ(run.out, "");
  ExpectWholeEpub(s, kBook);
  std::string svg = Entries(s, ".svg");
  for (const char* kept : {"id=\"a-_b\"", "id=\"_2\" xlink:href=\"#a-_b\"", "fill=\"url(#_2)\"",
                           "stroke=\"url(#a-_b)\"", "id=\"p_1\"", "<use xlink:href=\"#p_1\""})
    EXPECT_TRUE(Contains(svg, kept)) << kept << "\n" << svg;
  for (const char* gone : {"<ellipse d=", "<path d=\"M1 1 L5 5\" xlink:href", "&gt;"})
    EXPECT_FALSE(Contains(svg, gone)) << gone << "\n" << svg;
  std::string log = s.Read("o/ebook.log");
  for (const char* line :
       {"removed 3 id value(s) that are no XML names",
        "removed 2 attribute(s) that SVG does not define for drawing there: d, xlink:href"})
    EXPECT_TRUE(Contains(log, line)) << line << "\n" << log;
}

/* ---- a legacy page: presentational attributes, an id on its body ---- */

void LegacyPage(const Scene& s) {
  s.Write("old.html",
          "<html><head><title>Old</title></head>"
          "<body id=\"top\" bgcolor=\"#FFFFEE\" text=\"#333333\" link=\"#0000CC\" "
          "vlink=\"#660066\" alink=\"red\">"
          "<h1><font face=\"Helvetica, Arial\" size=\"+2\" color=\"navy\">Old page</font></h1>"
          "<table border=\"1\" cellpadding=\"4\" cellspacing=\"2\" bgcolor=\"silver\">"
          "<tr><td width=\"30%\" align=\"right\" valign=\"top\">cell</td>"
          "<td><img src=\"dot.png\" alt=\"dot\" align=\"left\" border=\"2\" hspace=\"6\"> "
          "text</td></tr></table>"
          "<p>See <a href=\"#top\">the top</a>.</p></body></html>");
  s.Write("dot.png", pubtest::SampleImage("roof.png"));
  s.Write("styled.html",
          "<html><head><link rel=\"stylesheet\" href=\"own.css\"></head><body>"
          "<h1>Styled</h1><p>text</p></body></html>");
  s.Write("own.css", "p { margin: 2em 0; } body { font-size: 90%; }\n");
}

void LegacyPageAsCss(const Scene& s, const Outcome& run) {
  EXPECT_EQ(run.out, "");
  ExpectWholeEpub(s, kBook);
  std::string doc = Entries(s, "old.xhtml");
  for (const char* want :
       {"<body id=\"top\" style=\"background-color: #FFFFEE; color: #333333;\">",
        "font-family: 'Helvetica', 'Arial'; font-size: 1.5em; color: navy;",
        "style=\"border: 1px solid; border-collapse: separate; border-spacing: 2px; "
        "background-color: silver;\"",
        "<td style=\"padding: 4px; width: 30%; text-align: right; vertical-align: top;\">",
        "float: left; border: 2px solid; margin-left: 6px; margin-right: 6px;",
        "<a href=\"#top\" style=\"color: #0000CC;\">the top</a>"})
    EXPECT_TRUE(Contains(doc, want)) << want << "\n" << doc;
  for (const char* gone : {"bgcolor", "vlink", "cellpadding", "hspace", "#660066"})
    EXPECT_FALSE(Contains(doc, gone)) << gone << "\n" << doc;
  /* the engine's sheet first: the source's rules win over its defaults,
     its switches are important */
  std::string styled = Entries(s, "styled.xhtml");
  EXPECT_TRUE(Contains(styled,
                       "href=\"style.css\"/><link rel=\"stylesheet\" type=\"text/css\" "
                       "href=\"own.css\"/></head>"))
      << styled;
  std::string css = Entries(s, "EPUB/style.css");
  EXPECT_TRUE(Contains(css, "p { margin: 0.5em 0; }")) << css;
  EXPECT_TRUE(Contains(css, "a { text-decoration: underline !important; }")) << css;
  EXPECT_FALSE(Contains(css, "font-size: 100% !important")) << css;
  std::string log = s.Read("o/ebook.log");
  EXPECT_FALSE(Contains(log, "no anchor \"top\"")) << log;
}

/* ---- a big document whose heading opens its chapter's wrapper ---- */

void WrappedHeading(const Scene& s) {
  std::string paras;
  for (int i = 0; i < 500; i++)
    paras += "<p>Paragraph " + std::to_string(i) + " " + Repeat("word ", 180) + "</p>\n";
  s.Write("big.html",
          "<html><head><title>Big</title></head><body>\n<p class=\"nav\">Guide</p>\n"
          "<div class=\"chapter\"><div class=\"titlepage\"><h1>The chapter</h1></div>\n" +
              paras + "</div>\n<pre>" + Repeat("code line\n", 30000) + "</pre>\n</body></html>");
}

void WrappedHeadingSplitWell(const Scene& s, const Outcome& run) {
  EXPECT_EQ(run.out, "");
  ExpectWholeEpub(s, kBook);
  std::map<std::string, std::string> book = pubtest::ZipMap(s.Path(kBook));
  size_t parts = 0;
  for (const auto& [name, data] : book) {
    if (!Contains(name, "EPUB/big")) continue;
    parts++;
    size_t body = data.find("<body"), end = data.find("</body>");
    ASSERT_NE(end, std::string::npos) << name;
    EXPECT_GE(end - body, 4096u) << name << " is nearly empty";
  }
  EXPECT_GE(parts, 3u);
  EXPECT_TRUE(Contains(book["EPUB/big.xhtml"], "<h1")) << "the title opens the first part";
  EXPECT_TRUE(Contains(book["EPUB/big.xhtml"], "Guide"));
  /* every entry of the contents leads to a part with more than its title */
  EXPECT_TRUE(Contains(book["EPUB/nav.xhtml"], "big.xhtml")) << book["EPUB/nav.xhtml"];
  EXPECT_TRUE(Contains(s.Read("o/ebook.log"), "is split into")) << s.Read("o/ebook.log");
}

/* ---- the author's sorted form ---- */

template <const char* kName, const char* kFileAs>
void AuthorFiled(const Scene& s, const Outcome& run) {
  EXPECT_EQ(run.out, "");
  ExpectWholeEpub(s, kBook);
  std::string opf = Entries(s, "package.opf");
  EXPECT_TRUE(Contains(opf, std::string(">") + kName + "</dc:creator>")) << opf;
  EXPECT_TRUE(Contains(opf, std::string("property=\"file-as\">") + kFileAs + "</meta>")) << opf;
}

const char kAda[] = "Ada Lovelace", kAdaFiled[] = "Lovelace, Ada";
const char kLudwig[] = "Ludwig van Beethoven";
const char kDebian[] = "The Debian Project";

const Row kRows[] = {
    /* an SVG image's ids become XML names with their references, and
       attributes its elements may not carry go */
    {"v01_svg_image_valid", DrawnSvg, {"--1200", "-l", "-d", "o", "ch.html"}, {}, 0, DrawnSvgValid},
    /* legacy presentational attributes become CSS, the body keeps its id,
       and a source's sheet comes after the engine's */
    {"v02_legacy_attributes_as_css",
     LegacyPage,
     {"--1200", "-l", "-d", "o", "old.html", "styled.html"},
     {},
     0,
     LegacyPageAsCss},
    /* no nearly empty part before a wrapped heading, none around a huge pre */
    {"v03_wrapped_heading_split_well",
     WrappedHeading,
     {"--1200", "-l", "-d", "o", "big.html"},
     {},
     0,
     WrappedHeadingSplitWell},
    /* "First Last" filed as "Last, First"; other names as given */
    {"v04_author_plain_name_turned",
     OneChapter,
     {"--1200", "-d", "o", "-a", kAda, "ch.html"},
     {},
     0,
     AuthorFiled<kAda, kAdaFiled>},
    {"v04_author_particle_as_given",
     OneChapter,
     {"--1200", "-d", "o", "-a", kLudwig, "ch.html"},
     {},
     0,
     AuthorFiled<kLudwig, kLudwig>},
    {"v04_author_body_as_given",
     OneChapter,
     {"--1200", "-d", "o", "-a", kDebian, "ch.html"},
     {},
     0,
     AuthorFiled<kDebian, kDebian>},
};

}  // namespace

QV_HOSTILE_ROWS(Validity, kRows);

}  // namespace hostile
