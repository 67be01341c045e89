/*
** Hostile rows of the parse's own limits: markup that the pre-scan measures
** below its cost (select and template misnested with svg or math), that
** makes the parser allocate far beyond its size, or that stops the parser
** on a check of its own, is refused where the parse runs, at load, in
** bounded CPU time and memory.
*/

#include "hostile/hostile.h"

namespace hostile {
namespace {

/* The run failed at the build with the source named and why, within the
   CPU time and peak of a refused parse (before these limits the same
   sources took minutes, gigabytes, or ended the program with SIGABRT). */
void Refused(const Scene& s, const Outcome& run, const std::string& why) {
  static double cpu_before = 0;
  Usage u = ChildUsage();
  EXPECT_LT(u.cpu - cpu_before, 2.0) << "CPU seconds of the refused build";
  cpu_before = u.cpu;
  EXPECT_LT(u.peak_kb, 400 * 1024) << "peak kB";
  ExpectReport(run, ".Build(%o)", "sp.html");
  EXPECT_TRUE(Contains(run.out, why)) << run.out;
  EXPECT_FALSE(s.Has("o/ebook.epub"));
}

/* A select whose template holds a cell, then a second select: the pre-scan
   stays in the first select and counts none of what follows, while the
   parser leaves it and nests every later element. */
const char kSelectTemplate[] =
    "<select><template><nobr><th></template> <select><center><b><section><font color=red>"
    "<form><section><br><mi><font color=red><main><em><h1><p><marquee><dt><i id=3><h1><ol>"
    "<pre><mi><main><pre><main><main><g>";

/* Formatting elements of 500 attributes each, three copies of each tag,
   reopened in every one of n paragraphs: within the pre-scan's element
   count, but every copy the parser makes carries its 500 attributes. */
std::string ReopenedAttributes(int paragraphs) {
  std::string html = "<p>";
  for (const char* tag :
       {"b", "i", "u", "s", "em", "strong", "code", "tt", "big", "small", "font", "nobr", "strike"})
    for (int k = 0; k < 3; k++) {
      html += std::string("<") + tag;
      for (int a = 0; a < 500; a++) html += " a" + std::to_string(a) + "=v" + std::to_string(k);
      html += ">";
    }
  return html + Repeat("<p>y", paragraphs);
}

const Lines kArgs = {"--1200", "-d", "o", "sp.html"};

#define QV_REFUSED(why) [](const Scene& s, const Outcome& run) { Refused(s, run, why); }

const Row kRows[] = {
    /* the tree one level past the limit: refused on the parsed tree */
    {"pl01_select_template_past_the_limit_refused",
     [](const Scene& s) { s.Write("sp.html", kSelectTemplate + Repeat("<div>", 975) + "x"); },
     kArgs,
     {},
     2,
     QV_REFUSED("nests elements more than 1000 levels deep")},
    /* 1 MB of them (the parse alone took 215 s): stopped as the parser's
       stack of open elements passes the limit */
    {"pl01_select_template_deep_stopped_in_the_parse",
     [](const Scene& s) { s.Write("sp.html", kSelectTemplate + Repeat("<div>", 200000) + "x"); },
     kArgs,
     {},
     2,
     QV_REFUSED("keeps more than 1000 elements open")},
    /* 160 kB that took 30 s and 6.7 GB to build */
    {"pl02_reopened_attributes_spend_the_parse_budget",
     [](const Scene& s) { s.Write("sp.html", ReopenedAttributes(2000)); },
     kArgs,
     {},
     2,
     QV_REFUSED("would make the HTML parser allocate more than 36 MB")},
    /* the parser asserted on it and the program ended with SIGABRT */
    {"pl03_misnested_table_select_math_refused",
     [](const Scene& s) {
       s.Write("sp.html", "<p>a</p><table><math><td><mi><select></template></table><p>b");
     },
     kArgs,
     {},
     2,
     QV_REFUSED("in a way the HTML parser cannot follow")},
    /* the same markup within the limits still builds */
    {"pl04_select_template_within_the_limit_builds",
     [](const Scene& s) { s.Write("sp.html", kSelectTemplate + Repeat("<div>", 100) + "x"); },
     kArgs,
     {},
     0,
     [](const Scene& s, const Outcome&) { ExpectWholeEpub(s, "o/ebook.epub"); }},
    {"pl04_reopened_attributes_within_the_budget_build",
     [](const Scene& s) { s.Write("sp.html", ReopenedAttributes(3)); },
     kArgs,
     {},
     0,
     [](const Scene& s, const Outcome&) { ExpectWholeEpub(s, "o/ebook.epub"); }},
};

}  // namespace

QV_HOSTILE_ROWS(ParseLimits, kRows);

}  // namespace hostile
