/*
** The output folder and the writers against what an unlucky folder holds:
** stylesheets that are empty once filtered, a planted switch journal, and
** a package of another program wearing the engine's mark. The engine
** builds, and removes nothing it did not write.
*/
#include <stdio.h>

#include <algorithm>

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

/* The SHA-256 of the file at path, as a journal of the engine holds it. */
std::string Sha256Of(const std::string& path) {
  std::string command = "sha256sum '" + path + "'", out;
  FILE* p = popen(command.c_str(), "r");
  char buffer[256];
  while (p && fgets(buffer, sizeof buffer, p)) out += buffer;
  if (p) pclose(p);
  return out.substr(0, 64);
}

/*
** The site folder: its own files beside the chapter. It lies beside the
** row's work folder, not in it, since a journal that the engine did not
** write stays where it is, and no run may leave a journal in work/.
*/
std::string Site(const Scene& s, const std::string& name) {
  return (s.base / "site" / name).string();
}
void WriteSite(const Scene& s, const std::string& name, const std::string& data) {
  pubtest::WriteFile(Site(s, name), data);
}
std::string ReadSite(const Scene& s, const std::string& name) {
  return pubtest::ReadFile(Site(s, name));
}
bool SiteHas(const Scene& s, const std::string& name) { return pubtest::Exists(Site(s, name)); }

void SiteFiles(const Scene& s) {
  WriteSite(s, "ch1.html", "<h1>Chapter</h1><p>text</p>");
  WriteSite(s, "notes.txt", "my own notes\n");
  WriteSite(s, "docs/report.pdf", "%PDF-1.4 my report\n");
}

/* A journal of an older format naming the site's files and the source. */
void PlantedJournal(const Scene& s) {
  SiteFiles(s);
  WriteSite(s, ".ebook.opf.journal",
            "SBPublisher package switch\nnotes.txt\ndocs/report.pdf\nch1.html\n");
}

/* A journal of the current format naming the source with its true hash. */
void PlantedJournalWithHashes(const Scene& s) {
  SiteFiles(s);
  WriteSite(s, ".ebook.opf.journal",
            "SBPublisher package switch 2\n" + Sha256Of(Site(s, "ch1.html")) + " ch1.html\n");
}

/* Another program's package carrying the engine's generator mark, listing
   the site's own files. */
void ForeignPackage(const Scene& s) {
  SiteFiles(s);
  WriteSite(s, "photo.jpg", "\xFF\xD8\xFF my photo");
  WriteSite(s, "ebook.opf",
            "<?xml version=\"1.0\"?>\n<package "
            "xmlns=\"http://openebook.org/namespaces/oeb-package/1.0/\"><metadata><x-metadata>"
            "<meta name=\"generator\" content=\"SBPublisher\"/></x-metadata></metadata><manifest>"
            "<item id=\"a\" href=\"notes.txt\" media-type=\"text/plain\"/>"
            "<item id=\"b\" href=\"photo.jpg\" media-type=\"image/jpeg\"/></manifest></package>\n");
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

/* Every file of the site is there as it was. */
void ExpectSiteKept(const Scene& s) {
  EXPECT_EQ(ReadSite(s, "ch1.html"), "<h1>Chapter</h1><p>text</p>");
  EXPECT_EQ(ReadSite(s, "notes.txt"), "my own notes\n");
  EXPECT_EQ(ReadSite(s, "docs/report.pdf"), "%PDF-1.4 my report\n");
}

void JournalIgnored(const Scene& s, const Outcome& run) {
  EXPECT_EQ(run.out, "");
  ExpectSiteKept(s);
  EXPECT_TRUE(SiteHas(s, ".ebook.opf.journal")) << "a journal it did not write stays";
  ExpectWholeEpub(s, "../site/ebook.epub");
  std::string log = ReadSite(s, "ebook.log");
  EXPECT_TRUE(Contains(log, "/.ebook.opf.journal\" was ignored")) << log;
  EXPECT_TRUE(Contains(log, "no file it names was removed")) << log;
}

/* An Open eBook build does not write its own journal over the planted
   one: it fails, says why, and leaves everything as it was. */
void JournalBlocksThePackage(const Scene& s, const Outcome& run) {
  ExpectReport(run, "GenerateOEBFF", "holds \".ebook.opf.journal\", which is not a journal");
  ExpectSiteKept(s);
  EXPECT_FALSE(SiteHas(s, "ebook.opf"));
  EXPECT_TRUE(SiteHas(s, ".ebook.opf.journal"));
  EXPECT_TRUE(Contains(ReadSite(s, "ebook.log"), "a source of this build"));
}

void ForeignFilesKept(const Scene& s, const Outcome& run) {
  EXPECT_EQ(run.out, "");
  ExpectSiteKept(s);
  EXPECT_EQ(ReadSite(s, "photo.jpg"), "\xFF\xD8\xFF my photo");
  ExpectPackage(Site(s, ""));
  std::string log = ReadSite(s, "ebook.log");
  EXPECT_TRUE(Contains(log, "/ebook.opf\" was ignored: it lists \"notes.txt\"")) << log;
  /* the rebuild of the engine's own package removes what only the first
     one had: the record vouches for it */
  WriteSite(s, "ch2.html", "<h1>Two</h1>");
  Lines first = pubtest::PackageFiles(Site(s, "ebook.opf"), "ebook.opf");
  ASSERT_EQ(RunQuorvane(s, {"--oeb", "-d", "../site", "../site/ch2.html"}, {}).status, 0);
  ExpectSiteKept(s);
  EXPECT_EQ(ReadSite(s, "photo.jpg"), "\xFF\xD8\xFF my photo");
  Lines now = pubtest::PackageFiles(Site(s, "ebook.opf"), "ebook.opf");
  for (const std::string& f : first) {
    if (std::find(now.begin(), now.end(), f) == now.end()) {
      EXPECT_FALSE(SiteHas(s, f)) << f;
    }
  }
  ExpectPackage(Site(s, ""));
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
    /* a journal or package the engine did not write is ignored, never acted on */
    {"planted_journal_ignored",
     PlantedJournal,
     {"-d", "../site", "--1200", "-l", "../site/ch1.html"},
     {},
     0,
     JournalIgnored},
    {"planted_journal_with_true_hashes_ignored",
     PlantedJournalWithHashes,
     {"-d", "../site", "--1200", "-l", "../site/ch1.html"},
     {},
     0,
     JournalIgnored},
    {"planted_journal_blocks_the_package",
     PlantedJournalWithHashes,
     {"-d", "../site", "--oeb", "-l", "../site/ch1.html"},
     {},
     2,
     JournalBlocksThePackage},
    {"foreign_package_files_kept_on_rebuild",
     ForeignPackage,
     {"-d", "../site", "--oeb", "-l", "../site/ch1.html"},
     {},
     0,
     ForeignFilesKept},
};

}  // namespace

QV_HOSTILE_ROWS(OutFolder, kRows);

}  // namespace hostile
