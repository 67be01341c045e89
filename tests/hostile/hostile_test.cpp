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
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "publisher/testing/booktest.h"
#include "support/spawn.h"

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;
using pubtest::Contains;

/* A run longer than this has hung: the program is killed and the row fails. */
const int kTimeoutSeconds = 120;

const char kHeader[] = "SBPublisher project file 1";

/* What a run left: its streams and exit status (-1 when it was killed or
   did not end in time). */
struct Outcome {
  std::string out, err;
  int status = -1;
  bool timed_out = false;
};

/* The folder a row runs in: work/ is the program's current folder. */
struct Scene {
  fs::path base, work;

  std::string Path(const std::string& name) const { return (work / name).string(); }
  /* Writes data to name below work/, creating its folders. */
  void Write(const std::string& name, const std::string& data) const {
    pubtest::WriteFile(Path(name), data);
  }
  std::string Read(const std::string& name) const { return pubtest::ReadFile(Path(name)); }
  bool Has(const std::string& name) const { return pubtest::Exists(Path(name)); }
  /* The names in folder dir below work/ (recursively, relative to dir),
     sorted; empty when there is no such folder. */
  Lines Files(const std::string& dir) const {
    Lines names;
    std::error_code ec;
    fs::path root = work / dir;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec))
      if (!it->is_directory()) names.push_back(fs::relative(it->path(), root).string());
    std::sort(names.begin(), names.end());
    return names;
  }
  /* An entry of the EPUB book at name, "" when it has none. */
  std::string Entry(const std::string& book, const std::string& entry) const {
    return pubtest::ZipMap(Path(book))[entry];
  }
};

/* One fault: what it needs, how it is run, what must hold afterwards. */
struct Row {
  const char* name;                            /* letters, digits and '_': the test's name */
  void (*setup)(const Scene&);                 /* writes the input; may be null */
  Lines args;                                  /* the command line after the program's name */
  Lines env;                                   /* NAME=value entries added for the run */
  int status;                                  /* the expected exit status */
  void (*check)(const Scene&, const Outcome&); /* may be null */
};

/* A row as gtest names it in its messages. */
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

/* ---- running the program -------------------------------------------- */

/* Starts quorvane with args in scene's work folder, with the environment of
   this process (without SOURCE_DATE_EPOCH) plus env; its streams go to
   files named after tag in scene's base folder. Returns its pid, -1 when it
   could not be started. */
pid_t StartQuorvane(const Scene& scene, const Lines& args, const Lines& env,
                    const std::string& tag = "") {
  fs::path out = scene.base / ("stdout" + tag), err = scene.base / ("stderr" + tag);
  std::vector<std::string> argv{QV_QUORVANE_BIN}, envs;
  argv.insert(argv.end(), args.begin(), args.end());
  for (char** e = environ; *e != nullptr; ++e)
    if (std::string(*e).rfind("SOURCE_DATE_EPOCH=", 0) != 0) envs.push_back(*e);
  envs.insert(envs.end(), env.begin(), env.end());
  return qvtest::Spawn(argv, envs, scene.work.string(), out.string(), err.string());
}

/* Waits for the run pid that StartQuorvane started with tag; kills it when
   it has not ended in time. */
Outcome WaitQuorvane(const Scene& scene, pid_t pid, const std::string& tag = "") {
  Outcome run;
  if (pid < 0) return run;
  int wstatus = 0;
  struct timespec pause = {0, 20 * 1000 * 1000};
  for (int waited = 0; waitpid(pid, &wstatus, WNOHANG) == 0; waited++) {
    if (waited >= kTimeoutSeconds * 50) {
      kill(pid, SIGKILL);
      waitpid(pid, &wstatus, 0);
      run.timed_out = true;
      break;
    }
    nanosleep(&pause, nullptr);
  }
  if (!run.timed_out && WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
  run.out = pubtest::ReadFile((scene.base / ("stdout" + tag)).string());
  run.err = pubtest::ReadFile((scene.base / ("stderr" + tag)).string());
  return run;
}

Outcome RunQuorvane(const Scene& scene, const Lines& args, const Lines& env) {
  return WaitQuorvane(scene, StartQuorvane(scene, args, env));
}

/* ---- checks the rows share ------------------------------------------ */

/* The temporary files and folders that no run may leave behind, found
   anywhere below work/ ("" when there are none). */
std::string Leftovers(const Scene& scene) {
  std::string found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(scene.work, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (Contains(name, ".tmp-") || Contains(name, ".journal"))
      found += fs::relative(it->path(), scene.work).string() + "\n";
  }
  return found;
}

bool WellFormed(const std::string& xml) {
  xmlDocPtr doc = xmlReadMemory(xml.data(), int(xml.size()), "x.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  xmlFreeDoc(doc);
  return doc != nullptr && !xml.empty();
}

/* The book at name passes epubcheck with neither error nor warning (where
   epubcheck is installed). */
void ExpectEpubcheckOk(const Scene& scene, const std::string& name) {
  if (!pubtest::HaveEpubcheck()) return;
  std::vector<std::string> reports = pubtest::Epubcheck({scene.Path(name)});
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].substr(0, 3), "OK\n") << reports[0];
}

/* The EPUB book at name: every XML document in it well formed, and
   epubcheck content. */
void ExpectWholeEpub(const Scene& scene, const std::string& name) {
  std::map<std::string, std::string> entries = pubtest::ZipMap(scene.Path(name));
  ASSERT_FALSE(entries.empty()) << name << " is no zip";
  for (const auto& [entry, data] : entries) {
    bool xml = Contains(entry, ".xhtml") || Contains(entry, ".opf") || Contains(entry, ".ncx") ||
               Contains(entry, ".xml");
    if (xml) {
      EXPECT_TRUE(WellFormed(data)) << entry << "\n" << data;
    }
  }
  ExpectEpubcheckOk(scene, name);
}

/* The failure report of a failed automation call: the call and the
   engine's description. */
void ExpectReport(const Outcome& run, const std::string& call, const std::string& description) {
  EXPECT_TRUE(Contains(run.out, "Execution failed at src/quorvane/build_script.cpp:")) << run.out;
  EXPECT_TRUE(Contains(run.out, call)) << run.out;
  EXPECT_TRUE(Contains(run.out, description)) << run.out;
}

/* ---- the inputs ------------------------------------------------------ */

void OneChapter(const Scene& s) { s.Write("ch.html", "<h1>Chapter</h1><p>text</p>"); }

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
  EXPECT_EQ(s.Files("o"), (Lines{"a.html", "ebook.css", "ebook.opf"}));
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
  EXPECT_EQ(s.Files("o"), (Lines{"ch.html", kLongestName + ".css", kLongestName + ".opf"}));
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

std::string Repeat(const std::string& piece, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += piece;
  return out;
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

class HostileRow : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/hostile_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    scene_.base = fs::canonical(pattern);
    scene_.work = scene_.base / "work";
    fs::create_directory(scene_.work);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(scene_.base, ignored);
  }
  Scene scene_;
};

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

INSTANTIATE_TEST_SUITE_P(Faults, HostileRow, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
