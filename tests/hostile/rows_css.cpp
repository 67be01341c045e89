/*
** Hostile rows of the CSS filter: stylesheets that once slipped something
** past it into a book, each built as a process and checked for a whole
** book, the construct absent from the book's CSS and a log that says what
** was left out.
*/
#include "hostile/hostile.h"

namespace hostile {
namespace {

/* A page linking sheet href, with an optional <style> and a styled line. */
std::string Page(const std::string& href, const std::string& style = "",
                 const std::string& attr = "") {
  return "<html><head><link rel=stylesheet href=\"" + href + "\">" +
         (style.empty() ? "" : "<style>" + style + "</style>") + "</head><body><h1>Chapter</h1>" +
         "<p class=bar style=\"" + attr + "\">text</p></body></html>";
}

/* Every CSS text of the book (sheets and documents) in one string. */
std::string BookCss(const Scene& s) {
  std::string all;
  for (const auto& [entry, data] : pubtest::ZipMap(s.Path("o/ebook.epub")))
    if (Contains(entry, ".css") || Contains(entry, ".xhtml")) all += data;
  return all;
}

/* The book is whole, holds none of gone, and its log has each of logged. */
void Expect(const Scene& s, const Lines& gone, const Lines& logged) {
  ExpectWholeEpub(s, "o/ebook.epub");
  std::string css = BookCss(s), log = s.Read("o/ebook.log");
  for (const std::string& g : gone) EXPECT_FALSE(Contains(css, g)) << g;
  for (const std::string& l : logged) EXPECT_TRUE(Contains(log, l)) << l << "\n" << log;
}

/* A UTF-8 sheet (BOM) whose 0xC0 after a backslash once swallowed the
   closing quote, hiding the next rule from the filter but not from a
   reading system. */
void BadByteAfterBackslash(const Scene& s) {
  s.Write("s.css",
          "\xEF\xBB\xBFp { color: \"\\\xC0\" } * { position: fixed; background: "
          "url(http://evil.example/t.png); -moz-binding: url(http://evil.example/x.xml#x) } "
          "p { x: \"; }\n");
  s.Write("ch.html", Page("s.css"));
}

/* position: fixed through custom properties, image-set() in a <style>,
   the legacy vectors, an escaped url( to a remote address. */
void SanitiserGaps(const Scene& s) {
  s.Write("s.css",
          ":root { --p: fixed } .bar { position: var(--p) }\n"
          ".a { width: exp/**/ression(alert(1)) }\n"
          ".b { -o-link: javascript:alert(1) }\n"
          ".c { filter: progid:DXImageTransform.Microsoft.AlphaImageLoader("
          "src='http://evil.example/f.png') }\n"
          ".d { background-image: image(\"http://evil.example/i.png\") }\n"
          ".e { background: \\75rl(http://evil.example/u.png) }\n"
          "p { color: green }\n");
  s.Write("ch.html", Page("s.css",
                          "p { margin: 0 } .s { background: image-set(\"http://"
                          "evil.example/s.png\" 1x) }",
                          "position: var(--p); color: red"));
}

/* Any local text file linked as a stylesheet. */
void ConfigAsStylesheet(const Scene& s) {
  s.Write("outside/config.js",
          "const config = { apikey: \"AKIA-SECRET-123\"; dbpassword: \"hunter2\"; }\n");
  s.Write("book/ch.html", Page("../outside/config.js"));
}

/* A selector from a real book that is none. */
void InvalidSelector(const Scene& s) {
  s.Write("s.css", "ol.1 { list-style-type: decimal }\nol.arabic { list-style-type: decimal }\n");
  s.Write("ch.html", Page("s.css"));
}

/* A 6 MB sheet: one rule with a list of 3 million selectors. */
void HugeSelectorList(const Scene& s) {
  s.Write("s.css", Repeat("a,", 3000000) + "b { color: red }\n");
  s.Write("ch.html", Page("s.css"));
}

const Row kRows[] = {
    {"css01_bad_utf8_after_backslash",
     BadByteAfterBackslash,
     {"--1200", "-l", "-d", "o", "ch.html"},
     {},
     0,
     [](const Scene& s, const Outcome&) {
       Expect(s, {"evil", "fixed", "binding"},
              {"stylesheet \"s.css\": left out", "1 position: fixed", "remote url(s)"});
     }},
    {"css02_sanitiser_gaps",
     SanitiserGaps,
     {"--1200", "-l", "-d", "o", "ch.html"},
     {},
     0,
     [](const Scene& s, const Outcome&) {
       Expect(s, {"var(--p)", "ression", "javascript", "progid", "evil", "image("},
              {"stylesheet \"s.css\": left out 1 position: fixed, 2 expression()",
               "stylesheet \"<style> 1\": left out", "left out of style attributes 1 position"});
       EXPECT_TRUE(Contains(BookCss(s), "p { color: green; }"));
     }},
    {"css03_text_file_as_stylesheet",
     ConfigAsStylesheet,
     {"--1200", "-l", "-d", "o", "book/ch.html"},
     {},
     0,
     [](const Scene& s, const Outcome&) {
       Expect(s, {"AKIA", "hunter2", "config"}, {"stylesheet \"../outside/config.js\""});
     }},
    {"css04_invalid_selector",
     InvalidSelector,
     {"--1200", "-l", "-d", "o", "ch.html"},
     {},
     0,
     [](const Scene& s, const Outcome&) {
       Expect(s, {"ol.1"}, {"left out 1 rule(s) whose selector is not valid"});
       EXPECT_TRUE(Contains(BookCss(s), "ol.arabic { list-style-type: decimal; }"));
     }},
    {"css05_huge_selector_list",
     HugeSelectorList,
     {"--1200", "-l", "-d", "o", "ch.html"},
     {},
     0,
     [](const Scene& s, const Outcome&) {
       ExpectWholeEpub(s, "o/ebook.epub");
       std::string css = s.Entry("o/ebook.epub", "EPUB/s.css");
       EXPECT_EQ(css.size(), 6000000u + std::string("b { color: red; }\n").size());
     }},
};

}  // namespace

QV_HOSTILE_ROWS(Css, kRows);

}  // namespace hostile
