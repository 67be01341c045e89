/*
** The sources' stylesheets against hostile books: sheets that keep
** nothing once made safe, files that are no stylesheet named as one, and
** a source with thousands of <style> elements.
*/

#include "hostile/hostile.h"

namespace hostile {
namespace {

/* ---- the inputs ------------------------------------------------------ */

/* Two chapters linking sheets that keep nothing: a comment only (Sphinx's
   blank custom.css), no byte, only position: fixed, a sheet that only
   imports the blank one, and an empty <style>. */
void EmptySheets(const Scene& s) {
  s.Write("_static/custom.css", "/* This file intentionally left blank. */\n");
  s.Write("_static/zero.css", "");
  s.Write("_static/fixed.css", "div.ribbon { position: fixed }\n");
  s.Write("_static/imports.css", "@import url(\"custom.css\");\n");
  s.Write("_static/page.css", "@import 'zero.css';\ndiv.body { margin: 0 1em }\n");
  const std::string head =
      "<html><head><title>T</title><link rel=stylesheet href=_static/custom.css>"
      "<link rel=stylesheet href=_static/zero.css><link rel=stylesheet href=_static/fixed.css>"
      "<link rel=stylesheet href=_static/imports.css><link rel=stylesheet href=_static/page.css>"
      "<style>/* x */</style></head><body><div class=body><h1>";
  s.Write("one.html", head + "One</h1><p>1</p></div></body></html>");
  s.Write("two.html", head + "Two</h1><p>2</p></div></body></html>");
}

const char kSecret[] = "AKIA-SECRET-123";

/* A chapter that links a script beside the book as a stylesheet, and a
   sheet that does not exist. */
void ConfigAsSheet(const Scene& s) {
  s.Write("outside/config.js",
          "const config = { apikey: \"AKIA-SECRET-123\"; dbpassword: \"hunter2\"; }\n");
  s.Write("book/ch.html",
          "<html><head><title>C</title><link rel=\"stylesheet\" href=\"../outside/config.js\">"
          "<link rel=\"stylesheet\" href=\"nope.css\"></head><body><h1>C</h1><p>x</p>"
          "</body></html>");
}

constexpr int kStyles = 16000;

/* A source of n distinct <style> elements (517 KB at 16,000). */
std::string StyleElements(int n) {
  std::string styles;
  for (int i = 0; i < n; i++) styles += "<style>.c" + std::to_string(i) + "{color:red}</style>";
  return "<html><head><title>S</title>" + styles +
         "</head><body><h1>S</h1><p class=c1>x</p></body></html>";
}

/* The CPU seconds of a build of a quarter as many <style>s, which the
   setup runs first, and the children's CPU seconds after it. */
double quarter_cpu = -1, cpu_mark = 0;

/* One source with 16,000 <style>s; a build of 4,000 is timed first, so that
   the row's bound holds for every build type (sanitizers included). */
void ManyStyleElements(const Scene& s) {
  s.Write("quarter/ch.html", StyleElements(kStyles / 4));
  s.Write("ch.html", StyleElements(kStyles));
  double before = ChildUsage().cpu;
  Outcome run = WaitQuorvane(
      s, StartQuorvane(s, {"--1200", "-d", "quarter/o", "quarter/ch.html"}, {}, "-quarter"),
      "-quarter");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  cpu_mark = ChildUsage().cpu;
  quarter_cpu = cpu_mark - before;
}

/* ---- the checks ------------------------------------------------------ */

/* The log's lines that hold part. */
Lines LogLines(const Scene& s, const std::string& part) {
  Lines out;
  std::string log = s.Read("o/ebook.log");
  for (size_t p = 0, end; p < log.size(); p = end + 1) {
    end = log.find('\n', p);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(p, end - p);
    if (Contains(line, part)) out.push_back(line);
  }
  return out;
}

void EmptySheetsLeftOut(const Scene& s, const Outcome& run) {
  EXPECT_EQ(run.out, "");
  ExpectWholeEpub(s, "o/ebook.epub");
  std::map<std::string, std::string> book = pubtest::ZipMap(s.Path("o/ebook.epub"));
  for (const char* name : {"custom.css", "zero.css", "fixed.css", "imports.css", "one-style.css"})
    for (const auto& [entry, data] : book) {
      EXPECT_FALSE(Contains(entry, name)) << entry;
      EXPECT_FALSE(Contains(data, name)) << entry << " refers to " << name;
    }
  EXPECT_EQ(book["EPUB/page.css"], "div.body { margin: 0 1em; }\n");
  for (const char* sheet : {"custom", "zero", "fixed", "imports"}) {
    Lines lines = LogLines(s, "stylesheet \"_static/" + std::string(sheet) + ".css\"");
    ASSERT_EQ(lines.size(), 1u) << sheet; /* the two documents share a folder */
    EXPECT_TRUE(Contains(lines[0], "empty after filtering")) << lines[0];
  }
  EXPECT_EQ(LogLines(s, "\"<style> 1\" left out: it is empty after filtering").size(), 1u);
}

void SecretNotInTheBook(const Scene& s, const Outcome& run) {
  EXPECT_EQ(run.out, "");
  ExpectWholeEpub(s, "o/ebook.epub");
  for (const auto& [entry, data] : pubtest::ZipMap(s.Path("o/ebook.epub"))) {
    EXPECT_FALSE(Contains(data, kSecret)) << entry;
    EXPECT_FALSE(Contains(data, "hunter2")) << entry;
    EXPECT_FALSE(Contains(data, "config")) << entry;
  }
  Lines script = LogLines(s, "stylesheet \"../outside/config.js\"");
  Lines missing = LogLines(s, "stylesheet \"nope.css\"");
  ASSERT_EQ(script.size(), 1u);
  ASSERT_EQ(missing.size(), 1u);
  /* the same sentence: the log does not tell which file exists */
  std::string why = script[0].substr(script[0].find(" left out"));
  EXPECT_EQ(missing[0].substr(missing[0].find(" left out")), why);
  EXPECT_FALSE(Contains(why, "no such file")) << why;
  EXPECT_FALSE(Contains(s.Read("o/ebook.log"), kSecret));
}

void ManySheetsQuickly(const Scene& s, const Outcome& run) {
  /* four times the sheets, about four times the time (0.7 s of CPU against
     0.2 s here); each name probing every number before it took 16 times
     as long (25 s against 1.6 s) */
  double cpu = ChildUsage().cpu - cpu_mark;
  ASSERT_GT(quarter_cpu, 0);
  EXPECT_LT(cpu, 8 * quarter_cpu) << cpu << " s of CPU, " << quarter_cpu << " s for a quarter";
  EXPECT_EQ(run.out, "");
  std::map<std::string, std::string> book = pubtest::ZipMap(s.Path("o/ebook.epub"));
  int sheets = 0;
  for (const auto& [entry, data] : book) sheets += Contains(entry, "EPUB/ch-style");
  EXPECT_EQ(sheets, kStyles);
  const std::string& doc = book["EPUB/ch.xhtml"];
  EXPECT_TRUE(WellFormed(doc));
  size_t links = 0;
  for (size_t p = 0; (p = doc.find("<link ", p)) != std::string::npos; p++) links++;
  EXPECT_EQ(links, size_t(kStyles) + 1); /* and the engine's own */
  EXPECT_TRUE(Contains(doc, "href=\"ch-style.css\"/>"));
  EXPECT_TRUE(Contains(doc, "href=\"ch-style-16000.css\"/>"));
}

const Row kRows[] = {
    /* 1: a sheet that keeps nothing is left out with every link and @import */
    {"s1_empty_sheets_leave_no_link",
     EmptySheets,
     {"--1200", "-l", "-d", "o", "one.html", "two.html"},
     {},
     0,
     EmptySheetsLeftOut},
    /* 2: only a file named or linked as CSS is a sheet; the log tells no file apart */
    {"s2_script_linked_as_a_sheet",
     ConfigAsSheet,
     {"--1200", "-l", "-d", "o", "book/ch.html"},
     {},
     0,
     SecretNotInTheBook},
    /* 3: each <style>'s sheet named in constant time */
    {"s3_sixteen_thousand_style_elements",
     ManyStyleElements,
     {"--1200", "-d", "o", "ch.html"},
     {},
     0,
     ManySheetsQuickly},
};

}  // namespace

QV_HOSTILE_ROWS(Sheets, kRows);

}  // namespace hostile
