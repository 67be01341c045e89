/*
** Hostile rows for the last of a site's chrome: a theme's menu whose
** previous or next link leads nowhere on the first and last pages, on
** pages that end with dialogs (search, shortcuts) holding headings of
** their own; and a single page's node headers, which go, beside an index
** whose entries name a keyword "next", which stays.
*/
#include "hostile.h"

namespace hostile {
namespace {

std::string Log(const Scene& s) { return s.Read("o/ebook.log"); }

std::string Num(int n) { return std::to_string(n); }

constexpr int kPages = 4;

/* A theme's previous or next link: on the first and last pages one with
   no target, disabled. */
std::string MenuLink(const char* rel, int to, const char* label) {
  if (to < 1 || to > kPages)
    return "<li class=\"nav-item\"><a rel=\"" + std::string(rel) +
           "\" class=\"nav-link disabled\">" + label + "</a></li>";
  return "<li class=\"nav-item\"><a rel=\"" + std::string(rel) + "\" href=\"p" + Num(to) +
         ".html\" class=\"nav-link\">" + label + "</a></li>";
}

/* p1.html ... p4.html: the site's menu (its title, every page, search,
   previous, next, a link to edit the page's source), the page's text in
   role="main", a footer and two dialogs whose titles are headings. */
void ThemePages(const Scene& s) {
  for (int k = 1; k <= kPages; k++) {
    std::string menu =
        "<div class=\"navbar\"><div class=\"container\"><a class=\"navbar-brand\" "
        "href=\"p1.html\">Widget Site</a><div class=\"navbar-collapse\"><ul class=\"nav\">";
    for (int j = 1; j <= kPages; j++)
      menu += "<li class=\"navitem" + std::string(j == k ? " active" : "") + "\"><a href=\"p" +
              Num(j) + ".html\" class=\"nav-link\">Menu page " + Num(j) + "</a></li>";
    menu +=
        "</ul><ul class=\"nav ml-auto\"><li class=\"nav-item\"><a href=\"#\" class=\"nav-link\" "
        "data-toggle=\"modal\">Search</a></li>" +
        MenuLink("prev", k - 1, "Previous") + MenuLink("next", k + 1, "Next") +
        "<li class=\"nav-item\"><a href=\"https://example.com/edit/p" + Num(k) +
        ".md\" class=\"nav-link\">Edit this source</a></li></ul></div></div></div>";
    std::string dialogs =
        "<div class=\"modal\" role=\"dialog\" aria-hidden=\"true\"><div class=\"modal-content\">"
        "<h4 class=\"modal-title\">Search</h4><p>Search the site.</p></div></div>"
        "<div class=\"modal\" role=\"dialog\" aria-hidden=\"true\"><h4>Keyboard Shortcuts</h4>"
        "<table><tr><td>Go to the previous page</td><td>p</td></tr></table></div>";
    s.Write("p" + Num(k) + ".html",
            "<html><head><title>Page " + Num(k) + "</title></head><body>" + menu +
                "<div class=\"container\"><div class=\"row\"><div class=\"col-md-9\" "
                "role=\"main\"><h1>Page " +
                Num(k) + "</h1><p>The text of page " + Num(k) + ", which stays.</p><h2>Part " +
                Num(k) + "</h2><p>More of page " + Num(k) +
                ".</p></div></div></div><footer><p>Built with <a "
                "href=\"https://example.com/\">a generator</a>.</p></footer>" +
                dialogs + "</body></html>");
  }
}

void ThemePagesChecked(const Scene& s, const Outcome& run) {
  EXPECT_EQ(run.out, "");
  ExpectWholeEpub(s, "o/ebook.epub");
  for (int k = 1; k <= kPages; k++) {
    std::string x = EpubDoc(s, "p" + Num(k) + ".xhtml");
    SCOPED_TRACE(k);
    EXPECT_TRUE(Contains(x, "The text of page " + Num(k) + ", which stays.")) << x;
    EXPECT_TRUE(Contains(x, "<h2")) << x;
    for (const char* chrome :
         {"Widget Site", "Menu page", "Edit this source", ">Previous<", ">Next<", "Built with"})
      EXPECT_FALSE(Contains(x, chrome)) << chrome << "\n" << x;
  }
  std::string log = Log(s);
  EXPECT_TRUE(Contains(log, "page furniture left out: 4 navigation bar(s) in 4 document(s)"))
      << log;
}

/* One page of Texinfo nodes, each under its header, and an index whose
   entries are keywords, "next" among them, each leading to its node. */
void NodesAndIndex(const Scene& s) {
  const char* const kNodes[] = {"Top", "Loops", "Jumps", "Index"};
  std::string page = "<html><head><title>Manual</title></head><body>";
  for (int k = 0; k < 4; k++) {
    std::string next = kNodes[k < 3 ? k + 1 : 3], prev = kNodes[k > 0 ? k - 1 : 0];
    page += "<div class=\"chapter\" id=\"" + std::string(kNodes[k]) +
            "\"><div class=\"header\"><p>Next: <a href=\"#" + next +
            "\" accesskey=\"n\" rel=\"next\">" + next +
            ": <code>for</code> and <code>while</code></a>, Previous: <a href=\"#" + prev +
            "\" accesskey=\"p\" rel=\"prev\">" + prev +
            "</a>, Up: <a href=\"#Top\" accesskey=\"u\" rel=\"up\">Top</a> &nbsp; [<a "
            "href=\"#Top\" title=\"Table of contents\" rel=\"contents\">Contents</a>][<a "
            "href=\"#Index\" title=\"Index\" rel=\"index\">Index</a>]</p></div><h2>" +
            kNodes[k] + "</h2><p>The node " + kNodes[k] + " says something.</p>";
    if (k == 3) {
      page += "<table class=\"index-entries\">";
      for (const char* key : {"break", "next", "repeat"})
        page += "<tr><td></td><td valign=\"top\"><a href=\"#index-" + std::string(key) +
                "\"><code>" + key +
                "</code></a>:</td><td>&nbsp;</td><td valign=\"top\"><a href=\"#Jumps\">Jumps"
                "</a></td></tr>";
      page += "</table>";
    }
    page += "</div>";
  }
  s.Write("manual.html", page +
                             "<span id=\"index-break\"></span><span id=\"index-next\">"
                             "</span><span id=\"index-repeat\"></span></body></html>");
}

void NodesAndIndexChecked(const Scene& s, const Outcome& run) {
  EXPECT_EQ(run.out, "");
  ExpectWholeEpub(s, "o/ebook.epub");
  std::string x = EpubDoc(s, "manual.xhtml");
  for (const char* node : {"Top", "Loops", "Jumps", "Index"})
    EXPECT_TRUE(Contains(x, "The node " + std::string(node) + " says something.")) << x;
  for (const char* header : {"Next:", "Previous:", "accesskey", ">Contents<"})
    EXPECT_FALSE(Contains(x, header)) << header << "\n" << x;
  for (const char* key : {"break", "next", "repeat"})
    EXPECT_TRUE(Contains(x, "><code>" + std::string(key) + "</code></a>:")) << key << "\n" << x;
  EXPECT_TRUE(Contains(Log(s), "page furniture left out: 4 navigation bar(s) in 1 document(s)"))
      << Log(s);
}

const Row kRows[] = {
    {"c01_theme_menu_with_a_disabled_link_goes_from_every_page",
     ThemePages,
     EpubArgs({"p1.html", "p2.html", "p3.html", "p4.html"}),
     {},
     0,
     ThemePagesChecked},
    {"c02_node_headers_go_an_index_entry_named_next_stays",
     NodesAndIndex,
     EpubArgs({"manual.html"}),
     {},
     0,
     NodesAndIndexChecked},
};

}  // namespace

QV_HOSTILE_ROWS(Chrome2, kRows);

}  // namespace hostile
