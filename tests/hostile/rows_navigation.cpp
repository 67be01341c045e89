/*
** Hostile rows for navigation: bars of previous/next/up/home links in the
** shapes real generators write them (inline text in the body, tables with
** long captions, titles inside the links, image links, in-page node
** headers), which leave the book whatever their length, and a table of
** contents that nests as the book does (its index page's nested list,
** rel="up", the titles' numbering) without notes, title page lines or the
** site's header among its entries.
*/
#include <regex>

#include "hostile.h"

namespace hostile {
namespace {

/* nav.xhtml's table of contents with the white space between tags taken
   out, so that nesting reads as "</a><ol><li>". */
std::string Toc(const Scene& s) {
  std::string nav = EpubDoc(s, "nav.xhtml");
  nav = std::regex_replace(nav, std::regex(">\\s+<"), "><");
  size_t end = nav.find("</nav>");
  return nav.substr(0, end);
}

std::string Log(const Scene& s) { return s.Read("o/ebook.log"); }

void Built(const Scene& s, const Outcome& run) {
  EXPECT_EQ(run.out, "");
  ExpectWholeEpub(s, "o/ebook.epub");
}

std::string Num(int n) { return std::to_string(n); }

/* c1.html ... c<n>.html, each its chapter's text between bars made by
   bar(k). */
void Chapters(const Scene& s, int n, std::string (*bar)(int k, int n)) {
  for (int k = 1; k <= n; k++)
    s.Write("c" + Num(k) + ".html", "<html><head><title>Chapter " + Num(k) +
                                        "</title></head><body>" + bar(k, n) + "<h1>Chapter " +
                                        Num(k) + "</h1><p>The text of chapter " + Num(k) +
                                        ", which stays.</p>" + bar(k, n) + "</body></html>");
}

std::string Prev(int k) { return "c" + Num(k > 1 ? k - 1 : 1) + ".html"; }

/* A link to the previous chapter, none in the first: nothing is before it. */
std::string PrevLink(int k, const std::string& inside) {
  return k > 1 ? "<a href=\"" + Prev(k) + "\">" + inside + "</a>" : "&nbsp;";
}
std::string Next(int k, int n) { return "c" + Num(k < n ? k + 1 : n) + ".html"; }

/* Every chapter keeps its text and loses every word of its bars; the log
   counts the bars. */
void ExpectBarsGone(const Scene& s, int n, const Lines& words, const std::string& line) {
  for (int k = 1; k <= n; k++) {
    std::string x = EpubDoc(s, "c" + Num(k) + ".xhtml");
    EXPECT_TRUE(Contains(x, "The text of chapter " + Num(k) + ", which stays.")) << x;
    for (const std::string& w : words) EXPECT_FALSE(Contains(x, w)) << k << ": " << w << "\n" << x;
  }
  EXPECT_TRUE(Contains(Log(s), line)) << Log(s);
}

std::string InlineBar(int k, int n) {
  return "<hr>[ <a href=\"" + Prev(k) + "\">prev</a> | <a href=\"" + Next(k, n) +
         "\">next</a> | <a href=\"c1.html\">top</a> ]<hr>";
}

/* a Publican bar: the titles of the documents inside the links */
std::string TitledBar(int k, int n) {
  return "<ul class=\"docnav\"><li class=\"previous\"><a accesskey=\"p\" href=\"" + Prev(k) +
         "\"><strong>Prev</strong>" + Num(k - 1) + ".1. The Long Title Of The Section Before" +
         "</a></li><li class=\"up\"><a accesskey=\"u\" href=\"#\"><strong>Up</strong></a></li>"
         "<li class=\"home\"><a accesskey=\"h\" href=\"c1.html\"><strong>Home</strong></a></li>"
         "<li class=\"next\"><a accesskey=\"n\" href=\"" +
         Next(k, n) + "\"><strong>Next</strong>" + Num(k + 1) +
         ".1. The Long Title Of The Section After</a></li></ul>";
}

/* a DocBook header table whose caption row is long */
std::string CaptionTable(int k, int n) {
  return "<div class=\"navheader\"><table width=\"100%\"><tr><th colspan=\"3\">A Book Whose Title "
         "Is Long Enough To Pass Eighty Four Characters In All, Really</th></tr><tr><td>" +
         PrevLink(k, "Prev") + "</td><th>Chapter " + Num(k) + ". Topic of the chapter " + Num(k) +
         "</th><td><a href=\"" + Next(k, n) + "\">Next</a></td></tr></table></div>";
}

/* a hand-written bar whose links name their role before the title they
   lead to, and lead where the site's own order goes, not the book's */
std::string RoleBeforeTitle(int k, int n) {
  return "<table><tr><td><a href=\"c2.html\">Back to Table of Contents</a></td>"
         "<td><a href=\"#top\">Top</a></td><td><a href=\"c" +
         Num((k + 1) % n + 1) + ".html\">Next: Appendix " + Num(k) + "</a></td></tr></table>";
}

/* a LaTeX2HTML panel: image links, then "Next:" and "Up:" between the
   titles, inline in the body */
std::string Panel(int k, int n) {
  return "<a href=\"" + Next(k, n) +
         "\"><img src=\"next.png\" alt=\"next\"></a> <a href=\"c1.html\">"
         "<img src=\"up.png\" alt=\"up\"></a> <a href=\"" +
         Prev(k) + "\"><img src=\"prev.png\" alt=\"previous\"></a><br><b> Next:</b> <a href=\"" +
         Next(k, n) +
         "\">Title after</a> <b> Up:</b> <a href=\"c1.html\">The book</a> <b> Previous:</b> "
         "<a href=\"" +
         Prev(k) + "\">Title before</a><br><br>";
}

/* a footer whose links are images alone, without alt text */
std::string ImageFooter(int k, int n) {
  return "<div class=\"navfooter\"><table><tr><td>" + PrevLink(k, "<img src=\"prev.png\">") +
         "</td><td><a href=\"c1.html\"><img src=\"home.png\"></a></td><td><a href=\"" + Next(k, n) +
         "\"><img src=\"next.png\"></a></td></tr></table></div>";
}

/* gtk-doc's bar: places on the page, then the other documents */
std::string MixedBar(int k, int n) {
  return "<table class=\"navigation\"><tr><td><a href=\"#\">Top</a> | <a href=\"#desc" + Num(k) +
         "\">Description</a> | <a href=\"#props" + Num(k) +
         "\">Properties</a></td><td><a href=\"c1.html\"><img src=\"home.png\" alt=\"Home\"></a>"
         "</td><td>" +
         PrevLink(k, "<img src=\"prev.png\" alt=\"Prev\">") + "</td><td><a href=\"" + Next(k, n) +
         "\"><img src=\"next.png\" alt=\"Next\"></a></td></tr></table>";
}

void Images(const Scene& s) {
  for (const char* f : {"next.png", "up.png", "prev.png", "home.png"})
    s.Write(f, pubtest::SampleImage("roof.png"));
}

/* One page of Texinfo nodes: headers whose links lead to places on the
   same page, with rel next/prev/up. */
void NodePage(const Scene& s) {
  std::string page = "<html><body>";
  const char* const kNodes[] = {"Top", "Intro", "Usage", "Index"};
  for (int k = 0; k < 4; k++) {
    std::string next = kNodes[k < 3 ? k + 1 : 3], prev = kNodes[k > 0 ? k - 1 : 0];
    page += "<div class=\"nav-panel\"><p>Next: <a href=\"#" + next +
            "\" accesskey=\"n\" rel=\"next\">" + next +
            " of the manual</a>, Previous: <a href=\"#" + prev + "\" rel=\"prev\">" + prev +
            " of the manual</a>, Up: <a href=\"#Top\" rel=\"up\">Top</a> [<a href=\"#Top\" "
            "rel=\"contents\">Contents</a>]</p></div><h2 id=\"" +
            std::string(kNodes[k]) + "\">" + kNodes[k] + "</h2><p>The node " + kNodes[k] +
            " says something.</p>";
  }
  s.Write("manual.html", page + "</body></html>");
}

/* A section's self-link sign with an id of its own, which a link of
   another document targets. */
void SelfLinkWithId(const Scene& s) {
  s.Write("fs.html",
          "<h1>Modules</h1><h2>File system<span><a href=\"#file-system\" id=\"file-system\">#</a>"
          "</span></h2><p>Files.</p>");
  s.Write("use.html", "<h1>Use</h1><p>See <a href=\"fs.html#file-system\">the files</a>.</p>");
}

void SelfLinkChecked(const Scene& s, const Outcome& run) {
  Built(s, run);
  std::string fs = EpubDoc(s, "fs.xhtml");
  EXPECT_TRUE(Contains(fs, "<h2 id=\"file-system\">File system")) << fs;
  EXPECT_FALSE(Contains(fs, ">#<")) << fs;
  EXPECT_TRUE(Contains(EpubDoc(s, "use.xhtml"), "href=\"fs.xhtml#file-system\""));
  EXPECT_TRUE(Contains(Toc(s), ">File system</a>")) << Toc(s);
}

/* A book chunked a file per section with h1 in every file, and an index
   page whose nested list links the files in reading order. */
void NestedIndex(const Scene& s) {
  s.Write(
      "index.html",
      "<h1>The Book</h1><div class=\"toc\"><ul><li><a href=\"p1.html\">Part I. Basics</a><ul>"
      "<li><a href=\"c1.html\">Getting started</a><ul><li><a href=\"s11.html\">Installing</a>"
      "</li><li><a href=\"s12.html\">Running</a></li></ul></li><li><a href=\"c2.html\">"
      "Configuring</a></li></ul></li><li><a href=\"p2.html\">Part II. More</a></li></ul></div>");
  for (const char* f : {"p1", "c1", "s11", "s12", "c2", "p2"})
    s.Write(std::string(f) + ".html",
            std::string("<h1>Title of ") + f + "</h1><p>The text of " + f + ".</p>");
}

void NestedIndexChecked(const Scene& s, const Outcome& run) {
  Built(s, run);
  std::string toc = Toc(s);
  EXPECT_TRUE(
      Contains(toc,
               ">Title of p1</a><ol><li><a href=\"c1.xhtml#h-1\">Title of c1</a><ol><li>"
               "<a href=\"s11.xhtml#h-1\">Title of s11</a></li><li><a href=\"s12.xhtml#h-1\">"
               "Title of s12</a></li></ol></li><li><a href=\"c2.xhtml#h-1\">Title of c2"
               "</a></li></ol></li><li><a href=\"p2.xhtml#h-1\">Title of p2</a></li>"))
      << toc;
}

/* Texinfo-like files, each naming its parent with rel="up". */
void UpLinks(const Scene& s) {
  struct {
    const char *name, *up;
  } const kFiles[] = {
      {"top", nullptr}, {"ch1", "top"}, {"sec11", "ch1"}, {"sub111", "sec11"}, {"ch2", "top"}};
  for (const auto& f : kFiles)
    s.Write(std::string(f.name) + ".html",
            std::string("<html><head>") +
                (f.up ? std::string("<link rel=\"up\" href=\"") + f.up + ".html\">" : "") +
                "</head><body><h2>Node " + f.name + "</h2><p>The text of " + f.name +
                ".</p></body></html>");
}

void UpLinksChecked(const Scene& s, const Outcome& run) {
  Built(s, run);
  std::string toc = Toc(s);
  EXPECT_TRUE(Contains(toc,
                       ">Node ch1</a><ol><li><a href=\"sec11.xhtml#h-1\">Node sec11</a><ol><li>"
                       "<a href=\"sub111.xhtml#h-1\">Node sub111</a></li></ol></li></ol></li><li>"
                       "<a href=\"ch2.xhtml#h-1\">Node ch2</a>"))
      << toc;
}

/* A site whose first page lists the top pages in a menu, then the
   nested contents to the second level; the third level's pages name their
   parent only by the access key of a breadcrumb link in a navigation bar. */
void MenuAndBreadcrumbs(const Scene& s) {
  s.Write("index.html",
          "<div role=\"navigation\"><ul><li><a href=\"g1.html\">Guide</a></li><li>"
          "<a href=\"u1.html\">Usage</a></li></ul></div><h1>The Site</h1><div class=\"toc\">"
          "<ul><li><a href=\"g1.html\">Guide</a><ul><li><a href=\"g1a.html\">Setup</a></li>"
          "<li><a href=\"g1b.html\">Running</a></li></ul></li><li><a href=\"u1.html\">Usage"
          "</a></li></ul></div>");
  struct {
    const char *name, *up;
  } const kPages[] = {
      {"g1", nullptr}, {"g1a", "g1"}, {"g1a1", "g1a"}, {"g1b", "g1"}, {"u1", nullptr}};
  for (const auto& p : kPages)
    s.Write(std::string(p.name) + ".html",
            std::string("<div class=\"related\" role=\"navigation\"><ul><li>"
                        "<a href=\"index.html\">Home</a></li>") +
                (p.up ? std::string("<li><a href=\"") + p.up + ".html\" accesskey=\"U\">Up</a></li>"
                      : "") +
                "</ul></div><h1>Page " + p.name + "</h1><p>The text of " + p.name + ".</p>");
}

void MenuAndBreadcrumbsChecked(const Scene& s, const Outcome& run) {
  Built(s, run);
  std::string toc = Toc(s);
  EXPECT_TRUE(Contains(toc,
                       ">Page g1</a><ol><li><a href=\"g1a.xhtml#h-1\">Page g1a</a><ol><li>"
                       "<a href=\"g1a1.xhtml#h-1\">Page g1a1</a></li></ol></li><li>"
                       "<a href=\"g1b.xhtml#h-1\">Page g1b</a></li></ol></li><li>"
                       "<a href=\"u1.xhtml#h-1\">Page u1</a></li>"))
      << toc;
}

/* Files with h1 alone, ranked by their titles' numbering. */
void Numbered(const Scene& s) {
  const char* const kTitles[] = {"Part I. Start", "1. Introduction", "1.1 Scope", "1.2 Terms",
                                 "2. Use"};
  for (int k = 0; k < 5; k++)
    s.Write("n" + Num(k) + ".html",
            std::string("<h1>") + kTitles[k] + "</h1><p>Text " + Num(k) + ".</p>");
}

/* A title page with subtitle, author and legal lines, a notes heading, and
   the site's header opening every page. */
void Noisy(const Scene& s) {
  s.Write("title.html",
          "<div class=\"titlepage\"><h1 class=\"title\">The Manual</h1><h2 class=\"subtitle\">For "
          "everyone</h2><div class=\"author\"><h3 class=\"author\">Ann Author</h3></div>"
          "<div class=\"legalnotice\"><h2>Legal Notice</h2><p>Copying is allowed.</p></div></div>");
  for (int k = 1; k <= 3; k++)
    s.Write("m" + Num(k) + ".html", "<header><h1>Site 1.0 documentation</h1></header><h2>Module " +
                                        Num(k) + "</h2><p>Text" + Num(k) + "<a href=\"#n" + Num(k) +
                                        "\">[1]</a>.</p><h3>Notes</h3>"
                                        "<p id=\"n" +
                                        Num(k) + "\">A note.</p>");
}

void NoisyChecked(const Scene& s, const Outcome& run) {
  Built(s, run);
  std::string toc = Toc(s);
  for (const char* gone :
       {"For everyone", "Ann Author", "Legal Notice", ">Notes<", "Site 1.0 documentation"})
    EXPECT_FALSE(Contains(toc, gone)) << gone << "\n" << toc;
  for (const char* entry : {">The Manual</a>", ">Module 1</a>", ">Module 3</a>"})
    EXPECT_TRUE(Contains(toc, entry)) << entry << "\n" << toc;
  EXPECT_TRUE(Contains(EpubDoc(s, "title.xhtml"), "Ann Author")) << "the lines stay in the text";
  EXPECT_TRUE(Contains(EpubDoc(s, "m2.xhtml"), "A note."));
}

/* Reference pages whose titles are divisions, not headings. */
void TitleDivisions(const Scene& s) {
  for (const char* g : {"api", "env", "txn"})
    s.Write(std::string("group_") + g + ".html",
            std::string("<div class=\"header\"><div class=\"summary\"><a href=\"#func\">Functions"
                        "</a></div><div class=\"headertitle\"><div class=\"title\">Group ") +
                g +
                "<div class=\"ingroups\"><a href=\"group_api.html\">The API</a></div></div>"
                "</div></div><div class=\"contents\"><h2 class=\"groupheader\"><a "
                "name=\"func\"></a>Functions</h2><p>The " +
                g +
                " functions.</p><h2 class=\"groupheader\">Detailed Description</h2>"
                "<p>More.</p></div>");
}

void TitleDivisionsChecked(const Scene& s, const Outcome& run) {
  Built(s, run);
  std::string toc = Toc(s);
  EXPECT_TRUE(Contains(toc, ">Group env</a><ol><li><a href=\"group_env.xhtml#h-2\">Functions</a>"))
      << toc;
  EXPECT_TRUE(Contains(EpubDoc(s, "group_txn.xhtml"), "Group txn")) << "the title stays";
}

const Row kRows[] = {
    {"n01_inline_bar_in_the_body_goes",
     [](const Scene& s) { Chapters(s, 4, InlineBar); },
     EpubArgs({"c1.html", "c2.html", "c3.html", "c4.html"}),
     {},
     0,
     [](const Scene& s, const Outcome& run) {
       Built(s, run);
       ExpectBarsGone(s, 4, {">prev<", ">next<", ">top<", "[", "|"},
                      "page furniture left out: 8 navigation bar(s) in 4 document(s)");
     }},
    {"n02_titles_inside_the_links_of_a_bar_go",
     [](const Scene& s) { Chapters(s, 4, TitledBar); },
     EpubArgs({"c1.html", "c2.html", "c3.html", "c4.html"}),
     {},
     0,
     [](const Scene& s, const Outcome& run) {
       Built(s, run);
       ExpectBarsGone(s, 4, {"Prev", "Home", "The Long Title"},
                      "page furniture left out: 8 navigation bar(s) in 4 document(s)");
     }},
    {"n03_header_table_with_a_long_caption_goes",
     [](const Scene& s) { Chapters(s, 3, CaptionTable); },
     EpubArgs({"c1.html", "c2.html", "c3.html"}),
     {},
     0,
     [](const Scene& s, const Outcome& run) {
       Built(s, run);
       ExpectBarsGone(s, 3, {"Prev", "Next", "Eighty Four", "Topic of the chapter"},
                      "navigation bar(s) in 3 document(s)");
     }},
    {"n04_panel_of_image_links_and_next_up_goes",
     [](const Scene& s) {
       Images(s);
       Chapters(s, 3, Panel);
     },
     EpubArgs({"c1.html", "c2.html", "c3.html"}),
     {},
     0,
     [](const Scene& s, const Outcome& run) {
       Built(s, run);
       ExpectBarsGone(s, 3, {"Next:", "Up:", "Title after", "<img"},
                      "page furniture left out: 6 navigation bar(s) in 3 document(s)");
     }},
    {"n04_links_naming_their_role_before_a_title_go",
     [](const Scene& s) { Chapters(s, 4, RoleBeforeTitle); },
     EpubArgs({"c1.html", "c2.html", "c3.html", "c4.html"}),
     {},
     0,
     [](const Scene& s, const Outcome& run) {
       Built(s, run);
       ExpectBarsGone(s, 4, {"Back to Table", "Next: Appendix"},
                      "page furniture left out: 8 navigation bar(s) in 4 document(s)");
     }},
    {"n05_footer_of_image_links_alone_goes",
     [](const Scene& s) {
       Images(s);
       Chapters(s, 3, ImageFooter);
     },
     EpubArgs({"c1.html", "c2.html", "c3.html"}),
     {},
     0,
     [](const Scene& s, const Outcome& run) {
       Built(s, run);
       ExpectBarsGone(s, 3, {"<img", "<table"}, "navigation bar(s) in 3 document(s)");
     }},
    {"n06_bar_of_places_on_the_page_and_other_documents_goes",
     [](const Scene& s) {
       Images(s);
       Chapters(s, 3, MixedBar);
     },
     EpubArgs({"c1.html", "c2.html", "c3.html"}),
     {},
     0,
     [](const Scene& s, const Outcome& run) {
       Built(s, run);
       ExpectBarsGone(s, 3, {"Description", "Properties", "<img"},
                      "navigation bar(s) in 3 document(s)");
     }},
    {"n07_node_headers_of_a_single_page_go",
     NodePage,
     EpubArgs({"manual.html"}),
     {},
     0,
     [](const Scene& s, const Outcome& run) {
       Built(s, run);
       std::string x = EpubDoc(s, "manual.xhtml");
       for (const char* gone : {"Next:", "of the manual", "Contents"})
         EXPECT_FALSE(Contains(x, gone)) << gone << "\n" << x;
       EXPECT_TRUE(Contains(x, "The node Usage says something.")) << x;
       EXPECT_TRUE(
           Contains(Log(s), "page furniture left out: 4 navigation bar(s) in 1 document(s)"))
           << Log(s);
     }},
    {"n08_self_link_sign_with_its_own_id",
     SelfLinkWithId,
     EpubArgs({"fs.html", "use.html"}),
     {},
     0,
     SelfLinkChecked},
    {"n09_index_page_nested_list_nests_the_toc",
     NestedIndex,
     EpubArgs({"index.html", "p1.html", "c1.html", "s11.html", "s12.html", "c2.html", "p2.html"}),
     {},
     0,
     NestedIndexChecked},
    {"n10_rel_up_nests_the_toc",
     UpLinks,
     EpubArgs({"top.html", "ch1.html", "sec11.html", "sub111.html", "ch2.html"}),
     {},
     0,
     UpLinksChecked},
    {"n11_numbered_titles_nest_the_toc",
     Numbered,
     EpubArgs({"n0.html", "n1.html", "n2.html", "n3.html", "n4.html"}),
     {},
     0,
     [](const Scene& s, const Outcome& run) {
       Built(s, run);
       EXPECT_TRUE(Contains(Toc(s),
                            ">Part I. Start</a><ol><li><a href=\"n1.xhtml#h-1\">1. "
                            "Introduction</a><ol><li><a href=\"n2.xhtml#h-1\">1.1 Scope</a>"
                            "</li><li><a href=\"n3.xhtml#h-1\">1.2 Terms</a></li></ol></li>"
                            "<li><a href=\"n4.xhtml#h-1\">2. Use</a></li></ol>"))
           << Toc(s);
     }},
    {"n12_notes_title_page_lines_and_site_header_are_no_entries",
     Noisy,
     EpubArgs({"title.html", "m1.html", "m2.html", "m3.html"}),
     {},
     0,
     NoisyChecked},
    {"n13_title_divisions_head_their_pages",
     TitleDivisions,
     EpubArgs({"group_api.html", "group_env.html", "group_txn.html"}),
     {},
     0,
     TitleDivisionsChecked},
    {"n14_site_menu_then_contents_and_breadcrumbs_nest_the_toc",
     MenuAndBreadcrumbs,
     EpubArgs({"index.html", "g1.html", "g1a.html", "g1a1.html", "g1b.html", "u1.html"}),
     {},
     0,
     MenuAndBreadcrumbsChecked},
};

}  // namespace

QV_HOSTILE_ROWS(Navigation, kRows);

}  // namespace hostile
