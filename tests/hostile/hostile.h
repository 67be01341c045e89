/*
** The harness of the hostile rows: a fresh folder per row, quorvane run
** there as a process, and the checks the rows share. A row file defines a
** table of Row and instantiates HostileRow over it with QV_HOSTILE_ROWS.
*/
#ifndef QV_TESTS_HOSTILE_HOSTILE_H
#define QV_TESTS_HOSTILE_HOSTILE_H
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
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

namespace hostile {

namespace fs = std::filesystem;

using Lines = std::vector<std::string>;
using pubtest::Contains;

/* A run longer than this has hung: the program is killed and the row fails. */
inline const int kTimeoutSeconds = 120;

inline const char kHeader[] = "SBPublisher project file 1";

/* What a run left: its streams and exit status (-1 when it was killed or
   did not end in time). */
struct Outcome {
  std::string out, err;
  int status = -1;
  bool timed_out = false;
  double cpu = 0;   /* the run's processor seconds, user and system */
  long peak_kb = 0; /* its peak resident kilobytes */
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
inline void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

/* ---- running the program -------------------------------------------- */

/* Starts quorvane with args in scene's work folder, with the environment of
   this process (without SOURCE_DATE_EPOCH) plus env; its streams go to
   files named after tag in scene's base folder. Returns its pid, -1 when it
   could not be started. */
inline pid_t StartQuorvane(const Scene& scene, const Lines& args, const Lines& env,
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
inline Outcome WaitQuorvane(const Scene& scene, pid_t pid, const std::string& tag = "") {
  Outcome run;
  if (pid < 0) return run;
  int wstatus = 0;
  struct rusage used {};
  struct timespec pause = {0, 20 * 1000 * 1000};
  for (int waited = 0; wait4(pid, &wstatus, WNOHANG, &used) == 0; waited++) {
    if (waited >= kTimeoutSeconds * 50) {
      kill(pid, SIGKILL);
      wait4(pid, &wstatus, 0, &used);
      run.timed_out = true;
      break;
    }
    nanosleep(&pause, nullptr);
  }
  if (!run.timed_out && WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
  run.cpu = double(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
            double(used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
  run.peak_kb = used.ru_maxrss;
  /* the figures each row's runs cost, for whoever reads the test's output */
  printf("quorvane%s%s: exit %d, %.2f s CPU, %ld MB peak\n", tag.empty() ? "" : " ", tag.c_str(),
         run.status, run.cpu, run.peak_kb / 1024);
  run.out = pubtest::ReadFile((scene.base / ("stdout" + tag)).string());
  run.err = pubtest::ReadFile((scene.base / ("stderr" + tag)).string());
  return run;
}

inline Outcome RunQuorvane(const Scene& scene, const Lines& args, const Lines& env) {
  return WaitQuorvane(scene, StartQuorvane(scene, args, env));
}

/* ---- checks the rows share ------------------------------------------ */

/* The temporary files and folders that no run may leave behind, found
   anywhere below work/ ("" when there are none). */
inline std::string Leftovers(const Scene& scene) {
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

inline bool WellFormed(const std::string& xml) {
  xmlDocPtr doc = xmlReadMemory(xml.data(), int(xml.size()), "x.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  xmlFreeDoc(doc);
  return doc != nullptr && !xml.empty();
}

/* The book at name passes epubcheck with neither error nor warning (where
   epubcheck is installed). */
inline void ExpectEpubcheckOk(const Scene& scene, const std::string& name) {
  if (!pubtest::HaveEpubcheck()) return;
  std::vector<std::string> reports = pubtest::Epubcheck({scene.Path(name)});
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].substr(0, 3), "OK\n") << reports[0];
}

/* The EPUB book at name: every XML document in it well formed, and
   epubcheck content. */
inline void ExpectWholeEpub(const Scene& scene, const std::string& name) {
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

/* The arguments of a logged EPUB build of files for the 1200 profile into
   o/ebook.epub, titled T; and an entry of that book's content folder. */
inline Lines EpubArgs(const Lines& files) {
  Lines args = {"--1200", "-l", "-d", "o", "-t", "T"};
  args.insert(args.end(), files.begin(), files.end());
  return args;
}
inline std::string EpubDoc(const Scene& s, const std::string& name) {
  return s.Entry("o/ebook.epub", "EPUB/" + name);
}

/* The failure report of a failed automation call: the call and the
   engine's description. */
inline void ExpectReport(const Outcome& run, const std::string& call,
                         const std::string& description) {
  EXPECT_TRUE(Contains(run.out, "Execution failed at src/quorvane/build_script.cpp:")) << run.out;
  EXPECT_TRUE(Contains(run.out, call)) << run.out;
  EXPECT_TRUE(Contains(run.out, description)) << run.out;
}

/* ---- what the runs cost ---------------------------------------------- */

/* The processor seconds (user and system) of all the children this test
   process has waited for, and the peak resident kilobytes of the largest. */
struct Usage {
  double cpu = 0;
  long peak_kb = 0;
};

inline Usage ChildUsage() {
  struct rusage u {};
  getrusage(RUSAGE_CHILDREN, &u);
  return {double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
              double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6,
          u.ru_maxrss};
}

/* How many times a sanitizer build's time and memory exceed a plain one's. */
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
inline constexpr double kCpuFactor = 6, kMemoryFactor = 4;
#else
inline constexpr bool kSanitized = false;
inline constexpr double kCpuFactor = 1, kMemoryFactor = 1;
#endif

/* The children's usage when a row's input was written, just before its
   run (earlier rows of the same test process ran children too). */
inline Usage g_cost_mark;
inline void StartMeasuring() { g_cost_mark = ChildUsage(); }

/* The runs since StartMeasuring cost at most cpu seconds and peak_mb
   megabytes, bounds several times the expected figure (times the
   sanitizer factors). The peak is the largest child's, so it says nothing
   of this run when an earlier child was larger: it is checked only when it
   grew since the mark. */
inline void ExpectCostBelow(double cpu, long peak_mb) {
  Usage now = ChildUsage();
  EXPECT_LT(now.cpu - g_cost_mark.cpu, cpu * kCpuFactor) << "CPU seconds";
  if (now.peak_kb > g_cost_mark.peak_kb) {
    EXPECT_LT(now.peak_kb / 1024, long(peak_mb * kMemoryFactor)) << "peak MB";
  }
}

/* ---- inputs the rows share ------------------------------------------- */

/* ch.html: one plain chapter. */
inline void OneChapter(const Scene& s) { s.Write("ch.html", "<h1>Chapter</h1><p>text</p>"); }

/* piece n times over. */
inline std::string Repeat(const std::string& piece, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += piece;
  return out;
}

/* ---- the fixture ---------------------------------------------------- */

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

/* The test's name in gtest's output: the row's own. */
inline std::string RowName(const ::testing::TestParamInfo<Row>& info) {
  return std::string(info.param.name);
}

}  // namespace hostile

/* Runs every row of the table rows as a test of the suite prefix. */
#define QV_HOSTILE_ROWS(prefix, rows) \
  INSTANTIATE_TEST_SUITE_P(prefix, HostileRow, ::testing::ValuesIn(rows), ::hostile::RowName)

#endif
