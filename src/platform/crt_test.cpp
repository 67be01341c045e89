/*
** Tests of _fullpath (normalisation, the buffer limit, allocation) and
** _access (modes, missing files, refused modes).
*/
#include <errno.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/ole.h"

namespace {

/* Runs each test in a fresh directory of its own under /tmp. */
class CrtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the six X's, so the template has to be a writable array
    // and is copied to dir_ only after the call succeeds.
    char pattern[] = "/tmp/qv-crt-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // Saved before the chdir, since TearDown needs the old directory to return to.
    ASSERT_NE(getcwd(saved_, sizeof saved_), nullptr);
    dir_ = pattern;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    // The process leaves the directory before it is deleted, so the next test starts from a
    // current directory that still exists.
    ASSERT_EQ(chdir(saved_), 0);
    std::filesystem::remove_all(dir_);
  }
  std::string dir_;
  char saved_[PATH_MAX];
};

struct FullPathCase {
  const char* rel;
  const char* expected; /* "@" stands for the current directory, "^" for its parent */
};

// For "a/b/../c.html" the output grows to @/a/b, ".." cuts it back to @/a, and c.html is appended.
// "a/../" keeps its final slash and "a/." does not, because only a slash as the last input
// character is restored.
const FullPathCase kFullPathCases[] = {
    {"book.html", "@/book.html"},
    {"./book.html", "@/book.html"},
    {"a/b/../c.html", "@/a/c.html"},
    {"a//b///c", "@/a/b/c"},
    {"a/./././b", "@/a/b"},
    {"missing/dir/file.txt", "@/missing/dir/file.txt"},
    {"..", "^"},
    {"a/../..", "^"},
    {"a/..", "@"},
    {"a/../", "@/"},
    {"a/", "@/a/"},
    {"a/.", "@/a"},
    {".", "@"},
    {"", "@"},
    {"...", "@/..."},
    {".hidden", "@/.hidden"},
    {"name.", "@/name."},
    {"with space ", "@/with space "},
    {"/", "/"},
    {"//", "/"},
    {"/..", "/"},
    {"/../../etc/./x", "/etc/x"},
    {"/usr//lib/../bin", "/usr/bin"},
    {"/a/b/../../..", "/"},
};

TEST_F(CrtTest, FullPathNormalises) {
  // Cuts at the last slash, so "/tmp/qv-crt-abcdef" gives "/tmp"; the result is empty only for a
  // directory directly under the root.
  std::string parent = dir_.substr(0, dir_.rfind('/'));
  if (parent.empty()) parent = "/";
  for (const FullPathCase& c : kFullPathCases) {
    std::string expected = c.expected;
    if (expected == "^") {
      expected = parent;
    } else if (expected[0] == '@') {
      expected = dir_ + expected.substr(1);
    }
    char buffer[1024];
    // Success returns the caller's own pointer. The assertion stops the test before a buffer that
    // was never filled is read.
    ASSERT_EQ(_fullpath(buffer, c.rel, sizeof buffer), buffer) << c.rel;
    EXPECT_EQ(std::string(buffer), expected) << "rel \"" << c.rel << "\"";
  }
}

TEST_F(CrtTest, FullPathHonoursTheBufferLimit) {
  /* dir_ + "/" + name must fit 1024 bytes with the terminator. */
  size_t room = 1024 - dir_.size() - 2;
  // With an 18-character dir_, room is 1004: 18 + 1 + 1004 is 1023 characters, and the terminator
  // makes 1024. One more x needs 1025 bytes. Names this long work because no file is looked up.
  std::string fits(room, 'x'), tooLong(room + 1, 'x');
  char buffer[1024];
  ASSERT_EQ(_fullpath(buffer, fits.c_str(), sizeof buffer), buffer);
  EXPECT_EQ(strlen(buffer), 1023u);
  // Larger than the limit passed below, so an overrun would land inside the array, where it can be
  // seen.
  char guard[2048];
  memset(guard, 'G', sizeof guard);
  errno = 0;
  EXPECT_EQ(_fullpath(guard, tooLong.c_str(), 1024), nullptr);
  EXPECT_EQ(errno, ERANGE);
  EXPECT_EQ(guard[1024], 'G') << "nothing written past the limit";
  /* A long relative path whose normal form is short fits. */
  std::string shrinking = std::string(2000, '/') + "/etc/../etc";
  // The limit applies to the normalised result, not to the 2011 characters of input, which are
  // worked on in a separate heap buffer.
  EXPECT_EQ(_fullpath(buffer, shrinking.c_str(), sizeof buffer), buffer);
  EXPECT_STREQ(buffer, "/etc");
  EXPECT_EQ(_fullpath(buffer, "x", 0), nullptr) << "no room at all";
}

TEST_F(CrtTest, FullPathNullArguments) {
  char buffer[64];
  errno = 0;
  EXPECT_EQ(_fullpath(buffer, nullptr, sizeof buffer), nullptr);
  EXPECT_EQ(errno, EINVAL);
  // With a null buffer the size is not consulted, so 0 is accepted. The result belongs to the
  // caller, who frees it.
  char* allocated = _fullpath(nullptr, "a/../b", 0);
  ASSERT_NE(allocated, nullptr) << "null buffer: allocated to fit";
  EXPECT_EQ(std::string(allocated), dir_ + "/b");
  free(allocated);
}

TEST_F(CrtTest, AccessByMode) {
  FILE* f = fopen("readable.txt", "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  ASSERT_EQ(mkdir("sub", 0755), 0);
  for (int mode : {0, 2, 4, 6}) {
    EXPECT_EQ(_access("readable.txt", mode), 0) << mode;
    EXPECT_EQ(_access("sub", mode), 0) << "directories too, mode " << mode;
    errno = 0;
    EXPECT_EQ(_access("missing.txt", mode), -1) << mode;
    EXPECT_EQ(errno, ENOENT) << mode;
  }
  // The file exists, so EINVAL can only come from the mode lookup. Mode 1 would be an execute test
  // if it were handed straight to access.
  for (int mode : {1, 3, 5, 7, 8, -1}) {
    errno = 0;
    EXPECT_EQ(_access("readable.txt", mode), -1) << mode;
    EXPECT_EQ(errno, EINVAL) << mode;
  }
  errno = 0;
  EXPECT_EQ(_access(nullptr, 0), -1);
  EXPECT_EQ(errno, EINVAL);
}

TEST_F(CrtTest, AccessRefusesWhatThePermissionsRefuse) {
  if (geteuid() == 0) GTEST_SKIP() << "root may read and write every file";
  FILE* f = fopen("locked.txt", "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  ASSERT_EQ(chmod("locked.txt", 0200), 0); /* write only */
  EXPECT_EQ(_access("locked.txt", 0), 0);
  EXPECT_EQ(_access("locked.txt", 2), 0);
  EXPECT_EQ(_access("locked.txt", 4), -1);
  EXPECT_EQ(errno, EACCES);
  // Mode 6 asks for both rights at once, so lacking one is enough to be refused.
  EXPECT_EQ(_access("locked.txt", 6), -1);
  ASSERT_EQ(chmod("locked.txt", 0400), 0); /* read only */
  EXPECT_EQ(_access("locked.txt", 4), 0);
  EXPECT_EQ(_access("locked.txt", 2), -1);
}

/* The breakdowns fill the caller's record; the local one follows a TZ
   changed since the last call. */
TEST(CrtTimeTest, BreakdownsFillTheCallersRecord) {
  const time_t noonUtc = 946728000; /* 2000-01-01 12:00 UTC */
  struct tm fields = {};
  EXPECT_EQ(gmtime_s(&fields, &noonUtc), 0);
  // tm_year counts from 1900, so 2000 is 100.
  EXPECT_EQ(fields.tm_year, 100);
  EXPECT_EQ(fields.tm_hour, 12);
  EXPECT_EQ(gmtime_s(nullptr, &noonUtc), EINVAL);
  EXPECT_EQ(gmtime_s(&fields, nullptr), EINVAL);
  EXPECT_EQ(localtime_s(nullptr, &noonUtc), EINVAL);

  const char* old = getenv("TZ");
  // Copied because setenv may invalidate the string getenv returned; afterwards old only tells an
  // unset TZ from an empty one.
  std::string saved = old != nullptr ? old : "";
  setenv("TZ", "UTC0", 1);
  ASSERT_EQ(localtime_s(&fields, &noonUtc), 0);
  EXPECT_EQ(fields.tm_hour, 12);
  // POSIX zone strings count west as positive, so CET-1 is one hour ahead of UTC and noon becomes
  // 13.
  setenv("TZ", "CET-1", 1); /* no tzset: localtime_s looks at TZ itself */
  ASSERT_EQ(localtime_s(&fields, &noonUtc), 0);
  EXPECT_EQ(fields.tm_hour, 13);
  if (old != nullptr) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  // TZ is shared by the whole process, so the restored value is read in again for whatever runs
  // next.
  tzset();
}

}  // namespace
