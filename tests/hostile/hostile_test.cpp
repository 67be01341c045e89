/*
** quorvane against hostile books and unlucky runs, as a process: one row
** per fault, each building its input in a fresh folder, running the
** program there and checking its exit status, what it printed, the files
** of the output folder, and that no temporary file is left behind.
**
** A row is a Row: a setup function that writes the input into the work
** folder, the command line (run in that folder), extra environment, the
** exit status, and a check function. Add a fault by adding a row.
*/
#include "hostile/hostile.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>

namespace hostile {
namespace {

/* ---- the inputs ------------------------------------------------------ */

void ChapterAndNotes(const Scene& s) {
  OneChapter(s);
  s.Write("notes.txt", "my own notes\n");
}

void AChapter(const Scene& s) { s.Write("a.html", "<h1>A</h1><p>a</p>"); }

void ListFileIsAPipe(const Scene& s) {
  AChapter(s);
  mkfifo(s.Path("list").c_str(), 0600);
}

void ControlCharactersInHeadings(const Scene& s) {
  s.Write("ch.html",
          "<title>T&#1;</title><h1>&#1;</h1><h1>One&#1;&#x7f;</h1><p>a&#8;b</p>"
          "<h2>&#xFFFF;Two</h2><p title=\"x&#2;y\">c</p>");
}

/* A source with 2 MB data: URIs as an image and as a link. */
void HugeDataUris(const Scene& s) {
  std::string uri = "data:image/png;base64," + std::string(2 << 20, 'A');
  s.Write("ch.html", "<h1>Big</h1><p><img src=\"" + uri + "\" alt=\"big\"><a href=\"" + uri +
                         "\">link</a></p>");
}

/* Book names at the longest name the temporary files allow, and one byte more. */
const std::string kLongestName(230, 'n');
const std::string kTooLongName(231, 'n');

/* ---- the checks ------------------------------------------------------ */

void SourceKept(const Scene& s, const Outcome& run) {
  ExpectReport(run, "dhCallMethod(velProject, L\".Save(%s)\", pathspec)",
               "would replace one of the project's sources");
  EXPECT_EQ(s.Read("ch.html"), "<h1>Chapter</h1><p>text</p>");
  EXPECT_EQ(s.Files("o"), Lines{}) << "no book after a failed call";
}

void NotesKept(const Scene& s, const Outcome& run) {
  ExpectReport(run, "dhCallMethod(velProject, L\".Save(%s)\", pathspec)",
               "exists and is not a project file");
  EXPECT_EQ(s.Read("notes.txt"), "my own notes\n");
  EXPECT_EQ(s.Files("o"), Lines{});
}

void ProjectSavedAndBookBuilt(const Scene& s, const Outcome& run) {
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(s.Read("book.sbproj").rfind(std::string(kHeader) + "\n", 0), 0u);
  ExpectWholeEpub(s, "o/ebook.epub");
}

void BuiltFromCommandLineFile(const Scene& s, const Outcome& run) {
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(s.Files("o"), (Lines{"a.html", "cover.html", "cover.jpg", "ebook.css", "ebook.opf",
                                 "titlepage.html"}));
}

void NavigationWellFormed(const Scene& s, const Outcome& run) {
  EXPECT_EQ(run.out, "");
  ExpectWholeEpub(s, "o/ebook.epub");
  std::string nav = s.Entry("o/ebook.epub", "EPUB/nav.xhtml");
  EXPECT_TRUE(Contains(nav, ">One</a>")) << nav;
  EXPECT_TRUE(Contains(nav, ">Two</a>")) << nav;
}

void RefusedBeforeAnyBook(const Scene& s, const Outcome& run, const std::string& why) {
  ExpectReport(run, "dhCallMethod(velBuilder, L\".ValidateManifest(%o)\", velProject)", why);
  EXPECT_EQ(s.Files("o"), Lines{});
}

void ClampedModifiedTime(const Scene& s, const Outcome&) {
  ExpectWholeEpub(s, "o/ebook.epub");
  std::string opf = s.Entry("o/ebook.epub", "EPUB/package.opf");
  EXPECT_TRUE(Contains(opf, ">9999-12-31T23:59:59Z</meta>")) << opf;
}

void ShortLog(const Scene& s, const Outcome& run) {
  EXPECT_EQ(run.out, "");
  std::string log = s.Read("o/ebook.log");
  EXPECT_LT(log.size(), 4096u) << "the log copies the data: URIs";
  EXPECT_TRUE(Contains(log, "\"data:image/png;base64,AAAA")) << log;
  EXPECT_TRUE(Contains(log, "... (2097174 bytes)")) << log;
  ExpectWholeEpub(s, "o/ebook.epub");
}

void LongestNameBuilds(const Scene& s, const Outcome& run) {
  EXPECT_EQ(run.out, "");
  ExpectWholeEpub(s, "o/" + kLongestName + ".epub");
}

void LongestNameBuildsOeb(const Scene& s, const Outcome& run) {
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(s.Files("o"), (Lines{"ch.html", "cover.html", "cover.jpg", kLongestName + ".css",
                                 kLongestName + ".opf", "titlepage.html"}));
}

/* ---- whole packages, kills and races --------------------------------- */

/* The files the Open eBook package dir/ebook.opf lists, and the package. */
Lines PackageFiles(const Scene& s, const std::string& dir) {
  return pubtest::PackageFiles(s.Path(dir + "/ebook.opf"), "ebook.opf");
}

/* dir holds one whole package: every file it lists exists. */
void ExpectWholePackage(const Scene& s, const std::string& dir, const std::string& when) {
  ASSERT_TRUE(s.Has(dir + "/ebook.opf")) << when;
  for (const std::string& f : PackageFiles(s, dir)) EXPECT_TRUE(s.Has(dir + "/" + f)) << when << f;
}

/* The command line that builds 120 chapters into o/. */
Lines ManyChapterArgs() {
  Lines args = {"-d", "o"};
  for (int i = 0; i < 120; i++) args.push_back("src/c" + std::to_string(i) + ".html");
  return args;
}

/* Writes the 120 chapters of 4 KB; every third one says its revision. */
void WriteChapters(const Scene& s, int revision) {
  for (int i = 0; i < 120; i++)
    s.Write("src/c" + std::to_string(i) + ".html",
            "<h1>Chapter " + std::to_string(i) + "</h1><p>" + std::string(4000, 'x') +
                "</p><p>revision " + std::to_string(i % 3 == 0 ? revision : 0) + "</p>");
}

/* A first book, then twenty builds of changed books killed at random points:
   after each kill the folder holds a whole package. */
void KilledBuilds(const Scene& s) {
  WriteChapters(s, 0);
  ASSERT_EQ(RunQuorvane(s, ManyChapterArgs(), {}).status, 0);
  unsigned seed = 1;
  for (int round = 1; round <= 20; round++) {
    WriteChapters(s, round);
    pid_t pid = StartQuorvane(s, ManyChapterArgs(), {});
    seed = seed * 1103515245u + 12345u;
    struct timespec delay = {0, long((seed >> 8) % 60) * 1000 * 1000};
    nanosleep(&delay, nullptr);
    kill(pid, SIGKILL);
    WaitQuorvane(s, pid);
    ExpectWholePackage(s, "o", "after kill " + std::to_string(round));
  }
  WriteChapters(s, 99);
}

/* Eight builds of differing books at once: each succeeds, one after the
   other, and the folder holds a whole package. */
void RacingBuilds(const Scene& s) {
  std::vector<pid_t> runs;
  for (int i = 0; i < 8; i++) {
    std::string dir = "race" + std::to_string(i);
    s.Write(dir + "/a.html", "<h1>Book " + std::to_string(i) + "</h1>");
    s.Write(dir + "/b" + std::to_string(i) + ".html", "<h1>Part</h1>");
    runs.push_back(
        StartQuorvane(s, {"-d", "o", dir + "/a.html", dir + "/b" + std::to_string(i) + ".html"}, {},
                      std::to_string(i)));
  }
  for (size_t i = 0; i < runs.size(); i++) {
    Outcome run = WaitQuorvane(s, runs[i], std::to_string(i));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
  }
  ExpectWholePackage(s, "o", "after the race");
  OneChapter(s);
}

/* After the row's own build: one whole package and nothing else in o/ (the
   earlier packages' files are gone). */
void OnlyThePackage(const Scene& s, const Outcome& run) {
  EXPECT_EQ(run.out, "");
  ExpectWholePackage(s, "o", "at the end");
  EXPECT_EQ(s.Files("o"), PackageFiles(s, "o"));
}

/* The site's own index.html and ebook.css beside the book's output. */
void SiteFolder(const Scene& s) {
  s.Write("src/index.html", "<h1>c</h1>");
  s.Write("site/index.html", "HOME");
  s.Write("site/ebook.css", "body { color: green }");
}

void SiteKept(const Scene& s, const Outcome& run) {
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(s.Read("site/index.html"), "HOME");
  EXPECT_EQ(s.Read("site/ebook.css"), "body { color: green }");
  ExpectWholePackage(s, "site", "after the first build");
  /* a rebuild with another source removes what only the first book had */
  s.Write("src/other.html", "<h1>other</h1>");
  ASSERT_EQ(RunQuorvane(s, {"-d", "site", "src/other.html"}, {}).status, 0);
  Lines want = PackageFiles(s, "site");
  want.insert(want.end(), {"ebook.css", "index.html"});
  std::sort(want.begin(), want.end());
  EXPECT_EQ(s.Files("site"), want);
  EXPECT_EQ(s.Read("site/index.html"), "HOME");
}

/* A first book with its log, then a folder where the log must go. */
void LogBlockedAfterABook(const Scene& s) {
  OneChapter(s);
  ASSERT_EQ(RunQuorvane(s, {"--1200", "-l", "-d", "o", "ch.html"}, {}).status, 0);
  s.Write("book.before", s.Read("o/ebook.epub"));
  fs::remove(s.Path("o/ebook.log"));
  fs::create_directories(s.Path("o/ebook.log/x"));
  s.Write("ch.html", "<h1>Changed</h1>");
}

void EarlierBookKept(const Scene& s, const Outcome& run) {
  /* validation writes the log too, and fails first */
  ExpectReport(run, "dhCallMethod(velBuilder, L\".ValidateManifest(%o)\", velProject)",
               "error log");
  EXPECT_EQ(s.Read("o/ebook.epub"), s.Read("book.before"));
}

void DeepSpans(const Scene& s) {
  s.Write("sp.html", "<html><body>" + Repeat("<span>", 300000) + "x");
}
void DeepTables(const Scene& s) { s.Write("sp.html", Repeat("<table><tr><td>", 100000)); }
void DeepDivs(const Scene& s) { s.Write("sp.html", Repeat("<div>", 1000000)); }
void HugeSource(const Scene& s) { s.Write("sp.html", "<p>" + std::string((16 << 20) + 1, 'x')); }

void RefusedSource(const Scene& s, const Outcome& run, const std::string& why) {
  ExpectReport(run, "dhCallMethod(velBuilder, L\".Build(%o)\", velProject)", why);
  EXPECT_EQ(s.Files("o"), Lines{});
}

/* One file named 4000 times: claiming its names stays cheap. */
Lines SameFileManyTimes() {
  Lines args = {"--1200", "-d", "o"};
  for (int i = 0; i < 4000; i++) args.push_back("ch.html");
  return args;
}

void FourThousandDocuments(const Scene& s, const Outcome& run) {
  EXPECT_EQ(run.out, "");
  std::map<std::string, std::string> book = pubtest::ZipMap(s.Path("o/ebook.epub"));
  EXPECT_TRUE(book.count("EPUB/ch-4000.xhtml"));
}

/* A source reached through a symbolic link, with a picture of the same
   name beside the link and beside its target, and a plain copy of it. */
void LinkedSource(const Scene& s) {
  s.Write("real/ch.html", "<h1>Linked</h1><p><img src=\"pic.png\" alt=\"p\"></p>");
  s.Write("real/pic.png", pubtest::SampleImage("roof.png"));
  s.Write("book/pic.png", pubtest::SampleImage("sky.jpg"));
  fs::create_symlink(s.Path("real/ch.html"), s.Path("book/ch.html"));
  s.Write("copy/ch.html", s.Read("real/ch.html"));
  s.Write("copy/pic.png", s.Read("book/pic.png"));
}

/* The linked source took the picture beside the link, as the copy does. */
void PictureBesideTheLink(const Scene& s, const Outcome& run) {
  EXPECT_EQ(run.out, "");
  ASSERT_EQ(RunQuorvane(s, {"--1200", "-d", "c", "-n", "ebook", "copy/ch.html"}, {}).status, 0);
  std::map<std::string, std::string> linked = pubtest::ZipMap(s.Path("o/ebook.epub"));
  std::map<std::string, std::string> copy = pubtest::ZipMap(s.Path("c/ebook.epub"));
  std::string image;
  for (const auto& [name, data] : linked)
    if (Contains(name, "EPUB/pic")) image = name;
  ASSERT_FALSE(image.empty());
  EXPECT_EQ(linked[image], copy[image]) << "the picture beside the link";
}

/* Names that are not UTF-8: a Latin-1 source name, output folder and book. */
void Latin1Names(const Scene& s) { s.Write("caf\xe9.html", "<h1>Caf\xc3\xa9</h1>"); }

void BytesKept(const Scene& s, const Outcome& run) {
  EXPECT_EQ(run.out, "");
  ASSERT_TRUE(s.Has("o\xff/b\xe9.epub"));
  /* the checker is given a plain name: the book's own is not UTF-8 */
  s.Write("plain.epub", s.Read("o\xff/b\xe9.epub"));
  ExpectWholeEpub(s, "plain.epub");
}

/* An SVG with a script and an onload handler, and a text file that merely
   mentions <svg> under an .svg name. */
void HostileSvgs(const Scene& s) {
  s.Write("ch.html",
          "<h1>Pictures</h1><p><img src=\"a.svg\" alt=\"drawn\">"
          "<img src=\"fake.svg\" alt=\"not a picture\"></p>");
  s.Write("a.svg",
          "<svg xmlns=\"http://www.w3.org/2000/svg\" onload=\"alert(1)\" width=\"10\" "
          "height=\"10\"><script>alert(2)</script><rect width=\"5\" height=\"5\"/></svg>");
  s.Write("fake.svg", "notes about the <svg> element\n");
}

void SvgMadeSafe(const Scene& s, const Outcome& run) {
  EXPECT_EQ(run.out, "");
  ExpectWholeEpub(s, "o/ebook.epub");
  std::map<std::string, std::string> book = pubtest::ZipMap(s.Path("o/ebook.epub"));
  int svgs = 0;
  for (const auto& [name, data] : book) {
    if (!Contains(name, ".svg")) continue;
    svgs++;
    EXPECT_FALSE(Contains(data, "alert")) << name << "\n" << data;
    EXPECT_FALSE(Contains(data, "onload")) << name;
    EXPECT_TRUE(Contains(data, "<rect")) << name;
  }
  EXPECT_EQ(svgs, 1) << "the text file is no picture";
  std::string doc = book["EPUB/ch.xhtml"];
  EXPECT_TRUE(Contains(doc, "not a picture")) << "its alt text stays";
}

/* What killed builds of the book leave: temporary files and a folder. */
void StaleTemporaries(const Scene& s) {
  OneChapter(s);
  s.Write("o/.ebook.epub.tmp-a1b2c3", "half a book");
  s.Write("o/.ebook.tmp-zzzzzz/ch.html", "half a package");
  s.Write("o/.ebook.log.tmp-qwerty", "half a log");
}

/* ---- the table ------------------------------------------------------- */

const Row kRows[] = {
    /* 1: kills and races leave the old package or the new one, whole */
    {"f01_killed_builds_leave_a_whole_package",
     KilledBuilds,
     ManyChapterArgs(),
     {},
     0,
     OnlyThePackage},
    {"f01_racing_builds_take_turns", RacingBuilds, {"-d", "o", "ch.html"}, {}, 0, OnlyThePackage},
    /* 2: flat output never replaces a file it did not write */
    {"f02_site_files_kept", SiteFolder, {"-d", "site", "src/index.html"}, {}, 0, SiteKept},
    /* 4: a log that cannot be written fails the build before the book moves */
    {"f04_unwritable_log_keeps_the_book",
     LogBlockedAfterABook,
     {"--1200", "-l", "-d", "o", "ch.html"},
     {},
     2,
     EarlierBookKept},
    /* 5-7, 9: cost bounded before parsing */
    {"f05_deep_spans_refused",
     DeepSpans,
     {"--1200", "-d", "o", "sp.html"},
     {},
     2,
     [](const Scene& s, const Outcome& run) { RefusedSource(s, run, "levels deep"); }},
    {"f06_deep_tables_refused",
     DeepTables,
     {"--1200", "-d", "o", "sp.html"},
     {},
     2,
     [](const Scene& s, const Outcome& run) { RefusedSource(s, run, "levels deep"); }},
    {"f07_million_divs_refused",
     DeepDivs,
     {"--1200", "-d", "o", "sp.html"},
     {},
     2,
     [](const Scene& s, const Outcome& run) { RefusedSource(s, run, "levels deep"); }},
    {"f07_one_file_named_4000_times",
     OneChapter,
     SameFileManyTimes(),
     {},
     0,
     FourThousandDocuments},
    {"f09_source_over_16_mb_refused",
     HugeSource,
     {"--1200", "-d", "o", "sp.html"},
     {},
     2,
     [](const Scene& s, const Outcome& run) { RefusedSource(s, run, "larger than 16 MB"); }},
    /* 12: an SVG goes in without scripts; a file that only mentions <svg> does not */
    {"f12_svg_scripts_removed", HostileSvgs, {"--1200", "-d", "o", "ch.html"}, {}, 0, SvgMadeSafe},
    /* 13: a linked source reads from the folder it was named in */
    {"f13_linked_source_uses_its_own_folder",
     LinkedSource,
     {"--1200", "-d", "o", "book/ch.html"},
     {},
     0,
     PictureBesideTheLink},
    /* 15: file names are bytes */
    {"f15_names_that_are_not_utf8",
     Latin1Names,
     {"--1200", "-d", "o\xff", "-n", "b\xe9", "caf\xe9.html"},
     {},
     0,
     BytesKept},
    /* 17: a build removes what killed builds of the same book left */
    {"f17_stale_temporaries_removed",
     StaleTemporaries,
     {"--1200", "-d", "o", "ch.html"},
     {},
     0,
     [](const Scene& s, const Outcome&) { ExpectWholeEpub(s, "o/ebook.epub"); }},
    /* 3: a save never destroys a source or a file that is not a project file */
    {"f03_save_over_a_source",
     OneChapter,
     {"--1200", "-d", "o", "-s", "ch.html", "ch.html"},
     {},
     2,
     SourceKept},
    {"f03_save_over_a_foreign_file",
     ChapterAndNotes,
     {"--1200", "-d", "o", "-s", "notes.txt", "ch.html"},
     {},
     2,
     NotesKept},
    {"f03_save_to_a_fresh_path",
     OneChapter,
     {"--1200", "-d", "o", "-s", "book.sbproj", "ch.html"},
     {},
     0,
     ProjectSavedAndBookBuilt},
    /* 8: a list file that is no regular file is skipped, not read for ever */
    {"f08_list_file_is_a_device",
     AChapter,
     {"-d", "o", "-f", "/dev/zero", "a.html"},
     {},
     0,
     BuiltFromCommandLineFile},
    {"f08_list_file_is_a_pipe",
     ListFileIsAPipe,
     {"-d", "o", "-f", "list", "a.html"},
     {},
     0,
     BuiltFromCommandLineFile},
    /* 10: no character XML forbids reaches a document; metadata refuses them */
    {"f10_control_characters_in_headings",
     ControlCharactersInHeadings,
     {"--1200", "-d", "o", "ch.html"},
     {},
     0,
     NavigationWellFormed},
    {"f10_control_character_in_author",
     OneChapter,
     {"--1200", "-d", "o", "-a",
      "A\x01"
      "B",
      "ch.html"},
     {},
     2,
     [](const Scene& s, const Outcome& run) {
       RefusedBeforeAnyBook(s, run, "AuthorFirstName \"A?B\" holds a control character");
     }},
    {"f10_control_character_in_title",
     OneChapter,
     {"--1200", "-d", "o", "-t", "T\x1b[2J", "ch.html"},
     {},
     2,
     [](const Scene& s, const Outcome& run) {
       RefusedBeforeAnyBook(s, run, "BookTitle \"T?[2J\" holds a control character");
     }},
    {"f10_control_character_in_category",
     OneChapter,
     {"-d", "o", "-c", "C\x7f", "ch.html"},
     {},
     2,
     [](const Scene& s, const Outcome& run) {
       RefusedBeforeAnyBook(s, run, "Category \"C?\" holds a control character");
     }},
    {"f10_control_character_in_publisher",
     OneChapter,
     {"--1200", "-d", "o", "--publisher", "P\x02", "ch.html"},
     {},
     2,
     [](const Scene& s, const Outcome& run) {
       RefusedBeforeAnyBook(s, run, "Publisher \"P?\" holds a control character");
     }},
    /* a language named in words is no tag: refused with the tag meant */
    {"language_named_not_coded",
     OneChapter,
     {"--1200", "-d", "o", "--language", "english", "ch.html"},
     {},
     2,
     [](const Scene& s, const Outcome& run) {
       RefusedBeforeAnyBook(
           s, run, "Language \"english\" names no language in ISO 639; did you mean \"en\"?");
     }},
    /* 11: a SOURCE_DATE_EPOCH past the year 9999 is clamped */
    {"f11_source_date_epoch_past_9999",
     OneChapter,
     {"--1200", "-d", "o", "ch.html"},
     {"SOURCE_DATE_EPOCH=253402300800"},
     0,
     ClampedModifiedTime},
    {"f11_source_date_epoch_of_15_digits",
     OneChapter,
     {"--1200", "-d", "o", "ch.html"},
     {"SOURCE_DATE_EPOCH=999999999999999"},
     0,
     ClampedModifiedTime},
    /* 14: the log quotes a short prefix of a value, never a whole data: URI */
    {"f14_huge_data_uris_in_the_log",
     HugeDataUris,
     {"--1200", "-l", "-d", "o", "ch.html"},
     {},
     0,
     ShortLog},
    /* 16: the book name is refused when its temporary files could not be named */
    {"f16_name_too_long_for_temporary_files",
     OneChapter,
     {"--1200", "-d", "o", "-n", kTooLongName, "ch.html"},
     {},
     2,
     [](const Scene& s, const Outcome& run) {
       RefusedBeforeAnyBook(s, run, "BookFileName is longer than 230 bytes");
     }},
    {"f16_name_too_long_oeb",
     OneChapter,
     {"-d", "o", "-n", kTooLongName, "ch.html"},
     {},
     2,
     [](const Scene& s, const Outcome& run) {
       RefusedBeforeAnyBook(s, run, "BookFileName is longer than 230 bytes");
     }},
    {"f16_longest_name_builds",
     OneChapter,
     {"--1200", "-l", "-d", "o", "-n", kLongestName, "ch.html"},
     {},
     0,
     LongestNameBuilds},
    {"f16_longest_name_builds_oeb",
     OneChapter,
     {"-d", "o", "-n", kLongestName, "ch.html"},
     {},
     0,
     LongestNameBuildsOeb},
};

}  // namespace

TEST_P(HostileRow, HoldsItsGround) {
  const Row& row = GetParam();
  if (row.setup != nullptr) row.setup(scene_);
  Outcome run = RunQuorvane(scene_, row.args, row.env);
  ASSERT_FALSE(run.timed_out) << "no end after " << kTimeoutSeconds << " s";
  EXPECT_EQ(run.status, row.status) << run.out << run.err;
  EXPECT_EQ(Leftovers(scene_), "");
  if (row.check != nullptr) row.check(scene_, run);
  EXPECT_EQ(Leftovers(scene_), "") << "after the checks";
}

QV_HOSTILE_ROWS(Faults, kRows);

}  // namespace hostile
