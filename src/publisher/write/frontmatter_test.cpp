/*
** The cover page and the title page: well-formed documents of the right
** kind for each flavour, showing what they are given and nothing more.
*/
#include "publisher/write/frontmatter.h"

#include <gtest/gtest.h>

#include <string>

#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

namespace {

/* How many nodes of the document match path (prefixes h, svg, xlink,
   epub); -1 when the text is not well-formed XML. */
int Count(const std::string& xml, const char* path) {
  xmlDocPtr doc = xmlReadMemory(xml.data(), int(xml.size()), nullptr, nullptr, XML_PARSE_NONET);
  if (!doc) return -1;
  xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
  xmlXPathRegisterNs(ctx, BAD_CAST "h", BAD_CAST "http://www.w3.org/1999/xhtml");
  xmlXPathRegisterNs(ctx, BAD_CAST "svg", BAD_CAST "http://www.w3.org/2000/svg");
  xmlXPathRegisterNs(ctx, BAD_CAST "xlink", BAD_CAST "http://www.w3.org/1999/xlink");
  xmlXPathRegisterNs(ctx, BAD_CAST "epub", BAD_CAST "http://www.idpf.org/2007/ops");
  xmlXPathObjectPtr r = xmlXPathEvalExpression(BAD_CAST path, ctx);
  int n = r && r->nodesetval ? r->nodesetval->nodeNr : 0;
  xmlXPathFreeObject(r);
  xmlXPathFreeContext(ctx);
  xmlFreeDoc(doc);
  return n;
}

TEST(FrontMatterTest, CoverPageShowsTheImageFillingThePage) {
  std::string epub = pub::CoverPage("images/cover.jpg", 1072, 1448, "Rivers", "en", false);
  EXPECT_EQ(Count(epub, "/h:html/h:body[@epub:type='cover']/svg:svg[@viewBox='0 0 1072 1448']"
                        "/svg:image[@xlink:href='images/cover.jpg'][@width='1072']"),
            1)
      << epub;
  EXPECT_EQ(Count(epub, "//h:img"), 0);
  std::string oeb = pub::CoverPage("cover.jpg", 600, 800, "Rivers", "en", true);
  EXPECT_NE(oeb.find("<!DOCTYPE html PUBLIC \"+//ISBN 0-9673008-1-9//DTD OEB 1.2 Document//EN\""),
            std::string::npos);
  EXPECT_EQ(Count(oeb, "/h:html/h:body/h:div/h:img[@src='cover.jpg'][@alt='Rivers']"), 1) << oeb;
  EXPECT_EQ(Count(oeb, "//svg:svg | //@epub:type"), 0) << "an Open eBook document has neither";
}

TEST(FrontMatterTest, TitlePageSetsWhatItIsGiven) {
  pub::TitlePage full{"Rivers & <Valleys>", "Ann Author", "Example Press", "2026-12-26",
                      "978-3-16-148410-0"};
  std::string doc = pub::TitlePageDocument(full, "style.css", "en", false);
  EXPECT_EQ(Count(doc, "/h:html/h:head/h:link[@href='style.css']"), 1);
  EXPECT_EQ(Count(doc, "/h:html/h:body[@epub:type='titlepage']//h:h1[.='Rivers & <Valleys>']"), 1)
      << doc;
  EXPECT_EQ(Count(doc, "//h:p[.='Ann Author'] | //h:p[.='Example Press'] | "
                       "//h:p[.='2026-12-26'] | //h:p[.='ISBN 978-3-16-148410-0']"),
            4);
  std::string bare = pub::TitlePageDocument({"Rivers\x01", "", "", "", ""}, "s.css", "de", true);
  EXPECT_EQ(Count(bare, "//h:p"), 0) << "empty fields leave no line";
  EXPECT_EQ(Count(bare, "//h:h1[.='Rivers']"), 1) << "a control character is no XML";
}

}  // namespace
