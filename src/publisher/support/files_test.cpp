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
#include "publisher/testing/statustest.h"

namespace {

// Every case goes through both the plain and the no-follow reader, which share the checks on file
// type and size and so must report the same errors.
TEST(FilesTest, ReadsRegularFilesWithinTheLimit) {
  pubtest::ScratchDir dir;
  pubtest::WriteFile(dir / "ten", "0123456789");
  pubtest::WriteFile(dir / "empty", "");
  // The pipe never gets a writer, so an open without O_NONBLOCK would hang the test here instead
  // of failing it.
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  struct {
    std::string path;
    size_t limit;
    int err; /* 0: read */
    // Compared only when err is 0.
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
      // A value no case holds, so a failed read that touched its output would show.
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
  // The scratch folder may itself lie below a symbolic link, and then the no-follow reader would
  // refuse even the cases meant to succeed.
  std::string dir = std::filesystem::canonical(scratch.path()).string();
  pubtest::WriteFile(dir + "/real/pic", "bytes");
  // Link targets are relative to the folder holding the link, so both lead into dir/real whatever
  // the current folder is.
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
    // A folder is opened with O_DIRECTORY and O_NOFOLLOW together, and either flag may be the one
    // that refuses a link, so both errors count.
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
  ASSERT_TRUE(pubtest::Ok(pub::WriteFileAtomic(path, "one")));
  ASSERT_TRUE(pubtest::Ok(pub::WriteFileAtomic(path, "two")));
  EXPECT_EQ(pubtest::ReadFile(path), "two");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // umask can only be read by setting it, so it is put back at once. This gives a value
  // independent of the one FileMode took at startup.
  mode_t mask = umask(0);
  umask(mask);
  // mkstemp creates files as 0600, so this holds only because the mode is set before the rename.
  // With a umask of 022 the result is 0644, with 077 it is 0600.
  EXPECT_EQ(st.st_mode & 0777, 0644u & ~mask);
  EXPECT_EQ(pub::FileMode(), 0644u & ~mask);
  // Unlike WriteNewFile, an atomic write makes no folders: creating the temporary sibling already
  // fails.
  pub::Status missing = pub::WriteFileAtomic(dir / "missing/file", "x");
  EXPECT_EQ(missing.what(), pub::Failure::kSystem);
  EXPECT_EQ(missing.errnum(), ENOENT);
  ASSERT_EQ(mkdir((dir / "folder").c_str(), 0700), 0);
  // Here the temporary file is written in full and only the rename fails, so the listing below
  // also checks the cleanup after that step.
  EXPECT_FALSE(pub::WriteFileAtomic(dir / "folder", "x").ok()) << "a folder is not replaced";
  std::vector<std::string> want = {"file", "folder"};
  EXPECT_EQ(pubtest::ListDir(dir.path()), want) << "no temporary file left";
  EXPECT_EQ(pub::TempTemplate("/a/b.epub"), "/a/.b.epub.tmp-XXXXXX");
  EXPECT_EQ(pub::TempTemplate("b.epub"), "./.b.epub.tmp-XXXXXX");
  EXPECT_TRUE(pub::IsTempName(".b.epub.tmp-a1B2c3", "b.epub"));
  EXPECT_FALSE(pub::IsTempName(".b.epub.tmp-a1B2c", "b.epub"));
  // "b.zip" is one character shorter than "b.epub", so the length already rules this out, as it
  // does for the five filled characters above.
  EXPECT_FALSE(pub::IsTempName(".b.zip.tmp-a1B2c3", "b.epub"));
}

/* New files and folders: one mode, parents made, nothing replaced. */
TEST(FilesTest, NewFilesAndFolders) {
  pubtest::ScratchDir dir;
  ASSERT_TRUE(pubtest::Ok(pub::MakeFolders(dir / "a/b/c")));
  // The part ending in a slash is not passed to mkdir, and EEXIST from the folders before it is
  // ignored.
  ASSERT_TRUE(pubtest::Ok(pub::MakeFolders(dir / "a/b/c/"))) << "an existing folder is fine";
  ASSERT_TRUE(pubtest::Ok(pub::WriteNewFile(dir / "x/y/file", "data", pub::Flush::kLater)));
  EXPECT_EQ(pubtest::ReadFile(dir / "x/y/file"), "data");
  struct stat st;
  ASSERT_EQ(stat((dir / "x/y/file").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, pub::FileMode());
  // O_EXCL makes the open fail before anything is written, and the unlink on failure is not
  // reached, so the old file survives.
  pub::Status again = pub::WriteNewFile(dir / "x/y/file", "other", pub::Flush::kFile);
  EXPECT_EQ(again.errnum(), EEXIST);
  EXPECT_EQ(pubtest::ReadFile(dir / "x/y/file"), "data") << "an existing file is kept";
  // mkdir on "file" gives EEXIST, which is passed over; the error comes from the next part, "z".
  pub::Status under_file = pub::MakeFolders(dir / "x/y/file/z");
  EXPECT_EQ(under_file.what(), pub::Failure::kSystem);
  EXPECT_EQ(under_file.errnum(), ENOTDIR);
  EXPECT_FALSE(under_file.reason().empty());
  // Here no mkdir reports the problem; the final stat finds that the path is not a folder.
  EXPECT_EQ(pub::MakeFolders(dir / "x/y/file").errnum(), ENOTDIR);
}

}  // namespace
