/*
** Hostile rows of the sources: project files that keep every path, long
** source lists, and documents that nest deep when they are split.
*/
#include <libxml/xmlstring.h>
#include <sys/resource.h>

#include "hostile/hostile.h"

namespace hostile {
namespace {

/* ---- project files -------------------------------------------------- */

const char kLatin1Name[] = "caf\xe9.html";

void Latin1Chapter(const Scene& s) { s.Write(kLatin1Name, "<h1>Caf\xc3\xa9</h1><p>text</p>"); }

/* The Latin-1 byte is an escape in the saved file, which stays UTF-8 text
   and names the source under its own bytes. */
void Latin1NameSaved(const Scene& s, const Outcome& run) {
  EXPECT_EQ(run.out, "");
  std::string text = s.Read("book.sbproj");
  EXPECT_EQ(text.rfind(std::string(kHeader) + "\n", 0), 0u) << text;
  EXPECT_TRUE(xmlCheckUTF8(BAD_CAST text.c_str())) << text;
  EXPECT_TRUE(Contains(text, "\nSource=" + s.work.string() + "/caf\\xE9.html\n")) << text;
  ExpectWholeEpub(s, "o/ebook.epub");
}

/* ---- long source lists ----------------------------------------------- */

/* What a sanitizer build costs more, in CPU time and in peak memory. */
#if defined(__SANITIZE_ADDRESS__)
const bool kSanitized = true;
const double kCpuFactor = 6, kMemoryFactor = 4;
#else
const bool kSanitized = false;
const double kCpuFactor = 1, kMemoryFactor = 1;
#endif

/* The CPU seconds and the peak resident kilobytes of the runs this test
   process waited for (the row's one run of quorvane). */
void ChildUsage(double* cpu, long* peak_kb) {
  struct rusage ru;
  getrusage(RUSAGE_CHILDREN, &ru);
  *cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  *peak_kb = ru.ru_maxrss;
}

/* The children's usage when the row's input was written, just before its
   run (earlier rows of the same test process ran children too). */
double base_cpu = 0;
long base_peak_kb = 0;

void StartMeasuring() { ChildUsage(&base_cpu, &base_peak_kb); }

/* The run cost at most cpu seconds and peak_mb megabytes (bounds several
   times what it costs, so that only a cost that grows faster than the
   input fails). The peak is the largest child's: when an earlier child
   (epubcheck in an earlier row) was larger, it says nothing of this run. */
void ExpectCostBelow(double cpu, long peak_mb) {
  double used = 0;
  long peak_kb = 0;
  ChildUsage(&used, &peak_kb);
  EXPECT_LT(used - base_cpu, cpu * kCpuFactor) << "CPU seconds";
  if (peak_kb > base_peak_kb) {
    EXPECT_LT(peak_kb / 1024, long(peak_mb * kMemoryFactor)) << "peak MB";
  }
}

/* list.txt names a.html n times. */
void ListOf(const Scene& s, int n) {
  s.Write("a.html",
          "<html><head><title>A</title></head><body><h1>Chapter</h1><p id=\"x\">Hello "
          "<a href=\"a.html#x\">self</a>.</p></body></html>\n");
  s.Write("list.txt", Repeat("a.html\n", n));
  StartMeasuring();
}

/* fewer names under the sanitizers, whose build takes 0.5 ms a name */
const int kEpubNames = kSanitized ? 40000 : 100000, kOebNames = 5000;

void EpubList(const Scene& s) { ListOf(s, kEpubNames); }
void OebList(const Scene& s) { ListOf(s, kOebNames); }

/* 100,000 names: about 6 s of CPU and 390 MB at 4 KB a name (from 24 s and
   1.5 GB for 400,000: linear). Every name is a document of its own. */
void EpubListBuilt(const Scene& s, const Outcome& run) {
  ExpectCostBelow(30, 1200);
  EXPECT_EQ(run.out, "");
  std::map<std::string, std::string> book = pubtest::ZipMap(s.Path("o/ebook.epub"));
  EXPECT_TRUE(book.count("EPUB/a.xhtml"));
  EXPECT_TRUE(book.count("EPUB/a-" + std::to_string(kEpubNames) + ".xhtml"));
  EXPECT_TRUE(WellFormed(book["EPUB/package.opf"]));
}

/* 5,000 names as 5,000 files, about 0.6 s of CPU and 40 MB (the package
   is flushed to disk once; the Repeats rows build 50,000). */
void OebListBuilt(const Scene& s, const Outcome& run) {
  ExpectCostBelow(5, 200);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(s.Files("o").size(), size_t(kOebNames) + 2) << "documents, stylesheet, package";
  EXPECT_TRUE(s.Has("o/a-" + std::to_string(kOebNames) + ".html"));
}

/* ---- deep documents split -------------------------------------------- */

/* deep.html: about 6 MB of paragraphs in wrappers nested 198 deep, each
   level opening with its heading. */
void DeepSource(const Scene& s) {
  const std::string para =
      "<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
      "incididunt ut labore et dolore magna aliqua <a href=\"#x1\">link</a>.</p>\n";
  const int depth = 198, per = int(6e6 / double(para.size()) / depth);
  std::string html = "<html><head><title>Deep</title></head><body>\n";
  for (int d = 0; d < depth; d++)
    html += "<div><h2 id=\"x" + std::to_string(d) + "\">Level " + std::to_string(d) + "</h2>\n" +
            Repeat(para, per);
  html += Repeat("</div>", depth) + "</body></html>\n";
  s.Write("deep.html", html);
  StartMeasuring();
}

/* Split into parts of at most 256 KB with each node measured once: about
   2 s of CPU, as for the same text without the wrappers. */
void DeepSplit(const Scene& s, const Outcome& run) {
  ExpectCostBelow(10, 1000);
  EXPECT_EQ(run.out, "");
  std::map<std::string, std::string> book = pubtest::ZipMap(s.Path("o/ebook.epub"));
  EXPECT_TRUE(book.count("EPUB/deep-part20.xhtml"));
  for (const auto& [name, data] : book) {
    if (!Contains(name, ".xhtml")) continue;
    EXPECT_TRUE(WellFormed(data)) << name;
    EXPECT_LE(data.size(), 300u * 1024) << name;
  }
}

const Row kRows[] = {
    /* a project naming a source that is not UTF-8 is saved as UTF-8 text
       that opens again (the opening itself: ProjectTest and
       ProjectFileTest, since the command line opens no project) */
    {"s01_save_a_source_named_in_latin1",
     Latin1Chapter,
     {"--1200", "-d", "o", "-s", "book.sbproj", kLatin1Name},
     {},
     0,
     Latin1NameSaved},
    /* long source lists cost time and memory linear in their length */
    {"s02_long_list_naming_one_file_epub",
     EpubList,
     {"--1200", "-d", "o", "-t", "T", "-f", "list.txt"},
     {},
     0,
     EpubListBuilt},
    {"s02_long_list_naming_one_file_oeb",
     OebList,
     {"--oeb", "-d", "o", "-t", "T", "-f", "list.txt"},
     {},
     0,
     OebListBuilt},
    /* the splitter measures a deep document once, not once per level */
    {"s03_source_nested_198_deep_split",
     DeepSource,
     {"--1200", "-d", "o", "-t", "T", "deep.html"},
     {},
     0,
     DeepSplit},
};

}  // namespace

QV_HOSTILE_ROWS(Sources, kRows);

}  // namespace hostile
