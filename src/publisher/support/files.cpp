/*
** Whole files for the engine (files.h): bounded reads of regular files,
** the engine's file mode, folders, new files and atomic replacement.
*/
#include "publisher/support/files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pub {
namespace {

/* Reads fd to its end into *out, at most limit bytes; false with errno set. */
bool ReadAll(int fd, size_t limit, std::string* out) {
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (size_t(n) > limit - out->size()) {
      errno = EFBIG;
      return false;
    }
    out->append(buffer, size_t(n));
  }
}

/* Writes all of data to fd; false with errno set. */
bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

/* Reads the regular file open at fd (or the failed open's errno when fd is
   -1) whole into *data, closes fd: ReadFile's rules. */
bool ReadOpened(int fd, size_t limit, std::string* data, int* err) {
  struct stat st;
  bool ok = fd >= 0 && fstat(fd, &st) == 0;
  if (ok && !S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ok = false;
  } else if (ok && uint64_t(st.st_size) > limit) {
    errno = EFBIG;
    ok = false;
  }
  std::string text;
  ok = ok && ReadAll(fd, limit, &text);
  int saved = errno;
  if (fd >= 0) close(fd);
  if (ok) *data = std::move(text);
  if (!ok && err != nullptr) *err = saved;
  return ok;
}

/* How a file to be read is opened. O_NONBLOCK: opening a pipe must not
   wait for a writer; it has no effect on reading a regular file. */
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

/* Opens canonical path part by part without following a link; -1 with
   errno set when it cannot. */
int OpenNoFollow(const std::string& path) {
  if (path.empty() || path[0] != '/') {
    errno = EINVAL;
    return -1;
  }
#ifdef O_PATH
  const int kDirFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#else
  const int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#endif
  int dir = open("/", kDirFlags);
  size_t start = 1;
  while (dir >= 0) {
    size_t slash = path.find('/', start);
    std::string part = path.substr(start, slash == std::string::npos ? slash : slash - start);
    bool last = slash == std::string::npos;
    int next = -1;
    if (part == "." || part == ".." || (last && part.empty())) {
      errno = EINVAL;
    } else if (part.empty()) {
      next = dup(dir); /* "//": the same folder */
    } else {
      next = openat(dir, part.c_str(), last ? kReadFlags | O_NOFOLLOW : kDirFlags);
    }
    int saved = errno;
    close(dir);
    errno = saved;
    if (last || next < 0) return next;
    dir = next;
    start = slash + 1;
  }
  return -1;
}

}  // namespace

bool ReadFile(const std::string& path, size_t limit, std::string* data, int* err) {
  return ReadOpened(open(path.c_str(), kReadFlags), limit, data, err);
}

bool ReadFileNoFollow(const std::string& path, size_t limit, std::string* data, int* err) {
  return ReadOpened(OpenNoFollow(path), limit, data, err);
}

std::string TempName(const std::string& name) { return "." + name + ".tmp-XXXXXX"; }

bool IsTempName(const std::string& entry, const std::string& name) {
  std::string pattern = TempName(name);
  size_t fixed = pattern.size() - 6; /* the X's */
  return entry.size() == pattern.size() && entry.compare(0, fixed, pattern, 0, fixed) == 0;
}

std::string TempTemplate(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return dir + "/" + TempName(name);
}

namespace {

/* The process's umask as /proc/self/status shows it ("Umask:\t0022").
   Without /proc it is set and set back, which is safe only here: this runs
   while the program starts, before any thread. */
mode_t ReadUmask() {
  std::string status;
  if (ReadFile("/proc/self/status", 1u << 16, &status)) {
    size_t at = status.find("\nUmask:");
    if (at != std::string::npos) {
      char* end = nullptr;
      unsigned long mask = strtoul(status.c_str() + at + 7, &end, 8);
      if (end != status.c_str() + at + 7 && mask <= 0777) return mode_t(mask);
    }
  }
  mode_t mask = umask(022);
  umask(mask);
  return mask;
}

const mode_t g_umask = ReadUmask();

Status SystemFailure(int err) { return Status::System(err, {}, strerror(err)); }

}  // namespace

mode_t FileMode() { return 0644 & ~g_umask; }

Status MakeFolders(const std::string& path) {
  if (path.find('\0') != std::string::npos) return SystemFailure(EINVAL);
  struct stat st;
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    std::string part = path.substr(0, slash);
    if (!part.empty() && part.back() != '/' && mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
      return SystemFailure(errno);
    if (slash == std::string::npos) break;
  }
  if (stat(path.c_str(), &st) != 0) return SystemFailure(errno);
  if (!S_ISDIR(st.st_mode)) return SystemFailure(ENOTDIR);
  return Status();
}

Status SyncFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return SystemFailure(errno);
  int err = fsync(fd) == 0 ? 0 : errno;
  if (close(fd) != 0 && err == 0) err = errno;
  return err == 0 ? Status() : SystemFailure(err);
}

Status SetFileMode(const std::string& path) {
  return chmod(path.c_str(), FileMode()) == 0 ? Status() : SystemFailure(errno);
}

namespace {

/* Writes data to fd (a new file at path), flushed when asked, and closes
   it; on failure the file at path is removed. */
Status FillNewFile(int fd, const std::string& path, const std::string& data, Flush flush) {
  int err = fchmod(fd, FileMode()) == 0 && WriteAll(fd, data) &&
                    (flush == Flush::kLater || fsync(fd) == 0)
                ? 0
                : errno;
  if (close(fd) != 0 && err == 0) err = errno;
  if (err == 0) return Status();
  unlink(path.c_str());
  return SystemFailure(err);
}

}  // namespace

Status WriteNewFile(const std::string& path, const std::string& data, Flush flush) {
  size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    Status made = MakeFolders(path.substr(0, slash));
    if (!made.ok()) return made;
  }
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, FileMode());
  if (fd < 0) return SystemFailure(errno);
  return FillNewFile(fd, path, data, flush);
}

Status WriteTempFile(const std::string& path, const std::string& data, std::string* temp) {
  std::string name = TempTemplate(path);
  int fd = mkstemp(name.data());
  if (fd < 0) return SystemFailure(errno);
  Status written = FillNewFile(fd, name, data, Flush::kFile);
  if (written.ok()) *temp = std::move(name);
  return written;
}

Status WriteFileAtomic(const std::string& path, const std::string& data) {
  std::string temp;
  Status written = WriteTempFile(path, data, &temp);
  if (!written.ok()) return written;
  if (rename(temp.c_str(), path.c_str()) == 0) return Status();
  int err = errno;
  unlink(temp.c_str());
  return SystemFailure(err);
}

}  // namespace pub
