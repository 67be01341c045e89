/*
** Hostile rows of a source named many times: the file is read and
** converted once or twice, not once a name, so a list of names costs its
** names; every name is still a document of its own.
*/

#include "hostile/hostile.h"

namespace hostile {
namespace {

/* fewer names under the sanitizers */
const int kEpubNames = kSanitized ? 20000 : 100000, kOebNames = kSanitized ? 10000 : 50000;

/* list.txt names r.html n times; r.html links to itself both ways, so
   its first name and its later ones differ. */
void ListOf(const Scene& s, int n) {
  s.Write("r.html",
          "<html><head><title>R</title></head><body><h1 id=\"top\">Repeated</h1><p id=\"x\">"
          "Hello <a href=\"#x\">here</a> <a href=\"r.html#top\">top</a>.</p></body></html>\n");
  s.Write("list.txt", Repeat("r.html\n", n));
  StartMeasuring();
}

void EpubList(const Scene& s) { ListOf(s, kEpubNames); }
void OebList(const Scene& s) { ListOf(s, kOebNames); }

/* 100,000 names: about 6 s of CPU and 390 MB. The second and last names'
   documents are the same bytes, the first name's its own. */
void EpubListBuilt(const Scene& s, const Outcome& run) {
  ExpectCostBelow(30, 1200);
  EXPECT_EQ(run.out, "");
  std::map<std::string, std::string> book = pubtest::ZipMap(s.Path("o/ebook.epub"));
  std::string last = "EPUB/r-" + std::to_string(kEpubNames) + ".xhtml";
  ASSERT_TRUE(book.count(last));
  EXPECT_EQ(book[last], book["EPUB/r-2.xhtml"]);
  EXPECT_NE(book["EPUB/r.xhtml"], book["EPUB/r-2.xhtml"]) << "the first name keeps its anchors";
  EXPECT_TRUE(Contains(book["EPUB/r.xhtml"], "href=\"#x\""));
  EXPECT_TRUE(Contains(book[last], "href=\"r.xhtml#top\""));
  EXPECT_TRUE(WellFormed(book["EPUB/package.opf"]));
}

/* 50,000 files: about 3 s of CPU and 250 MB; the package is flushed to
   disk once, not once a file. */
void OebListBuilt(const Scene& s, const Outcome& run) {
  ExpectCostBelow(20, 1000);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(s.Files("o").size(), size_t(kOebNames) + 5)
      << "documents, stylesheet, package, cover page and image, title page";
  std::string last = "o/r-" + std::to_string(kOebNames) + ".html";
  ASSERT_TRUE(s.Has(last));
  EXPECT_EQ(s.Read(last), s.Read("o/r-2.html"));
}

const Row kRows[] = {
    {"r01_one_file_named_100000_times_epub",
     EpubList,
     {"--1200", "-d", "o", "-t", "T", "-f", "list.txt"},
     {},
     0,
     EpubListBuilt},
    {"r02_one_file_named_50000_times_oeb",
     OebList,
     {"--oeb", "-d", "o", "-t", "T", "-f", "list.txt"},
     {},
     0,
     OebListBuilt},
};

}  // namespace

QV_HOSTILE_ROWS(Repeats, kRows);

}  // namespace hostile
