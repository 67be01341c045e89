/*
** Hostile rows for page furniture: content that looks like furniture (a
** formula's aria-hidden visual copy, short self-linked headings in other
** scripts, prose and cross-references repeated across documents, text
** hidden until found, a page inside <nav>) and must reach the book.
*/
#include "hostile.h"

namespace hostile {
namespace {

/* The text of an XHTML document's body: tags taken out, white space
   collapsed. */
std::string BodyText(const std::string& xhtml) {
  std::string text;
  bool tag = false;
  // Without a "<body" the scan starts at 0 and takes in the whole string, a title included. When
  // it is found, i rests on its "<", so the start tag itself is skipped.
  size_t body = xhtml.find("<body");
  for (size_t i = body == std::string::npos ? 0 : body; i < xhtml.size(); i++) {
    char c = xhtml[i];
    if (c == '<' || c == '>') {
      // Both brackets are dropped and nothing takes their place, so text on either side of a tag
      // runs together: "<i>a</i><b>b</b>" gives "ab". Expected strings have to allow for this.
      // Entities are not decoded.
      tag = c == '<';
    } else if (!tag && (c == ' ' || c == '\n' || c == '\t')) {
      // Looking at the last character kept, not the last one read, collapses white space across
      // tags too, and drops it at the start. A single space may remain at the end.
      if (!text.empty() && text.back() != ' ') text += ' ';
    } else if (!tag) {
      text += c;
    }
  }
  return text;
}

/* Every one of docs (output names below EPUB/) holds text. */
void ExpectTextIn(const Scene& s, const Lines& docs, const std::string& text) {
  // Each document is searched on its own, so a failure names the one that lost the text. One
  // occurrence is enough; a second copy going missing in the same document would not show.
  for (const std::string& doc : docs) {
    std::string body = BodyText(s.Entry("o/ebook.epub", "EPUB/" + doc));
    EXPECT_TRUE(Contains(body, text)) << doc << ": " << text << "\n" << body;
  }
}

// The common first step of the checks below: the run printed nothing and the book is whole, before
// any text is looked for.
void Built(const Scene& s, const Outcome& run) {
  EXPECT_EQ(run.out, "");
  ExpectWholeEpub(s, "o/ebook.epub");
}

Lines Args(const Lines& files) {
  Lines args = {"--1200", "-d", "o"};
  args.insert(args.end(), files.begin(), files.end());
  return args;
}

// The number keeps heading and first paragraph different in each document, so that only the body
// passed in can repeat across a row's files.
std::string Chapter(int n, const std::string& body) {
  return "<h1>Chapter " + std::to_string(n) + "</h1><p>The text of chapter " + std::to_string(n) +
         ".</p>" + body;
}

// The formula is there three ways: MathML "e", its TeX annotation, and the visual copy that spells
// the formula out again in spans.
void Formula(const Scene& s) {
  s.Write("f.html",
          "<h1>Euler</h1><p>The identity <span class=katex><span class=katex-mathml><math "
          "xmlns=\"http://www.w3.org/1998/Math/MathML\"><semantics><mrow><mi>e</mi></mrow>"
          "<annotation encoding=\"application/x-tex\">e^{i\\pi}+1=0</annotation></semantics>"
          "</math></span><span class=katex-html aria-hidden=true><span class=base>"
          "<span class=\"mord mathnormal\">e</span><span class=msupsub>i\xCF\x80</span>"
          "<span class=mbin>+</span><span class=mord>1</span><span class=mrel>=</span>"
          "<span class=mord>0</span></span></span></span> links constants.</p>");
}

/* 序章, 目次, מבוא, Итог, Ⅳ */
const char* const kShortHeadings[] = {"\xE5\xBA\x8F\xE7\xAB\xA0", "\xE7\x9B\xAE\xE6\xAC\xA1",
                                      "\xD7\x9E\xD7\x91\xD7\x95\xD7\x90",
                                      "\xD0\x98\xD1\x82\xD0\xBE\xD0\xB3", "\xE2\x85\xA3"};

void ShortHeadings(const Scene& s) {
  std::string page = "<h1>Headings</h1>";
  int n = 0;
  for (const char* h : kShortHeadings) {
    // The ids run from s1 to s5, and each heading's link points at the heading's own id, as a
    // permalink does.
    std::string id = std::string("s").append(std::to_string(++n));
    page += "<h2 id=" + id + "><a href=\"#" + id + "\">" + h + "</a></h2><p>Part " +
            std::to_string(n) + ".</p>";
  }
  s.Write("h.html", page);
}

void ShortHeadingsKept(const Scene& s, const Outcome& run) {
  Built(s, run);
  std::string nav = s.Entry("o/ebook.epub", "EPUB/nav.xhtml");
  for (const char* h : kShortHeadings) {
    ExpectTextIn(s, {"h.xhtml"}, h);
    // The heading must be the link's whole label, with no markup between it and the tags.
    EXPECT_TRUE(Contains(nav, std::string(">").append(h).append("</a>"))) << h << "\n" << nav;
  }
}

// 63 characters, just over the sixty it speaks of. It stands in a blockquote in one document and
// in a plain paragraph in the other.
const char kQuote[] = "A sentence worth quoting, long enough to pass sixty characters.";

void Quoted(const Scene& s) {
  s.Write("a.html", Chapter(1, std::string("<blockquote><p>") + kQuote + "</p></blockquote>"));
  s.Write("b.html", Chapter(2, std::string("<p>") + kQuote + "</p>"));
}

// 58 characters, shorter than kQuote, but found twice in each of three songs, six times in all.
const char kRefrain[] = "And round and round the mulberry bush we go again tonight.";

void Songs(const Scene& s) {
  for (int n = 1; n <= 3; n++)
    s.Write(std::string("s").append(std::to_string(n)).append(".html"),
            Chapter(n, std::string("<p>") + kRefrain + "</p><p>Verse " + std::to_string(n) +
                           ".</p><p>" + kRefrain + "</p>"));
}

void SeeTheDocumentation(const Scene& s) {
  for (int n = 1; n <= 5; n++) {
    // The words are the same on pages 1 to 3 while the host's first letter changes: 'a' + n gives
    // b, c and d. Pages 4 and 5 have no such line, so it is on three documents of five.
    std::string see = n <= 3 ? "<p>See <a href=\"https://" + std::string(1, char('a' + n)) +
                                   ".example.org/\">the documentation</a>.</p>"
                             : "";
    s.Write(std::string("c").append(std::to_string(n)).append(".html"), Chapter(n, see));
  }
}

void UntilFound(const Scene& s) {
  s.Write("u.html",
          "<h1>Details</h1><div hidden=until-found><p>Found by a search of the page.</p></div>");
}

// Heading and text both sit inside the navigation, once as an element and once as a role, so
// dropping either container would leave its page empty.
void InsideNav(const Scene& s) {
  s.Write("n1.html",
          "<nav><h1>Guide</h1><p>All of the guide's text sits inside the nav element.</p>"
          "<ul><li><a href=\"n2.html\">Notes</a></li></ul></nav>");
  s.Write("n2.html",
          "<div role=navigation><h1>Notes</h1><p>The notes too, in a div that calls itself "
          "navigation.</p></div>");
}

void InsideNavKept(const Scene& s, const Outcome& run) {
  Built(s, run);
  ExpectTextIn(s, {"n1.xhtml"}, "All of the guide's text sits inside the nav element.");
  ExpectTextIn(s, {"n2.xhtml"}, "The notes too, in a div that calls itself navigation.");
  std::string nav = s.Entry("o/ebook.epub", "EPUB/nav.xhtml");
  // The headings must also serve as entries of the book's own contents, not only survive as text.
  EXPECT_TRUE(Contains(nav, ">Guide</a>") && Contains(nav, ">Notes</a>")) << nav;
}

const char* const kCommands[] = {"add", "commit", "merge", "push"};

// The SEE ALSO block is identical in all four files, and in commit.html and merge.html one of its
// links leads to the page itself.
void ManPages(const Scene& s) {
  for (const char* c : kCommands)
    s.Write(std::string(c) + ".html",
            std::string("<h1>git-") + c + "(1)</h1><h2>DESCRIPTION</h2><p>This command does the " +
                c +
                " thing, described here at some length.</p><h2>SEE ALSO</h2><p>"
                "<a href=\"commit.html\">git-commit(1)</a> <a href=\"merge.html\">git-merge(1)</a>"
                "</p>");
}

void SeeAlsoKept(const Scene& s, const Outcome& run) {
  Built(s, run);
  // The space between the two names is the one between the links in the source, since BodyText
  // adds none for a tag.
  ExpectTextIn(s, {"add.xhtml", "commit.xhtml", "merge.xhtml", "push.xhtml"},
               "git-commit(1) git-merge(1)");
}

// Heading, sentence and link are the same in all three files; only the function's name in the h2
// differs. The link's target, list.html, is not among the files written here.
void Returns(const Scene& s) {
  for (const char* f : {"first", "last", "copy"})
    s.Write(std::string(f) + ".html", std::string("<h2>g_list_") + f +
                                          " ()</h2><div><h4>Returns</h4><p> a newly allocated <a "
                                          "href=\"list.html#GList\">GList</a></p></div>");
}

const Row kRows[] = {
    {"formula_visual_copy_kept",
     Formula,
     Args({"f.html"}),
     {},
     0,
     [](const Scene& s, const Outcome& run) {
       /* the MathML stands for the aria-hidden copy */
       Built(s, run);
       // The first "e" is the MathML's own text and the rest is the annotation, joined because
       // tags leave no space. Had the visual copy stayed as well, its text would come between "=0"
       // and " links" and the match would fail.
       ExpectTextIn(s, {"f.xhtml"}, "The identity ee^{i\\pi}+1=0 links constants.");
     }},
    {"short_non_latin_self_linked_headings_kept",
     ShortHeadings,
     Args({"h.html"}),
     {},
     0,
     ShortHeadingsKept},
    {"sentence_quoted_in_a_second_document_kept",
     Quoted,
     Args({"a.html", "b.html"}),
     {},
     0,
     [](const Scene& s, const Outcome& run) {
       Built(s, run);
       ExpectTextIn(s, {"a.xhtml", "b.xhtml"}, kQuote);
     }},
    {"refrain_of_every_song_kept",
     Songs,
     Args({"s1.html", "s2.html", "s3.html"}),
     {},
     0,
     [](const Scene& s, const Outcome& run) {
       Built(s, run);
       ExpectTextIn(s, {"s1.xhtml", "s2.xhtml", "s3.xhtml"}, kRefrain);
     }},
    {"see_the_documentation_with_three_targets_kept",
     SeeTheDocumentation,
     Args({"c1.html", "c2.html", "c3.html", "c4.html", "c5.html"}),
     {},
     0,
     [](const Scene& s, const Outcome& run) {
       Built(s, run);
       // c4 and c5 are built too but not checked for the sentence, as they never had it.
       ExpectTextIn(s, {"c1.xhtml", "c2.xhtml", "c3.xhtml"}, "See the documentation.");
     }},
    {"hidden_until_found_kept",
     UntilFound,
     Args({"u.html"}),
     {},
     0,
     [](const Scene& s, const Outcome& run) {
       Built(s, run);
       ExpectTextIn(s, {"u.xhtml"}, "Found by a search of the page.");
     }},
    {"page_inside_nav_kept", InsideNav, Args({"n1.html", "n2.html"}), {}, 0, InsideNavKept},
    {"see_also_of_a_manual_page_set_kept",
     ManPages,
     Args({"add.html", "commit.html", "merge.html", "push.html"}),
     {},
     0,
     SeeAlsoKept},
    {"returns_sections_of_a_reference_kept",
     Returns,
     Args({"first.html", "last.html", "copy.html"}),
     {},
     0,
     [](const Scene& s, const Outcome& run) {
       Built(s, run);
       // The space after "Returns" comes from the one that opens the paragraph in the source;
       // without it the heading would run into "a".
       ExpectTextIn(s, {"first.xhtml", "last.xhtml", "copy.xhtml"},
                    "Returns a newly allocated GList");
     }},
};

}  // namespace

QV_HOSTILE_ROWS(Furniture, kRows);

}  // namespace hostile
