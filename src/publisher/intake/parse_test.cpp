/*
** The parse of a source: the same tree as gumbo's own allocation gives, and
** a refusal, with the arena freed, when the budget is spent, when the tree
** or the stack of open elements grows past the nesting limit (where the
** pre-scan estimated less) and when gumbo stops on a check of its own.
*/
#include "publisher/intake/parse.h"

#include <gtest/gtest.h>
#include <gumbo.h>
#include <stdlib.h>

#include <string>
#include <thread>

#include "publisher/intake/nesting.h"

namespace pub {
namespace {

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += s;
  return out;
}

/* The tree under n as text: tags, attributes, text and comments. */
void Dump(const GumboNode* n, std::string* out) {
  switch (n->type) {
    case GUMBO_NODE_DOCUMENT:
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: {
      const GumboVector* kids = &n->v.document.children;
      if (n->type != GUMBO_NODE_DOCUMENT) {
        const GumboElement& e = n->v.element;
        *out += "<" + std::to_string(e.tag) + ":" + std::to_string(e.tag_namespace);
        for (unsigned i = 0; i < e.attributes.length; i++) {
          auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
          *out += std::string(" ") + a->name + "=" + a->value;
        }
        *out += ">";
        kids = &e.children;
      }
      for (unsigned i = 0; i < kids->length; i++)
        Dump(static_cast<const GumboNode*>(kids->data[i]), out);
      *out += "</>";
      break;
    }
    default:
      *out += "[" + std::to_string(n->type) + ":" + n->v.text.text + "]";
  }
}

TEST(ParseTest, BuildsTheTreeGumboBuildsOnItsOwn) {
  const std::string html =
      "<!DOCTYPE html><html lang=en><head><title>T &amp; U</title><style>p{}</style></head>"
      "<body class=b><!-- note --><h1 id=top>Head</h1><p>One <b>two<p>three</b> four"
      "<table><tr><td>cell<td>cell</table><ul><li>a<li>b</ul><pre>\n x</pre>"
      "<svg viewBox='0 0 1 1'><foreignObject><p>in</svg><math><mi>x</mi></math>"
      "<template><td>t</template><select><option>o</select>" +
      Repeat("<p>Paragraph <i>of</i> text.", 2000);
  GumboOutput* own = gumbo_parse_with_options(ParseOptions(), html.data(), html.size());
  std::string expected, got;
  Dump(own->document, &expected);
  gumbo_destroy_output(ParseOptions(), own);
  ParsedHtml parsed = ParseHtml(html);
  ASSERT_TRUE(parsed.output()) << parsed.problem();
  EXPECT_EQ(parsed.problem(), "");
  Dump(parsed.output()->document, &got);
  EXPECT_EQ(got, expected);
  EXPECT_GT(parsed.allocated(), html.size());
  EXPECT_LE(parsed.allocated(), ParseBudget(html.size()));
}

TEST(ParseTest, TreeDepthCountsElementsWithoutRecursing) {
  const struct {
    std::string html;
    int depth;
  } kCases[] = {
      {"", 2}, /* html, body */
      {"<div><p><span>x</span></p></div>", 5},
      {"<template><div></div></template>", 4}, /* in head */
      {Repeat("<div>", 900), 902},
  };
  for (const auto& c : kCases) {
    ParsedHtml parsed = ParseHtml(c.html);
    ASSERT_TRUE(parsed.output()) << parsed.problem();
    EXPECT_EQ(TreeDepth(parsed.output()->root, kMaxNesting), c.depth) << c.html.substr(0, 40);
  }
  ParsedHtml deep = ParseHtml(Repeat("<div>", 900));
  EXPECT_EQ(TreeDepth(deep.output()->root, 100), 101); /* stops past the limit */
}

/* Markup that the pre-scan measured far shallower than gumbo builds it
   (select and template, with svg or math: the pre-scan's depth stayed under
   20 for every count of divs after them). Followed by divs to just past the
   limit the tree is refused after the parse; by thousands, the stack of
   open elements stops the parse as it passes the limit. */
TEST(ParseTest, RefusesDepthThePreScanUnderestimates) {
  const struct {
    const char* prefix;
    const char* unit;
    int to_the_limit; /* units that make the tree 1001 deep */
  } kCases[] = {
      {"<select><template><nobr><th></template> <select><center><b><section><font color=red>"
       "<form><section><br><mi><font color=red><main><em><h1><p><marquee><dt><i id=3><h1><ol>"
       "<pre><mi><main><pre><main><main><g>",
       "<div>", 975},
      {"<span><select><template><b><td></template> <i><select><g/><noscript><ul><b id=1><g/>"
       "<main><button><u><desc><dl><h1><address><center><section><marquee><li><blockquote>"
       "<font color=red><dt>",
       "<div>", 979},
      {"<span><math><tr><mi><table></tr><table><u><b><div><u><h2><b id=1><dt><caption><li>"
       "<marquee><i id=3><u><dl><select></table><select><g/><span><label><nobr><h2><blockquote>"
       "<h2><button><h1><a href=x><h1><b id=2>",
       "<span>", 971},
      {"<select><template><math><template></template><button><g/><ul><i id=3><object><div>"
       "<desc><dd><font color=red><h1><span><li><ul>",
       "<div>", 986},
      {"<textarea>t</textarea><svg><td><foreignObject><select><select><i><font color=red>"
       "<select><tbody><u><marquee><ul><noscript><marquee><dt><em><ul><i id=3>",
       "<div>", 985},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.prefix);
    std::string within = c.prefix + Repeat(c.unit, c.to_the_limit - 1);
    ParsedHtml ok = ParseHtml(within);
    ASSERT_TRUE(ok.output()) << ok.problem();
    EXPECT_EQ(TreeDepth(ok.output()->root, 1 << 30), kMaxNesting);
    ParsedHtml past = ParseHtml(within + c.unit);
    EXPECT_FALSE(past.output());
    EXPECT_EQ(past.problem(),
              "nests elements more than 1000 levels deep; no reading system "
              "shows such a document.");
    ParsedHtml far = ParseHtml(c.prefix + Repeat(c.unit, 20000));
    EXPECT_FALSE(far.output());
    EXPECT_NE(far.problem().find("keeps more than 1000 elements open"), std::string::npos)
        << far.problem();
  }
}

TEST(ParseTest, SpentBudgetRefusesTheSource) {
  const std::string page = Repeat("<p>Paragraph <i>of</i> text.", 2000);
  ParsedHtml small = ParseHtml(page, 4096);
  EXPECT_FALSE(small.output());
  EXPECT_EQ(small.problem().rfind("would make the HTML parser allocate more than 1 MB;", 0), 0u)
      << small.problem();
  /* 160 kB that the pre-scan accepts: formatting elements of 500 attributes
     each, reopened in every paragraph (gumbo alone took 6.7 GB) */
  std::string formatting;
  for (const char* tag :
       {"b", "i", "u", "s", "em", "strong", "code", "tt", "big", "small", "font", "nobr", "strike"})
    for (int k = 0; k < 3; k++) {
      formatting += std::string("<") + tag;
      for (int a = 0; a < 500; a++)
        formatting += " a" + std::to_string(a) + "=v" + std::to_string(k);
      formatting += ">";
    }
  std::string reopened = "<p>" + formatting + Repeat("<p>y", 2000);
  ASSERT_EQ(MarkupProblem(reopened), "");
  ParsedHtml spent = ParseHtml(reopened);
  EXPECT_FALSE(spent.output());
  EXPECT_NE(spent.problem().find("allocate more than"), std::string::npos) << spent.problem();
  /* the same thread parses again afterwards */
  ParsedHtml again = ParseHtml(page);
  EXPECT_TRUE(again.output()) << again.problem();
}

/* gumbo asserts on some misnestings of tables with select, svg and math
   (found by random nestings); the parse is left and the source refused. */
TEST(ParseTest, RefusesWhereGumboStopsOnItsOwnCheck) {
  const char* const kHtml[] = {
      "<table><math><td><mi><select></template></table>",
      "<table><tr><svg><th><foreignObject><dl><select></tr>",
      "<table><caption><math><select><mi><select><tr>",
      "<table><tbody><svg><td><desc><select></table>",
  };
  for (const char* html : kHtml) {
    ParsedHtml parsed = ParseHtml(html);
    EXPECT_FALSE(parsed.output()) << html;
    EXPECT_NE(parsed.problem().find("in a way the HTML parser cannot follow"), std::string::npos)
        << parsed.problem();
  }
  std::string on_thread;
  std::thread([&on_thread, &kHtml] {
    on_thread = ParseHtml(kHtml[0]).problem();
    if (!ParseHtml("<p>x").output()) on_thread = "the next parse failed";
  }).join();
  EXPECT_NE(on_thread.find("cannot follow"), std::string::npos) << on_thread;
}

TEST(ParseDeathTest, AnAbortOutsideAParseStillEndsTheProcess) {
  EXPECT_DEATH(
      {
        ParseHtml("<table><math><td><mi><select></template></table>");
        abort();
      },
      "");
}

}  // namespace
}  // namespace pub
