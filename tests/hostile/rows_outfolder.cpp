/*
** The output folder and the writers against what an unlucky folder holds:
** stylesheets that are empty once filtered. The engine builds.
*/
#include "hostile/hostile.h"

namespace hostile {
namespace {

/* ---- the inputs ------------------------------------------------------ */

/* A chapter whose linked stylesheet is a comment only and whose own style
   element holds nothing but a comment. */
void EmptySheets(const Scene& s) {
  s.Write("custom.css", "/* This file intentionally left blank. */");
  s.Write("ch.html",
          "<html><head><title>Blank</title><link rel=\"stylesheet\" href=\"custom.css\">"
          "<style>/* x */</style></head><body><h1>Chapter</h1><p>text</p></body></html>");
}

/* ---- the checks ------------------------------------------------------ */

/* dir holds one whole Open eBook package: every file it lists exists. */
void ExpectPackage(const std::string& dir) {
  ASSERT_TRUE(pubtest::Exists(dir + "/ebook.opf"));
  for (const std::string& f : pubtest::PackageFiles(dir + "/ebook.opf", "ebook.opf"))
    EXPECT_TRUE(pubtest::Exists(dir + "/" + f)) << f;
}

void EpubWhole(const Scene& s, const Outcome& run) {
  EXPECT_EQ(run.out, "");
  ExpectWholeEpub(s, "o/ebook.epub");
  EXPECT_EQ(Leftovers(s), "");
}

void PackageWhole(const Scene& s, const Outcome& run) {
  EXPECT_EQ(run.out, "");
  ExpectPackage(s.Path("o"));
  EXPECT_EQ(s.Read("custom.css"), "/* This file intentionally left blank. */");
  EXPECT_EQ(Leftovers(s), "");
}

/* ---- the table ------------------------------------------------------- */

const Row kRows[] = {
    /* a stylesheet empty once filtered is an empty entry, not a lack of memory */
    {"empty_sheets_build_an_epub", EmptySheets, {"--1200", "-d", "o", "ch.html"}, {}, 0, EpubWhole},
    {"empty_sheets_build_a_package",
     EmptySheets,
     {"--oeb", "-d", "o", "ch.html"},
     {},
     0,
     PackageWhole},
};

}  // namespace

QV_HOSTILE_ROWS(OutFolder, kRows);

}  // namespace hostile
