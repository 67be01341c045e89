/*
** Whole files for the engine (files.h): bounded reads of regular files and
** atomic replacement.
*/
#include "publisher/support/files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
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

std::string TempTemplate(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return dir + "/." + name + ".tmp-XXXXXX";
}

bool SyncFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0;
  return close(fd) == 0 && ok;
}

bool WriteTempFile(const std::string& path, const std::string& data, std::string* temp, int* err) {
  *temp = TempTemplate(path);
  int fd = mkstemp(temp->data());
  if (fd < 0) {
    *err = errno;
    temp->clear();
    return false;
  }
  bool ok = fchmod(fd, 0644) == 0 && WriteAll(fd, data) && fsync(fd) == 0;
  *err = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    *err = errno;
  }
  if (!ok) {
    unlink(temp->c_str());
    temp->clear();
  }
  return ok;
}

bool WriteFileAtomic(const std::string& path, const std::string& data, int* err) {
  std::string temp;
  if (!WriteTempFile(path, data, &temp, err)) return false;
  if (rename(temp.c_str(), path.c_str()) == 0) return true;
  *err = errno;
  unlink(temp.c_str());
  return false;
}

}  // namespace pub
