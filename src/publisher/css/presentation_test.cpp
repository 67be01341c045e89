/*
** Presentational attributes, one row per rule: what each becomes in CSS
** or as a kept attribute, on the elements it applies to and no others.
*/
#include "publisher/css/presentation.h"

#include <gtest/gtest.h>
#include <gumbo.h>
#include <libxml/tree.h>

#include <string>

#include "publisher/testing/sheettest.h"

namespace {

using pubtest::Contains;
using pubtest::LogHas;

// Searches depth first, a node before its children, so the result is the first match in document
// order. In nested tables an outer td is found before what lies inside it.
const GumboNode* Find(const GumboNode* n, GumboTag tag) {
  // Text and comment nodes stop here. The check also has to come before the next line, as v is a
  // union and v.element holds only for an element.
  if (n->type != GUMBO_NODE_ELEMENT) return nullptr;
  if (n->v.element.tag == tag) return n;
  for (unsigned i = 0; i < n->v.element.children.length; i++)
    if (const GumboNode* f =
            Find(static_cast<const GumboNode*>(n->v.element.children.data[i]), tag))
      return f;
  return nullptr;
}

/* The attributes written on the node, as name="value" in order. */
std::string Written(xmlNodePtr node) {
  // libxml2 keeps attributes in a linked list in the order they were set, so the expected strings
  // depend on the order in which ConvertAttrs sets them.
  std::string out;
  for (xmlAttrPtr a = node->properties; a; a = a->next) {
    xmlChar* v = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a));
    // libxml2 stores xml:lang as the name "lang" plus a namespace. Without the prefix, lang and
    // xml:lang would read the same here.
    std::string prefix = a->ns && a->ns->prefix ? reinterpret_cast<const char*>(a->ns->prefix) : "";
    if (!out.empty()) out += ' ';
    if (!prefix.empty()) out.append(prefix).append(":");
    out.append(reinterpret_cast<const char*>(a->name)).append("=\"");
    out.append(reinterpret_cast<const char*>(v)).append("\"");
    // xmlNodeGetContent returns a new string that the caller owns; out has its own copy by now.
    xmlFree(v);
  }
  return out;
}

// The expected style follows the order of the attributes in the tag, since ConvertAttrs walks them
// in that order. Two rows worth tracing are the font sizes: "+2" is 3 + 2 = 5, the fifth size,
// 1.5em; "-9" is 3 - 9 = -6, raised to 1, so 0.63em. In the face list the quotes and the semicolon
// are dropped, which turns " 'x'; y" into 'x y'.
TEST(PresentationTest, EachAttributeRule) {
  struct {
    // Cells and cols stand inside a table because an HTML parser ignores their tags elsewhere, and
    // Find would then return null.
    const char* html;
    GumboTag tag;
    bool oeb;
    // What is expected in StyleAttrs::style, in StyleAttrs::cls and on the node itself; "" means
    // that nothing may be written there.
    const char *style, *cls, *attrs;
  } const kCases[] = {
      {"<p align=CENTER>", GUMBO_TAG_P, false, "text-align: center;", "", ""},
      {"<p align=middle>", GUMBO_TAG_P, false, "text-align: center;", "", ""},
      {"<p align=evil>", GUMBO_TAG_P, false, "", "", ""},
      {"<img align=left>", GUMBO_TAG_IMG, false, "float: left;", "", ""},
      {"<img align=middle>", GUMBO_TAG_IMG, false, "vertical-align: middle;", "", ""},
      {"<table align=center>", GUMBO_TAG_TABLE, false, "margin: 0 auto;", "", ""},
      {"<table><tr><td valign=top></table>", GUMBO_TAG_TD, false, "vertical-align: top;", "", ""},
      {"<table><tr><td bgcolor=\"#ABC\"></table>", GUMBO_TAG_TD, false, "background-color: #ABC;",
       "", ""},
      {"<table><tr><td bgcolor=\"red;x:y\"></table>", GUMBO_TAG_TD, false, "", "", ""},
      {"<font color=Blue>", GUMBO_TAG_FONT, false, "color: blue;", "", ""},
      {"<body text=red>", GUMBO_TAG_BODY, false, "color: red;", "", ""},
      {"<p text=red>", GUMBO_TAG_P, false, "", "", ""},
      {"<font face=\"Arial, 'x'; y\">", GUMBO_TAG_FONT, false, "font-family: 'Arial', 'x y';", "",
       ""},
      {"<span face=Arial>", GUMBO_TAG_SPAN, false, "", "", ""},
      {"<font size=+2>", GUMBO_TAG_FONT, false, "font-size: 1.5em;", "", ""},
      {"<font size=-9>", GUMBO_TAG_FONT, false, "font-size: 0.63em;", "", ""},
      {"<font size=big>", GUMBO_TAG_FONT, false, "", "", ""},
      {"<img width=10 height=\" 20 \">", GUMBO_TAG_IMG, false, "", "",
       "width=\"10\" height=\"20\""},
      {"<img width=50%>", GUMBO_TAG_IMG, false, "width: 50%;", "", ""},
      {"<table width=80%>", GUMBO_TAG_TABLE, false, "width: 80%;", "", ""},
      {"<div height=12>", GUMBO_TAG_DIV, false, "height: 12px;", "", ""},
      {"<hr width=50%>", GUMBO_TAG_HR, false, "", "", ""},
      {"<table><tr><td nowrap></table>", GUMBO_TAG_TD, false, "white-space: nowrap;", "", ""},
      {"<table><tr><td colspan=2 rowspan=0></table>", GUMBO_TAG_TD, false, "", "", "colspan=\"2\""},
      {"<table><col span=3></table>", GUMBO_TAG_COL, false, "", "", "span=\"3\""},
      {"<table border=2>", GUMBO_TAG_TABLE, false, "border: 2px solid;", "grid", ""},
      {"<table border=0>", GUMBO_TAG_TABLE, false, "", "", ""},
      {"<img border=2>", GUMBO_TAG_IMG, false, "border: 2px solid;", "", ""},
      {"<img border=0>", GUMBO_TAG_IMG, false, "", "", ""},
      {"<img hspace=8 vspace=x>", GUMBO_TAG_IMG, false, "margin-left: 8px; margin-right: 8px;", "",
       ""},
      {"<img vspace=3>", GUMBO_TAG_IMG, false, "margin-top: 3px; margin-bottom: 3px;", "", ""},
      {"<p hspace=8 border=1>", GUMBO_TAG_P, false, "", "", ""},
      {"<table cellspacing=4>", GUMBO_TAG_TABLE, false,
       "border-collapse: separate; border-spacing: 4px;", "", ""},
      {"<table cellspacing=4>", GUMBO_TAG_TABLE, true, "", "", ""},
      {"<table cellpadding=4 bgcolor=silver>", GUMBO_TAG_TABLE, false, "background-color: silver;",
       "", ""},
      {"<body bgcolor=ffffff text=\"#000\" link=blue vlink=red alink=red>", GUMBO_TAG_BODY, false,
       "background-color: #ffffff; color: #000;", "", ""},
      {"<table><tr><td width=30% align=right valign=bottom></table>", GUMBO_TAG_TD, false,
       "width: 30%; text-align: right; vertical-align: bottom;", "", ""},
      {"<ol type=I start=4>", GUMBO_TAG_OL, false, "list-style-type: upper-roman;", "",
       "start=\"4\""},
      {"<ol type=I start=4>", GUMBO_TAG_OL, true, "list-style-type: upper-roman;", "", ""},
      {"<ul type=SQUARE>", GUMBO_TAG_UL, false, "list-style-type: square;", "", ""},
      {"<li value=x>", GUMBO_TAG_LI, false, "", "", ""},
      {"<table><tr><th scope=ROW></table>", GUMBO_TAG_TH, false, "", "", "scope=\"row\""},
      {"<table><tr><th scope=row></table>", GUMBO_TAG_TH, true, "", "", ""},
      {"<p dir=RTL title=\"t\">", GUMBO_TAG_P, false, "", "", "dir=\"rtl\" title=\"t\""},
      {"<p dir=rtl>", GUMBO_TAG_P, true, "", "", ""},
      {"<p lang=\" de-CH \">", GUMBO_TAG_P, false, "", "", "lang=\"de-CH\" xml:lang=\"de-CH\""},
      {"<p lang=de>", GUMBO_TAG_P, true, "", "", "xml:lang=\"de\""},
      {"<p lang=en-a>", GUMBO_TAG_P, false, "", "", ""},
      {"<p style=\"x\" class=c id=i data-x=1>", GUMBO_TAG_P, false, "", "", ""},
  };
  for (const auto& c : kCases) {
    GumboOutput* out = gumbo_parse(c.html);
    const GumboNode* n = Find(out->root, c.tag);
    // Ends the whole test, not just this case, because the lines below dereference n.
    ASSERT_NE(n, nullptr) << c.html;
    // The node's name does not matter: the rules look at the Gumbo element's tag, and the node
    // only receives attributes.
    xmlNodePtr node = xmlNewNode(nullptr, BAD_CAST "x");
    // New for each case, as ConvertAttrs appends to what is already there and one case's
    // declarations would show up in the next.
    pub::StyleAttrs a;
    pub::DroppedAttrs dropped;
    pub::ConvertAttrs(&n->v.element, c.oeb, node, &a, &dropped);
    EXPECT_EQ(a.style, c.style) << c.html;
    EXPECT_EQ(a.cls, c.cls) << c.html;
    EXPECT_EQ(Written(node), c.attrs) << c.html;
    // The node belongs to no document, so no xmlFreeDoc would release it.
    xmlFreeNode(node);
    // n points into this tree, so it goes last. The options must be those the tree was parsed
    // with, and gumbo_parse uses the defaults.
    gumbo_destroy_output(&kGumboDefaultOptions, out);
  }
}

/* What an element's context gives it: its table's cellpadding, the body's
   link colour. */
TEST(PresentationTest, TableAndBodyAttributesReachInside) {
  GumboOutput* out = gumbo_parse(
      "<body link=\"#00f\"><table cellpadding=\" 6 \"><tr><td>a<table><tr><th>b</table></table>");
  // The outer cell; the inner table has a th and no td, so the two searches cannot meet in the
  // same table.
  const GumboNode* td = Find(out->root, GUMBO_TAG_TD);
  const GumboNode* th = Find(out->root, GUMBO_TAG_TH);
  ASSERT_TRUE(td && th);
  // The parser adds the missing tbody, so the table is reached on the third and last step up: tr,
  // tbody, table. The blanks around 6 are trimmed before "px" is added.
  EXPECT_EQ(pub::CellPadding(td), "6px");
  // The climb ends at the nearest table even when that one sets no padding, so the outer table's 6
  // does not leak in.
  EXPECT_EQ(pub::CellPadding(th), ""); /* its own table has none */
  // Three-digit colours are kept as written, not expanded to six.
  EXPECT_EQ(pub::LinkColor(&Find(out->root, GUMBO_TAG_BODY)->v.element), "#00f");
  EXPECT_EQ(pub::LinkColor(&td->v.element), "");
  gumbo_destroy_output(&kGumboDefaultOptions, out);
}

TEST(PresentationTest, DroppedAttributesAreCounted) {
  // The span repeats lang: HTML keeps the first of two attributes with the same name, so "b" never
  // reaches ConvertAttrs.
  GumboOutput* out = gumbo_parse("<p onclick=x ONLOAD=y lang=en-a><span lang=\"en-a\" lang=b>");
  // Shared by both elements, unlike node and a, to show that the counts add up over calls.
  pub::DroppedAttrs dropped;
  for (GumboTag tag : {GUMBO_TAG_P, GUMBO_TAG_SPAN}) {
    xmlNodePtr node = xmlNewNode(nullptr, BAD_CAST "x");
    pub::StyleAttrs a;
    pub::ConvertAttrs(&Find(out->root, tag)->v.element, false, node, &a, &dropped);
    xmlFreeNode(node);
  }
  // Names are lowered before the "on" prefix is compared, so ONLOAD counts as well as onclick.
  EXPECT_EQ(dropped.handlers, 2);
  // Both elements have the bad tag, but langs is a set and holds it once.
  EXPECT_EQ(dropped.langs, std::set<std::string>{"en-a"});
  gumbo_destroy_output(&kGumboDefaultOptions, out);
}

/* A page of legacy backgrounds: the body's tile, a table's, a row's and a
   cell's, one image missing, one outside the ResourceFolder, one remote,
   and a paragraph's, which HTML never drew. */
class LegacyBackgroundTest : public pubtest::StylesheetTest {
 protected:
  void SetUp() override {
    pubtest::WriteFile(src_ / "book/img/tile.png", pubtest::SampleImage("roof.png"));
    pubtest::WriteFile(src_ / "book/img/cell.gif", pubtest::SampleImage("leaf.gif"));
    // This file exists and lies inside the ResourceFolder, so only its place on a paragraph can
    // keep it out of the book.
    pubtest::WriteFile(src_ / "book/img/para.png", pubtest::SampleImage("roof.png"));
    // Exists too, so that the reason logged for it is its folder and not a missing file.
    pubtest::WriteFile(src_ / "other/away.png", pubtest::SampleImage("roof.png"));
    pubtest::WriteFile(
        src_ / "book/page.html",
        "<html><head><title>Tiles</title></head><body background=\"img/tile.png\" "
        "bgcolor=\"#fff\"><h1>Tiles</h1><table background=\" img/cell.gif \" style=\"background: "
        "none\"><tr background=\"img/tile.png\"><td background=\"img/cell.gif\">cell</td>"
        "<th background=\"../other/away.png\">away</th><td background=\"img/gone.png\">gone</td>"
        "<td background=\"http://example.com/t.png\">remote</td><td background=\"\">blank</td>"
        "</tr></table><p background=\"img/para.png\">A paragraph.</p></body></html>");
  }
  pub::Project Confined() {
    pub::Project p = Project({"book/page.html"});
    // Makes "../other/away.png" fall outside, while the images in book/img stay inside.
    p.resource_folder = src_ / "book";
    return p;
  }
};

TEST_F(LegacyBackgroundTest, BecomesCssWithItsImageInTheBook) {
  // Starts from an empty log, which the exact line count below relies on.
  log_ = {};
  ASSERT_TRUE(pubtest::Ok(pub::WriteEpub(Confined(), &log_)));
  std::map<std::string, std::string> m = pubtest::ZipMap(out_ / "book.epub");
  // A missing page gives an empty string here, so the checks below fail with a message. The
  // reference stays valid when m gains entries later, as std::map does not move its elements.
  const std::string& x = m["EPUB/page.xhtml"];
  /* the attribute before the style attribute, which wins over it */
  EXPECT_TRUE(Contains(x,
                       "<body style=\"background-color: #fff; background-image: "
                       "url(&quot;tile.png&quot;);\">"))
      << x;
  /* the GIF written as the book's images are, as PNG */
  EXPECT_TRUE(Contains(x,
                       "<table style=\"background-image: url(&quot;cell.png&quot;); "
                       "background: none;\">"))
      << x;
  EXPECT_TRUE(Contains(x, "<tr style=\"background-image: url(&quot;tile.png&quot;);\">")) << x;
  EXPECT_TRUE(Contains(x, "<td style=\"background-image: url(&quot;cell.png&quot;);\">cell")) << x;
  // Each tag is matched with its closing bracket, so a style attribute of any kind on it would
  // fail the check.
  for (const char* plain : {"<th>away", "<td>gone", "<td>remote", "<td>blank", "<p>A paragraph"})
    EXPECT_TRUE(Contains(x, plain)) << plain << "\n" << x;
  EXPECT_TRUE(m.count("EPUB/tile.png") && m.count("EPUB/cell.png"));
  // count is used rather than [], which would add the very entries being looked for.
  EXPECT_FALSE(m.count("EPUB/away.png") || m.count("EPUB/para.png"));
  EXPECT_TRUE(Contains(m["EPUB/package.opf"], "href=\"cell.png\" media-type=\"image/png\""));
  /* what is left out is logged as for an <img>; the paragraph's is no
     background at all */
  EXPECT_TRUE(LogHas(log_, "away.png\" left out: it lies outside the ResourceFolder"));
  EXPECT_TRUE(LogHas(log_, "image \"img/gone.png\" left out: no such file"));
  EXPECT_TRUE(LogHas(log_, "image \"http://example.com/t.png\" left out: remote images"));
  EXPECT_FALSE(LogHas(log_, "para.png"));
  // The exact number also shows that the cell with an empty background logs nothing:
  // BackgroundAttr treats a blank value as no attribute.
  EXPECT_EQ(log_.lines.size(), 4u) << "three images left out, and Succeeded";
  // Where epubcheck is not available, the test rests on the checks above alone.
  if (pubtest::HaveEpubcheck()) {
    std::string report = Check();
    EXPECT_EQ(report.substr(0, 3), "OK\n") << report;
  }
}

/* Open eBook's CSS has no background image: the attribute goes, and its
   image stays out of the package. */
TEST_F(LegacyBackgroundTest, OpenEbookLeavesItOut) {
  log_ = {};
  ASSERT_TRUE(pubtest::Ok(pub::WriteOeb(Confined(), true, &log_)));
  std::string page = pubtest::ReadFile(out_ / "page.html");
  // The search is not for "background" alone: bgcolor still becomes background-color for Open
  // eBook, and the table has its own "background: none".
  EXPECT_FALSE(Contains(page, "background-image")) << page;
  EXPECT_FALSE(Contains(page, "url(")) << page;
  EXPECT_FALSE(pubtest::Exists(out_ / "tile.png"));
  // Looks for the extension, not one name, so it also covers cell.png, the name the GIF gets in
  // the EPUB.
  EXPECT_FALSE(Contains(pubtest::ReadFile(out_ / "book.opf"), ".png"));
}

}  // namespace
