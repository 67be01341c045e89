/*
** Page furniture left out of real documentation's pages: DocBook-like
** pages with their navigation tables on every page, Sphinx-like pages
** with sidebars, permalink signs and a footer; the titles and the table of
** contents that remain; epubcheck over both books. And content that is no
** furniture however it looks: signs against words of any script, marked
** elements that are content, and books whose prose, formulas and
** cross-references repeat or sit where furniture does.
*/
#include "publisher/intake/furniture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <regex>
#include <set>

#include "publisher/intake/elements.h"
#include "publisher/testing/booktest.h"
#include "publisher/testing/statustest.h"

namespace {

using pubtest::Contains;
using pubtest::LogHas;
using pubtest::WriteFile;

/* A DocBook-like page: a navigation header and footer table around the
   chapter, the first page without "Prev" and "Up", the last without
   "Next". */
std::string DocBookPage(int n, int last) {
  // The title also stands in the header table, the h1 and the prose, so the tests look for the
  // words of the bars and not for the title when they check that a bar has gone.
  std::string title = n == 0 ? "The Widget Manual"
                             : "Chapter " + std::to_string(n) + ". Topic " + std::to_string(n);
  // Page 0 has nothing before it, page 1 follows index.html, and a later one follows the chapter a
  // number lower: page 3 gets ch02.html. The "ch0" prefix keeps the names two digits wide only
  // while n stays below 10.
  std::string prev = n == 0 ? "" : n == 1 ? "index.html" : "ch0" + std::to_string(n - 1) + ".html";
  // An empty name marks a missing neighbour, as on the last page; for n = 3 and last = 4 the
  // result is ch04.html.
  std::string next = n == last ? "" : "ch0" + std::to_string(n + 1) + ".html";
  // An empty href gives a no-break space instead of a link, so the table keeps its cells on the
  // first and last pages, and those bars hold fewer links than the ones between.
  auto link = [](const std::string& href, const char* key, const char* text) {
    return href.empty()
               ? std::string("&nbsp;")
               : "<a accesskey=\"" + std::string(key) + "\" href=\"" + href + "\">" + text + "</a>";
  };
  // The page carries two separate bars, header and footer, around the chapter, and each has its
  // own rule (hr). The h2 has no id, so a table of contents entry that leads to it needs one
  // supplied by the build.
  return "<html><head><title>" + title +
         "</title></head><body>"
         "<div class=\"navheader\"><table width=\"100%\" summary=\"Navigation header\">"
         "<tr><th colspan=\"3\" align=\"center\">" +
         title +
         "</th></tr>"
         "<tr><td width=\"20%\" align=\"left\">" +
         link(prev, "p", "Prev") +
         "</td><th width=\"60%\" align=\"center\">&nbsp;</th><td width=\"20%\" align=\"right\">" +
         link(next, "n", "Next") +
         "</td></tr></table><hr></div>"
         "<div class=\"chapter\"><div class=\"titlepage\"><div><div><h1 class=\"title\">"
         "<a name=\"c" +
         std::to_string(n) + "\"></a>" + title +
         "</h1></div></div></div>"
         "<p>The text of " +
         title +
         ", which says what the chapter is about.</p>"
         "<h2>Details of part " +
         std::to_string(n) +
         "</h2><p>More text.</p></div>"
         "<div class=\"navfooter\"><hr><table width=\"100%\" summary=\"Navigation footer\">"
         "<tr><td width=\"40%\" align=\"left\">" +
         link(prev, "p", "Prev") + "</td><td width=\"20%\" align=\"center\">" +
         link(n ? "index.html" : "", "u", "Up") + "</td><td width=\"40%\" align=\"right\">" +
         link(next, "n", "Next") +
         "</td></tr>"
         "<tr><td width=\"40%\" align=\"left\" valign=\"top\">Previous topic </td>"
         "<td width=\"20%\" align=\"center\">" +
         link(n ? "index.html" : "", "h", "Home") +
         "</td><td width=\"40%\" align=\"right\" valign=\"top\"> Next topic</td></tr>"
         "</table></div></body></html>";
}

/* A Sphinx-like page in api/: related bars and a sidebar marked as
   navigation, "¶" permalinks in every heading, a footer on every page, a
   hidden note, an aria-hidden word (which stays) and an image in _static/,
   one folder up. */
std::string SphinxPage(const std::string& name, const std::string& title, bool h1) {
  // Without h1 the page opens with an h2 and has no h1 at all, so its name in the book has to come
  // from the title element.
  std::string h = h1 ? "h1" : "h2";
  // The counts in the Sphinx test rest on this page: two elements with role=navigation, one hidden
  // span, two self-linked headings (one by a sign, one by its own words) and one footer that is
  // the same on each page. The note inside the sidebar goes with the sidebar and adds nothing to
  // the count.
  return "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + title +
         " &#8212; Widget 1.0 documentation</title></head><body>"
         "<div class=\"related\" role=\"navigation\" aria-label=\"related navigation\">"
         "<h3>Navigation</h3><ul><li><a href=\"../index.html\">Widget 1.0 documentation</a> "
         "&#187;</li></ul></div>"
         "<div class=\"document\"><div class=\"documentwrapper\"><div class=\"bodywrapper\">"
         "<div class=\"body\" role=\"main\"><section id=\"" +
         name + "\"><" + h + ">" + title + "<a class=\"headerlink\" href=\"#" + name +
         "\" title=\"Permalink to this heading\">"
         "\xC2\xB6</a></" +
         h + "><p>About " + title +
         ". <img src=\"../_static/diagram.png\" "
         "alt=\"diagram\"><span hidden>secret note</span><span aria-hidden=\"true\">icon</span></p>"
         "<section id=\"" +
         name + "-more\"><h2><a class=\"reference\" href=\"#" + name + "-more\">More on " + title +
         "</a></h2><p>Details.</p></section></section></div></div></div>"
         "<div class=\"sphinxsidebar\" role=\"navigation\" aria-label=\"main navigation\">"
         "<div class=\"sphinxsidebarwrapper\"><p class=\"logo\"><img "
         "src=\"../_static/logo.png\"></p>"
         "<h3>Table of Contents</h3><ul><li><a href=\"#" +
         name + "\">" + title +
         "</a></li></ul>"
         "<div role=\"note\"><h3>This Page</h3><ul><li><a href=\"../_sources/api/" +
         name +
         ".rst.txt\">Show Source</a></li></ul></div></div></div><div class=\"clearer\"></div></div>"
         "<div class=\"footer\">&#169; Copyright 2024, the Widget authors. Created using "
         "<a href=\"https://www.sphinx-doc.org/\">Sphinx</a> 7.2.6.</div></body></html>";
}

// Gives a test its own source and output folders and the log of the latest build. A test writes
// its pages into src_, calls Build with their names, then looks at the returned entries and at
// log_.
class FurnitureTest : public ::testing::Test {
 protected:
  // Names are relative to src_, and they are added to the project in the order given. The returned
  // map goes from an entry's path in the book, such as EPUB/ch01.xhtml, to its contents.
  std::map<std::string, std::string> Build(const std::vector<std::string>& sources) {
    pub::Project p = pubtest::MakeProject(out_.path(), {});
    for (const std::string& s : sources) p.sources.push_back(src_ / s);
    std::string error;
    // Emptied before the build so that a second call in the same test counts only its own lines.
    log_ = {};
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and can't be used in
    // a function that returns a map.
    EXPECT_TRUE(pubtest::Ok(pub::WriteEpub(p, &log_)));
    return pubtest::ZipMap(out_ / "book.epub");
  }
  // Counts lines and not occurrences: a line that holds the part twice still adds one.
  int LogLines(const std::string& part) {
    int n = 0;
    for (const std::string& l : log_.lines) n += Contains(l, part);
    return n;
  }
  pubtest::ScratchDir src_, out_;
  pub::BuildLog log_;
};

TEST_F(FurnitureTest, DocBookNavigationTablesLeaveEveryPage) {
  // The position in the list is the page's number, index.html being 0, which is what lets the loop
  // below pair names[n] with DocBookPage(n, 4).
  std::vector<std::string> names = {"index.html"};
  for (int n = 1; n <= 4; n++) names.push_back("ch0" + std::to_string(n) + ".html");
  for (int n = 0; n <= 4; n++) WriteFile(src_ / names[n], DocBookPage(n, 4));
  std::map<std::string, std::string> m = Build(names);
  for (const char* doc : {"index", "ch01", "ch02", "ch03", "ch04"}) {
    // Indexing the map adds an empty string when the entry is missing. The checks for absent words
    // would pass on that, so the checks below for words that must be there are also what proves
    // that the document exists.
    const std::string& x = m["EPUB/" + std::string(doc) + ".xhtml"];
    SCOPED_TRACE(doc);
    // The angle brackets tie the words to the whole text of a link, so "Next" inside other prose
    // would not count. The chapter has no rule of its own, so any "<hr" found here would have come
    // from a bar.
    for (const char* bar : {">Prev<", ">Next<", ">Home<", ">Up<", "Previous topic", "<hr"})
      EXPECT_FALSE(Contains(x, bar)) << bar << "\n" << x;
    // This sentence lies between the two bars, so it fails if the removal of either one takes the
    // chapter along.
    EXPECT_TRUE(Contains(x, "which says what the chapter is about.")) << x;
    EXPECT_TRUE(Contains(x, "<h2")) << "the chapter's own headings stay";
  }
  // The title stays whole, with its number, although the same words also stood in the header table
  // that was removed.
  EXPECT_TRUE(Contains(m["EPUB/ch02.xhtml"], "<title>Chapter 2. Topic 2</title>"));
  /* the nesting, whatever the indentation between the elements */
  std::string nav = std::regex_replace(m["EPUB/nav.xhtml"], std::regex(">\\s+<"), "><");
  // The section must be nested in its chapter's list, not set beside it. The heading had no id in
  // the source, so the expected h-2 is one that the build gave it.
  EXPECT_TRUE(Contains(
      nav, ">Chapter 3. Topic 3</a><ol><li><a href=\"ch03.xhtml#h-2\">Details of part 3</a>"))
      << nav;
  EXPECT_FALSE(Contains(nav, "Prev")) << nav;
  EXPECT_EQ(LogLines("page furniture left out"), 1) << "one line for the kind, not one a page";
  // Five pages with a header and a footer each make 10 bars. The first and the last page count in
  // full, even though their header bars hold a single link.
  EXPECT_TRUE(LogHas(log_, "page furniture left out: 10 navigation bar(s) in 5 document(s)"));
}

TEST_F(FurnitureTest, SphinxSidebarsPermalinksAndFooterLeaveTheBook) {
  // The diagram is used in the text, the logo only in the sidebar. The logo's bytes come from a
  // JPEG sample under a .png name, which is why the check below asks for logo.jpg.
  WriteFile(src_ / "_static/diagram.png", pubtest::SampleImage("roof.png"));
  WriteFile(src_ / "_static/logo.png", pubtest::SampleImage("sky.jpg"));
  WriteFile(src_ / "api/usage.html", SphinxPage("usage", "Usage", true));
  WriteFile(src_ / "api/install.html", SphinxPage("install", "Installing", true));
  // The one page without an h1, for the title check further down.
  WriteFile(src_ / "api/config.html", SphinxPage("config", "Configuration", false));
  // The sources lie in api/, but the entries read below are directly under EPUB/, so the folder is
  // not carried into the book.
  std::map<std::string, std::string> m =
      Build({"api/usage.html", "api/install.html", "api/config.html"});
  for (const char* doc : {"usage", "install", "config"}) {
    const std::string& x = m["EPUB/" + std::string(doc) + ".xhtml"];
    SCOPED_TRACE(doc);
    // The first text is the pilcrow in UTF-8. The others come from the related bar, the sidebar,
    // the footer and the hidden span; "logo" catches both the image's file name and the class of
    // the paragraph around it.
    for (const char* gone : {"\xC2\xB6", "This Page", "Show Source", "Navigation",
                             "Table of Contents", "Copyright", "secret note", "logo"})
      EXPECT_FALSE(Contains(x, gone)) << gone << "\n" << x;
    EXPECT_TRUE(Contains(x, "<span>icon</span>")) << "aria-hidden alone removes nothing\n" << x;
    // The path into _static/ has to be rewritten to the image's place beside the document; the
    // source had ../_static/diagram.png.
    EXPECT_TRUE(Contains(x, "<img src=\"diagram.png\" alt=\"diagram\"")) << x;
    EXPECT_TRUE(Contains(x, ">More on ")) << "a self-link of words keeps them, unlinked\n" << x;
    // The permalinks, the sidebar's contents and the "More on" heading were the page's links into
    // itself, so none may be left once the sidebar is gone and both headings are unlinked.
    EXPECT_FALSE(Contains(x, "href=\"#")) << x;
  }
  // An image that only removed markup refers to must not be packed, while one that the text uses
  // must be.
  EXPECT_TRUE(m.count("EPUB/diagram.png") && !m.count("EPUB/logo.jpg"))
      << "the sidebar's logo stays out";
  // The source title reads "Usage", a dash and "Widget 1.0 documentation"; only the first part
  // names the document.
  EXPECT_TRUE(Contains(m["EPUB/usage.xhtml"], "<title>Usage</title>"));
  EXPECT_TRUE(Contains(m["EPUB/config.xhtml"], "<title>Configuration</title>"))
      << "no h1: the <title> without the site's suffix";
  const std::string& nav = m["EPUB/nav.xhtml"];
  for (const char* label :
       {">Usage</a>", ">More on Usage</a>", ">Installing</a>", ">Configuration</a>"})
    EXPECT_TRUE(Contains(nav, label)) << label << "\n" << nav;
  // "Navigation" is looked for together with the closing link tag, so that only an entry of that
  // name fails the check and not the word elsewhere in the navigation document.
  for (const char* gone : {"This Page", "Navigation</a>", "Table of Contents", "\xC2\xB6"})
    EXPECT_FALSE(Contains(nav, gone)) << gone;
  EXPECT_TRUE(Contains(nav, "epub:type=\"landmarks\"")) << nav;
  // The body matter starts at the first source given to Build, here usage.html.
  EXPECT_TRUE(Contains(nav, "<a epub:type=\"bodymatter\" href=\"usage.xhtml\">")) << nav;
  // The headings reach the book's second table of contents, the NCX, too, so a sidebar heading
  // must be missing from both.
  EXPECT_FALSE(Contains(m["EPUB/toc.ncx"], "This Page"));
  // With three pages: two navigation elements each make 6, one hidden span each makes 3, two
  // heading self-links each make 6, and one repeated footer each makes 3. The "More on" link
  // counts as a self-link although its words are kept.
  const char* const kLines[] = {
      "page furniture left out: 6 navigation element(s) in 3 document(s)",
      "page furniture left out: 3 hidden element(s) in 3 document(s)",
      "page furniture left out: 6 heading self-link(s) in 3 document(s)",
      "page furniture left out: 3 block(s) repeated across documents in 3 document(s)"};
  for (const char* line : kLines) EXPECT_TRUE(LogHas(log_, line)) << line;
  // Together with the four lines found above, this shows that no further kind was reported.
  EXPECT_EQ(LogLines("page furniture left out"), 4);
}

/* Blocks that recur but are content stay: a chapter's short label, a
   sentence whose links recur, a block that only one document of many
   holds, a list of different links. */
TEST_F(FurnitureTest, RepeatedContentStays) {
  // Four pages, each with content that resembles furniture in one respect and differs in another.
  // The build must take nothing out and log nothing.
  std::vector<std::string> names;
  for (int n = 1; n <= 4; n++) {
    names.push_back("c" + std::to_string(n) + ".html");
    // The next page's number, wrapping at the end: 1 gives 2, 3 gives 4, and 4 gives 1, so even
    // the last page has a link to another document.
    std::string other = "c" + std::to_string(n % 4 + 1) + ".html";
    // The sentence keeps its words while one of its links changes; the list item changes in both
    // its number and its target. Only the first page gets the "Next" block, so that block has a
    // bar's wording without the repetition.
    WriteFile(src_ / names.back(),
              "<h1>Part " + std::to_string(n) + "</h1><p>Exercises</p><p>To <a href=\"" + other +
                  "\">next</a> and <a href=\"c1.html\">back</a>.</p><ul><li><a href=\"" + other +
                  "\">Reading " + std::to_string(n) + "</a></li></ul>" +
                  (n == 1 ? "<div><a href=\"c2.html\">Next</a></div>" : ""));
  }
  std::map<std::string, std::string> m = Build(names);
  EXPECT_TRUE(Contains(m["EPUB/c3.xhtml"], "<p>Exercises</p>"));
  EXPECT_TRUE(Contains(m["EPUB/c3.xhtml"], ">Reading 3</a>"));
  EXPECT_TRUE(Contains(m["EPUB/c3.xhtml"], ">back</a>.</p>")) << "a sentence with links is no bar";
  EXPECT_TRUE(Contains(m["EPUB/c1.xhtml"], ">Next</a>"));
  EXPECT_EQ(LogLines("page furniture"), 0);
}

/* ---- signs and marked elements, case by case ------------------------ */

TEST(FurnitureSigns, PunctuationAndSymbolsAreSignsLettersAndNumbersOfAnyScriptAreNot) {
  // A UTF-8 text and whether it is a mere sign, the kind of link text that a heading can lose
  // without losing a word.
  struct Case {
    const char* text;
    bool sign;
  };
  // The rows set punctuation, symbols, private-use glyphs and empty text against letters and
  // numbers of several scripts. One letter is enough to make words, as in the pilcrow followed by
  // "a". That literal is split in two because a hex escape takes in all hex digits after it, and
  // "a" is one.
  const Case kCases[] = {
      {"\xC2\xB6", true},                          /* ¶ */
      {"#", true},                                 /* */
      {"\xC2\xA7", true},                          /* § */
      {"\xF0\x9F\x94\x97", true},                  /* 🔗 */
      {"\xE2\x9A\x93", true},                      /* ⚓ */
      {"\xE2\x88\x9E", true},                      /* ∞ */
      {"\xE2\x97\x86\xC2\xA0", true},              /* ◆ and a no-break space */
      {"#\xEF\xB8\x8F\xE2\x83\xA3", true},         /* the keycap emoji #️⃣ */
      {"\xEF\x83\x81", true},                      /* an icon font's private-use glyph */
      {" [#] ", true},                             /* */
      {"", true},                                  /* an icon without text */
      {"\xE5\xBA\x8F\xE7\xAB\xA0", false},         /* 序章 */
      {"\xE7\x9B\xAE\xE6\xAC\xA1", false},         /* 目次 */
      {"\xD7\x9E\xD7\x91\xD7\x95\xD7\x90", false}, /* מבוא */
      {"\xD0\x98\xD1\x82\xD0\xBE\xD0\xB3", false}, /* Итог */
      {"\xE2\x85\xA3", false},                     /* Ⅳ, a roman numeral */
      {"\xD9\xA3", false},                         /* ٣, an Arabic-Indic digit */
      {"\xC3\xA9", false},                         /* é */
      {"1", false},
      {"\xC2\xB6"
       "a",
       false},
      {"#########", false}, /* nine: too long for a sign */
      {"\xFF\xFE", true},   /* ill-formed bytes read as U+FFFD, a symbol */
  };
  for (const Case& c : kCases) EXPECT_EQ(pub::IsSignText(c.text), c.sign) << c.text;
}

/* The element with id "t" below n. */
const GumboElement* ElementT(const GumboNode* n) {
  // Text and comment nodes end the search on their branch. The walk goes depth first in document
  // order, so the first match wins. The pointer returned belongs to the parsed tree and is valid
  // only until that tree is destroyed.
  if (!pub::IsElement(n)) return nullptr;
  const char* id = pub::Attr(&n->v.element, "id");
  if (id && std::string(id) == "t") return &n->v.element;
  for (unsigned i = 0; i < n->v.element.children.length; i++)
    if (const GumboElement* e =
            ElementT(static_cast<const GumboNode*>(n->v.element.children.data[i])))
      return e;
  return nullptr;
}

TEST(FurnitureMarks, NavigationByItsMarkupHiddenByTheAttributeAlone) {
  // The expected kind is one of the furniture constants, or -1 for an element that stays.
  struct Case {
    const char* html;
    int kind;
  };
  // An element that is both navigation and hidden counts as navigation. The value until-found
  // keeps an element in place whatever its letter case and surrounding blanks, whereas hidden with
  // no value or with its own name removes it. An aria-hidden element is not marked by that alone.
  const Case kCases[] = {
      {"<nav id=t><ul><li><a href=a.html>Start</a><li><a href=b.html>Usage</a></ul></nav>",
       pub::kNavigation},
      {"<div id=t role=navigation><h3>Navigation</h3><a href=a.html>Widget docs</a> &raquo;</div>",
       pub::kNavigation},
      {"<nav id=t></nav>", pub::kNavigation},
      {"<span id=t hidden>secret</span>", pub::kHidden},
      {"<span id=t hidden=hidden>secret</span>", pub::kHidden},
      {"<div id=t hidden=until-found><p>Found by a search</p></div>", -1},
      {"<div id=t hidden=' Until-Found '><p>Found by a search</p></div>", -1},
      {"<span id=t aria-hidden=true>e+1=0</span>", -1},
      {"<nav id=t hidden><p>Words and words outside links.</p></nav>", pub::kNavigation},
  };
  for (const Case& c : kCases) {
    // The parser supplies the html and body elements that these fragments lack, so the search can
    // start at the root as for a full page.
    GumboOutput* out = gumbo_parse(c.html);
    const GumboElement* el = ElementT(out->root);
    ASSERT_NE(el, nullptr) << c.html;
    // No set of content navigation is passed here, so the markup alone decides: the last case is
    // navigation although its words stand outside links.
    EXPECT_EQ(pub::MarkedFurniture(el), c.kind) << c.html;
    // The element points into this tree, so the check has to come first.
    gumbo_destroy_output(&kGumboDefaultOptions, out);
  }
}

/* A navigation element is the page's content when its prose (outside links
   and headings) is more than the rest of the page holds. */
TEST(FurnitureMarks, NavigationHoldingThePagesProseIsContent) {
  // Each fragment is a whole page, since the answer depends on what stands outside the element as
  // well as on what is in it.
  struct Case {
    const char* html;
    int kind; /* of the element with id "t", on its page */
  };
  // In the second case about 40 characters of prose in the element stand against the 7 of "A
  // line.", so it is content. In the fourth the short blurb loses to the longer API text and the
  // element stays navigation. A nav of links only has no prose and so can't hold more than the
  // rest, even on an empty page. The last case asks about the inner nav: lying inside a nav that
  // is content does not make it content.
  const Case kCases[] = {
      {"<nav id=t><h1>Guide</h1><p>All of the guide's text sits here, in the nav.</p>"
       "<a href=a.html>Next</a></nav>",
       -1},
      {"<p>A line.</p><div id=t role=navigation><h1>Notes</h1><p>The notes, longer than the "
       "line outside.</p></div>",
       -1},
      {"<nav id=t><h1>Guide</h1><p>The guide's text.</p><nav><a href=a.html>A</a></nav></nav>", -1},
      {"<div><h1>API</h1><p>The page's own text: what the functions do, with their arguments "
       "and what they return.</p></div><div id=t role=navigation><p>An elegant library, "
       "for people.</p><h3>Contents</h3><ul><li><a href=#a>A</a></li></ul></div>",
       pub::kNavigation},
      {"<nav id=t><a href=a.html>A list of links only</a></nav>", pub::kNavigation},
      {"<nav><h1>Guide</h1><p>The guide's text, inside a nav.</p>"
       "<nav id=t><a href=a.html>Its own list of links</a></nav></nav>",
       pub::kNavigation},
  };
  for (const Case& c : kCases) {
    GumboOutput* out = gumbo_parse(c.html);
    const GumboElement* el = ElementT(out->root);
    // The comparison is made over the body, so this test needs that node as well as the marked
    // element.
    const GumboNode* body = pub::Child(out->root, GUMBO_TAG_BODY);
    ASSERT_TRUE(el && body) << c.html;
    // The outline of the whole page comes first, as it collects the navigation elements that are
    // content; MarkedFurniture then judges one element with that set at hand.
    pub::PageOutline page = pub::OutlinePage(body);
    EXPECT_EQ(pub::MarkedFurniture(el, &page.content_navs), c.kind) << c.html;
    gumbo_destroy_output(&kGumboDefaultOptions, out);
  }
}

/* ---- books whose content looks like furniture ---------------------- */

/* The text of the documents' bodies in a book, one line a document: inline
   tags taken out, a blank for the others, white space collapsed. */
std::string BookText(const std::map<std::string, std::string>& m) {
  // These tags leave no blank, so that a link followed by a full stop reads "See the
  // documentation." The MathML tags are not in the set, which is why the formula's letter and its
  // annotation come out as separate words, "e e^{i\pi}+1=0".
  static const std::set<std::string> kInline = {"a", "span", "em", "strong", "code", "b", "i"};
  std::string all;
  for (const auto& [name, data] : m) {
    // The navigation document is passed over because its entries repeat the headings and would
    // raise the counts.
    if (name.rfind("EPUB/", 0) != 0 || name == "EPUB/nav.xhtml" || !Contains(name, ".xhtml"))
      continue;
    std::string text;
    // Starting at the body keeps the title element and the XML declaration out, which matters for
    // needles such as "Latin" and "?". Without a body the find gives npos, the loop doesn't run,
    // and the document adds an empty line.
    for (size_t i = data.find("<body"); i < data.size(); i++) {
      if (data[i] == '<') {
        // The name starts after the bracket and, in an end tag, after the slash too. For "</p>" at
        // i, from is i + 2. The tag is taken to end at the first closing bracket, so attribute
        // values must not contain one.
        size_t end = data.find('>', i), from = i + 1 + (data[i + 1] == '/');
        // The name ends at a blank, a slash or the bracket, so a "br" closed within its own tag is
        // still read as "br".
        std::string tag = data.substr(from, data.find_first_of(" />", from) - from);
        if (!kInline.count(tag)) text += ' ';
        // The loop's own step then moves past the closing bracket.
        i = end;
      } else if (!std::isspace(static_cast<unsigned char>(data[i]))) {
        // Copied byte by byte, so UTF-8 text passes unchanged and entities are not decoded. The
        // cast in the test above is needed because isspace is undefined for negative values, which
        // bytes beyond ASCII can be where char is signed.
        text += data[i];
      } else if (!text.empty() && text.back() != ' ') {
        text += ' ';
      }
    }
    // The tags add their blanks without looking at what precedes them: "</p><p>" gives two. This
    // second pass reduces a run to one blank and drops those at the start.
    std::string collapsed;
    for (char c : text)
      if (c != ' ' || (!collapsed.empty() && collapsed.back() != ' ')) collapsed += c;
    // The line break keeps a needle from matching across the end of one document and the start of
    // the next.
    all += collapsed + "\n";
  }
  return all;
}

// Moves on by one byte after a match, so overlapping matches count: "aa" is found twice in "aaa".
// The needle is matched inside longer words too.
size_t Count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t p = haystack.find(needle); p != std::string::npos; p = haystack.find(needle, p + 1))
    n++;
  return n;
}

/* A man page of a git-like suite: a SEE ALSO paragraph of cross-references
   and a closing section, the same on every page. */
std::string ManPage(const std::string& name) {
  // Only the name differs between pages. The SEE ALSO links lead to commit.html and merge.html,
  // which are documents of the same book, so the paragraph resembles a navigation bar both by
  // repeating and by its targets.
  return "<html><body><div id=header><h1>git-" + name +
         "(1) Manual Page</h1></div><div id=content><div class=sect1><h2>DESCRIPTION</h2>"
         "<div class=sectionbody><div class=paragraph><p>This command does the " +
         name +
         " thing, described here at some length.</p></div></div></div>"
         "<div class=sect1><h2 id=_see_also>SEE ALSO</h2><div class=sectionbody>"
         "<div class=paragraph><p><a href=\"commit.html\">git-commit(1)</a> "
         "<a href=\"merge.html\">git-merge(1)</a></p></div></div></div>"
         "<div class=sect1><h2 id=_git>GIT</h2><div class=sectionbody><div class=paragraph>"
         "<p>Part of the <a href=\"git.html\">git(1)</a> suite</p></div></div></div></div>"
         "<div id=footer><div id=footer-text>Last updated 2024-05-31</div></div></body></html>";
}

std::string Chapter(int n, const std::string& body) {
  // The number gives each chapter a heading and a sentence of its own, so the body passed in is
  // not the page's only text.
  return "<h1>Chapter " + std::to_string(n) + "</h1><p>The text of chapter " + std::to_string(n) +
         ".</p>" + body;
}

// The quoted sentence has 63 characters, so it is a long block that two documents share word for
// word.
const char kQuote[] =
    "<blockquote><p>A sentence worth quoting, long enough to pass sixty characters.</p>"
    "</blockquote>";
// Placed before and after the verse in each song, so it recurs in all three documents and also
// stands last on the page, where a footer would be.
const char kRefrain[] = "<p>And round and round the mulberry bush we go again tonight.</p>";

// One small book and what must hold for it. The case's name appears in the messages of its
// failures.
struct BookCase {
  const char* name;
  // The order here is the order of the sources, which settles which document comes before or after
  // another for the previous and next links.
  std::vector<std::pair<std::string, std::string>> files; /* name, text */
  // The count is exact, so a text that is duplicated fails as much as one that is lost. It is
  // written as BookText returns it, with single blanks.
  std::vector<std::pair<std::string, size_t>> kept;       /* a text, how often in the book */
  std::vector<std::string> toc;                           /* entries of nav.xhtml */
  // Looked for in the documents' text only, not in the navigation document.
  std::vector<std::string> gone;                          /* texts the book leaves out */
};

// Builds each book by itself and compares its text. Most cases must keep what they hold; a few
// also contain real furniture, to show that the two are told apart within one book.
TEST_F(FurnitureTest, ContentThatLooksLikeFurnitureStays) {
  // Some cases turn on leaving nothing empty. In the last, the bars of the first three chapters go
  // but the fourth page's "Prev" is all it has, so one "Prev" remains and no "Next". Likewise the
  // heading "?" stays although it is a sign, while the pilcrow after "Latin" goes, and a page
  // hidden as a whole keeps its text. The refrain is counted 6 times: twice in each of three
  // songs.
  const BookCase kCases[] = {
      {"a formula's visual copy is aria-hidden: not furniture, it gives way to the MathML kept",
       {{"f.html",
         "<h1>Euler</h1><p>The identity <span class=katex><span class=katex-mathml><math "
         "xmlns=\"http://www.w3.org/1998/Math/MathML\"><semantics><mrow><mi>e</mi></mrow>"
         "<annotation encoding=\"application/x-tex\">e^{i\\pi}+1=0</annotation></semantics>"
         "</math></span><span class=katex-html aria-hidden=true><span class=base>"
         "<span class=\"mord mathnormal\">e</span><span class=msupsub>i\xCF\x80</span>"
         "<span class=mbin>+</span><span class=mord>1</span><span class=mrel>=</span>"
         "<span class=mord>0</span></span></span></span> links constants.</p>"}},
       {{"The identity e e^{i\\pi}+1=0 links constants.", 1}},
       {},
       {"i\xCF\x80"}},
      {"short self-linked headings of other scripts keep their words and entries",
       {{"h.html",
         "<h1>Headings</h1>"
         "<h2 id=s1><a href=\"#s1\">\xE5\xBA\x8F\xE7\xAB\xA0</a></h2><p>One.</p>"
         "<h2 id=s2><a href=\"#s2\">\xE7\x9B\xAE\xE6\xAC\xA1</a></h2><p>Two.</p>"
         "<h2 id=s3><a href=\"#s3\">\xD7\x9E\xD7\x91\xD7\x95\xD7\x90</a></h2><p>Three.</p>"
         "<h2 id=s4><a href=\"#s4\">\xD0\x98\xD1\x82\xD0\xBE\xD0\xB3</a></h2><p>Four.</p>"
         "<h3 id=s5><a href=\"#s5\">\xE2\x85\xA3</a></h3><p>Five.</p>"
         "<h2 id=s6>Latin<a href=\"#s6\">\xC2\xB6</a></h2><p>Six.</p>"
         "<h2 id=s7><a href=\"#s7\">?</a></h2><p>Seven: a sign alone is the heading.</p>"}},
       {{"\xE5\xBA\x8F\xE7\xAB\xA0", 1},
        {"\xE7\x9B\xAE\xE6\xAC\xA1", 1},
        {"\xD7\x9E\xD7\x91\xD7\x95\xD7\x90", 1},
        {"\xD0\x98\xD1\x82\xD0\xBE\xD0\xB3", 1},
        {"\xE2\x85\xA3", 1},
        {"Latin", 1},
        {"?", 1}},
       {">\xE5\xBA\x8F\xE7\xAB\xA0</a>", ">\xE7\x9B\xAE\xE6\xAC\xA1</a>",
        ">\xD7\x9E\xD7\x91\xD7\x95\xD7\x90</a>", ">\xD0\x98\xD1\x82\xD0\xBE\xD0\xB3</a>",
        ">\xE2\x85\xA3</a>", ">Latin</a>"},
       {"\xC2\xB6"}},
      {"a sentence quoted in a second document",
       {{"a.html", Chapter(1, kQuote)}, {"b.html", Chapter(2, kQuote)}},
       {{"A sentence worth quoting, long enough to pass sixty characters.", 2}},
       {},
       {}},
      {"a song's refrain in every song",
       {{"s1.html", Chapter(1, std::string(kRefrain) + "<p>Verse one.</p>" + kRefrain)},
        {"s2.html", Chapter(2, std::string(kRefrain) + "<p>Verse two.</p>" + kRefrain)},
        {"s3.html", Chapter(3, std::string(kRefrain) + "<p>Verse three.</p>" + kRefrain)}},
       {{"And round and round the mulberry bush we go again tonight.", 6}},
       {},
       {}},
      {"the same sentence with three different links in three of five chapters",
       {{"c1.html",
         Chapter(1, "<p>See <a href=\"https://a.example.org/\">the documentation</a>.</p>")},
        {"c2.html",
         Chapter(2, "<p>See <a href=\"https://b.example.org/\">the documentation</a>.</p>")},
        {"c3.html",
         Chapter(3, "<p>See <a href=\"https://c.example.org/\">the documentation</a>.</p>")},
        {"c4.html", Chapter(4, "")},
        {"c5.html", Chapter(5, "")}},
       {{"See the documentation.", 3}},
       {},
       {}},
      {"hidden until found, and hidden",
       {{"u.html",
         "<h1>Details</h1><div hidden=until-found><p>Found by a search.</p></div>"
         "<p hidden>A draft left out.</p>"}},
       {{"Found by a search.", 1}},
       {},
       {"A draft left out."}},
      {"a page whose text sits in nav or role=navigation",
       {{"n1.html",
         "<nav><h1>Guide</h1><p>All of the guide's text sits inside the nav element.</p>"
         "<ul><li><a href=\"n2.html\">Notes</a></li></ul></nav>"},
        {"n2.html",
         "<div role=navigation><h1>Notes</h1><p>The notes too, in a div that calls itself "
         "navigation.</p></div>"}},
       {{"All of the guide's text sits inside the nav element.", 1},
        {"The notes too, in a div that calls itself navigation.", 1}},
       {">Guide</a>", ">Notes</a>"},
       {}},
      {"a page that is nothing but a list of links or hidden",
       {{"l1.html", "<nav><a href=\"l2.html\">The second page</a></nav>"},
        {"l2.html", "<h1>Second</h1><p>Text.</p><nav><a href=\"l1.html\">Back</a></nav>"},
        {"l3.html", "<body hidden><h1>Draft</h1><p>Unfinished.</p></body>"}},
       {{"The second page", 1}, {"Unfinished.", 1}},
       {">Draft</a>"},
       {"Back"}},
      {"a manual page set's SEE ALSO and closing sections",
       {{"add.html", ManPage("add")},
        {"commit.html", ManPage("commit")},
        {"merge.html", ManPage("merge")},
        {"push.html", ManPage("push")}},
       {{"SEE ALSO git-commit(1) git-merge(1)", 4}, {"GIT Part of the git(1) suite", 4}},
       {},
       {}},
      {"a reference's Returns sections",
       {{"r1.html",
         "<h2>g_list_first ()</h2><div><h4>Returns</h4><p> a newly allocated "
         "<a href=\"list.html#GList\">GList</a></p></div>"},
        {"r2.html",
         "<h2>g_list_last ()</h2><div><h4>Returns</h4><p> a newly allocated "
         "<a href=\"list.html#GList\">GList</a></p></div>"},
        {"r3.html",
         "<h2>g_list_copy ()</h2><div><h4>Returns</h4><p> a newly allocated "
         "<a href=\"list.html#GList\">GList</a></p></div>"}},
       {{"Returns a newly allocated GList", 3}},
       {},
       {}},
      {"a See Also paragraph whose links lead to the documents before and after",
       {{"m1.html",
         Chapter(1, "<p><a href=\"m2.html\">Menu</a>, <a href=\"m3.html\">Item</a></p>")},
        {"m2.html",
         Chapter(2,
                 "<h2>See Also</h2><p><a href=\"m1.html\">Shell</a>, <a href=\"m3.html\">"
                 "Item</a></p>")},
        {"m3.html",
         Chapter(3, "<p><a href=\"m2.html\">Menu</a>, <a href=\"m1.html\">Shell</a></p>")}},
       {{"Shell, Item", 1}, {"Menu, Item", 1}, {"Menu, Shell", 1}},
       {},
       {}},
      {"a single page's own contents, whose entries include its indexes",
       {{"one.html",
         "<h1>Manual</h1><ul><li><a href=\"#intro\">Introduction</a></li><li><a href=\"#index\">"
         "Index</a></li><li><a href=\"#toc\">Contents</a></li></ul><h2 id=intro>Introduction</h2>"
         "<p>Text.</p><h2 id=index>Index</h2><p>Entries.</p><h2 id=toc>Contents</h2><p>More.</p>"}},
       {{"Introduction Index Contents", 1}},
       {},
       {}},
      {"a paragraph that names the next document and its own heading",
       {{"a.html",
         "<h1 id=top>A</h1><p><a href=\"a.html#top\">top</a> <a href=\"b.html\">b</a></p>"},
        {"b.html", "<h1>B</h1><p>b</p>"}},
       {{"top b", 1}},
       {},
       {}},
      {"previous and next bars go, a page that is only its bar keeps it",
       {{"b1.html", Chapter(1, "<div><a href=\"b2.html\">Next</a></div>")},
        {"b2.html",
         Chapter(2, "<div><a href=\"b1.html\">Prev</a> | <a href=\"b3.html\">Next</a></div>")},
        {"b3.html",
         Chapter(3, "<div><a href=\"b2.html\">Prev</a> | <a href=\"b4.html\">Next</a></div>")},
        {"b4.html", "<div><a href=\"b3.html\">Prev</a></div>"}},
       {{"Prev", 1}, {"The text of chapter 3.", 1}},
       {},
       {"Next"}},
  };
  for (const BookCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture and reuse names such as a.html, so both folders are emptied to
    // keep one book's files out of the next.
    src_.Empty();
    out_.Empty();
    std::vector<std::string> names;
    for (const auto& [name, text] : c.files) {
      WriteFile(src_ / name, text);
      // Added in the same pass as the file is written, which keeps the build in the order of the
      // table.
      names.push_back(name);
    }
    std::map<std::string, std::string> m = Build(names);
    std::string text = BookText(m);
    for (const auto& [want, times] : c.kept)
      EXPECT_EQ(Count(text, want), times) << want << "\n" << text;
    for (const std::string& entry : c.toc)
      EXPECT_TRUE(Contains(m["EPUB/nav.xhtml"], entry)) << entry << "\n" << m["EPUB/nav.xhtml"];
    for (const std::string& gone : c.gone)
      EXPECT_FALSE(Contains(text, gone)) << gone << "\n" << text;
  }
}

TEST_F(FurnitureTest, BooksPassEpubcheck) {
  // The checker is an outside program, so a machine without it skips this test instead of failing.
  if (!pubtest::HaveEpubcheck()) GTEST_SKIP() << "epubcheck not installed";
  std::vector<std::string> names = {"index.html"};
  for (int n = 1; n <= 4; n++) names.push_back("ch0" + std::to_string(n) + ".html");
  for (int n = 0; n <= 4; n++) WriteFile(src_ / names[n], DocBookPage(n, 4));
  // Only the diagram is written. The logo that the sidebar refers to has no file in this test, and
  // the build must succeed all the same.
  WriteFile(src_ / "_static/diagram.png", pubtest::SampleImage("roof.png"));
  WriteFile(src_ / "api/usage.html", SphinxPage("usage", "Usage", true));
  WriteFile(src_ / "api/config.html", SphinxPage("config", "Configuration", false));
  // Both books are named book.epub and both are needed at the end, so the second gets a folder of
  // its own.
  pubtest::ScratchDir out2;
  // Build isn't used, as it writes to out_ alone. Calling WriteEpub in the test body also allows
  // ASSERT, which stops before the checker is given a book that was not written.
  pub::Project p = pubtest::MakeProject(out_.path(), {});
  for (const std::string& s : names) p.sources.push_back(src_ / s);
  std::string error;
  ASSERT_TRUE(pubtest::Ok(pub::WriteEpub(p, &log_)));
  p.output_directory = out2.path();
  // Assigned and not appended: the second book holds the two Sphinx-like pages without the
  // DocBook-like ones. The project's other settings carry over from the first.
  p.sources = {src_ / "api/usage.html", src_ / "api/config.html"};
  ASSERT_TRUE(pubtest::Ok(pub::WriteEpub(p, &log_)));
  // A result that passes begins with "OK" and a line break; the comparison takes those three
  // characters and prints the whole report if they differ.
  for (const std::string& r : pubtest::Epubcheck({out_ / "book.epub", out2 / "book.epub"}))
    EXPECT_EQ(r.substr(0, 3), "OK\n") << r;
}

}  // namespace
