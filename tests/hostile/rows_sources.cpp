/*
** Hostile rows of the sources: project files that keep every path, and
** documents that nest deep when they are split (long source lists are the
** Repeats rows).
*/
#include <libxml/xmlstring.h>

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
    /* long source lists: the Repeats rows (rows_repeats.cpp) */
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
