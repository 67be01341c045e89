/*
** The spool (spool.h): an O_TMPFILE file in the output directory, or, where
** the file system has none, a temporary sibling unlinked at once. Writers
** reserve their range with one atomic add and write it with pwrite, so
** threads never wait for each other.
*/
#include "publisher/images/spool.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "publisher/support/files.h"

namespace pub {

namespace {
std::atomic<size_t> g_image_memory{kImageMemoryBytes};
}  // namespace

void SetImageMemoryLimit(size_t bytes) { g_image_memory = bytes; }
size_t ImageMemoryLimit() { return g_image_memory; }

Spool::Spool(std::string folder) : folder_(std::move(folder)) {}

Spool::~Spool() {
  int fd = fd_.load();
  if (fd >= 0) close(fd);
}

bool Spool::Open() {
  std::lock_guard<std::mutex> hold(open_);
  if (fd_.load() >= 0) return true;
  if (failed_) return false;
  int fd = -1;
#ifdef O_TMPFILE
  fd = open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
  if (fd < 0) {
    std::string name = TempTemplate(folder_ + "/images");
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) unlink(name.c_str());
  }
  if (fd < 0) {
    failed_ = true;
    return false;
  }
  fd_ = fd;
  return true;
}

bool Spool::Put(const std::string& data, SpoolRange* at) {
  if (fd_.load() < 0 && !Open()) return false;
  uint64_t offset = end_.fetch_add(data.size());
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = pwrite(fd_.load(), data.data() + done, data.size() - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  at->offset = offset;
  at->size = data.size();
  return true;
}

bool Spool::ReadAt(const SpoolRange& at, uint64_t offset, void* buf, size_t size) const {
  if (offset > at.size || size > at.size - offset) return false;
  char* to = static_cast<char*>(buf);
  size_t done = 0;
  while (done < size) {
    ssize_t n = pread(fd_.load(), to + done, size - done, off_t(at.offset + offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

bool Spool::Read(const SpoolRange& at, std::string* data) const {
  data->resize(at.size);
  return ReadAt(at, 0, data->data(), at.size);
}

}  // namespace pub
