/*
** Hostile rows of the parse area: markup whose parse would cost far more
** than its size (deep lists, reopened formatting elements, thousands of
** attributes) is refused before parsing, in bounded CPU time and memory;
** and a file named hundreds of thousands of times is parsed and scanned
** once, so that its names cost time and memory linear in their number.
*/

#include "hostile/hostile.h"

namespace hostile {
namespace {

/* The run failed at the build with the source named and why, within the
   CPU time a pre-scan takes (the parse took seconds to minutes) and with a
   small peak (it took gigabytes). The CPU time is that of every child
   waited for, the program's included, so earlier rows only lower the bound's
   margin, never raise the figure beyond their own. */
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

std::string Distinct(const std::string& tag, const std::string& attr, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += "<" + tag + " " + attr + "=x" + std::to_string(i) + ">";
  return out;
}

std::string Attributes(int n) {
  std::string out = "<p";
  for (int i = 0; i < n; i++) out += " a" + std::to_string(i) + "=1";
  return out + ">x";
}

const Lines kArgs = {"--1200", "-d", "o", "sp.html"};

/* fewer names under the sanitizers */
const int kManyNames = kSanitized ? 40000 : 400000;

/* list.txt names n.html kManyNames times; n.html links to itself both
   ways, so that its first name and its later ones differ. */
void ManyNames(const Scene& s) {
  s.Write("n.html",
          "<html><head><title>N</title></head><body><h1 id=\"top\">Named</h1><p id=\"x\">"
          "Hello <a href=\"#x\">here</a> <a href=\"n.html#top\">top</a>.</p></body></html>\n");
  s.Write("list.txt", Repeat("n.html\n", kManyNames));
  StartMeasuring();
}

/* 400,000 names: about 15 s of CPU and 0.65 GB (0.95 GB while each name
   held its own copy of the file's facts, 1.5 GB while the package,
   navigation and NCX were libxml2 trees); a scan per name took 25 s. */
void ManyNamesBuilt(const Scene& s, const Outcome& run) {
  ExpectCostBelow(60, 1600);
  EXPECT_EQ(run.out, "");
  std::map<std::string, std::string> book = pubtest::ZipMap(s.Path("o/ebook.epub"));
  std::string last = "EPUB/n-" + std::to_string(kManyNames) + ".xhtml";
  ASSERT_TRUE(book.count(last));
  EXPECT_EQ(book[last], book["EPUB/n-2.xhtml"]);
  EXPECT_TRUE(Contains(book["EPUB/n.xhtml"], "href=\"#x\""));
  EXPECT_TRUE(Contains(book[last], "href=\"#x\""));
  EXPECT_TRUE(Contains(book[last], "href=\"n.xhtml#top\""));
}

#define QV_REFUSED(why) [](const Scene& s, const Outcome& run) { Refused(s, run, why); }

const Row kRows[] = {
    {"p01_nested_list_items_refused",
     [](const Scene& s) { s.Write("sp.html", Repeat("<ul><li>", 20000) + "x"); },
     kArgs,
     {},
     2,
     QV_REFUSED("levels deep")},
    {"p01_nested_ordered_items_refused",
     [](const Scene& s) { s.Write("sp.html", Repeat("<ol><li>", 60000) + "x"); },
     kArgs,
     {},
     2,
     QV_REFUSED("levels deep")},
    {"p01_nested_definitions_refused",
     [](const Scene& s) {
       s.Write("sp.html", Repeat("<dl><dd>", 20000) + Repeat("<dl><dt>", 20000) + "x");
     },
     kArgs,
     {},
     2,
     QV_REFUSED("levels deep")},
    {"p01_items_holding_lists_refused",
     [](const Scene& s) { s.Write("sp.html", Repeat("<li><ul>", 20000) + "x"); },
     kArgs,
     {},
     2,
     QV_REFUSED("levels deep")},
    {"p02_links_reopening_bold_refused",
     [](const Scene& s) { s.Write("sp.html", Repeat("<a><b>", 20000) + "x"); },
     kArgs,
     {},
     2,
     QV_REFUSED("levels deep")},
    {"p03_bold_reopened_in_every_paragraph_refused",
     [](const Scene& s) {
       s.Write("sp.html", "<p>" + Distinct("b", "id", 900) + Repeat("<p>y", 8000));
     },
     kArgs,
     {},
     2,
     QV_REFUSED("formatting elements")},
    {"p03_italics_reopened_in_every_paragraph_refused",
     [](const Scene& s) {
       s.Write("sp.html", "<p>" + Distinct("i", "class", 190) + Repeat("<p>y", 20000));
     },
     kArgs,
     {},
     2,
     QV_REFUSED("formatting elements")},
    {"p09_twenty_thousand_attributes_refused",
     [](const Scene& s) { s.Write("sp.html", Attributes(20000)); },
     kArgs,
     {},
     2,
     QV_REFUSED("more than 512 attributes")},
    {"p09_eighty_thousand_attributes_refused",
     [](const Scene& s) { s.Write("sp.html", Attributes(80000)); },
     kArgs,
     {},
     2,
     QV_REFUSED("more than 512 attributes")},
    /* what stays within the limits still builds */
    {"p10_open_formatting_over_paragraphs_builds",
     [](const Scene& s) {
       s.Write("sp.html", "<p><b><i>" + Repeat("<p>A paragraph of text.", 5000));
     },
     kArgs,
     {},
     0,
     [](const Scene& s, const Outcome&) { ExpectWholeEpub(s, "o/ebook.epub"); }},
    {"p11_one_file_named_400000_times_parsed_once",
     ManyNames,
     {"--1200", "-d", "o", "-t", "T", "-f", "list.txt"},
     {},
     0,
     ManyNamesBuilt},
    {"p10_many_attributes_within_the_limit_build",
     [](const Scene& s) { s.Write("sp.html", Attributes(500)); },
     kArgs,
     {},
     0,
     [](const Scene& s, const Outcome&) { ExpectWholeEpub(s, "o/ebook.epub"); }},
};

}  // namespace

QV_HOSTILE_ROWS(Parse, kRows);

}  // namespace hostile
