/*
** The nesting pre-scan: its estimate for the constructs a parser closes on
** its own, and, over random tag soup, never below the depth gumbo builds.
*/
#include "publisher/nesting.h"

#include <gtest/gtest.h>
#include <gumbo.h>

#include <string>

namespace pub {
namespace {

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += s;
  return out;
}

struct Case {
  const char* name;
  std::string html;
  int depth;
};

TEST(NestingTest, EstimatesTheDepthAParserBuilds) {
  const Case kCases[] = {
      {"Empty", "", 0},
      {"PlainNesting", "<div><p><span>x</span></p></div>", 3},
      {"EndTagsClose", Repeat("<div>x</div>", 50), 1},
      {"VoidElementsOpenNothing", Repeat("<br><img src=a><hr>", 100), 0},
      {"ParagraphsCloseEachOther", Repeat("<p>text", 500), 1},
      {"ListItemsCloseEachOther", "<ul>" + Repeat("<li>item", 500) + "</ul>", 2},
      {"DefinitionTermsClose", "<dl>" + Repeat("<dt>t<dd>d", 300) + "</dl>", 2},
      {"CellsAndRowsClose", "<table>" + Repeat("<tr><td>a<td>b", 300) + "</table>", 4},
      {"UnclosedTablesEndAtTheirEndTag", Repeat("<table><tr><td>x</table>", 400), 4},
      {"SelfClosedSvgChildren", "<svg>" + Repeat("<path d='M0 0'/>", 2000) + "</svg>", 1},
      {"ScriptTextIsNotMarkup", "<script>" + Repeat("<div>", 5000) + "</script>", 1},
      {"CommentsAreNotMarkup", "<!--" + Repeat("<div>", 5000) + "-->", 0},
      {"QuotedGreaterThan", "<div title='a>b'><span>x</span></div>", 2},
      /* the parser keeps up to three identical b active and reopens them */
      {"MisnestedFormattingStaysBounded", Repeat("<b><p>x</b></p>", 500), 5},
      {"HeadingsCloseHeadings", Repeat("<h2>a<h3>b", 100), 1},
      {"NestedLinksClose", Repeat("<a href=x>y", 300), 1},
      {"OptionsClose", "<select>" + Repeat("<option>o", 300) + "</select>", 2},
  };
  for (const Case& c : kCases) EXPECT_EQ(EstimateNesting(c.html), c.depth) << c.name;
}

TEST(NestingTest, StopsAboveTheLimitOnHostileNesting) {
  const std::string kHostile[] = {
      Repeat("<span>", 300000) + "x",
      Repeat("<table><tr><td>", 100000),
      Repeat("<div>", 1000000),
      /* end tags a parser ignores inside a cell must not hide the depth */
      Repeat("<div><table><tr><td></div>", 2000),
      Repeat("<b><div>", 3000),
  };
  for (const std::string& html : kHostile) EXPECT_GT(EstimateNesting(html), kMaxNesting);
}

int GumboDepth(const GumboNode* n) {
  if (n->type != GUMBO_NODE_ELEMENT && n->type != GUMBO_NODE_TEMPLATE) return 0;
  int deepest = 0;
  const GumboVector& kids = n->v.element.children;
  for (unsigned i = 0; i < kids.length; i++)
    deepest = std::max(deepest, GumboDepth(static_cast<const GumboNode*>(kids.data[i])));
  return deepest + 1;
}

/* Random tag soup from the constructs that make parsers nest, close or
   restructure; the estimate may exceed the real depth but never fall more
   than the parser's own html, body and inserted elements below it. */
TEST(NestingTest, NeverBelowGumboOnRandomTagSoup) {
  const char* const kPieces[] = {
      "<div>",    "</div>",   "<p>",        "</p>",      "<span>",  "</span>",  "<b>",     "</b>",
      "<i>",      "</i>",     "<a href=x>", "</a>",      "<table>", "</table>", "<tr>",    "</tr>",
      "<td>",     "</td>",    "<li>",       "<ul>",      "</ul>",   "<dl>",     "<dd>",    "<dt>",
      "<h1>",     "<h2>",     "</h1>",      "<svg>",     "</svg>",  "<g/>",     "<br>",    "text",
      "<select>", "<option>", "<button>",   "<caption>", "<tbody>", "<form>",   "</form>", "<nobr>",
  };
  uint32_t seed = 7;
  for (int round = 0; round < 400; round++) {
    std::string html;
    for (int i = 0; i < 300; i++) {
      seed = seed * 1664525u + 1013904223u;
      html += kPieces[(seed >> 8) % (sizeof kPieces / sizeof *kPieces)];
    }
    GumboOutput* out = gumbo_parse(html.c_str());
    int real = GumboDepth(out->root);
    gumbo_destroy_output(&kGumboDefaultOptions, out);
    /* html and body, plus one element the parser may insert (tbody) */
    EXPECT_GE(EstimateNesting(html, 100000) + 3, real) << html;
  }
}

}  // namespace
}  // namespace pub
