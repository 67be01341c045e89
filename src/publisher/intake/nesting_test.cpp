/*
** The markup pre-scan: its estimate for the constructs a parser closes on
** its own, its limits, and, over random nestings, never below the depth and
** the elements gumbo builds.
*/
#include "publisher/intake/nesting.h"

#include <gtest/gtest.h>
#include <gumbo.h>

#include <string>
#include <vector>

namespace pub {
namespace {

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += s;
  return out;
}

/* n formatting elements of tag, each with attributes of its own. */
std::string Distinct(const std::string& tag, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += "<" + tag + " id=x" + std::to_string(i) + ">";
  return out;
}

struct Case {
  const char* name;
  std::string html;
  int depth; /* html and body included */
};

TEST(NestingTest, EstimatesTheDepthAParserBuilds) {
  const Case kCases[] = {
      {"Empty", "", 2},
      {"PlainNesting", "<div><p><span>x</span></p></div>", 5},
      {"EndTagsClose", Repeat("<div>x</div>", 50), 3},
      {"VoidElementsOpenNothing", Repeat("<br><img src=a><hr>", 100), 3},
      {"ParagraphsCloseEachOther", Repeat("<p>text", 500), 3},
      {"ListItemsCloseEachOther", "<ul>" + Repeat("<li>item", 500) + "</ul>", 4},
      {"DefinitionTermsClose", "<dl>" + Repeat("<dt>t<dd>d", 300) + "</dl>", 4},
      {"CellsAndRowsClose", "<table>" + Repeat("<tr><td>a<td>b", 300) + "</table>", 6},
      {"UnclosedTablesEndAtTheirEndTag", Repeat("<table><tr><td>x</table>", 400), 6},
      {"CellsGetTheirRowAndBody", Repeat("<table><td>x</table>", 400), 6},
      {"SelfClosedSvgChildren", "<svg>" + Repeat("<path d='M0 0'/>", 2000) + "</svg>", 4},
      {"ScriptTextIsNotMarkup", "<script>" + Repeat("<div>", 5000) + "</script>", 3},
      {"CommentsAreNotMarkup", "<!--" + Repeat("<div>", 5000) + "-->", 2},
      {"EmptyCommentEndsAtOnce", Repeat("<!--><div>", 5) + "x", 7},
      {"QuotedGreaterThan", "<div title='a>b'><span>x</span></div>", 4},
      /* a quote inside an unquoted value starts no quoted text */
      {"QuoteInsideAValue", "<p a=b\"c>" + Repeat("<div>", 5) + "\">", 7},
      /* the parser keeps up to three identical b active and reopens them */
      {"MisnestedFormattingStaysBounded", Repeat("<b><p>x</b></p>", 500), 5},
      {"HeadingsCloseHeadings", Repeat("<h2>a<h3>b", 100), 3},
      {"NestedLinksClose", Repeat("<a href=x>y", 300), 3},
      {"OptionsClose", "<select>" + Repeat("<option>o", 300) + "</select>", 4},
      /* an li closes an li only when no list opened between them */
      {"NestedListsKeepTheirItems", Repeat("<ul><li>", 10) + "x", 22},
      {"NestedDefinitionsKeepTheirItems", Repeat("<dl><dd>", 10) + "x", 22},
      /* an a closes the a before it, but the b inside it is opened again */
      {"LinksReopenWhatTheyHeld", Repeat("<a><b>", 10) + "x", 13},
      {"ParagraphsReopenOpenFormatting", "<p>" + Distinct("b", 20) + Repeat("<p>y", 5), 23},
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
      Repeat("<ul><li>", 2000) + "x",
      Repeat("<ol><li>", 2000) + "x",
      Repeat("<dl><dd>", 2000) + "x",
      Repeat("<dl><dt>", 2000) + "x",
      Repeat("<li><ul>", 2000) + "x",
      Repeat("<a><b>", 2000) + "x",
      "<p>" + Distinct("i", 1100) + "<p>y",
  };
  for (const std::string& html : kHostile) {
    EXPECT_GT(EstimateNesting(html), kMaxNesting) << html.substr(0, 60);
    EXPECT_NE(MarkupProblem(html).find("levels deep"), std::string::npos);
  }
}

/* The budgets: what stays below 1000 levels but would make the parser
   create or walk far more than the source's size. */
TEST(NestingTest, RefusesWhatCostsMoreThanItsSize) {
  struct Limit {
    const char* name;
    std::string html;
    const char* problem; /* "" when it is within every limit */
  };
  const Limit kLimits[] = {
      {"ReopenedInEveryParagraph", "<p>" + Distinct("b", 900) + Repeat("<p>y", 8000),
       "formatting elements"},
      {"ReopenedManyTimes", "<p>" + Distinct("i", 190) + Repeat("<p>y", 20000),
       "formatting elements"},
      {"FewReopenedOften", "<p>" + Distinct("i", 3) + Repeat("<p>A paragraph of text.", 20000), ""},
      {"DeepListOfManyItems", Repeat("<ul><li>", 490) + Repeat("<li>x</li>", 100000), "too long"},
      {"DeepButShort", Repeat("<ul><li>", 490) + Repeat("<li>x</li>", 1000), ""},
      {"TooManyAttributes",
       "<p " + Repeat("a=1 ", 1) +
           [] {
             std::string a;
             for (int i = 0; i < kMaxAttributes + 1; i++) a += " a" + std::to_string(i) + "=1";
             return a;
           }() +
           ">x",
       "more than 512 attributes"},
      {"ManyAttributesWithinTheLimit",
       "<p" +
           [] {
             std::string a;
             for (int i = 0; i < kMaxAttributes - 1; i++) a += " a" + std::to_string(i) + "=1";
             return a;
           }() +
           ">x",
       ""},
  };
  for (const Limit& l : kLimits) {
    std::string why = MarkupProblem(l.html);
    if (*l.problem == 0)
      EXPECT_EQ(why, "") << l.name;
    else
      EXPECT_NE(why.find(l.problem), std::string::npos) << l.name << ": " << why;
  }
}

TEST(NestingTest, TheParserRecordsNoErrors) {
  EXPECT_EQ(ParseOptions()->max_errors, 0);
  GumboOutput* out = gumbo_parse_with_options(ParseOptions(), "</x><p></b><td>", 15);
  EXPECT_EQ(out->errors.length, 0u);
  gumbo_destroy_output(ParseOptions(), out);
}

/* The depth of gumbo's tree below n (n counted), and its elements. */
int GumboDepth(const GumboNode* n, long long* elements) {
  if (n->type != GUMBO_NODE_ELEMENT && n->type != GUMBO_NODE_TEMPLATE) return 0;
  ++*elements;
  int deepest = 0;
  const GumboVector& kids = n->v.element.children;
  for (unsigned i = 0; i < kids.length; i++)
    deepest = std::max(deepest, GumboDepth(static_cast<const GumboNode*>(kids.data[i]), elements));
  return deepest + 1;
}

const char* const kPieces[] = {
    "<div>",
    "</div>",
    "<p>",
    "</p>",
    "<span>",
    "</span>",
    "<b>",
    "</b>",
    "<i>",
    "</i>",
    "<a href=x>",
    "</a>",
    "<table>",
    "</table>",
    "<tr>",
    "</tr>",
    "<td>",
    "</td>",
    "<th>",
    "<li>",
    "</li>",
    "<ul>",
    "</ul>",
    "<ol>",
    "<dl>",
    "<dd>",
    "<dt>",
    "</dd>",
    "<h1>",
    "<h2>",
    "</h1>",
    "<svg>",
    "</svg>",
    "<g/>",
    "<g>",
    "<math>",
    "<mi>",
    "<br>",
    "text",
    " ",
    "<select>",
    "<option>",
    "<button>",
    "<caption>",
    "<tbody>",
    "<form>",
    "</form>",
    "<nobr>",
    "</nobr>",
    "<b id=1>",
    "<b id=2>",
    "<i id=3>",
    "<u>",
    "</u>",
    "<font color=red>",
    "</font>",
    "<em>",
    "</em>",
    "<object>",
    "</object>",
    "<address>",
    "<center>",
    "<foreignObject>",
    "<desc>",
    "<textarea>t</textarea>",
    "<script>s</script>",
    "<col>",
    "<colgroup>",
    "<pre>",
    "<blockquote>",
    "</blockquote>",
    "<img>",
    "<hr>",
    "<marquee>",
    "</marquee>",
    "<template>",
    "</template>",
    "<noscript>",
    "</noscript>",
    "<main>",
    "<section>",
    "</section>",
    "<label>",
    "</label>",
};
constexpr int kPieceCount = sizeof kPieces / sizeof *kPieces;

std::string Join(const std::vector<int>& pieces) {
  std::string html;
  for (int p : pieces) html += kPieces[p];
  return html;
}

/* Whether the element estimate (html, head and body aside) falls below
   gumbo's by more than a quarter and two elements: the budget it feeds has
   a margin of ten times what real pages make, and the parser's reopening
   inside templates and misnested tables is counted closely, not exactly. */
bool ElementsBelow(long long estimate, long long real) { return (estimate + 3) * 5 / 4 + 2 < real; }

/* Whether the estimate falls below what gumbo builds from html. */
bool Below(const std::string& html, std::string* why) {
  GumboOutput* out = gumbo_parse_with_options(ParseOptions(), html.data(), html.size());
  long long elements = 0;
  int depth = GumboDepth(out->root, &elements);
  gumbo_destroy_output(ParseOptions(), out);
  MarkupCost c = MeasureMarkup(html, 1 << 30);
  *why = "depth " + std::to_string(c.depth) + " for " + std::to_string(depth) + ", elements " +
         std::to_string(c.elements + 3) + " for " + std::to_string(elements);
  return c.depth < depth || ElementsBelow(c.elements, elements);
}

/* Drops pieces while the estimate stays below, for a short example. */
std::vector<int> Shrink(std::vector<int> pieces) {
  std::string why;
  for (size_t i = pieces.size(); i-- > 0;) {
    std::vector<int> fewer(pieces.begin(), pieces.begin() + i);
    fewer.insert(fewer.end(), pieces.begin() + i + 1, pieces.end());
    if (Below(Join(fewer), &why)) pieces = fewer;
  }
  return pieces;
}

/* The parser's own ways that the estimate once fell below, repeated. */
TEST(NestingTest, NotBelowGumboWhereItOnceWas) {
  const std::string kHtml[] = {
      /* the end of a marquee, object or applet closes it across objects */
      Repeat("<u><marquee><p><object></marquee><span></u>", 3),
      /* the end of a form closes the item open in it */
      Repeat("<form><u><li></form><dl><em></li><i>", 3),
      /* an item does not look for an item across noscript, a p does */
      Repeat("<dd><p><noscript><dd><span>", 3),
      /* a cell under math in a table puts no marker */
      "<table><center><svg><mi><td><b>x</table><p>y",
      /* math inside svg is svg's, and so is its desc */
      Repeat("<svg><math><desc><div>", 3),
      /* a formatting element's end stops at a marker */
      Repeat("<i><marquee><object><object></marquee></object></b><div>", 3),
  };
  for (const std::string& html : kHtml) {
    std::string why;
    EXPECT_FALSE(Below(html, &why)) << why << ": " << html;
  }
}

/* Random nestings of lists, tables, formatting, foreign, select, template
   and block elements: the estimate may exceed the real depth but never fall
   below it. A failure prints a shrunk example (the first three). */
TEST(NestingTest, NeverBelowGumboOnRandomNestings) {
  uint32_t seed = 7;
  int failures = 0;
  for (int round = 0; round < 3000; round++) {
    std::vector<int> pieces;
    int length = 20 + round % 200;
    for (int i = 0; i < length; i++) {
      seed = seed * 1664525u + 1013904223u;
      pieces.push_back(int((seed >> 8) % kPieceCount));
    }
    std::string why;
    if (!Below(Join(pieces), &why)) continue;
    if (++failures > 3) continue;
    std::string small = Join(Shrink(pieces));
    Below(small, &why);
    ADD_FAILURE() << why << ":\n" << small;
  }
}

}  // namespace
}  // namespace pub
