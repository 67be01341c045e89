/*
** Whole files: only regular files are read, within their limit and
** without blocking on a pipe; an atomic write replaces or keeps the old file.
*/
#include "publisher/support/files.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "publisher/testing/scratch.h"

namespace {

TEST(FilesTest, ReadsRegularFilesWithinTheLimit) {
  pubtest::ScratchDir dir;
  pubtest::WriteFile(dir / "ten", "0123456789");
  pubtest::WriteFile(dir / "empty", "");
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  struct {
    std::string path;
    size_t limit;
    int err; /* 0: read */
    const char* data;
  } const kCases[] = {
      {dir / "ten", 10, 0, "0123456789"},
      {dir / "ten", 9, EFBIG, ""},
      {dir / "empty", 0, 0, ""},
      {dir / "missing", 10, ENOENT, ""},
      {dir.path(), 10, EISDIR, ""},
      {dir / "pipe", 10, EINVAL, ""}, /* refused at once: no writer is waited for */
      {"/dev/zero", 10, EINVAL, ""},
  };
  for (auto read : {pub::ReadFile, pub::ReadFileNoFollow}) {
    for (const auto& c : kCases) {
      std::string data = "kept";
      int err = 0;
      EXPECT_EQ(read(c.path, c.limit, &data, &err), c.err == 0) << c.path;
      EXPECT_EQ(err, c.err) << c.path;
      EXPECT_EQ(data, c.err == 0 ? c.data : "kept") << c.path;
    }
  }
}

/* A path read without following links: a link anywhere on it, a folder's
   or the file's own, is refused, and so is a path that is not canonical. */
TEST(FilesTest, NoFollowReadRefusesLinksOnThePath) {
  pubtest::ScratchDir scratch;
  std::string dir = std::filesystem::canonical(scratch.path()).string();
  pubtest::WriteFile(dir + "/real/pic", "bytes");
  ASSERT_EQ(symlink("real", (dir + "/folder-link").c_str()), 0);
  ASSERT_EQ(symlink("real/pic", (dir + "/file-link").c_str()), 0);
  struct {
    std::string path;
    int err; /* 0: read; -1: ELOOP or ENOTDIR */
  } const kCases[] = {
      {dir + "/real/pic", 0},
      {dir + "//real/pic", 0},
      {dir + "/folder-link/pic", -1},
      {dir + "/file-link", -1},
      {dir + "/real/../real/pic", EINVAL},
      {dir + "/real/./pic", EINVAL},
      {"real/pic", EINVAL},
      {dir + "/real/", EINVAL},
  };
  for (const auto& c : kCases) {
    std::string data;
    int err = 0;
    EXPECT_EQ(pub::ReadFileNoFollow(c.path, 100, &data, &err), c.err == 0) << c.path;
    if (c.err == -1) {
      EXPECT_TRUE(err == ELOOP || err == ENOTDIR) << c.path << ": " << err;
    } else {
      EXPECT_EQ(err, c.err) << c.path;
    }
    EXPECT_EQ(data, c.err == 0 ? "bytes" : "") << c.path;
  }
  /* what a plain read follows */
  std::string data;
  EXPECT_TRUE(pub::ReadFile(dir + "/folder-link/pic", 100, &data));
}

TEST(FilesTest, AtomicWriteReplacesOrKeeps) {
  pubtest::ScratchDir dir;
  std::string path = dir / "file";
  int err = 0;
  ASSERT_TRUE(pub::WriteFileAtomic(path, "one", &err)) << err;
  ASSERT_TRUE(pub::WriteFileAtomic(path, "two", &err)) << err;
  EXPECT_EQ(pubtest::ReadFile(path), "two");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_FALSE(pub::WriteFileAtomic(dir / "missing/file", "x", &err));
  EXPECT_EQ(err, ENOENT);
  ASSERT_EQ(mkdir((dir / "folder").c_str(), 0700), 0);
  EXPECT_FALSE(pub::WriteFileAtomic(dir / "folder", "x", &err)) << "a folder is not replaced";
  std::vector<std::string> want = {"file", "folder"};
  EXPECT_EQ(pubtest::ListDir(dir.path()), want) << "no temporary file left";
  EXPECT_EQ(pub::TempTemplate("/a/b.epub"), "/a/.b.epub.tmp-XXXXXX");
  EXPECT_EQ(pub::TempTemplate("b.epub"), "./.b.epub.tmp-XXXXXX");
}

}  // namespace
