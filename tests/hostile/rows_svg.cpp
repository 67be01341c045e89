/*
** Hostile rows for SVG: inline and image SVG carrying every way out of the
** image that an allow-list must stop, and tags with more attributes than
** a parser should be given.
*/

#include <map>

#include "hostile/hostile.h"

namespace hostile {
namespace {

/* The vectors, once inside an SVG: remote addresses in presentation
   attributes (any case, escaped), in a <style>'s image-set(), in ping and
   in XHTML elements; script addresses in xml:base and forms; a handler. */
const char kVectors[] =
    "<style>rect { stroke: black; background: image-set(\"http://evil.example/a.png\" 1x) }"
    "</style><style>circle { fill: url(#g) }</style>"
    "<linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"red\"/></linearGradient>"
    "<rect width=\"8\" height=\"8\" fill=\"URL(http://evil.example/x)\"/>"
    "<circle r=\"5\" stroke=\"Url(http://evil.example/y)\"/>"
    "<ellipse rx=\"4\" ry=\"2\" filter=\"\\75rl(http://evil.example/z)\"/>"
    "<a ping=\"http://evil.example/ping\"><path d=\"M0 0 L9 9\"/></a>"
    "<g xml:base=\"javascript:alert(1)//\"><line x1=\"0\" y1=\"0\" x2=\"9\" y2=\"0\"/></g>"
    "<h:iframe srcdoc=\"&lt;script&gt;alert(2)&lt;/script&gt;\"/>"
    "<h:form action=\"javascript:alert(3)\"><h:button formaction=\"javascript:alert(4)\">go"
    "</h:button></h:form>"
    "<h:img srcset=\"http://evil.example/i.png 1x\"/>"
    "<h:video poster=\"http://evil.example/p.png\"/>"
    "<h:object data=\"http://evil.example/o.swf\"/>"
    "<handler type=\"application/ecmascript\">alert(5)</handler>";

const char kSvgOpen[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:h=\"http://www.w3.org/1999/xhtml\" "
    "width=\"10\" height=\"10\">";

void SvgVectors(const Scene& s) {
  s.Write("ch.html", std::string("<h1>Pictures</h1><p>inline:</p>") + kSvgOpen + kVectors +
                         "</svg><p><img src=\"pic.svg\" alt=\"drawn\"></p>");
  s.Write("pic.svg", std::string("<?xml version=\"1.0\"?>\n") + kSvgOpen + kVectors + "</svg>");
}

void SvgVectorsRemoved(const Scene& s, const Outcome& run) {
  EXPECT_EQ(run.out, "");
  ExpectWholeEpub(s, "o/ebook.epub");
  std::map<std::string, std::string> book = pubtest::ZipMap(s.Path("o/ebook.epub"));
  std::string svg, page;
  for (const auto& [name, data] : book) {
    for (const char* payload : {"evil.example", "javascript:", "<script", "h:iframe", "ecmascript",
                                "alert(", "xml:base", "ping="})
      EXPECT_FALSE(Contains(data, payload)) << payload << " in " << name << "\n" << data;
    if (Contains(name, ".svg")) svg = data;
    if (Contains(name, "ch.xhtml")) page = data;
  }
  /* the image and the drawing inline in the page keep the same */
  for (const std::string* drawing : {&svg, &page})
    for (const char* shape :
         {"<rect", "<circle", "<ellipse", "<path", "<line", "fill: url(#g)", "<linearGradient"})
      EXPECT_TRUE(Contains(*drawing, shape)) << shape << " kept\n" << *drawing;
  std::string log = s.Read("o/ebook.log");
  for (const char* line :
       {"removed 1 script element(s)", "removed 4 reference(s) to outside",
        "h:form, h:iframe, h:img, h:object, h:video",
        "attribute(s) that SVG does not define for drawing there: ping, xml:base",
        "inline SVG: removed 1 script element(s)"})
    EXPECT_TRUE(Contains(log, line)) << line << "\n" << log;
}

/* The CPU time of the children waited for since the last call. */
double ChildSeconds() {
  static double before = 0;
  double now = ChildUsage().cpu, spent = now - before;
  before = now;
  return spent;
}

/* 300,000 attributes on one element: before the pre-scan libxml2 and the
   HTML parser spent minutes on it, checking each attribute against the
   others. */
std::string ManyAttributes() {
  std::string tag = "<rect";
  for (int i = 0; i < 300000; i++) tag += " a" + std::to_string(i) + "=\"1\"";
  return std::string(kSvgOpen) + tag + "/></svg>";
}

void HugeAttributeImage(const Scene& s) {
  s.Write("ch.html", "<h1>Pictures</h1><p><img src=\"many.svg\" alt=\"many\"></p>");
  s.Write("many.svg", ManyAttributes());
  ChildSeconds();
}

void HugeAttributeImageLeftOut(const Scene& s, const Outcome& run) {
  EXPECT_LT(ChildSeconds(), 10.0) << "the pre-scan is one pass";
  EXPECT_EQ(run.out, "");
  ExpectWholeEpub(s, "o/ebook.epub");
  EXPECT_TRUE(Contains(s.Read("o/ebook.log"),
                       "many.svg\" left out: it is not a usable SVG image: an element has more "
                       "than 512 attributes"))
      << s.Read("o/ebook.log");
}

void HugeAttributeInline(const Scene& s) {
  s.Write("ch.html", "<h1>Pictures</h1>" + ManyAttributes());
  ChildSeconds();
}

void HugeAttributeInlineRefused(const Scene& s, const Outcome& run) {
  EXPECT_LT(ChildSeconds(), 10.0) << "the pre-scan is one pass";
  ExpectReport(run, "dhCallMethod(velBuilder, L\".Build(%o)\", velProject)",
               "has a tag with more than 512 attributes");
  EXPECT_EQ(s.Files("o"), Lines{});
}

/* Two graphs drawn inline, as a documentation generator writes them: the
   same ids in each and in the page, text that is the page's content. */
void InlineDrawings(const Scene& s) {
  s.Write("ch.html",
          "<h1 id=\"graph0\">Events</h1><p>Before.</p>"
          "<svg viewBox=\"0 0 100 50\"><g id=\"graph0\"><title>G</title>"
          "<linearGradient id=\"lg\"><stop offset=\"0\"/></linearGradient>"
          "<a xlink:href=\"#graph0\"><text x=\"10\" y=\"20\">on_startup</text></a>"
          "<rect fill=\"url(#lg)\" width=\"5\" height=\"5\"/></g></svg>"
          "<svg viewBox=\"0 0 10 10\"><g id=\"graph0\"><linearGradient id=\"lg\"/>"
          "<text x=\"1\" y=\"5\" fill=\"url(#lg)\">on_config</text></g></svg>"
          "<p><a href=\"#graph0\">Up</a></p>");
}

void InlineDrawingsKept(const Scene& s, const Outcome& run) {
  EXPECT_EQ(run.out, "");
  ExpectWholeEpub(s, "o/ebook.epub");
  std::string page = s.Entry("o/ebook.epub", "EPUB/ch.xhtml");
  for (const char* kept : {"on_startup", "on_config", "<h1 id=\"graph0\">", "id=\"graph0_2\"",
                           "id=\"graph0_3\"", "id=\"lg\"", "fill=\"url(#lg)\"", "id=\"lg_2\"",
                           "fill=\"url(#lg_2)\"", "href=\"#graph0\""})
    EXPECT_TRUE(Contains(page, kept)) << kept << "\n" << page;
  EXPECT_TRUE(Contains(s.Entry("o/ebook.epub", "EPUB/package.opf"), "properties=\"svg\""));
}

const Row kRows[] = {
    /* drawings inline keep their text, with ids unique in the page */
    {"s03_inline_drawings_kept_with_unique_ids",
     InlineDrawings,
     {"--1200", "-l", "-d", "o", "ch.html"},
     {},
     0,
     InlineDrawingsKept},
    /* inline SVG and an SVG image keep only their drawing, and the log says what went */
    {"s01_svg_vectors_removed",
     SvgVectors,
     {"--1200", "-l", "-d", "o", "ch.html"},
     {},
     0,
     SvgVectorsRemoved},
    /* a 300k-attribute tag is refused in one pass, as an image and inline */
    {"s02_huge_attribute_image_left_out",
     HugeAttributeImage,
     {"--1200", "-l", "-d", "o", "ch.html"},
     {},
     0,
     HugeAttributeImageLeftOut},
    {"s02_huge_attribute_inline_refused",
     HugeAttributeInline,
     {"--1200", "-d", "o", "ch.html"},
     {},
     2,
     HugeAttributeInlineRefused},
};

}  // namespace

QV_HOSTILE_ROWS(Svg, kRows);

}  // namespace hostile
