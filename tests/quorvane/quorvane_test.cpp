/*
** quorvane as a process: real arguments and files in a temporary folder,
** standard output, standard error, exit status, and the calls the
** fake publisher saw, in order.
*/
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/spawn.h"

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

/*
** The program under test. QV_TEST_QUORVANE names a program that takes the
** place of both built ones (the Windows build with the fake publisher
** registered, for one), QV_TEST_LAUNCHER the program that starts it
** ("wine"). A program whose name ends in ".exe" is a Windows program under
** Wine: it sees the host's files on drive Z:, writes its streams in text
** mode (CR LF), registers no classes itself, and has no built-in engine.
*/
std::string EnvOr(const char* name, const char* fallback) {
  // An unset variable and an empty one count the same, so exporting QV_TEST_LAUNCHER as "" still
  // means no launcher.
  const char* value = getenv(name);
  return value != nullptr && value[0] != '\0' ? value : fallback;
}

// These constants are initialised in the order they stand in, and kWindows reads kQuorvane, so it
// has to stay below it. An empty kLauncher means the program is started directly.
const std::string kLauncher = EnvOr("QV_TEST_LAUNCHER", "");
const std::string kQuorvane = EnvOr("QV_TEST_QUORVANE", QV_QUORVANE_BIN);
// The override is the same variable as for kQuorvane. When it is set, both constants name one
// program, which Programs() relies on to avoid running it twice.
const std::string kWithFake = EnvOr("QV_TEST_QUORVANE", QV_WITH_FAKE_BIN);
// The length test comes first because size() - 4 is unsigned and would wrap for a shorter name. It
// also asks for at least one character before ".exe".
const bool kWindows = kQuorvane.size() > 4 &&
                      kQuorvane.compare(kQuorvane.size() - 4, 4, ".exe") == 0;

/* A host path as the program under test sees it. */
std::string HostPath(const std::string& path) {
  // For example, /tmp/q/work/a.html becomes Z:\tmp\q\work\a.html for a Windows program and stays
  // as it is otherwise. Only absolute paths make sense here, since the drive is simply put in
  // front.
  if (!kWindows) return path;
  std::string windows = "Z:" + path;
  std::replace(windows.begin(), windows.end(), '/', '\\');
  return windows;
}

/* Text-mode streams of a Windows program end their lines with CR LF. */
std::string TextMode(const std::string& text) {
  // Only the pair CR LF is replaced. A CR LF that the program itself writes leaves a text-mode
  // stream as CR CR LF and comes back here as CR LF, so the failure tests can look for "\r\n" on
  // both platforms.
  if (!kWindows) return text;
  return std::regex_replace(text, std::regex("\r\n"), "\n");
}

/* The expected log of a run: a Windows program registers nothing itself
   (the system's class registry serves the classes). */
Lines ForProgram(Lines log) {
  // The log is taken by value, so callers can pass their full expected list and get a shortened
  // copy back. Only lines that equal "register" go; order and other lines stay.
  if (kWindows) log.erase(std::remove(log.begin(), log.end(), "register"), log.end());
  return log;
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in. It has to
// be used directly in the test body, before any step that needs the engine.
#define SKIP_WITHOUT_ENGINE() \
  if (kWindows) GTEST_SKIP() << "the built-in engine is not built for Windows"

// Compared whole with standard output, so the leading empty line, the column spacing and the final
// newline all count. A change to the program's help text has to be made here too.
const char kUsage[] =
    "\n"
    "Usage: quorvane [-OPTIONS] FILES [...]\n"
    "\n"
    "-v             Show the version.\n"
    "-h, --help     Show this help message.\n"
    "\n"
    "--1100, --1150, --1200, --oeb\n"
    "               Specify the target device to use for book creation.\n"
    "-f, --from     Specify a file containing list of HTML files.\n"
    "-d, --out-dir  Specify the output directory.\n"
    "-n, --name     Specify the book name.\n"
    "-a, --author   Specify the book's author.\n"
    "-t, --title    Specify the book's title.\n"
    "-c, --category Specify the book's category.\n"
    "-l, --log      Specify that an error log should be generated.\n"
    "-s, --save     Specify the project to save as.\n"
    "--isbn         Specify the book's ISBN\n"
    "--pubdate      Specify the book's publishing date\n"
    "--publisher    Specify the book's publisher\n"
    "--language     Specify the language for the book.\n"
    "--zoom-small, --zoom-large, --zoom-both\n"
    "               Specify the zoom states to be supported in the book\n"
    "\n"
    "--no-underline Specify that links should not be underlined.\n"
    "--no-img-conv  Specify that image auto conversion to JPG should be disabled.\n"
    "--no-img-scale Specify that image pre scaling should be disabled.\n"
    "--compress     Specify that the compression is to be used.\n"
    "--keep-anchors Specify that link anchors should be kept in output.\n";

// QV_VERSION must be a string literal macro, since it is joined to its neighbours at compile time.
const char kVersion[] = "quorvane " QV_VERSION "\n";
// Expected on standard error with status 1, both from the build with the fake publisher and from
// the one with the built-in engine.
const char kNoFiles[] = "No valid files were specified for creation, aborting.\n";

std::string ReadFile(const fs::path& path) {
  // Binary mode keeps every CR, which leaves the decision about line ends to TextMode.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  // A file that cannot be opened gives no characters, so the result is an empty string and not an
  // error. Start depends on that for a run that never made a log.
  text << in.rdbuf();
  return text.str();
}

// A final newline adds no empty last entry: "a\nb\n" gives {"a", "b"}. Empty lines in the middle
// are kept, and so is a CR before the newline.
Lines SplitLines(const std::string& text) {
  Lines lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// What one run left behind. Both streams have been through TextMode; the log has not, so its
// entries are compared exactly as they were written.
struct Outcome {
  std::string out;
  std::string err;
  // Stays -1 when the program could not be started or waited for, or was ended by a signal. No
  // test expects -1, so such a run fails its status check.
  int status = -1;
  Lines log; /* the fake publisher's log, empty when nothing was registered */
};

/* A temporary folder with a work directory (the program's current
   directory) and, beside it, the captured output and the fake publisher's log. */
class QuorvaneProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/quorvane_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // Symbolic links are resolved because the tests compare these paths with ones the program
    // works out from its current directory. If /tmp were a link, the two spellings would differ.
    base_ = fs::canonical(pattern);
    work_ = base_ / "work";
    fs::create_directory(work_);
  }
  void TearDown() override {
    std::error_code ignored;
    // Deleting the entries of a folder needs write and search permission on it, so these are given
    // back before remove_all. Errors go into the ignored code, so cleaning up neither throws nor
    // fails a test.
    fs::permissions(work_, fs::perms::owner_all, ignored);
    fs::remove_all(base_, ignored);
  }

  void Write(const std::string& name, const std::string& content) {
    // The temporary stream is closed at the end of this statement, so the content is on disk
    // before a program is started. Binary mode keeps line ends such as the CR LF in the list file
    // test.
    std::ofstream(work_ / name, std::ios::binary) << content;
  }
  // Joins the name to the work directory without normalising it: a name holding ".." keeps it.
  // Expected paths therefore have to be given in their final form, such as "books/new".
  std::string Full(const std::string& name) const { return HostPath((work_ / name).string()); }

  /* Runs binary with args in the work directory; env adds NAME=value
     entries for the child (the fake publisher's own variables are set here). */
  Outcome Start(const std::string& binary, const Lines& args, const Lines& env = {}) {
    // Kept beside the work directory and not in it, so the program's current directory holds only
    // what the test or the program put there.
    fs::path out = base_ / "stdout", err = base_ / "stderr", log = base_ / "log";
    // Several tests start many programs in one folder. A log left from the run before would be
    // read as this run's, and would also hide a launcher failure, which is recognised by the log's
    // absence.
    fs::remove(log);
    std::vector<std::string> envs;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry = *e;
      // POSIXLY_CORRECT changes where option parsing stops, and leftover fake publisher variables
      // could make calls fail. Neither may leak in from the shell that runs the tests.
      if (entry.rfind("POSIXLY_CORRECT=", 0) == 0 || entry.rfind("QV_FAKE_PUBLISHER_", 0) == 0)
        continue;
      envs.push_back(entry);
    }
    envs.push_back("QV_FAKE_PUBLISHER_LOG=" + HostPath(log.string()));
    // Added after the filter, which looks only at inherited entries, so a case can still set
    // POSIXLY_CORRECT=1 or QV_FAKE_PUBLISHER_FAIL itself.
    envs.insert(envs.end(), env.begin(), env.end());
    // With a launcher the list becomes launcher, program, arguments, as in: wine quorvane.exe -v.
    // Without one the program is the first entry.
    std::vector<std::string> argv_text{binary};
    if (!kLauncher.empty()) argv_text.insert(argv_text.begin(), kLauncher);
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    Outcome run;
    /* quorvane never ends with a nonzero status without a word: a usage
       error goes to stderr, a failed call's report to stdout. Under a
       launcher, a silent failure before the fake publisher was even loaded
       is the launcher's own (Wine now and then fails to start a program
       while its system programs are shutting down), so that run is made
       again; a real silent failure repeats and is still seen. */
    for (int attempt = 0; attempt < 3; ++attempt) {
      // Each attempt starts from a fresh Outcome; otherwise a status from an earlier attempt could
      // survive one that never exited normally.
      run = {};
      pid_t pid = qvtest::Spawn(argv_text, envs, work_.string(), out.string(), err.string());
      int wstatus = 0;
      // The status is taken only from a normal exit. The wait also has to come before the files
      // are read, since until then the program may still be writing to them.
      if (pid > 0 && waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) {
        run.status = WEXITSTATUS(wstatus);
      }
      run.out = TextMode(ReadFile(out));
      run.err = TextMode(ReadFile(err));
      // All conditions are needed: a launcher in use, a status other than 0, two empty streams and
      // no log. Any output or a log file shows that the program got far enough for its result to
      // count.
      bool launcher_failed = !kLauncher.empty() && run.status != 0 && run.out.empty() &&
                             run.err.empty() && !fs::exists(log);
      // Without a launcher the first attempt is final. With one, a third silent failure ends the
      // loop and is returned as the outcome.
      if (!launcher_failed) break;
    }
    run.log = SplitLines(ReadFile(log));
    return run;
  }

  /* A run of the build with the fake publisher and one readable source,
     a.html. */
  Outcome RunWithFake(Lines args, const Lines& env = {}) {
    // The file is only created, not added to the arguments. A test that wants it as a source has
    // to name it.
    Write("a.html", "<p>a</p>");
    return Start(kWithFake, args, env);
  }

  fs::path base_;
  fs::path work_;
};

/* Lines of log that start with prefix. */
Lines WithPrefix(const Lines& log, const std::string& prefix) {
  Lines found;
  for (const auto& line : log) {
    // rfind with position 0 can match only at the start, so this is a prefix test that does not
    // search the rest of the line. A line matching at a later place is not taken.
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  }
  return found;
}

/* True when wanted appear in log in this order (not necessarily adjacent). */
bool InOrder(const Lines& log, const Lines& wanted) {
  // at counts the wanted lines met so far, and one log line can satisfy only one of them. With log
  // {a, b, c}, wanted {a, c} moves it to 1 and then 2, giving true; {c, a} stops at 1, giving
  // false. An empty wanted list is true.
  size_t at = 0;
  for (const auto& line : log) {
    if (at < wanted.size() && line == wanted[at]) ++at;
  }
  return at == wanted.size();
}

// Puts one entry on each line, for the messages of failed checks.
std::string Joined(const Lines& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

/* ---- texts and statuses before any automation ------------------------ */

enum Expect { kEmpty, kUsageText, kVersionText };

// One command line for the front end and what it must print. Nothing is added to args, so a row
// that wants a file names it.
struct FrontCase {
  const char* name;
  Lines args;
  Expect out;
  const char* diagnostic; /* in standard error, or null for none */
  bool option_error;      /* standard error ends with the option-error text */
  // 1 goes with an option error, 0 with the help and version texts, even when a diagnostic was
  // printed on the way to -v.
  int status;
  const char* windows_diagnostic; /* the Windows runtime's wording */
};

// The rows pin down how -v and --help differ. -v ends the scan at once: "--zoom -v --bogus"
// reports --zoom, prints the version and gives 0. --help lets the scan go on: "--help --bogus"
// prints no usage text, reports --bogus and gives 1.
const FrontCase kFrontCases[] = {
    {"no arguments", {}, kUsageText, nullptr, false, 0},
    {"version", {"-v"}, kVersionText, nullptr, false, 0},
    {"version after a bad option",
     {"--zoom", "-v", "--bogus"},
     kVersionText,
     "ambiguous",
     false,
     0,
     "ambiguous option -- zoom"},
    {"help", {"--help"}, kUsageText, nullptr, false, 0},
    {"short help", {"-h"}, kUsageText, nullptr, false, 0},
    {"help with files and options", {"-a", "A", "--help", "x.html"}, kUsageText, nullptr, false, 0},
    {"help with a bad option",
     {"--help", "--bogus"},
     kEmpty,
     "unrecognized option '--bogus'",
     true,
     1,
     "unknown option -- bogus"},
    {"ambiguous --zoom",
     {"--zoom", "a.html"},
     kEmpty,
     "option '--zoom' is ambiguous",
     true,
     1,
     "ambiguous option -- zoom"},
    {"ambiguous --no-img",
     {"--no-img", "a.html"},
     kEmpty,
     "option '--no-img' is ambiguous",
     true,
     1,
     "ambiguous option -- no-img"},
    {"short -i",
     {"-i", "978", "a.html"},
     kEmpty,
     "invalid option -- 'i'",
     true,
     1,
     "unknown option -- i"},
    {"short -u",
     {"-u", "x", "a.html"},
     kEmpty,
     "invalid option -- 'u'",
     true,
     1,
     "unknown option -- u"},
    {"short -p",
     {"-p", "x", "a.html"},
     kEmpty,
     "invalid option -- 'p'",
     true,
     1,
     "unknown option -- p"},
    {"short -e",
     {"-e", "x", "a.html"},
     kEmpty,
     "invalid option -- 'e'",
     true,
     1,
     "unknown option -- e"},
    {"argument to a flag",
     {"--compress=yes", "a.html"},
     kEmpty,
     "doesn't allow an argument",
     true,
     1,
     "option doesn't take an argument -- compress"},
    {"missing argument",
     {"a.html", "--author"},
     kEmpty,
     "requires an argument",
     true,
     1,
     "option requires an argument -- author"},
    {"missing short argument",
     {"a.html", "-t"},
     kEmpty,
     "requires an argument",
     true,
     1,
     "option requires an argument -- t"},
};

/* The programs under test, each once. */
Lines Programs() { return kQuorvane == kWithFake ? Lines{kQuorvane} : Lines{kQuorvane, kWithFake}; }

/* Both builds: exact texts and statuses; the build with the fake also shows
   that nothing was registered or created. The option parser's wording is
   the platform's. */
TEST_F(QuorvaneProcess, FrontEndTextsAndStatuses) {
  // Gives the rows that name a.html a real file, so what they report comes from the options and
  // not from a missing source.
  Write("a.html", "<p>a</p>");
  for (const std::string& binary : Programs()) {
    // The program puts its own name, as it was started, into its messages. On Windows that is the
    // converted path, so both checks on standard error below use this form.
    const std::string invoked = HostPath(binary);
    for (const FrontCase& c : kFrontCases) {
      SCOPED_TRACE(std::string(c.name) + " / " + binary);
      Outcome run = Start(binary, c.args);
      EXPECT_EQ(run.status, c.status);
      const char* expected_out = c.out == kUsageText     ? kUsage
                                 : c.out == kVersionText ? kVersion
                                                         : "";
      EXPECT_EQ(run.out, expected_out);
      if (c.diagnostic == nullptr) {
        EXPECT_EQ(run.err, "");
      } else {
        // Only the start of the text and a piece of the wording are checked, since the rest
        // differs between option parsers.
        EXPECT_EQ(run.err.rfind(invoked + ": ", 0), 0u) << run.err;
        const char* diagnostic = kWindows ? c.windows_diagnostic : c.diagnostic;
        EXPECT_NE(run.err.find(diagnostic), std::string::npos) << run.err;
      }
      std::string tail = "\nType " + invoked + " --help for usage.\n";
      // The size is compared first because the unsigned subtraction would wrap for a text shorter
      // than the tail, and compare would then throw.
      bool ends_with_tail = run.err.size() >= tail.size() &&
                            run.err.compare(run.err.size() - tail.size(), tail.size(), tail) == 0;
      // Checked in both directions: the hint must also be absent when the run is not an option
      // error, as with the bad --zoom before -v.
      EXPECT_EQ(ends_with_tail, c.option_error) << run.err;
      EXPECT_TRUE(run.log.empty()) << Joined(run.log);
    }
  }
}

TEST_F(QuorvaneProcess, VersionStopsTheScanAtOnce) {
  /* The bad option after -v is never looked at: no diagnostic for it. */
  Outcome run = RunWithFake({"-v", "--bogus", "a.html"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kVersion);
  // Together with the "version after a bad option" row, this shows that the order of the arguments
  // decides: only options before -v can be reported.
  EXPECT_EQ(run.err, "");
}

/* ---- settings as the publishing application sees them ---------------- */

TEST_F(QuorvaneProcess, DefaultsGiveTheWholeCallSequence) {
  Outcome run = RunWithFake({"a.html"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  // Index of the title line, which is the number of lines before it: register, two creates,
  // ClearAll, AddSourceFile and two author lines make 7.
  const size_t title = kWindows ? 6 : 7; /* no "register" line on Windows */
  // The title and the 16 lines after it make 17, so 24 lines in all, or 23 on Windows. It has to
  // be an ASSERT, because the title line is indexed next.
  ASSERT_EQ(run.log.size(), title + 17) << Joined(run.log);
  /* The title is the local time as asctime writes it, trimmed. */
  EXPECT_TRUE(std::regex_match(run.log[title], std::regex("Project\\.BookTitle = [A-Z][a-z]{2} "
                                                          "[A-Z][a-z]{2} [ 0-9][0-9] "
                                                          "[0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}")))
      << run.log[title];
  // The time cannot be known in advance. Once its form has been checked, a fixed text takes its
  // place so that the whole log can be compared in one step.
  run.log[title] = "Project.BookTitle = (time)";
  // The order matters as much as the values. With no device option the target is 0, and that one
  // is made with GenerateOEBFF and not with Build.
  Lines expected = {
      "register",
      "create Project",
      "create Builder",
      "Project.ClearAll()",
      "Project.AddSourceFile(" + Full("a.html") + ")",
      "Project.AuthorFirstName = Unknown",
      "Project.AuthorFileAs = Unknown",
      "Project.BookTitle = (time)",
      "Project.Category = Unclassified",
      "Project.BookFileName = ebook",
      "Project.OutputDirectory = " + HostPath(work_.string()),
      "Project.Zoom = 2",
      "Project.Compress = false",
      "Project.UnderlineLinks = true",
      "Project.ConvertToJPEG = true",
      "Project.PreScaleImages = true",
      "Project.KeepAnchors = false",
      "Project.Encrypt = false",
      "Project.RequireISBN = false",
      "Project.BuildTarget = 0",
      "Builder.ValidateManifest(project)",
      "Builder.GenerateOEBFF(project, true)",
      "release Project",
      "release Builder",
  };
  EXPECT_EQ(run.log, ForProgram(expected));
}

TEST_F(QuorvaneProcess, EveryOptionSetGivesTheWholeCallSequence) {
  Outcome run = RunWithFake({"--1100",
                             "--log",
                             "--no-underline",
                             "--no-img-conv",
                             "--no-img-scale",
                             "--compress",
                             "--keep-anchors",
                             "--zoom-large",
                             "-a",
                             "Ann Author",
                             "-t",
                             "A Title",
                             "-c",
                             "Poetry",
                             "-n",
                             "book",
                             "-d",
                             "out",
                             "--isbn",
                             "978-3",
                             "--pubdate",
                             "2024-01-02",
                             "--publisher",
                             "Pub House",
                             "--language",
                             "en",
                             "-s",
                             "proj.sbp",
                             "a.html"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  // The order is the build script's and not the command line's: --pubdate was given before
  // --publisher, yet Publisher is set first. Relative names such as out and proj.sbp arrive as
  // full paths, and Save comes between validation and the build.
  Lines expected = {
      "register",
      "create Project",
      "create Builder",
      "Project.ClearAll()",
      "Project.AddSourceFile(" + Full("a.html") + ")",
      "Project.AuthorFirstName = Ann Author",
      "Project.AuthorFileAs = Ann Author",
      "Project.BookTitle = A Title",
      "Project.Category = Poetry",
      "Project.BookFileName = book",
      "Project.OutputDirectory = " + Full("out"),
      "Project.ErrorDirectory = " + Full("out"),
      "Project.ErrorFeedback = true",
      "Project.ISBN = 978-3",
      "Project.Publisher = Pub House",
      "Project.PublishDate = 2024-01-02",
      "Project.Language = en",
      "Project.Zoom = 1",
      "Project.Compress = true",
      "Project.UnderlineLinks = false",
      "Project.ConvertToJPEG = false",
      "Project.PreScaleImages = false",
      "Project.KeepAnchors = true",
      "Project.Encrypt = false",
      "Project.RequireISBN = false",
      "Project.BuildTarget = 3",
      "Builder.ValidateManifest(project)",
      "Project.Save(" + Full("proj.sbp") + ")",
      "Builder.Build(project)",
      "release Project",
      "release Builder",
  };
  EXPECT_EQ(run.log, ForProgram(expected));
}

// One command line and the log lines it must and must not cause. Each row is also expected to end
// with status 0 and nothing on standard error.
struct SettingCase {
  const char* name;
  Lines args; /* a.html is added to them */
  Lines env;
  // An entry may be just the start of a line, such as "Project.OutputDirectory", when the rest
  // depends on the temporary folder.
  Lines present; /* in this order */
  Lines absent;  /* prefixes of lines that must not appear */
};

// The string constructor takes the count first and the character second, the other way round from
// this function. With braces in place of the parentheses the two would become a list of
// characters.
std::string Repeat(char c, size_t n) { return std::string(n, c); }

// Where an option or a group such as devices or zooms is repeated, the last one counts: "--1150
// --oeb" gives target 0 and "--oeb --1150" gives 2. In the POSIXLY_CORRECT row the second "-a" and
// "After" become file names, which do not exist and are passed over without a message. A save path
// that cannot be resolved drops only the Save call.
const SettingCase kSettingCases[] = {
    {"isbn after an equals sign", {"--isbn=978-3"}, {}, {"Project.ISBN = 978-3"}, {}},
    {"isbn as the next argument", {"--isbn", "978-3"}, {}, {"Project.ISBN = 978-3"}, {}},
    {"only the publisher given",
     {"--publisher", "P"},
     {},
     {"Project.OutputDirectory", "Project.Publisher = P", "Project.Zoom = 2"},
     {"Project.ISBN", "Project.PublishDate", "Project.Language", "Project.ErrorDirectory",
      "Project.ErrorFeedback"}},
    {"only the language given",
     {"--language", "fr"},
     {},
     {"Project.Language = fr"},
     {"Project.ISBN", "Project.Publisher", "Project.PublishDate"}},
    {"abbreviated --comp", {"--comp"}, {}, {"Project.Compress = true"}, {}},
    {"abbreviated value option", {"--auth=Ann"}, {}, {"Project.AuthorFirstName = Ann"}, {}},
    {"1150 then oeb",
     {"--1150", "--oeb"},
     {},
     {"Project.BuildTarget = 0", "Builder.ValidateManifest(project)",
      "Builder.GenerateOEBFF(project, true)"},
     {"Builder.Build("}},
    {"oeb then 1150",
     {"--oeb", "--1150"},
     {},
     {"Project.BuildTarget = 2", "Builder.Build(project)"},
     {"Builder.GenerateOEBFF"}},
    {"1200", {"--1200"}, {}, {"Project.BuildTarget = 1", "Builder.Build(project)"}, {}},
    {"last zoom wins",
     {"--zoom-small", "--zoom-large", "--zoom-small"},
     {},
     {"Project.Zoom = 0"},
     {}},
    {"last value wins",
     {"-a", "First", "--author", "Second"},
     {},
     {"Project.AuthorFirstName = Second", "Project.AuthorFileAs = Second"},
     {}},
    {"title of 300 characters cut to 255",
     {"-t", Repeat('x', 300)},
     {},
     {"Project.BookTitle = " + Repeat('x', 255)},
     {}},
    {"trailing blanks trimmed, leading kept",
     {"-t", "My Book \t  ", "-a", "  Ann  "},
     {},
     {"Project.AuthorFirstName =   Ann", "Project.BookTitle = My Book"},
     {}},
    {"log right after the output directory",
     {"-l"},
     {},
     {"Project.BookFileName = ebook", "Project.OutputDirectory", "Project.ErrorDirectory",
      "Project.ErrorFeedback = true", "Project.Zoom = 2"},
     {}},
    {"options after the files",
     {"a.html", "-a", "Late"},
     {},
     {"Project.AuthorFirstName = Late"},
     {}},
    {"POSIXLY_CORRECT stops at the first file",
     {"-a", "Before", "a.html", "-a", "After"},
     {"POSIXLY_CORRECT=1"},
     {"Project.AuthorFirstName = Before"},
     {"Project.AuthorFirstName = After"}},
    {"save path not resolvable", {"-s", Repeat('s', 1100)}, {}, {}, {"Project.Save"}},
};

/* Lines whose text starts with one of the wanted ones, for InOrder on
   prefixes: the wanted line itself when no log line starts with it. */
Lines MatchPrefixes(const Lines& log, const Lines& wanted) {
  Lines matched;
  for (const auto& w : wanted) {
    Lines found = WithPrefix(log, w);
    // A prefix is replaced by the full log line only if exactly one line starts with it. With
    // none, the wanted text stays and InOrder fails on it; with several, it stays too and then has
    // to equal a line in full.
    matched.push_back(found.size() == 1 ? found[0] : w);
  }
  return matched;
}

TEST_F(QuorvaneProcess, SettingsReachTheProject) {
  for (const SettingCase& c : kSettingCases) {
    SCOPED_TRACE(c.name);
    // The table is constant, so a.html is added to a copy. Being last, it also shows that options
    // before it were read with their values and did not take it for one.
    Lines args = c.args;
    args.push_back("a.html");
    Outcome run = RunWithFake(args, c.env);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(InOrder(run.log, MatchPrefixes(run.log, c.present))) << Joined(run.log);
    for (const auto& prefix : c.absent) {
      EXPECT_TRUE(WithPrefix(run.log, prefix).empty()) << prefix << "\n" << Joined(run.log);
    }
    // Project and Builder must each be let go whatever the options were, so every row expects two
    // release lines.
    EXPECT_EQ(WithPrefix(run.log, "release").size(), 2u);
  }
}

TEST_F(QuorvaneProcess, LogAssignsBothRightAfterOutputDirectory) {
  // --isbn is there to give a known line after the two error settings, so the test sees both where
  // they begin and where they end.
  Outcome run = RunWithFake({"--log", "--isbn", "1", "a.html"});
  Lines puts = WithPrefix(run.log, "Project.");
  auto at =
      std::find(puts.begin(), puts.end(), "Project.OutputDirectory = " + HostPath(work_.string()));
  ASSERT_NE(at, puts.end()) << Joined(run.log);
  // Guards the indexing below: the directory line itself and three more must exist before at[1] to
  // at[3] are read.
  ASSERT_GE(puts.end() - at, 4);
  EXPECT_EQ(at[1], "Project.ErrorDirectory = " + HostPath(work_.string()));
  EXPECT_EQ(at[2], "Project.ErrorFeedback = true");
  EXPECT_EQ(at[3], "Project.ISBN = 1");
}

TEST_F(QuorvaneProcess, OutputDirectoryIsNormalisedAndNeedNotExist) {
  // Neither out nor books exists, so the path has to be worked out from its text: "out/.." cancels
  // and "." disappears, leaving books/new under the work directory.
  Outcome run = RunWithFake({"-d", "out/../books/./new", "a.html"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(WithPrefix(run.log, "Project.OutputDirectory"),
            Lines{"Project.OutputDirectory = " + Full("books/new")});
  // The directory is only handed on as a setting; neither the program's front end nor the fake
  // publisher may create it.
  EXPECT_FALSE(fs::exists(work_ / "books"));
}

/* ---- source files ------------------------------------------------------ */

TEST_F(QuorvaneProcess, SourcesFromListFileAndCommandLine) {
  // Each name stands for a special case: leading blanks belong to the second file's name, and the
  // last one looks like an option and can be given only after "--".
  for (const char* name : {"a.html", "  lead.html", "b.html", "c.html", "d.html", "-x.html"}) {
    Write(name, "<p></p>");
  }
  // The folder must exist, or the host could not open sub/../a.html.
  fs::create_directory(work_ / "sub");
  /* Root reads files whatever their mode; the Windows read-access test
     looks at the file's attributes, not at the host's mode bits. */
  bool can_deny = geteuid() != 0 && !kWindows;
  Write("secret.html", "<p></p>");
  // Takes away every permission, so that the program's own read test is what drops the file. Where
  // that cannot work, can_deny is false and the file is expected in the log.
  fs::permissions(work_ / "secret.html", fs::perms::none);
  std::string list;
  list += "  lead.html  \n";              /* leading blanks kept, trailing removed */
  list += "\n";                           /* empty */
  list += " \t \n";                       /* empty once trimmed */
  list += "missing.html\n";               /* does not exist */
  list += "secret.html\n";                /* not readable */
  list += "b.html\r\n";                   /* CR LF line end */
  // The line is longer than one read. The first piece, 1023 times y, names no file and is dropped;
  // the second piece is c.html, which exists and is added as if it stood on a line of its own.
  list += Repeat('y', 1023) + "c.html\n"; /* two reads: 1023 bytes, then c.html */
  list += Full("d.html") + "\n";          /* absolute */
  list += "sub/../a.html";                /* as written, no line end at the end */
  // Written last because the list holds the absolute path of d.html, which depends on the
  // temporary folder.
  Write("list.txt", list);

  // a.html is given twice, before and after -f, to show that duplicates are kept and that the
  // place of -f does not matter. The missing file is dropped without a message.
  Outcome run = Start(kWithFake, {"a.html", "-f", "list.txt", "missing2.html", "a.html", "--",
                                  "-x.html", "b.html"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  // Sources from the list come first and are passed as written; those from the command line follow
  // as full paths. So a.html shows up once as sub/../a.html and twice in full.
  Lines expected = {
      "Project.AddSourceFile(  lead.html)",
      "Project.AddSourceFile(b.html)",
      "Project.AddSourceFile(c.html)",
      "Project.AddSourceFile(" + Full("d.html") + ")",
      "Project.AddSourceFile(sub/../a.html)",
      "Project.AddSourceFile(" + Full("a.html") + ")",
      "Project.AddSourceFile(" + Full("a.html") + ")",
      "Project.AddSourceFile(" + Full("-x.html") + ")",
      "Project.AddSourceFile(" + Full("b.html") + ")",
  };
  // secret.html follows lead.html in the list, hence the second place. The first entry stays the
  // same, which the order check below uses.
  if (!can_deny) expected.insert(expected.begin() + 1, "Project.AddSourceFile(secret.html)");
  EXPECT_EQ(WithPrefix(run.log, "Project.AddSourceFile"), expected);
  // Clearing must come before the first source, or it would throw that source away again; the
  // settings start only after the last one.
  EXPECT_TRUE(InOrder(run.log, {"Project.ClearAll()", expected.front()}));
  EXPECT_TRUE(InOrder(run.log, {expected.back(), "Project.AuthorFirstName = Unknown"}));
}

TEST_F(QuorvaneProcess, MissingListFileIsSkippedSilently) {
  // A list that cannot be opened is no error as long as another source is left; here a.html still
  // gives status 0.
  Outcome run = RunWithFake({"-f", "nolist.txt", "a.html"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(WithPrefix(run.log, "Project.AddSourceFile"),
            Lines{"Project.AddSourceFile(" + Full("a.html") + ")"});
}

struct NoFilesCase {
  const char* name;
  Lines args;
};

// Three ways to end up with no source: none named, none of those named exists, or a list holding
// only blank lines.
const NoFilesCase kNoFilesCases[] = {
    {"options only", {"-a", "Ann", "--1200"}},
    {"missing files only", {"missing.html", "gone/b.html"}},
    {"empty list file", {"-f", "empty.txt"}},
};

TEST_F(QuorvaneProcess, NoUsableFileCreatesClearsAndStops) {
  // One empty line and one with just blanks; both are empty once trimmed, so the list gives no
  // names.
  Write("empty.txt", "\n  \n");
  for (const NoFilesCase& c : kNoFilesCases) {
    SCOPED_TRACE(c.name);
    Outcome run = Start(kWithFake, c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, kNoFiles);
    // The two objects are created and cleared before the sources are counted, so they appear in
    // the log and must still be released. No setting is made.
    Lines expected = {"register",           "create Project",  "create Builder",
                      "Project.ClearAll()", "release Project", "release Builder"};
    EXPECT_EQ(run.log, ForProgram(expected));
  }
}

/* ---- failure reports --------------------------------------------------- */

/* Lines (1-based) of the build script holding every needle. */
std::vector<int> SourceLines(const Lines& needles) {
  // Reads the source tree while the test runs, so QV_SOURCE_DIR must still be there then. If the
  // file cannot be opened the result is empty, and the callers' check for exactly one line fails.
  std::ifstream in(std::string(QV_SOURCE_DIR) + "/src/quorvane/build_script.cpp");
  std::vector<int> found;
  std::string line;
  // Counting starts at 1, as the compiler numbers lines, so the result can be compared with the
  // number in the report.
  for (int number = 1; std::getline(in, line); ++number) {
    bool all = true;
    // All needles must stand on the same line. A call in the build script that is split over
    // several lines would no longer be found by two needles.
    for (const auto& needle : needles) all = all && line.find(needle) != std::string::npos;
    if (all) found.push_back(number);
  }
  return found;
}

// One call that is made to fail and the traces it must leave: the report on standard output and
// the end of the fake publisher's log.
struct FailureCase {
  // Handed to the fake publisher in QV_FAKE_PUBLISHER_FAIL, and also the start of the failed log
  // line where last is null.
  const char* fail; /* what the fake publisher fails */
  Lines args;       /* a.html is added to them */
  // The call as it is spelled in the build script, including the spaces that line up the equals
  // signs. Reformatting the call there means changing both this text and the needles.
  const char* text; /* the failure text the report names */
  Lines needles;    /* what identifies the call's line in the build script */
  // Null where the line holds a path in the temporary folder, which is not known when the table is
  // written. The test then checks the start of the line and the " -> failed" mark.
  const char* last; /* the last call the fake publisher logged */
  // 0 when creating the project fails, 1 when creating the builder fails, since the project exists
  // by then, and 2 for every later call.
  int releases;     /* objects that existed */
};

// AddSourceFile has two rows because the build script calls it in two places: src_file for names
// from a list and pathspec for those on the command line. The second needle tells them apart. With
// -f the list is handled first, so that call is the one to fail.
const FailureCase kFailureCases[] = {
    {"create SBPublisher.Project",
     {},
     "dhCreateObject(L\"SBPublisher.Project\", NULL, &velProject)",
     {"\"SBPublisher.Project\""},
     "create Project -> failed",
     0},
    {"create SBPublisher.Builder",
     {},
     "dhCreateObject(L\"SBPublisher.Builder\", NULL, &velBuilder)",
     {"\"SBPublisher.Builder\""},
     "create Builder -> failed",
     1},
    {"Project.ClearAll",
     {},
     "dhCallMethod(velProject, L\".ClearAll()\")",
     {"\".ClearAll()\""},
     "Project.ClearAll() -> failed",
     2},
    {"Project.AddSourceFile",
     {"-f", "list.txt"},
     "dhCallMethod(velProject, L\".AddSourceFile(%s)\", src_file)",
     {"\".AddSourceFile(%s)\"", "src_file"},
     "Project.AddSourceFile(a.html) -> failed",
     2},
    {"Project.AddSourceFile",
     {},
     "dhCallMethod(velProject, L\".AddSourceFile(%s)\", pathspec)",
     {"\".AddSourceFile(%s)\"", "pathspec"},
     nullptr,
     2},
    {"Project.AuthorFirstName",
     {},
     "dhPutValue(velProject, L\".AuthorFirstName = %s\", author)",
     {"\".AuthorFirstName = %s\""},
     "Project.AuthorFirstName = Unknown -> failed",
     2},
    {"Project.OutputDirectory",
     {},
     "dhPutValue(velProject, L\".OutputDirectory = %s\", outdir)",
     {"\".OutputDirectory = %s\""},
     nullptr,
     2},
    {"Project.ErrorFeedback",
     {"--log"},
     "dhPutValue(velProject, L\".ErrorFeedback   = %b\", TRUE)",
     {"\".ErrorFeedback   = %b\""},
     "Project.ErrorFeedback = true -> failed",
     2},
    {"Project.PublishDate",
     {"--pubdate", "2024"},
     "dhPutValue(velProject, L\".PublishDate = %s\", pubdate)",
     {"\".PublishDate = %s\""},
     "Project.PublishDate = 2024 -> failed",
     2},
    {"Project.Zoom",
     {},
     "dhPutValue(velProject, L\".Zoom            = %d\", (long)zoom)",
     {"\".Zoom            = %d\""},
     "Project.Zoom = 2 -> failed",
     2},
    {"Project.KeepAnchors",
     {},
     "dhPutValue(velProject, L\".KeepAnchors     = %b\", TO_BOOL(anchors))",
     {"\".KeepAnchors     = %b\""},
     "Project.KeepAnchors = false -> failed",
     2},
    {"Project.RequireISBN",
     {},
     "dhPutValue(velProject, L\".RequireISBN     = %b\", FALSE)",
     {"\".RequireISBN     = %b\""},
     "Project.RequireISBN = false -> failed",
     2},
    {"Project.BuildTarget",
     {"--1100"},
     "dhPutValue(velProject, L\".BuildTarget = %d\", (long)device)",
     {"\".BuildTarget = %d\""},
     "Project.BuildTarget = 3 -> failed",
     2},
    {"Builder.ValidateManifest",
     {},
     "dhCallMethod(velBuilder, L\".ValidateManifest(%o)\", velProject)",
     {"\".ValidateManifest(%o)\""},
     "Builder.ValidateManifest(project) -> failed",
     2},
    {"Project.Save",
     {"-s", "p.sbp"},
     "dhCallMethod(velProject, L\".Save(%s)\", pathspec)",
     {"\".Save(%s)\""},
     nullptr,
     2},
    {"Builder.Build",
     {"--1200"},
     "dhCallMethod(velBuilder, L\".Build(%o)\", velProject)",
     {"\".Build(%o)\""},
     "Builder.Build(project) -> failed",
     2},
    {"Builder.GenerateOEBFF",
     {},
     "dhCallMethod(velBuilder, L\".GenerateOEBFF(%o, %b)\", velProject, TRUE)",
     {"\".GenerateOEBFF(%o, %b)\""},
     "Builder.GenerateOEBFF(project, true) -> failed",
     2},
};

/* The report names exactly the failing call with its real line, renders
   the error record, ends the run with status 2 before any later call, and
   both objects are released. */
TEST_F(QuorvaneProcess, FailureReportNamesTheFailingCall) {
  // Needed only by the row with -f; the others do not name it.
  Write("list.txt", "a.html\n");
  for (const FailureCase& c : kFailureCases) {
    SCOPED_TRACE(c.fail + std::string(" / ") + c.text);
    // The line number is looked up for each row and not written in the table, so edits elsewhere
    // in the build script do not break the test.
    std::vector<int> lines = SourceLines(c.needles);
    ASSERT_EQ(lines.size(), 1u) << "the call should appear once in the build script";
    Lines args = c.args;
    args.push_back("a.html");
    Outcome run = RunWithFake(args, {std::string("QV_FAKE_PUBLISHER_FAIL=") + c.fail});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "");
    std::string head =
        "\nExecution failed at src/quorvane/build_script.cpp:" + std::to_string(lines[0]) +
        " while attempting to execute\n  " + c.text + "\n\n";
    // An ASSERT, because the record below is cut off at the length of this head and would be
    // meaningless if the head did not match.
    ASSERT_EQ(run.out.rfind(head, 0), 0u) << run.out;
    std::string record = run.out.substr(head.size());
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(record.back(), '\n');
    EXPECT_EQ(record.rfind("Member:   ", 0), 0u) << record;
    EXPECT_NE(record.find("\r\nCode:     80004005\r\n"), std::string::npos) << record;
    // Rows for a failed creation are checked only for member and code. The description and the
    // source are expected when a method or property of an existing object failed.
    if (std::string(c.fail).rfind("create", 0) != 0) {
      EXPECT_NE(record.find("\r\nError:    Failed on request.\r\n"), std::string::npos) << record;
      EXPECT_NE(record.find("\r\nSource:   FakePublisher\n"), std::string::npos) << record;
    }

    /* Nothing after the failing call but the releases, project first. */
    Lines releases = {"release Project", "release Builder"};
    // Shortens the list from its end: 1 leaves only the project's release and 0 leaves none, in
    // line with the order of creation.
    releases.resize(c.releases);
    // Makes sure the log holds the failed call and the releases, since the iterator and index
    // arithmetic below would otherwise go out of range.
    ASSERT_GE(run.log.size(), releases.size() + 1) << Joined(run.log);
    Lines tail(run.log.end() - releases.size(), run.log.end());
    EXPECT_EQ(tail, releases) << Joined(run.log);
    // The line just before the releases: with 9 lines and 2 releases it is the one at index 6.
    // Since the tail matched exactly, no other call can have followed the failure.
    const std::string& failed = run.log[run.log.size() - releases.size() - 1];
    if (c.last != nullptr) {
      EXPECT_EQ(failed, c.last);
    } else {
      EXPECT_EQ(failed.rfind(std::string(c.fail), 0), 0u) << failed;
      EXPECT_NE(failed.find(" -> failed"), std::string::npos) << failed;
    }
    // Counts releases in the whole log, so an object let go too early, before the failing call, is
    // noticed as well.
    EXPECT_EQ(WithPrefix(run.log, "release").size(), releases.size()) << Joined(run.log);
  }
}

/* ---- the program with the built-in engine ----------------------------- */

const char kChapter[] =
    "<html><head><title>One</title></head><body><h1>Chapter one</h1><p>Text.</p></body></html>";

TEST_F(QuorvaneProcess, EngineBuildsTheBookSilently) {
  SKIP_WITHOUT_ENGINE();
  Write("one.html", kChapter);
  // out does not exist beforehand, so the run has to create it as well as the book. The file takes
  // its name from -n.
  Outcome run = Start(kQuorvane, {"-a", "Ann Author", "-t", "Demo", "-d", "out", "-n", "demo",
                                  "--1200", "one.html"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(fs::is_regular_file(work_ / "out" / "demo.epub"));
}

TEST_F(QuorvaneProcess, EngineWithoutFilesGivesTheNoFilesText) {
  SKIP_WITHOUT_ENGINE();
  // The same text and status as with the fake publisher, so the outcome does not depend on which
  // engine is behind the calls.
  Outcome run = Start(kQuorvane, {"-a", "Ann", "missing.html"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, kNoFiles);
}

TEST_F(QuorvaneProcess, EngineRejectionIsReportedWithTheRecord) {
  SKIP_WITHOUT_ENGINE();
  Write("one.html", kChapter);
  // "12" is a value the engine turns down. The setting itself is accepted, and the run fails only
  // when ValidateManifest looks at it, which is the call the report must name.
  Outcome run = Start(kQuorvane, {"--isbn", "12", "-d", "out", "one.html"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "");
  std::vector<int> lines = SourceLines({"\".ValidateManifest(%o)\""});
  ASSERT_EQ(lines.size(), 1u);
  // The record's first line belongs to the expected head here, so the member must be the failing
  // call in its format-string form, with %o and not the object.
  std::string head =
      "\nExecution failed at src/quorvane/build_script.cpp:" + std::to_string(lines[0]) +
      " while attempting to execute\n  dhCallMethod(velBuilder, "
      "L\".ValidateManifest(%o)\", velProject)\n\nMember:   .ValidateManifest(%o)\r\n";
  EXPECT_EQ(run.out.rfind(head, 0), 0u) << run.out;
  // Only the word is looked for, so the engine's message may be reworded as long as it names the
  // ISBN.
  EXPECT_NE(run.out.find("ISBN"), std::string::npos) << run.out;
  EXPECT_TRUE(!fs::exists(work_ / "out") || fs::is_empty(work_ / "out")); /* nothing built */
}

}  // namespace
