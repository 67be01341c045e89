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

const Row kRows[] = {
    /* an SVG image's ids become XML names with their references, and
       attributes its elements may not carry go */
    {"v01_svg_image_valid", DrawnSvg, {"--1200", "-l", "-d", "o", "ch.html"}, {}, 0, DrawnSvgValid},
};

}  // namespace

QV_HOSTILE_ROWS(Validity, kRows);

}  // namespace hostile
