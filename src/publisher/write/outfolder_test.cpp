/*
** The output folder: the package switch (whole or not at all, foreign files
** untouched), the record of a package's files, recovery after a killed
** switch and the journals it refuses, the lock's wait, and leftovers.
*/
#include "publisher/write/outfolder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "publisher/testing/statustest.h"

namespace pub {
namespace {

using std::chrono::milliseconds;

// Checks the functions that change an output folder by letting them work on a real one. Each test
// lays out files, package files and journals in a fresh temporary folder, calls one function on
// it, then compares what is on disk, the status or the log with what is expected. One FileHashes
// map feeds the files, the package text and the journal text, so a test departs from a consistent
// state only where it means to. The lock tests hold the folder from a forked child, so the wait is
// against a real second process.
class OutFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv-outfolder-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    // The temporary folder may itself be reached through a link on some systems. The resolved path
    // keeps such links out of dir_, so the only link a test meets is one it makes. realpath
    // allocates the result, which is freed once copied.
    char* real = realpath(tmpl, nullptr);
    dir_ = real;
    free(real);
    // Staging lies inside dir_ and so on the same file system. The six characters after ".tmp-"
    // give it the form of a temporary of the book "book".
    staged_ = dir_ + "/.book.tmp-abcdef";
    ASSERT_EQ(mkdir(staged_.c_str(), 0777), 0);
  }
  void TearDown() override { RemoveTree(dir_); }

  static void Write(const std::string& path, const std::string& text) {
    // The stream is a temporary, closed at the end of the statement, so the text is in the file
    // before the next call. An existing file is overwritten, and the parent folder must already
    // exist.
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    // A file that cannot be opened yields a text no test writes, so it never passes for content.
    // An empty file still yields "", since the failed insertion marks ss and not in.
    return in ? ss.str() : "<missing>";
  }
  bool Exists(const std::string& name) const { return !NameIsFree(dir_, name); }

  /* Writes each file below dir_ and returns the record of what was written. */
  FileHashes WriteFiles(const std::map<std::string, std::string>& files) const {
    FileHashes written;
    for (const auto& [name, text] : files) {
      Write(dir_ + "/" + name, text);
      // The hash comes from text and is not read back from disk, so the record states what the
      // file ought to hold.
      written[name] = ContentHash(text);
    }
    return written;
  }

  /* A package listing hrefs, recording record; unmarked, someone else's. */
  static std::string Package(const std::vector<std::string>& hrefs, const FileHashes& record = {},
                             bool ours = true) {
    // hrefs and record are separate so that a test can make the manifest and the record disagree.
    // Names go in unescaped and must hold no XML special characters.
    std::string opf =
        "<?xml version=\"1.0\"?>\n<package "
        "xmlns=\"http://openebook.org/namespaces/oeb-package/1.0/\"><metadata><dc-metadata/>"
        "<x-metadata>";
    if (ours) opf += "<meta name=\"generator\" content=\"SBPublisher\"/>";
    // One meta per file, its content being the hash, one space and the name, the same order as in
    // a journal line.
    for (const auto& [name, hash] : record)
      opf += "<meta name=\"SBPublisher-file\" content=\"" + hash + " " + name + "\"/>";
    opf += "</x-metadata></metadata><manifest>";
    for (size_t i = 0; i < hrefs.size(); i++)
      opf += "<item id=\"i" + std::to_string(i) + "\" href=\"" + hrefs[i] + "\"/>";
    return opf + "</manifest></package>\n";
  }
  /* A package of ours whose record is files. */
  static std::string OurPackage(const FileHashes& files) {
    // The manifest lists exactly the recorded names. The same map gives the same text each time,
    // which lets tests compare the whole of book.opf with a second call.
    std::vector<std::string> hrefs;
    for (const auto& entry : files) hrefs.push_back(entry.first);
    return Package(hrefs, files);
  }
  /* A journal of ours over files. */
  static std::string Journal(const FileHashes& files) {
    // The header carries the format number. A journal starting without the "2" is refused in
    // RecoveryIgnoresJournalsItCannotTrust.
    std::string text = "SBPublisher package switch 2\n";
    for (const auto& [name, hash] : files) text += hash + " " + name + "\n";
    return text;
  }

  std::string dir_, staged_;
};

TEST_F(OutFolderTest, ContentHashIsSha256AndNamesAreThoseAPackageCanHold) {
  // Known SHA-256 digests in lowercase hex. Records outlive the build that wrote them, so another
  // hash or spelling would make files of earlier packages look changed.
  EXPECT_EQ(ContentHash(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(ContentHash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  for (const char* name :
       {"ch1.html", "book/img.png", "ok-2.css", "a/b/c.jpeg", "f.woff2", "s.svg"})
    EXPECT_TRUE(IsPackageFileName(name)) << name;
  // The refusals cover foreign extensions, a leading dot, steps such as ".." and ".", an absolute
  // path, an empty step, a space, a missing stem or file name, and upper case.
  for (const char* name :
       {"notes.txt", "docs/report.pdf", "book.opf", "book.zip", ".hidden.html", "../escape.html",
        "/etc/x.css", "a//b.html", "sp ace.html", ".html", "dir/", "a/./b.png", "CH1.HTML"})
    EXPECT_FALSE(IsPackageFileName(name)) << name;
}

/* Only a package of ours whose every file is recorded is acted on; the
   reason for any other is said, for the log. */
TEST_F(OutFolderTest, PackageRecordOnlyFromOurWholeRecords) {
  FileHashes record = {{"ch1.html", ContentHash("one")}, {"book/img.png", ContentHash("img")}};
  Write(dir_ + "/ours.opf", OurPackage(record));
  FileHashes files;
  std::string why;
  ASSERT_TRUE(ReadPackageRecord(dir_, "ours.opf", {}, &files, &why)) << why;
  EXPECT_EQ(files, record);
  EXPECT_EQ(why, "");

  Write(dir_ + "/src.html", "the source");
  // Each entry spoils one condition, and its last field is a piece of the reason expected, so a
  // refusal on other grounds fails the test.
  const struct {
    const char* name;
    std::string opf;
    const char* why;
  } kIgnored[] = {
      {"unmarked", Package({"ch1.html"}, record, false), "generator mark"},
      {"broken", "<package", "not an Open eBook package"},
      {"no hashes (an older build)", Package({"ch1.html", "photo.jpg"}), "records no content hash"},
      {"a name no package holds", Package({"ch1.html", "notes.txt"}, record), "\"notes.txt\""},
      {"a name leading outside", Package({"../escape.html"}), "\"../escape.html\""},
      {"a record the manifest lacks", Package({"ch1.html"}, record), "manifest does not list"},
      {"a malformed record", Package({}, {{"x.html", "beef"}}), "is not one this engine writes"},
      {"a source of the build", OurPackage(FileHashes{{"src.html", ContentHash("the source")}}),
       "a source of this build"},
  };
  for (const auto& c : kIgnored) {
    SCOPED_TRACE(c.name);
    Write(dir_ + "/x.opf", c.opf);
    EXPECT_FALSE(ReadPackageRecord(dir_, "x.opf", {dir_ + "/src.html"}, &files, &why));
    // files still holds the two names of the successful read when the loop starts, so this also
    // shows that a refused read empties it.
    EXPECT_TRUE(files.empty());
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
  ASSERT_EQ(mkdir((dir_ + "/folder.opf").c_str(), 0777), 0);
  EXPECT_FALSE(ReadPackageRecord(dir_, "folder.opf", {}, &files, &why));
  EXPECT_NE(why, "");
  // why still holds the folder's reason here, so the call must clear it as well as add none.
  EXPECT_FALSE(ReadPackageRecord(dir_, "none.opf", {}, &files, &why));
  EXPECT_EQ(why, "") << "no package at all is nothing to log";
}

/* The switch removes the earlier package's files that still hold what was
   written, never a changed one nor one reached through a link. */
TEST_F(OutFolderTest, SwitchReplacesThePackageAndRemovesOnlyUnchangedOldFiles) {
  FileHashes old = WriteFiles({{"ch1.html", "old one"}, {"old.html", "old two"}});
  // The recorded hash is of other text than the file holds, which is how a user's edit shows.
  old["edited.html"] = ContentHash("as written");
  Write(dir_ + "/edited.html", "changed by the user");
  /* sub is a link to a folder outside holding a file of the recorded bytes */
  std::string outside = dir_ + "/.outside";
  ASSERT_EQ(mkdir(outside.c_str(), 0777), 0);
  Write(outside + "/x.html", "linked");
  ASSERT_EQ(symlink(outside.c_str(), (dir_ + "/sub").c_str()), 0);
  // The hash matches the linked file's bytes, so content alone would allow its removal. Only the
  // link in its path speaks against it.
  old["sub/x.html"] = ContentHash("linked");
  Write(dir_ + "/book.opf", OurPackage(old));
  Write(dir_ + "/index.html", "HOME"); /* the user's, listed nowhere */
  Write(staged_ + "/ch1-2.html", "new one");
  FileHashes fresh = {{"ch1-2.html", ContentHash("new one")}};
  Write(staged_ + "/book.opf", OurPackage(fresh));
  std::string error;
  ASSERT_TRUE(pubtest::Ok(SwitchPackage(dir_, staged_, fresh, "book.opf", old)));
  EXPECT_EQ(Read(dir_ + "/ch1-2.html"), "new one");
  EXPECT_EQ(Read(dir_ + "/book.opf"), OurPackage(fresh));
  EXPECT_FALSE(Exists("ch1.html"));
  EXPECT_FALSE(Exists("old.html"));
  EXPECT_EQ(Read(dir_ + "/edited.html"), "changed by the user");
  EXPECT_EQ(Read(outside + "/x.html"), "linked");
  EXPECT_EQ(Read(dir_ + "/index.html"), "HOME");
  EXPECT_FALSE(Exists(".book.opf.journal"));
}

TEST_F(OutFolderTest, FailedSwitchKeepsTheOldPackageWhole) {
  FileHashes old = WriteFiles({{"ch1.html", "old one"}});
  Write(dir_ + "/book.opf", OurPackage(old));
  Write(staged_ + "/a.html", "new a");
  /* b.html is missing from the staged folder: the switch fails midway */
  FileHashes fresh = {{"a.html", ContentHash("new a")}, {"b.html", ContentHash("new b")}};
  Write(staged_ + "/book.opf", OurPackage(fresh));
  std::string error;
  {
    pub::Status st = SwitchPackage(dir_, staged_, fresh, "book.opf", old);
    EXPECT_FALSE(st.ok());
    error = st.message();
  }
  EXPECT_NE(error.find("earlier package is kept"), std::string::npos);
  EXPECT_EQ(Read(dir_ + "/book.opf"), OurPackage(old));
  EXPECT_EQ(Read(dir_ + "/ch1.html"), "old one");
  // a.html was staged and listed, so if it was moved before b.html was found missing, it must have
  // been taken out again.
  EXPECT_FALSE(Exists("a.html"));
  EXPECT_FALSE(Exists(".book.opf.journal"));
}

/* Nothing is written over a file that is not ours: one that appeared
   where a new file goes, or one at the journal's name. */
TEST_F(OutFolderTest, SwitchNeverReplacesAFileThatIsNotOurs) {
  Write(staged_ + "/a.html", "new a");
  FileHashes fresh = {{"a.html", ContentHash("new a")}};
  Write(staged_ + "/book.opf", OurPackage(fresh));
  std::string error;
  Write(dir_ + "/a.html", "someone else's");
  {
    // The earlier record is empty, so nothing marks the a.html in the folder as the engine's own.
    pub::Status st = SwitchPackage(dir_, staged_, fresh, "book.opf", {});
    EXPECT_FALSE(st.ok());
    error = st.message();
  }
  EXPECT_EQ(Read(dir_ + "/a.html"), "someone else's");
  EXPECT_FALSE(Exists("book.opf"));

  // With the first obstacle gone, only the file at the journal's name can stop the second switch.
  unlink((dir_ + "/a.html").c_str());
  Write(dir_ + "/.book.opf.journal", "planted\n");
  {
    pub::Status st = SwitchPackage(dir_, staged_, fresh, "book.opf", {});
    EXPECT_FALSE(st.ok());
    error = st.message();
  }
  EXPECT_NE(error.find("\".book.opf.journal\""), std::string::npos) << error;
  EXPECT_EQ(Read(dir_ + "/.book.opf.journal"), "planted\n");
  EXPECT_FALSE(Exists("a.html"));
  EXPECT_FALSE(Exists("book.opf"));
}

/* A kill leaves the journal; which files go depends on the package that
   ended up in place. */
TEST_F(OutFolderTest, RecoveryFinishesAKilledSwitchEitherWay) {
  for (bool switched : {false, true}) {
    // Written anew on each pass, since the first pass removes old.html and the second needs both
    // files.
    FileHashes files = WriteFiles({{"new.html", "new"}, {"old.html", "old"}});
    Write(dir_ + "/user.html", "user");
    std::string kept = switched ? "new.html" : "old.html";
    // The journal names both files but the package in place records one. With switched true it
    // records new.html, so old.html goes; with false it is the other way round.
    Write(dir_ + "/book.opf", OurPackage(FileHashes{{kept, files[kept]}}));
    Write(dir_ + "/.book.opf.journal", Journal(files));
    BuildLog log;
    RecoverPackageSwitch(dir_, "book.opf", {}, &log);
    EXPECT_EQ(Exists("new.html"), switched);
    EXPECT_EQ(Exists("old.html"), !switched);
    EXPECT_TRUE(Exists("user.html"));
    EXPECT_FALSE(Exists(".book.opf.journal"));
    // A recovery that succeeds is silent; only a refused journal is logged.
    EXPECT_TRUE(log.lines.empty());
  }
}

/* A journal that is not one of ours, names what no package of ours holds
   or a source, or records other content than the files have, is left as
   it is, logged, and nothing it names is removed. */
TEST_F(OutFolderTest, RecoveryIgnoresJournalsItCannotTrust) {
  // The correct line for new.html opens several of the journals below. Its file must survive all
  // the same, so one bad line refuses the whole journal and not just itself.
  FileHashes ours = {{"new.html", ContentHash("new")}};
  const struct {
    const char* name;
    std::string journal;
    const char* why;
  } kJournals[] = {
      {"no hashes (an older format)", "SBPublisher package switch\nnew.html\nsrc.html\n",
       "does not begin with"},
      {"a name no package holds", Journal(ours) + ContentHash("notes") + " notes.txt\n",
       " notes.txt\""},
      {"a folder above", Journal(ours) + ContentHash("pdf") + " docs/report.pdf\n",
       "docs/report.pdf"},
      {"a source of the build",
       Journal({{"new.html", ours["new.html"]}, {"src.html", ContentHash("source")}}),
       "a source of this build"},
      {"content that differs", Journal({{"new.html", ContentHash("other")}}),
       "is not what it records"},
  };
  for (const auto& c : kJournals) {
    SCOPED_TRACE(c.name);
    // No book.opf is written in this test, so no package record claims new.html and its survival
    // rests on the journal being refused.
    WriteFiles({{"new.html", "new"}, {"src.html", "source"}, {"notes.txt", "notes"}});
    Write(dir_ + "/.book.opf.journal", c.journal);
    BuildLog log;
    RecoverPackageSwitch(dir_, "book.opf", {dir_ + "/src.html"}, &log);
    for (const char* name : {"new.html", "src.html", "notes.txt", ".book.opf.journal"})
      EXPECT_TRUE(Exists(name)) << name;
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("was ignored"), std::string::npos) << log.lines[0];
    EXPECT_NE(log.lines[0].find(c.why), std::string::npos) << log.lines[0];
  }
}

/* A child process that holds the lock on dir until told to let go. */
class LockHolder {
 public:
  // Returns only after the child has reported over the ready pipe, so locked() is final from then
  // on. The release_ pipe carries no data: closing its write end is the signal.
  explicit LockHolder(const std::string& dir) {
    int ready[2];
    if (pipe(ready) != 0 || pipe(release_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      // The child must drop its own copy of the write end. Otherwise its read would never see the
      // end of the pipe, and Release would wait forever.
      close(release_[1]);
      int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
      // A folder that cannot be opened skips flock and reports 'n', so the parent never waits for
      // an answer that does not come.
      char c = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
      if (write(ready[1], &c, 1) != 1) _exit(1);
      (void)!read(release_[0], &c, 1); /* returns when the parent closes its end */
      // _exit skips the exit handlers and buffered output copied from the test process. The end of
      // the process closes fd, which drops the lock.
      _exit(0);
    }
    // Closed before the read below, so that a child that dies without reporting gives end of file,
    // and locked_ stays false, instead of a hang.
    close(ready[1]);
    close(release_[0]);
    char c = 0;
    locked_ = read(ready[0], &c, 1) == 1 && c == 'y';
    close(ready[0]);
  }
  // Covers a test that returns early on a failed assertion, so no child is left holding the
  // folder.
  ~LockHolder() { Release(); }
  void Release() {
    // Makes a second call harmless, as when the destructor follows an explicit Release, and covers
    // a fork that failed or was never reached.
    if (pid_ <= 0) return;
    close(release_[1]);
    // Waits until the child is gone, so the lock is free by the time Release returns.
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  bool locked() const { return locked_; }
  pid_t pid() const { return pid_; }

 private:
  int release_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool locked_ = false;
};

TEST_F(OutFolderTest, LockWaitHasALimitAndNamesTheHolder) {
  LockHolder holder(dir_);
  ASSERT_TRUE(holder.locked());
  FolderLock lock(dir_, milliseconds(200));
  EXPECT_FALSE(lock.ok());
  const std::string& error = lock.status().message();
  EXPECT_NE(error.find("\"" + dir_ + "\" stayed locked by another process for 200 ms"),
            std::string::npos)
      << error;
  EXPECT_NE(error.find("(process " + std::to_string(holder.pid())), std::string::npos) << error;
  holder.Release();
  // The first FolderLock is still in scope, so this also shows that a failed attempt leaves
  // nothing locked.
  FolderLock free(dir_, milliseconds(200));
  EXPECT_TRUE(free.ok()) << free.status().message();
}

TEST_F(OutFolderTest, LockWaitEndsWhenTheHolderLetsGo) {
  LockHolder holder(dir_);
  ASSERT_TRUE(holder.locked());
  std::thread later([&holder] {
    usleep(100 * 1000);
    holder.Release();
  });
  // The limit is far beyond the 100 ms after which the thread releases, so success means the wait
  // noticed the release.
  FolderLock lock(dir_, milliseconds(60000));
  // The thread uses holder by reference and must end before holder is destroyed; a std::thread
  // destroyed unjoined ends the program.
  later.join();
  EXPECT_TRUE(lock.ok()) << lock.status().message();
}

TEST_F(OutFolderTest, LockOfAMissingFolderFailsAtOnce) {
  FolderLock lock(dir_ + "/none", milliseconds(60000));
  EXPECT_FALSE(lock.ok());
  // The text must speak of opening, which tells this failure from a wait that ran out.
  EXPECT_NE(lock.status().message().find("cannot be opened"), std::string::npos)
      << lock.status().message();
}

TEST_F(OutFolderTest, StaleTemporariesOfTheBookGoOthersStay) {
  // Each is a dot, an output name from the book's table and ".tmp-" with six characters. The
  // journal's name has a dot of its own, hence two.
  const char* const kStale[] = {".book.tmp-a1B2c3", ".book.epub.tmp-zzzzzz", ".book.zip.tmp-000000",
                                ".book.log.tmp-qwerty", "..book.opf.journal.tmp-123456"};
  // Each misses by one point: another book, five characters instead of six, no leading dot, an
  // ending that is no output's, and the package itself.
  const char* const kKept[] = {".other.tmp-a1B2c3", ".book.tmp-short", "book.tmp-a1B2c3",
                               ".book.txt.tmp-a1B2c3", "book.opf"};
  for (const char* name : kStale) Write(dir_ + "/" + name, "x");
  ASSERT_EQ(mkdir((dir_ + "/.book.tmp-folder").c_str(), 0777), 0);
  // A file inside makes the folder non-empty, so a plain rmdir would not be enough to remove it.
  Write(dir_ + "/.book.tmp-folder/ch1.html", "x");
  for (const char* name : kKept) Write(dir_ + "/" + name, "x");
  RemoveStaleTemporaries(dir_, "book");
  for (const char* name : kStale) EXPECT_FALSE(Exists(name)) << name;
  EXPECT_FALSE(Exists(".book.tmp-folder"));
  for (const char* name : kKept) EXPECT_TRUE(Exists(name)) << name;
}

}  // namespace
}  // namespace pub
