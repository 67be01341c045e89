/*
** The output folder: the package switch (whole or not at all, foreign files
** untouched), recovery after a killed switch, owned files, the lock's wait
** and leftovers.
*/
#include "publisher/outfolder.h"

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

namespace pub {
namespace {

using std::chrono::milliseconds;

// Gives each test a fresh folder of its own, with a staged folder inside it that plays the new
// package waiting to be switched in. The name .book.tmp-abcdef has the shape that the last test
// expects RemoveStaleTemporaries to clear for "book".
class OutFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X's, so the template has to be a writable array
    // and not a string literal.
    char tmpl[] = "/tmp/qv-outfolder-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    staged_ = dir_ + "/.book.tmp-abcdef";
    ASSERT_EQ(mkdir(staged_.c_str(), 0777), 0);
  }
  void TearDown() override { RemoveTree(dir_); }

  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  // A missing file reads as "<missing>" while an empty one reads as "", because copying no bytes
  // sets the fail bit on ss and leaves in untouched. A comparison can therefore tell the two
  // apart.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return in ? ss.str() : "<missing>";
  }
  bool Exists(const std::string& name) const { return !NameIsFree(dir_, name); }

  /* A package of ours (or, unmarked, someone else's) listing hrefs. */
  static std::string Package(const std::vector<std::string>& hrefs, bool ours = true) {
    std::string opf =
        "<?xml version=\"1.0\"?>\n<package "
        "xmlns=\"http://openebook.org/namespaces/oeb-package/1.0/\"><metadata><dc-metadata/>";
    // The generator entry is the one difference between a package of ours and a foreign one, so
    // the tests can switch ownership on and off with everything else equal.
    if (ours) opf += "<x-metadata><meta name=\"generator\" content=\"SBPublisher\"/></x-metadata>";
    opf += "</metadata><manifest>";
    // The hrefs go into the XML unescaped, so a test must not pass names with quotes, & or <.
    for (size_t i = 0; i < hrefs.size(); i++)
      opf += "<item id=\"i" + std::to_string(i) + "\" href=\"" + hrefs[i] + "\"/>";
    return opf + "</manifest></package>\n";
  }

  std::string dir_, staged_;
};

TEST_F(OutFolderTest, OwnedFilesComeOnlyFromMarkedPackagesAndStayInside) {
  // Three of the eight names may come back. "../escape.html" and "a/../../b" climb out of the
  // folder, "/etc/passwd" is absolute, ".hidden" starts with a dot and "sp ace.html" holds a
  // blank.
  Write(dir_ + "/ours.opf", Package({"ch1.html", "book/img.png", "../escape.html", "/etc/passwd",
                                     "a/../../b", ".hidden", "sp ace.html", "ok-2.css"}));
  Write(dir_ + "/theirs.opf", Package({"ch1.html"}, false));
  Write(dir_ + "/broken.opf", "<package");
  EXPECT_EQ(OwnedPackageFiles(dir_ + "/ours.opf"),
            (std::set<std::string>{"book/img.png", "ch1.html", "ok-2.css"}));
  // An unmarked, malformed or missing package yields an empty set, which leaves a later switch
  // with nothing to delete.
  EXPECT_TRUE(OwnedPackageFiles(dir_ + "/theirs.opf").empty());
  EXPECT_TRUE(OwnedPackageFiles(dir_ + "/broken.opf").empty());
  EXPECT_TRUE(OwnedPackageFiles(dir_ + "/none.opf").empty());
}

TEST_F(OutFolderTest, SwitchReplacesThePackageAndRemovesOnlyTheOldPackagesFiles) {
  Write(dir_ + "/book.opf", Package({"ch1.html", "old.html"}));
  Write(dir_ + "/ch1.html", "old one");
  Write(dir_ + "/old.html", "old two");
  Write(dir_ + "/index.html", "HOME"); /* the user's, listed nowhere */
  // The new document is called ch1-2.html because ch1.html is still in place from the old package;
  // the two sets of files do not overlap.
  Write(staged_ + "/ch1-2.html", "new one");
  Write(staged_ + "/book.opf", Package({"ch1-2.html"}));
  std::string error;
  // The owned set is an argument, so it is read from the old book.opf before the switch puts the
  // new one in its place.
  ASSERT_TRUE(SwitchPackage(dir_, staged_, {"ch1-2.html"}, "book.opf",
                            OwnedPackageFiles(dir_ + "/book.opf"), &error))
      << error;
  EXPECT_EQ(Read(dir_ + "/ch1-2.html"), "new one");
  EXPECT_EQ(Read(dir_ + "/book.opf"), Package({"ch1-2.html"}));
  EXPECT_FALSE(Exists("ch1.html"));
  EXPECT_FALSE(Exists("old.html"));
  EXPECT_EQ(Read(dir_ + "/index.html"), "HOME");
  EXPECT_FALSE(Exists(".book.opf.journal"));
}

TEST_F(OutFolderTest, FailedSwitchKeepsTheOldPackageWhole) {
  Write(dir_ + "/book.opf", Package({"ch1.html"}));
  Write(dir_ + "/ch1.html", "old one");
  // a.html stands before the missing b.html in the list, so the switch can fail with part of its
  // work done; the checks below then expect no trace of a.html.
  Write(staged_ + "/a.html", "new a");
  /* b.html is missing from the staged folder: the switch fails midway */
  Write(staged_ + "/book.opf", Package({"a.html", "b.html"}));
  std::string error;
  EXPECT_FALSE(
      SwitchPackage(dir_, staged_, {"a.html", "b.html"}, "book.opf", {"ch1.html"}, &error));
  EXPECT_NE(error.find("earlier package is kept"), std::string::npos);
  EXPECT_EQ(Read(dir_ + "/book.opf"), Package({"ch1.html"}));
  EXPECT_EQ(Read(dir_ + "/ch1.html"), "old one");
  EXPECT_FALSE(Exists("a.html"));
  EXPECT_FALSE(Exists(".book.opf.journal"));
}

TEST_F(OutFolderTest, SwitchNeverReplacesAFileThatAppearedMeanwhile) {
  Write(staged_ + "/a.html", "new a");
  Write(staged_ + "/book.opf", Package({"a.html"}));
  Write(dir_ + "/a.html", "someone else's");
  std::string error;
  // The owned set is empty, so a.html in the folder counts as someone else's. The switch must fail
  // as a whole, leaving no book.opf either.
  EXPECT_FALSE(SwitchPackage(dir_, staged_, {"a.html"}, "book.opf", {}, &error));
  EXPECT_EQ(Read(dir_ + "/a.html"), "someone else's");
  EXPECT_FALSE(Exists("book.opf"));
}

/* A kill leaves the journal; which files go depends on the package that
   ended up in place. */
TEST_F(OutFolderTest, RecoveryFinishesAKilledSwitchEitherWay) {
  // After its heading line the journal lists the files of both packages, one to a line. "../x"
  // points outside the folder, and user.html is deliberately not listed.
  const std::string kJournal = "SBPublisher package switch\nnew.html\nold.html\n../x\n";
  for (bool switched : {false, true}) {
    // Both passes write all the files again, since the recovery of the first pass has removed
    // new.html and the journal.
    Write(dir_ + "/new.html", "new");
    Write(dir_ + "/old.html", "old");
    Write(dir_ + "/user.html", "user");
    // The package in place decides the outcome: with book.opf listing old.html, new.html is the
    // leftover to delete, and with new.html listed it is the other way round.
    Write(dir_ + "/book.opf", Package({switched ? "new.html" : "old.html"}));
    Write(dir_ + "/.book.opf.journal", kJournal);
    RecoverPackageSwitch(dir_, "book.opf");
    EXPECT_EQ(Exists("new.html"), switched);
    EXPECT_EQ(Exists("old.html"), !switched);
    EXPECT_TRUE(Exists("user.html"));
    EXPECT_FALSE(Exists(".book.opf.journal"));
  }
}

/* A child process that holds the lock on dir until told to let go. */
class LockHolder {
 public:
  // Two pipes keep the processes in step: the child reports through ready whether it got the lock,
  // then blocks on release_ until the parent closes its end. When a pipe cannot be made, locked_
  // stays false and the tests stop at their assertion.
  explicit LockHolder(const std::string& dir) {
    int ready[2];
    if (pipe(ready) != 0 || pipe(release_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      // The child must drop its own copy of the write end; with that copy open, its read below
      // would not see the end of the pipe when the parent closes.
      close(release_[1]);
      int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
      char c = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
      if (write(ready[1], &c, 1) != 1) _exit(1);
      (void)!read(release_[0], &c, 1); /* returns when the parent closes its end */
      // _exit skips the exit handlers and destructors copied from the test process. Ending the
      // process also closes fd and so gives up the lock.
      _exit(0);
    }
    // With the parent's copy closed, a child that dies early makes the read below return 0 instead
    // of blocking.
    close(ready[1]);
    close(release_[0]);
    char c = 0;
    locked_ = read(ready[0], &c, 1) == 1 && c == 'y';
    close(ready[0]);
  }
  ~LockHolder() { Release(); }
  void Release() {
    if (pid_ <= 0) return;
    // Closing the pipe ends the child's read; waiting for the child then ensures that the lock is
    // free when Release returns. Setting pid_ to -1 makes a second call, such as the destructor's,
    // do nothing.
    close(release_[1]);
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
  const std::string& error = lock.error();
  EXPECT_NE(error.find("\"" + dir_ + "\" stayed locked by another process for 200 ms"),
            std::string::npos)
      << error;
  EXPECT_NE(error.find("(process " + std::to_string(holder.pid())), std::string::npos) << error;
  holder.Release();
  FolderLock free(dir_, milliseconds(200));
  EXPECT_TRUE(free.ok()) << free.error();
}

TEST_F(OutFolderTest, LockWaitEndsWhenTheHolderLetsGo) {
  LockHolder holder(dir_);
  ASSERT_TRUE(holder.locked());
  std::thread later([&holder] {
    usleep(100 * 1000);
    holder.Release();
  });
  FolderLock lock(dir_, milliseconds(60000));
  // The thread uses holder, so it must be joined before holder goes out of scope and its
  // destructor calls Release too.
  later.join();
  EXPECT_TRUE(lock.ok()) << lock.error();
}

TEST_F(OutFolderTest, LockOfAMissingFolderFailsAtOnce) {
  // The limit of a minute makes a wait on a missing folder show up as a very slow test.
  FolderLock lock(dir_ + "/none", milliseconds(60000));
  EXPECT_FALSE(lock.ok());
  EXPECT_NE(lock.error().find("cannot be opened"), std::string::npos) << lock.error();
}

TEST_F(OutFolderTest, StaleTemporariesOfTheBookGoOthersStay) {
  // Each name is a dot, the book's name, perhaps a known ending, then ".tmp-" and six characters.
  // The journal's temporary starts with two dots because the journal's own name already has one.
  const char* const kStale[] = {".book.tmp-a1B2c3", ".book.epub.tmp-zzzzzz", ".book.zip.tmp-000000",
                                ".book.log.tmp-qwerty", "..book.opf.journal.tmp-123456"};
  // In turn: another book, a suffix of five characters, no leading dot, an ending that is not one
  // of the book's outputs, and the package itself.
  const char* const kKept[] = {".other.tmp-a1B2c3", ".book.tmp-short", "book.tmp-a1B2c3",
                               ".book.txt.tmp-a1B2c3", "book.opf"};
  for (const char* name : kStale) Write(dir_ + "/" + name, "x");
  // "folder" is six letters long, so this directory matches the pattern and must go together with
  // the file in it.
  ASSERT_EQ(mkdir((dir_ + "/.book.tmp-folder").c_str(), 0777), 0);
  Write(dir_ + "/.book.tmp-folder/ch1.html", "x");
  for (const char* name : kKept) Write(dir_ + "/" + name, "x");
  RemoveStaleTemporaries(dir_, "book");
  for (const char* name : kStale) EXPECT_FALSE(Exists(name)) << name;
  EXPECT_FALSE(Exists(".book.tmp-folder"));
  for (const char* name : kKept) EXPECT_TRUE(Exists(name)) << name;
}

}  // namespace
}  // namespace pub
